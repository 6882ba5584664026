#include "platform/report/widgets/ReportPrinting.h"

#include "base/DebugLog.h"
#include "base/LateLibrary.h"
#include "base/ResStr.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportOutput.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QPageSize>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QSet>
#include <QUrl>

#include <optional>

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
constexpr int RsNoPrintService = 5031;
constexpr int RsNotAccepting = 5032;

// `detail`: what the log says beside the reason, when the reason the user reads is not the system's own.
[[noreturn]] void throwNotPrinted(const QString &printer, const QString &reason, const QString &detail = {})
{
    debugLog(QStringLiteral("Printing to %1 failed: %2%3")
                 .arg(printer, reason, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail)));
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
    decltype(&ippNewRequest) newRequest = nullptr;
    decltype(&ippAddString) addString = nullptr;
    decltype(&ippAddStrings) addStrings = nullptr;
    decltype(&cupsDoRequest) doRequest = nullptr;
    decltype(&ippFindAttribute) findAttribute = nullptr;
    decltype(&ippGetString) getString = nullptr;
    decltype(&ippDelete) deleteIpp = nullptr;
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
        bind("ippNewRequest", api.newRequest);
        bind("ippAddString", api.addString);
        bind("ippAddStrings", api.addStrings);
        bind("cupsDoRequest", api.doRequest);
        bind("ippFindAttribute", api.findAttribute);
        bind("ippGetString", api.getString);
        bind("ippDelete", api.deleteIpp);
    });
    return library.require([&printer](const QString &why) { throwNotPrinted(printer, why); });
}

// Why the print service did not take a request, in the words the user reads: the scheduler's own text,
// or, when nothing answered at all (libcups then says only what the socket said), ours.
QString cupsReason(const CupsApi &api, QString *detail)
{
    const QString said = QString::fromUtf8(api.lastErrorString());
    if (api.lastError() == IPP_STATUS_ERROR_SERVICE_UNAVAILABLE) {
        *detail = said;
        return resStr(RsNoPrintService);
    }
    return said;
}

// The scheduler's answer about a queue: its state message (the reason it was given when it was told to
// refuse jobs, "Rejecting Jobs" without one), or null when it did not answer.
std::optional<QString> queueStateMessage(const CupsApi &api, const QByteArray &uri)
{
    ipp_t *request = api.newRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
    api.addString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.constData());
    static const char *const wanted[] = {"printer-state-message"};
    api.addStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 1, nullptr, wanted);
    ipp_t *response = api.doRequest(CUPS_HTTP_DEFAULT, request, "/"); // takes the request
    if (!response)
        return std::nullopt;
    QString message;
    if (api.lastError() <= IPP_STATUS_OK_EVENTS_COMPLETE)
        if (ipp_attribute_t *a = api.findAttribute(response, "printer-state-message", IPP_TAG_TEXT))
            message = QString::fromUtf8(api.getString(a, 0, nullptr)).trimmed();
    api.deleteIpp(response);
    if (api.lastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
        return std::nullopt;
    return message;
}

// Before anything is painted: a queue that is gone, that refuses jobs, or a print service that does not
// answer would leave the job nowhere, while Qt reports nothing.
void checkQueueTakesJobs(const QString &printer)
{
    const CupsApi &api = cups(printer);
    // Qt names a queue's instance (its own set of options) "queue/instance"; the job goes to the queue.
    const QString queue = printer.section(QLatin1Char('/'), 0, 0);
    const QByteArray name = queue.toUtf8(), instance = printer.section(QLatin1Char('/'), 1).toUtf8();
    cups_dest_t *dest = api.getNamedDest(CUPS_HTTP_DEFAULT, name.constData(),
                                         instance.isEmpty() ? nullptr : instance.constData());
    if (!dest) {
        // libcups says "does not exist" also when nothing answers: the scheduler itself is asked.
        const QByteArray uri = "ipp://localhost/printers/" + QUrl::toPercentEncoding(queue);
        if (queueStateMessage(api, uri))
            return; // the scheduler knows the queue after all; its answer to the job is read after it
        QString detail;
        const QString reason = cupsReason(api, &detail);
        throwNotPrinted(printer, reason, detail);
    }
    const char *accepting = api.getOption("printer-is-accepting-jobs", dest->num_options, dest->options);
    const bool refuses = accepting && qstrcmp(accepting, "false") == 0;
    const char *uri = api.getOption("printer-uri-supported", dest->num_options, dest->options);
    const QByteArray queueUri =
        uri ? QByteArray(uri) : "ipp://localhost/printers/" + QUrl::toPercentEncoding(queue);
    api.freeDests(1, dest);
    if (!refuses)
        return;
    const std::optional<QString> message = queueStateMessage(api, queueUri);
    throwNotPrinted(printer, message && !message->isEmpty() ? *message : resStr(RsNotAccepting),
                    QStringLiteral("printer-is-accepting-jobs false"));
}

