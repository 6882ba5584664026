/*
 * Checks the update mirrors for a newer version, then downloads, verifies and unpacks the update
 * and prepares its install list for a detached installer. RunLiveUpdate drives the whole path. It
 * finds a mirror root whose FileVersion list loads within the check's deadline, compares the
 * offered version and asks through the hooks. It then fetches FileList with its detached libsodium
 * signature, downloads the archive capped at its listed size, checks the archive's SHA-256,
 * unpacks it and writes the expanded install list into the unpacked folder. Once the user agrees,
 * failures throw ELiveUpdateError through fail, and the hooks supply the clock, pauses, logging,
 * progress and dialogs.
 */
#include "workstation/LiveUpdateCore.h"

#include "base/AtomicFile.h"
#include "base/ChildProcess.h"
#include "base/Folders.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/neZip.h"
#include "platform/installer/Installer.h"
#include "workstation/ULiveUpdateStrings.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <sodium.h>

#include <climits>
#include <cstdio>
#include <utility>

using qzl::resStr;

namespace {

[[noreturn]] void fail(int id, const QStringList &values = {})
{
    // Formats the resource string with the values and throws; every caller relies on it never
    // returning.
    throw ELiveUpdateError(qzl::formatS(resStr(id), values));
}

bool sodiumReady()
{
    // sodium_init runs once per process and the static keeps its result; a negative result makes
    // every later verification fail.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

QString withSlash(QString folder)
{
    // An empty folder stays empty instead of becoming "/".
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// One file-name component that cannot leave its folder.
bool isPlainFileName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0)) && !name.contains(QLatin1Char(':'));
}

ws::InstallerStarter &installerStarter()
{
    // Empty until SetInstallerStarter sets one; while it is empty, StartInstaller launches the
    // program itself.
    static ws::InstallerStarter starter;
    return starter;
}

// The start-up check limit in milliseconds; SetStartUpCheckLimit swaps it and StartUpCheckLimit
// reads it.
qint64 startUpCheckLimit = 5000;

} // namespace

// ---- signature and versions --------------------------------------------------------------------------

bool ParseUpdateSignature(const QByteArray &text, UpdateSignature &out, QString *error)
{
    // Accepts exactly twice as many hex digits as bytes, in either case: the 32-byte hash needs 64
    // characters and the 64-byte signature needs 128.
    auto hexField = [](const QString &value, int bytes, QByteArray &to) {
        if (value.size() != bytes * 2)
            return false;
        for (QChar c : value)
            if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
                return false;
        to = QByteArray::fromHex(value.toLatin1());
        return true;
    };
    // out starts empty, so nothing from an earlier call survives in it.
    out = UpdateSignature();
    bool haveVersion = false, haveSha = false, haveSignature = false;
    // Lines without '=' are skipped, and a repeated key overwrites the earlier one, so the last
    // such line decides.
    for (const QString &line : LiveUpdateCore::SplitLines(text)) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed();
        const QString value = line.mid(eq + 1).trimmed();
        if (key == QLatin1String("version")) {
            out.Version = value;
            haveVersion = !value.isEmpty();
        } else if (key == QLatin1String("sha256")) {
            haveSha = hexField(value, 32, out.Sha256);
        } else if (key == QLatin1String("signature")) {
            haveSignature = hexField(value, 64, out.Signature);
        }
    }
    if (haveVersion && haveSha && haveSignature)
        return true;
    if (error)
        *error = QStringLiteral("malformed signature file");
    return false;
}

bool VerifyUpdateSignature(const UpdateSignature &signature, const QByteArray &fileList,
                           const QByteArray &publicKey)
{
    // Wrong sizes are rejected before libsodium is called: the key must be
    // crypto_sign_PUBLICKEYBYTES long, the signature crypto_sign_BYTES long, and the hash 32
    // bytes.
    if (!sodiumReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        signature.Signature.size() != crypto_sign_BYTES || signature.Sha256.size() != 32)
        return false;
    // The verified message is built from the signed version, the archive hash and the exact list
    // bytes together.
    const QByteArray message = UpdateSignedMessage(signature.Version, signature.Sha256, fileList);
    return crypto_sign_verify_detached(
               reinterpret_cast<const unsigned char *>(signature.Signature.constData()),
               reinterpret_cast<const unsigned char *>(message.constData()), quint64(message.size()),
               reinterpret_cast<const unsigned char *>(publicKey.constData())) == 0;
}

