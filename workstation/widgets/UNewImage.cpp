/*
 * Runs the "New" dialog around one DocumentData record that acts as its model. ShowRecord copies
 * the record into the editors, PostEditors copies the parseable editor text back, and SetPreset
 * and UnitChange change the record and then show it again. Callers run Prepare before showing the
 * dialog: it fills the background choices, resets the record and picks the starting preset.
 * accept() posts the editors and refuses sizes the imaging code cannot hold. After that, callers
 * read the size in pixels through DocumentWidthPixels and DocumentHeightPixels, which convert
 * millimetres at the record's resolution.
 */
#include "workstation/widgets/UNewImage.h"

#include "foundation/Globals.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "platform/imaging/widgets/ImageClipboard.h"
#include "workstation/RoundEven.h"
#include "workstation/UImageStrings.h"
#include "workstation/widgets/Dialogs.h"
#include "platform/imaging/Picture.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

#include <cmath>

// Each entry's position must equal its PRESET_ID, because SetPreset indexes the table by id. The
// Clipboard entry's size and unit are never read: id 1 takes its size from the clipboard bitmap.
const TFNewImage::Preset TFNewImage::kPresets[8] = {
    {0, "Custom", 400, 300, UnitPixel},
    {1, "Clipboard", 0, 0, UnitMm},
    {2, "A4", 210, 297, UnitMm},
    {3, "A3", 297, 420, UnitMm},
    {4, "640 x 480", 640, 480, UnitPixel},
    {5, "800 x 600", 800, 600, UnitPixel},
    {6, "1024 x 768", 1024, 768, UnitPixel},
    {7, "1280 x 1024", 1280, 1024, UnitPixel},
};

TFNewImage::TFNewImage(QWidget *parent, const QString &untitledName, const QColor &background)
    : QDialog(parent), m_untitledName(untitledName), m_background(background)
{
    setObjectName(QStringLiteral("FNewImage"));
    qzl::lcDeclareClass(this, QStringLiteral("TFNewImage"));
    setWindowTitle(QStringLiteral("New"));
    auto *form = new QFormLayout(this);
    auto edit = [&](const char *name) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    // Items are added in the order mm, pixel, so a combo index equals the Unit enum value that the
    // rest of the file compares against; every unit combo starts on pixel.
    auto units = [&](const char *name) {
        auto *c = new QComboBox(this);
        c->setObjectName(QLatin1String(name));
        c->addItems({QStringLiteral("mm"), QStringLiteral("pixel")});
        c->setCurrentIndex(UnitPixel);
        return c;
    };
    cxTextEditFileName = edit("cxTextEditFileName");
    // Labels with their buddies: "&" marks the mnemonic of the field, it is never shown.
    // A field's caption is named after the field: "cxTextEditWidth" has "cxTextEditWidthLabel".
    auto label = [this](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, this);
        l->setObjectName(buddy->objectName() + QStringLiteral("Label"));
        l->setBuddy(buddy);
        return l;
    };
    form->addRow(label(QStringLiteral("&Name:"), cxTextEditFileName), cxTextEditFileName);
    cxDBLookupComboBoxPreset = new QComboBox(this);
    cxDBLookupComboBoxPreset->setObjectName(QStringLiteral("cxDBLookupComboBoxPreset"));
    // Each item carries its PRESET_ID as item data; ShowRecord selects the entry with findData,
    // not by position.
    for (const Preset &p : kPresets)
        cxDBLookupComboBoxPreset->addItem(QLatin1String(p.PRESET_NAME), p.PRESET_ID);
    form->addRow(label(QStringLiteral("&Preset:"), cxDBLookupComboBoxPreset), cxDBLookupComboBoxPreset);
    cxTextEditWidth = edit("cxTextEditWidth");
    cxComboBoxWidth = units("cxComboBoxWidth");
    auto *w = new QHBoxLayout;
    w->addWidget(cxTextEditWidth);
    w->addWidget(cxComboBoxWidth);
    form->addRow(label(QStringLiteral("&Width:"), cxTextEditWidth), w);
    cxTextEditHeight = edit("cxTextEditHeight");
    cxComboBoxHeight = units("cxComboBoxHeight");
    auto *h = new QHBoxLayout;
    h->addWidget(cxTextEditHeight);
    h->addWidget(cxComboBoxHeight);
    form->addRow(label(QStringLiteral("&Height:"), cxTextEditHeight), h);
    cxTextEditResolution = edit("cxTextEditResolution");
    auto *r = new QHBoxLayout;
    r->addWidget(cxTextEditResolution);
    auto *dpi = new QLabel(QStringLiteral("DPI"), this);
    dpi->setObjectName(QStringLiteral("cxLabelDPI"));
    r->addWidget(dpi);
    form->addRow(label(QStringLiteral("&Resolution:"), cxTextEditResolution), r);
    cxDBLookupComboBoxBackgroundColor = new QComboBox(this);
    cxDBLookupComboBoxBackgroundColor->setObjectName(QStringLiteral("cxDBLookupComboBoxBackgroundColor"));
    LabelBackgroundContents =
        label(QStringLiteral("Background &Contents: "), cxDBLookupComboBoxBackgroundColor);
    LabelBackgroundContents->setObjectName(QStringLiteral("LabelBackgroundContents"));
    form->addRow(LabelBackgroundContents, cxDBLookupComboBoxBackgroundColor);
    // The background choice stays in the form but hidden; Prepare still fills it and the record
    // still carries its value.
    LabelBackgroundContents->setVisible(false);
    cxDBLookupComboBoxBackgroundColor->setVisible(false);
    const ws::OkCancelRow buttons = ws::AddOkCancelRow(this, QStringLiteral("ButtonNew"));
    ButtonNew = buttons.Ok;
    ButtonCancel = buttons.Cancel;
    form->addRow(buttons.Box);

    // Only user choices emit activated. The editors are posted first so that a typed name or
    // resolution is kept when SetPreset redisplays the record over them.
    qzl::guardedConnect(cxDBLookupComboBoxPreset, &QComboBox::activated, this, [this](int index) {
        PostEditors();
        SetPreset(cxDBLookupComboBoxPreset->itemData(index).toInt());
    });
    // currentIndexChanged also fires on programmatic changes. UnitChange ignores the ones made
    // inside ShowRecord, but acts on the ones SetPreset makes, which is how the clipboard preset
    // converts to millimetres.
    qzl::guardedConnect(cxComboBoxWidth, &QComboBox::currentIndexChanged, this, [this] { UnitChange(true); });
    qzl::guardedConnect(cxComboBoxHeight, &QComboBox::currentIndexChanged, this,
                        [this] { UnitChange(false); });
    for (QLineEdit *e : {cxTextEditFileName, cxTextEditWidth, cxTextEditHeight, cxTextEditResolution})
        qzl::guardedConnect(e, &QLineEdit::editingFinished, this, [this] { PostEditors(); });
    qzl::TranslateComponent(this);
}

