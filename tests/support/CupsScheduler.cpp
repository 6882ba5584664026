/*
 * Runs a private cupsd for the tests and talks to it in two ways: through CUPS client programs
 * started by `run()`, and through IPP requests made with a libcups opened at run time. `shared()`
 * builds one scheduler per process. Its constructor makes a folder in /tmp, writes the two
 * configuration files there and calls `start()`, which forks and execs cupsd and then points
 * CUPS_SERVER and libcups at the folder's socket. The child's pid and the folder are kept at file
 * scope so that the atexit handler can end the child and remove the folder. `stop()` and `start()`
 * reuse that folder, so queues added earlier come back.
 */
#include "tests/support/CupsScheduler.h"

#include "tests/support/TestEnv.h"

#include "base/LateLibrary.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <cups/cups.h>

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace qzl::test {

namespace {

// The running cupsd child's pid, or 0 when there is none; `start()` does nothing while it is set
// and `stop()` does nothing while it is not.
pid_t g_cupsd = 0;

QString g_cupsDir; // the scheduler's folder, removed with it

// Runs at exit. The child is killed and reaped before its folder is removed recursively.
void stopScheduler()
{
    if (g_cupsd > 0) {
        ::kill(g_cupsd, SIGTERM);
        ::waitpid(g_cupsd, nullptr, 0);
        g_cupsd = 0;
    }
    if (!g_cupsDir.isEmpty())
        QDir(g_cupsDir).removeRecursively();
}

void writeText(const QString &path, const QString &text)
{
    QFile f(path);
    // Truncate replaces an earlier file's contents, for example the PPD text that `addQueue`
    // writes again for a queue of the same name.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text.toUtf8()) < 0)
        throw std::runtime_error("cannot write " + path.toStdString());
}

// The libcups the program opens, for what the tests ask the scheduler directly.
struct CupsApi
{
    decltype(&cupsSetServer) setServer = nullptr;
    decltype(&ippNewRequest) newRequest = nullptr;
    decltype(&ippAddString) addString = nullptr;
    decltype(&ippAddStrings) addStrings = nullptr;
    decltype(&cupsDoRequest) doRequest = nullptr;
    decltype(&ippFirstAttribute) firstAttribute = nullptr;
    decltype(&ippNextAttribute) nextAttribute = nullptr;
    decltype(&ippGetName) getName = nullptr;
    decltype(&ippGetGroupTag) getGroupTag = nullptr;
    decltype(&ippGetInteger) getInteger = nullptr;
    decltype(&ippAttributeString) attributeString = nullptr;
    decltype(&ippDelete) deleteIpp = nullptr;
    decltype(&cupsUser) user = nullptr;
};

const CupsApi &cupsApi()
{
    // A function-local static, so the library is opened and its symbols bound on the first call
    // only; later calls reuse the same table.
    static qzl::LateLibrary<CupsApi> cups(QStringLiteral("libcups.so.2"),
                                          [](qzl::SymbolBinder &bind, CupsApi &api) {
                                              bind("cupsSetServer", api.setServer);
                                              bind("ippNewRequest", api.newRequest);
                                              bind("ippAddString", api.addString);
                                              bind("ippAddStrings", api.addStrings);
                                              bind("cupsDoRequest", api.doRequest);
                                              bind("ippFirstAttribute", api.firstAttribute);
                                              bind("ippNextAttribute", api.nextAttribute);
                                              bind("ippGetName", api.getName);
                                              bind("ippGetGroupTag", api.getGroupTag);
                                              bind("ippGetInteger", api.getInteger);
                                              bind("ippAttributeString", api.attributeString);
                                              bind("ippDelete", api.deleteIpp);
                                              bind("cupsUser", api.user);
                                          });
    QString why;
    const CupsApi *api = cups.get(&why);
    // A library or symbol that could not be bound surfaces as std::runtime_error carrying the
    // reason that `get` gave.
    if (!api)
        throw std::runtime_error(why.toStdString());
    return *api;
}

} // namespace

QString CupsScheduler::genericPdfPpd()
{
    return QStringLiteral("/usr/share/ppd/cupsfilters/Generic-PDF_Printer-PDF.ppd");
}

CupsScheduler &CupsScheduler::shared()
{
    static CupsScheduler scheduler;
    return scheduler;
}

CupsScheduler::CupsScheduler()
{
    // The filters run as the scheduler's user "lp" when the tests run as root: they must reach the spool
    // and write the temporary folder, so those are open to others. The folder lies in /tmp itself, not
    // under TMPDIR, which may be a private folder (0700) the filters cannot pass.
    char pattern[] = "/tmp/qzl-cups-XXXXXX";
    // mkdtemp replaces the trailing XXXXXX in `pattern` in place, so afterwards `pattern` holds
    // the name of the folder it made.
    if (!::mkdtemp(pattern))
        throw std::runtime_error("cannot make a folder for the CUPS scheduler in /tmp");
    dir_ = QFile::decodeName(pattern);
    g_cupsDir = dir_;
    // Registered once, since the constructor runs only once through `shared()`.
    std::atexit(stopScheduler);
    for (const char *sub : {"conf", "spool", "cache", "state", "tmp", "log", "out"})
        QDir().mkpath(dir_ + QLatin1Char('/') + QLatin1String(sub));
    // Mode 0711: group and others may pass through the folder to reach its subfolders by name, but
    // may not list it.
    QFile::setPermissions(dir_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ExeOther |
                                    QFile::ExeGroup);
    ::chmod(QFile::encodeName(dir_ + QStringLiteral("/tmp")).constData(), 01777);

    // Listens only on the Unix socket given by `server()`. The web interface and browsing are off,
    // and every location and operation is open without authentication.
    writeText(dir_ + QStringLiteral("/conf/cupsd.conf"), QStringLiteral(R"(Listen %1
LogLevel info
WebInterface No
Browsing No
DefaultAuthType None
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
)")
                                                             .arg(server()));
    // Each path cupsd writes lies under the folder. `FileDevice Yes` lets queues use the file:
    // device URIs that `addQueue` gives them.
    writeText(dir_ + QStringLiteral("/conf/cups-files.conf"), QStringLiteral(R"(ServerRoot %1/conf
RequestRoot %1/spool
CacheDir %1/cache
StateDir %1/state
TempDir %1/tmp
AccessLog %1/log/access_log
ErrorLog %1/log/error_log
PageLog %1/log/page_log
Printcap %1/state/printcap
FileDevice Yes
)")
                                                                  .arg(dir_));

    start();
}

void CupsScheduler::start()
{
    if (g_cupsd > 0)
        return;
    const QByteArray conf = QFile::encodeName(dir_ + QStringLiteral("/conf/cupsd.conf"));
    const QByteArray files = QFile::encodeName(dir_ + QStringLiteral("/conf/cups-files.conf"));
    // Taken before the fork so the child can check its parent after prctl. A parent that ended
    // between fork and prctl would never send the death signal, and getppid would then differ.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The scheduler goes with the test process, however that ends.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
        ::execl("/usr/sbin/cupsd", "cupsd", "-f", "-c", conf.constData(), "-s", files.constData(),
                static_cast<char *>(nullptr));
        ::_exit(127);
    }
    // The variable is set for this process and the programs it starts, so that clients started
    // without `run()` also reach this socket.
    g_cupsd = pid;
    ::setenv("CUPS_SERVER", QFile::encodeName(server()).constData(), 1);
    // libcups keeps the server it read first; Qt may have talked to CUPS before. The program opens
    // libcups when it prints, and so does this: the same library, set once here.
    const CupsApi &api = cupsApi();
    api.setServer(QFile::encodeName(server()).constData());
    // Polls for up to 15 s until the socket file exists and `lpstat -r` reports the scheduler
    // running; on time-out the error log goes into the exception.
    const bool up = spinUntil(
        [&] {
            return QFile::exists(server()) && run(QStringLiteral("lpstat"), {QStringLiteral("-r")})
                                                  .contains(QLatin1String("is running"));
        },
        15000);
    if (!up)
        throw std::runtime_error("the CUPS scheduler did not start: " +
                                 readFile(dir_ + QStringLiteral("/log/error_log")).toStdString());
}

