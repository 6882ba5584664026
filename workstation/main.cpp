#include "foundation/widgets/GuardedApplication.h"
#include "workstation/UMain.h"

int main(int argc, char **argv)
{
    qzl::GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("qzl"));
    QApplication::setApplicationDisplayName(QStringLiteral("Quarzel 2"));
    qzl::installMessageBoxPresenter();

    TFMainQZL mainWindow;
    FMainQZL = &mainWindow;
    mainWindow.show();
    const int rc = app.exec();
    FMainQZL = nullptr;
    return rc;
}
