#include "workstation/widgets/ULiveUpdateRequest.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TFLiveUpdateRequest::TFLiveUpdateRequest(QWidget *parent) : QDialog(parent)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFLiveUpdateRequest"));
    setObjectName(QStringLiteral("FLiveUpdateRequest"));
    setWindowTitle(QStringLiteral("Update Request ..."));

    cxLabelInfo = new QLabel(QStringLiteral("New update %s found."), this);
    cxLabelInfo->setObjectName(QStringLiteral("cxLabelInfo"));
    cxLabelQuestion = new QLabel(QStringLiteral("Download and install this update?"), this);
    cxLabelQuestion->setObjectName(QStringLiteral("cxLabelQuestion"));
    cxButtonYes = new QPushButton(QStringLiteral("&Yes"), this);
    cxButtonYes->setObjectName(QStringLiteral("cxButtonYes"));
    cxButtonYes->setDefault(true);
    cxButtonNo = new QPushButton(QStringLiteral("&No"), this);
    cxButtonNo->setObjectName(QStringLiteral("cxButtonNo"));
    cxCheckBoxAutoUpdate = new QCheckBox(QStringLiteral("Check on Startup"), this);
    cxCheckBoxAutoUpdate->setObjectName(QStringLiteral("cxCheckBoxAutoUpdate"));
    cxCheckBoxAutoUpdate->setToolTip(QStringLiteral("When checked will look for updates automatically"));
    connect(cxButtonYes, &QPushButton::clicked, this, [this] { done(6); });
    connect(cxButtonNo, &QPushButton::clicked, this, [this] { done(7); });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxLabelInfo);
    layout->addWidget(cxLabelQuestion);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(cxCheckBoxAutoUpdate);
    buttons->addStretch();
    buttons->addWidget(cxButtonYes);
    buttons->addWidget(cxButtonNo);
    layout->addLayout(buttons);

    qzl::TranslateComponent(this);
}

void TFLiveUpdateRequest::showEvent(QShowEvent *event)
{
    cxLabelInfo->setText(qzl::formatS(cxLabelInfo->text(), {VersionText.trimmed()}));
    cxCheckBoxAutoUpdate->setChecked(AutoUpdate);
    adjustSize();
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
    QDialog::showEvent(event);
}

void TFLiveUpdateRequest::done(int result)
{
    AutoUpdate = cxCheckBoxAutoUpdate->isChecked();
    QDialog::done(result);
}

void TFLiveUpdateRequest::reject()
{
    done(2);
}
