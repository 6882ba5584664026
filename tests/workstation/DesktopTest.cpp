// The main window on a 1366 x 768 desktop: every window it opens fits the screen, the floating windows
// never cover a modal dialog, and the About box speaks the active language.
#include "tests/workstation/WorkstationFixture.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "foundation/widgets/MLanguage.h"
#include "tests/support/DescriptorSpy.h"
#include "tests/support/TestEnv.h"
#include "workstation/AddressOpener.h"
#include "workstation/CaptureCore.h"
#include "workstation/widgets/DesktopPlacement.h"
#include "workstation/widgets/UCameraMegaPixelSelect.h"
#include "workstation/widgets/UColorSel.h"
#include "workstation/widgets/UImageResize.h"
#include "workstation/widgets/LocaleNumbers.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UImage.h"
#include "platform/imaging/widgets/ImageView.h"
#include "workstation/widgets/UMasksQZL.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/UToolbar.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QSignalSpy>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>

#include <csignal>

namespace {

const bool g_screen = qzl::test::useScreen(1366, 768);

// Runs `open`, which shows a modal window and returns once it closed; `inspect` sees that window once it
// is on the screen, then it is closed the way Escape closes it.
void WithModal(const std::function<void()> &open, const std::function<void(QWidget *)> &inspect)
{
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (seen || !modal || !modal->isVisible())
            return;
        seen = true;
        inspect(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    });
    poll.start();
    open();
    poll.stop();
    EXPECT_TRUE(seen) << "no modal window came up";
}

// The main window shown as the program shows it, with its floating windows.
MainWindow &Shown()
{
    static bool started = false;
    if (!started) {
        started = true;
        ws::installApplicationServices();
        Main().show();
        spinUntil([] {
            return Main().ToolWindowOf(MainSite::ToolWindow::Masks) &&
                   Main().ToolWindowOf(MainSite::ToolWindow::Masks)->isVisible();
        });
    }
    return Main();
}

QAction *MainAction(const char *name)
{
    auto *action = Shown().findChild<QAction *>(QLatin1String(name));
    EXPECT_TRUE(action) << name;
    return action;
}

void SwitchLanguage(int lcid)
{
    QComboBox *box = Shown().SettingsWindow()->FrameLanguage->ComboBoxLanguage;
    const int at = box->findData(lcid);
    ASSERT_GE(at, 0);
    box->setCurrentIndex(at);
    emit box->activated(at);
}

class DesktopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Shown();
        Boxes().Reset();
    }
    void TearDown() override { SwitchLanguage(1033); }
};

} // namespace

