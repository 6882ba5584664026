/*
 * Provides the shared fixture for the catalogue bridge tests. One main window is created lazily by
 * Main(), kept in a file-scope pointer, and deleted by a global test environment after every test
 * has run. Errors go to a list instead of a box, and message requests are answered No.
 * ModalDriver::Run polls for the active modal window on a timer while the trigger runs, and
 * answers each one through deferred calls.
 */
#include "tests/workstation/catalogue/BridgeFixture.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "platform/imaging/PictureIO.h"
#include "tests/catalogue/GoldenCatalogue.h"
#include "tests/support/TestEnv.h"
#include "tests/workstation/OpenedPictures.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UImage.h"
#include "workstation/WorkstationStrings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

MainWindow *g_main = nullptr;
OpenedPictureLog g_opened;

class MainEnvironment : public ::testing::Environment
{
public:
    // Reset() runs before the delete so that open image windows close without asking to save. The
    // answerer and the error presenter are emptied only after the window is gone.
    void TearDown() override
    {
        if (g_main)
            Reset();
        delete g_main;
        g_main = nullptr;
        ws::SetMessageAnswerer({});
        qzl::setErrorPresenter({});
    }
};

// Registered during static initialisation; gtest takes ownership of the environment and runs its
// TearDown once, after all tests.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new MainEnvironment);

} // namespace

QStringList &Errors()
{
    static QStringList errors;
    return errors;
}

QStringList OpenedPictures()
{
    return g_opened.Names();
}

void ResetOpened()
{
    g_opened.Reset();
}

MainWindow &Main()
{
    if (!g_main) {
        ws::registerAllResourceStrings();
        ws::installApplicationServices();
        ws::SetMessageAnswerer([](const ws::MessageRequest &) { return QMessageBox::No; });
        // The error list keeps growing until Reset() clears it.
        qzl::setErrorPresenter([](const QString &message) { Errors() << message; });
        if (!qzl::catalogue::test::copyGoldenCatalogue())
            throw std::runtime_error("the golden catalogue has not been built");
        // No update check: tests reach no site.
        qzl::test::writeFile(qzl::dataPath(QStringLiteral("qzl.ini")), "[Main]\nAutoUpdate=0\n");
        // Ownership moves to g_main until the environment's TearDown deletes it.
        g_main = MakeMainWindow().release();
        g_opened.Follow(*g_main);
        if (!g_main->InitializeWithSplash(nullptr))
            throw std::runtime_error("the main window did not start");
        g_main->resize(1200, 900);
        g_main->show();
        QApplication::processEvents();
    }
    return *g_main;
}

void Reset()
{
    MainWindow &m = Main();
    for (QMdiSubWindow *w : m.Workspace()->subWindowList()) {
        // Clearing Modified lets close() go ahead without a save question.
        if (auto *image = qobject_cast<TFImage *>(w))
            image->Modified = false;
        w->close();
    }
    // Pending close events run here, before the opened-picture log and errors are cleared, so
    // nothing the closing adds survives the reset.
    QApplication::processEvents();
    ResetOpened();
    Errors().clear();
}

void ModalDriver::Run(const std::function<void()> &trigger)
{
    QTimer timer;
    // At 20 ms a tick, the 50 ticks checked below make the one second a handled window must stay
    // active before it gets another turn.
    timer.setInterval(20);
    // Every window handled so far: one that becomes the active modal window again (a picker closing
    // over its wizard) is not handled a second time. Only a window that stays the active modal one
    // for a whole second after its turn gets another turn.
    QList<QPointer<QWidget>> handled;
    QPointer<QWidget> current;
    int waited = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal != current) {
            current = modal;
            waited = 0;
        }
        if (!modal)
            return;
        // A window already handled is skipped until it has been the active modal one for 50
        // consecutive ticks.
        if (handled.contains(modal) && ++waited < 50)
            return;
        waited = 0;
        if (!handled.contains(modal))
            handled << modal;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            Messages << box->text();
            // The click is deferred to the event loop with the box as context, so the handler
            // never runs inside this timer slot. A box destroyed before the call drops it.
            QTimer::singleShot(0, box, [box] {
                // The first offered button in this order is clicked: for a Yes/No box that is No.
                // A box offering none of the three is rejected.
                for (QMessageBox::StandardButton b : {QMessageBox::Ignore, QMessageBox::No, QMessageBox::Ok})
                    if (QAbstractButton *button = box->button(b)) {
                        button->click();
                        return;
                    }
                box->reject();
            });
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            Dialogs << dialog->objectName();
            QTimer::singleShot(0, dialog, [this, dialog] {
                if (OnDialog)
                    OnDialog(dialog);
                else
                    dialog->reject();
            });
        }
    });
    timer.start();
    // The trigger usually enters modal event loops, and the timer keeps firing inside them.
    trigger();
    timer.stop();
}

void WritePicture(const QString &path, QSize size, int dpi)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(40, 120, 200));
    // A band of another colour, so that a crop shows which part was kept.
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 4; ++x)
            image.setPixelColor(x, y, QColor(220, 30, 30));
    qzl::imaging::Picture p;
    p.image = qzl::imaging::toArgb(image, false);
    p.io.dpiX = p.io.dpiY = dpi;
    qzl::imaging::writePicture(path, p);
}
