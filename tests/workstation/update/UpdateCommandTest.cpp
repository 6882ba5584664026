// The main window's update command against a local update site: the start-up check, the About box's
// button, a failed update and an accepted one that hands over to the installer and closes the window.
// The tests share one main window and run in this order.
#include "tests/support/TestEnv.h"
#include "tests/workstation/WorkstationFixture.h"
#include "tests/workstation/update/UpdateSite.h"

#include "base/Folders.h"
#include "foundation/IniFile.h"
#include "workstation/LiveUpdateCore.h"
#include "workstation/widgets/UAbout.h"
#include "workstation/widgets/ULiveUpdate.h"
#include "workstation/widgets/USettings.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QScopeGuard>

#include <gtest/gtest.h>

using qzl::test::freshDir;
using qzl::test::writeFile;

namespace {

QString IniName()
{
    return qzl::dataPath("qzl.ini");
}

// Points the update settings at one local root (the others lead nowhere).
void UseSite(const QString &root, const QByteArray &publicKey)
{
    qzl::IniFile ini(IniName());
    ini.writeString("Update", "Site1", root);
    for (int i = 2; i <= 4; ++i)
        ini.writeString("Update", QString("Site%1").arg(i), kDeadRoot);
    ini.writeString("Update", "PublicKey", QString::fromLatin1(publicKey.toHex()));
}

Publisher &ThePublisher()
{
    static Publisher p;
    return p;
}

} // namespace

TEST(UpdateCommand, StartUpLooksForUpdatesWhenTheBoxIsCheckedAndDoesNotWaitForASlowSite)
{
    const QString site = freshDir("site");
    writeFile(site + "/QZL/FileVersion.txt", "1.0.0.0\n"); // older than this program
    LocalHttpServer server(site, {{"/QZL/FileVersion.txt"}, {}, {}, {}}); // sent at 2 bytes a second
    writeFile(IniName(), "[Main]\nAutoUpdate=1\n");
    UseSite(server.Root(), ThePublisher().PublicKey());
    // The start-up's limit made shorter: the test is that it gives up on the slow site, not how late.
    // The identifier page takes its two seconds first; the second left goes to the slow version file.
    const qint64 limit = ws::SetStartUpCheckLimit(3000);
    const auto restore = qScopeGuard([limit] { ws::SetStartUpCheckLimit(limit); });

    QElapsedTimer timer;
    timer.start();
    MainWindow &m = Main();
    // The check gives up at its limit; the whole start-up stays well below a minute.
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_TRUE(server.Requests().contains("/QZL/FileVersion.txt"));
    EXPECT_TRUE(m.SettingsWindow()->cxCheckBoxAutoUpdate->isChecked());
    EXPECT_FALSE(m.RestartsAfterUpdate());
    EXPECT_EQ(Named(m, "ActionApplicationUpdate")->text(), "Update");
    EXPECT_TRUE(Boxes().Boxes.isEmpty()); // no About box: the start-up says nothing
}

