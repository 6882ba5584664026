#pragma once
// Downloads over HTTP(S) through libcurl, and the progress callback object that moves the live-update
// window's progress bar while a download runs.
#include <QString>

#include <functional>

// Receives the progress of a download and hands it to the current live-update window.
class TBindStatusCallback
{
public:
    using ProgressTarget = std::function<void(qint64 bytes)>;

    // The live-update window's SetProgress; an empty target drops the notifications.
    void SetCurrent(ProgressTarget target) { m_target = std::move(target); }

    // Bytes received so far and the expected total (0 when the server did not say); always 0 (go on).
    int OnProgress(qint64 progress, qint64 maximum, quint32 status, const QString &text);

private:
    ProgressTarget m_target;
};

namespace ws {

// The largest body a text download may have, and the largest archive.
inline constexpr qint64 kMaxTextDownload = 1 << 20;
inline constexpr qint64 kMaxArchiveDownload = qint64(1) << 31;

// The longest a download may take, unless the caller gives its own limit.
inline constexpr qint64 kDownloadTimeLimitMs = 3600000;

// Downloads `address` (http or https only) into `fileName`. The file is replaced only by a complete
// body of a successful answer that came within `timeLimitMs`; on failure nothing is left at that name
// and `error` (when given) says why. Progress goes to `callback` (may be null), whose target may
// process events.
bool URLDownloadToFile(const QString &address, const QString &fileName, TBindStatusCallback *callback,
                       qint64 maxBytes = kMaxArchiveDownload, QString *error = nullptr,
                       qint64 timeLimitMs = kDownloadTimeLimitMs);

// Requests `address` and throws the answer away (errors are ignored), giving up after `timeLimitMs`;
// `progress` is called while it runs, so the caller can let events through.
void VisitAddress(const QString &address, const std::function<void()> &progress, qint64 timeLimitMs);

} // namespace ws
