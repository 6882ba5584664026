/*
 * Builds the About dialog as a tool window. The grid holds the application icon, a bold, larger
 * title and a version label taken from actions, the web and support mail labels, a scaled logo,
 * and a row with the Update and Close buttons. The Update button mirrors an optional action: a
 * click triggers the action, and the button follows the action's later text and enabled changes.
 * The dialog is translated before it takes its size, and is then centred on the primary screen.
 */
#include "workstation/widgets/UAbout.h"

#include "base/Folders.h"
#include "base/LcUnit.h"
#include "foundation/widgets/vcLabel.h"
#include "workstation/ApplicationInfo.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>

TFAbout::TFAbout(QWidget *parent, QAction *title, QAction *version, QAction *update)
    : QDialog(parent, Qt::Tool)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFAbout"));
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About"));

    ImageIcon = new QLabel(this);
    ImageIcon->setObjectName(QStringLiteral("ImageIcon"));
    ImageLogo = new QLabel(this);
    ImageLogo->setObjectName(QStringLiteral("ImageLogo"));
    // The logo is scaled to fit within 160x80 with its aspect ratio kept, so a 400x100 image
    // becomes 160x40.
    ImageLogo->setPixmap(QPixmap(qzl::resourcePath(QStringLiteral("CompanyLogo.jpg")))
                             .scaled(160, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    LabelTitle = new TvclbLabel(this);
    LabelTitle->setObjectName(QStringLiteral("LabelTitle"));
    LabelTitle->SetAction(title);
    QFont f = LabelTitle->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    LabelTitle->setFont(f);
    LabelVersion = new TvclbLabel(this);
    LabelVersion->setObjectName(QStringLiteral("LabelVersion"));
    LabelVersion->SetAction(version);
    auto *webCaption = new QLabel(QStringLiteral("Web:"), this);
    webCaption->setObjectName(QStringLiteral("LabelWebCaption"));
    LabelWeb = new QLabel(QLatin1String(HelpAddresses::kWeb), this);
    LabelWeb->setObjectName(QStringLiteral("LabelWeb"));
    auto *mailCaption = new QLabel(QStringLiteral("EMail:"), this);
    mailCaption->setObjectName(QStringLiteral("LabelEMailCaption"));
    LabelEMail = new QLabel(QLatin1String(HelpAddresses::kSupportMail), this);
    LabelEMail->setObjectName(QStringLiteral("LabelEMail"));
    ButtonClose = new QPushButton(QStringLiteral("Close"), this);
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
    ButtonUpdate = new QPushButton(this);
    ButtonUpdate->setObjectName(QStringLiteral("ButtonUpdate"));
    // Without an update action, the button keeps no text, stays enabled and has nothing connected
    // to it.
    if (update) {
        ButtonUpdate->setText(update->text());
        ButtonUpdate->setEnabled(update->isEnabled());
        ButtonUpdate->setVisible(update->isVisible());
        connect(ButtonUpdate, &QPushButton::clicked, update, &QAction::trigger);
        // Only the text and the enabled state follow the action from here on. Visibility is copied
        // once, above, and is not tracked.
        connect(update, &QAction::changed, ButtonUpdate, [this, update] {
            ButtonUpdate->setText(update->text());
            ButtonUpdate->setEnabled(update->isEnabled());
        });
    }

    auto *grid = new QGridLayout(this);
    // The icon spans the title row and the version row in column 0. The logo and the button row
    // span all three columns.
    grid->addWidget(ImageIcon, 0, 0, 2, 1, Qt::AlignTop);
    grid->addWidget(LabelTitle, 0, 1, 1, 2);
    grid->addWidget(LabelVersion, 1, 1, 1, 2);
    grid->addWidget(webCaption, 2, 1);
    grid->addWidget(LabelWeb, 2, 2);
    grid->addWidget(mailCaption, 3, 1);
    grid->addWidget(LabelEMail, 3, 2);
    grid->addWidget(ImageLogo, 4, 0, 1, 3, Qt::AlignCenter);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonUpdate);
    buttons->addStretch();
    buttons->addWidget(ButtonClose);
    grid->addLayout(buttons, 5, 0, 1, 3);

    ShowApplicationIcon();
    // Texts of the active language before the size is taken from them.
    qzl::TranslateComponent(this);
    // Without a primary screen, the dialog is neither resized to fit its contents nor moved.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        adjustSize();
        // Centres the dialog on the full screen geometry, including any area the desktop's bars
        // use.
        move(screen->geometry().center() - rect().center());
    }
}

void TFAbout::ShowApplicationIcon()
{
    const QIcon icon = QApplication::windowIcon();
    // Uses the first size the icon lists, or 32x32 when it lists none.
    const QSize size = icon.availableSizes().isEmpty() ? QSize(32, 32) : icon.availableSizes().first();
    QPixmap canvas(size);
    // The transparent fill keeps clear any part of the canvas the icon does not paint.
    canvas.fill(Qt::transparent);
    QPainter p(&canvas);
    icon.paint(&p, QRect(QPoint(0, 0), size), Qt::AlignLeft | Qt::AlignTop);
    // The painter is ended before the label takes the pixmap, so the pixmap is no longer being
    // painted on.
    p.end();
    ImageIcon->setFixedSize(size);
    ImageIcon->setPixmap(canvas);
}
