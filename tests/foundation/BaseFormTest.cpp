// The form companion: copy-data texts over a real socket, drops, the close lock and the
// single-instance notice in this process and across processes.
#include "base/Folders.h"
#include "base/Guard.h"
#include "foundation/widgets/naBaseForm.h"
#include "platform/ipc/Ipc.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>

class TFPageSettings : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};

namespace qzl::catalogue {
class TFPageSettingsWizard : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;
};
}  // namespace qzl::catalogue

using qzl::test::spinUntil;

namespace {

int waitChild(pid_t pid)
{
    int status = 0;
    if (!spinUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs this program as a second process holding one companion (the BaseFormChild test below);
// "told" or "first" comes back on its output. With `hold` it keeps running until its input closes.
struct CompanionProcess
{
    QProcess p;
    CompanionProcess(const QString &runtime, bool hold)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QZL_BASEFORM_CHILD", "1");
        env.insert("QZL_BASEFORM_RUNTIME", runtime);
        if (hold)
            env.insert("QZL_BASEFORM_HOLD", "1");
        p.setProcessEnvironment(env);
        p.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=BaseFormChild.*"});
    }
    // "told" or "first" once the companion was loaded.
    QString answer()
    {
        QString found;
        spinUntil([&] {
            while (found.isEmpty() && p.canReadLine()) {
                const QString line = QString::fromUtf8(p.readLine()).trimmed();
                if (line == "told" || line == "first")
                    found = line;
            }
            return !found.isEmpty() || (p.state() == QProcess::NotRunning && !p.canReadLine());
        });
        return found;
    }
    int finish()
    {
        p.closeWriteChannel();
        spinUntil([&] { return p.state() == QProcess::NotRunning; });
        return p.exitCode();
    }
};

}  // namespace

TEST(BaseForm, CopyDataTextsArriveAtTheirStatedLength)
{
    TFPageSettings form;
    TnabfBaseForm companion(&form);
    QStringList got;
    companion.zOnReceiveString = [&](QObject *sender, const QString &text) {
        EXPECT_EQ(sender, &companion);
        got << text;
        throw EzrlError("x", "a failing handler");  // does not stop the answer
    };
    QString error;
    auto old = qzl::setExceptionHandler([&](const QString &m) { error = m; });
    companion.Loaded();
    ASSERT_TRUE(companion.Receiving());
    const QString folder = qzl::runtimeDir().path;
    const QByteArray text("WakeMe\0after \xC3\xA8", 15);
    const pid_t child = ::fork();
    if (child == 0) {
        const qzl::ipc::Result r =
            qzl::ipc::send(folder, qzl::ipc::Endpoint::windowClass("TFPageSettings"), text, 77);
        ::_exit(r.delivered() && r.answer == 0 ? 0 : 1);
    }
    EXPECT_EQ(waitChild(child), 0);
    qzl::setExceptionHandler(old);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0], QString::fromUtf8(text));
    EXPECT_EQ(got[0].size(), 14);
    EXPECT_EQ(error, "a failing handler");

    // unhooked: nothing listens any more
    companion.UnhookWindowProc();
    EXPECT_FALSE(companion.Receiving());
    EXPECT_EQ(qzl::ipc::send(folder, qzl::ipc::Endpoint::windowClass("TFPageSettings"), "x").status,
              qzl::ipc::Status::NoEndpoint);
}

// The program's forms live in namespaces; a calling program knows only the plain class name.
TEST(BaseForm, CopyDataEndpointIsThePlainClassName)
{
    qzl::catalogue::TFPageSettingsWizard form;
    TnabfBaseForm companion(&form);
    QStringList got;
    companion.zOnReceiveString = [&](QObject *, const QString &text) { got << text; };
    companion.Loaded();
    ASSERT_TRUE(companion.Receiving());
    const qzl::ipc::Result r = qzl::ipc::send(
        qzl::runtimeDir().path, qzl::ipc::Endpoint::windowClass("TFPageSettingsWizard"), "hello");
    EXPECT_TRUE(r.delivered()) << r.error.toStdString();
    EXPECT_EQ(got, QStringList({"hello"}));
}

