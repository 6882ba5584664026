#pragma once
// "Camera calibration": the connected model's calibration rows; and "Camera List", every model's rows.
#include <QDialog>
#include <QWidget>

#include <memory>

class TDataSetGrid;
class TFMainQZL;
namespace qzl::data {
class DataSet;
}

class TFCameraParams : public QWidget
{
    Q_OBJECT
public:
    explicit TFCameraParams(TFMainQZL *main);
    TDataSetGrid *cxGridCameras = nullptr;
    // "Get from camera" for the grid's current row.
    void GetFromCameraClick();

private:
    TFMainQZL *m_main;
};

class TFCameras : public QDialog
{
    Q_OBJECT
public:
    explicit TFCameras(TFMainQZL *main);
    ~TFCameras() override;
    std::unique_ptr<qzl::data::DataSet> IBDataSetCameras;
    TDataSetGrid *cxGridCameras = nullptr;
};

// The CAMERAS statements both datasets share, and their calculated fields (with the rotated view when
// `rotated` is given).
void SetUpCamerasDataSet(qzl::data::DataSet &dataSet, const QString &selectSql, bool withRotated);
// CAMERA_VIEW_AREA, CAMERA_DPI and, with `rotated`, the rotated view of the current row.
void CalcCamerasFields(qzl::data::DataSet &dataSet, const bool *rotated);
