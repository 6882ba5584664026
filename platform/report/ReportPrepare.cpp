/*
 * Turns a report design into prepared pages. Each visible page that no subreport points at is
 * analysed into bands sorted by top: data bands form a tree by level, each carrying the header and
 * footer bands around it. A Preparer then walks that tree, reading each data set row by row and
 * turning visible objects into positioned items. It breaks the page when a band does not fit above
 * the footers; every page opens with its page header, column header and any group headers that
 * reprint, and closes with footers at a fixed place. Subreports render inside a band without page
 * breaks. Once every page exists, the total-pages mark in text is replaced by the page count.
 */
#include "platform/report/ReportPrepare.h"

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportOutput.h"

#include <QFileInfo>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace qzl::report {

namespace {

// Rounding slack of the fit test, so that a page holds exactly the rows that the page measures
// (height of the printable area over the rows' height, truncated) predict.
constexpr double kFitTolerance = 1e-4;

// A data band with the header and group header bands met above it since the previous data band,
// the footer bands met after it, and the deeper data bands nested under it.
struct DataNode
{
    const ReportObject *band = nullptr;
    std::vector<const ReportObject *> headers;       // Header bands
    std::vector<const ReportObject *> groupHeaders;  // outermost first
    std::vector<const ReportObject *> footers;       // Footer bands
    std::vector<const ReportObject *> groupFooters;  // innermost first
    // Data bands of a deeper level that follow this one before another band of its own or a
    // shallower level.
    std::vector<std::unique_ptr<DataNode>> details;
};

// Only the first band of each page-wide kind, in top order, is kept; `roots` are the data bands
// with no shallower data band above them, and `views` are objects placed on the page itself rather
// than in a band.
struct PageBands
{
    const ReportObject *title = nullptr, *summary = nullptr, *pageHeader = nullptr, *pageFooter = nullptr,
                       *columnHeader = nullptr, *columnFooter = nullptr;
    std::vector<std::unique_ptr<DataNode>> roots;
    std::vector<const ReportObject *> views;
};

// Child bands are left out of the sort; they are reached only through a band's "Child" property.
// stable_sort keeps bands with equal tops in the page's child order.
PageBands analysePage(const ReportPage &page)
{
    PageBands pb;
    std::vector<const ReportObject *> bands;
    for (const auto &c : page.children()) {
        if (isView(c->kind()))
            pb.views.push_back(c.get());
        else if (c->kind() != ObjectKind::Child)
            bands.push_back(c.get());
    }
    std::stable_sort(bands.begin(), bands.end(),
                     [](const ReportObject *a, const ReportObject *b) { return a->top() < b->top(); });
    std::vector<const ReportObject *> pendingHeaders, pendingGroups;
    // Indexed by data band level: the latest node seen at each level, which is where a deeper band
    // finds its parent.
    std::vector<DataNode *> lastAtLevel(8, nullptr);
    DataNode *last = nullptr;
    for (const ReportObject *b : bands) {
        switch (b->kind()) {
        // A second band of the same kind further down is ignored.
        case ObjectKind::ReportTitle: pb.title = pb.title ? pb.title : b; break;
        case ObjectKind::ReportSummary: pb.summary = pb.summary ? pb.summary : b; break;
        case ObjectKind::PageHeader: pb.pageHeader = pb.pageHeader ? pb.pageHeader : b; break;
        case ObjectKind::PageFooter: pb.pageFooter = pb.pageFooter ? pb.pageFooter : b; break;
        case ObjectKind::ColumnHeader: pb.columnHeader = pb.columnHeader ? pb.columnHeader : b; break;
        case ObjectKind::ColumnFooter: pb.columnFooter = pb.columnFooter ? pb.columnFooter : b; break;
        case ObjectKind::Header: pendingHeaders.push_back(b); break;
        case ObjectKind::GroupHeader: pendingGroups.push_back(b); break;
        // A footer attaches to the latest data band above it; a footer above every data band is
        // dropped.
        case ObjectKind::Footer:
            if (last)
                last->footers.push_back(b);
            break;
        case ObjectKind::GroupFooter:
            if (last)
                last->groupFooters.push_back(b);
            break;
        default: {
            // Bands whose level is 0 are not data bands and are skipped here.
            const int level = dataBandLevel(b->kind());
            if (level == 0)
                break;
            auto node = std::make_unique<DataNode>();
            node->band = b;
            node->headers = std::move(pendingHeaders);
            node->groupHeaders = std::move(pendingGroups);
            // A moved-from vector is left valid but unspecified, so clearing it makes the next
            // collection start empty.
            pendingHeaders.clear();
            pendingGroups.clear();
            DataNode *parent = nullptr;
            // The parent is the nearest shallower level that has a node. For example, a level-3
            // band after only a level-1 band nests under the level-1 node.
            for (int l = level - 1; l >= 1 && !parent; --l)
                parent = lastAtLevel[size_t(l)];
            last = node.get();
            lastAtLevel[size_t(level)] = last;
            // Deeper levels are forgotten, so a later deeper band attaches to this node and not to
            // one from before it.
            for (size_t l = size_t(level) + 1; l < lastAtLevel.size(); ++l)
                lastAtLevel[l] = nullptr;
            if (parent)
                parent->details.push_back(std::move(node));
            else
                pb.roots.push_back(std::move(node));
        }
        }
    }
    return pb;
}

// Where bands go: the page being filled, or the inside of a subreport (no page breaks).
struct Layout
{
    // Destination of placed items: the current page's items, or a band's items for a subreport.
    std::vector<PreparedItem> *items = nullptr;
    double left = 0;
    double width = 0;
    // Top of the next band; it only grows, except that a page change resets it.
    double y = 0;
    // For the main layout, the paper bottom less the bottom margin and the page and column footer
    // chains; infinite inside a subreport, so no break can occur there.
    double bottom = std::numeric_limits<double>::infinity();
    bool paged = false;
    // Column cells of the running data band
    int column = 0;
    // Where the current multi-column row began and its tallest cell so far. `y` moves below the
    // row only when closeColumns runs.
    double rowTop = 0;
    double rowHeight = 0;
};

// Holds the state of one preparation: the output pages, the page being filled, the group headers
// to reprint and the subreport depth.
class Preparer
{
public:
    Preparer(Report &report, const PrepareOptions &options) : report_(report)
    {
        // Data sets are looked up by name through the report when expressions are evaluated.
        ctx_.findDataSet = [this](const QString &name) { return report_.findDataSet(name); };
        // The clock option fixes the date that expressions see; without it, today's date is used.
        ctx_.date = options.clock ? options.clock() : QDate::currentDate();
    }

