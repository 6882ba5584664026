// The main window's image side: opening image windows, the document, editing, view, colour-mode and
// tool actions with their states, the image tool bars, saving, "Send To" and printing.
#include "workstation/widgets/UMain.h"

#include "catalogue/printing/UPrintEngine.h"
#include "foundation/Globals.h"
#include "foundation/Guard.h"
#include "foundation/ResStr.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/widgets/FiltersDialog.h"
#include "platform/imaging/widgets/ImageClipboard.h"
#include "platform/imaging/widgets/ImageView.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/widgets/ReportPrinting.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/SettingsCore.h"
#include "workstation/widgets/UImage.h"
#include "workstation/widgets/UImageBars.h"
#include "workstation/widgets/UImageEqualizer.h"
#include "workstation/widgets/UImagePrint.h"
#include "workstation/widgets/UImageProperties.h"
#include "workstation/widgets/UImageResize.h"
#include "workstation/UImageStrings.h"
#include "workstation/widgets/UNewImage.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/UToolbar.h"
#include "workstation/WorkstationStrings.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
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
    // Qt keeps override cursors on a stack, so each construction pushes one wait cursor and the
    // destructor pops exactly that one; nested busy scopes therefore unwind in order.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// Returns true only when the user picks Yes. No, Cancel or closing the box all give false. Yes is
// the default button, so Enter confirms.
bool Ask(const QString &text, QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No)
{
    ws::MessageRequest box;
    box.Icon = QMessageBox::Question;
    box.Text = text;
    box.Buttons = buttons;
    box.Default = QMessageBox::Yes;
    return ws::MessageDlg(box) == QMessageBox::Yes;
}

// Keeps the folder only when the name has a slash, so a bare name gets no "./" in front.
// completeBaseName drops only the last suffix: "shots/a.b.jpg" with ".png" gives "shots/a.b.png",
// and "pic.jpg" gives "pic.png".
QString WithExtension(const QString &fileName, const QString &extension)
{
    const QFileInfo info(fileName);
    const QString folder = fileName.contains(QLatin1Char('/')) ? info.path() + QLatin1Char('/') : QString();
    return folder + info.completeBaseName() + extension;
}

// Returns the part up to and including the last slash: "a/b/c.jpg" gives "a/b/". With no slash,
// lastIndexOf gives -1 and left(0) returns an empty string.
QString FolderOf(const QString &fileName)
{
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    return fileName.left(slash + 1);
}

// The range is set before the value. A QDoubleSpinBox starts with a range of 0 to 99.99, so a
// value of 100 set first would be clamped.
QDoubleSpinBox *Spin(QWidget *parent, const char *name, double value, double min, double max,
                     const QString &prefix = QString())
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(min, max);
    box->setDecimals(2);
    box->setValue(value);
    box->setPrefix(prefix);
    // A value being typed counts at once; an emptied text counts as 0.
    box->setKeyboardTracking(true);
    // When the inner line edit is found, the prefix and suffix are stripped before the emptiness
    // test. With the prefix "%", a text of just "%" leaves nothing, so the box is set to 0, but
    // only when 0 lies inside its range.
    if (auto *edit = box->findChild<QLineEdit *>())
        QObject::connect(edit, &QLineEdit::textChanged, box, [box](const QString &text) {
            QString clean = text;
            clean.remove(box->prefix()).remove(box->suffix());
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
    // Parented to the main window, so it is deleted with it. It is installed on the application,
    // so it sees events for every object.
    explicit PictureUndoKeys(TFMainQZL *main) : QObject(main), m_main(main) {}

    // Qt sends ShortcutOverride before matching shortcuts; a widget that accepts it keeps the key
    // for its own typing. This filter steps in only when an image window is active, the focused
    // widget is in the main window, and it is a spin box or a child of one (the line edit inside).
    // For example, with focus in the Contrast box's text, Ctrl+Z is ignored here, returns true so
    // the spin box never sees it, and ActionEditUndo fires.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ShortcutOverride || !m_main->ActiveImage)
            return false;
        auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != m_main)
            return false;
        if (!qobject_cast<QAbstractSpinBox *>(widget) &&
            !qobject_cast<QAbstractSpinBox *>(widget->parentWidget()))
            return false;
        const QKeySequence key(static_cast<QKeyEvent *>(event)->keyCombination());
        if (key != m_main->ActionEditUndo->shortcut() && key != m_main->ActionEditRedo->shortcut())
            return false;
        // Not taken by the widget: the shortcut goes to the action.
        event->ignore();
        return true;
    }

private:
    TFMainQZL *m_main;
};

} // namespace

// ---- creation ----------------------------------------------------------------------------------------

