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

QString makeZip(const QString &path, const std::vector<ZipEntry> &entries, const std::string &comment)
{
    QFile::remove(path);
    zipFile zf = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zf)
        throw std::runtime_error("cannot create " + path.toStdString());
    for (const ZipEntry &e : entries) {
        zip_fileinfo zi{};
        zi.tmz_date.tm_year = static_cast<uInt>(e.year);
        zi.tmz_date.tm_mon = static_cast<uInt>(e.month - 1);
        zi.tmz_date.tm_mday = static_cast<uInt>(e.day);
        zi.tmz_date.tm_hour = static_cast<uInt>(e.hour);
        zi.tmz_date.tm_min = static_cast<uInt>(e.minute);
        zi.tmz_date.tm_sec = static_cast<uInt>(e.second);
        zi.external_fa = e.externalAttr;
        const std::string packed = e.deflate ? rawDeflate(e.data) : e.data;
        const uint64_t size = e.declaredSize.value_or(e.data.size());
        const int zip64 = size >= 0xFFFFFFFFull ? 1 : 0;
        if (zipOpenNewFileInZip4_64(zf, e.name.c_str(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                    e.deflate ? Z_DEFLATED : 0, Z_BEST_SPEED, 1, -MAX_WBITS, 8,
                                    Z_DEFAULT_STRATEGY, nullptr, 0, e.madeBy, e.flags, zip64)
            != ZIP_OK)
            throw std::runtime_error("cannot add " + e.name);
        if (!packed.empty())
            zipWriteInFileInZip(zf, packed.data(), static_cast<unsigned>(packed.size()));
        const uLong crc = e.crc.value_or(
            crc32(0, reinterpret_cast<const Bytef *>(e.data.data()), static_cast<uInt>(e.data.size())));
        zipCloseFileInZipRaw64(zf, size, crc);
    }
    zipClose(zf, comment.empty() ? nullptr : comment.c_str());
    return path;
}

QString makeZipWithTool(const QString &path, const QStringList &options,
                        const std::vector<std::pair<std::string, std::string>> &files, bool viaPipe)
{
    QFile::remove(path);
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
    QStringList options{QStringLiteral("-P"), password};
    if (stored)
        options << QStringLiteral("-0");
    return makeZipWithTool(path, options, files, viaPipe);
}

void patchMethod(const QString &path, uint16_t method)
{
    QByteArray bytes = readFile(path);
    auto patch = [&](const QByteArray &sig, int offset) {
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
    std::mt19937 random(seed);
    static const char *const words[]
        = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ", "zeta\n", "eta ", "theta "};
    std::string out;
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
    t.tm_sec = e.second / 2 * 2;
    t.tm_isdst = -1;
    return mktime(&t);
}

QStringList listTree(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        out << QDir(dir).relativeFilePath(it.filePath());
    }
    out.sort();
    return out;
}

}  // namespace qzl::test
