/*
 * A narrow floating tool palette for the main window. Nine checkable buttons mirror the first nine
 * tool actions, a colour swatch picks the background colour, and a hidden page holds the magic
 * wand tolerance. Pressing a button only triggers its action; ShowTool sets the checked state
 * afterwards, matching buttons to the action by object name, and reveals the tolerance page only
 * for the magic wand. An event filter on the parent and on the swatch hides the palette with the
 * main window and opens the colour picker on a swatch click. Close requests are ignored, and the
 * palette reports its showing and the chosen background through signals.
 */
#include "workstation/widgets/UToolbar.h"

#include "base/Guard.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/ColourBoxes.h"
#include "workstation/widgets/UColorSel.h"
#include "workstation/widgets/DesktopPlacement.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

TFToolbar::TFToolbar(QWidget *parent, const QList<QAction *> &tools, const QAction *magicWand,
                     std::function<QColor()> background)
    : QWidget(parent, Qt::Tool), m_magicWand(magicWand), m_background(std::move(background))
{
    setObjectName(QStringLiteral("FToolbar"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // The palette refuses to close, so it must not keep the program running after the main window.
    setAttribute(Qt::WA_QuitOnClose, false);
    ws::keepBelowModalDialogs(this);
    // parent is dereferenced here, so it must be non-null; the filter lets the palette see the
    // main window's hide events.
    parent->installEventFilter(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    Image = new QLabel(this);
    Image->setObjectName(QStringLiteral("Image"));
    // A plain dark strip, 4 pixels narrower than the palette so it fits inside the 2-pixel margins
    // on each side.
    QPixmap picture(kToolbarWidth - 4, 24);
    picture.fill(QColor(0x40, 0x40, 0x60));
    Image->setPixmap(picture);
    Image->setScaledContents(true);
    layout->addWidget(Image);

    const QList<QAction *> &actions = tools;
    // tools must hold at least nine actions, since indexes 0 to 8 are read; only the first nine
    // get buttons.
    for (int i = 0; i < 9; ++i) {
        auto *button = new QToolButton(this);
        button->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        button->setAutoRaise(true);
        button->setCheckable(true);
        button->setText(actions[i]->text());
        button->setToolTip(actions[i]->toolTip());
        // The tool's picture; its text only where it has none.
        button->setIcon(actions[i]->icon());
        button->setIconSize(QSize(24, 24));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setProperty("GroupIndex", 1);
        QAction *action = actions[i];
        // Stores the action's object name so that ShowTool can find this button again from the
        // action.
        button->setProperty("ActionName", action->objectName());
        connect(button, &QToolButton::clicked, this, [action, button] {
            // Pressing shows the choice only through the action's handler.
            button->setChecked(false);
            action->trigger();
        });
        SpeedButton[i] = button;
        layout->addWidget(button);
    }

    ShapeColor = new QFrame(this);
    ShapeColor->setObjectName(QStringLiteral("ShapeColor"));
    ShapeColor->setFrameShape(QFrame::Box);
    ShapeColor->setMinimumHeight(24);
    ShapeColor->setAutoFillBackground(true);
    // Clicks on the swatch reach eventFilter, which opens the background colour picker.
    ShapeColor->installEventFilter(this);
    layout->addWidget(ShapeColor);
    // The swatch colour lives in the frame's Window palette role, which SwatchColor reads back.
    SetSwatchColor(Qt::white);

    cxPageControlToolbar = new QStackedWidget(this);
    cxPageControlToolbar->setObjectName(QStringLiteral("cxPageControlToolbar"));
    cxTabSheetMagicWand = new QWidget(cxPageControlToolbar);
    cxTabSheetMagicWand->setObjectName(QStringLiteral("cxTabSheetMagicWand"));
    auto *page = new QVBoxLayout(cxTabSheetMagicWand);
    page->setContentsMargins(0, 0, 0, 0);
    auto *toleranceLabel = new QLabel(QStringLiteral("Tolerance"), cxTabSheetMagicWand);
    toleranceLabel->setObjectName(QStringLiteral("cxLabelMagicWandTolerance"));
    page->addWidget(toleranceLabel);
    cxSpinEditMagicWandTolerance = new QSpinBox(cxTabSheetMagicWand);
    cxSpinEditMagicWandTolerance->setObjectName(QStringLiteral("cxSpinEditMagicWandTolerance"));
    cxSpinEditMagicWandTolerance->setRange(0, 255);
    toleranceLabel->setBuddy(cxSpinEditMagicWandTolerance);
    page->addWidget(cxSpinEditMagicWandTolerance);
    cxPageControlToolbar->addWidget(cxTabSheetMagicWand);
    // The page and its stack both start hidden; ShowTool shows or hides them together.
    cxTabSheetMagicWand->setVisible(false);
    cxPageControlToolbar->setVisible(false);
    layout->addWidget(cxPageControlToolbar);
    layout->addStretch();

    setFixedWidth(kToolbarWidth);
    resize(kToolbarWidth, kToolbarHeight);
}

int TFToolbar::GetMagicWandTolerance() const
{
    return cxSpinEditMagicWandTolerance->value();
}

void TFToolbar::SetMagicWandTolerance(int value)
{
    cxSpinEditMagicWandTolerance->setValue(value);
}

QColor TFToolbar::SwatchColor() const
{
    return ShapeColor->palette().color(QPalette::Window);
}

void TFToolbar::SetSwatchColor(const QColor &colour)
{
    QPalette p = ShapeColor->palette();
    p.setColor(QPalette::Window, colour);
    ShapeColor->setPalette(p);
}

void TFToolbar::ShowTool(QAction *action)
{
    // A null action unchecks every button; otherwise only the button whose stored ActionName
    // equals the action's object name is checked. The wand page shows only when action is the
    // exact magic wand pointer given to the constructor.
    for (QToolButton *button : SpeedButton)
        button->setChecked(action && button->property("ActionName").toString() == action->objectName());
    const bool wand = action && action == m_magicWand;
    cxTabSheetMagicWand->setVisible(wand);
    cxPageControlToolbar->setVisible(wand);
}

void TFToolbar::PickBackgroundColor()
{
    auto *picker = new TFColorSel(this);
    // The picker starts from the background colour returned by the constructor's callback, not
    // from the swatch.
    picker->HSVBox1->setColour(m_background().rgb());
    picker->Refresh();
    const int result = picker->exec();
    // The colour is read before the dialog is deleted, and it is used only if the dialog was
    // accepted.
    const QColor chosen(picker->HSVBox1->colour());
    delete picker;
    if (result != QDialog::Accepted)
        return;
    SetSwatchColor(chosen);
    emit backgroundChosen(chosen);
}

void TFToolbar::closeEvent(QCloseEvent *event)
{
    // Every close request is refused; the palette is hidden through eventFilter instead.
    event->ignore();
}

void TFToolbar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    emit shown();
}

bool TFToolbar::eventFilter(QObject *watched, QEvent *event)
{
    // The palette goes with the main window, so that the program can end; it goes only once the main
    // window has gone, since a close the user cancels (a picture's question) keeps both. The main window
    // is the palette's parent: it is asked as a widget, since its last events come while it is being
    // destroyed, when it can no longer answer as a site.
    QWidget *main = parentWidget();
    // Minimizing also hides the main window, so the isMinimized check leaves the palette in place
    // for that case.
    if (watched == main && event->type() == QEvent::Hide && !main->isVisible() && !main->isMinimized())
        hide();
    if (watched == ShapeColor && event->type() == QEvent::MouseButtonRelease) {
        // The picker runs inside qzl::guarded, and the release is consumed, so the frame itself
        // never receives it.
        qzl::guarded([this] { PickBackgroundColor(); })();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
