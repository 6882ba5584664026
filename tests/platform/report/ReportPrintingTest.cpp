// Printing prepared reports to real print queues: a CUPS scheduler of the test's own with Generic PDF
// queues on file devices; each job is read back from the file the queue's device wrote.
#include "platform/report/Papers.h"
#include "platform/report/PreparedReport.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportPrepare.h"
#include "platform/report/widgets/ReportPreview.h"
#include "platform/report/widgets/ReportPrinting.h"

#include "tests/support/CupsScheduler.h"
#include "tests/support/TestEnv.h"

#include "base/Guard.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QRadioButton>
#include <QMap>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace qzl::report;
using qzl::test::CupsScheduler;

namespace {

// A printer of large papers that Qt knows by size but not by a Windows number, without margins.
const char *const kLargePpd = R"PPD(*PPD-Adobe: "4.3"
*FormatVersion: "4.3"
*FileVersion: "1.0"
*LanguageVersion: English
*LanguageEncoding: ISOLatin1
*PCFileName: "LARGE.PPD"
*Manufacturer: "Test"
*Product: "(Large)"
*ModelName: "Large Paper PDF"
*ShortNickName: "Large Paper PDF"
*NickName: "Large Paper PDF"
*PSVersion: "(3010.000) 0"
*LanguageLevel: "3"
*ColorDevice: True
*DefaultColorSpace: RGB
*FileSystem: False
*Throughput: "1"
*LandscapeOrientation: Plus90
*TTRasterizer: Type42
*cupsFilter: "application/vnd.cups-pdf 0 -"
*OpenUI *PageSize/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageSize
*DefaultPageSize: A4
*PageSize A4/A4: ""
*PageSize SRA3/SRA3: ""
*PageSize 11x14/11x14: ""
*PageSize 13x19/13x19: ""
*PageSize RA3/RA3: ""
*PageSize SRA4/SRA4: ""
*CloseUI: *PageSize
*OpenUI *PageRegion/Media Size: PickOne
*OrderDependency: 10 AnySetup *PageRegion
*DefaultPageRegion: A4
*PageRegion A4/A4: ""
*PageRegion SRA3/SRA3: ""
*PageRegion 11x14/11x14: ""
*PageRegion 13x19/13x19: ""
*PageRegion RA3/RA3: ""
*PageRegion SRA4/SRA4: ""
*CloseUI: *PageRegion
*DefaultImageableArea: A4
*ImageableArea A4/A4: "0 0 595 842"
*ImageableArea SRA3/SRA3: "0 0 907 1276"
*ImageableArea 11x14/11x14: "0 0 792 1008"
*ImageableArea 13x19/13x19: "0 0 936 1368"
*ImageableArea RA3/RA3: "0 0 865 1219"
*ImageableArea SRA4/SRA4: "0 0 638 907"
*DefaultPaperDimension: A4
*PaperDimension A4/A4: "595 842"
*PaperDimension SRA3/SRA3: "907 1276"
*PaperDimension 11x14/11x14: "792 1008"
*PaperDimension 13x19/13x19: "936 1368"
*PaperDimension RA3/RA3: "865 1219"
*PaperDimension SRA4/SRA4: "638 907"
)PPD";

QString runTool(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>")
            .arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "595 x 842" for each page of a PDF, whole points.
QStringList wholePageSizes(const QString &pdf)
{
    const QString info = runTool("pdfinfo", {"-f", "1", "-l", "99", pdf});
    QStringList sizes;
    const QRegularExpression size(R"(Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts)");
    for (auto it = size.globalMatch(info); it.hasNext();) {
        const auto m = it.next();
        sizes << QStringLiteral("%1 x %2")
                     .arg(std::lround(m.captured(1).toDouble()))
                     .arg(std::lround(m.captured(2).toDouble()));
    }
    return sizes;
}

// The words of a PDF with their boxes, as pdftotext reads them.
QMap<QString, QRectF> words(const QString &pdf)
{
    QMap<QString, QRectF> out;
    const QRegularExpression word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (auto it = word.globalMatch(runTool("pdftotext", {"-bbox", pdf, "-"})); it.hasNext();) {
        const auto m = it.next();
        out.insert(m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())));
    }
    return out;
}

