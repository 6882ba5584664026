// libUnzDll.so through dlopen, as the zip component loads it, with a callback that records every call
// and answers from a script.
#include "platform/unzip/UnzDll.h"
#include "tests/platform/unzip/ZipFixtures.h"
#include "tests/support/TestEnv.h"

#include "base/Folders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

// Archives are described with designated initializers that leave most fields at their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace qzl::test;

namespace {

// One callback call, copied as it was on entry, before any answer changes it.
struct Call
{
    int action;
    int answer;
    int64_t arg;
    std::string text;
};

struct Recorder
{
    // Every call in order. respond may answer by changing the record.
    std::vector<Call> calls;
    // Answers a call (may change the record); returns the callback's result.
    std::function<int(UnzCallbackRec &)> respond;

    // Returns the calls with the given action, in the order they were made.
    std::vector<Call> of(int action) const
    {
        std::vector<Call> out;
        for (const Call &c : calls)
            if (c.action == action)
                out.push_back(c);
        return out;
    }
    // Skip reasons by entry name.
    std::map<std::string, int64_t> skipped() const
    {
        std::map<std::string, int64_t> out;
        for (const Call &c : of(UNZ_SKIPPED))
            out[c.text] = c.arg;
        return out;
    }
};

// The callback given to the library. The block's caller field carries the Recorder. The call is
// recorded first, then answered, and a call with no respond gets 0.
int record(UnzCallbackRec *rec)
{
    Recorder *run = static_cast<Recorder *>(rec->caller);
    run->calls.push_back({rec->action, rec->answer, rec->arg, rec->text});
    return run->respond ? run->respond(*rec) : 0;
}

// Loads libUnzDll.so from the program's folder and resolves its two entry points. Either pointer
// stays null when the library or the name is missing.
class Library
{
public:
    Library()
    {
        const QString path = qzl::programDir() + QStringLiteral("/libUnzDll.so");
        handle_ = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (handle_) {
            exec = reinterpret_cast<UnzDllExecFn>(dlsym(handle_, "UnzDllExec"));
            version = reinterpret_cast<GetUnzDllVersionFn>(dlsym(handle_, "GetUnzDllVersion"));
        }
    }
    ~Library()
    {
        // Unloaded when the static Library is destroyed at exit.
        if (handle_)
            dlclose(handle_);
    }
    UnzDllExecFn exec = nullptr;
    GetUnzDllVersionFn version = nullptr;

private:
    void *handle_ = nullptr;
};

Library &lib()
{
    // One instance per process, so every test uses the same loaded library.
    static Library l;
    return l;
}

// The defaults keep folder names, turn off overwrite, update, freshen and test, set no password,
// and give no specs, which selects every entry.
struct Options
{
    bool directories = true;
    bool overwrite = false;
    bool update = false;
    bool freshen = false;
    bool test = false;
    std::string password;
    std::vector<std::string> specs;
};

int extract(Recorder &run, const QString &archive, const QString &base, const Options &o = {})
{
    // The base folder is given with a trailing '/'. a, b and specs stay alive until exec returns,
    // since the block points into them.
    const QByteArray a = QFile::encodeName(archive), b = QFile::encodeName(base + QLatin1Char('/'));
    // The pointers refer to the strings in o.specs, which outlive the call.
    std::vector<const char *> specs;
    for (const std::string &s : o.specs)
        specs.push_back(s.c_str());
    UnzParams p{};
    p.caller = &run;
    p.version = UNZ_DLL_VERSION;
    p.callback = &record;
    p.password = o.password.empty() ? nullptr : o.password.c_str();
    // Each flag is passed as -1 for true and 0 for false.
    p.test = o.test ? -1 : 0;
    p.update = o.update ? -1 : 0;
    p.freshen = o.freshen ? -1 : 0;
    p.directories = o.directories ? -1 : 0;
    p.overwrite = o.overwrite ? -1 : 0;
    p.specCount = static_cast<int32_t>(specs.size());
    p.archiveName = a.constData();
    // No specs gives a null list with a count of 0, which selects every entry.
    p.specs = specs.empty() ? nullptr : specs.data();
    p.passwordTries = UNZ_PASSWORD_TRIES;
    p.baseFolder = b.constData();
    // The version and the end mark together identify the block layout. The library refuses a block
    // where either one differs.
    p.endMark = UNZ_END_MARK;
    // Returns the library's result, which the tests compare with the number of files extracted.
    return lib().exec(&p);
}

std::string content(const QString &path)
{
    return readFile(path).toStdString();
}

int64_t mtime(const QString &path)
{
    struct stat st;
    // -1 when the file cannot be stat'ed.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mtime : -1;
}

void setMtime(const QString &path, int64_t t)
{
    // Sets both the access time and the modification time to t seconds, with no nanoseconds.
    struct timespec times[2] = {{t, 0}, {t, 0}};
    ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0);
}

}  // namespace

