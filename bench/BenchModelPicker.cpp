// The model picker's picture cards: the picker opened over N models, each with its own camera-size
// JPEG (12 MP), scrolled page by page through every card, each page waited on until its cards show
// their pictures. Reported: milliseconds a card, the resident memory the picker added at its peak and
// when the last card shows (both should be the same for 1,000 and 10,000 models), and the peak of
// the process.
#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/widgets/UModelsLookup.h"

#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"

#include "bench/CatalogueBench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QRandomGenerator>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include <unistd.h>

using namespace qzl;
using namespace qzl::catalogue;

namespace {

constexpr int kDistinctPictures = 6;
constexpr int kPictureWidth = 4000;
constexpr int kPictureHeight = 3000;

long statusKiB(const char *key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = key;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    return 0;
}

// Starts a new peak for VmHWM.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A few distinct camera-size JPEGs (a colour field with a bright centre and fine texture, so the
// decoder has real work), made once for the run.
const QStringList &sourcePictures()
{
    static QStringList files;
    if (!files.isEmpty())
        return files;
    const QString dir = bench::scratch().path() + QStringLiteral("/sources");
    QDir().mkpath(dir);
    QRandomGenerator random(42);
    for (int i = 0; i < kDistinctPictures; ++i) {
        QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
        const QRgb base = qRgb(40 + 30 * i, 200 - 25 * i, 90 + 20 * i);
        for (int y = 0; y < picture.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const int n = int(random.bounded(48));
                line[x] = qRgb(qBound(0, qRed(base) + n + x / 64, 255), qBound(0, qGreen(base) + n, 255),
                               qBound(0, qBlue(base) + n + y / 64, 255));
            }
        }
        QPainter(&picture).fillRect(picture.rect().adjusted(1200, 900, -1200, -900), QColor(250, 20, 200));
        const QString file = dir + QStringLiteral("/p%1.jpg").arg(i);
        if (!picture.save(file, "JPG", 85))
            qFatal("cannot write %s", qPrintable(file));
        files << file;
    }
    return files;
}

// A catalogue of n models, each with a picture file of its own (a hard link to one of the distinct
// pictures: a distinct file name and a full decode for each card).
std::unique_ptr<TFMainQZK> catalogueWith(int n)
{
    bench::freshHome();
    auto module = std::make_unique<TFMainQZK>(bench::catalogueOptions(false));
    if (!module->Ready())
        qFatal("the catalogue did not open");
    const QString images = module->CatalogueSettings->GetDefaultImagePath();
    QDir().mkpath(images);
    const QStringList &sources = sourcePictures();
    data::Sql insert(module->IBDatabase);
    insert.setSql("insert into MODELS (ID, MODEL, FILE_PATH_IMAGE) values (0, :MODEL, :FILE)");
    for (int i = 0; i < n; ++i) {
        const QString name = QStringLiteral("m%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        const QString target = QDir(images).filePath(name);
        if (::link(QFile::encodeName(sources[i % sources.size()]).constData(), QFile::encodeName(target).constData())
            != 0)
            qFatal("cannot link %s", qPrintable(target));
        insert.setParam("MODEL", QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0')));
        insert.setParam("FILE", name);
        insert.execute();
    }
    module->Commit(true);
    return module;
}

// Whether every card of the rows shows its picture (the picture's bright centre is painted).
bool picturesShown(QListView *view, int first, int last)
{
    const QImage shot = view->viewport()->grab().toImage();
    for (int row = first; row <= last; ++row) {
        const QRect card = view->visualRect(view->model()->index(row, 0));
        const QPoint centre(card.center().x(), card.top() + 70);
        if (!shot.rect().contains(centre))
            continue;
        const QRgb pixel = shot.pixel(centre);
        if (!(qRed(pixel) > 200 && qGreen(pixel) < 90 && qBlue(pixel) > 150))
            return false;
    }
    return true;
}

void BM_PictureCards(benchmark::State &state)
{
    const int n = int(state.range(0));
    std::unique_ptr<TFMainQZK> module = catalogueWith(n);
    for (auto _ : state) {
        state.PauseTiming();
        const long before = statusKiB("VmRSS:");
        resetPeak();
        state.ResumeTiming();
        TFModelsLookup picker(*module);
        picker.show();
        QCoreApplication::processEvents();
        picker.cxTabControlViews->setCurrentWidget(picker.cxGridModelsDBCardView);
        QListView *view = picker.cxGridModelsDBCardView;
        QCoreApplication::processEvents();
        const int rows = view->model()->rowCount();
        if (rows != n) {
            state.SkipWithError("the picker does not show every model");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        int row = 0;
        while (row < rows) {
            view->scrollTo(view->model()->index(row, 0), QAbstractItemView::PositionAtTop);
            QCoreApplication::processEvents();
            const QModelIndex lastShown = view->indexAt(view->viewport()->rect().bottomLeft() + QPoint(4, -4));
            const int last = lastShown.isValid() ? lastShown.row() : rows - 1;
            QElapsedTimer page;
            page.start();
            while (!picturesShown(view, row, last)) {
                if (page.elapsed() > 60000) {
                    state.SkipWithError("a card's picture never showed");
                    return;
                }
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            row = std::max(row + 1, last + 1);
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        state.PauseTiming();
        state.counters["ms_per_card"] = ms / n;
        state.counters["added_MB"] = (statusKiB("VmRSS:") - before) / 1024.0;
        state.counters["added_peak_MB"] = (statusKiB("VmHWM:") - before) / 1024.0;
        state.counters["peak_MB"] = statusKiB("VmHWM:") / 1024.0;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PictureCards)->Arg(1000)->Arg(10000)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::usePrivateRuntimeFolders();
    data::registerDataStrings();
    registerCatalogueStrings();
    registerCatalogueEditorStrings();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