    std::shared_ptr<PreparedReport> run()
    {
        out_->title = report_.title();
        // A page named by any Subreport's "Page" property is drawn only inside that subreport, so
        // it gets no pages of its own.
        std::set<QString> subreportPages;
        report_.forEach([&](ReportObject &o) {
            if (o.kind() == ObjectKind::Subreport)
                subreportPages.insert(o.property("Page").toString());
        });
        for (int i = 0; i < report_.pageCount(); ++i) {
            const ReportPage *page = report_.page(i);
            if (!page->visible() || subreportPages.count(page->name()))
                continue;
            preparePage(*page);
        }
        // The page count is known only now.
        const QString total = QString::number(out_->pages.size());
        // Every occurrence of the mark in every run becomes the decimal count; for 12 pages it
        // becomes "12".
        for (PreparedPage &p : out_->pages)
            for (PreparedItem &item : p.items)
                for (TextRun &r : item.runs)
                    r.text.replace(QChar(kTotalPagesMark), total);
        return out_;
    }

private:
    // The title prints after startPage, so it comes below the page header on the first page. The
    // summary follows the last data band, and endPage then adds the last page's footers. reprint_
    // is cleared so group headers from the previous design page never repeat here.
    void preparePage(const ReportPage &page)
    {
        page_ = &page;
        bands_ = analysePage(page);
        pageViewsDone_ = false;
        reprint_.clear();
        main_ = Layout();
        main_.paged = true;
        startPage();
        if (bands_.title)
            printBand(main_, bands_.title);
        for (auto &root : bands_.roots)
            runNode(main_, *root);
        if (bands_.summary)
            printBand(main_, bands_.summary);
        endPage();
    }

