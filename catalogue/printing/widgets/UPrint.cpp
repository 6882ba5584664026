/*
 * A modal two-page print wizard for the catalogue. The first page picks the page setting, a model
 * range, specifications, family, group, subgroup, language and print order; the second page moves
 * rows from the available grid to the assigned list, opens and saves selection files and prints.
 * PrintWizardCore holds the data and the rules: the form builds the widgets, forwards each edit to
 * the core and reads the enable states back through UpdateActions, while the core calls back
 * through OnSelectionOpened and OnAssignedChanged. The FFilling flag, shared by every fill method,
 * tells the change handlers that a combo box is being filled by code rather than by the user.
 */
#include "catalogue/printing/widgets/UPrint.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/printing/widgets/UReportGenerationProcess.h"
#include "catalogue/widgets/DataGrid.h"
#include "catalogue/widgets/UModelsLookup.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/nbDataSource.h"
#include "foundation/widgets/veWizards.h"
#include "platform/imaging/PictureIO.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/widgets/ReportPreview.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace qzl::catalogue {

// The available grid's rows: the selection query's rows as the core read them when it opened.
class TAvailableRowsModel : public QAbstractTableModel
{
public:
    // Keeps a reference to the core, not a copy of its rows: every count, cell and caption is read
    // from the core on each call, so the view must be told through Reset when the core's rows
    // change.
    explicit TAvailableRowsModel(PrintWizardCore &core, QObject *parent)
        : QAbstractTableModel(parent), FCore(core)
    {
    }
    // An empty reset pair is enough: views attached to this model drop everything they cached and
    // ask again for counts and cells, which then come from the core's current rows.
    void Reset()
    {
        beginResetModel();
        endResetModel();
    }
    int rowCount(const QModelIndex &parent = {}) const override
    {
        // A flat table: only the invisible root has rows, so any valid parent gets zero.
        return parent.isValid() ? 0 : int(FCore.AvailableRows().size());
    }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        // The column count follows the captions, not the row width, so values a row holds beyond
        // the captions stay hidden; the picture path read by the available grid's row handler is
        // one of them.
        return parent.isValid() ? 0 : int(FCore.AvailableCaptions().size());
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        // Only display text is served, and a row past the core's list gives an empty value instead
        // of reading past the end of the vector.
        if (role != Qt::DisplayRole || index.row() >= rowCount())
            return {};
        return FCore.AvailableRows()[size_t(index.row())].value(index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return FCore.AvailableCaptions().value(section);
        // Beside the caption, each column also reports the field name it shows through
        // kFieldNameRole.
        if (orientation == Qt::Horizontal && role == kFieldNameRole)
            return FCore.AvailableFieldNames().value(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

private:
    PrintWizardCore &FCore;
};

namespace {

// The label takes its text from a resource string and is parented, so it is deleted with the page.
QLabel *caption(int id, QWidget *parent)
{
    return new QLabel(resStr(id), parent);
}

// The fixed 140 by 110 size is also the target size for ShowPicture, which scales each image to
// fit the box.
QLabel *pictureBox(const char *name, QWidget *parent)
{
    auto *box = new QLabel(parent);
    box->setObjectName(QLatin1String(name));
    box->setFixedSize(140, 110);
    box->setAlignment(Qt::AlignCenter);
    box->setFrameShape(QFrame::StyledPanel);
    return box;
}

} // namespace

// Builds the core's environment, creates the core, then the frame, both pages and their lookups,
// and finally starts the header timers and sets the focus.
TFPrint::TFPrint(QWidget *owner, TFMainQZK &main,
                 const std::function<void(PrintWizardCore::Environment &)> &configure)
    : QDialog(owner)
{
    lcDeclareClass(this, QStringLiteral("TFPrint"));
    setObjectName(QStringLiteral("FPrint"));
    setWindowTitle(resStr(rsPwCaption));
    setModal(true);
    resize(900, 600);

    // The environment carries every hook through which the core asks, warns, shows it is busy,
    // picks a model and shows or designs reports; the defaults set here can be replaced by
    // configure before the core is built.
    PrintWizardCore::Environment env;
    // Only a Yes answer gives true; No or closing the box gives false.
    env.confirm = [this](const QString &q) {
        return QMessageBox::question(this, windowTitle(), q, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    env.warning = [this](const QString &w) { QMessageBox::warning(this, windowTitle(), w, QMessageBox::Ok); };
    // Override cursors stack in Qt, so each busy true must be matched by one false or the wait
    // cursor stays.
    env.setBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    // Three outcomes: nullopt when the lookup is cancelled, an empty string when it is accepted
    // with no row, otherwise the MODEL column of the chosen row; main is captured by reference.
    env.pickModel = [this, &main](const QString &initial) -> std::optional<QString> {
        TFModelsLookup picker(main, this);
        picker.InitialModel = initial;
        if (picker.exec() != QDialog::Accepted)
            return std::nullopt;
        data::Query &chosen = picker.IBQueryModels();
        if (chosen.isEmpty())
            return QString();
        return chosen.value(QStringLiteral("MODEL")).toString();
    };
    env.showReport = [this](report::Report &r) {
        // A print from the preview shows its progress in the build's dialog; a job being made cannot be
        // called back, so its Cancel stays off.
        report::showReport(r, this, [this] {
            auto dialog = std::make_unique<TFReportGenerationProcess>(this);
            dialog->cxButtonOperationCancelled->setEnabled(false);
            // The progress pump leaves user input out, so the progress dialog repaints while keys
            // and clicks wait until the print from the preview is over.
            return PrintProgressIn(std::move(dialog), [] {
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        });
    };
    // The restrictions value goes to the designer unchanged.
    env.designReport = [](report::Report &r, int restrictions) {
        return report::designReport(r, restrictions);
    };
    // Every engine job gets a new progress dialog, handed over through a unique_ptr.
    env.engine.makeProgress = [this] { return std::make_unique<TFReportGenerationProcess>(this); };
    // Unlike the preview's pump, this one also processes user input while the engine runs.
    env.engine.processMessages = [] { QCoreApplication::processEvents(); };
    env.engine.errorBox = [](const QString &m) { showErrorBox(m); };
    // The whole wizard is disabled and enabled again by the engine around its work.
    env.engine.setOwnerEnabled = [this](bool on) { setEnabled(on); };
    // configure runs after the defaults, so it can replace any of them, and before the core
    // exists, so the core is built with its result.
    if (configure)
        configure(env);
    FCore = std::make_unique<PrintWizardCore>(main, env);
    // The two callbacks are set only after the core is built, so nothing the core does while being
    // built reaches this form, whose grids do not exist yet.
    FCore->OnSelectionOpened = [this] { SelectionOpened(); };
    FCore->OnAssignedChanged = [this] { AssignedChanged(); };

    // The wizard frame: title and info on top, pages, buttons below.
    auto *layout = new QVBoxLayout(this);
    // The top panel holds the bold title, the info text, which takes the spare width, and the page
    // label.
    auto *top = new QWidget(this);
    top->setObjectName(QStringLiteral("pnTop"));
    auto *topLayout = new QHBoxLayout(top);
    lbTitolo = new QLabel(top);
    lbTitolo->setObjectName(QStringLiteral("lbTitolo"));
    lbInfo = new QLabel(top);
    lbInfo->setObjectName(QStringLiteral("lbInfo"));
    lbPagina = new QLabel(top);
    lbPagina->setObjectName(QStringLiteral("lbPagina"));
    QFont bold = lbTitolo->font();
    bold.setBold(true);
    lbTitolo->setFont(bold);
    topLayout->addWidget(lbTitolo);
    topLayout->addWidget(lbInfo, 1);
    topLayout->addWidget(lbPagina);
    layout->addWidget(top);

    // The pages are added in this order, which gives them the indexes 0 and 1 tested in the
    // exiting-page handler.
    vewzWizards = new TvewzWizards(this);
    vewzWizards->setObjectName(QStringLiteral("vewzWizards"));
    auto *first = new QWidget;
    auto *second = new QWidget;
    vewzWizards->AddPage(first, QStringLiteral("tsFilterSettings"));
    vewzWizards->AddPage(second, QStringLiteral("tsDataSelection"));
    layout->addWidget(vewzWizards, 1);

    const WizardButtonPanel buttons = CreateWizardButtonPanel(this, QStringLiteral("pnBottom"));
    QWidget *bottom = buttons.Panel;
    btIndietro = buttons.Back;
    btAvanti = buttons.Next;
    btEsci = buttons.Exit;
    // Return goes on to the next page wherever the focus is, also after a warning; the arrows that
    // move the focus between the buttons never make Exit the button Return presses.
    btAvanti->setDefault(true);
    btIndietro->setAutoDefault(false);
    btEsci->setAutoDefault(false);
    layout->addWidget(bottom);

    // The wizard base gets the frame widgets, and a title and an info caption for each page, in
    // the same order as the pages.
    TvewzBaseWizards *base = vewzWizards->aBase();
    base->SetpnTop(top);
    base->SetpnBottom(bottom);
    base->SetlbTitolo(lbTitolo);
    base->SetlbInfo(lbInfo);
    base->SetlbPagina(lbPagina);
    base->SetTitoliCaption({resStr(rsPwFilterSettings), resStr(rsPwDataSelection)});
    base->SetInfoCaption({QString(), QString()});
    base->SetbtIndietro(btIndietro);
    base->SetbtAvanti(btAvanti);
    base->SetbtEsci(btEsci);
    // allow starts false so that a throw leaves the wizard on its page. Forward from page 0
    // depends on the core's check of the first page, backward from page 1 on the core's
    // confirmation; every other move is allowed.
    vewzWizards->zOnExitingPage = [this](QObject *, int current, TvewzWizardDirection direction, bool &allow,
                                         int &) {
        allow = false;
        try {
            if (current == 0 && direction == wdForward) {
                allow = FCore->ExitFirstPage();
                // When the page setting is what failed, the focus goes to its box, but only while
                // that box is enabled.
                if (!allow && !FCore->CheckPageSetting() && cxDBLookupComboBoxPageSettings->isEnabled())
                    cxDBLookupComboBoxPageSettings->setFocus();
            } else if (current == 1 && direction == wdBackward) {
                allow = FCore->ConfirmBackFromSecondPage();
            } else {
                allow = true;
            }
        } catch (...) {
            // The wizard stays where it is; the error goes to the application's handler.
            allow = false;
            handleCurrentException();
        }
    };
    // Each page entered refreshes the enable states of the actions and buttons.
    vewzWizards->zOnEnteringPage = [this](QObject *, int, TvewzWizardDirection) { UpdateActions(); };

    // The pages must exist before the fills, which write into their combo boxes; FillLookups ends
    // with FillGroups, which ends with FillSubGroups.
    BuildFirstPage(first);
    BuildSecondPage(second);
    FillPageSettings();
    FillLookups();

    // The headers are refreshed until the translated Back caption shows, for ten seconds at most.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // Timer1 fires every 10 ms, and Timer2 stops both timers after 10 seconds.
    Timer1->setInterval(10);
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(10000);
    guardedConnect(Timer1, &QTimer::timeout, this, [this] {
        // The headers are refreshed only while Back does not yet show its translated caption.
        if (btIndietro->text() != resStr(rsBack))
            vewzWizards->aBase()->UpdateHeaders();
    });
    guardedConnect(Timer2, &QTimer::timeout, this, [this] {
        Timer1->stop();
        Timer2->stop();
    });
    Timer1->start();
    Timer2->start();

    // Translation comes before Loaded and the first UpdateActions, so both see the translated
    // captions.
    TranslateComponent(this);
    vewzWizards->Loaded();
    UpdateActions();
    // The first choice is the page setting: the wizard opens with the focus there.
    cxDBLookupComboBoxPageSettings->setFocus();
}

TFPrint::~TFPrint()
{
    // Hidden while the core lives: hiding a shown dialog lays out its grids, which read the core's rows.
    hide();
    // The assigned grid's data source is taken off the core's assigned table before the core is
    // destroyed with this form.
    DataSourceMain->SetDataSet(nullptr);
    // Cleared so that nothing the core does while it is destroyed calls back into this form.
    FCore->OnSelectionOpened = nullptr;
    FCore->OnAssignedChanged = nullptr;
}

// Builds the filter page: the page-setting box, the two model edits with their F3 pickers, the
// specification menu, the family, group and subgroup cascade, the language and the print order.
void TFPrint::BuildFirstPage(QWidget *page)
{
    auto *grid = new QGridLayout(page);
    grid->addWidget(caption(rsPwPageSettings, page), 0, 0, 1, 3);
    cxDBLookupComboBoxPageSettings = new QComboBox(page);
    cxDBLookupComboBoxPageSettings->setObjectName(QStringLiteral("cxDBLookupComboBoxPageSettings"));
    // A table as the popup list shows the three columns filled in by FillPageSettings side by
    // side.
    auto *settingsView = new QTableView(cxDBLookupComboBoxPageSettings);
    settingsView->setSelectionBehavior(QAbstractItemView::SelectRows);
    settingsView->verticalHeader()->hide();
    cxDBLookupComboBoxPageSettings->setView(settingsView);
    grid->addWidget(cxDBLookupComboBoxPageSettings, 1, 0, 1, 3);

    grid->addWidget(caption(rsPwModelFrom, page), 2, 0);
    grid->addWidget(caption(rsPwModelTo, page), 2, 1);
    grid->addWidget(caption(rsPwDetails, page), 2, 2);
    // Both model edits are built the same way: up to 50 characters, and F3 as a trailing button
    // and as a key shortcut that run the same picker.
    auto modelEdit = [this, page](const char *name, bool to) {
        auto *edit = new QLineEdit(page);
        edit->setObjectName(QLatin1String(name));
        edit->setMaxLength(50);
        QAction *f3 = edit->addAction(QIcon(), QLineEdit::TrailingPosition);
        f3->setText(QStringLiteral("F3"));
        f3->setToolTip(QStringLiteral("F3"));
        // The text changes only when the core reports a choice, and it is read back from the core,
        // not from the picker.
        auto pick = [this, edit, to] {
            if (FCore->PickModel(to))
                edit->setText(to ? FCore->ModelTo() : FCore->ModelFrom());
        };
        guardedConnect(f3, &QAction::triggered, this, pick);
        auto *key = new QShortcut(QKeySequence(Qt::Key_F3), edit, nullptr, nullptr, Qt::WidgetShortcut);
        guardedConnect(key, &QShortcut::activated, this, pick);
        // textEdited fires only on user edits, not on setText, so writing the core's stored value
        // back into the edit causes no loop; the cursor is put back where the user left it.
        guardedConnect(edit, &QLineEdit::textEdited, this, [this, edit, to](const QString &text) {
            const int pos = edit->cursorPosition();
            to ? FCore->SetModelTo(text) : FCore->SetModelFrom(text);
            edit->setText(to ? FCore->ModelTo() : FCore->ModelFrom());
            edit->setCursorPosition(pos);
        });
        return edit;
    };
    cxDBButtonEditModelFrom = modelEdit("cxDBButtonEditModelFrom", false);
    cxDBButtonEditModelTo = modelEdit("cxDBButtonEditModelTo", true);
    grid->addWidget(cxDBButtonEditModelFrom, 3, 0);
    grid->addWidget(cxDBButtonEditModelTo, 3, 1);

    cxDBCheckComboBoxSpecs = new QToolButton(page);
    cxDBCheckComboBoxSpecs->setObjectName(QStringLiteral("cxDBCheckComboBoxSpecs"));
    cxDBCheckComboBoxSpecs->setPopupMode(QToolButton::InstantPopup);
    cxDBCheckComboBoxSpecs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto *specs = new QMenu(cxDBCheckComboBoxSpecs);
    // One checkable action per core specification item; the index i ties each action to its item,
    // and the item's tag is kept as the action's data.
    for (int i = 0; i < int(FCore->SpecItems.size()); ++i) {
        QAction *item = specs->addAction(FCore->SpecItems[size_t(i)].caption);
        item->setCheckable(true);
        item->setData(FCore->SpecItems[size_t(i)].tag);
        guardedConnect(item, &QAction::toggled, this, [this, i](bool on) {
            FCore->SetSpecChecked(i, on);
            // The button's caption is read again from the core after every toggle.
            UpdateSpecsText();
        });
    }
    cxDBCheckComboBoxSpecs->setMenu(specs);
    UpdateSpecsText();
    grid->addWidget(cxDBCheckComboBoxSpecs, 3, 2);

    grid->addWidget(caption(rsFamily, page), 4, 0);
    grid->addWidget(caption(rsPwPrintOrder, page), 4, 1);
    cxDBLookupComboBoxFamily = new QComboBox(page);
    cxDBLookupComboBoxFamily->setObjectName(QStringLiteral("cxDBLookupComboBoxFamily"));
    grid->addWidget(cxDBLookupComboBoxFamily, 5, 0);
    cxComboBoxOrderBy = new QComboBox(page);
    cxComboBoxOrderBy->setObjectName(QStringLiteral("cxComboBoxOrderBy"));
    cxComboBoxOrderBy->addItems({resStr(rsPwOrderModelSpec), resStr(rsPwOrderFamilyGroup)});
    cxComboBoxOrderBy->setCurrentIndex(0);
    grid->addWidget(cxComboBoxOrderBy, 5, 1);
    grid->addWidget(caption(rsGroup, page), 6, 0);
    grid->addWidget(caption(rsPwLanguage, page), 6, 1);
    cxDBLookupComboBoxGroup = new QComboBox(page);
    cxDBLookupComboBoxGroup->setObjectName(QStringLiteral("cxDBLookupComboBoxGroup"));
    grid->addWidget(cxDBLookupComboBoxGroup, 7, 0);
    cxDBLookupComboBoxLanguages = new QComboBox(page);
    cxDBLookupComboBoxLanguages->setObjectName(QStringLiteral("cxDBLookupComboBoxLanguages"));
    grid->addWidget(cxDBLookupComboBoxLanguages, 7, 1);
    grid->addWidget(caption(rsSubGroup, page), 8, 0);
    cxDBLookupComboBoxSubGroup = new QComboBox(page);
    cxDBLookupComboBoxSubGroup->setObjectName(QStringLiteral("cxDBLookupComboBoxSubGroup"));
    grid->addWidget(cxDBLookupComboBoxSubGroup, 9, 0);
    grid->setRowStretch(10, 1);

    // The combo's rows start at 0 while the query's records start at 1: picking the third entry,
    // index 2, selects record 3. Fills and a cleared box (-1) are ignored.
    guardedConnect(cxDBLookupComboBoxPageSettings, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FFilling && index >= 0)
            FCore->SetPageSettingRow(index + 1);
    });
    // Connected after the default order is set, so the first write to the core comes from the
    // user.
    guardedConnect(cxComboBoxOrderBy, &QComboBox::currentIndexChanged, this,
                   [this](int index) { FCore->OrderBy = index; });
    // Each language entry carries its LCID as item data, and that LCID is what goes to the core.
    guardedConnect(cxDBLookupComboBoxLanguages, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FFilling && index >= 0)
            FCore->SelectLanguage(cxDBLookupComboBoxLanguages->itemData(index).toInt());
    });
    // The blank first entry of each cascade box carries no data and becomes nullopt, no filter at
    // that level.
    auto idOf = [](QComboBox *box, int index) {
        const QVariant v = box->itemData(index);
        return v.isValid() ? std::optional<int>(v.toInt()) : std::nullopt;
    };
    // A new family refills the groups, and FillGroups goes on to refill the subgroups, so both
    // lower levels start blank again.
    guardedConnect(cxDBLookupComboBoxFamily, &QComboBox::currentIndexChanged, this, [this, idOf](int index) {
        if (FFilling)
            return;
        FCore->SelectFamily(idOf(cxDBLookupComboBoxFamily, index));
        FillGroups();
    });
    guardedConnect(cxDBLookupComboBoxGroup, &QComboBox::currentIndexChanged, this, [this, idOf](int index) {
        if (FFilling)
            return;
        FCore->SelectGroup(idOf(cxDBLookupComboBoxGroup, index));
        FillSubGroups();
    });
    guardedConnect(cxDBLookupComboBoxSubGroup, &QComboBox::currentIndexChanged, this,
                   [this, idOf](int index) {
                       if (!FFilling)
                           FCore->SelectSubGroup(idOf(cxDBLookupComboBoxSubGroup, index));
                   });
}

// Builds the selection page: the move, file and print actions, the available and assigned grids,
// the group-by and option boxes and the two pictures.
void TFPrint::BuildSecondPage(QWidget *page)
{
    // Actions are added to the dialog, so their shortcuts work on the whole form; the tool buttons
    // below show them and follow their enabled state.
    auto action = [this](const char *name, const QString &text) {
        auto *a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
        addAction(a);
        return a;
    };
    AddAll = action("AddAll", QStringLiteral(">>"));
    AddOne = action("AddOne", QStringLiteral(">"));
    RemoveOne = action("RemoveOne", QStringLiteral("<"));
    RemoveAll = action("RemoveAll", QStringLiteral("<<"));
    MoveUp = action("MoveUp", QString());
    MoveUp->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    MoveDown = action("MoveDown", QString());
    MoveDown->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    NewSelection = action("NewSelection", resStr(rsPwNew));
    OpenSelection = action("OpenSelection", resStr(rsPwOpen));
    OpenSelection->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    SaveSelection = action("SaveSelection", resStr(rsPwSave));
    Print = action("Print", resStr(rsPwPrint));
    EditPage = action("EditPage", resStr(rsPwDesign));
    SortByMask = action("SortByMask", resStr(rsPwSortByMask));
    NewPage = action("NewPage", resStr(rsPwStartNewPage));
    for (QAction *a : {EditPage, SortByMask, NewPage})
        a->setCheckable(true);

    guardedConnect(AddAll, &QAction::triggered, this, [this] { FCore->AddAllRows(); });
    guardedConnect(AddOne, &QAction::triggered, this, [this] { FCore->AddCurrentRow(); });
    guardedConnect(RemoveOne, &QAction::triggered, this, [this] { FCore->RemoveCurrentRow(); });
    // Removing all rows and starting a new selection both clear the core's selection.
    guardedConnect(RemoveAll, &QAction::triggered, this, [this] { FCore->ClearSelection(); });
    guardedConnect(NewSelection, &QAction::triggered, this, [this] { FCore->ClearSelection(); });
    guardedConnect(MoveUp, &QAction::triggered, this, [this] { FCore->MoveRowUp(); });
    guardedConnect(MoveDown, &QAction::triggered, this, [this] { FCore->MoveRowDown(); });
    guardedConnect(OpenSelection, &QAction::triggered, this, [this] { ChooseOpenSelection(); });
    guardedConnect(SaveSelection, &QAction::triggered, this, [this] { ChooseSaveSelection(); });
    // Refresh calls UpdateActions when the lambda leaves, also when the print or the refill
    // throws; the page-setting list is filled again after each print.
    guardedConnect(Print, &QAction::triggered, this, [this] {
        struct Refresh
        {
            TFPrint *f;
            ~Refresh() { f->UpdateActions(); }
        } refresh{this};
        FCore->PrintCatalogue();
        FillPageSettings();
    });
    guardedConnect(EditPage, &QAction::toggled, this, [this](bool on) { FCore->EditPage = on; });
    guardedConnect(NewPage, &QAction::toggled, this, [this](bool on) { FCore->NewPage = on; });
    // Forwarded only when it differs from the core, so setting the check box from the core's value
    // does not call back into it.
    guardedConnect(SortByMask, &QAction::toggled, this, [this](bool on) {
        if (on != FCore->SortByMask)
            FCore->SetSortByMask(on);
    });

    auto *grid = new QGridLayout(page);
    grid->addWidget(caption(rsPwAvailableData, page), 0, 0);
    LabelAssignedDataCount = new QLabel(page);
    LabelAssignedDataCount->setObjectName(QStringLiteral("LabelAssignedDataCount"));
    grid->addWidget(LabelAssignedDataCount, 0, 2);

    // Sorting stays off so that view rows equal core rows: the row handlers pass the view's row
    // number straight to the core, and MoveUp and MoveDown set the assigned order.
    auto table = [page](const char *name) {
        auto *view = new QTableView(page);
        view->setObjectName(QLatin1String(name));
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setSortingEnabled(false);
        view->verticalHeader()->setDefaultSectionSize(20);
        keepCaptionsWhole(view->horizontalHeader());
        return view;
    };
    cxGridAvailableData = table("cxGridAvailableData");
    // The available grid allows several rows to be selected, the assigned grid only one.
    cxGridAvailableData->setSelectionMode(QAbstractItemView::ExtendedSelection);
    FAvailableModel = new TAvailableRowsModel(*FCore, this);
    cxGridAvailableData->setModel(FAvailableModel);
    grid->addWidget(cxGridAvailableData, 1, 0);
    cxGridAssignedData = table("cxGridAssignedData");
    cxGridAssignedData->setSelectionMode(QAbstractItemView::SingleSelection);
    // The assigned grid shows the core's assigned table through this data source, which the
    // destructor detaches again.
    DataSourceMain = new TnbdsDataSource(this);
    DataSourceMain->setObjectName(QStringLiteral("DataSourceMain"));
    DataSourceMain->SetDataSet(&FCore->Assigned());
    cxGridAssignedData->setModel(DataSourceMain);
    grid->addWidget(cxGridAssignedData, 1, 2);

    auto *middle = new QVBoxLayout;
    for (QAction *a : {AddAll, AddOne, RemoveOne, RemoveAll, MoveUp, MoveDown}) {
        auto *b = new QToolButton(page);
        b->setObjectName(QStringLiteral("Button") + a->objectName());
        b->setDefaultAction(a);
        middle->addWidget(b);
    }
    middle->addStretch();
    grid->addLayout(middle, 1, 1);

    auto *files = new QHBoxLayout;
    for (QAction *a : {NewSelection, OpenSelection, SaveSelection, Print}) {
        auto *b = new QToolButton(page);
        b->setObjectName(QStringLiteral("Button") + a->objectName());
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        files->addWidget(b);
    }
    files->addStretch();
    grid->addLayout(files, 2, 0, 1, 3);

    auto *options = new QHBoxLayout;
    options->addWidget(caption(rsPwGroupBy, page));
    cxComboBoxGroupByFamily = new QComboBox(page);
    cxComboBoxGroupByFamily->setObjectName(QStringLiteral("cxComboBoxGroupByFamily"));
    cxComboBoxGroupByFamily->addItems(
        {resStr(rsPwNoField), resStr(rsFamily), resStr(rsGroup), resStr(rsPwSubgroup)});
    options->addWidget(cxComboBoxGroupByFamily);
    // Check box and action are kept in step both ways; setChecked emits toggled only when the
    // state changes, so the pair does not loop. The box also follows the action's enabled state.
    auto check = [this, page, options](const char *name, QAction *a) {
        auto *box = new QCheckBox(a->text(), page);
        box->setObjectName(QLatin1String(name));
        connect(box, &QCheckBox::toggled, a, &QAction::setChecked);
        connect(a, &QAction::toggled, box, &QCheckBox::setChecked);
        connect(a, &QAction::changed, box, [box, a] { box->setEnabled(a->isEnabled()); });
        options->addWidget(box);
        return box;
    };
    cxCheckBoxNewPage = check("cxCheckBoxNewPage", NewPage);
    cxCheckBoxSortByMask = check("cxCheckBoxSortByMask", SortByMask);
    cxCheckBoxEditPage = check("cxCheckBoxEditPage", EditPage);
    options->addStretch();
    grid->addLayout(options, 3, 0, 1, 3);
    // Skipped while filling and while the box is disabled, so the index set by UpdateActions does
    // not go back to the core.
    guardedConnect(cxComboBoxGroupByFamily, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!FFilling && cxComboBoxGroupByFamily->isEnabled())
            FCore->SetGroupByIndex(index);
    });

