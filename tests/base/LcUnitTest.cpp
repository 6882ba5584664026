// Language files: the PE reader, TLcf::Open, string lookup, bounds, code pages, the language switch.
#include "base/LcUnit.h"
#include "base/PeFile.h"
#include "base/ResStr.h"
#include "tests/support/PeWriter.h"
#include "tests/support/TestEnv.h"

#include <QFile>
#include <QStringDecoder>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>

using namespace qzl;
using namespace qzl::test;

namespace {

QString writeLcf(const QByteArray &bytes)
{
    // Each call writes into its own new folder, so a test can keep several language files at once.
    return writeFile(freshDir(QStringLiteral("lcf")) + QStringLiteral("/qzl.lcf"), bytes);
}

QString writeLcf(const PeWriter &pe)
{
    return writeLcf(pe.build());
}

// Leaves no language behind for the next test.
struct NoLanguage
{
    // Loading an empty path with LCID 0 clears the active language. Because this runs on
    // destruction, it also undoes a test that an assertion ends early.
    ~NoLanguage() { LoadLanguage(QString(), 0); }
};

class LcUnit : public ::testing::Test
{
protected:
    // registerLcStrings() runs once, before the suite's first test.
    static void SetUpTestSuite() { registerLcStrings(); }
    NoLanguage reset;
};

// Italian, English, Greek; string 1000 ("Language Selection") translated in each, string 3000
// ("OK") only in Greek, 3012 ("Cancel") with an empty Italian text.
PeWriter threeLanguages(quint32 flags = 0)
{
    PeWriter pe;
    pe.add("LCHEADER", lcHeader({1040, 1033, 1032}, flags));
    // With flag bit 0, every string resource gets an extra leading column, so the language texts
    // start one column later.
    std::vector<LcText> lead =
        flags & 1 ? std::vector<LcText>{QStringLiteral("lead")} : std::vector<LcText>{};
    auto cols = [&](std::vector<LcText> langs) {
        std::vector<LcText> all = lead;
        all.insert(all.end(), langs.begin(), langs.end());
        return lcStrings(all);
    };
    pe.add("1000", cols({QStringLiteral("Selezione lingua"), QStringLiteral("Language"),
                         QString::fromUtf8("Επιλογή γλώσσας")}));
    // A nullopt column is the case the lookup tests call a negative length: the text is absent and
    // resStr falls back to the built-in string.
    pe.add("3000", cols({std::nullopt, std::nullopt, QString::fromUtf8("Εντάξει")}));
    // An empty QString is stored with length 0. That is a real, empty translation, not a fallback.
    pe.add("3012", cols({QString(), QStringLiteral("Cancel!"), std::nullopt}));
    return pe;
}

}  // namespace

// ---- The PE reader ----

TEST(PeFile, FindsRcDataByNameIgnoringCaseInItsFirstLanguage)
{
    // Both image formats must give the same results for every lookup.
    for (PeWriter::Format format : {PeWriter::Format::Pe32, PeWriter::Format::Pe32Plus}) {
        PeWriter pe(format);
        pe.add("Alpha", "first");
        pe.add("multi", "italian", 1040);
        pe.add("multi", "english", 1033);
        pe.add("64480", "numbered");
        pe.add("ICON", "not rcdata", 1033, 3);
        const std::optional<PeFile> f = PeFile::parse(pe.build());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->rcData(u"ALPHA").value_or("?"), "first");
        EXPECT_EQ(f->rcData(u"alpha").value_or("?"), "first");
        EXPECT_EQ(f->rcData(u"Multi").value_or("?"), "italian");  // the first language only
        // A numeric name is found by its number or by its decimal text. A shorter number such as
        // 6448 must not match.
        EXPECT_EQ(f->rcData(qint64(64480)).value_or("?"), "numbered");
        EXPECT_EQ(f->rcData(u"64480").value_or("?"), "numbered");
        EXPECT_FALSE(f->rcData(u"ICON"));  // another resource type
        EXPECT_FALSE(f->rcData(u"missing"));
        EXPECT_FALSE(f->rcData(qint64(6448)));
    }
}