    // The top margin in report pixels: where the first header of every page begins.
    double areaTop() const { return page_->topMargin() * kPxPerMm; }

    // ctx_.page becomes the 1-based number of the new page. Headers print with breaking off, so
    // they can never trigger another break. Page views print only on the first page made from this
    // design page.
    void startPage()
    {
        PreparedPage p;
        p.pageName = page_->name();
        p.paperSize = page_->paperSize();
        p.paperWidth = page_->paperWidth();
        p.paperHeight = page_->paperHeight();
        p.orientation = page_->orientation();
        out_->pages.push_back(std::move(p));
        ctx_.page = int(out_->pages.size());
        main_.items = &out_->pages.back().items;
        main_.left = page_->leftMargin() * kPxPerMm;
        main_.width = (page_->paperWidth() - page_->leftMargin() - page_->rightMargin()) * kPxPerMm;
        main_.y = areaTop();
        // Room for the footer chains is reserved at the bottom, so data bands stop above the place
        // where endPage prints them.
        main_.bottom = (page_->paperHeight() - page_->bottomMargin()) * kPxPerMm - chainHeight(bands_.pageFooter)
                       - chainHeight(bands_.columnFooter);
        main_.column = 0;
        main_.rowHeight = 0;
        if (!pageViewsDone_) {
            pageViewsDone_ = true;
            for (const ReportObject *v : bands_.views)
                emitView(*v, main_.items, main_.left, areaTop(), main_.width);
        }
        if (bands_.pageHeader)
            printBand(main_, bands_.pageHeader, false);
        if (bands_.columnHeader)
            printBand(main_, bands_.columnHeader, false);
        for (const ReportObject *g : reprint_)
            printBand(main_, g, false);
    }

    // Footers sit at a fixed place just above the bottom margin, whatever height the content
    // reached: the column footer first, then the page footer below it. A non-paged copy of the
    // layout is used so they never break.
    void endPage()
    {
        const double footerTop = (page_->paperHeight() - page_->bottomMargin()) * kPxPerMm;
        Layout foot = main_;
        foot.paged = false;
        foot.y = footerTop - chainHeight(bands_.pageFooter) - chainHeight(bands_.columnFooter);
        if (bands_.columnFooter)
            printBand(foot, bands_.columnFooter, false);
        if (bands_.pageFooter)
            printBand(foot, bands_.pageFooter, false);
    }

    void newPage()
    {
        closeColumns(main_);
        endPage();
        startPage();
    }

    // Sums the visible heights along the Child chain; a null band gives 0. The seen set stops a
    // loop, so for A → B → A only A and B are counted.
    double chainHeight(const ReportObject *band) const
    {
        double h = 0;
        std::set<const ReportObject *> seen;
        for (const ReportObject *b = band; b && seen.insert(b).second; b = childOf(b))
            if (b->visible())
                h += b->height();
        return h;
    }

    // The "Child" property names a Child-kind sibling in the same parent, and the first match
    // wins. An empty name, no parent or no match ends the chain.
    const ReportObject *childOf(const ReportObject *band) const
    {
        const QString name = band->property("Child").toString();
        if (name.isEmpty() || !band->parent())
            return nullptr;
        for (const auto &c : band->parent()->children())
            if (c->kind() == ObjectKind::Child && c->name() == name)
                return c.get();
        return nullptr;
    }

