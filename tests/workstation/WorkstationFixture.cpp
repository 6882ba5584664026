#include "tests/workstation/WorkstationFixture.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "foundation/widgets/LcWidgets.h"
#include "tests/support/TestEnv.h"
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
// Every image window in the order it first became the active picture (the order they opened in), with
// the name it showed then, for a window that has gone since.
QList<std::pair<QPointer<TFImage>, QString>> g_opened;
// Every image window seen since the start: one activated again has not opened again.
QList<QPointer<TFImage>> g_seen;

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

const auto *g_env = ::testing::AddGlobalTestEnvironment(new MainEnvironment);

}  // namespace

BoxLog &Boxes()
{
    static BoxLog log;
    return log;
}

QStringList OpenedPictures()
{
    QStringList names;
    for (const auto &[window, name] : std::as_const(g_opened))
        names << (window ? window->FileName : name);
    return names;
}

void ResetOpened()
{
    g_opened.clear();
}

MainWindow &Main()
{
    if (!g_main) {
        ws::registerAllResourceStrings();
        qzl::installLcTranslation();
        ws::SetMessageAnswerer([](const ws::MessageRequest &r) {
            Boxes().Boxes << r;
            if (!r.ButtonText.isEmpty())
                return QMessageBox::Ok;
            return (r.Buttons & Boxes().Answer) ? Boxes().Answer : r.Default;
        });
        qzl::setErrorPresenter([](const QString &message) { Boxes().Errors << message; });
        // The start-up would look for updates on the update site; tests reach no site but their own.
        const QString ini = qzl::dataPath(QStringLiteral("qzl.ini"));
        if (!QFileInfo::exists(ini))
            qzl::test::writeFile(ini, "[Main]\nAutoUpdate=0\n");
        g_main = MakeMainWindow().release();
        QObject::connect(&g_main->Active(), &ActivePicture::changed, g_main, [](TFImage *window) {
            if (!window)
                return;
            if (g_seen.contains(window))
                return;
            g_seen << window;
            g_opened.append({window, window->FileName});
        });
        if (!g_main->InitializeWithSplash(nullptr))
            throw std::runtime_error("the main window did not start");
    }
    return *g_main;
}

QString ToolPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}
