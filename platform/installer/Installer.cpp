#include "platform/installer/Installer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "base/Folders.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qzl::installer {

namespace {

bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

bool below(const QString &path, const QString &folder)
{
    return path == folder ||
           path.startsWith(folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/'));
}

} // namespace

bool staysInside(const QString &path, const QString &folder)
{
    if (!QDir::isAbsolutePath(path) || path.contains(QChar(0)))
        return false;
    const QString cleanFolder = QDir::cleanPath(folder);
    const QString cleanPath = QDir::cleanPath(path);
    if (!below(cleanPath, cleanFolder))
        return false;
    const QString realFolder = QFileInfo(cleanFolder).canonicalFilePath();
    if (realFolder.isEmpty())
        return false;
    // The longest part that exists, with its links followed, must still be inside.
    QString existing = cleanPath;
    while (!QFileInfo::exists(existing) && existing != cleanFolder)
        existing = QFileInfo(existing).absolutePath();
    const QString real = QFileInfo(existing).canonicalFilePath();
    return !real.isEmpty() && below(real, realFolder);
}

QString checkInstallLine(const QString &line, const QString &unpackFolder, const QString &programFolder)
{
    const int first = line.indexOf(QLatin1Char(','));
    const int second = first < 0 ? -1 : line.indexOf(QLatin1Char(','), first + 1);
    if (second < 0)
        return QStringLiteral("not \"file name,number,destination\"");
    const QString name = line.left(first);
    bool isNumber = false;
    line.mid(first + 1, second - first - 1).toInt(&isNumber);
    const QString destination = line.mid(second + 1);
    if (!isPlainFileName(name))
        return QStringLiteral("the file name is not a plain name");
    if (!isNumber)
        return QStringLiteral("the number is not an integer");
    if (!staysInside(destination, programFolder))
        return QStringLiteral("the destination is outside the program folder");
    const QString source = QDir(unpackFolder).filePath(name);
    struct stat st = {};
    if (::lstat(QFile::encodeName(source).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return QStringLiteral("the unpacked file is missing or not a plain file");
    return QString();
}

namespace {

// ---- the install journal ----------------------------------------------------------------------------
//
// One line per fact, every path percent-encoded:
//   qzl.autoagg install journal 1
//   state prepare | replace | takeback
//   unpack <the unpacked update the files come from>
//   folder <folder the install makes>
//   file <target> <new file beside it> <old file kept beside it, or "-" for a new target>
//   end
// "prepare": the new files are being written and the old ones kept; no target has changed yet.
// "replace": every new and kept file is complete; targets are being replaced.
// "takeback": a failed replace is being undone.

enum class Stage { Prepare, Replace, TakeBack };

struct Entry
{
    QString target, staged, kept; // kept empty: the target did not exist
};

struct Journal
{
    Stage stage = Stage::Prepare;
    QString unpackFolder; // empty in journals of earlier installers
    QStringList folders; // shallowest first
    std::vector<Entry> entries;
};

const char kJournalHeading[] = "qzl.autoagg install journal 1";

QByteArray encodePath(const QString &path)
{
    return QFile::encodeName(path).toPercentEncoding();
}

QString decodePath(const QByteArray &text)
{
    return QFile::decodeName(QByteArray::fromPercentEncoding(text));
}

QByteArray encodeName(const QString &path)
{
    return QFile::encodeName(path);
}

bool present(const QString &path)
{
    struct stat st = {};
    return ::lstat(encodeName(path).constData(), &st) == 0;
}

bool removeFile(const QString &path)
{
    return ::unlink(encodeName(path).constData()) == 0 || errno == ENOENT;
}

bool renameFile(const QString &from, const QString &to)
{
    return ::rename(encodeName(from).constData(), encodeName(to).constData()) == 0;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// A new file of ours, never through a link and never over an existing file.
int createNew(const QString &path, mode_t mode)
{
    return ::open(encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
}

// Writes `from` to the new file `to` with `mode`, on the disk before it returns.
QString copyFile(const QString &from, const QString &to, mode_t mode)
{
    const int in = ::open(encodeName(from).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return QStringLiteral("%1: %2").arg(from, systemError());
    removeFile(to);
    const int out = createNew(to, 0600);
    if (out < 0) {
        const QString e = QStringLiteral("%1: %2").arg(to, systemError());
        ::close(in);
        return e;
    }
    QString error;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = QStringLiteral("%1: %2").arg(from, systemError());
            break;
        }
        if (n == 0)
            break;
        if (!writeAll(out, QByteArray::fromRawData(buffer.constData(), n))) {
            error = QStringLiteral("%1: %2").arg(to, systemError());
            break;
        }
    }
    if (error.isEmpty() && (::fchmod(out, mode) != 0 || ::fsync(out) != 0))
        error = QStringLiteral("%1: %2").arg(to, systemError());
    ::close(in);
    if (::close(out) != 0 && error.isEmpty())
        error = QStringLiteral("%1: %2").arg(to, systemError());
    return error;
}

// Keeps the old file at `kept` for an undo: a second link to it, or a copy where links cannot be made.
bool keepOld(const QString &target, const QString &kept)
{
    removeFile(kept);
    if (::link(encodeName(target).constData(), encodeName(kept).constData()) == 0)
        return true;
    struct stat st = {};
    if (::lstat(encodeName(target).constData(), &st) != 0)
        return false;
    if (S_ISLNK(st.st_mode)) {
        QByteArray to(4096, Qt::Uninitialized);
        const ssize_t n = ::readlink(encodeName(target).constData(), to.data(), size_t(to.size()));
        return n > 0 && n < to.size() && ::symlink(to.left(n).constData(), encodeName(kept).constData()) == 0;
    }
    return S_ISREG(st.st_mode) && copyFile(target, kept, st.st_mode & 07777).isEmpty();
}

QString journalTemporaryName(const QString &programFolder)
{
    return journalFileName(programFolder) + QStringLiteral(".new");
}

// Replaces the journal in one rename, on the disk before it returns.
QString writeJournal(const QString &programFolder, const Journal &j)
{
    QByteArray text = QByteArray(kJournalHeading) + "\nstate ";
    text += j.stage == Stage::Prepare ? "prepare" : j.stage == Stage::Replace ? "replace" : "takeback";
    text += '\n';
    if (!j.unpackFolder.isEmpty())
        text += "unpack " + encodePath(j.unpackFolder) + '\n';
    for (const QString &f : j.folders)
        text += "folder " + encodePath(f) + '\n';
    for (const Entry &e : j.entries)
        text += "file " + encodePath(e.target) + ' ' + encodePath(e.staged) + ' ' +
                (e.kept.isEmpty() ? QByteArray("-") : encodePath(e.kept)) + '\n';
    text += "end\n";
    const QString temporary = journalTemporaryName(programFolder);
    removeFile(temporary);
    const int fd = createNew(temporary, 0600);
    if (fd < 0)
        return QStringLiteral("%1: %2").arg(temporary, systemError());
    const bool written = writeAll(fd, text) && ::fsync(fd) == 0;
    const QString error = systemError();
    if (::close(fd) != 0 || !written) {
        removeFile(temporary);
        return QStringLiteral("%1: %2").arg(temporary, error);
    }
    if (!renameFile(temporary, journalFileName(programFolder))) {
        const QString e = QStringLiteral("%1: %2").arg(journalFileName(programFolder), systemError());
        removeFile(temporary);
        return e;
    }
    syncFolder(programFolder);
    return QString();
}

// The journal as written, or nullopt with `error` when it is not one whole journal of this folder.
std::optional<Journal> readJournal(const QString &programFolder, QString *error)
{
    const QString name = journalFileName(programFolder);
    const int fd = ::open(encodeName(name).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(name, systemError());
        return std::nullopt;
    }
    QByteArray text;
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), size_t(buffer.size()))) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            text += buffer.left(n);
    ::close(fd);
    const QList<QByteArray> lines = text.split('\n');
    Journal j;
    bool ended = false, staged = false;
    auto inside = [&programFolder](const QString &path) { return staysInside(path, programFolder); };
    for (qsizetype i = 0; i < lines.size() && !ended; ++i) {
        const QList<QByteArray> f = lines[i].split(' ');
        bool good = false;
        if (i == 0) {
            good = lines[i] == kJournalHeading;
        } else if (f.size() == 2 && f[0] == "state" && i == 1) {
            good = f[1] == "prepare" || f[1] == "replace" || f[1] == "takeback";
            j.stage = f[1] == "prepare" ? Stage::Prepare : f[1] == "replace" ? Stage::Replace : Stage::TakeBack;
            staged = true;
        } else if (f.size() == 2 && f[0] == "unpack") {
            // Removed only where it lies in the temporary folder (removeUnpackFolder).
            j.unpackFolder = decodePath(f[1]);
            good = QDir::isAbsolutePath(j.unpackFolder);
        } else if (f.size() == 2 && f[0] == "folder") {
            j.folders << decodePath(f[1]);
            good = inside(j.folders.last());
        } else if (f.size() == 4 && f[0] == "file") {
            Entry e{decodePath(f[1]), decodePath(f[2]), f[3] == "-" ? QString() : decodePath(f[3])};
            good = inside(e.target) && inside(e.staged) && (e.kept.isEmpty() || inside(e.kept));
            j.entries.push_back(e);
        } else if (lines[i] == "end") {
            good = ended = true;
        }
        if (!good)
            break;
    }
    if (!ended || !staged) {
        *error = QStringLiteral("%1: not a whole install journal of this folder").arg(name);
        return std::nullopt;
    }
    return j;
}

void removeJournal(const QString &programFolder, const ChangeHook &change)
{
    change(QStringLiteral("remove journal"));
    removeFile(journalFileName(programFolder));
    removeFile(journalTemporaryName(programFolder));
    syncFolder(programFolder);
}

void syncTargetFolders(const Journal &j)
{
    QStringList done;
    for (const Entry &e : j.entries) {
        const QString folder = QFileInfo(e.target).absolutePath();
        if (!done.contains(folder)) {
            syncFolder(folder);
            done << folder;
        }
    }
}

// Undoes an install in any stage: every target is the old file again (or gone when it was new), and
// the staged and kept files and the folders the install made are removed. Returns what could not be
// undone.
QString takeBack(const Journal &j, const ChangeHook &change)
{
    QString error;
    for (auto it = j.entries.crbegin(); it != j.entries.crend(); ++it) {
        const Entry &e = *it;
        if (j.stage != Stage::Prepare) {
            // A kept file is the old target: it goes back in one rename (a rename between two links of
            // one file changes nothing, so the kept link is removed afterwards). A new target that is
            // no longer staged was moved in and goes.
            if (!e.kept.isEmpty() && present(e.kept)) {
                change(QStringLiteral("restore"));
                if (!renameFile(e.kept, e.target)) {
                    if (error.isEmpty())
                        error = QStringLiteral("%1: cannot be put back (%2)").arg(e.target, systemError());
                    continue;
                }
            } else if (e.kept.isEmpty() && !present(e.staged) && present(e.target)) {
                change(QStringLiteral("remove new"));
                removeFile(e.target);
            }
        }
        change(QStringLiteral("remove staged"));
        removeFile(e.staged);
        if (!e.kept.isEmpty()) {
            change(QStringLiteral("remove kept"));
            removeFile(e.kept);
        }
    }
    syncTargetFolders(j);
    for (auto it = j.folders.crbegin(); it != j.folders.crend(); ++it) {
        change(QStringLiteral("remove folder"));
        ::rmdir(encodeName(*it).constData());
    }
    return error;
}

// Moves every new file that is still staged into its place, then removes the kept old files.
// Returns the first rename that failed (nothing is removed then).
QString finish(const Journal &j, const ChangeHook &change)
{
    for (const Entry &e : j.entries) {
        if (!present(e.staged))
            continue;
        change(QStringLiteral("replace"));
        if (!renameFile(e.staged, e.target))
            return QStringLiteral("%1: cannot be replaced (%2)").arg(e.target, systemError());
    }
    syncTargetFolders(j);
    for (const Entry &e : j.entries)
        if (!e.kept.isEmpty()) {
            change(QStringLiteral("remove kept"));
            removeFile(e.kept);
        }
    return QString();
}

// Takes back a replace that failed: the journal says so first, so that an interruption is taken back too.
QString takeBackReplace(const QString &programFolder, Journal j, const ChangeHook &change)
{
    j.stage = Stage::TakeBack;
    change(QStringLiteral("journal"));
    const QString written = writeJournal(programFolder, j);
    if (!written.isEmpty())
        return written;
    const QString error = takeBack(j, change);
    if (error.isEmpty())
        removeJournal(programFolder, change);
    return error;
}

} // namespace

QString journalFileName(const QString &programFolder)
{
    return QDir::cleanPath(programFolder) + QStringLiteral("/qzl.autoagg.journal");
}

RecoveryResult recoverInstall(const QString &programFolder, const ChangeHook &beforeChange)
{
    const ChangeHook change = beforeChange ? beforeChange : [](const QString &) {};
    RecoveryResult result;
    if (!present(journalFileName(programFolder))) {
        // Interrupted while the first journal was being written: nothing else was made yet.
        if (present(journalTemporaryName(programFolder))) {
            change(QStringLiteral("remove journal"));
            removeFile(journalTemporaryName(programFolder));
        }
        return result;
    }
    result.found = true;
    const std::optional<Journal> j = readJournal(programFolder, &result.error);
    if (!j)
        return result;
    result.unpackFolder = j->unpackFolder;
    if (j->stage == Stage::Replace) {
        const QString failed = finish(*j, change);
        if (failed.isEmpty()) {
            removeJournal(programFolder, change);
            result.completed = true;
            return result;
        }
        const QString undone = takeBackReplace(programFolder, *j, change);
        result.error = undone.isEmpty() ? QString() : failed + QStringLiteral("; ") + undone;
        return result;
    }
    result.error = takeBack(*j, change);
    if (result.error.isEmpty())
        removeJournal(programFolder, change);
    return result;
}

InstallResult applyInstallList(const QString &unpackFolder, const QString &programFolder,
                               const ChangeHook &beforeChange)
{
    const ChangeHook change = beforeChange ? beforeChange : [](const QString &) {};
    InstallResult result;
    const QString listName = QDir(unpackFolder).filePath(QStringLiteral("FileList"));
    QFile list(listName);
    if (!list.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("%1: %2").arg(listName, list.errorString());
        return result;
    }
    QString text = QString::fromUtf8(list.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    QStringList lines = text.split(QLatin1Char('\n'));
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    struct Source
    {
        QString file, folder;
    };
    std::vector<Source> sources;
    Journal j;
    j.unpackFolder = QDir::cleanPath(QFileInfo(unpackFolder).absoluteFilePath());
    for (int i = 1; i < lines.size(); ++i) {
        const QString &line = lines[i];
        const QString why = checkInstallLine(line, unpackFolder, programFolder);
        if (!why.isEmpty()) {
            result.error = QStringLiteral("line %1 \"%2\": %3").arg(i + 1).arg(line, why);
            return result;
        }
        const QString name = line.left(line.indexOf(QLatin1Char(',')));
        const QString folder = QDir::cleanPath(line.section(QLatin1Char(','), 2));
        // The folders this install makes, shallowest first.
        QStringList missing;
        for (QString f = folder; !present(f) && !j.folders.contains(f); f = QFileInfo(f).absolutePath())
            missing.prepend(f);
        j.folders << missing;
        const QString target = folder + QLatin1Char('/') + name;
        // Names of our own beside the target, one pair per line of the list.
        const QString number = QString::number(j.entries.size());
        j.entries.push_back({target, folder + QStringLiteral("/.qzl-new-") + number,
                             present(target) ? folder + QStringLiteral("/.qzl-old-") + number : QString()});
        sources.push_back({QDir(unpackFolder).filePath(name), folder});
    }
    if (present(journalFileName(programFolder))) {
        result.error = QStringLiteral("%1: an earlier install is not finished").arg(journalFileName(programFolder));
        return result;
    }

    // Nothing is made before the journal names it.
    change(QStringLiteral("journal"));
    if (const QString e = writeJournal(programFolder, j); !e.isEmpty()) {
        result.error = e;
        return result;
    }
    auto fail = [&](const QString &error) {
        const QString undone = takeBack(j, change);
        if (undone.isEmpty())
            removeJournal(programFolder, change);
        result.error = undone.isEmpty() ? error : error + QStringLiteral("; ") + undone;
        return result;
    };

    for (const QString &folder : std::as_const(j.folders)) {
        change(QStringLiteral("folder"));
        if (::mkdir(encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
            return fail(QStringLiteral("%1: the folder cannot be made").arg(folder));
    }
    for (size_t i = 0; i < j.entries.size(); ++i) {
        const Entry &e = j.entries[i];
        if (!staysInside(sources[i].folder, programFolder))
            return fail(QStringLiteral("%1: the folder is outside the program folder").arg(sources[i].folder));
        // A replaced file keeps its permissions; a new one takes the unpacked file's.
        struct stat st = {};
        if ((e.kept.isEmpty() || ::stat(encodeName(e.target).constData(), &st) != 0) &&
            ::stat(encodeName(sources[i].file).constData(), &st) != 0)
            return fail(QStringLiteral("%1: %2").arg(sources[i].file, systemError()));
        change(QStringLiteral("stage"));
        if (const QString error = copyFile(sources[i].file, e.staged, st.st_mode & 07777); !error.isEmpty())
            return fail(error);
        if (!e.kept.isEmpty()) {
            change(QStringLiteral("keep"));
            if (!keepOld(e.target, e.kept))
                return fail(QStringLiteral("%1: cannot be replaced").arg(e.target));
        }
    }
    syncTargetFolders(j);

    // Every new file is complete: from here on an interruption is finished, not taken back.
    j.stage = Stage::Replace;
    change(QStringLiteral("journal"));
    if (const QString e = writeJournal(programFolder, j); !e.isEmpty())
        return fail(e);
    for (const Entry &e : j.entries) {
        change(QStringLiteral("replace"));
        if (!renameFile(e.staged, e.target)) {
            const QString error = QStringLiteral("%1: cannot be replaced").arg(e.target);
            const QString undone = takeBackReplace(programFolder, j, change);
            result.error = undone.isEmpty() ? error : error + QStringLiteral("; ") + undone;
            result.installed.clear();
            return result;
        }
        result.installed << e.target;
    }
    syncTargetFolders(j);
    for (const Entry &e : j.entries)
        if (!e.kept.isEmpty()) {
            change(QStringLiteral("remove kept"));
            removeFile(e.kept);
        }
    removeJournal(programFolder, change);
    result.ok = true;
    return result;
}

bool removeUnpackFolder(const QString &folder)
{
    const TempFolder temp = tempFolder();
    if (folder.isEmpty() || !temp.ok())
        return false;
    const QString clean = QDir::cleanPath(folder);
    struct stat st = {};
    if (::lstat(encodeName(clean).constData(), &st) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(st.st_mode) || !staysInside(clean, temp.path) ||
        QFileInfo(clean).canonicalFilePath() == QFileInfo(temp.path).canonicalFilePath())
        return false;
    return QDir(clean).removeRecursively();
}

QString reportFileName()
{
    return tempDir() + QStringLiteral("update-report.txt");
}

bool appendToReport(const QString &text)
{
    const TempFolder temp = tempFolder();
    if (!temp.ok())
        return false;
    const int fd = ::open(encodeName(temp.path + QStringLiteral("update-report.txt")).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st = {};
    const bool ours = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
    const bool written = ours && writeAll(fd, text.toUtf8() + '\n');
    ::close(fd);
    return written;
}

} // namespace qzl::installer
