// The application object's part of the guarded dispatch: the notify() backstop and the error box.
#include "base/Guard.h"
#include "foundation/widgets/GuardedApplication.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

// Runs in a program of its own, since a test process already has its application object.
TEST(GuardedApplication, NotifyHandsEscapedExceptionsToTheHandler)
{
    QProcess probe;
    probe.start(QCoreApplication::applicationDirPath() + "/qzl_guarded_app_probe", QStringList());
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit) << probe.readAllStandardError().toStdString();
    EXPECT_EQ(probe.exitCode(), 0);
    QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    EXPECT_EQ(lines, QStringList({"thrown by a timer", "thrown by an event"}));
}

// An error reported on another thread is shown by the main thread, where widgets live.
TEST(GuardedApplication, ErrorBoxOfAnotherThreadShowsOnTheMainThread)
{
    qzl::installMessageBoxPresenter();
    QString text;
    QThread *shownOn = nullptr;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *box = qobject_cast<QMessageBox *>(w);
            if (box && box->isVisible()) {
                text = box->text();
                shownOn = box->thread();
                box->accept();
            }
        }
    });
    closer.start(10);
    std::thread worker([] { qzl::showErrorBox("from a worker"); });
    worker.join();
    QElapsedTimer t;
    t.start();
    while (text.isEmpty() && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    qzl::setErrorPresenter({});
    EXPECT_EQ(text, "from a worker");
    EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
}
