/*
 * Provides a modal report designer: an object tree and a property inspector beside a canvas
 * drawing the current page, and a toolbar whose actions each check the restriction flags before
 * touching the Report. The selection is the central state: select() stores it, moves the tree to
 * it, refills the inspector, re-enables actions and repaints, and the current page is whichever
 * page the selection lies in. Every change ends in edited(), which marks both the report and the
 * dialog as changed. Structural changes rebuild the tree before selecting, since tree items hold
 * raw object pointers, and filling_ mutes the tree and inspector signals while the code itself
 * fills them.
 */
#include "platform/report/widgets/ReportDesignerWindow.h"

#include "base/Guard.h"
#include "base/ResStr.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportXml.h"
#include "platform/report/widgets/ReportPreview.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace qzl::report {

namespace {

// String ids count up from 6000 and must stay within the range 6000 to 6499 registered below.
enum : int {
    RsDesigner = 6000,
    RsInsert,
    RsDelete,
    RsNewPage,
    RsDeletePage,
    RsNewReport,
    RsOpenReport,
    RsSaveReport,
    RsPreview,
    RsReportData,
    RsLoadPicture,
    RsProperty,
    RsValue,
    RsObjects,
    RsReportFilter,
    RsPictureFilter,
    RsNameTaken,
    RsBadValue,
    RsClose,
    RsPictureBytes,
};

// Pairs each id with its text; the size 20 must match the number of ids above.
constexpr std::array<ResStrEntry, 20> kStrings{{
    {RsDesigner, "Report Designer"},
    {RsInsert, "Insert"},
    {RsDelete, "Delete"},
    {RsNewPage, "New page"},
    {RsDeletePage, "Delete page"},
    {RsNewReport, "New report"},
    {RsOpenReport, "Open..."},
    {RsSaveReport, "Save as..."},
    {RsPreview, "Preview"},
    {RsReportData, "Report data..."},
    {RsLoadPicture, "Load picture..."},
    {RsProperty, "Property"},
    {RsValue, "Value"},
    {RsObjects, "Objects"},
    {RsReportFilter, "Report files (*.xml);;All files (*)"},
    {RsPictureFilter, "Pictures (*.jpg *.jpeg *.png *.bmp *.tif *.tiff);;All files (*)"},
    {RsNameTaken, "The name \"%1\" is not valid or already used."},
    {RsBadValue, "\"%1\" is not a valid value for %2."},
    {RsClose, "Close"},
    {RsPictureBytes, "(picture, %1 bytes)"},
}};

constexpr double kMargin = 16; // widget pixels around the page drawing

// Bands of a page in design order (by Top).
std::vector<ReportObject *> bandsOf(const ReportPage &page)
{
    // The stable sort keeps child order among bands with equal Top.
    std::vector<ReportObject *> bands;
    for (const auto &c : page.children())
        if (isBand(c->kind()))
            bands.push_back(c.get());
    std::stable_sort(bands.begin(), bands.end(),
                     [](ReportObject *a, ReportObject *b) { return a->top() < b->top(); });
    return bands;
}

// Doubles use the same text as the XML, so the inspector shows what a save would write; a picture
// shows only its byte count, and blank when empty.
QString valueText(const PropDef &def, const QVariant &v)
{
    switch (def.type) {
    case PropType::Double:
        return formatReportNumber(v.toDouble());
    case PropType::Bytes:
        return v.toByteArray().isEmpty() ? QString() : resStr(RsPictureBytes).arg(v.toByteArray().size());
    default:
        return v.toString();
    }
}

} // namespace

void registerReportDesignerStrings()
{
    registerResStrings({"platform/report designer", 6000, 6499}, kStrings);
}

