#include "platform/imaging/PictureIO.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportFiles.h"
#include "platform/report/ReportOutput.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/ReportXml.h"
#include "platform/report/widgets/ReportPrinting.h"

#include "tests/platform/imaging/ImagingFixtures.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TestEnv.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <ctime>

using namespace qzl::report;

namespace {

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "595.276 x 841.89" for each page of a PDF.
QStringList pageSizes(const QString &pdf)
{
    const QString info = run("pdfinfo", {"-f", "1", "-l", "99", pdf});
    QStringList sizes;
    const QRegularExpression re(R"(Page\s+\d+ size:\s+([\d.]+ x [\d.]+) pts)");
    for (auto it = re.globalMatch(info); it.hasNext();)
        sizes << it.next().captured(1);
    return sizes;
}

// A report of three pages: A4 portrait with rows, A4 landscape, a custom 100 x 150 mm page.
struct ThreePages
{
    Report report;
    ListDataSet main{"Main", {"Model", "Images"}};
    QString jpeg;

    ThreePages()
    {
        jpeg = qzl::test::freshDir() + "/pic.jpg";
        QImage img(600, 400, QImage::Format_RGB32);
        img.fill(QColor(30, 90, 200));
        QPainter(&img).fillRect(0, 0, 300, 200, Qt::yellow);
        img.save(jpeg, "JPEG");
        for (int i = 1; i <= 20; ++i)
            main.addRow({QStringLiteral("Model %1").arg(i), jpeg});
        report.registerDataSet(&main);
        ReportPage *p1 = report.addPage();
        ReportObject *footer = report.createObject(ObjectKind::PageFooter, p1);
        footer->setHeight(20);
        ReportObject *no = report.createObject(ObjectKind::Memo, footer);
        no->setGeometry(0, 0, 300, 20);
        no->setProperty("Text", QStringLiteral("Page [PAGE#] of [TOTALPAGES#]"));
        ReportObject *band = report.createObject(ObjectKind::MasterData, p1);
        band->setProperty("DataSet", QStringLiteral("Main"));
        band->setHeight(40);
        band->setProperty("Columns", 2);
        band->setProperty("ColumnWidth", 350.0);
        ReportObject *memo = report.createObject(ObjectKind::Memo, band);
        memo->setGeometry(0, 0, 200, 20);
        memo->setProperty("Text", QStringLiteral("<b>[Main.\"Model\"]</b>"));
        memo->setProperty("AllowHTMLTags", true);
        memo->setProperty("FrameSides", int(FrameAll));
        ReportObject *pic = report.createObject(ObjectKind::Picture, band);
        pic->setGeometry(210, 0, 60, 38);
        pic->setProperty("DataSet", QStringLiteral("Main"));
        pic->setProperty("DataField", QStringLiteral("Images"));
        ReportPage *p2 = report.addPage();
        p2->setOrientation(1);
        ReportObject *bar = report.createObject(ObjectKind::BarCode, p2);
        bar->setGeometry(0, 0, 200, 30.23624);
        bar->setProperty("Text", QStringLiteral("590123412345"));
        ReportObject *rich = report.createObject(ObjectKind::RichText, p2);
        rich->setGeometry(0, 50, 400, 100);
        rich->setProperty("RichText", QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs24 Company "
                                                     "\\b Quarzel\\b0\\par caf\\'e9}"));
        ReportPage *p3 = report.addPage();
        p3->setPaperWidth(100);
        p3->setPaperHeight(150);
        p3->setPaperSize(kCustomPaper);
        ReportObject *line = report.createObject(ObjectKind::Line, p3);
        line->setGeometry(0, 0, 100, 0);
        ReportObject *greek = report.createObject(ObjectKind::Memo, p3);
        greek->setProperty("Text", QStringLiteral("\u03a9mega \u20ac"));
        greek->setGeometry(0, 10, 200, 20);
    }
};

// The writer rounds paper sizes to whole points.
const QStringList kSizes{"595 x 842", "842 x 595", "283 x 425"};

}  // namespace

