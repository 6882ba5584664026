// A program of its own around GuardedApplication (a test process already has its application
// object): exceptions thrown by an event handler and by a timer slot reach the handler through
// notify(), and the program runs on to its normal end. Prints the handled messages, one a line.
#include "base/Guard.h"
#include "foundation/widgets/GuardedApplication.h"

#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace {

class Thrower : public QObject
{
protected:
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("thrown by an event");
        return QObject::event(e);
    }
};

}  // namespace

int main(int argc, char **argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    qzl::GuardedApplication app(argc, argv);
    QStringList handled;
    qzl::setExceptionHandler([&](const QString &message) { handled << message; });
    Thrower thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
    QTimer::singleShot(0, &app, [] { throw std::runtime_error("thrown by a timer"); });
    QTimer::singleShot(100, &app, &QCoreApplication::quit);
    const int rc = app.exec();
    for (const QString &m : handled)
        std::printf("%s\n", m.toUtf8().constData());
    return rc;
}
