/*
 * Builds a fixed 480 x 300 frameless splash window: one picture is loaded into two stacked
 * full-size labels, of which only ImageSplashQZL is shown, with two white text labels laid over
 * it. BindActions ties those text labels to two actions. RefreshLabels then runs the caller's
 * update function, or clears the version label when none is given. Repaint paints at once and runs
 * pending non-input events, so the splash can redraw while startup work blocks the event loop.
 */
#include "workstation/widgets/USplash.h"

#include "base/Folders.h"
#include "base/LcUnit.h"
#include "foundation/widgets/vcLabel.h"

#include <QApplication>
#include <QPixmap>
#include <QScreen>

TFormSplash::TFormSplash(QWidget *parent) : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFormSplash"));
    setObjectName(QStringLiteral("FormSplash"));
    setCursor(Qt::WaitCursor);
    setWindowOpacity(0.95);
    const QSize size(480, 300);
    setFixedSize(size);

    const QPixmap picture(qzl::resourcePath(QStringLiteral("splash.png")));
    // Both labels share the one pixmap and cover the whole window, so which picture is visible
    // depends only on the show and hide calls below.
    for (QLabel **image : {&ImageSplashQZL, &ImageSplashQZV}) {
        *image = new QLabel(this);
        (*image)->setGeometry(0, 0, size.width(), size.height());
        (*image)->setScaledContents(true);
        (*image)->setPixmap(picture);
    }
    ImageSplashQZL->setObjectName(QStringLiteral("ImageSplashQZL"));
    ImageSplashQZV->setObjectName(QStringLiteral("ImageSplashQZV"));
    ImageSplashQZL->show();
    ImageSplashQZV->hide();

    ActionLabelVersion = new TvclbLabel(this);
    ActionLabelVersion->setObjectName(QStringLiteral("ActionLabelVersion"));
    ActionLabelVersion->setGeometry(16, 236, 448, 20);
    vclbLabel1 = new TvclbLabel(this);
    vclbLabel1->setObjectName(QStringLiteral("vclbLabel1"));
    vclbLabel1->setGeometry(16, 262, 448, 20);
    for (TvclbLabel *label : {ActionLabelVersion, vclbLabel1})
        label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    // FormCreate: the version label starts empty.
    ActionLabelVersion->clear();

    // Centres the window on the primary screen; without a primary screen the position is left
    // unchanged.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TFormSplash::BindActions(QAction *version, QAction *loadingState)
{
    ActionLabelVersion->SetAction(version);
    vclbLabel1->SetAction(loadingState);
}

void TFormSplash::RefreshLabels(const std::function<void()> &updateActions)
{
    if (updateActions)
        updateActions();
    else
        ActionLabelVersion->clear();
}

void TFormSplash::Repaint()
{
    repaint();
    // Input events stay queued, so only painting and other non-input events run here during
    // startup.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}
