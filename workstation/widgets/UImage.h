#pragma once
// An image window: one picture document in its view, an MDI child of the main window. Windows are
// created only through TFMainQZL::OpenImageWindow.
#include <QColor>
#include <QFont>
#include <QMdiSubWindow>
#include <QPointer>
#include <QString>

#include "workstation/widgets/ImageWindowHub.h"

class ActivePicture;
class TFText;

namespace qzl::imaging {
struct Picture;
class ImageView;
class PictureDocument;
} // namespace qzl::imaging

// "#0.#": at most one decimal, none when it is 0.
QString FormatZoom(double zoom);

class TFImage : public QMdiSubWindow
{
    Q_OBJECT
public:
    // FormCreate; the file name is the one OpenImageWindow hands over (empty for a window without one,
    // which takes the parts' untitled name).
    TFImage(ImageWindowParts parts, const QString &pendingFileName);
    // FormDestroy.
    ~TFImage() override;

    qzl::imaging::ImageView *Image = nullptr;
    qzl::imaging::PictureDocument *Document = nullptr;
    bool Modified = false;
    // Set by the main window while it closes all pictures: the question about the changes offers
    // "No to All", and once that answer was given (*NoToAll true) the later pictures close without asking.
    bool *NoToAll = nullptr;
    QString FileName;
    bool Untitled = false;
    bool FitPending = false;
    QFont TextFont;
    QColor TextFontColor = Qt::black;
    QPointer<TFText> TextStyleBar;
    bool TextToolActive = false;
    bool HasTransparency = false;
    double FocalValue = 0;

    bool LoadFromFile(const QString &name);
    // False when the operator would not have a file of several pages or frames replaced by one picture.
    bool SaveImage(const QString &name);
    // The picture a save or Send To writes, made from a copy (the window stays as it is): the layers
    // flattened, cropped to `crop` when it is not empty, the alpha channel merged over the background
    // unless `keepAlpha`, the window's own DPI in both directions, and resampled down to `resampleDpi`
    // when that is above 0 and below the picture's horizontal DPI.
    qzl::imaging::Picture OutputPicture(bool keepAlpha, int resampleDpi, const QRect &crop = QRect()) const;
    // How long a save runs before its progress window (with Cancel) shows.
    static int SaveDialogDelayMs;
    // Sizes the window to the picture so that the whole window, frame and title bar included, fits the
    // work area, and moves it into that area.
    void FitWindowToPicture();
    // The part of the workspace a picture's window takes: all of it, less the strip at one side that
    // the tool palette (a window of its own, kept above the others) covers.
    QRect WorkArea() const;
    // Moves a window that lies partly outside the work area (or under the palette) into it.
    void KeepInWorkArea();
    void UpdateCaption();
    void SetColorMode(int value);
    int GetColorMode();
    void ApplyColorSpaceSetting(int index);
    void MergeLayers();
    void Undo();
    void Redo();
    void RequestFit();

    // Mouse tools and the text tool.
    void SelectNoneTool();
    void SelectTool();
    void SelectCircleTool();
    void SelectMagicWandTool();
    void SelectPolygonTool();
    void SelectLassoTool();
    void ZoomTool();
    void StartTextTool();
    void ApplyText();
    void DiscardText();

    // Events.
    void FormActivate();
    void ImageProgress(int percent);
    void ImageFinishWork();

    // The client size FitWindowToPicture gives a W x H picture in a CW x CH main client area.
    static QSize FittedClientSize(int w, int h, int cw, int ch);

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void SetTool(int interaction, const QCursor &cursor);
    // Writes the file behind the progress; false when the operator cancelled (the old file is kept).
    bool WritePicture(const QString &name, const qzl::imaging::Picture &picture);
    // What the frame and the title bar add to the client area.
    QSize FrameExtent() const;
    void SetClientSize(const QSize &size);
    bool FormCloseQuery();
    void FormClose();

    ImageWindowParts m_parts;
    // The main window, until it goes.
    QPointer<QWidget> m_siteWindow;
    // The image commands' hub, until it goes.
    QPointer<ImageWindowHub> m_hub;
    bool m_busyCursor = false;
    bool m_closing = false;
};
