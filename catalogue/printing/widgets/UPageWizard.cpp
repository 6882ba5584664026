/*
 * Builds a modal four-page wizard: the catalogue kind and the saved page list, then paper, font,
 * data position and field assignment, then the layout edits with a preview, then the save name. It
 * hands every user edit to a PageWizardCore that owns the data. Whenever the core calls its
 * changed hook, SyncFromCore copies the core's state back into the widgets. The constructor's
 * order matters: it builds the widgets, creates the core from the configured environment, attaches
 * the grid models, translates the form, and only then lets the core start. Combo lists are filled
 * and signals connected only when that start succeeds. FSyncing is the shared flag that stops
 * signals raised while the form writes core values into widgets from being sent back to the core.
 * Clicks on the orientation pictures and drags onto the data-position panels or between the field
 * grids are handled in eventFilter.
 */
#include "catalogue/printing/widgets/UPageWizard.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/printing/widgets/UReportGenerationProcess.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/widgets/naBaseForm.h"
#include "foundation/widgets/veWizards.h"
#include "platform/report/widgets/ReportPreview.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace qzl::catalogue {

namespace {

// Format put on drags that start from the data-position images. The payload is empty, and
// eventFilter decides by the drag's source widget, not by this format.
const char *const kControlMime = "application/x-qzl-control";

// A millimetre edit that keeps its decimals for the values that need them: 10 reads "10" as in the
// whole-number edits beside it, 10.5 reads "10,5" or "10.5" as the session writes numbers.
class MillimetreSpinBox : public QDoubleSpinBox
{
public:
    using QDoubleSpinBox::QDoubleSpinBox;

    // Formats the value with the widget's own locale and the configured decimals, then strips
    // trailing zero digits and a bare decimal point. With one decimal, 10.0 becomes "10" and 10.5
    // stays "10.5" (or "10,5").
    QString textFromValue(double value) const override
    {
        QLocale numbers = locale();
        // Drops the group separator so that 1500 reads "1500" and not "1,500" beside the
        // whole-number edits.
        numbers.setNumberOptions(numbers.numberOptions() | QLocale::OmitGroupSeparator);
        QString text = numbers.toString(value, 'f', decimals());
        // Zeros are stripped only after a decimal point. With zero decimals, 100 has no point and
        // stays "100" instead of being cut to "1".
        if (text.contains(numbers.decimalPoint())) {
            // Chops by the length of the locale's digit string, so a zero digit that takes more
            // than one UTF-16 unit is removed whole.
            while (text.endsWith(numbers.zeroDigit()))
                text.chop(numbers.zeroDigit().size());
            if (text.endsWith(numbers.decimalPoint()))
                text.chop(numbers.decimalPoint().size());
        }
        return text;
    }
};

// Title used for every message box this form opens.
QString appTitle()
{
    return QApplication::applicationName();
}

// Runs a modal box parented to whichever window is active. It returns true only when Yes was
// pressed, so callers that offer only Ok ignore the result.
bool messageBox(QMessageBox::Icon icon, const QString &text, QMessageBox::StandardButtons buttons)
{
    QMessageBox box(icon, appTitle(), text, buttons, QApplication::activeWindow());
    return box.exec() == QMessageBox::Yes;
}

// The paper pictures of the orientation group and the small pictures of the data-position panel.
QPixmap paperPicture(bool upright)
{
    // Portrait is 34 by 46 pixels and landscape the same size turned, 46 by 34.
    QPixmap pm(upright ? QSize(34, 46) : QSize(46, 34));
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(Qt::white);
    // Shrinking the rect keeps the outline and its pen inside the pixmap, with a transparent pixel
    // around it.
    p.drawRect(pm.rect().adjusted(1, 1, -2, -2));
    p.setPen(Qt::gray);
    // Grey text lines every 5 pixels from y 8 down to 6 pixels above the bottom. That gives 7
    // lines for the 46-pixel portrait (y 8 to 38) and 4 for the 34-pixel landscape (y 8 to 23).
    for (int y = 8; y < pm.height() - 6; y += 5)
        p.drawLine(6, y, pm.width() - 8, y);
    return pm;
}

// The position index follows the Data Position radio order: 0 over, 1 under, 2 left, 3 right. Any
// other value falls to the default branch and draws the right-hand picture.
QPixmap dataPicture(int position)
{
    QPixmap pm(48, 48);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // The grey square stands for the picture and the blue-lined rect for the data. Each case moves
    // the square away from the side where the data sits.
    QRect picture(14, 14, 20, 20), data;
    switch (position) {
    case 0:
        // Case 0 pushes the picture down to y 22 and puts the data block above it at y 6.
        picture.moveTop(22), data = QRect(14, 6, 20, 12);
        break;
    case 1:
        picture.moveTop(6), data = QRect(14, 30, 20, 12);
        break;
    case 2:
        picture.moveLeft(24), data = QRect(4, 18, 16, 12);
        break;
    default:
        picture.moveLeft(4), data = QRect(28, 18, 16, 12);
        break;
    }
    p.setPen(Qt::black);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(picture);
    p.setPen(Qt::darkBlue);
    // Lines every 4 pixels starting 2 below the data top. A 12-pixel block at top 6 has bottom 17,
    // so lines fall at y 8, 12 and 16.
    for (int y = data.top() + 2; y < data.bottom(); y += 4)
        p.drawLine(data.left(), y, data.right(), y);
    return pm;
}

// Makes a titled box with one radio button per item. Each button's id in the output group is its
// item index, and its object name is the box name plus "Item" and that index. The group is created
// as a child of the box.
QGroupBox *radioGroup(const QString &name, const QString &title, const QStringList &items,
                      QButtonGroup *&group, QWidget *parent, bool horizontal = false)
{
    auto *box = new QGroupBox(title, parent);
    box->setObjectName(name);
    // The cast gives both branches of the conditional a common type.
    QBoxLayout *layout = horizontal ? static_cast<QBoxLayout *>(new QHBoxLayout(box)) : new QVBoxLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto *button = new QRadioButton(items[i], box);
        button->setObjectName(name + QStringLiteral("Item%1").arg(i));
        group->addButton(button, i);
        layout->addWidget(button);
    }
    return box;
}

// Checks the button with the given id. When no button has that id, for example a stored -1, it
// unchecks the current button instead, leaving the group blank.
void checkRadio(QButtonGroup *group, int id)
{
    if (QAbstractButton *b = group->button(id)) {
        b->setChecked(true);
    } else if (QAbstractButton *checked = group->checkedButton()) {
        // An exclusive group refuses to uncheck its last checked button, so exclusivity is dropped
        // just for the uncheck.
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

} // namespace

// A grid's model over the visible rows of a memory table: one column per listed field; check-box
// columns show -1 as checked.
class TFPageWizard::ListModel : public QAbstractTableModel
{
public:
    // One grid column: the table field it reads, its caption, and whether it shows as a check box.
    struct Column
    {
        QString field, header;
        bool check = false;
    };
    // Keeps a reference to the table and does not own it, so the table must outlive every read
    // made through this model.
    ListModel(TnbmtMemTable &table, std::vector<Column> columns, QObject *parent)
        : QAbstractTableModel(parent), FTable(table), FColumns(std::move(columns))
    {
    }
    // Called by setData with the view row, the field name and the new state. The model never
    // writes the table itself; the change shows after the core updates the table and the model is
    // reset.
    std::function<void(int row, const QString &field, bool checked)> onCheck;

    // Sends no per-row notifications, so the views re-read every row after any change the core
    // makes.
    void reset()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // An inactive table reports zero rows, so the view shows an empty grid instead of reading
        // records.
        return parent.isValid() || !FTable.Active() ? 0 : FTable.RecordCount();
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(FColumns.size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || !FTable.Active())
            return {};
        const Column &c = FColumns[size_t(index.column())];
        const TField *f = FTable.FindField(c.field);
        // Maps the view row to a record index. A negative index, like a missing field, yields an
        // empty cell.
        const int record = FTable.ViewRecordIndex(index.row());
        if (!f || record < 0)
            return {};
        const QVariant v = FTable.RecordValue(record, f->Index());
        // Check columns expose only the check state, and only -1 counts as checked. A stored 1
        // shows unchecked.
        if (c.check)
            return role == Qt::CheckStateRole ? QVariant(v.toInt() == -1 ? Qt::Checked : Qt::Unchecked)
                                              : QVariant();
        return role == Qt::DisplayRole ? QVariant(f->TextOf(v)) : QVariant();
    }
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        // Only check-state edits on check columns are accepted, and only when a handler is set.
        // Anything else returns false and the cell stays unchanged.
        if (role != Qt::CheckStateRole || !FColumns[size_t(index.column())].check || !onCheck)
            return false;
        onCheck(index.row(), FColumns[size_t(index.column())].field, value.toInt() == Qt::Checked);
        return true;
    }
    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        // The empty area beside the rows reports drop-enabled. The drops themselves are handled by
        // eventFilter on the grids' viewports.
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        if (FColumns[size_t(index.column())].check)
            f |= Qt::ItemIsUserCheckable;
        return f;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section < int(FColumns.size()))
            return FColumns[size_t(section)].header;
        return {};
    }
    // The language file names the column captions.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant &value, int role) override
    {
        // Rejects other orientations, other roles and out-of-range sections. After a change it
        // emits headerDataChanged so the header repaints with the new caption.
        if (orientation != Qt::Horizontal || (role != Qt::EditRole && role != Qt::DisplayRole) || section < 0 ||
            section >= int(FColumns.size()))
            return false;
        FColumns[size_t(section)].header = value.toString();
        emit headerDataChanged(orientation, section, section);
        return true;
    }