int CompareVersions(const QString &a, const QString &b)
{
    auto parse = [](const QString &text, QList<qulonglong> &parts) {
        const QStringList fields = text.trimmed().split(QLatin1Char('.'));
        for (const QString &f : fields) {
            // At most 18 digits per field, which keeps toULongLong inside its range; an empty
            // field, as in "1..2", or a non-digit, as in "1a", makes the version unparseable.
            if (f.isEmpty() || f.size() > 18)
                return false;
            for (QChar c : f)
                if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                    return false;
            parts << f.toULongLong();
        }
        return true;
    };
    QList<qulonglong> x, y;
    if (!parse(a, x) || !parse(b, y))
        return -2;
    // Missing fields count as zero, so 1.2 equals 1.2.0, and the fields are compared as numbers,
    // so 1.10 is newer than 1.9.
    while (x.size() < y.size())
        x << 0;
    while (y.size() < x.size())
        y << 0;
    for (int i = 0; i < x.size(); ++i)
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    return 0;
}

// ---- the core ----------------------------------------------------------------------------------------

LiveUpdateCore::LiveUpdateCore()
{
    // The default clock counts milliseconds from its first call; the static timer is shared by
    // every core.
    hooks.clock = [] {
        static QElapsedTimer timer;
        if (!timer.isValid())
            timer.start();
        return timer.elapsed();
    };
    hooks.pause = [](int ms) { QThread::msleep(ulong(ms)); };
}

LiveUpdateCore::~LiveUpdateCore() = default;

void LiveUpdateCore::Log(const QString &text)
{
    if (hooks.addLogLine)
        hooks.addLogLine(text);
}