TEST(UnzDll, ExportsVersion160AndRefusesForeignBlocks)
{
    ASSERT_NE(lib().exec, nullptr);
    EXPECT_EQ(lib().version(), 160);
    EXPECT_EQ(lib().exec(nullptr), 0);

    const QString dir = freshDir();
    const QString zip = makeZip(dir + "/a.zip", {{.name = "a.txt", .data = "a"}});
    Recorder run;
    UnzParams p{};
    p.caller = &run;
    p.callback = &record;
    p.archiveName = "a.zip";
    p.baseFolder = "/nonexistent/";
    p.version = 159;  // an older layout
    p.endMark = UNZ_END_MARK;
    EXPECT_EQ(lib().exec(&p), 0);
    p.version = UNZ_DLL_VERSION;
    p.endMark = 0;  // a block of another layout
    EXPECT_EQ(lib().exec(&p), 0);
    EXPECT_TRUE(run.calls.empty());

    // A missing archive or base folder: nothing extracted, nothing raised.
    EXPECT_EQ(extract(run, dir + "/missing.zip", dir), 0);
    EXPECT_EQ(extract(run, zip, dir + "/missing"), 0);
    EXPECT_FALSE(QFileInfo::exists(dir + "/a.txt"));
}

TEST(UnzDll, ExtractsWithProgressCodesAndEntryTimes)
{
    const QString dir = freshDir();
    // 200000 bytes need at least four chunks of 64 KiB, since 200000 / 65536 is about 3.05.
    const ZipEntry big{.name = "dir/big.txt", .data = sampleData(200000), .year = 2019, .month = 3, .day = 4};
    const ZipEntry stored{.name = "stored.txt", .data = "stored bytes", .deflate = false};
    const ZipEntry empty{.name = "dir/sub/empty.txt", .data = ""};
    makeZip(dir + "/a.zip", {{.name = "dir/", .data = ""}, big, stored, empty});

    const QString out = freshDir();
    Recorder run;
    // 3 counts files only. The folder entry "dir/" is not counted, and the empty file is.
    EXPECT_EQ(extract(run, dir + "/a.zip", out), 3);
    EXPECT_EQ(listTree(out),
              QStringList({"dir", "dir/big.txt", "dir/sub", "dir/sub/empty.txt", "stored.txt"}));
    EXPECT_EQ(content(out + "/dir/big.txt"), big.data);
    EXPECT_EQ(content(out + "/stored.txt"), stored.data);
    // The modification time of the extracted file is the entry's stored date.
    EXPECT_EQ(mtime(out + "/dir/big.txt"), entryTime(big));

    // Count and total first, one begin per file, chunks of at most 64 KiB adding up, end last.
    ASSERT_GE(run.calls.size(), 3u);
    EXPECT_EQ(run.calls[0].action, UNZ_BATCH_COUNT);
    EXPECT_EQ(run.calls[0].arg, 3);
    EXPECT_EQ(run.calls[1].action, UNZ_BATCH_BYTES);
    // The total is 200000 + 12 bytes. The empty file adds nothing, and the folder entry is not a
    // file.
    EXPECT_EQ(run.calls[1].arg, static_cast<int64_t>(big.data.size() + stored.data.size()));
    EXPECT_EQ(run.calls.back().action, UNZ_END_BATCH);
    std::map<std::string, int64_t> written;
    std::string current;
    // Each progress chunk is credited to the most recently begun file.
    for (const Call &c : run.calls) {
        if (c.action == UNZ_BEGIN_FILE)
            current = c.text;
        if (c.action == UNZ_PROGRESS) {
            EXPECT_LE(c.arg, 65536);
            written[current] += c.arg;
        }
    }
    EXPECT_EQ(run.of(UNZ_BEGIN_FILE).size(), 3u);
    EXPECT_EQ(written["dir/big.txt"], 200000);
    EXPECT_EQ(written["stored.txt"], 12);
    EXPECT_TRUE(run.of(UNZ_SKIPPED).empty());

    // Again over the same folder: each existing target is named by its path below the base folder.
    Recorder again;
    // With overwrite on, one overwrite call is made for each existing file, in archive order.
    // Folders do not get one.
    EXPECT_EQ(extract(again, dir + "/a.zip", out, {.overwrite = true}), 3);
    std::vector<std::string> asked;
    for (const Call &c : again.of(UNZ_OVERWRITE))
        asked.push_back(c.text);
    EXPECT_EQ(asked, std::vector<std::string>({"dir/big.txt", "stored.txt", "dir/sub/empty.txt"}));

    // Without folder names every file lands in the base folder.
    const QString flat = freshDir();
    Recorder flatRun;
    // Without folder names, files from different folders land side by side in the base folder.
    EXPECT_EQ(extract(flatRun, dir + "/a.zip", flat, {.directories = false}), 3);
    EXPECT_EQ(listTree(flat), QStringList({"big.txt", "empty.txt", "stored.txt"}));
}

