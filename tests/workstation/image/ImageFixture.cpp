/*
 * Shares one main window across all ImageTest cases: Main() builds it on first use and keeps it
 * for the whole process. SetUp gives each test a fresh folder and sends message boxes to BoxTexts,
 * answering them from the Answers queue. OpenPicture writes the picture to that folder and opens
 * it as a real file. TearDown clears each window's change mark and closes every window, so the
 * next test starts with an empty workspace.
 */
#include "tests/workstation/image/ImageFixture.h"

#include "platform/imaging/PictureIO.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/USettings.h"
#include "workstation/WorkstationStrings.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDeadlineTimer>
#include <QTest>
#include <QPointer>
#include <QTimer>

namespace {
MainWindow *g_main = nullptr;
}

MainWindow &ImageTest::Main()
{
    if (!g_main) {
        ws::registerAllResourceStrings();
        g_main = MakeMainWindow().release();
        g_main->CreateSettingsWindow();
        // The settings window and the image windows must exist before the window is shown.
        g_main->ImageCommandsUnit().CreateImageWindows();
        g_main->resize(1200, 900);
        g_main->show();
    }
    return *g_main;
}

void ImageTest::SetUp()
{
    Main();
    Dir = qzl::test::freshDir(QStringLiteral("img"));
    ws::SetMessageAnswerer([this](const ws::MessageRequest &r) {
        BoxTexts << r.Text;
        return Answers.isEmpty() ? QMessageBox::No : Answers.takeFirst();
    });
}

void ImageTest::TearDown()
{
    for (QMdiSubWindow *w : Main().Workspace()->subWindowList()) {
        // Clearing Modified first keeps close from stopping at the unsaved-changes questions.
        if (auto *image = qobject_cast<TFImage *>(w))
            image->Modified = false;
        w->close();
    }
    // Lets the queued closes and deletions run while the answerer is still installed.
    QApplication::processEvents();
    ws::SetMessageAnswerer({});
}

TFImage *ImageTest::OpenPicture(const QImage &picture, int dpi, const QString &name)
{
    qzl::imaging::Picture p;
    p.image = qzl::imaging::toArgb(picture, picture.hasAlphaChannel());
    p.alphaEnabled = picture.hasAlphaChannel();
    p.io.dpiX = p.io.dpiY = dpi;
    const QString path = Dir + QLatin1Char('/') + name;
    qzl::imaging::writePicture(path, p);
    return qobject_cast<TFImage *>(Main().OpenImageWindow(path, false));
}

TFImage *ImageTest::OpenEmpty()
{
    return qobject_cast<TFImage *>(Main().OpenImageWindow(QString(), false));
}

void ImageTest::WithModal(const std::function<void(QWidget *)> &act, const std::function<void()> &trigger)
{
    // The timer deletes itself once it acted, possibly while `trigger` still runs (a save processes
    // events while it writes).
    QPointer<QTimer> timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Polls every 10 ms. It stops before calling act, so an event loop nested inside act
        // cannot fire it again.
        if (QWidget *modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        }
    });
    timer->start();
    trigger();
    // The timer is still running only if no modal ever opened. Once it has acted, deleteLater
    // nulls the QPointer or it is already stopped.
    if (timer && timer->isActive()) {
        timer->stop();
        delete timer;
    }
}

bool WaitUntil(const std::function<bool()> &done)
{
    QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // qWait keeps processing events between the checks.
        QTest::qWait(10);
    }
    return true;
}

QImage Filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

void ImageTest::Trigger(QAction *action)
{
    // Refreshes the enabled states first, because triggering a disabled action does nothing.
    Main().ImageCommandsUnit().ActionListUpdate();
    action->trigger();
}
