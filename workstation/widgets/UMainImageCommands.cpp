/*
 * Builds and runs the picture-editing commands of the main window. These are the File, Edit, View
 * and Image actions, the mouse tool actions, and the image, transparency, blending, shadow and
 * font tool bars, and each handler acts on the picture that ActivePicture currently holds. The
 * constructor routes the ImageWindowHub's signals into this class, and CreateActions must follow
 * before anything runs ActionListUpdate, because it creates the actions and bar widgets that
 * ActionListUpdate and the handlers dereference. Handlers connect through guardedConnect with
 * m_context as context object. The active picture's changed signal and a 200 ms timer both rerun
 * ActionListUpdate, so enabled states keep up with the workstation. Opening, crash-session
 * restore, closing, printing, Send To writing and the exchange of tool-bar settings also pass
 * through here.
 */
#include "workstation/widgets/UMainImageCommands.h"

#include "catalogue/printing/UPrintEngine.h"
#include "base/Folders.h"
#include "foundation/Globals.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/FiltersDialog.h"
#include "platform/imaging/widgets/ImageClipboard.h"
#include "platform/imaging/widgets/ImageView.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/widgets/ReportPrinting.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/SettingsCore.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/ImageWindowHub.h"
#include "workstation/widgets/PictureMetadata.h"
#include "workstation/RoundEven.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UImageBars.h"
#include "workstation/widgets/UImageEqualizer.h"
#include "workstation/widgets/UImagePrint.h"
#include "workstation/widgets/UImageProperties.h"
#include "workstation/widgets/UImageResize.h"
#include "workstation/widgets/LocaleNumbers.h"
#include "workstation/UImageStrings.h"
#include "workstation/widgets/UNewImage.h"
#include "workstation/widgets/UToolbar.h"
#include "workstation/WorkstationStrings.h"

#include <QAbstractSpinBox>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QStatusBar>
#include <QAction>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <stdexcept>

using qzl::resStr;
using qzl::imaging::ImageView;
using qzl::imaging::PictureDocument;

namespace {

// The hourglass for the length of a scope, restored also when the scope throws.
struct BusyCursor
{
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    // Qt keeps override cursors on a stack, so each restore here undoes exactly the cursor this
    // object's constructor pushed, and nested BusyCursors unwind in order.
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Returns true only when the operator answers Yes; any other answer gives false. Yes is also the
// default button, so Enter confirms.
bool Ask(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No)
{
    ws::MessageRequest box;
    box.Icon = QMessageBox::Question;
    box.Text = text;
    box.Buttons = buttons;
    box.Default = QMessageBox::Yes;
    return ws::MessageDlg(box) == QMessageBox::Yes;
}

// Swaps the last suffix of the name for the given extension and keeps the folder only when the
// name contains a slash. "/pics/a.tar.jpg" with ".png" gives "/pics/a.tar.png", because
// completeBaseName keeps all but the last suffix. "a.jpg" gives "a.png" without the "./" that
// QFileInfo::path would add, and an empty name gives just the extension.
QString WithExtension(const QString &fileName, const QString &extension)
{
    const QFileInfo info(fileName);
    const QString folder = fileName.contains(QLatin1Char('/')) ? info.path() + QLatin1Char('/') : QString();
    return folder + info.completeBaseName() + extension;
}

// Keeps everything up to and including the last slash, so "/pics/a.jpg" gives "/pics/". With no
// slash, lastIndexOf gives -1 and left(0) yields an empty string.
QString FolderOf(const QString &fileName)
{
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    return fileName.left(slash + 1);
}

// Tells Spin whether to decorate the box with the locale's percent affixes.
enum class Unit
{
    None,
    Percent
};

// Makes a two-decimal spin box. The range is set before the value, so the value is clamped into
// [min, max] and not into the spin box's default range, which would cut a start value such as 17
// or 100 differently.
QDoubleSpinBox *Spin(QWidget *parent, const char *name, double value, double min, double max,
                     Unit unit = Unit::None)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setDecimals(2);
    box->setValue(value);
    if (unit == Unit::Percent) {
        // The locale's percent affixes become part of the displayed text, so the text handler
        // below must strip them again before it decides the field is empty.
        const ws::PercentAffixes sign = ws::PercentAffixesOf();
        box->setPrefix(sign.Prefix);
        box->setSuffix(sign.Suffix);
    }
    // A value being typed counts at once; an emptied text counts as 0.
    box->setKeyboardTracking(true);
    // The spin box's inner line edit is found by type. When the operator clears it, the box would
    // otherwise keep showing its last value until editing ends.
    if (auto *edit = box->findChild<QLineEdit *>())
        QObject::connect(edit, &QLineEdit::textChanged, box, [box](const QString &text) {
            QString clean = text;
            // With the affixes removed, a field that shows only the percent sign counts as empty.
            clean.remove(box->prefix()).remove(box->suffix());
            // Zero is forced only when the range contains it. Both ranges used in this file
            // (0..100 and -100000..100000) do, so clearing any of these boxes sets 0.
            if (clean.trimmed().isEmpty() && box->minimum() <= 0 && box->maximum() >= 0)
                box->setValue(0);
        });
    return box;
}

// The picture's Undo and Redo keys reach the main window's actions also while one of its tool-bar
// spin boxes has the focus: its text field would otherwise take them for its own typing.
class PictureUndoKeys : public QObject
{
public:
    // Parented to the main window, so the filter is deleted with it. It keeps a reference to the
    // ActivePicture, which must therefore outlive the window's children.
    PictureUndoKeys(QWidget *window, const ActivePicture &active, const QAction *undo, const QAction *redo)
        : QObject(window), m_window(window), m_active(active), m_undo(undo), m_redo(redo)
    {
    }

    // Handles only ShortcutOverride, the event in which a focused widget may claim a key
    // combination before Qt matches shortcuts. Any other event, or a moment with no active
    // picture, passes through untouched.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !m_active.get())
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        // Only widgets inside the main window count, so a spin box in a dialog keeps its own
        // handling of the keys.
        if (!widget || widget->window() != m_window)
            return false;
        // The focus object may be the spin box itself or its inner line edit, so both the widget
        // and its parent are tested.
        if (!qobject_cast<QAbstractSpinBox *>(widget) &&
            !qobject_cast<QAbstractSpinBox *>(widget->parentWidget()))
            return false;
        // The pressed combination is compared with each action's primary shortcut. Any other key,
        // such as a digit or an arrow, stays with the spin box.
        const QKeySequence key(static_cast<QKeyEvent *>(event)->keyCombination());
        if (key != m_undo->shortcut() && key != m_redo->shortcut())
            return false;
        // Not taken by the widget: the shortcut goes to the action.
        event->ignore();
        return true;
    }

private:
    QWidget *m_window;
    // A reference, not a copy, so each key press checks whichever picture is active at that
    // moment.
    const ActivePicture &m_active;
    // Read only for their current shortcuts, so a shortcut changed after construction is still
    // honoured.
    const QAction *m_undo, *m_redo;
};

} // namespace

// ---- creation ----------------------------------------------------------------------------------------

MainImageCommands::MainImageCommands(ImageCommandsParts parts)
    : m_parts(std::move(parts)), m_windowHub(std::make_unique<ImageWindowHub>())
{
    // The action states follow the active picture at once, before whatever else follows it.
    qzl::guardedConnect(m_parts.active, &ActivePicture::changed, &m_context, [this] { ActionListUpdate(); });

    // What the image windows tell reaches the image bars and the tools here, and the main window's mask
    // bar, status line and recent files through this unit's signals.
    ImageWindowHub *hub = m_windowHub.get();
    // These lambdas use the hub as their context object, so the connections end when the hub is
    // destroyed, and m_windowHub destroys it together with this object.
    QObject::connect(hub, &ImageWindowHub::zoomShown, hub, [this](const QString &text) { ShowZoom(text); });
    QObject::connect(hub, &ImageWindowHub::textStyleShown, hub,
                     [this](const QFont &font, const QColor &colour) { ShowTextStyle(font, colour); });
    // Status signals are forwarded signal to signal as this class's own signals, with no handling
    // here.
    QObject::connect(hub, &ImageWindowHub::resolutionShown, this, &MainImageCommands::resolutionShown);
    QObject::connect(hub, &ImageWindowHub::progressShown, this, &MainImageCommands::progressShown);
    QObject::connect(hub, &ImageWindowHub::pixelColourShown, hub,
                     [this](QWidget *view, const QPoint &pos) { ShowPixelColour(view, pos); });
    // The hub names a colour mode by its index among the five mode actions. Triggering the action
    // runs the same checks as the menu, including the question before grey.
    QObject::connect(hub, &ImageWindowHub::colourModeActionWanted, hub,
                     [this](int index) { ApplyColourModeAction(index); });
    QObject::connect(hub, &ImageWindowHub::recentFileAdded, this, &MainImageCommands::recentFileAdded);
    QObject::connect(hub, &ImageWindowHub::recentFilesMenuStale, this,
                     &MainImageCommands::recentFilesMenuStale);
    // The move tool is chosen by triggering its action, so the active picture and the palette are
    // updated together.
    QObject::connect(hub, &ImageWindowHub::moveToolWanted, hub, [this] { SelectMoveTool(); });
    QObject::connect(hub, &ImageWindowHub::activeTextEnded, hub,
                     [this](bool apply) { EndActiveText(apply); });
}

// Null when no picture window is active, which is why the handlers below test it before use.
TFImage *MainImageCommands::Active() const
{
    return m_parts.active->get();
}

MainImageCommands::~MainImageCommands() = default;

// Order matters. The menus and bars are filled with actions that the earlier calls create, and
// CreateImageBars adds its Transparency submenu to the m_imageMenu that CreateMenus sets.
void MainImageCommands::CreateActions(QMenu *fileMenu, QAction *fileMenuPlace)
{
    CreateFileActions();
    CreateEditActions();
    CreateImageMenuActions();
    CreateViewActions();
    CreateToolActions();
    CreateMenus(fileMenu, fileMenuPlace);
    CreateImageBars();

    // Tells the picture through FormActivate that it is now in front; subwindows of other types
    // are ignored.
    qzl::guardedConnect(m_parts.workspace, &QMdiArea::subWindowActivated, &m_context,
                        [](QMdiSubWindow *window) {
                            if (auto *image = qobject_cast<TFImage *>(window))
                                image->FormActivate();
                        });
    // The action states follow the workstation whenever the application is idle.
    auto *updater = new QTimer(m_parts.window);
    updater->setObjectName(QStringLiteral("ActionListUpdateTimer"));
    updater->setInterval(200);
    qzl::guardedConnect(updater, &QTimer::timeout, &m_context, [this] { ActionListUpdate(); });
    updater->start();
}

