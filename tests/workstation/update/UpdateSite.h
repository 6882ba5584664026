#pragma once
// A real update site for tests: python's http.server on 127.0.0.1 over a folder, a publisher with a
// key pair of its own, and zip archives made by the zip program.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>

class LocalHttpServer
{
public:
    struct Options
    {
        // Paths answered with a long body at 2 bytes a second.
        QStringList slowPaths;
        // When `afterPath` is requested, `file` (relative to the folder) is rewritten with `content`
        // before the answer goes out.
        QString afterPath, file;
        QByteArray content;
    };
    explicit LocalHttpServer(const QString &folder, const Options &options = {});
    ~LocalHttpServer();
    // "http://127.0.0.1:<port>/"
    QString Root() const { return m_root; }
    // The paths requested so far, in order ("/QZL/FileVersion.txt").
    QStringList Requests();

private:
    std::unique_ptr<QProcess> m_process;
    QString m_root;
    QByteArray m_log;
};

// An address where nothing listens.
inline const char *const kDeadRoot = "http://127.0.0.1:1/";

class Publisher
{
public:
    Publisher();
    QByteArray PublicKey() const { return m_public; }
    // The signature document for a file list.
    QByteArray Sign(const QString &version, const QByteArray &sha256, const QByteArray &fileList) const;

private:
    QByteArray m_public, m_secret;
};

// A zip archive of the given files (name, content), stored flat.
QByteArray MakeZip(const QList<QPair<QString, QByteArray>> &files);
QByteArray Sha256(const QByteArray &data);
