#include "platform/report/ReportFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzl::report {

namespace {

QString systemText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString &path, int error)
{
    throw FileWriteError(path, writeFailureOf(error), systemText(error));
}

// A file whose first failed write is remembered with its errno: a writer such as QPdfWriter goes on
// after a short write and never says so.
class CheckedFile : public QFile
{
public:
    int firstError = 0;

protected:
    qint64 writeData(const char *data, qint64 len) override
    {
        if (firstError)
            return -1;
        errno = 0;
        const qint64 written = QFile::writeData(data, len);
        if (written != len) {
            firstError = errno ? errno : EIO;
            return -1;
        }
        return written;
    }
};

// The file a path stands for: a link is written through, as an editor would.
QString finalPathOf(const QString &path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.canonicalFilePath();
        if (!target.isEmpty())
            return target;
    }
    return info.absoluteFilePath();
}

// Creates a new hidden file beside `final`, with the permissions a new file gets (0666 less the umask)
// or those of the file it is to replace. Returns its descriptor; throws on failure, naming `path`.
int createTemporary(const QString &path, const QString &final, QString &temporary)
{
    const QFileInfo info(final);
    const QByteArray base = QFile::encodeName(info.path() + QStringLiteral("/.") + info.fileName());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name =
            base + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36) + ".tmp";
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            struct stat old{};
            if (::stat(QFile::encodeName(final).constData(), &old) == 0 && S_ISREG(old.st_mode))
                (void)::fchmod(fd, old.st_mode & 07777);
            temporary = QFile::decodeName(name);
            return fd;
        }
        if (errno != EEXIST)
            fail(path, errno);
    }
    fail(path, EEXIST);
}

// A temporary of the naming above that a killed run left behind. A write in progress keeps touching
// its file, so one untouched for this long is a leftover.
constexpr time_t kLeftoverAgeSeconds = 600;

void removeLeftoverTemporaries(const QString &folder)
{
    static const QRegularExpression own(QStringLiteral("^\\..+\\.[0-9a-z]{1,7}\\.tmp$"));
    const QDir dir(folder);
    const QStringList names =
        dir.entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    const time_t now = ::time(nullptr);
    for (const QString &name : names) {
        if (!own.match(name).hasMatch())
            continue;
        const QByteArray path = QFile::encodeName(dir.filePath(name));
        struct stat st{};
        if (::lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > kLeftoverAgeSeconds)
            (void)::unlink(path.constData());
    }
}

}  // namespace

FileWriteError::FileWriteError(const QString &path, WriteFailure failure, const QString &detail)
    : ReportError(QStringLiteral("Cannot write %1: %2").arg(path, detail).toStdString()), path_(path),
      failure_(failure), detail_(detail)
{
}

WriteFailure writeFailureOf(int error)
{
    switch (error) {
    case ENOSPC:
    case EDQUOT: return WriteFailure::DiskFull;
    case EFBIG: return WriteFailure::FileTooLarge;
    case EACCES:
    case EPERM:
    case EROFS: return WriteFailure::AccessDenied;
    case ENOENT:
    case ENOTDIR: return WriteFailure::FolderMissing;
    default: return WriteFailure::Other;
    }
}

struct FileSetWriter::Data
{
    struct Entry
    {
        QString path, temporary;
    };
    std::vector<Entry> written;
    QStringList cleaned; // folders rid of leftover temporaries
};

FileSetWriter::FileSetWriter() : d_(std::make_unique<Data>()) {}

FileSetWriter::~FileSetWriter()
{
    for (const Data::Entry &e : d_->written)
        ::unlink(QFile::encodeName(e.temporary).constData());
}

void FileSetWriter::add(const QString &path, const ContentWriter &write)
{
    const QString final = finalPathOf(path);
    const QString folder = QFileInfo(final).path();
    if (!d_->cleaned.contains(folder)) {
        d_->cleaned << folder;
        removeLeftoverTemporaries(folder);
    }
    QString temporary;
    const int fd = createTemporary(path, final, temporary);
    d_->written.push_back({final, temporary});  // removed again unless committed
    CheckedFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw FileWriteError(path, WriteFailure::Other, file.errorString());
    }
    bool made = false;
    try {
        made = write(file);
    } catch (...) {
        // A writer that gives up on a failed write says less than the write's own error.
        if (file.firstError)
            fail(path, file.firstError);
        throw;
    }
    if (file.firstError)
        fail(path, file.firstError);
    errno = 0;
    if (!file.flush())
        fail(path, file.firstError ? file.firstError : errno ? errno : EIO);
    // Data the disk has not taken yet can still fail to fit (delayed allocation, network disks).
    if (::fsync(file.handle()) != 0)
        fail(path, errno);
    file.close();
    if (file.error() != QFileDevice::NoError)
        throw FileWriteError(path, WriteFailure::Other, file.errorString());
    if (!made)
        throw FileWriteError(path, WriteFailure::Other, QStringLiteral("the content could not be made"));
}

void FileSetWriter::commit()
{
    QStringList folders;
    while (!d_->written.empty()) {
        const Data::Entry e = d_->written.front();
        if (::rename(QFile::encodeName(e.temporary).constData(), QFile::encodeName(e.path).constData()) != 0)
            fail(e.path, errno);
        d_->written.erase(d_->written.begin());
        const QString folder = QFileInfo(e.path).path();
        if (!folders.contains(folder))
            folders << folder;
    }
    // The new names themselves reach the disk.
    for (const QString &folder : folders) {
        const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
    }
}

void writeFileSafely(const QString &path, const ContentWriter &write)
{
    FileSetWriter files;
    files.add(path, write);
    files.commit();
}

}  // namespace qzl::report