    auto *pictures = new QHBoxLayout;
    cxDBImageAvailable = pictureBox("cxDBImageAvailable", page);
    cxDBImageAssigned = pictureBox("cxDBImageAssigned", page);
    pictures->addWidget(cxDBImageAvailable);
    pictures->addStretch();
    pictures->addWidget(cxDBImageAssigned);
    grid->addLayout(pictures, 4, 0, 1, 3);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    guardedConnect(cxGridAvailableData, &QTableView::doubleClicked, this, [this] { FCore->AddCurrentRow(); });
    guardedConnect(cxGridAssignedData, &QTableView::doubleClicked, this,
                   [this] { FCore->RemoveCurrentRow(); });
    // The new row goes to the core first; the picture path is the row value just past the named
    // fields, so with four field names it is value 4.
    guardedConnect(cxGridAvailableData->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex &current, const QModelIndex &) {
                       if (!current.isValid())
                           return;
                       FCore->SetAvailableRow(current.row());
                       ShowPicture(cxDBImageAvailable, FCore->AvailableRows()[size_t(current.row())]
                                                           .value(FCore->AvailableFieldNames().size())
                                                           .toString());
                       UpdateActions();
                   });
    guardedConnect(cxGridAssignedData->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex &current, const QModelIndex &) {
                       // The data source's current row follows the grid only when they differ, and
                       // AssignedChanged then refreshes the label, picture and actions.
                       if (current.isValid() && current.row() != DataSourceMain->CurrentRow())
                           DataSourceMain->SetCurrentRow(current.row());
                       AssignedChanged();
                   });
}

