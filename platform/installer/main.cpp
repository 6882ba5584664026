// qzl.autoagg "<program>" "<unpack folder>" "<window handle>"
//
// Started by the program after it downloaded and unpacked an update. Waits until the program has
// ended (its single-instance lock is free), applies the install list of the unpack folder to the
// program folder, removes the unpack folder (also when it gives the install up) and starts the program
// again. The program must lie in this installer's own folder and the unpack folder in the program's
// temporary folder; an update that fails any check is not installed, and the program starts as it was.
// Why an install failed is also left in the report file, which the program shows the user at its next
// start.
#include "base/ChildProcess.h"
#include "base/Folders.h"
#include "platform/installer/Installer.h"
#include "platform/ipc/InstanceLock.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace {

int failure(const QString &text)
{
    std::fprintf(stderr, "qzl.autoagg: %s\n", text.toLocal8Bit().constData());
    qzl::installer::appendToReport(text);
    return 1;
}

// A folder's identity: device, inode and change time (a folder made again may get the inode of the one
// removed before it). Empty when it is not there.
QByteArray folderIdentity(const QString &folder)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return QByteArray();
    return QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' ' +
           QByteArray::number(qlonglong(st.st_ctim.tv_sec)) + ' ' +
           QByteArray::number(qlonglong(st.st_ctim.tv_nsec));
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        failure(QStringLiteral("usage: qzl.autoagg \"<program>\" \"<unpack folder>\" \"<window handle>\""));
        return 2;
    }
    const QString program = QFile::decodeName(argv[1]);
    const QString unpackFolder = QFile::decodeName(argv[2]);
    bool isHandle = false;
    QString::fromLocal8Bit(argv[3]).toLongLong(&isHandle);
    if (!isHandle)
        return failure(QStringLiteral("\"%1\" is not a window handle").arg(QString::fromLocal8Bit(argv[3])));

    const QString programFolder = QFileInfo(qzl::programDir()).canonicalFilePath();
    const QFileInfo programInfo(program);
    if (!programInfo.isFile() || !programInfo.isExecutable() ||
        QFileInfo(programInfo.canonicalFilePath()).absolutePath() != programFolder)
        return failure(QStringLiteral("\"%1\" is not a program in %2").arg(program, programFolder));

    // An update that is not installed is used up all the same: the unpacked files (hundreds of megabytes)
    // go, as after an install, unless a later download made the folder again meanwhile (it is another
    // installer's then). Only a folder inside the temporary folder is ever removed.
    const QByteArray given = folderIdentity(unpackFolder);
    auto giveUp = [&](const QString &text) {
        if (!given.isEmpty() && folderIdentity(unpackFolder) == given)
            qzl::installer::removeUnpackFolder(unpackFolder);
        return failure(text);
    };

    // The program lets go of its lock when it ends; holding it keeps a new start out while we install.
    const qzl::RuntimeDir runtime = qzl::runtimeDir();
    if (!runtime.ok())
        return giveUp(runtime.error);
    QDeadlineTimer deadline(120000);
    for (;;) {
        const qzl::ipc::LockResult lock =
            qzl::ipc::acquireInstanceLock(runtime.path, QStringLiteral("QZL20"));
        if (lock.status == qzl::ipc::LockStatus::Acquired)
            break;
        if (lock.status == qzl::ipc::LockStatus::Error)
            return giveUp(lock.error);
        if (deadline.hasExpired())
            return giveUp(QStringLiteral("the program did not end; the update was not installed"));
        QThread::msleep(100);
    }

    // An install that was interrupted is finished or taken back before another one begins.
    const qzl::installer::RecoveryResult recovered = qzl::installer::recoverInstall(programFolder);
    const qzl::TempFolder tempFolder = qzl::tempFolder();
    const QString temp = tempFolder.path;
    const QString realUnpack = QFileInfo(unpackFolder).canonicalFilePath();
    if (!recovered.error.isEmpty()) {
        giveUp(recovered.error + QStringLiteral("; the update was not installed"));
    } else if (!tempFolder.ok()) {
        failure(tempFolder.error + QStringLiteral("; the update was not installed"));
    } else if (!qzl::installer::staysInside(unpackFolder, temp) || realUnpack.isEmpty() ||
               realUnpack == QFileInfo(temp).canonicalFilePath()) {
        failure(QStringLiteral("\"%1\" is not an update folder in %2; the update was not installed")
                    .arg(unpackFolder, temp));
    } else {
        const qzl::installer::InstallResult r = qzl::installer::applyInstallList(unpackFolder, programFolder);
        if (!r.ok)
            failure(r.error + QStringLiteral("; the update was not installed"));
        // Installed or not, the unpacked update is used up.
        QDir(unpackFolder).removeRecursively();
    }

    // The program starts with no descriptor of ours: the lock is taken again by the program itself.
    const QByteArray path = QFile::encodeName(programInfo.canonicalFilePath());
    char *const args[] = {const_cast<char *>(path.constData()), nullptr};
    qzl::closeDescriptorsAboveStderr();
    ::execv(path.constData(), args);
    return failure(QStringLiteral("%1 could not be started again").arg(program));
}
