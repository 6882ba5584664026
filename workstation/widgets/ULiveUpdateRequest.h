#pragma once
// The question whether to download and install a newer version.
#include <QDialog>

class QCheckBox;
class QLabel;
class QPushButton;

class TFLiveUpdateRequest : public QDialog
{
    Q_OBJECT
public:
    explicit TFLiveUpdateRequest(QWidget *parent = nullptr);

    QLabel *cxLabelInfo = nullptr;
    QLabel *cxLabelQuestion = nullptr;
    QPushButton *cxButtonYes = nullptr;
    QPushButton *cxButtonNo = nullptr;
    QCheckBox *cxCheckBoxAutoUpdate = nullptr;

    // The site's version text (shown trimmed) and the setting to look for updates at start-up.
    QString VersionText;
    bool AutoUpdate = false;

    // Yes gives 6, No 7; closing the box otherwise gives 2.
    void done(int result) override;
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
};
