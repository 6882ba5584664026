/*
 * Holds the report's object tree: a Report owns its pages, pages own bands and views, and every
 * object keeps its values in a vector that runs parallel to a per-kind property table, built once
 * from the kind list. Properties are looked up by name in that table, and values set through
 * setProperty or setPropertyAt are converted to the declared type. The Report keeps a lazily
 * rebuilt count of object names, so uniqueName can hand out the next free name for a kind. Adding,
 * removing and renaming objects update these counts while they are valid, and bulk changes simply
 * mark them stale. The Report also holds the registered datasets and notifies listeners when a
 * prepared report is set.
 */
#include "platform/report/ReportObjects.h"

#include "platform/report/Papers.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"

#include <QPageSize>

#include <algorithm>
#include <array>
#include <set>

namespace qzl::report {

namespace {

struct KindInfo
{
    ObjectKind kind;
    const char *name;
};

// kindName and propertyTable index this array, and the tables built from it, by the numeric value
// of ObjectKind, so entries must stay in the enum's order. isBand and isView rely on that order
// too.
constexpr std::array<KindInfo, 24> kKinds{{
    {ObjectKind::Page, "Page"},
    {ObjectKind::ReportTitle, "ReportTitle"},
    {ObjectKind::ReportSummary, "ReportSummary"},
    {ObjectKind::PageHeader, "PageHeader"},
    {ObjectKind::PageFooter, "PageFooter"},
    {ObjectKind::Header, "Header"},
    {ObjectKind::Footer, "Footer"},
    {ObjectKind::MasterData, "MasterData"},
    {ObjectKind::DetailData, "DetailData"},
    {ObjectKind::SubdetailData, "SubdetailData"},
    {ObjectKind::DataBand4, "DataBand4"},
    {ObjectKind::DataBand5, "DataBand5"},
    {ObjectKind::DataBand6, "DataBand6"},
    {ObjectKind::GroupHeader, "GroupHeader"},
    {ObjectKind::GroupFooter, "GroupFooter"},
    {ObjectKind::ColumnHeader, "ColumnHeader"},
    {ObjectKind::ColumnFooter, "ColumnFooter"},
    {ObjectKind::Child, "Child"},
    {ObjectKind::Memo, "Memo"},
    {ObjectKind::Picture, "Picture"},
    {ObjectKind::BarCode, "BarCode"},
    {ObjectKind::Line, "Line"},
    {ObjectKind::Subreport, "Subreport"},
    {ObjectKind::RichText, "RichText"},
}};

using Props = std::vector<PropDef>;

const QVariant S{QString()};
const QVariant D0{0.0};
const QVariant I0{0};
const QVariant F{false};
const QVariant T{true};

// Name comes first here and in pageProps, so it sits at index 0 of every table, which
// setPropertyAt relies on.
Props common()
{
    return {{"Name", PropType::String, S},     {"Left", PropType::Double, D0},
            {"Top", PropType::Double, D0},      {"Width", PropType::Double, D0},
            {"Height", PropType::Double, D0},   {"Visible", PropType::Bool, T},
            {"Tag", PropType::Int, I0}};
}

// Appends to a copy of a, so the common properties keep their indices at the front.
Props operator+(Props a, const Props &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Pages have no Left, Top, Width or Height; their size is PaperWidth and PaperHeight in
// millimetres.
Props pageProps()
{
    return {{"Name", PropType::String, S},
            {"PaperSize", PropType::Int, 9},
            {"PaperWidth", PropType::Double, 210.0},
            {"PaperHeight", PropType::Double, 297.0},
            {"Orientation", PropType::Int, I0},
            {"LeftMargin", PropType::Double, 10.0},
            {"TopMargin", PropType::Double, 10.0},
            {"RightMargin", PropType::Double, 10.0},
            {"BottomMargin", PropType::Double, 10.0},
            {"Visible", PropType::Bool, T}};
}

// MasterData, for example, ends with 11 properties: the 7 common ones, Child, and the 3 data-band
// ones.
Props bandProps(ObjectKind kind)
{
    Props p = common() + Props{{"Child", PropType::String, S}};
    if (isDataBand(kind))
        p = p + Props{{"DataSet", PropType::String, S},
                      {"Columns", PropType::Int, I0},
                      {"ColumnWidth", PropType::Double, D0}};
    if (kind == ObjectKind::GroupHeader)
        p = p + Props{{"Condition", PropType::String, S},
                      {"StartNewPage", PropType::Bool, F},
                      {"ReprintOnNewPage", PropType::Bool, F}};
    return p;
}

Props viewProps()
{
    return common() + Props{{"Align", PropType::Int, I0},
                            {"FrameSides", PropType::Int, I0},
                            {"FrameColor", PropType::Int, I0},
                            {"FrameWidth", PropType::Double, 1.0}};
}

// Every kind not listed here is a band and takes its table from bandProps.
Props kindProps(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::Page:
        return pageProps();
    case ObjectKind::Memo:
        return viewProps() + Props{{"Text", PropType::String, S},
                                   {"DataSet", PropType::String, S},
                                   {"DataField", PropType::String, S},
                                   {"AllowHTMLTags", PropType::Bool, F},
                                   {"HAlign", PropType::Int, I0},
                                   {"FontName", PropType::String, Report::defaultFontName()},
                                   {"FontSize", PropType::Double, Report::defaultFontSize()},
                                   {"FontStyle", PropType::Int, I0},
                                   {"FontColor", PropType::Int, I0},
                                   {"Color", PropType::Int, kNoColor}};
    case ObjectKind::Picture:
        return viewProps() + Props{{"DataSet", PropType::String, S},
                                   {"DataField", PropType::String, S},
                                   {"KeepAspectRatio", PropType::Bool, T},
                                   {"Center", PropType::Bool, F},
                                   {"Stretched", PropType::Bool, T},
                                   {"AutoSize", PropType::Bool, F},
                                   {"Picture", PropType::Bytes, QByteArray()},
                                   {"FileLink", PropType::String, S},
                                   {"FieldAltezza", PropType::String, S},
                                   {"FieldLarghezza", PropType::String, S}};
    case ObjectKind::BarCode:
        return viewProps() + Props{{"DataSet", PropType::String, S},
                                   {"DataField", PropType::String, S},
                                   {"CalcCheckSum", PropType::Bool, T},
                                   {"ShowText", PropType::Bool, T},
                                   {"Text", PropType::String, QStringLiteral("0")}};
    case ObjectKind::Line:
        return viewProps() + Props{{"Diagonal", PropType::Bool, F}};
    case ObjectKind::Subreport:
        return viewProps() + Props{{"Page", PropType::String, S}, {"PrintOnParent", PropType::Bool, F}};
    case ObjectKind::RichText:
        return viewProps() + Props{{"RichText", PropType::String, S},
                                   {"DataSet", PropType::String, S},
                                   {"DataField", PropType::String, S}};
    default:
        return bandProps(kind);
    }
}

// Built on the first call and kept for the process, so the Memo font defaults are read only once.
const std::vector<Props> &allTables()
{
    static const std::vector<Props> tables = [] {
        std::vector<Props> t;
        for (const KindInfo &k : kKinds)
            t.push_back(kindProps(k.kind));
        return t;
    }();
    return tables;
}

// Case-sensitive linear search; -1 when the kind has no such property.
int propIndex(ObjectKind kind, const char *name)
{
    const auto table = propertyTable(kind);
    for (size_t i = 0; i < table.size(); ++i)
        if (qstrcmp(table[i].name, name) == 0)
            return int(i);
    return -1;
}

// Uses QVariant's own conversions, so "12" set on an Int property is stored as 12, and text that
// does not convert becomes 0.
QVariant normalised(PropType type, const QVariant &v)
{
    switch (type) {
    case PropType::String: return v.toString();
    case PropType::Int: return v.toInt();
    case PropType::Double: return v.toDouble();
    case PropType::Bool: return v.toBool();
    case PropType::Bytes: return v.toByteArray();
    }
    return v;
}

}  // namespace

bool isBand(ObjectKind kind)
{
    return kind >= ObjectKind::ReportTitle && kind <= ObjectKind::Child;
}

bool isDataBand(ObjectKind kind)
{
    return dataBandLevel(kind) > 0;
}

int dataBandLevel(ObjectKind kind)
{
    switch (kind) {
    case ObjectKind::MasterData: return 1;
    case ObjectKind::DetailData: return 2;
    case ObjectKind::SubdetailData: return 3;
    case ObjectKind::DataBand4: return 4;
    case ObjectKind::DataBand5: return 5;
    case ObjectKind::DataBand6: return 6;
    default: return 0;
    }
}

bool isView(ObjectKind kind)
{
    return kind >= ObjectKind::Memo;
}

QString kindName(ObjectKind kind)
{
    return QString::fromLatin1(kKinds[size_t(kind)].name);
}

// Exact, case-sensitive match; *kind is left untouched when nothing matches.
bool kindFromName(const QString &name, ObjectKind *kind)
{
    for (const KindInfo &k : kKinds)
        if (name == QLatin1String(k.name)) {
            *kind = k.kind;
            return true;
        }
    return false;
}

std::span<const PropDef> propertyTable(ObjectKind kind)
{
    const Props &p = allTables()[size_t(kind)];
    return {p.data(), p.size()};
}

// Red is the low byte, then green, then blue, so 0x0000FF is pure red; kNoColor gives an invalid
// QColor.
QColor colorFromValue(int value)
{
    if (value == kNoColor)
        return QColor();
    return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// Alpha is dropped; an invalid colour gives kNoColor.
int colorToValue(const QColor &color)
{
    if (!color.isValid())
        return kNoColor;
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

// ---- ReportObject ----

ReportObject::ReportObject(ObjectKind kind) : kind_(kind)
{
    // values_[i] holds the property described by entry i of the kind's table.
    for (const PropDef &d : propertyTable(kind))
        values_.push_back(d.defaultValue);
}

ReportObject::~ReportObject() = default;

bool ReportObject::hasProperty(const QString &name) const
{
    return propIndex(kind_, name.toLatin1().constData()) >= 0;
}

QVariant ReportObject::property(const char *name) const
{
    const int i = propIndex(kind_, name);
    if (i < 0)
        throw ReportError(QStringLiteral("%1 has no property %2").arg(kindName(kind_), QLatin1String(name))
                              .toStdString());
    return values_[size_t(i)];
}

void ReportObject::setProperty(const char *name, const QVariant &value)
{
    const int i = propIndex(kind_, name);
    if (i < 0)
        throw ReportError(QStringLiteral("%1 has no property %2").arg(kindName(kind_), QLatin1String(name))
                              .toStdString());
    setPropertyAt(i, value);
}

// index must be a valid position in this kind's table. For the name at index 0, while the report's
// counts are valid, the old name is uncounted and the new one counted, so a rename needs no
// rebuild.
void ReportObject::setPropertyAt(int index, const QVariant &value)
{
    const QVariant v = normalised(propertyTable(kind_)[size_t(index)].type, value);
    if (index == 0) {
        if (const Report *r = report(); r && r->namesValid_) {
            r->nameRemoved(values_[0].toString());
            r->nameAdded(v.toString());
        }
    }
    values_[size_t(index)] = v;
}

void ReportObject::setGeometry(double left, double top, double width, double height)
{
    setLeft(left);
    setTop(top);
    setWidth(width);
    setHeight(height);
}

// Only pages carry report_, so this climbs parent_ to the root and returns the root's report_.
Report *ReportObject::report() const
{
    const ReportObject *o = this;
    while (o->parent_)
        o = o->parent_;
    return o->report_;
}

// The returned pointer stays valid while the child is owned here, because the vector holds
// unique_ptrs. While the counts are valid, every name in the added subtree is counted.
ReportObject *ReportObject::addChild(std::unique_ptr<ReportObject> child)
{
    child->parent_ = this;
    children_.push_back(std::move(child));
    ReportObject *added = children_.back().get();
    if (const Report *r = report(); r && r->namesValid_)
        r->subtreeNames(*added, true);
    return added;
}

// Returns nullptr for an object that is not a direct child. The subtree's names are uncounted
// before ownership passes to the caller.
std::unique_ptr<ReportObject> ReportObject::takeChild(ReportObject *child)
{
    auto it = std::find_if(children_.begin(), children_.end(),
                           [child](const auto &c) { return c.get() == child; });
    if (it == children_.end())
        return nullptr;
    if (const Report *r = report(); r && r->namesValid_)
        r->subtreeNames(**it, false);
    std::unique_ptr<ReportObject> out = std::move(*it);
    children_.erase(it);
    out->parent_ = nullptr;
    return out;
}

// Every name is copied as it is, so the copy duplicates the original's names until copyBand
// renames them.
std::unique_ptr<ReportObject> ReportObject::clone() const
{
    std::unique_ptr<ReportObject> copy = makeObject(kind_);
    copy->values_ = values_;
    for (const auto &c : children_)
        copy->addChild(c->clone());
    return copy;
}

// Preorder: the object itself first, then each child's subtree in child order.
void ReportObject::forEach(const std::function<void(ReportObject &)> &fn)
{
    fn(*this);
    for (const auto &c : children_)
        c->forEach(fn);
}

// Pages are made as ReportPage, which the static_cast in deleteObject relies on.
std::unique_ptr<ReportObject> makeObject(ObjectKind kind)
{
    if (kind == ObjectKind::Page)
        return std::make_unique<ReportPage>();
    return std::make_unique<ReportObject>(kind);
}

// ---- ReportPage ----

void ReportPage::setMargins(double left, double top, double right, double bottom)
{
    setProperty("LeftMargin", left);
    setProperty("TopMargin", top);
    setProperty("RightMargin", right);
    setProperty("BottomMargin", bottom);
}

// PaperSize is stored even when no size is found, and the width and height then stay as they were.
// QPageSize::id gives Custom for a number it does not know.
void ReportPage::setPaperSize(int number)
{
    setProperty("PaperSize", number);
    if (number == kCustomPaper)
        return;
    QSizeF mm;
    if (number > kCustomPaper) {
        // A paper the printer lists without a Windows number: its size comes from the printer's list.
        mm = paperService().paper(number).sizeMm;
    } else {
        const QPageSize::PageSizeId id = QPageSize::id(number);
        if (id != QPageSize::Custom)
            mm = QPageSize(id).size(QPageSize::Millimeter);
    }
    if (mm.isEmpty())
        return;
    double w = mm.width(), h = mm.height();
    // The looked-up size is taken as portrait and swapped for landscape, so 210 × 297 mm becomes
    // 297 wide and 210 high.
    if (orientation() == 1)
        std::swap(w, h);
    setPaperWidth(w);
    setPaperHeight(h);
}

// Any value other than 1 counts as 0. Sizes and margins are read before Orientation changes, then
// the margins turn a quarter: l10 t20 r30 b40 becomes l20 t30 r40 b10 in landscape, and turning
// back restores the original.
void ReportPage::setOrientation(int orientation)
{
    orientation = orientation == 1 ? 1 : 0;
    if (orientation == this->orientation())
        return;
    const double w = paperWidth(), h = paperHeight();
    const double l = leftMargin(), t = topMargin(), r = rightMargin(), b = bottomMargin();
    setProperty("Orientation", orientation);
    setPaperWidth(h);
    setPaperHeight(w);
    if (orientation == 1)
        setMargins(t, r, b, l);
    else
        setMargins(b, l, t, r);
}

// Searches only direct children, and the first match wins.
ReportObject *ReportPage::findBand(ObjectKind kind) const
{
    for (const auto &c : children_)
        if (c->kind() == kind)
            return c.get();
    return nullptr;
}

// ---- Report ----

Report::Report() = default;
Report::~Report() = default;

// Registered datasets stay registered; the name counts are marked stale rather than rebuilt.
void Report::clear()
{
    pages_.clear();
    dataSetNames_.clear();
    namesValid_ = false;
}

void Report::nameAdded(const QString &name) const
{
    ++names_[name];
}

// firstFree_ is dropped because the removed name may now be free below a cached start. A count
// that reaches zero erases its entry.
void Report::nameRemoved(const QString &name) const
{
    firstFree_.clear();
    auto it = names_.find(name);
    if (it != names_.end() && --it.value() <= 0)
        names_.erase(it);
}

void Report::subtreeNames(ReportObject &root, bool added) const
{
    root.forEach([&](ReportObject &o) {
        if (added)
            nameAdded(o.name());
        else
            nameRemoved(o.name());
    });
}

// Rebuilds only when the counts are stale, counting duplicates once each.
void Report::ensureNames() const
{
    if (namesValid_)
        return;
    names_.clear();
    firstFree_.clear();
    forEach([&](ReportObject &o) { nameAdded(o.name()); });
    namesValid_ = true;
}

// Null and already registered pointers are ignored; only the pointer is kept, without ownership.
void Report::registerDataSet(ReportDataSet *dataSet)
{
    if (dataSet && std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end())
        dataSets_.push_back(dataSet);
}

void Report::unregisterDataSet(ReportDataSet *dataSet)
{
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), dataSet), dataSets_.end());
}

