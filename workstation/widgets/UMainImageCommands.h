#pragma once
// The main window's image commands: opening image windows; the File, Edit, Image and View menus' picture
// actions, the mouse tools and the text style, with their states; the image tool bars (image,
// transparency, blending, shadow, font); saving, "Send To" and printing of the active picture. The main
// window owns it; its actions and bars are the main window's children, so that the language file and
// the bar layout reach them by name.
#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QColor;
class QFont;
class QComboBox;
class QDoubleSpinBox;
class QFontComboBox;
class QImage;
class QLabel;
class QLineEdit;
class QMenu;
class QPoint;
class QSpinBox;
class QWidget;
class TColorCombo;
class TFImage;
class TFMainQZL;
struct ImageToolValues;

namespace qzl::imaging {
class PictureDocument;
}

class MainImageCommands
{
public:
    explicit MainImageCommands(TFMainQZL &main);
    ~MainImageCommands();
    MainImageCommands(const MainImageCommands &) = delete;
    MainImageCommands &operator=(const MainImageCommands &) = delete;

    // ---- components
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

    // The actions with their handlers, the menus and the image tool bars.
    void CreateActions();
    // The tool palette and the equalizer, created once.
    void CreateImageWindows();

    QWidget *OpenImageWindow(const QString &fileName, bool isNew);
    void MarkRestored(QWidget *imageWindow, const QString &fileName);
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
    // 0 without automatic resampling, else SaveDpiSetting().
    int SaveResampleDpi() const;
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

private:
    // One menu each, with its actions' handlers.
    void CreateFileActions();
    void CreateEditActions();
    void CreateImageMenuActions();
    void CreateViewActions();
    void CreateToolActions();
    void CreateMenus();
    void CreateImageBars();

    QAction *AddAction(QAction *&target, const char *name, const QString &caption,
                       const char *shortcut = nullptr);
    template <typename Handler> void On(QAction *action, Handler handler);
    // The active window's picture, or null.
    qzl::imaging::PictureDocument *Doc() const;

    TFMainQZL &m_main;
    // The receiver of this unit's connections: they end with it.
    QObject m_context;
    QMenu *m_imageMenu = nullptr;
};
