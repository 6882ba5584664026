#pragma once
// A local user of its own for a test that needs "another user" (root only): made with useradd, its home
// a fresh folder outside the test's scratch folder (which only the test's user may enter), removed with
// its home when the object goes.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <atomic>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

namespace qzl::test {

class TestUser
{
public:
    // Whether a user can be made here: root, with useradd and userdel.
    static bool possible()
    {
        return ::geteuid() == 0 && !tool("useradd").isEmpty() && !tool("userdel").isEmpty();
    }

    TestUser()
    {
        static std::atomic<int> counter{0};
        name = QStringLiteral("qzlt%1x%2").arg(::getpid()).arg(++counter);
        QByteArray tmpl = QFile::encodeName(QDir::tempPath()) + "/qzl-test-user-XXXXXX";
        if (!::mkdtemp(tmpl.data()))
            return;
        home = QFile::decodeName(tmpl);
        // useradd waits for the user database's lock, which another test may hold a moment.
        for (int attempt = 0; attempt < 20 && uid == uid_t(-1); ++attempt) {
            QProcess::execute(tool("useradd"), {"--no-create-home", "--home-dir", home, "--shell",
                                                "/usr/sbin/nologin", "--user-group", name});
            if (const passwd *p = ::getpwnam(QFile::encodeName(name).constData())) {
                uid = p->pw_uid;
                gid = p->pw_gid;
            } else {
                ::usleep(100000);
            }
        }
        if (ok()) [[maybe_unused]]
            const int r = ::chown(tmpl.constData(), uid, gid);
    }
    ~TestUser()
    {
        if (ok())
            QProcess::execute(tool("userdel"), {name});
        if (!home.isEmpty())
            QDir(home).removeRecursively();
    }
    TestUser(const TestUser &) = delete;
    TestUser &operator=(const TestUser &) = delete;

    bool ok() const { return uid != uid_t(-1); }

    // A new folder of the user's own in its home.
    QString folder(const QString &hint) const
    {
        static std::atomic<int> counter{0};
        const QString dir = home + QStringLiteral("/%1-%2").arg(hint).arg(++counter);
        QDir().mkpath(dir);
        [[maybe_unused]] const int r = ::chown(QFile::encodeName(dir).constData(), uid, gid);
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return dir;
    }

    // Makes `process` run its program as this user, with no other group.
    void runAs(QProcess &process) const
    {
        const uid_t u = uid;
        const gid_t g = gid;
        process.setChildProcessModifier([u, g] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(g) != 0 || ::setuid(u) != 0)
                ::_exit(126);
        });
    }

    QString name, home;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);

private:
    static QString tool(const char *name)
    {
        return QStandardPaths::findExecutable(QLatin1String(name), {"/usr/sbin", "/sbin", "/usr/bin"});
    }
};

} // namespace qzl::test
