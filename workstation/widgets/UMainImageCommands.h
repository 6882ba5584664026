#pragma once
// The main window's image commands: opening image windows; the File, Edit, Image and View menus' picture
// actions, the mouse tools and the text style, with their states; the image tool bars (image,
// transparency, blending, shadow, font); saving, "Send To" and printing of the active picture. The main
// window owns it; its actions and bars are the main window's children, so that the language file and
// the bar layout reach them by name. It works on what it is handed and tells the window by signals.
#include <QColor>
#include <QCursor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QFont;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QMainWindow;
class QMdiArea;
class QMenu;
class QPoint;
class QSpinBox;
class QWidget;
class TColorCombo;
class ActivePicture;
class ImageWindowHub;
class TFImage;
class TFImageEqualizer;
class TFToolbar;
struct ImageToolValues;
struct SettingsCore;

namespace qzl::imaging {
class PictureDocument;
}
namespace qzl::report {
struct PreparedReport;
}

// What the image commands work with.
struct ImageCommandsParts
{
    // The main window: the parent of the bars, menus and dialogs, of the image windows, the tool
    // palette and the new-image dialog; its own actions and menus are reached by their object names,
    // as the language file and the bar layout reach them.
    QMainWindow *window = nullptr;
    // The workspace that holds the image windows.
    QMdiArea *workspace = nullptr;
    // The active picture: the action states follow its announcements.
    ActivePicture *active = nullptr;
    // The settings as the settings dialog holds them.
    std::function<const SettingsCore &()> settings;
    // The background colour a new picture and the palette's swatch start from.
    std::function<QColor()> backgroundColour;
    // The name the next untitled picture gets, and the same name taken (the next one is counted on).
    std::function<QString()> untitledName;
    std::function<QString()> takeUntitledName;
    // The resolution in the mask bar, which new pictures take.
    std::function<int()> maskBarResolution;
    // What the action states show of the rest of the window: the catalogue module started, the
    // camera's release is open, its autofocus is locked, and a calling program waits for its picture
    // ("Send To" stands for Save and Save As).
    std::function<bool()> catalogueReady;
    std::function<bool()> cameraReleaseOpen;
    std::function<bool()> cameraAfLocked;
    std::function<bool()> sendToOffered;
};

class MainImageCommands : public QObject
{
    Q_OBJECT
public:
    explicit MainImageCommands(ImageCommandsParts parts);
    ~MainImageCommands() override;
    MainImageCommands(const MainImageCommands &) = delete;
    MainImageCommands &operator=(const MainImageCommands &) = delete;

    // The actions with their handlers, the menus and the image tool bars; the picture's file commands
    // go into `fileMenu`, "New" first and the others before `fileMenuPlace`.
    void CreateActions(QMenu *fileMenu, QAction *fileMenuPlace);
    // The tool palette and the equalizer, created once.
    void CreateImageWindows();

    // A new image window: the picture of `fileName` (none: an empty window), or with `isNew` the
    // new-image dialog's picture (null when it is cancelled).
    TFImage *OpenImageWindow(const QString &fileName, bool isNew);
    void MarkRestored(TFImage *imageWindow, const QString &fileName);
    // Closes the image windows, each asking about its changes; false when one stays open.
    bool CloseImageWindows();
    // Frees the image windows that are left, without asking.
    void DestroyImageWindows();
    // Offers the pictures an earlier session left in the temporary folder and opens them as untitled.
    void RestoreSessionFiles();
    // The screen pixel under the cursor; the view's own pixel where the platform cannot read the screen.
    void ShowPixelColour(QWidget *view, const QPoint &viewPos);
    void ActionListUpdate();
    void SyncToolPalette(QAction *action);
    void SetImageMetadata(TFImage *image);
    void SetImageMetadata(qzl::imaging::PictureDocument &document);
    void SetImageDpi(TFImage *image, int dpi);
    void CopyLayerToClipboard(const QImage &layer);
    void ApplyTransparency();
    void ApplyBlending();
    void WriteSendToPicture(const QString &fileName);
    void PrepareImagePrint();
    // The values of the image tool bar and palette to and from the settings.
    void ApplyImageToolValues(const ImageToolValues &values);
    void ReadImageToolValues(ImageToolValues &values) const;
    // The save DPI of the settings; throws the conversion error for a text that is not an integer.
    int SaveDpiSetting() const;
    // What the active image window shows in the bars: its zoom, its text style.
    void ShowZoom(const QString &text);
    void ShowTextStyle(const QFont &font, const QColor &colour);
    // Runs the colour-mode action of a position of the settings' colour-space list.
    void ApplyColourModeAction(int index);
    // The move tool ("Move"), as its action chooses it.
    void SelectMoveTool();
    void SetActivePictureBackground(const QColor &colour);
    // The active picture's text goes in as an undo step (apply), or goes away.
    void EndActiveText(bool apply);
    // The tool palette's tools in its order.
    QList<QAction *> PaletteTools() const;
    bool IsMagicWandTool(const QAction *action) const;
    // A colour value with red in the lowest byte, green next, blue third.
    static QString PixelColourText(quint32 colour);

    // ---- what the rest of the window runs on the active picture, as the actions do
    // "Crop", once the action states follow the active picture.
    void CropActivePicture();
    void WhiteBalanceActivePicture();
    void FitActivePicture();
    // The rectangle selection tool, when it may be chosen.
    void SelectRectangleTool();

