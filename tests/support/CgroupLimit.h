#pragma once
// This process in a cgroup of its own under one controller of the cgroup hierarchy (version 1's
// hierarchy of that controller, else version 2's, where this process's cgroup must delegate it), with
// limits written into it; back where it was when this goes. Root's way to limit itself where rlimits do
// not bind it (threads) or do not exist (memory that the system ends a process for).
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>

#include <unistd.h>

#include <utility>
#include <vector>

namespace qzl::test {

class CgroupLimit
{
public:
    struct Setting
    {
        QString v1File, v2File; // empty: not in that version
        QByteArray value;
        bool required = true; // else written where the file exists
    };

    // `controller`: "pids", "memory". `tag` names the cgroup: "qzl-<tag>-<pid>".
    CgroupLimit(const QByteArray &controller, const QString &tag, const std::vector<Setting> &settings)
    {
        bool v2 = false;
        home_ = homeOf(controller, &v2);
        if (home_.isEmpty()) {
            why_ = QStringLiteral("no %1 cgroup controller").arg(QString::fromLatin1(controller));
            return;
        }
        const QString mine = nameFor(home_, tag, ::getpid());
        if (!QDir().mkdir(mine)) {
            why_ = QStringLiteral("cannot make the cgroup ") + mine;
            return;
        }
        cgroup_ = mine;
        for (const Setting &s : settings) {
            const QString file = v2 ? s.v2File : s.v1File;
            if (file.isEmpty() || (!s.required && !QFileInfo::exists(cgroup_ + QLatin1Char('/') + file)))
                continue;
            if (!writeTo(cgroup_ + QLatin1Char('/') + file, s.value)) {
                why_ = QStringLiteral("the cgroup %1 does not take %2").arg(cgroup_, file);
                break;
            }
        }
        // Moving in is allowed past the limits; only what comes after is held to them.
        if (why_.isEmpty() &&
            !writeTo(cgroup_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid())))
            why_ = QStringLiteral("the cgroup ") + cgroup_ + QStringLiteral(" does not take this process");
        if (!why_.isEmpty()) {
            QDir().rmdir(cgroup_);
            cgroup_.clear();
        }
    }
    ~CgroupLimit()
    {
        if (cgroup_.isEmpty())
            return;
        writeTo(home_ + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
        QDir().rmdir(cgroup_);
    }
    CgroupLimit(const CgroupLimit &) = delete;
    CgroupLimit &operator=(const CgroupLimit &) = delete;

    // Empty once this process is in the cgroup; else why not.
    QString whyNot() const { return why_; }

    // The cgroup a process of this program that was ended inside it left behind.
    static void removeLeftOf(const QByteArray &controller, const QString &tag, qint64 pid)
    {
        const QString home = homeOf(controller, nullptr);
        if (!home.isEmpty())
            QDir().rmdir(nameFor(home, tag, pid));
    }

    static bool writeTo(const QString &path, const QByteArray &text)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
    }

private:
    static QString nameFor(const QString &home, const QString &tag, qint64 pid)
    {
        return home + QStringLiteral("/qzl-%1-%2").arg(tag).arg(pid);
    }

    // This process's cgroup under the controller.
    static QString homeOf(const QByteArray &controller, bool *v2)
    {
        QFile self(QStringLiteral("/proc/self/cgroup"));
        if (!self.open(QIODevice::ReadOnly))
            return QString();
        QString v1Path, v2Path;
        for (const QByteArray &line : self.readAll().split('\n')) {
            const QList<QByteArray> f = line.split(':');
            if (f.size() < 3)
                continue;
            if (f[1].split(',').contains(controller))
                v1Path = QString::fromLocal8Bit(f[2]);
            else if (f[0] == "0" && f[1].isEmpty())
                v2Path = QString::fromLocal8Bit(f[2]);
        }
        const QString v1Root = QStringLiteral("/sys/fs/cgroup/") + QString::fromLatin1(controller);
        if (!v1Path.isNull() && QFileInfo::exists(v1Root + QStringLiteral("/cgroup.procs"))) {
            if (v2)
                *v2 = false;
            return QDir::cleanPath(v1Root + v1Path);
        }
        if (!v2Path.isNull() && QFileInfo::exists(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"))) {
            if (v2)
                *v2 = true;
            return QDir::cleanPath(QStringLiteral("/sys/fs/cgroup") + v2Path);
        }
        return QString();
    }

    QString home_, cgroup_, why_;
};

} // namespace qzl::test
