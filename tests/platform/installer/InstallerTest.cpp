// The update installer over real folders: install lists applied or refused as a whole, and the
// qzl.autoagg program copied into a program folder of its own beside a stand-in program.
#include "base/ChildProcess.h"
#include "base/Folders.h"
#include "platform/installer/Installer.h"
#include "tests/support/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using qzl::installer::applyInstallList;
using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

// Every path below a folder with its content (links as "-> target").
QMap<QString, QByteArray> Snapshot(const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        files[path] = info.isSymLink() ? "-> " + QFile::encodeName(info.symLinkTarget())
                      : info.isFile()  ? readFile(path)
                                       : QByteArray("<dir>");
    }
    return files;
}

struct Update
{
    QString program = QDir(freshDir("program")).canonicalPath();
    QString unpack = QDir(freshDir("unpack")).canonicalPath();
    QString outside = QDir(freshDir("outside")).canonicalPath();

    Update()
    {
        writeFile(program + "/qzl", "old program");
        QFile::setPermissions(program + "/qzl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeFile(unpack + "/qzl", "new program");
        writeFile(unpack + "/tool.bin", "new tool");
    }
    void List(const QByteArray &lines) const { writeFile(unpack + "/FileList", "upd.zip,123;\n" + lines); }
};

} // namespace

TEST(Installer, AppliesTheListKeepingModesOfReplacedFiles)
{
    Update u;
    u.List(("qzl,1," + u.program + "\ntool.bin,0," + u.program + "/Plugins/x/\n").toUtf8());
    const auto r = applyInstallList(u.unpack, u.program);
    ASSERT_TRUE(r.ok) << r.error.toStdString();
    EXPECT_EQ(r.installed, (QStringList{u.program + "/qzl", u.program + "/Plugins/x/tool.bin"}));
    EXPECT_EQ(readFile(u.program + "/qzl"), "new program");
    EXPECT_TRUE(QFileInfo(u.program + "/qzl").isExecutable());
    EXPECT_EQ(readFile(u.program + "/Plugins/x/tool.bin"), "new tool");
    // No staging file is left behind.
    EXPECT_EQ(QDir(u.program).entryList(QDir::Files | QDir::Hidden), QStringList{"qzl"});
}

TEST(Installer, AListWithOneBadLineChangesNothing)
{
    Update u;
    QFile::link(u.outside, u.program + "/escape");
    QFile::link(u.outside + "/secret", u.unpack + "/linked.bin");
    struct Case
    {
        const char *why;
        QString line;
    } cases[] = {
        {"parent folder", "tool.bin,1," + u.program + "/../outside"},
        {"another folder", "tool.bin,1," + u.outside},
        {"relative folder", "tool.bin,1,Plugins"},
        {"through a link that leaves", "tool.bin,1," + u.program + "/escape/deeper"},
        {"name with a folder", "../outside/tool.bin,1," + u.program},
        {"name is a link", "linked.bin,1," + u.program},
        {"missing file", "absent.bin,1," + u.program},
        {"number not an integer", "tool.bin,x," + u.program},
        {"too few fields", "tool.bin," + u.program},
    };
    const auto before = Snapshot(u.program);
    const auto outsideBefore = Snapshot(u.outside);
    for (const Case &c : cases) {
        // A good line first: it must not be installed either.
        u.List(("qzl,1," + u.program + "\n" + c.line + "\n").toUtf8());
        const auto r = applyInstallList(u.unpack, u.program);
        EXPECT_FALSE(r.ok) << c.why;
        EXPECT_TRUE(r.error.contains("line 3")) << c.why << ": " << r.error.toStdString();
        EXPECT_EQ(Snapshot(u.program), before) << c.why;
        EXPECT_EQ(Snapshot(u.outside), outsideBefore) << c.why;
    }
}

TEST(Installer, AFailedRenamePutsBackEveryReplacedFileAndLeavesNoTrace)
{
    Update u;
    writeFile(u.program + "/keep.txt", "kept");
    // "tool.bin" is taken by a folder: the last rename fails after the others went through.
    writeFile(u.program + "/tool.bin/inside.txt", "inside");
    writeFile(u.unpack + "/new.bin", "new file");
    const auto before = Snapshot(u.program);
    u.List(
        ("qzl,1," + u.program + "\nnew.bin,1," + u.program + "/Plugins/deep\ntool.bin,1," + u.program + "\n")
            .toUtf8());
    const auto r = applyInstallList(u.unpack, u.program);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(u.program + "/tool.bin: cannot be replaced")) << r.error.toStdString();
    EXPECT_TRUE(r.installed.isEmpty());
    // The old program is back, the new file and its new folders are gone, nothing staged or kept.
    EXPECT_EQ(Snapshot(u.program), before);
}

