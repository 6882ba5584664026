// libUnzDll.so: extracts a zip archive for a caller that loads it at run time, reporting through the
// caller's callback. minizip walks the archive and hands out each entry's stored bytes; decryption
// (the traditional zip cipher, which Debian's minizip is built without), inflating and the CRC check
// are done here, so every entry goes through one path.
//
// Safety: every entry is written through a descriptor of its own folder, opened from the base folder
// one component at a time without following symbolic links, to a temporary file that is renamed into
// place only when complete. Names that could leave the base folder are refused. Nothing is kept
// between calls and the process's current folder is never touched.
#include "platform/unzip/UnzDll.h"

#include <unzip.h>
#include <zlib.h>

#include <fcntl.h>
#include <fnmatch.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#define UNZ_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr unsigned kFlagEncrypted = 1u << 0;
constexpr unsigned kFlagDataDescriptor = 1u << 3;
constexpr unsigned kFlagStrongEncryption = 1u << 6;
constexpr unsigned kFlagUtf8 = 1u << 11;
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostOsx = 19;

// Thrown when the callback asks to stop; unwinds to UnzDllExec, removing what is half written.
struct Stopped
{
};

// One descriptor, closed when it goes.
class Fd
{
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(Fd &&o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd &operator=(Fd &&o) noexcept
    {
        if (this != &o) {
            reset();
            fd_ = o.fd_;
            o.fd_ = -1;
        }
        return *this;
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// The traditional zip cipher, over zlib's CRC-32 table.
class ZipCipher
{
public:
    explicit ZipCipher(const std::string &password) : table_(get_crc_table())
    {
        for (unsigned char c : password)
            update(c);
    }
    unsigned char decrypt(unsigned char c)
    {
        const uint32_t t = (k2_ & 0xffff) | 2;
        const unsigned char plain = c ^ static_cast<unsigned char>((t * (t ^ 1)) >> 8);
        update(plain);
        return plain;
    }
    void decrypt(unsigned char *data, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
            data[i] = decrypt(data[i]);
    }

private:
    uint32_t crc(uint32_t c, unsigned char b) const { return table_[(c ^ b) & 0xff] ^ (c >> 8); }
    void update(unsigned char c)
    {
        k0_ = crc(k0_, c);
        k1_ = (k1_ + (k0_ & 0xff)) * 134775813u + 1;
        k2_ = crc(k2_, static_cast<unsigned char>(k1_ >> 24));
    }
    const z_crc_t *table_;
    uint32_t k0_ = 0x12345678u, k1_ = 0x23456789u, k2_ = 0x34567890u;
};

bool validUtf8(const std::string &s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t extra = c < 0x80             ? 0
                             : (c & 0xe0) == 0xc0 ? 1
                             : (c & 0xf0) == 0xe0 ? 2
                             : (c & 0xf8) == 0xf0 ? 3
                                                  : 9;
        if (extra == 9 || i + extra >= s.size() + (extra == 0))
            return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

// DOS names are in the OEM code page; everything else is taken as UTF-8 when it is valid UTF-8.
std::string entryName(const std::string &raw, const unz_file_info64 &info)
{
    const unsigned host = (info.version >> 8) & 0xff;
    const bool dosHost = host == 0 || host == 6 || host == 11 || host == 14;
    if ((info.flag & kFlagUtf8) || (!dosHost && validUtf8(raw)))
        return raw;
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP437");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return raw;
    std::vector<char> in(raw.begin(), raw.end());
    std::vector<char> buf(raw.size() * 4 + 4);
    char *ip = in.data(), *op = buf.data();
    size_t il = in.size(), ol = buf.size();
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<size_t>(-1))
        out.assign(buf.data(), op);
    else
        out = raw;
    iconv_close(cd);
    return out;
}

std::vector<std::string> splitPath(const std::string &name)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : name) {
        if (c == '/') {
            if (!cur.empty() && cur != ".")
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty() && cur != ".")
        parts.push_back(cur);
    return parts;
}

// A name that could leave the base folder: absolute, drive-rooted, with a backslash, a ".." component
// or a NUL, or too long for a path.
bool unsafeName(const std::string &name)
{
    if (name.empty() || name.size() >= UNZ_TEXT_SIZE || name[0] == '/')
        return true;
    if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
        return true;
    if (name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
        return true;
    for (const std::string &part : splitPath(name))
        if (part == "..")
            return true;
    return splitPath(name).empty();
}

bool symlinkEntry(const unz_file_info64 &info)
{
    const unsigned host = (info.version >> 8) & 0xff;
    return (host == kHostUnix || host == kHostOsx) && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

std::string normalised(std::string s)
{
    for (char &c : s)
        if (c == '\\')
            c = '/';
    return s;
}

bool matches(const std::vector<std::string> &specs, const std::string &name)
{
    if (specs.empty())
        return true;
    const size_t slash = name.find_last_of('/');
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    for (const std::string &spec : specs) {
        if (fnmatch(spec.c_str(), name.c_str(), FNM_CASEFOLD) == 0)
            return true;
        if (spec.find('/') == std::string::npos && fnmatch(spec.c_str(), base.c_str(), FNM_CASEFOLD) == 0)
            return true;
    }
    return false;
}

// The 64-bit sizes of the zip64 extra field (id 1), in the order uncompressed, compressed, each present
// only when the header's field reads 0xFFFFFFFF. Debian's minizip does not apply them on 64-bit systems.
void applyZip64Sizes(unz_file_info64 &info, const unsigned char *extra, size_t size)
{
    auto le = [&](size_t at, int n) {
        uint64_t v = 0;
        for (int i = n - 1; i >= 0; --i)
            v = v << 8 | extra[at + i];
        return v;
    };
    for (size_t i = 0; i + 4 <= size;) {
        const size_t id = le(i, 2), len = le(i + 2, 2);
        if (id == 1) {
            size_t at = i + 4;
            const size_t end = std::min(size, at + len);
            if (info.uncompressed_size == 0xFFFFFFFFu && at + 8 <= end) {
                info.uncompressed_size = le(at, 8);
                at += 8;
            }
            if (info.compressed_size == 0xFFFFFFFFu && at + 8 <= end)
                info.compressed_size = le(at, 8);
            return;
        }
        i += 4 + len;
    }
}

time_t entryTime(const unz_file_info64 &info)
{
    struct tm t = {};
    t.tm_year = static_cast<int>(info.tmu_date.tm_year) - 1900;
    t.tm_mon = static_cast<int>(info.tmu_date.tm_mon);
    t.tm_mday = static_cast<int>(info.tmu_date.tm_mday);
    t.tm_hour = static_cast<int>(info.tmu_date.tm_hour);
    t.tm_min = static_cast<int>(info.tmu_date.tm_min);
    t.tm_sec = static_cast<int>(info.tmu_date.tm_sec);
    t.tm_isdst = -1;
    return mktime(&t);
}

struct Entry
{
    unz64_file_pos pos;
    unz_file_info64 info;
    std::string name;  // UTF-8, "/" between folders
    bool folder;
};

// A file being written under a temporary name in its folder; removed unless committed.
class TempFile
{
public:
    TempFile(int dirFd, std::mt19937_64 &random) : dir_(dirFd)
    {
        for (int attempt = 0; attempt < 100 && !fd_.ok(); ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, ".unz%012llx.tmp",
                          static_cast<unsigned long long>(random() & 0xffffffffffffull));
            fd_ = Fd(::openat(dir_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
            if (fd_.ok())
                name_ = name;
            else if (errno != EEXIST)
                break;
        }
    }
    ~TempFile()
    {
        fd_.reset();
        if (!name_.empty())
            ::unlinkat(dir_, name_.c_str(), 0);
    }
    bool ok() const { return fd_.ok(); }
    bool write(const unsigned char *data, size_t n)
    {
        while (n > 0) {
            const ssize_t w = ::write(fd_.get(), data, n);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            data += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }
    // Closes the file with the given time and renames it over `target`.
    bool commit(const std::string &target, time_t mtime)
    {
        struct timespec times[2];
        times[0].tv_sec = mtime;
        times[0].tv_nsec = 0;
        times[1] = times[0];
        ::futimens(fd_.get(), times);
        if (::close(fd_.release()) != 0)
            return false;
        if (::renameat(dir_, name_.c_str(), dir_, target.c_str()) != 0)
            return false;
        name_.clear();
        return true;
    }

private:
    int dir_;
    Fd fd_;
    std::string name_;
};

class Extractor
{
public:
    explicit Extractor(const UnzParams &p)
        : p_(p), random_(std::random_device{}() ^ static_cast<unsigned>(::getpid()))
    {
        rec_.caller = p.caller;
        for (int i = 0; i < p.specCount && p.specs; ++i)
            if (p.specs[i] && *p.specs[i])
                specs_.push_back(normalised(p.specs[i]));
        if (p.password && *p.password)
            password_ = p.password;
    }
    ~Extractor()
    {
        if (zip_)
            unzClose(zip_);
    }

    int run()
    {
        base_ = Fd(::open(p_.baseFolder, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!base_.ok()) {
            trace(std::string("Cannot open the base folder ") + p_.baseFolder + ": " + std::strerror(errno));
            return 0;
        }
        zip_ = unzOpen64(p_.archiveName);
        if (!zip_) {
            trace(std::string("Cannot open the archive ") + p_.archiveName);
            return 0;
        }
        std::vector<Entry> entries;
        int64_t files = 0, bytes = 0;
        std::vector<unsigned char> extra(65535);
        std::vector<char> raw(UNZ_TEXT_SIZE * 4);
        for (int rc = unzGoToFirstFile(zip_); rc == UNZ_OK; rc = unzGoToNextFile(zip_)) {
            Entry e{};
            if (unzGetCurrentFileInfo64(zip_, &e.info, raw.data(), static_cast<uLong>(raw.size()),
                                        extra.data(), static_cast<uLong>(extra.size()), nullptr, 0)
                != UNZ_OK)
                break;
            applyZip64Sizes(e.info, extra.data(), std::min<size_t>(e.info.size_file_extra, extra.size()));
            unzGetFilePos64(zip_, &e.pos);
            std::string rawName(raw.data(), std::min<size_t>(e.info.size_filename, raw.size() - 1));
            e.name = entryName(rawName, e.info);
            const std::string plain = normalised(e.name);
            e.folder = !plain.empty() && plain.back() == '/';
            if (!matches(specs_, plain))
                continue;
            if (!e.folder) {
                ++files;
                // Stated sizes are not trusted: the total stays a positive 64-bit number.
                const uint64_t room = static_cast<uint64_t>(INT64_MAX - bytes);
                bytes += static_cast<int64_t>(std::min<uint64_t>(e.info.uncompressed_size, room));
            }
            entries.push_back(std::move(e));
        }
        call(UNZ_BATCH_COUNT, files);
        call(UNZ_BATCH_BYTES, bytes);
        for (const Entry &e : entries)
            extract(e);
        call(UNZ_END_BATCH, extracted_);
        return extracted_;
    }

    int extracted() const { return extracted_; }

private:
    // Raises one callback; a -1 answer stops the run.
    UnzCallbackRec &call(int action, int64_t arg, const std::string &text = std::string(), int answer = 0)
    {
        rec_.action = action;
        rec_.answer = answer;
        rec_.arg = arg;
        std::memset(rec_.text, 0, sizeof rec_.text);
        std::memcpy(rec_.text, text.data(), std::min(text.size(), sizeof rec_.text - 1));
        if (p_.callback(&rec_) == -1)
            throw Stopped();
        rec_.text[sizeof rec_.text - 1] = '\0';
        return rec_;
    }

    void trace(const std::string &text)
    {
        if (p_.trace)
            call(UNZ_TRACE, 0, text);
    }

    void skip(const Entry &e, UnzSkipReason reason)
    {
        trace("Skipped " + e.name + " (" + std::to_string(reason) + ")");
        call(UNZ_SKIPPED, reason, e.name);
    }

    // Opens (creating when asked) the folders of `parts` below the base, one at a time and never
    // through a symbolic link. Returns the descriptor, or -1 with `reason` set.
    Fd openFolder(const std::vector<std::string> &parts, bool create, UnzSkipReason &reason)
    {
        Fd dir(::dup(base_.get()));
        for (const std::string &part : parts) {
            if (create && ::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
                reason = UNZ_SKIP_WRITE_ERROR;
                return Fd();
            }
            Fd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!next.ok()) {
                reason = (errno == ELOOP || errno == ENOTDIR) ? UNZ_SKIP_UNSAFE_NAME : UNZ_SKIP_WRITE_ERROR;
                return Fd();
            }
            dir = std::move(next);
        }
        return dir;
    }

    void extract(const Entry &e)
    {
        const std::string name = normalised(e.name);
        if (e.folder) {
            if (unsafeName(e.name)) {
                skip(e, UNZ_SKIP_UNSAFE_NAME);
            } else if (p_.directories && !p_.test) {
                UnzSkipReason reason{};
                if (!openFolder(splitPath(name), true, reason).ok())
                    skip(e, reason);
            }
            return;
        }
        call(UNZ_BEGIN_FILE, static_cast<int64_t>(e.info.uncompressed_size), e.name);
        trace("Extracting " + e.name);
        if (unsafeName(e.name) || symlinkEntry(e.info))
            return skip(e, UNZ_SKIP_UNSAFE_NAME);
        const unsigned method = e.info.compression_method;
        if ((method != 0 && method != Z_DEFLATED) || (e.info.flag & kFlagStrongEncryption))
            return skip(e, UNZ_SKIP_UNSUPPORTED);

        std::vector<std::string> parts = splitPath(name);
        const std::string leaf = parts.back();
        parts.pop_back();
        if (!p_.directories)
            parts.clear();
        std::string target;  // relative to the base folder, for the overwrite question
        for (const std::string &part : parts)
            target += part + '/';
        target += leaf;
        const time_t mtime = entryTime(e.info);

        Fd dir;
        if (!p_.test) {
            UnzSkipReason reason{};
            dir = openFolder(parts, true, reason);
            if (!dir.ok())
                return skip(e, reason);
            struct stat st;
            if (::fstatat(dir.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
                const bool older = st.st_mtime < mtime;
                const int64_t preset = p_.overwrite ? 1 : (p_.update || p_.freshen) ? (older ? 1 : 0) : 0;
                if (call(UNZ_OVERWRITE, preset, target, older ? 1 : 0).arg == 0)
                    return skip(e, UNZ_SKIP_KEPT_EXISTING);
            } else if (p_.freshen) {
                return skip(e, UNZ_SKIP_NOT_PRESENT);
            }
        }

        // The password check byte is a single byte: one wrong password in 256 passes it. A password not
        // yet proven on an entry of this run whose data then fails is taken as wrong, and asked again.
        PasswordState pw;
        pw.arg = p_.passwordTries > 0 ? p_.passwordTries : UNZ_PASSWORD_TRIES;
        pw.tries = pw.arg;
        for (;;) {
            if (unzGoToFilePos64(zip_, &e.pos) != UNZ_OK)
                return skip(e, UNZ_SKIP_DAMAGED);
            int openedMethod = 0, level = 0;
            if (unzOpenCurrentFile2(zip_, &openedMethod, &level, 1) != UNZ_OK)
                return skip(e, UNZ_SKIP_DAMAGED);
            struct Closer
            {
                unzFile z;
                ~Closer() { unzCloseCurrentFile(z); }
            } closer{zip_};

            std::unique_ptr<ZipCipher> cipher;
            if (e.info.flag & kFlagEncrypted) {
                UnzSkipReason reason{};
                cipher = unlock(e, pw, reason);
                if (!cipher)
                    return skip(e, reason);
            }

            std::unique_ptr<TempFile> out;
            if (!p_.test) {
                out = std::make_unique<TempFile>(dir.get(), random_);
                if (!out->ok())
                    return skip(e, UNZ_SKIP_WRITE_ERROR);
            }
            uint32_t crc = 0;
            UnzSkipReason fault{};
            const bool read = copy(e, cipher.get(), out.get(), crc, fault);
            const bool sound = read && crc == static_cast<uint32_t>(e.info.crc);
            if (cipher && !sound && fault != UNZ_SKIP_WRITE_ERROR && !pw.provenPassword) {
                if (pw.arg > 0)
                    continue;
                return skip(e, UNZ_SKIP_BAD_PASSWORD);
            }
            if (!read)
                return skip(e, fault);
            if (!sound) {
                if (p_.test)
                    return skip(e, UNZ_SKIP_CRC_ERROR);
                if (call(UNZ_CRC_ERROR, 0, e.name, 0).answer != 1)
                    return skip(e, UNZ_SKIP_CRC_ERROR);
            }
            if (out && !out->commit(leaf, mtime))
                return skip(e, UNZ_SKIP_WRITE_ERROR);
            if (cipher && sound) {
                password_ = pw.password;
                proven_ = true;
            }
            ++extracted_;
            return;
        }
    }

    struct PasswordState
    {
        int64_t tries = 0;        // the number of passwords asked for per entry
        int64_t arg = 0;          // the argument of the next request: tries for a new one, else tries left
        bool triedKnown = false;  // the password known from the block or an earlier entry was tried
        std::string password;     // the one whose check byte fitted
        bool provenPassword = false;  // it has already opened an entry of this run
    };

    // Reads the 12-byte encryption header and finds a password whose check byte fits: the known one
    // first, then those the callback supplies.
    std::unique_ptr<ZipCipher> unlock(const Entry &e, PasswordState &pw, UnzSkipReason &reason)
    {
        unsigned char header[12];
        if (unzReadCurrentFile(zip_, header, sizeof header) != static_cast<int>(sizeof header)) {
            reason = UNZ_SKIP_DAMAGED;
            return nullptr;
        }
        const unsigned char check = (e.info.flag & kFlagDataDescriptor)
                                        ? static_cast<unsigned char>((e.info.dosDate >> 8) & 0xff)
                                        : static_cast<unsigned char>((e.info.crc >> 24) & 0xff);
        auto attempt = [&](const std::string &password) -> std::unique_ptr<ZipCipher> {
            auto cipher = std::make_unique<ZipCipher>(password);
            unsigned char h[12];
            std::memcpy(h, header, sizeof h);
            cipher->decrypt(h, sizeof h);
            return h[11] == check ? std::move(cipher) : nullptr;
        };
        if (!pw.triedKnown && !password_.empty()) {
            pw.triedKnown = true;
            if (auto cipher = attempt(password_)) {
                pw.password = password_;
                pw.provenPassword = proven_;
                return cipher;
            }
        }
        pw.provenPassword = false;
        for (;;) {
            if (pw.arg <= 0) {
                reason = UNZ_SKIP_BAD_PASSWORD;
                return nullptr;
            }
            const int64_t asked = pw.arg;
            UnzCallbackRec &r = call(UNZ_PASSWORD, asked, e.name);
            const std::string given = r.text;
            if (r.answer != 1 || given.empty()) {
                reason = asked == pw.tries ? UNZ_SKIP_NO_PASSWORD : UNZ_SKIP_BAD_PASSWORD;
                return nullptr;
            }
            // The tries left come back in the argument; one that does not go down ends the asking.
            pw.arg = (r.arg > 0 && r.arg < asked) ? r.arg : 0;
            if (auto cipher = attempt(given)) {
                pw.password = given;
                return cipher;
            }
        }
    }

    // Streams the entry's data (decrypting and inflating it) into `out`, or only checks it when `out`
    // is null. Refuses data that does not match the stated size, so a small entry that inflates to
    // gigabytes stops at its stated size.
    bool copy(const Entry &e, ZipCipher *cipher, TempFile *out, uint32_t &crc, UnzSkipReason &fault)
    {
        const uint64_t expected = e.info.uncompressed_size;
        const bool deflated = e.info.compression_method == Z_DEFLATED;
        std::vector<unsigned char> in(kChunk), buf(kChunk);
        z_stream zs{};
        struct Inflater
        {
            z_stream *zs;
            bool on;
            ~Inflater()
            {
                if (on)
                    inflateEnd(zs);
            }
        } inflater{&zs, false};
        if (deflated) {
            if (inflateInit2(&zs, -MAX_WBITS) != Z_OK) {
                fault = UNZ_SKIP_DAMAGED;
                return false;
            }
            inflater.on = true;
        }
        uint64_t total = 0;
        bool ended = !deflated;
        crc = static_cast<uint32_t>(crc32(0, nullptr, 0));
        auto emit = [&](const unsigned char *data, size_t n) -> bool {
            if (n == 0)
                return true;
            total += n;
            if (total > expected) {
                fault = UNZ_SKIP_DAMAGED;
                return false;
            }
            crc = static_cast<uint32_t>(crc32(crc, data, static_cast<uInt>(n)));
            if (out) {
                if (!out->write(data, n)) {
                    fault = UNZ_SKIP_WRITE_ERROR;
                    return false;
                }
                call(UNZ_PROGRESS, static_cast<int64_t>(n), e.name);
            }
            return true;
        };
        // Never more than the entry's stored bytes, whatever minizip takes its size to be.
        uint64_t left = e.info.compressed_size - (cipher && e.info.compressed_size >= 12 ? 12 : 0);
        for (;;) {
            const unsigned want = static_cast<unsigned>(std::min<uint64_t>(in.size(), left));
            const int n = want == 0 ? 0 : unzReadCurrentFile(zip_, in.data(), want);
            if (n < 0) {
                fault = UNZ_SKIP_DAMAGED;
                return false;
            }
            if (n == 0)
                break;
            left -= static_cast<uint64_t>(n);
            if (cipher)
                cipher->decrypt(in.data(), static_cast<size_t>(n));
            if (!deflated) {
                if (!emit(in.data(), static_cast<size_t>(n)))
                    return false;
                continue;
            }
            if (ended)
                continue;  // trailing bytes after the end of the deflate stream are ignored
            zs.next_in = in.data();
            zs.avail_in = static_cast<uInt>(n);
            do {
                zs.next_out = buf.data();
                zs.avail_out = static_cast<uInt>(buf.size());
                const int rc = inflate(&zs, Z_NO_FLUSH);
                if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
                    fault = UNZ_SKIP_DAMAGED;
                    return false;
                }
                if (!emit(buf.data(), buf.size() - zs.avail_out))
                    return false;
                ended = rc == Z_STREAM_END;
            } while (!ended && zs.avail_out == 0);
        }
        if (!ended || total != expected) {
            fault = UNZ_SKIP_DAMAGED;
            return false;
        }
        return true;
    }

    const UnzParams &p_;
    UnzCallbackRec rec_{};
    std::vector<std::string> specs_;
    std::string password_;
    std::mt19937_64 random_;
    Fd base_;
    unzFile zip_ = nullptr;
    int extracted_ = 0;
    bool proven_ = false;  // password_ has opened an entry of this run
};

}  // namespace

UNZ_EXPORT int UnzDllExec(const UnzParams *params)
{
    if (!params || params->version < UNZ_DLL_VERSION || params->endMark != UNZ_END_MARK || !params->callback
        || !params->archiveName || !params->baseFolder)
        return 0;
    int result = 0;
    try {
        Extractor x(*params);
        try {
            result = x.run();
        } catch (...) {
            // A stop, or a failure such as running out of memory: what was written so far stays, the
            // entry being written is removed, and nothing unwinds into the caller.
            result = x.extracted();
        }
    } catch (...) {
    }
    return result;
}

UNZ_EXPORT int GetUnzDllVersion(void)
{
    return UNZ_DLL_VERSION;
}