TEST_F(DesktopTest, AboutBoxSpeaksTheActiveLanguage)
{
    // The box is made on first use: the first language must reach it as well as later switches.
    struct Case
    {
        int lcid;
        const char *title, *close, *mail;
    };
    const Case cases[] = {
        {1040, "Informazioni su", "Chiudi", "E-mail:"},
        {1031, "Info", "Schließen", "E-Mail:"},
        {1032, "Πληροφορίες", "Κλείσιμο", "Email:"},
        {3082, "Acerca de", "Cerrar", "Correo electrónico:"},
        {1033, "About", "Close", "EMail:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.lcid);
        SwitchLanguage(c.lcid);
        WithModal([] { MainAction("HelpAbout")->trigger(); },
                  [&](QWidget *about) {
                      EXPECT_EQ(about->objectName(), "About");
                      EXPECT_EQ(about->windowTitle(), QString::fromUtf8(c.title));
                      auto *close = about->findChild<QPushButton *>("ButtonClose");
                      ASSERT_TRUE(close);
                      EXPECT_EQ(close->text(), QString::fromUtf8(c.close));
                      auto *mail = about->findChild<QLabel *>("LabelEMailCaption");
                      ASSERT_TRUE(mail);
                      EXPECT_EQ(mail->text(), QString::fromUtf8(c.mail));
                  });
    }
}

TEST_F(DesktopTest, ModalDialogsComeAboveTheFloatingWindows)
{
    QWidget *masks = Shown().ToolWindowOf(MainSite::ToolWindow::Masks);
    QWidget *palette = Shown().ToolPalette();
    ASSERT_TRUE(masks && palette);
    ASSERT_TRUE(masks->isVisible() && palette->isVisible());
    EXPECT_TRUE(spinUntil([&] { return ws::staysOnTop(masks) && ws::staysOnTop(palette); }));

    // The desktop raises a dialog that opens; only a window in the "stays on top" layer can cover it.
    const auto under = [&](QWidget *dialog) {
        for (QWidget *floating : {masks, palette}) {
            SCOPED_TRACE(floating->objectName().toStdString());
            EXPECT_TRUE(floating->isVisible());
            EXPECT_TRUE(ws::staysOnTop(dialog) || !ws::staysOnTop(floating));
        }
    };
    WithModal([] { MainAction("ActionCatModels")->trigger(); }, under); // models editor
    WithModal([] { MainAction("ActionCatPageSettings")->trigger(); }, under); // page wizard
    WithModal([] { MainAction("HelpAbout")->trigger(); }, under);

    // Back on top once the last modal dialog has gone.
    EXPECT_TRUE(spinUntil([&] { return ws::staysOnTop(masks) && ws::staysOnTop(palette); }));
}

TEST_F(DesktopTest, EveryDialogFitsTheScreen)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    ASSERT_EQ(area.size(), QSize(1366, 768));
    const QString picture = qzl::test::freshDir("pictures") + "/tall.jpg";
    QImage tall(600, 2000, QImage::Format_RGB32);
    tall.fill(Qt::gray);
    tall.setDotsPerMeterX(3780); // 96 DPI
    tall.setDotsPerMeterY(3780);
    ASSERT_TRUE(tall.save(picture, "JPEG"));
    Shown().OpenImageWindow(picture, false);
    ASSERT_TRUE(spinUntil([] { return Main().Active().get() != nullptr; }));

    const auto fits = [&](QWidget *window) {
        SCOPED_TRACE(window->objectName().toStdString());
        EXPECT_TRUE(area.contains(window->frameGeometry()))
            << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
            << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    };
    for (const char *action : {"ActionFilePrintPreview", "ActionCatModels", "ActionCatPrint",
                               "ActionCatPageSettings", "ActionCatSetup", "ActionFileSettings", "HelpAbout",
                               "ActionImageEqualize", "ActionImageResize", "ActionFileNew"}) {
        SCOPED_TRACE(action);
        WithModal([&] { MainAction(action)->trigger(); }, fits);
    }
}

TEST_F(DesktopTest, ColumnCaptionsShowWholeInItalian)
{
    SwitchLanguage(1040);
    const auto whole = [](QWidget *window) {
        for (QTableView *table : window->findChildren<QTableView *>()) {
            if (!table->isVisible() || !table->model())
                continue;
            QHeaderView *header = table->horizontalHeader();
            for (int c = 0; c < header->count(); ++c) {
                if (header->isSectionHidden(c))
                    continue;
                const QString caption = table->model()->headerData(c, Qt::Horizontal).toString();
                const int text = header->fontMetrics().horizontalAdvance(caption);
                EXPECT_GE(header->sectionSize(c), text)
                    << table->objectName().toStdString() << ": " << caption.toStdString();
            }
        }
    };
    whole(Shown().ToolWindowOf(MainSite::ToolWindow::Masks));
    EXPECT_EQ(Shown()
                  .ToolWindowOf(MainSite::ToolWindow::Masks)
                  ->findChild<QTableWidget *>()
                  ->horizontalHeaderItem(1)
                  ->text(),
              "Larghezza (mm)");
    WithModal([] { MainAction("ActionCatModels")->trigger(); }, whole); // models editor
    WithModal([] { MainAction("ActionCatPrint")->trigger(); }, whole); // print wizard
}

TEST_F(DesktopTest, APictureThatCannotBeReadIsReportedInPlainWords)
{
    SwitchLanguage(1040);
    const QString path =
        qzl::test::writeFile(qzl::test::freshDir("pictures") + "/note.jpg", "not a picture at all");
    Boxes().Reset();
    // As the program runs a handler: what it throws is logged and shown.
    qzl::guarded([&] { Shown().OpenImageWindow(path, false); })();
    QStringList shown = Boxes().Errors;
    for (const ws::MessageRequest &box : Boxes().Boxes)
        shown << box.Text;
    ASSERT_EQ(shown.size(), 1) << shown.join('\n').toStdString();
    const QString &text = shown.first();
    EXPECT_TRUE(text.contains(path)) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8("non può essere aperta"))) << text.toStdString();
    // libjpeg's own words and bytes stay in the debug log (looked for outside the path: the test's
    // random folder name may hold "0x" itself).
    const QString words = QString(text).remove(path);
    EXPECT_FALSE(words.contains("0x")) << text.toStdString();
    EXPECT_FALSE(words.contains("JPEG file")) << text.toStdString();
}