namespace {

// Every entry below a folder by its path inside the folder, with its content and mode.
QMap<QString, QByteArray> Tree(const QString &folder)
{
    QMap<QString, QByteArray> tree;
    const auto files = Snapshot(folder);
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        tree[QDir(folder).relativeFilePath(it.key())] =
            it.value() + " mode " + QByteArray::number(int(QFileInfo(it.key()).permissions()), 16);
    return tree;
}

// An update that replaces two files, adds one in folders it makes, and leaves one file alone.
struct ThreeFiles : Update
{
    ThreeFiles()
    {
        writeFile(program + "/libold.so", "old library");
        writeFile(program + "/keep.txt", "kept");
        writeFile(unpack + "/libold.so", "new library");
        List(("qzl,1," + program + "\nlibold.so,1," + program + "\ntool.bin,0," + program + "/Plugins/x\n")
                 .toUtf8());
    }
};

// Runs the install in a process of its own, killed before its n-th change (0: never); returns the
// changes it announced.
QStringList RunProbe(const Update &u, int n, int *exitStatus = nullptr)
{
    QProcess p;
    p.start(QCoreApplication::applicationDirPath() + "/qzl_installer_probe",
            {u.unpack, u.program, QString::number(n)});
    EXPECT_TRUE(p.waitForFinished(30000));
    if (exitStatus)
        *exitStatus = p.exitStatus() == QProcess::CrashExit ? -1 : p.exitCode();
    return QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

// The installer killed before each of its changes, then the next start: the program folder holds
// every old file or every new one, and nothing of the install besides.
TEST(Installer, AnInstallKilledAtAnyPointIsFinishedOrTakenBackByTheNextStart)
{
    QMap<QString, QByteArray> oldTree, newTree;
    QStringList changes;
    {
        ThreeFiles u;
        oldTree = Tree(u.program);
        int status = 0;
        changes = RunProbe(u, 0, &status);
        ASSERT_EQ(status, 0);
        newTree = Tree(u.program);
        EXPECT_FALSE(QFileInfo::exists(qzl::installer::journalFileName(u.program)));
    }
    ASSERT_NE(oldTree, newTree);
    EXPECT_EQ(newTree.value("Plugins/x/tool.bin").left(8), "new tool");
    // The second journal says that every new file is complete: from there on the install is finished.
    const qsizetype replacing = changes.indexOf("journal", changes.indexOf("journal") + 1);
    ASSERT_GT(replacing, 0) << changes.join(' ').toStdString();
    EXPECT_EQ(changes.count("replace"), 3);
    for (int n = 1; n <= changes.size(); ++n) {
        SCOPED_TRACE(QStringLiteral("killed before change %1, %2").arg(n).arg(changes[n - 1]).toStdString());
        ThreeFiles u;
        int status = 0;
        RunProbe(u, n, &status);
        ASSERT_EQ(status, -1) << "killed";
        const qzl::installer::RecoveryResult r = qzl::installer::recoverInstall(u.program);
        EXPECT_TRUE(r.error.isEmpty()) << r.error.toStdString();
        EXPECT_EQ(r.completed, n > replacing + 1);
        // The start that recovers learns which unpacked update to remove.
        if (r.found)
            EXPECT_EQ(r.unpackFolder, u.unpack);
        EXPECT_EQ(Tree(u.program), n > replacing + 1 ? newTree : oldTree);
        // Nothing is left to do at a later start.
        EXPECT_FALSE(qzl::installer::recoverInstall(u.program).found);
    }
}

// After an interrupted install the unpacked update goes, but a journal names it: only a real folder in the
// temporary folder is removed, never anything else a journal could name.
TEST(Installer, OnlyAnUnpackedUpdateInTheTemporaryFolderIsRemoved)
{
    const QString temp = qzl::tempDir();
    const QString outside = freshDir("outside");
    writeFile(outside + "/keep.txt", "x");
    struct Case
    {
        const char *why;
        QString folder;
        bool removed;
    } cases[] = {
        {"an unpacked update", temp + "upd.zip.dir", true},
        {"a folder outside the temporary folder", outside, false},
        {"out of it through ..", temp + QDir(temp).relativeFilePath(outside), false},
        {"the temporary folder itself", temp, false},
        {"a link in it to another folder", temp + "link.dir", false},
    };
    writeFile(temp + "upd.zip.dir/FileList", "upd.zip,1;\n");
    ASSERT_TRUE(QFile::link(outside, temp + "link.dir"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(qzl::installer::removeUnpackFolder(c.folder), c.removed);
    }
    EXPECT_FALSE(QFileInfo::exists(temp + "upd.zip.dir"));
    EXPECT_TRUE(QFileInfo::exists(outside + "/keep.txt"));
    EXPECT_TRUE(QFileInfo(temp).isDir());
    QFile::remove(temp + "link.dir");
}

// A replace that fails half-way (a new file went missing before its turn) puts every replaced file
// back; so does the next start when the taking back itself is interrupted.
TEST(Installer, AReplaceThatFailsHalfWayIsTakenBack)
{
    ThreeFiles u;
    const auto before = Tree(u.program);
    int replaces = 0;
    const auto r = applyInstallList(u.unpack, u.program, [&](const QString &change) {
        if (change == "replace" && ++replaces == 2)
            for (const QString &name : QDir(u.program).entryList({".qzl-new-1"}, QDir::Files | QDir::Hidden))
                QFile::remove(u.program + "/" + name);
    });
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.startsWith(u.program + "/libold.so: cannot be replaced")) << r.error.toStdString();
    EXPECT_TRUE(r.installed.isEmpty());
    EXPECT_EQ(Tree(u.program), before);
}

// The report is written only as a plain file of this user: never through a link put in its place.
TEST(Installer, TheReportIsNeverWrittenThroughALink)
{
    const QString report = qzl::installer::reportFileName();
    QFile::remove(report);
    const QString elsewhere = writeFile(freshDir("elsewhere") + "/victim", "victim");
    ASSERT_TRUE(QFile::link(elsewhere, report));
    EXPECT_FALSE(qzl::installer::appendToReport("why"));
    EXPECT_EQ(readFile(elsewhere), "victim");
    QFile::remove(report);
    EXPECT_TRUE(qzl::installer::appendToReport("why"));
    EXPECT_TRUE(qzl::installer::appendToReport("and why"));
    EXPECT_EQ(readFile(report), "why\nand why\n");
    QFile::remove(report);
}

TEST(Installer, StartsProgramsWithNoneOfItsDescriptors)
{
    const QString folder = freshDir("fds");
    const QString leaked = writeFile(folder + "/catalogue.dat", "data");
    // Opened the way a library opens its files: without close-on-exec.
    const int fd = ::open(QFile::encodeName(leaked).constData(), O_RDWR);
    ASSERT_GE(fd, 3);
    const QString out = folder + "/fds.txt";
    QString error;
    ASSERT_TRUE(qzl::startDetachedClean(
        "/usr/bin/python3",
        {"-c",
         "import os,sys\nfds=[f for f in os.listdir('/proc/self/fd') if int(f)>2]\n"
         "names=[]\nfor f in fds:\n  try: names.append(f+' '+os.readlink('/proc/self/fd/'+f))\n"
         "  except OSError: pass\nopen(sys.argv[1]+'.tmp','w').write('\\n'.join(names)+'\\n')\n"
         "os.rename(sys.argv[1]+'.tmp',sys.argv[1])\n",
         out},
        &error))
        << error.toStdString();
    for (int i = 0; i < 400 && !QFileInfo::exists(out); ++i)
        QProcess::execute("sleep", {"0.05"});
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(out));
    const QString seen = QString::fromUtf8(readFile(out));
    EXPECT_FALSE(seen.contains("catalogue.dat")) << seen.toStdString();
    // Only the listing's own descriptor is open above standard error.
    EXPECT_LE(seen.trimmed().split('\n', Qt::SkipEmptyParts).size(), 1) << seen.toStdString();

    EXPECT_FALSE(qzl::startDetachedClean(folder + "/missing", {}, &error));
    EXPECT_FALSE(error.isEmpty());
}

namespace {

// qzl.autoagg in a program folder of its own, beside a stand-in "qzl" that notes its start.
struct Station
{
    QString program = QDir(freshDir("station")).canonicalPath();
    QString unpack = qzl::tempDir() + "upd.zip.dir";
    QString marker = freshDir("marker") + "/started";