QAction *MainImageCommands::AddAction(QAction *&target, const char *name, const QString &caption,
                                      const char *shortcut)
{
    // The new action is written through the reference, so the member pointer is set as soon as
    // this returns. The action is also returned, so calls such as setCheckable can be chained; a
    // null shortcut means the action has none.
    target = new QAction(caption, m_parts.window);
    target->setObjectName(QLatin1String(name));
    if (shortcut)
        target->setShortcut(QKeySequence(QLatin1String(shortcut)));
    return target;
}

// Each handler works on the active image window.
template <typename Handler> void MainImageCommands::On(QAction *action, Handler handler)
{
    // The connection is dropped when m_context is destroyed.
    qzl::guardedConnect(action, &QAction::triggered, &m_context, std::move(handler));
}

// Null both when no picture is active and when the active picture has no document.
PictureDocument *MainImageCommands::Doc() const
{
    return Active() ? Active()->Document : nullptr;
}

// ---- File: new, open, close, revert, save, properties, printing

void MainImageCommands::CreateFileActions()
{
    AddAction(ActionFileNew, "ActionFileNew", QStringLiteral("New"), "Ctrl+N");
    AddAction(ActionFileClose, "ActionFileClose", QStringLiteral("&Close"));
    AddAction(ActionFileRevert, "ActionFileRevert", QStringLiteral("Rever&t"));
    AddAction(ActionFileSave, "ActionFileSave", QStringLiteral("Save"), "Ctrl+S");
    AddAction(ActionFileSaveAs, "ActionFileSaveAs", QStringLiteral("Save As"), "Ctrl+Alt+S");
    ActionFileSaveAs->setToolTip(QStringLiteral("Save Picture"));
    // DefaultExt is a dynamic property that the Save As handler reads: "*.jpg" becomes the
    // dialog's default suffix "jpg". The Save handler's PNG route changes it to "*.png".
    ActionFileSaveAs->setProperty("DefaultExt", QStringLiteral("*.jpg"));
    AddAction(ActionFileSaveSelectionAs, "ActionFileSaveSelectionAs", QStringLiteral("Save Selection As"),
              "Ctrl+Q");
    AddAction(ActionFileProperties, "ActionFileProperties", QStringLiteral("Propert&ies"));
    AddAction(ActionFilePrintPreview, "ActionFilePrintPreview", QStringLiteral("Pre&view"));
    AddAction(ActionFilePrint, "ActionFilePrint", QStringLiteral("Print"));
    AddAction(ActionFilePrinterSetup, "ActionFilePrinterSetup", QStringLiteral("Printer Set&up"));

    On(ActionFileNew, [this] { OpenImageWindow(QString(), true); });
    // The Open action is not created here. It is looked up by name, so it must already exist on
    // the main window when CreateActions runs.
    On(m_parts.window->findChild<QAction *>(QStringLiteral("ActionFileOpen")), [this] {
        const QString file =
            QFileDialog::getOpenFileName(m_parts.window, QString(), OpenDialogDir, qzl::imaging::openFilter(),
                                         nullptr, QFileDialog::DontUseNativeDialog);
        // A Cancel returns an empty name, which only resets the status text to idle.
        if (file.isEmpty()) {
            emit statusTextShown(resStr(ws::rsIdle));
            return;
        }
        emit statusTextShown(resStr(ws::rsImageFromFile));
        // With isNew false the file opens straight into a new window, without the New dialog.
        OpenImageWindow(file, false);
        // Only the save folder follows the opened file. In this file, OpenDialogDir changes only
        // after a Save As.
        SaveDialogDir = FolderOf(file);
    });
    On(ActionFileClose, [this] {
        if (!Active())
            return;
        // An unmodified picture closes without asking; a modified one needs a Yes first.
        if (Active()->Modified && !Ask(resStr(ws::rsImageNotSavedContinue)))
            return;
        Active()->close();
    });
    On(ActionFileRevert, [this] {
        // Reloads from FileName after a Yes. ActionListUpdate enables this action only for a
        // picture that is not untitled and whose name is an existing file.
        if (Active() && Ask(resStr(ws::rsRevertQuestion)))
            Active()->LoadFromFile(Active()->FileName);
    });
    On(ActionFileSave, [this] {
        TFImage *image = Active();
        if (!image)
            return;
        // The transparency note is shown before any save, including one that goes on to a format
        // that keeps transparency.
        if (image->HasTransparency) {
            ws::MessageRequest box;
            box.Icon = QMessageBox::Information;
            box.Text = resStr(ws::rsSaveTransparencyNote);
            ws::MessageDlg(box);
        }
        // Routes the save through Save As with a PNG default. The FileName property is preset to
        // the current name with ".png", and KeepFileName stops both the Save As handler and
        // ActionListUpdate from overwriting it. Save As is enabled first because trigger() does
        // nothing on a disabled action.
        auto saveAsPng = [this, image] {
            ActionFileSaveAs->setProperty("DefaultExt", QStringLiteral("*.png"));
            ActionFileSaveAs->setProperty("FileName", WithExtension(image->FileName, QStringLiteral(".png")));
            ActionFileSaveAs->setProperty("KeepFileName", true);
            ActionFileSaveAs->setEnabled(true);
            ActionFileSaveAs->trigger();
        };
        // An untitled picture has no name to save under, so it always goes through Save As, as a
        // PNG when it has transparency.
        if (image->Untitled) {
            if (image->HasTransparency)
                saveAsPng();
            else {
                ActionFileSaveAs->setEnabled(true);
                ActionFileSaveAs->trigger();
            }
            return;
        }
        // The suffix is lower-cased and given its dot, so "Photo.PNG" gives ".png".
        const QString ext = QLatin1Char('.') + QFileInfo(image->FileName).suffix().toLower();
        // A picture without transparency is saved in place. One with transparency is saved in
        // place only when its file is .png, .tga, .gif or .tif; otherwise Save As opens on the PNG
        // name, so "a.jpg" with transparency is offered as "a.png".
        if (!image->HasTransparency || ext == QLatin1String(".png") || ext == QLatin1String(".tga") ||
            ext == QLatin1String(".gif") || ext == QLatin1String(".tif"))
            image->SaveImage(image->FileName);
        else
            saveAsPng();
    });
    On(ActionFileSaveAs, [this] {
        TFImage *image = Active();
        if (!image)
            return;
        // KeepFileName is a one-shot flag. The name preset by Save's PNG route survives this one
        // time, and the flag is cleared at once, so the next plain Save As starts from the
        // picture's own name.
        if (!ActionFileSaveAs->property("KeepFileName").toBool())
            ActionFileSaveAs->setProperty("FileName", image->FileName);
        ActionFileSaveAs->setProperty("KeepFileName", false);
        QFileDialog dialog(m_parts.window, QString(), SaveDialogDir, qzl::imaging::saveFilter());
        dialog.setObjectName(QStringLiteral("SaveDialog"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // "*.png" becomes "png", which the dialog appends when the typed name has no suffix.
        dialog.setDefaultSuffix(
            ActionFileSaveAs->property("DefaultExt").toString().remove(QStringLiteral("*.")));
        const QString name = ActionFileSaveAs->property("FileName").toString();
        if (!name.isEmpty())
            dialog.selectFile(name);
        // A Cancel, or an accept with no file, leaves the picture, both folders and the FileName
        // property as they were.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        image->SaveImage(dialog.selectedFiles().constFirst());
        // Cleared so that ActionListUpdate refills it from the picture on its next run.
        ActionFileSaveAs->setProperty("FileName", QString());
        // Both dialog folders follow image->FileName as it stands after SaveImage, not the path
        // chosen in the dialog.
        SaveDialogDir = FolderOf(image->FileName);
        OpenDialogDir = SaveDialogDir;
    });
    On(ActionFileSaveSelectionAs, [this] {
        if (!Doc() || Doc()->selection().isEmpty())
            return;
        // The crop acts on the document itself, and the whole cropped picture is then selected
        // before Save As opens. The window keeps the cropped picture whatever the dialog's
        // outcome.
        Doc()->proc().crop();
        Doc()->selectAll();
        ActionFileSaveAs->setEnabled(true);
        ActionFileSaveAs->trigger();
    });
    On(ActionFileProperties, [this] {
        if (!Doc())
            return;
        TFIMageProperties dialog(m_parts.window);
        // The dialog receives the file name, the pixel size and the horizontal view DPI only.
        dialog.ShowImageInfo(Active()->FileName, Doc()->width(), Doc()->height(),
                             Doc()->viewDpiX());
        dialog.exec();
    });
    On(ActionFilePrintPreview, [this] {
        if (!Active())
            return;
        // Stores a fresh print row for this picture, which PrintImageReport then lays out into a
        // report.
        PrepareImagePrint();
        const qzl::report::PreparedReport report = PrintImageReport();
        QDialog preview(m_parts.window);
        preview.setObjectName(QStringLiteral("PrintImagePreview"));
        preview.setWindowTitle(resStr(ws::rsPrintPreviewCaption));
        auto *layout = new QVBoxLayout(&preview);
        auto *scroll = new QScrollArea(&preview);
        auto *page = new QLabel(scroll);
        // Only the first page is shown, so the report must have at least one page for front() to
        // be valid.
        page->setPixmap(QPixmap::fromImage(qzl::report::renderPage(report.pages.front(), 72)));
        scroll->setWidget(page);
        layout->addWidget(scroll);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &preview);
        QPushButton *print = buttons->addButton(resStr(ws::rsPrintPreviewPrint), QDialogButtonBox::ActionRole);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &preview, &QDialog::reject);
        // The button's lambda captures report and preview by reference. Both live in this frame
        // until exec returns, and preview is the connection's context.
        qzl::guardedConnect(print, &QPushButton::clicked, &preview,
                            [&] { qzl::report::printReportWithDialog(report, &preview); });
        layout->addWidget(buttons);
        preview.resize(700, 800);
        preview.exec();
    });
    On(ActionFilePrint, [this] {
        if (!Active())
            return;
        PrepareImagePrint();
        // Printing uses the same freshly prepared report as the preview, passed straight to the
        // print dialog.
        qzl::report::printReportWithDialog(PrintImageReport(), m_parts.window);
    });
    On(ActionFilePrinterSetup, [this] {
        // The report is laid out anew from the last row; the system default printer stays the current one.
        if (Active())
            MakePrintImageReport(LastPrintImageRow(), *Active()->Document);
    });
}

// ---- Edit: undo, clipboard, selection

