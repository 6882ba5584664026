/*
 * Draws a report's prepared pages in a scrolling preview and wraps that preview in a modal window
 * with print, export, zoom and page-step buttons. ReportPreviewWidget holds a shared pointer to
 * the pages it shows and takes new ones through a listener the report calls after each prepare,
 * except while locked. Its inner Canvas stacks the pages one under another at the current scale
 * and paints only those that cross the area being redrawn. ReportPreviewWindow turns clicks and
 * the zoom box into calls on the widget and keeps its "Page n of m" label in step through the
 * widget's pageChanged and refreshed signals. Failed file writes are turned into user messages
 * here.
 */
#include "platform/report/widgets/ReportPreview.h"

#include "base/DebugLog.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportFiles.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/widgets/ReportPrinting.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace qzl::report {

namespace {

// Ids of the layer's built-in texts, read through resStr; each one has its English text in
// kStrings below.
enum : int {
    RsPreview = 5000,
    RsPrint = 5001,
    RsExport = 5002,
    RsWholePage = 5003,
    RsPageWidth = 5004,
    RsPageOf = 5005,
    RsPdfFilter = 5006,
    RsPngFilter = 5007,
    RsJpegFilter = 5008,
    RsClose = 5009,
    RsFirstPage = 5010,
    RsPriorPage = 5011,
    RsNextPage = 5012,
    RsLastPage = 5013,
    RsCannotSave = 5014,
    RsDiskFull = 5015,
    RsFileTooLarge = 5016,
    RsAccessDenied = 5017,
    RsFolderMissing = 5018,
    RsDiskError = 5019,
    RsNotPrinted = 5030, // raised by printReport, with one of the reasons below or the print service's own
    RsNoPrintService = 5031,
    RsNotAccepting = 5032,
};

// Twenty-three ids, twenty-three entries. RsPageOf takes the page number and count, and
// RsCannotSave takes the path and then one of the reason texts.
constexpr std::array<ResStrEntry, 23> kStrings{{
    {RsPreview, "Preview"},
    {RsPrint, "Print"},
    {RsExport, "Export"},
    {RsWholePage, "Whole page"},
    {RsPageWidth, "Page width"},
    {RsPageOf, "Page %1 of %2"},
    {RsPdfFilter, "PDF file (*.pdf)"},
    {RsPngFilter, "PNG pictures (*.png)"},
    {RsJpegFilter, "JPEG pictures (*.jpg)"},
    {RsClose, "Close"},
    {RsFirstPage, "First page"},
    {RsPriorPage, "Previous page"},
    {RsNextPage, "Next page"},
    {RsLastPage, "Last page"},
    {RsCannotSave,
     "The file \"%1\" could not be saved.\n%2\nA file of that name that was there before is unchanged."},
    {RsDiskFull, "The disk is full. Free some space or save to another disk."},
    {RsFileTooLarge, "The file is larger than this disk allows. Save to another disk."},
    {RsAccessDenied, "You may not write in this folder, or the disk is read-only. Choose another folder."},
    {RsFolderMissing, "The folder does not exist. Choose another folder."},
    {RsDiskError, "The disk reported an error. Try again or choose another folder."},
    {RsNotPrinted, "The printer \"%1\" did not take the job; nothing was printed.\n%2"},
    {RsNoPrintService, "The print service (CUPS) does not answer."},
    {RsNotAccepting, "The printer does not accept jobs."},
}};

constexpr int kPageGap = 10;  // widget pixels around and between pages

// Paper size in millimetres times kPxPerMm gives report pixels; callers multiply by the scale to
// get widget pixels.
double pxWidth(const PreparedPage &p)
{
    return p.paperWidth * kPxPerMm;
}

double pxHeight(const PreparedPage &p)
{
    return p.paperHeight * kPxPerMm;
}

}  // namespace

// Each listed WriteFailure picks its own reason. Other, and any value the switch does not name,
// keeps RsDiskError. On Windows a path such as "C:/out/a.pdf" is shown as "C:\out\a.pdf".
QString fileWriteMessage(const FileWriteError &error)
{
    int reason = RsDiskError;
    switch (error.failure()) {
    case WriteFailure::DiskFull: reason = RsDiskFull; break;
    case WriteFailure::FileTooLarge: reason = RsFileTooLarge; break;
    case WriteFailure::AccessDenied: reason = RsAccessDenied; break;
    case WriteFailure::FolderMissing: reason = RsFolderMissing; break;
    case WriteFailure::Other: break;
    }
    return resStr(RsCannotSave).arg(QDir::toNativeSeparators(error.path()), resStr(reason));
}

