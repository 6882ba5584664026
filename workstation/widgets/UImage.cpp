#include "workstation/widgets/UImage.h"

#include "workstation/RoundEven.h"
#include "workstation/widgets/LocaleNumbers.h"

#include "catalogue/printing/UPrintEngine.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/Processing.h"
#include "platform/imaging/widgets/ImageView.h"
#include "workstation/widgets/Dialogs.h"
#include "workstation/ApplicationInfo.h"
#include "workstation/UImageStrings.h"
#include "workstation/widgets/ActivePicture.h"
#include "workstation/widgets/PictureMetadata.h"
#include "workstation/SettingsCore.h"
#include "workstation/widgets/UText.h"
#include "workstation/widgets/UToolbar.h"
#include "workstation/WorkstationStrings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QFontComboBox>
#include <QLabel>
#include <QMdiArea>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QThread>
#include <QSpinBox>
#include <QStyle>
#include <QStyleOptionTitleBar>

#include <atomic>
#include <exception>
#include <memory>
#include <new>

#include "workstation/widgets/UImageBars.h"

using qzl::resStr;
using qzl::imaging::ImageView;
using qzl::imaging::PictureDocument;

QString FormatZoom(double zoom)
{
    return ws::ZoomNumber(zoom);
}

// ---- creation ----------------------------------------------------------------------------------------

TFImage::TFImage(ImageWindowParts parts, const QString &pendingFileName)
    : QMdiSubWindow(nullptr), m_parts(std::move(parts)), m_siteWindow(m_parts.Owner), m_hub(m_parts.Hub)
{
    setObjectName(QStringLiteral("FImage"));
    setAttribute(Qt::WA_DeleteOnClose);
    Document = new PictureDocument(qzl::imaging::UndoStore::kDefaultBudget, this);
    Image = new ImageView(this);
    Image->setObjectName(QStringLiteral("Image"));
    Image->setDocument(Document);
    setWidget(Image);
    Image->installEventFilter(this);

    // 1. A 1 x 1 picture, automatic undo (the store keeps 99 steps).
    QImage one(1, 1, QImage::Format_ARGB32);
    one.fill(Qt::white);
    Document->setImage(one, false);
    Document->autoUndo = true;
    Modified = false;

    // 2. Outer size from the main window's client width.
    const int cw = m_parts.Workspace->viewport()->width();
    const int w = RoundEven(cw / 100.0 * 60);
    resize(w, RoundEven(w / 4.0 * 3));

    // 3. The palette's tolerance starts from the view's default.
    if (TFToolbar *palette = m_hub ? m_hub->Palette() : nullptr)
        if (palette->GetMagicWandTolerance() == 0)
            palette->SetMagicWandTolerance(Image->magicWandTolerance);

    if (!pendingFileName.isEmpty()) {
        Untitled = false;
        if (QFileInfo(pendingFileName).isFile())
            LoadFromFile(pendingFileName);
    } else {
        Untitled = true;
        FileName = m_parts.UntitledName;
        UpdateCaption();
    }

    FitPending = true;
    const bool wasModified = Modified;
    Document->setAlphaEnabled(true);
    const QColor background = m_parts.Background;
    Document->setBackground(background.isValid() ? background : QColor(Qt::white));
    Modified = wasModified;

    TextFont = QFont(QStringLiteral("Arial"));
    TextFont.setPointSize(10);
    TextFontColor = Qt::black;
    TextToolActive = false;
    TextStyleBar = new TFText(m_parts.Owner, Image);
    connect(TextStyleBar, &TFText::textEnded, this, [this](bool apply) {
        if (m_hub)
            emit m_hub->activeTextEnded(apply);
    });
    FocalValue = 0;

    // The view's events.
    connect(Document, &PictureDocument::pictureChanged, this, [this] { Modified = true; });
    connect(Document, &PictureDocument::progress, this, qzl::guarded([this](int p) { ImageProgress(p); }));
    connect(Document, &PictureDocument::finished, this, qzl::guarded([this] { ImageFinishWork(); }));
    connect(Document, &PictureDocument::layerNotify, this, qzl::guarded([this](int layer) {
                if (layer == 0 && Document->layerCount() > 1)
                    MergeLayers();
            }));
    connect(Document, &PictureDocument::mouseMoved, this, qzl::guarded([this](int x, int y, QColor) {
                if (m_hub)
                    emit m_hub->pixelColourShown(Image->viewport(), Image->toView(QPointF(x, y)));
            }));
    connect(Image, &ImageView::zoomChanged, this, qzl::guarded([this](double zoom) {
                if (m_parts.Active->get() == this && m_hub)
                    emit m_hub->zoomShown(ws::ZoomBoxText(zoom));
                UpdateCaption();
            }));
    auto readText = qzl::guarded([this] { TextStyleBar->ReadFromText(); });
    connect(Document, &PictureDocument::textEditStarted, this, qzl::guarded([this] {
                TextStyleBar->ReadFromText();
                TextStyleBar->show();
                Image->setFocus();
            }));
    connect(Document, &PictureDocument::caretMoved, this, readText);
    connect(Document, &PictureDocument::keyPressed, this, readText);
}