void MainImageCommands::CreateEditActions()
{
    AddAction(ActionEditUndo, "ActionEditUndo", QStringLiteral("&Undo"), "Ctrl+Z");
    AddAction(ActionEditRedo, "ActionEditRedo", QStringLiteral("Redo"), "Ctrl+Y");
    // Installed on the whole application, because ShortcutOverride goes to whichever widget has
    // the focus. The filter itself narrows this to spin boxes in the main window.
    qApp->installEventFilter(
        new PictureUndoKeys(m_parts.window, *m_parts.active, ActionEditUndo, ActionEditRedo));
    AddAction(ActionEditCut, "ActionEditCut", QStringLiteral("Cu&t"), "Ctrl+X");
    AddAction(ActionEditCopy, "ActionEditCopy", QStringLiteral("&Copy"), "Ctrl+C");
    AddAction(ActionEditPaste, "ActionEditPaste", QStringLiteral("&Paste"), "Ctrl+V");
    AddAction(ActionEditDelete, "ActionEditDelete", QStringLiteral("&Delete"), "Del");
    AddAction(ActionEditSelectAll, "ActionEditSelectAll", QStringLiteral("Select &All"), "Ctrl+A");
    AddAction(ActionEditDeselect, "ActionEditDeselect", QStringLiteral("Deselect"), "Ctrl+D");
    AddAction(ActionImageSelectInverse, "ActionImageSelectInverse", QStringLiteral("Select &Inverse"),
              "Ctrl+I");

    // With a selection, the cut pixels go to the clipboard with the view DPI and the alpha flag,
    // and the selection is then dropped through the Deselect action. Without a selection, a layer
    // above the base (index > 0) is cut whole: an undo step, a copy with alpha, then removal.
    // Layer 0 without a selection is left alone.
    On(ActionEditCut, [this] {
        if (PictureDocument *d = Doc()) {
            if (!d->selection().isEmpty()) {
                const QImage cut = d->proc().cut();
                qzl::imaging::copyPictureToClipboard(cut, d->viewDpiX(), d->viewDpiY(), d->alphaEnabled());
                ActionEditDeselect->trigger();
            } else if (d->currentLayer() > 0) {
                // The layer's undo step is saved only while autoUndo is on, and it is taken before
                // the layer is copied and removed.
                if (d->autoUndo)
                    d->saveUndo(resStr(ws::rsLayerCut));
                CopyLayerToClipboard(d->layer(d->currentLayer()).bitmap);
                d->removeCurrentLayer();
            }
        }
        // States are refreshed at once instead of waiting for the timer, since Cut, Copy, Delete
        // and Paste depend on what just changed.
        ActionListUpdate();
    });
    On(ActionEditCopy, [this] {
        if (PictureDocument *d = Doc()) {
            if (!d->selection().isEmpty()) {
                // copyArea receives only the selection's bounding rectangle.
                const QImage area = d->proc().copyArea(d->selection().boundingRect());
                qzl::imaging::copyPictureToClipboard(area, d->viewDpiX(), d->viewDpiY(), d->alphaEnabled());
            } else if (d->currentLayer() > 0) {
                if (d->autoUndo)
                    d->saveUndo(resStr(ws::rsLayerCopy));
                CopyLayerToClipboard(d->layer(d->currentLayer()).bitmap);
            }
        }
        ActionListUpdate();
    });
    On(ActionEditPaste, [this] {
        if (PictureDocument *d = Doc()) {
            // The raw clipboard form is tried first; the pasted-picture form is read only when the
            // raw form yields nothing.
            std::optional<qzl::imaging::RawImage> raw = qzl::imaging::rawPictureFromClipboard();
            if (!raw)
                raw = qzl::imaging::pastePictureFromClipboard();
            if (raw) {
                // Switching to the move tool and clearing the selection both happen before the
                // undo step and the new layer.
                ActionMouseInteractSelectNone->trigger();
                ActionEditDeselect->trigger();
                if (d->autoUndo)
                    d->saveUndo(resStr(ws::rsPasteFromClipboard));
                // The clipboard picture becomes a new layer carrying its own alpha flag; the
                // existing layers stay as they are.
                d->addLayer(raw->image, raw->alphaEnabled);
                m_parts.window->update();
            }
        }
        ActionListUpdate();
    });
    On(ActionEditSelectAll, [this] {
        if (Doc())
            Doc()->selectAll();
        ActionListUpdate();
    });
    // Unlike Cut and Copy, this handler refreshes no states itself; the timer covers it.
    On(ActionEditDeselect, [this] {
        if (Doc())
            Doc()->deselect();
    });
    On(ActionEditUndo, [this] {
        if (Active())
            Active()->Undo();
    });
    On(ActionEditRedo, [this] {
        if (Active())
            Active()->Redo();
    });
    // The same split as Cut, without the clipboard. A selection is cleared in place; otherwise a
    // layer above 0 is removed after an undo step, and layer 0 stays.
    On(ActionEditDelete, [this] {
        if (PictureDocument *d = Doc()) {
            if (!d->selection().isEmpty()) {
                d->proc().clear();
            } else if (d->currentLayer() > 0) {
                if (d->autoUndo)
                    d->saveUndo(resStr(ws::rsLayerDelete));
                d->removeCurrentLayer();
            }
        }
    });
    On(ActionImageSelectInverse, [this] {
        if (Doc())
            Doc()->invertSelection();
    });
}

// ---- Image: crop, resize, adjustments, colour modes, flips and rotations

void MainImageCommands::CreateImageMenuActions()
{
    AddAction(ActionImageCropSelection, "ActionImageCropSelection", QStringLiteral("Crop Selection"),
              "Ctrl+R");
    AddAction(ActionImageResize, "ActionImageResize", QStringLiteral("Image Resize"));
    AddAction(ActionImageEqualize, "ActionImageEqualize", QStringLiteral("&Equalize"), "Ctrl+E");
    AddAction(ActionImageFilters, "ActionImageFilters", QStringLiteral("Filters"));
    AddAction(ActionImageWhiteBalance, "ActionImageWhiteBalance", QStringLiteral("&White Background"));
    AddAction(ActionImageModeRGB, "ActionImageModeRGB", QStringLiteral("RGB"));
    AddAction(ActionImageModeGRAYLEV, "ActionImageModeGRAYLEV", QStringLiteral("Gray Level"));
    AddAction(ActionImageModeYCbCr, "ActionImageModeYCbCr", QStringLiteral("YCbCr"));
    // Hidden from the menu, yet still enabled and disabled with the others in ActionListUpdate,
    // and reachable through ApplyColourModeAction with index 2.
    ActionImageModeYCbCr->setVisible(false);
    AddAction(ActionImageModeCMYK, "ActionImageModeCMYK", QStringLiteral("CMYK"));
    AddAction(ActionImageModeYCbCrK, "ActionImageModeYCbCrK", QStringLiteral("YCbCrK"));
    AddAction(ActionImageFlipHor, "ActionImageFlipHor", QStringLiteral("Flip Horizontal"));
    AddAction(ActionImageFlipVert, "ActionImageFlipVert", QStringLiteral("Flip Vertical"));
    AddAction(ActionImageRotCW, "ActionImageRotCW", QStringLiteral("Rotate Clockwise"));
    AddAction(ActionImageRotCCW, "ActionImageRotCCW", QStringLiteral("Rotate Counter Clockwise"));

    // The whole cropped picture is left selected, so a following Cut or Copy acts on all of it.
    On(ActionImageCropSelection, [this] {
        if (PictureDocument *d = Doc()) {
            d->proc().crop();
            d->selectAll();
        }
    });
    // ---- adjustments, resize, properties, equalizer
    On(ActionImageWhiteBalance, [this] {
        if (Doc())
            Doc()->proc().whiteBalance();
    });
    On(ActionImageFilters, [this] {
        if (!Doc())
            return;
        // The dialog works on the document directly while it is open.
        qzl::imaging::FiltersDialog dialog(*Doc(), m_parts.window);
        dialog.exec();
    });
    On(ActionImageResize, [this] {
        TFImage *image = Active();
        if (!image)
            return;
        PictureDocument *d = image->Document;
        // The dialog's fields are read after exec whatever the answer. The dialog is then deleted
        // before the picture is touched, so the later steps use only the copied values.
        auto *dialog = new TFImageResize(m_parts.window, d->width(), d->height(), d->viewDpiX());
        const bool ok = dialog->exec() == QDialog::Accepted;
        // Width and height are floored at 1, so a result of 0 by 480 becomes 1 by 480.
        const int w = std::max(1, dialog->ResultWidth), h = std::max(1, dialog->ResultHeight);
        const int dpi = dialog->NewDpi;
        const bool createNew = dialog->CreateNewImage();
        const auto filter = qzl::imaging::ResampleFilter(dialog->ResampleFilter());
        delete dialog;
        if (!ok)
            return;
        if (createNew) {
            // A new window is opened first and the source is resampled into its document, so the
            // original picture stays unchanged; the new window's view is then fitted.
            TFImage *target = OpenImageWindow(QString(), false);
            d->proc().resampleInto(*target->Document, w, h, filter);
            SetImageDpi(target, dpi);
            target->RequestFit();
        } else {
            // In place, both the resample and the new DPI act on the active picture.
            d->proc().resample(w, h, filter);
            SetImageDpi(image, dpi);
        }
    });
    On(ActionImageEqualize, [this] {
        // The equalizer is created in CreateImageWindows. Until then, or with no picture, this
        // action does nothing.
        auto *equalizer = qobject_cast<TFImageEqualizer *>(m_equalizer.data());
        PictureDocument *d = Doc();
        if (!d || !equalizer)
            return;
        equalizer->LoadFromView(*d);
        if (equalizer->exec() != QDialog::Accepted)
            return;
        // Repaints are held off while the working copy is pasted back, and one viewport update at
        // the end shows the result.
        Active()->Image->setUpdatesEnabled(false);
        // The undo step covers only the rectangle the equalizer worked on: its Area's top-left
        // corner with the working copy's size.
        if (d->autoUndo)
            d->saveUndo(resStr(ws::rsImageEqualize),
                        QRect(equalizer->Area.topLeft(), equalizer->WorkingCopy.size()));
        // The working copy always goes into layer 0, whatever the current layer is.
        d->layerProc(0).pasteArea(equalizer->WorkingCopy, equalizer->Area.topLeft());
        Active()->Modified = true;
        Active()->Image->setUpdatesEnabled(true);
        Active()->Image->viewport()->update();
    });

    // ---- colour modes
    auto mode = [this](int value) {
        if (!Active())
            return;
        // Sets the mode by number and marks the picture changed.
        Active()->SetColorMode(value);
        Active()->Modified = true;
    };
    // The numbers passed are 2 for RGB and for YCbCr, 1 for grey, 3 for CMYK and 4 for YCbCrK.
    On(ActionImageModeRGB, [mode] { mode(2); });
    On(ActionImageModeGRAYLEV, [this, mode] {
        // Grey asks first, because proc().grey() rewrites the pixels before the mode is set; a No
        // leaves both the picture and the mode as they were.
        if (!Active() || !Ask(resStr(ws::rsDiscardColorQuestion)))
            return;
        Active()->Document->proc().grey();
        mode(1);
    });
    On(ActionImageModeYCbCr, [mode] { mode(2); });
    On(ActionImageModeCMYK, [mode] { mode(3); });
    On(ActionImageModeYCbCrK, [mode] { mode(4); });

    // ---- flips and rotations of the current layer: an undo step each, and a change of the document
    auto turn = [this](int kind) {
        TFImage *image = Active();
        if (!image)
            return;
        // Flips and turns act on the current layer only; the cursor is restored even if an
        // operation throws.
        BusyCursor busy;
        PictureDocument *d = image->Document;
        // The undo step is taken before the change, so Undo brings back the layer as it was.
        if (d->autoUndo)
            d->saveUndo();
        qzl::imaging::Processor p = d->layerProc(d->currentLayer());
        // kind 0 is flip(true) for Flip Horizontal, 1 is flip(false) for Flip Vertical, 2 is
        // rotate90(false) for clockwise, and any other value is rotate90(true) for
        // counter-clockwise.
        switch (kind) {
        case 0:
            p.flip(true);
            break;
        case 1:
            p.flip(false);
            break;
        case 2:
            p.rotate90(false);
            break;
        default:
            p.rotate90(true);
            break;
        }
        image->Modified = true;
        image->Image->viewport()->update();
    };
    On(ActionImageFlipHor, [turn] { turn(0); });
    On(ActionImageFlipVert, [turn] { turn(1); });
    On(ActionImageRotCW, [turn] { turn(2); });
    On(ActionImageRotCCW, [turn] { turn(3); });
}