namespace {

// A grey 300 x 200 JPEG named `name` in a fresh folder, opened in an image window (null when not).
TFImage *OpenGreyPicture(const char *name)
{
    const QString path = qzl::test::freshDir("pictures") + '/' + QLatin1String(name);
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    if (!picture.save(path, "JPEG"))
        return nullptr;
    return qobject_cast<TFImage *>(Shown().OpenImageWindow(path, false));
}

} // namespace

TEST_F(DesktopTest, ZoomReadsInTheSessionsNumberFormat)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Greek, QLocale::Greece));
    TFImage *window = OpenGreyPicture("ring.jpg");
    ASSERT_TRUE(window);
    window->Image->setZoom(22.3);
    QLocale::setDefault(before);
    EXPECT_TRUE(window->windowTitle().contains(QString::fromUtf8("@ 22,3%")))
        << window->windowTitle().toStdString();
    window->close();
}

TEST_F(DesktopTest, NumbersAndPercentSignsFollowTheSessionsLocale)
{
    const QLocale session;
    const ws::PercentAffixes sign = ws::PercentAffixesOf(session);
    // The tool-bar percent boxes carry the sign where the session's locale puts it.
    for (const char *name :
         {"dxBarSpinEditBlending", "dxBarSpinEditShadowIntensity", "dxBarSpinEditTransparencyTolerance"}) {
        SCOPED_TRACE(name);
        auto *box = Shown().findChild<QDoubleSpinBox *>(QLatin1String(name));
        ASSERT_TRUE(box);
        box->setValue(15);
        EXPECT_EQ(box->text(), sign.Prefix + session.toString(15.0, 'f', 2) + sign.Suffix);
    }

    // A zoom pasted into the box in a Greek session is read and shown back with its comma.
    QLocale::setDefault(QLocale(QLocale::Greek, QLocale::Greece));
    TFImage *window = OpenGreyPicture("zoom.jpg");
    ASSERT_TRUE(window);
    auto *zoom = Shown().findChild<QComboBox *>("dxBarComboViewZoom");
    ASSERT_TRUE(zoom && zoom->lineEdit());
    QApplication::clipboard()->setText("50,5");
    zoom->lineEdit()->setFocus();
    zoom->lineEdit()->selectAll();
    QTest::keyClick(zoom->lineEdit(), Qt::Key_V, Qt::ControlModifier);
    const double zoomed = window->Image->zoom();
    const QString shown = zoom->currentText();
    window->close();
    QLocale::setDefault(session);
    EXPECT_DOUBLE_EQ(zoomed, 50.5);
    EXPECT_EQ(shown, "50,5%");
}

TEST_F(DesktopTest, PageWizardMarginsReadAlike)
{
    WithModal([] { MainAction("ActionCatPageSettings")->trigger(); },
              [](QWidget *wizard) {
                  const QLocale session;
                  // Whole millimetres read the same in every margin; a fraction keeps its decimals.
                  const std::pair<const char *, double> cases[] = {
                      {"cxSpinEditTopMargin", 10}, {"cxSpinEditLeftMargin", 10},
                      {"cxSpinEditRightMargin", 10}, {"cxSpinEditBottomMargin", 10},
                      {"cxSpinEditPaperWidth", 210}};
                  for (const auto &[name, value] : cases) {
                      auto *box = wizard->findChild<QDoubleSpinBox *>(QLatin1String(name));
                      ASSERT_TRUE(box) << name;
                      box->setValue(value);
                      EXPECT_EQ(box->text(), QString::number(value)) << name;
                  }
                  auto *top = wizard->findChild<QDoubleSpinBox *>("cxSpinEditTopMargin");
                  top->setValue(12.5);
                  EXPECT_EQ(top->text(), session.toString(12.5));
              });
}

