// The settings dialog over real ini, "lang.id", "Menu.ini" and "RecentFiles.mru" files, bound to the
// started main window; AutoPlay through the real library.
#include "tests/workstation/WorkstationFixture.h"
#include "tests/workstation/Named.h"

#include "base/DebugLog.h"
#include "base/Folders.h"
#include "foundation/IniFile.h"
#include "foundation/widgets/MLanguage.h"
#include "platform/autoplay/AutoplayLoader.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "tests/support/PeWriter.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/USettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QKeyEvent>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using qzl::IniFile;
using qzl::test::freshDir;
using qzl::test::readFile;
using qzl::test::writeFile;

namespace {

// A dialog of its own whose files live in a fresh folder.
std::unique_ptr<TFSettings> NewDialog(const QString &dir)
{
    auto d = std::unique_ptr<TFSettings>(Main().NewSettingsDialog());
    d->IniFileName = dir + "/qzl.ini";
    d->LangIdFileName = dir + "/program/lang.id";
    d->MenuFileName = dir + "/Menu.ini";
    d->RecentFilesFileName = dir + "/RecentFiles.mru";
    return d;
}

QString DesktopEntry()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + "/applications/qzl-autoplay-Quarzel_2.desktop";
}

// Makes a folder unchangeable: read-only for a user, immutable for root. False when it cannot.
bool MakeUnchangeable(const QString &dir, bool on)
{
    if (::geteuid() != 0)
        return QFile::setPermissions(dir, on ? QFile::ReadOwner | QFile::ExeOwner
                                             : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

class SettingsDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Main();
        Boxes().Reset();
        Main().SetMenuLayoutReset(false);
        QFile::remove(DesktopEntry());
    }
};

}  // namespace