// ---- View: zoom

void MainImageCommands::CreateViewActions()
{
    AddAction(ActionViewZoomIn, "ActionViewZoomIn", QStringLiteral("Zoom &In"));
    AddAction(ActionViewZoomOut, "ActionViewZoomOut", QStringLiteral("Zoom &Out"));
    // Fit has no menu caption, only icon text.
    AddAction(ActionViewZoomFit, "ActionViewZoomFit", QString());
    ActionViewZoomFit->setIconText(QStringLiteral("Fit"));

    // Zoom steps are additive, 10 at a time, so 100 becomes 110 and then 120; any limit is left to
    // the view.
    On(ActionViewZoomIn, [this] {
        if (Active())
            Active()->Image->setZoom(Active()->Image->zoom() + 10);
    });
    On(ActionViewZoomOut, [this] {
        if (Active())
            Active()->Image->setZoom(Active()->Image->zoom() - 10);
    });
    On(ActionViewZoomFit, [this] {
        if (Active())
            Active()->Image->fit();
    });
}

// ---- mouse tools and the text style

void MainImageCommands::CreateToolActions()
{
    AddAction(ActionMouseInteractSelectNone, "ActionMouseInteractSelectNone", QStringLiteral("Move"));
    AddAction(ActionMouseInteractSelect, "ActionMouseInteractSelect", QStringLiteral("Select"));
    AddAction(ActionMouseInteractSelectCircle, "ActionMouseInteractSelectCircle", QStringLiteral("Ellipse"));
    AddAction(ActionMouseInteractSelectMagicWand, "ActionMouseInteractSelectMagicWand",
              QStringLiteral("Wand"));
    AddAction(ActionMouseInteractSelectPolygon, "ActionMouseInteractSelectPolygon",
              QStringLiteral("Polygon"));
    AddAction(ActionMouseInteractSelectLasso, "ActionMouseInteractSelectLasso", QStringLiteral("Lasso"));
    AddAction(ActionMouseInteractZoom, "ActionMouseInteractZoom", QStringLiteral("Zoom"));
    AddAction(ActionMouseInteractTextTool, "ActionMouseInteractTextTool", QStringLiteral("Text"));
    // The Category property puts all eight mouse tool actions under one name.
    for (QAction *a :
         {ActionMouseInteractSelectNone, ActionMouseInteractSelect, ActionMouseInteractSelectCircle,
          ActionMouseInteractSelectMagicWand, ActionMouseInteractSelectPolygon,
          ActionMouseInteractSelectLasso, ActionMouseInteractZoom, ActionMouseInteractTextTool})
        a->setProperty("Category", QStringLiteral("ImageMouseInteract"));
    // Checkable, so each handler can read the checked state as the style being on or off.
    AddAction(ActionFontBold, "ActionFontBold", QStringLiteral("Bold"))->setCheckable(true);
    AddAction(ActionFontItalic, "ActionFontItalic", QStringLiteral("Italic"))->setCheckable(true);
    AddAction(ActionFontUnderline, "ActionFontUnderline", QStringLiteral("Underline"))->setCheckable(true);
    AddAction(dxBarButtonApply, "dxBarButtonApply", QStringLiteral("Apply"));
    AddAction(dxBarButtonShadowApply, "dxBarButtonShadowApply", QStringLiteral("Apply"));

    // Each tool action calls its TFImage method on the active picture through a member pointer. It
    // then syncs the palette even when no picture is active, so the palette always shows the
    // chosen tool.
    auto tool = [this](QAction *a, void (TFImage::*op)()) {
        On(a, [this, a, op] {
            if (Active())
                (Active()->*op)();
            SyncToolPalette(a);
        });
    };
    tool(ActionMouseInteractSelectNone, &TFImage::SelectNoneTool);
    tool(ActionMouseInteractSelect, &TFImage::SelectTool);
    tool(ActionMouseInteractSelectCircle, &TFImage::SelectCircleTool);
    tool(ActionMouseInteractSelectMagicWand, &TFImage::SelectMagicWandTool);
    tool(ActionMouseInteractSelectPolygon, &TFImage::SelectPolygonTool);
    tool(ActionMouseInteractSelectLasso, &TFImage::SelectLassoTool);
    tool(ActionMouseInteractZoom, &TFImage::ZoomTool);
    tool(ActionMouseInteractTextTool, &TFImage::StartTextTool);
}

// ---- the menus: the File menu's picture commands, Edit, View and Image

void MainImageCommands::CreateMenus(QMenu *file, QAction *sendTo)
{
    QMenuBar *bar = m_parts.window->menuBar();
    if (file) {
        // New goes before the menu's first action. value(0) gives null for an empty menu, and
        // insertAction with a null "before" appends.
        QAction *before = file->actions().value(0);
        for (QAction *a : {ActionFileNew})
            file->insertAction(before, a);
        // The other File commands go before sendTo, in this order; a null sendTo appends them at
        // the end.
        for (QAction *a :
             {ActionFileClose, ActionFileRevert, ActionFileSave, ActionFileSaveAs, ActionFileSaveSelectionAs,
              ActionFileProperties, ActionFilePrintPreview, ActionFilePrint, ActionFilePrinterSetup})
            file->insertAction(sendTo, a);
    }
    // The new menus go before Help so that Help stays last; with no Help menu, a null "before"
    // appends them.
    QMenu *help = bar->findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    auto menu = [&](const char *name, const QString &caption, std::initializer_list<QAction *> actions) {
        auto *m = new QMenu(caption, bar);
        m->setObjectName(QLatin1String(name));
        for (QAction *a : actions) {
            // A null entry in the list stands for a separator.
            if (a)
                m->addAction(a);
            else
                m->addSeparator();
        }
        bar->insertMenu(help ? help->menuAction() : nullptr, m);
        return m;
    };
    menu("dxBarSubItemEdit", QStringLiteral("&Edit"),
         {ActionEditUndo, ActionEditRedo, nullptr, ActionEditCut, ActionEditCopy, ActionEditPaste,
          ActionEditDelete, nullptr, ActionEditSelectAll, ActionEditDeselect, ActionImageSelectInverse});
    menu("dxBarSubItemView", QStringLiteral("&View"),
         {ActionViewZoomIn, ActionViewZoomOut, ActionViewZoomFit});
    // Kept in a member because CreateImageBars adds the Transparency submenu to this menu.
    m_imageMenu = menu("dxBarSubItemImage", QStringLiteral("&Image"),
                       {ActionImageCropSelection, ActionImageResize, ActionImageEqualize, ActionImageFilters,
                        ActionImageWhiteBalance, nullptr, ActionImageModeRGB, ActionImageModeGRAYLEV,
                        ActionImageModeYCbCr, ActionImageModeCMYK, ActionImageModeYCbCrK, nullptr,
                        ActionImageFlipHor, ActionImageFlipVert, ActionImageRotCW, ActionImageRotCCW});
}

// ---- the image tool bars: image, transparency, blending, shadow and font