// Rebuilds the whole page-setting list from the query on each call, walking its records from 1 and
// then putting the query cursor back where it was.
void TFPrint::FillPageSettings()
{
    FFilling = true;
    struct Done
    {
        bool &f;
        ~Done() { f = false; }
    } done{FFilling};
    data::Query &q = FCore->IBQueryPageSettings;
    const int current = q.recNo();
    auto *model = new QStandardItemModel(0, 3, cxDBLookupComboBoxPageSettings);
    model->setHorizontalHeaderLabels({resStr(rsPwPageSettings), resStr(rsPwType), resStr(rsPwMask)});
    for (int r = 1; r <= q.recordCount(); ++r) {
        q.moveTo(r);
        // The first row's "< Select one >" comes back through the data's code page, which cannot
        // hold every language's letters: it is shown from the resource string itself.
        const QVariant type = q.value(QStringLiteral("CATALOGUE_TYPE"));
        // Only a first record whose CATALOGUE_TYPE is -1 is the "< Select one >" entry.
        const bool selectOne = r == 1 && !type.isNull() && type.toInt() == -1;
        model->appendRow({new QStandardItem(selectOne ? resStr(rsPwSelectOne)
                                                      : q.value(QStringLiteral("PAGE_NAME")).toString()),
                          new QStandardItem(q.value(QStringLiteral("CATALOGUE_TYPE_DESCR")).toString()),
                          new QStandardItem(q.value(QStringLiteral("MASK_DESCR_EXT")).toString())});
    }
    // With no current record before the walk, the cursor stays on the last record read.
    if (current > 0)
        q.moveTo(current);
    // The combo box deletes the list it owned before.
    cxDBLookupComboBoxPageSettings->setModel(model);
    if (auto *view = qobject_cast<QTableView *>(cxDBLookupComboBoxPageSettings->view())) {
        view->setColumnWidth(0, 250);
        view->setColumnWidth(1, 150);
        view->setColumnWidth(2, 200);
        view->setMinimumWidth(600);
    }
    // The combo index is the record number less one: record 3 shows index 2, no current record
    // shows index 0. FFilling is still set, so the page-setting handler ignores this.
    cxDBLookupComboBoxPageSettings->setCurrentIndex(current > 0 ? current - 1 : 0);
}