TEST(ReportOutput, PdfExportHasThePreparedPagesAndTexts)
{
    ThreePages t;
    const auto prepared = prepareReport(t.report);
    ASSERT_EQ(prepared->pages.size(), 3u);
    const QString pdf = qzl::test::freshDir() + "/out.pdf";
    exportPdf(*prepared, pdf);
    EXPECT_EQ(pageSizes(pdf), kSizes);
    const QString text = run("pdftotext", {"-layout", pdf, "-"});
    for (const char *expected : {"Model 1", "Model 20", "Page 1 of 3", "Company", "Quarzel", "caf\u00e9",
                                 "\u03a9mega \u20ac", "901234", "123457"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    // Twenty drawings of one picture at one size: one decode, one image in the file.
    const QString images = run("pdfimages", {"-list", pdf});
    QSet<QString> objects;
    for (const QString &line : images.split('\n').mid(2))
        if (line.trimmed().size())
            objects << line.simplified().section(' ', 10, 10);
    EXPECT_EQ(objects.size(), 1) << images.toStdString();
}

TEST(ReportOutput, PrinterIntoAPdfFileTakesEachPagesPaper)
{
    ThreePages t;
    const auto prepared = prepareReport(t.report);
    const QString pdf = qzl::test::freshDir() + "/printed.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printReport(*prepared, printer);
    EXPECT_EQ(pageSizes(pdf), kSizes);
    const QString text = run("pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.contains("Page 1 of 3"));
    EXPECT_TRUE(text.contains(QString::fromUtf8("\u03a9mega")));
}

// A print job carries each picture with no more pixels than the picture's own resolution gives its
// printed size (and never more than the picture has), not at the printer's 1,200 dpi; pdfimages reads
// what the job holds.
TEST(ReportOutput, PrintJobCarriesPicturesAtTheirOwnResolution)
{
    const QString dir = qzl::test::freshDir("resolution");
    const struct
    {
        const char *what;
        QSize pixels;
        int dpi;
        QSizeF frameMm;
        QSize held; // the picture in the job
    } cases[] = {
        // 60 mm at 300 dpi, the least a picture prints at: 708.7 pixels (at 1,200 dpi it was 2,835 of its
        // 3,000; at its own 180 dpi it would be a coarse 426)
        {"a camera picture in a smaller frame", {3000, 2000}, 180, {60, 40}, {709, 473}},
        // a phone's 72 dpi is not taken at its word either: 50 mm at 300 dpi, 590.6 pixels
        {"a phone picture that says 72 dpi", {4000, 3000}, 72, {50, 37.5}, {591, 443}},
        // its own resolution gives 473 x 355: more than it has
        {"a model picture at its mask size", {472, 354}, 300, {40, 30}, {472, 354}},
        // 20 mm at 600 dpi: 472.4 pixels
        {"a fine picture", {1200, 800}, 600, {20, 13.333}, {473, 315}},
    };
    PreparedReport report;
    PreparedPage page;
    double x = 0;
    for (const auto &c : cases) {
        QImage picture(c.pixels, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        picture.setDotsPerMeterX(int(std::lround(c.dpi / 0.0254)));
        picture.setDotsPerMeterY(int(std::lround(c.dpi / 0.0254)));
        const QString path = dir + QStringLiteral("/%1.jpg").arg(c.pixels.width());
        ASSERT_TRUE(picture.save(path, "JPEG"));
        PreparedItem item;
        item.kind = ItemKind::Picture;
        item.picturePath = path;
        item.rect = QRectF(x, 10, c.frameMm.width() * kPxPerMm, c.frameMm.height() * kPxPerMm);
        x += item.rect.width() + 10;
        page.items.push_back(item);
    }
    report.pages.push_back(page);
    const QString pdf = dir + "/job.pdf";
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    printReport(report, printer);
    const QStringList lines = run("pdfimages", {"-list", pdf}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(lines.size(), int(std::size(cases))) << lines.join('\n').toStdString();
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].what);
        const QStringList columns = lines[i].simplified().split(' ');
        EXPECT_EQ(QSize(columns.value(3).toInt(), columns.value(4).toInt()), cases[i].held)
            << lines[i].toStdString();
    }
}

TEST(ReportOutput, PagePicturesAndFailedExports)
{
    ThreePages t;
    const auto prepared = prepareReport(t.report);
    const QString dir = qzl::test::freshDir();
    const QStringList files = exportPageImages(*prepared, dir + "/page.png", 96);
    ASSERT_EQ(files, QStringList({dir + "/page_1.png", dir + "/page_2.png", dir + "/page_3.png"}));
    EXPECT_EQ(QImage(files[0]).size(), QSize(794, 1123));
    EXPECT_EQ(QImage(files[1]).size(), QSize(1123, 794));
    // Something was drawn where the first picture stands: yellow and blue, not white paper.
    const QImage first(files[0]);
    const QColor c = first.pixelColor(int(10 * kPxPerMm + 210 + 5), int(10 * kPxPerMm + 3));
    EXPECT_NE(c, QColor(Qt::white));

    // Exported again under that name with fewer pages, no numbered picture of the longer export stays to
    // pass for a page; pictures of other names stay.
    qzl::test::writeFile(dir + "/page_12.png", "older");
    qzl::test::writeFile(dir + "/page_x.png", "other");
    qzl::test::writeFile(dir + "/page_2.jpg", "other");
    PreparedReport two = *prepared;
    two.pages.pop_back();
    EXPECT_EQ(exportPageImages(two, dir + "/page.png", 96),
              QStringList({dir + "/page_1.png", dir + "/page_2.png"}));
    EXPECT_FALSE(QFile::exists(dir + "/page_3.png"));
    EXPECT_FALSE(QFile::exists(dir + "/page_12.png"));
    PreparedReport one = two;
    one.pages.pop_back();
    EXPECT_EQ(exportPageImages(one, dir + "/page.png", 96), QStringList({dir + "/page.png"}));
    EXPECT_EQ(QDir(dir).entryList({"page*"}, QDir::Files),
              QStringList({"page.png", "page_2.jpg", "page_x.png"}));

    // A failed export leaves the old file as it was.
    const QString pdf = dir + "/keep.pdf";
    qzl::test::writeFile(pdf, "old");
    EXPECT_THROW(exportPdf(*prepared, dir + "/missing/out.pdf"), ReportError);
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    if (!QFile(dir + "/probe").open(QIODevice::WriteOnly)) {  // not root
        EXPECT_THROW(exportPdf(*prepared, pdf), ReportError);
        EXPECT_EQ(qzl::test::readFile(pdf), "old");
    }
    QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The files of a folder, each with its size, a checksum of its bytes and its inode: a file renamed
// over, even with the same bytes, has a new inode.
QStringList folderState(const QString &dir)
{
    QStringList files;
    for (const QString &name : QDir(dir).entryList(QDir::Files | QDir::Hidden)) {
        const QByteArray bytes = qzl::test::readFile(dir + "/" + name);
        struct stat st{};
        ::stat(QFile::encodeName(dir + "/" + name).constData(), &st);
        files << QStringLiteral("%1 %2 bytes, sum %3, inode %4")
                     .arg(name)
                     .arg(bytes.size())
                     .arg(qChecksum(bytes))
                     .arg(st.st_ino);
    }
    return files;
}

// A disk that runs full part-way through an export: the export fails naming the file and why, and
// every file that was there before (from an earlier complete export) is as it was, with no temporary
// file left beside it. The page pictures fail on the second page, after the first was written in full.
TEST(ReportOutput, ExportsOntoAFullDiskKeepTheOldFiles)
{
    ThreePages t;
    // Noise on the second page makes its picture the largest file.
    QImage noise(200, 200, QImage::Format_RGB32);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, (x * 7919u + y * 104729u) * 2654435761u);
    QByteArray png;
    QBuffer buffer(&png);
    noise.save(&buffer, "PNG");
    ReportObject *picture = t.report.createObject(ObjectKind::Picture, t.report.page(1));
    picture->setGeometry(0, 200, 200, 200);
    picture->setProperty("Picture", png);
    const auto prepared = prepareReport(t.report);
    const QString dir = qzl::test::freshDir();
    const QString pdf = dir + "/catalogue.pdf", pictures = dir + "/page.png", design = dir + "/page.xml";
    exportPdf(*prepared, pdf);
    exportPageImages(*prepared, pictures, 96);
    saveReportFile(t.report, design);
    const QStringList before = folderState(dir);
    ASSERT_EQ(before.size(), 5);
    const qint64 firstPage = QFileInfo(dir + "/page_1.png").size();
    ASSERT_GT(QFileInfo(dir + "/page_2.png").size(), firstPage + 16) << "the second page must be the one that fails";

    t.main.addRow({"One more model", t.jpeg});
    const auto changed = prepareReport(t.report);
    struct Case
    {
        const char *what;
        rlim_t room;  // the size at which the disk is full
        QString failing;
        std::function<void()> save;
    };
    const Case cases[] = {
        {"pdf", rlim_t(QFileInfo(pdf).size() / 2), pdf, [&] { exportPdf(*changed, pdf); }},
        {"page pictures", rlim_t(firstPage + 16), dir + "/page_2.png",
         [&] { exportPageImages(*prepared, pictures, 96); }},
        {"report file", 200, design, [&] { saveReportFile(t.report, design); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            qzl::test::FileSizeLimit full(c.room);
            c.save();
            ADD_FAILURE() << "the save reported success";
        } catch (const FileWriteError &e) {
            EXPECT_EQ(e.path(), c.failing);
            EXPECT_EQ(e.failure(), WriteFailure::FileTooLarge);
            EXPECT_FALSE(e.detail().isEmpty());
            EXPECT_TRUE(QString::fromUtf8(e.what()).contains(c.failing)) << e.what();
        }
        EXPECT_EQ(folderState(dir), before);
    }
    EXPECT_EQ(pageSizes(pdf), kSizes);  // the old PDF still reads

    // With room again, the same save goes through.
    exportPdf(*changed, pdf);
    EXPECT_TRUE(run("pdftotext", {pdf, "-"}).contains("One more model"));
}

TEST(ReportOutput, PicturesDecodeAtOutputSizeNeverAboveTheSource)
{
    const QString jpeg = qzl::test::freshDir() + "/big.jpg";
    QImage(1600, 1200, QImage::Format_RGB32).save(jpeg, "JPEG");
    PreparedItem item;
    item.kind = ItemKind::Picture;
    item.picturePath = jpeg;
    PictureCache cache;
    EXPECT_EQ(cache.sourceSize(item), QSize(1600, 1200));
    const QImage small = cache.picture(item, QSize(400, 300));
    EXPECT_EQ(small.size(), QSize(400, 300));
    EXPECT_EQ(cache.picture(item, QSize(400, 300)).cacheKey(), small.cacheKey());
    EXPECT_EQ(cache.picture(item, QSize(4000, 3000)).size(), QSize(1600, 1200));
    EXPECT_EQ(cache.decodeCount(), 2);
}

TEST(ReportOutput, APagesPicturesAreDecodedAheadOnceEachAtTheSizePainted)
{
    const QString dir = qzl::test::freshDir();
    PreparedPage page;
    const QColor colours[] = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        const QString path = dir + QStringLiteral("/p%1.jpg").arg(i);
        QImage picture(800, 600, QImage::Format_RGB32);
        picture.fill(colours[i]);
        ASSERT_TRUE(picture.save(path, "JPEG"));
        PreparedItem item;
        item.kind = ItemKind::Picture;
        item.picturePath = path;
        item.rect = QRectF(10 + 110 * i, 10, 100, 75);
        item.stretched = true;
        page.items.push_back(item);
    }
    page.items.push_back(page.items[0]);  // the same picture twice is decoded once
    PictureCache cache;
    cache.prefetch(page, 2.0);
    EXPECT_EQ(cache.decodeCount(), 3);
    QImage device(700, 200, QImage::Format_ARGB32);
    device.fill(Qt::white);
    QPainter painter(&device);
    paintPage(painter, page, 2.0, cache);
    painter.end();
    EXPECT_EQ(cache.decodeCount(), 3);  // painting found every one of them
    for (int i = 0; i < 3; ++i) {
        const QColor c = device.pixelColor(int((60 + 110 * i) * 2), int(47 * 2));
        EXPECT_LE(std::abs(c.red() - colours[i].red()) + std::abs(c.green() - colours[i].green())
                      + std::abs(c.blue() - colours[i].blue()),
                  12)
            << i;
    }
}

TEST(ReportOutput, PicturesLinkedToFilesPrintOnTheirOwnPages)
{
    // Twelve pages, each with its own picture file named by a link (decoded ahead of the painter on
    // worker threads), one page whose file is gone: each page shows its own colour, the last an empty
    // frame, and the prepared report holds no picture's bytes.
    const QString dir = qzl::test::freshDir();
    Report report;
    constexpr int kPages = 12;
    for (int i = 0; i <= kPages; ++i) {
        const QString path = dir + QStringLiteral("/p%1.jpg").arg(i);
        if (i < kPages) {
            QImage picture(400, 300, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 30, 255, 220));
            ASSERT_TRUE(picture.save(path, "JPEG", 95));
        }
        ReportPage *page = report.addPage();
        ReportObject *pic = report.createObject(ObjectKind::Picture, page);
        pic->setGeometry(0, 0, 400, 300);
        pic->setProperty("FileLink", path);
    }
    const auto prepared = prepareReport(report);
    ASSERT_EQ(prepared->pages.size(), size_t(kPages + 1));
    for (const PreparedPage &page : prepared->pages)
        for (const PreparedItem &item : page.items)
            EXPECT_TRUE(item.pictureBytes.isEmpty());
    const QString pdf = dir + "/linked.pdf";
    exportPdf(*prepared, pdf);
    run("pdftoppm", {"-r", "24", "-png", pdf, dir + "/page"});
    for (int i = 0; i <= kPages; ++i) {
        const QImage shown(dir + QStringLiteral("/page-%1.png").arg(i + 1, 2, 10, QLatin1Char('0')));
        ASSERT_FALSE(shown.isNull()) << i;
        // The middle of the picture: 10 mm + 200 px in from the corner at 24 dpi.
        const QColor c = shown.pixelColor(int((10 / 25.4 + 200 / 96.0) * 24), int((10 / 25.4 + 150 / 96.0) * 24));
        const QColor want = i < kPages ? QColor::fromHsv(i * 30, 255, 220) : QColor(Qt::white);
        EXPECT_LE(std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) + std::abs(c.blue() - want.blue()),
                  24)
            << "page " << i + 1 << ": " << c.name().toStdString() << " for " << want.name().toStdString();
    }
}