QStringList LiveUpdateCore::SplitLines(const QByteArray &bytes)
{
    QByteArray data = bytes;
    // A UTF-8 byte-order mark is dropped so it does not stick to the first line's key.
    if (data.startsWith("\xEF\xBB\xBF"))
        data.remove(0, 3);
    QString text = QString::fromUtf8(data);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // CR LF is replaced before lone CRs, so each CR LF counts as one break, not two.
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // A final line break ends the last line; it does not start another.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

bool LiveUpdateCore::DownloadUrlToFile(const QString &address, const QString &fileName, qint64 maxBytes,
                                       qint64 timeLimitMs)
{
    try {
        // Any exception from the download counts as a failure, and without a limit of its own the
        // download gets ArchiveTimeLimit.
        return ws::URLDownloadToFile(address, fileName, &Callback, maxBytes, nullptr,
                                     timeLimitMs > 0 ? timeLimitMs : ArchiveTimeLimit);
    } catch (...) {
        return false;
    }
}

bool LiveUpdateCore::DownloadBytes(const QString &address, QByteArray &bytes, qint64 timeLimitMs)
{
    bytes.clear();
    QString name;
    {
        // A unique name in the temporary folder; the download replaces it.
        QTemporaryFile slot(withSlash(TempDir) +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddhhmmsszzz")) +
                            QStringLiteral("-XXXXXX"));
        // The file outlives slot so its unique name stays taken until the download replaces it; it
        // is removed further down in every case.
        slot.setAutoRemove(false);
        if (!slot.open())
            return false;
        name = slot.fileName();
    }
    bool ok = false;
    try {
        // Text downloads are capped at kMaxTextDownload bytes and, unless a limit is passed, at
        // TextTimeLimit.
        ok = DownloadUrlToFile(address, name, ws::kMaxTextDownload,
                               timeLimitMs > 0 ? timeLimitMs : TextTimeLimit);
        if (ok) {
            QFile file(name);
            ok = file.open(QIODevice::ReadOnly);
            if (ok)
                bytes = file.readAll();
        }
    } catch (...) {
        ok = false;
    }
    QFile::remove(name);
    return ok;
}

bool LiveUpdateCore::DownloadTextList(const QString &address, QStringList &list, qint64 timeLimitMs)
{
    list.clear();
    QByteArray bytes;
    if (!DownloadBytes(address, bytes, timeLimitMs))
        return false;
    list = SplitLines(bytes);
    // An empty list counts as a failure, so a reply with no lines does not pass as a list.
    return !list.isEmpty();
}

void LiveUpdateCore::Visit(const QString &address, qint64 waitMs)
{
    const qint64 started = hooks.clock();
    // However quickly VisitAddress returns, the loop below keeps pumping messages every 20 ms
    // until waitMs has passed by the hooks' clock.
    ws::VisitAddress(address, hooks.processMessages, waitMs);
    // The identifier page gets its time (two seconds when the check has them), as a browser would take
    // to load it.
    while (hooks.clock() - started < waitMs) {
        if (hooks.processMessages)
            hooks.processMessages();
        hooks.pause(20);
    }
}

void LiveUpdateCore::CheckInstallList(const QStringList &install, const QString &folder)
{
    // The first entry is the archive line and is not checked; the reported number counts from one,
    // so install[1] is reported as 2.
    for (int i = 1; i < install.size(); ++i) {
        const QString why = qzl::installer::checkInstallLine(install[i], folder, ProgramDir);
        if (!why.isEmpty())
            fail(ws::rsUpdateBadInstallLine, {QString::number(i + 1), install[i], why});
    }
}

void LiveUpdateCore::Discard(const QString &archive, const QString &folder)
{
    // A link at the archive's name is removed as a link; a folder at that name is left alone.
    if (QFileInfo(archive).isFile() || QFileInfo(archive).isSymLink())
        QFile::remove(archive);
    const QFileInfo unpacked(folder);
    if (unpacked.isSymLink())
        QFile::remove(folder);
    else if (unpacked.isDir())
        QDir(folder).removeRecursively();
}

QStringList LiveUpdateCore::Bases() const
{
    QStringList bases;
    for (const QString &root : MirrorRoots)
        if (!root.trimmed().isEmpty())
            bases << root + ProductFolder + QLatin1Char('/');
    return bases;
}

void LiveUpdateCore::ParseArchiveLine(const QString &line, QString &name, qint64 &size)
{
    const int comma = line.indexOf(QLatin1Char(','));
    // Without a comma the name is empty, which RunLiveUpdate later refuses.
    name = comma < 0 ? QString() : line.left(comma);
    const int from = comma + 1;
    const QString digits = line.mid(from, line.size() - from - 1);
    bool ok = false;
    size = digits.toLongLong(&ok);
    // An unreadable or negative size becomes 0, which RunLiveUpdate rejects as a bad size.
    if (!ok || size < 0)
        size = 0;
}

QString LiveUpdateCore::ExpandMacros(const QString &destination) const
{
    QString d = destination;
    const std::pair<const char *, QString> macros[] = {
        {"%WINDIR%", withSlash(WindowsDir)}, {"%SYSTEMDIR%", withSlash(SystemDir)},
        {"%USERTEMP%", withSlash(TempDir)},  {"%APPDIR%", withSlash(ProgramDir)},
        {"%ROOTDIR%", ProgramDrive},
    };
    for (const auto &[macro, value] : macros) {
        // Only the first occurrence of each macro is replaced, and the match is case-sensitive.
        const int at = d.indexOf(QLatin1String(macro));
        if (at >= 0)
            d.replace(at, int(qstrlen(macro)), value);
    }
    // The lists are written with Windows separators; here every separator is "/" and a doubled one
    // (a macro's trailing separator followed by the list's own) is reduced to one.
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Repeats until no doubled slash is left, so even three in a row end up as one.
    while (d.contains(QLatin1String("//")))
        d.replace(QLatin1String("//"), QLatin1String("/"));
    return d;
}

QString LiveUpdateCore::InstallLine(const QString &line) const
{
    const int first = line.indexOf(QLatin1Char(','));
    const QString name = first < 0 ? line : line.left(first);
    const QString rest = first < 0 ? QString() : line.mid(first + 1);
    const int second = rest.indexOf(QLatin1Char(','));
    const QString number = second < 0 ? rest : rest.left(second);
    const QString destination = second < 0 ? QString() : rest.mid(second + 1);
    bool ok = false;
    const int value = number.trimmed().toInt(&ok);
    // A non-numeric second field aborts the update and names the field. Otherwise the number is
    // rewritten without blanks: "a.dll, 2 ,%APPDIR%x" gives "a.dll,2," followed by the program
    // folder, "/" and x.
    if (!ok)
        fail(ws::rsNotValidInteger, {number});
    return name + QLatin1Char(',') + QString::number(value) + QLatin1Char(',') + ExpandMacros(destination);
}

QString LiveUpdateCore::DownloadFileList(QByteArray &bytes)
{
    QStringList bases;
    // The site that answered the version check comes first, then every mirror in order, each tried
    // under two names; the first non-empty list wins, and its address is returned.
    if (!SiteRoot.isEmpty())
        bases << SiteRoot + ProductFolder + QLatin1Char('/');
    bases << Bases();
    for (const QString &base : std::as_const(bases))
        for (const char *name : {"FileList.txt", "FileList"}) {
            const QString address = base + QLatin1String(name);
            if (DownloadBytes(address, bytes) && !SplitLines(bytes).isEmpty())
                return address;
        }
    return QString();
}

void LiveUpdateCore::CheckSignature(const QString &listAddress, const QByteArray &listBytes,
                                    QByteArray &sha256)
{
    QByteArray document;
    // The signature is fetched from next to the list that was actually downloaded: the same
    // address plus ".sig".
    if (!DownloadBytes(listAddress + QStringLiteral(".sig"), document))
        fail(ws::rsUpdateNotSigned, {QStringLiteral("no signature file")});
    UpdateSignature signature;
    QString error;
    if (!ParseUpdateSignature(document, signature, &error))
        fail(ws::rsUpdateNotSigned, {error});
    if (!VerifyUpdateSignature(signature, listBytes, PublicKey))
        fail(ws::rsUpdateNotSigned, {QStringLiteral("the signature does not match")});
    // The signed version is the one offered, so an older signed update cannot pass for a newer one.
    const QString offered = VersionLines.value(0).trimmed();
    if (CompareVersions(signature.Version, offered) != 0)
        fail(ws::rsUpdateVersionMismatch, {offered, signature.Version});
    // The hash is handed back only from a signature that verified, for checking the archive.
    sha256 = signature.Sha256;
}

void LiveUpdateCore::Unpack(const QString &archive, const QString &folder)
{
    // A folder left by an earlier run is never mixed into this update; a link in its place is removed
    // itself, so that nothing it points at is emptied.
    const QFileInfo old(folder);
    // When the old folder cannot be removed, the update aborts instead of unpacking over leftover
    // files.
    if (old.isSymLink() ? !QFile::remove(folder) : old.exists() && !QDir(folder).removeRecursively())
        fail(ws::rsUpdateUnpackFailed, {archive});
    std::unique_ptr<TnezpZip> own;
    // An injected Zip is used when set; otherwise a private TnezpZip is created and lives only for
    // this call.
    TZip *zip = Zip;
    if (!zip) {
        own = std::make_unique<TnezpZip>();
        zip = own.get();
    }
    zip->SetShowProgressDialog(false);
    zip->SetExtractFolder(folder);
    try {
        zip->OpenArchive(archive);
        zip->ExtractFiles();
    } catch (const std::exception &) {
        fail(ws::rsUpdateUnpackFailed, {archive});
    }
    // An extraction that leaves no folder also counts as a failure.
    if (!QFileInfo(folder).isDir())
        fail(ws::rsUpdateUnpackFailed, {archive});
}

int LiveUpdateCore::RunLiveUpdate()
{
    auto progressMaximum = [this](qint64 m) {
        if (hooks.setProgressMaximum)
            hooks.setProgressMaximum(m);
    };
    Log(QStringLiteral("Checking version ..."));
    progressMaximum(1);

    // Results from an earlier run are cleared, so a failed check leaves no site, version or folder
    // behind.
    SiteRoot.clear();
    VersionLines.clear();
    UnpackFolder.clear();
    // The whole check has its time limit, however many roots are slow or silent.
    const QDeadlineTimer checkDeadline(qMax<qint64>(1, CheckTimeLimit));
    for (const QString &root : MirrorRoots) {
        if (root.trimmed().isEmpty())
            continue;
        if (checkDeadline.hasExpired())
            break;
        const QString base = root + ProductFolder + QLatin1Char('/');
        // The installation id is percent-encoded into the query, and the visit gets at most two
        // seconds, never more than the check has left.
        Visit(base + QStringLiteral("qzlupdate.aspx?fileversion=") +
                  QString::fromLatin1(QUrl::toPercentEncoding(InstallationId)),
              qMin<qint64>(2000, checkDeadline.remainingTime()));
        bool found = false;
        for (const char *name : {"FileVersion.txt", "FileVersion"}) {
            const qint64 left = checkDeadline.remainingTime();
            if (left <= 0)
                break;
            // Each download gets only the time still left, so the last one cannot overrun the
            // whole check.
            if ((found = DownloadTextList(base + QLatin1String(name), VersionLines, left)))
                break;
        }
        if (found) {
            SiteRoot = root;
            break;
        }
    }
    // When no mirror answers, there is no update and no error: the result is 0.
    if (SiteRoot.isEmpty())
        return 0;
    Log(QStringLiteral("Site: %1").arg(SiteRoot.trimmed()));

    // Only a strictly newer offer goes on; an equal, older or unparseable version (CompareVersions
    // 0, -1 or -2) ends here with 0.
    if (CompareVersions(VersionLines.value(0).trimmed(), LocalVersion) != 1) {
        Log(QStringLiteral("Software is up-to-date!"));
        return 0;
    }

    // Without an askRequest hook the answer stays mrNo and nothing is downloaded, but showWindow
    // is still called.
    int result = mrNo;
    if (hooks.askRequest)
        result = hooks.askRequest(VersionLines.join(QLatin1Char('\n')), AutoUpdate);
    if (hooks.showWindow)
        hooks.showWindow();
    if (result != mrYes)
        return result;

    Log(QStringLiteral("Download filelist ..."));
    progressMaximum(1);
    QByteArray listBytes;
    const QString listAddress = DownloadFileList(listBytes);
    if (listAddress.isEmpty())
        fail(ws::rsUpdateFileListFailed);
    QByteArray sha256;
    // The list's signature is checked before any line of the list is used.
    CheckSignature(listAddress, listBytes, sha256);
    FileList = SplitLines(listBytes);

    QString archiveName;
    qint64 size = 0;
    // The first line names the archive and its size; a missing line gives an empty name, which
    // isPlainFileName refuses.
    ParseArchiveLine(FileList.value(0), archiveName, size);
    archiveName = archiveName.trimmed();
    if (!isPlainFileName(archiveName))
        fail(ws::rsUpdateBadArchiveName, {archiveName});
    // The signed size caps the download.
    if (size <= 0 || size > ws::kMaxArchiveDownload)
        fail(ws::rsUpdateBadArchiveSize, {archiveName});
    Log(QStringLiteral("Download \"%1\" ...").arg(archiveName));
    progressMaximum(size);

    const QString archive = withSlash(TempDir) + archiveName;
    // The download replaces what it finds under the name: a link there would have it written through to
    // the link's target.
    if (QFileInfo(archive).isSymLink() && !QFile::remove(archive))
        fail(ws::rsUpdateArchiveFailed, {archiveName});
    QStringList bases;
    // The answering site is tried first, then every mirror; the listed size caps the bytes of each
    // download.
    bases << SiteRoot + ProductFolder + QLatin1Char('/') << Bases();
    bool downloaded = false;
    for (const QString &base : std::as_const(bases))
        if ((downloaded = DownloadUrlToFile(base + archiveName, archive, size)))
            break;
    if (!downloaded)
        fail(ws::rsUpdateArchiveFailed, {archiveName});
    const QString folder = archive + QStringLiteral(".dir");
    // Any failure in this block removes both the archive and the unpacked folder, then rethrows to
    // the caller.
    try {
        // The archive must hash to the signed SHA-256 before anything is unpacked.
        if (FileSha256(archive) != sha256)
            fail(ws::rsUpdateArchiveDamaged, {archiveName});
        Unpack(archive, folder);
        // The installer needs only the unpacked files.
        QFile::remove(archive);

        QStringList install;
        install << FileList.value(0);
        const int count = int(FileList.size());
        // The progress log counts entries from 1 to count - 1, leaving out the archive line; each
        // entry is rewritten with its macros expanded.
        for (int i = 1; i < count; ++i) {
            const QString name = FileList[i].section(QLatin1Char(','), 0, 0);
            Log(QStringLiteral("Process %1 of %2 \"%3\" ...").arg(i).arg(count - 1).arg(name));
            install << InstallLine(FileList[i]);
        }
        // From here on FileList holds the expanded lines, the same ones written for the installer.
        FileList = install;
        // The lines are checked after expansion, against both the unpacked folder and the program
        // folder.
        CheckInstallList(install, folder);

        const QString listFile = folder + QStringLiteral("/FileList");
        QByteArray text;
        for (const QString &line : std::as_const(install))
            text += line.toUtf8() + '\n';
        // A non-empty error text from the write aborts the update, and the catch below removes
        // both the archive and the folder.
        const QString listError = qzl::writeFileAtomically(listFile, text);
        if (!listError.isEmpty())
            fail(ws::rsUpdateInstallListFailed, {listFile, listError});
    } catch (...) {
        Discard(archive, folder);
        throw;
    }
    // UnpackFolder is set only after every step has succeeded.
    UnpackFolder = folder;
    Log(QStringLiteral("Download Complete!"));
    return result;
}

// ---- the installer -----------------------------------------------------------------------------------

namespace ws {

InstallerStarter SetInstallerStarter(InstallerStarter starter)
{
    // The previous starter is returned so that it can be put back later.
    InstallerStarter previous = std::move(installerStarter());
    installerStarter() = std::move(starter);
    return previous;
}

qint64 SetStartUpCheckLimit(qint64 ms)
{
    // Returns the old limit in milliseconds and stores the new one.
    return std::exchange(startUpCheckLimit, ms);
}

qint64 StartUpCheckLimit()
{
    return startUpCheckLimit;
}

bool StartInstaller(const QString &program, const QStringList &arguments)
{
    // A set starter replaces the launch entirely, skipping the file checks below.
    if (installerStarter())
        return installerStarter()(program, arguments);
    const QFileInfo info(program);
    // Only an existing regular file that is executable is started; anything else returns false.
    if (!info.isFile() || !info.isExecutable())
        return false;
    // The arguments go as they are: no command line is built or split again. The catalogue file, its
    // locks and every other descriptor stay with this process.
    return qzl::startDetachedClean(program, arguments);
}

void FinishInterruptedInstall()
{
    // Recovery works on the canonical program folder, so a link to that folder names the same
    // install.
    const qzl::installer::RecoveryResult r =
        qzl::installer::recoverInstall(QFileInfo(qzl::programDir()).canonicalFilePath());
    // A recovery error is reported, and the unpacked update is kept; an install that was found but
    // not completed is reported as taken back.
    if (!r.error.isEmpty())
        qzl::installer::appendToReport(r.error + QStringLiteral("; the update was not installed"));
    else if (r.found && !r.completed)
        qzl::installer::appendToReport(
            QStringLiteral("the installer was stopped before every file was in place; the program files "
                           "were put back as they were"));
    // Finished or taken back, the unpacked update is used up, as after an install that ran to its end.
    if (r.found && r.error.isEmpty())
        qzl::installer::removeUnpackFolder(r.unpackFolder);
}

void ShowInstallerReport()
{
    const QString name = qzl::installer::reportFileName();
    QFile report(name);
    // A missing or unreadable report shows nothing.
    if (!report.exists() || !report.open(QIODevice::ReadOnly))
        return;
    // At most 64 KiB of the report is read.
    const QString why = QString::fromUtf8(report.read(64 * 1024)).trimmed();
    report.close();
    // The report is removed after reading, so it is shown only once.
    QFile::remove(name);
    // A report holding only blanks is removed without showing a message.
    if (why.isEmpty())
        return;
    qzl::showErrorBox(qzl::formatS(resStr(rsUpdateNotInstalled), {why}));
}

} // namespace ws