void TFPrint::FillLookups()
{
    FFilling = true;
    {
        // This scope closes before FillGroups because Done writes false: if it wrapped the call,
        // the inner fill would clear the flag before this method was done.
        struct Done
        {
            bool &f;
            ~Done() { f = false; }
        } done{FFilling};
        TnbmtMemTable &languages = FCore->nbmtMemTableLanguages;
        const int lcid = FCore->SelectedLcid();
        // The bookmark puts the core's language table back on its record after the walk; an
        // inactive table leaves the box empty.
        if (languages.Active()) {
            const TnbmtMemTable::TBookmark keep = languages.GetBookmark();
            for (languages.First(); !languages.Eof(); languages.Next())
                cxDBLookupComboBoxLanguages->addItem(
                    languages.FieldByName(QStringLiteral("DESCRIPTION"))->AsString(),
                    int(languages.FieldByName(QStringLiteral("LCID"))->AsInteger()));
            languages.GotoBookmark(keep);
        }
        // An LCID with no entry gives index -1, a blank box; FFilling keeps this from calling
        // SelectLanguage.
        cxDBLookupComboBoxLanguages->setCurrentIndex(cxDBLookupComboBoxLanguages->findData(lcid));
        data::Query &families = FCore->IBQueryFamiliesLookUp;
        // The blank first family entry means no family filter.
        cxDBLookupComboBoxFamily->addItem(QString());
        for (int r = 1; r <= families.recordCount(); ++r) {
            families.moveTo(r);
            cxDBLookupComboBoxFamily->addItem(families.value(QStringLiteral("DESCRIPTION")).toString(),
                                              families.value(QStringLiteral("ID")));
        }
    }
    FillGroups();
}