TEST_F(DesktopTest, ImagePreviewSpeaksTheActiveLanguage)
{
    const QString path = qzl::test::freshDir("pictures") + "/preview.jpg";
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path, "JPEG"));
    auto *window = Shown().OpenImageWindow(path, false);
    ASSERT_TRUE(window);
    SwitchLanguage(1040);
    WithModal([] { MainAction("ActionFilePrintPreview")->trigger(); },
              [](QWidget *preview) {
                  EXPECT_EQ(preview->windowTitle(), "Anteprima");
                  QStringList buttons;
                  for (const QPushButton *b : preview->findChildren<QPushButton *>())
                      buttons << b->text();
                  EXPECT_TRUE(buttons.contains("&Stampa")) << buttons.join(',').toStdString();
                  EXPECT_TRUE(buttons.contains("Chiudi")) << buttons.join(',').toStdString();
              });
    window->close();
}

TEST_F(DesktopTest, HelpThatCannotBeOpenedShowsItsAddress)
{
    // The desktop's opener stands first in PATH: one that finds no browser (as xdg-open does, exit code
    // 3), one that takes the address.
    const QString bin = qzl::test::freshDir("bin");
    const QString taken = bin + "/taken.txt";
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);
    struct Case
    {
        const char *name;
        QByteArray script;
        bool boxShown;
    };
    const Case cases[] = {
        {"no browser", "#!/bin/sh\necho 'xdg-open: no method available for opening' >&2\nexit 3\n", true},
        // Written under another name and renamed, so that the file is whole once it exists.
        {"browser",
         "#!/bin/sh\nprintf '%s' \"$1\" > '" + taken.toLocal8Bit() + ".part' && mv '" + taken.toLocal8Bit() +
             ".part' '" + taken.toLocal8Bit() + "'\n",
         false},
    };
    const QString manual = QStringLiteral("%1IT/index.htm").arg(QLatin1String(HelpAddresses::kManualBase));
    SwitchLanguage(1040);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(taken);
        const QString opener = qzl::test::writeFile(bin + "/xdg-open", c.script);
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        Boxes().Reset();
        QApplication::setActiveWindow(&Shown());
        ASSERT_TRUE(spinUntil([] { return QApplication::activeWindow() == &Shown(); }, 60000));
        QTest::keyClick(&Shown(), Qt::Key_F1);
        if (c.boxShown) {
            ASSERT_TRUE(spinUntil([] { return !Boxes().Boxes.isEmpty(); }, 60000));
            const QString text = Boxes().Boxes.first().Text;
            EXPECT_TRUE(text.contains(manual)) << text.toStdString();
            EXPECT_TRUE(text.contains("browser")) << text.toStdString();
        } else {
            ASSERT_TRUE(spinUntil([&] { return QFile::exists(taken); }, 60000));
            EXPECT_EQ(qzl::test::readFile(taken), manual.toUtf8());
            // The opener's normal end is no failure.
            EXPECT_TRUE(spinUntil([] { return Shown().findChildren<QProcess *>().isEmpty(); }, 60000));
            EXPECT_TRUE(Boxes().Boxes.isEmpty());
        }
    }
    qputenv("PATH", path);
}

// The browser or mail program that the help commands start may stay open for hours: it gets none of the
// program's descriptors (the open catalogue and the engine's lock files among them), or the next start
// could not open the catalogue while it runs.
TEST_F(DesktopTest, HelpAndMailOpenersInheritNoDescriptor)
{
    const QString bin = qzl::test::freshDir("bin");
    const QString report = bin + "/report.txt";
    qzl::test::writeDescriptorSpy(bin + "/xdg-open", report);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ':' + path);
    // The catalogue is open, as the engine holds it while the program runs.
    ASSERT_TRUE(QFileInfo(qzl::dataPath("QZK.dat")).isFile());
    QMenu *help = Shown().findChild<QMenu *>("dxBarSubItemHelp");
    ASSERT_TRUE(help);
    struct Case
    {
        const char *name;
        std::function<void()> use;
        const char *address;
    };
    const Case cases[] = {
        {"F1", [] { QTest::keyClick(&Shown(), Qt::Key_F1); }, "/EN/index.htm"},
        {"Help, Support EMail",
         [help] {
             QAction *mail = MainAction("HelpEMail");
             help->popup(Shown().mapToGlobal(QPoint(40, 40)));
             ASSERT_TRUE(spinUntil([help] { return help->isVisible(); }));
             QTest::mouseClick(help, Qt::LeftButton, {}, help->actionGeometry(mail).center());
         },
         "mailto:"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(report);
        QApplication::setActiveWindow(&Shown());
        ASSERT_TRUE(spinUntil([] { return QApplication::activeWindow() == &Shown(); }, 60000));
        c.use();
        ASSERT_TRUE(spinUntil([&] { return QFile::exists(report); }, 60000));
        EXPECT_TRUE(qzl::test::spiedArguments(report).contains(c.address))
            << qzl::test::spiedArguments(report).toStdString();
        EXPECT_EQ(qzl::test::spiedDescriptors(report).join(" | ").toStdString(), "");
        EXPECT_TRUE(spinUntil([] { return Shown().findChildren<QProcess *>().isEmpty(); }, 60000));
    }
    qputenv("PATH", path);
    EXPECT_TRUE(Boxes().Boxes.isEmpty());
}

