#pragma once
// The zip component's dialogs: the progress form and the message-box asker.
#include "foundation/neZip_Zip.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace qzl {
// Makes the progress form and the message-box asker the defaults of every TZip. Call once at
// start-up, after the QApplication exists.
void installZipDialogs();
}  // namespace qzl

// The progress dialog of an extraction, owned by its zip component while it runs.
class TProgressForm : public QDialog, public TZipProgressView
{
    Q_OBJECT
public:
    explicit TProgressForm(TZip &zip, QWidget *parent = nullptr);

    void ShowView() override;
    void HideView() override;
    void SetFileName(const QString &name) override;
    void SetRange(int maximum) override;
    void SetPosition(int position) override;

    QLabel *Label() const { return FLabel; }
    QProgressBar *ProgressBar() const { return FProgressBar; }
    QPushButton *CancelButton() const { return FCancelButton; }

private:
    void CentreLabel();

    TZip &FZip;
    QLabel *FLabel;
    QProgressBar *FProgressBar;
    QPushButton *FCancelButton;
};

// Asks with QMessageBox and QInputDialog.
class TZipMessageAsker : public TZipAsker
{
public:
    void Inform(const QString &caption, const QString &text) override;
    TZipButton Ask(const QString &caption, const QString &text, bool withCancel, TZipButton defaultButton,
                   TZipIcon icon) override;
    bool AskPassword(const QString &caption, const QString &prompt, QString &password) override;
};
