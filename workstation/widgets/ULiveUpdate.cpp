/*
 * Shows a LiveUpdateCore run in a small window: a read-only log and a progress bar on one page of
 * a stacked widget. The constructor gives the core the zip component and fills its hooks with
 * lambdas that call this window's methods. Through them the core logs, sets the bar's maximum and
 * progress, pumps events, asks whether to install and shows the window. Byte counts beyond the
 * bar's int range are shown in scaled steps. The install question goes to a process-wide answerer
 * when one is set, else to the QZL_MESSAGE_ANSWER environment variable, else to a
 * TFLiveUpdateRequest dialog.
 */
#include "workstation/widgets/ULiveUpdate.h"

#include "base/LcUnit.h"
#include "foundation/neZip.h"
#include "workstation/widgets/ULiveUpdateRequest.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <climits>
#include <cstdio>

namespace {

TFLiveUpdate::RequestAnswerer &requestAnswerer()
{
    // One answerer for the whole process, shared by every TFLiveUpdate and built on first use.
    static TFLiveUpdate::RequestAnswerer answerer;
    return answerer;
}

} // namespace

TFLiveUpdate::TFLiveUpdate(QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFLiveUpdate"));
    setObjectName(QStringLiteral("FLiveUpdate"));
    setFixedSize(244, 134);

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("Notebook"));
    progress = new QWidget(Notebook);
    progress->setObjectName(QStringLiteral("progress"));
    cxMemo = new QPlainTextEdit(progress);
    cxMemo->setObjectName(QStringLiteral("cxMemo"));
    cxMemo->setReadOnly(true);
    cxProgressBar = new QProgressBar(progress);
    cxProgressBar->setObjectName(QStringLiteral("cxProgressBar"));
    // Range 0..1 until SetProgressMaximum sets the real one.
    cxProgressBar->setRange(0, 1);
    cxProgressBar->setValue(0);
    auto *pageLayout = new QVBoxLayout(progress);
    pageLayout->setContentsMargins(4, 4, 4, 4);
    pageLayout->addWidget(cxMemo, 1);
    pageLayout->addWidget(cxProgressBar);
    // The identifier page is requested without a browser (see LiveUpdateCore::Visit); the page stays
    // for the language files that name it.
    webupdate = new QWidget(Notebook);
    webupdate->setObjectName(QStringLiteral("webupdate"));
    Notebook->addWidget(progress);
    Notebook->addWidget(webupdate);
    Notebook->setCurrentWidget(progress);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Notebook);

    nezpZip = new TnezpZip(this);
    nezpZip->setObjectName(QStringLiteral("nezpZip"));
    // The zip component shows no progress dialog of its own.
    nezpZip->SetShowProgressDialog(false);

    // Centred on the primary screen; with no screen the window keeps its position.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());

    Core.Zip = nezpZip;
    // Core.Callback and hooks.setProgress both lead to SetProgress.
    Core.Callback.SetCurrent([this](qint64 bytes) { SetProgress(bytes); });
    Core.hooks.addLogLine = [this](const QString &text) { AddLogLine(text); };
    Core.hooks.setProgressMaximum = [this](qint64 m) { SetProgressMaximum(m); };
    Core.hooks.setProgress = [this](qint64 bytes) { SetProgress(bytes); };
    Core.hooks.processMessages = [] { QCoreApplication::processEvents(); };
    Core.hooks.askRequest = [this](const QString &text, bool &flag) { return AskRequest(text, flag); };
    Core.hooks.showWindow = [this] {
        show();
        raise();
    };

    qzl::TranslateComponent(this);
}

TFLiveUpdate::~TFLiveUpdate()
{
    // After this, Core.Callback no longer holds the lambda that calls into this window.
    Core.Callback.SetCurrent({});
}

void TFLiveUpdate::SetProgressMaximum(qint64 maximum)
{
    m_maximum = maximum;
    // The bar counts in steps that fit its range; the byte counts may not.
    const qint64 scale = maximum > INT_MAX ? maximum / INT_MAX + 1 : 1;
    cxProgressBar->setRange(0, int(maximum / scale));
    cxProgressBar->setProperty("scale", scale);
    cxProgressBar->setValue(0);
}

void TFLiveUpdate::SetProgress(qint64 bytes)
{
    // m_maximum starts at 1, so nothing is drawn until a maximum above 1 is set. Bytes are clamped
    // to 0..maximum, then divided by the stored scale; qMax keeps a missing property, read as 0,
    // from dividing by zero.
    if (m_maximum > 1) {
        const qint64 scale = cxProgressBar->property("scale").toLongLong();
        cxProgressBar->setValue(int(qBound<qint64>(0, bytes, m_maximum) / qMax<qint64>(1, scale)));
    }
    // Events are pumped on every report so the window repaints between reports.
    QCoreApplication::processEvents();
}

void TFLiveUpdate::AddLogLine(const QString &text)
{
    cxMemo->appendPlainText(text);
    QCoreApplication::processEvents();
}

TFLiveUpdate::RequestAnswerer TFLiveUpdate::SetRequestAnswerer(RequestAnswerer answerer)
{
    // The previous answerer is handed back so the caller can restore it.
    RequestAnswerer previous = std::move(requestAnswerer());
    requestAnswerer() = std::move(answerer);
    return previous;
}

int TFLiveUpdate::AskRequest(const QString &versionText, bool &autoUpdate)
{
    if (requestAnswerer())
        return requestAnswerer()(versionText, autoUpdate);
    // Unattended runs answer the request like every other box (see ws::InstallAnswererFromEnvironment).
    const QByteArray answer = qgetenv("QZL_MESSAGE_ANSWER").toLower();
    // Compared after lowering, so "YES" counts too; any other value falls through to the dialog.
    // The question is logged on stderr with the trimmed version text.
    if (answer == "yes" || answer == "no") {
        std::fprintf(stderr, "qzl: box: Update Request ... %s\n",
                     versionText.trimmed().toLocal8Bit().constData());
        std::fflush(stderr);
        return answer == "yes" ? LiveUpdateCore::mrYes : LiveUpdateCore::mrNo;
    }
    // The dialog starts from the caller's autoUpdate and writes the box's final state back through
    // the reference; its exec result is returned as it stands.
    TFLiveUpdateRequest request;
    request.VersionText = versionText;
    request.AutoUpdate = autoUpdate;
    const int result = request.exec();
    autoUpdate = request.AutoUpdate;
    return result;
}