// Pages from the print range the dialog set, zero-based.
std::pair<int, int> pageRange(const PreparedReport &report, const QPrinter &printer)
{
    int first = 0, last = int(report.pages.size()) - 1;
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = printer.fromPage() - 1;
        last = std::min(last, printer.toPage() - 1);
    }
    return {first, last};
}

constexpr double kSamePaperPoints = 2; // papers that differ less are the same paper

bool samePaper(const QPageSize &a, const QPageSize &b)
{
    const QSizeF pa = a.size(QPageSize::Point), pb = b.size(QPageSize::Point);
    return a.isValid() && b.isValid() && std::abs(pa.width() - pb.width()) < kSamePaperPoints &&
           std::abs(pa.height() - pb.height()) < kSamePaperPoints;
}

// The print dialog's printer properties (Qt's QPrintPropertiesDialog, made when they are first opened
// and again whenever another printer is chosen) open on the printer's default paper, and the dialog
// gives the printer that paper on Print even when they were never opened. This watches them: they open
// on the paper the report gave the printer, and a paper or orientation accepted there that differs from
// it is the user's choice. Qt's widgets are found by their object names; where they are not found the
// properties are left as Qt shows them and nothing counts as chosen.
class PropertiesWatch : public QObject
{
public:
    PropertiesWatch(QDialog &dialog, const QPageLayout &seed) : dialog_(dialog), seed_(seed)
    {
        qApp->installEventFilter(this);
    }
    ~PropertiesWatch() override { qApp->removeEventFilter(this); }

    // The paper and orientation the user accepted in the properties, when they differ from the seed;
    // invalid otherwise. `printer` is the dialog's, after it was accepted.
    QPageLayout chosen(const QPrinter &printer) const
    {
        if (!properties_ || !accepted_ || !differs_)
            return {};
        return printer.pageLayout();
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() == QEvent::Show && object->parent() == &dialog_ &&
            object->inherits("QPrintPropertiesDialog")) {
            auto *properties = static_cast<QDialog *>(object);
            if (properties != properties_) {
                properties_ = properties;
                accepted_ = differs_ = false;
                QObject::connect(properties, &QDialog::accepted, this, [this, properties] {
                    if (properties != properties_)
                        return;
                    accepted_ = true;
                    differs_ = seeded_ && differsFromSeed(*properties);
                });
            }
            // Until accepted once, the properties come back to Qt's default paper when cancelled.
            if (!accepted_)
                seeded_ = seed(*properties);
        }
        return false;
    }