private:
    TnbmtMemTable &FTable;
    std::vector<Column> FColumns;
};

TFPageWizard::TFPageWizard(QWidget *owner,
                           const std::function<void(PageWizardCore::Environment &)> &configure)
    : QDialog(owner)
{
    lcDeclareClass(this, QStringLiteral("TFPageWizard"));
    setObjectName(QStringLiteral("FPageWizard"));
    setWindowTitle(QStringLiteral("Catalogue Page Wizard"));
    setModal(true);
    resize(820, 640);

    auto *root = new QVBoxLayout(this);
    auto *header = new QWidget(this);
    header->setObjectName(QStringLiteral("PanelTop"));
    auto *headerLayout = new QHBoxLayout(header);
    lbTitolo = new QLabel(header);
    lbTitolo->setObjectName(QStringLiteral("lbTitolo"));
    QFont bold = lbTitolo->font();
    bold.setBold(true);
    lbTitolo->setFont(bold);
    lbInfo = new QLabel(header);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbPagina = new QLabel(header);
    lbPagina->setObjectName(QStringLiteral("lbPagina"));
    headerLayout->addWidget(lbTitolo);
    headerLayout->addWidget(lbInfo, 1);
    headerLayout->addWidget(lbPagina);
    root->addWidget(header);

    // Pages are added in this order, and the entering-page hook relies on it: index 3 is the save
    // page.
    vewzWizards = new TvewzWizards(this);
    vewzWizards->setObjectName(QStringLiteral("vewzWizards"));
    const char *const pageNames[] = {"TabSheetPageWizard", "TabSheetObjectsDisposition",
                                     "TabSheetPagePreview", "TabSheetSaveSettings"};
    QWidget *pages[4];
    for (int i = 0; i < 4; ++i) {
        pages[i] = new QWidget(vewzWizards);
        vewzWizards->AddPage(pages[i], QLatin1String(pageNames[i]));
    }
    root->addWidget(vewzWizards, 1);

    const WizardButtonPanel buttons = CreateWizardButtonPanel(this, QStringLiteral("PanelBottom"));
    QWidget *bottom = buttons.Panel;
    btIndietro = buttons.Back;
    btAvanti = buttons.Next;
    btEsci = buttons.Exit;
    root->addWidget(bottom);

    // The wizard base gets the header labels and the back, next and exit buttons so it can drive
    // them. The four titles follow the page order.
    TvewzBaseWizards *wizardBase = vewzWizards->aBase();
    wizardBase->SetpnTop(header);
    wizardBase->SetpnBottom(bottom);
    wizardBase->SetlbTitolo(lbTitolo);
    wizardBase->SetlbInfo(lbInfo);
    wizardBase->SetlbPagina(lbPagina);
    wizardBase->SetbtIndietro(btIndietro);
    wizardBase->SetbtAvanti(btAvanti);
    wizardBase->SetbtEsci(btEsci);
    wizardBase->SetTitoliCaption({QStringLiteral("Page Wizard"), QStringLiteral("Objects Disposition"),
                                  QStringLiteral("Page Preview"), QStringLiteral("Save Settings")});

    BuildFirstPage(pages[0]);
    BuildSecondPage(pages[1]);
    BuildThirdPage(pages[2]);
    BuildLastPage(pages[3]);

    nabfBaseForm = new TnabfBaseForm(this);
    nabfBaseForm->setObjectName(QStringLiteral("nabfBaseForm"));
    nabfBaseForm->aBase()->SetSingleInstance(true);

    // Timer1 runs every 10 ms and Timer2 fires once after 3 seconds to stop both. Together they
    // give about 3 seconds of caption re-checks after construction.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(3000);

    // The core and the grids' models come first, so that translating the form reaches the grids'
    // column captions too; the core's work starts after the translation, in Create.
    PageWizardCore::Environment env;
    // Returns true only when the user answers Yes.
    env.askYesNo = [](const QString &q) {
        return messageBox(QMessageBox::Question, q, QMessageBox::Yes | QMessageBox::No);
    };
    env.confirmOk = [](const QString &m) { messageBox(QMessageBox::Question, m, QMessageBox::Ok); };
    env.warningOk = [](const QString &m) { messageBox(QMessageBox::Warning, m, QMessageBox::Ok); };
    env.errorOk = [](const QString &m) { messageBox(QMessageBox::Critical, m, QMessageBox::Ok); };
    // Override cursors stack, so each busy call with true must be matched by one with false, or
    // the wait cursor stays.
    env.setBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    // Lets the core freeze the embedded preview while it rebuilds the report.
    env.lockPreview = [this](bool locked) {
        if (locked)
            frxPreview->lock();
        else
            frxPreview->unlock();
    };
    // The core calls this after changing its state, so the widgets mirror it.
    env.changed = [this] { SyncFromCore(); };
    env.engine.makeProgress = [this] { return std::make_unique<TFReportGenerationProcess>(this); };
    env.engine.processMessages = [] { QCoreApplication::processEvents(); };
    env.engine.errorBox = [](const QString &m) { messageBox(QMessageBox::Critical, m, QMessageBox::Ok); };
    // Disables the whole dialog while the engine works, and enables it again afterwards.
    env.engine.setOwnerEnabled = [this](bool on) { setEnabled(on); };
    // The caller's configure step may replace any of these hooks. FMainQZK must be set once it
    // returns, or construction fails with an exception.
    if (configure)
        configure(env);
    if (!FMainQZK)
        throw std::runtime_error("The catalogue is not open.");
    FCore = std::make_unique<PageWizardCore>(*FMainQZK, std::move(env));

    // Each model reads one of the core's memory tables. The captions given here are replaced when
    // the form is translated below.
    FPageListModel = new ListModel(FCore->nbmtMemTablePageList,
                                   {{QStringLiteral("PAGE_NAME"), QStringLiteral("PAGE_NAME")}}, this);
    cxGridPageList->setModel(FPageListModel);
    FAvailableModel =
        new ListModel(FCore->nbmtMemTableAvailableFields,
                      {{QStringLiteral("FIELDNAME"), QStringLiteral("Available Fields")}}, this);
    cxGridAvailableFields->setModel(FAvailableModel);
    // The four check columns show the bold, italic, underline and strike-out flags of each
    // assigned field. A stored -1 shows as a tick.
    FAssignedModel = new ListModel(FCore->nbmtMemTableAssignedFields,
                                   {{QStringLiteral("FIELDNAME"), QStringLiteral("Assigned Fields")},
                                    {QStringLiteral("FONT_BOLD"), QStringLiteral("B"), true},
                                    {QStringLiteral("FONT_ITALIC"), QStringLiteral("I"), true},
                                    {QStringLiteral("FONT_UNDERLINE"), QStringLiteral("U"), true},
                                    {QStringLiteral("FONT_STRIKEOUT"), QStringLiteral("S"), true}},
                                   this);
    // Ticking a B, I, U or S cell sets that font flag for the row in the core. The grid changes
    // only when the core reports back.
    FAssignedModel->onCheck = guarded(
        [this](int row, const QString &field, bool checked) { FCore->SetFontFlag(row, field, checked); });
    cxGridAssignedFields->setModel(FAssignedModel);
    // The four narrow check columns size to their content, so the field name column takes the rest
    // of the width.
    for (int c = 1; c <= 4; ++c)
        cxGridAssignedFields->horizontalHeader()->setSectionResizeMode(c, QHeaderView::ResizeToContents);

    TranslateComponent(this);
    // The headers are refreshed and the %s captions filled only after translation, so the
    // substitution works on the translated text.
    wizardBase->UpdateHeaders();
    SubstituteCaptions();

    // If Create fails, FReady stays false: no signals are connected, exec returns Rejected without
    // showing, and reject skips the unsaved-changes question.
    FReady = FCore->Create();
    if (!FReady)
        return;
    // Called here because the field names are known only after Create and the translated captions
    // only after translation.
    FitFieldLists();
    {
        FSyncing = true;
        cxDBComboBoxPaper->addItems(FCore->PaperNames);
        // findText gives -1 when the initial paper is not in the list, which leaves the combo with
        // no selection.
        cxDBComboBoxPaper->setCurrentIndex(cxDBComboBoxPaper->findText(FCore->InitialPaperName));
        data::Query &masks = FCore->IBQueryMasks;
        // Query rows are numbered from 1. Each mask's ID goes in as item data, which SyncFromCore
        // later matches with findData.
        for (int row = 1; row <= masks.recordCount(); ++row) {
            masks.moveTo(row);
            cxDBExtLookupComboBoxMask->addItem(
                masks.fieldByName(QStringLiteral("DESCRIPTION_EXT")).asString(),
                masks.fieldByName(QStringLiteral("ID")).value());
        }
        // Moves the masks query back to its first row rather than leaving it on the last one the
        // loop visited.
        masks.first();
        TnbmtMemTable &alignment = FCore->nbmtMemTableDataAlignment;
        // Each alignment item carries its integer ID as data. SyncFromCore finds it by that ID,
        // and Bind sends it back as FONT_ALIGNMENT.
        for (alignment.First(); !alignment.Eof(); alignment.Next())
            cxDBLookupComboBoxDataAlignment->addItem(
                alignment.FieldByName(QStringLiteral("DESCRIPTION"))->AsString(),
                int(alignment.FieldByName(QStringLiteral("ID"))->AsInteger()));
        FSyncing = false;
    }
    ConnectControls();
    // Tells the core which page is being entered and whether the move is forward. Moving forward
    // onto the save page also puts the cursor in the name edit.
    vewzWizards->zOnEnteringPage = [this](QObject *, int page, TvewzWizardDirection direction) {
        FCore->EnteringPage(page, direction == wdForward);
        if (page == 3 && direction == wdForward)
            cxDBTextEditPageName->setFocus();
    };
    nabfBaseForm->Loaded();
    vewzWizards->Loaded();
    // The first sync runs after the controls are connected. Its own widget changes are held back
    // by FSyncing.
    SyncFromCore();

    // As long as the back button's caption differs from the resource text, the headers and the %s
    // captions are redone on each tick until Timer2 stops the checks.
    guardedConnect(Timer1, &QTimer::timeout, this, [this, wizardBase] {
        if (btIndietro->text() != resStr(rsBack)) {
            wizardBase->UpdateHeaders();
            SubstituteCaptions();
        }
    });
    guardedConnect(Timer2, &QTimer::timeout, this, [this] {
        Timer1->stop();
        Timer2->stop();
    });
    Timer1->start();
    Timer2->start();
}