TFImage::~TFImage()
{
    delete TextStyleBar;
    if (m_siteWindow)
        m_parts.Active->release(this);
    if (m_busyCursor)
        QApplication::restoreOverrideCursor();
}

// ---- size and caption --------------------------------------------------------------------------------

QSize TFImage::FittedClientSize(int w, int h, int cw, int ch)
{
    if (h <= ch && w <= cw)
        return QSize(w, h);
    if (h > ch && (w <= cw || w < h)) {
        const int height = RoundEven(ch / 100.0 * 25);
        const int width = h > 0 ? RoundEven(double(w) * height / h) : 1;
        return QSize(width, height);
    }
    const int width = RoundEven(cw / 100.0 * 25);
    const int height = w > 0 ? RoundEven(double(h) * width / w) : 1;
    return QSize(width, height);
}

QSize TFImage::FrameExtent() const
{
    const int frame = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth, nullptr, this);
    QStyleOptionTitleBar option;
    option.initFrom(this);
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight, &option, this);
    return QSize(2 * frame, title + frame);
}

void TFImage::SetClientSize(const QSize &size)
{
    resize(size + FrameExtent());
}

void TFImage::FitWindowToPicture()
{
    // The picture is measured against the room for a client area, so that a picture that fits leaves
    // the window's frame and its title bar's buttons inside the work area too.
    const QSize room = WorkArea().size() - FrameExtent();
    SetClientSize(FittedClientSize(Document->width(), Document->height(), room.width(), room.height()));
    KeepInWorkArea();
}

QRect TFImage::WorkArea() const
{
    QWidget *viewport = m_parts.Workspace->viewport();
    QRect area = viewport->rect();
    const QWidget *palette = m_hub ? m_hub->Palette() : nullptr;
    if (!palette || !palette->isVisible())
        return area;
    const QRect frame = palette->frameGeometry();
    const QRect covered = QRect(viewport->mapFromGlobal(frame.topLeft()), frame.size()) & area;
    if (covered.isEmpty())
        return area;
    // The windows take the wider side beside the palette.
    if (area.right() - covered.right() >= covered.left() - area.left())
        area.setLeft(covered.right() + 1);
    else
        area.setRight(covered.left() - 1);
    return area;
}

void TFImage::KeepInWorkArea()
{
    if (!mdiArea() || isMaximized() || isMinimized())
        return;
    const QRect area = WorkArea();
    const QRect now = geometry();
    const int left = std::max(area.left(), std::min(now.left(), area.right() + 1 - now.width()));
    const int top = std::max(area.top(), std::min(now.top(), area.bottom() + 1 - now.height()));
    move(left, top);
}

void TFImage::UpdateCaption()
{
    QString suffix;
    switch (GetColorMode()) {
    case 1:
        suffix = QStringLiteral(" (") + resStr(ws::rsGrayLevel) + QLatin1Char(')');
        break;
    case 3:
        suffix = QStringLiteral(" (CMYK)");
        break;
    case 0:
    case 2:
        suffix = QStringLiteral(" (RGB)");
        break;
    default:
        break;
    }
    setWindowTitle(QFileInfo(FileName).fileName() + QStringLiteral(" @ ") + ws::ZoomText(Image->zoom()) +
                   suffix);
}

// ---- colour mode -------------------------------------------------------------------------------------

void TFImage::SetColorMode(int value)
{
    Document->io().colourMode = value;
    UpdateCaption();
}

int TFImage::GetColorMode()
{
    if (Document->io().colourMode == 4)
        SetColorMode(0);
    return Document->io().colourMode;
}

void TFImage::ApplyColorSpaceSetting(int index)
{
    if (m_hub)
        emit m_hub->colourModeActionWanted(index);
}

// ---- activation --------------------------------------------------------------------------------------