ReportDataSet *Report::findDataSet(const QString &name) const
{
    for (ReportDataSet *d : dataSets_)
        if (d->name() == name)
            return d;
    return nullptr;
}

ReportPage *Report::page(int index) const
{
    if (index < 0 || index >= pageCount())
        return nullptr;
    return pages_[size_t(index)].get();
}

// With an empty name, uniqueName makes the counts valid first, so the page's name is counted here.
// With a given name and stale counts, ensureNames counts it later.
ReportPage *Report::addPage(const QString &name)
{
    auto page = std::make_unique<ReportPage>();
    page->setName(name.isEmpty() ? uniqueName(ObjectKind::Page) : name);
    page->report_ = this;
    if (namesValid_)
        nameAdded(page->name());
    pages_.push_back(std::move(page));
    return pages_.back().get();
}

// Marks the counts stale instead of uncounting the page's subtree. A pointer that is not one of
// the pages removes nothing.
void Report::deletePage(ReportPage *page)
{
    namesValid_ = false;
    pages_.erase(std::remove_if(pages_.begin(), pages_.end(), [page](const auto &p) { return p.get() == page; }),
                 pages_.end());
}

void Report::forEach(const std::function<void(ReportObject &)> &fn) const
{
    for (const auto &p : pages_)
        p->forEach(fn);
}