void MainImageCommands::CreateImageBars()
{
    // A bar's caption before its editor, named after the editor so that the language file reaches it;
    // it gives the editor its name for a screen reader and its key letter.
    auto addLabel = [](QToolBar *in, const QString &name, const QString &caption, QWidget *editor) {
        auto *label = new QLabel(caption, in);
        label->setObjectName(name);
        label->setBuddy(editor);
        in->addWidget(label);
        return label;
    };
    QToolBar *imageBar = new QToolBar(QStringLiteral("Image"), m_parts.window);
    imageBar->setObjectName(QStringLiteral("dxBarManager1BarImage"));
    m_parts.window->addToolBar(Qt::TopToolBarArea, imageBar);
    // Integer boxes that start at 0 with a range of -10000 to 10000. Their handlers treat any
    // non-zero value as an adjustment to apply.
    auto intSpin = [&](QToolBar *in, const char *name, const QString &caption) {
        auto *label = new QLabel(caption, in);
        label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        in->addWidget(label);
        auto *box = new QSpinBox(in);
        box->setObjectName(QLatin1String(name));
        box->setRange(-10000, 10000);
        box->setValue(0);
        label->setBuddy(box); // the caption's "&" marks the box's shortcut
        in->addWidget(box);
        return box;
    };
    dxBarSpinEditImageContrast = intSpin(imageBar, "dxBarSpinEditImageContrast", QStringLiteral("Co&ntrast"));
    dxBarSpinEditImageBrightness =
        intSpin(imageBar, "dxBarSpinEditImageBrightness", QStringLiteral("&Brightness"));
    // The combo is created before its label so that the label can take it as its buddy.
    dxBarComboViewZoom = new QComboBox(imageBar);
    addLabel(imageBar, QStringLiteral("dxBarComboViewZoomLabel"), QStringLiteral("Zoom"), dxBarComboViewZoom);
    dxBarComboViewZoom->setObjectName(QStringLiteral("dxBarComboViewZoom"));
    dxBarComboViewZoom->setEditable(true);
    dxBarComboViewZoom->setInsertPolicy(QComboBox::NoInsert);
    // The first five entries are 25 to 400 percent in locale form, followed by the three fit
    // entries. The activated handler relies on this order: indices 0..4 are the percentages, and
    // 5, 6 and 7 are width, height and fit.
    for (const char *zoom : {"25", "50", "100", "200", "400"})
        dxBarComboViewZoom->addItem(ws::PercentText(QLatin1String(zoom)));
    dxBarComboViewZoom->addItems(
        {QStringLiteral("Page Width"), QStringLiteral("Page Height"), QStringLiteral("Page Fit")});
    // No entry is selected at first; the zoom text comes from ShowZoom.
    dxBarComboViewZoom->setCurrentIndex(-1);
    imageBar->addWidget(dxBarComboViewZoom);
    for (QAction *a : {ActionImageRotCW, ActionImageRotCCW, ActionImageFlipHor, ActionImageFlipVert})
        imageBar->addAction(a);

    // The break starts the bottom bars on a line of their own.
    m_parts.window->addToolBarBreak(Qt::BottomToolBarArea);
    QToolBar *transparency = new QToolBar(QStringLiteral("Transparency"), m_parts.window);
    transparency->setObjectName(QStringLiteral("dxBarManager1BarTransparency"));
    m_parts.window->addToolBar(Qt::BottomToolBarArea, transparency);
    dxBarColorComboTransparencyBaseColor = new TColorCombo(Qt::white, transparency);
    dxBarColorComboTransparencyBaseColor->setObjectName(
        QStringLiteral("dxBarColorComboTransparencyBaseColor"));
    addLabel(transparency, QStringLiteral("dxBarColorComboTransparencyBaseColorLabel"),
             QStringLiteral("Color"), dxBarColorComboTransparencyBaseColor);
    transparency->addWidget(dxBarColorComboTransparencyBaseColor);
    // Tolerance, like blending below, is a percentage from 0 to 100 that starts at 0.
    dxBarSpinEditTransparencyTolerance =
        Spin(transparency, "dxBarSpinEditTransparencyTolerance", 0, 0, 100, Unit::Percent);
    addLabel(transparency, QStringLiteral("dxBarSpinEditTransparencyToleranceLabel"),
             QStringLiteral("Tolerance"), dxBarSpinEditTransparencyTolerance);
    transparency->addWidget(dxBarSpinEditTransparencyTolerance);
    dxBarStaticTransparencyStatus = new QLabel(resStr(ws::rsNoTransparency), transparency);
    dxBarStaticTransparencyStatus->setObjectName(QStringLiteral("dxBarStaticTransparencyStatus"));
    transparency->addWidget(dxBarStaticTransparencyStatus);
    transparency->addAction(dxBarButtonApply);
    // The same Apply action sits in the bar and in the Image menu's Transparency submenu, so both
    // run ApplyTransparency and share its enabled state.
    QMenu *transparencyMenu = m_imageMenu->addMenu(QStringLiteral("Transparency"));
    transparencyMenu->setObjectName(QStringLiteral("dxBarSubItemTransparency"));
    transparencyMenu->addAction(dxBarButtonApply);

    QToolBar *blending = new QToolBar(QStringLiteral("Blending"), m_parts.window);
    blending->setObjectName(QStringLiteral("dxBarManager1BarBlending"));
    m_parts.window->addToolBar(Qt::BottomToolBarArea, blending);
    dxBarSpinEditBlending = Spin(blending, "dxBarSpinEditBlending", 0, 0, 100, Unit::Percent);
    addLabel(blending, QStringLiteral("dxBarSpinEditBlendingLabel"), QStringLiteral("Blending"),
             dxBarSpinEditBlending);
    blending->addWidget(dxBarSpinEditBlending);

    QToolBar *shadow = new QToolBar(QStringLiteral("Shadow"), m_parts.window);
    shadow->setObjectName(QStringLiteral("dxBarManager1BarShadow"));
    m_parts.window->addToolBar(Qt::BottomToolBarArea, shadow);
    // The shadow boxes share a range of -100000 to 100000, so negative offsets are allowed. They
    // start at radius 17, offsets 5 and 30, and intensity 100 percent.
    auto shadowSpin = [&](const char *name, const QString &caption, double value, Unit unit = Unit::None) {
        QDoubleSpinBox *box = Spin(shadow, name, value, -100000, 100000, unit);
        addLabel(shadow, QLatin1String(name) + QStringLiteral("Label"), caption, box);
        shadow->addWidget(box);
        return box;
    };
    dxBarSpinEditShadowRadius = shadowSpin("dxBarSpinEditShadowRadius", QStringLiteral("Radius"), 17);
    dxBarSpinEditShadowHoriz = shadowSpin("dxBarSpinEditShadowHoriz", QStringLiteral("Horiz."), 5);
    dxBarSpinEditShadowVert = shadowSpin("dxBarSpinEditShadowVert", QStringLiteral("Vert."), 30);
    dxBarColorComboShadowColor = new TColorCombo(Qt::gray, shadow);
    dxBarColorComboShadowColor->setObjectName(QStringLiteral("dxBarColorComboShadowColor"));
    addLabel(shadow, QStringLiteral("dxBarColorComboShadowColorLabel"), QStringLiteral("Color"),
             dxBarColorComboShadowColor);
    shadow->addWidget(dxBarColorComboShadowColor);
    dxBarSpinEditShadowIntensity =
        shadowSpin("dxBarSpinEditShadowIntensity", QStringLiteral("Intensity"), 100, Unit::Percent);
    shadow->addAction(dxBarButtonShadowApply);

    QToolBar *font = new QToolBar(QStringLiteral("Font"), m_parts.window);
    font->setObjectName(QStringLiteral("dxBarManager1BarFont"));
    m_parts.window->addToolBar(Qt::TopToolBarArea, font);
    dxBarFontNameCombo = new QFontComboBox(font);
    dxBarFontNameCombo->setObjectName(QStringLiteral("dxBarFontNameCombo"));
    addLabel(font, QStringLiteral("dxBarFontNameComboLabel"), QStringLiteral("Font"), dxBarFontNameCombo);
    font->addWidget(dxBarFontNameCombo);
    dxBarFontSize = new QSpinBox(font);
    dxBarFontSize->setObjectName(QStringLiteral("dxBarFontSize"));
    addLabel(font, QStringLiteral("dxBarFontSizeLabel"), QStringLiteral("Size"), dxBarFontSize);
    // Sizes from 1 to 1000, passed unchanged to QFont::setPointSize.
    dxBarFontSize->setRange(1, 1000);
    font->addWidget(dxBarFontSize);
    dxBarFontColor = new TColorCombo(Qt::black, font);
    dxBarFontColor->setObjectName(QStringLiteral("dxBarFontColor"));
    dxBarFontColor->setToolTip(QStringLiteral("Font Color"));
    font->addWidget(dxBarFontColor);
    for (QAction *a : {ActionFontBold, ActionFontItalic, ActionFontUnderline})
        font->addAction(a);
    dxBarFontTextEdit = new QLineEdit(QStringLiteral("Put text here..."), font);
    dxBarFontTextEdit->setObjectName(QStringLiteral("dxBarFontTextEdit"));
    dxBarFontTextEdit->setToolTip(QStringLiteral("Text Input"));
    font->addWidget(dxBarFontTextEdit);
    // The font bar starts hidden.
    font->hide();

    // Bar handlers.
    qzl::guardedConnect(dxBarSpinEditImageContrast, &QSpinBox::valueChanged, &m_context, [this](int v) {
        // The box works as a one-shot stepper. A non-zero value applies contrast once, and the box
        // is then set back to 0 with its signals blocked, so the reset neither re-enters this
        // handler nor applies anything. Typing 20 applies contrast(20), and the box shows 0 again.
        if (v == 0 || !Doc())
            return;
        Doc()->proc().contrast(v);
        const QSignalBlocker block(dxBarSpinEditImageContrast);
        dxBarSpinEditImageContrast->setValue(0);
    });
    // Unlike contrast, the box is not reset. Each non-zero change applies intensity with the box's
    // new value, which the box keeps.
    qzl::guardedConnect(dxBarSpinEditImageBrightness, &QSpinBox::valueChanged, &m_context, [this](int v) {
        if (v != 0 && Doc())
            Doc()->proc().intensity(v);
    });
    // activated fires only on the operator's choice, not on setEditText or setCurrentIndex from
    // code, so ShowZoom cannot trigger it.
    qzl::guardedConnect(dxBarComboViewZoom, &QComboBox::activated, &m_context, [this](int index) {
        if (!Active())
            return;
        ImageView *view = Active()->Image;
        // Indices 0..4 match the five percentage entries added above.
        static const double kZooms[5] = {25, 50, 100, 200, 400};
        if (index >= 0 && index < 5)
            view->setZoom(kZooms[index]);
        else if (index == 5)
            view->fitWidth();
        else if (index == 6)
            view->fitHeight();
        else if (index == 7)
            view->fit();
    });
    // A text that matches an entry is left to the activated handler. Other text zooms the view
    // when ReadPercent accepts it, and in either case the box is rewritten with the view's actual
    // zoom, with signals blocked so the rewrite does not come back here.
    qzl::guardedConnect(dxBarComboViewZoom, &QComboBox::editTextChanged, &m_context,
                        [this](const QString &typed) {
                            if (!Active() || dxBarComboViewZoom->findText(typed) >= 0)
                                return;
                            if (const std::optional<double> zoom = ws::ReadPercent(typed))
                                Active()->Image->setZoom(*zoom);
                            const QSignalBlocker block(dxBarComboViewZoom);
                            dxBarComboViewZoom->setEditText(ws::ZoomBoxText(Active()->Image->zoom()));
                        });
    On(dxBarButtonApply, [this] { ApplyTransparency(); });
    // Every change of the value reapplies blending to the active picture at once.
    qzl::guardedConnect(dxBarSpinEditBlending, &QDoubleSpinBox::valueChanged, &m_context, [this] {
        if (Active())
            ApplyBlending();
    });
    // The shadow saves an undo step whether or not autoUndo is on, then draws on the current
    // layer.
    On(dxBarButtonShadowApply, [this] {
        TFImage *image = Active();
        if (!image)
            return;
        BusyCursor busy;
        PictureDocument *d = image->Document;
        d->saveUndo(resStr(ws::rsShadow));
        // The box values are truncated to int, so 17.6 becomes 17. The colour is rebuilt from its
        // red, green and blue, so any alpha in the combo's colour is dropped.
        const QColor c = dxBarColorComboShadowColor->Color();
        d->layerProc(d->currentLayer())
            .softShadow(int(dxBarSpinEditShadowRadius->value()), int(dxBarSpinEditShadowHoriz->value()),
                        int(dxBarSpinEditShadowVert->value()), int(dxBarSpinEditShadowIntensity->value()),
                        QColor(c.red(), c.green(), c.blue()));
        image->ImageFinishWork();
        image->Image->viewport()->update();
    });
    // Writes each style action's checked state into the active picture's TextFont through the
    // QFont setter given.
    auto fontStyle = [this](QAction *a, void (QFont::*set)(bool)) {
        On(a, [this, a, set] {
            if (Active())
                (Active()->TextFont.*set)(a->isChecked());
        });
    };
    fontStyle(ActionFontBold, &QFont::setBold);
    fontStyle(ActionFontItalic, &QFont::setItalic);
    fontStyle(ActionFontUnderline, &QFont::setUnderline);
    qzl::guardedConnect(dxBarFontNameCombo, &QFontComboBox::currentFontChanged, &m_context,
                        [this](const QFont &f) {
                            if (Active())
                                Active()->TextFont.setFamily(f.family());
                        });
    qzl::guardedConnect(dxBarFontSize, &QSpinBox::valueChanged, &m_context, [this](int v) {
        if (Active())
            Active()->TextFont.setPointSize(v);
    });
    qzl::guardedConnect(dxBarFontColor, &TColorCombo::colorChanged, &m_context, [this](const QColor &c) {
        if (Active())
            Active()->TextFontColor = c;
    });
    // A click into the text item starts the text tool.
    class ClickFilter : public QObject
    {
    public:
        ClickFilter(QObject *parent, QAction *a) : QObject(parent), m_action(a) {}
        // Any mouse press on the text field triggers the text tool. The press still reaches the
        // field, because false is returned.
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                m_action->trigger();
            return false;
        }
        QAction *m_action;
    };
    // The filter is a child of the text field and is deleted with it.
    dxBarFontTextEdit->installEventFilter(new ClickFilter(dxBarFontTextEdit, ActionMouseInteractTextTool));
}