// Only FileWriteError is converted. Any other exception passes through untouched, so callers still
// see their own errors.
void saveWithUserMessage(const std::function<void()> &save)
{
    try {
        save();
    } catch (const FileWriteError &e) {
        debugLog(QString::fromUtf8(e.what()));
        throw ReportError(fileWriteMessage(e).toStdString());
    }
}

void registerReportStrings()
{
    registerResStrings(kPlatformIds, kStrings);
}

// The pages, one under the other, drawn at the preview's scale.
class ReportPreviewWidget::Canvas : public QWidget
{
public:
    explicit Canvas(ReportPreviewWidget *owner) : QWidget(owner), owner_(owner) {}

    // Filled by relayout. The paint loop and the scroll-bar page tracking both read it.
    std::vector<double> tops;  // widget y of each page

    // Example: two pages 1000 report pixels high at scale 0.5 give tops 10 and 520 and a total
    // height of 1030. With no prepared report the canvas shrinks to 20 by 10.
    void relayout()
    {
        const PreparedReport *r = owner_->prepared();
        const double s = owner_->scale();
        tops.clear();
        double y = kPageGap, w = 0;
        if (r)
            for (const PreparedPage &p : r->pages) {
                tops.push_back(y);
                y += pxHeight(p) * s + kPageGap;
                w = std::max(w, pxWidth(p) * s);
            }
        // Rounding up keeps the last fractional pixel of the widest and lowest page inside the
        // canvas.
        setFixedSize(int(std::ceil(w)) + 2 * kPageGap, int(std::ceil(y)));
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(128, 128, 128));
        const PreparedReport *r = owner_->prepared();
        if (!r)
            return;
        const double s = owner_->scale();
        // Both sizes are checked because the pages shown can differ from those tops was last laid
        // out for.
        for (size_t i = 0; i < r->pages.size() && i < tops.size(); ++i) {
            const PreparedPage &page = r->pages[i];
            // Each page is centred across the canvas width.
            const QRectF area((width() - pxWidth(page) * s) / 2, tops[i], pxWidth(page) * s, pxHeight(page) * s);
            // Pages outside the area being redrawn are skipped, so scrolling a long report paints
            // only the visible pages.
            if (!area.intersects(event->rect()))
                continue;
            painter.fillRect(area, Qt::white);
            // save and restore keep each page's translation and clip from carrying over to the
            // next page.
            painter.save();
            painter.translate(area.topLeft());
            painter.setClipRect(QRectF(QPointF(0, 0), area.size()));
            paintPage(painter, page, s, cache_);
            painter.restore();
        }
    }

private:
    ReportPreviewWidget *owner_;
    // Sized 64ll << 20 = 67,108,864 in PictureCache's own unit. It lives as long as the canvas and
    // is passed to every paintPage call.
    PictureCache cache_{64ll << 20};
};

ReportPreviewWidget::ReportPreviewWidget(QWidget *parent) : QWidget(parent)
{
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    scroll_->setBackgroundRole(QPalette::Dark);
    canvas_ = new Canvas(this);
    scroll_->setWidget(canvas_);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll_);
    // The current page is the last one whose top lies at or above the scroll value plus the gap.
    // With tops 10 and 520, a value of 500 gives page 0 and a value of 510 gives page 1. The
    // signal is emitted only when the page changes.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, guarded([this](int value) {
                int page = 0;
                for (size_t i = 0; i < canvas_->tops.size(); ++i)
                    if (canvas_->tops[i] <= value + kPageGap)
                        page = int(i);
                if (page != page_) {
                    page_ = page;
                    emit pageChanged(page_);
                }
            }));
}

ReportPreviewWidget::~ReportPreviewWidget()
{
    // Detaching removes the listener, so the report never calls back into a destroyed widget.
    detach();
}

void ReportPreviewWidget::attach(Report *report)
{
    // Detaching first drops any earlier report's listener, so attaching the same report twice
    // still leaves only one listener.
    detach();
    report_ = report;
    // The weak pointer lets the widget tell that the report is gone without touching it.
    reportLife_ = report_ ? report_->lifetime() : std::weak_ptr<const void>();
    if (report_)
        listener_ = report_->addPreparedListener([this] {
            if (!isLocked())
                refresh();
        });
    refresh();
}

