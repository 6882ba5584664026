/*
 * Builds zip archives and helpers for the unzip tests. makeZip goes through minizip in raw mode,
 * so the CRC and size it states can differ from the real data. makeEmptyEntriesZip writes the
 * local headers, central directory and end record by hand. makeZipWithTool and makeEncryptedZip
 * run the external `zip` program on files written to a fresh folder. The remaining helpers patch
 * archives after writing, make repeatable sample data, turn an entry's date into the local time
 * the tests expect, and list an extracted tree.
 */
#include "tests/platform/unzip/ZipFixtures.h"

#include "tests/support/TestEnv.h"

#include <zip.h>
#include <zlib.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <ctime>
#include <random>
#include <stdexcept>

namespace qzl::test {
namespace {

// Negative window bits give raw deflate with no zlib header or trailer, the form a zip entry
// carries. The output buffer is deflateBound plus slack, so a single Z_FINISH call can finish, and
// the string is then cut to total_out.
std::string rawDeflate(const std::string &data)
{
    z_stream zs{};
    deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 16, '\0');
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

// Any file already at `path` is removed first, because minizip is opened in create mode.
QString makeZip(const QString &path, const std::vector<ZipEntry> &entries, const std::string &comment)
{
    QFile::remove(path);
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("cannot create " + path.toStdString());
    for (const ZipEntry &e : entries) {
        zip_fileinfo zi{};
        // The full year goes in unchanged, while the month becomes 0-based as in struct tm (June =
        // 6 gives 5).
        zi.tmz_date.tm_year = static_cast<uInt>(e.year);
        zi.tmz_date.tm_mon = static_cast<uInt>(e.month - 1);
        zi.tmz_date.tm_mday = static_cast<uInt>(e.day);
        zi.tmz_date.tm_hour = static_cast<uInt>(e.hour);
        zi.tmz_date.tm_min = static_cast<uInt>(e.minute);
        zi.tmz_date.tm_sec = static_cast<uInt>(e.second);
        zi.external_fa = e.externalAttr;
        const std::string packed = e.deflate ? rawDeflate(e.data) : e.data;
        const uint64_t size = e.declaredSize.value_or(e.data.size());
        // The zip64 choice follows the stated size, not the real one. A declaredSize of
        // 0x100000000 turns zip64 on even for ten bytes of data.
        const int zip64 = size >= 0xFFFFFFFFull ? 1 : 0;
        // Raw mode (the 1 after the level) stores `packed` as written, so it must already be
        // raw-deflated when `deflate` is set. It also leaves the CRC and sizes to
        // zipCloseFileInZipRaw64.
        if (zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                    e.deflate ? Z_DEFLATED : 0, Z_BEST_SPEED, 1, -MAX_WBITS, 8,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, e.madeBy, e.flags, zip64)
            != ZIP_OK)
            throw std::runtime_error("cannot add " + e.name);
        // Empty entries skip the write call entirely.
        if (!packed.empty())
            zipWriteInFileInZip(zf, packed.data(), static_cast<unsigned>(packed.size()));
        // The default CRC covers the uncompressed data, not `packed`.
        const uLong crc = e.crc.value_or(
            crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), static_cast<uInt>(e.data.size())));
        zipCloseFileInZipRaw64(zf, size, crc);
    }
    zipClose(zf, comment.empty() ? nullptr : comment.c_str());
    return path;
}

QString makeEmptyEntriesZip(const QString &path, const std::vector<std::string> &names)
{
    QByteArray local, central;
    // Writes little-endian fields. put32 writes the low 16-bit half before the high half.
    auto put16 = [](QByteArray &b, uint32_t v) {
        b.append(static_cast<char>(v & 0xff));
        b.append(static_cast<char>((v >> 8) & 0xff));
    };
    auto put32 = [&](QByteArray &b, uint32_t v) {
        put16(b, v & 0xffff);
        put16(b, v >> 16);
    };
    // DOS time stores seconds halved: 12:30:10 becomes hour 12, minute 30 and 5. The date is years
    // since 1980, so 2020-06-15 matches ZipEntry's defaults.
    const uint32_t dosTime = (12u << 11) | (30u << 5) | 5u;
    const uint32_t dosDate = ((2020u - 1980u) << 9) | (6u << 5) | 15u;
    for (const std::string &name : names) {
        // This entry's local header starts here; the central record points back to it.
        const auto offset = static_cast<uint32_t>(local.size());
        // Local header: version 2.0, no flags, stored, no data, CRC 0.
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, 0);
        put16(local, 0);
        put16(local, dosTime);
        put16(local, dosDate);
        put32(local, 0);
        put32(local, 0);
        put32(local, 0);
        put16(local, static_cast<uint32_t>(name.size()));
        put16(local, 0);
        local.append(name.data(), static_cast<qsizetype>(name.size()));
        // Central header: made by Unix 2.0, attributes of a 0644 file.
        put32(central, 0x02014b50);
        put16(central, 0x0314);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, dosTime);
        put16(central, dosDate);
        put32(central, 0);
        put32(central, 0);
        put32(central, 0);
        put16(central, static_cast<uint32_t>(name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, 0100644u << 16);
        // Records where this entry's local header starts.
        put32(central, offset);
        central.append(name.data(), static_cast<qsizetype>(name.size()));
    }
    // More than 65535 names, say 70000, both clamp to 0xFFFF.
    const uint32_t count = names.size() > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(names.size());
    QByteArray end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, count);
    put16(end, count);
    put32(end, static_cast<uint32_t>(central.size()));
    // The central directory begins right after all the local headers, so its offset is
    // local.size().
    put32(end, static_cast<uint32_t>(local.size()));
    put16(end, 0);
    writeFile(path, local + central + end);
    return path;
}

