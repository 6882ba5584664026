#pragma once
// The report designer: a modal window that edits a report's objects in place (object tree, a drawing
// of the current page where views are selected and dragged, and a property inspector driven by each
// kind's property table). Restrictions (DesignerRestriction bits) take away what the caller forbids:
// deleting or creating pages, page options, new, open and save of report files, inserting objects,
// preview and the report's data. Every edit marks the report Modified.
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportObjects.h"

#include <QDialog>
#include <QPointF>
#include <QRectF>

class QAction;
class QMenu;
class QMouseEvent;
class QPainter;
class QPaintEvent;
class QTableWidget;
class QTableWidgetItem;
class QTreeWidget;
class QTreeWidgetItem;

namespace qzl::report {

class ReportDesignerWindow;

// The current page as designed: the paper, the margins, each band as a strip and each view as a
// framed box; a click selects, a drag moves a view.
class ReportDesignCanvas : public QWidget
{
public:
    explicit ReportDesignCanvas(ReportDesignerWindow &designer);
    // Where an object is drawn, in widget pixels; empty for none.
    QRectF rectOf(const ReportObject *object) const;
    // The view (else the band) under a point.
    ReportObject *objectAt(const QPointF &point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void drawView(QPainter &painter, const ReportObject &view);
    ReportDesignerWindow &designer_;
    bool dragging_ = false;
    QPointF last_;
};

class ReportDesignerWindow : public QDialog
{
    Q_OBJECT
public:
    ReportDesignerWindow(Report &report, int restrictions, QWidget *parent = nullptr);
    ~ReportDesignerWindow() override;

    Report &report() const { return report_; }
    int restrictions() const { return restrictions_; }
    bool restricted(DesignerRestriction r) const { return (restrictions_ & r) != 0; }
    // Whether this session changed the report.
    bool changed() const { return changed_; }

    ReportObject *selected() const { return selected_; }
    void select(ReportObject *object);
    ReportPage *currentPage() const;

    // The designer's commands; each returns false (changing nothing) when a restriction or the
    // selection forbids it.
    // A new object of a kind in the selected page or band (a band goes on the page).
    ReportObject *insertObject(ObjectKind kind);
    bool deleteSelected();
    ReportPage *newPage();
    // Sets a property of an object from a text or value; false when refused or the value is not one
    // of the property's type (a name must stay unique and not empty).
    bool setObjectProperty(ReportObject *object, const QString &name, const QVariant &value);
    // Moves a view or page by an offset in report pixels.
    bool moveObject(ReportObject *object, double dx, double dy);
    bool newReport();
    bool openReport(const QString &path);
    bool saveReport(const QString &path);
    bool preview();
    // The report's dataset list.
    bool setReportDataSets(const QStringList &names);

    // Kinds that may be inserted where the selection is.
    QList<ObjectKind> insertableKinds() const;

    QAction *actionInsert, *actionDelete, *actionNewPage, *actionDeletePage, *actionNew, *actionOpen,
        *actionSave, *actionPreview, *actionReportData, *actionLoadPicture;
    QTreeWidget *objectTree;
    QTableWidget *inspector;
    ReportDesignCanvas *canvas;

private:
    void edited();
    void rebuildTree();
    void fillInspector();
    void inspectorChanged(QTableWidgetItem *item);
    void updateActions();
    void fillInsertMenu();
    void chooseInsert();
    void chooseOpen();
    void chooseSave();
    void chooseReportData();
    void chooseLoadPicture();
    bool pageOptionsLocked(const ReportObject *object) const;

    Report &report_;
    int restrictions_;
    bool changed_ = false;
    bool filling_ = false;
    ReportObject *selected_ = nullptr;
    QMenu *insertMenu_;
};

// The designer the program installs: opens a ReportDesignerWindow over the active window.
class ReportDesignerWindowDesigner : public ReportDesigner
{
public:
    bool design(Report &report, int restrictions) override;
};

// Installs ReportDesignerWindowDesigner as the layer's designer.
void installReportDesignerWindow();

// The designer's built-in texts (ids 6000-6499); call once at start-up.
void registerReportDesignerStrings();

} // namespace qzl::report
