/*
 * Shows a settings dialog whose four pages (General, Page, Data and Company) are picked from a
 * list on the left, with each control tied to one column of the settings data set held by
 * SettingsFormCore. The bindText, bindLookup and bindSpin helpers, along with the inline bindings
 * in build, do two things for each control: they connect the user's edit signal to write(), and
 * they push a loader onto m_loaders that copies the column back into the control. loadControls
 * runs every loader with m_loading set, so values pushed into controls are not written back, and
 * write sets the same flag so that the data-set listener does not reload in the middle of the
 * form's own write. Message boxes, file and folder pickers and the rich-text editor are reached
 * through function members set in the constructor, and each is called only when set. OK closes the
 * core with saving and can be refused; Cancel and the window's close button close it without
 * saving.
 */
#include "catalogue/widgets/USettingsQZKForm.h"

#include "catalogue/SettingsFormCore.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/widgets/URichEdit.h"

#include "platform/data/DataSet.h"

#include "base/Guard.h"
#include "base/LcUnit.h"

#include <QApplication>
#include <QEvent>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace qzl::catalogue {

// Builds a sample value that fits a regular-expression-like edit mask by walking the mask once and
// appending one piece per element. Quoted text is copied as is, parentheses are dropped, and an
// escaped d or w becomes "1" or "a". For example "\d{3}-\d+" gives "111" for the first element
// (repeated three times), "-" for the dash, and "12" for the first digit run, so the result is
// "111-12".
QString EditMaskExample(const QString &mask)
{
    QString out;
    // Counts digit runs taken with + or *, so the first becomes "12" and any later one "50", which
    // keeps the sample from looking like one repeated number.
    int digitRuns = 0;
    const qsizetype n = mask.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = mask[i];
        if (c == QLatin1Char('\'')) {
            // An unmatched quote takes the rest of the mask as literal text.
            qsizetype end = mask.indexOf(QLatin1Char('\''), i + 1);
            if (end < 0)
                end = n;
            out += mask.mid(i + 1, end - i - 1);
            // Moves past the closing quote; the loop's ++i then steps to the character after it.
            i = end;
            continue;
        }
        if (c == QLatin1Char('(') || c == QLatin1Char(')'))
            continue;
        if (c == QLatin1Char('|'))
            break;  // the first alternative is example enough
        QString piece;
        bool digit = false;
        // A backslash in the last position has nothing to escape and falls through to the
        // plain-character branch, so it is copied literally.
        if (c == QLatin1Char('\\') && i + 1 < n) {
            const QChar e = mask[++i];
            digit = e == QLatin1Char('d');
            // Any other escaped character, such as \., stands for itself.
            piece = digit ? QStringLiteral("1") : e == QLatin1Char('w') ? QStringLiteral("a") : QString(e);
        } else if (c == QLatin1Char('[')) {
            // Without a closing bracket the class runs to the end of the mask.
            qsizetype end = mask.indexOf(QLatin1Char(']'), i + 1);
            if (end < 0)
                end = n;
            QString set = mask.mid(i + 1, end - i - 1);
            // A leading ^ is dropped, and the first remaining character of the set stands for the
            // whole class; "[0-9]" counts as a digit and yields "0" unless a quantifier replaces
            // it.
            if (set.startsWith(QLatin1Char('^')))
                set.remove(0, 1);
            digit = set.startsWith(QLatin1String("0-9"));
            piece = set.left(1);
            i = end;
        } else {
            piece = c;
        }
        // Looks at the quantifier that follows the element; past the end, the null QChar matches
        // none of the cases.
        const QChar q = i + 1 < n ? mask[i + 1] : QChar();
        if (q == QLatin1Char('+') || q == QLatin1Char('*')) {
            ++i;
            // Only digit elements get a multi-digit sample; any other element under + or * appears
            // once.
            if (digit)
                piece = digitRuns++ ? QStringLiteral("50") : QStringLiteral("12");
        } else if (q == QLatin1Char('?')) {
            // An optional element is still shown once.
            ++i;
        } else if (q == QLatin1Char('{')) {
            const qsizetype end = mask.indexOf(QLatin1Char('}'), i + 1);
            // Unless indexOf returns -1, end lies past the '{', so it is positive; a missing brace
            // leaves the '{' to be read as a plain character on the next pass.
            if (end > 0) {
                // Takes the minimum count from "{m}" or "{m,n}" and keeps it within 1 to 9; an
                // empty or unreadable count such as "{,3}" gives 0 from toInt and is raised to 1.
                const int times = std::clamp(mask.mid(i + 2, end - i - 2).section(QLatin1Char(','), 0, 0).toInt(), 1, 9);
                piece = piece.repeated(times);
                i = end;
            }
        }
        out += piece;
    }
    return out;
}