TFPageWizard::~TFPageWizard()
{
    // The timers stop first so no caption refresh runs while the form is being torn down.
    Timer1->stop();
    Timer2->stop();
    // Hidden while the core lives: hiding a shown dialog lays out its grids, which read the core's tables.
    hide();
    // The preview lets go of the engine's report before the core frees that engine.
    if (frxPreview)
        frxPreview->detach();
    // FormDestroy: the core commits and frees the engine.
    FCore.reset();
}

int TFPageWizard::exec()
{
    // A form whose core failed to start is never shown.
    if (!FReady)
        return QDialog::Rejected;
    return QDialog::exec();
}

void TFPageWizard::reject()
{
    // Starts true, so if ConfirmCloseUnsaved throws, the exception is handled and the dialog still
    // closes.
    bool close = true;
    try {
        // Without a started core there is nothing unsaved to ask about.
        close = !FReady || FCore->ConfirmCloseUnsaved();
    } catch (...) {
        handleCurrentException();
    }
    if (close)
        QDialog::reject();
}

void TFPageWizard::SubstituteCaptions()
{
    // Without catalogue settings the details text is empty and the captions are formatted with it.
    GeneralSettingsCore *settings = FMainQZK ? FMainQZK->CatalogueSettings : nullptr;
    const QString details = settings ? settings->GetModelDetailsDescription() : QString();
    // Only the second kind, the columnar catalogue with summary, and the summary box title carry
    // the %s placeholder.
    if (QAbstractButton *item = FTypeGroup->button(1))
        item->setText(PageWizardFormatCaption(item->text(), details));
    cxGroupBoxSummary->setTitle(PageWizardFormatCaption(cxGroupBoxSummary->title(), details));
}

// ---- pages ----

void TFPageWizard::BuildFirstPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *welcome = new QLabel(QStringLiteral("Welcome to the Catalogue Page Wizard."), page);
    welcome->setObjectName(QStringLiteral("LabelWelcome"));
    QFont bold = welcome->font();
    bold.setBold(true);
    welcome->setFont(bold);
    auto *line1 = new QLabel(
        QStringLiteral("This wizard will help you in creating columnar catalogues as well as"), page);
    line1->setObjectName(QStringLiteral("LabelIntro1"));
    auto *line2 = new QLabel(QStringLiteral("autosizeable catalogues."), page);
    line2->setObjectName(QStringLiteral("LabelIntro2"));
    layout->addWidget(welcome);
    layout->addWidget(line1);
    layout->addWidget(line2);
    // The button ids 0 to 3 are the values passed to SetPageSetupType and checked back from
    // PageSetupType.
    cxRadioGroupPageSetupType = radioGroup(
        QStringLiteral("cxRadioGroupPageSetupType"), QStringLiteral(" Please choose the kind of catalogue "),
        {QStringLiteral("Columnar Catalogue (same shape on each page)"),
         QStringLiteral("Columnar Catalogue with %sSummary"),
         QStringLiteral("Autosizeable (every shape is positioned automatically)"),
         QStringLiteral("Fixed Size (all images are stretched to one mask size)")},
        FTypeGroup, page);
    // Gives a default choice until the first sync checks the core's own type.
    FTypeGroup->button(0)->setChecked(true);
    layout->addWidget(cxRadioGroupPageSetupType);
    auto *existing = new QLabel(QStringLiteral("Existing Page Settings"), page);
    existing->setObjectName(QStringLiteral("LabelExistingPageSettings"));
    layout->addWidget(existing);
    // A single-selection, read-only list of saved page settings. Right-clicks arrive through the
    // custom context-menu signal connected in ConnectControls.
    cxGridPageList = new QTableView(page);
    cxGridPageList->setObjectName(QStringLiteral("cxGridPageList"));
    cxGridPageList->setToolTip(QStringLiteral("Right mouse click to delete"));
    cxGridPageList->setSelectionBehavior(QAbstractItemView::SelectRows);
    cxGridPageList->setSelectionMode(QAbstractItemView::SingleSelection);
    cxGridPageList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxGridPageList->horizontalHeader()->setStretchLastSection(true);
    cxGridPageList->horizontalHeader()->hide();
    cxGridPageList->verticalHeader()->hide();
    cxGridPageList->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(cxGridPageList, 1);
    auto *hint = new QLabel(QStringLiteral("Right mouse click to delete"), page);
    hint->setObjectName(QStringLiteral("LabelRightClick"));
    layout->addWidget(hint);
    // The menu is parented to the dialog rather than the grid. Its one action deletes the core's
    // current page setting.
    PopupMenuPageList = new QMenu(this);
    PopupMenuPageList->setObjectName(QStringLiteral("PopupMenuPageList"));
    DeleteselectedPageSetting1 = PopupMenuPageList->addAction(QStringLiteral("Delete selected Page Setting"));
    DeleteselectedPageSetting1->setObjectName(QStringLiteral("DeleteselectedPageSetting1"));
}