TEST(UnzDll, SelectsEntriesByNamePattern)
{
    const QString dir = freshDir();
    makeZip(
        dir + "/a.zip",
        {{.name = "a.txt", .data = "a"}, {.name = "d/B.TXT", .data = "b"}, {.name = "d/c.bin", .data = "c"}});
    struct Case
    {
        std::vector<std::string> specs;
        QStringList files;
    } cases[] = {
        {{}, {"a.txt", "d/B.TXT", "d/c.bin"}},  // none means all
        {{"*.txt"}, {"a.txt", "d/B.TXT"}},      // any case, in any folder
        {{"d\\*"}, {"d/B.TXT", "d/c.bin"}},     // "\" is a folder separator too
        {{"D/C.BIN", "a.txt"}, {"a.txt", "d/c.bin"}},
        {{"nothing"}, {}},
    };
    for (const Case &c : cases) {
        const QString out = freshDir();
        Recorder run;
        // The result is ignored. Only the files written are compared, in tree order and not spec
        // order.
        extract(run, dir + "/a.zip", out, {.specs = c.specs});
        QStringList files;
        // Folders are dropped, since they are created for any file inside them.
        for (const QString &f : listTree(out))
            if (QFileInfo(out + "/" + f).isFile())
                files << f;
        EXPECT_EQ(files, c.files) << (c.specs.empty() ? "" : c.specs[0]);
    }
}