    // Prints a band and its child chain at the layout's current position, breaking the page first when
    // it does not fit above the footer.
    void printBand(Layout &l, const ReportObject *band, bool mayBreak = true)
    {
        std::set<const ReportObject *> seen;
        for (const ReportObject *b = band; b && seen.insert(b).second; b = childOf(b)) {
            if (!b->visible())
                continue;
            std::vector<PreparedItem> items;
            const double h = renderBand(*b, items, l.width);
            // A page that holds only its per-page headers never breaks, so a band taller than the
            // page prints there instead of breaking without end. Each link of a chain is tested on
            // its own, so a chain can split across pages.
            if (mayBreak && l.paged && l.y + h > l.bottom + kFitTolerance && !pageIsEmpty())
                newPage();
            // Items are relative to the band's top-left, so they are shifted by the layout's left
            // edge plus the band's own left.
            place(l, items, l.left + b->left(), l.y);
            l.y += h;
        }
    }

    // True while nothing but the page header, the column header and the reprinted group headers
    // has been placed on the page.
    bool pageIsEmpty() const
    {
        double top = areaTop() + chainHeight(bands_.pageHeader) + chainHeight(bands_.columnHeader);
        for (const ReportObject *g : reprint_)
            top += chainHeight(g);
        return main_.y <= top + kFitTolerance;
    }

    // Moves the band-relative rectangles and end points to page positions and hands the items over
    // to the layout.
    static void place(Layout &l, std::vector<PreparedItem> &items, double x, double y)
    {
        for (PreparedItem &item : items) {
            item.rect.translate(x, y);
            item.p1 += QPointF(x, y);
            item.p2 += QPointF(x, y);
            l.items->push_back(std::move(item));
        }
    }

    // The items of a band relative to its top-left; returns the height it takes.
    double renderBand(const ReportObject &band, std::vector<PreparedItem> &items, double bandWidth)
    {
        double height = band.height();
        for (const auto &c : band.children()) {
            if (!c->visible())
                continue;
            if (c->kind() == ObjectKind::Subreport) {
                height = std::max(height, renderSubreport(*c, items));
                continue;
            }
            emitView(*c, &items, 0, 0, bandWidth);
        }
        return height;
    }

    // The target must be a Page object, and nesting beyond depth 8 renders nothing, which stops
    // subreports that refer to each other. Rows begin at the subreport's top inside the band. The
    // returned y is the bottom of the last band, also band-relative; it is 0 when nothing could be
    // rendered.
    double renderSubreport(const ReportObject &sub, std::vector<PreparedItem> &items)
    {
        const ReportObject *target = report_.findObject(sub.property("Page").toString());
        if (!target || target->kind() != ObjectKind::Page || depth_ > 8)
            return 0;
        ++depth_;
        const PageBands pb = analysePage(static_cast<const ReportPage &>(*target));
        Layout l;
        l.items = &items;
        l.left = sub.left();
        l.width = sub.width();
        l.y = sub.top();
        for (const auto &root : pb.roots)
            runNode(l, *root);
        closeColumns(l);
        --depth_;
        return l.y;
    }

