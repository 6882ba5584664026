#include "foundation/widgets/GuardedApplication.h"

#include "base/Guard.h"

#include <QMessageBox>
#include <QThread>

namespace qzl {

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleCurrentException();
        return false;
    }
}

void installMessageBoxPresenter()
{
    setErrorPresenter([](const QString &message) {
        const auto show = [message] {
            QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(),
                                  message, QMessageBox::Ok);
        };
        // The backstop in notify() also catches what escapes an event of another thread; widgets
        // live on the main thread, so the box is shown there.
        QCoreApplication *app = QCoreApplication::instance();
        if (app && QThread::currentThread() != app->thread())
            QMetaObject::invokeMethod(app, show, Qt::QueuedConnection);
        else
            show();
    });
}

}  // namespace qzl
