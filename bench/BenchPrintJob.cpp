// A print job of 17 catalogue pages with 120 camera pictures (20 megapixels, 180 dpi, each under a file
// name of its own, as hard links to four contents), made as the print dialog makes it: a 1,200 dpi
// printer whose job Qt spools as a PDF (written here to a file, which is what CUPS would receive).
// Measured: the seconds until the job is complete, the job's size and the run's peak memory, for the job
// as it is made (each picture at no more than its own resolution at its printed size), for the same
// pages with every picture at the printer's resolution (how jobs were made before), and for the PDF
// export of the same pages (300 dpi) as the reference the job is held against.
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/widgets/ReportPrinting.h"

#include "bench/CameraPicture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using namespace qzl::report;

namespace {

constexpr int kPages = 17;
constexpr int kPictures = 120;
constexpr int kCameraDpi = 180;

QTemporaryDir &scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Starts the peak resident memory over from what the process holds now.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The peak resident memory since the last reset, in MiB.
double peakMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// Camera pictures with the grain and edges of a photograph: four contents, one file name per picture.
QStringList pictures()
{
    static const QStringList files = [] {
        QStringList contents;
        for (int i = 0; i < 4; ++i) {
            QImage img = qzl::bench::cameraPicture({5472, 3648}, i, 300, 300, 777u + quint32(i));
            img.setDotsPerMeterX(int(kCameraDpi / 0.0254 + 0.5));
            img.setDotsPerMeterY(int(kCameraDpi / 0.0254 + 0.5));
            const QString file = scratch().path() + QStringLiteral("/camera%1.jpg").arg(i);
            img.save(file, "JPEG", 92);
            contents << file;
        }
        QStringList out;
        for (int i = 0; i < kPictures; ++i) {
            const QString name = scratch().path() + QStringLiteral("/model%1.jpg").arg(i);
            const QString &content = contents[i % contents.size()];
            if (::link(QFile::encodeName(content).constData(), QFile::encodeName(name).constData()) != 0)
                QFile::copy(content, name);
            out << name;
        }
        return out;
    }();
    return files;
}

// Seventeen A4 pages, three columns of pictures in 60 x 45 mm frames with the model under each.
const PreparedReport &catalogue()
{
    static const PreparedReport report = [] {
        PreparedReport r;
        r.title = QStringLiteral("Catalogue");
        const QStringList files = pictures();
        int next = 0;
        for (int p = 0; p < kPages; ++p) {
            PreparedPage page;
            const int onPage = (kPictures - next) / (kPages - p);
            for (int k = 0; k < onPage; ++k, ++next) {
                const QRectF frame((12 + (k % 3) * 64) * kPxPerMm, (15 + (k / 3) * 60) * kPxPerMm,
                                   60 * kPxPerMm, 45 * kPxPerMm);
                PreparedItem picture;
                picture.kind = ItemKind::Picture;
                picture.picturePath = files[next];
                picture.rect = frame;
                picture.center = true;
                page.items.push_back(picture);
                PreparedItem text;
                text.kind = ItemKind::Text;
                text.rect = QRectF(frame.left(), frame.bottom() + 2, frame.width(), 20);
                text.fontName = QStringLiteral("Arial");
                text.runs.push_back({QStringLiteral("MOD-%1").arg(next, 4, 10, QLatin1Char('0')), 0});
                page.items.push_back(text);
            }
            r.pages.push_back(std::move(page));
        }
        return r;
    }();
    return report;
}

enum Job { AsMade, AtPrinterResolution, PdfExport };

void BM_PrintJob(benchmark::State &state)
{
    const Job kind = Job(state.range(0));
    const PreparedReport &report = catalogue();
    const QString file = scratch().path() + QStringLiteral("/job%1.pdf").arg(int(kind));
    double seconds = 0, peak = 0;
    for (auto _ : state) {
        QFile::remove(file);
        resetPeak();
        QElapsedTimer t;
        t.start();
        if (kind == PdfExport) {
            exportPdf(report, file);
        } else {
            QPrinter printer(QPrinter::HighResolution);
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(file);
            if (kind == AsMade)
                printReport(report, printer);
            else
                paintPages(printer, report); // every picture at the printer's resolution
        }
        seconds += t.nsecsElapsed() / 1e9;
        peak = std::max(peak, peakMiB());
    }
    const double n = double(state.iterations());
    const double mib = double(QFileInfo(file).size()) / (1 << 20);
    state.counters["seconds"] = seconds / n;
    state.counters["job_MiB"] = mib;
    state.counters["peak_MiB"] = peak;
    static const char *const names[] = {"print job as made (own resolution)",
                                        "print job at the printer's 1,200 dpi (as before)",
                                        "PDF export at 300 dpi (reference)"};
    state.SetLabel(names[kind]);
    std::printf("%s: %d pages, %d pictures: %.1f s, %.1f MiB, peak %.0f MiB\n", names[kind], kPages,
                kPictures, seconds / n, mib, peak);
    std::fflush(stdout);
}
BENCHMARK(BM_PrintJob)
    ->ArgName("job")
    ->Arg(AsMade)
    ->Arg(AtPrinterResolution)
    ->Arg(PdfExport)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