void CupsScheduler::stop()
{
    if (g_cupsd <= 0)
        return;
    ::kill(g_cupsd, SIGTERM);
    ::waitpid(g_cupsd, nullptr, 0);
    g_cupsd = 0;
}

QString CupsScheduler::run(const QString &program, const QStringList &args) const
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CUPS_SERVER"), server());
    p.setProcessEnvironment(env);
    p.start(program, args);
    // A program still running after 20 s yields empty text.
    if (!p.waitForFinished(20000))
        return QString();
    return QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
}

QString CupsScheduler::outputOf(const QString &name) const
{
    return dir_ + QStringLiteral("/out/") + name + QStringLiteral(".pdf");
}

QString CupsScheduler::addQueue(const QString &name, const QString &ppd)
{
    QString ppdFile = ppd;
    // Text is told apart from a path by its leading "*PPD-Adobe". For a queue "q", the text is
    // written to `<folder>/q.ppd`.
    if (ppd.startsWith(QLatin1String("*PPD-Adobe"))) {
        ppdFile = dir_ + QStringLiteral("/") + name + QStringLiteral(".ppd");
        writeText(ppdFile, ppd);
    }
    run(QStringLiteral("lpadmin"),
        {QStringLiteral("-p"), name, QStringLiteral("-E"), QStringLiteral("-v"),
         QStringLiteral("file://") + outputOf(name), QStringLiteral("-P"), ppdFile});
    run(QStringLiteral("cupsaccept"), {name});
    const QString state = run(QStringLiteral("lpstat"), {QStringLiteral("-a"), name});
    if (!state.contains(QLatin1String("accepting requests")))
        throw std::runtime_error("cannot add the print queue " + name.toStdString() + ": " +
                                 state.toStdString());
    return outputOf(name);
}