TEST_F(SettingsDialogTest, EveryKeyRoundTripsAlsoForWindowsNotBuiltYet)
{
    const QString dir = freshDir();
    writeFile(dir + "/qzl.ini",
              "[Main]\nLanguage=2\nDebugMode=1\nWorkingDir=/work/dir\nAutoResample=1\nAutoResampleDPI=180\n"
              "DefaultColorSpace=3\nAutoUpdate=0\nAutoplayOnCameraConnect=0\n"
              "[MainWindow]\nState=Normal\nHeight=600\nWidth=900\nTop=20\nLeft=10\n"
              "[MainFloat]\nState=Maximized\nHeight=1\nWidth=1\n"
              "[Toolbar]\nState=Normal\nHeight=500\nWidth=10\nTop=7\nLeft=8\n"
              "[Masks]\nState=Minimized\nHeight=1\nWidth=2\nTop=3\nLeft=4\n"
              "[CameraParams]\nState=Normal\nHeight=150\nWidth=100\nTop=5\nLeft=6\n"
              "[Camera]\nTransferMode=2\nUseSupportedParamsOnly=0\nProbeParams=0\nCameraProfile=Studio\n"
              "[Image]\nMagicWandTolerance=12\nTransparencyBaseColor=255\nTransparencyTolerance=2,5\n"
              "Blending=1.25\nShadowRadius=9\nShadowHorizontal=5.5\nShadowVertical=-3\nShadowColor=65280\n"
              "ShadowIntensity=80\n");
    auto d = NewDialog(dir);
    Main().SetPictureFolder(QString());
    d->LoadSaveSettings(true, false);
    EXPECT_TRUE(d->CheckBoxDebug->isChecked());
    EXPECT_EQ(d->FrameLanguage->ComboBoxLanguage->currentData().toInt(), 3082);
    EXPECT_EQ(d->ComboBoxTransferMode->currentText(), "Only camera");
    EXPECT_TRUE(d->cxComboBoxResampleUponSavingDPI->isEnabled());
    EXPECT_EQ(Main().PictureFolder(), "/work/dir");
    QFile::remove(dir + "/qzl.ini");  // everything below comes from the save
    d->LoadSaveSettings(false, false);

    const IniFile ini(dir + "/qzl.ini");
    struct Key
    {
        const char *section, *key, *value;
    } keys[] = {
        {"Main", "Language", "2"},
        {"Main", "LanguageLCID", "3082"},
        {"Main", "DebugMode", "1"},
        {"Main", "WorkingDir", "/work/dir"},
        {"Main", "AutoResample", "1"},
        {"Main", "AutoResampleDPI", "180"},
        {"Main", "DefaultColorSpace", "3"},
        {"Main", "AutoUpdate", "0"},
        {"MainWindow", "State", "Normal"},
        {"MainWindow", "Height", "600"},
        {"MainWindow", "Width", "900"},
        {"MainWindow", "Top", "20"},
        {"MainWindow", "Left", "10"},
        {"MainFloat", "State", "Maximized"},
        {"MainFloat", "Width", ""},  // maximized: no size keys
        {"Toolbar", "State", "Normal"},
        {"Toolbar", "Width", "64"},  // its minimum
        {"Toolbar", "Height", "500"},
        {"Toolbar", "Top", "7"},
        {"Toolbar", "Left", "8"},
        {"Masks", "State", "Normal"},  // an unknown state loads nothing; the masks window saves its own
        {"CameraParams", "Width", "100"},
        {"CameraParams", "Height", "150"},  // no minimum
        {"CameraParams", "Top", "5"},
        {"CameraParams", "Left", "6"},
        {"CameraParams", "State", "Normal"},
        {"Camera", "TransferMode", "2"},
        {"Camera", "UseSupportedParamsOnly", "0"},
        {"Camera", "ProbeParams", "0"},
        {"Camera", "CameraProfile", "Studio"},
        {"Image", "MagicWandTolerance", "12"},
        {"Image", "TransparencyBaseColor", "255"},
        {"Image", "TransparencyTolerance", "2.5"},  // either separator reads
        {"Image", "Blending", "1.25"},
        {"Image", "ShadowRadius", "9"},
        {"Image", "ShadowHorizontal", "5"},  // a stored fraction reads truncated
        {"Image", "ShadowVertical", "-3"},
        {"Image", "ShadowColor", "65280"},
        {"Image", "ShadowIntensity", "80"},
        {"Main", "AutoplayOnCameraConnect", ""},  // unchanged box and no stored key: nothing to store
    };
    for (const Key &k : keys)
        EXPECT_EQ(ini.readString(k.section, k.key), k.value) << k.section << "/" << k.key;
}

TEST_F(SettingsDialogTest, LangIdDecidesTheFirstStartInWritableAndReadOnlyProgramFolders)
{
    struct Case
    {
        const char *why;
        QByteArray langId;
        int lcid;
    } cases[] = {
        {"exact name", "german\n", 1031},
        {"an empty line is English", "\n", 1033},
        {"another word leaves no selection: English", "french\n", 1033},
        {"the comparison is exact", "German\r\n", 1033},
        {"greek", "greek", 1032},
    };
    for (const Case &c : cases) {
        const QString dir = freshDir();
        writeFile(dir + "/qzl.ini", "[Main]\nLanguage=0\nAutoplayOnCameraConnect=0\n");
        writeFile(dir + "/program/lang.id", c.langId);
        auto d = NewDialog(dir);
        d->LoadSaveSettings(true, false);
        EXPECT_TRUE(d->FirstStart) << c.why;
        EXPECT_EQ(d->FrameLanguage->ComboBoxLanguage->currentData().toInt(), c.lcid) << c.why;
        EXPECT_FALSE(QFileInfo::exists(dir + "/program/lang.id")) << c.why;
        EXPECT_TRUE(QFileInfo::exists(DesktopEntry())) << c.why;  // registered whatever the box says
        QFile::remove(DesktopEntry());
        EXPECT_FALSE(d->cxCheckBoxAutoplayOnCameraConnect->isChecked());
    }

    // A program folder that cannot be changed keeps "lang.id": the first start is remembered instead.
    const QString dir = freshDir();
    writeFile(dir + "/qzl.ini", "[Main]\nLanguage=0\n");
    writeFile(dir + "/program/lang.id", "german\n");
    if (!MakeUnchangeable(dir + "/program", true) ||
        QFile(dir + "/program/probe").open(QIODevice::WriteOnly)) {
        MakeUnchangeable(dir + "/program", false);
        GTEST_SKIP() << "cannot make a folder unchangeable here";
    }
    auto d = NewDialog(dir);
    d->LoadSaveSettings(true, false);
    const bool stillThere = QFileInfo::exists(dir + "/program/lang.id");
    EXPECT_EQ(d->FrameLanguage->ComboBoxLanguage->currentData().toInt(), 1031);
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Main", "FirstStartDone"), "1");
    d->SetLanguagePosition(2);
    d->LoadSaveSettings(false, false);
    d->LoadSaveSettings(true, false);  // a later load ignores the file
    EXPECT_FALSE(d->FirstStart);
    EXPECT_EQ(d->FrameLanguage->ComboBoxLanguage->currentData().toInt(), 3082);
    EXPECT_EQ(StartupLanguageLcid(dir + "/qzl.ini", dir + "/program/lang.id"), 3082);
    MakeUnchangeable(dir + "/program", false);
    EXPECT_TRUE(stillThere);
}

