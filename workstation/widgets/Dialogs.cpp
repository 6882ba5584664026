/*
 * Routes every message box through one replaceable answerer. MessageDlg copies the installed
 * answerer under a lock and calls it; when none is installed it shows a real modal box.
 * SetMessageAnswerer swaps the answerer in. InstallAnswererFromEnvironment builds an answerer that
 * replies from an environment variable and writes to stderr. Camera notices open in non-modal,
 * stay-on-top boxes that step down while a modal dialog is open, and AddOkCancelRow gives a dialog
 * its accept/reject row.
 */
#include "workstation/widgets/Dialogs.h"

#include "base/Guard.h"
#include "workstation/ThreadMessage.h"
#include "workstation/widgets/DesktopPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

#include <cstdio>
#include <mutex>

namespace ws {

namespace {

std::mutex g_lock;
MessageAnswerer g_answerer;

QMessageBox::StandardButton ShowBox(const MessageRequest &r)
{
    QMessageBox box(r.Icon, r.Caption.isEmpty() ? QApplication::applicationDisplayName() : r.Caption, r.Text,
                    QMessageBox::NoButton, QApplication::activeWindow());
    // With ButtonText the box has a single accept button, and Ok is returned whatever exec
    // reports.
    if (!r.ButtonText.isEmpty()) {
        QPushButton *b = box.addButton(r.ButtonText, QMessageBox::AcceptRole);
        box.setDefaultButton(b);
        box.exec();
        return QMessageBox::Ok;
    }
    box.setStandardButtons(r.Buttons);
    // A caption for a button that is not in Buttons finds no button and is skipped.
    for (auto it = r.ButtonCaptions.cbegin(); it != r.ButtonCaptions.cend(); ++it)
        if (QAbstractButton *b = box.button(it.key()))
            b->setText(it.value());
    box.setDefaultButton(r.Default);
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

QMessageBox::StandardButton MessageDlg(const MessageRequest &request)
{
    // The answerer is copied under the lock and called outside it, so an answerer that calls
    // SetMessageAnswerer itself cannot deadlock on g_lock.
    MessageAnswerer answerer;
    {
        std::lock_guard lock(g_lock);
        answerer = g_answerer;
    }
    return answerer ? answerer(request) : ShowBox(request);
}

MessageAnswerer SetMessageAnswerer(MessageAnswerer answerer)
{
    std::lock_guard lock(g_lock);
    std::swap(answerer, g_answerer);
    return answerer;
}

void InstallAnswererFromEnvironment()
{
    // The value is lower-cased, so "YES" also works. Any value other than yes, no or cancel, "ok"
    // included, answers Ok.
    const QByteArray answer = qgetenv("QZL_MESSAGE_ANSWER").toLower();
    if (answer.isEmpty())
        return;
    QMessageBox::StandardButton wanted = QMessageBox::Ok;
    if (answer == "yes")
        wanted = QMessageBox::Yes;
    else if (answer == "no")
        wanted = QMessageBox::No;
    else if (answer == "cancel")
        wanted = QMessageBox::Cancel;
    SetMessageAnswerer([wanted](const MessageRequest &r) {
        std::fprintf(stderr, "qzl: box: %s\n", r.Text.toLocal8Bit().constData());
        std::fflush(stderr);
        if (!r.ButtonText.isEmpty())
            return QMessageBox::Ok;
        // For example, with the variable set to "no", a Yes|No box answers No, while an Ok-only
        // box does not offer No and returns its Default.
        return (r.Buttons & wanted) ? wanted : r.Default;
    });
    // Errors also go to stderr instead of to a box.
    qzl::setErrorPresenter([](const QString &message) {
        std::fprintf(stderr, "qzl: error: %s\n", message.toLocal8Bit().constData());
        std::fflush(stderr);
    });
}

void ShowNoticeBox(const MessageQueueElementType &element, std::function<void()> closed)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The upper four bits of Flags pick the icon; any other value leaves the box without one.
    switch (element.Flags & 0xF0) {
    case 0x10: icon = QMessageBox::Critical; break;
    case 0x20: icon = QMessageBox::Question; break;
    case 0x30: icon = QMessageBox::Warning; break;
    case 0x40: icon = QMessageBox::Information; break;
    }
    // In the layer of the program's own tool windows (tool palette, masks, calibration), which stay on
    // top of every other window: a notice below them would be hidden behind them. Opened last, it is
    // the topmost of that layer; like them it steps down while a modal dialog is open.
    auto *box = new QMessageBox(icon, element.Caption, element.Text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // After the modality, which sets the window's flags anew.
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    keepBelowModalDialogs(box);
    // The lambda owns `closed`. Because the connection's context is the box, which deletes itself
    // on close, `closed` runs once per notice.
    QObject::connect(box, &QMessageBox::finished, box, [closed = std::move(closed)] { closed(); });
    box->show();
    box->raise();
}

void ReleaseMouseGrab()
{
    if (QWidget *grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
}

OkCancelRow AddOkCancelRow(QDialog *dialog, const QString &okName, const QString &cancelName)
{
    auto *box = new QDialogButtonBox(dialog);
    // The captions are English here; translation finds the buttons through okName and cancelName.
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(okName);
    ok->setDefault(true);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(cancelName);
    QObject::connect(box, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(box, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return {box, ok, cancel};
}

}  // namespace ws