// The current page as designed: the paper, the margins, each band as a strip and each view as a
// framed box; a click selects, a drag moves a view.
ReportDesignCanvas::ReportDesignCanvas(ReportDesignerWindow &designer) : QWidget(nullptr), designer_(designer)
{
    setObjectName(QStringLiteral("DesignPage"));
    // Without tracking, move events arrive only while a button is held, which is all dragging
    // needs.
    setMouseTracking(false);
}

// Bands are stacked down from the top margin in Top order, each taking its height, so with heights
// 30 and 50 the second band starts 30 pixels below the first; a band's own Top orders but does not
// place it. Object geometry is added to the pixel offsets unscaled. A view in a band is offset by
// that band's position; an object off the current page, or nested deeper, gets an empty rectangle.
QRectF ReportDesignCanvas::rectOf(const ReportObject *object) const
{
    const ReportPage *page = designer_.currentPage();
    if (!page || !object)
        return {};
    const double left = kMargin + page->leftMargin() * kPxPerMm;
    const double top = kMargin + page->topMargin() * kPxPerMm;
    const double width = (page->paperWidth() - page->leftMargin() - page->rightMargin()) * kPxPerMm;
    double y = top;
    for (ReportObject *band : bandsOf(*page)) {
        if (band == object)
            return {left, y, width, band->height()};
        if (object->parent() == band)
            return {left + object->left(), y + object->top(), object->width(), object->height()};
        y += band->height();
    }
    if (object->parent() == page)
        return {left + object->left(), top + object->top(), object->width(), object->height()};
    return {};
}

ReportObject *ReportDesignCanvas::objectAt(const QPointF &p) const
{
    const ReportPage *page = designer_.currentPage();
    if (!page)
        return nullptr;
    // Views before bands, later (drawn on top) before earlier.
    ReportObject *band = nullptr;
    // A band's views are tested in reverse child order, the last drawn first; the first band that
    // contains the point is only remembered, so a view in a later band still wins over it.
    for (ReportObject *b : bandsOf(*page)) {
        const auto &children = b->children();
        for (auto it = children.rbegin(); it != children.rend(); ++it)
            if (rectOf(it->get()).contains(p))
                return it->get();
        if (!band && rectOf(b).contains(p))
            band = b;
    }
    // Views placed straight on the page come next; the band is the answer only when no view
    // contains the point.
    for (auto it = page->children().rbegin(); it != page->children().rend(); ++it)
        if (isView((*it)->kind()) && rectOf(it->get()).contains(p))
            return it->get();
    return band;
}

QSize ReportDesignCanvas::sizeHint() const
{
    const ReportPage *page = designer_.currentPage();
    if (!page)
        return {200, 200};
    // The paper plus kMargin on each side; adjustSize() uses this to size the canvas inside the
    // scroll area.
    return QSize(int(page->paperWidth() * kPxPerMm + 2 * kMargin),
                 int(page->paperHeight() * kPxPerMm + 2 * kMargin));
}