// A browser that the help started (an opener that runs it itself) stays when the program ends: the end
// kills nothing and says nothing of a failure.
TEST_F(DesktopTest, TheBrowserTheHelpStartedOutlivesTheProgram)
{
    const QString bin = qzl::test::freshDir("bin");
    const QString pidFile = bin + "/pid";
    const QString opener =
        qzl::test::writeFile(bin + "/browser", "#!/bin/sh\necho $$ > '" + pidFile.toLocal8Bit() +
                                                   ".part' && mv '" + pidFile.toLocal8Bit() + ".part' '" +
                                                   pidFile.toLocal8Bit() + "'\nexec sleep 300\n");
    QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    bool failed = false;
    auto *window = new QObject;
    ws::OpenAddress(
        QUrl("https://help.quarzel.example/manual/EN/index.htm"), window, [&] { failed = true; }, opener);
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(pidFile); }, 60000));
    const pid_t browser = pid_t(qzl::test::readFile(pidFile).trimmed().toInt());
    ASSERT_GT(browser, 0);
    delete window; // the program ends
    QCoreApplication::processEvents();
    EXPECT_EQ(::kill(browser, 0), 0) << "the browser was ended with the program";
    EXPECT_FALSE(failed);
    ::kill(browser, SIGTERM);
    EXPECT_TRUE(spinUntil([&] { return ::kill(browser, 0) != 0; }, 60000));
    EXPECT_FALSE(failed);
}

// Each menu of the menu bar opens with Alt and its letter, in every language, and Help is the last.
TEST_F(DesktopTest, EveryMenuOpensByItsAltKeyInEachLanguage)
{
    QMenuBar *bar = Shown().menuBar();
    for (int lcid : {1040, 1033, 3082, 1031, 1032}) {
        SCOPED_TRACE(lcid);
        SwitchLanguage(lcid);
        const QList<QAction *> menus = bar->actions();
        ASSERT_FALSE(menus.isEmpty());
        EXPECT_EQ(menus.last()->menu()->objectName(), "dxBarSubItemHelp");
        for (QAction *item : menus) {
            if (!item->isVisible() || !item->menu())
                continue;
            SCOPED_TRACE(item->text().toStdString());
            const QKeySequence mnemonic = QKeySequence::mnemonic(item->text());
            ASSERT_FALSE(mnemonic.isEmpty());
            QApplication::setActiveWindow(&Shown());
            ASSERT_TRUE(spinUntil([] { return QApplication::activeWindow() == &Shown(); }));
            const QChar letter(char16_t(mnemonic[0].key()));
            QTest::sendKeyEvent(QTest::Click, &Shown(), Qt::Key(mnemonic[0].key()), QString(letter.toLower()),
                                Qt::AltModifier);
            EXPECT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() == item->menu(); }, 2000))
                << (QApplication::activePopupWidget() ? QApplication::activePopupWidget()->objectName().toStdString()
                                                      : std::string("no menu"));
            while (QWidget *popup = QApplication::activePopupWidget())
                popup->close();
            QCoreApplication::processEvents();
        }
    }
}

namespace {

// Presses a letter (no modifier unless given) in `target` as a keyboard of the active language types it.
void TypeLetter(QWidget *target, QChar letter, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::sendKeyEvent(QTest::Click, target, Qt::Key(letter.toUpper().unicode()), QString(letter.toLower()),
                        modifiers);
}

QChar KeyLetter(const QString &text)
{
    const QKeySequence mnemonic = QKeySequence::mnemonic(text);
    return mnemonic.isEmpty() ? QChar() : QChar(char16_t(mnemonic[0].key()));
}

} // namespace

