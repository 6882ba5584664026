#include "foundation/widgets/GuardedApplication.h"

#include "foundation/Guard.h"

#include <QMessageBox>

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
        QMessageBox::critical(QApplication::activeWindow(), QApplication::applicationDisplayName(), message,
                              QMessageBox::Ok);
    });
}

}  // namespace qzl
