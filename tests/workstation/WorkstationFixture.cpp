#include "tests/workstation/WorkstationFixture.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "foundation/widgets/LcWidgets.h"
#include "tests/support/TestEnv.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/StartupServices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <gtest/gtest.h>

#include <stdexcept>

void RecordingMain::WriteSendToPicture(const QString &fileName)
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    if (!picture.save(fileName, "JPEG"))
        throw std::runtime_error("cannot write the picture");
    SentPictures << fileName;
}

void RecordingMain::Reset()
{
    Opened.clear();
    Restored.clear();
    EnsuredMasks.clear();
    Zooms = 0;
    SentPictures.clear();
}

namespace {

RecordingMain *g_main = nullptr;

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

RecordingMain &Main()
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
        g_main = new RecordingMain;
        if (!g_main->InitializeWithSplash(nullptr))
            throw std::runtime_error("the main window did not start");
    }
    return *g_main;
}

QString ToolPath(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}