    // A band with no data set or not visible prints nothing, including its headers and footers.
    // Nested bands and bands inside a subreport call masterMoved before first. A data set with no
    // rows prints no headers or footers either.
    void runNode(Layout &l, DataNode &node)
    {
        const ReportObject &band = *node.band;
        ReportDataSet *ds = report_.findDataSet(band.property("DataSet").toString());
        if (!ds || !band.visible())
            return;
        if (dataBandLevel(band.kind()) > 1 || &l != &main_)
            ds->masterMoved();
        ds->first();
        if (ds->eof())
            return;
        for (const ReportObject *h : node.headers)
            printBand(l, h);
        std::vector<QString> values(node.groupHeaders.size());
        const size_t reprintBase = reprint_.size();
        bool firstRow = true;
        while (!ds->eof()) {
            // Finds the outermost group whose condition differs from the previous row. For groups
            // Country then City, rows (IT, Rome) then (IT, Milan) give changed = 1: only the City
            // footer and header print again. On the first row, every group starts.
            size_t changed = node.groupHeaders.size();
            for (size_t g = 0; g < node.groupHeaders.size(); ++g) {
                const QString v = evaluateCondition(node.groupHeaders[g]->property("Condition").toString(), ctx_);
                if (firstRow || v != values[g]) {
                    changed = g;
                    break;
                }
            }
            if (changed < node.groupHeaders.size()) {
                closeColumns(l);
                if (!firstRow)
                    printGroupFooters(l, node, changed);
                // The groups that end no longer repeat on new pages, the new page of StartNewPage included.
                reprint_.resize(reprintBase);
                // Only the outer groups that keep running reprint while the ending footers and new
                // headers are placed.
                for (size_t g = 0; g < changed; ++g)
                    if (node.groupHeaders[g]->visible() && node.groupHeaders[g]->property("ReprintOnNewPage").toBool()
                        && l.paged)
                        reprint_.push_back(node.groupHeaders[g]);
                // The check comes before any new header is printed, so a header is never stranded
                // at the foot of a page.
                keepHeadersWithRow(l, node, changed, firstRow);
                for (size_t g = changed; g < node.groupHeaders.size(); ++g) {
                    const ReportObject *gh = node.groupHeaders[g];
                    // The stored value is evaluated against the current row; later rows are
                    // compared with it.
                    values[g] = evaluateCondition(gh->property("Condition").toString(), ctx_);
                    // The first row never forces a new page, so the data begins on the page
                    // already in use.
                    if (!firstRow && l.paged && gh->property("StartNewPage").toBool() && gh->visible())
                        newPage();
                    printBand(l, gh);
                }
                // Group headers that reprint on continuation pages: those of the groups now running.
                reprint_.resize(reprintBase);
                for (const ReportObject *gh : node.groupHeaders)
                    if (gh->visible() && gh->property("ReprintOnNewPage").toBool() && l.paged)
                        reprint_.push_back(gh);
            }
            printRow(l, node);
            firstRow = false;
            ds->next();
        }
        closeColumns(l);
        // After the last row, every group closes (fromGroup 0) from the inside out, before the
        // band's footers.
        printGroupFooters(l, node, 0);
        reprint_.resize(reprintBase);
        for (const ReportObject *f : node.footers)
            printBand(l, f);
    }

    // Group headers from `fromGroup` on are about to print before a row: when the headers fit on this
    // page but the row under them does not, the page breaks first, so that no header is left alone at
    // the foot of a page (and printed again on the next). A header that starts a new page breaks anyway.
    void keepHeadersWithRow(Layout &l, const DataNode &node, size_t fromGroup, bool firstRow)
    {
        if (!l.paged || pageIsEmpty())
            return;
        // The row counted is the data band's chain only, not its details or column layout. On a
        // page with only its headers, breaking would gain nothing. Example: y = 900, bottom =
        // 1000, header 40 and row 80 need 120, so the page breaks although the header alone fits.
        double need = chainHeight(node.band);
        for (size_t g = fromGroup; g < node.groupHeaders.size(); ++g) {
            const ReportObject *gh = node.groupHeaders[g];
            if (!gh->visible())
                continue;
            if (!firstRow && gh->property("StartNewPage").toBool())
                return;
            need += chainHeight(gh);
        }
        if (l.y + need > l.bottom + kFitTolerance)
            newPage();
    }

    // Footer i closes group n − 1 − i. With 3 group headers and 2 footers, footer 0 closes group 2
    // and footer 1 closes group 1; group 0 has no footer, and footers beyond the header count
    // never print.
    void printGroupFooters(Layout &l, DataNode &node, size_t fromGroup)
    {
        // Footers pair with headers from the inside out.
        const size_t n = node.groupHeaders.size();
        for (size_t i = 0; i < node.groupFooters.size() && i < n; ++i) {
            const size_t group = n - 1 - i;
            if (group >= fromGroup)
                printBand(l, node.groupFooters[i]);
        }
    }

