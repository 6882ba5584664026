/*
 * Prepares data sets over the CAMERAS table and shows them in two windows. SetUpCamerasDataSet
 * gives a data set its SQL statements and calculated fields, and CalcCamerasFields fills those
 * fields from the view width, view height and shot resolution. TFCameraParams is a calibration
 * tool window over rows it is handed but does not own: it signals a chosen row or a wanted zoom
 * position, and PutZoomPosition writes the position into the current row. TFCameras is a dialog
 * that opens its own data set on the catalogue's database, and its afterPost hook calls the
 * catalogue's CommitRetaining. Both grids take their columns from CameraColumns, and only the list
 * adds the camera name.
 */
#include "workstation/widgets/UCameraParams.h"

#include "catalogue/UMainQZK.h"
#include "base/Guard.h"
#include "base/LcUnit.h"
#include "platform/data/DataSet.h"
#include "workstation/CaptureCore.h"
#include "workstation/widgets/UMasksQZL.h"
#include "workstation/widgets/DesktopPlacement.h"
#include "workstation/widgets/Dialogs.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The name column comes first, and only when withName is set. The DPI column computes its value
// from each row rather than reading a stored field.
QList<TDataSetGrid::Column> CameraColumns(bool withName)
{
    QList<TDataSetGrid::Column> columns;
    if (withName)
        columns.append({QStringLiteral("CAMERA_NAME"), QStringLiteral("Camera")});
    columns.append({QStringLiteral("CAMERA_VIEW_WIDTH_MM"), QStringLiteral("View Width")});
    columns.append({QStringLiteral("CAMERA_VIEW_HEIGHT_MM"), QStringLiteral("View Height")});
    columns.append({QStringLiteral("CAMERA_ZOOM_POS"), QStringLiteral("Zoom Pos")});
    columns.append({QStringLiteral("CAMERA_SHOT_X_RESOLUTION"), QStringLiteral("Resolution")});
    columns.append({QStringLiteral("CAMERA_DPI"), QStringLiteral("DPI"), true,
                    [](const qzl::data::DataSet &ds, int row) -> QVariant {
                        auto value = [&](const char *name) {
                            return ds.rowValue(row, ds.fieldIndex(QLatin1String(name))).toInt();
                        };
                        const qint32 width = value("CAMERA_VIEW_WIDTH_MM");
                        // A zero view width leaves the DPI cell empty, so CameraDpi is only ever
                        // called with a non-zero width.
                        if (width == 0)
                            return {};
                        return capture::CameraDpi(value("CAMERA_SHOT_X_RESOLUTION"), width);
                    }});
    return columns;
}

} // namespace