TEST(UnzDll, ExistingTargetsFollowTheAnswer)
{
    const QString dir = freshDir();
    const ZipEntry entry{.name = "f.txt", .data = "new", .year = 2020};
    makeZip(dir + "/a.zip", {entry});
    // The time the library gives the extracted file, against which the existing file's time is
    // set.
    const int64_t zipped = entryTime(entry);
    struct Case
    {
        const char *why;
        int64_t existingTime;
        Options options;
        std::function<int(UnzCallbackRec &)> respond;
        // The low bit of answer on entry to the overwrite call. In these cases it is 1 only when
        // the existing file is strictly older than the entry.
        int expectedAnswerBit;
        const char *expected;
    } cases[] = {
        // The callback decides: 1 overwrites, 0 keeps (skip reason 1).
        {"older, answered 1",
         zipped - 3600,
         {},
         [](UnzCallbackRec &r) {
             if (r.action == UNZ_OVERWRITE)
                 r.arg = 1;
             return 0;
         },
         1,
         "new"},
        {"newer, answered 0",
         zipped + 3600,
         {},
         [](UnzCallbackRec &r) {
             if (r.action == UNZ_OVERWRITE)
                 r.arg = 0;
             return 0;
         },
         0,
         "old"},
        {"same age, answered 1",
         zipped,
         {},
         [](UnzCallbackRec &r) {
             if (r.action == UNZ_OVERWRITE)
                 r.arg = 1;
             return 0;
         },
         0,
         "new"},
        // A callback that leaves the argument gets the block's policy.
        {"overwrite, untouched", zipped + 3600, {.overwrite = true}, nullptr, 0, "new"},
        {"update, older, untouched", zipped - 3600, {.update = true}, nullptr, 1, "new"},
        {"update, newer, untouched", zipped + 3600, {.update = true}, nullptr, 0, "old"},
    };
    for (const Case &c : cases) {
        const QString out = freshDir();
        // A new folder with an "old" file whose time is the case's existingTime.
        writeFile(out + "/f.txt", "old");
        setMtime(out + "/f.txt", c.existingTime);
        Recorder run;
        run.respond = c.respond;
        extract(run, dir + "/a.zip", out, c.options);
        // Exactly one overwrite call, naming the target by its path below the base folder.
        ASSERT_EQ(run.of(UNZ_OVERWRITE).size(), 1u) << c.why;
        EXPECT_EQ(run.of(UNZ_OVERWRITE)[0].answer & 1, c.expectedAnswerBit) << c.why;
        EXPECT_EQ(run.of(UNZ_OVERWRITE)[0].text, "f.txt") << c.why;
        EXPECT_EQ(content(out + "/f.txt"), c.expected) << c.why;
        // A kept file is reported as skipped once, and a replaced one is not reported.
        EXPECT_EQ(run.skipped().count("f.txt"), std::string(c.expected) == "old" ? 1u : 0u) << c.why;
        EXPECT_EQ(listTree(out), QStringList{"f.txt"}) << c.why;  // no temporary file left
    }

    // Freshening extracts only what exists already.
    const QString out = freshDir();
    // g.txt has no existing target, so freshening skips it.
    makeZip(dir + "/b.zip", {entry, {.name = "g.txt", .data = "g"}});
    writeFile(out + "/f.txt", "old");
    setMtime(out + "/f.txt", zipped - 3600);
    Recorder run;
    // Only f.txt, which existed and was older, is extracted.
    EXPECT_EQ(extract(run, dir + "/b.zip", out, {.freshen = true}), 1);
    EXPECT_EQ(content(out + "/f.txt"), "new");
    EXPECT_EQ(run.skipped()["g.txt"], UNZ_SKIP_NOT_PRESENT);
    EXPECT_EQ(listTree(out), QStringList{"f.txt"});
}

TEST(UnzDll, StopRemovesTheFileBeingWritten)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip", {{.name = "first.txt", .data = "1"},
                             {.name = "big.txt", .data = sampleData(300000)},
                             {.name = "last.txt", .data = "3"}});
    const QString out = freshDir();
    Recorder run;
    int chunks = 0;
    // Stops on the second progress chunk of big.txt. 300000 bytes need at least five chunks, so
    // the stop comes partway through that file.
    run.respond = [&](UnzCallbackRec &r) {
        return r.action == UNZ_PROGRESS && std::string(r.text) == "big.txt" && ++chunks == 2 ? -1 : 0;
    };
    // 1 counts first.txt only. The partial big.txt is removed, and last.txt is never reached.
    EXPECT_EQ(extract(run, dir + "/a.zip", out), 1);
    EXPECT_EQ(listTree(out), QStringList{"first.txt"});
    EXPECT_EQ(run.calls.back().action, UNZ_PROGRESS);  // nothing is raised after a stop
}