void TFNewImage::Prepare()
{
    cxDBLookupComboBoxBackgroundColor->clear();
    cxDBLookupComboBoxBackgroundColor->addItem(qzl::resStr(ws::rsBackgroundWhite), 0);
    cxDBLookupComboBoxBackgroundColor->addItem(qzl::resStr(ws::rsBackgroundColor), 1);
    // NewRecord sets background 0; the line after overrides it, so the dialog opens on the
    // window-colour choice (data 1).
    NewRecord();
    Document.DOCUMENT_BACKGROUND = 1;
    ShowRecord();
}

void TFNewImage::NewRecord()
{
    Document = DocumentData();
    Document.DOCUMENT_NAME = m_untitledName;
    // These zeros are placeholders: SetPreset below always replaces them, either with the bitmap
    // size or with the Custom size.
    Document.DOCUMENT_WIDTH = 0;
    Document.DOCUMENT_HEIGHT = 0;
    Document.DOCUMENT_RESOLUTION = 300;
    // The starting preset is Clipboard when the clipboard holds a bitmap, otherwise Custom.
    SetPreset(qzl::imaging::ClipboardWatcher::instance().hasBitmap() ? 1 : 0);
    Document.DOCUMENT_BACKGROUND = 0;
}

void TFNewImage::SetPreset(int id)
{
    Document.DOCUMENT_PRESET = id;
    // An id outside 0..7 other than 1 only stores the id; ShowRecord's findData then fails and the
    // preset combo shows no selection.
    if (id == 1) {
        std::optional<qzl::imaging::RawImage> bitmap;
        if (qzl::imaging::ClipboardWatcher::instance().hasBitmap())
            bitmap = qzl::imaging::pastePictureFromClipboard();
        // If pasting fails even though hasBitmap was true, the dialog falls back to Custom. That
        // recursion ends after one level, because id 0 takes the table branch.
        if (!bitmap) {
            SetPreset(0);
            return;
        }
        // The combos are switched to pixel first so that the later switch to mm is a real change.
        // If they were already on mm, setting mm would emit nothing and the pixel counts would be
        // left labelled as millimetres.
        cxComboBoxWidth->setCurrentIndex(UnitPixel);
        cxComboBoxHeight->setCurrentIndex(UnitPixel);
        Document.DOCUMENT_WIDTH = bitmap->image.width();
        Document.DOCUMENT_HEIGHT = bitmap->image.height();
        Document.DOCUMENT_RESOLUTION = DefaultResolution;
        // The unit change turns the pixel size into millimetres at the default resolution.
        cxComboBoxWidth->setCurrentIndex(UnitMm);
        cxComboBoxHeight->setCurrentIndex(UnitMm);
    } else if (id >= 0 && id < 8) {
        // The unit is set before the size: any conversion the switch triggers acts on the old
        // size, which the next two lines then overwrite.
        cxComboBoxWidth->setCurrentIndex(kPresets[id].unit);
        cxComboBoxHeight->setCurrentIndex(kPresets[id].unit);
        Document.DOCUMENT_WIDTH = kPresets[id].width;
        Document.DOCUMENT_HEIGHT = kPresets[id].height;
    }
    ShowRecord();
}