// The File and Edit commands that had no key letter have one in every language, no two items of a menu
// share one, and the letter pressed in the open menu reaches its item.
TEST_F(DesktopTest, MenuItemsHaveKeyLettersOfTheirOwnInEachLanguage)
{
    const char *const commands[] = {
        "ActionFileRevert",    "ActionFileProperties", "ActionFilePrintPreview",  "ActionFilePrinterSetup",
        "ActionFileSaveToCat", "ActionFileSettings",   "ActionImageSelectInverse"};
    auto *recent = Shown().findChild<QMenu *>("dxBarListItemRecentFiles");
    ASSERT_TRUE(recent);
    // One recent file, so that its menu has an item to open with.
    const QString picture = qzl::test::freshDir("pictures") + "/recent.jpg";
    QImage grey(30, 20, QImage::Format_RGB32);
    grey.fill(Qt::gray);
    ASSERT_TRUE(grey.save(picture, "JPEG"));
    Shown().SetRecentFileNames({picture});
    Shown().UpdateRecentFilesMenu();
    auto *file = Shown().findChild<QMenu *>("dxBarSubItemFile");
    ASSERT_TRUE(file);
    const auto openFile = [&] {
        QApplication::setActiveWindow(&Shown());
        EXPECT_TRUE(spinUntil([] { return QApplication::activeWindow() == &Shown(); }));
        TypeLetter(&Shown(), KeyLetter(file->title()), Qt::AltModifier);
        return spinUntil([&] { return QApplication::activePopupWidget() == file; }, 2000);
    };
    const auto closeMenus = [] {
        while (QWidget *popup = QApplication::activePopupWidget())
            popup->close();
        QCoreApplication::processEvents();
    };
    for (int lcid : {1040, 1033, 3082, 1031, 1032}) {
        SCOPED_TRACE(lcid);
        SwitchLanguage(lcid);
        for (const char *name : commands)
            EXPECT_FALSE(KeyLetter(MainAction(name)->text()).isNull()) << name;
        EXPECT_FALSE(KeyLetter(recent->title()).isNull());
        for (QAction *item : Shown().menuBar()->actions()) {
            if (!item->menu())
                continue;
            QMap<QChar, QString> taken;
            for (QAction *a : item->menu()->actions()) {
                const QChar letter = KeyLetter(a->text());
                if (letter.isNull() || !a->isVisible())
                    continue;
                EXPECT_FALSE(taken.contains(letter))
                    << (a->text() + " and " + taken.value(letter)).toStdString();
                taken.insert(letter, a->text());
            }
        }

        // In the open File menu, the letter of "Recent Files" opens its list, and that of "Settings" the
        // settings dialog.
        ASSERT_TRUE(openFile());
        TypeLetter(file, KeyLetter(recent->title()));
        EXPECT_TRUE(spinUntil([&] { return QApplication::activePopupWidget() == recent; }, 2000));
        closeMenus();
        ASSERT_TRUE(openFile());
        WithModal([&] { TypeLetter(file, KeyLetter(MainAction("ActionFileSettings")->text())); },
                  [](QWidget *dialog) { EXPECT_EQ(dialog->objectName(), "FSettings"); });
        closeMenus();
    }
    Shown().SetRecentFileNames({});
    Shown().UpdateRecentFilesMenu();
}

// Return in a dialog presses its default button: typed into the resolution dialog that a camera
// without calibration brings up, the value is taken and the dialog closes as with OK.
TEST_F(DesktopTest, ReturnPressesTheDefaultButton)
{
    struct Case
    {
        const char *name;
        std::function<QDialog *()> make;
        const char *type;  // typed into the first field before Return
    };
    const Case cases[] = {
        {"resolution", [] { return new TFCameraMegaPixelSelect(&Shown()); }, "8.0"},
        {"colour", [] { return new TFColorSel(&Shown()); }, ""},
        {"resize", [] { return new TFImageResize(&Shown(), 640, 480, 300); }, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QDialog> dialog(c.make());
        dialog->show();
        QApplication::setActiveWindow(dialog.get());
        ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == dialog.get(); }));
        QWidget *field = QApplication::focusWidget();
        ASSERT_TRUE(field && dialog->isAncestorOf(field));
        if (*c.type) {
            if (auto *combo = qobject_cast<QComboBox *>(field); combo && combo->lineEdit())
                combo->lineEdit()->selectAll();
            QTest::keyClicks(field, QLatin1String(c.type));
        }
        QTest::keyClick(field, Qt::Key_Return);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), QDialog::Accepted);
        if (auto *resolution = qobject_cast<TFCameraMegaPixelSelect *>(dialog.get())) {
            EXPECT_EQ(resolution->ShotWidth, capture::ShotSize(8.0).Width);
        }
    }
}