TEST(UpdateCommand, AboutBoxButtonSaysWhenThereIsNoUpdateAndFailuresAreShown)
{
    MainWindow &m = Main();
    Boxes().Reset();
    const QString site = freshDir("site");
    writeFile(site + "/QZL/FileVersion.txt", "1.0.0.0\n");
    LocalHttpServer server(site);
    UseSite(server.Root(), ThePublisher().PublicKey());
    m.AboutWindow()->show();
    m.AboutWindow()->ButtonUpdate->click();
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_EQ(Boxes().Boxes[0].Text, "No update available");
    EXPECT_EQ(Named(m, "ActionApplicationLoadingState")->text(), "No update available");

    // A newer version whose file list is missing: the error is shown, nothing is started.
    writeFile(site + "/QZL/FileVersion.txt", "99.0.0.0\n");
    bool started = false;
    ws::SetInstallerStarter([&started](const QString &, const QStringList &) { return started = true; });
    TFLiveUpdate::SetRequestAnswerer([](const QString &, bool &) { return 6; });
    Named(m, "ActionApplicationUpdate")->trigger();
    ASSERT_EQ(Boxes().Errors.size(), 1);
    EXPECT_EQ(Boxes().Errors[0], "The file list of the update could not be downloaded.");
    EXPECT_FALSE(started);
    EXPECT_FALSE(m.RestartsAfterUpdate());
    EXPECT_TRUE(Named(m, "ActionApplicationUpdate")->isEnabled());

    // A signed list naming a file outside the unpack folder: refused before the installer starts.
    const QByteArray zip = MakeZip({{"qzl", "new program"}});
    const QByteArray list = "upd.zip," + QByteArray::number(zip.size()) + ";\n../../evil.txt,1,%APPDIR%\n";
    writeFile(site + "/QZL/FileList.txt", list);
    writeFile(site + "/QZL/FileList.txt.sig", ThePublisher().Sign("99.0.0.0", Sha256(zip), list));
    writeFile(site + "/QZL/upd.zip", zip);
    Named(m, "ActionApplicationUpdate")->trigger();
    ASSERT_EQ(Boxes().Errors.size(), 2);
    EXPECT_EQ(Boxes().Errors[1],
              "Line 2 of the update's file list (\"../../evil.txt,1," + qzl::programDir() +
                  "/\") cannot be installed: the file name is not a plain name. The update "
                  "was not installed.");
    EXPECT_FALSE(started);
    EXPECT_FALSE(m.RestartsAfterUpdate());
    EXPECT_FALSE(QFileInfo::exists(qzl::tempDir() + "upd.zip"));
    EXPECT_FALSE(QFileInfo::exists(qzl::tempDir() + "upd.zip.dir"));
    m.AboutWindow()->hide();
    ws::SetInstallerStarter({});
    TFLiveUpdate::SetRequestAnswerer({});
}

TEST(UpdateCommand, AcceptedUpdateStartsTheInstallerAndClosesTheWindow)
{
    MainWindow &m = Main();
    Boxes().Reset();
    const QString site = freshDir("site");
    writeFile(site + "/QZL/FileVersion.txt", "99.0.0.0\n");
    const QByteArray zip = MakeZip({{"qzl", "new program"}});
    const QByteArray list = "upd.zip," + QByteArray::number(zip.size()) + ";\nqzl,1,%APPDIR%\n";
    writeFile(site + "/QZL/FileList.txt", list);
    writeFile(site + "/QZL/FileList.txt.sig", ThePublisher().Sign("99.0.0.0", Sha256(zip), list));
    writeFile(site + "/QZL/upd.zip", zip);
    LocalHttpServer server(site);
    UseSite(server.Root(), ThePublisher().PublicKey());
    m.SettingsWindow()->cxCheckBoxAutoUpdate->setChecked(true);
    qzl::IniFile(IniName()).writeString("Main", "AutoUpdate", "1");

    QString program;
    QStringList arguments;
    ws::SetInstallerStarter([&](const QString &p, const QStringList &a) {
        program = p;
        arguments = a;
        return true;
    });
    TFLiveUpdate::SetRequestAnswerer([](const QString &, bool &flag) {
        flag = false; // "Check on Startup" cleared in the dialog
        return 6;
    });
    m.show(); // the command run from the shown window
    Named(m, "ActionApplicationUpdate")->trigger();
    ws::SetInstallerStarter({});
    TFLiveUpdate::SetRequestAnswerer({});

    EXPECT_TRUE(Boxes().Errors.isEmpty()) << Boxes().Errors.join("\n").toStdString();
    EXPECT_TRUE(m.RestartsAfterUpdate());
    EXPECT_FALSE(m.SettingsWindow()->cxCheckBoxAutoUpdate->isChecked());
    const QString unpack = qzl::tempDir() + "upd.zip.dir";
    EXPECT_EQ(program, QCoreApplication::applicationFilePath() + ".autoagg");
    EXPECT_EQ(arguments, (QStringList{QCoreApplication::applicationFilePath(), unpack,
                                      QString::number(m.WindowHandle())}));
    EXPECT_EQ(qzl::test::readFile(unpack + "/FileList"), "upd.zip," + QByteArray::number(zip.size()) +
                                                             ";\nqzl,1," +
                                                             QFile::encodeName(qzl::programDir()) + "/\n");

    // The window closes once events run, and its close stores the choice.
    EXPECT_TRUE(spinUntil([] { return qzl::IniFile(IniName()).readString("Main", "AutoUpdate") == "0"; }));
}