void SetUpCamerasDataSet(qzl::data::DataSet &ds, const QString &selectSql, bool withRotated)
{
    ds.setSelectSql(selectSql);
    // The insert sends ID and returns it, so the value the database stores for the new row comes
    // back into the data set.
    ds.setInsertSql(QStringLiteral(
        "insert into CAMERAS (CAMERA_NAME, CAMERA_SHOT_X_RESOLUTION, CAMERA_VIEW_HEIGHT_MM, "
        "CAMERA_VIEW_WIDTH_MM, "
        "CAMERA_ZOOM_POS, ID) values (:CAMERA_NAME, :CAMERA_SHOT_X_RESOLUTION, :CAMERA_VIEW_HEIGHT_MM, "
        ":CAMERA_VIEW_WIDTH_MM, :CAMERA_ZOOM_POS, :ID) returning ID"));
    // The update may change ID itself. The row is found by OLD_ID, the key it had before editing.
    ds.setModifySql(QStringLiteral(
        "update CAMERAS set CAMERA_NAME = :CAMERA_NAME, CAMERA_SHOT_X_RESOLUTION = "
        ":CAMERA_SHOT_X_RESOLUTION, "
        "CAMERA_VIEW_HEIGHT_MM = :CAMERA_VIEW_HEIGHT_MM, CAMERA_VIEW_WIDTH_MM = :CAMERA_VIEW_WIDTH_MM, "
        "CAMERA_ZOOM_POS = :CAMERA_ZOOM_POS, ID = :ID where ID = :OLD_ID"));
    ds.setDeleteSql(QStringLiteral("delete from CAMERAS where ID = :OLD_ID"));
    // The refresh reads one row by its ID and lists only stored columns. The calculated fields are
    // filled on the client side.
    ds.setRefreshSql(QStringLiteral(
        "select ID, CAMERA_NAME, CAMERA_ZOOM_POS, CAMERA_SHOT_X_RESOLUTION, CAMERA_VIEW_WIDTH_MM, "
        "CAMERA_VIEW_HEIGHT_MM from CAMERAS where ID = :ID"));
    // These fields exist only in the data set. A rotated pointer should be passed to
    // CalcCamerasFields only when withRotated was set, because only then do the _ROT fields exist.
    ds.addCalculatedField(QStringLiteral("CAMERA_VIEW_AREA"), qzl::data::FieldType::Integer);
    ds.addCalculatedField(QStringLiteral("CAMERA_DPI"), qzl::data::FieldType::Integer);
    if (withRotated) {
        ds.addCalculatedField(QStringLiteral("CAMERA_VIEW_WIDTH_MM_ROT"), qzl::data::FieldType::Integer);
        ds.addCalculatedField(QStringLiteral("CAMERA_VIEW_HEIGHT_MM_ROT"), qzl::data::FieldType::Integer);
    }
    // A new row gets ID 0, so that the insert trigger gives it the generator's next value.
    ds.onNewRecord = [&ds] { ds.setField(QStringLiteral("ID"), 0); };
}

// Calculated fields of a CAMERAS row.
void CalcCamerasFields(qzl::data::DataSet &ds, const bool *rotated)
{
    const qint32 width = ds.fieldByName(QStringLiteral("CAMERA_VIEW_WIDTH_MM")).asInteger();
    const qint32 height = ds.fieldByName(QStringLiteral("CAMERA_VIEW_HEIGHT_MM")).asInteger();
    const qint32 shot = ds.fieldByName(QStringLiteral("CAMERA_SHOT_X_RESOLUTION")).asInteger();
    // A 32-bit product that wraps for huge sides rather than overflowing.
    ds.fieldByName(QStringLiteral("CAMERA_VIEW_AREA")).setValue(qint32(quint32(width) * quint32(height)));
    // When the width is zero, the DPI field is cleared instead of computed, the same rule the
    // grid's DPI column uses.
    if (width != 0)
        ds.fieldByName(QStringLiteral("CAMERA_DPI")).setValue(capture::CameraDpi(shot, width));
    else
        ds.fieldByName(QStringLiteral("CAMERA_DPI")).clear();
    // With *rotated true, the _ROT fields swap the sides: a 300x200 view reads 200 wide and 300
    // high. A null pointer leaves these fields untouched.
    if (rotated) {
        ds.fieldByName(QStringLiteral("CAMERA_VIEW_WIDTH_MM_ROT")).setValue(*rotated ? height : width);
        ds.fieldByName(QStringLiteral("CAMERA_VIEW_HEIGHT_MM_ROT")).setValue(*rotated ? width : height);
    }
}