TEST_F(SettingsDialogTest, StartupLanguageBeforeAnyForm)
{
    struct Case
    {
        const char *why;
        QByteArray ini;
        QByteArray langId;
        int lcid;
    } cases[] = {
        {"nothing: English", "", "", 1033},
        {"lang.id german", "", "german\n", 1031},
        {"lang.id German: exact comparison", "", "German\n", 1033},
        {"the ini's LanguageLCID wins", "[Main]\nLanguageLCID=1040\n", "german\n", 1040},
        {"a first start already done ignores lang.id", "[Main]\nFirstStartDone=1\n", "greek\n", 1033},
    };
    for (const Case &c : cases) {
        const QString dir = freshDir();
        writeFile(dir + "/qzl.ini", c.ini);
        if (!c.langId.isEmpty())
            writeFile(dir + "/lang.id", c.langId);
        EXPECT_EQ(StartupLanguageLcid(dir + "/qzl.ini", dir + "/lang.id"), c.lcid) << c.why;
    }
}

TEST_F(SettingsDialogTest, AutoplayFollowsTheBoxOnSaveAndAMissingLibraryOnlyLogs)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    d->LoadSaveSettings(true, false);
    ASSERT_TRUE(d->cxCheckBoxAutoplayOnCameraConnect->isChecked());  // default true on load
    d->LoadSaveSettings(false, false);  // stored value read with default false: registers, stores 1
    EXPECT_TRUE(QFileInfo::exists(DesktopEntry()));
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Main", "AutoplayOnCameraConnect"), "1");
    QFile::remove(DesktopEntry());
    d->LoadSaveSettings(false, false);  // unchanged: no second call
    EXPECT_FALSE(QFileInfo::exists(DesktopEntry()));

    writeFile(DesktopEntry(), "[Desktop Entry]\n");
    d->cxCheckBoxAutoplayOnCameraConnect->setChecked(false);
    d->LoadSaveSettings(false, false);
    EXPECT_FALSE(QFileInfo::exists(DesktopEntry()));
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Main", "AutoplayOnCameraConnect"), "0");

    // Without the library the call fails, one log line says so, and the value is stored all the same.
    MainWindow &m = Main();
    const QString log = freshDir() + "/log.txt";
    m.DebugLog().create(log);
    m.SettingsWindow()->CheckBoxDebug->blockSignals(true);
    m.SettingsWindow()->CheckBoxDebug->setChecked(true);
    d->AutoplayLibraryFolder = freshDir();
    d->cxCheckBoxAutoplayOnCameraConnect->setChecked(true);
    EXPECT_NO_THROW(d->LoadSaveSettings(false, false));
    m.SettingsWindow()->CheckBoxDebug->setChecked(false);
    m.SettingsWindow()->CheckBoxDebug->blockSignals(false);
    m.DebugLog().close();
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Main", "AutoplayOnCameraConnect"), "1");
    const QString text = QString::fromUtf8(readFile(log));
    EXPECT_EQ(text.count("RegisterAutoplay failed: "), 1) << text.toStdString();
    EXPECT_TRUE(text.contains("libQZCAMLIB.so"));
    EXPECT_FALSE(QFileInfo::exists(DesktopEntry()));
}