// Returns the first match in page order and preorder, but the walk still visits every object after
// that match.
ReportObject *Report::findObject(const QString &name) const
{
    ReportObject *found = nullptr;
    forEach([&](ReportObject &o) {
        if (!found && o.name() == name)
            found = &o;
    });
    return found;
}

ReportObject *Report::findFirstBand(ObjectKind kind) const
{
    for (const auto &p : pages_)
        if (ReportObject *b = p->findBand(kind))
            return b;
    return nullptr;
}

// Tries the base name plus a number, starting from the cached number for this kind, or 1. With
// Memo1 and Memo2 taken it returns Memo3 and caches 3. The name is not counted until an object
// takes it, so two calls without using it return the same name.
QString Report::uniqueName(ObjectKind kind) const
{
    ensureNames();
    const QString base = kindName(kind);
    for (int n = firstFree_.value(base, 1);; ++n) {
        const QString candidate = base + QString::number(n);
        if (!names_.contains(candidate)) {
            firstFree_[base] = n;
            return candidate;
        }
    }
}

// A page ignores parent. Any other object needs a parent that is not a view, and bands may only
// sit directly on a page.
ReportObject *Report::createObject(ObjectKind kind, ReportObject *parent)
{
    if (kind == ObjectKind::Page)
        return addPage();
    if (!parent || isView(parent->kind()) || (isBand(kind) && parent->kind() != ObjectKind::Page))
        throw ReportError(QStringLiteral("%1 cannot be placed there").arg(kindName(kind)).toStdString());
    std::unique_ptr<ReportObject> o = makeObject(kind);
    o->setName(uniqueName(kind));
    return parent->addChild(std::move(o));
}