void ReportDesignCanvas::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Mid));
    const ReportPage *page = designer_.currentPage();
    if (!page)
        return;
    const QRectF paper(kMargin, kMargin, page->paperWidth() * kPxPerMm, page->paperHeight() * kPxPerMm);
    p.fillRect(paper, Qt::white);
    p.setPen(QPen(Qt::lightGray, 1, Qt::DashLine));
    p.drawRect(paper.adjusted(page->leftMargin() * kPxPerMm, page->topMargin() * kPxPerMm,
                              -page->rightMargin() * kPxPerMm, -page->bottomMargin() * kPxPerMm));
    QFont small = font();
    small.setPointSizeF(7);
    // Bands with their views are drawn first, then views placed straight on the page above them,
    // and the selection frame last so nothing covers it.
    for (ReportObject *band : bandsOf(*page)) {
        const QRectF r = rectOf(band);
        p.fillRect(r, QColor(240, 244, 250));
        p.setPen(QPen(QColor(160, 170, 190), 1));
        p.drawRect(r);
        p.setFont(small);
        p.drawText(r.adjusted(2, 1, -2, -1), Qt::AlignRight | Qt::AlignTop, band->name());
        for (const auto &v : band->children())
            drawView(p, *v);
    }
    for (const auto &c : page->children())
        if (isView(c->kind()))
            drawView(p, *c);
    if (ReportObject *s = designer_.selected()) {
        p.setPen(QPen(QColor(0, 90, 220), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(rectOf(s));
    }
}

void ReportDesignCanvas::drawView(QPainter &p, const ReportObject &v)
{
    const QRectF r = rectOf(&v);
    p.setPen(QPen(Qt::darkGray, 1, Qt::DotLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);
    QString text = v.name();
    // A memo shows its text in its own font, at least 1 point so that a zero size still gives a
    // usable font.
    if (v.kind() == ObjectKind::Memo) {
        text = v.property("Text").toString();
        // A memo bound to a field shows the field it prints.
        if (text.isEmpty() && !v.property("DataField").toString().isEmpty())
            text = QStringLiteral("[%1.\"%2\"]")
                       .arg(v.property("DataSet").toString(), v.property("DataField").toString());
        QFont f(v.property("FontName").toString());
        f.setPointSizeF(std::max(1.0, v.property("FontSize").toDouble()));
        p.setFont(f);
    }
    p.setPen(Qt::black);
    p.drawText(r.adjusted(2, 1, -2, -1), Qt::TextWordWrap, text);
}

void ReportDesignCanvas::mousePressEvent(QMouseEvent *e)
{
    // A click on empty space selects nothing, which makes currentPage() fall back to the first
    // page; only views can be dragged.
    ReportObject *o = objectAt(e->position());
    designer_.select(o);
    dragging_ = o && isView(o->kind());
    last_ = e->position();
}

void ReportDesignCanvas::mouseMoveEvent(QMouseEvent *e)
{
    if (!dragging_ || !(e->buttons() & Qt::LeftButton))
        return;
    const QPointF d = e->position() - last_;
    // Moves under one pixel on both axes are held back without updating last_, so slow drags add
    // up until they reach a pixel.
    if (std::abs(d.x()) < 1 && std::abs(d.y()) < 1)
        return;
    // moveObject keeps Left and Top at zero or more.
    guarded([&] { designer_.moveObject(designer_.selected(), d.x(), d.y()); })();
    last_ = e->position();
}

void ReportDesignCanvas::mouseReleaseEvent(QMouseEvent *)
{
    dragging_ = false;
}

ReportDesignerWindow::ReportDesignerWindow(Report &report, int restrictions, QWidget *parent)
    : QDialog(parent), report_(report), restrictions_(restrictions)
{
    setObjectName(QStringLiteral("ReportDesigner"));
    setWindowTitle(resStr(RsDesigner));
    resize(1100, 760);

    auto action = [this](const char *name, int text) {
        auto *a = new QAction(resStr(text), this);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    actionInsert = action("actionInsert", RsInsert);
    actionDelete = action("actionDelete", RsDelete);
    actionDelete->setShortcut(QKeySequence::Delete);
    actionNewPage = action("actionNewPage", RsNewPage);
    actionDeletePage = action("actionDeletePage", RsDeletePage);
    actionNew = action("actionNew", RsNewReport);
    actionOpen = action("actionOpen", RsOpenReport);
    actionSave = action("actionSave", RsSaveReport);
    actionPreview = action("actionPreview", RsPreview);
    actionReportData = action("actionReportData", RsReportData);
    actionLoadPicture = action("actionLoadPicture", RsLoadPicture);
    insertMenu_ = new QMenu(this);
    actionInsert->setMenu(insertMenu_);
    // The menu is refilled each time it opens, so its entries follow the current selection and
    // restrictions.
    guardedConnect(insertMenu_, &QMenu::aboutToShow, this, [this] { fillInsertMenu(); });

    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("DesignerToolBar"));
    for (QAction *a : {actionNew, actionOpen, actionSave})
        toolbar->addAction(a);
    toolbar->addSeparator();
    for (QAction *a : {actionInsert, actionDelete, actionLoadPicture})
        toolbar->addAction(a);
    toolbar->addSeparator();
    for (QAction *a : {actionNewPage, actionDeletePage, actionReportData, actionPreview})
        toolbar->addAction(a);

    objectTree = new QTreeWidget(this);
    objectTree->setObjectName(QStringLiteral("ObjectTree"));
    objectTree->setHeaderLabel(resStr(RsObjects));
    inspector = new QTableWidget(0, 2, this);
    inspector->setObjectName(QStringLiteral("Inspector"));
    inspector->setHorizontalHeaderLabels({resStr(RsProperty), resStr(RsValue)});
    inspector->horizontalHeader()->setStretchLastSection(true);
    inspector->verticalHeader()->hide();
    canvas = new ReportDesignCanvas(*this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidget(canvas);
    // The canvas keeps the size adjustSize() gives it, and the area scrolls when the page is
    // larger than the view.
    scroll->setWidgetResizable(false);

    auto *left = new QSplitter(Qt::Vertical, this);
    left->addWidget(objectTree);
    left->addWidget(inspector);
    auto *split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(scroll);
    split->setStretchFactor(1, 1);

    auto *buttons = new QDialogButtonBox(this);
    buttons->addButton(resStr(RsClose), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(toolbar);
    layout->addWidget(split, 1);
    layout->addWidget(buttons);

    guardedConnect(actionInsert, &QAction::triggered, this, [this] { chooseInsert(); });
    guardedConnect(actionDelete, &QAction::triggered, this, [this] { deleteSelected(); });
    guardedConnect(actionNewPage, &QAction::triggered, this, [this] { newPage(); });
    guardedConnect(actionDeletePage, &QAction::triggered, this, [this] {
        if (ReportPage *p = currentPage()) {
            // The page is selected first so that deleteSelected() applies its page rules to it.
            select(p);
            deleteSelected();
        }
    });
    guardedConnect(actionNew, &QAction::triggered, this, [this] { newReport(); });
    guardedConnect(actionOpen, &QAction::triggered, this, [this] { chooseOpen(); });
    guardedConnect(actionSave, &QAction::triggered, this, [this] { chooseSave(); });
    guardedConnect(actionPreview, &QAction::triggered, this, [this] { preview(); });
    guardedConnect(actionReportData, &QAction::triggered, this, [this] { chooseReportData(); });
    guardedConnect(actionLoadPicture, &QAction::triggered, this, [this] { chooseLoadPicture(); });
    guardedConnect(
        objectTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item, QTreeWidgetItem *) {
            // Tree changes made by rebuildTree() or select() are ignored through filling_; each
            // item carries its object's address.
            if (!filling_ && item)
                select(reinterpret_cast<ReportObject *>(item->data(0, Qt::UserRole).value<quintptr>()));
        });
    guardedConnect(inspector, &QTableWidget::itemChanged, this,
                   [this](QTableWidgetItem *item) { inspectorChanged(item); });

    // The tree must exist before the first select() so that it can find the page's item.
    rebuildTree();
    select(report_.page(0));
}

ReportDesignerWindow::~ReportDesignerWindow() = default;

ReportPage *ReportDesignerWindow::currentPage() const
{
    const ReportObject *o = selected_;
    // Climbs to the root of the selection; with nothing selected, or a root that is not a page,
    // the first page is current.
    while (o && o->parent())
        o = o->parent();
    if (o && o->kind() == ObjectKind::Page)
        return const_cast<ReportPage *>(static_cast<const ReportPage *>(o));
    return report_.page(0);
}

void ReportDesignerWindow::select(ReportObject *object)
{
    selected_ = object;
    // Held while moving the tree so that currentItemChanged does not call select() again; an
    // object with no item leaves the tree where it was.
    filling_ = true;
    for (QTreeWidgetItemIterator it(objectTree); *it; ++it)
        if (reinterpret_cast<ReportObject *>((*it)->data(0, Qt::UserRole).value<quintptr>()) == object) {
            objectTree->setCurrentItem(*it);
            break;
        }
    filling_ = false;
    fillInspector();
    updateActions();
    // The selection may be on another page, possibly of another paper size, so the canvas is
    // resized before repainting.
    canvas->adjustSize();
    canvas->update();
}

void ReportDesignerWindow::edited()
{
    // changed_ is what design() returns; Modified marks the report itself.
    changed_ = true;
    report_.setModified(true);
    canvas->adjustSize();
    canvas->update();
}

QList<ObjectKind> ReportDesignerWindow::insertableKinds() const
{
    QList<ObjectKind> kinds;
    // Empty when inserting is restricted or there is no page.
    if (restricted(drDontInsertObject) || !currentPage())
        return kinds;
    // Bands are offered only when the page or nothing is selected; every view kind in the range
    // ReportTitle to RichText is always offered.
    const bool onPage = !selected_ || selected_->kind() == ObjectKind::Page;
    for (int k = int(ObjectKind::ReportTitle); k <= int(ObjectKind::RichText); ++k) {
        const auto kind = ObjectKind(k);
        if (isBand(kind) && !onPage)
            continue;
        kinds << kind;
    }
    return kinds;
}

ReportObject *ReportDesignerWindow::insertObject(ObjectKind kind)
{
    // Rechecking the list makes a direct call obey the same rules as the menu.
    if (!insertableKinds().contains(kind))
        return nullptr;
    ReportPage *page = currentPage();
    ReportObject *parent = page;
    // A view goes into the selected band, or beside the selected view in its parent; otherwise,
    // and for every band, the parent is the page.
    if (isView(kind) && selected_ && selected_->kind() != ObjectKind::Page)
        parent = isBand(selected_->kind()) ? selected_ : selected_->parent();
    ReportObject *o = report_.createObject(kind, parent);
    const double width = (page->paperWidth() - page->leftMargin() - page->rightMargin()) * kPxPerMm;
    if (isBand(kind)) {
        // A new band goes below the lowest band: bands at Top 0 height 30 and Top 30 height 50 put
        // it at Top 80, 30 high, across the printable width.
        double bottom = 0;
        for (ReportObject *b : bandsOf(*page))
            bottom = std::max(bottom, b->top() + b->height());
        o->setGeometry(0, bottom, width, 30);
    } else if (kind == ObjectKind::Line) {
        o->setGeometry(0, 0, 100, 0);
    } else {
        // Other views are 20 high and at most 100 wide, narrower when the printable width or a
        // parent's positive width is smaller; a line is 100 wide and 0 high.
        o->setGeometry(0, 0,
                       std::min(100.0, parent == page        ? width
                                       : parent->width() > 0 ? parent->width()
                                                             : 100.0),
                       20);
    }
    // The tree is rebuilt before select() so that the new object has an item to select.
    rebuildTree();
    edited();
    select(o);
    return o;
}

bool ReportDesignerWindow::deleteSelected()
{
    ReportObject *o = selected_;
    if (!o)
        return false;
    if (o->kind() == ObjectKind::Page) {
        // The last page and a restricted page delete are refused.
        if (restricted(drDontDeletePage) || report_.pageCount() <= 1)
            return false;
    }
    ReportObject *next = o->parent();
    report_.deleteObject(o);
    // Cleared before the rebuild and repaint so that neither reads the deleted object; the parent
    // is selected next, and a deleted page falls back to the first page.
    selected_ = nullptr;
    rebuildTree();
    edited();
    select(next ? next : report_.page(0));
    return true;
}

ReportPage *ReportDesignerWindow::newPage()
{
    if (restricted(drDontCreatePage))
        return nullptr;
    ReportPage *p = report_.addPage();
    rebuildTree();
    edited();
    select(p);
    return p;
}

bool ReportDesignerWindow::pageOptionsLocked(const ReportObject *object) const
{
    // Pages whose options are restricted reject every property change and show read-only in the
    // inspector.
    return object && object->kind() == ObjectKind::Page && restricted(drDontChangePageOptions);
}

bool ReportDesignerWindow::setObjectProperty(ReportObject *object, const QString &name, const QVariant &value)
{
    if (!object || !object->hasProperty(name) || pageOptionsLocked(object))
        return false;
    const QByteArray key = name.toLatin1();
    PropDef def{};
    for (const PropDef &d : object->properties())
        if (name == QLatin1String(d.name))
            def = d;
    QVariant v = value;
    // Text from the inspector is converted to the property's type; values of other types pass
    // unchanged. Bool accepts only true, false, 1 or 0, so yes is refused, and 12.5 is refused for
    // an Int.
    if (value.typeId() == QMetaType::QString && def.type != PropType::String) {
        const QString text = value.toString().trimmed();
        bool ok = true;
        switch (def.type) {
        case PropType::Int:
            v = text.toInt(&ok);
            break;
        case PropType::Double:
            v = text.toDouble(&ok);
            break;
        case PropType::Bool:
            ok = text == QLatin1String("true") || text == QLatin1String("false") ||
                 text == QLatin1String("1") || text == QLatin1String("0");
            v = text == QLatin1String("true") || text == QLatin1String("1");
            break;
        default:
            ok = false;
            break;
        }
        if (!ok)
            return false;
    }
    // A name is trimmed, must be non-empty and must not belong to another object; keeping one's
    // own name is allowed.
    if (name == QLatin1String("Name")) {
        const QString n = v.toString().trimmed();
        if (n.isEmpty() || (n != object->name() && report_.findObject(n)))
            return false;
        v = n;
    }
    // An unchanged value succeeds without marking the report edited.
    if (object->property(key.constData()) == v)
        return true;
    // Paper size and orientation go through the page's own setters instead of the generic
    // property.
    if (object->kind() == ObjectKind::Page && name == QLatin1String("PaperSize"))
        static_cast<ReportPage *>(object)->setPaperSize(v.toInt());
    else if (object->kind() == ObjectKind::Page && name == QLatin1String("Orientation"))
        static_cast<ReportPage *>(object)->setOrientation(v.toInt());
    else
        object->setProperty(key.constData(), v);
    // Only a name change alters what the tree shows.
    if (name == QLatin1String("Name"))
        rebuildTree();
    edited();
    if (object == selected_)
        fillInspector();
    return true;
}

bool ReportDesignerWindow::moveObject(ReportObject *object, double dx, double dy)
{
    if (!object || !isView(object->kind()))
        return false;
    // Each coordinate stops at zero, so a drag past the top-left edge pins the view there.
    object->setLeft(std::max(0.0, object->left() + dx));
    object->setTop(std::max(0.0, object->top() + dy));
    edited();
    if (object == selected_)
        fillInspector();
    return true;
}

bool ReportDesignerWindow::newReport()
{
    if (restricted(drDontCreateReport))
        return false;
    // Clearing is followed by one new page, so a first page always exists to select.
    report_.clear();
    report_.addPage();
    selected_ = nullptr;
    rebuildTree();
    edited();
    select(report_.page(0));
    return true;
}

bool ReportDesignerWindow::openReport(const QString &path)
{
    if (restricted(drDontLoadReport))
        return false;
    // If loading throws, the steps below are skipped; on success edited() sets Modified again
    // after the load cleared it.
    loadReportFile(report_, path); // an unreadable file leaves the report as it was
    selected_ = nullptr;
    rebuildTree();
    edited();
    select(report_.page(0));
    return true;
}

bool ReportDesignerWindow::saveReport(const QString &path)
{
    if (restricted(drDontSaveReport))
        return false;
    saveWithUserMessage([&] { saveReportFile(report_, path); });
    return true;
}

bool ReportDesignerWindow::preview()
{
    if (restricted(drDontPreviewReport))
        return false;
    showReport(report_, this);
    return true;
}

bool ReportDesignerWindow::setReportDataSets(const QStringList &names)
{
    if (restricted(drDontEditReportData))
        return false;
    // An unchanged list is accepted without marking the report edited.
    if (names == report_.dataSetNames())
        return true;
    report_.setDataSetNames(names);
    edited();
    return true;
}

void ReportDesignerWindow::rebuildTree()
{
    filling_ = true;
    objectTree->clear();
    // A std::function lets the lambda call itself for each child; each item stores its object's
    // address for select() and the tree signal.
    std::function<void(QTreeWidgetItem *, ReportObject &)> add = [&](QTreeWidgetItem *parent,
                                                                     ReportObject &o) {
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(objectTree);
        item->setText(0, o.name());
        item->setToolTip(0, kindName(o.kind()));
        item->setData(0, Qt::UserRole, QVariant::fromValue(quintptr(&o)));
        for (const auto &c : o.children())
            add(item, *c);
    };
    for (int i = 0; i < report_.pageCount(); ++i)
        add(nullptr, *report_.page(i));
    objectTree->expandAll();
    filling_ = false;
}

void ReportDesignerWindow::fillInspector()
{
    filling_ = true;
    // Dropping all rows first removes the previous object's items before the new rows are built.
    inspector->setRowCount(0);
    if (ReportObject *o = selected_) {
        const auto props = o->properties();
        inspector->setRowCount(int(props.size()));
        const bool locked = pageOptionsLocked(o);
        for (int i = 0; i < int(props.size()); ++i) {
            // Row i matches properties()[i], the index inspectorChanged() relies on to find the
            // edited property.
            const PropDef &d = props[size_t(i)];
            auto *name = new QTableWidgetItem(QString::fromLatin1(d.name));
            name->setFlags(Qt::ItemIsEnabled);
            inspector->setItem(i, 0, name);
            auto *value = new QTableWidgetItem;
            Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
            // Booleans are checkboxes; pictures are never editable as text, and a locked page gets
            // neither.
            if (d.type == PropType::Bool) {
                value->setCheckState(o->propertyAt(i).toBool() ? Qt::Checked : Qt::Unchecked);
                if (!locked)
                    flags |= Qt::ItemIsUserCheckable;
            } else {
                value->setText(valueText(d, o->propertyAt(i)));
                if (!locked && d.type != PropType::Bytes)
                    flags |= Qt::ItemIsEditable;
            }
            value->setFlags(flags);
            inspector->setItem(i, 1, value);
        }
    }
    filling_ = false;
}

void ReportDesignerWindow::inspectorChanged(QTableWidgetItem *item)
{
    // itemChanged also fires while fillInspector() builds the rows, hence filling_; only the value
    // column is edited.
    if (filling_ || !selected_ || item->column() != 1)
        return;
    const PropDef &d = selected_->properties()[size_t(item->row())];
    const QString name = QString::fromLatin1(d.name);
    const QVariant value =
        d.type == PropType::Bool ? QVariant(item->checkState() == Qt::Checked) : QVariant(item->text());
    if (!setObjectProperty(selected_, name, value)) {
        // The message is built before fillInspector(), which replaces the table items, this one
        // included; the refill restores the stored value before the warning shows.
        const QString message = name == QLatin1String("Name") ? resStr(RsNameTaken).arg(item->text())
                                                              : resStr(RsBadValue).arg(item->text(), name);
        fillInspector();
        QMessageBox::warning(this, windowTitle(), message);
    }
}

void ReportDesignerWindow::updateActions()
{
    actionInsert->setEnabled(!insertableKinds().isEmpty());
    // Mirrors the rules deleteSelected() applies, so the action is enabled only when deleting
    // would succeed.
    actionDelete->setEnabled(selected_ && (selected_->kind() != ObjectKind::Page ||
                                           (!restricted(drDontDeletePage) && report_.pageCount() > 1)));
    actionNewPage->setEnabled(!restricted(drDontCreatePage));
    actionDeletePage->setEnabled(!restricted(drDontDeletePage) && report_.pageCount() > 1);
    actionNew->setEnabled(!restricted(drDontCreateReport));
    actionOpen->setEnabled(!restricted(drDontLoadReport));
    actionSave->setEnabled(!restricted(drDontSaveReport));
    actionPreview->setEnabled(!restricted(drDontPreviewReport));
    actionReportData->setEnabled(!restricted(drDontEditReportData));
    actionLoadPicture->setEnabled(selected_ && selected_->kind() == ObjectKind::Picture);
}

void ReportDesignerWindow::fillInsertMenu()
{
    insertMenu_->clear();
    for (ObjectKind k : insertableKinds()) {
        QAction *a = insertMenu_->addAction(kindName(k));
        guardedConnect(a, &QAction::triggered, this, [this, k] { insertObject(k); });
    }
}

void ReportDesignerWindow::chooseInsert()
{
    fillInsertMenu();
    // Opens the menu at the cursor, refilled from the current selection.
    insertMenu_->popup(QCursor::pos());
}

void ReportDesignerWindow::chooseOpen()
{
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), resStr(RsReportFilter));
    if (!file.isEmpty())
        openReport(file);
}

void ReportDesignerWindow::chooseSave()
{
    // The report's own file name is offered as the default.
    QString file = QFileDialog::getSaveFileName(this, QString(), report_.fileName(), resStr(RsReportFilter));
    if (!file.isEmpty())
        saveReport(file);
}

void ReportDesignerWindow::chooseReportData()
{
    QDialog dialog(this);
    dialog.setWindowTitle(resStr(RsReportData));
    auto *list = new QListWidget(&dialog);
    QStringList names;
    // Lists registered data sets followed by names the report holds that are not registered, each
    // checked when the report already uses it.
    for (ReportDataSet *d : report_.registeredDataSets())
        names << d->name();
    for (const QString &n : report_.dataSetNames())
        if (!names.contains(n))
            names << n;
    for (const QString &n : names) {
        auto *item = new QListWidgetItem(n, list);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setCheckState(report_.dataSetNames().contains(n) ? Qt::Checked : Qt::Unchecked);
    }
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QStringList chosen;
    for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->checkState() == Qt::Checked)
            chosen << list->item(i)->text();
    // The checked names follow list order, which may differ from the report's stored order and
    // then counts as a change.
    setReportDataSets(chosen);
}

void ReportDesignerWindow::chooseLoadPicture()
{
    if (!selected_ || selected_->kind() != ObjectKind::Picture)
        return;
    const QString file = QFileDialog::getOpenFileName(this, QString(), QString(), resStr(RsPictureFilter));
    if (file.isEmpty())
        return;
    QFile f(file);
    // An unreadable file throws and leaves the picture unchanged.
    if (!f.open(QIODevice::ReadOnly))
        throw ReportError(f.errorString().toStdString());
    // The file's bytes are stored as they are, without decoding.
    setObjectProperty(selected_, QStringLiteral("Picture"), f.readAll());
}

bool ReportDesignerWindowDesigner::design(Report &report, int restrictions)
{
    // Modal over the active window; the result is whether anything was edited, saved or not.
    ReportDesignerWindow window(report, restrictions, QApplication::activeWindow());
    window.exec();
    return window.changed();
}

void installReportDesignerWindow()
{
    // Makes this dialog the designer used through setReportDesigner().
    setReportDesigner(std::make_unique<ReportDesignerWindowDesigner>());
}

} // namespace qzl::report
