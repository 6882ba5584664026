#include "workstation/widgets/UMainCallingPrograms.h"

#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/ipc/Ipc.h"
#include "workstation/WorkstationStrings.h"
#include "workstation/widgets/Dialogs.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/Picture.h"
#include "platform/ipc/Listener.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

using qzl::resStr;

MainCallingPrograms::MainCallingPrograms(CallingProgramsParts parts) : m_parts(std::move(parts)) {}

MainCallingPrograms::~MainCallingPrograms() = default;

void MainCallingPrograms::CreateActions()
{
    ActionFileSendTo = new QAction(QStringLiteral("Send To"), m_parts.window);
    ActionFileSendTo->setObjectName(QStringLiteral("ActionFileSendTo"));
    ActionFileSendTo->setVisible(false);
    qzl::guardedConnect(ActionFileSendTo, &QAction::triggered, this,
                        [this] { ActionFileSendToExecute(); });

    TimerSetZoomForSendTo = new QTimer(m_parts.window);
    TimerSetZoomForSendTo->setObjectName(QStringLiteral("TimerSetZoomForSendTo"));
    TimerSetZoomForSendTo->setInterval(750);
    TimerSetZoomForSendTo->setSingleShot(true);
    qzl::guardedConnect(TimerSetZoomForSendTo, &QTimer::timeout, this,
                        [this] { TimerSetZoomForSendToTimer(); });
}

bool MainCallingPrograms::SendToOffered() const
{
    return ActionFileSendTo && ActionFileSendTo->isVisible();
}

QString MainCallingPrograms::CallerDisplayName(const TWMImageData &request)
{
    if (request.IsSister)
        return resStr(ws::rsSisterApp);
    return request.CallerApp.isEmpty() ? resStr(ws::rsCallerApp) : request.CallerApp;
}

namespace {

// Why the requested picture cannot be opened, in the words the open itself would use; empty when it is
// a file that can be read. Folders, pipes and devices are no pictures: reading one would wait for ever
// or never end.
QString PictureProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return resStr(qzl::imaging::IdsPictureMissing).arg(path);
    if (!info.isFile())
        return resStr(qzl::imaging::IdsPictureUnknownType).arg(path);
    if (!info.isReadable())
        return resStr(qzl::imaging::IdsPictureCannotOpen).arg(path);
    return QString();
}

}  // namespace

void MainCallingPrograms::WMCopyData(qzl::ipc::Message &message)
{
    message.result = RequestTaken;
    if (message.data == QByteArrayLiteral("WakeMe")) {
        emit frontRequested();
        return;
    }
    const TWMImageData request = ParseImageData(RequestText(message.data));

    // A request the boxes cannot show, or whose picture cannot be opened, is answered with the reason's
    // code before anything changes: no mask is stored, no window opens.
    QString picture;
    if (!request.FileName.isEmpty()) {
        picture = request.BasePath;
        if (!picture.endsWith(QLatin1Char('/')))
            picture += QLatin1Char('/');
        picture += request.FileName;
    }
    // A number of the request that is given (not 0) but lies outside its box's range.
    using Box = CallingProgramsParts::MaskBarBox;
    const auto outside = [this](Box box, qint32 value) {
        return value != 0 && !m_parts.maskBarHolds(box, value);
    };
    if (outside(Box::Resolution, request.Dpi) || outside(Box::MaskWidth, request.MaskWidth) ||
        outside(Box::MaskHeight, request.MaskHeight)) {
        message.result = RequestOutOfRange;
        emit logLine(
            QStringLiteral("Request refused: IMAGE_DPI=%1, MASK_WIDTH=%2, MASK_HEIGHT=%3 out of range")
                .arg(request.Dpi)
                .arg(request.MaskWidth)
                .arg(request.MaskHeight));
        return;
    }
    if (!picture.isEmpty()) {
        const QString problem = PictureProblem(picture);
        if (!problem.isEmpty()) {
            RefusePicture(message, problem);
            return;
        }
    }

    try {
        CopyDataRequest = request;
        ActionFileSendTo->setText(resStr(ws::rsSendTo).trimmed() + QLatin1Char(' ') +
                                  CallerDisplayName(request));
        ActionFileSendTo->setVisible(true);
        if (!picture.isEmpty()) {
            try {
                m_parts.openPicture(picture);
            } catch (const qzl::imaging::ImagingError &e) {
                // A file that is no picture the program reads: the window was not made.
                RefusePicture(message, e.message());
                emit frontRequested();
                return;
            }
        }
        if (request.Dpi > 0)
            emit resolutionRequested(request.Dpi);
        // A request without a usable mask leaves the masks alone.
        if (request.MaskWidth > 0 && request.MaskHeight > 0) {
            m_parts.takeRequestedMask(request.MaskWidth, request.MaskHeight);
            TimerSetZoomForSendTo->start();
        }
    } catch (...) {
        emit frontRequested();
        throw;
    }
    emit frontRequested();
}

void MainCallingPrograms::RefusePicture(qzl::ipc::Message &message, const QString &problem)
{
    message.result = RequestPictureNotOpened;
    emit logLine(QStringLiteral("Request refused: ") + problem);
    // After the answer has gone: the caller does not wait for the operator.
    QTimer::singleShot(0, this, qzl::guarded([problem] {
                           ws::MessageRequest box;
                           box.Icon = QMessageBox::Warning;
                           box.Text = problem;
                           ws::MessageDlg(box);
                       }));
}

void MainCallingPrograms::TimerSetZoomForSendToTimer()
{
    TimerSetZoomForSendTo->stop();
    if (ActionFileSendTo->isVisible())
        emit zoomFromMaskRequested();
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
        m_parts.writeSendToPicture(path);
    } catch (...) {
        QFile::remove(path);
        throw;
    }
    const QString text = QStringLiteral("IMAGE_PATH=") + path;
    qzl::ipc::Result outcome;
    outcome.status = qzl::ipc::Status::Refused;
    bool sent;
    if (CopyDataRequest.Handle != 0)
        sent = qzl::SendCopyDataTextToHandle(CopyDataRequest.Handle, text, m_parts.windowHandle(), &outcome);
    else
        sent =
            qzl::SendCopyDataTextToClass(CopyDataRequest.CallerApp, text, m_parts.windowHandle(), &outcome);
    if (sent && outcome.delivered()) {
        m_parts.window->showMinimized();
        return;
    }
    const QString reason =
        !sent ? QStringLiteral("the reply is too long")
              : qzl::ipc::statusText(outcome.status) +
                    (outcome.error.isEmpty() ? QString() : QStringLiteral(": ") + outcome.error);
    emit logLine(QStringLiteral("Send To: reply not delivered (") + reason + QStringLiteral("): ") + path);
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
            qzl::guarded([this, &file] { m_parts.openPicture(file); })();
}
