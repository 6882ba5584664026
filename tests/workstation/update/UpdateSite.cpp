/*
 * Builds an update site for the update tests. A python3 http.server child process serves a folder
 * on a port it picks itself, and its request log on stderr tells the tests which paths were
 * fetched. A Publisher creates its own libsodium key pair and signs a file list together with a
 * version and an archive digest. MakeZip and Sha256 produce the archive and the raw digest that
 * such a signature covers.
 */
#include "tests/workstation/update/UpdateSite.h"

#include "tests/support/TestEnv.h"
#include "workstation/ULiveUpdateSignature.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

// The handler sends the folder's files as they are, with two extra behaviours set by the JSON
// options. A slow path announces a long body but sends only two bytes a second until the client
// disconnects. A request for afterPath first rewrites one file, so that later requests see
// different content. Binding port 0 lets the system choose a free port, and the banner reports it.
const char kServer[] = R"(
import http.server, json, os, sys, time
folder, options = sys.argv[1], json.loads(sys.argv[2])
class Handler(http.server.SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=folder, **kwargs)
    def do_GET(self):
        path = self.path.split('?')[0]
        if path in options['slow']:
            self.send_response(200)
            self.send_header('Content-Length', '1000000')
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b'12')
                    self.wfile.flush()
                    time.sleep(1)
            except Exception:
                return
        if path == options['afterPath']:
            with open(os.path.join(folder, options['file']), 'wb') as f:
                f.write(options['content'].encode('utf-8'))
        return super().do_GET()
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Handler)
server.daemon_threads = True
print('Serving HTTP on 127.0.0.1 port %d' % server.server_address[1], flush=True)
server.serve_forever()
)";

} // namespace

LocalHttpServer::LocalHttpServer(const QString &folder, const Options &options)
    : m_process(std::make_unique<QProcess>())
{
    // Options travel to python as one compact JSON argument; empty lists and strings turn both
    // extra behaviours off.
    const QJsonObject json{{"slow", QJsonArray::fromStringList(options.slowPaths)},
                           {"afterPath", options.afterPath},
                           {"file", options.file},
                           {"content", QString::fromUtf8(options.content)}};
    // The -u flag keeps python's output unbuffered, so the banner with the port arrives as soon as
    // the server listens.
    m_process->start(QStringLiteral("python3"),
                     {"-u", "-c", QString::fromLatin1(kServer), folder,
                      QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact))});
    // Output is gathered for up to 20 seconds until the port can be read from it. If it never can,
    // the test fails and Root() stays empty.
    QByteArray banner;
    const QRegularExpression port(QStringLiteral("port (\\d+)"));
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        m_process->waitForReadyRead(200);
        banner += m_process->readAllStandardOutput();
        const auto m = port.match(QString::fromUtf8(banner));
        if (m.hasMatch()) {
            m_root = QStringLiteral("http://127.0.0.1:%1/").arg(m.captured(1));
            return;
        }
    }
    ADD_FAILURE() << "the HTTP server did not start: " << banner.toStdString();
}

LocalHttpServer::~LocalHttpServer()
{
    // The server never stops by itself, so the process is killed and then given up to five seconds
    // to end.
    m_process->kill();
    m_process->waitForFinished(5000);
}

QStringList LocalHttpServer::Requests()
{
    // The server writes its line after it answered: collect until it has been quiet for a moment.
    do
        m_log += m_process->readAllStandardError();
    while (m_process->waitForReadyRead(300));
    // m_log grows across calls, so each call returns every path fetched since the server started,
    // not only the newest.
    m_log += m_process->readAllStandardError();
    QStringList paths;
    // Each request line the server logs holds the raw path, including any query. For example, "GET
    // /QZL/upd.zip HTTP/1.1" gives "/QZL/upd.zip".
    static const QRegularExpression request(QStringLiteral("\"GET (\\S+) HTTP"));
    auto it = request.globalMatch(QString::fromUtf8(m_log));
    while (it.hasNext())
        paths << it.next().captured(1);
    return paths;
}

Publisher::Publisher()
{
    // If libsodium fails to start, the test fails, but the key pair is still requested below.
    if (sodium_init() < 0)
        ADD_FAILURE() << "libsodium";
    m_public.resize(crypto_sign_PUBLICKEYBYTES);
    m_secret.resize(crypto_sign_SECRETKEYBYTES);
    // Each Publisher gets a fresh key pair, so only a site set up with this instance's PublicKey()
    // accepts its signatures.
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                        reinterpret_cast<unsigned char *>(m_secret.data()));
}

QByteArray Publisher::Sign(const QString &version, const QByteArray &sha256, const QByteArray &fileList) const
{
    // The signature is a detached Ed25519 signature over the message built from version, digest
    // and list. The result is the document that combines those with the signature.
    const QByteArray message = UpdateSignedMessage(version, sha256, fileList);
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return UpdateSignatureDocument(version, sha256, signature);
}

QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &files)
{
    // A fresh folder per archive keeps files from an earlier archive out of this one.
    const QString dir = qzl::test::freshDir(QStringLiteral("zip"));
    // Stored, not compressed: a whole program goes in quickly even on a busy machine.
    QStringList args{QStringLiteral("-q"), QStringLiteral("-j"), QStringLiteral("-0"),
                     dir + QStringLiteral("/out.zip")};
    // writeFile returns the path it wrote, so each input file becomes an argument of zip. With -j,
    // only the base names go into the archive.
    for (const auto &[name, content] : files)
        args << qzl::test::writeFile(dir + QStringLiteral("/in/") + name, content);
    QProcess zip;
    zip.start(QStringLiteral("zip"), args);
    // The archive is still read after a failure; the test has already been marked failed.
    if (!zip.waitForFinished(120000) || zip.exitCode() != 0)
        ADD_FAILURE() << "zip failed: " << zip.readAllStandardError().toStdString();
    return qzl::test::readFile(dir + QStringLiteral("/out.zip"));
}

QByteArray Sha256(const QByteArray &data)
{
    // Returns the 32 raw digest bytes, not hex text, which is what Sign expects.
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}