// The desktop starts the AutoPlay entry's program as this user whenever a camera is connected: the entry
// never names a program that another user could put in its place, such as one tried from a folder under
// /tmp (anyone may make that folder again once /tmp is cleaned), and a start mends an entry that names
// another program file.
TEST_F(SettingsDialogTest, AutoplayNeverNamesAProgramOthersCouldPutInPlace)
{
    auto program = [](const QString &path) {
        writeFile(path, "#!/bin/sh\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        return path;
    };
    const QString sticky = freshDir("sticky");
    ASSERT_EQ(::chmod(QFile::encodeName(sticky).constData(), 01777), 0); // as /tmp
    const QString trial = program(sticky + "/trial/qzl");
    if (qzl::test::trustedDir().isEmpty())
        GTEST_SKIP() << "no folder here that other users cannot change";
    const QString installed = program(qzl::test::trustedDir("installed") + "/qzl");
    const QString other = program(qzl::test::trustedDir("other") + "/qzl");
    QStringList log;
    const qzl::DebugLogSink sink = qzl::setDebugLogSink([&](const QString &line) { log << line; });
    const QString library = qzl::programDir();
    auto named = [&] {
        const qzl::autoplay::Registration r = qzl::autoplay::registeredApp(library, "Quarzel 2");
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        return r.program;
    };

    // The first exit of a program tried under /tmp saves the ticked box: no entry is written.
    const QString tried = freshDir();
    {
        const QString &dir = tried;
        auto d = NewDialog(dir);
        d->AutoplayProgramFile = trial;
        d->LoadSaveSettings(true, false);
        ASSERT_TRUE(d->cxCheckBoxAutoplayOnCameraConnect->isChecked());
        d->show();
        QTest::mouseClick(d->cxButtonApply, Qt::LeftButton);
        EXPECT_FALSE(QFileInfo::exists(DesktopEntry()));
        EXPECT_TRUE(log.contains("RegisterAutoplay refused: " + sticky +
                                 " may be changed by other users (mode 1777)"))
            << log.join('\n').toStdString();
        EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Main", "AutoplayOnCameraConnect"), "1");
    }
    // The next start, of a copy that may be named, with those settings: the ticked box is offered.
    {
        auto d = NewDialog(tried);
        d->AutoplayProgramFile = installed;
        d->LoadSaveSettings(true, false);
        ASSERT_TRUE(d->cxCheckBoxAutoplayOnCameraConnect->isChecked());
        EXPECT_EQ(named().toStdString(), installed.toStdString());
        QFile::remove(DesktopEntry());
    }

    // A start finds an entry, or none (empty `names`).
    struct Case
    {
        const char *why;
        QString names, self; // what the entry names, the program that starts
        bool wanted;
        QString after; // what it names after the start; empty: removed
    };
    const Case cases[] = {
        {"written for a program under /tmp, AutoPlay wanted", trial, installed, true, installed},
        {"written for a program under /tmp, AutoPlay not wanted", trial, installed, false, QString()},
        {"names this program, which lies under /tmp", trial, trial, true, QString()},
        // A program that may be named keeps its entry while another copy cannot take it over.
        {"names another copy, this one lies under /tmp", other, trial, true, other},
        {"names another copy, AutoPlay not wanted here", other, installed, false, other},
        {"none, this program lies under /tmp", QString(), trial, true, QString()},
        {"none, AutoPlay not wanted", QString(), installed, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        if (!c.names.isEmpty()) // as an older version wrote it
            ASSERT_TRUE(qzl::autoplay::registerApp(library, "Quarzel 2", c.names).ok);
        const QString dir = freshDir();
        writeFile(dir + "/qzl.ini",
                  QByteArray("[Main]\nAutoplayOnCameraConnect=") + (c.wanted ? "1" : "0") + "\n");
        auto d = NewDialog(dir);
        d->AutoplayProgramFile = c.self;
        d->LoadSaveSettings(true, false);
        EXPECT_EQ(QFileInfo::exists(DesktopEntry()), !c.after.isEmpty());
        if (!c.after.isEmpty())
            EXPECT_EQ(named(), c.after);
        QFile::remove(DesktopEntry());
    }
    qzl::setDebugLogSink(sink);
}

TEST_F(SettingsDialogTest, BarLayoutAndRecentFilesLoadAfterADamagedFile)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    const QString picture = writeFile(dir + "/pictures/a.jpg", "x");
    Main().SetRecentFileNames({picture, dir + "/gone.jpg"});
    d->LoadSaveSettings(false, false);
    EXPECT_EQ(readFile(dir + "/RecentFiles.mru"), (picture + "\n" + dir + "/gone.jpg\n").toUtf8());
    const QByteArray layout = readFile(dir + "/Menu.ini");
    EXPECT_EQ(QByteArray::fromBase64(layout.trimmed()), Main().SaveBarLayout());

    Main().SetRecentFileNames({});
    writeFile(dir + "/Menu.ini", "not a layout");
    d->LoadSaveSettings(true, false);
    ASSERT_EQ(Boxes().Errors.size(), 1);  // through the application's handler
    EXPECT_TRUE(Boxes().Errors[0].contains("Menu.ini"));
    EXPECT_EQ(Main().RecentFileNames(), QStringList({picture, dir + "/gone.jpg"}));   // the load went on
    EXPECT_EQ(Named<QMenu>(Main(), "dxBarListItemRecentFiles")->actions().size(), 1); // existing files only

    Boxes().Reset();
    Main().SetMenuLayoutReset(true); // the layout is not read at all
    d->LoadSaveSettings(true, false);
    EXPECT_TRUE(Boxes().Errors.isEmpty());
}

// A "RecentFiles.mru" of 200,000 lines gives the list's ten names, a menu of at most ten entries, and
// ten lines written back.
TEST_F(SettingsDialogTest, ALongRecentFilesFileLoadsAndSavesTheListsTenNames)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    QStringList newest;
    QByteArray lines;
    for (int i = 1; i <= 200000; ++i) {
        const QString name = dir + QStringLiteral("/pictures/p%1.jpg").arg(i);
        lines += name.toUtf8() + '\n';
        if (i > 200000 - 10)
            newest << name;
    }
    writeFile(dir + "/RecentFiles.mru", lines);
    for (int i = 0; i < newest.size(); i += 2) // half of them exist
        writeFile(newest[i], "x");
    d->LoadSaveSettings(true, false);
    ASSERT_EQ(Main().RecentFileNames().size(), 10);
    EXPECT_EQ(Main().RecentFileNames(), newest);
    EXPECT_EQ(Named<QMenu>(Main(), "dxBarListItemRecentFiles")->actions().size(), 5);
    d->LoadSaveSettings(false, false);
    EXPECT_EQ(QString::fromUtf8(readFile(dir + "/RecentFiles.mru")).toStdString(),
              (newest.join('\n') + '\n').toStdString());
    Main().SetRecentFileNames({});
}