void TFPageWizard::BuildSecondPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);

    auto *paperBox = new QGroupBox(QStringLiteral("Paper Size"), page);
    paperBox->setObjectName(QStringLiteral("cxGroupBoxPaper"));
    auto *paperLayout = new QGridLayout(paperBox);
    cxDBComboBoxPaper = new QComboBox(paperBox);
    cxDBComboBoxPaper->setObjectName(QStringLiteral("cxDBComboBoxPaper"));
    cxSpinEditPaperWidth = new MillimetreSpinBox(paperBox);
    cxSpinEditPaperWidth->setObjectName(QStringLiteral("cxSpinEditPaperWidth"));
    cxSpinEditPaperHeight = new MillimetreSpinBox(paperBox);
    cxSpinEditPaperHeight->setObjectName(QStringLiteral("cxSpinEditPaperHeight"));
    // Both paper edits span 0 to 10000 with one decimal, and show whole values without a decimal
    // point.
    for (QDoubleSpinBox *s : {cxSpinEditPaperWidth, cxSpinEditPaperHeight}) {
        s->setRange(0, 10000);
        s->setDecimals(1);
    }
    auto *widthLabel = new QLabel(QStringLiteral("Width"), paperBox);
    widthLabel->setObjectName(QStringLiteral("LabelPaperWidth"));
    auto *heightLabel = new QLabel(QStringLiteral("Height"), paperBox);
    heightLabel->setObjectName(QStringLiteral("LabelPaperHeight"));
    paperLayout->addWidget(cxDBComboBoxPaper, 0, 0, 1, 4);
    paperLayout->addWidget(widthLabel, 1, 0);
    paperLayout->addWidget(cxSpinEditPaperWidth, 1, 1);
    paperLayout->addWidget(heightLabel, 1, 2);
    paperLayout->addWidget(cxSpinEditPaperHeight, 1, 3);
    grid->addWidget(paperBox, 0, 0);

    cxDBRadioGroupPaperOrientation =
        radioGroup(QStringLiteral("cxDBRadioGroupPaperOrientation"), QStringLiteral("Paper Orientation"),
                   {QStringLiteral("Portrait"), QStringLiteral("Landscape")}, FOrientationGroup, page);
    // Both pictures sit inside the orientation box, but only the one matching the current
    // orientation is visible. Clicking it switches the orientation (see eventFilter).
    ImagePortrait = new QLabel(cxDBRadioGroupPaperOrientation);
    ImagePortrait->setObjectName(QStringLiteral("ImagePortrait"));
    ImagePortrait->setPixmap(paperPicture(true));
    ImageLandscape = new QLabel(cxDBRadioGroupPaperOrientation);
    ImageLandscape->setObjectName(QStringLiteral("ImageLandscape"));
    ImageLandscape->setPixmap(paperPicture(false));
    cxDBRadioGroupPaperOrientation->layout()->addWidget(ImagePortrait);
    cxDBRadioGroupPaperOrientation->layout()->addWidget(ImageLandscape);
    ImagePortrait->installEventFilter(this);
    ImageLandscape->installEventFilter(this);
    grid->addWidget(cxDBRadioGroupPaperOrientation, 0, 1);

    auto *fontBox = new QWidget(page);
    auto *fontLayout = new QGridLayout(fontBox);
    // Adds a caption in column 0 and its editor in column 1 of the next given row.
    auto addLabelled = [&](int row, const char *labelName, const QString &caption, QWidget *w) {
        auto *label = new QLabel(caption, fontBox);
        label->setObjectName(QLatin1String(labelName));
        fontLayout->addWidget(label, row, 0);
        fontLayout->addWidget(w, row, 1);
    };
    cxDBExtLookupComboBoxMask = new QComboBox(fontBox);
    cxDBExtLookupComboBoxMask->setObjectName(QStringLiteral("cxDBExtLookupComboBoxMask"));
    cxDBFontNameComboBox = new QFontComboBox(fontBox);
    cxDBFontNameComboBox->setObjectName(QStringLiteral("cxDBFontNameComboBox"));
    cxDBSpinEditFontSize = new QSpinBox(fontBox);
    cxDBSpinEditFontSize->setObjectName(QStringLiteral("cxDBSpinEditFontSize"));
    cxDBSpinEditFontSize->setRange(1, 999);
    cxDBLookupComboBoxDataAlignment = new QComboBox(fontBox);
    cxDBLookupComboBoxDataAlignment->setObjectName(QStringLiteral("cxDBLookupComboBoxDataAlignment"));
    addLabelled(0, "LabelMask", QStringLiteral("Mask"), cxDBExtLookupComboBoxMask);
    addLabelled(1, "LabelFont", QStringLiteral("Font"), cxDBFontNameComboBox);
    addLabelled(2, "LabelFontSize", QStringLiteral("Size"), cxDBSpinEditFontSize);
    addLabelled(3, "LabelDataAlignment", QStringLiteral("Data alignment"), cxDBLookupComboBoxDataAlignment);
    grid->addWidget(fontBox, 0, 2);

    cxDBRadioGroupDataPosition =
        radioGroup(QStringLiteral("cxDBRadioGroupDataPosition"), QStringLiteral(" Data Position  "),
                   {QStringLiteral("Over the picture"), QStringLiteral("Under the picture"),
                    QStringLiteral("Left to the picture"), QStringLiteral("Right to the picture")},
                   FPositionGroup, page);
    // A 3 by 3 grid: four drop panels at top (0,1), bottom (2,1), left (1,0) and right (1,2), with
    // all four data pictures stacked in the centre cell (1,1).
    PanelDataPosition = new QWidget(cxDBRadioGroupDataPosition);
    PanelDataPosition->setObjectName(QStringLiteral("PanelDataPosition"));
    auto *panelLayout = new QGridLayout(PanelDataPosition);
    // The arrays keep the radio order (top, bottom, left, right), so index i is both the panel's
    // position id and the picture that dataPicture(i) draws.
    QWidget **panels[] = {&PanelDataPositionTop, &PanelDataPositionBottom, &PanelDataPositionLeft,
                          &PanelDataPositionRight};
    QLabel **images[] = {&ImageDataTop, &ImageDataBottom, &ImageDataLeft, &ImageDataRight};
    const char *const panelNames[] = {"PanelDataPositionTop", "PanelDataPositionBottom",
                                      "PanelDataPositionLeft", "PanelDataPositionRight"};
    const char *const imageNames[] = {"ImageDataTop", "ImageDataBottom", "ImageDataLeft", "ImageDataRight"};
    const int cells[4][2] = {{0, 1}, {2, 1}, {1, 0}, {1, 2}};
    for (int i = 0; i < 4; ++i) {
        QWidget *panel = new QWidget(PanelDataPosition);
        panel->setObjectName(QLatin1String(panelNames[i]));
        panel->setMinimumSize(24, 24);
        panel->setAcceptDrops(true);
        panel->setAutoFillBackground(true);
        panel->setBackgroundRole(QPalette::Midlight);
        // The dialog filters each panel to accept drops onto it.
        panel->installEventFilter(this);
        *panels[i] = panel;
        panelLayout->addWidget(panel, cells[i][0], cells[i][1]);
        QLabel *image = new QLabel(PanelDataPosition);
        image->setObjectName(QLatin1String(imageNames[i]));
        image->setPixmap(dataPicture(i));
        // The dialog filters each picture to start a drag from it. SyncFromCore hides all but the
        // one for the current position.
        image->installEventFilter(this);
        *images[i] = image;
        panelLayout->addWidget(image, 1, 1);
    }
    cxDBRadioGroupDataPosition->layout()->addWidget(PanelDataPosition);
    grid->addWidget(cxDBRadioGroupDataPosition, 1, 0);

    cxDBRadioGroupDatiMaxWidth =
        radioGroup(QStringLiteral("cxDBRadioGroupDatiMaxWidth"), QStringLiteral(" Data max width  "),
                   {QStringLiteral("Autosize"), QStringLiteral("Custom")}, FWidthTypeGroup, page);
    cxDBSpinEditCustomWidth = new QSpinBox(cxDBRadioGroupDatiMaxWidth);
    cxDBSpinEditCustomWidth->setObjectName(QStringLiteral("cxDBSpinEditCustomWidth"));
    cxDBSpinEditCustomWidth->setRange(0, 10000);
    cxDBRadioGroupDatiMaxWidth->layout()->addWidget(cxDBSpinEditCustomWidth);
    auto *checks = new QWidget(page);
    auto *checksLayout = new QVBoxLayout(checks);
    cxDBCheckBoxDataOnSingleRow = new QCheckBox(QStringLiteral("Show data on a single row"), checks);
    cxDBCheckBoxDataOnSingleRow->setObjectName(QStringLiteral("cxDBCheckBoxDataOnSingleRow"));
    cxDBCheckBoxPictureBorder = new QCheckBox(QStringLiteral("Show picture border"), checks);
    cxDBCheckBoxPictureBorder->setObjectName(QStringLiteral("cxDBCheckBoxPictureBorder"));
    cxDBCheckBoxSortByMask = new QCheckBox(QStringLiteral("Sort by mask size"), checks);
    cxDBCheckBoxSortByMask->setObjectName(QStringLiteral("cxDBCheckBoxSortByMask"));
    checksLayout->addWidget(cxDBRadioGroupDatiMaxWidth);
    checksLayout->addWidget(cxDBCheckBoxDataOnSingleRow);
    checksLayout->addWidget(cxDBCheckBoxPictureBorder);
    checksLayout->addWidget(cxDBCheckBoxSortByMask);
    // The %s is filled by SubstituteCaptions with the model details description.
    cxGroupBoxSummary = new QGroupBox(QStringLiteral(" %s Summary "), checks);
    cxGroupBoxSummary->setObjectName(QStringLiteral("cxGroupBoxSummary"));
    auto *summaryLayout = new QHBoxLayout(cxGroupBoxSummary);
    auto *countLabel = new QLabel(QStringLiteral("Count"), cxGroupBoxSummary);
    countLabel->setObjectName(QStringLiteral("LabelSummaryCount"));
    cxDBSpinEditSummaryCount = new QSpinBox(cxGroupBoxSummary);
    cxDBSpinEditSummaryCount->setObjectName(QStringLiteral("cxDBSpinEditSummaryCount"));
    cxDBSpinEditSummaryCount->setRange(0, 999);
    summaryLayout->addWidget(countLabel);
    summaryLayout->addWidget(cxDBSpinEditSummaryCount);
    checksLayout->addWidget(cxGroupBoxSummary);
    grid->addWidget(checks, 1, 1);

    auto *fields = new QWidget(page);
    auto *fieldsLayout = new QHBoxLayout(fields);
    // Both field grids allow multi-row selection and drag and drop. The drops are handled by
    // eventFilter rather than by the model.
    auto makeGrid = [fields](const char *name) {
        auto *view = new QTableView(fields);
        view->setObjectName(QLatin1String(name));
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setDragEnabled(true);
        view->setAcceptDrops(true);
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->horizontalHeader()->setStretchLastSection(false);
        view->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        view->verticalHeader()->hide();
        return view;
    };
    cxGridAvailableFields = makeGrid("cxGridAvailableFields");
    cxGridAssignedFields = makeGrid("cxGridAssignedFields");
    // Drag events reach the viewport rather than the view, so the filter is installed there.
    cxGridAvailableFields->viewport()->installEventFilter(this);
    cxGridAssignedFields->viewport()->installEventFilter(this);
    auto *buttons = new QWidget(fields);
    auto *buttonsLayout = new QVBoxLayout(buttons);
    auto makeButton = [buttons, buttonsLayout](const char *name, const QString &caption) {
        auto *b = new QPushButton(caption, buttons);
        b->setObjectName(QLatin1String(name));
        buttonsLayout->addWidget(b);
        return b;
    };
    // Assign and unassign work on the core's tables. The move buttons reorder the assigned list.
    cxButtonAssignAll = makeButton("cxButtonAssignAll", QStringLiteral(">>"));
    cxButtonAssign = makeButton("cxButtonAssign", QStringLiteral(">"));
    cxButtonUnassign = makeButton("cxButtonUnassign", QStringLiteral("<"));
    cxButtonUnassignAll = makeButton("cxButtonUnassignAll", QStringLiteral("<<"));
    cxButtonMoveUp = makeButton("cxButtonMoveUp", QString());
    cxButtonMoveUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    cxButtonMoveDown = makeButton("cxButtonMoveDown", QString());
    cxButtonMoveDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    buttonsLayout->addStretch(1);
    fieldsLayout->addWidget(cxGridAvailableFields, 1);
    fieldsLayout->addWidget(buttons);
    // The assigned grid gets twice the stretch of the available grid because of its four check
    // columns.
    fieldsLayout->addWidget(cxGridAssignedFields, 2);
    grid->addWidget(fields, 1, 2);
    grid->setRowStretch(1, 1);
}

