#include "workstation/widgets/ULiveUpdateRequest.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextOption>
#include <QVBoxLayout>

TFLiveUpdateRequest::TFLiveUpdateRequest(QWidget *parent) : QDialog(parent)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFLiveUpdateRequest"));
    setObjectName(QStringLiteral("FLiveUpdateRequest"));
    setWindowTitle(QStringLiteral("Update Request ..."));

    cxLabelInfo = new QLabel(QStringLiteral("New update %s found."), this);
    cxLabelInfo->setObjectName(QStringLiteral("cxLabelInfo"));
    // The version comes from the update site as it stands: shown as text, never as markup.
    cxLabelInfo->setTextFormat(Qt::PlainText);
    cxMemoReleaseNotes = new QPlainTextEdit(this);
    cxMemoReleaseNotes->setObjectName(QStringLiteral("cxMemoReleaseNotes"));
    cxMemoReleaseNotes->setReadOnly(true);
    // Lines wrap between words only: a word wider than the box (an address, or a line of the site's
    // text without a blank) stays whole and scrolls sideways. Breaking such a word anywhere costs time
    // that grows with the square of its length, and a long one held the program for minutes.
    cxMemoReleaseNotes->setWordWrapMode(QTextOption::WordWrap);
    cxMemoReleaseNotes->hide();
    // The notes box is called by the line above it, so a screen reader says which update they belong to.
    cxLabelInfo->setBuddy(cxMemoReleaseNotes);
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
    layout->addWidget(cxMemoReleaseNotes, 1);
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
    QString text = VersionText;
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
    const QString notes = lineEnd < 0 ? QString() : text.mid(lineEnd + 1).trimmed();
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
    // However long the site's version line, the question keeps the screen's width.
    const QString version =
        fontMetrics().elidedText(text.left(lineEnd).trimmed(), Qt::ElideRight, area.width() / 2);
    cxLabelInfo->setText(qzl::formatS(cxLabelInfo->text(), {version}));
    cxMemoReleaseNotes->setPlainText(notes);
    cxMemoReleaseNotes->setVisible(!notes.isEmpty());
    cxCheckBoxAutoUpdate->setChecked(AutoUpdate);
    adjustSize();
    move(area.center() - rect().center());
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
