#include "workstation/UBindStatusCallback.h"

#include "base/AtomicFile.h"
#include "base/LateLibrary.h"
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

// libcurl, opened at the first download: with what it depends on (TLS, Kerberos, LDAP, SSH ...) it
// would be the largest part of the program's start-up.
struct CurlApi
{
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    // Called through the pointer, curl's type-checking macro does not apply: every value passed
    // below has the type the option takes (long, a string, a callback, a pointer).
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
};

// The table with curl initialised once; null with the reason when the library cannot be used.
const CurlApi *curlApi(QString *error)
{
    static qzl::LateLibrary<CurlApi> library(QStringLiteral("libcurl.so.4"),
                                             [](qzl::SymbolBinder &bind, CurlApi &api) {
                                                 bind("curl_global_init", api.global_init);
                                                 bind("curl_easy_init", api.easy_init);
                                                 bind("curl_easy_setopt", api.easy_setopt);
                                                 bind("curl_easy_perform", api.easy_perform);
                                                 bind("curl_easy_strerror", api.easy_strerror);
                                                 bind("curl_easy_cleanup", api.easy_cleanup);
                                             });
    const CurlApi *api = library.get(error);
    if (api) {
        static std::once_flag once;
        std::call_once(once, [api] { api->global_init(CURL_GLOBAL_DEFAULT); });
    }
    return api;
}

// One GET; true when the server answered with success and the sink took the whole body.
bool get(const QString &address, Transfer &transfer, qint64 timeLimitMs, QString *error)
{
    QString why;
    const CurlApi *api = curlApi(&why);
    if (!api) {
        if (error)
            *error = why;
        return false;
    }
    CURL *curl = api->easy_init();
    if (!curl) {
        if (error)
            *error = QStringLiteral("libcurl could not be initialised");
        return false;
    }
    char message[CURL_ERROR_SIZE] = {};
    const QByteArray url = address.toUtf8();
    const QByteArray agent = QByteArrayLiteral("qzl/") + qzl::GetAppVersion().toLatin1();
    api->easy_setopt(curl, CURLOPT_URL, url.constData());
    api->easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    // Without it an error page would count as the file.
    api->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    api->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    api->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    api->easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
    // The own machine is never reached through a proxy.
    api->easy_setopt(curl, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    api->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Every transfer ends within its limit, however slowly the server sends; one that trickles along
    // below a kilobyte a second for half a minute ends earlier.
    const long limit = long(qBound<qint64>(1, timeLimitMs, kDownloadTimeLimitMs));
    api->easy_setopt(curl, CURLOPT_TIMEOUT_MS, limit);
    api->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, qMin(limit, 20000L));
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1024L);
    api->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 30L);
    api->easy_setopt(curl, CURLOPT_USERAGENT, agent.constData());
    api->easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeBody);
    api->easy_setopt(curl, CURLOPT_WRITEDATA, &transfer);
    api->easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, transferInfo);
    api->easy_setopt(curl, CURLOPT_XFERINFODATA, &transfer);
    api->easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    const CURLcode rc = api->easy_perform(curl);
    if (rc != CURLE_OK && error)
        *error = QString::fromUtf8(message[0] ? message : api->easy_strerror(rc));
    api->easy_cleanup(curl);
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