TEST(UnzDll, CrcErrorAnswers)
{
    const QString dir = freshDir();
    for (bool deflate : {true, false}) {
        // The stored CRC does not match the data, for both deflated and stored entries.
        makeZip(dir + "/a.zip",
                {{.name = "bad.txt", .data = "damaged?", .deflate = deflate, .crc = 0x12345678u},
                 {.name = "good.txt", .data = "good"}});
        struct Case
        {
            const char *why;
            // The callback's return value. -1 stops the run.
            int result;  // of the callback on code 9
            // 1 keeps the damaged file, and 0 deletes it.
            int answer;
            QStringList files;
            int extracted;
        } cases[] = {
            {"yes keeps", 0, 1, {"bad.txt", "good.txt"}, 2},
            {"no deletes", 0, 0, {"good.txt"}, 1},
            {"stop", -1, 0, {}, 0},
        };
        for (const Case &c : cases) {
            const QString out = freshDir();
            Recorder run;
            run.respond = [&](UnzCallbackRec &r) {
                if (r.action != UNZ_CRC_ERROR)
                    return 0;
                r.answer = c.answer;
                return c.result;
            };
            EXPECT_EQ(extract(run, dir + "/a.zip", out), c.extracted) << c.why;
            EXPECT_EQ(listTree(out), c.files) << c.why << deflate;
            ASSERT_EQ(run.of(UNZ_CRC_ERROR).size(), 1u);
            EXPECT_EQ(run.of(UNZ_CRC_ERROR)[0].text, "bad.txt");
            // A skip reason is reported only when the answer was no and the run went on.
            if (c.answer == 0 && c.result == 0) {
                EXPECT_EQ(run.skipped()["bad.txt"], UNZ_SKIP_CRC_ERROR);
            }
        }
    }
}

TEST(UnzDll, EncryptedEntriesAskForPasswords)
{
    const QString dir = freshDir();
    const std::string secret = sampleData(100000, 7);
    // The args field lists the tries left on each password call. It starts at 3 and falls by one
    // after each answer given.
    struct Case
    {
        const char *why;
        std::string given;                 // in the block
        // Once three answers have been used, a fourth ("never asked") is never requested.
        std::vector<std::string> answers;  // to successive code 8 calls; "" declines
        std::vector<int64_t> args;         // the code 8 arguments expected
        int64_t skip;                      // 0: extracted
    } cases[] = {
        {"right password in the block", "secret", {}, {}, 0},
        {"asked for", "", {"secret"}, {3}, 0},
        {"wrong in the block, then right", "nope", {"secret"}, {3}, 0},
        {"wrong, then right", "", {"x", "secret"}, {3, 2}, 0},
        {"declined", "", {""}, {3}, UNZ_SKIP_NO_PASSWORD},
        {"wrong every time", "", {"x", "y", "z", "never asked"}, {3, 2, 1}, UNZ_SKIP_BAD_PASSWORD},
    };
    struct Kind
    {
        bool stored;
        bool viaPipe;  // data descriptor: the check byte is the time's
    } kinds[] = {{false, false}, {true, false}, {false, true}};
    // Three archive layouts: deflated, stored, and written with a data descriptor.
    for (const Kind &k : kinds) {
        makeEncryptedZip(dir + "/e.zip", "secret", {{"s.txt", secret}, {"t.txt", "second"}}, k.stored,
                         k.viaPipe);
        for (const Case &c : cases) {
            const QString out = freshDir();
            Recorder run;
            size_t asked = 0;
            run.respond = [&](UnzCallbackRec &r) {
                if (r.action != UNZ_PASSWORD)
                    return 0;
                // Past the scripted answers, the callback declines with "".
                const std::string answer = asked < c.answers.size() ? c.answers[asked] : "";
                ++asked;
                r.answer = answer.empty() ? 0 : 1;
                // Copied with truncation to the size of the text buffer.
                std::snprintf(r.text, sizeof r.text, "%s", answer.c_str());
                // arg is lowered only when a password is given, so the next call shows one try
                // fewer.
                if (r.arg > 0 && !answer.empty())
                    --r.arg;
                return 0;
            };
            const int n = extract(run, dir + "/e.zip", out, {.password = c.given});
            std::vector<int64_t> args;
            for (const Call &call : run.of(UNZ_PASSWORD)) {
                // Only s.txt is checked, since t.txt is expected to reuse the password that
                // worked.
                if (call.text == "s.txt")
                    args.push_back(call.arg);
            }
            const std::string why = std::string(c.why) + (k.stored ? " stored" : "")
                                    + (k.viaPipe ? " piped" : "");
            EXPECT_EQ(args, c.args) << why;
            if (c.skip == 0) {
                // A password that worked is kept for the other entries of the run.
                EXPECT_EQ(n, 2) << why;
                EXPECT_EQ(content(out + "/s.txt"), secret) << why;
                EXPECT_EQ(content(out + "/t.txt"), "second") << why;
            } else {
                EXPECT_EQ(run.skipped()["s.txt"], c.skip) << why;
                EXPECT_FALSE(QFileInfo::exists(out + "/s.txt")) << why;
            }
        }
    }
}

