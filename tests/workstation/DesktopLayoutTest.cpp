// The main window as a first start lays it out, on a small screen (1366 x 768) and on a large one at
// twice the scale (2560 x 1440, QT_SCALE_FACTOR=2), in German, whose captions are long: every control of
// the bars can be reached, the floating windows cover neither each other nor the menu bar, and the
// calibration grid shows all its columns.
#include "tests/workstation/WorkstationFixture.h"

#include "foundation/widgets/MLanguage.h"
#include "platform/imaging/PictureDocument.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UCameraParams.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UMasksQZL.h"
#include "workstation/widgets/UNewImage.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/UText.h"
#include "workstation/widgets/UToolbar.h"

#include <QApplication>
#include <QComboBox>
#include <QAction>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const bool g_screen = qzl::test::useScreen(QZL_SCREEN_WIDTH, QZL_SCREEN_HEIGHT, QZL_SCREEN_SCALE);

MainWindow &ShownInGerman()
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
        QComboBox *box = Main().SettingsWindow()->FrameLanguage->ComboBoxLanguage;
        const int at = box->findData(1031);
        box->setCurrentIndex(at);
        emit box->activated(at);
        QCoreApplication::processEvents();
    }
    return Main();
}

QString Where(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

TEST(DesktopLayout, TheScreenIsTheOneAsked)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(area.size(), QSize(QZL_SCREEN_WIDTH, QZL_SCREEN_HEIGHT) / QZL_SCREEN_SCALE);
}

// No bar hides a control behind its extension button: the bars of an edge take another row instead.
TEST(DesktopLayout, EveryControlOfTheBarsIsShown)
{
    MainWindow &m = ShownInGerman();
    // Shown as the program shows them: every bar (its settings may hide some).
    for (QToolBar *bar : m.findChildren<QToolBar *>(Qt::FindDirectChildrenOnly))
        bar->show();
    EXPECT_TRUE(spinUntil(
        [&] {
            for (QToolBar *bar : m.findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
                auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
                if (more && more->isVisible())
                    return false;
            }
            return true;
        },
        3000));
    for (QToolBar *bar : m.findChildren<QToolBar *>(Qt::FindDirectChildrenOnly)) {
        auto *more = bar->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        EXPECT_FALSE(more && more->isVisible()) << bar->objectName().toStdString() << " at "
                                                << Where(bar->geometry()).toStdString();
    }
}

// The tool palette, the masks window, the calibration window and the text-style bar open where they
// leave the palette's tools and the main window's menu bar free, within the screen.
TEST(DesktopLayout, FloatingWindowsLeaveThePaletteAndTheMenuBarFree)
{
    MainWindow &m = ShownInGerman();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget *palette = m.ToolPalette();
    QWidget *masks = m.ToolWindowOf(MainSite::ToolWindow::Masks);
    QWidget *calibration = m.ToolWindowOf(MainSite::ToolWindow::Calibration);
    ASSERT_TRUE(palette && masks && calibration);
    calibration->show();
    TFText text(&m, nullptr);
    text.show();
    ASSERT_TRUE(spinUntil([&] { return palette->isVisible() && masks->isVisible() && calibration->isVisible(); }));
    const QRect menu(m.menuBar()->mapToGlobal(QPoint(0, 0)), m.menuBar()->size());
    struct Window
    {
        const char *name;
        QWidget *window;
    };
    const Window windows[] = {{"palette", palette}, {"masks", masks}, {"calibration", calibration}, {"text", &text}};
    for (const Window &w : windows) {
        SCOPED_TRACE(w.name);
        const QRect frame = w.window->frameGeometry();
        EXPECT_TRUE(area.contains(frame)) << Where(frame).toStdString();
        EXPECT_FALSE(frame.intersects(menu)) << Where(frame).toStdString() << " over " << Where(menu).toStdString();
    }
    EXPECT_FALSE(masks->frameGeometry().intersects(palette->frameGeometry()))
        << Where(masks->frameGeometry()).toStdString() << " over " << Where(palette->frameGeometry()).toStdString();

    // Every column of the calibration grid, the DPI column last, is whole in its window.
    auto *grid = static_cast<TFCameraParams *>(calibration)->cxGridCameras;
    EXPECT_LE(grid->horizontalHeader()->length(), grid->viewport()->width());
    calibration->hide();
}

// The first picture's window opens beside the tool palette, not under it; a new picture 1,000 pixels
// wide, made through "New" as a user makes it, gets a window wholly within the workspace, its title
// bar's buttons in reach.
TEST(DesktopLayout, PictureWindowsOpenBesideThePaletteWithinTheWorkspace)
{
    MainWindow &m = ShownInGerman();
    QWidget *palette = m.ToolPalette();
    auto *workspace = m.findChild<QMdiArea *>(QStringLiteral("MDIArea"));
    ASSERT_TRUE(palette && workspace);
    ASSERT_TRUE(spinUntil([&] { return palette->isVisible(); }));
    QWidget *viewport = workspace->viewport();
    const QRect paletteThere(viewport->mapFromGlobal(palette->frameGeometry().topLeft()),
                             palette->frameGeometry().size());
    ASSERT_TRUE(paletteThere.intersects(viewport->rect())) << "the palette stands over the workspace";

    const QString path = qzl::test::freshDir("pictures") + "/ring.jpg";
    QImage picture(600, 400, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    ASSERT_TRUE(picture.save(path, "JPEG"));
    auto *first = qobject_cast<TFImage *>(m.OpenImageWindow(path, false));
    ASSERT_TRUE(first);
    EXPECT_TRUE(viewport->rect().contains(first->geometry())) << Where(first->geometry()).toStdString();
    EXPECT_FALSE(first->geometry().intersects(paletteThere))
        << Where(first->geometry()).toStdString() << " under " << Where(paletteThere).toStdString();

    // File > New, 1000 x 300 pixels typed in.
    QTimer answer;
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<TFNewImage *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        answer.stop();
        for (const auto &[field, value] :
             {std::pair{dialog->cxTextEditWidth, "1000"}, {dialog->cxTextEditHeight, "300"}}) {
            field->selectAll();
            QTest::keyClicks(field, QLatin1String(value));
        }
        QTest::mouseClick(dialog->ButtonNew, Qt::LeftButton);
    });
    answer.start();
    m.findChild<QAction *>(QStringLiteral("ActionFileNew"))->trigger();
    auto *made = qobject_cast<TFImage *>(workspace->activeSubWindow());
    ASSERT_TRUE(made && made != first);
    EXPECT_EQ(made->Document->width(), 1000);
    EXPECT_TRUE(viewport->rect().contains(made->geometry()))
        << Where(made->geometry()).toStdString() << " in " << Where(viewport->rect()).toStdString();
    EXPECT_FALSE(made->geometry().intersects(paletteThere))
        << Where(made->geometry()).toStdString() << " under " << Where(paletteThere).toStdString();
    for (TFImage *w : {first, made}) {
        w->Modified = false;
        w->close();
    }
}