namespace {

// Shows the example while the mask is not being edited and the mask while it is.
class MaskExampleSwitch : public QObject
{
public:
    // The switch is parented to the stack, so it is deleted along with it.
    MaskExampleSwitch(QStackedWidget *stack, QLineEdit *example, QLineEdit *mask)
        : QObject(stack), m_stack(stack), m_example(example), m_mask(mask)
    {
        example->installEventFilter(this);
        mask->installEventFilter(this);
        // textChanged also fires when a loader calls setText, so the example follows stored values
        // as well as typing.
        connect(mask, &QLineEdit::textChanged, this, [this] { showExample(); });
        // Fills the example at once, because the stack starts on the example page.
        showExample();
    }

protected:
    // Always returns false, so focus and mouse events still reach the line edits after the page
    // switch.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_example && (event->type() == QEvent::FocusIn || event->type() == QEvent::MouseButtonPress)) {
            // Entering the read-only example by click or Tab brings up the real mask and moves
            // focus into it, so the user edits the mask text.
            m_stack->setCurrentWidget(m_mask);
            m_mask->setFocus(Qt::OtherFocusReason);
        } else if (watched == m_mask && event->type() == QEvent::FocusOut) {
            // Once the mask loses focus, the stack goes back to the example, which the textChanged
            // connection has already refreshed.
            m_stack->setCurrentWidget(m_example);
        }
        return false;
    }

private:
    void showExample()
    {
        m_example->setText(EditMaskExample(m_mask->text()));
    }

    QStackedWidget *m_stack;
    QLineEdit *m_example, *m_mask;
};

} // namespace

namespace {

// A sheet of paper in the given orientation, for the " Orientation " box.
QPixmap pagePicture(bool landscape)
{
    // Draws the sheet within a 48×48 transparent square; in portrait the 32×44 sheet sits at
    // (8,2), and the gray lines start at y=8 and repeat every 5 pixels while y stays below
    // bottom−4 (41), which gives seven lines from 8 to 38.
    const QSize size = landscape ? QSize(44, 32) : QSize(32, 44);
    QPixmap pixmap(48, 48);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    const QRect sheet(QPoint((48 - size.width()) / 2, (48 - size.height()) / 2), size);
    p.fillRect(sheet, Qt::white);
    p.setPen(Qt::black);
    // Shrinks the rectangle by one pixel so the one-pixel outline stays inside the sheet's area.
    p.drawRect(sheet.adjusted(0, 0, -1, -1));
    p.setPen(Qt::gray);
    for (int y = sheet.top() + 6; y < sheet.bottom() - 4; y += 5)
        p.drawLine(sheet.left() + 5, y, sheet.right() - 5, y);
    return pixmap;
}

// A field's caption, which gives the field its name for a screen reader and its key letter.
QLabel *caption(const QString &text, const QString &name, QWidget *parent, QWidget *field)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setBuddy(field);
    return label;
}

} // namespace