void Report::deleteObject(ReportObject *object)
{
    if (!object)
        return;
    if (object->kind() == ObjectKind::Page) {
        deletePage(static_cast<ReportPage *>(object));
        return;
    }
    // Dropping the returned unique_ptr destroys the object and its whole subtree; an object
    // without a parent is left alone.
    if (ReportObject *p = object->parent())
        p->takeChild(object);
}

ReportObject *Report::copyBand(const ReportObject &band, ReportPage *page)
{
    std::unique_ptr<ReportObject> copy = band.clone();
    ReportObject *added = page->addChild(std::move(copy));
    // Names must stay unique in this report: each copied object whose name is already taken by
    // another object gets its kind's next free name.
    ensureNames();
    added->forEach([&](ReportObject &o) {
        // Only the copied subtree is walked, so on a clash the copy is renamed and the original
        // keeps its name. Clearing the name first uncounts the old name before uniqueName
        // searches.
        if (names_.value(o.name()) > 1 || o.name().isEmpty()) {
            o.setName(QString());
            o.setName(uniqueName(o.kind()));
        }
    });
    // A child-band link that names no band of the destination page would dangle.
    const QString child = added->property("Child").toString();
    // Only direct children of the destination page are checked, not counting the copy itself.
    if (!child.isEmpty()) {
        bool found = false;
        for (const auto &c : page->children())
            found = found || (c.get() != added && c->name() == child);
        if (!found)
            added->setProperty("Child", QString());
    }
    return added;
}

// Listeners are called from a copy of the list, in registration order, so a listener may add or
// remove listeners while it is being notified.
void Report::setPrepared(std::shared_ptr<const PreparedReport> prepared)
{
    prepared_ = std::move(prepared);
    const auto listeners = listeners_;
    for (const auto &l : listeners)
        l.second();
}

int Report::addPreparedListener(std::function<void()> listener)
{
    listeners_.emplace_back(nextListener_, std::move(listener));
    return nextListener_++;
}

void Report::removePreparedListener(int id)
{
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](const auto &l) { return l.first == id; }),
                     listeners_.end());
}

// Registered datasets, listeners and the prepared report are not taken over, and dataSetNames_ is
// copied rather than moved. Both reports' name counts are marked stale.
void Report::takeContentFrom(Report &other)
{
    namesValid_ = false;
    other.namesValid_ = false;
    pages_ = std::move(other.pages_);
    // A moved-from vector is valid but not guaranteed empty, so it is cleared.
    other.pages_.clear();
    for (auto &p : pages_)
        p->report_ = this;
    dataSetNames_ = other.dataSetNames_;
}

}  // namespace qzl::report
