// The main window on a 1366 x 768 desktop: every window it opens fits the screen, the floating windows
// never cover a modal dialog, and the About box speaks the active language.
#include "tests/workstation/WorkstationFixture.h"

#include "foundation/Folders.h"
#include "foundation/Guard.h"
#include "foundation/widgets/MLanguage.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/DesktopPlacement.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UImage.h"
#include "platform/imaging/widgets/ImageView.h"
#include "workstation/widgets/UMasksQZL.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/UToolbar.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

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
TFMainQZL &Shown()
{
    static bool started = false;
    if (!started) {
        started = true;
        ws::installApplicationServices();
        Main().show();
        spinUntil([] { return Main().MasksForm && Main().MasksForm->isVisible(); });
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
    QComboBox *box = Shown().SettingsForm->FrameLanguage->ComboBoxLanguage;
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
    QWidget *masks = Shown().MasksForm;
    QWidget *palette = Shown().ToolbarForm;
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
    ASSERT_TRUE(spinUntil([] { return Main().ActiveImage != nullptr; }));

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
    whole(Shown().MasksForm);
    EXPECT_EQ(Shown().MasksForm->findChild<QTableWidget *>()->horizontalHeaderItem(1)->text(),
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
    // libjpeg's own words and bytes stay in the debug log.
    EXPECT_FALSE(text.contains("0x")) << text.toStdString();
    EXPECT_FALSE(text.contains("JPEG file")) << text.toStdString();
}

TEST_F(DesktopTest, ZoomReadsInTheSessionsNumberFormat)
{
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::Greek, QLocale::Greece));
    const QString path = qzl::test::freshDir("pictures") + "/ring.jpg";
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path, "JPEG"));
    auto *window = qobject_cast<TFImage *>(Shown().OpenImageWindow(path, false));
    ASSERT_TRUE(window);
    window->Image->setZoom(22.3);
    QLocale::setDefault(before);
    EXPECT_TRUE(window->windowTitle().contains(QString::fromUtf8("@ 22,3%")))
        << window->windowTitle().toStdString();
    window->close();
}
