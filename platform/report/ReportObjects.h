#pragma once
// The report object model: a report holds pages; a page holds bands and views; a band holds views.
// Geometry is in report pixels (96 per inch), paper sizes and margins in millimetres.
//
// Every kind of object has a property table (name, type, one fixed default). The table drives the XML
// writer and reader and lists what an inspector may edit; the typed accessors below read and write the
// same values.
#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace qzl::report {

class Report;
class ReportDataSet;
struct PreparedReport;

// Report pixels per millimetre, the factor every layout of the program uses.
inline constexpr double kPxPerMm = 3.77953;
// The custom paper's number.
inline constexpr int kCustomPaper = 256;
// The colour value that means "no colour" (no fill).
inline constexpr int kNoColor = 0x1FFFFFFF;

// A failure of the report layer (unreadable XML, unknown object, ...). The message is shown as is.
class ReportError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class ObjectKind {
    Page,
    ReportTitle,
    ReportSummary,
    PageHeader,
    PageFooter,
    Header,
    Footer,
    MasterData,
    DetailData,
    SubdetailData,
    DataBand4,
    DataBand5,
    DataBand6,
    GroupHeader,
    GroupFooter,
    ColumnHeader,
    ColumnFooter,
    Child,
    Memo,
    Picture,
    BarCode,
    Line,
    Subreport,
    RichText,
};

bool isBand(ObjectKind kind);
bool isDataBand(ObjectKind kind);
// 1 for the master data band, 2 for detail data, 3 for subdetail data, 4..6 for data bands 4..6; 0 else.
int dataBandLevel(ObjectKind kind);
bool isView(ObjectKind kind);
// The kind's element name in the XML and base name of new objects ("MasterData", "Memo", ...).
QString kindName(ObjectKind kind);
// The kind of an element name; false when unknown.
bool kindFromName(const QString &name, ObjectKind *kind);

enum class PropType { String, Int, Double, Bool, Bytes };

struct PropDef
{
    const char *name;
    PropType type;
    QVariant defaultValue;
};

// The property table of a kind, in XML order. "Name" is always first.
std::span<const PropDef> propertyTable(ObjectKind kind);

// Frame sides (bits of FrameSides).
enum FrameSide { FrameLeft = 1, FrameRight = 2, FrameTop = 4, FrameBottom = 8, FrameAll = 15 };
// Font style bits (FontStyle), as the page settings store them.
enum FontStyleBit { StyleBold = 1, StyleItalic = 2, StyleUnderline = 4, StyleStrikeOut = 8 };
// Horizontal alignment of a memo (HAlign).
enum HAlign { AlignLeft = 0, AlignRight = 1, AlignCenter = 2 };
// Placement of a view in its band (Align).
enum ViewAlign { AlignNone = 0, AlignToLeft = 1, AlignToRight = 2, AlignToWidth = 3 };

// A colour stored as the program stores colours: 0x00BBGGRR (grey is 8421504).
QColor colorFromValue(int value);
int colorToValue(const QColor &color);

class ReportObject
{
public:
    explicit ReportObject(ObjectKind kind);
    virtual ~ReportObject();
    ReportObject(const ReportObject &) = delete;
    ReportObject &operator=(const ReportObject &) = delete;

    ObjectKind kind() const { return kind_; }
    std::span<const PropDef> properties() const { return propertyTable(kind_); }
    bool hasProperty(const QString &name) const;
    // Value of a property of this kind (throws ReportError for a name the kind lacks).
    QVariant property(const char *name) const;
    void setProperty(const char *name, const QVariant &value);
    // By table index.
    const QVariant &propertyAt(int index) const { return values_[size_t(index)]; }
    void setPropertyAt(int index, const QVariant &value);

    QString name() const { return property("Name").toString(); }
    void setName(const QString &name) { setProperty("Name", name); }
    double left() const { return property("Left").toDouble(); }
    double top() const { return property("Top").toDouble(); }
    double width() const { return property("Width").toDouble(); }
    double height() const { return property("Height").toDouble(); }
    void setLeft(double v) { setProperty("Left", v); }
    void setTop(double v) { setProperty("Top", v); }
    void setWidth(double v) { setProperty("Width", v); }
    void setHeight(double v) { setProperty("Height", v); }
    void setGeometry(double left, double top, double width, double height);
    bool visible() const { return property("Visible").toBool(); }
    void setVisible(bool v) { setProperty("Visible", v); }
    int tag() const { return property("Tag").toInt(); }
    void setTag(int v) { setProperty("Tag", v); }

    ReportObject *parent() const { return parent_; }
    Report *report() const;
    const std::vector<std::unique_ptr<ReportObject>> &children() const { return children_; }
    // Takes ownership; the object must not have a parent yet.
    ReportObject *addChild(std::unique_ptr<ReportObject> child);
    std::unique_ptr<ReportObject> takeChild(ReportObject *child);

    // A deep copy (same names); the copy has no parent.
    std::unique_ptr<ReportObject> clone() const;
    // Depth-first visit of this object and every descendant.
    void forEach(const std::function<void(ReportObject &)> &fn);

protected:
    friend class Report;
    ObjectKind kind_;
    std::vector<QVariant> values_;
    ReportObject *parent_ = nullptr;
    Report *report_ = nullptr;  // set on the top-level page only
    std::vector<std::unique_ptr<ReportObject>> children_;
};