void MainImageCommands::CreateImageWindows()
{
    // Creates the palette and the equalizer only while they do not exist, so repeated calls change
    // nothing once both are made.
    if (!m_palette) {
        // The palette receives the tool actions, the magic wand action and the callable from
        // m_parts that supplies the background colour.
        m_palette = new TFToolbar(m_parts.window, PaletteTools(), ActionMouseInteractSelectMagicWand,
                                  m_parts.backgroundColour);
        QObject::connect(m_palette, &TFToolbar::backgroundChosen, m_palette, [this](const QColor &colour) {
            SetActivePictureBackground(colour);
            emit backgroundColourChosen(colour);
        });
        // Showing the palette switches to the move tool.
        QObject::connect(m_palette, &TFToolbar::shown, m_palette, [this] { SelectMoveTool(); });
        // The palette's current swatch is announced once at creation, so the main window starts
        // with the same colour as the palette.
        emit backgroundColourChosen(m_palette->SwatchColor());
        m_windowHub->SetPalette(m_palette);
    }
    if (!m_equalizer)
        m_equalizer = new TFImageEqualizer(m_parts.window);
}

// ---- opening ----------------------------------------------------------------------------------------

TFImage *MainImageCommands::OpenImageWindow(const QString &fileName, bool isNew)
{
    // Builds one picture window from m_parts and the hub. Only an empty pending name takes a new
    // untitled name from m_parts; a window opened on a file takes none.
    auto create = [this](const QString &pending) {
        ImageWindowParts parts;
        parts.Owner = m_parts.window;
        parts.Workspace = m_parts.workspace;
        parts.Active = m_parts.active;
        parts.Hub = m_windowHub.get();
        if (pending.isEmpty())
            parts.UntitledName = m_parts.takeUntitledName();
        parts.Background = m_parts.backgroundColour();
        parts.Settings = m_parts.settings;
        parts.SaveActivePicture = [this] { ActionFileSave->trigger(); }; // as "Save" does
        auto *window = new TFImage(std::move(parts), pending);
        m_parts.workspace->addSubWindow(window);
        window->show();
        // Where the workspace put it, it may lie under the tool palette.
        window->KeepInWorkArea();
        // Making the window active also runs its FormActivate through the subWindowActivated
        // connection made in CreateActions.
        m_parts.workspace->setActiveSubWindow(window);
        return window;
    };
    // A file name, or an empty name with isNew false (as Resize's new picture uses), skips the New
    // dialog.
    if (!isNew)
        return create(fileName);

    // The dialog is deleted by hand on every path: the no-memory return, the normal end and,
    // through the catch and rethrow, any exception.
    auto *dialog = new TFNewImage(m_parts.window, m_parts.untitledName(), m_parts.backgroundColour());
    dialog->DefaultResolution = m_parts.maskBarResolution();
    TFImage *window = nullptr;
    try {
        dialog->Prepare();
        if (dialog->exec() == QDialog::Accepted) {
            const QColor background = dialog->BackgroundColor();
            // The dialog accepts only sizes within the limits; memory may still run short.
            QImage picture(std::max(1, RoundEven(dialog->DocumentWidthPixels())),
                           std::max(1, RoundEven(dialog->DocumentHeightPixels())), QImage::Format_ARGB32);
            // A null QImage means the allocation failed, with both sides passed through RoundEven
            // and floored at 1. The message then shows the sizes that were asked for, and no
            // window is made.
            if (picture.isNull()) {
                ws::MessageRequest box;
                box.Icon = QMessageBox::Warning;
                box.Text = resStr(ws::rsNewImageNoMemory)
                               .arg(RoundEven(dialog->DocumentWidthPixels()))
                               .arg(RoundEven(dialog->DocumentHeightPixels()));
                delete dialog;
                ws::MessageDlg(box);
                return nullptr;
            }
            picture.fill(background);
            window = create(QString());
            PictureDocument *d = window->Document;
            // setImage keeps the document's current alpha flag.
            d->setImage(picture, d->alphaEnabled());
            d->setDpi(dialog->DocumentResolution(), dialog->DocumentResolution());
            d->setBackground(background);
            emit backgroundColourChosen(background);
            window->FileName = dialog->DocumentName();
            window->FitWindowToPicture();
            window->Image->fit();
            window->FitPending = true;
            // The default colour space from the settings is applied to the new picture before its
            // caption is set.
            window->ApplyColorSpaceSetting(m_parts.settings().DefaultColorSpace);
            window->UpdateCaption();
        }
    } catch (...) {
        delete dialog;
        throw;
    }
    delete dialog;
    return window;
}

// Marks a reopened session file as an unsaved, untitled picture under a new display name. Save
// therefore goes through Save As, and closing the window asks about the changes.
void MainImageCommands::MarkRestored(TFImage *image, const QString &fileName)
{
    if (!image)
        return;
    image->Untitled = true;
    image->Modified = true;
    image->FileName = fileName;
    image->UpdateCaption();
}

// ---- pictures of an earlier session, the colour under the cursor ----------------------------------

bool MainImageCommands::CloseImageWindows()
{
    // Each picture asks about its changes; a Cancel keeps it, and with it the program. With more than
    // one changed picture the question also offers "No to All", which closes the rest unsaved.
    const QList<QMdiSubWindow *> windows = m_parts.workspace->subWindowList(QMdiArea::StackingOrder);
    QList<QPointer<TFImage>> changed;
    // QPointer, because a close may delete a picture before its flag pointer is cleared below.
    for (QMdiSubWindow *window : windows)
        if (auto *image = qobject_cast<TFImage *>(window); image && !image->isHidden() && image->Modified)
            changed << image;
    bool noToAll = false;
    // With only one changed picture, no shared flag is set, so no "No to All" is offered.
    if (changed.size() > 1)
        for (const QPointer<TFImage> &image : changed)
            image->NoToAll = &noToAll;
    bool closed = true;
    // StackingOrder lists the topmost window last, so walking it in reverse closes the front-most
    // window first. Hidden windows are skipped, as when counting changes.
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QPointer<QMdiSubWindow> window = *it;
        if (!window || window->isHidden())
            continue;
        // The first refusal stops the loop, and the windows further back stay open.
        if (!window->close()) {
            closed = false;
            break;
        }
    }
    // The flag lives in this frame, so it is detached from every picture still alive before
    // returning.
    for (const QPointer<TFImage> &image : changed)
        if (image)
            image->NoToAll = nullptr;
    return closed;
}

void MainImageCommands::DestroyImageWindows()
{
    // The pictures write into the main window when they go, so they go while it is whole.
    const QList<TFImage *> windows = m_parts.window->findChildren<TFImage *>();
    for (TFImage *window : windows)
        delete window;
    // The active picture is cleared only after all its windows are gone.
    m_parts.active->set(nullptr);
}

