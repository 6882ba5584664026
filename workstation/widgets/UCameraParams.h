#pragma once
// "Camera calibration": the connected model's calibration rows; and "Camera List", every model's rows.
#include <QDialog>
#include <QWidget>

#include <memory>

class TDataSetGrid;
class MainSite;
namespace qzl::data {
class DataSet;
}

class TFCameraParams : public QWidget
{
    Q_OBJECT
public:
    explicit TFCameraParams(MainSite *site);
    TDataSetGrid *cxGridCameras = nullptr;
    // Room for every column of the grid, whole.
    QSize sizeHint() const override;
    // "Get from camera" for the grid's current row.
    void GetFromCameraClick();

private:
    MainSite *m_site;
};

class TFCameras : public QDialog
{
    Q_OBJECT
public:
    explicit TFCameras(MainSite *site);
    ~TFCameras() override;
    std::unique_ptr<qzl::data::DataSet> IBDataSetCameras;
    TDataSetGrid *cxGridCameras = nullptr;
};

// The CAMERAS statements both datasets share, and their calculated fields (with the rotated view when
// `rotated` is given).
void SetUpCamerasDataSet(qzl::data::DataSet &dataSet, const QString &selectSql, bool withRotated);
// CAMERA_VIEW_AREA, CAMERA_DPI and, with `rotated`, the rotated view of the current row.
void CalcCamerasFields(qzl::data::DataSet &dataSet, const bool *rotated);