private:
    struct Widgets
    {
        QComboBox *size = nullptr;
        QRadioButton *portrait = nullptr, *landscape = nullptr;
        QDoubleSpinBox *width = nullptr, *height = nullptr;
        QComboBox *unit = nullptr;
        bool found() const { return size && portrait && landscape && width && height && unit; }
    };

    static Widgets widgetsOf(QDialog &properties)
    {
        Widgets w;
        w.size = properties.findChild<QComboBox *>(QStringLiteral("pageSizeCombo"));
        w.portrait = properties.findChild<QRadioButton *>(QStringLiteral("portrait"));
        w.landscape = properties.findChild<QRadioButton *>(QStringLiteral("landscape"));
        w.width = properties.findChild<QDoubleSpinBox *>(QStringLiteral("pageWidth"));
        w.height = properties.findChild<QDoubleSpinBox *>(QStringLiteral("pageHeight"));
        w.unit = properties.findChild<QComboBox *>(QStringLiteral("unitCombo"));
        return w;
    }

    // The seed's size as the custom size boxes show it: as printed (turned in landscape), in the
    // properties' unit.
    QSizeF seedShown(const Widgets &w) const
    {
        const auto unit = w.unit->currentData().value<QPageLayout::Unit>();
        return seed_.fullRect(unit).size();
    }

    // The entry of the printer's list that is the seed's paper; -1 when the printer lists none.
    int seedEntry(const Widgets &w) const
    {
        for (int i = 0; i < w.size->count(); ++i) {
            const QVariant data = w.size->itemData(i);
            if (data.canConvert<QPageSize>() && samePaper(data.value<QPageSize>(), seed_.pageSize()))
                return i;
        }
        return -1;
    }

    bool seed(QDialog &properties) const
    {
        const Widgets w = widgetsOf(properties);
        if (!w.found())
            return false;
        QRadioButton *orientation = seed_.orientation() == QPageLayout::Landscape ? w.landscape : w.portrait;
        if (!orientation->isChecked())
            orientation->click();
        const int entry = seedEntry(w);
        if (entry >= 0) {
            w.size->setCurrentIndex(entry);
            return true;
        }
        // A paper the printer does not list goes in as a custom size, where the printer takes one.
        const int custom = w.size->findData(QVariant(), Qt::UserRole, Qt::MatchExactly);
        if (custom < 0)
            return false;
        w.size->setCurrentIndex(custom);
        const QSizeF shown = seedShown(w);
        w.width->setValue(shown.width());
        w.height->setValue(shown.height());
        return true;
    }

    bool differsFromSeed(QDialog &properties) const
    {
        const Widgets w = widgetsOf(properties);
        if (!w.found())
            return false;
        if (w.landscape->isChecked() != (seed_.orientation() == QPageLayout::Landscape))
            return true;
        const QVariant data = w.size->currentData();
        if (data.canConvert<QPageSize>())
            return !samePaper(data.value<QPageSize>(), seed_.pageSize());
        const QSizeF shown = seedShown(w);
        const double tolerance = QPageSize(QSizeF(kSamePaperPoints, kSamePaperPoints), QPageSize::Point)
                                     .size(QPageSize::Unit(w.unit->currentData().value<QPageLayout::Unit>()))
                                     .width();
        return std::abs(w.width->value() - shown.width()) >= tolerance ||
               std::abs(w.height->value() - shown.height()) >= tolerance;
    }

    QDialog &dialog_;
    QPageLayout seed_;
    QPointer<QDialog> properties_;
    bool seeded_ = false;
    bool accepted_ = false;
    bool differs_ = false;
};

// Keeps a window disabled while a job is made from what it shows.
struct DisabledWhile
{
    QPointer<QWidget> window;
    bool wasEnabled = false;
    explicit DisabledWhile(QWidget *w) : window(w), wasEnabled(w && w->isEnabled())
    {
        if (wasEnabled)
            window->setEnabled(false);
    }
    ~DisabledWhile()
    {
        if (window && wasEnabled)
            window->setEnabled(true);
    }
};

} // namespace

void printReport(const PreparedReport &report, QPrinter &printer, PaintOptions options)
{
    printer.setFullPage(true);
    if (printer.docName().isEmpty())
        printer.setDocName(report.title);
    const auto [first, last] = pageRange(report, printer);
    // Qt hands the job to CUPS when the painter ends and keeps CUPS's answer to itself: the queue is
    // asked first, and CUPS's answer to the job is read right after it.
    const bool toCups = printer.outputFormat() == QPrinter::NativeFormat &&
                        printer.outputFileName().isEmpty() && !printer.printerName().isEmpty();
    if (toCups)
        checkQueueTakesJobs(printer.printerName());
    options.picturesAtOwnResolution = true;
    paintPages(printer, report, first, last, options);
    if (toCups) {
        const CupsApi &api = cups(printer.printerName());
        if (api.lastError() > IPP_STATUS_OK_EVENTS_COMPLETE) {
            QString detail;
            const QString reason = cupsReason(api, &detail);
            throwNotPrinted(printer.printerName(), reason, detail);
        }
    }
}

bool printReportWithDialog(const PreparedReport &report, QWidget *parent,
                           const PrintProgressFactory &progress)
{
    if (report.pages.empty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    // The dialog starts from the paper and orientation of the first page, which the job takes unless
    // another is chosen.
    const PreparedPage &seed = report.pages.front();
    applyPageLayout(printer, seed);
    QPrintDialog dialog(&printer, parent);
    dialog.setMinMax(1, int(report.pages.size()));
    QPageLayout chosen;
    {
        PropertiesWatch watch(dialog, pageLayoutOf(seed));
        if (dialog.exec() != QDialog::Accepted)
            return false;
        chosen = watch.chosen(printer);
    }
    PaintOptions options;
    options.paper = chosen;
    const std::unique_ptr<PaintProgress> shown = progress ? progress() : nullptr;
    options.progress = shown.get();
    const DisabledWhile busy(parent);
    printReport(report, printer, options);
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
