/*
 * Implements a colour picker whose colour lives in the HSV box, with six edits, six up-downs and a
 * panel mirroring it. An up-down writes its value into its edit. An edit's text change runs one of
 * three handlers, which clamp the values, write them into the box and call Refresh. Refresh writes
 * the box's colour back into all twelve controls and the panel. m_updating is set for those
 * writes, so the handlers return at once and nothing loops back into the box.
 */
#include "workstation/widgets/UColorSel.h"

#include "base/Guard.h"
#include "base/LcUnit.h"
#include "platform/imaging/widgets/ColourBoxes.h"
#include "workstation/widgets/Dialogs.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Text that is not an integer after trimming reads as 0, so " 42 " gives 42 while "" or "abc"
// gives 0. Callers clamp the result.
int IntOf(const QLineEdit *edit)
{
    bool ok = false;
    const int v = edit->text().trimmed().toInt(&ok);
    return ok ? v : 0;
}

} // namespace

TFColorSel::TFColorSel(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FColorSel"));
    qzl::lcDeclareClass(this, QStringLiteral("TFColorSel"));
    setWindowTitle(QStringLiteral("Color select"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint |
                   Qt::WindowTitleHint);
    auto *layout = new QHBoxLayout(this);
    HSVBox1 = new qzl::imaging::HsvBox(this);
    HSVBox1->setObjectName(QStringLiteral("HSVBox1"));
    HSVBox1->setMinimumSize(200, 200);
    layout->addWidget(HSVBox1);

    auto *right = new QVBoxLayout;
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFrameShape(QFrame::Box);
    Panel2->setMinimumHeight(32);
    Panel2->setAutoFillBackground(true);
    right->addWidget(Panel2);

    // Each call adds one group of three rows: a label, an edit and an up-down. It stores the new
    // widgets through `edits` and `downs`, so the caller's pointer arrays must name the member
    // fields in row order.
    auto group = [&](const char *name, const QString &title, const char *names[3], const char *ups[3], const char *labels[3],
                     const int maxima[3], QLineEdit **edits[3], QSpinBox **downs[3]) {
        auto *box = new QGroupBox(title, this);
        box->setObjectName(QLatin1String(name));
        auto *grid = new QGridLayout(box);
        for (int i = 0; i < 3; ++i) {
            grid->addWidget(new QLabel(QLatin1String(labels[i]), box), i, 0);
            auto *edit = new QLineEdit(box);
            edit->setObjectName(QLatin1String(names[i]));
            auto *down = new QSpinBox(box);
            down->setObjectName(QLatin1String(ups[i]));
            down->setRange(0, maxima[i]);
            grid->addWidget(edit, i, 1);
            grid->addWidget(down, i, 2);
            *edits[i] = edit;
            *downs[i] = down;
            // The up-down writes its value into its edit, whose change does the rest.
            connect(down, &QSpinBox::valueChanged, edit, [this, edit](int v) {
                // Refresh sets the up-downs itself, so skipping here keeps those writes from being
                // copied into the edits a second time.
                if (!m_updating)
                    edit->setText(QString::number(v));
            });
        }
        right->addWidget(box);
    };
    const char *rgbNames[3] = {"Edit1", "Edit2", "Edit3"}, *rgbUps[3] = {"UpDown1", "UpDown2", "UpDown3"},
               *rgbLabels[3] = {"R", "G", "B"};
    const int rgbMax[3] = {255, 255, 255};
    QLineEdit **rgbEdits[3] = {&Edit1, &Edit2, &Edit3};
    QSpinBox **rgbDowns[3] = {&UpDown1, &UpDown2, &UpDown3};
    group("GroupBoxRGB", QStringLiteral(" RGB "), rgbNames, rgbUps, rgbLabels, rgbMax, rgbEdits, rgbDowns);
    const char *hsvNames[3] = {"Edit4", "Edit5", "Edit6"}, *hsvUps[3] = {"UpDown4", "UpDown5", "UpDown6"},
               *hsvLabels[3] = {"H", "S", "V"};
    // These are the same bounds that HueEditChange and SatValEditChange clamp to.
    const int hsvMax[3] = {359, 99, 99};
    QLineEdit **hsvEdits[3] = {&Edit4, &Edit5, &Edit6};
    QSpinBox **hsvDowns[3] = {&UpDown4, &UpDown5, &UpDown6};
    group("GroupBoxHSV", QStringLiteral(" HSV "), hsvNames, hsvUps, hsvLabels, hsvMax, hsvEdits, hsvDowns);

    right->addWidget(ws::AddOkCancelRow(this).Box);
    layout->addLayout(right);

    // A change made in the box only refreshes the controls. Hue has its own handler, while S and V
    // share one, since it reads both edits together.
    qzl::guardedConnect(HSVBox1, &qzl::imaging::HsvBox::changed, this, [this] { Refresh(); });
    for (QLineEdit *e : {Edit1, Edit2, Edit3})
        qzl::guardedConnect(e, &QLineEdit::textChanged, this, [this] { RgbEditChange(); });
    qzl::guardedConnect(Edit4, &QLineEdit::textChanged, this, [this] { HueEditChange(); });
    for (QLineEdit *e : {Edit5, Edit6})
        qzl::guardedConnect(e, &QLineEdit::textChanged, this, [this] { SatValEditChange(); });
    qzl::TranslateComponent(this);
    adjustSize();
}

void TFColorSel::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The dialog is centred on its screen's whole geometry, not on its owner, and only when it has
    // a parent widget.
    if (parentWidget())
        move(screen()->geometry().center() - rect().center());
    Refresh();
}