void TFPrint::FillGroups()
{
    {
        FFilling = true;
        struct Done
        {
            bool &f;
            ~Done() { f = false; }
        } done{FFilling};
        cxDBLookupComboBoxGroup->clear();
        cxDBLookupComboBoxGroup->addItem(QString());
        data::Query &groups = FCore->IBQueryGroupsLookUp;
        // An inactive group query leaves only the blank entry.
        for (int r = 1; groups.active() && r <= groups.recordCount(); ++r) {
            groups.moveTo(r);
            cxDBLookupComboBoxGroup->addItem(groups.value(QStringLiteral("DESCRIPTION")).toString(),
                                             groups.value(QStringLiteral("ID")));
        }
        cxDBLookupComboBoxGroup->setCurrentIndex(0);
        // The handler skips fills, so the core is told here that no group is chosen.
        FCore->SelectGroup(std::nullopt);
    }
    FillSubGroups();
}

void TFPrint::FillSubGroups()
{
    FFilling = true;
    struct Done
    {
        bool &f;
        ~Done() { f = false; }
    } done{FFilling};
    cxDBLookupComboBoxSubGroup->clear();
    cxDBLookupComboBoxSubGroup->addItem(QString());
    data::Query &subgroups = FCore->IBQuerySubGroupsLookUp;
    for (int r = 1; subgroups.active() && r <= subgroups.recordCount(); ++r) {
        subgroups.moveTo(r);
        cxDBLookupComboBoxSubGroup->addItem(subgroups.value(QStringLiteral("DESCRIPTION")).toString(),
                                            subgroups.value(QStringLiteral("ID")));
    }
    cxDBLookupComboBoxSubGroup->setCurrentIndex(0);
    // As with groups, the core learns directly that no subgroup is chosen, since the handler is
    // skipped.
    FCore->SelectSubGroup(std::nullopt);
}