void TFNewImage::UnitChange(bool width)
{
    if (m_showing)
        return;
    // The combo already shows the new unit, so `value` is still in the old one. Pixel as the new
    // unit means the value was in mm.
    QComboBox *combo = width ? cxComboBoxWidth : cxComboBoxHeight;
    double &value = width ? Document.DOCUMENT_WIDTH : Document.DOCUMENT_HEIGHT;
    // The value is rounded before converting, and the mm branch passes it as a whole qint32 pixel
    // count.
    const double whole = RoundEven(value);
    if (combo->currentIndex() == UnitPixel)
        value = double(qzl::MmToPixels(Document.DOCUMENT_RESOLUTION, whole));
    else
        value = qzl::PixelsToMm(qint32(whole), Document.DOCUMENT_RESOLUTION);
    ShowRecord();
}

void TFNewImage::ShowRecord()
{
    // While the flag is up, PostEditors and UnitChange return at once if a signal fires, so they
    // never read or convert half-written editors.
    m_showing = true;
    cxTextEditFileName->setText(Document.DOCUMENT_NAME);
    cxDBLookupComboBoxPreset->setCurrentIndex(cxDBLookupComboBoxPreset->findData(Document.DOCUMENT_PRESET));
    // Up to 10 significant digits: a width of 3.38666666666 is shown as 3.386666667.
    cxTextEditWidth->setText(QString::number(Document.DOCUMENT_WIDTH, 'g', 10));
    cxTextEditHeight->setText(QString::number(Document.DOCUMENT_HEIGHT, 'g', 10));
    cxTextEditResolution->setText(QString::number(Document.DOCUMENT_RESOLUTION));
    cxDBLookupComboBoxBackgroundColor->setCurrentIndex(
        cxDBLookupComboBoxBackgroundColor->findData(Document.DOCUMENT_BACKGROUND));
    m_showing = false;
}

void TFNewImage::PostEditors()
{
    if (m_showing)
        return;
    Document.DOCUMENT_NAME = cxTextEditFileName->text();
    bool ok = false;
    double v = cxTextEditWidth->text().trimmed().toDouble(&ok);
    if (ok)
        Document.DOCUMENT_WIDTH = v;
    v = cxTextEditHeight->text().trimmed().toDouble(&ok);
    if (ok)
        Document.DOCUMENT_HEIGHT = v;
    const int dpi = cxTextEditResolution->text().trimmed().toInt(&ok);
    if (ok)
        Document.DOCUMENT_RESOLUTION = dpi;
}

void TFNewImage::accept()
{
    PostEditors();
    // A size the program cannot hold is refused here, with the dialog still open to correct it.
    const double w = std::nearbyint(DocumentWidthPixels());
    const double h = std::nearbyint(DocumentHeightPixels());
    QString problem;
    const QLocale locale;
    if (DocumentResolution() < 1)
        problem = qzl::resStr(ws::rsNewImageNoResolution);
    else if (!(w >= 1 && h >= 1))
        problem = qzl::resStr(ws::rsNewImageTooSmall);
    else if (!(w <= qzl::imaging::kMaxSide && h <= qzl::imaging::kMaxSide) ||
             !qzl::imaging::sizeAllowed(qint64(w), qint64(h)))
        problem = qzl::resStr(ws::rsNewImageTooLarge)
                      .arg(locale.toString(w, 'f', 0), locale.toString(h, 'f', 0),
                           locale.toString(qzl::imaging::kMaxSide),
                           locale.toString(qzl::imaging::kMaxPixels / 1000000));
    if (!problem.isEmpty()) {
        ws::MessageRequest box;
        box.Icon = QMessageBox::Warning;
        box.Text = problem;
        ws::MessageDlg(box);
        // Returning without QDialog::accept leaves the dialog open on the values just posted.
        return;
    }
    QDialog::accept();
}

double TFNewImage::DocumentWidthPixels() const
{
    if (cxComboBoxWidth->currentIndex() == UnitPixel)
        return Document.DOCUMENT_WIDTH;
    // Converted at the record's current resolution and not rounded; accept() does the rounding.
    return double(qzl::MmToPixels(Document.DOCUMENT_RESOLUTION, Document.DOCUMENT_WIDTH));
}

double TFNewImage::DocumentHeightPixels() const
{
    if (cxComboBoxHeight->currentIndex() == UnitPixel)
        return Document.DOCUMENT_HEIGHT;
    return double(qzl::MmToPixels(Document.DOCUMENT_RESOLUTION, Document.DOCUMENT_HEIGHT));
}

QColor TFNewImage::BackgroundColor() const
{
    // 0 is white and 1 the window colour given to the constructor; any other value gives black.
    switch (Document.DOCUMENT_BACKGROUND) {
    case 0:
        return QColor(255, 255, 255);
    case 1:
        return m_background;
    default:
        return QColor(0, 0, 0);
    }
}