TEST_F(SettingsDialogTest, SaveErrorsPropagateAndLeaveTheOldFiles)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    d->LoadSaveSettings(false, false);
    const QByteArray before = readFile(dir + "/qzl.ini");
    d->RecentFilesFileName = dir + "/no/such/folder/RecentFiles.mru";
    d->cxComboBoxColorSpace->setCurrentIndex(4);
    EXPECT_THROW(d->LoadSaveSettings(false, false), std::exception);
    EXPECT_NE(readFile(dir + "/qzl.ini"), before);  // the ini is written before the recent files
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Main", "DefaultColorSpace"), "4");
    EXPECT_FALSE(readFile(dir + "/Menu.ini").isEmpty());  // the old layout stays
}

TEST_F(SettingsDialogTest, OkApplyAndCancel)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    d->LoadSaveSettings(true, false);
    d->LoadSaveSettings(false, false);
    EXPECT_EQ(d->cxButton1->text(), "&OK");
    EXPECT_EQ(d->cxButtonApply->text(), "&Apply");
    EXPECT_EQ(d->cxButton3->text(), "Cancel");

    d->cxComboBoxColorSpace->setCurrentIndex(2);
    d->cxButtonApply->click();
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Main", "DefaultColorSpace"), "2");

    d->cxComboBoxColorSpace->setCurrentIndex(4);
    d->ComboBoxTransferMode->setCurrentIndex(1);
    d->cxButton3->click();  // Cancel puts the stored values back
    EXPECT_EQ(d->cxComboBoxColorSpace->currentIndex(), 2);
    EXPECT_EQ(d->ComboBoxTransferMode->currentIndex(), 0);
    EXPECT_EQ(d->result(), QDialog::Rejected);

    // Escape leaves the dialog the same way: nothing typed survives to the next save.
    d->cxComboBoxColorSpace->setCurrentIndex(3);
    d->show();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(d.get(), &escape);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->cxComboBoxColorSpace->currentIndex(), 2);
    EXPECT_EQ(d->result(), QDialog::Rejected);

    d->CheckBoxProbeRemoteParameters->setChecked(false);
    d->cxButton1->click();
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("Camera", "ProbeParams"), "0");
    EXPECT_EQ(d->result(), QDialog::Accepted);
}