    // With Columns above 1, the band's chain is stacked inside one cell ColumnWidth wide, and
    // cells are placed left to right at rowTop. The break test runs only at a row's first cell.
    // Example: Columns 3, ColumnWidth 200 puts cells at +0, +200, +400, and after the third, y
    // drops to rowTop plus the tallest cell.
    void printRow(Layout &l, DataNode &node)
    {
        const ReportObject &band = *node.band;
        const int columns = band.property("Columns").toInt();
        if (columns <= 1) {
            printBand(l, &band);
        } else {
            const double colWidth = band.property("ColumnWidth").toDouble();
            std::vector<PreparedItem> items;
            double h = 0;
            std::set<const ReportObject *> seen;
            for (const ReportObject *b = &band; b && seen.insert(b).second; b = childOf(b)) {
                if (!b->visible())
                    continue;
                std::vector<PreparedItem> part;
                const double bh = renderBand(*b, part, colWidth);
                for (PreparedItem &item : part) {
                    item.rect.translate(0, h);
                    item.p1 += QPointF(0, h);
                    item.p2 += QPointF(0, h);
                    items.push_back(std::move(item));
                }
                h += bh;
            }
            if (l.column == 0) {
                if (l.paged && l.y + h > l.bottom + kFitTolerance && !pageIsEmpty())
                    newPage();  // resets the page's layout, which is `l`
                l.rowTop = l.y;
                l.rowHeight = 0;
            }
            place(l, items, l.left + band.left() + l.column * colWidth, l.rowTop);
            l.rowHeight = std::max(l.rowHeight, h);
            if (++l.column >= columns)
                closeColumns(l);
        }
        // Detail bands print under each master row, so any unfinished column row is closed first
        // and they start below it.
        if (!node.details.empty()) {
            closeColumns(l);
            for (auto &d : node.details)
                runNode(l, *d);
        }
    }

    // Does nothing when no cell is open; otherwise y moves below the tallest cell of the row.
    static void closeColumns(Layout &l)
    {
        if (l.column == 0)
            return;
        l.y = l.rowTop + l.rowHeight;
        l.column = 0;
        l.rowHeight = 0;
    }