// One page of that paper with a code in each corner, 12 mm in from the paper's edges, and a date in the
// footer: what a printer that keeps its own paper or orientation cuts off.
void addCornerPage(Report &report, int paper, int orientation)
{
    ReportPage *page = report.addPage();
    page->setPaperSize(paper);
    page->setOrientation(orientation);
    page->setMargins(0, 0, 0, 0);
    const double w = page->paperWidth() * kPxPerMm, h = page->paperHeight() * kPxPerMm, in = 12 * kPxPerMm;
    const struct
    {
        const char *text;
        double x, y;
    } codes[] = {{"M0001", in, in},
                 {"M0008", w - in - 100, in},
                 {"M0022", in, h - in - 20},
                 {"M0030", w - in - 100, h - in - 40},
                 {"14/12/2026", w - in - 100, h - in - 20}};
    for (const auto &c : codes) {
        ReportObject *memo = report.createObject(ObjectKind::Memo, page);
        memo->setGeometry(c.x, c.y, 100, 20);
        memo->setProperty("Text", QString::fromLatin1(c.text));
    }
}

std::shared_ptr<const PreparedReport> cornerPage(int paper, int orientation)
{
    Report report;
    addCornerPage(report, paper, orientation);
    return prepareReport(report);
}

// Prints to a queue and waits until its device has written the job; the device's file, or empty.
QString printTo(const QString &queue, const PreparedReport &report)
{
    CupsScheduler &cups = CupsScheduler::shared();
    QFile::remove(cups.outputOf(queue));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPrinterName(queue);
    printReport(report, printer);
    cups.waitIdle(queue);
    return QFile::exists(cups.outputOf(queue)) ? cups.outputOf(queue) : QString();
}

class Printing : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        registerReportStrings();
        CupsScheduler &cups = CupsScheduler::shared();
        // Generic PDF: Letter by default, A4 and Letter with hardware margins.
        cups.addQueue("margined", CupsScheduler::genericPdfPpd());
        cups.addQueue("large", QString::fromLatin1(kLargePpd));
        cups.addQueue("refusing", CupsScheduler::genericPdfPpd());
        cups.run("cupsreject", {"refusing"});
        cups.addQueue("stopped", CupsScheduler::genericPdfPpd());
        cups.run("cupsdisable", {"stopped"});
    }
    void TearDown() override { setPaperService(nullptr); }
};

} // namespace

TEST_F(Printing, QtSeesTheTestsQueues)
{
    const QStringList names = QPrinterInfo::availablePrinterNames();
    for (const char *queue : {"margined", "large", "refusing", "stopped"})
        EXPECT_TRUE(names.contains(queue)) << queue << ": " << names.join(", ").toStdString();
}