TEST(ReportOutput, FormatsOnlyTheImagingLayerReadsPrintToo)
{
    // PCX has no Qt reader; the imaging layer reads it.
    const QString pcx = qzl::test::freshDir() + "/pic.pcx";
    qzl::imaging::Picture picture;
    picture.image = QImage(64, 48, QImage::Format_ARGB32);
    picture.image.fill(QColor(200, 0, 0));
    qzl::imaging::writePicture(pcx, picture, qzl::imaging::PictureFormat::Pcx);
    PreparedItem item;
    item.kind = ItemKind::Picture;
    item.picturePath = pcx;
    PictureCache cache;
    EXPECT_EQ(cache.sourceSize(item), QSize(64, 48));
    const QImage scaled = cache.picture(item, QSize(32, 24));
    EXPECT_EQ(scaled.size(), QSize(32, 24));
    EXPECT_EQ(QColor(scaled.pixel(10, 10)).red(), 200);
    // Damaged data prints an empty frame instead of failing.
    PreparedItem damaged;
    damaged.kind = ItemKind::Picture;
    damaged.pictureBytes = "not a picture";
    EXPECT_TRUE(cache.picture(damaged, QSize(10, 10)).isNull());
}

namespace {

// The largest per-channel difference between two pictures over `area`, with where it is.
std::pair<int, QString> worstGap(const QImage &a, const QImage &b, const QRect &area)
{
    int worst = -1;
    QString where;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            const int gap = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                      std::abs(qBlue(p) - qBlue(q))});
            if (gap > worst) {
                worst = gap;
                where = QStringLiteral("(%1, %2): #%3 vs #%4")
                            .arg(x)
                            .arg(y)
                            .arg(p & 0xffffff, 6, 16, QLatin1Char('0'))
                            .arg(q & 0xffffff, 6, 16, QLatin1Char('0'));
            }
        }
    return {worst, where};
}

