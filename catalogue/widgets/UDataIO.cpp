#include "catalogue/widgets/UDataIO.h"

#include "catalogue/DataIOCore.h"

#include "foundation/Guard.h"
#include "foundation/nbDataSource.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace qzl::catalogue {

TFDataIO::TFDataIO(TFMainQZK &module, QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FDataIO"));
    setWindowTitle(QStringLiteral("Data Import"));
    resize(820, 520);

    DataIOCore::Environment env;
    env.setBusy = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    env.warningOk = [this](const QString &m) { QMessageBox::warning(this, windowTitle(), m); };
    // The system's program for the file; an export is no reason for an error when there is none.
    env.openFile = [](const QString &path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    env.progress = [this](bool visible, int position, int maximum) {
        cxProgressBarImport->setMaximum(maximum);
        cxProgressBarImport->setValue(position);
        cxProgressBarImport->setVisible(visible);
        repaint();
    };
    m_core = std::make_unique<DataIOCore>(module, env);

    auto *layout = new QVBoxLayout(this);
    cxLabelTitle = new QLabel(QStringLiteral("Data Import"), this);
    cxLabelTitle->setObjectName(QStringLiteral("cxLabelTitle"));
    QFont bold = cxLabelTitle->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.4);
    cxLabelTitle->setFont(bold);
    layout->addWidget(cxLabelTitle);
    cxLabelHint = new QLabel(QStringLiteral("Click on read file to read the import data file"), this);
    cxLabelHint->setObjectName(QStringLiteral("cxLabelHint"));
    layout->addWidget(cxLabelHint);

    DataSourceIO = new TnbdsDataSource(this);
    DataSourceIO->setObjectName(QStringLiteral("DataSourceIO"));
    DataSourceIO->SetDataSet(&m_core->nbmtMemTableIO);
    cxGridIODBTableView = new QTableView(this);
    cxGridIODBTableView->setObjectName(QStringLiteral("cxGridIODBTableView"));
    cxGridIODBTableView->setModel(DataSourceIO);
    cxGridIODBTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(cxGridIODBTableView, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    cxButtonReadFile = new QPushButton(QStringLiteral("&Read File"), this);
    cxButtonReadFile->setObjectName(QStringLiteral("cxButtonReadFile"));
    cxButtonImportData = new QPushButton(QStringLiteral("&Import Data"), this);
    cxButtonImportData->setObjectName(QStringLiteral("cxButtonImportData"));
    cxButtonImportData->setEnabled(false);
    buttons->addWidget(cxButtonReadFile);
    buttons->addWidget(cxButtonImportData);
    layout->addLayout(buttons);
    cxProgressBarImport = new QProgressBar(this);
    cxProgressBarImport->setObjectName(QStringLiteral("cxProgressBarImport"));
    cxProgressBarImport->setVisible(false);
    layout->addWidget(cxProgressBarImport);

    guardedConnect(cxButtonReadFile, &QPushButton::clicked, this, [this] { ReadFile(); });
    guardedConnect(cxButtonImportData, &QPushButton::clicked, this, [this] { ImportModels(); });

    // FormCreate: the data table is open (the core opened it); the timer keeps "&Import Data" enabled
    // exactly while the table has rows.
    TimerEnable = new QTimer(this);
    TimerEnable->setObjectName(QStringLiteral("TimerEnable"));
    TimerEnable->setInterval(10);
    connect(TimerEnable, &QTimer::timeout, this,
            [this] { cxButtonImportData->setEnabled(m_core->ImportEnabled()); });
    TimerEnable->start();
}

TFDataIO::~TFDataIO()
{
    // The data source reads the core's table: it goes before the core.
    const QObjectList children = this->children();
    qDeleteAll(children);
}

void TFDataIO::ExportModels()
{
    m_core->ExportModels();
}

void TFDataIO::ReadFile()
{
    if (m_core->ReadFile())
        cxGridIODBTableView->resizeColumnsToContents();
}

void TFDataIO::ImportModels()
{
    m_core->ImportModels();
}

} // namespace qzl::catalogue