// A wrong password passes the one-byte check of the encryption header one time in 256; its data then
// fails, and the password is asked for again instead of reporting a CRC error.
TEST(UnzDll, WrongPasswordThatPassesTheCheckByteIsAskedAgain)
{
    const QString dir = freshDir();
    const std::string secret = sampleData(5000, 3);
    for (bool stored : {true, false}) {
        makeEncryptedZip(dir + "/e.zip", "secret", {{"s.txt", secret}}, stored);
        const QByteArray zip = readFile(dir + "/e.zip");
        // Reads a little-endian 16-bit field of the archive's first local header.
        const auto u16 = [&](int at) { return uint8_t(zip[at]) | uint8_t(zip[at + 1]) << 8; };
        // The data starts after the 30-byte local header, the name (length at offset 26) and the
        // extra field (length at offset 28).
        const int data = 30 + u16(26) + u16(28);
        // When general-purpose flag bit 3 is set, the check byte is the high byte of the
        // modification time at offset 11. Otherwise it is the high byte of the CRC at offset 17.
        const uint8_t check = (u16(6) & 8) ? uint8_t(zip[11]) : uint8_t(zip[17]);
        // The traditional cipher over the header, to find a wrong password whose check byte fits.
        const auto fits = [&](const std::string &password) {
            // The three keys start at the traditional ZIP cipher's fixed values and are first
            // mixed with the password bytes.
            uint32_t k[3] = {0x12345678u, 0x23456789u, 0x34567890u};
            // One byte of the reflected CRC-32, computed bit by bit.
            const auto crc = [](uint32_t c, uint8_t b) {
                c ^= b;
                for (int i = 0; i < 8; ++i)
                    c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
                return c;
            };
            const auto update = [&](uint8_t c) {
                k[0] = crc(k[0], c);
                k[1] = (k[1] + (k[0] & 0xff)) * 134775813u + 1;
                k[2] = crc(k[2], uint8_t(k[1] >> 24));
            };
            for (char c : password)
                update(uint8_t(c));
            uint8_t plain = 0;
            // Decrypts the 12-byte encryption header. Each plain byte also updates the keys, and
            // the last one is the check byte.
            for (int i = 0; i < 12; ++i) {
                const uint32_t t = (k[2] & 0xffff) | 2;
                plain = uint8_t(zip[data + i]) ^ uint8_t((t * (t ^ 1)) >> 8);
                update(plain);
            }
            return plain == check;
        };
        std::string wrong;
        // Tries w0, w1, and so on. About one password in 256 passes the check, so a match is all
        // but certain well before 100000 tries.
        for (int n = 0; wrong.empty() && n < 100000; ++n)
            if (fits("w" + std::to_string(n)))
                wrong = "w" + std::to_string(n);
        ASSERT_FALSE(wrong.empty());
        // Confirms this emulation agrees with the archive: the right password passes the check.
        ASSERT_TRUE(fits("secret"));

        const QString out = freshDir();
        Recorder run;
        std::vector<std::string> answers{wrong, "secret"};
        run.respond = [&](UnzCallbackRec &r) {
            if (r.action == UNZ_PASSWORD) {
                // Gives the wrong password when 3 tries are left, and the right one on any later
                // call.
                std::snprintf(r.text, sizeof r.text, "%s", answers.at(r.arg == 3 ? 0 : 1).c_str());
                r.answer = 1;
                --r.arg;
            }
            return 0;
        };
        EXPECT_EQ(extract(run, dir + "/e.zip", out), 1);
        std::vector<int64_t> args;
        for (const Call &c : run.of(UNZ_PASSWORD))
            args.push_back(c.arg);
        // Asked twice, with 3 and then 2 tries left. The data failure counts as a wrong password
        // and not as a CRC error.
        EXPECT_EQ(args, std::vector<int64_t>({3, 2})) << stored;
        EXPECT_TRUE(run.of(UNZ_CRC_ERROR).empty()) << stored;
        EXPECT_EQ(content(out + "/s.txt"), secret) << stored;
        EXPECT_EQ(listTree(out), QStringList{"s.txt"}) << stored;
    }
}