// A page with one picture from a file at its natural size in the top-left corner (one report pixel a
// picture pixel at 96 dpi).
PreparedPage pageWithPicture(const QString &path, const QSizeF &frame)
{
    PreparedPage page;
    PreparedItem item;
    item.kind = ItemKind::Picture;
    item.picturePath = path;
    item.rect = QRectF(QPointF(0, 0), frame);
    item.stretched = true;
    page.items.push_back(item);
    return page;
}

// A JPEG whose EXIF block says only its orientation (tag 274), as a camera writes it beside the JFIF.
QByteArray withOrientation(const QByteArray &jpeg, int orientation)
{
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    tiff += QByteArray("\x01\0", 2);                     // one entry
    tiff += QByteArray("\x12\x01\x03\0\x01\0\0\0", 8);   // Orientation, SHORT, 1 value
    tiff += char(orientation) + QByteArray("\0\0\0", 3); // the value, padded
    tiff += QByteArray("\0\0\0\0", 4);                   // no next IFD
    const QByteArray body = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray app1("\xff\xe1", 2);
    app1 += char((body.size() + 2) >> 8);
    app1 += char((body.size() + 2) & 0xff);
    app1 += body;
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

} // namespace

// A picture in Adobe RGB, and a grey one whose profile has linear levels (each profile embedded, as
// ImageMagick converts and tags it), is drawn on a report page as ImageMagick converts the same file to
// sRGB, on the preview's painter and in a PDF whose pictures are decoded ahead. Drawn as if its numbers
// were sRGB, its greens (its greys) are tens of levels off.
TEST(ReportOutput, PictureInAColourProfileIsDrawnInSrgb)
{
    using qzl::imaging::test::kAdobeRgbProfile;
    using qzl::imaging::test::kLinearGreyProfile;
    using qzl::imaging::test::kSrgbProfile;
    using qzl::imaging::test::magickOutput;
    ASSERT_TRUE(QFile::exists(kAdobeRgbProfile)) << "libgs-common's profiles are missing";
    const QString dir = qzl::test::freshDir("profile");
    const struct
    {
        const char *name;
        QStringList tagging; // ImageMagick's arguments that give the picture its profile
    } cases[] = {
        {"adobe", {"-profile", kSrgbProfile, "-profile", kAdobeRgbProfile}},
        {"grey", {"-colorspace", "gray", "-profile", kLinearGreyProfile}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir + "/" + c.name + ".jpg";
        QString error;
        ASSERT_FALSE(magickOutput(QStringList{"-size", "160x80", "gradient:lime-red", "-fill", "blue",
                                              "-draw", "rectangle 60,20 100,60"} +
                                      c.tagging + QStringList{"-quality", "95", path},
                                  &error)
                         .isNull())
            << error.toStdString();
        const QImage reference = qzl::imaging::test::fromPam(
            magickOutput({path, "-profile", kSrgbProfile, "-depth", "8", "pam:-"}, &error));
        ASSERT_EQ(reference.size(), QSize(160, 80)) << error.toStdString();
        const QImage asIfSrgb(path);
        ASSERT_GT(worstGap(asIfSrgb, reference, QRect(0, 0, 160, 80)).first, 20); // the old page

        const PreparedPage page = pageWithPicture(path, QSizeF(160, 80));
        const QImage painted = renderPage(page, 96);
        const auto [paintedGap, paintedAt] = worstGap(painted, reference, QRect(0, 0, 160, 80));
        EXPECT_LE(paintedGap, 3) << paintedAt.toStdString();

        PreparedReport report;
        report.pages.push_back(page);
        const QString pdf = dir + "/" + c.name + ".pdf";
        exportPdf(report, pdf, 96);
        // The picture the PDF holds, as pdfimages takes it out.
        const QString held = dir + "/" + c.name + "-held";
        run("pdfimages", {"-png", pdf, held});
        const QImage fromPdf(held + "-000.png");
        ASSERT_EQ(fromPdf.size(), QSize(160, 80));
        // Away from the rectangle's edges, which the PDF's own JPEG coding blurs.
        for (const QRect &area : {QRect(0, 0, 56, 80), QRect(105, 0, 55, 80), QRect(64, 24, 33, 33)}) {
            const auto [pdfGap, pdfAt] = worstGap(fromPdf, reference, area);
            EXPECT_LE(pdfGap, 12) << pdfAt.toStdString();
        }
    }
}

// A JPEG that says it is turned (EXIF orientation) is drawn on a report page upright, as
// `convert -auto-orient` shows it and as the image window reads it: its size, the size an automatically
// sized frame takes, and its pixels. The report reads pictures through the imaging layer, whose JPEG
// reader turns a picture by its EXIF orientation.
TEST(ReportOutput, PictureTurnedByItsOrientationIsDrawnUpright)
{
    using qzl::imaging::test::magickOutput;
    const QString dir = qzl::test::freshDir("orientation");
    QImage stored(90, 60, QImage::Format_RGB32); // as the camera stored it: not turned
    stored.fill(Qt::white);
    {
        QPainter p(&stored);
        p.fillRect(0, 0, 30, 20, Qt::red);
        p.fillRect(60, 40, 30, 20, Qt::blue);
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(stored.save(&buffer, "JPEG", 95));
    const struct
    {
        int orientation;
        QSize upright;
    } cases[] = {
        {3, {90, 60}}, // turned 180 degrees
        {6, {60, 90}}, // to be turned 90 degrees clockwise: an upright shot of a camera held on its side
        {8, {60, 90}}, // 90 degrees the other way
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.orientation);
        const QString path = qzl::test::writeFile(dir + QStringLiteral("/o%1.jpg").arg(c.orientation),
                                                  withOrientation(buffer.data(), c.orientation));
        QString error;
        const QImage reference =
            qzl::imaging::test::fromPam(magickOutput({path, "-auto-orient", "-depth", "8", "pam:-"}, &error));
        ASSERT_EQ(reference.size(), c.upright) << error.toStdString();
        EXPECT_EQ(pictureSourceSize(path, {}), c.upright);

        Report report;
        ReportObject *pic = report.createObject(ObjectKind::Picture, report.addPage());
        pic->setGeometry(0, 0, 10, 10);
        pic->setProperty("FileLink", path);
        pic->setProperty("AutoSize", true);
        const auto prepared = prepareReport(report);
        ASSERT_EQ(prepared->pages.front().items.size(), 1u);
        EXPECT_EQ(prepared->pages.front().items.front().rect.size(), QSizeF(c.upright));

        const QImage painted = renderPage(pageWithPicture(path, QSizeF(c.upright)), 96);
        const auto [gap, at] = worstGap(painted, reference, QRect(QPoint(0, 0), c.upright));
        EXPECT_LE(gap, 24) << at.toStdString(); // JPEG edges; a turned picture is hundreds off
    }
}

namespace {

// The largest address space this process has had, in bytes (VmPeak): a buffer allocated for a size a
// file only claims counts here even when none of its pages is touched.
qint64 peakAddressSpace()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmPeak:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

// A 51-byte PNG whose text chunk claims 2 GiB, printed from a file and from the catalogue's bytes: it
// prints as an empty frame, and nothing of the claimed size is allocated on the way.
TEST(ReportOutputDeathTest, PictureWithALyingChunkIsLeftOutBeforeAnythingIsAllocated)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    QByteArray ihdr("IHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02\x00\x00\x00", 17);
    const QByteArray lying = QByteArray("\x89PNG\r\n\x1a\n\x00\x00\x00\x0d", 12) + ihdr
                             + QByteArray("\x90\x77\x53\xde", 4)
                             + QByteArray("\x7f\xff\xff\xfftEXtComment\0xx", 18);
    const QString path = qzl::test::writeFile(qzl::test::freshDir() + "/lying.png", lying);
    auto showBoth = [&] {
        const qint64 before = peakAddressSpace();
        PreparedItem fromFile, fromBytes;
        fromFile.kind = fromBytes.kind = ItemKind::Picture;
        fromFile.picturePath = path;
        fromBytes.pictureBytes = lying;
        PictureCache cache;
        const bool empty = !pictureSourceSize(path, {}).isValid() && !pictureSourceSize({}, lying).isValid()
                           && cache.picture(fromFile, QSize(10, 10)).isNull()
                           && cache.picture(fromBytes, QSize(10, 10)).isNull();
        const qint64 grown = peakAddressSpace() - before;
        std::fprintf(stderr, "grown by %lld bytes\n", static_cast<long long>(grown));
        _exit(empty && grown < (512LL << 20) ? 0 : 1);
    };
    EXPECT_EXIT(showBoth(), ::testing::ExitedWithCode(0), "grown by");
}

TEST(ReportOutput, PageLayoutOfStandardAndCustomPapers)
{
    PreparedPage a4;
    EXPECT_EQ(pageLayoutOf(a4).pageSize().id(), QPageSize::A4);
    PreparedPage landscape;
    landscape.orientation = 1;
    landscape.paperWidth = 297;
    landscape.paperHeight = 210;
    EXPECT_EQ(pageLayoutOf(landscape).fullRect(QPageLayout::Millimeter).size().toSize(), QSize(297, 210));
    PreparedPage custom;
    custom.paperSize = kCustomPaper;
    custom.paperWidth = 100;
    custom.paperHeight = 150;
    EXPECT_EQ(pageLayoutOf(custom).fullRect(QPageLayout::Millimeter).size().toSize(), QSize(100, 150));
    // A standard number whose size was changed by hand prints at the page's own size.
    PreparedPage edited;
    edited.paperWidth = 200;
    EXPECT_EQ(pageLayoutOf(edited).fullRect(QPageLayout::Millimeter).size().toSize(), QSize(200, 297));
}

namespace {

// The lowest row (device pixels) holding a dark pixel inside `r`, -1 for none.
int lowestInk(const QImage &image, const QRect &r)
{
    for (int y = std::min(r.bottom(), image.height() - 1); y >= std::max(0, r.top()); --y)
        for (int x = std::max(0, r.left()); x <= std::min(r.right(), image.width() - 1); ++x)
            if (qGray(image.pixel(x, y)) < 160)
                return y;
    return -1;
}

}  // namespace

// A memo one line high whose text wraps prints its first line only: nothing of the cut second line
// shows below the first line's own glyphs.
TEST(ReportOutput, WrappedMemoPrintsOnlyTheLinesThatFit)
{
    struct Case
    {
        double points, height; // font size; memo height in report pixels
    } cases[] = {{10, 18.89765}, {8, 18.89765}, {10, 37.7953}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.points);
        SCOPED_TRACE(c.height);
        QRect memoRect;
        auto render = [&](const QString &text) {
            Report report;
            ReportPage *page = report.addPage();
            ReportObject *memo = report.createObject(ObjectKind::Memo, page);
            memo->setGeometry(40, 40, 120, c.height);
            memo->setProperty("Text", text);
            memo->setProperty("FontName", QStringLiteral("Arial"));
            memo->setProperty("FontSize", c.points);
            prepareReport(report);
            const PreparedPage &out = report.prepared()->pages.at(0);
            // The memo's place on the paper, in device pixels.
            const QRectF r = out.items.at(0).rect;
            const double scale = 300.0 / 96;
            memoRect = QRect(int(r.left() * scale), int(r.top() * scale), int(r.width() * scale),
                             int(std::ceil(r.height() * scale)));
            return renderPage(out, 300);
        };
        // As many lines as fit, each "gjpqy gjpqy": their lowest ink is the deepest descender of the last.
        const int lines = c.height > 20 ? 2 : 1;
        QStringList whole;
        for (int i = 0; i < lines; ++i)
            whole << QStringLiteral("gjpqy gjpqy");
        const QImage single = render(whole.join(QChar::LineSeparator));
        const int reference = lowestInk(single, memoRect);
        ASSERT_GT(reference, memoRect.top());
        // The same lines followed by more words in capitals that wrap onto a line that does not fit.
        const QString wrapped = whole.join(QLatin1Char(' ')) + QStringLiteral(" THE LINE BELOW IS CUT HERE");
        const QImage page = render(wrapped);
        EXPECT_EQ(lowestInk(page, memoRect), reference);
    }
}