void TFImage::FormActivate()
{
    Image->setAutoFit(false);
    // The action states and the mask lock follow the new window at once: the actions below run on it.
    m_parts.Active->activate(this);

    if (m_hub) {
        const ImageWindowHub::MouseTool tool = m_hub->Tool();
        if (!TextToolActive && tool.Interaction >= 0) {
            Image->setInteraction(ImageView::Interaction(tool.Interaction));
            Image->viewport()->setCursor(tool.Cursor);
            m_hub->SyncToolPalette(tool.Action);
        }
        if (TFToolbar *palette = m_hub->Palette())
            Image->magicWandTolerance = palette->GetMagicWandTolerance();
    }
    Image->magicWandMode = 1;

    if (m_hub) {
        emit m_hub->zoomShown(ws::ZoomBoxText(Image->zoom()));
        if (QAction *action = m_hub->Tool().Action; !TextToolActive && action)
            action->trigger();
    }

    if (FitPending)
        Image->fit();
    FitPending = false;

    if (m_hub)
        emit m_hub->textStyleShown(TextFont, TextFontColor);
}

void TFImage::RequestFit()
{
    FitPending = true;
    m_parts.Workspace->setActiveSubWindow(this);
    if (m_parts.Active->get() == this && FitPending) {
        Image->fit();
        FitPending = false;
    }
}

void TFImage::resizeEvent(QResizeEvent *event)
{
    QMdiSubWindow::resizeEvent(event);
    if (isVisible())
        Image->fit();
}

bool TFImage::eventFilter(QObject *watched, QEvent *event)
{
    // The view takes its new size only after the window's own resize (maximising lays it out later):
    // fitting again then uses the area the picture really has.
    if (watched == Image && event->type() == QEvent::Resize && isVisible())
        Image->fit();
    return QMdiSubWindow::eventFilter(watched, event);
}

// ---- progress ----------------------------------------------------------------------------------------

void TFImage::ImageProgress(int percent)
{
    if (!m_busyCursor) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_busyCursor = true;
    }
    if (m_hub)
        emit m_hub->progressShown(resStr(ws::rsWorking), percent, true);
}

void TFImage::ImageFinishWork()
{
    if (m_busyCursor) {
        QApplication::restoreOverrideCursor();
        m_busyCursor = false;
    }
    if (m_hub)
        emit m_hub->progressShown(resStr(ws::rsIdle), 0, false);
    UpdateCaption();
}

// ---- loading and saving ------------------------------------------------------------------------------

bool TFImage::LoadFromFile(const QString &name)
{
    const bool existed = QFileInfo::exists(name);
    Document->load(name);
    FocalValue = Document->io().focalLength;
    FitWindowToPicture();
    FileName = name;
    UpdateCaption();
    if (m_hub)
        emit m_hub->resolutionShown(Document->io().dpiX);
    Modified = false;
    if (m_hub)
        emit m_hub->recentFileAdded(name);
    return existed;
}

qzl::imaging::Picture TFImage::OutputPicture(bool keepAlpha, int resampleDpi, const QRect &crop) const
{
    using namespace qzl::imaging;
    Picture p = Document->picture();
    for (int i = 1; i < Document->layerCount(); ++i) {
        const Layer &l = Document->layer(i);
        drawOver(p.image, toArgb(l.bitmap, l.alphaEnabled), QRect(l.position, l.displaySize));
    }
    if (!crop.isEmpty()) {
        const QRect r = crop.intersected(p.image.rect());
        if (!r.isEmpty())
            p.image = p.image.copy(r);
    }
    if (!keepAlpha && p.alphaEnabled) {
        removeAlpha(p.image, Document->background());
        p.alphaEnabled = false;
    }
    // The picture's own resolution, both directions; a save never takes it from elsewhere.
    const int dpiX = Document->viewDpiX();
    const int dpiY = Document->viewDpiY();
    p.io.dpiX = dpiX;
    p.io.dpiY = dpiY;
    if (resampleDpi > 0 && dpiX > resampleDpi) {
        QImage resampled;
        qzl::catalogue::ResampleToDpi(p.image, dpiX, QString(), resampled, resampleDpi);
        p.image = toArgb(resampled, p.alphaEnabled);
        // Both sides shrink by the same factor, so the vertical resolution keeps its ratio.
        p.io.dpiX = resampleDpi;
        p.io.dpiY = std::max(1, RoundEven(double(dpiY) * resampleDpi / dpiX));
    }
    return p;
}