TEST(BaseForm, CloseLockRefusesOnlyTheUsersClose)
{
    TFPageSettings form;
    TnabfBaseForm companion(&form);
    companion.Loaded();
    form.show();
    companion.aBase()->SetCloseButtonEnabled(false);
    EXPECT_TRUE(form.isVisible());
    EXPECT_FALSE(form.windowFlags() & Qt::WindowCloseButtonHint);

    // what the title bar's close button sends (sendEvent would clear the spontaneous mark)
    QCloseEvent userClose;
    QSpontaneKeyEvent::setSpontaneous(&userClose);
    qApp->notify(&form, &userClose);
    EXPECT_FALSE(userClose.isAccepted());
    EXPECT_TRUE(form.isVisible());

    companion.aBase()->SetCloseButtonEnabled(true);
    EXPECT_TRUE(form.isVisible());
    QCloseEvent again;
    QSpontaneKeyEvent::setSpontaneous(&again);
    qApp->notify(&form, &again);
    EXPECT_TRUE(again.isAccepted());

    // the program's own close works while locked
    form.show();
    companion.aBase()->SetCloseButtonEnabled(false);
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.isVisible());
}

TEST(BaseForm, DroppedFilesAndText)
{
    TFPageSettings form;
    TnabfBaseForm companion(&form);
    companion.aBase()->SetOleDragDrop(true);
    companion.Loaded();
    EXPECT_TRUE(form.acceptDrops());
    QStringList files;
    QStringList texts;
    companion.zOnDroppedFiles = [&](QObject *, const QStringList &list) { files = list; };
    companion.zOnDroppedText = [&](QObject *, const QString &t) {
        texts << t;
        throw EzrlError("x", "handler failed");
    };
    auto old = qzl::setExceptionHandler([](const QString &) {});

    QMimeData fileData;
    fileData.setUrls({QUrl::fromLocalFile("/tmp/a b.jpg"), QUrl("http://example.invalid/x.jpg"),
                      QUrl::fromLocalFile("/tmp/c.jpg")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction, &fileData, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &fileData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &drop);
    EXPECT_EQ(files, QStringList({"/tmp/a b.jpg", "/tmp/c.jpg"}));
    EXPECT_EQ(companion.aBase()->DroppedFiles(), files);
    EXPECT_TRUE(texts.isEmpty());

    QMimeData textData;
    textData.setText("Ring 18k");
    QDragEnterEvent textEnter(QPoint(5, 5), Qt::CopyAction, &textData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &textEnter);
    QDropEvent textDrop(QPointF(5, 5), Qt::CopyAction, &textData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &textDrop);
    EXPECT_EQ(texts, QStringList({"Ring 18k"}));
    EXPECT_TRUE(textDrop.isAccepted());  // a failing handler does not stop the drop
    qzl::setExceptionHandler(old);

    // without the option drops are not taken
    TFPageSettings plain;
    TnabfBaseForm off(&plain);
    off.Loaded();
    EXPECT_FALSE(plain.acceptDrops());
}

TEST(BaseForm, SecondInstanceInThisProcessIsTold)
{
    int told = 0;
    for (int i = 0; i < 3; ++i) {
        TFPageSettings form;
        TnabfBaseForm companion(&form);
        companion.aBase()->SetSingleInstance(true);
        companion.zOnDetectMultipleInstance = [&](QObject *) { ++told; };
        companion.Loaded();
        EXPECT_EQ(told, i);  // the first keeps the name for the life of the process
    }
}

TEST(BaseForm, SecondInstanceInAnotherProcessIsToldUntilTheFirstEnds)
{
    const QString runtime = qzl::test::freshDir("runtime");
    CompanionProcess first(runtime, true);
    EXPECT_EQ(first.answer(), "first");
    // while the first process lives, a second one is told
    CompanionProcess second(runtime, false);
    EXPECT_EQ(second.answer(), "told");
    EXPECT_EQ(second.finish(), 0);
    // once the first has ended, a new process is the first again
    EXPECT_EQ(first.finish(), 0);
    CompanionProcess third(runtime, false);
    EXPECT_EQ(third.answer(), "first");
    EXPECT_EQ(third.finish(), 0);
}

// The second process of the test above; it does nothing in a normal run.
TEST(BaseFormChild, Companion)
{
    if (qEnvironmentVariableIsEmpty("QZL_BASEFORM_CHILD"))
        GTEST_SKIP() << "runs only as the companion process of another test";
    qputenv("XDG_RUNTIME_DIR", qgetenv("QZL_BASEFORM_RUNTIME"));
    TnabfBaseForm companion(nullptr);
    companion.aBase()->SetSingleInstance(true);
    bool told = false;
    companion.zOnDetectMultipleInstance = [&](QObject *) { told = true; };
    companion.Loaded();
    std::printf("%s\n", told ? "told" : "first");
    std::fflush(stdout);
    if (!qEnvironmentVariableIsEmpty("QZL_BASEFORM_HOLD")) {
        char buffer[16];
        while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
        }
    }
}

#include "BaseFormTest.moc"
