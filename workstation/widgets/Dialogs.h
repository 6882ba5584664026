#pragma once
// Every message box of the workstation goes through MessageDlg, so that one replaceable answerer can
// stand in for the operator.
#include <QMap>
#include <QMessageBox>
#include <QString>

#include <functional>

class QDialog;
class QDialogButtonBox;
class QPushButton;
struct MessageQueueElementType;

namespace ws {

struct MessageRequest
{
    QString Text;
    QString Caption;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons = QMessageBox::Ok;
    QMessageBox::StandardButton Default = QMessageBox::Ok;
    QString ButtonText;  // a single button with its own caption (with Buttons = Ok)
    // Captions of their own for some of the Buttons (their roles stay: Cancel is the Escape key's).
    QMap<QMessageBox::StandardButton, QString> ButtonCaptions;
};

using MessageAnswerer = std::function<QMessageBox::StandardButton(const MessageRequest &)>;

// Shows a modal box and returns the button pressed.
QMessageBox::StandardButton MessageDlg(const MessageRequest &request);

// Replaces the operator; an empty function restores the real boxes. Returns the previous answerer.
MessageAnswerer SetMessageAnswerer(MessageAnswerer answerer);

// Answers every box from the environment variable QZL_MESSAGE_ANSWER ("yes", "no", "ok", "cancel"),
// writing each box's text to stderr; used by tests that drive whole processes. Does nothing when the
// variable is not set.
void InstallAnswererFromEnvironment();

// A camera notice of the notice loop (TMessageThread) in a box that leaves the main window usable;
// `closed` runs when the operator closed it.
void ShowNoticeBox(const MessageQueueElementType &element, std::function<void()> closed);

// Lets go of a mouse grab, so that an error box can be answered.
void ReleaseMouseGrab();

// A dialog's row of "OK" (the default button; accepts) and "Cancel" (rejects), for its layout. The
// buttons take the object names given, which are their keys in the language file; an empty name
// leaves a button out of translation.
struct OkCancelRow
{
    QDialogButtonBox *Box;
    QPushButton *Ok;
    QPushButton *Cancel;
};
OkCancelRow AddOkCancelRow(QDialog *dialog, const QString &okName = QStringLiteral("ButtonOK"),
                           const QString &cancelName = QStringLiteral("ButtonCancel"));

}  // namespace ws
