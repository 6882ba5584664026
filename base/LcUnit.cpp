/*
 * Opens a language file through PeFile, reads its header to pick the column of one LCID, and
 * decodes UTF-16 texts from numbered string resources. One opened TLcf at a time is published as
 * the active language behind a mutex. Readers copy its shared_ptr, so a switch never frees a
 * language still in use. Texts handed out are passed through the language's code page, using
 * 128-entry tables for bytes 0x80-0xFF of 1252 and 1253 and 65536-entry reverse tables built on
 * first use. The rest derives a code page and an LCID from the desktop locale variables.
 */
#include "base/LcUnit.h"

#include "base/LcQtTexts.h"
#include "base/PeFile.h"
#include "base/ResStr.h"

#include <array>
#include <cctype>
#include <initializer_list>
#include <mutex>

namespace qzl {
namespace {

// The header is the 8-byte magic, flags at 8 and the LCID count at 12; the LCID list starts here.
constexpr qint64 kHeaderSize = 16;

// Little-endian with no bounds check, so the caller must ensure at + 4 <= size; bytes 01 00 00 80
// give 0x80000001, which is negative as qint32.
qint32 i32(QByteArrayView b, qsizetype at)
{
    const auto *p = reinterpret_cast<const uchar *>(b.data()) + at;
    return qint32(quint32(p[0]) | (quint32(p[1]) << 8) | (quint32(p[2]) << 16) | (quint32(p[3]) << 24));
}

// ---- Code pages ----

// 0x80-0xFF of each code page. The bytes that Windows leaves undefined map the way its conversion
// does (0x81 -> U+0081, 1253's 0xAA/0xD2/0xFF -> U+F8F9..U+F8FB), so every byte survives a round trip.
constexpr std::array<char16_t, 128> kHigh1252 = [] {
    std::array<char16_t, 128> t{};
    constexpr char16_t c1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
    for (int i = 0; i < 32; ++i)
        t[i] = c1[i];
    // Bytes 0xA0-0xFF map to the same code point, e.g. 0xE9 -> U+00E9.
    for (int i = 0xA0; i <= 0xFF; ++i)
        t[i - 0x80] = char16_t(i);
    return t;
}();

constexpr std::array<char16_t, 128> kHigh1253 = [] {
    std::array<char16_t, 128> t{};
    constexpr char16_t c1[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                 0x0088, 0x2030, 0x008A, 0x2039, 0x008C, 0x008D, 0x008E, 0x008F,
                                 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                 0x0098, 0x2122, 0x009A, 0x203A, 0x009C, 0x009D, 0x009E, 0x009F};
    constexpr char16_t a0[32] = {0x00A0, 0x0385, 0x0386, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7,
                                 0x00A8, 0x00A9, 0xF8F9, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x2015,
                                 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x0384, 0x00B5, 0x00B6, 0x00B7,
                                 0x0388, 0x0389, 0x038A, 0x00BB, 0x038C, 0x00BD, 0x038E, 0x038F};
    // c1 fills bytes 0x80-0x9F and a0 fills 0xA0-0xBF.
    for (int i = 0; i < 32; ++i) {
        t[i] = c1[i];
        t[i + 0x20] = a0[i];
    }
    // 0xC0-0xFE: the Greek letters U+0390-U+03CE in order, with the gaps 0xD2 and 0xFF.
    for (int i = 0xC0; i <= 0xFE; ++i)
        t[i - 0x80] = char16_t(0x0390 + (i - 0xC0));
    // Overwrites what the loop put there: 0xD2 - 0xC0 = 0x12 had given U+03A2.
    t[0xD2 - 0x80] = 0xF8FA;
    // The loop stops at 0xFE, so this entry was still zero until now.
    t[0xFF - 0x80] = 0xF8FB;
    return t;
}();

const std::array<char16_t, 128> &highTable(int codePage)
{
    // Every code page other than 1253, 0 and unknown ones included, gets the 1252 table.
    return codePage == 1253 ? kHigh1253 : kHigh1252;
}

// UTF-16 unit -> byte, '?' where the code page has none.
std::array<char, 0x10000> reverseTable(const std::array<char16_t, 128> &high)
{
    // Indexed by UTF-16 unit, so each surrogate half maps to '?'; U+0081 maps back to byte 0x81,
    // keeping the undefined bytes reversible.
    std::array<char, 0x10000> r;
    r.fill('?');
    for (int u = 0; u < 0x80; ++u)
        r[u] = char(u);
    for (int b = 0; b < 128; ++b)
        r[high[b]] = char(0x80 + b);
    return r;
}

const std::array<char, 0x10000> &reverse(int codePage)
{
    // Both 64 KiB tables are built once, on the first call, with thread-safe static
    // initialisation.
    static const auto r1252 = reverseTable(kHigh1252);
    static const auto r1253 = reverseTable(kHigh1253);
    return codePage == 1253 ? r1253 : r1252;
}

bool hasTable(int codePage)
{
    return codePage == 1252 || codePage == 1253;
}

// ---- The active language ----

struct Active
{
    std::mutex mutex;
    std::shared_ptr<const TLcf> lcf;
    // Kept apart from mutex so that readers never wait while a file is being read and parsed.
    std::mutex loading;  // one LoadLanguage at a time
};

Active &active()
{
    static Active a;
    return a;
}

void setActive(std::shared_ptr<const TLcf> lcf)
{
    std::shared_ptr<const TLcf> old;
    {
        std::lock_guard lock(active().mutex);
        // The swap happens under the lock, and the old TLcf is destroyed after the lock is
        // released, so its PeFile teardown never blocks readers.
        old = std::exchange(active().lcf, std::move(lcf));
    }
    // `old` is released here, outside the lock; lookups still holding it keep it alive.
}

const ResStrEntry kLcStrings[] = {
    {LcIds::LanguageSelection, "Language Selection"},
};

}  // namespace

void registerLcStrings()
{
    registerResStrings(kFoundationIds, kLcStrings);
    registerLcQtStrings();
}

// ---- TLcf ----

TLcf::TLcf() = default;
TLcf::~TLcf() = default;

int TLcf::Open(const QString &FileName, int LCID, const TLcfEnumCallback &EnumCallback, void *UserData)
{
    // After a failure the object has column -1, so FindString returns nullopt. A module that
    // loaded stays in m_module, however, and Resource still works.
    m_module.reset();
    m_column = m_languageIndex = -1;
    m_lcid = 0;
    m_codePage = 0;

    std::optional<PeFile> module = PeFile::load(FileName);
    if (!module)
        return -1;
    m_module = std::make_unique<PeFile>(std::move(*module));

    // "LCHEADE2" counts only when there is no "LCHEADER" at all; both carry the magic "LCHEADER".
    bool variant2 = false;
    std::optional<QByteArrayView> header = m_module->rcData(u"LCHEADER");
    if (!header) {
        header = m_module->rcData(u"LCHEADE2");
        variant2 = true;
    }
    // The size test runs first, so first(8) always has eight bytes to read.
    if (!header || header->size() < kHeaderSize || header->first(8) != QByteArrayView("LCHEADER"))
        return -1;
    const qint32 flags = i32(*header, 8);
    const qint64 count = i32(*header, 12);
    // qint64 arithmetic keeps count * 8 from overflowing; with "LCHEADE2" and count 3, at least 16
    // + 24 = 40 bytes are needed.
    if (count < 0 || kHeaderSize + (variant2 ? 8 : 4) * count > header->size())
        return -1;

    // The callback sees the LCIDs before any choice is made; returning 0 only ends the
    // enumeration, not the search below.
    if (EnumCallback) {
        for (qint64 i = 0; i < count; ++i) {
            if (EnumCallback(i32(*header, kHeaderSize + 4 * i), UserData) == 0)
                break;
        }
    }
    for (qint64 i = 0; i < count; ++i) {
        if (i32(*header, kHeaderSize + 4 * i) != LCID)
            continue;
        // With flag bit 0 the string resources carry an extra leading column. For LCIDs {1040,
        // 1033} and LCID 1033, LanguageIndex is 1 and Column is 2.
        m_languageIndex = m_column = int(i);
        m_lcid = LCID;
        // "LCHEADE2" stores its code pages after the LCID list, entry i at 16 + 4*count + 4*i.
        m_codePage = variant2 ? i32(*header, kHeaderSize + 4 * count + 4 * i) : LocaleCodePage(LCID);
        if (flags & 1)
            m_column = int(i) + 1;
        // For a duplicated LCID the first occurrence wins.
        return 1;
    }
    return 0;
}

std::optional<QByteArrayView> TLcf::Resource(QStringView name) const
{
    if (!m_module)
        return std::nullopt;
    return m_module->rcData(name);
}

std::optional<QString> TLcf::FindString(int Identifier) const
{
    if (!m_module || m_column < 0)
        return std::nullopt;
    const std::optional<QByteArrayView> res = m_module->rcData(qint64(Identifier));
    if (!res)
        return std::nullopt;
    const qint64 size = res->size();
    // Each column takes an 8-byte (offset, length) pair, so column 2 reads bytes 16-23.
    const qint64 pair = 8 * qint64(m_column);
    if (pair + 8 > size)
        return std::nullopt;
    const qint64 offset = i32(*res, pair);
    const qint64 length = i32(*res, pair + 4);
    // A negative length means "no text" and gives nullopt, so callers can fall back.
    if (length < 0)
        return std::nullopt;
    if (length == 0)
        return QString();  // an empty translation, not the fallback
    // Comparing length with size - offset avoids overflow; both values are 64-bit.
    if (offset < 0 || offset > size || length > size - offset)
        return std::nullopt;
    // An odd byte length drops its last byte.
    const qsizetype chars = length / 2;
    QString text(chars, Qt::Uninitialized);
    const auto *p = reinterpret_cast<const uchar *>(res->data()) + offset;
    for (qsizetype i = 0; i < chars; ++i)
        text[i] = QChar(char16_t(p[2 * i] | (p[2 * i + 1] << 8)));
    return text;
}

// ---- The active language ----

int LoadLanguage(const QString &FileName, int LCID, const TLcfEnumCallback &EnumCallback, void *UserData)
{
    // The loading lock spans the whole Open, so two loads cannot interleave. Clearing first means
    // no language is active during the load or after a failure.
    std::lock_guard loading(active().loading);
    setActive(nullptr);
    auto lcf = std::make_shared<TLcf>();
    const int result = lcf->Open(FileName, LCID, EnumCallback, UserData);
    if (result == 1)
        setActive(std::move(lcf));
    return result;
}

std::shared_ptr<const TLcf> currentLanguage()
{
    std::lock_guard lock(active().mutex);
    return active().lcf;
}

std::optional<QString> lcFindString(int id)
{
    const std::shared_ptr<const TLcf> lcf = currentLanguage();
    if (!lcf)
        return std::nullopt;
    // This runs on the caller's own copy, so a concurrent LoadLanguage cannot free the TLcf
    // underneath it.
    std::optional<QString> text = lcf->FindString(id);
    // The text reaches the program through the language's code page: what it cannot hold reads "?".
    if (text)
        *text = throughCodePage(std::move(*text), lcf->CodePage());
    return text;
}

QString throughCodePage(QString text, int codePage)
{
    if (codePage == 0)
        codePage = 1252;  // the system's ANSI code page
    // Pages without a table return the text unchanged, unlike WideToCodePage, which falls back to
    // 1252.
    if (!hasTable(codePage))
        return text;
    const auto &rev = reverse(codePage);
    const auto &high = highTable(codePage);
    for (QChar &c : text) {
        // Each unit goes to a byte and back: under 1252 U+00E9 -> 0xE9 -> U+00E9, but U+03B1 ->
        // '?'. Each half of a surrogate pair becomes its own '?'.
        const uchar b = uchar(rev[c.unicode()]);
        c = QChar(b < 0x80 ? char16_t(b) : high[b - 0x80]);
    }
    return text;
}

int ActiveCodePage()
{
    const std::shared_ptr<const TLcf> lcf = currentLanguage();
    // Code page 0 is reported as 1252, matching throughCodePage.
    return lcf && lcf->CodePage() != 0 ? lcf->CodePage() : 1252;
}

namespace {

// The first locale value that is set and not empty.
QByteArray firstSet(std::initializer_list<const QByteArray *> values)
{
    // qgetenv returns an empty array for an unset variable, so unset and empty count alike.
    for (const QByteArray *v : values)
        if (!v->isEmpty())
            return *v;
    return {};
}

// "el_GR.UTF-8@euro" -> "el"
QByteArray languageOf(const QByteArray &locale)
{
    // Stops at the first non-letter: "el_GR.UTF-8" -> "el", "C" -> "c".
    qsizetype end = 0;
    while (end < locale.size() && std::isalpha(uchar(locale.at(end))))
        ++end;
    return locale.left(end).toLower();
}

}  // namespace

int DesktopCodePage(const QByteArray &lcAll, const QByteArray &lcCtype, const QByteArray &lang)
{
    return languageOf(firstSet({&lcAll, &lcCtype, &lang})) == "el" ? 1253 : 1252;
}

int SystemCodePage()
{
    // The environment is read once; later changes to it are not seen.
    static const int codePage =
        DesktopCodePage(qgetenv("LC_ALL"), qgetenv("LC_CTYPE"), qgetenv("LANG"));
    return codePage;
}

int DesktopLanguageLcid(const QByteArray &lcAll, const QByteArray &lcMessages, const QByteArray &lang)
{
    const QByteArray language = languageOf(firstSet({&lcAll, &lcMessages, &lang}));
    static const std::pair<const char *, int> known[] = {
        {"it", 1040}, {"en", 1033}, {"es", 3082}, {"de", 1031}, {"el", 1032}};
    for (const auto &[code, lcid] : known)
        if (language == code)
            return lcid;
    // Any language not in the list, including none at all, gives 1033.
    return 1033;
}

int DesktopLanguageLcid()
{
    return DesktopLanguageLcid(qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG"));
}

QString CharactersOutsideCodePage(const QString &text, int codePage)
{
    // Any code page other than 1253 is checked against the 1252 table.
    const auto &rev = reverse(codePage);
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A literal '?' also maps to '?', so it is skipped here rather than reported. Under 1253,
        // "Straße" yields "ß", since U+00DF has no byte there.
        if (c == u'?' || rev[c.unicode()] != '?')
            continue;
        // A character outside the 16-bit range is two units; name it whole.
        QString one(c);
        // A complete surrogate pair is reported as one entry, while a lone surrogate is reported
        // by itself.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            one += text.at(++i);
        // The linear search keeps each character once, at its first position.
        if (!out.contains(one))
            out += one;
    }
    return out;
}

int LocaleCodePage(int lcid)
{
    switch (lcid) {
    case 1040:  // Italian
    case 1033:  // English (United States)
    case 3082:  // Spanish
    case 1031:  // German
        return 1252;
    case 1032:  // Greek
        return 1253;
    default:
        // An unknown LCID gives 0, which callers read as the system default.
        return 0;
    }
}

QByteArray WideToCodePage(const QString &text, int codePage)
{
    const auto &rev = reverse(codePage);
    // The output has one byte per UTF-16 unit, so a surrogate pair becomes two '?' bytes.
    QByteArray out(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = rev[text.at(i).unicode()];
    return out;
}

QString CodePageToWide(const QByteArray &bytes, int codePage)
{
    const auto &high = highTable(codePage);
    QString out(bytes.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const uchar b = uchar(bytes.at(i));
        // Under 1253, byte 0xD2 gives U+F8FA, which reverseTable maps back to 0xD2.
        out[i] = QChar(b < 0x80 ? char16_t(b) : high[b - 0x80]);
    }
    return out;
}

}  // namespace qzl
