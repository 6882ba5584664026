#pragma once
// Printing prepared reports, and the printer-backed paper service.
#include "platform/report/Papers.h"
#include "platform/report/ReportOutput.h"

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace qzl::report {

struct PreparedReport;

// Prints every page on a printer already set up (its output may be a PDF file): each page takes its own
// paper and orientation, or every page the paper of `options.paper`, scaled to fit it. Pictures go into
// the job at no more than their own resolution. A job without a document name takes the report's title.
// A job that no print queue takes (the queue is gone or refuses jobs, the print service does not
// answer, or it refuses the job) throws ReportError "... did not take the job; nothing was printed."
// with the reason.
void printReport(const PreparedReport &report, QPrinter &printer, PaintOptions options = {});

// Shows the progress of a print while its job is made.
using PrintProgressFactory = std::function<std::unique_ptr<PaintProgress>()>;

// Asks through the print dialog (printer, page range, copies, and in its properties paper and
// orientation) and prints; false when cancelled. The properties open on the paper the report's pages
// gave the printer; a paper or orientation accepted there reaches the job, each page scaled to fit it.
bool printReportWithDialog(const PreparedReport &report, QWidget *parent = nullptr,
                           const PrintProgressFactory &progress = {});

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