bool CupsScheduler::waitIdle(const QString &name, int ms) const
{
    return spinUntil(
        [&] {
            // `lpstat -o` lists the queue's jobs not yet done, so empty trimmed output means the
            // queue is idle.
            return run(QStringLiteral("lpstat"), {QStringLiteral("-o"), name}).trimmed().isEmpty();
        },
        ms);
}

int CupsScheduler::jobCount(const QString &name) const
{
    // `-W all` lists completed jobs as well as pending ones. Each non-empty output line counts as
    // one job, so two lines give 2.
    QStringList args{QStringLiteral("-W"), QStringLiteral("all"), QStringLiteral("-o")};
    if (!name.isEmpty())
        args << name;
    const QString all = run(QStringLiteral("lpstat"), args);
    return int(all.split(QLatin1Char('\n'), Qt::SkipEmptyParts).size());
}

namespace {

// The last job of the queue as the scheduler answers Get-Jobs now.
// Attributes of a response's jobs, each as text (values joined by ","); jobs come one after another,
// separated by an attribute without a name.
QList<QMap<QString, QString>> jobsOf(const CupsApi &api, ipp_t *response)
{
    QList<QMap<QString, QString>> jobs;
    QMap<QString, QString> job;
    for (ipp_attribute_t *a = api.firstAttribute(response); a; a = api.nextAttribute(response)) {
        const char *attribute = api.getName(a);
        // An attribute without a name separates one job's attributes from the next job's. The job
        // gathered so far is stored if it has any attributes.
        if (!attribute) {
            if (!job.isEmpty())
                jobs << job;
            job.clear();
            continue;
        }
        // Operation-group attributes, such as the charset and language, are skipped.
        if (api.getGroupTag(a) != IPP_TAG_JOB)
            continue;
        char text[2048];
        // ippAttributeString cuts the text to fit the 2048-byte buffer.
        api.attributeString(a, text, sizeof text);
        job.insert(QString::fromUtf8(attribute), QString::fromUtf8(text));
    }
    if (!job.isEmpty())
        jobs << job;
    return jobs;
}

// Builds a request naming its target by `uriName`, asking as the current libcups user, for a
// single requested attribute keyword.
ipp_t *jobRequest(const CupsApi &api, ipp_op_t operation, const char *uriName, const QByteArray &uri,
                  const char *attributes)
{
    ipp_t *request = api.newRequest(operation);
    api.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriName, nullptr, uri.constData());
    // The scheduler shows a job's private values (its name among them) to its owner only.
    api.addString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, api.user());
    const char *const wanted[] = {attributes};
    api.addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    return request;
}

} // namespace

QMap<QString, QString> CupsScheduler::lastJobAttributes(const QString &name) const
{
    const CupsApi &api = cupsApi();
    ipp_t *request = jobRequest(api, IPP_OP_GET_JOBS, "printer-uri",
                                "ipp://localhost/printers/" + name.toUtf8(), "job-id");
    api.addString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
    // cupsDoRequest frees the request it is given, so only the response is deleted here.
    ipp_t *response = api.doRequest(CUPS_HTTP_DEFAULT, request, "/");
    if (!response)
        return {};
    // The first request asks only for job-id, and the highest id wins: ids 3, 7 and 5 give 7. A
    // queue without jobs leaves 0, and job ids start at 1.
    int last = 0;
    for (const auto &job : jobsOf(api, response))
        last = std::max(last, job.value(QStringLiteral("job-id")).toInt());
    api.deleteIpp(response);
    if (last == 0)
        return {};
    // Asked for one job, the scheduler reads its attributes back from the job's file when it has let them
    // go (as it does soon after a job completes); asked for all jobs, it answers without them.
    response = api.doRequest(CUPS_HTTP_DEFAULT,
                             jobRequest(api, IPP_OP_GET_JOB_ATTRIBUTES, "job-uri",
                                        "ipp://localhost/jobs/" + QByteArray::number(last), "all"),
                             "/");
    if (!response)
        return {};
    const auto jobs = jobsOf(api, response);
    api.deleteIpp(response);
    // A response without a job group gives no entry, and `value(0)` then returns an empty map.
    return jobs.value(0);
}

} // namespace qzl::test