void TFPageWizard::FitFieldLists()
{
    // Both grids are sized for the longest name in either list and for both header captions, so a
    // field keeps its width when it moves across.
    QStringList names = FCore->AvailableFieldNames() + FCore->AssignedFieldNames();
    for (QTableView *view : {cxGridAvailableFields, cxGridAssignedFields})
        names << view->model()->headerData(0, Qt::Horizontal).toString();
    for (QTableView *view : {cxGridAvailableFields, cxGridAssignedFields}) {
        const QFontMetrics metrics(view->font());
        int text = 0;
        for (const QString &name : names)
            text = std::max(text, metrics.horizontalAdvance(name));
        // The cell's margins, the frame and a vertical scroll bar come on top of the text.
        int width = text + 4 * view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 16 +
                    2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        // The assigned grid also needs room for its four check columns.
        if (view == cxGridAssignedFields)
            for (int c = 1; c < view->model()->columnCount(); ++c)
                width += view->horizontalHeader()->sectionSizeHint(c);
        view->setMinimumWidth(width);
    }
}

void TFPageWizard::BuildThirdPage(QWidget *page)
{
    auto *layout = new QHBoxLayout(page);
    auto *previewColumn = new QVBoxLayout;
    auto *previewLabel = new QLabel(QStringLiteral("Page preview"), page);
    previewLabel->setObjectName(QStringLiteral("LabelPagePreview"));
    frxPreview = new report::ReportPreviewWidget(page);
    frxPreview->setObjectName(QStringLiteral("frxPreview"));
    frxPreview->setZoomMode(report::ReportPreviewWidget::WholePage);
    previewColumn->addWidget(previewLabel);
    previewColumn->addWidget(frxPreview, 1);
    layout->addLayout(previewColumn, 1);

    auto *edits = new QGridLayout;
    int row = 0;
    auto addEdit = [&](QWidget *w, const char *name, const char *labelName, const QString &caption) {
        w->setObjectName(QLatin1String(name));
        auto *label = new QLabel(caption, page);
        label->setObjectName(QLatin1String(labelName));
        edits->addWidget(label, row, 0);
        edits->addWidget(w, row, 1);
        ++row;
    };
    // Makes a millimetre edit with the given minimum and decimals, up to 10000.
    auto number = [page](double minimum, int decimals) {
        auto *s = new MillimetreSpinBox(page);
        s->setRange(minimum, 10000);
        s->setDecimals(decimals);
        return s;
    };
    cxSpinEditColumnCount = new QSpinBox(page);
    cxSpinEditColumnCount->setRange(1, 1000);
    addEdit(cxSpinEditColumnCount, "cxSpinEditColumnCount", "LabelColumnCount",
            QStringLiteral("Column count"));
    // The offsets start at 1 with no decimals. The top and left margins take two decimals; the
    // right and bottom margins and the header and footer heights take none.
    cxSpinEditColumnOffset = number(1, 0);
    addEdit(cxSpinEditColumnOffset, "cxSpinEditColumnOffset", "LabelColumnOffset",
            QStringLiteral("Column offset"));
    cxSpinEditRowCount = new QSpinBox(page);
    cxSpinEditRowCount->setRange(1, 1000);
    addEdit(cxSpinEditRowCount, "cxSpinEditRowCount", "LabelRowCount", QStringLiteral("Row count"));
    cxSpinEditRowOffset = number(1, 0);
    addEdit(cxSpinEditRowOffset, "cxSpinEditRowOffset", "LabelRowOffset", QStringLiteral("Row offset"));
    cxSpinEditTopMargin = number(0, 2);
    addEdit(cxSpinEditTopMargin, "cxSpinEditTopMargin", "LabelTopMargin", QStringLiteral("Top margin"));
    cxSpinEditLeftMargin = number(0, 2);
    addEdit(cxSpinEditLeftMargin, "cxSpinEditLeftMargin", "LabelLeftMargin", QStringLiteral("Left margin"));
    cxSpinEditRightMargin = number(0, 0);
    addEdit(cxSpinEditRightMargin, "cxSpinEditRightMargin", "LabelRightMargin",
            QStringLiteral("Right margin"));
    cxSpinEditBottomMargin = number(0, 0);
    addEdit(cxSpinEditBottomMargin, "cxSpinEditBottomMargin", "LabelBottomMargin",
            QStringLiteral("Bottom margin"));
    cxSpinEditHeaderHeight = number(0, 0);
    addEdit(cxSpinEditHeaderHeight, "cxSpinEditHeaderHeight", "LabelHeaderHeight",
            QStringLiteral("Header height"));
    cxSpinEditFooterHeight = number(0, 0);
    addEdit(cxSpinEditFooterHeight, "cxSpinEditFooterHeight", "LabelFooterHeight",
            QStringLiteral("Footer Height"));
    cxButtonPreview = new QPushButton(QStringLiteral("&Preview"), page);
    cxButtonPreview->setObjectName(QStringLiteral("cxButtonPreview"));
    cxButtonAdvancedPage3 = new QPushButton(QStringLiteral("Ad&vanced"), page);
    cxButtonAdvancedPage3->setObjectName(QStringLiteral("cxButtonAdvancedPage3"));
    // Both buttons span the label and edit columns. The stretch row below keeps the edits at the
    // top.
    edits->addWidget(cxButtonPreview, row++, 0, 1, 2);
    edits->addWidget(cxButtonAdvancedPage3, row++, 0, 1, 2);
    edits->setRowStretch(row, 1);
    layout->addLayout(edits);
}

