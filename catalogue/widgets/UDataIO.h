#pragma once
// TFDataIO: the "Data Import" dialog. The models editor creates it, shows it modally for an import or
// runs ExportModels on it hidden, and frees it. It shows the file it reads, with a "..." to choose
// another; an import keeps the window alive and can be cancelled, and ends with a summary.
#include <QDialog>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QToolButton;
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
    // The "..." beside the file: a file dialog in the file's folder.
    void ChooseFile();
    bool Importing() const { return m_importing; }

    QLabel *cxLabelTitle = nullptr;
    QLabel *cxLabelHint = nullptr;
    QLabel *cxLabelFile = nullptr;
    QLineEdit *cxTextEditFile = nullptr;
    QToolButton *cxButtonChooseFile = nullptr;
    QPushButton *cxButtonCancel = nullptr;
    QTableView *cxGridIODBTableView = nullptr;
    QPushButton *cxButtonReadFile = nullptr;
    QPushButton *cxButtonImportData = nullptr;
    QProgressBar *cxProgressBarImport = nullptr;
    QTimer *TimerEnable = nullptr;
    TnbdsDataSource *DataSourceIO = nullptr;

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void RunCancellable(const std::function<void()> &work);
    std::unique_ptr<DataIOCore> m_core;
    bool m_importing = false;
    bool m_cancelRequested = false;
};

} // namespace qzl::catalogue
