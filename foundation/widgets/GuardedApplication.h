#pragma once
// The application object: notify() is the backstop of the guarded dispatch, and the standard error
// box is a QMessageBox.
#include <QApplication>

namespace qzl {

class GuardedApplication : public QApplication
{
public:
    GuardedApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};

// Installs the QMessageBox presenter for showErrorBox() (message, error icon, OK).
void installMessageBoxPresenter();

}  // namespace qzl
