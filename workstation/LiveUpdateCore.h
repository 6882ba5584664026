#pragma once
// The live update: looks for a newer version on the update site, asks the user, downloads the file
// list with its signature and the archive, checks both, unpacks the archive into the temporary folder
// and writes the install list that the installer (qzl.autoagg) reads.
//
// LiveUpdateCore is the run without widgets; TFLiveUpdate (workstation/widgets/ULiveUpdate.h) is its
// window (log memo and progress bar).
#include "workstation/UBindStatusCallback.h"
#include "workstation/ULiveUpdateSignature.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class TZip;
class TnezpZip;

// The update site and the key its file lists are signed with. The ini section "Update" may name other
// roots ("Site1" to "Site4") and another key ("PublicKey", hex).
namespace UpdateSite {
inline constexpr const char *kSection = "Update";
inline constexpr const char *kRoots[4] = {
    "https://update.quarzel.example/",
    "https://update2.quarzel.example/",
    "https://mirror1.quarzel.example/update/",
    "https://mirror2.quarzel.example/update/",
};
// Ed25519 public key (hex) of the update publisher.
inline constexpr const char *kPublicKey = "a6a53ffb24c8d51cb89e845ab6c4819311e42030058804791a7d902b8acea9ef";
} // namespace UpdateSite

// A failure of the update with the text shown to the user.
class ELiveUpdateError : public std::runtime_error
{
public:
    explicit ELiveUpdateError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// The parsed signature document that accompanies a file list (see ULiveUpdateSignature.h).
struct UpdateSignature
{
    QString Version;
    QByteArray Sha256;    // 32 bytes
    QByteArray Signature; // 64 bytes
};

// Reads a signature document; false with `error` when it is malformed.
bool ParseUpdateSignature(const QByteArray &text, UpdateSignature &out, QString *error);
// Whether the signature is the publisher's (publicKey: 32 bytes) for this file list.
bool VerifyUpdateSignature(const UpdateSignature &signature, const QByteArray &fileList,
                           const QByteArray &publicKey);

// Versions are dot-separated numbers compared as numbers ("2.0.10.0" is above "2.0.9.0"); missing
// parts count as 0. -2 when either is not such a version.
int CompareVersions(const QString &a, const QString &b);

class LiveUpdateCore
{
public:
    // Modal results of the request dialog.
    static constexpr int mrYes = 6;
    static constexpr int mrNo = 7;

    LiveUpdateCore();
    ~LiveUpdateCore();

    // ---- set by the caller (folders end with "/")
    QString ProductFolder = QStringLiteral("QZL");
    QString LocalVersion;
    QString MirrorRoots[4];
    QString WindowsDir, SystemDir, TempDir, ProgramDir, ProgramDrive;
    QString InstallationId;
    QByteArray PublicKey;    // 32 bytes
    bool AutoUpdate = false; // in and out
    // Time limits in milliseconds: the whole version check (identifier pages and version files of all
    // roots), one text file (file list, signature), the archive.
    qint64 CheckTimeLimit = 5000;
    qint64 TextTimeLimit = 15000;
    qint64 ArchiveTimeLimit = 3600000;

    // ---- filled by the run
    QStringList VersionLines;
    QStringList FileList;
    QString UnpackFolder; // without a trailing "/"
    QString SiteRoot;

    // ---- what the window does for the run
    struct Hooks
    {
        std::function<void(const QString &)> addLogLine;
        std::function<void(qint64)> setProgressMaximum;
        std::function<void(qint64)> setProgress;
        std::function<void()> processMessages;
        // Shows the request dialog with the version text and the flag; returns its modal result.
        std::function<int(const QString &versionText, bool &autoUpdate)> askRequest;
        std::function<void()> showWindow;
        // Milliseconds of a monotonic clock, and a short pause while waiting.
        std::function<qint64()> clock;
        std::function<void(int ms)> pause;
    };
    Hooks hooks;
    // The progress callback of the downloads; its target is the window's SetProgress.
    TBindStatusCallback Callback;
    // The zip component that unpacks the archive (the window's); one of our own when not set.
    TZip *Zip = nullptr;

    // 0: nothing to do (no site answered in time, or its version is not newer); otherwise the request
    // dialog's result (6 Yes: downloaded, checked and unpacked, every install line checked; 7 No). A
    // failure after Yes throws ELiveUpdateError, and nothing is left for the installer: neither the
    // archive nor the unpack folder. After a success the archive is gone and the unpack folder waits
    // for the installer.
    int RunLiveUpdate();
    // One download within `timeLimitMs` (0: the archive's limit) of at most `maxBytes`.
    bool DownloadUrlToFile(const QString &address, const QString &fileName,
                           qint64 maxBytes = ws::kMaxArchiveDownload, qint64 timeLimitMs = 0);
    // Text downloads; a time limit of 0 is TextTimeLimit.
    bool DownloadTextList(const QString &address, QStringList &list, qint64 timeLimitMs = 0);
    // The same, keeping the exact bytes.
    bool DownloadBytes(const QString &address, QByteArray &bytes, qint64 timeLimitMs = 0);

    // Line 1 of the file list: the archive's name before the first comma; its size from after the comma
    // up to, not including, the line's last character (0 when that is not an integer).
    static void ParseArchiveLine(const QString &line, QString &name, qint64 &size);
    // A destination with its macros expanded and doubled separators reduced.
    QString ExpandMacros(const QString &destination) const;
    // A file-list line as the install list holds it; throws ELiveUpdateError when the number is not an
    // integer.
    QString InstallLine(const QString &line) const;

    // Text files as lines (CR LF, LF or CR; a leading UTF-8 BOM dropped).
    static QStringList SplitLines(const QByteArray &bytes);

private:
    void Log(const QString &text);
    void Visit(const QString &address, qint64 waitMs);
    void CheckInstallList(const QStringList &install, const QString &folder);
    void Discard(const QString &archive, const QString &folder);
    QString DownloadFileList(QByteArray &bytes);
    void CheckSignature(const QString &listAddress, const QByteArray &listBytes, QByteArray &sha256);
    void Unpack(const QString &archive, const QString &folder);
    QStringList Bases() const;
};

namespace ws {
// Starts the update installer (program, arguments) without waiting, with none of the program's
// descriptors but the standard three; false when it could not start.
using InstallerStarter = std::function<bool(const QString &program, const QStringList &arguments)>;
// Replaces the starter (tests); an empty function restores the real one. Returns the previous one.
InstallerStarter SetInstallerStarter(InstallerStarter starter);
bool StartInstaller(const QString &program, const QStringList &arguments);
// Shows, once, why the installer could not install the last update (its report file), as an error.
void ShowInstallerReport();
// Finishes or takes back an install the installer was stopped in (the program files are then all of
// one version); what could not be finished goes to the installer's report. Runs once the instance lock
// is held, before anything of the program folder is used.
void FinishInterruptedInstall();
// How long the start-up waits for the version check, in milliseconds (5000; a check the user asks for
// waits longer). Tests shorten it; returns the previous limit.
qint64 SetStartUpCheckLimit(qint64 ms);
qint64 StartUpCheckLimit();
} // namespace ws
