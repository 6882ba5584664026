#include "catalogue/CatalogueProbe.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"

#include "base/AtomicFile.h"
#include "base/Folders.h"
#include "base/ResStr.h"
#include "platform/data/DataStrings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <cstdio>

namespace qzl::catalogue {

namespace {

QString catalogueFile()
{
    return dataPath(QStringLiteral("QZK.dat"));
}

// Where the identity of the catalogue the program closed last is kept.
QString knownFile()
{
    return dataPath(QStringLiteral("QZK.known"));
}

// The file's identity: the same file, not changed since (a copy over it, or a write by another
// program, changes it).
QByteArray identityOf(const QString &file)
{
    struct stat st
    {
    };
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return {};
    return QByteArray::number(qulonglong(st.st_dev)) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' ' +
           QByteArray::number(qlonglong(st.st_size)) + ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) +
           ' ' + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
}

// The longest the child may take: an upgrade of a large catalogue runs in it too.
constexpr int kProbeMilliseconds = 10 * 60 * 1000;

// Copies `from` to a new file `to`, readable and writable by the user alone; the system's reason when
// that failed (a full disk), empty when it worked.
QString copyFile(const QString &from, const QString &to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QFile out(to);
    if (!out.open(QIODevice::NewOnly | QIODevice::Unbuffered, QFile::ReadOwner | QFile::WriteOwner))
        return out.errorString();
    QString failure;
    while (failure.isEmpty()) {
        const QByteArray block = in.read(1 << 20);
        if (block.isEmpty()) {
            if (in.error() != QFileDevice::NoError)
                failure = in.errorString();
            break;
        }
        // A write cut short (the disk is full now) is tried on: the next one says why.
        for (qint64 done = 0; done < block.size() && failure.isEmpty();) {
            const qint64 written = out.write(block.constData() + done, block.size() - done);
            if (written <= 0)
                failure = out.errorString();
            done += written;
        }
    }
    out.close();
    return failure;
}

} // namespace

void RememberCatalogueAsKnown()
{
    const QByteArray identity = identityOf(catalogueFile());
    if (!identity.isEmpty())
        writeFileAtomically(knownFile(), identity + '\n');
}

CatalogueProbe ProbeUnknownCatalogue(const QString &program)
{
    CatalogueProbe result;
    // Copies a start that was killed while its child opened one: this start holds the instance lock, so
    // no other start of this user is probing now.
    const QString folder = QDir::cleanPath(tempDir());
    for (const QFileInfo &left : QDir(folder).entryInfoList({QStringLiteral("probe-*")},
                                                            QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        if (!left.isSymLink())
            QDir(left.absoluteFilePath()).removeRecursively();
    const QString file = catalogueFile();
    const QByteArray identity = identityOf(file);
    if (identity.isEmpty())
        return result; // none yet: the start makes it
    QFile known(knownFile());
    if (known.open(QIODevice::ReadOnly) && known.readAll().trimmed() == identity)
        return result;
    known.close();

    // The child works on a copy, so that whatever it does to a damaged file stays out of the catalogue:
    // the engine's upgrade of a damaged file can write over its header page, and a file that Firebird's
    // own tools could still back up would then open in none of them. Without a copy the catalogue is
    // not opened at all.
    QTemporaryDir scratch(folder + QStringLiteral("/probe-XXXXXX"));
    const QString probed = scratch.filePath(QStringLiteral("QZK.dat"));
    const QString copyFailure = scratch.isValid() ? copyFile(file, probed) : scratch.errorString();
    if (!copyFailure.isEmpty()) {
        const qint64 megabytes = (QFileInfo(file).size() + (1 << 20) - 1) >> 20;
        result.unchecked = true;
        result.message = resStr(rsCatalogueNotChecked)
                             .arg(QDir::toNativeSeparators(file), QDir::toNativeSeparators(folder),
                                  QString::number(megabytes), copyFailure);
        return result;
    }
    QProcess child;
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(program, {QString::fromLatin1(kProbeCatalogueArgument), probed});
    QString reason;
    if (!child.waitForStarted(60000)) {
        reason = child.errorString();
    } else if (!child.waitForFinished(kProbeMilliseconds)) {
        child.kill();
        child.waitForFinished(10000);
        reason = QStringLiteral("the database engine did not answer");
    } else if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) {
        RememberCatalogueAsKnown();
        return result;
    } else {
        reason = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        if (reason.isEmpty())
            reason = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
        if (child.exitStatus() == QProcess::CrashExit)
            reason = reason.isEmpty() ? QStringLiteral("the database engine ended") : reason;
    }
    // The engine names the file it opened: the copy is the catalogue itself to the user.
    reason.replace(probed, QDir::toNativeSeparators(file));
    result.damaged = true;
    result.message = resStr(rsCatalogueDamaged).arg(QDir::toNativeSeparators(file), reason);
    return result;
}

int RunCatalogueProbe(const QString &file)
{
    data::registerDataStrings();
    registerCatalogueStrings();
    bool failed = false;
    {
        TFMainQZK::Options options;
        options.fileName = file;
        options.openOnly = true;
        options.forcedWrites = false;
        // Said at once: the engine may end this process before the catalogue is closed.
        options.notifier.showError = [&failed](const QString &message) {
            failed = true;
            const QByteArray text = message.toLocal8Bit() + '\n';
            std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
            std::fflush(stdout);
        };
        options.notifier.setBusy = [](bool) {};
        options.notifier.requestTerminate = [&failed] { failed = true; };
        TFMainQZK module(options);
        failed = failed || !module.Ready();
    }
    return failed ? 2 : 0;
}

} // namespace qzl::catalogue