// m_core is built over the caller's settings and is owned by the form; the settings themselves
// must outlive the form, because the destructor writes to their environment.
TFSettingsQZK::TFSettingsQZK(GeneralSettingsCore &settings, QWidget *owner)
    : QDialog(owner), m_core(std::make_unique<SettingsFormCore>(settings))
{
    lcDeclareClass(this, QStringLiteral("TFSettingsQZK"));
    setObjectName(QStringLiteral("FSettingsQZK"));
    setWindowTitle(QStringLiteral("General Settings"));

    // Both question callbacks return true only when the user answers Yes; closing the box counts
    // as No.
    askWarning = [this](const QString &q) {
        return QMessageBox::warning(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    askConfirmation = [this](const QString &q) {
        return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    // Returns an empty string when the dialog is cancelled or nothing is selected, and callers
    // treat that as "keep the current file".
    chooseLogoFile = [this](const QString &start) {
        QFileDialog dialog(this);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setNameFilters({QStringLiteral("JPEG (*.jpg)"), QStringLiteral("Bitmap (*.bmp)"),
                               QStringLiteral("All files (*.*)")});
        dialog.setDefaultSuffix(QStringLiteral("jpg"));
        if (!start.isEmpty())
            dialog.selectFile(start);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                   ? dialog.selectedFiles().first()
                   : QString();
    };
    chooseFolder = [this](const QString &start) {
        return QFileDialog::getExistingDirectory(this, QString(), start);
    };
    editRichText = [this](QString &rtf) { return catalogue::EditRichText(rtf, this); };
    // The core's questions go through askConfirmation; if that member is cleared, the answer is
    // no.
    m_core->askYesNo = [this](const QString &q) { return askConfirmation && askConfirmation(q); };

    // Order matters: build creates the widgets and registers the loaders, and fillLookups fills
    // the lookup combos before the first loadControls, whose loaders look items up with findData.
    build();
    TranslateComponent(this);
    fillLookups();

    GeneralSettingsCore::Environment &env = settings.environment();
    // Routes the settings' visibility check and warning questions to this form until the
    // destructor puts defaults back.
    env.formVisible = [this] { return isVisible(); };
    env.askYesNo = [this](const QString &q) { return askWarning && askWarning(q); };
    // The paper list is filled once, here; with no paperNames provider it stays empty and the
    // paper loader finds nothing to select.
    cxDBComboBoxPaper->addItems(env.paperNames ? env.paperNames() : QStringList());

    // Reloads all controls when the data set changes, except while this form is loading or
    // writing, which avoids a reload for each keystroke the form stores itself.
    m_listener = m_core->IBDataSetSettings().addListener([this](data::Change, int) {
        if (!m_loading)
            loadControls();
    });
    loadControls();
}

// Removes the listener so the data set no longer calls into a destroyed form, then sets the
// environment to report "not visible" and answer every question with yes.
TFSettingsQZK::~TFSettingsQZK()
{
    m_core->IBDataSetSettings().removeListener(m_listener);
    GeneralSettingsCore::Environment &env = Settings().environment();
    env.formVisible = [] { return false; };
    env.askYesNo = [](const QString &) { return true; };
}

GeneralSettingsCore &TFSettingsQZK::Settings() const
{
    return m_core->Settings();
}

void TFSettingsQZK::build()
{
    // List rows and stacked pages are matched by index, so the four entries below must stay in the
    // same order as the pages added to cxPageControl.
    resize(620, 470);
    auto *outer = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    outer->addLayout(body);

    cxListBoxPages = new QListWidget(this);
    cxListBoxPages->setObjectName(QStringLiteral("cxListBoxPages"));
    cxListBoxPages->setFixedWidth(120);
    cxListBoxPages->setIconSize(QSize(32, 32));
    const std::pair<QString, QStyle::StandardPixmap> entries[] = {
        {QStringLiteral("General"), QStyle::SP_FileDialogDetailedView},
        {QStringLiteral("Page"), QStyle::SP_FileIcon},
        {QStringLiteral("Data"), QStyle::SP_FileDialogListView},
        {QStringLiteral("Company"), QStyle::SP_DirHomeIcon}};
    for (const auto &[text, icon] : entries)
        new QListWidgetItem(style()->standardIcon(icon), text, cxListBoxPages);
    body->addWidget(cxListBoxPages);

    cxPageControl = new QStackedWidget(this);
    cxPageControl->setObjectName(QStringLiteral("cxPageControl"));
    body->addWidget(cxPageControl, 1);
    connect(cxListBoxPages, &QListWidget::currentRowChanged, cxPageControl, [this](int row) {
        // Ignores -1, which the list emits when it has no current row.
        if (row >= 0 && row < cxPageControl->count())
            cxPageControl->setCurrentIndex(row);
    });

    // General
    auto *general = new QWidget(cxPageControl);
    general->setObjectName(QStringLiteral("cxTabSheetGeneral"));
    auto *g = new QGridLayout(general);
    cxDBShellComboBoxImagesPath = new QLineEdit(general);
    cxDBShellComboBoxImagesPath->setObjectName(QStringLiteral("cxDBShellComboBoxImagesPath"));
    g->addWidget(caption(QStringLiteral("Images Path"), QStringLiteral("cxLabelImagesPath"), general,
                         cxDBShellComboBoxImagesPath),
                 0, 0);
    g->addWidget(cxDBShellComboBoxImagesPath, 0, 1, 1, 2);
    cxButtonImagesPath = new QToolButton(general);
    cxButtonImagesPath->setObjectName(QStringLiteral("cxButtonImagesPath"));
    cxButtonImagesPath->setText(QStringLiteral("..."));
    g->addWidget(cxButtonImagesPath, 0, 3);
    bindText(cxDBShellComboBoxImagesPath, QStringLiteral("DEFAULT_IMAGE_PATH"));
    // Opens the picker at the data folder derived from the shown path and stores the chosen folder
    // in the form StoredImageFolder gives; the reload then shows that stored form instead of the
    // raw choice.
    connect(cxButtonImagesPath, &QToolButton::clicked, this, guarded([this] {
                const QString folder =
                    chooseFolder ? chooseFolder(ImageFolderOfDataFolder(cxDBShellComboBoxImagesPath->text()))
                                 : QString();
                if (!folder.isEmpty()) {
                    write(QStringLiteral("DEFAULT_IMAGE_PATH"), StoredImageFolder(folder));
                    loadControls();
                }
            }));
    // Builds grid rows 1 to 5; n is 1-based because the column names and DefaultMaskClick number
    // the details from 1.
    for (int i = 0; i < 5; ++i) {
        const int n = i + 1;
        cxDBTextEditDetailDescription[i] = new QLineEdit(general);
        cxDBTextEditDetailDescription[i]->setObjectName(
            QStringLiteral("cxDBTextEditDetailDescription%1").arg(n));
        g->addWidget(caption(QStringLiteral("Detail No.%1:").arg(n), QStringLiteral("cxLabelDetail%1").arg(n),
                             general, cxDBTextEditDetailDescription[i]),
                     n, 0);
        cxDBTextEditDetailDescription[i]->setMaxLength(50);
        cxDBTextEditDetailEditMask[i] = new QLineEdit(general);
        cxDBTextEditDetailEditMask[i]->setObjectName(QStringLiteral("cxDBTextEditDetailEditMask%1").arg(n));
        cxDBTextEditDetailEditMask[i]->setMaxLength(50);
        cxButtonDefaultMask[i] = new QToolButton(general);
        cxButtonDefaultMask[i]->setObjectName(QStringLiteral("cxButtonDefaultMask%1").arg(n));
        cxButtonDefaultMask[i]->setText(QStringLiteral("..."));
        g->addWidget(cxDBTextEditDetailDescription[i], n, 1);
        // The mask shows as an example of the format; a click or Tab into it edits the mask itself.
        cxDBTextEditDetailEditMaskExample[i] = new QLineEdit(general);
        cxDBTextEditDetailEditMaskExample[i]->setObjectName(
            QStringLiteral("cxDBTextEditDetailEditMaskExample%1").arg(n));
        cxDBTextEditDetailEditMaskExample[i]->setReadOnly(true);
        // Stack index 0 is the example, so each row starts out showing the sample rather than the
        // raw mask.
        auto *maskStack = new QStackedWidget(general);
        maskStack->addWidget(cxDBTextEditDetailEditMaskExample[i]);
        maskStack->addWidget(cxDBTextEditDetailEditMask[i]);
        // Copying the line edit's size policy and height makes the stack sit in the grid like a
        // plain line edit and not grow vertically.
        maskStack->setSizePolicy(cxDBTextEditDetailEditMask[i]->sizePolicy());
        maskStack->setFixedHeight(cxDBTextEditDetailEditMask[i]->sizeHint().height());
        new MaskExampleSwitch(maskStack, cxDBTextEditDetailEditMaskExample[i], cxDBTextEditDetailEditMask[i]);
        g->addWidget(maskStack, n, 2);
        g->addWidget(cxButtonDefaultMask[i], n, 3);
        // Tab goes description, format (the example hands over to the mask), "...", then the next
        // row. In creation order the mask came before "..." and the example after it, so Tab went
        // round between the two for ever.
        setTabOrder(cxDBTextEditDetailDescription[i], cxDBTextEditDetailEditMaskExample[i]);
        setTabOrder(cxDBTextEditDetailEditMaskExample[i], cxDBTextEditDetailEditMask[i]);
        setTabOrder(cxDBTextEditDetailEditMask[i], cxButtonDefaultMask[i]);
        // Only the mask edit is bound to a column; the example has no binding and follows the mask
        // through MaskExampleSwitch.
        bindText(cxDBTextEditDetailDescription[i], QStringLiteral("MODEL_DETAIL_DESCRIPTION%1").arg(n));
        bindText(cxDBTextEditDetailEditMask[i], QStringLiteral("MODEL_DETAIL_EDITMASK%1").arg(n));
        connect(cxButtonDefaultMask[i], &QToolButton::clicked, this,
                guarded([this, n] { DefaultMaskClick(n); }));
    }
    cxDBTextEditDetailsDescription = new QLineEdit(general);
    cxDBTextEditDetailsDescription->setObjectName(QStringLiteral("cxDBTextEditDetailsDescription"));
    g->addWidget(caption(QStringLiteral("Details Description"), QStringLiteral("cxLabelDetailsDescription"),
                         general, cxDBTextEditDetailsDescription),
                 6, 0);
    cxDBTextEditDetailsDescription->setMaxLength(50);
    g->addWidget(cxDBTextEditDetailsDescription, 6, 1, 1, 2);
    bindText(cxDBTextEditDetailsDescription, QStringLiteral("MODEL_DETAILS_DESCRIPTION"));
    // Row 7 takes the spare height, so the fields stay packed at the top.
    g->setRowStretch(7, 1);
    cxPageControl->addWidget(general);

    // Page
    auto *page = new QWidget(cxPageControl);
    page->setObjectName(QStringLiteral("cxTabSheetPage"));
    auto *p = new QGridLayout(page);
    cxDBComboBoxPaper = new QComboBox(page);
    cxDBComboBoxPaper->setObjectName(QStringLiteral("cxDBComboBoxPaper"));
    p->addWidget(caption(QStringLiteral("Paper"), QStringLiteral("cxLabelPaper"), page, cxDBComboBoxPaper), 0,
                 0);
    p->addWidget(cxDBComboBoxPaper, 0, 1);
    // activated fires only on a user choice, so setting the index in the loader does not write;
    // the item's text is stored as the paper name.
    connect(cxDBComboBoxPaper, &QComboBox::activated, this, guarded([this](int index) {
                write(QStringLiteral("PAPER_NAME"), cxDBComboBoxPaper->itemText(index));
            }));
    m_loaders.push_back([this] {
        // findText returns -1 for a name not in the list, which leaves the combo with no
        // selection.
        cxDBComboBoxPaper->setCurrentIndex(
            cxDBComboBoxPaper->findText(m_core->Column(QStringLiteral("PAPER_NAME")).toString()));
    });
    cxDBFontNameComboBox = new QFontComboBox(page);
    cxDBFontNameComboBox->setObjectName(QStringLiteral("cxDBFontNameComboBox"));
    p->addWidget(caption(QStringLiteral("Font"), QStringLiteral("cxLabelFont"), page, cxDBFontNameComboBox),
                 1, 0);
    p->addWidget(cxDBFontNameComboBox, 1, 1);
    connect(cxDBFontNameComboBox, &QComboBox::activated, this, guarded([this](int index) {
                write(QStringLiteral("FONT_NAME"), cxDBFontNameComboBox->itemText(index));
            }));
    m_loaders.push_back([this] {
        const QString name = m_core->Column(QStringLiteral("FONT_NAME")).toString();
        // Also sets the edit text, so a stored name that has no installed font is still shown as
        // stored.
        cxDBFontNameComboBox->setCurrentFont(QFont(name));
        cxDBFontNameComboBox->setEditText(name);
    });
    cxDBSpinEditFontSize = new QSpinBox(page);
    cxDBSpinEditFontSize->setObjectName(QStringLiteral("cxDBSpinEditFontSize"));
    p->addWidget(caption(QStringLiteral("Size"), QStringLiteral("cxLabelSize"), page, cxDBSpinEditFontSize),
                 2, 0);
    cxDBSpinEditFontSize->setRange(0, 999);
    p->addWidget(cxDBSpinEditFontSize, 2, 1);
    bindSpin(cxDBSpinEditFontSize, QStringLiteral("FONT_SIZE"));
    cxDBLookupComboBoxFontAlignment = new QComboBox(page);
    cxDBLookupComboBoxFontAlignment->setObjectName(QStringLiteral("cxDBLookupComboBoxFontAlignment"));
    p->addWidget(caption(QStringLiteral("Alignment"), QStringLiteral("cxLabelFontAlignment"), page,
                         cxDBLookupComboBoxFontAlignment),
                 3, 0);
    p->addWidget(cxDBLookupComboBoxFontAlignment, 3, 1);
    bindLookup(cxDBLookupComboBoxFontAlignment, QStringLiteral("FONT_ALIGNMENT"));
    cxDBRadioGroupOrientation = new QGroupBox(QStringLiteral(" Orientation "), page);
    cxDBRadioGroupOrientation->setObjectName(QStringLiteral("cxDBRadioGroupOrientation"));
    auto *o = new QGridLayout(cxDBRadioGroupOrientation);
    cxRadioPortrait = new QRadioButton(QStringLiteral("Portrait"), cxDBRadioGroupOrientation);
    cxRadioPortrait->setObjectName(QStringLiteral("cxRadioPortrait"));
    cxRadioLandscape = new QRadioButton(QStringLiteral("Landscape"), cxDBRadioGroupOrientation);
    cxRadioLandscape->setObjectName(QStringLiteral("cxRadioLandscape"));
    ImagePortrait = new QLabel(cxDBRadioGroupOrientation);
    ImagePortrait->setObjectName(QStringLiteral("ImagePortrait"));
    ImagePortrait->setPixmap(pagePicture(false));
    ImageLandscape = new QLabel(cxDBRadioGroupOrientation);
    ImageLandscape->setObjectName(QStringLiteral("ImageLandscape"));
    ImageLandscape->setPixmap(pagePicture(true));
    o->addWidget(cxRadioPortrait, 0, 0);
    o->addWidget(cxRadioLandscape, 1, 0);
    o->addWidget(ImagePortrait, 0, 1, 2, 1);
    // Both pictures share one grid cell, and showOrientation decides which of them is visible.
    o->addWidget(ImageLandscape, 0, 1, 2, 1);
    p->addWidget(cxDBRadioGroupOrientation, 4, 0, 1, 2);
    connect(cxRadioPortrait, &QRadioButton::clicked, this, guarded([this] {
                // Stores 0 for portrait and 1 for landscape, the same codes the loader checks.
                write(QStringLiteral("PAPER_ORIENTATION"), 0);
                showOrientation(0);
            }));
    connect(cxRadioLandscape, &QRadioButton::clicked, this, guarded([this] {
                write(QStringLiteral("PAPER_ORIENTATION"), 1);
                showOrientation(1);
            }));
    m_loaders.push_back([this] {
        const QVariant v = m_core->Column(QStringLiteral("PAPER_ORIENTATION"));
        // A null or missing column gives -1, so neither button is checked.
        const int choice = v.isValid() && !v.isNull() ? v.toInt() : -1;
        // Auto-exclusive buttons cannot all be unchecked with setChecked(false), so exclusivity is
        // turned off while both states are set and restored afterwards.
        for (QRadioButton *r : {cxRadioPortrait, cxRadioLandscape})
            r->setAutoExclusive(false);
        cxRadioPortrait->setChecked(choice == 0);
        cxRadioLandscape->setChecked(choice == 1);
        for (QRadioButton *r : {cxRadioPortrait, cxRadioLandscape})
            r->setAutoExclusive(true);
        showOrientation(choice);
    });
    p->setRowStretch(5, 1);
    cxPageControl->addWidget(page);

    // Data
    auto *dataPage = new QWidget(cxPageControl);
    dataPage->setObjectName(QStringLiteral("cxTabSheetData"));
    auto *d = new QGridLayout(dataPage);
    cxDBLookupComboBoxDataPosition = new QComboBox(dataPage);
    cxDBLookupComboBoxDataPosition->setObjectName(QStringLiteral("cxDBLookupComboBoxDataPosition"));
    d->addWidget(caption(QStringLiteral("Position"), QStringLiteral("cxLabelDataPosition"), dataPage,
                         cxDBLookupComboBoxDataPosition),
                 0, 0);
    d->addWidget(cxDBLookupComboBoxDataPosition, 0, 1);
    bindLookup(cxDBLookupComboBoxDataPosition, QStringLiteral("DATA_POSITION"));
    cxDBLookupComboBoxDataWidthType = new QComboBox(dataPage);
    cxDBLookupComboBoxDataWidthType->setObjectName(QStringLiteral("cxDBLookupComboBoxDataWidthType"));
    d->addWidget(caption(QStringLiteral("Width Type"), QStringLiteral("cxLabelDataWidthType"), dataPage,
                         cxDBLookupComboBoxDataWidthType),
                 1, 0);
    d->addWidget(cxDBLookupComboBoxDataWidthType, 1, 1);
    bindLookup(cxDBLookupComboBoxDataWidthType, QStringLiteral("DATA_WIDTH_TYPE"));
    cxDBSpinEditDataWidth = new QSpinBox(dataPage);
    cxDBSpinEditDataWidth->setObjectName(QStringLiteral("cxDBSpinEditDataWidth"));
    d->addWidget(
        caption(QStringLiteral("Width"), QStringLiteral("cxLabelDataWidth"), dataPage, cxDBSpinEditDataWidth),
        2, 0);
    cxDBSpinEditDataWidth->setRange(0, 999999);
    d->addWidget(cxDBSpinEditDataWidth, 2, 1);
    bindSpin(cxDBSpinEditDataWidth, QStringLiteral("DATA_WIDTH"));
    cxDBCheckBoxDataOnWholeRow = new QCheckBox(QStringLiteral("Display on Whole Row"), dataPage);
    cxDBCheckBoxDataOnWholeRow->setObjectName(QStringLiteral("cxDBCheckBoxDataOnWholeRow"));
    d->addWidget(cxDBCheckBoxDataOnWholeRow, 3, 1);
    connect(cxDBCheckBoxDataOnWholeRow, &QCheckBox::clicked, this,
            guarded([this](bool on) { write(QStringLiteral("DATA_ON_WHOLE_ROW"), on ? -1 : 0); }));
    m_loaders.push_back([this] {
        // Only -1 counts as checked; a stored 1, for instance, shows the box unchecked.
        cxDBCheckBoxDataOnWholeRow->setChecked(m_core->Column(QStringLiteral("DATA_ON_WHOLE_ROW")).toInt() ==
                                               -1);
    });
    cxDBLookupComboBoxDataAlignment = new QComboBox(dataPage);
    cxDBLookupComboBoxDataAlignment->setObjectName(QStringLiteral("cxDBLookupComboBoxDataAlignment"));
    d->addWidget(caption(QStringLiteral("Alignment"), QStringLiteral("cxLabelDataAlignment"), dataPage,
                         cxDBLookupComboBoxDataAlignment),
                 4, 0);
    d->addWidget(cxDBLookupComboBoxDataAlignment, 4, 1);
    bindLookup(cxDBLookupComboBoxDataAlignment, QStringLiteral("DATA_ALIGNMENT"));
    d->setRowStretch(5, 1);
    cxPageControl->addWidget(dataPage);

    // Company
    auto *company = new QWidget(cxPageControl);
    company->setObjectName(QStringLiteral("cxTabSheetCompany"));
    auto *c = new QGridLayout(company);
    cxDBButtonEditLogo = new QLineEdit(company);
    cxDBButtonEditLogo->setObjectName(QStringLiteral("cxDBButtonEditLogo"));
    c->addWidget(
        caption(QStringLiteral("Default Logo"), QStringLiteral("cxLabelLogo"), company, cxDBButtonEditLogo),
        0, 0);
    c->addWidget(cxDBButtonEditLogo, 0, 1);
    cxButtonLogo = new QToolButton(company);
    cxButtonLogo->setObjectName(QStringLiteral("cxButtonLogo"));
    cxButtonLogo->setText(QStringLiteral("..."));
    c->addWidget(cxButtonLogo, 0, 2);
    bindText(cxDBButtonEditLogo, QStringLiteral("COMPANY_LOGO_FILE_PATH"));
    connect(cxButtonLogo, &QToolButton::clicked, this, guarded([this] { LogoBrowseClick(); }));
    cxButtonEditPageTemplate = new QPushButton(QStringLiteral("Edit Default Page Template"), company);
    cxButtonEditPageTemplate->setObjectName(QStringLiteral("cxButtonEditPageTemplate"));
    c->addWidget(cxButtonEditPageTemplate, 1, 1);
    connect(cxButtonEditPageTemplate, &QPushButton::clicked, this,
            guarded([this] { EditPageTemplateClick(); }));
    // Each entry holds the addresses of the member pointers to fill, the caption, the object-name
    // suffix and the column, so both rich-text rows are built by the same loop, on grid rows 2 and
    // 3.
    const std::tuple<RichTextBox **, QPushButton **, QString, QString, QString> boxes[] = {
        {&cxDBRichEditCompanyData, &cxButtonEditCompanyData, QStringLiteral("Data"),
         QStringLiteral("CompanyData"), QStringLiteral("COMPANY_DATA")},
        {&cxDBRichEditGeneralNotes, &cxButtonEditGeneralNotes, QStringLiteral("General Notes"),
         QStringLiteral("GeneralNotes"), QStringLiteral("GENERAL_NOTES")}};
    int row = 2;
    for (const auto &[box, button, text, name, column] : boxes) {
        *box = new RichTextBox(company);
        (*box)->setObjectName(QStringLiteral("cxDBRichEdit") + name);
        c->addWidget(caption(text, QStringLiteral("cxLabel") + name, company, *box), row, 0, Qt::AlignTop);
        c->addWidget(*box, row, 1);
        *button = new QPushButton(QStringLiteral("Edit"), company);
        (*button)->setObjectName(QStringLiteral("cxButtonEdit") + name);
        c->addWidget(*button, row, 2, Qt::AlignTop);
        // The box pointer and the column name are copied into locals so the lambdas below capture
        // plain values.
        RichTextBox *b = *box;
        const QString col = column;
        connect(*button, &QPushButton::clicked, this, guarded([this, b] { EditRichText(b); }));
        // rtfEdited is emitted for user edits only, so loading through setRtf does not write the
        // text back.
        connect(b, &RichTextBox::rtfEdited, this, guarded([this, b, col] { write(col, b->rtf()); }));
        m_loaders.push_back([this, b, col] { b->setRtf(m_core->Column(col).toString()); });
        ++row;
    }
    cxPageControl->addWidget(company);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cxButtonOK = new QPushButton(QStringLiteral("&OK"), this);
    cxButtonOK->setObjectName(QStringLiteral("cxButtonOK"));
    cxButtonOK->setDefault(true);
    cxButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    cxButtonCancel->setObjectName(QStringLiteral("cxButtonCancel"));
    buttons->addWidget(cxButtonOK);
    buttons->addWidget(cxButtonCancel);
    outer->addLayout(buttons);
    // Both buttons go through the overridden done, where OK can be refused.
    connect(cxButtonOK, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
    connect(cxButtonCancel, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
}

void TFSettingsQZK::bindText(QLineEdit *edit, const QString &column)
{
    // textEdited fires only on user typing, not on setText from the loaders.
    connect(edit, &QLineEdit::textEdited, this,
            guarded([this, column](const QString &text) { write(column, text); }));
    m_loaders.push_back([this, edit, column] {
        const QString text = m_core->Column(column).toString();
        // Setting the text only when it differs leaves the cursor where it is when the stored
        // value already matches what the user typed.
        if (edit->text() != text)
            edit->setText(text);
    });
}

void TFSettingsQZK::bindLookup(QComboBox *box, const QString &column)
{
    // Stores the row's lookup ID from the item data, not the caption shown.
    connect(box, &QComboBox::activated, this,
            guarded([this, box, column](int index) { write(column, box->itemData(index)); }));
    m_loaders.push_back([this, box, column] {
        const QVariant v = m_core->Column(column);
        // A null column, or an ID that none of the items carries, leaves the combo with no
        // selection.
        box->setCurrentIndex(v.isValid() && !v.isNull() ? box->findData(v.toInt()) : -1);
    });
}

void TFSettingsQZK::bindSpin(QSpinBox *spin, const QString &column)
{
    // valueChanged also fires on setValue from the loader, hence the m_loading check; while the
    // user types, each step or keystroke writes its value.
    connect(spin, &QSpinBox::valueChanged, this, guarded([this, column](int value) {
                if (!m_loading)
                    write(column, value);
            }));
    m_loaders.push_back([this, spin, column] { spin->setValue(m_core->Column(column).toInt()); });
}

void TFSettingsQZK::fillLookups()
{
    // Both alignment combos get their own copy of the same TextAlignmentRows list.
    const std::pair<QComboBox *, std::vector<LookupRow>> lookups[] = {
        {cxDBLookupComboBoxFontAlignment, TextAlignmentRows()},
        {cxDBLookupComboBoxDataAlignment, TextAlignmentRows()},
        {cxDBLookupComboBoxDataPosition, DataPositionRows()},
        {cxDBLookupComboBoxDataWidthType, WidthTypeRows()}};
    for (const auto &[box, rows] : lookups) {
        // Signals are blocked while the items are replaced, so clearing and refilling does not
        // reach the bound handlers.
        const QSignalBlocker block(box);
        box->clear();
        for (const LookupRow &r : rows)
            box->addItem(r.Caption, r.ID);
    }
}

void TFSettingsQZK::write(const QString &column, const QVariant &value)
{
    // Ignores writes made while loading, and nested writes made while a write is running.
    if (m_loading)
        return;
    // The flag stays set during SetColumn, so the data-set listener skips its reload for this
    // change.
    m_loading = true;
    try {
        m_core->SetColumn(column, value);
    } catch (...) {
        // Clears the flag before rethrowing; otherwise every later write would be silently
        // ignored.
        m_loading = false;
        throw;
    }
    m_loading = false;
}

void TFSettingsQZK::loadControls()
{
    m_loading = true;
    // Loaders run in the order they were registered, which is the order the controls were built.
    for (const auto &load : m_loaders)
        load();
    m_loading = false;
}

void TFSettingsQZK::showOrientation(int choice)
{
    // Any other value, such as -1 for a null column, leaves both pictures as they are.
    if (choice == 0 || choice == 1) {
        ImagePortrait->setVisible(choice == 0);
        ImageLandscape->setVisible(choice == 1);
    }
}

void TFSettingsQZK::DefaultMaskClick(int n)
{
    // n is the 1-based detail row whose mask the core fills with its default; the reload then
    // shows the new mask and its example.
    m_core->WriteDefaultMask(n);
    loadControls();
}

void TFSettingsQZK::LogoBrowseClick()
{
    // Opens the picker at the stored path. An empty result, as on cancel, changes nothing, but the
    // controls are reloaded either way.
    const QString current = m_core->Column(QStringLiteral("COMPANY_LOGO_FILE_PATH")).toString();
    const QString chosen = chooseLogoFile ? chooseLogoFile(current) : QString();
    if (!chosen.isEmpty())
        m_core->SetCompanyLogoFile(chosen);
    loadControls();
}

void TFSettingsQZK::EditPageTemplateClick()
{
    // The reload afterwards shows whatever the data set holds once the template edit returns.
    m_core->EditDefaultPageTemplate();
    loadControls();
}

void TFSettingsQZK::EditRichText(RichTextBox *box)
{
    // The text goes to the editor and back directly; the clipboard is left as the user had it.
    QString rtf = box == cxDBRichEditCompanyData ? m_core->Column(QStringLiteral("COMPANY_DATA")).toString()
                                                 : m_core->Column(QStringLiteral("GENERAL_NOTES")).toString();
    // The editor works on a copy; on Cancel, or with no editor set, the box and the column stay
    // unchanged.
    if (!editRichText || !editRichText(rtf))
        return;
    // setRtf does not emit rtfEdited, so the column is written explicitly after the box is
    // updated.
    box->setRtf(rtf);
    // The box's identity decides the column; any box other than the company-data box is treated as
    // the general notes.
    write(box == cxDBRichEditCompanyData ? QStringLiteral("COMPANY_DATA") : QStringLiteral("GENERAL_NOTES"),
          rtf);
}

void TFSettingsQZK::done(int result)
{
    // On OK the core saves; a false return or an exception keeps the dialog open with the user's
    // edits in place.
    if (result == QDialog::Accepted) {
        try {
            if (!m_core->Close(true))
                return; // refused by the question: the edits stay
        } catch (const std::exception &e) {
            showErrorBox(QString::fromStdString(e.what()));
            return;
        }
    } else {
        // On Cancel the result of Close is not checked, and the dialog closes.
        m_core->Close(false);
    }
    QDialog::done(result);
}

void TFSettingsQZK::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Each showing starts on the first page, whichever page was open last time.
    cxListBoxPages->setCurrentRow(0);
    cxPageControl->setCurrentIndex(0);
    // The data set is opened first and the controls are reloaded after, so they show its current
    // contents.
    guarded([this] { m_core->EnsureOpen(); })();
    loadControls();
}

void TFSettingsQZK::closeEvent(QCloseEvent *event)
{
    // The window's close button is Cancel; the form is only hidden.
    event->ignore();
    guarded([this] { done(QDialog::Rejected); })();
}

} // namespace qzl::catalogue