// "Cancel" and Escape put the dialog's stored choices back, and leave alone what the session keeps
// elsewhere: the recent files, the image bar's values, a tool window's place, the picture folder.
TEST_F(SettingsDialogTest, CancelLeavesTheSessionsOwnStateAlone)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    const QString a = writeFile(dir + "/pictures/a.jpg", "x");
    const QString b = writeFile(dir + "/pictures/b.jpg", "x");
    Main().SetRecentFileNames({a});
    d->LoadSaveSettings(false, false);
    const int storedColourSpace = d->cxComboBoxColorSpace->currentIndex();
    QDoubleSpinBox *radius = Named<QDoubleSpinBox>(Main(), "dxBarSpinEditShadowRadius");
    QWidget *palette = Main().ToolWindowOf(MainSite::ToolWindow::Palette);
    ASSERT_NE(palette, nullptr);
    for (const bool escape : {false, true}) {
        SCOPED_TRACE(escape ? "Escape" : "Cancel");
        // The session goes on: a picture opened, a shadow radius typed, the palette moved, a folder
        // chosen; then the dialog is opened, changed and cancelled.
        Main().SetRecentFileNames({b, a});
        const double typed = radius->value() + 3;
        radius->setValue(typed);
        palette->move(palette->pos() + QPoint(17, 11));
        const QPoint place = palette->pos();
        Main().SetPictureFolder(dir + "/session");
        d->show();
        d->cxComboBoxColorSpace->setCurrentIndex((storedColourSpace + 1) % 5);
        if (escape)
            QTest::keyClick(d.get(), Qt::Key_Escape);
        else
            QTest::mouseClick(d->cxButton3, Qt::LeftButton);
        EXPECT_FALSE(d->isVisible());
        EXPECT_EQ(d->cxComboBoxColorSpace->currentIndex(), storedColourSpace);
        EXPECT_EQ(Main().RecentFileNames(), QStringList({b, a}));
        EXPECT_EQ(radius->value(), typed);
        EXPECT_EQ(palette->pos(), place);
        EXPECT_EQ(Main().PictureFolder(), dir + "/session");
    }
    // What the session kept is what the next save writes.
    d->LoadSaveSettings(false, false);
    EXPECT_EQ(readFile(dir + "/RecentFiles.mru"), (b + "\n" + a + "\n").toUtf8());
}