// In a PDF the lines a memo cannot hold are not written at all, not even as text hidden by a clip:
// searching or copying the page finds only what shows.
TEST(ReportOutput, PdfHoldsNoTextOfCutLines)
{
    Report report;
    ReportPage *page = report.addPage();
    ReportObject *memo = report.createObject(ObjectKind::Memo, page);
    memo->setGeometry(40, 40, 120, 18.89765);
    memo->setProperty("Text", QStringLiteral("Shown words here HIDDEN WORDS BELOW"));
    memo->setProperty("FontName", QStringLiteral("Arial"));
    memo->setProperty("FontSize", 10);
    ReportObject *rich = report.createObject(ObjectKind::RichText, page);
    rich->setGeometry(40, 100, 200, 18.89765);
    rich->setProperty("RichText", QStringLiteral("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs20 First line\\par "
                                             "SECOND LINE\\par}"));
    const auto prepared = prepareReport(report);
    const QString pdf = qzl::test::freshDir() + "/cut.pdf";
    exportPdf(*prepared, pdf);
    const QString text = run("pdftotext", {pdf, "-"});
    EXPECT_TRUE(text.contains("Shown")) << text.toStdString();
    EXPECT_TRUE(text.contains("First line")) << text.toStdString();
    EXPECT_FALSE(text.contains("HIDDEN")) << text.toStdString();
    EXPECT_FALSE(text.contains("SECOND")) << text.toStdString();
}