void TFMainQZL::CreateImageActions()
{
    // Creates the action owned by the main window and gives it an object name; ActionListUpdate's
    // findChild lookups go by such names. It returns the action so callers can chain calls such as
    // setCheckable.
    auto action = [this](QAction *&target, const char *name, const QString &caption,
                         const char *shortcut = nullptr) {
        target = new QAction(caption, this);
        target->setObjectName(QLatin1String(name));
        if (shortcut)
            target->setShortcut(QKeySequence(QLatin1String(shortcut)));
        return target;
    };
    action(ActionFileNew, "ActionFileNew", QStringLiteral("New"), "Ctrl+N");
    action(ActionFileClose, "ActionFileClose", QStringLiteral("&Close"));
    action(ActionFileRevert, "ActionFileRevert", QStringLiteral("Revert"));
    action(ActionFileSave, "ActionFileSave", QStringLiteral("Save"), "Ctrl+S");
    action(ActionFileSaveAs, "ActionFileSaveAs", QStringLiteral("Save As"), "Ctrl+Alt+S");
    ActionFileSaveAs->setToolTip(QStringLiteral("Save Picture"));
    ActionFileSaveAs->setProperty("DefaultExt", QStringLiteral("*.jpg"));
    action(ActionFileSaveSelectionAs, "ActionFileSaveSelectionAs", QStringLiteral("Save Selection As"),
           "Ctrl+Q");
    action(ActionFileProperties, "ActionFileProperties", QStringLiteral("Properties"));
    action(ActionFilePrintPreview, "ActionFilePrintPreview", QStringLiteral("Preview"));
    action(ActionFilePrint, "ActionFilePrint", QStringLiteral("Print"));
    action(ActionFilePrinterSetup, "ActionFilePrinterSetup", QStringLiteral("Printer Setup"));
    action(ActionEditUndo, "ActionEditUndo", QStringLiteral("&Undo"), "Ctrl+Z");
    action(ActionEditRedo, "ActionEditRedo", QStringLiteral("Redo"), "Ctrl+Y");
    // Installed only after the Undo and Redo actions exist, because the filter reads their
    // shortcuts on every ShortcutOverride event.
    qApp->installEventFilter(new PictureUndoKeys(this));
    action(ActionEditCut, "ActionEditCut", QStringLiteral("Cu&t"), "Ctrl+X");
    action(ActionEditCopy, "ActionEditCopy", QStringLiteral("&Copy"), "Ctrl+C");
    action(ActionEditPaste, "ActionEditPaste", QStringLiteral("&Paste"), "Ctrl+V");
    action(ActionEditDelete, "ActionEditDelete", QStringLiteral("&Delete"), "Del");
    action(ActionEditSelectAll, "ActionEditSelectAll", QStringLiteral("Select &All"), "Ctrl+A");
    action(ActionEditDeselect, "ActionEditDeselect", QStringLiteral("Deselect"), "Ctrl+D");
    action(ActionImageSelectInverse, "ActionImageSelectInverse", QStringLiteral("Select Inverse"), "Ctrl+I");
    action(ActionImageCropSelection, "ActionImageCropSelection", QStringLiteral("Crop Selection"), "Ctrl+R");
    action(ActionImageResize, "ActionImageResize", QStringLiteral("Image Resize"));
    action(ActionImageEqualize, "ActionImageEqualize", QStringLiteral("&Equalize"), "Ctrl+E");
    action(ActionImageFilters, "ActionImageFilters", QStringLiteral("Filters"));
    action(ActionImageWhiteBalance, "ActionImageWhiteBalance", QStringLiteral("&White Background"));
    action(ActionImageModeRGB, "ActionImageModeRGB", QStringLiteral("RGB"));
    action(ActionImageModeGRAYLEV, "ActionImageModeGRAYLEV", QStringLiteral("Gray Level"));
    action(ActionImageModeYCbCr, "ActionImageModeYCbCr", QStringLiteral("YCbCr"));
    // The YCbCr action stays hidden; its handler passes the same mode value as RGB.
    ActionImageModeYCbCr->setVisible(false);
    action(ActionImageModeCMYK, "ActionImageModeCMYK", QStringLiteral("CMYK"));
    action(ActionImageModeYCbCrK, "ActionImageModeYCbCrK", QStringLiteral("YCbCrK"));
    action(ActionImageFlipHor, "ActionImageFlipHor", QStringLiteral("Flip Horizontal"));
    action(ActionImageFlipVert, "ActionImageFlipVert", QStringLiteral("Flip Vertical"));
    action(ActionImageRotCW, "ActionImageRotCW", QStringLiteral("Rotate Clockwise"));
    action(ActionImageRotCCW, "ActionImageRotCCW", QStringLiteral("Rotate Counter Clockwise"));
    action(ActionViewZoomIn, "ActionViewZoomIn", QStringLiteral("Zoom &In"));
    action(ActionViewZoomOut, "ActionViewZoomOut", QStringLiteral("Zoom &Out"));
    action(ActionViewZoomFit, "ActionViewZoomFit", QString());
    ActionViewZoomFit->setIconText(QStringLiteral("Fit"));
    action(ActionMouseInteractSelectNone, "ActionMouseInteractSelectNone", QStringLiteral("Move"));
    action(ActionMouseInteractSelect, "ActionMouseInteractSelect", QStringLiteral("Select"));
    action(ActionMouseInteractSelectCircle, "ActionMouseInteractSelectCircle", QStringLiteral("Ellipse"));
    action(ActionMouseInteractSelectMagicWand, "ActionMouseInteractSelectMagicWand", QStringLiteral("Wand"));
    action(ActionMouseInteractSelectPolygon, "ActionMouseInteractSelectPolygon", QStringLiteral("Polygon"));
    action(ActionMouseInteractSelectLasso, "ActionMouseInteractSelectLasso", QStringLiteral("Lasso"));
    action(ActionMouseInteractZoom, "ActionMouseInteractZoom", QStringLiteral("Zoom"));
    action(ActionMouseInteractTextTool, "ActionMouseInteractTextTool", QStringLiteral("Text"));
    // All eight mouse-tool actions carry the same Category property value, which marks them as one
    // group.
    for (QAction *a :
         {ActionMouseInteractSelectNone, ActionMouseInteractSelect, ActionMouseInteractSelectCircle,
          ActionMouseInteractSelectMagicWand, ActionMouseInteractSelectPolygon,
          ActionMouseInteractSelectLasso, ActionMouseInteractZoom, ActionMouseInteractTextTool})
        a->setProperty("Category", QStringLiteral("ImageMouseInteract"));
    // The checked state these toggles keep is what the fontStyle handlers read and copy into the
    // active window's text font.
    action(ActionFontBold, "ActionFontBold", QStringLiteral("Bold"))->setCheckable(true);
    action(ActionFontItalic, "ActionFontItalic", QStringLiteral("Italic"))->setCheckable(true);
    action(ActionFontUnderline, "ActionFontUnderline", QStringLiteral("Underline"))->setCheckable(true);
    action(dxBarButtonApply, "dxBarButtonApply", QStringLiteral("Apply"));
    action(dxBarButtonShadowApply, "dxBarButtonShadowApply", QStringLiteral("Apply"));

    // Handlers: each works on the active image window.
    auto on = [this](QAction *a, auto handler) {
        qzl::guardedConnect(a, &QAction::triggered, this, handler);
    };
    // Reads ActiveImage on each call, so a handler works on whatever window is active when it
    // fires, not when it was connected. It returns null when no image window is open.
    auto doc = [this]() -> PictureDocument * { return ActiveImage ? ActiveImage->Document : nullptr; };

    on(ActionFileNew, [this] { OpenImageWindow(QString(), true); });
    // A cancelled dialog goes to ActionFileOpenCancel and leaves the status text and folders
    // untouched. A chosen file sets SaveDialogDir to its folder, so the next Save As starts there.
    on(ActionFileOpen, [this] {
        const QString file =
            QFileDialog::getOpenFileName(this, QString(), OpenDialogDir, qzl::imaging::openFilter(), nullptr,
                                         QFileDialog::DontUseNativeDialog);
        if (file.isEmpty()) {
            ActionFileOpenCancel();
            return;
        }
        SetStatusText(resStr(ws::rsImageFromFile));
        OpenImageWindow(file, false);
        SaveDialogDir = FolderOf(file);
    });
    on(ActionFileClose, [this] {
        if (!ActiveImage)
            return;
        // When the picture is modified and the user declines, the window stays open; an unmodified
        // picture closes without asking.
        if (ActiveImage->Modified && !Ask(QStringLiteral("Image is not saved.\r\nContinue?")))
            return;
        ActiveImage->close();
    });
    on(ActionFileRevert, [this] {
        // Reloads from the window's own file name; ActionListUpdate enables this only for a titled
        // window whose file exists.
        if (ActiveImage && Ask(QStringLiteral("Revert to previously saved version?")))
            ActiveImage->LoadFromFile(ActiveImage->FileName);
    });
    // The transparency notice comes first. An untitled picture always goes through Save As, as PNG
    // when transparent. A titled one is written in place unless it is transparent with an
    // extension outside .png, .tga, .gif and .tif. So "pic.jpg" with transparency is offered as
    // "pic.png", while "pic.PNG" is lowercased and saved directly.
    on(ActionFileSave, [this] {
        TFImage *image = ActiveImage;
        if (!image)
            return;
        if (image->HasTransparency) {
            ws::MessageRequest box;
            box.Icon = QMessageBox::Information;
            box.Text = QStringLiteral(
                "The image has transparency.\n\r\n\rIf you want to preserve it please save the "
                "file with PNG, GIF, TIF or TGA extension, which support transparency.");
            ws::MessageDlg(box);
        }
        // KeepFileName stops the Save As handler from overwriting the suggested ".png" name with
        // the window's file name. Save As is enabled first because QAction::trigger does nothing
        // on a disabled action.
        auto saveAsPng = [this, image] {
            ActionFileSaveAs->setProperty("DefaultExt", QStringLiteral("*.png"));
            ActionFileSaveAs->setProperty("FileName", WithExtension(image->FileName, QStringLiteral(".png")));
            ActionFileSaveAs->setProperty("KeepFileName", true);
            ActionFileSaveAs->setEnabled(true);
            ActionFileSaveAs->trigger();
        };
        if (image->Untitled) {
            if (image->HasTransparency)
                saveAsPng();
            else {
                ActionFileSaveAs->setEnabled(true);
                ActionFileSaveAs->trigger();
            }
            return;
        }
        const QString ext = QLatin1Char('.') + QFileInfo(image->FileName).suffix().toLower();
        if (!image->HasTransparency || ext == QLatin1String(".png") || ext == QLatin1String(".tga") ||
            ext == QLatin1String(".gif") || ext == QLatin1String(".tif"))
            image->SaveImage(image->FileName);
        else
            saveAsPng();
    });
    // KeepFileName is read and reset on every run, so a suggested name lasts for one dialog only.
    // DefaultExt "*.jpg" becomes the default suffix "jpg" once "*." is removed.
    on(ActionFileSaveAs, [this] {
        TFImage *image = ActiveImage;
        if (!image)
            return;
        if (!ActionFileSaveAs->property("KeepFileName").toBool())
            ActionFileSaveAs->setProperty("FileName", image->FileName);
        ActionFileSaveAs->setProperty("KeepFileName", false);
        QFileDialog dialog(this, QString(), SaveDialogDir, qzl::imaging::saveFilter());
        dialog.setObjectName(QStringLiteral("SaveDialog"));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(
            ActionFileSaveAs->property("DefaultExt").toString().remove(QStringLiteral("*.")));
        const QString name = ActionFileSaveAs->property("FileName").toString();
        if (!name.isEmpty())
            dialog.selectFile(name);
        // A cancelled dialog or no chosen file leaves the picture unsaved and the folders
        // unchanged.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        image->SaveImage(dialog.selectedFiles().constFirst());
        // After saving, both dialogs start in the folder of the image's file name as it stands
        // after SaveImage.
        ActionFileSaveAs->setProperty("FileName", QString());
        SaveDialogDir = FolderOf(image->FileName);
        OpenDialogDir = SaveDialogDir;
    });
    // Nothing happens without a selection. Otherwise the document itself is cropped to it and
    // fully selected before Save As, so the window keeps the cropped picture after saving.
    on(ActionFileSaveSelectionAs, [this, doc] {
        if (!doc() || doc()->selection().isEmpty())
            return;
        doc()->proc().crop();
        doc()->selectAll();
        ActionFileSaveAs->setEnabled(true);
        ActionFileSaveAs->trigger();
    });
    on(ActionFileProperties, [this, doc] {
        if (!doc())
            return;
        TFIMageProperties dialog(this);
        dialog.ShowImageInfo(ActiveImage->FileName, doc()->width(), doc()->height(), doc()->viewDpiX());
        dialog.exec();
    });
    on(ActionFilePrintPreview, [this] {
        if (!ActiveImage)
            return;
        // PrepareImagePrint stores the print row that LastPrintImageRow then returns, so it must
        // run before the report is built.
        PrepareImagePrint();
        const qzl::report::PreparedReport report =
            MakePrintImageReport(LastPrintImageRow(), *ActiveImage->Document);
        QDialog preview(this);
        preview.setObjectName(QStringLiteral("PrintImagePreview"));
        preview.setWindowTitle(QStringLiteral("Preview"));
        auto *layout = new QVBoxLayout(&preview);
        auto *scroll = new QScrollArea(&preview);
        auto *page = new QLabel(scroll);
        // Only the report's first page is rendered for the preview.
        page->setPixmap(QPixmap::fromImage(qzl::report::renderPage(report.pages.front(), 72)));
        scroll->setWidget(page);
        layout->addWidget(scroll);
        auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, &preview);
        QPushButton *print = buttons->addButton(QStringLiteral("Print"), QDialogButtonBox::ActionRole);
        connect(buttons, &QDialogButtonBox::rejected, &preview, &QDialog::reject);
        // The lambda captures the report by reference. This holds because preview.exec() is modal
        // and the report outlives the dialog.
        qzl::guardedConnect(print, &QPushButton::clicked, &preview,
                            [&] { qzl::report::printReportWithDialog(report, &preview); });
        layout->addWidget(buttons);
        preview.resize(700, 800);
        preview.exec();
    });
    on(ActionFilePrint, [this] {
        if (!ActiveImage)
            return;
        PrepareImagePrint();
        qzl::report::printReportWithDialog(MakePrintImageReport(LastPrintImageRow(), *ActiveImage->Document),
                                           this);
    });
    on(ActionFilePrinterSetup, [this] {
        // The report is laid out anew from the last row; the system default printer stays the current one.
        if (ActiveImage)
            MakePrintImageReport(LastPrintImageRow(), *ActiveImage->Document);
    });

    // ---- edit
    on(ActionEditCut, [this, doc] {
        // With a selection, the cut pixels go to the clipboard with the view DPI and alpha flag,
        // and the selection is dropped. Without one, only an upper layer (index above 0) is cut,
        // after an undo step; layer 0 is never removed. ActionListUpdate then refreshes the states
        // at once rather than at the next timer tick.
        if (PictureDocument *d = doc()) {
            if (!d->selection().isEmpty()) {
                const QImage cut = d->proc().cut();
                qzl::imaging::copyPictureToClipboard(cut, d->viewDpiX(), d->viewDpiY(), d->alphaEnabled());
                ActionEditDeselect->trigger();
            } else if (d->currentLayer() > 0) {
                if (d->autoUndo)
                    d->saveUndo(resStr(ws::rsLayerCut));
                CopyLayerToClipboard(d->layer(d->currentLayer()).bitmap);
                d->removeCurrentLayer();
            }
        }
        ActionListUpdate();
    });
    on(ActionEditCopy, [this, doc] {
        if (PictureDocument *d = doc()) {
            // Mirrors Cut without removing anything. A selection copies its bounding rectangle;
            // otherwise an upper layer is copied, with an undo step saved when autoUndo is on.
            if (!d->selection().isEmpty()) {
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
    on(ActionEditPaste, [this, doc] {
        if (PictureDocument *d = doc()) {
            // The raw clipboard picture is tried first, and the pasted one is the fallback. When
            // neither exists, the document is left as it is.
            std::optional<qzl::imaging::RawImage> raw = qzl::imaging::rawPictureFromClipboard();
            if (!raw)
                raw = qzl::imaging::pastePictureFromClipboard();
            if (raw) {
                // The Move tool is chosen and the selection dropped before the undo step and the
                // new layer, so the pasted picture arrives on its own layer with nothing selected.
                ActionMouseInteractSelectNone->trigger();
                ActionEditDeselect->trigger();
                if (d->autoUndo)
                    d->saveUndo(resStr(ws::rsPasteFromClipboard));
                d->addLayer(raw->image, raw->alphaEnabled);
                update();
            }
        }
        ActionListUpdate();
    });
    on(ActionEditSelectAll, [this, doc] {
        if (doc())
            doc()->selectAll();
        ActionListUpdate();
    });
    on(ActionEditDeselect, [doc] {
        if (doc())
            doc()->deselect();
    });
    on(ActionEditUndo, [this] {
        if (ActiveImage)
            ActiveImage->Undo();
    });
    on(ActionEditRedo, [this] {
        if (ActiveImage)
            ActiveImage->Redo();
    });
    on(ActionEditDelete, [doc] {
        if (PictureDocument *d = doc()) {
            // With a selection, its pixels are cleared through proc().clear(). Otherwise an upper
            // layer is removed after an undo step; layer 0 stays. The action states follow at the
            // next timer tick.
            if (!d->selection().isEmpty()) {
                d->proc().clear();
            } else if (d->currentLayer() > 0) {
                if (d->autoUndo)
                    d->saveUndo(resStr(ws::rsLayerDelete));
                d->removeCurrentLayer();
            }
        }
    });
    on(ActionImageSelectInverse, [doc] {
        if (doc())
            doc()->invertSelection();
    });
    on(ActionImageCropSelection, [doc] {
        if (PictureDocument *d = doc()) {
            d->proc().crop();
            d->selectAll();
        }
    });

    // ---- view
    on(ActionViewZoomIn, [this] {
        if (ActiveImage)
            ActiveImage->Image->setZoom(ActiveImage->Image->zoom() + 10);
    });
    on(ActionViewZoomOut, [this] {
        if (ActiveImage)
            ActiveImage->Image->setZoom(ActiveImage->Image->zoom() - 10);
    });
    on(ActionViewZoomFit, [this] {
        if (ActiveImage)
            ActiveImage->Image->fit();
    });

    // ---- adjustments, resize, properties, equalizer
    on(ActionImageWhiteBalance, [doc] {
        if (doc())
            doc()->proc().whiteBalance();
    });
    on(ActionImageFilters, [this, doc] {
        if (!doc())
            return;
        qzl::imaging::FiltersDialog dialog(*doc(), this);
        dialog.exec();
    });
    on(ActionImageResize, [this] {
        TFImage *image = ActiveImage;
        if (!image)
            return;
        PictureDocument *d = image->Document;
        // The dialog's results are read before it is deleted. Width and height are raised to at
        // least 1, so a result of 0 by 300 becomes 1 by 300.
        auto *dialog = new TFImageResize(this, d->width(), d->height(), d->viewDpiX());
        const bool ok = dialog->exec() == QDialog::Accepted;
        const int w = std::max(1, dialog->ResultWidth), h = std::max(1, dialog->ResultHeight);
        const int dpi = dialog->NewDpi;
        const bool createNew = dialog->CreateNewImage();
        const auto filter = qzl::imaging::ResampleFilter(dialog->ResampleFilter());
        delete dialog;
        if (!ok)
            return;
        // "Create new" resamples into a fresh untitled window and gives that window the new DPI
        // and a fit, leaving the source picture untouched. Otherwise the picture is resampled in
        // place.
        if (createNew) {
            auto *target = static_cast<TFImage *>(OpenImageWindow(QString(), false));
            d->proc().resampleInto(*target->Document, w, h, filter);
            SetImageDpi(target, dpi);
            target->RequestFit();
        } else {
            d->proc().resample(w, h, filter);
            SetImageDpi(image, dpi);
        }
    });
    on(ActionImageEqualize, [this, doc] {
        // The equalizer is the shared form made once by CreateImageWindows. Without it or without
        // a document, nothing happens.
        auto *equalizer = qobject_cast<TFImageEqualizer *>(EqualizerForm.data());
        PictureDocument *d = doc();
        if (!d || !equalizer)
            return;
        equalizer->LoadFromView(*d);
        if (equalizer->exec() != QDialog::Accepted)
            return;
        // Repaints are held while the undo step and the paste happen. The undo step covers only
        // the equalized rectangle, and the working copy is pasted onto layer 0 at that rectangle's
        // top-left corner. One viewport update follows.
        ActiveImage->Image->setUpdatesEnabled(false);
        if (d->autoUndo)
            d->saveUndo(resStr(ws::rsImageEqualize),
                        QRect(equalizer->Area.topLeft(), equalizer->WorkingCopy.size()));
        d->layerProc(0).pasteArea(equalizer->WorkingCopy, equalizer->Area.topLeft());
        ActiveImage->Modified = true;
        ActiveImage->Image->setUpdatesEnabled(true);
        ActiveImage->Image->viewport()->update();
    });

    // ---- colour modes
    auto mode = [this](int value) {
        // Every colour-mode action marks the picture as modified, even when the mode does not
        // change.
        if (!ActiveImage)
            return;
        ActiveImage->SetColorMode(value);
        ActiveImage->Modified = true;
    };
    on(ActionImageModeRGB, [mode] { mode(2); });
    on(ActionImageModeGRAYLEV, [this, mode] {
        // The grey conversion runs only after the user confirms; declining leaves both the pixels
        // and the mode as they were.
        if (!ActiveImage || !Ask(QStringLiteral("Discard color information?")))
            return;
        ActiveImage->Document->proc().grey();
        mode(1);
    });
    on(ActionImageModeYCbCr, [mode] { mode(2); });
    on(ActionImageModeCMYK, [mode] { mode(3); });
    on(ActionImageModeYCbCrK, [mode] { mode(4); });

    // ---- flips and rotations of the current layer: an undo step each, and a change of the document
    auto turn = [this](int kind) {
        // Works on the current layer only. The busy cursor lasts for the whole operation, and the
        // undo step is saved before the pixels change. Kinds 0 and 1 flip, with true and false
        // passed to flip; 2 calls rotate90(false); any other value calls rotate90(true).
        TFImage *image = ActiveImage;
        if (!image)
            return;
        BusyCursor busy;
        PictureDocument *d = image->Document;
        if (d->autoUndo)
            d->saveUndo();
        qzl::imaging::Processor p = d->layerProc(d->currentLayer());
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
    on(ActionImageFlipHor, [turn] { turn(0); });
    on(ActionImageFlipVert, [turn] { turn(1); });
    on(ActionImageRotCW, [turn] { turn(2); });
    on(ActionImageRotCCW, [turn] { turn(3); });

    // ---- tools
    auto tool = [this, on](QAction *a, void (TFImage::*op)()) {
        // The tool method runs on the active window when there is one. SyncToolPalette runs even
        // without one, so the palette and CurrentToolAction still follow the choice.
        on(a, [this, a, op] {
            if (ActiveImage)
                (ActiveImage->*op)();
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

    // ---- the image tool bars
    QMenuBar *bar = menuBar();
    if (auto *file = findChild<QMenu *>(QStringLiteral("dxBarSubItemFile"))) {
        // The first existing entry may be missing; value(0) then gives null, and insertAction with
        // a null "before" appends. New goes before that first entry, and the file actions go in
        // before Send To, which stays below them.
        QAction *before = file->actions().value(0);
        for (QAction *a : {ActionFileNew})
            file->insertAction(before, a);
        QAction *sendTo = ActionFileSendTo;
        for (QAction *a :
             {ActionFileClose, ActionFileRevert, ActionFileSave, ActionFileSaveAs, ActionFileSaveSelectionAs,
              ActionFileProperties, ActionFilePrintPreview, ActionFilePrint, ActionFilePrinterSetup})
            file->insertAction(sendTo, a);
    }
    QMenu *help = findChild<QMenu *>(QStringLiteral("dxBarSubItemHelp"));
    // Each new menu goes before Help, or at the end when no Help menu is found. A null entry in
    // the list becomes a separator.
    auto menu = [&](const char *name, const QString &caption, std::initializer_list<QAction *> actions) {
        auto *m = new QMenu(caption, bar);
        m->setObjectName(QLatin1String(name));
        for (QAction *a : actions) {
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
    QMenu *imageMenu =
        menu("dxBarSubItemImage", QStringLiteral("&Image"),
             {ActionImageCropSelection, ActionImageResize, ActionImageEqualize, ActionImageFilters,
              ActionImageWhiteBalance, nullptr, ActionImageModeRGB, ActionImageModeGRAYLEV,
              ActionImageModeYCbCr, ActionImageModeCMYK, ActionImageModeYCbCrK, nullptr, ActionImageFlipHor,
              ActionImageFlipVert, ActionImageRotCW, ActionImageRotCCW});

    // A bar's caption before its editor, named after the editor so that the language file reaches it.
    auto addLabel = [](QToolBar *in, const QString &name, const QString &caption) {
        auto *label = new QLabel(caption, in);
        label->setObjectName(name);
        in->addWidget(label);
        return label;
    };
    QToolBar *imageBar = new QToolBar(QStringLiteral("Image"), this);
    imageBar->setObjectName(QStringLiteral("dxBarManager1BarImage"));
    addToolBar(Qt::TopToolBarArea, imageBar);
    // The integer boxes span -10000 to 10000 and start at 0. Their handlers treat 0 as "no
    // change".
    auto intSpin = [&](QToolBar *in, const char *name, const QString &caption) {
        auto *label = new QLabel(caption, in);
        label->setObjectName(QLatin1String(name) + QStringLiteral("Label"));
        in->addWidget(label);
        auto *box = new QSpinBox(in);
        box->setObjectName(QLatin1String(name));
        box->setRange(-10000, 10000);
        box->setValue(0);
        label->setBuddy(box);  // the caption's "&" marks the box's shortcut
        in->addWidget(box);
        return box;
    };
    dxBarSpinEditImageContrast = intSpin(imageBar, "dxBarSpinEditImageContrast", QStringLiteral("&Contrast"));
    dxBarSpinEditImageBrightness =
        intSpin(imageBar, "dxBarSpinEditImageBrightness", QStringLiteral("&Brightness"));
    addLabel(imageBar, QStringLiteral("dxBarComboViewZoomLabel"), QStringLiteral("Zoom"));
    dxBarComboViewZoom = new QComboBox(imageBar);
    dxBarComboViewZoom->setObjectName(QStringLiteral("dxBarComboViewZoom"));
    dxBarComboViewZoom->setEditable(true);
    dxBarComboViewZoom->setInsertPolicy(QComboBox::NoInsert);
    // Indexes 0 to 4 are fixed percentages and 5 to 7 are the fit modes; the activated handler
    // relies on this order. Index -1 leaves the field empty at start.
    dxBarComboViewZoom->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%"),
                                  QStringLiteral("200%"), QStringLiteral("400%"),
                                  QStringLiteral("Page Width"), QStringLiteral("Page Height"),
                                  QStringLiteral("Page Fit")});
    dxBarComboViewZoom->setCurrentIndex(-1);
    imageBar->addWidget(dxBarComboViewZoom);
    for (QAction *a : {ActionImageRotCW, ActionImageRotCCW, ActionImageFlipHor, ActionImageFlipVert})
        imageBar->addAction(a);

    // The break starts a new row, so the bottom bars are not laid out beside any bar already
    // there.
    addToolBarBreak(Qt::BottomToolBarArea);
    QToolBar *transparency = new QToolBar(QStringLiteral("Transparency"), this);
    transparency->setObjectName(QStringLiteral("dxBarManager1BarTransparency"));
    addToolBar(Qt::BottomToolBarArea, transparency);
    addLabel(transparency, QStringLiteral("dxBarColorComboTransparencyBaseColorLabel"), QStringLiteral("Color"));
    dxBarColorComboTransparencyBaseColor = new TColorCombo(Qt::white, transparency);
    dxBarColorComboTransparencyBaseColor->setObjectName(
        QStringLiteral("dxBarColorComboTransparencyBaseColor"));
    transparency->addWidget(dxBarColorComboTransparencyBaseColor);
    addLabel(transparency, QStringLiteral("dxBarSpinEditTransparencyToleranceLabel"), QStringLiteral("Tolerance"));
    dxBarSpinEditTransparencyTolerance =
        Spin(transparency, "dxBarSpinEditTransparencyTolerance", 0, 0, 100, QStringLiteral("%"));
    transparency->addWidget(dxBarSpinEditTransparencyTolerance);
    dxBarStaticTransparencyStatus = new QLabel(resStr(ws::rsNoTransparency), transparency);
    dxBarStaticTransparencyStatus->setObjectName(QStringLiteral("dxBarStaticTransparencyStatus"));
    transparency->addWidget(dxBarStaticTransparencyStatus);
    transparency->addAction(dxBarButtonApply);
    // The same Apply action sits on the bar and in the Image menu's Transparency submenu, so both
    // share one enabled state.
    QMenu *transparencyMenu = imageMenu->addMenu(QStringLiteral("Transparency"));
    transparencyMenu->setObjectName(QStringLiteral("dxBarSubItemTransparency"));
    transparencyMenu->addAction(dxBarButtonApply);

    QToolBar *blending = new QToolBar(QStringLiteral("Blending"), this);
    blending->setObjectName(QStringLiteral("dxBarManager1BarBlending"));
    addToolBar(Qt::BottomToolBarArea, blending);
    addLabel(blending, QStringLiteral("dxBarSpinEditBlendingLabel"), QStringLiteral("Blending"));
    dxBarSpinEditBlending = Spin(blending, "dxBarSpinEditBlending", 0, 0, 100, QStringLiteral("%"));
    blending->addWidget(dxBarSpinEditBlending);

    QToolBar *shadow = new QToolBar(QStringLiteral("Shadow"), this);
    shadow->setObjectName(QStringLiteral("dxBarManager1BarShadow"));
    addToolBar(Qt::BottomToolBarArea, shadow);
    // Shadow values may span -100000 to 100000. They start at radius 17, horizontal 5, vertical 30
    // and intensity 100%.
    auto shadowSpin = [&](const char *name, const QString &caption, double value,
                          const QString &prefix = QString()) {
        addLabel(shadow, QLatin1String(name) + QStringLiteral("Label"), caption);
        QDoubleSpinBox *box = Spin(shadow, name, value, -100000, 100000, prefix);
        shadow->addWidget(box);
        return box;
    };
    dxBarSpinEditShadowRadius = shadowSpin("dxBarSpinEditShadowRadius", QStringLiteral("Radius"), 17);
    dxBarSpinEditShadowHoriz = shadowSpin("dxBarSpinEditShadowHoriz", QStringLiteral("Horiz."), 5);
    dxBarSpinEditShadowVert = shadowSpin("dxBarSpinEditShadowVert", QStringLiteral("Vert."), 30);
    addLabel(shadow, QStringLiteral("dxBarColorComboShadowColorLabel"), QStringLiteral("Color"));
    dxBarColorComboShadowColor = new TColorCombo(Qt::gray, shadow);
    dxBarColorComboShadowColor->setObjectName(QStringLiteral("dxBarColorComboShadowColor"));
    shadow->addWidget(dxBarColorComboShadowColor);
    dxBarSpinEditShadowIntensity =
        shadowSpin("dxBarSpinEditShadowIntensity", QStringLiteral("Intensity"), 100, QStringLiteral("%"));
    shadow->addAction(dxBarButtonShadowApply);

    QToolBar *font = new QToolBar(QStringLiteral("Font"), this);
    font->setObjectName(QStringLiteral("dxBarManager1BarFont"));
    addToolBar(Qt::TopToolBarArea, font);
    addLabel(font, QStringLiteral("dxBarFontNameComboLabel"), QStringLiteral("Font"));
    dxBarFontNameCombo = new QFontComboBox(font);
    dxBarFontNameCombo->setObjectName(QStringLiteral("dxBarFontNameCombo"));
    font->addWidget(dxBarFontNameCombo);
    addLabel(font, QStringLiteral("dxBarFontSizeLabel"), QStringLiteral("Size"));
    dxBarFontSize = new QSpinBox(font);
    dxBarFontSize->setObjectName(QStringLiteral("dxBarFontSize"));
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
    font->hide();

    // Bar handlers.
    qzl::guardedConnect(dxBarSpinEditImageContrast, &QSpinBox::valueChanged, this, [this, doc](int v) {
        if (v == 0 || !doc())
            return;
        doc()->proc().contrast(v);
        const QSignalBlocker block(dxBarSpinEditImageContrast);
        dxBarSpinEditImageContrast->setValue(0);
    });
    // Brightness keeps its value. Each change applies the new value: stepping 0, 1, 2 applies 1
    // and then 2.
    qzl::guardedConnect(dxBarSpinEditImageBrightness, &QSpinBox::valueChanged, this, [doc](int v) {
        if (v != 0 && doc())
            doc()->proc().intensity(v);
    });
    qzl::guardedConnect(dxBarComboViewZoom, &QComboBox::activated, this, [this](int index) {
        if (!ActiveImage)
            return;
        ImageView *view = ActiveImage->Image;
        // A list index picks a zoom in order: index 3 gives 200%, 5 fits the width, 6 the height
        // and 7 the whole picture. Other indexes change nothing.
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
    qzl::guardedConnect(dxBarComboViewZoom, &QComboBox::editTextChanged, this, [this](const QString &typed) {
        // Text that matches a list item is left to the activated handler. Other text has "%"
        // removed and is parsed: "150%" sets 150. The field is then rewritten from the view's
        // actual zoom with signals blocked, so text that does not parse, such as "abc", is
        // replaced by the current zoom.
        if (!ActiveImage || dxBarComboViewZoom->findText(typed) >= 0)
            return;
        QString text = typed;
        text.remove(QLatin1Char('%'));
        bool ok = false;
        const double zoom = text.trimmed().toDouble(&ok);
        if (ok)
            ActiveImage->Image->setZoom(zoom);
        const QSignalBlocker block(dxBarComboViewZoom);
        dxBarComboViewZoom->setEditText(QString::number(ActiveImage->Image->zoom(), 'g') + QLatin1Char('%'));
    });
    on(dxBarButtonApply, [this] { ApplyTransparency(); });
    // Blending is applied again on every change of the value, not on a button.
    qzl::guardedConnect(dxBarSpinEditBlending, &QDoubleSpinBox::valueChanged, this, [this] {
        if (ActiveImage)
            ApplyBlending();
    });
    on(dxBarButtonShadowApply, [this] {
        TFImage *image = ActiveImage;
        if (!image)
            return;
        // The undo step here is saved whatever autoUndo says. The spin values are cut to integers,
        // and the colour is rebuilt from red, green and blue only, so the shadow colour is always
        // opaque.
        BusyCursor busy;
        PictureDocument *d = image->Document;
        d->saveUndo(resStr(ws::rsShadow));
        const QColor c = dxBarColorComboShadowColor->Color();
        d->layerProc(d->currentLayer())
            .softShadow(int(dxBarSpinEditShadowRadius->value()), int(dxBarSpinEditShadowHoriz->value()),
                        int(dxBarSpinEditShadowVert->value()), int(dxBarSpinEditShadowIntensity->value()),
                        QColor(c.red(), c.green(), c.blue()));
        image->ImageFinishWork();
        image->Image->viewport()->update();
    });
    auto fontStyle = [this, on](QAction *a, void (QFont::*set)(bool)) {
        // Reads the action's checked state after the toggle and copies it into the active window's
        // text font.
        on(a, [this, a, set] {
            if (ActiveImage)
                (ActiveImage->TextFont.*set)(a->isChecked());
        });
    };
    fontStyle(ActionFontBold, &QFont::setBold);
    fontStyle(ActionFontItalic, &QFont::setItalic);
    fontStyle(ActionFontUnderline, &QFont::setUnderline);
    qzl::guardedConnect(dxBarFontNameCombo, &QFontComboBox::currentFontChanged, this, [this](const QFont &f) {
        if (ActiveImage)
            ActiveImage->TextFont.setFamily(f.family());
    });
    qzl::guardedConnect(dxBarFontSize, &QSpinBox::valueChanged, this, [this](int v) {
        if (ActiveImage)
            ActiveImage->TextFont.setPointSize(v);
    });
    qzl::guardedConnect(dxBarFontColor, &TColorCombo::colorChanged, this, [this](const QColor &c) {
        if (ActiveImage)
            ActiveImage->TextFontColor = c;
    });
    // A click into the text item starts the text tool.
    class ClickFilter : public QObject
    {
    public:
        // Parented to the line edit, so it is deleted with it. eventFilter returns false, so the
        // click still reaches the edit after the text tool is triggered.
        ClickFilter(QObject *parent, QAction *a) : QObject(parent), m_action(a) {}
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::MouseButtonPress)
                m_action->trigger();
            return false;
        }
        QAction *m_action;
    };
    dxBarFontTextEdit->installEventFilter(new ClickFilter(dxBarFontTextEdit, ActionMouseInteractTextTool));

    // FormActivate runs only when the activated sub-window itself is a TFImage; a null window,
    // sent when none is active, fails the cast.
    qzl::guardedConnect(MDIArea, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow *window) {
        if (auto *image = qobject_cast<TFImage *>(window))
            image->FormActivate();
    });
    // The action states follow the workstation whenever the application is idle.
    auto *updater = new QTimer(this);
    updater->setObjectName(QStringLiteral("ActionListUpdateTimer"));
    // With a 200 ms interval, a change not followed by an explicit ActionListUpdate shows in the
    // states after at most about that long.
    updater->setInterval(200);
    qzl::guardedConnect(updater, &QTimer::timeout, this, [this] { ActionListUpdate(); });
    updater->start();
}

void TFMainQZL::CreateImageWindows()
{
    // Each form is created only when none is held yet, so repeated calls make no duplicates.
    if (!ToolbarForm)
        ToolbarForm = new TFToolbar(this);
    if (!EqualizerForm)
        EqualizerForm = new TFImageEqualizer(this);
}

// ---- opening ----------------------------------------------------------------------------------------

QWidget *TFMainQZL::OpenImageWindow(const QString &fileName, bool isNew)
{
    // Adds the window to the MDI area, shows it and makes it the active sub-window.
    auto create = [this](const QString &pending) {
        auto *window = new TFImage(this, pending);
        MDIArea->addSubWindow(window);
        window->show();
        MDIArea->setActiveSubWindow(window);
        return window;
    };
    // Opening an existing file never shows the New dialog and never returns null; the name goes to
    // the new window.
    if (!isNew)
        return create(fileName);

    auto *dialog = new TFNewImage(this);
    // The new picture's default resolution comes from the mask DPI box.
    dialog->DefaultResolution = dxBarMaskSpinEditDPI->value();
    TFImage *window = nullptr;
    // The try block deletes the dialog before rethrowing, so an exception from Prepare, exec or
    // setup does not leak it.
    try {
        dialog->Prepare();
        if (dialog->exec() == QDialog::Accepted) {
            const QColor background = dialog->BackgroundColor();
            // The dialog accepts only sizes within the limits; memory may still run short.
            QImage picture(std::max(1, RoundEven(dialog->DocumentWidthPixels())),
                           std::max(1, RoundEven(dialog->DocumentHeightPixels())), QImage::Format_ARGB32);
            // QImage gives a null image when it cannot allocate the pixels. The dialog is deleted
            // before the message, and the early return skips the later delete, so it is deleted
            // only once.
            if (picture.isNull()) {
                ws::MessageRequest box;
                box.Icon = QMessageBox::Warning;
                box.Text = QStringLiteral("There is not enough memory for an image of %1 x %2 pixels.")
                               .arg(RoundEven(dialog->DocumentWidthPixels()))
                               .arg(RoundEven(dialog->DocumentHeightPixels()));
                delete dialog;
                ws::MessageDlg(box);
                return nullptr;
            }
            // The picture is filled before the window gets it. setImage keeps the document's
            // current alpha flag, and the DPI is the same on both axes. Without a settings form,
            // colour-space index 0 is used.
            picture.fill(background);
            window = create(QString());
            PictureDocument *d = window->Document;
            d->setImage(picture, d->alphaEnabled());
            d->setDpi(dialog->DocumentResolution(), dialog->DocumentResolution());
            d->setBackground(background);
            SetBackgroundColor(background);
            window->FileName = dialog->DocumentName();
            window->FitWindowToPicture();
            window->Image->fit();
            window->FitPending = true;
            window->ApplyColorSpaceSetting(SettingsForm ? SettingsForm->cxComboBoxColorSpace->currentIndex()
                                                        : 0);
            window->UpdateCaption();
        }
    } catch (...) {
        delete dialog;
        throw;
    }
    // A cancelled dialog leaves window null, so the caller gets nullptr.
    delete dialog;
    return window;
}

void TFMainQZL::MarkRestored(QWidget *imageWindow, const QString &fileName)
{
    auto *image = qobject_cast<TFImage *>(imageWindow);
    if (!image)
        return;
    // Untitled sends a later Save through Save As, and Modified makes Close ask first. Together
    // they treat a restored picture as unsaved work under the given name.
    image->Untitled = true;
    image->Modified = true;
    image->FileName = fileName;
    image->UpdateCaption();
}

// ---- action states, tools ----------------------------------------------------------------------------

void TFMainQZL::ActionListUpdate()
{
    TFImage *image = ActiveImage;
    // Every state is derived from the active document. Because `has` short-circuits each test,
    // image and d are never dereferenced when no window is active.
    PictureDocument *d = image ? image->Document : nullptr;
    const bool has = d != nullptr;
    auto named = [this](const char *name) { return findChild<QAction *>(QLatin1String(name)); };
    auto enable = [](QObject *o, bool on) {
        if (auto *a = qobject_cast<QAction *>(o))
            a->setEnabled(on);
        else if (auto *w = qobject_cast<QWidget *>(o))
            w->setEnabled(on);
    };
    // While Send To is shown, Save, Save As and Save Selection As are hidden.
    const bool sendTo = ActionFileSendTo->isVisible();
    for (QAction *a :
         {ActionFileClose, ActionFilePrint, ActionFilePrintPreview, ActionFilePrinterSetup, ActionFileSaveAs})
        a->setEnabled(has);
    // Only a document with a file of its own has a saved version to go back to.
    ActionFileRevert->setEnabled(has && !image->Untitled && QFileInfo(image->FileName).isFile());
    ActionFileSaveAs->setVisible(!sendTo);
    ActionFileSaveSelectionAs->setEnabled(has && !d->selection().isEmpty());
    // Actions looked up by name are skipped when no such action exists.
    if (QAction *toCat = named("ActionFileSaveToCat"))
        toCat->setEnabled(has && CatalogueReady);
    ActionFileSaveSelectionAs->setVisible(!sendTo);
    ActionFileProperties->setEnabled(has);
    ActionEditUndo->setEnabled(has && d->canUndo());
    ActionEditRedo->setEnabled(has && d->canRedo());
    // Cut, Copy and Delete share one test, a selection or an upper layer, which matches the two
    // branches their handlers take.
    const bool cut = has && (!d->selection().isEmpty() || d->currentLayer() > 0);
    ActionEditCut->setEnabled(cut);
    ActionEditCopy->setEnabled(cut);
    ActionEditPaste->setEnabled(has && qzl::imaging::ClipboardWatcher::instance().hasBitmap());
    ActionEditDelete->setEnabled(cut);
    // Each of these actions and bar editors is enabled exactly when a document is active.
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
    // The camera actions follow RemoteOpen, and the connect action's text switches between Stop
    // and Start.
    for (const char *name : {"ActionCameraGetPicture", "ActionCameraViewFinder", "ActionCameraSetTime",
                             "ActionCameraSetOwnerName", "ActionCameraLockAF", "ActionCameraSetCfg",
                             "ActionCameraGetCfg", "ActionCameraCalibration"})
        if (QAction *a = named(name))
            a->setEnabled(RemoteOpen);
    if (QAction *connect = named("ActionCameraConnect"))
        connect->setText(resStr(RemoteOpen ? ws::rsStopCamera : ws::rsStartCamera));
    ActionCameraLockAF->setText(resStr(AfLocked ? ws::rsUnlockAF : ws::rsLockAF));
    if (QAction *scan = named("ActionScannerShowScanDialog"))
        if (QAction *acquire = named("ActionScannerAcquire"))
            scan->setEnabled(acquire->isEnabled());
    for (const char *name : {"ActionCatModels", "ActionCatPageSettings", "ActionCatPrint", "ActionCatSetup"})
        if (QAction *a = named(name))
            a->setEnabled(CatalogueReady);
    for (QObject *o : std::initializer_list<QObject *>{dxBarFontNameCombo, dxBarFontSize, dxBarFontTextEdit,
                                                       dxBarFontColor, ActionFontBold, ActionFontItalic,
                                                       ActionFontUnderline})
        enable(o, has);
    // The AF-locked mirror is enabled like Lock AF and checked from AfLocked on every update.
    if (QAction *locked = named("ActionCameraAFLocked")) {
        locked->setEnabled(ActionCameraLockAF->isEnabled());
        locked->setCheckable(true);
        locked->setChecked(AfLocked);
    }
    // "Save" and the Save As dialog's name.
    ActionFileSave->setEnabled(has && image->Modified);
    ActionFileSave->setVisible(!sendTo);
    // The suggested Save As name is refreshed from the window on each update unless a kept name is
    // pending. A ".png" name from Save therefore survives until Save As uses it.
    if (has && !ActionFileSaveAs->property("KeepFileName").toBool())
        ActionFileSaveAs->setProperty("FileName", image->FileName);
}

void TFMainQZL::SyncToolPalette(QAction *action)
{
    if (auto *palette = qobject_cast<TFToolbar *>(ToolbarForm.data()))
        palette->ShowTool(action);
    // CurrentToolAction is set even when no tool palette exists.
    CurrentToolAction = action;
}

// ---- clipboard, transparency, blending ---------------------------------------------------------------

void TFMainQZL::CopyLayerToClipboard(const QImage &layer)
{
    PictureDocument *d = ActiveImage ? ActiveImage->Document : nullptr;
    // Without an active document, 72 is used for both DPI values. A layer always goes to the
    // clipboard with alpha enabled.
    qzl::imaging::copyPictureToClipboard(layer, d ? d->viewDpiX() : 72, d ? d->viewDpiY() : 72, true);
}

void TFMainQZL::ApplyTransparency()
{
    TFImage *image = ActiveImage;
    if (!image)
        return;
    BusyCursor busy;
    bool applied = false;
    PictureDocument *d = image->Document;
    // Only 8-bit samples or 4 samples per pixel are worked on. For any other picture the status
    // reads "no transparency" and HasTransparency becomes false.
    if (d->io().bitsPerSample == 8 || d->io().samplesPerPixel == 4) {
        // Repaints stay off during the work. They are turned back on both on the normal path and
        // before an exception is rethrown.
        image->Image->setUpdatesEnabled(false);
        try {
            // One Apply is one undo step: the step is saved here and the two operations below add none.
            if (d->autoUndo)
                d->saveUndo();
            const bool autoUndo = d->autoUndo;
            d->autoUndo = false;
            // The scope guard puts autoUndo back even when an operation throws.
            const auto restoreAutoUndo = qScopeGuard([d, autoUndo] { d->autoUndo = autoUndo; });
            if (!d->alphaEnabled())
                d->setAlphaEnabled(true);
            // All alpha is made opaque first, so earlier transparency is cleared. With a tolerance
            // that rounds to 0, the picture stays fully opaque and nothing counts as applied.
            d->proc().setAllAlphaOpaque();
            // The tolerance percentage is scaled to 0 to 255: 20% gives 20 * 255 / 100 = 51.
            const int t = RoundEven(dxBarSpinEditTransparencyTolerance->value() * 255 / 100);
            if (t > 0) {
                const QColor base = dxBarColorComboTransparencyBaseColor->Color();
                const int r = base.red(), g = base.green(), b = base.blue();
                const int m = RoundEven((r + g + b) / 3.0);
                // The bounds stop at 0 and 255: a wrapped bound would leave an empty range.
                auto clamp = [](int v) { return qBound(0, v, 255); };
                QRgb low, high;
                // A base whose channel mean is above 178 gets a range reaching down from it; a
                // darker base gets one reaching up. White with t = 51 gives 204,204,204 to white.
                // Black gives black to 51,51,51. Red 250,10,10 has a mean of 90, so it gives
                // 250,10,10 to 255,61,61 after clamping.
                if (m > 178) {
                    low = qRgb(clamp(r - t), clamp(g - t), clamp(b - t));
                    high = qRgb(r, g, b);
                } else {
                    low = qRgb(r, g, b);
                    high = qRgb(clamp(r + t), clamp(g + t), clamp(b + t));
                }
                d->proc().alphaInRange(low, high);
                applied = true;
            }
        } catch (...) {
            image->Image->setUpdatesEnabled(true);
            throw;
        }
        image->Image->setUpdatesEnabled(true);
    }
    dxBarStaticTransparencyStatus->setText(
        resStr(applied ? ws::rsTransparencyApplied : ws::rsNoTransparency));
    // Save reads this flag to decide whether to warn and switch to PNG.
    image->HasTransparency = applied;
}

void TFMainQZL::ApplyBlending()
{
    TFImage *image = ActiveImage;
    if (!image)
        return;
    PictureDocument *d = image->Document;
    const double value = dxBarSpinEditBlending->value();
    // At 0 the alpha channel is switched off and the earlier Modified flag is put back, so turning
    // blending off alone does not mark the picture changed.
    const bool modified = image->Modified;
    d->setAlphaEnabled(value > 0);
    if (!(value > 0)) {
        image->Modified = modified;
        return;
    }
    // The percentage becomes the remaining opacity: 40% gives 255 - 102 = 153.
    const int alpha = 255 - RoundEven(value * 255 / 100);
    d->proc().fillAlpha(alpha);
    image->Image->viewport()->update();
    image->Modified = true;
}

// ---- settings of the tool bars -----------------------------------------------------------------------

void TFMainQZL::ApplyImageToolValues(const ImageToolValues &v)
{
    if (auto *palette = qobject_cast<TFToolbar *>(ToolbarForm.data()))
        palette->SetMagicWandTolerance(v.MagicWandTolerance);
    // Colours are stored as integers with red in the low byte, then green, then blue; 0x0000FF
    // reads as pure red.
    auto colour = [](int c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); };
    // Only the blending box is blocked, because its handler would otherwise apply blending to the
    // active picture while settings load. The other boxes changed here have no value handlers.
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

void TFMainQZL::ReadImageToolValues(ImageToolValues &v) const
{
    if (auto *palette = qobject_cast<TFToolbar *>(ToolbarForm.data()))
        v.MagicWandTolerance = palette->GetMagicWandTolerance();
    // Packs the colour in the same byte order that ApplyImageToolValues reads, and alpha is
    // dropped: 255,128,0 gives 0x0080FF.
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

int TFMainQZL::SaveDpiSetting() const
{
    // Expects a settings form to exist. Surrounding spaces are trimmed, so " 300 " gives 300,
    // while text that is not an integer throws std::runtime_error.
    const QString text = SettingsForm->cxComboBoxResampleUponSavingDPI->currentText();
    bool ok = false;
    const int d = text.trimmed().toInt(&ok);
    if (!ok)
        throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(text).toStdString());
    return d;
}

// ---- metadata, DPI, Send To, printing ----------------------------------------------------------------

void TFMainQZL::SetImageMetadata(TFImage *image)
{
    SetImageMetadata(*image->Document);
}

void TFMainQZL::SetImageMetadata(PictureDocument &document)
{
    PictureDocument *d = &document;
    // The software and comment fields are set on the window's own document, not on a copy.
    const QString suffix = QStringLiteral(" - ") + QLatin1String(HelpAddresses::kWeb);
    d->io().software = QLatin1String(kApplicationTitle) + suffix;
    d->io().xpComment = QStringLiteral("Picture taken with ") + QLatin1String(kApplicationTitle) + suffix;
    const QImage &picture = d->image();
    // The thumbnail is 160 pixels wide, with the height scaled to match and at least 1: 4000 by
    // 3000 gives 160 by 120. A picture of width 0 leaves the thumbnail as it was.
    if (picture.width() > 0) {
        const int h = std::max(1, RoundEven(160.0 * picture.height() / picture.width()));
        d->io().thumbnail = qzl::imaging::resample(picture, 160, h, qzl::imaging::ResampleFilter::Triangle);
    }
}

void TFMainQZL::SetImageDpi(TFImage *image, int dpi)
{
    WriteLog(QStringLiteral("  Sets DPI"));
    // The same DPI is set on both axes after the log line.
    image->Document->setDpi(dpi, dpi);
}

void TFMainQZL::WriteSendToPicture(const QString &fileName)
{
    TFImage *image = ActiveImage;
    // Sending without an active picture throws rather than writing a file.
    if (!image)
        throw std::runtime_error("There is no picture to send.");
    PictureDocument *d = image->Document;
    // A target of 0 is passed when automatic resampling is off. When it is on but the DPI text
    // does not parse, 96 is used.
    int target = 0;
    if (SettingsForm->cxCheckBoxAutoResample->isChecked()) {
        bool ok = false;
        target = SettingsForm->cxComboBoxResampleUponSavingDPI->currentText().trimmed().toInt(&ok);
        if (!ok)
            target = 96;
    }
    // Written from a copy, cropped to the selection: the window keeps its picture, resolution and
    // undo and redo steps.
    SetImageMetadata(image);
    // The picture is always written as JPEG, whatever the file name's extension. It is cropped to
    // the selection's bounding rectangle, or given an empty rectangle when nothing is selected.
    qzl::imaging::writePicture(
        fileName,
        image->OutputPicture(true, target,
                             d->selection().isEmpty() ? QRect() : d->selection().boundingRect()),
        qzl::imaging::PictureFormat::Jpeg);
}

void TFMainQZL::PrepareImagePrint()
{
    if (!ActiveImage)
        return;
    BusyCursor busy;
    // The row is built from the active document and stored. Preview, Print and Printer Setup read
    // it back through LastPrintImageRow.
    SetLastPrintImageRow(MakePrintImageRow(*ActiveImage->Document));
}
