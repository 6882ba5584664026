#include "catalogue/widgets/UDataIO.h"

#include "catalogue/DataIOCore.h"

#include "base/Guard.h"
#include "base/ResStr.h"
#include "foundation/nbDataSource.h"
#include "foundation/nzSystem.h"

#include <QApplication>
#include <QDir>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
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
    env.openFile = [](const QString &path) { OpenWithDesktop(QFileInfo(path).absoluteFilePath()); };
    // The bar is painted again when it moves by a step of its own (a per cent), not for every row:
    // painting the whole window for each of 10,000 rows took longer than storing them.
    env.progress = [this](bool visible, int position, int maximum) {
        const int before =
            cxProgressBarImport->maximum() > 0
                ? int(qint64(cxProgressBarImport->value()) * 100 / cxProgressBarImport->maximum())
                : -1;
        const bool shown = cxProgressBarImport->isVisible();
        cxProgressBarImport->setMaximum(maximum);
        cxProgressBarImport->setValue(position);
        cxProgressBarImport->setVisible(visible);
        const int now = maximum > 0 ? int(qint64(position) * 100 / maximum) : 0;
        if (visible && (!shown || now != before))
            cxProgressBarImport->repaint();
    };
    // The summary's lists (lines, pictures) can be long: they go behind "Show Details...", where
    // they scroll, so that the box always fits the screen.
    env.summary = [this](const QString &text, const QString &details) {
        QMessageBox box(QMessageBox::Information, windowTitle(), text, QMessageBox::Ok, this);
        box.setObjectName(QStringLiteral("ImportSummary"));
        box.setDetailedText(details);
        box.exec();
    };
    env.processEvents = [] { QCoreApplication::processEvents(QEventLoop::AllEvents); };
    env.cancelled = [this] { return m_cancelRequested; };
    env.committing = [this] { cxButtonCancel->setEnabled(false); };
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

    // The file read, with the fixed name in the data folder's "IO" folder as the default.
    auto *fileRow = new QHBoxLayout;
    cxLabelFile = new QLabel(resStr(rsIoFile), this);
    cxLabelFile->setObjectName(QStringLiteral("cxLabelFile"));
    cxTextEditFile = new QLineEdit(QDir::toNativeSeparators(m_core->ImportFileName()), this);
    cxTextEditFile->setObjectName(QStringLiteral("cxTextEditFile"));
    cxTextEditFile->setReadOnly(true);
    cxLabelFile->setBuddy(cxTextEditFile);
    cxButtonChooseFile = new QToolButton(this);
    cxButtonChooseFile->setObjectName(QStringLiteral("cxButtonChooseFile"));
    cxButtonChooseFile->setText(QStringLiteral("..."));
    cxButtonChooseFile->setToolTip(resStr(rsIoChooseFile));
    fileRow->addWidget(cxLabelFile);
    fileRow->addWidget(cxTextEditFile, 1);
    fileRow->addWidget(cxButtonChooseFile);
    layout->addLayout(fileRow);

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
    cxButtonCancel = new QPushButton(resStr(rsIoCancel), this);
    cxButtonCancel->setObjectName(QStringLiteral("cxButtonCancel"));
    cxButtonCancel->setEnabled(false);
    buttons->addWidget(cxButtonReadFile);
    buttons->addWidget(cxButtonImportData);
    buttons->addWidget(cxButtonCancel);
    layout->addLayout(buttons);
    cxProgressBarImport = new QProgressBar(this);
    cxProgressBarImport->setObjectName(QStringLiteral("cxProgressBarImport"));
    cxProgressBarImport->setVisible(false);
    layout->addWidget(cxProgressBarImport);

    guardedConnect(cxButtonReadFile, &QPushButton::clicked, this, [this] { ReadFile(); });
    guardedConnect(cxButtonImportData, &QPushButton::clicked, this, [this] { ImportModels(); });
    guardedConnect(cxButtonChooseFile, &QToolButton::clicked, this, [this] { ChooseFile(); });
    connect(cxButtonCancel, &QPushButton::clicked, this, [this] { m_cancelRequested = true; });

    // FormCreate: the data table is open (the core opened it); the timer keeps "&Import Data" enabled
    // exactly while the table has rows.
    TimerEnable = new QTimer(this);
    TimerEnable->setObjectName(QStringLiteral("TimerEnable"));
    TimerEnable->setInterval(10);
    // While an import runs the buttons stay off: its events go through, but no second run starts.
    connect(TimerEnable, &QTimer::timeout, this, [this] {
        if (!m_importing)
            cxButtonImportData->setEnabled(m_core->ImportEnabled());
    });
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

// Reading a file or importing it: the other buttons wait and Cancel is offered until the work ends.
void TFDataIO::RunCancellable(const std::function<void()> &work)
{
    if (m_importing)
        return;
    m_importing = true;
    m_cancelRequested = false;
    for (QWidget *w :
         std::initializer_list<QWidget *>{cxButtonReadFile, cxButtonImportData, cxButtonChooseFile})
        w->setEnabled(false);
    cxButtonCancel->setEnabled(true);
    struct Done
    {
        TFDataIO *self;
        ~Done()
        {
            self->m_importing = false;
            self->cxButtonCancel->setEnabled(false);
            self->cxButtonReadFile->setEnabled(true);
            self->cxButtonChooseFile->setEnabled(true);
            self->cxButtonImportData->setEnabled(self->m_core->ImportEnabled());
        }
    } done{this};
    work();
}

// Reading a long file shows its progress and can be cancelled, as an import can.
void TFDataIO::ReadFile()
{
    RunCancellable([this] {
        if (m_core->ReadFile())
            cxGridIODBTableView->resizeColumnsToContents();
    });
}

void TFDataIO::ChooseFile()
{
    if (m_importing)
        return;
    const QString current = m_core->ImportFileName();
    QDir().mkpath(QFileInfo(current).absolutePath());
    const QString chosen =
        QFileDialog::getOpenFileName(this, resStr(rsIoChooseFile), current, resStr(rsIoFileFilter));
    if (chosen.isEmpty())
        return;
    m_core->SetImportFile(chosen);
    cxTextEditFile->setText(QDir::toNativeSeparators(chosen));
}

void TFDataIO::ImportModels()
{
    RunCancellable([this] { m_core->ImportModels(); });
}

// Closing the window while an import runs cancels the import; the window closes afterwards.
void TFDataIO::reject()
{
    if (m_importing) {
        m_cancelRequested = true;
        return;
    }
    QDialog::reject();
}

void TFDataIO::closeEvent(QCloseEvent *event)
{
    if (m_importing) {
        m_cancelRequested = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace qzl::catalogue