void TFColorSel::Refresh()
{
    // Without the flag, writing Edit1 would start RgbEditChange while Edit2 and Edit3 still hold
    // old text, and that handler would push a mixed colour into the box.
    m_updating = true;
    const QRgb c = HSVBox1->colour();
    const qzl::imaging::Hsv hsv = HSVBox1->hsv();
    const int values[6] = {qRed(c), qGreen(c), qBlue(c), hsv.h, hsv.s, hsv.v};
    QSpinBox *downs[6] = {UpDown1, UpDown2, UpDown3, UpDown4, UpDown5, UpDown6};
    QLineEdit *edits[6] = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6};
    for (int i = 0; i < 6; ++i) {
        downs[i]->setValue(values[i]);
        edits[i]->setText(QString::number(values[i]));
    }
    m_updating = false;
    // The panel shows the colour through its Window role, which it fills because auto-fill was set
    // in the constructor.
    QPalette p = Panel2->palette();
    p.setColor(QPalette::Window, QColor(c));
    Panel2->setPalette(p);
}

void TFColorSel::RgbEditChange()
{
    if (m_updating)
        return;
    // Each channel is clamped before use: "300" gives 255 and "" gives 0. Refresh then writes the
    // clamped value back into the edit.
    HSVBox1->setColour(
        qRgb(qBound(0, IntOf(Edit1), 255), qBound(0, IntOf(Edit2), 255), qBound(0, IntOf(Edit3), 255)));
    Refresh();
}

void TFColorSel::HueEditChange()
{
    if (m_updating)
        return;
    // Only the hue is replaced, so S and V stay as the box holds them. For example, "400" becomes
    // 359.
    qzl::imaging::Hsv hsv = HSVBox1->hsv();
    hsv.h = qBound(0, IntOf(Edit4), 359);
    HSVBox1->setHsv(hsv);
    Refresh();
}

void TFColorSel::SatValEditChange()
{
    if (m_updating)
        return;
    // Both values are read because Edit5 and Edit6 share this handler.
    qzl::imaging::Hsv hsv = HSVBox1->hsv();
    hsv.s = qBound(0, IntOf(Edit5), 99);
    hsv.v = qBound(0, IntOf(Edit6), 99);
    HSVBox1->setHsv(hsv);
    Refresh();
}