// The company block of the page header: six lines of Arial 10 pt in a frame 83.15 pixels high all
// print whole, and nothing is drawn outside the frame.
TEST(ReportOutput, CompanyBlockPrintsEveryLine)
{
    const QString rtf = QStringLiteral(
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\fswiss\\fcharset0 "
        "MS Sans Serif;}}\\pard\\b\\f0\\fs20 Quarzel Gioielli\\b0\\par Catalogue Department\\par 1 Hay "
        "Street\\par 12345 Piggy Town\\par www.quarzel.example\\par shop@quarzel.example\\par\\f1\\fs16\\par}");
    Report report;
    ReportPage *page = report.addPage();
    ReportObject *rich = report.createObject(ObjectKind::RichText, page);
    rich->setGeometry(291.02, 0, 427.09, 83.15);
    rich->setProperty("RichText", rtf);
    prepareReport(report);
    const PreparedPage &out = report.prepared()->pages.at(0);
    const double scale = 300.0 / 96;
    const QRectF r = out.items.at(0).rect;
    const QRect frame(int(r.left() * scale), int(r.top() * scale), int(r.width() * scale),
                      int(r.height() * scale));
    const QImage image = renderPage(out, 300);
    // Text lines are runs of rows with ink, apart from each other.
    int lines = 0;
    bool inLine = false;
    for (int y = frame.top(); y <= frame.bottom(); ++y) {
        bool ink = false;
        for (int x = frame.left(); x <= frame.right() && !ink; ++x)
            ink = qGray(image.pixel(x, y)) < 160;
        if (ink && !inLine)
            ++lines;
        inLine = ink;
    }
    EXPECT_EQ(lines, 6);
    EXPECT_EQ(lowestInk(image, QRect(frame.left(), frame.bottom() + 2, frame.width(), 200)), -1);
}