void TFPageWizard::BuildLastPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    auto *label = new QLabel(QStringLiteral("Page Setting Name"), page);
    label->setObjectName(QStringLiteral("LabelPageSettingName"));
    cxDBTextEditPageName = new QLineEdit(page);
    cxDBTextEditPageName->setObjectName(QStringLiteral("cxDBTextEditPageName"));
    // Page names are limited to 50 characters in the edit.
    cxDBTextEditPageName->setMaxLength(50);
    cxCheckBoxSaveCopy = new QCheckBox(QStringLiteral("Save a &Copy"), page);
    cxCheckBoxSaveCopy->setObjectName(QStringLiteral("cxCheckBoxSaveCopy"));
    cxButtonSave = new QPushButton(QStringLiteral("&Save"), page);
    cxButtonSave->setObjectName(QStringLiteral("cxButtonSave"));
    // As the dialog's default button, Save is pressed by Enter.
    cxButtonSave->setDefault(true);
    layout->addWidget(label);
    layout->addWidget(cxDBTextEditPageName);
    layout->addWidget(cxCheckBoxSaveCopy);
    layout->addWidget(cxButtonSave, 0, Qt::AlignLeft);
    layout->addStretch(1);
}

// ---- binding ----

void TFPageWizard::Bind(const char *column, const QVariant &value)
{
    // Skips the write when the change came from SyncFromCore or when the core is not editing a
    // record. The column names are the same ones SyncFromCore reads back.
    if (FSyncing || !FCore->Editing())
        return;
    FCore->SetValue(QLatin1String(column), value);
}

std::vector<int> TFPageWizard::SelectedRows(QTableView *view) const
{
    // Returns the selected rows in ascending order; a selection of rows 5 and 2 gives {2, 5}. With
    // no selection it falls back to the current row, and with neither the result is empty.
    std::vector<int> rows;
    if (view->selectionModel())
        for (const QModelIndex &i : view->selectionModel()->selectedRows())
            rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    if (rows.empty() && view->currentIndex().isValid())
        rows.push_back(view->currentIndex().row());
    return rows;
}

