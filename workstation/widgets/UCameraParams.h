#pragma once
// "Camera calibration": the connected model's calibration rows; and "Camera List", every model's rows.
#include <QDialog>
#include <QWidget>

#include <memory>
#include <optional>

class TDataSetGrid;
namespace qzl::data {
class DataSet;
}
namespace qzl::catalogue {
class TFMainQZK;
}

class TFCameraParams : public QWidget
{
    Q_OBJECT
public:
    // A tool window of `parent` over the connected model's calibration rows.
    TFCameraParams(QWidget *parent, qzl::data::DataSet *calibrationRows);
    TDataSetGrid *cxGridCameras = nullptr;
    // Room for every column of the grid, whole.
    QSize sizeHint() const override;
    // Writes the zoom position "Get from camera" found into the grid's current row (the row is posted
    // as it stands when none was found).
    void PutZoomPosition(std::optional<qint32> position);

signals:
    // A row was chosen by double-clicking it.
    void maskChosen();
    // "Get from camera" was clicked: the owner answers with PutZoomPosition.
    void zoomPositionWanted();

private:
    qzl::data::DataSet *m_rows;
};

class TFCameras : public QDialog
{
    Q_OBJECT
public:
    TFCameras(QWidget *parent, qzl::catalogue::TFMainQZK *catalogue);
    ~TFCameras() override;
    std::unique_ptr<qzl::data::DataSet> IBDataSetCameras;
    TDataSetGrid *cxGridCameras = nullptr;
};

// The CAMERAS statements both datasets share, and their calculated fields (with the rotated view when
// `rotated` is given).
void SetUpCamerasDataSet(qzl::data::DataSet &dataSet, const QString &selectSql, bool withRotated);
// CAMERA_VIEW_AREA, CAMERA_DPI and, with `rotated`, the rotated view of the current row.
void CalcCamerasFields(qzl::data::DataSet &dataSet, const bool *rotated);