TEST(PeFile, RefusesWhatIsNotAModule)
{
    // Empty data, a bare "MZ", 4 KiB of 'M' and three damaged copies of a good image must all be
    // refused, as must a file that does not exist.
    const QByteArray good = PeWriter().add("X", "x").build();
    QByteArray badMagic = good;
    badMagic[0] = 'Z';
    QByteArray badSignature = good;
    badSignature[0x41] = 'X';
    QByteArray badOptional = good;
    putU16(badOptional, 0x44 + 20, 0x107);  // neither PE32 nor PE32+
    for (const QByteArray &bytes :
         {QByteArray(), QByteArray("MZ"), QByteArray(4096, 'M'), badMagic, badSignature, badOptional})
        EXPECT_FALSE(PeFile::parse(bytes)) << bytes.size();
    EXPECT_FALSE(PeFile::load(freshDir() + "/none.lcf"));
}

// ---- Opening ----

TEST_F(LcUnit, OpenChoosesTheColumnLanguageIndexAndCodePage)
{
    // result is what Open returns: 1 when the LCID is listed, 0 when the header is valid but lacks
    // it, and -1 when the file or its header is refused. index, column and codePage are checked
    // only when result is 1.
    struct Case
    {
        const char *why;
        QByteArray file;
        int lcid;
        int result, index, column, codePage;
    };
    const auto file = [](std::vector<std::pair<QString, QByteArray>> resources) {
        PeWriter pe;
        for (auto &[name, data] : resources)
            pe.add(name, data);
        return pe.build();
    };
    // A header with no languages is exactly 16 bytes. Cut to 15 bytes it is refused, while whole
    // it gives 0.
    QByteArray exactly16 = lcHeader({});
    // The index is the LCID's place in the list, and flag bit 0 adds one to the column only. For
    // LCHEADER the code page comes from the LCID, and for LCHEADE2 from its stored table. The
    // first of two equal LCIDs wins. A present LCHEADER decides even when it is bad, so LCHEADE2
    // is never used in its place.
    const Case cases[] = {
        {"second language", file({{"LCHEADER", lcHeader({1040, 1033})}}), 1033, 1, 1, 1, 1252},
        {"flag bit 0 shifts the column only", file({{"LCHEADER", lcHeader({1040, 1033}, 1)}}), 1033, 1, 1, 2,
         1252},
        {"Greek by locale", file({{"LCHEADER", lcHeader({1032})}}), 1032, 1, 0, 0, 1253},
        {"unknown locale: code page 0", file({{"LCHEADER", lcHeader({2052})}}), 2052, 1, 0, 0, 0},
        {"first of a twice-listed LCID", file({{"LCHEADER", lcHeader({1033, 1040, 1033})}}), 1033, 1, 0, 0,
         1252},
        {"not listed", file({{"LCHEADER", lcHeader({1040, 1033})}}), 1031, 0, -1, -1, 0},
        {"16 bytes, no languages", file({{"LCHEADER", exactly16}}), 1033, 0, -1, -1, 0},
        {"LCHEADE2 stored code pages", file({{"LCHEADE2", lcHeader({1040, 1032}, 0, {{1250, 1253}})}}), 1040,
         1, 0, 0, 1250},
        {"LCHEADE2 with flag", file({{"LCHEADE2", lcHeader({1040, 1032}, 1, {{1250, 1253}})}}), 1032, 1, 1, 2,
         1253},
        {"LCHEADER wins over LCHEADE2",
         file({{"LCHEADER", lcHeader({1033})}, {"LCHEADE2", lcHeader({1040}, 0, {{1252}})}}), 1040, 0, -1, -1,
         0},
        {"a bad LCHEADER is not replaced by LCHEADE2",
         file({{"LCHEADER", QByteArray("LCHEADEX").append(8, '\0')},
               {"LCHEADE2", lcHeader({1040}, 0, {{1252}})}}),
         1040, -1, -1, -1, 0},
        {"no header", file({{"1000", lcStrings({QStringLiteral("x")})}}), 1033, -1, -1, -1, 0},
        {"15-byte header", file({{"LCHEADER", exactly16.left(15)}}), 1033, -1, -1, -1, 0},
        {"wrong magic", file({{"LCHEADER", QByteArray("lcheader").append(8, '\0')}}), 1033, -1, -1, -1, 0},
        {"LCHEADE2 keeps the magic LCHEADER", file({{"LCHEADE2", QByteArray("LCHEADE2").append(8, '\0')}}),
         1033, -1, -1, -1, 0},
        {"N beyond the header", file({{"LCHEADER", lcHeader({1033}).left(16)}}), 1033, -1, -1, -1, 0},
        {"LCHEADE2 code pages beyond the header",
         file({{"LCHEADE2", lcHeader({1033}, 0, {{1252}}).left(23)}}), 1033, -1, -1, -1, 0},
        {"negative N",
         file({{"LCHEADER",
                [] {
                    QByteArray h = lcHeader({});
                    // The language count at offset 12 is set to -1. The file must be refused
                    // rather than read as having no languages.
                    putI32(h, 12, -1);
                    return h;
                }()}}),
         1033, -1, -1, -1, 0},
        {"not a module", QByteArray("LCHEADER"), 1033, -1, -1, -1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        TLcf lcf;
        EXPECT_EQ(lcf.Open(writeLcf(c.file), c.lcid), c.result);
        if (c.result == 1) {
            EXPECT_EQ(lcf.LanguageIndex(), c.index);
            EXPECT_EQ(lcf.Column(), c.column);
            EXPECT_EQ(lcf.CodePage(), c.codePage);
        }
    }
    TLcf missing;
    // A file that does not exist gives -1, the same as a refused one.
    EXPECT_EQ(missing.Open(freshDir() + "/absent.lcf", 1033), -1);
}

TEST_F(LcUnit, EnumCallbackSeesTheLcidsInOrderUntilItReturnsZero)
{
    const QString path = writeLcf(PeWriter().add("LCHEADER", lcHeader({1040, 1033, 1032, 1031})));
    std::vector<int> seen;
    int tag = 7;
    auto collect = [&](int stopAt) {
        // Returns 0 at stopAt to end the enumeration, and 1 otherwise. user must be the same
        // pointer that was passed to LoadLanguage.
        return [&seen, stopAt, &tag](int lcid, void *user) {
            EXPECT_EQ(user, &tag);
            seen.push_back(lcid);
            return lcid == stopAt ? 0 : 1;
        };
    };
    EXPECT_EQ(LoadLanguage(path, 9999, collect(0), &tag), 0);  // called even when the LCID is absent
    EXPECT_EQ(seen, (std::vector<int>{1040, 1033, 1032, 1031}));
    seen.clear();
    // Stopping at 1033 ends the enumeration before 1031 is reached, yet the load still succeeds,
    // so the callback's answer does not change the result.
    EXPECT_EQ(LoadLanguage(path, 1031, collect(1033), &tag), 1);
    EXPECT_EQ(seen, (std::vector<int>{1040, 1033}));
    seen.clear();
    // An empty language list gives 0 and a malformed header gives -1. seen stays empty, so the
    // callback is never called in either case.
    EXPECT_EQ(LoadLanguage(writeLcf(PeWriter().add("LCHEADER", lcHeader({}))), 1033, collect(0), &tag), 0);
    EXPECT_EQ(LoadLanguage(writeLcf(PeWriter().add("LCHEADER", "LCHEADER")), 1033, collect(0), &tag), -1);
    EXPECT_TRUE(seen.empty());
}

// ---- Lookup ----

TEST_F(LcUnit, ResStrFollowsTheActiveLanguage)
{
    struct Case
    {
        const char *why;
        quint32 flags;
        int lcid;
        int id;
        QString expected;
    };
    // Each case loads a fresh file. The Italian 3000 is absent, so it falls back to "OK", and 3001
    // has no resource at all, so it gives the built-in "Save".
    const Case cases[] = {
        {"translated", 0, 1040, 1000, QStringLiteral("Selezione lingua")},
        {"negative length falls back", 0, 1040, 3000, QStringLiteral("OK")},
        {"length 0 is an empty text", 0, 1040, 3012, QString()},
        {"no string resource falls back", 0, 1040, 3001, QStringLiteral("Save")},
        {"second column", 0, 1033, 3012, QStringLiteral("Cancel!")},
        {"Greek through code page 1253", 0, 1032, 3000, QString::fromUtf8("Εντάξει")},
        {"flag bit 0: column after the lead", 1, 1040, 1000, QStringLiteral("Selezione lingua")},
        {"flag bit 0: last language", 1, 1032, 1000, QString::fromUtf8("Επιλογή γλώσσας")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(LoadLanguage(writeLcf(threeLanguages(c.flags)), c.lcid), 1);
        EXPECT_EQ(resStr(c.id), c.expected);
    }
}

TEST_F(LcUnit, FailedLoadAfterAGoodOneLeavesNoLanguage)
{
    // A failed load of either kind clears the previous language instead of keeping it. An unlisted
    // LCID (0) and a missing file (-1) both leave no current language, resStr at the built-in
    // English and the code page at 1252.
    const QString good = writeLcf(threeLanguages());
    ASSERT_EQ(LoadLanguage(good, 1040), 1);
    EXPECT_EQ(resStr(1000), "Selezione lingua");
    EXPECT_EQ(ActiveCodePage(), 1252);
    EXPECT_EQ(LoadLanguage(good, 1031), 0);
    EXPECT_FALSE(currentLanguage());
    EXPECT_EQ(resStr(1000), "Language Selection");

    ASSERT_EQ(LoadLanguage(good, 1032), 1);
    EXPECT_EQ(ActiveCodePage(), 1253);
    EXPECT_EQ(LoadLanguage(freshDir() + "/missing.lcf", 1032), -1);
    EXPECT_FALSE(currentLanguage());
    EXPECT_EQ(resStr(1000), "Language Selection");
    EXPECT_EQ(ActiveCodePage(), 1252);
}

// Only a regular file is read: a FIFO nobody writes to must not hold the start-up, a device without
// end must not be read until memory runs out, and a folder is no module either.
TEST_F(LcUnit, OnlyARegularFileIsReadAsALanguageFile)
{
    const QString dir = freshDir(QStringLiteral("special"));
    const QString fifo = dir + QStringLiteral("/qzl.lcf");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Each round loads a good language first, so every check also shows that a refused file clears
    // it.
    for (const QString &name : {fifo, QStringLiteral("/dev/zero"), dir}) {
        ASSERT_EQ(LoadLanguage(writeLcf(threeLanguages()), 1040), 1);
        EXPECT_EQ(LoadLanguage(name, 1040), -1) << name.toStdString();
        EXPECT_FALSE(currentLanguage());
    }
    // A link to a good file is read as the file.
    const QString link = dir + QStringLiteral("/link.lcf");
    // QFile::link makes a symbolic link, which is followed to the regular file behind it.
    ASSERT_TRUE(QFile::link(writeLcf(threeLanguages()), link));
    EXPECT_EQ(LoadLanguage(link, 1040), 1);
}

TEST_F(LcUnit, LargeIdsAreLookedUpLikeAnyOther)
{
    PeWriter pe;
    pe.add("LCHEADER", lcHeader({1033}));
    pe.add("70000", lcStrings({QStringLiteral("seventy thousand")}));
    ASSERT_EQ(LoadLanguage(writeLcf(pe), 1033), 1);
    // 70000 is looked up by its full value, and 65536, which has no resource, must not be found.
    EXPECT_EQ(lcFindString(70000).value_or("-"), "seventy thousand");
    EXPECT_FALSE(lcFindString(65536));
}

TEST_F(LcUnit, TextsTheLanguagesCodePageCannotHoldReadAsQuestionMarks)
{
    PeWriter pe;
    pe.add("LCHEADER", lcHeader({1033, 1032, 2052}));
    pe.add("1000", lcStrings({QString::fromUtf8("Ωmega é"), QString::fromUtf8("Ωmega é"),
                              QString::fromUtf8("Ωmega é")}));
    const QString path = writeLcf(pe);
    // Texts go through the language's code page. 1033 uses 1252, which lacks Ω, and 1032 uses
    // 1253, which lacks é. 2052 has code page 0, which is read as 1252.
    ASSERT_EQ(LoadLanguage(path, 1033), 1);
    EXPECT_EQ(resStr(1000), "?mega \u00e9");
    ASSERT_EQ(LoadLanguage(path, 1032), 1);
    EXPECT_EQ(resStr(1000), QString::fromUtf8("Ωmega ?"));
    ASSERT_EQ(LoadLanguage(path, 2052), 1);  // code page 0: the system's, 1252
    EXPECT_EQ(ActiveCodePage(), 1252);
    EXPECT_EQ(resStr(1000), "?mega \u00e9");

    // A code page without a table of ours: the letters stay as the file has them.
    PeWriter cyrillic;
    cyrillic.add("LCHEADE2", lcHeader({1049}, 0, {{1251}}));
    cyrillic.add("1000", lcStrings({QString::fromUtf8("Язык")}));
    ASSERT_EQ(LoadLanguage(writeLcf(cyrillic), 1049), 1);
    EXPECT_EQ(ActiveCodePage(), 1251);
    EXPECT_EQ(resStr(1000), QString::fromUtf8("Язык"));
}

// ---- Bounds: nothing outside a resource or the file is ever read ----

TEST_F(LcUnit, StringPairsAndTextsOutsideTheirResourceFallBack)
{
    const QByteArray good = lcStrings({QStringLiteral("abc")});  // pair (8, 6), then "abc"
    struct Case
    {
        const char *why;
        qint32 offset, length;
        std::optional<QString> expected;
    };
    // Length counts UTF-16 bytes: 6 bytes are three characters, and 5 bytes read two whole ones.
    // The text takes bytes 8 to 13 of the 14-byte resource. Offset 8 with length 8 would end at
    // 16, and offset 14 starts at the very end. Length 0 gives an empty text whatever the offset.
    const Case cases[] = {
        {"as written", 8, 6, QStringLiteral("abc")},
        {"odd length reads whole characters", 8, 5, QStringLiteral("ab")},
        {"text runs past the end", 8, 8, std::nullopt},
        {"offset past the end", 16, 2, std::nullopt},
        {"offset exactly at the end, length 2", 14, 2, std::nullopt},
        {"negative offset", -2, 4, std::nullopt},
        {"huge length", 8, 0x7FFFFFFF, std::nullopt},
        {"huge offset", 0x7FFFFFFF, 2, std::nullopt},
        {"length 0 anywhere is empty", 0x7FFFFFFF, 0, QString()},
        {"negative length", 8, -6, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        QByteArray res = good;
        // Only the first column's pair is overwritten. The text bytes after it stay as written.
        putI32(res, 0, c.offset);
        putI32(res, 4, c.length);
        PeWriter pe;
        pe.add("LCHEADER", lcHeader({1033}));
        pe.add("1000", res);
        TLcf lcf;
        ASSERT_EQ(lcf.Open(writeLcf(pe), 1033), 1);
        EXPECT_EQ(lcf.FindString(1000), c.expected);
    }
    // A column whose pair lies beyond the resource.
    PeWriter pe;
    // With flag bit 0, language 1033 (index 1) maps to column 2, but the resource holds only two
    // columns.
    pe.add("LCHEADER", lcHeader({1040, 1033}, 1));
    pe.add("1000", lcStrings({QStringLiteral("lead"), QStringLiteral("it")}));
    TLcf lcf;
    ASSERT_EQ(lcf.Open(writeLcf(pe), 1033), 1);
    EXPECT_FALSE(lcf.FindString(1000));
}

TEST_F(LcUnit, TruncatedResourcesNeverGiveAWrongText)
{
    // The header: any cut before 16 + 4N (LCHEADE2: 16 + 8N) bytes refuses the file.
    for (bool variant2 : {false, true}) {
        const QByteArray header =
            variant2 ? lcHeader({1040, 1033}, 0, {{1252, 1252}}) : lcHeader({1040, 1033});
        for (qsizetype len = 0; len < header.size(); ++len) {
            TLcf lcf;
            EXPECT_EQ(lcf.Open(writeLcf(PeWriter().add(variant2 ? "LCHEADE2" : "LCHEADER", header.left(len))),
                               1033),
                      -1)
                << len;
        }
    }
    // A string resource: a column's text is there exactly when its pair and all its bytes are.
    const std::vector<LcText> columns = {QStringLiteral("one"), QStringLiteral("two"),
                                         QStringLiteral("three")};
    const QByteArray strings = lcStrings(columns);
    // With three columns the pairs take 8 * 3 = 24 bytes, followed by "one" at 24 to 29, "two" at
    // 30 to 35 and "three" at 36 to 45. Cut to len bytes, column col is found only when both its
    // pair (ending at 8 * (col + 1)) and its text (ending at end) fit.
    for (qsizetype len = 0; len <= strings.size(); ++len) {
        PeWriter pe;
        pe.add("LCHEADER", lcHeader({1, 2, 3}));
        pe.add("1000", strings.left(len));
        const QString path = writeLcf(pe);
        qsizetype textAt = 8 * 3;
        for (int col = 0; col < 3; ++col) {
            const qsizetype end = textAt + 2 * columns[col]->size();
            TLcf lcf;
            // The LCIDs 1, 2 and 3 make the LCID col + 1 select column col directly.
            ASSERT_EQ(lcf.Open(path, col + 1), 1);
            const bool whole = len >= 8 * (col + 1) && len >= end;
            EXPECT_EQ(lcf.FindString(1000), whole ? columns[col] : std::nullopt) << len << " " << col;
            textAt = end;
        }
    }
}

TEST_F(LcUnit, TruncatedOrCorruptedFilesNeverCrashOrGiveAWrongText)
{
    PeWriter pe;
    pe.add("LCHEADER", lcHeader({1040, 1033}));
    pe.add("1000", lcStrings({QStringLiteral("uno"), QStringLiteral("one")}));
    pe.add("1001", lcStrings({QStringLiteral("due"), QStringLiteral("two")}));
    pe.add("TFORM", lcClass("TForm", {{"Form-Caption", {QStringLiteral("Modulo"), QStringLiteral("Form")}}}));
    const QByteArray file = pe.build();
    const QString dir = freshDir(QStringLiteral("cut"));

    // The file cut at every length: either refused, or each text is right or falls back.
    for (qsizetype len = 0; len < file.size(); ++len) {
        TLcf lcf;
        const int r = lcf.Open(writeFile(dir + "/cut.lcf", file.left(len)), 1033);
        // 1033 is listed, so whenever the header can be read it must be found. Open may only
        // refuse the file or succeed.
        ASSERT_TRUE(r == -1 || r == 1) << len;
        if (r == 1) {
            // value_or supplies the right text, so a missing text passes while a wrong one fails.
            EXPECT_EQ(lcf.FindString(1000).value_or("one"), "one") << len;
            EXPECT_EQ(lcf.FindString(1001).value_or("two"), "two") << len;
        }
    }
    // Every offset, length and count field of the module set to values that point anywhere.
    ASSERT_GT(pe.fields().size(), 20u);
    for (const PeWriter::Field &f : pe.fields()) {
        // The values sit at the sign and width limits and around the file's own size. Each damaged
        // copy must open with a result from -1 to 1 and survive the lookups, whose texts are not
        // checked.
        for (qint64 value : {0LL, 1LL, 0x7FFFLL, 0xFFFFLL, 0x7FFFFFFFLL, 0x80000000LL, 0xFFFFFFFFLL,
                             qint64(file.size()), qint64(file.size()) - 1, 0x1FF8LL}) {
            QByteArray bad = file;
            if (f.width == 2)
                putU16(bad, f.offset, quint16(value));
            else
                putI32(bad, f.offset, qint32(quint32(value)));
            TLcf lcf;
            const int r = lcf.Open(writeFile(dir + "/bad.lcf", bad), 1033);
            EXPECT_TRUE(r >= -1 && r <= 1) << f.what;
            if (r == 1) {
                (void)lcf.FindString(1000);
                (void)lcf.FindString(1001);
                (void)lcf.Resource(u"TFORM");
            }
        }
    }
}

// ---- Code pages ----

TEST(CodePages, LocaleCodePage)
{
    // Western European LCIDs map to 1252 and Greek to 1253. 1036, 1049 and 0 give 0.
    const std::pair<int, int> cases[] = {{1040, 1252}, {1033, 1252}, {3082, 1252}, {1031, 1252},
                                         {1032, 1253}, {1036, 0},    {1049, 0},    {0, 0}};
    for (auto [lcid, cp] : cases)
        EXPECT_EQ(LocaleCodePage(lcid), cp) << lcid;
}

// The desktop locale decides the data's code page and the language of a first start: the first
// variable that is set wins, as the C library reads them.
TEST(CodePages, DesktopLocale)
{
    struct Case
    {
        // first is LC_ALL, second the locale category and lang LANG. An empty string stands for an
        // unset variable.
        const char *first, *second, *lang;
        int codePage, lcid;
    };
    // An empty, C or POSIX locale, or one whose language is not known here, gives 1252 and 1033.
    // The language must match as a whole, so "ell" is not "el". An LC_ALL of "C" overrides the
    // other two.
    const Case cases[] = {
        {"", "", "", 1252, 1033},
        {"", "", "C", 1252, 1033},
        {"", "", "POSIX", 1252, 1033},
        {"", "", "en_US.UTF-8", 1252, 1033},
        {"", "", "el_GR.UTF-8", 1253, 1032},
        {"", "", "el", 1253, 1032},
        {"", "", "it_IT@euro", 1252, 1040},
        {"", "", "es_ES.UTF-8", 1252, 3082},
        {"", "", "de_CH.UTF-8", 1252, 1031},
        {"", "", "fr_FR.UTF-8", 1252, 1033},
        {"", "", "ell_GR", 1252, 1033},            // not "el"
        {"", "de_DE.UTF-8", "el_GR.UTF-8", 1252, 1031},  // the category beats LANG
        {"el_GR.UTF-8", "de_DE.UTF-8", "it_IT", 1253, 1032},  // LC_ALL beats both
        {"C", "el_GR.UTF-8", "el_GR.UTF-8", 1252, 1033},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(DesktopCodePage(c.first, c.second, c.lang), c.codePage) << c.first << "|" << c.second << "|" << c.lang;
        EXPECT_EQ(DesktopLanguageLcid(c.first, c.second, c.lang), c.lcid) << c.first << "|" << c.second << "|" << c.lang;
    }
}

TEST(CodePages, CharactersOutsideCodePage)
{
    // outside holds each character the code page cannot represent, once, in the order of its first
    // appearance. The repeated Greek letters therefore give "Κολιέκ".
    struct Case
    {
        int codePage;
        const char16_t *text, *outside;
    };
    const Case cases[] = {
        {1252, u"perché € ?", u""},
        {1252, u"Κολιέ κολιέ", u"Κολιέκ"},
        {1253, u"Κολιέ €", u""},
        {1253, u"perché", u"é"},
        {1252, u"a\U0001F48E b", u"\U0001F48E"},  // a gem, two UTF-16 units, named whole
        {0, u"ü", u""},  // no table of its own: converted as 1252
    };
    for (const Case &c : cases)
        EXPECT_EQ(CharactersOutsideCodePage(QString::fromUtf16(c.text), c.codePage), QString::fromUtf16(c.outside))
            << QString::fromUtf16(c.text).toStdString();
}

TEST(CodePages, Windows1252HighControlsRange)
{
    // 0x80-0x9F: Windows' own letters and punctuation; the five undefined bytes stay C1 controls.
    const char16_t expected[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                   0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                   0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                   0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    // Each byte must decode to a single unit and encode back to the same byte, the five C1
    // controls included.
    for (int b = 0x80; b <= 0x9F; ++b) {
        const QByteArray byte(1, char(b));
        const QString wide = CodePageToWide(byte, 1252);
        ASSERT_EQ(wide.size(), 1);
        EXPECT_EQ(wide.at(0).unicode(), expected[b - 0x80]) << std::hex << b;
        EXPECT_EQ(WideToCodePage(wide, 1252), byte) << std::hex << b;
    }
}

TEST(CodePages, TablesAgreeWithIcuWhereWindowsDefinesTheByte)
{
    for (int cp : {1252, 1253}) {
        QStringDecoder icu(cp == 1252 ? "windows-1252" : "windows-1253");
        ASSERT_TRUE(icu.isValid());
        for (int b = 0; b < 256; ++b) {
            // Bytes 1253 leaves undefined: ICU has its own idea (U+00AA, U+FFFD); Windows uses U+F8F9.. .
            if (cp == 1253 && (b == 0xAA || b == 0xD2 || b == 0xFF))
                continue;
            const QByteArray byte(1, char(b));
            const QString reference = icu(byte);
            EXPECT_EQ(CodePageToWide(byte, cp), reference) << cp << " " << b;
            EXPECT_EQ(WideToCodePage(reference, cp), byte) << cp << " " << b;
        }
    }
}

TEST(CodePages, OneBytePerUnitAndQuestionMarksForTheUnmappable)
{
    struct Case
    {
        const char *why;
        QString text;
        int cp;
        QByteArray bytes;
    };
    // Each UTF-16 unit becomes exactly one byte, so a surrogate pair gives two '?'. There is no
    // best-fit mapping, so Ā becomes '?' rather than 'A'. Code page 0 and unknown code pages such
    // as 1251 encode as 1252.
    const Case cases[] = {
        {"empty", QString(), 1252, QByteArray()},
        {"euro and Latin-1", QString::fromUtf8("€ é ÿ"), 1252, QByteArray("\x80 \xE9 \xFF")},
        {"Greek in 1252", QString::fromUtf8("Ωé"), 1252, QByteArray("?\xE9")},
        {"no best fit for A macron", QString::fromUtf8("Ā"), 1252, QByteArray("?")},
        {"Greek in 1253", QString::fromUtf8("Ωμέγα"), 1253, QByteArray("\xD9\xEC\xDD\xE3\xE1")},
        {"accented Latin in 1253", QString::fromUtf8("é€"), 1253, QByteArray("?\x80")},
        {"1253 undefined bytes round-trip", QString(QChar(0xF8F9)) + QChar(0xF8FA), 1253,
         QByteArray("\xAA\xD2")},
        {"surrogate pair is two units", QString::fromUtf8("😀"), 1252, QByteArray("??")},
        {"code page 0 is 1252", QString::fromUtf8("€Ω"), 0, QByteArray("\x80?")},
        {"unknown code page is 1252", QString::fromUtf8("Š"), 1251, QByteArray("\x8A")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(WideToCodePage(c.text, c.cp), c.bytes);
        EXPECT_EQ(WideToCodePage(c.text, c.cp).size(), c.text.size());
    }
    EXPECT_EQ(CodePageToWide(QByteArray("\xD9\xEC\xDD\xE3\xE1"), 1253), QString::fromUtf8("Ωμέγα"));
    // An embedded NUL is converted like any other byte and does not end the text.
    EXPECT_EQ(CodePageToWide(QByteArray("a\0b", 3), 1252), QString::fromUtf16(u"a\0b", 3));
}

// ---- The language switch ----

TEST_F(LcUnit, SwitchingLanguagesIsSafeAgainstLookupsOnOtherThreads)
{
    PeWriter a, b;
    a.add("LCHEADER", lcHeader({1033}));
    a.add("1000", lcStrings({QStringLiteral("Alpha")}));
    b.add("LCHEADER", lcHeader({1033}));
    b.add("1000", lcStrings({QStringLiteral("Beta")}));
    const QString pathA = writeLcf(a), pathB = writeLcf(b);
    // The readers accept either file's text or the built-in one, because an empty path clears the
    // language.
    const QString builtin = builtinResStr(1000);

    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, lookups{0};
    std::vector<std::thread> readers;
    // Three readers call resStr in a loop while the main thread switches 300 times among A, B and
    // no language. Any other text counts as wrong.
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!stop) {
                const QString s = resStr(1000);
                if (s != "Alpha" && s != "Beta" && s != builtin)
                    ++wrong;
                ++lookups;
            }
        });
    }
    // When i % 3 is 2 the language is cleared. Otherwise odd i loads A and even i loads B.
    for (int i = 0; i < 300; ++i)
        LoadLanguage(i % 3 == 2 ? QString() : i % 2 ? pathA : pathB, 1033);
    // The readers must have made 1000 lookups in all before they are told to stop.
    while (lookups < 1000)
        std::this_thread::yield();
    stop = true;
    for (std::thread &t : readers)
        t.join();
    EXPECT_EQ(wrong, 0);
}