void TFPageWizard::ConnectControls()
{
    // The handlers capture the core by reference, so they rely on FCore living as long as these
    // connections.
    PageWizardCore &core = *FCore;
    // Wraps a handler so it does nothing while FSyncing is set. The handlers connected through
    // Bind do not need it, because Bind makes the same check.
    auto unlessSyncing = [this](auto fn) {
        return [this, fn](auto &&...args) -> decltype(fn(args...)) {
            if (!FSyncing)
                fn(args...);
        };
    };

    guardedConnect(FTypeGroup, &QButtonGroup::idClicked, this,
                   unlessSyncing([&core](int id) { core.SetPageSetupType(id); }));
    guardedConnect(cxGridPageList->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   unlessSyncing([&core](const QModelIndex &current, const QModelIndex &) {
                       if (current.isValid())
                           core.SetPageListRow(current.row());
                   }));
    // Right-clicking a row selects it and makes it the core's current row before the menu opens,
    // so Delete acts on that row. A right-click on empty space opens the menu for whichever row is
    // already current.
    guardedConnect(cxGridPageList, &QWidget::customContextMenuRequested, this,
                   [this, &core](const QPoint &pos) {
                       const QModelIndex i = cxGridPageList->indexAt(pos);
                       if (i.isValid()) {
                           cxGridPageList->selectRow(i.row());
                           core.SetPageListRow(i.row());
                       }
                       PopupMenuPageList->popup(cxGridPageList->viewport()->mapToGlobal(pos));
                   });
    guardedConnect(DeleteselectedPageSetting1, &QAction::triggered, this,
                   [&core] { core.DeletePageSetting(); });

    // textActivated fires only on a user's choice, not when SyncFromCore sets the index.
    guardedConnect(cxDBComboBoxPaper, &QComboBox::textActivated, this,
                   unlessSyncing([&core](const QString &text) { core.PaperChanged(text); }));
    guardedConnect(cxSpinEditPaperWidth, &QDoubleSpinBox::valueChanged, this,
                   unlessSyncing([&core](double v) { core.PaperWidthChanged(v); }));
    guardedConnect(cxSpinEditPaperHeight, &QDoubleSpinBox::valueChanged, this,
                   unlessSyncing([&core](double v) { core.PaperHeightChanged(v); }));
    guardedConnect(FOrientationGroup, &QButtonGroup::idClicked, this,
                   unlessSyncing([&core](int id) { core.OrientationChanged(id); }));
    // The item data is the mask ID stored when the combo was filled. Nothing happens unless the
    // core is editing a record.
    guardedConnect(cxDBExtLookupComboBoxMask, &QComboBox::activated, this,
                   unlessSyncing([this, &core](int index) {
                       if (core.Editing())
                           core.SetMask(cxDBExtLookupComboBoxMask->itemData(index).toInt());
                   }));
    guardedConnect(cxDBFontNameComboBox, &QFontComboBox::currentFontChanged, this,
                   [this](const QFont &f) { Bind("FONT_NAME", f.family()); });
    guardedConnect(cxDBSpinEditFontSize, &QSpinBox::valueChanged, this,
                   [this](int v) { Bind("FONT_SIZE", v); });
    guardedConnect(cxDBLookupComboBoxDataAlignment, &QComboBox::activated, this, [this](int index) {
        Bind("FONT_ALIGNMENT", cxDBLookupComboBoxDataAlignment->itemData(index));
    });
    guardedConnect(FPositionGroup, &QButtonGroup::idClicked, this, unlessSyncing([&core](int id) {
                       if (core.Editing())
                           core.SetDataPosition(id);
                   }));
    guardedConnect(FWidthTypeGroup, &QButtonGroup::idClicked, this, unlessSyncing([&core](int id) {
                       if (core.Editing())
                           core.SetDataWidthType(id);
                   }));
    guardedConnect(cxDBSpinEditCustomWidth, &QSpinBox::valueChanged, this,
                   [this](int v) { Bind("DATA_WIDTH", v); });
    // Checked is stored as -1 and unchecked as 0, the same convention the grid's check columns and
    // SyncFromCore read.
    guardedConnect(cxDBCheckBoxDataOnSingleRow, &QCheckBox::toggled, this,
                   [this](bool on) { Bind("DATA_ON_WHOLE_ROW", on ? -1 : 0); });
    guardedConnect(cxDBCheckBoxPictureBorder, &QCheckBox::toggled, this,
                   [this](bool on) { Bind("PICTURE_SHOW_BORDER", on ? -1 : 0); });
    guardedConnect(cxDBCheckBoxSortByMask, &QCheckBox::toggled, this,
                   [this](bool on) { Bind("AUTOSIZE_SORT_MASKS", on ? -1 : 0); });
    guardedConnect(cxDBSpinEditSummaryCount, &QSpinBox::valueChanged, this,
                   [this](int v) { Bind("SUMMARY_COUNT", v); });

    guardedConnect(cxButtonAssignAll, &QPushButton::clicked, this, [&core] { core.AssignAllFields(); });
    guardedConnect(cxButtonAssign, &QPushButton::clicked, this,
                   [this, &core] { core.AssignSelectedFields(SelectedRows(cxGridAvailableFields)); });
    guardedConnect(cxButtonUnassign, &QPushButton::clicked, this,
                   [this, &core] { core.UnassignSelectedFields(SelectedRows(cxGridAssignedFields)); });
    guardedConnect(cxButtonUnassignAll, &QPushButton::clicked, this, [&core] { core.UnassignAllFields(); });
    // The grid's current row becomes the table's current record. RecNo counts from 1, so row 0 is
    // record 1. A non-negative result from the core is the moved field's new row, which is then
    // selected alone.
    auto move = [this, &core](const QString &direction) {
        const QModelIndex current = cxGridAssignedFields->currentIndex();
        if (current.isValid())
            core.nbmtMemTableAssignedFields.SetRecNo(current.row() + 1);
        const int row = core.MoveAssignedField(direction);
        if (row >= 0) {
            cxGridAssignedFields->clearSelection();
            cxGridAssignedFields->selectRow(row);
        }
    };
    guardedConnect(cxButtonMoveUp, &QPushButton::clicked, this, [move] { move(QStringLiteral("UP")); });
    guardedConnect(cxButtonMoveDown, &QPushButton::clicked, this, [move] { move(QStringLiteral("DOWN")); });
    // A double-click moves the selected fields, or the current one, across to the other grid.
    guardedConnect(cxGridAvailableFields, &QTableView::doubleClicked, this,
                   [this, &core] { core.AssignSelectedFields(SelectedRows(cxGridAvailableFields)); });
    guardedConnect(cxGridAssignedFields, &QTableView::doubleClicked, this,
                   [this, &core] { core.UnassignSelectedFields(SelectedRows(cxGridAssignedFields)); });

    guardedConnect(cxSpinEditColumnCount, &QSpinBox::valueChanged, this,
                   unlessSyncing([&core](int v) { core.ColumnCountChanged(v); }));
    guardedConnect(cxSpinEditColumnOffset, &QDoubleSpinBox::valueChanged, this,
                   unlessSyncing([&core](double v) { core.ColumnOffsetChanged(v); }));
    guardedConnect(cxSpinEditRowCount, &QSpinBox::valueChanged, this,
                   unlessSyncing([&core](int v) { core.RowCountChanged(v); }));
    guardedConnect(cxSpinEditRowOffset, &QDoubleSpinBox::valueChanged, this,
                   unlessSyncing([&core](double v) { core.RowOffsetChanged(v); }));
    // Each margin edit reports its own side to MarginChanged.
    const std::pair<QDoubleSpinBox *, PageWizardCore::Side> margins[] = {
        {cxSpinEditTopMargin, PageWizardCore::Top},
        {cxSpinEditLeftMargin, PageWizardCore::Left},
        {cxSpinEditRightMargin, PageWizardCore::Right},
        {cxSpinEditBottomMargin, PageWizardCore::Bottom}};
    for (const auto &[edit, side] : margins)
        guardedConnect(edit, &QDoubleSpinBox::valueChanged, this,
                       unlessSyncing([&core, side = side](double v) { core.MarginChanged(side, v); }));
    guardedConnect(cxSpinEditHeaderHeight, &QDoubleSpinBox::valueChanged, this,
                   unlessSyncing([&core](double v) { core.HeaderHeightChanged(v); }));
    guardedConnect(cxSpinEditFooterHeight, &QDoubleSpinBox::valueChanged, this,
                   unlessSyncing([&core](double v) { core.FooterHeightChanged(v); }));
    guardedConnect(cxButtonPreview, &QPushButton::clicked, this, [this] { PreviewClick(); });
    guardedConnect(cxButtonAdvancedPage3, &QPushButton::clicked, this, [&core] { core.Advanced(); });

    // textEdited fires only on typing, not on setText from SyncFromCore, so no FSyncing check is
    // needed.
    guardedConnect(cxDBTextEditPageName, &QLineEdit::textEdited, this, [this, &core](const QString &text) {
        if (core.Editing())
            core.SetPageName(text);
    });
    guardedConnect(cxCheckBoxSaveCopy, &QCheckBox::toggled, this,
                   unlessSyncing([&core](bool on) { core.SaveCopyChecked = on; }));
    // The dialog closes only when the core reports a successful save. Closing a QDialog goes
    // through reject, where ConfirmCloseUnsaved is asked.
    guardedConnect(cxButtonSave, &QPushButton::clicked, this, [this, &core] {
        if (core.SavePageSetting())
            close();
    });
}

void TFPageWizard::PreviewClick()
{
    report::Report *report = &FCore->Engine->frxReport;
    // The embedded preview is detached while the full preview shows the same report.
    frxPreview->detach();
    struct Reattach
    {
        report::ReportPreviewWidget *preview;
        report::Report *report;
        // Reattaches on every way out of this method, including an exception from
        // showPreparedReport.
        ~Reattach() { preview->attach(report); }
    } reattach{frxPreview, report};
    report::showPreparedReport(*report, this);
}