void TFPrint::UpdateSpecsText()
{
    cxDBCheckComboBoxSpecs->setText(FCore->SpecsText());
}

void TFPrint::SelectionOpened()
{
    // The reset makes the grid read the new selection's rows and captions, and every column is
    // shown again.
    FAvailableModel->Reset();
    for (int c = 0; c < FAvailableModel->columnCount(); ++c)
        cxGridAvailableData->setColumnHidden(c, false);
    // Making row 0 current fires the row handler, which sends that row to the core and shows its
    // picture.
    if (FAvailableModel->rowCount() > 0)
        cxGridAvailableData->setCurrentIndex(FAvailableModel->index(0, 0));
    {
        FFilling = true;
        // Set under FFilling from the core's value; the action's handler sees no difference and
        // sends nothing back.
        cxCheckBoxSortByMask->setChecked(FCore->SortByMask);
        FFilling = false;
    }
}

// Refreshes the assigned count, the picture of the current assigned row and the grid's selection
// after any change to the assigned list.
void TFPrint::AssignedChanged()
{
    LabelAssignedDataCount->setText(FCore->AssignedCountText());
    TnbmtMemTable &t = FCore->Assigned();
    // The picture path comes from the field named by rsImages; with no such field, an inactive
    // table or no rows the path is empty and the box is cleared.
    const TField *images = t.Active() ? t.FindField(resStr(rsImages)) : nullptr;
    ShowPicture(cxDBImageAssigned, images && t.RecordCount() > 0 ? images->AsString() : QString());
    const int row = DataSourceMain->CurrentRow();
    if (row >= 0 && cxGridAssignedData->currentIndex().row() != row) {
        // Signals are blocked so that selecting the row does not run the assigned row handler,
        // which would call this method again.
        cxGridAssignedData->selectionModel()->blockSignals(true);
        cxGridAssignedData->selectRow(row);
        cxGridAssignedData->selectionModel()->blockSignals(false);
    }
    UpdateActions();
}