// "Apply" and "OK" bring the main window's captions up to date.
TEST_F(SettingsDialogTest, ApplyAndOkRefreshTheMainWindowsTitle)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    d->LoadSaveSettings(true, false);
    MainWindow &m = Main();
    const QString title = m.windowTitle();
    ASSERT_FALSE(title.isEmpty());
    for (QPushButton *button : {d->cxButtonApply, d->cxButton1}) {
        SCOPED_TRACE(button->objectName().toStdString());
        m.setWindowTitle("stale");
        d->show();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(m.windowTitle(), title);
    }
    EXPECT_FALSE(d->isVisible());
}

// "OK" stores what the session holds at that moment: the folder the picture dialogs were left in and
// the values typed into the image bar.
TEST_F(SettingsDialogTest, OkStoresThePictureFolderAndTheImageBarAsTheSessionLeftThem)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    d->LoadSaveSettings(true, false);
    Main().SetPictureFolder(dir + "/session");
    QDoubleSpinBox *radius = Named<QDoubleSpinBox>(Main(), "dxBarSpinEditShadowRadius");
    const double typed = radius->value() == 21 ? 22 : 21;
    radius->selectAll();
    QTest::keyClicks(radius, QString::number(typed));
    ASSERT_EQ(radius->value(), typed);
    d->show();
    QTest::mouseClick(d->cxButton1, Qt::LeftButton);
    const IniFile ini(dir + "/qzl.ini");
    EXPECT_EQ(ini.readString("Main", "WorkingDir"), dir + "/session");
    EXPECT_EQ(d->EditPCDirectory->text(), dir + "/session");
    ImageToolValues stored;
    ReadImageKeys(ini, stored);
    EXPECT_EQ(stored.ShadowRadius, typed);
}

TEST_F(SettingsDialogTest, DebugToggleCreatesOrRemovesTheLogWhileTheWindowIsVisible)
{
    MainWindow &m = Main();
    TFSettings *d = m.SettingsWindow();
    const QString log = m.LogFileName();
    d->CheckBoxDebug->setChecked(false);
    writeFile(log, "old content\r\n");
    d->CheckBoxDebug->setChecked(true);  // hidden window: nothing happens
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
    EXPECT_FALSE(m.DebugLog().isOpen());
    d->CheckBoxDebug->setChecked(false);

    m.show();
    d->CheckBoxDebug->setChecked(true);
    ASSERT_EQ(Boxes().Boxes.size(), 1);
    EXPECT_EQ(Boxes().Boxes[0].Text, "Debug is enabled. The logfile (" + log + ") will be created");
    EXPECT_EQ(Boxes().Boxes[0].ButtonText, "Yes");
    EXPECT_TRUE(m.DebugLog().isOpen());
    EXPECT_EQ(QFileInfo(log).size(), 0);  // created anew
    m.WriteLog("line");
    EXPECT_GT(QFileInfo(log).size(), 0);

    d->CheckBoxDebug->setChecked(false);
    ASSERT_EQ(Boxes().Boxes.size(), 2);
    EXPECT_EQ(Boxes().Boxes[1].Text, "Debug is disabled. The logfile (" + log + ") will be removed");
    EXPECT_FALSE(m.DebugLog().isOpen());
    EXPECT_FALSE(QFileInfo::exists(log));
    m.hide();
}

TEST_F(SettingsDialogTest, LanguageItemsAndControls)
{
    auto d = NewDialog(freshDir());
    QComboBox *box = d->FrameLanguage->ComboBoxLanguage;
    ASSERT_EQ(box->count(), 5);
    const int lcids[] = {1040, 1033, 3082, 1031, 1032};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(box->itemData(i).toInt(), lcids[i]);
    EXPECT_EQ(box->itemText(3), QLocale("de_DE").nativeLanguageName());
    EXPECT_EQ(box->currentIndex(), -1);  // no selection until a load
    // No "Language" in the ini file: the desktop's language when it is one of the five, else English.
    const QByteArray lcAll = qgetenv("LC_ALL");
    for (const auto &[locale, position] : {std::pair{"de_DE.UTF-8", 3}, {"el_GR.UTF-8", 4}, {"fr_FR.UTF-8", 1}}) {
        qputenv("LC_ALL", locale);
        d->LoadSaveSettings(true, false);
        EXPECT_EQ(box->currentIndex(), position) << locale;
    }
    qputenv("LC_ALL", lcAll);
    writeFile(d->IniFileName, "[Main]\nLanguage=-1\n");
    d->LoadSaveSettings(true, false);
    EXPECT_EQ(box->currentIndex(), 1);  // none selected: English
    d->cxCheckBoxAutoResample->setChecked(false);
    EXPECT_FALSE(d->cxComboBoxResampleUponSavingDPI->isEnabled());
    EXPECT_FALSE(d->EditPCDirectory->isVisibleTo(d.get()));
}

