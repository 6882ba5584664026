#include "workstation/widgets/UMainCallingPrograms.h"

#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/ipc/Ipc.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/Dialogs.h"
#include "platform/ipc/Listener.h"
#include "workstation/widgets/UMain.h"
#include "workstation/widgets/UMainCapture.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QSpinBox>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

using qzl::resStr;

MainCallingPrograms::MainCallingPrograms(TFMainQZL &main) : m_main(main) {}

MainCallingPrograms::~MainCallingPrograms() = default;

void MainCallingPrograms::CreateActions()
{
    ActionFileSendTo = m_main.NewAction("ActionFileSendTo", QStringLiteral("Send To"));
    ActionFileSendTo->setVisible(false);
    qzl::guardedConnect(ActionFileSendTo, &QAction::triggered, &m_context,
                        [this] { ActionFileSendToExecute(); });

    TimerSetZoomForSendTo = new QTimer(&m_main);
    TimerSetZoomForSendTo->setObjectName(QStringLiteral("TimerSetZoomForSendTo"));
    TimerSetZoomForSendTo->setInterval(750);
    TimerSetZoomForSendTo->setSingleShot(true);
    qzl::guardedConnect(TimerSetZoomForSendTo, &QTimer::timeout, &m_context,
                        [this] { TimerSetZoomForSendToTimer(); });
}

QString MainCallingPrograms::CallerDisplayName(const TWMImageData &request)
{
    if (request.IsSister)
        return resStr(ws::rsSisterApp);
    return request.CallerApp.isEmpty() ? resStr(ws::rsCallerApp) : request.CallerApp;
}

void MainCallingPrograms::WMCopyData(qzl::ipc::Message &message)
{
    message.result = 0;
    if (message.data == QByteArrayLiteral("WakeMe")) {
        m_main.ShowMainWindowFront();
        return;
    }
    const TWMImageData request = ParseImageData(RequestText(message.data));
    try {
        CopyDataRequest = request;
        ActionFileSendTo->setText(resStr(ws::rsSendTo).trimmed() + QLatin1Char(' ') +
                                  CallerDisplayName(request));
        ActionFileSendTo->setVisible(true);
        if (!request.FileName.isEmpty()) {
            QString base = request.BasePath;
            if (!base.endsWith(QLatin1Char('/')))
                base += QLatin1Char('/');
            m_main.OpenImageWindow(base + request.FileName, false);
        }
        if (request.Dpi > 0)
            m_main.dxBarMaskSpinEditDPI->setValue(request.Dpi);
        // A request without a usable mask leaves the masks alone.
        if (request.MaskWidth > 0 && request.MaskHeight > 0) {
            m_main.dxBarSpinEditMaskWidth->setValue(request.MaskWidth);
            m_main.dxBarSpinEditMaskHeight->setValue(request.MaskHeight);
            m_main.Capture->MaskWidth = request.MaskWidth;
            m_main.Capture->MaskHeight = request.MaskHeight;
            m_main.EnsureMask(request.MaskWidth, request.MaskHeight, true);
            TimerSetZoomForSendTo->start();
        }
    } catch (...) {
        m_main.ShowMainWindowFront();
        throw;
    }
    m_main.ShowMainWindowFront();
}

void MainCallingPrograms::TimerSetZoomForSendToTimer()
{
    TimerSetZoomForSendTo->stop();
    if (ActionFileSendTo->isVisible())
        m_main.ZoomFromMask();
}

QString MainCallingPrograms::CreateReplyFile(const QString &folder, const QDateTime &at)
{
    QString base = folder;
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    const QString stem = base + ReplyFileStem(at);
    for (int n = 0; n < 10000; ++n) {
        const QString name = n == 0 ? stem + QStringLiteral(".jpg") : stem + QStringLiteral("_%1.jpg").arg(n);
        const int fd =
            ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        if (errno != EEXIST)
            throw std::runtime_error(
                ws::CannotCreateFileText(name, QString::fromLocal8Bit(std::strerror(errno))).toStdString());
    }
    throw std::runtime_error(
        ws::CannotCreateFileText(stem + QStringLiteral(".jpg"), QString::fromLocal8Bit(std::strerror(EEXIST)))
            .toStdString());
}

void MainCallingPrograms::ActionFileSendToExecute()
{
    const QString path = CreateReplyFile(qzl::tempDir(), QDateTime::currentDateTime());
    try {
        m_main.WriteSendToPicture(path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    const QString text = QStringLiteral("IMAGE_PATH=") + path;
    qzl::ipc::Result outcome;
    outcome.status = qzl::ipc::Status::Refused;
    bool sent;
    if (CopyDataRequest.Handle != 0)
        sent = qzl::SendCopyDataTextToHandle(CopyDataRequest.Handle, text, m_main.WindowHandle(), &outcome);
    else
        sent = qzl::SendCopyDataTextToClass(CopyDataRequest.CallerApp, text, m_main.WindowHandle(), &outcome);
    if (sent && outcome.delivered()) {
        m_main.showMinimized();
        return;
    }
    const QString reason =
        !sent ? QStringLiteral("the reply is too long")
              : qzl::ipc::statusText(outcome.status) +
                    (outcome.error.isEmpty() ? QString() : QStringLiteral(": ") + outcome.error);
    m_main.WriteLog(QStringLiteral("Send To: reply not delivered (") + reason + QStringLiteral("): ") + path);
    ws::MessageRequest box;
    box.Icon = QMessageBox::Warning;
    box.Text = qzl::formatS(resStr(ws::rsReplyNotDelivered), {path, reason});
    ws::MessageDlg(box);
}

void MainCallingPrograms::WMDropFiles(const QStringList &fileNames)
{
    // Each file on its own: a damaged one gets its error box and the files after it still open. A
    // folder is no picture; it is passed over, as on the command line.
    for (const QString &file : fileNames)
        if (!QFileInfo(file).isDir())
            qzl::guarded([this, &file] { m_main.OpenImageWindow(file, false); })();
}
