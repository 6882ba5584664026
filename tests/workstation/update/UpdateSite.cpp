#include "tests/workstation/update/UpdateSite.h"

#include "tests/support/TestEnv.h"
#include "workstation/ULiveUpdate.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>
#include <sodium.h>

LocalHttpServer::LocalHttpServer(const QString &folder) : m_process(std::make_unique<QProcess>())
{
    m_process->start(QStringLiteral("python3"),
                     {"-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", folder});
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
    m_process->kill();
    m_process->waitForFinished(5000);
}

QStringList LocalHttpServer::Requests()
{
    // The server writes its line after it answered: collect until it has been quiet for a moment.
    do
        m_log += m_process->readAllStandardError();
    while (m_process->waitForReadyRead(300));
    m_log += m_process->readAllStandardError();
    QStringList paths;
    static const QRegularExpression request(QStringLiteral("\"GET (\\S+) HTTP"));
    auto it = request.globalMatch(QString::fromUtf8(m_log));
    while (it.hasNext())
        paths << it.next().captured(1);
    return paths;
}

Publisher::Publisher()
{
    if (sodium_init() < 0)
        ADD_FAILURE() << "libsodium";
    m_public.resize(crypto_sign_PUBLICKEYBYTES);
    m_secret.resize(crypto_sign_SECRETKEYBYTES);
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_public.data()),
                        reinterpret_cast<unsigned char *>(m_secret.data()));
}

QByteArray Publisher::Sign(const QString &version, const QByteArray &sha256, const QByteArray &fileList) const
{
    const QByteArray message = UpdateSignedMessage(version, sha256, fileList);
    QByteArray signature(crypto_sign_BYTES, 0);
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()),
                         quint64(message.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return "version=" + version.toUtf8() + "\nsha256=" + sha256.toHex() + "\nsignature=" + signature.toHex() +
           "\n";
}

QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &files)
{
    const QString dir = qzl::test::freshDir(QStringLiteral("zip"));
    QStringList args{QStringLiteral("-q"), QStringLiteral("-j"), dir + QStringLiteral("/out.zip")};
    for (const auto &[name, content] : files)
        args << qzl::test::writeFile(dir + QStringLiteral("/in/") + name, content);
    QProcess zip;
    zip.start(QStringLiteral("zip"), args);
    if (!zip.waitForFinished(20000) || zip.exitCode() != 0)
        ADD_FAILURE() << "zip failed: " << zip.readAllStandardError().toStdString();
    return qzl::test::readFile(dir + QStringLiteral("/out.zip"));
}

QByteArray Sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}