    // Works on a clone, so the data binding and onBeforePrint change only this printing and not
    // the design; the handler may hide the view. x and y are the band's origin. Align moves the
    // view to the band's left edge, to its right edge, or across its whole width.
    void emitView(const ReportObject &design, std::vector<PreparedItem> *items, double x, double y, double bandWidth)
    {
        if (!design.visible())
            return;
        std::unique_ptr<ReportObject> view = design.clone();
        PictureSource source;
        if (view->kind() == ObjectKind::Picture)
            source = applyPictureData(*view, report_);
        if (report_.onBeforePrint)
            report_.onBeforePrint(*view);
        if (!view->visible())
            return;
        PreparedItem item;
        item.name = view->name();
        double left = view->left(), w = view->width();
        switch (view->property("Align").toInt()) {
        case AlignToLeft: left = 0; break;
        case AlignToRight: left = bandWidth - w; break;
        case AlignToWidth:
            left = 0;
            w = bandWidth;
            break;
        default: break;
        }
        item.rect = QRectF(x + left, y + view->top(), w, view->height());
        item.frame.sides = view->property("FrameSides").toInt();
        item.frame.color = colorFromValue(view->property("FrameColor").toInt());
        item.frame.width = view->property("FrameWidth").toDouble();
        // The data set is looked up only for objects that have a DataSet property. A view counts
        // as bound only when it has a data set, a field and a current row.
        ReportDataSet *ds = view->hasProperty(QStringLiteral("DataSet"))
                                ? report_.findDataSet(view->property("DataSet").toString())
                                : nullptr;
        const QString field = view->hasProperty(QStringLiteral("DataField")) ? view->property("DataField").toString()
                                                                              : QString();
        const bool bound = ds && !field.isEmpty() && !ds->eof();
        switch (view->kind()) {
        case ObjectKind::Memo: {
            item.kind = ItemKind::Text;
            item.fontName = view->property("FontName").toString();
            item.fontSize = view->property("FontSize").toDouble();
            item.fontColor = colorFromValue(view->property("FontColor").toInt());
            item.fill = colorFromValue(view->property("Color").toInt());
            item.align = view->property("HAlign").toInt();
            const int style = view->property("FontStyle").toInt();
            // A bound memo shows the field value as a single run in the memo's font style; an
            // empty value gives no run at all.
            if (bound) {
                const QString v = valueText(ds->value(field));
                if (!v.isEmpty())
                    item.runs.push_back({v, style});
            } else {
                item.runs = evaluateRuns(view->property("Text").toString(),
                                         view->property("AllowHTMLTags").toBool(), style, ctx_);
            }
            break;
        }
        case ObjectKind::Picture: {
            item.kind = ItemKind::Picture;
            const QVariant pic = view->property("Picture");
            item.pictureBytes = pic.toByteArray();
            item.picturePath = source.path;
            // A picture linked to a file is read from it when it is drawn; the report holds only the name.
            const QString link = view->property("FileLink").toString();
            // FileLink is used only when no data-driven picture, stored bytes or image exist and
            // the file exists at preparation time.
            if (item.picturePath.isEmpty() && item.pictureBytes.isEmpty() && source.image.isNull()
                && !link.isEmpty() && QFileInfo(link).isFile())
                item.picturePath = link;
            item.pictureImage = source.image;
            item.keepAspectRatio = view->property("KeepAspectRatio").toBool();
            item.center = view->property("Center").toBool();
            item.stretched = view->property("Stretched").toBool();
            // With AutoSize, the rectangle takes the picture's pixel size; when the source cannot
            // be read, the design size stays.
            if (view->property("AutoSize").toBool()) {
                // The size the picture is drawn at: upright, as the imaging layer reads it.
                const QSize natural = !item.pictureImage.isNull()
                                          ? item.pictureImage.size()
                                          : pictureSourceSize(item.picturePath, item.pictureBytes);
                if (natural.isValid())
                    item.rect.setSize(QSizeF(natural));
            }
            break;
        }
        case ObjectKind::BarCode: {
            item.kind = ItemKind::BarCode;
            // The text comes from the bound field or the evaluated Text property. The digits are
            // drawn in the default font at size 8.
            const QString text = bound ? valueText(ds->value(field)) : evaluateText(view->property("Text").toString(), ctx_);
            item.barcode = encodeEan13(text, view->property("CalcCheckSum").toBool());
            item.showText = view->property("ShowText").toBool();
            item.fontName = Report::defaultFontName();
            item.fontSize = 8;
            break;
        }
        case ObjectKind::Line: {
            item.kind = ItemKind::Line;
            // A line runs along the top edge when its rectangle is at least as wide as it is tall,
            // along the left edge otherwise, and corner to corner when diagonal. A 100 × 2
            // rectangle gives a horizontal line.
            const QRectF r = item.rect;
            item.p1 = r.topLeft();
            if (view->property("Diagonal").toBool())
                item.p2 = r.bottomRight();
            else if (r.width() >= r.height())
                item.p2 = QPointF(r.right(), r.top());
            else
                item.p2 = QPointF(r.left(), r.bottom());
            // A line is drawn in its frame colour even without frame sides.
            item.frame.sides = 0;
            item.fontColor = item.frame.color;
            break;
        }
        case ObjectKind::RichText: {
            item.kind = ItemKind::RichText;
            QByteArray rtf;
            if (bound) {
                const QVariant v = ds->value(field);
                // Byte arrays are read as they are; any other value is converted through a Latin-1
                // string.
                rtf = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toLatin1();
            } else {
                rtf = view->property("RichText").toString().toLatin1();
            }
            item.paragraphs = readRtf(rtf);
            break;
        }
        // Other kinds produce no item.
        default:
            return;
        }
        // Lines keep their own end points; every other item's end points follow its rectangle.
        if (item.kind != ItemKind::Line)
            item.p1 = item.p2 = QPointF();
        items->push_back(std::move(item));
    }