// Typed views on objects of one kind. They add accessors only; every object is a ReportObject.
class ReportPage : public ReportObject
{
public:
    ReportPage() : ReportObject(ObjectKind::Page) {}
    int paperSize() const { return property("PaperSize").toInt(); }
    double paperWidth() const { return property("PaperWidth").toDouble(); }
    double paperHeight() const { return property("PaperHeight").toDouble(); }
    int orientation() const { return property("Orientation").toInt(); }  // 0 portrait, 1 landscape
    double leftMargin() const { return property("LeftMargin").toDouble(); }
    double topMargin() const { return property("TopMargin").toDouble(); }
    double rightMargin() const { return property("RightMargin").toDouble(); }
    double bottomMargin() const { return property("BottomMargin").toDouble(); }
    void setMargins(double left, double top, double right, double bottom);
    // A number below 256 takes that paper's size (exchanged in landscape); 256 keeps the size. A number
    // that names no known paper keeps the size too.
    void setPaperSize(int number);
    void setPaperWidth(double mm) { setProperty("PaperWidth", mm); }
    void setPaperHeight(double mm) { setProperty("PaperHeight", mm); }
    // A change swaps width and height and turns the margins a quarter clockwise for landscape
    // (left takes the old top), back for portrait.
    void setOrientation(int orientation);

    // The first band of a kind on this page, or null.
    ReportObject *findBand(ObjectKind kind) const;
};

class Report
{
public:
    Report();
    ~Report();
    Report(const Report &) = delete;
    Report &operator=(const Report &) = delete;

    static QString defaultFontName() { return QStringLiteral("Arial"); }
    static double defaultFontSize() { return 10; }

    // Removes all pages, objects and the dataset list (not the registered datasets).
    void clear();

    QString fileName() const { return fileName_; }
    void setFileName(const QString &name) { fileName_ = name; }
    // What the report is called where it is printed (the print job's name); not saved with the report,
    // kept by clear() and when another report's content is taken.
    QString title() const { return title_; }
    void setTitle(const QString &title) { title_ = title; }
    bool modified() const { return modified_; }
    void setModified(bool m) { modified_ = m; }

    // The report's dataset list (names, saved with the report).
    QStringList dataSetNames() const { return dataSetNames_; }
    void setDataSetNames(const QStringList &names) { dataSetNames_ = names; }

    // Datasets the owner registered; names resolve among these. Not owned.
    void registerDataSet(ReportDataSet *dataSet);
    void unregisterDataSet(ReportDataSet *dataSet);
    ReportDataSet *findDataSet(const QString &name) const;
    const std::vector<ReportDataSet *> &registeredDataSets() const { return dataSets_; }

    int pageCount() const { return int(pages_.size()); }
    ReportPage *page(int index) const;
    // A new page named "Page" plus the first free number, or `name` when given.
    ReportPage *addPage(const QString &name = {});
    void deletePage(ReportPage *page);

    // Every object by name (pages included), or null.
    ReportObject *findObject(const QString &name) const;
    // The first band of a kind on any page, or null.
    ReportObject *findFirstBand(ObjectKind kind) const;
    // The kind's base name plus the first free number in the report ("MasterData1").
    QString uniqueName(ObjectKind kind) const;
    // Creates an object with a unique name inside `parent` (a page or a band).
    ReportObject *createObject(ObjectKind kind, ReportObject *parent);
    // Deletes an object (and its children); a page goes through deletePage.
    void deleteObject(ReportObject *object);
    // Copies `band` with its children to `page` of this report; clashing names get unique ones.
    ReportObject *copyBand(const ReportObject &band, ReportPage *page);
    // Depth-first visit of every object.
    void forEach(const std::function<void(ReportObject &)> &fn) const;

    // Hooks run by prepare: once before anything prints, and before each view prints (the view given
    // is the copy that prints, its data already applied).
    std::function<void(Report &)> onBeginDoc;
    std::function<void(ReportObject &)> onBeforePrint;

    // The last prepared result (null before the first prepare) and who wants to hear of a new one.
    std::shared_ptr<const PreparedReport> prepared() const { return prepared_; }
    void setPrepared(std::shared_ptr<const PreparedReport> prepared);
    int addPreparedListener(std::function<void()> listener);
    void removePreparedListener(int id);
    // Expires when the report is destroyed: a listener that may outlive the report checks it before
    // touching the report again.
    std::weak_ptr<const void> lifetime() const { return life_; }

    // Moves the content of `other` into this report (pages, dataset list; file name and title kept from
    // this).
    void takeContentFrom(Report &other);

private:
    friend class ReportObject;
    std::vector<std::unique_ptr<ReportPage>> pages_;
    QStringList dataSetNames_;
    std::vector<ReportDataSet *> dataSets_;
    QString fileName_;
    QString title_;
    bool modified_ = false;
    std::shared_ptr<const PreparedReport> prepared_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListener_ = 1;
    std::shared_ptr<const char> life_ = std::make_shared<const char>('\0');

    // How many objects carry each name, kept up to date once built, so that new names cost no scan.
    void nameAdded(const QString &name) const;
    void nameRemoved(const QString &name) const;
    void subtreeNames(ReportObject &root, bool added) const;
    void ensureNames() const;
    mutable QHash<QString, int> names_;
    mutable bool namesValid_ = false;
    // Per base name, a number below which every name is taken (forgotten when a name goes).
    mutable QHash<QString, int> firstFree_;
};

// Creates an object of a kind (ReportPage for pages) with its defaults and no name.
std::unique_ptr<ReportObject> makeObject(ObjectKind kind);

}  // namespace qzl::report