// Creating the dialog fills its language list; that must not switch the active language (it once
// made the status bar of a Greek start read Italian).
TEST_F(SettingsDialogTest, CreatingTheDialogKeepsTheActiveLanguage)
{
    const QString lcf = qzl::programPath(QStringLiteral("qzl.lcf"));
    ASSERT_TRUE(QFileInfo::exists(lcf));
    ASSERT_EQ(qzl::LoadLanguage(lcf, 1032), 1);
    auto d = NewDialog(freshDir());
    ASSERT_TRUE(qzl::currentLanguage());
    EXPECT_EQ(qzl::currentLanguage()->LanguageIndex(), 4);
    qzl::LoadLanguage(QString(), 0);
}

TEST_F(SettingsDialogTest, LanguageChangeTranslatesTheOpenFormsAtOnce)
{
    using namespace qzl::test;
    MainWindow &m = Main();
    TFSettings *d = m.SettingsWindow();
    PeWriter pe;
    pe.add("LCHEADER", lcHeader({1040, 1033}));
    pe.add("40007", lcStrings({QStringLiteral("Inattivo"), QStringLiteral("Idle")}));
    pe.add("TFMAINQZL", lcClass("TFMainQZL", {{"ActionFileExit-Caption",
                                               {QStringLiteral("Esci"), QStringLiteral("Exit")}}}));
    pe.add("TFSETTINGS", lcClass("TFSettings", {{"cxButton3-Caption",
                                                 {QStringLiteral("Annulla"), QStringLiteral("Cancel")}}}));
    d->LanguageFileName = writeFile(freshDir() + "/qzl.lcf", pe.build());

    QComboBox *box = d->FrameLanguage->ComboBoxLanguage;
    box->setCurrentIndex(0);
    emit box->activated(0);
    EXPECT_EQ(Named(m, "ActionFileExit")->text(), "Esci");
    EXPECT_EQ(d->cxButton3->text(), "Annulla");
    EXPECT_EQ(qzl::resStr(40007), "Inattivo");
    box->setCurrentIndex(1);
    emit box->activated(1);
    EXPECT_EQ(Named(m, "ActionFileExit")->text(), "Exit");
    EXPECT_EQ(d->cxButton3->text(), "Cancel");
    qzl::LoadLanguage(QString(), 0);
    EXPECT_EQ(qzl::resStr(40007), "Idle");
}

// Apply and OK store the window placements and read them back: a main window that is maximised already
// keeps its place and size (moving or resizing it made a window manager push it half off the screen).
TEST_F(SettingsDialogTest, ApplyLeavesAMaximisedMainWindowWhereItIs)
{
    const QString dir = freshDir();
    auto d = NewDialog(dir);
    MainWindow &main = Main();
    main.show();
    main.setWindowState(main.windowState() | Qt::WindowMaximized);
    QTRY_VERIFY(main.windowState() & Qt::WindowMaximized);
    QTRY_VERIFY(main.isVisible());
    QCoreApplication::processEvents();
    const QRect before = main.geometry();

    QTest::mouseClick(d->cxButtonApply, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(IniFile(dir + "/qzl.ini").readString("MainWindow", "State"), "Maximized");
    EXPECT_TRUE(main.windowState() & Qt::WindowMaximized);
    EXPECT_EQ(main.geometry(), before);
}