TEST(UnzDll, HostileEntriesStayInsideTheBaseFolder)
{
    const QString root = freshDir();
    const QString base = root + "/base";
    const QString outside = root + "/outside";
    QDir().mkpath(base);
    QDir().mkpath(outside);
    writeFile(outside + "/victim.txt", "untouched");
    // A folder and a file already in the base folder that are links to outside it.
    ASSERT_EQ(
        ::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(base + "/linkdir").constData()),
        0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside + "/victim.txt").constData(),
                        QFile::encodeName(base + "/linkfile.txt").constData()),
              0);

    const std::string absolute = (outside + "/abs.txt").toStdString();
    // Covers parent steps, an absolute path, a drive letter, backslash parent steps, a symlink
    // entry (file type 0120000 in the upper 16 attribute bits), a path through an existing linked
    // folder, a folder above the base, a file over an existing link, and one plain file.
    makeZip(root + "/h.zip", {
                                 {.name = "../up.txt", .data = "x"},
                                 {.name = absolute, .data = "x"},
                                 {.name = "C:/drive.txt", .data = "x"},
                                 {.name = "a\\..\\..\\back.txt", .data = "x"},
                                 {.name = "ok/../../deep.txt", .data = "x"},
                                 {.name = "link",
                                  .data = QFile::encodeName(outside).toStdString(),
                                  .externalAttr = 0120777u << 16},
                                 {.name = "linkdir/through.txt", .data = "x"},
                                 {.name = "../evil/", .data = ""},
                                 {.name = "linkfile.txt", .data = "replaced the link"},
                                 {.name = "good.txt", .data = "good"},
                             });
    const QString cwd = QDir::currentPath();
    Recorder run;
    // Overwrite is on so that linkfile.txt is replaced. 2 counts good.txt and linkfile.txt.
    EXPECT_EQ(extract(run, root + "/h.zip", base, {.overwrite = true}), 2);
    // Extraction must not leave the process's working folder changed.
    EXPECT_EQ(QDir::currentPath(), cwd);

    std::map<std::string, int64_t> expected{
        {"../up.txt", UNZ_SKIP_UNSAFE_NAME},           {absolute, UNZ_SKIP_UNSAFE_NAME},
        {"C:/drive.txt", UNZ_SKIP_UNSAFE_NAME},        {"a\\..\\..\\back.txt", UNZ_SKIP_UNSAFE_NAME},
        {"ok/../../deep.txt", UNZ_SKIP_UNSAFE_NAME},   {"link", UNZ_SKIP_UNSAFE_NAME},
        {"linkdir/through.txt", UNZ_SKIP_UNSAFE_NAME}, {"../evil/", UNZ_SKIP_UNSAFE_NAME},
    };
    EXPECT_EQ(run.skipped(), expected);
    // Nothing is created outside the base folder, and no link or escaped folder is created inside
    // it.
    EXPECT_EQ(listTree(root), QStringList({"base", "base/good.txt", "base/linkdir", "base/linkfile.txt",
                                           "h.zip", "outside", "outside/victim.txt"}));
    EXPECT_EQ(content(outside + "/victim.txt"), "untouched");
    // The link itself was replaced, not the file it pointed to.
    EXPECT_FALSE(QFileInfo(base + "/linkfile.txt").isSymLink());
    EXPECT_EQ(content(base + "/linkfile.txt"), "replaced the link");
}