    // ---- the tool windows and the state the image windows share
    TFToolbar *Palette() const;
    TFImageEqualizer *Equalizer() const;
    // The mouse tool of the image windows.
    int CurrentInteraction() const;
    QCursor CurrentToolCursor() const;
    QAction *CurrentTool() const;
    // The initial folders of the Open and Save As dialogs: the settings' working folder.
    QString PictureFolder() const { return SaveDialogDir; }
    void SetPictureFolder(const QString &folder) { OpenDialogDir = SaveDialogDir = folder; }

signals:
    // A text for the first field of the status line.
    void statusTextShown(const QString &text);
    // The colour under the cursor, as a text for the status line.
    void colourTextShown(const QString &text);
    // A line for the debug log.
    void logLine(const QString &text);
    // The colour chosen for new pictures (in the palette's swatch or the new-image dialog).
    void backgroundColourChosen(const QColor &colour);
    // What the image windows tell beyond the image bars: the active picture's resolution (for the
    // mask bar), the progress of a work on a picture, a picture file to list among the recent files,
    // and that the recent files menu is to be filled anew.
    void resolutionShown(int dpi);
    void progressShown(const QString &text, int percent, bool repaintNow);
    void recentFileAdded(const QString &fileName);
    void recentFilesMenuStale();

private:
    // One menu each, with its actions' handlers.
    void CreateFileActions();
    void CreateEditActions();
    void CreateImageMenuActions();
    void CreateViewActions();
    void CreateToolActions();
    void CreateMenus(QMenu *fileMenu, QAction *fileMenuPlace);
    void CreateImageBars();
    // The active picture's page for Preview and Print, from the row PrepareImagePrint filled.
    qzl::report::PreparedReport PrintImageReport();

    QAction *AddAction(QAction *&target, const char *name, const QString &caption,
                       const char *shortcut = nullptr);
    template <typename Handler> void On(QAction *action, Handler handler);
    // The active window's picture, or null.
    qzl::imaging::PictureDocument *Doc() const;

    // The active picture, or null.
    TFImage *Active() const;

    ImageCommandsParts m_parts;
    // The receiver of this unit's connections: they end with it.
    QObject m_context;
    QMenu *m_imageMenu = nullptr;
    QPointer<TFToolbar> m_palette;
    QPointer<TFImageEqualizer> m_equalizer;
    QString OpenDialogDir, SaveDialogDir;
    // What the image windows share (the mouse tool, the palette) and tell (what the bars show).
    std::unique_ptr<ImageWindowHub> m_windowHub;

    // ---- components (object names are those the language file and the bar layout use)
    QAction *ActionFileNew = nullptr, *ActionFileClose = nullptr, *ActionFileRevert = nullptr,
            *ActionFileSave = nullptr, *ActionFileSaveAs = nullptr, *ActionFileSaveSelectionAs = nullptr,
            *ActionFileProperties = nullptr, *ActionFilePrint = nullptr, *ActionFilePrintPreview = nullptr,
            *ActionFilePrinterSetup = nullptr, *ActionEditUndo = nullptr, *ActionEditRedo = nullptr,
            *ActionEditCut = nullptr, *ActionEditCopy = nullptr, *ActionEditPaste = nullptr,
            *ActionEditDelete = nullptr, *ActionEditSelectAll = nullptr, *ActionEditDeselect = nullptr,
            *ActionImageSelectInverse = nullptr, *ActionImageCropSelection = nullptr,
            *ActionImageResize = nullptr, *ActionImageEqualize = nullptr, *ActionImageFilters = nullptr,
            *ActionImageWhiteBalance = nullptr, *ActionImageModeRGB = nullptr,
            *ActionImageModeGRAYLEV = nullptr, *ActionImageModeYCbCr = nullptr,
            *ActionImageModeCMYK = nullptr, *ActionImageModeYCbCrK = nullptr, *ActionImageRotCW = nullptr,
            *ActionImageRotCCW = nullptr, *ActionImageFlipHor = nullptr, *ActionImageFlipVert = nullptr,
            *ActionViewZoomIn = nullptr, *ActionViewZoomOut = nullptr, *ActionViewZoomFit = nullptr,
            *ActionMouseInteractSelectNone = nullptr, *ActionMouseInteractSelect = nullptr,
            *ActionMouseInteractSelectCircle = nullptr, *ActionMouseInteractSelectMagicWand = nullptr,
            *ActionMouseInteractSelectPolygon = nullptr, *ActionMouseInteractSelectLasso = nullptr,
            *ActionMouseInteractZoom = nullptr, *ActionMouseInteractTextTool = nullptr,
            *ActionFontBold = nullptr, *ActionFontItalic = nullptr, *ActionFontUnderline = nullptr,
            *dxBarButtonApply = nullptr, *dxBarButtonShadowApply = nullptr;
    QSpinBox *dxBarSpinEditImageContrast = nullptr, *dxBarSpinEditImageBrightness = nullptr,
             *dxBarFontSize = nullptr;
    QComboBox *dxBarComboViewZoom = nullptr;
    QDoubleSpinBox *dxBarSpinEditTransparencyTolerance = nullptr, *dxBarSpinEditBlending = nullptr,
                   *dxBarSpinEditShadowRadius = nullptr, *dxBarSpinEditShadowHoriz = nullptr,
                   *dxBarSpinEditShadowVert = nullptr, *dxBarSpinEditShadowIntensity = nullptr;
    TColorCombo *dxBarColorComboTransparencyBaseColor = nullptr, *dxBarColorComboShadowColor = nullptr,
                *dxBarFontColor = nullptr;
    QLabel *dxBarStaticTransparencyStatus = nullptr;
    QFontComboBox *dxBarFontNameCombo = nullptr;
    QLineEdit *dxBarFontTextEdit = nullptr;


};