void MainImageCommands::RestoreSessionFiles()
{
    const QDir temp(qzl::tempDir());
    // Hidden and system files match too. The list is sorted by name, which sets the order in which
    // pictures are opened and numbered.
    const QStringList matches =
        temp.entryList({QStringLiteral("QZF*.jpg")}, QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
    // An empty file is what a transfer cut short left: no picture to offer. It goes, and so does a
    // file no decoder reads; the operator is told of both, and neither is offered at a later start.
    QStringList dropped; // the report's lines
    auto drop = [&](const QString &path, const QString &why) {
        QFile::remove(path);
        // A report line is the path alone, or "path (reason)" when a reason is given.
        dropped << (why.isEmpty() ? path : path + QStringLiteral(" (") + why + QLatin1Char(')'));
    };
    QStringList found;
    for (const QString &name : matches) {
        const QString path = temp.filePath(name);
        if (QFileInfo(path).size() == 0)
            drop(path, resStr(ws::rsDroppedEmpty));
        else
            found << name;
    }
    auto reportDropped = [&] {
        if (dropped.isEmpty())
            return;
        ws::MessageRequest report;
        report.Icon = QMessageBox::Warning;
        report.Text = resStr(ws::rsPreviousSessionUnreadable) + QLatin1Char('\n') + dropped.join(QLatin1Char('\n'));
        ws::MessageDlg(report);
    };
    // With nothing to offer, no question is asked, but dropped files are still reported.
    if (found.isEmpty()) {
        reportDropped();
        return;
    }
    ws::MessageRequest box;
    box.Icon = QMessageBox::Question;
    box.Text = resStr(ws::rsRestoreQuestion);
    box.Buttons = QMessageBox::Yes | QMessageBox::No;
    box.Default = QMessageBox::Yes;
    // A No leaves the readable files where they are, so they are offered again at the next start.
    if (ws::MessageDlg(box) != QMessageBox::Yes) {
        reportDropped();
        return;
    }
    int n = 0;
    for (const QString &name : found) {
        const QString path = temp.filePath(name);
        TFImage *window = nullptr;
        bool failed = false;
        QString reason;  // the picture layer's message, when it gave one
        try {
            window = OpenImageWindow(path, false);
            // A window whose document came out empty counts as a failed read, the same as an
            // exception.
            failed = window && window->Document && window->Document->isEmpty();
        } catch (const std::exception &e) {
            failed = true;
            reason = QString::fromUtf8(e.what());
        } catch (...) {
            failed = true;
        }
        // A failed window is deleted before its file is removed.
        if (window && failed)
            delete window;
        if (failed) {
            drop(path, reason);
            continue;
        }
        // n counts only restored pictures, so failed files leave no gaps: if the first and third
        // files are restored, they become 1 and 2.
        const QString restored = qzl::formatS(resStr(ws::rsRestoredN), {QString::number(++n)});
        MarkRestored(window, restored);
        // The file stays until the purge at a normal end, so that a second crash loses nothing.
    }
    reportDropped();
}

// Reads the screen pixel under the point first and falls back to grabbing the view. When no colour
// is found, nothing is shown.
void MainImageCommands::ShowPixelColour(QWidget *view, const QPoint &viewPos)
{
    QColor c;
    // With no view, the cursor position is used, and then there is no fallback.
    const QPoint global = view ? view->mapToGlobal(viewPos) : QCursor::pos();
    // Platforms without a readable screen give nothing or a blank picture: the view answers there.
    const QString platform = QGuiApplication::platformName();
    const bool screenReadable = platform != QLatin1String("offscreen") &&
                                platform != QLatin1String("minimal") &&
                                !platform.startsWith(QLatin1String("wayland"));
    if (QScreen *screen = screenReadable ? QGuiApplication::screenAt(global) : nullptr) {
        // grabWindow(0, ...) grabs from the whole screen with coordinates relative to that screen,
        // so the global point is shifted by the screen's top-left corner.
        const QImage pixel = screen
                                 ->grabWindow(0, global.x() - screen->geometry().x(),
                                              global.y() - screen->geometry().y(), 1, 1)
                                 .toImage();
        if (!pixel.isNull() && pixel.width() >= 1 && pixel.height() >= 1)
            c = pixel.pixelColor(0, 0);
    }
    if (!c.isValid() && view) {
        // The view's own rendering of the pixel serves where the screen cannot be read or gave no
        // colour.
        const QImage pixel = view->grab(QRect(viewPos, QSize(1, 1))).toImage();
        if (!pixel.isNull())
            c = pixel.pixelColor(0, 0);
    }
    if (!c.isValid())
        return;
    // Packs red into the low byte, green into the next and blue above, the layout PixelColourText
    // unpacks: (255, 128, 0) gives 0x0080FF.
    emit colourTextShown(
        PixelColourText(quint32(c.red()) | quint32(c.green()) << 8 | quint32(c.blue()) << 16));
}

// ---- action states, tools ----------------------------------------------------------------------------

void MainImageCommands::ActionListUpdate()
{
    // has is false with no picture or no document, and every later use of image or d is guarded by
    // it.
    TFImage *image = Active();
    PictureDocument *d = image ? image->Document : nullptr;
    const bool has = d != nullptr;
    // Actions created elsewhere on the main window are looked up by name, and each is skipped when
    // absent.
    auto named = [this](const char *name) {
        return m_parts.window->findChild<QAction *>(QLatin1String(name));
    };
    // Bar items are widgets and menu items are actions, so enable handles both.
    auto enable = [](QObject *o, bool on) {
        if (auto *a = qobject_cast<QAction *>(o))
            a->setEnabled(on);
        else if (auto *w = qobject_cast<QWidget *>(o))
            w->setEnabled(on);
    };
    // While Send To is offered, Save, Save As and Save Selection As are hidden, though their
    // enabled states are still kept up to date.
    const bool sendTo = m_parts.sendToOffered();
    for (QAction *a :
         {ActionFileClose, ActionFilePrint, ActionFilePrintPreview, ActionFilePrinterSetup, ActionFileSaveAs})
        a->setEnabled(has);
    // Only a document with a file of its own has a saved version to go back to.
    ActionFileRevert->setEnabled(has && !image->Untitled && QFileInfo(image->FileName).isFile());
    ActionFileSaveAs->setVisible(!sendTo);
    ActionFileSaveSelectionAs->setEnabled(has && !d->selection().isEmpty());
    if (QAction *toCat = named("ActionFileSaveToCat"))
        toCat->setEnabled(has && m_parts.catalogueReady());
    ActionFileSaveSelectionAs->setVisible(!sendTo);
    ActionFileProperties->setEnabled(has);
    ActionEditUndo->setEnabled(has && d->canUndo());
    ActionEditRedo->setEnabled(has && d->canRedo());
    // Cut, Copy and Delete share one rule: a selection, or a current layer above the base.
    const bool cut = has && (!d->selection().isEmpty() || d->currentLayer() > 0);
    ActionEditCut->setEnabled(cut);
    ActionEditCopy->setEnabled(cut);
    // Paste depends only on whether the clipboard watcher reports a bitmap.
    ActionEditPaste->setEnabled(has && qzl::imaging::ClipboardWatcher::instance().hasBitmap());
    ActionEditDelete->setEnabled(cut);
    for (QObject *o : std::initializer_list<QObject *>{ActionEditSelectAll,
                                                       ActionEditDeselect,
                                                       ActionImageSelectInverse,
                                                       ActionImageCropSelection,
                                                       ActionViewZoomIn,
                                                       ActionViewZoomOut,
                                                       ActionViewZoomFit,
                                                       dxBarComboViewZoom,
                                                       ActionImageResize,
                                                       ActionImageEqualize,
                                                       ActionImageFilters,
                                                       ActionImageWhiteBalance,
                                                       dxBarSpinEditImageContrast,
                                                       dxBarSpinEditImageBrightness,
                                                       ActionImageModeRGB,
                                                       ActionImageModeGRAYLEV,
                                                       ActionImageModeYCbCr,
                                                       ActionImageModeCMYK,
                                                       ActionImageModeYCbCrK,
                                                       ActionImageRotCW,
                                                       ActionImageRotCCW,
                                                       ActionImageFlipHor,
                                                       ActionImageFlipVert,
                                                       dxBarColorComboTransparencyBaseColor,
                                                       dxBarSpinEditTransparencyTolerance,
                                                       dxBarButtonApply,
                                                       dxBarSpinEditBlending,
                                                       dxBarSpinEditShadowRadius,
                                                       dxBarSpinEditShadowHoriz,
                                                       dxBarSpinEditShadowVert,
                                                       dxBarColorComboShadowColor,
                                                       dxBarSpinEditShadowIntensity,
                                                       dxBarButtonShadowApply})
        enable(o, has);
    if (QAction *maskLock = named("ActionMaskLock"))
        maskLock->setEnabled(has);
    // The camera actions follow whether the camera release is open, whatever the picture.
    for (const char *name : {"ActionCameraGetPicture", "ActionCameraViewFinder", "ActionCameraSetTime",
                             "ActionCameraSetOwnerName", "ActionCameraLockAF", "ActionCameraSetCfg",
                             "ActionCameraGetCfg", "ActionCameraCalibration"})
        if (QAction *a = named(name))
            a->setEnabled(m_parts.cameraReleaseOpen());
    // The connect action's text switches between start and stop.
    if (QAction *connect = named("ActionCameraConnect"))
        connect->setText(resStr(m_parts.cameraReleaseOpen() ? ws::rsStopCamera : ws::rsStartCamera));
    QAction *lockAf = named("ActionCameraLockAF");
    if (lockAf)
        lockAf->setText(resStr(m_parts.cameraAfLocked() ? ws::rsUnlockAF : ws::rsLockAF));
    // The scan dialog follows the Acquire action's enabled state as it stands when this runs.
    if (QAction *scan = named("ActionScannerShowScanDialog"))
        if (QAction *acquire = named("ActionScannerAcquire"))
            scan->setEnabled(acquire->isEnabled());
    for (const char *name : {"ActionCatModels", "ActionCatPageSettings", "ActionCatPrint", "ActionCatSetup"})
        if (QAction *a = named(name))
            a->setEnabled(m_parts.catalogueReady());
    for (QObject *o : std::initializer_list<QObject *>{dxBarFontNameCombo, dxBarFontSize, dxBarFontTextEdit,
                                                       dxBarFontColor, ActionFontBold, ActionFontItalic,
                                                       ActionFontUnderline})
        enable(o, has);
    // Mirrors the AF lock: checkable, checked while locked, and enabled only while Lock AF exists
    // and is enabled.
    if (QAction *locked = named("ActionCameraAFLocked")) {
        locked->setEnabled(lockAf && lockAf->isEnabled());
        locked->setCheckable(true);
        locked->setChecked(m_parts.cameraAfLocked());
    }
    // "Save" and the Save As dialog's name.
    ActionFileSave->setEnabled(has && image->Modified);
    ActionFileSave->setVisible(!sendTo);
    // The Save As name follows the active picture on each refresh, except while Save's PNG route
    // holds its preset name.
    if (has && !ActionFileSaveAs->property("KeepFileName").toBool())
        ActionFileSaveAs->setProperty("FileName", image->FileName);
}

bool MainImageCommands::IsMagicWandTool(const QAction *action) const
{
    return action == ActionMouseInteractSelectMagicWand;
}

void MainImageCommands::CropActivePicture()
{
    // States are refreshed first so that the crop action is enabled for the current picture;
    // trigger does nothing on a disabled action.
    ActionListUpdate();
    ActionImageCropSelection->trigger();
}

void MainImageCommands::WhiteBalanceActivePicture()
{
    // Goes through the action, which does nothing while it is disabled, for example with no
    // picture.
    ActionImageWhiteBalance->trigger();
}

void MainImageCommands::FitActivePicture()
{
    ActionViewZoomFit->trigger();
}

void MainImageCommands::SelectRectangleTool()
{
    if (ActionMouseInteractSelect->isEnabled())
        ActionMouseInteractSelect->trigger();
}

TFToolbar *MainImageCommands::Palette() const
{
    return m_palette.data();
}

TFImageEqualizer *MainImageCommands::Equalizer() const
{
    return m_equalizer.data();
}

int MainImageCommands::CurrentInteraction() const
{
    // The hub holds the current tool's interaction, cursor and action together; these three
    // getters read from it.
    return m_windowHub->Tool().Interaction;
}

QCursor MainImageCommands::CurrentToolCursor() const
{
    return m_windowHub->Tool().Cursor;
}

QAction *MainImageCommands::CurrentTool() const
{
    return m_windowHub->Tool().Action;
}

// Unpacks red, green and blue from the low, middle and high bytes, so 0x0080FF gives "R: 255  G:
// 128  B: 0".
QString MainImageCommands::PixelColourText(quint32 colour)
{
    return QStringLiteral("R: %1  G: %2  B: %3")
        .arg(colour & 0xFF)
        .arg((colour >> 8) & 0xFF)
        .arg((colour >> 16) & 0xFF);
}

void MainImageCommands::SyncToolPalette(QAction *action)
{
    m_windowHub->SyncToolPalette(action);
}

// ---- clipboard, transparency, blending ---------------------------------------------------------------

void MainImageCommands::CopyLayerToClipboard(const QImage &layer)
{
    // Without a document the clipboard gets 72 DPI both ways; a layer is always copied with alpha
    // on.
    PictureDocument *d = Active() ? Active()->Document : nullptr;
    qzl::imaging::copyPictureToClipboard(layer, d ? d->viewDpiX() : 72, d ? d->viewDpiY() : 72, true);
}

// Makes pixels near the base colour transparent on the active picture, but only for pictures with
// 8 bits per sample or four samples per pixel. Other pictures only get the status line set to no
// transparency.
void MainImageCommands::ApplyTransparency()
{
    TFImage *image = Active();
    if (!image)
        return;
    BusyCursor busy;
    // Stays false when the picture format is not handled or the tolerance rounds to 0, and
    // HasTransparency follows it.
    bool applied = false;
    PictureDocument *d = image->Document;
    if (d->io().bitsPerSample == 8 || d->io().samplesPerPixel == 4) {
        // Repaints are off while working and are turned back on on both the normal and the
        // throwing path.
        image->Image->setUpdatesEnabled(false);
        try {
            // One Apply is one undo step: the step is saved here and the two operations below add none.
            if (d->autoUndo)
                d->saveUndo();
            const bool autoUndo = d->autoUndo;
            d->autoUndo = false;
            // Restores autoUndo on every way out of the try block, including a throw.
            const auto restoreAutoUndo = qScopeGuard([d, autoUndo] { d->autoUndo = autoUndo; });
            if (!d->alphaEnabled())
                d->setAlphaEnabled(true);
            // Every pixel is made opaque first, so an earlier Apply with another colour or
            // tolerance leaves no trace.
            d->proc().setAllAlphaOpaque();
            // Percent to a channel distance: 10 percent gives 25.5 before RoundEven. A tolerance
            // of 0 gives 0 and stops after the opaque reset.
            const int t = RoundEven(dxBarSpinEditTransparencyTolerance->value() * 255 / 100);
            if (t > 0) {
                const QColor base = dxBarColorComboTransparencyBaseColor->Color();
                const int r = base.red(), g = base.green(), b = base.blue();
                // m is the mean of the base colour's channels. Above 178 the range reaches down
                // from the colour, otherwise up from it, so white with t = 26 gives 229..255 in
                // each channel, and black gives 0..26.
                const int m = RoundEven((r + g + b) / 3.0);
                // The bounds stop at 0 and 255: a wrapped bound would leave an empty range.
                auto clamp = [](int v) { return qBound(0, v, 255); };
                QRgb low, high;
                if (m > 178) {
                    low = qRgb(clamp(r - t), clamp(g - t), clamp(b - t));
                    high = qRgb(r, g, b);
                } else {
                    low = qRgb(r, g, b);
                    high = qRgb(clamp(r + t), clamp(g + t), clamp(b + t));
                }
                // The low and high colours go to alphaInRange exactly as computed above.
                d->proc().alphaInRange(low, high);
                applied = true;
            }
        } catch (...) {
            image->Image->setUpdatesEnabled(true);
            throw;
        }
        image->Image->setUpdatesEnabled(true);
    }
    // The status text and HasTransparency are set on every path that reaches here, including the
    // unhandled format.
    dxBarStaticTransparencyStatus->setText(
        resStr(applied ? ws::rsTransparencyApplied : ws::rsNoTransparency));
    image->HasTransparency = applied;
}

void MainImageCommands::ApplyBlending()
{
    TFImage *image = Active();
    if (!image)
        return;
    PictureDocument *d = image->Document;
    const double value = dxBarSpinEditBlending->value();
    // A blending of 0 only turns alpha off and puts Modified back as it was before.
    const bool modified = image->Modified;
    d->setAlphaEnabled(value > 0);
    if (!(value > 0)) {
        image->Modified = modified;
        return;
    }
    // Percent to alpha, inverted: 0 percent would be 255 and 100 percent gives 0; 40 percent gives
    // 255 minus RoundEven of 102.
    const int alpha = 255 - RoundEven(value * 255 / 100);
    // The whole picture gets this one alpha value.
    d->proc().fillAlpha(alpha);
    image->Image->viewport()->update();
    image->Modified = true;
}

// ---- settings of the tool bars -----------------------------------------------------------------------

void MainImageCommands::ApplyImageToolValues(const ImageToolValues &v)
{
    // Without a palette, the magic wand tolerance is left unset.
    if (auto *palette = qobject_cast<TFToolbar *>(m_palette.data()))
        palette->SetMagicWandTolerance(v.MagicWandTolerance);
    // Colours are stored as integers with red in the low byte, green next and blue above, so
    // 0x00FF00 gives pure green.
    auto colour = [](int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    // Blocking the blending box keeps its valueChanged handler from applying blending to the
    // active picture while settings load.
    const QSignalBlocker b1(dxBarSpinEditBlending);
    dxBarColorComboTransparencyBaseColor->SetColor(colour(v.TransparencyBaseColor));
    dxBarSpinEditTransparencyTolerance->setValue(v.TransparencyTolerance);
    dxBarSpinEditBlending->setValue(v.Blending);
    dxBarSpinEditShadowRadius->setValue(v.ShadowRadius);
    dxBarSpinEditShadowHoriz->setValue(v.ShadowHorizontal);
    dxBarSpinEditShadowVert->setValue(v.ShadowVertical);
    dxBarColorComboShadowColor->SetColor(colour(v.ShadowColor));
    dxBarSpinEditShadowIntensity->setValue(v.ShadowIntensity);
}

void MainImageCommands::ReadImageToolValues(ImageToolValues &v) const
{
    if (auto *palette = qobject_cast<TFToolbar *>(m_palette.data()))
        v.MagicWandTolerance = palette->GetMagicWandTolerance();
    // The reverse of the packing in ApplyImageToolValues, so a round trip keeps each colour's red,
    // green and blue.
    auto value = [](const QColor &c) { return c.red() | c.green() << 8 | c.blue() << 16; };
    v.TransparencyBaseColor = value(dxBarColorComboTransparencyBaseColor->Color());
    v.TransparencyTolerance = dxBarSpinEditTransparencyTolerance->value();
    v.Blending = dxBarSpinEditBlending->value();
    v.ShadowRadius = dxBarSpinEditShadowRadius->value();
    v.ShadowHorizontal = dxBarSpinEditShadowHoriz->value();
    v.ShadowVertical = dxBarSpinEditShadowVert->value();
    v.ShadowColor = value(dxBarColorComboShadowColor->Color());
    v.ShadowIntensity = dxBarSpinEditShadowIntensity->value();
}

int MainImageCommands::SaveDpiSetting() const
{
    return m_parts.settings().RequiredResampleDpi();
}

// ---- what the active window shows in the bars ---------------------------------------------------------

void MainImageCommands::ShowZoom(const QString &text)
{
    // Showing the zoom is no typed zoom: the text must not zoom the view again.
    if (!dxBarComboViewZoom)
        return;
    const QSignalBlocker block(dxBarComboViewZoom);
    dxBarComboViewZoom->setEditText(text);
}

void MainImageCommands::ShowTextStyle(const QFont &font, const QColor &colour)
{
    if (!dxBarFontNameCombo)
        return;
    // The name, size and colour widgets are blocked so that showing a style does not write it back
    // into TextFont. The style actions need no blocking, since setChecked does not emit triggered.
    const QSignalBlocker b1(dxBarFontNameCombo), b2(dxBarFontSize), b3(dxBarFontColor);
    dxBarFontNameCombo->setCurrentFont(font);
    dxBarFontSize->setValue(font.pointSize());
    dxBarFontColor->SetColor(colour);
    ActionFontBold->setChecked(font.bold());
    ActionFontItalic->setChecked(font.italic());
    ActionFontUnderline->setChecked(font.underline());
}

void MainImageCommands::ApplyColourModeAction(int index)
{
    QAction *actions[] = {ActionImageModeRGB, ActionImageModeGRAYLEV, ActionImageModeYCbCr,
                          ActionImageModeCMYK, ActionImageModeYCbCrK};
    // Out-of-range indices and missing actions are ignored; index 2 is the hidden YCbCr action.
    if (index >= 0 && index < 5 && actions[index])
        actions[index]->trigger();
}

void MainImageCommands::SelectMoveTool()
{
    // The action is null until CreateToolActions has run, and then nothing happens.
    if (ActionMouseInteractSelectNone)
        ActionMouseInteractSelectNone->trigger();
}

void MainImageCommands::SetActivePictureBackground(const QColor &colour)
{
    if (TFImage *image = Active())
        image->Document->setBackground(colour);
}

void MainImageCommands::EndActiveText(bool apply)
{
    if (TFImage *image = Active()) {
        if (apply)
            image->ApplyText();
        else
            image->DiscardText();
    }
}

QList<QAction *> MainImageCommands::PaletteTools() const
{
    // The palette's order: the seven mouse tools, then Fit, then Text.
    return {ActionMouseInteractSelectNone,    ActionMouseInteractSelect,
            ActionMouseInteractSelectCircle,  ActionMouseInteractSelectMagicWand,
            ActionMouseInteractSelectPolygon, ActionMouseInteractSelectLasso,
            ActionMouseInteractZoom,          ActionViewZoomFit,
            ActionMouseInteractTextTool};
}

// ---- metadata, DPI, Send To, printing ----------------------------------------------------------------

void MainImageCommands::SetImageMetadata(TFImage *image)
{
    // image must not be null, since it is dereferenced.
    SetImageMetadata(*image->Document);
}

void MainImageCommands::SetImageMetadata(PictureDocument &document)
{
    SetPictureMetadata(document);
}

void MainImageCommands::SetImageDpi(TFImage *image, int dpi)
{
    // Logs first, then gives both axes the same dpi.
    emit logLine(QStringLiteral("  Sets DPI"));
    image->Document->setDpi(dpi, dpi);
}

void MainImageCommands::WriteSendToPicture(const QString &fileName)
{
    TFImage *image = Active();
    // Throws when no picture is active; the localised message is converted to UTF-8 for the
    // exception.
    if (!image)
        throw std::runtime_error(resStr(ws::rsNoPictureToSend).toStdString());
    PictureDocument *d = image->Document;
    const SettingsCore &settings = m_parts.settings();
    // With automatic resampling, the target is the configured DPI, or 96 when none is set; without
    // it, 0 is passed.
    const int target = settings.AutoResample ? settings.ResampleDpi().value_or(96) : 0;
    // Written from a copy, cropped to the selection: the window keeps its picture, resolution and
    // undo and redo steps.
    SetImageMetadata(image);
    // The metadata is set on the window's own document before the output copy is taken. An empty
    // rectangle stands for no selection, and the picture is always written as JPEG.
    qzl::imaging::writePicture(
        fileName,
        image->OutputPicture(true, target,
                             d->selection().isEmpty() ? QRect() : d->selection().boundingRect()),
        qzl::imaging::PictureFormat::Jpeg);
}

qzl::report::PreparedReport MainImageCommands::PrintImageReport()
{
    // Needs an active picture, which both print handlers check before calling. The row used is the
    // one PrepareImagePrint last stored.
    qzl::report::PreparedReport report = MakePrintImageReport(LastPrintImageRow(), *Active()->Document);
    // Its print job goes by the picture's name, as the window shows it ("Untitled-1" before a save).
    report.title = QFileInfo(Active()->FileName).fileName();
    return report;
}

void MainImageCommands::PrepareImagePrint()
{
    if (!Active())
        return;
    BusyCursor busy;
    // The row is built from the active picture's document and stored as the last row, which
    // PrintImageReport and Printer Setup read.
    SetLastPrintImageRow(MakePrintImageRow(*Active()->Document));
}
