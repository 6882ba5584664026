#include "workstation/UBindStatusCallback.h"

#include "base/AtomicFile.h"
#include "foundation/Globals.h"

#include <QSaveFile>

#include <curl/curl.h>

#include <mutex>

int TBindStatusCallback::OnProgress(qint64 progress, qint64 maximum, quint32 status, const QString &text)
{
    (void)maximum;
    (void)status;
    (void)text;
    if (m_target)
        m_target(progress);
    return 0;
}

namespace ws {

namespace {

struct Transfer
{
    std::function<bool(const char *, size_t)> sink; // false stops the transfer
    std::function<void(qint64 now, qint64 total)> progress;
};

size_t writeBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    const size_t bytes = size * count;
    return t->sink(data, bytes) ? bytes : 0;
}

int transferInfo(void *user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    if (t->progress)
        t->progress(qint64(now), qint64(total));
    return 0;
}

// One GET; true when the server answered with success and the sink took the whole body.
bool get(const QString &address, Transfer &transfer, qint64 timeLimitMs, QString *error)
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL *curl = curl_easy_init();
    if (!curl) {
        if (error)
            *error = QStringLiteral("libcurl could not be initialised");
        return false;
    }
    char message[CURL_ERROR_SIZE] = {};
    const QByteArray url = address.toUtf8();
    const QByteArray agent = QByteArrayLiteral("qzl/") + qzl::GetAppVersion().toLatin1();
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    // Without it an error page would count as the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // The own machine is never reached through a proxy.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Every transfer ends within its limit, however slowly the server sends; one that trickles along
    // below a kilobyte a second for half a minute ends earlier.
    const long limit = long(qBound<qint64>(1, timeLimitMs, kDownloadTimeLimitMs));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, qMin(limit, 20000L));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, transferInfo);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = curl_easy_perform(curl);
    if (rc != CURLE_OK && error)
        *error = QString::fromUtf8(message[0] ? message : curl_easy_strerror(rc));
    curl_easy_cleanup(curl);
    return rc == CURLE_OK;
}

} // namespace

bool URLDownloadToFile(const QString &address, const QString &fileName, TBindStatusCallback *callback,
                       qint64 maxBytes, QString *error, qint64 timeLimitMs)
{
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    qint64 written = 0;
    bool tooLarge = false;
    Transfer transfer;
    transfer.sink = [&](const char *data, size_t bytes) {
        if (written + qint64(bytes) > maxBytes) {
            tooLarge = true;
            return false;
        }
        written += qint64(bytes);
        return file.write(data, qint64(bytes)) == qint64(bytes);
    };
    transfer.progress = [callback](qint64 now, qint64 total) {
        if (callback)
            callback->OnProgress(now, total, 0, QString());
    };
    const bool ok = get(address, transfer, timeLimitMs, error);
    if (!ok) {
        if (tooLarge && error)
            *error = QStringLiteral("the answer is larger than %1 bytes").arg(maxBytes);
        file.cancelWriting();
        return false;
    }
    const QString failure = qzl::commitSaveFile(file);
    if (!failure.isEmpty()) {
        if (error)
            *error = failure;
        return false;
    }
    return true;
}

void VisitAddress(const QString &address, const std::function<void()> &progress, qint64 timeLimitMs)
{
    qint64 received = 0;
    Transfer transfer;
    transfer.sink = [&](const char *, size_t bytes) {
        received += qint64(bytes);
        return received <= kMaxTextDownload;
    };
    transfer.progress = [&progress](qint64, qint64) {
        if (progress)
            progress();
    };
    if (timeLimitMs > 0)
        get(address, transfer, timeLimitMs, nullptr);
}

} // namespace ws