TFCameraParams::TFCameraParams(QWidget *parent, qzl::data::DataSet *calibrationRows)
    : QWidget(parent, Qt::Tool | Qt::WindowStaysOnTopHint), m_rows(calibrationRows)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFCameraParams"));
    setObjectName(QStringLiteral("FCameraParams"));
    setWindowTitle(QStringLiteral("Camera calibration"));
    // A tool window of the main window: it never keeps the program running once the main window closes.
    setAttribute(Qt::WA_QuitOnClose, false);
    ws::keepBelowModalDialogs(this);
    // The grid works on the caller's data set, which this window does not own. m_rows is checked
    // for null before each use here.
    cxGridCameras = new TDataSetGrid(calibrationRows, CameraColumns(false), this);
    cxGridCameras->setObjectName(QStringLiteral("cxGridCameras"));
    // A double-click only emits maskChosen; what the current row stands for is left to the
    // receiver.
    qzl::guardedConnect(cxGridCameras, &QTableWidget::cellDoubleClicked, this,
                        [this] { emit maskChosen(); });
    auto *getFromCamera = new QPushButton(QStringLiteral("Get from camera"), this);
    getFromCamera->setObjectName(QStringLiteral("cxButtonGetFromCamera"));
    qzl::guardedConnect(getFromCamera, &QPushButton::clicked, this, [this] {
        // The request is made only when the data set is open and on a row (recNo counts from 1),
        // the same test PutZoomPosition applies.
        if (m_rows && m_rows->active() && m_rows->recNo() >= 1)
            emit zoomPositionWanted();
    });
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxGridCameras);
    layout->addWidget(getFromCamera);
    resize(520, 360);
    // Centres the window on the primary screen's available area, with the desktop's bars left out.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

// Widens the base hint to the full width of the grid's columns, plus two frames and a vertical
// scroll bar, so every column fits without scrolling sideways. The height stays as the base hint
// gives it.
QSize TFCameraParams::sizeHint() const
{
    QSize hint = QWidget::sizeHint();
    const QMargins margins = layout()->contentsMargins();
    const int grid = cxGridCameras->horizontalHeader()->length() + 2 * cxGridCameras->frameWidth() +
                     cxGridCameras->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, cxGridCameras);
    hint.setWidth(std::max(hint.width(), grid + margins.left() + margins.right()));
    return hint;
}

// Without a position, the row is still posted, which ends any edit or insert already in progress.
// The grid is reloaded after the post so it shows the stored values.
void TFCameraParams::PutZoomPosition(std::optional<qint32> position)
{
    qzl::data::DataSet *ds = m_rows;
    if (!ds || !ds->active() || ds->recNo() < 1)
        return;
    // Only a row in browse state is put into edit. A row already being edited or inserted is
    // posted as it stands.
    if (ds->state() == qzl::data::DataSetState::Browse)
        ds->edit();
    if (position)
        ds->setField(QStringLiteral("CAMERA_ZOOM_POS"), *position);
    ds->post();
    cxGridCameras->Reload();
}

TFCameras::TFCameras(QWidget *parent, qzl::catalogue::TFMainQZK *catalogue) : QDialog(parent)
{
    qzl::lcDeclareClass(this, QStringLiteral("TFCameras"));
    setObjectName(QStringLiteral("FCameras"));
    setWindowTitle(QStringLiteral("Camera List"));
    // The dialog owns this data set, which runs on the catalogue's database, so catalogue must not
    // be null.
    IBDataSetCameras = std::make_unique<qzl::data::DataSet>(catalogue->IBDatabase);
    SetUpCamerasDataSet(*IBDataSetCameras,
                        QStringLiteral("SELECT * FROM CAMERAS ORDER BY CAMERA_NAME, CAMERA_VIEW_WIDTH_MM, "
                                       "CAMERA_VIEW_HEIGHT_MM"),
                        false);
    qzl::data::DataSet *ds = IBDataSetCameras.get();
    // The hooks capture the raw data set pointer and the catalogue pointer. The catalogue must
    // outlive this dialog.
    ds->onCalcFields = [ds] { CalcCamerasFields(*ds, nullptr); };
    ds->afterPost = [catalogue] { catalogue->CommitRetaining(); };
    qzl::TranslateComponent(this);
    ds->open();
    cxGridCameras = new TDataSetGrid(ds, CameraColumns(true), this);
    cxGridCameras->setObjectName(QStringLiteral("cxGridCameras"));
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxGridCameras);
    layout->addWidget(ws::AddOkCancelRow(this, QString(), QString()).Box);
    resize(600, 400);
}

// The grid is deleted here on purpose. IBDataSetCameras is destroyed right after this body, while
// child widgets go only later, in QWidget's destructor. Deleting the grid first keeps it from ever
// outliving the rows it shows.
TFCameras::~TFCameras()
{
    delete cxGridCameras;
    cxGridCameras = nullptr;
}
