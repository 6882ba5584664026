#pragma once
// Printing prepared reports, and the printer-backed paper service.
#include "platform/report/Papers.h"

class QPrinter;
class QWidget;

namespace qzl::report {

struct PreparedReport;

// Prints every page on a printer already set up (its output may be a PDF file); each page takes its
// own paper and orientation.
void printReport(const PreparedReport &report, QPrinter &printer);
// Asks through the print dialog (printer, page range, copies) and prints; false when cancelled.
bool printReportWithDialog(const PreparedReport &report, QWidget *parent = nullptr);

// Papers of the current printer through QPrinterInfo and QPageSize::windowsId(); the built-in list
// when the machine has no printer.
class PrinterPaperService : public PaperService
{
public:
    std::vector<Paper> papers() const override;
    QStringList defaultPrinterPaperNames() const override;
    void makeDefaultPrinterCurrent() override;
    QString currentPrinter() const { return printer_; }
    void setCurrentPrinter(const QString &name) { printer_ = name; }

private:
    QString printer_;  // empty: the default printer
};

// Installs PrinterPaperService as the layer's paper service.
void installPrinterPaperService();

}  // namespace qzl::report
