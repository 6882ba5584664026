#include "platform/report/widgets/ReportPrinting.h"

#include "platform/report/PreparedReport.h"
#include "platform/report/ReportOutput.h"

#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace qzl::report {

namespace {

std::vector<Paper> papersOf(const QPrinterInfo &info)
{
    std::vector<Paper> out;
    for (const QPageSize &size : info.supportedPageSizes()) {
        const int number = size.windowsId();
        if (number <= 0)
            continue;
        out.push_back({size.name(), number, size.size(QPageSize::Millimeter)});
    }
    return out;
}

}  // namespace

void printReport(const PreparedReport &report, QPrinter &printer)
{
    printer.setFullPage(true);
    int first = 0, last = int(report.pages.size()) - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::min(last, printer.toPage() - 1);
    }
    paintPages(printer, report, first, last);
}

bool printReportWithDialog(const PreparedReport &report, QWidget *parent)
{
    if (report.pages.empty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // The dialog starts from the paper the report's pages gave the printer.
    const PrinterViewParameters view = paperService().viewParameters();
    PreparedPage seed = report.pages.front();
    if (view.paperSize > 0) {
        seed.paperSize = view.paperSize;
        seed.paperWidth = view.paperWidth;
        seed.paperHeight = view.paperHeight;
        seed.orientation = view.orientation;
    }
    printer.setPageLayout(pageLayoutOf(seed));
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, int(report.pages.size()));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    printReport(report, printer);
    return true;
}

std::vector<Paper> PrinterPaperService::papers() const
{
    const QPrinterInfo info = printer_.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(printer_);
    std::vector<Paper> out = info.isNull() ? std::vector<Paper>() : papersOf(info);
    return out.empty() ? builtInPapers() : out;
}

QStringList PrinterPaperService::defaultPrinterPaperNames() const
{
    const QPrinterInfo info = QPrinterInfo::defaultPrinter();
    std::vector<Paper> list = info.isNull() ? std::vector<Paper>() : papersOf(info);
    if (list.empty())
        list = builtInPapers();
    QStringList names;
    for (const Paper &p : list)
        names << p.name;
    return names;
}

void PrinterPaperService::makeDefaultPrinterCurrent()
{
    printer_.clear();
}

void installPrinterPaperService()
{
    setPaperService(std::make_unique<PrinterPaperService>());
}

}  // namespace qzl::report