bool TFImage::SaveImage(const QString &name)
{
    const QString ext = QFileInfo(name).suffix().toLower();
    // Formats other than these four get no transparency: it is merged over the background colour.
    const bool keepsAlpha = ext == QLatin1String("png") || ext == QLatin1String("tga") ||
                            ext == QLatin1String("gif") || ext == QLatin1String("tif");
    // A save DPI that is no number fails here, before anything is written.
    const int dpi = m_parts.Settings().SaveResampleDpi();
    try {
        // Every format is written with one picture: a file of several pages or frames would keep only it.
        const int pages = qzl::imaging::pageCount(name);
        if (pages > 1) {
            ws::MessageRequest box;
            box.Icon = QMessageBox::Warning;
            box.Text = resStr(ws::rsOverwritePages).arg(name, QString::number(pages));
            box.Buttons = QMessageBox::Yes | QMessageBox::No;
            box.Default = QMessageBox::No;
            if (ws::MessageDlg(box) != QMessageBox::Yes)
                return false;
        }
        // The file is written from a copy: the window keeps its picture, resolution, layers and undo
        // and redo steps whether the save succeeds or fails.
        SetPictureMetadata(*Document);
        if (!WritePicture(name, OutputPicture(keepsAlpha, dpi)))
            return false;
    } catch (const std::bad_alloc &) {
        // Short of memory for reading the old file, the thumbnail, the copy or the worker: said as a
        // change of the picture says it (the writer names the file where the encoding itself runs short).
        qzl::imaging::throwNoMemoryForOperation();
    }
    FileName = name;
    UpdateCaption();
    Modified = false;
    if (m_hub)
        emit m_hub->recentFileAdded(name);
    return true;
}

int TFImage::SaveDialogDelayMs = 700;

bool TFImage::WritePicture(const QString &name, const qzl::imaging::Picture &picture)
{
    using namespace qzl::imaging;
    // The file is encoded and written on a worker thread; this one shows the progress (the busy cursor,
    // "Working..." and the progress bar) and, once the save has taken a moment, a window whose Cancel
    // stops it. Until that window shows, the operator's clicks and keys wait: the picture must not
    // change or close under the save.
    QWidget *owner = m_siteWindow ? m_siteWindow.data() : static_cast<QWidget *>(this);
    QProgressDialog dialog(resStr(ws::rsSavingPicture).arg(QFileInfo(name).fileName()),
                           resStr(qzl::imaging::IdsCancel), 0, 100, owner);
    dialog.setObjectName(QStringLiteral("SaveProgress"));
    dialog.setWindowTitle(QLatin1String(kApplicationTitle));
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumDuration(SaveDialogDelayMs);
    std::atomic<bool> cancelled{false};
    std::atomic<int> latest{-1};
    connect(&dialog, &QProgressDialog::canceled, &dialog, [&cancelled] { cancelled = true; });
    QObject relay;  // the worker's reports arrive through it on this thread
    const SaveProgressFn progress = [&](int percent) {
        if (latest.exchange(percent) != percent)
            QMetaObject::invokeMethod(
                &relay,
                [&, percent] {
                    // A report overtaken by a newer one is left out.
                    if (latest.load() != percent || cancelled)
                        return;
                    ImageProgress(percent);
                    dialog.setValue(percent);
                },
                Qt::QueuedConnection);
        return !cancelled.load();
    };
    std::exception_ptr failure;
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            writePicture(name, picture, PictureFormat::Unknown, progress);
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    bool finished = false;
    connect(worker.get(), &QThread::finished, &loop, [&finished] { finished = true; });
    ImageProgress(0);
    dialog.setValue(0);  // the window shows after the delay, or sooner when the save looks long
    worker->start();
    if (!worker->isRunning() && !worker->isFinished()) {
        // No thread to be had: written here, without the window.
        worker.reset();
        dialog.hide();
        const auto finish = qScopeGuard([this] { ImageFinishWork(); });
        writePicture(name, picture);
        return true;
    }
    while (!finished) {
        const auto flags = dialog.isVisible()
                               ? QEventLoop::WaitForMoreEvents
                               : QEventLoop::WaitForMoreEvents | QEventLoop::ExcludeUserInputEvents;
        loop.processEvents(flags);
    }
    worker->wait();
    // Reports still queued refer to the dialog: delivered (and left out) while it exists.
    cancelled = true;
    QCoreApplication::sendPostedEvents(&relay);
    dialog.hide();
    ImageFinishWork();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const ImagingError &e) {
            if (e.reason() == ImagingError::Cancelled)
                return false;
            throw;
        }
    }
    return true;
}

// ---- layers, undo ------------------------------------------------------------------------------------

void TFImage::MergeLayers()
{
    while (Document->layerCount() > 1) {
        if (Document->autoUndo)
            Document->saveUndo(resStr(ws::rsMergeLayers));
        Document->mergeLayers01();
    }
}