void TFPrint::ShowPicture(QLabel *box, const QString &path)
{
    // As the image window and every other program show it: upright, in sRGB, fitted into the box.
    QImage image;
    if (!path.isEmpty()) {
        // An empty path, or an image that cannot be read, leaves the box without a pixmap.
        image = qzl::imaging::readShownPicture(path, box->size());
        if (!image.isNull())
            image =
                image.scaled(image.size().scaled(box->size(), Qt::KeepAspectRatio).expandedTo(QSize(1, 1)),
                             Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    box->setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void TFPrint::UpdateActions()
{
    // The core computes every enable state at once, and each action takes its own.
    const PrintWizardCore::ActionStates s = FCore->ActionListUpdate();
    AddAll->setEnabled(s.AddAll);
    AddOne->setEnabled(s.AddOne);
    RemoveAll->setEnabled(s.RemoveAll);
    RemoveOne->setEnabled(s.RemoveOne);
    MoveUp->setEnabled(s.MoveUp);
    MoveDown->setEnabled(s.MoveDown);
    NewSelection->setEnabled(s.NewSelection);
    SaveSelection->setEnabled(s.SaveSelection);
    Print->setEnabled(s.Print);
    EditPage->setEnabled(s.EditPage);
    SortByMask->setEnabled(s.SortByMask);
    NewPage->setEnabled(s.NewPage);
    // The group-by box is set under FFilling so that its handler does not send the index back to
    // the core.
    FFilling = true;
    cxComboBoxGroupByFamily->setEnabled(s.GroupByFamily);
    cxComboBoxGroupByFamily->setCurrentIndex(FCore->GroupByIndex());
    FFilling = false;
    LabelAssignedDataCount->setText(FCore->AssignedCountText());
}

void TFPrint::OpenSelectionFile(const QString &fileName)
{
    FCore->OpenSelection(fileName);
}

void TFPrint::SaveSelectionFile(const QString &fileName)
{
    // The save runs as a callable given to report::saveWithUserMessage.
    report::saveWithUserMessage([&] { FCore->SaveSelection(fileName); });
}

void TFPrint::ChooseOpenSelection()
{
    const QString folder = FCore->SelectionsPath();
    // The dialog opens in the core's selections folder with a filter for .qzt files and one for
    // all files; cancelling gives an empty name, which is ignored.
    const QString file =
        QFileDialog::getOpenFileName(this, QString(), folder, QStringLiteral("*.qzt (*.qzt);;*.* (*)"));
    if (!file.isEmpty())
        OpenSelectionFile(file);
}

void TFPrint::ChooseSaveSelection()
{
    const QString folder = FCore->SelectionsPath();
    QFileDialog dialog(this, QString(), folder, QStringLiteral("*.qzt (*.qzt);;*.* (*)"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // A name typed without an extension gets .qzt appended.
    dialog.setDefaultSuffix(QStringLiteral("qzt"));
    // Setting DontConfirmOverwrite to false keeps the question before an existing file is
    // overwritten.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, false);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SaveSelectionFile(dialog.selectedFiles().first());
}

} // namespace qzl::catalogue