// Hidden temporaries of this writer's naming that a killed write left are removed when their folder
// is next written; one still being written (touched lately) and other programs' files stay.
TEST(ReportOutput, AKilledWritesTemporaryGoesWhenTheFolderIsNextWritten)
{
    const QString dir = qzl::test::freshDir();
    struct Case
    {
        const char *name;
        bool old, removed;
    } cases[] = {
        {".catalogue.pdf.k3j9x2.tmp", true, true}, // left by a killed PDF export
        {".selection.csv.1a.tmp", true, true},     // by another file of the program's, same folder
        {".catalogue.pdf.zz9.tmp", false, false},  // a write in progress
        {".unz0123456789ab.tmp", true, false},     // another naming
        {"notes.tmp", true, false},
    };
    for (const Case &c : cases) {
        const QString path = qzl::test::writeFile(dir + "/" + c.name, QByteArray("part"));
        if (c.old) {
            const struct utimbuf hourAgo{::time(nullptr) - 3600, ::time(nullptr) - 3600};
            ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &hourAgo), 0);
        }
    }
    writeFileSafely(dir + "/catalogue.pdf", [](QIODevice &d) { return d.write("%PDF") == 4; });
    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(dir + "/" + c.name), !c.removed) << c.name;
    EXPECT_EQ(qzl::test::readFile(dir + "/catalogue.pdf"), QByteArray("%PDF"));
}