QString makeZipWithTool(const QString &path, const QStringList &options,
                        const std::vector<std::pair<std::string, std::string>> &files, bool viaPipe)
{
    QFile::remove(path);
    // Files are written into a fresh folder that is also zip's working directory, so entries are
    // stored under the bare names given.
    const QString src = freshDir(QStringLiteral("zipsrc"));
    QStringList names;
    for (const auto &[name, data] : files) {
        writeFile(src + QLatin1Char('/') + QString::fromStdString(name), QByteArray::fromStdString(data));
        names << QString::fromStdString(name);
    }
    QProcess zip;
    zip.setWorkingDirectory(src);
    zip.start(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), QStringLiteral("-X")} + options
                                         + QStringList{viaPipe ? QStringLiteral("-") : path} + names);
    // Waits at most 30 seconds, and then judges success by the exit code.
    zip.waitForFinished(30000);
    if (zip.exitCode() != 0)
        throw std::runtime_error("zip failed: " + zip.readAllStandardError().toStdString());
    if (viaPipe)
        writeFile(path, zip.readAllStandardOutput());
    return path;
}

QString makeEncryptedZip(const QString &path, const QString &password,
                         const std::vector<std::pair<std::string, std::string>> &files, bool stored,
                         bool viaPipe)
{
    // "-0" adds entries stored instead of deflated.
    QStringList options{QStringLiteral("-P"), password};
    if (stored)
        options << QStringLiteral("-0");
    return makeZipWithTool(path, options, files, viaPipe);
}

void patchMethod(const QString &path, uint16_t method)
{
    QByteArray bytes = readFile(path);
    auto patch = [&](const QByteArray &sig, int offset) {
        // Every occurrence of the signature is patched. The method sits at offset 8 of a local
        // header and offset 10 of a central header, and the search resumes just past each match.
        for (qsizetype at = bytes.indexOf(sig); at >= 0; at = bytes.indexOf(sig, at + 4)) {
            bytes[at + offset] = static_cast<char>(method & 0xff);
            bytes[at + offset + 1] = static_cast<char>(method >> 8);
        }
    };
    patch(QByteArray("PK\x03\x04", 4), 8);
    patch(QByteArray("PK\x01\x02", 4), 10);
    writeFile(path, bytes);
}

std::string sampleData(size_t size, unsigned seed)
{
    // A fixed seed gives the same text on every run.
    std::mt19937 random(seed);
    static const char *const words[]
        = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta\n", "eta ", "theta "};
    std::string out;
    // The extra 16 bytes cover the last word, which may overshoot `size` before resize cuts it.
    out.reserve(size + 16);
    while (out.size() < size)
        out += words[random() % 8];
    out.resize(size);
    return out;
}

int64_t entryTime(const ZipEntry &e)
{
    struct tm t = {};
    t.tm_year = e.year - 1900;
    t.tm_mon = e.month - 1;
    t.tm_mday = e.day;
    t.tm_hour = e.hour;
    t.tm_min = e.minute;
    // DOS time keeps only even seconds, so 11 becomes 10 here as in the archive.
    t.tm_sec = e.second / 2 * 2;
    // A value of -1 lets mktime decide whether daylight saving applies on that date.
    t.tm_isdst = -1;
    return mktime(&t);
}

QStringList listTree(const QString &dir)
{
    QStringList out;
    // Hidden and System add dot-files and entries such as broken symlinks to the listing.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QDir(dir).relativeFilePath(it.filePath());
    }
    // Sorting makes the result independent of directory order, so tests can compare lists
    // directly.
    out.sort();
    return out;
}

}  // namespace qzl::test
