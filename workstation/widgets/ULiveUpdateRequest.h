#pragma once
// The question whether to download and install a newer version.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

class TFLiveUpdateRequest : public QDialog
{
    Q_OBJECT
public:
    explicit TFLiveUpdateRequest(QWidget *parent = nullptr);

    QLabel *cxLabelInfo = nullptr;
    QLabel *cxLabelQuestion = nullptr;
    // The release notes: what the version file holds after its version line, in a box of its own that
    // scrolls, so that the question and its buttons stay on the screen however long they are.
    QPlainTextEdit *cxMemoReleaseNotes = nullptr;
    QPushButton *cxButtonYes = nullptr;
    QPushButton *cxButtonNo = nullptr;
    QCheckBox *cxCheckBoxAutoUpdate = nullptr;

    // The site's version text (its first line the version, the rest release notes) and the setting to
    // look for updates at start-up.
    QString VersionText;
    bool AutoUpdate = false;

    // Yes gives 6, No 7; closing the box otherwise gives 2.
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
};