void TFImage::Undo()
{
    if (Document->canUndo())
        Document->undo();
    UpdateCaption();  // the step may bring back another colour mode
}

void TFImage::Redo()
{
    if (Document->canRedo())
        Document->redo();
    UpdateCaption();
}

// ---- tools -------------------------------------------------------------------------------------------

void TFImage::SetTool(int interaction, const QCursor &cursor)
{
    // The text goes in first, as its own undo step: the view would draw it in silently when it
    // leaves the text mode.
    ApplyText();
    Image->setInteraction(ImageView::Interaction(interaction));
    Image->viewport()->setCursor(cursor);
    if (m_hub)
        m_hub->RememberTool(Image->interaction(), Image->viewport()->cursor());
}

void TFImage::SelectNoneTool()
{
    SetTool(ImageView::MoveLayers, Qt::ArrowCursor);
}
void TFImage::SelectTool()
{
    SetTool(ImageView::SelectRect, Qt::CrossCursor);
}
void TFImage::SelectCircleTool()
{
    SetTool(ImageView::SelectEllipse, Qt::CrossCursor);
}
void TFImage::SelectMagicWandTool()
{
    SetTool(ImageView::SelectMagicWand, ImageView::magicWandCursor());
}
void TFImage::SelectPolygonTool()
{
    SetTool(ImageView::SelectPolygon, Qt::CrossCursor);
}
void TFImage::SelectLassoTool()
{
    SetTool(ImageView::SelectLasso, Qt::CrossCursor);
}
void TFImage::ZoomTool()
{
    SetTool(ImageView::ZoomClick, ImageView::zoomCursor());
}

void TFImage::StartTextTool()
{
    TextToolActive = true;
    if (m_hub)
        emit m_hub->moveToolWanted();
    Image->setInteraction(ImageView::TextInsert);
    qzl::imaging::TextPresets &presets = Document->textPresets;
    presets.borderWidth = 0;
    presets.borderColour = Document->background();
    presets.transparentBackground = true;
    presets.singleFont = false;
    presets.attributes.fontName = QStringLiteral("Arial");
    presets.attributes.colour = Qt::black;
    presets.attributes.size = RoundEven(Image->height() / 100.0 * 5);
}

void TFImage::ApplyText()
{
    if (Document->textBox()) {
        // The box paints inside its rectangle only: the step keeps just that part of the picture.
        Document->saveUndo(resStr(ws::rsTextInput), Document->textBox()->rect().adjusted(-1, -1, 1, 1));
        Document->drawObjects();
    }
    if (Image->interaction() == ImageView::TextInsert || Image->interaction() == ImageView::ObjectSelect)
        Image->setInteraction(ImageView::MoveLayers);
}

void TFImage::DiscardText()
{
    Document->removeObjects();
    if (Image->interaction() == ImageView::TextInsert || Image->interaction() == ImageView::ObjectSelect)
        Image->setInteraction(ImageView::MoveLayers);
}

// ---- closing -----------------------------------------------------------------------------------------

bool TFImage::FormCloseQuery()
{
    if (!Modified)
        return true;
    if (NoToAll && *NoToAll)
        return true;
    ws::MessageRequest box;
    box.Icon = QMessageBox::Question;
    box.Text = qzl::formatS(QStringLiteral("Save changes to the document %s before closing?"), {FileName});
    box.Buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    if (NoToAll)
        box.Buttons |= QMessageBox::NoToAll;
    box.Default = QMessageBox::Yes;
    const QMessageBox::StandardButton answer = ws::MessageDlg(box);
    if (answer == QMessageBox::Cancel)
        return false;
    if (answer == QMessageBox::NoToAll && NoToAll) {
        *NoToAll = true;
        return true;
    }
    if (answer == QMessageBox::Yes) {
        m_parts.Workspace->setActiveSubWindow(this);
        m_parts.Active->activate(this);
        m_parts.SaveActivePicture();
        // A save that failed or whose Save As was cancelled keeps the window and its changes.
        return !Modified;
    }
    return true;
}

void TFImage::FormClose()
{
    if (m_hub)
        emit m_hub->recentFilesMenuStale();
    m_parts.Active->set(nullptr);
}

void TFImage::closeEvent(QCloseEvent *event)
{
    bool close = true;
    try {
        close = FormCloseQuery();
    } catch (...) {
        qzl::handleCurrentException();
        close = false;
    }
    if (!close) {
        event->ignore();
        return;
    }
    FormClose();
    QMdiSubWindow::closeEvent(event);
}