void ReportPreviewWidget::detach()
{
    // The listener is removed only from a report that still exists. A listener_ of 0 means none is
    // installed.
    if (report_ && listener_ && !reportLife_.expired())
        report_->removePreparedListener(listener_);
    report_ = nullptr;
    reportLife_.reset();
    listener_ = 0;
}

void ReportPreviewWidget::lock()
{
    ++locks_;
}

void ReportPreviewWidget::unlock()
{
    // An unlock with no lock held does nothing, and only the unlock that releases the last lock
    // refreshes.
    if (locks_ > 0 && --locks_ == 0)
        refresh();
}

void ReportPreviewWidget::refresh()
{
    // shown_ is left as it was, so the shared pointer keeps the last pages alive after the report
    // is gone.
    if (report_ && reportLife_.expired())
        detach();  // the report is gone: keep showing what was shown
    else
        shown_ = report_ ? report_->prepared() : nullptr;
    // Keeps the page index inside the new page count. With no pages it falls to 0.
    if (page_ >= pageCount())
        page_ = std::max(0, pageCount() - 1);
    relayout();
    emit refreshed();
}

void ReportPreviewWidget::setZoomMode(ZoomMode mode)
{
    mode_ = mode;
    relayout();
}

void ReportPreviewWidget::setZoomPercent(int percent)
{
    mode_ = Percent;
    // A request for 5 becomes 10% and one for 1000 becomes 800%.
    percent_ = std::clamp(percent, 10, 800);
    relayout();
}

double ReportPreviewWidget::scale() const
{
    // Percent mode uses percent_ / 100, so 150 gives 1.5. The fit modes use 1.0 while there are no
    // pages.
    if (mode_ == Percent || !shown_ || shown_->pages.empty())
        return mode_ == Percent ? percent_ / 100.0 : 1.0;
    // The fit modes fit the current page, and the min keeps the index inside the page list.
    const PreparedPage &p = shown_->pages[size_t(std::min(page_, pageCount() - 1))];
    // Example: an 800 by 1000 viewport gives 760 by 980. For a page of 600 by 800 report pixels,
    // sw is 1.267 and the height ratio is 1.225. WholePage takes the smaller value, 1.225, and
    // PageWidth takes 1.267; neither goes below 0.05.
    const QSize view = scroll_->maximumViewportSize() - QSize(2 * kPageGap + 20, 2 * kPageGap);
    const double sw = view.width() / pxWidth(p);
    if (mode_ == PageWidth)
        return std::max(0.05, sw);
    return std::max(0.05, std::min(sw, view.height() / pxHeight(p)));
}

int ReportPreviewWidget::pageCount() const
{
    return shown_ ? int(shown_->pages.size()) : 0;
}

void ReportPreviewWidget::setCurrentPage(int index)
{
    // Out-of-range indexes are ignored, so Previous on the first page and Next on the last page do
    // nothing.
    if (index < 0 || index >= pageCount())
        return;
    page_ = index;
    // Scrolling to the top minus the gap makes the scroll-bar handler pick this same page again.
    if (size_t(index) < canvas_->tops.size())
        scroll_->verticalScrollBar()->setValue(int(canvas_->tops[size_t(index)]) - kPageGap);
    emit pageChanged(page_);
}

void ReportPreviewWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Only the fit modes depend on the viewport size, so only they lay out again on a resize.
    if (mode_ != Percent)
        relayout();
}

void ReportPreviewWidget::relayout()
{
    canvas_->relayout();
}

// ---- window ----