TEST(UnzDll, StatedSizesThatLieKeepTheOldFile)
{
    const QString dir = freshDir();
    struct Case
    {
        const char *why;
        ZipEntry entry;
    } cases[] = {
        {"stated larger than the data (deflated)",
         {.name = "f.txt", .data = "small", .declaredSize = 1ull << 40}},
        {"stated larger than the data (stored)",
         {.name = "f.txt", .data = "small", .deflate = false, .declaredSize = 100}},
        // The batch total stays a positive 64-bit number.
        {"stated as the largest 64-bit size", {.name = "f.txt", .data = "small", .declaredSize = ~0ull}},
        // A small stated size must not let a large stream through.
        {"stated smaller than the data", {.name = "f.txt", .data = sampleData(1 << 20), .declaredSize = 10}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        makeZip(dir + "/a.zip", {c.entry});
        const QString out = freshDir();
        writeFile(out + "/f.txt", "old");
        Recorder run;
        // With overwrite on, the damaged entry is still not written, and 0 files count as
        // extracted.
        EXPECT_EQ(extract(run, dir + "/a.zip", out, {.overwrite = true}), 0) << c.why;
        EXPECT_EQ(run.skipped()["f.txt"], UNZ_SKIP_DAMAGED) << c.why;
        // Even a stated size of ~0 leaves the batch total at zero or above.
        EXPECT_GE(run.of(UNZ_BATCH_BYTES).at(0).arg, 0);
        EXPECT_EQ(content(out + "/f.txt"), "old") << c.why;
        EXPECT_EQ(listTree(out), QStringList{"f.txt"}) << c.why;
    }
}

TEST(UnzDll, UnsupportedMethodsAreSkipped)
{
    const QString dir = freshDir();
    makeZip(dir + "/a.zip", {{.name = "aes.txt", .data = "x", .deflate = false}});
    // Writes an unsupported method number into the entry after the archive is built.
    patchMethod(dir + "/a.zip", 99);
    const QString out = freshDir();
    Recorder run;
    EXPECT_EQ(extract(run, dir + "/a.zip", out), 0);
    EXPECT_EQ(run.skipped()["aes.txt"], UNZ_SKIP_UNSUPPORTED);
    // A skipped entry leaves no file or folder behind.
    EXPECT_TRUE(listTree(out).isEmpty());
}

TEST(UnzDll, NamesInTheOemCodePageOrUtf8)
{
    const QString dir = freshDir();
    // The names are decoded according to the made-by system and flag bit 11.
    makeZip(dir + "/a.zip",
            {
                {.name = "caf\x82.txt", .data = "1", .madeBy = 0x0014},  // MS-DOS, CP437 0x82 = é
                {.name = "na\xc3\xafve.txt", .data = "2", .madeBy = 0x0014, .flags = 1u << 11},  // UTF-8 flag
                {.name = "\xc3\xbc"
                         "ber.txt",
                 .data = "3"},  // Unix, UTF-8 without the flag
            });
    const QString out = freshDir();
    Recorder run;
    // All three files are written, with UTF-8 names on disk.
    EXPECT_EQ(extract(run, dir + "/a.zip", out), 3);
    EXPECT_EQ(listTree(out), QStringList({QString::fromUtf8("café.txt"), QString::fromUtf8("naïve.txt"),
                                          QString::fromUtf8("über.txt")}));
}