void TFPageWizard::SyncFromCore()
{
    // Returns early on re-entry, since widget changes made here can lead back to the core and to
    // this method.
    if (!FCore || FSyncing)
        return;
    FSyncing = true;
    struct Done
    {
        bool &flag;
        // Clears the flag on any exit, including an exception thrown part way through.
        ~Done() { flag = false; }
    } done{FSyncing};
    PageWizardCore &core = *FCore;

    checkRadio(FTypeGroup, core.PageSetupType);
    // After a reset the row to select comes from the table's current record. RecNo 3 selects row
    // 2, and RecNo 0 selects nothing.
    FPageListModel->reset();
    if (core.nbmtMemTablePageList.Active() && core.nbmtMemTablePageList.RecNo() > 0)
        cxGridPageList->selectRow(core.nbmtMemTablePageList.RecNo() - 1);
    FAvailableModel->reset();
    FAssignedModel->reset();
    if (core.nbmtMemTableAssignedFields.Active() && core.nbmtMemTableAssignedFields.RecNo() > 0)
        cxGridAssignedFields->setCurrentIndex(
            FAssignedModel->index(core.nbmtMemTableAssignedFields.RecNo() - 1, 0));

    // Attaches the preview only once the engine's report is prepared, and only when it is not
    // already attached.
    if (core.Engine && core.Engine->frxReport.prepared() && frxPreview->report() != &core.Engine->frxReport)
        frxPreview->attach(&core.Engine->frxReport);

    // Record fields are read only while the page-setting dataset is active. Otherwise these
    // widgets keep their last values.
    if (core.IBDataSetPageWizard.active()) {
        const QString paper = core.Value(QStringLiteral("PAPER_NAME")).toString();
        // The paper combo follows the record only while the core is editing.
        if (core.Editing())
            cxDBComboBoxPaper->setCurrentIndex(cxDBComboBoxPaper->findText(paper));
        const int orientation = core.Value(QStringLiteral("PAPER_ORIENTATION")).toInt();
        checkRadio(FOrientationGroup, orientation);
        // Shows only the picture for the current orientation. An orientation other than 0 or 1
        // hides both.
        ImagePortrait->setVisible(orientation == 0);
        ImageLandscape->setVisible(orientation == 1);
        const QString font = core.Value(QStringLiteral("FONT_NAME")).toString();
        // An empty font name leaves the font combo as it is.
        if (!font.isEmpty())
            cxDBFontNameComboBox->setCurrentFont(QFont(font));
        cxDBSpinEditFontSize->setValue(core.Value(QStringLiteral("FONT_SIZE")).toInt());
        // findData gives -1 for an unknown ID, which clears the combo's selection.
        cxDBLookupComboBoxDataAlignment->setCurrentIndex(
            cxDBLookupComboBoxDataAlignment->findData(core.Value(QStringLiteral("FONT_ALIGNMENT")).toInt()));
        cxDBExtLookupComboBoxMask->setCurrentIndex(
            cxDBExtLookupComboBoxMask->findData(core.Value(QStringLiteral("ID_MASK")).toInt()));
        const int position = core.Value(QStringLiteral("DATA_POSITION")).toInt();
        checkRadio(FPositionGroup, position);
        QLabel *images[] = {ImageDataTop, ImageDataBottom, ImageDataLeft, ImageDataRight};
        // Only the picture for the current position stays visible. A position outside 0 to 3 hides
        // all four.
        for (int i = 0; i < 4; ++i)
            images[i]->setVisible(i == position);
        checkRadio(FWidthTypeGroup, core.Value(QStringLiteral("DATA_WIDTH_TYPE")).toInt());
        cxDBSpinEditCustomWidth->setValue(core.Value(QStringLiteral("DATA_WIDTH")).toInt());
        cxDBCheckBoxDataOnSingleRow->setChecked(core.Value(QStringLiteral("DATA_ON_WHOLE_ROW")).toInt() ==
                                                -1);
        cxDBCheckBoxPictureBorder->setChecked(core.Value(QStringLiteral("PICTURE_SHOW_BORDER")).toInt() ==
                                              -1);
        cxDBCheckBoxSortByMask->setChecked(core.Value(QStringLiteral("AUTOSIZE_SORT_MASKS")).toInt() == -1);
        cxDBSpinEditSummaryCount->setValue(core.Value(QStringLiteral("SUMMARY_COUNT")).toInt());
        const QString name = core.Value(QStringLiteral("PAGE_NAME")).toString();
        // setText moves the cursor to the end, so it is called only when the name actually
        // differs, so typing in the edit is not disturbed.
        if (cxDBTextEditPageName->text() != name)
            cxDBTextEditPageName->setText(name);
    }
    // The name the setting had on entry shows as a hint when the edit is empty.
    cxDBTextEditPageName->setPlaceholderText(core.EntryPageName);
    // The paper sizes come from the core's edit values, not from the record, so they update even
    // when the dataset is inactive.
    cxSpinEditPaperWidth->setValue(core.Edits.PaperWidth);
    cxSpinEditPaperHeight->setValue(core.Edits.PaperHeight);

    const PageWizardCore::Enabling &e = core.Enabled;
    cxDBRadioGroupDataPosition->setEnabled(e.DataPosition);
    PanelDataPosition->setEnabled(e.DataPosition);
    cxDBRadioGroupDatiMaxWidth->setEnabled(e.DataWidth);
    cxDBExtLookupComboBoxMask->setEnabled(e.Mask);
    cxDBSpinEditCustomWidth->setEnabled(e.CustomWidth);
    cxDBCheckBoxSortByMask->setEnabled(e.SortByMask);
    cxGroupBoxSummary->setEnabled(e.Summary);
    cxDBSpinEditSummaryCount->setEnabled(e.Summary);
    // Column and row counts and offsets are enabled together by one flag.
    for (QWidget *w : std::initializer_list<QWidget *>{cxSpinEditColumnCount, cxSpinEditColumnOffset,
                                                       cxSpinEditRowCount, cxSpinEditRowOffset})
        w->setEnabled(e.LayoutEdits);
    cxCheckBoxSaveCopy->setEnabled(e.SaveCopy);
    cxCheckBoxSaveCopy->setChecked(core.SaveCopyChecked);

    const PageWizardCore::LayoutEdits &l = core.Edits;
    // The spin boxes clamp to their ranges, so a stored column count of 0 shows as 1. Because
    // FSyncing is set, that clamped value is not sent back to the core.
    cxSpinEditColumnCount->setValue(l.ColumnCount);
    cxSpinEditColumnOffset->setValue(l.ColumnOffset);
    cxSpinEditRowCount->setValue(l.RowCount);
    cxSpinEditRowOffset->setValue(l.RowOffset);
    cxSpinEditTopMargin->setValue(l.TopMargin);
    cxSpinEditLeftMargin->setValue(l.LeftMargin);
    cxSpinEditRightMargin->setValue(l.RightMargin);
    cxSpinEditBottomMargin->setValue(l.BottomMargin);
    cxSpinEditHeaderHeight->setValue(l.HeaderHeight);
    cxSpinEditFooterHeight->setValue(l.FooterHeight);
}

// The orientation pictures, the drop panel of the data position and the drops between the field grids.
bool TFPageWizard::eventFilter(QObject *watched, QEvent *event)
{
    // Exceptions from the core are handled here and the event is treated as consumed.
    try {
        // Only the picture for the current orientation is visible, so a click switches to the
        // other one. With portrait (0) shown, clicking it sends 1.
        if (event->type() == QEvent::MouseButtonRelease && FReady && !FSyncing) {
            if (watched == ImagePortrait)
                FCore->OrientationChanged(1);
            else if (watched == ImageLandscape)
                FCore->OrientationChanged(0);
        }
        QLabel *images[] = {ImageDataTop, ImageDataBottom, ImageDataLeft, ImageDataRight};
        // A left-button move over a data picture starts a drag straight away, with no distance
        // threshold. exec blocks until the drop or cancel, and the move event is consumed.
        if (event->type() == QEvent::MouseMove &&
            std::find(std::begin(images), std::end(images), watched) != std::end(images) &&
            (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton)) {
            auto *drag = new QDrag(watched);
            auto *mime = new QMimeData;
            mime->setData(QLatin1String(kControlMime), QByteArray());
            drag->setMimeData(mime);
            drag->setPixmap(static_cast<QLabel *>(watched)->pixmap());
            drag->exec(Qt::MoveAction);
            return true;
        }
        QWidget *panels[] = {PanelDataPositionTop, PanelDataPositionBottom, PanelDataPositionLeft,
                             PanelDataPositionRight};
        const auto panel = std::find(std::begin(panels), std::end(panels), watched);
        const bool toAvailable = watched == cxGridAvailableFields->viewport();
        const bool toAssigned = watched == cxGridAssignedFields->viewport();
        // Panels accept any drag from this application; drags from other applications have no
        // source. The assigned grid accepts only drags from the available grid. The available grid
        // accepts any in-application source except itself.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto *e = static_cast<QDropEvent *>(event);
            QObject *source = e->source();
            bool accept = false;
            if (panel != std::end(panels))
                accept = source != nullptr;
            else if (toAssigned)
                accept = source == cxGridAvailableFields;
            else if (toAvailable)
                accept = source != nullptr && source != cxGridAvailableFields;
            else
                return QDialog::eventFilter(watched, event);
            if (accept)
                e->acceptProposedAction();
            else
                e->ignore();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto *e = static_cast<QDropEvent *>(event);
            // The panel's index in the array is the position id: top 0, bottom 1, left 2, right 3.
            if (panel != std::end(panels)) {
                if (FCore->Editing())
                    FCore->SetDataPosition(int(panel - std::begin(panels)));
            } else if (toAssigned) {
                // The drop moves the source grid's selected rows, or its current row, wherever in
                // the target grid they land.
                FCore->AssignSelectedFields(SelectedRows(cxGridAvailableFields));
            } else if (toAvailable) {
                FCore->UnassignSelectedFields(SelectedRows(cxGridAssignedFields));
            } else {
                return QDialog::eventFilter(watched, event);
            }
            e->acceptProposedAction();
            return true;
        }
    } catch (...) {
        handleCurrentException();
        // The event is consumed even after an error, so a failed drop or click is not handled a
        // second time.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qzl::catalogue