namespace {

// What a screen reader says an input is called: its accessible name; for a combo box, whose name on
// Linux is its current text, the caption it is labelled by.
QString SpokenName(QWidget *input)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(input);
    if (!face)
        return QString();
    if (face->role() != QAccessible::ComboBox)
        return face->text(QAccessible::Name);
    const auto labels = face->relations(QAccessible::Label);
    return labels.isEmpty() ? QString() : labels.first().first->text(QAccessible::Name);
}

} // namespace

// Each input of the bars and the catalogue's forms is called by its caption, not only "spin button" or
// "text".
TEST_F(DesktopTest, InputsAreCalledByTheirCaptions)
{
    using Names = std::vector<std::pair<const char *, const char *>>;
    const auto check = [](QWidget *window, const Names &names) {
        for (const auto &[name, caption] : names) {
            auto *input = window->findChild<QWidget *>(QLatin1String(name));
            ASSERT_TRUE(input) << name;
            EXPECT_EQ(SpokenName(input).toStdString(), caption) << name;
        }
    };
    // The mask bar and the image bars.
    check(&Shown(), {{"dxBarSpinEditMaskWidth", "Width"},
                     {"dxBarSpinEditMaskHeight", "Height"},
                     {"dxBarMaskSpinEditDPI", "DPI"},
                     {"dxBarSpinEditTransparencyTolerance", "Tolerance"},
                     {"dxBarColorComboTransparencyBaseColor", "Color"},
                     {"dxBarSpinEditBlending", "Blending"},
                     {"dxBarSpinEditShadowRadius", "Radius"},
                     {"dxBarSpinEditShadowHoriz", "Horiz."},
                     {"dxBarSpinEditShadowVert", "Vert."},
                     {"dxBarColorComboShadowColor", "Color"},
                     {"dxBarSpinEditShadowIntensity", "Intensity"},
                     {"dxBarComboViewZoom", "Zoom"}});
    // The tool palette's magic-wand tolerance.
    check(Shown().ToolPalette(), {{"cxSpinEditMagicWandTolerance", "Tolerance"}});
    // The models editor: the code field and the family box stand in rows with a button beside them.
    WithModal([] { MainAction("ActionCatModels")->trigger(); },
              [&](QWidget *models) {
                  check(models, {{"cxDBButtonEditModel", "Model"},
                                 {"cxDBTextEditBarcode", "Barcode"},
                                 {"cxDBLookupComboBoxFamily", "Family"}});
              });
    // General Settings, on each of its pages.
    WithModal([] { MainAction("ActionCatSetup")->trigger(); },
              [&](QWidget *settings) {
                  check(settings, {{"cxDBShellComboBoxImagesPath", "Images Path"},
                                   {"cxDBTextEditDetailDescription1", "Detail No.1:"},
                                   {"cxDBTextEditDetailDescription5", "Detail No.5:"},
                                   {"cxDBTextEditDetailsDescription", "Details Description"},
                                   {"cxDBComboBoxPaper", "Paper"},
                                   {"cxDBFontNameComboBox", "Font"},
                                   {"cxDBSpinEditFontSize", "Size"},
                                   {"cxDBLookupComboBoxFontAlignment", "Alignment"},
                                   {"cxDBLookupComboBoxDataPosition", "Position"},
                                   {"cxDBLookupComboBoxDataWidthType", "Width Type"},
                                   {"cxDBSpinEditDataWidth", "Width"},
                                   {"cxDBLookupComboBoxDataAlignment", "Alignment"},
                                   {"cxDBButtonEditLogo", "Default Logo"},
                                   {"cxDBRichEditCompanyData", "Data"},
                                   {"cxDBRichEditGeneralNotes", "General Notes"}});
              });
}