    Station()
    {
        EXPECT_TRUE(
            QFile::copy(QCoreApplication::applicationDirPath() + "/qzl.autoagg", program + "/qzl.autoagg"));
        writeFile(program + "/qzl", MarkerScript("old"));
        QFile::setPermissions(program + "/qzl", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(unpack).removeRecursively();
        writeFile(unpack + "/qzl", MarkerScript("new"));
        writeFile(unpack + "/FileList", ("upd.zip,10;\nqzl,1," + program + "/\n").toUtf8());
    }

    // A program that leaves "<word> <its path>" in the marker, written under another name and renamed:
    // once the marker exists, it is whole.
    QByteArray MarkerScript(const QString &word) const
    {
        const QString part = marker + ".part";
        return QStringLiteral("#!/bin/sh\necho \"%1 $0\" > '%2' && mv '%2' '%3'\n")
            .arg(word, part, marker)
            .toUtf8();
    }

    std::unique_ptr<QProcess> Start(const QStringList &args) const
    {
        auto p = std::make_unique<QProcess>();
        p->start(program + "/qzl.autoagg", args);
        EXPECT_TRUE(p->waitForStarted());
        return p;
    }
    QString Marker() const { return QString::fromUtf8(readFile(marker)).trimmed(); }
    bool WaitForMarker() const
    {
        for (int i = 0; i < 200 && !QFileInfo::exists(marker); ++i)
            QProcess::execute("sleep", {"0.05"});
        return QFileInfo::exists(marker);
    }
};

} // namespace

TEST(InstallerProgram, WaitsForTheProgramToEndInstallsAndStartsIt)
{
    Station s;
    // The workstation still runs: it holds its single-instance lock.
    const qzl::RuntimeDir runtime = qzl::runtimeDir();
    ASSERT_TRUE(runtime.ok());
    // A child process takes the lock and keeps it until its pipe closes.
    int locked[2], release[2];
    ASSERT_EQ(::pipe2(locked, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0); // no other child may keep it open
    const QByteArray lockFile = QFile::encodeName(runtime.path + "/QZL20.lock");
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        ::close(locked[0]);
        ::close(release[1]);
        const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
            ::_exit(1);
        (void)!::write(locked[1], "y", 1);
        char c;
        while (::read(release[0], &c, 1) > 0) {
        }
        ::_exit(0);
    }
    ::close(locked[1]);
    ::close(release[0]);
    char c = 0;
    ASSERT_EQ(::read(locked[0], &c, 1), 1);
    ::close(locked[0]);

    auto p = s.Start({s.program + "/qzl", s.unpack, "12"});
    EXPECT_FALSE(p->waitForFinished(700)); // still waiting
    EXPECT_TRUE(readFile(s.program + "/qzl").contains("old"));
    EXPECT_FALSE(QFileInfo::exists(s.marker));

    ::close(release[1]); // the workstation ends
    int status = 0;
    ::waitpid(holder, &status, 0);
    ASSERT_TRUE(p->waitForFinished(20000));
    ASSERT_TRUE(s.WaitForMarker()) << p->readAllStandardError().toStdString();
    EXPECT_EQ(s.Marker(), "new " + s.program + "/qzl"); // installed, then started again
    // The unpacked update is used up; nothing is reported.
    EXPECT_FALSE(QFileInfo::exists(s.unpack));
    EXPECT_FALSE(QFileInfo::exists(qzl::installer::reportFileName()));
}

// An installer that gives up waiting for the program to end installs nothing and leaves no unpacked
// update in the temporary folder, unless a later download made that folder again meanwhile. Here it gives
// up as the lock cannot be taken any more (its file became a folder); when the program does not end in
// time it gives up the same way.
TEST(InstallerProgram, AnInstallGivenUpLeavesNoUnpackedUpdate)
{
    const qzl::RuntimeDir runtime = qzl::runtimeDir();
    ASSERT_TRUE(runtime.ok());
    const QString lockFile = runtime.path + "/QZL20.lock";
    const QByteArray lockName = QFile::encodeName(lockFile);
    for (const bool remade : {false, true}) {
        SCOPED_TRACE(remade ? "made again by a later download" : "as the program left it");
        Station s;
        // The workstation still runs: a child holds its lock until its pipe closes.
        int locked[2], release[2];
        ASSERT_EQ(::pipe2(locked, O_CLOEXEC), 0);
        ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
        const pid_t holder = ::fork();
        ASSERT_GE(holder, 0);
        if (holder == 0) {
            ::close(locked[0]);
            ::close(release[1]);
            const int fd = ::open(lockName.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0)
                ::_exit(1);
            (void)!::write(locked[1], "y", 1);
            char c;
            while (::read(release[0], &c, 1) > 0) {
            }
            ::_exit(0);
        }
        ::close(locked[1]);
        ::close(release[0]);
        char c = 0;
        ASSERT_EQ(::read(locked[0], &c, 1), 1);
        ::close(locked[0]);

        auto p = s.Start({s.program + "/qzl", s.unpack, "12"});
        EXPECT_FALSE(p->waitForFinished(700)); // waiting for the program to end
        if (remade) {
            ASSERT_TRUE(QDir(s.unpack).removeRecursively());
            writeFile(s.unpack + "/qzl", s.MarkerScript("newer"));
        }
        ASSERT_TRUE(QFile::remove(lockFile));
        ASSERT_TRUE(QDir().mkdir(lockFile));
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitCode(), 1);
        EXPECT_EQ(QFileInfo::exists(s.unpack), remade);
        EXPECT_TRUE(readFile(s.program + "/qzl").contains("old"));
        EXPECT_FALSE(QString::fromUtf8(readFile(qzl::installer::reportFileName())).isEmpty());

        ::close(release[1]);
        int status = 0;
        ::waitpid(holder, &status, 0);
        QDir().rmdir(lockFile);
        QFile::remove(qzl::installer::reportFileName());
    }
}

TEST(InstallerProgram, RefusedUpdatesStillStartTheProgramAsItWas)
{
    struct Case
    {
        const char *why;
        std::function<QStringList(Station &)> args;
        bool restarts;
    } cases[] = {
        {"unpack folder outside the temporary folder",
         [](Station &s) {
             const QString elsewhere = freshDir("elsewhere");
             QDir().rename(s.unpack, elsewhere + "/u");
             return QStringList{s.program + "/qzl", elsewhere + "/u", "12"};
         },
         true},
        {"destination outside the program folder",
         [](Station &s) {
             writeFile(s.unpack + "/FileList", ("upd.zip,10;\nqzl,1," + freshDir("x") + "\n").toUtf8());
             return QStringList{s.program + "/qzl", s.unpack, "12"};
         },
         true},
        {"program not beside the installer",
         [](Station &s) {
             const QString other = writeFile(freshDir("other") + "/qzl", "#!/bin/sh\n");
             QFile::setPermissions(other, QFile::ReadOwner | QFile::ExeOwner);
             return QStringList{other, s.unpack, "12"};
         },
         false},
        {"no window handle",
         [](Station &s) {
             return QStringList{s.program + "/qzl", s.unpack, "none"};
         },
         false},
    };
    for (const Case &c : cases) {
        Station s;
        QFile::remove(qzl::installer::reportFileName());
        auto p = s.Start(c.args(s));
        ASSERT_TRUE(p->waitForFinished(20000)) << c.why;
        const QString errors = QString::fromLocal8Bit(p->readAllStandardError());
        EXPECT_TRUE(errors.startsWith("qzl.autoagg: ")) << c.why << ": " << errors.toStdString();
        // The program shows the reason at its next start.
        const QString report = QString::fromUtf8(readFile(qzl::installer::reportFileName())).trimmed();
        EXPECT_TRUE(errors.contains(report) && !report.isEmpty()) << c.why << ": " << report.toStdString();
        if (c.restarts) {
            ASSERT_TRUE(s.WaitForMarker()) << c.why;
            EXPECT_EQ(s.Marker(), "old " + s.program + "/qzl") << c.why;
        } else {
            EXPECT_EQ(p->exitCode(), 1) << c.why;
            EXPECT_FALSE(QFileInfo::exists(s.marker)) << c.why;
        }
        EXPECT_TRUE(readFile(s.program + "/qzl").contains("old")) << c.why;
    }
}

// The installer program finishes an install it was killed in before it begins the next one; until
// then, no other install is made over it.
TEST(InstallerProgram, FinishesAnInterruptedInstallBeforeTheNext)
{
    auto twoFiles = [](Update &u) {
        writeFile(u.unpack + "/extra.bin", "extra");
        u.List(("qzl,1," + u.program + "\nextra.bin,1," + u.program + "\n").toUtf8());
    };
    Update trial;
    twoFiles(trial);
    const QStringList changes = RunProbe(trial, 0);
    Station s;
    Update first;
    first.program = s.program;
    twoFiles(first);
    int status = 0;
    RunProbe(first, int(changes.lastIndexOf("replace")) + 1, &status); // killed before its last rename
    ASSERT_EQ(status, -1);
    const auto refused = applyInstallList(s.unpack, s.program);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.error, qzl::installer::journalFileName(s.program) + ": an earlier install is not finished");

    auto p = s.Start({s.program + "/qzl", s.unpack, "12"});
    ASSERT_TRUE(p->waitForFinished(20000));
    ASSERT_TRUE(s.WaitForMarker()) << p->readAllStandardError().toStdString();
    EXPECT_EQ(s.Marker(), "new " + s.program + "/qzl");
    EXPECT_EQ(readFile(s.program + "/extra.bin"), "extra") << "the first install was finished";
    EXPECT_EQ(QDir(s.program).entryList(QDir::Files | QDir::Hidden), (QStringList{"extra.bin", "qzl", "qzl.autoagg"}));
}