ReportPreviewWindow::ReportPreviewWindow(Report &report, QWidget *parent) : QDialog(parent), report_(report)
{
    setWindowTitle(resStr(RsPreview));
    setModal(true);
    resize(900, 1000);
    preview_ = new ReportPreviewWidget(this);
    auto *bar = new QHBoxLayout;
    auto button = [&](int text, auto fn) {
        auto *b = new QPushButton(resStr(text), this);
        // With auto-default off, pressing Enter in the dialog does not click whichever button has
        // focus.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, guarded(fn));
        bar->addWidget(b);
        return b;
    };
    button(RsPrint, [this] { print(); })->setObjectName(QStringLiteral("PrintButton"));
    button(RsExport, [this] { chooseExport(); })->setObjectName(QStringLiteral("ExportButton"));
    zoom_ = new QComboBox(this);
    // zoomChosen maps items by position: 0 and 1 are the fit modes and the rest carry their
    // percent as data. Item 0 matches the widget's starting WholePage mode.
    zoom_->addItem(resStr(RsWholePage), 0);
    zoom_->addItem(resStr(RsPageWidth), 0);
    for (int pct : {50, 75, 100, 150, 200})
        zoom_->addItem(QStringLiteral("%1%").arg(pct), pct);
    connect(zoom_, &QComboBox::currentIndexChanged, this, guarded([this](int i) { zoomChosen(i); }));
    bar->addWidget(zoom_);
    button(RsFirstPage, [this] { preview_->setCurrentPage(0); });
    button(RsPriorPage, [this] { preview_->setCurrentPage(preview_->currentPage() - 1); });
    pageLabel_ = new QLabel(this);
    bar->addWidget(pageLabel_);
    button(RsNextPage, [this] { preview_->setCurrentPage(preview_->currentPage() + 1); });
    button(RsLastPage, [this] { preview_->setCurrentPage(preview_->pageCount() - 1); });
    bar->addStretch();
    button(RsClose, [this] { accept(); });
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(bar);
    layout->addWidget(preview_, 1);
    connect(preview_, &ReportPreviewWidget::pageChanged, this, guarded([this] { updatePageLabel(); }));
    connect(preview_, &ReportPreviewWidget::refreshed, this, guarded([this] { updatePageLabel(); }));
    // Attaching comes after the connects, so the first refresh already fills the page label.
    preview_->attach(&report_);
}

void ReportPreviewWindow::updatePageLabel()
{
    pageLabel_->setText(resStr(RsPageOf).arg(preview_->currentPage() + 1).arg(preview_->pageCount()));
}

void ReportPreviewWindow::zoomChosen(int index)
{
    if (index == 0)
        preview_->setZoomMode(ReportPreviewWidget::WholePage);
    else if (index == 1)
        preview_->setZoomMode(ReportPreviewWidget::PageWidth);
    else
        preview_->setZoomPercent(zoom_->itemData(index).toInt());
}

void ReportPreviewWindow::print()
{
    // Held to the end of the job, whatever the preview shows meanwhile.
    if (const std::shared_ptr<const PreparedReport> r = preview_->preparedReport())
        printReportWithDialog(*r, this, printProgress_);
}

void ReportPreviewWindow::chooseExport()
{
    QString filter;
    const QString path = QFileDialog::getSaveFileName(
        this, resStr(RsExport), QString(),
        resStr(RsPdfFilter) + QStringLiteral(";;") + resStr(RsPngFilter) + QStringLiteral(";;") + resStr(RsJpegFilter),
        &filter);
    if (path.isEmpty())
        return;
    QString target = path;
    // An extension is added from the chosen filter only when the name has none. A typed extension
    // wins even if it disagrees with the filter.
    if (QFileInfo(target).suffix().isEmpty())
        target += filter == resStr(RsPngFilter) ? QStringLiteral(".png")
                  : filter == resStr(RsJpegFilter) ? QStringLiteral(".jpg")
                                                   : QStringLiteral(".pdf");
    exportTo(target);
}

void ReportPreviewWindow::exportTo(const QString &path)
{
    const PreparedReport *r = preview_->prepared();
    if (!r)
        return;
    saveWithUserMessage([&] {
        // Only a "pdf" suffix, in any letter case, gives a PDF; every other suffix is written as
        // page pictures. Nothing is written when no pages are shown.
        if (QFileInfo(path).suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) == 0)
            exportPdf(*r, path);
        else
            exportPageImages(*r, path);
    });
}

void showReport(Report &report, QWidget *parent, const PrintProgressFactory &progress)
{
    prepareReport(report);
    showPreparedReport(report, parent, progress);
}

void showPreparedReport(Report &report, QWidget *parent, const PrintProgressFactory &progress)
{
    // The window lives on the stack, and exec blocks until the user closes it.
    ReportPreviewWindow window(report, parent);
    window.setPrintProgress(progress);
    window.exec();
}

}  // namespace qzl::report
