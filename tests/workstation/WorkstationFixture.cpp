/*
 * Builds the single main window that the workstation tests share, creating it lazily on the first
 * Main() call. Before creating it, Main() registers strings, installs translation and swaps
 * message boxes and error presentation for recorders writing into the BoxLog. Image windows the
 * window opens are followed through g_opened from creation on. A global gtest environment deletes
 * the window and clears both hooks once all tests have run.
 */
#include "tests/workstation/WorkstationFixture.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "foundation/widgets/LcWidgets.h"
#include "tests/support/TestEnv.h"
#include "tests/workstation/OpenedPictures.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UImage.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

MainWindow *g_main = nullptr;
OpenedPictureLog g_opened;

class MainEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        delete g_main;
        g_main = nullptr;
        ws::SetMessageAnswerer({});
        qzl::setErrorPresenter({});
    }
};

// Registering at static initialisation makes gtest run TearDown after the last test, even if
// Main() was never called.
const auto *g_env = ::testing::AddGlobalTestEnvironment(new MainEnvironment);

}  // namespace

BoxLog &Boxes()
{
    static BoxLog log;
    return log;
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
        qzl::installLcTranslation();
        ws::SetMessageAnswerer([](const ws::MessageRequest &r) {
            Boxes().Boxes << r;
            // A box with its own button text always reports Ok.
            if (!r.ButtonText.isEmpty())
                return QMessageBox::Ok;
            // With Buttons Yes|No and Answer No, No is returned; if Answer is not among the
            // offered buttons, the request's Default is returned instead.
            return (r.Buttons & Boxes().Answer) ? Boxes().Answer : r.Default;
        });
        qzl::setErrorPresenter([](const QString &message) { Boxes().Errors << message; });
        // The start-up would look for updates on the update site; tests reach no site but their own.
        const QString ini = qzl::dataPath(QStringLiteral("qzl.ini"));
        // An existing settings file is left as it is, so a test's own settings survive.
        if (!QFileInfo::exists(ini))
            qzl::test::writeFile(ini, "[Main]\nAutoUpdate=0\n");
        g_main = MakeMainWindow().release();
        g_opened.Follow(*g_main);
        // Failing start-up throws rather than handing back a half-started window.
        if (!g_main->InitializeWithSplash(nullptr))
            throw std::runtime_error("the main window did not start");
    }
    return *g_main;
}

QString ToolPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}