// A printer with hardware margins refuses a page layout without margins; the job must still take each
// page's paper and orientation and carry everything drawn near the paper's edges.
TEST_F(Printing, PagesKeepTheirPaperAndOrientationOnAMarginedPrinter)
{
    // The queue gets the paper as it is fed, portrait; a landscape page comes turned onto it, its lines
    // running along the paper's long side.
    const struct
    {
        const char *what;
        int paper, orientation;
        const char *size; // as pdfinfo reads the job, in points
    } cases[] = {
        {"A4 portrait: not the queue's default paper (Letter)", 9, 0, "595 x 842"},
        {"A4 landscape", 9, 1, "595 x 842"},
        {"Letter portrait: the queue's default", 1, 0, "612 x 792"},
        {"Letter landscape", 1, 1, "612 x 792"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString pdf = printTo("margined", *cornerPage(c.paper, c.orientation));
        ASSERT_FALSE(pdf.isEmpty());
        EXPECT_EQ(wholePageSizes(pdf), QStringList{c.size});
        const QMap<QString, QRectF> text = words(pdf);
        for (const char *code : {"M0001", "M0008", "M0022", "M0030", "14/12/2026"})
            EXPECT_TRUE(text.contains(code))
                << code << " missing from " << text.keys().join(' ').toStdString();
        const QRectF box = text.value("M0001");
        EXPECT_EQ(box.height() > box.width(), c.orientation == 1)
            << "M0001 reads turned: " << box.height() << " x " << box.width();
    }
}

// Papers that Qt has no Windows number for each keep their own number, name and size, and a page on
// one of them prints on it.
TEST_F(Printing, EveryListedPaperKeepsItsIdentity)
{
    auto service = std::make_unique<PrinterPaperService>();
    service->setCurrentPrinter("large");
    PrinterPaperService &papers = *service;
    setPaperService(std::move(service));
    const std::vector<Paper> list = papers.papers();
    ASSERT_EQ(papers.paperNames().size(), 6) << papers.paperNames().join(", ").toStdString();
    std::set<int> numbers;
    for (const Paper &p : list) {
        numbers.insert(p.number);
        EXPECT_EQ(papers.paperName(p.number), p.name);
        EXPECT_NE(p.number, kCustomPaper) << p.name.toStdString();
    }
    EXPECT_EQ(numbers.size(), list.size());
    EXPECT_EQ(papers.paperNumber("A4"), 9); // a stored A4 setting reads as before

    const int sra3 = papers.paperNumber("SRA3");
    const QSizeF sra3Mm = papers.paper(sra3).sizeMm;
    EXPECT_NEAR(sra3Mm.width(), 320, 0.5);
    EXPECT_NEAR(sra3Mm.height(), 450, 0.5);
    Report report;
    ReportPage *page = report.addPage();
    page->setPaperSize(sra3);
    EXPECT_NEAR(page->paperWidth(), 320, 0.5);
    EXPECT_NEAR(page->paperHeight(), 450, 0.5);

    const QString pdf = printTo("large", *cornerPage(sra3, 1));
    ASSERT_FALSE(pdf.isEmpty());
    EXPECT_EQ(wholePageSizes(pdf), QStringList{"907 x 1276"});
    EXPECT_TRUE(words(pdf).contains("M0030"));
}

namespace {

// Prints from the preview window as the user does: Print, the print dialog (on the default printer),
// where `whileOpen` acts, then Print in the dialog. Returns the error boxes shown.
QStringList printFromPreview(Report &report, const std::function<void(QPrintDialog &)> &whileOpen = {})
{
    QStringList errors;
    const auto oldPresenter = qzl::setErrorPresenter([&](const QString &m) { errors << m; });
    prepareReport(report);
    ReportPreviewWindow window(report);
    window.show();
    auto *print = window.findChild<QPushButton *>("PrintButton");
    EXPECT_NE(print, nullptr);
    bool answered = false;
    QTimer::singleShot(50, [&] {
        if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            answered = true;
            if (whileOpen)
                whileOpen(*dialog);
            QTest::keyClick(dialog, Qt::Key_Return);
        }
    });
    if (print)
        QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(answered);
    qzl::setErrorPresenter(oldPresenter);
    return errors;
}

// Opens the printer properties from the print dialog as the user does; `inside` acts on them (and
// closes them).
void inProperties(QPrintDialog &dialog, const std::function<void(QDialog &)> &inside)
{
    auto *button = dialog.findChild<QPushButton *>("properties");
    ASSERT_NE(button, nullptr);
    bool opened = false;
    QTimer::singleShot(50, [&] {
        auto *properties = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (properties && properties != &dialog) {
            opened = true;
            inside(*properties);
            if (properties->isVisible())
                properties->reject();
        }
    });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(opened);
}

// The properties' OK.
void acceptProperties(QDialog &properties)
{
    auto *box = properties.findChild<QDialogButtonBox *>();
    ASSERT_NE(box, nullptr);
    QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

// Picks a paper in the properties' list as the user does: the list opened, the paper clicked.
void choosePaper(QDialog &properties, const QString &paper)
{
    auto *sizes = properties.findChild<QComboBox *>("pageSizeCombo");
    ASSERT_NE(sizes, nullptr);
    const int entry = sizes->findText(paper);
    ASSERT_GE(entry, 0) << paper.toStdString();
    sizes->showPopup();
    QAbstractItemView *list = sizes->view();
    const QRect row = list->visualRect(list->model()->index(entry, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(sizes->currentText(), paper);
}

} // namespace

// A job that no queue takes is said so, with the reason the print service gives (not its keyword), in
// the debug log too, and no job is left anywhere: a queue told to refuse jobs, with a reason and
// without, one deleted while the print dialog is open, and a print service that stopped meanwhile. A
// disabled queue still holds the job, as before.
TEST_F(Printing, AJobNoQueueTakesIsAnError)
{
    CupsScheduler &cups = CupsScheduler::shared();
    const struct
    {
        const char *what;
        std::function<void()> before, whileOpen, after;
        const char *reason;
    } cases[] = {
        {"refusing, with a reason",
         [&] {
             cups.run("cupsreject", {"-r", "Out of toner until Monday", "gone"});
         },
         {},
         {},
         "Out of toner until Monday"},
        {"refusing, without a reason", [&] { cups.run("cupsreject", {"gone"}); }, {}, {}, "Rejecting Jobs"},
        {"deleted while the dialog is open",
         {},
         [&] {
             cups.run("lpadmin", {"-x", "gone"});
         },
         {},
         "The printer or class does not exist."},
        {"the print service stopped while the dialog is open",
         {},
         [&] { cups.stop(); },
         [&] { cups.start(); },
         "The print service (CUPS) does not answer."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        cups.addQueue("gone", CupsScheduler::genericPdfPpd());
        cups.run("lpadmin", {"-d", "gone"});
        if (c.before)
            c.before();
        const int jobs = cups.jobCount("");
        Report report;
        addCornerPage(report, 9, 0);
        const QStringList errors = printFromPreview(report, [&](QPrintDialog &) {
            if (c.whileOpen)
                c.whileOpen();
        });
        if (c.after)
            c.after();
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_EQ(errors.front(),
                  QStringLiteral("The printer \"gone\" did not take the job; nothing was printed.\n") +
                      c.reason);
        EXPECT_EQ(cups.jobCount(""), jobs);
    }

    const auto report = cornerPage(9, 0);
    QPrinter stopped(QPrinter::HighResolution);
    stopped.setPrinterName("stopped");
    EXPECT_NO_THROW(printReport(*report, stopped));
    EXPECT_EQ(cups.jobCount("stopped"), 1);
}

// The printer properties open on the paper and orientation of the report (not on the printer's
// default, Letter on this queue), and the paper and orientation accepted there reach the job: its
// attributes, the paper the queue's device got, every corner of the page scaled onto it.
TEST_F(Printing, TheDialogsPaperAndOrientationReachTheJob)
{
    CupsScheduler &cups = CupsScheduler::shared();
    cups.run("lpadmin", {"-d", "margined"});
    const struct
    {
        const char *what;
        int orientation;                       // of the report's page
        std::function<void(QDialog &)> inside; // empty: the properties are not opened
        const char *media, *size;
        bool turned; // the page's lines run along the paper's long side
    } cases[] = {
        {"properties never opened", 0, {}, "A4", "595 x 842", false},
        {"opened and accepted as they open", 0, acceptProperties, "A4", "595 x 842", false},
        {"a landscape report's properties accepted", 1, acceptProperties, "A4", "595 x 842", true},
        {"landscape chosen", 0,
         [](QDialog &p) {
             auto *landscape = p.findChild<QRadioButton *>("landscape");
             QTest::mouseClick(landscape, Qt::LeftButton, {},
                               QPoint(landscape->height() / 2, landscape->height() / 2));
             acceptProperties(p);
         },
         "A4", "595 x 842", true},
        {"Letter chosen", 0,
         [](QDialog &p) {
             choosePaper(p, "Letter");
             acceptProperties(p);
         },
         "Letter", "612 x 792", false},
        {"A5 landscape chosen", 0,
         [](QDialog &p) {
             choosePaper(p, "A5");
             auto *landscape = p.findChild<QRadioButton *>("landscape");
             QTest::mouseClick(landscape, Qt::LeftButton, {},
                               QPoint(landscape->height() / 2, landscape->height() / 2));
             acceptProperties(p);
         },
         "A5", "420 x 595", true},
        {"Letter chosen, then Cancel", 0,
         [](QDialog &p) {
             choosePaper(p, "Letter");
             p.reject();
         },
         "A4", "595 x 842", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(cups.outputOf("margined"));
        Report report;
        addCornerPage(report, 9, c.orientation);
        QString shownPaper, shownOrientation;
        const QStringList errors = printFromPreview(report, [&](QPrintDialog &dialog) {
            if (!c.inside)
                return;
            inProperties(dialog, [&](QDialog &properties) {
                shownPaper = properties.findChild<QComboBox *>("pageSizeCombo")->currentText();
                shownOrientation = properties.findChild<QRadioButton *>("landscape")->isChecked()
                                       ? QStringLiteral("landscape")
                                       : QStringLiteral("portrait");
                c.inside(properties);
            });
        });
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        if (c.inside) {
            EXPECT_EQ(shownPaper, QStringLiteral("A4"));
            EXPECT_EQ(shownOrientation,
                      c.orientation == 1 ? QStringLiteral("landscape") : QStringLiteral("portrait"));
        }
        ASSERT_TRUE(cups.waitIdle("margined"));
        const QMap<QString, QString> job = cups.lastJobAttributes("margined");
        EXPECT_TRUE(job.value("media").contains(c.media, Qt::CaseInsensitive))
            << job.value("media").toStdString();
        const QString pdf = cups.outputOf("margined");
        EXPECT_EQ(wholePageSizes(pdf), QStringList{c.size});
        const QMap<QString, QRectF> text = words(pdf);
        for (const char *code : {"M0001", "M0008", "M0022", "M0030", "14/12/2026"})
            EXPECT_TRUE(text.contains(code))
                << code << " missing from " << text.keys().join(' ').toStdString();
        const QRectF box = text.value("M0001");
        EXPECT_EQ(box.height() > box.width(), c.turned) << box.height() << " x " << box.width();
    }
}

// Every job is named after the report's title (the page setting it was made from), as a shared queue
// lists it, also when printed through the dialog.
TEST_F(Printing, EveryJobIsNamedAfterItsReport)
{
    CupsScheduler &cups = CupsScheduler::shared();
    const QString title = QString::fromUtf8("Anelli \u00e9t\u00e9 2026");
    Report report;
    addCornerPage(report, 9, 0);
    report.setTitle(title);
    ASSERT_FALSE(printTo("margined", *prepareReport(report)).isEmpty());
    EXPECT_EQ(cups.lastJobAttributes("margined").value("job-name"), title);

    cups.run("lpadmin", {"-d", "margined"});
    report.setTitle(title + " bis");
    EXPECT_TRUE(printFromPreview(report).isEmpty());
    ASSERT_TRUE(cups.waitIdle("margined"));
    EXPECT_EQ(cups.lastJobAttributes("margined").value("job-name"), title + " bis");
}

// As the user prints from the preview: Print, the print dialog on the default printer, Print.
TEST_F(Printing, PreviewPrintThroughTheDialog)
{
    CupsScheduler &cups = CupsScheduler::shared();
    cups.run("lpadmin", {"-d", "margined"});
    QFile::remove(cups.outputOf("margined"));
    Report report;
    addCornerPage(report, 9, 1);
    prepareReport(report);
    ReportPreviewWindow window(report);
    window.show();
    auto *print = window.findChild<QPushButton *>("PrintButton");
    ASSERT_NE(print, nullptr);
    bool answered = false;
    QTimer::singleShot(50, [&] {
        if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget())) {
            answered = true;
            QTest::keyClick(dialog, Qt::Key_Return);
        }
    });
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_TRUE(answered);
    ASSERT_TRUE(cups.waitIdle("margined"));
    const QString pdf = cups.outputOf("margined");
    EXPECT_EQ(wholePageSizes(pdf), QStringList{"595 x 842"});
    const QMap<QString, QRectF> text = words(pdf);
    for (const char *code : {"M0001", "M0008", "M0022", "M0030", "14/12/2026"})
        EXPECT_TRUE(text.contains(code)) << code;
    EXPECT_GT(text.value("M0001").height(), text.value("M0001").width());
}
