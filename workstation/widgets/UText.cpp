/*
 * A floating, always-on-top tool bar that edits the character style of the view's current text
 * box. ReadFromText copies the attributes at the caret into the controls. Controls2Text does the
 * reverse: it starts from the caret's attributes, overwrites them from the controls and repaints
 * the view. Both methods share m_updating, so controls set by one do not set off the other through
 * their signals. OK and Cancel each ask a yes/no question and, if confirmed, emit textEnded with
 * true or false and hide the bar.
 */
#include "workstation/widgets/UText.h"

#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/ImageView.h"
#include "workstation/UImageStrings.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/widgets/DesktopPlacement.h"

#include <QButtonGroup>
#include <QColorDialog>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMainWindow>
#include <QPixmap>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

using qzl::imaging::TextAttributes;

TFText::TFText(QWidget *owner, qzl::imaging::ImageView *view) : QWidget(owner, Qt::Tool), m_view(view)
{
    setObjectName(QStringLiteral("FText"));
    qzl::lcDeclareClass(this, QStringLiteral("TFText"));
    setWindowTitle(QStringLiteral("Text Style"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_QuitOnClose, false);
    ws::keepBelowModalDialogs(this);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    layout->addWidget(bar);

    // Makes an auto-raised tool button on the bar; the checked state of checkable ones is what
    // Controls2Text reads back.
    auto button = [&](const char *name, const QString &text, const QString &hint, bool checkable) {
        auto *b = new QToolButton(bar);
        b->setObjectName(QLatin1String(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setCheckable(checkable);
        b->setAutoRaise(true);
        bar->addWidget(b);
        return b;
    };
    ToolButtonObjectSelect = button("ToolButtonObjectSelect", QStringLiteral("Select"),
                                    QStringLiteral("Resize selection tool"), false);
    FontName = new QComboBox(bar);
    FontName->setObjectName(QStringLiteral("FontName"));
    // Only the part before '|' becomes the tool tip, "Font Name"; the text after it is set as the
    // status tip below.
    FontName->setToolTip(QStringLiteral("Font Name|Select font name").section(QLatin1Char('|'), 0, 0));
    FontName->setStatusTip(QStringLiteral("Select font name"));
    FontName->setMaxVisibleItems(10);
    QStringList families = QFontDatabase::families();
    families.sort(Qt::CaseInsensitive);
    FontName->addItems(families);
    bar->addWidget(FontName);
    // The size is typed here. The spin box beside it only writes into this field, and
    // Controls2Text parses the field, not the spin box.
    FontSize = new QLineEdit(QStringLiteral("0"), bar);
    FontSize->setObjectName(QStringLiteral("FontSize"));
    FontSize->setToolTip(QStringLiteral("Font Size"));
    FontSize->setStatusTip(QStringLiteral("Select font size"));
    FontSize->setMaximumWidth(40);
    bar->addWidget(FontSize);
    UpDown1 = new QSpinBox(bar);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setRange(0, 1000);
    UpDown1->setMaximumWidth(18);
    bar->addWidget(UpDown1);
    BoldButton = button("BoldButton", QStringLiteral("B"), QStringLiteral("Bold"), true);
    ItalicButton = button("ItalicButton", QStringLiteral("I"), QStringLiteral("Italic"), true);
    UnderlineButton = button("UnderlineButton", QStringLiteral("U"), QStringLiteral("Underline"), true);
    LeftAlign = button("LeftAlign", QStringLiteral("L"), QStringLiteral("Align Left"), true);
    CenterAlign = button("CenterAlign", QStringLiteral("C"), QStringLiteral("Center"), true);
    RightAlign = button("RightAlign", QStringLiteral("R"), QStringLiteral("Align Right"), true);
    JustifyAlign = button("JustifyAlign", QStringLiteral("J"), QStringLiteral("Justified"), true);
    // The exclusive group keeps one alignment button checked at a time, with Left as the starting
    // state.
    auto *align = new QButtonGroup(this);
    align->setExclusive(true);
    for (QToolButton *b : {LeftAlign, CenterAlign, RightAlign, JustifyAlign})
        align->addButton(b);
    LeftAlign->setChecked(true);
    ColorSelect = button("ColorSelect", QString(), QStringLiteral("Select char color"), false);
    // Gives the colour button its black swatch; ColorSelect must already exist, since SetCharColor
    // sets its icon.
    SetCharColor(Qt::black);
    ToolButtonOK = button("ToolButtonOK", QStringLiteral("OK"), QString(), false);
    ToolButtonCancel = button("ToolButtonCancel", QStringLiteral("Cancel"), QString(), false);
    qzl::TranslateComponent(this);
    // The font list takes the width of a usual face name, not of the longest one installed; the bar is
    // as wide as its controls need (at least 530 x 35), so that OK and Cancel are never cut off.
    FontName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    FontName->setMinimumContentsLength(18);
    const QSize needed = sizeHint().expandedTo(QSize(530, 35));
    setMinimumWidth(needed.width());
    resize(needed);

    // Every style control leads into Controls2Text, so any change is applied to the text box at
    // once.
    auto change = [this] { Controls2Text(); };
    qzl::guardedConnect(FontName, &QComboBox::currentTextChanged, this, change);
    qzl::guardedConnect(FontSize, &QLineEdit::textChanged, this, change);
    // The spin box only mirrors its value into FontSize, whose textChanged then applies it.
    // m_updating stops this echo while ReadFromText sets both controls.
    connect(UpDown1, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_updating)
            FontSize->setText(QString::number(v));
    });
    for (QToolButton *b :
         {BoldButton, ItalicButton, UnderlineButton, LeftAlign, CenterAlign, RightAlign, JustifyAlign})
        qzl::guardedConnect(b, &QToolButton::clicked, this, change);
    qzl::guardedConnect(ColorSelect, &QToolButton::clicked, this, [this] { ColorSelectClick(); });
    qzl::guardedConnect(ToolButtonOK, &QToolButton::clicked, this, [this] { ToolButtonOKClick(); });
    qzl::guardedConnect(ToolButtonCancel, &QToolButton::clicked, this, [this] { ToolButtonCancelClick(); });
    // Switches the view back to object selection; the bar itself stays open.
    qzl::guardedConnect(ToolButtonObjectSelect, &QToolButton::clicked, this,
                        [this] { m_view->setInteraction(qzl::imaging::ImageView::ObjectSelect); });
}

void TFText::SetCharColor(const QColor &colour)
{
    // The colour is stored here and shown as a 16 x 16 filled icon; the text box only gets it on
    // the next Controls2Text.
    m_colour = colour;
    QPixmap swatch(16, 16);
    swatch.fill(colour);
    ColorSelect->setIcon(QIcon(swatch));
}

void TFText::ReadFromText()
{
    if (m_updating)
        return;
    // With no document or no text box there is nothing to read, and the controls keep their
    // current values.
    qzl::imaging::TextBox *box = m_view->document() ? m_view->document()->textBox() : nullptr;
    if (!box)
        return;
    m_updating = true;
    const TextAttributes a = box->attributesAtCaret();
    // A font not in the installed list makes findText return -1, which leaves the combo box with
    // no current item.
    FontName->setCurrentIndex(FontName->findText(a.fontName));
    FontSize->setText(QString::number(a.size));
    UpDown1->setValue(a.size);
    BoldButton->setChecked(a.bold);
    ItalicButton->setChecked(a.italic);
    UnderlineButton->setChecked(a.underline);
    SetCharColor(a.colour);
    // Any alignment not matched below, including left, checks LeftAlign.
    switch (a.alignment) {
    case qzl::imaging::AlignRight:
        RightAlign->setChecked(true);
        break;
    case qzl::imaging::AlignCentre:
        CenterAlign->setChecked(true);
        break;
    case qzl::imaging::AlignJustified:
        JustifyAlign->setChecked(true);
        break;
    default:
        LeftAlign->setChecked(true);
        break;
    }
    m_updating = false;
}

void TFText::Controls2Text()
{
    if (m_updating)
        return;
    qzl::imaging::TextBox *box = m_view->document() ? m_view->document()->textBox() : nullptr;
    if (!box)
        return;
    m_updating = true;
    // Starting from the caret's attributes carries any other fields of TextAttributes over
    // unchanged.
    TextAttributes a = box->attributesAtCaret();
    a.bold = BoldButton->isChecked();
    a.italic = ItalicButton->isChecked();
    a.underline = UnderlineButton->isChecked();
    a.fontName = FontName->currentText();
    bool ok = false;
    // An unparsable size falls back to 8: " 12 " gives 12 after trimming, while "12pt" or an empty
    // field gives 8.
    const int size = FontSize->text().trimmed().toInt(&ok);
    a.size = ok ? size : 8;
    a.colour = m_colour;
    // Checked buttons are tested in the order Centre, Right, Justified; with none of them checked
    // the result is Left.
    a.alignment = CenterAlign->isChecked()    ? qzl::imaging::AlignCentre
                  : RightAlign->isChecked()   ? qzl::imaging::AlignRight
                  : JustifyAlign->isChecked() ? qzl::imaging::AlignJustified
                                              : qzl::imaging::AlignLeft;
    box->setAttributes(a);
    // Repaints the viewport so the changed style shows at once.
    m_view->viewport()->update();
    m_updating = false;
}

void TFText::ColorSelectClick()
{
    // A cancelled dialog returns an invalid colour, so the old colour stays. Focus goes back to
    // the view either way, so typing continues there.
    const QColor chosen = QColorDialog::getColor(m_colour, this);
    if (chosen.isValid()) {
        SetCharColor(chosen);
        Controls2Text();
    }
    m_view->setFocus();
}

void TFText::showEvent(QShowEvent *event)
{
    // The first time, at the top left of the pictures' area: under the main window's menu and bars.
    if (!m_placed && parentWidget()) {
        // Placement happens only once; later shows keep wherever the user moved the bar.
        m_placed = true;
        if (auto *main = qobject_cast<QMainWindow *>(parentWidget()); main && main->centralWidget()) {
            const QMargins frame = ws::expectedFrameMargins(this);
            // The bar goes to the central widget's top-left in screen coordinates, moved right by
            // the expected left frame width; fitToScreen then adjusts it to the screen.
            move(main->centralWidget()->mapToGlobal(QPoint(0, 0)) + QPoint(frame.left(), 0));
            ws::fitToScreen(this);
        }
    }
    QWidget::showEvent(event);
}

void TFText::ToolButtonOKClick()
{
    ws::MessageRequest box;
    box.Icon = QMessageBox::Question;
    box.Text = qzl::resStr(ws::rsApplyTextQuestion);
    box.Buttons = QMessageBox::Yes | QMessageBox::No;
    box.Default = QMessageBox::Yes;
    // Any answer but Yes leaves the bar open and emits nothing.
    if (ws::MessageDlg(box) != QMessageBox::Yes)
        return;
    emit textEnded(true);
    hide();
}

void TFText::ToolButtonCancelClick()
{
    ws::MessageRequest box;
    box.Icon = QMessageBox::Question;
    box.Text = qzl::resStr(ws::rsRemoveTextQuestion);
    box.Buttons = QMessageBox::Yes | QMessageBox::No;
    box.Default = QMessageBox::Yes;
    if (ws::MessageDlg(box) != QMessageBox::Yes)
        return;
    // Same question flow as OK, but confirming here discards the text by emitting false.
    emit textEnded(false);
    hide();
}
