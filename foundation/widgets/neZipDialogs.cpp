/*
 * Puts Qt dialogs behind the zip component's progress-view and asker interfaces. installZipDialogs
 * registers one process-wide TZipMessageAsker and a factory that builds a TProgressForm for each
 * TZip that asks for a progress view. The zip then drives the form through ShowView, SetFileName,
 * SetRange, SetPosition and HideView, and the form's Cancel button calls back into that same TZip.
 * The asker opens modal boxes over the active window and turns their answers into TZipButton
 * values or a password.
 */
#include "foundation/widgets/neZipDialogs.h"

#include "base/Guard.h"
#include "base/ResStr.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace {

constexpr int kClientWidth = 300;
constexpr int kClientHeight = 100;

// Returns the first visible QMainWindow among the top-level widgets, or nullptr when none is
// shown; the progress form then centres on the screen instead.
QWidget *mainForm()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow *>(w) && w->isVisible())
            return w;
    return nullptr;
}

QMessageBox::StandardButton standard(TZipButton b)
{
    switch (b) {
    case TZipButton::Ok:
        return QMessageBox::Ok;
    case TZipButton::Yes:
        return QMessageBox::Yes;
    case TZipButton::No:
        return QMessageBox::No;
    case TZipButton::Cancel:
        return QMessageBox::Cancel;
    }
    return QMessageBox::NoButton;
}

}  // namespace

void qzl::installZipDialogs()
{
    // Static, so the pointer handed to TZip stays valid for the rest of the program.
    static TZipMessageAsker asker;
    TZip::SetDefaultAsker(&asker);
    // The parent is looked up at each creation, so each form follows whichever main window is
    // visible at that moment.
    TZip::SetDefaultProgressFactory(
        [](TZip &zip) { return std::make_unique<TProgressForm>(zip, mainForm()); });
}

TProgressForm::TProgressForm(TZip &zip, QWidget *parent)
    : QDialog(parent,
              Qt::Dialog | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint | Qt::MSWindowsFixedSizeDialogHint),
      FZip(zip)
{
    setObjectName(QStringLiteral("ProgressForm"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setFixedSize(kClientWidth, kClientHeight);

    FLabel = new QLabel(qzl::resStr(qzl::kZipTextWorking), this);
    FLabel->move(10, 15);
    CentreLabel();

    FProgressBar = new QProgressBar(this);
    // The bar is 280 px wide in a 300 px client, so x = (300 - 280) / 2 = 10; the Cancel button
    // below is centred the same way at (300 - 75) / 2 = 112.
    FProgressBar->setGeometry((kClientWidth - 280) / 2, 35, 280, 17);
    FProgressBar->setTextVisible(false);

    FCancelButton = new QPushButton(qzl::resStr(qzl::kZipTextCancel), this);
    FCancelButton->resize(75, 25);
    FCancelButton->move((kClientWidth - FCancelButton->width()) / 2, 60);
    FCancelButton->setDefault(true);
    // Cancelling asks the zip to stop and only hides the form; nothing here deletes it.
    qzl::guardedConnect(FCancelButton, &QPushButton::clicked, this, [this] {
        FZip.Cancel();
        hide();
    });

    // The form centres on the parent's frame, else on the primary screen's free area. With no
    // screen, the fallback rect is the form's own size at the origin, which leaves the form just
    // off the top-left corner.
    const QRect area = parent ? parent->frameGeometry()
                              : (QGuiApplication::primaryScreen()
                                     ? QGuiApplication::primaryScreen()->availableGeometry()
                                     : QRect(0, 0, kClientWidth, kClientHeight));
    move(area.center() - QPoint(kClientWidth / 2, kClientHeight / 2));
}

void TProgressForm::CentreLabel()
{
    // The label is first sized to its text, so a 120 px text lands at x = (300 - 120) / 2 = 90;
    // text wider than 300 px gets a negative x.
    FLabel->adjustSize();
    FLabel->move((kClientWidth - FLabel->width()) / 2, 15);
}

void TProgressForm::ShowView()
{
    show();
}

void TProgressForm::HideView()
{
    hide();
}

void TProgressForm::SetFileName(const QString &name)
{
    FLabel->setText(name);
    CentreLabel();
}

void TProgressForm::SetRange(int maximum)
{
    FProgressBar->setRange(0, maximum);
}

void TProgressForm::SetPosition(int position)
{
    FProgressBar->setValue(position);
}

void TZipMessageAsker::Inform(const QString &caption, const QString &text)
{
    QMessageBox::information(QApplication::activeWindow(), caption, text, QMessageBox::Ok);
}

TZipButton TZipMessageAsker::Ask(const QString &caption, const QString &text, bool withCancel,
                                 TZipButton defaultButton, TZipIcon icon)
{
    // Error maps to Critical, Information to Information, and any other icon to Question.
    QMessageBox box(icon == TZipIcon::Error         ? QMessageBox::Critical
                    : icon == TZipIcon::Information ? QMessageBox::Information
                                                    : QMessageBox::Question,
                    caption, text,
                    withCancel ? QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel
                               : QMessageBox::Yes | QMessageBox::No,
                    QApplication::activeWindow());
    box.setDefaultButton(standard(defaultButton));
    switch (box.exec()) {
    case QMessageBox::Yes:
        return TZipButton::Yes;
    case QMessageBox::No:
        return TZipButton::No;
    default:
        // Cancel, Escape or closing the box: reported as Cancel only when Cancel was offered,
        // otherwise as No.
        return withCancel ? TZipButton::Cancel : TZipButton::No;
    }
}

bool TZipMessageAsker::AskPassword(const QString &caption, const QString &prompt, QString &password)
{
    bool ok = false;
    password = QInputDialog::getText(QApplication::activeWindow(), caption, prompt, QLineEdit::Password,
                                     QString(), &ok);
    // A cancelled dialog and an empty entry both return false; password is overwritten either way.
    return ok && !password.isEmpty();
}
