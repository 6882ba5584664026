#include "platform/report/widgets/ReportPrinting.h"

#include "base/DebugLog.h"
#include "base/LateLibrary.h"
#include "base/ResStr.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportOutput.h"

#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QSet>

#include <cups/cups.h>

namespace qzl::report {

namespace {

// Each listed paper keeps its own number: its Windows number when it has one that no earlier paper of
// the list took, else the next number above the Windows range (257, 258 ... in the printer's order), so
// that a paper such as SRA3 is never taken for the custom paper 256 nor for another paper.
std::vector<Paper> papersOf(const QPrinterInfo &info)
{
    std::vector<Paper> out;
    QSet<int> taken;
    int next = kFirstPrinterPaper;
    for (const QPageSize &size : info.supportedPageSizes()) {
        int number = size.windowsId();
        if (number <= 0 || number >= kCustomPaper || taken.contains(number))
            number = next++;
        taken.insert(number);
        out.push_back({size.name(), number, size.size(QPageSize::Millimeter)});
    }
    return out;
}

// Registered with the preview's texts (kPlatformIds).
constexpr int RsNotPrinted = 5030;

[[noreturn]] void throwNotPrinted(const QString &printer, const QString &reason)
{
    debugLog(QStringLiteral("Printing to %1 failed: %2").arg(printer, reason));
    throw ReportError(resStr(RsNotPrinted).arg(printer, reason).toStdString());
}

// libcups, opened at the first print job rather than at start-up. Qt's print support loads the same
// library, so its last answer (kept per thread) is the one read here.
struct CupsApi
{
    decltype(&cupsGetNamedDest) getNamedDest = nullptr;
    decltype(&cupsGetOption) getOption = nullptr;
    decltype(&cupsFreeDests) freeDests = nullptr;
    decltype(&cupsLastError) lastError = nullptr;
    decltype(&cupsLastErrorString) lastErrorString = nullptr;
    decltype(&ippErrorString) errorString = nullptr;
};

// The table; a printer that cannot be reached because CUPS cannot be loaded is not printed to.
const CupsApi &cups(const QString &printer)
{
    static LateLibrary<CupsApi> library(QStringLiteral("libcups.so.2"), [](SymbolBinder &bind, CupsApi &api) {
        bind("cupsGetNamedDest", api.getNamedDest);
        bind("cupsGetOption", api.getOption);
        bind("cupsFreeDests", api.freeDests);
        bind("cupsLastError", api.lastError);
        bind("cupsLastErrorString", api.lastErrorString);
        bind("ippErrorString", api.errorString);
    });
    return library.require([&printer](const QString &why) { throwNotPrinted(printer, why); });
}

// A queue that says it does not accept jobs would drop the job without a word. False when CUPS does not
// know the queue (then its last answer says nothing about the job to come).
bool refuseWhenNotAccepting(const QString &printer)
{
    const CupsApi &api = cups(printer);
    cups_dest_t *dest = api.getNamedDest(CUPS_HTTP_DEFAULT, printer.toUtf8().constData(), nullptr);
    if (!dest)
        return false;
    const char *accepting = api.getOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool refuses = accepting && qstrcmp(accepting, "false") == 0;
    api.freeDests(1, dest);
    if (refuses)
        throwNotPrinted(printer, QString::fromUtf8(api.errorString(IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS)));
    return true;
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
    // Qt hands the job to CUPS when the painter ends and keeps CUPS's answer to itself: a queue that
    // refuses jobs is asked first, and CUPS's answer to the job is read right after it.
    const bool toCups = printer.outputFormat() == QPrinter::NativeFormat &&
                        printer.outputFileName().isEmpty() && !printer.printerName().isEmpty() &&
                        refuseWhenNotAccepting(printer.printerName());
    paintPages(printer, report, first, last);
    if (toCups) {
        const CupsApi &api = cups(printer.printerName());
        if (api.lastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
            throwNotPrinted(printer.printerName(), QString::fromUtf8(api.lastErrorString()));
    }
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
        // A printer's own paper (no Windows number) is given by number alone: its size is the printer's.
        const QSizeF listed = paperService().paper(view.paperSize).sizeMm;
        if (view.paperSize > kCustomPaper && !listed.isEmpty()) {
            seed.paperWidth = view.orientation == 1 ? listed.height() : listed.width();
            seed.paperHeight = view.orientation == 1 ? listed.width() : listed.height();
        }
    }
    applyPageLayout(printer, seed);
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
