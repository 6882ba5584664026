#pragma once
// TFDataIO: the "Data Import" dialog. The models editor creates it, shows it modally for an import or
// runs ExportModels on it hidden, and frees it. The form is not translated.
#include <QDialog>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QTableView;
class QTimer;
class TnbdsDataSource;

namespace qzl::catalogue {

class TFMainQZK;
class DataIOCore;

class TFDataIO : public QDialog
{
    Q_OBJECT
public:
    explicit TFDataIO(TFMainQZK &module, QWidget *owner = nullptr);
    ~TFDataIO() override;

    DataIOCore &Core() const { return *m_core; }

    void ExportModels();
    void ReadFile();     // "&Read File"
    void ImportModels(); // "&Import Data"

    QLabel *cxLabelTitle = nullptr;
    QLabel *cxLabelHint = nullptr;
    QTableView *cxGridIODBTableView = nullptr;
    QPushButton *cxButtonReadFile = nullptr;
    QPushButton *cxButtonImportData = nullptr;
    QProgressBar *cxProgressBarImport = nullptr;
    QTimer *TimerEnable = nullptr;
    TnbdsDataSource *DataSourceIO = nullptr;

private:
    std::unique_ptr<DataIOCore> m_core;
};

} // namespace qzl::catalogue