    Report &report_;
    TextContext ctx_;
    std::shared_ptr<PreparedReport> out_ = std::make_shared<PreparedReport>();
    const ReportPage *page_ = nullptr;
    PageBands bands_;
    Layout main_;
    // Set once page views have been printed, so they appear only on the first page of each design
    // page.
    bool pageViewsDone_ = false;
    // Group headers printed again below the page and column headers on every new page, in group
    // order.
    std::vector<const ReportObject *> reprint_;
    // Current subreport nesting, checked before each subreport is entered.
    int depth_ = 0;
};


}  // namespace

// Rounds the value to 4 decimals, multiplies it by 37.7953 in integers and rounds the product back
// to 4 decimals, half to even. Example: 0.5 gives v = 5000 and a product of 1889765000, so q =
// 188976 and r = 5000; q is even, so the result is 18.8976. Likewise, 1 gives exactly 37.7953.
double centimetresToPixels(double value)
{
    // Four-decimal fixed point, as currency arithmetic does it.
    const auto v = static_cast<long long>(std::nearbyint(value * 10000.0));
    const long long product = v * 377953;  // 37.7953 in fixed point: scaled by 10^8
    long long q = product / 10000, r = product % 10000;
    // Integer division truncates toward zero, so for negative products q and r are moved to floor
    // division, keeping r in 0..9999.
    if (r < 0) {
        r += 10000;
        --q;
    }
    if (r > 5000 || (r == 5000 && (q & 1)))
        ++q;
    return double(q) / 10000.0;
}

// Without a data set, nothing changes and an empty source is returned. A field value that is an
// image becomes the source image, bytes become the Picture property, and any other value is taken
// as a path, used only if that file exists.
PictureSource applyPictureData(ReportObject &picture, const Report &report)
{
    PictureSource source;
    ReportDataSet *ds = report.findDataSet(picture.property("DataSet").toString());
    if (!ds)
        return source;
    const QString field = picture.property("DataField").toString();
    const QVariant value = ds->eof() ? QVariant() : ds->value(field);
    // A row without an existing file shows no picture, never the previous row's.
    picture.setProperty("Picture", QByteArray());
    if (value.typeId() == QMetaType::QImage) {
        source.image = value.value<QImage>();
    } else if (value.typeId() == QMetaType::QByteArray) {
        picture.setProperty("Picture", value.toByteArray());
    } else {
        const QString path = value.toString();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            source.path = path;
    }
    // When both FieldAltezza and FieldLarghezza name fields, the picture is stretched to their
    // values read as centimetres; past the last row, both sizes are 0.
    const QString fh = picture.property("FieldAltezza").toString();
    const QString fw = picture.property("FieldLarghezza").toString();
    if (!fh.isEmpty() && !fw.isEmpty()) {
        picture.setProperty("AutoSize", false);
        picture.setProperty("KeepAspectRatio", false);
        picture.setProperty("Stretched", true);
        picture.setHeight(centimetresToPixels(ds->eof() ? 0 : ds->value(fh).toDouble()));
        picture.setWidth(centimetresToPixels(ds->eof() ? 0 : ds->value(fw).toDouble()));
    }
    return source;
}

// onBeginDoc runs before any page is prepared. The result is stored on the report and also
// returned.
std::shared_ptr<const PreparedReport> prepareReport(Report &report, const PrepareOptions &options)
{
    if (report.onBeginDoc)
        report.onBeginDoc(report);
    std::shared_ptr<const PreparedReport> result = Preparer(report, options).run();
    report.setPrepared(result);
    return result;
}

// Runs are joined directly, and RTF paragraphs follow, separated by newlines: runs "A" and "B"
// with paragraphs "x" and "y" give "AB\nx\ny". A valid barcode's digits replace all of it.
QString PreparedItem::text() const
{
    QString s;
    for (const TextRun &r : runs)
        s += r.text;
    for (const RtfParagraph &p : paragraphs)
        s += (s.isEmpty() ? QString() : QStringLiteral("\n")) + p.plainText();
    if (kind == ItemKind::BarCode && barcode.valid)
        s = barcode.digits;
    return s;
}

}  // namespace qzl::report
