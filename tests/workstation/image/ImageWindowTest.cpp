// The image window: naming, fitting, captions and colour modes, loading, saving with resampling and
// alpha, closing questions, and the output side (Save/Save As choice, Send To picture, print layout).
#include "tests/workstation/image/ImageFixture.h"
#include "tests/workstation/Named.h"

#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/PictureIO.h"
#include "platform/imaging/widgets/ImageView.h"
#include "platform/report/ReportObjects.h"
#include "tests/support/CgroupLimit.h"
#include "tests/support/CupsScheduler.h"
#include "tests/support/NewProcess.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UImageEqualizer.h"
#include "workstation/widgets/UImagePrint.h"
#include "workstation/widgets/UImageResize.h"
#include "workstation/widgets/LocaleNumbers.h"
#include "workstation/widgets/UNewImage.h"
#include "workstation/UImageStrings.h"
#include "base/Guard.h"
#include "base/ResStr.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/UText.h"
#include "workstation/WorkstationStrings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QPointer>
#include <QPrintDialog>
#include <QLabel>
#include <QScrollBar>
#include <QSpinBox>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QDir>

#include <algorithm>
#include <QAbstractSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QFile>

#include <tiffio.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

using qzl::imaging::readPicture;

TEST(ImageWindowFit, ClientSizeFollowsPictureAndMainArea)
{
    struct Case
    {
        int w, h, cw, ch;
        QSize expected;
        const char *why;
    } cases[] = {
        {800, 600, 1000, 700, {800, 600}, "fits: the picture's own size"},
        {4000, 3000, 1000, 700, {250, 188}, "too wide: 25 % of 1000, 187.5 rounds to even 188"},
        {3000, 4000, 1000, 700, {131, 175}, "portrait too high: 25 % of 700, 131.25 -> 131"},
        {1200, 500, 1000, 700, {250, 104}, "wider than the area, not higher: 104.17 -> 104"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TFImage::FittedClientSize(c.w, c.h, c.cw, c.ch), c.expected) << c.why;
}

TEST_F(ImageTest, UntitledWindowsCountUpAndCaptionShowsZoomAndMode)
{
    const int first = Main().NextUntitledNumber();
    TFImage *a = OpenEmpty();
    TFImage *b = OpenEmpty();
    EXPECT_EQ(a->FileName, QStringLiteral("Untitled-%1").arg(first));
    EXPECT_EQ(b->FileName, QStringLiteral("Untitled-%1").arg(first + 1));
    EXPECT_TRUE(a->Untitled);
    EXPECT_EQ(Main().NextUntitledNumber(), first + 2);

    TFImage *w = OpenPicture(Filled(40, 30, Qt::red), 72, QStringLiteral("ring.jpg.png"));
    w->Image->setZoom(33.333);
    w->SetColorMode(3);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("ring.jpg.png @ 33.3% (CMYK)"));
    w->SetColorMode(1);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("% (Gray level)")));
    // YCbCrK is stored as 0 as soon as the caption is rebuilt.
    w->SetColorMode(4);
    EXPECT_EQ(w->Document->io().colourMode, 0);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral(" (RGB)")));
    EXPECT_EQ(FormatZoom(100), QStringLiteral("100"));
}

TEST_F(ImageTest, LoadingSetsDpiBoxRecentFileAndLeavesDocumentUnmodified)
{
    TFImage *w = OpenPicture(Filled(64, 48, Qt::blue), 240);
    EXPECT_EQ(w->Document->width(), 64);
    EXPECT_EQ(Named<QSpinBox>(Main(), "dxBarMaskSpinEditDPI")->value(), 240);
    EXPECT_FALSE(w->Modified);
    EXPECT_FALSE(w->Untitled);
    EXPECT_TRUE(Main().IsRecentFile(w->FileName));
    EXPECT_EQ(Main().Active().get(), w);

    // A name that is no file: an empty window without a name, nothing reported.
    TFImage *missing = qobject_cast<TFImage *>(Main().OpenImageWindow(Dir + "/none.jpg", false));
    EXPECT_TRUE(missing->FileName.isEmpty());
    EXPECT_FALSE(missing->Untitled);
    EXPECT_TRUE(BoxTexts.isEmpty());
}

// Every save writes the window picture's own horizontal and vertical DPI, or the resampled one, and
// leaves the window as it was: its picture, alpha, DPI, undo and redo steps. Each case saves twice, the
// second time after the DPI box took another picture's value, and both files must agree.
TEST_F(ImageTest, SavesWriteThePicturesOwnResolutionAndLeaveTheWindowAsItWas)
{
    TFSettings *s = Main().SettingsWindow();
    struct Case
    {
        const char *file;
        QSize size;
        int dpiX, dpiY;
        bool transparent;       // the left half is transparent
        const char *resampleAt; // nullptr: no automatic resampling
        int colourMode;
        QSize fileSize;
        int fileDpiX, fileDpiY;
        bool fileAlpha; // every window has its alpha channel on, so a PNG always carries one
        const char *why;
    } cases[] = {
        {"a.jpg",
         {300, 200},
         600,
         600,
         false,
         "300",
         2,
         {150, 100},
         300,
         300,
         false,
         "above the target: half size at 300 DPI, also the second time"},
        {"b.png",
         {300, 200},
         600,
         300,
         false,
         nullptr,
         2,
         {300, 200},
         600,
         300,
         true,
         "no resampling: both of the picture's own DPI values, whatever the DPI box says"},
        {"c.jpg",
         {72, 72},
         72,
         72,
         false,
         "300",
         2,
         {72, 72},
         72,
         72,
         false,
         "below the target: the picture keeps its size and its own DPI"},
        {"d.png",
         {300, 200},
         600,
         1200,
         true,
         "300",
         2,
         {150, 100},
         300,
         600,
         true,
         "resampled by the horizontal DPI; the vertical keeps its ratio; PNG keeps alpha"},
        {"e.jpg",
         {300, 200},
         600,
         600,
         true,
         "0",
         2,
         {300, 200},
         600,
         600,
         false,
         "a save DPI of 0 resamples nothing and writes no 0 DPI; JPEG loses alpha"},
        {"f.jpg",
         {40, 30},
         240,
         240,
         false,
         nullptr,
         4,
         {40, 30},
         240,
         240,
         false,
         "colour mode YCbCrK (stored as RGB) keeps the resolution"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        s->cxCheckBoxAutoResample->setChecked(c.resampleAt != nullptr);
        s->cxComboBoxResampleUponSavingDPI->setEditText(QLatin1String(c.resampleAt ? c.resampleAt : "300"));
        QImage source = Filled(c.size.width(), c.size.height(), QColor(200, 30, 30));
        if (c.transparent)
            for (int y = 0; y < source.height(); ++y)
                for (int x = 0; x < source.width() / 2; ++x)
                    source.setPixel(x, y, qRgba(0, 0, 0, 0));
        qzl::imaging::Picture p;
        p.image = qzl::imaging::toArgb(source, c.transparent);
        p.alphaEnabled = c.transparent;
        p.io.dpiX = c.dpiX;
        p.io.dpiY = c.dpiY;
        const QString sourcePath = Dir + "/source-" + c.file + ".png";
        qzl::imaging::writePicture(sourcePath, p);
        TFImage *w = qobject_cast<TFImage *>(Main().OpenImageWindow(sourcePath, false));
        ASSERT_NE(w, nullptr);
        w->SetColorMode(c.colourMode);
        // History: two steps, one of them undone, so there is a redo step too.
        w->Document->proc().contrast(20);
        w->Document->proc().intensity(10);
        w->Undo();
        const QImage before = w->Document->image();
        const int undoSteps = w->Document->undoCount();
        ASSERT_TRUE(w->Document->canRedo());

        const QString first = Dir + "/" + c.file;
        const QString second = Dir + "/again-" + c.file;
        ASSERT_TRUE(w->SaveImage(first));
        // Another picture's DPI in the DPI box, as opening a 300 DPI picture leaves it (or 0).
        Named<QSpinBox>(Main(), "dxBarMaskSpinEditDPI")
            ->setValue(c.resampleAt && QLatin1String(c.resampleAt) == "0" ? 0 : 150);
        ASSERT_TRUE(w->SaveImage(second));
        for (const QString &path : {first, second}) {
            const qzl::imaging::Picture saved = readPicture(path);
            EXPECT_EQ(saved.image.size(), c.fileSize) << path.toStdString();
            EXPECT_EQ(saved.io.dpiX, c.fileDpiX) << path.toStdString();
            EXPECT_EQ(saved.io.dpiY, c.fileDpiY) << path.toStdString();
            EXPECT_EQ(saved.alphaEnabled, c.fileAlpha) << path.toStdString();
            if (c.transparent && !c.fileAlpha) { // merged over the white background
                EXPECT_GT(qRed(saved.image.pixel(2, 2)), 240) << path.toStdString();
            }
        }
        // The window: the same picture and DPI (picture and label agree), unchanged history.
        EXPECT_EQ(w->Document->image(), before);
        EXPECT_TRUE(w->Document->alphaEnabled());
        EXPECT_EQ(w->Document->viewDpiX(), c.dpiX);
        EXPECT_EQ(w->Document->viewDpiY(), c.dpiY);
        EXPECT_EQ(w->Document->io().dpiX, c.dpiX);
        EXPECT_EQ(w->Document->io().dpiY, c.dpiY);
        EXPECT_EQ(w->Document->undoCount(), undoSteps);
        EXPECT_FALSE(w->Modified);
        EXPECT_EQ(w->FileName, second);
        // The redo step is the user's own (the brightness change), and the only one.
        ASSERT_TRUE(w->Document->canRedo());
        w->Redo();
        EXPECT_FALSE(w->Document->canRedo());
        EXPECT_EQ(qAlpha(w->Document->image().pixel(2, 2)), c.transparent ? 0 : 255);
        w->close();
    }
    s->cxCheckBoxAutoResample->setChecked(false);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("300"));
}

// A save that fails leaves the window exactly as it was: picture, DPI, history and the change mark.
TEST_F(ImageTest, FailedSaveLeavesTheWindowAsItWas)
{
    TFSettings *s = Main().SettingsWindow();
    s->cxCheckBoxAutoResample->setChecked(true);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("300"));
    TFImage *w = OpenPicture(Filled(300, 200, QColor(0, 0, 255, 128)), 600);
    w->Document->proc().contrast(30);
    const QImage before = w->Document->image();
    const int steps = w->Document->undoCount();
    for (const char *name : {"/missing/out.png", "/missing/out.jpg"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW(w->SaveImage(Dir + name), std::exception);
        EXPECT_EQ(w->Document->image(), before);
        EXPECT_TRUE(w->Document->alphaEnabled());
        EXPECT_EQ(w->Document->viewDpiX(), 600);
        EXPECT_EQ(w->Document->io().dpiY, 600);
        EXPECT_EQ(w->Document->undoCount(), steps);
        EXPECT_FALSE(w->Document->canRedo());
        EXPECT_TRUE(w->Modified);
        EXPECT_NE(w->FileName, Dir + name);
    }
    s->cxCheckBoxAutoResample->setChecked(false);
}

// A save short of memory (the address space held to what the program uses once the picture is open,
// and a little more) says so in words, those a rotation or an undo uses unless the writer itself ran
// short, and loses nothing: the file on disk and the window stay as they were. With room enough after
// all the picture is saved. Each in a process of its own.
TEST_F(ImageTest, SaveShortOfMemorySaysSoInWordsAndLosesNothing)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's operator new ends the process for want of memory instead of throwing";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct
    {
        int headroomMiB;
        bool refused; // no room for the thumbnail's first buffer, let alone the writer's
    } rows[] = {{0, true}, {8, false}, {32, false}, {96, false}};
    const QString change = qzl::resStr(qzl::imaging::IdsNoMemoryForOperation);
    const QString writer = qzl::resStr(qzl::imaging::IdsPictureNoMemoryToSave);
    for (const auto &row : rows) {
        SCOPED_TRACE(row.headroomMiB);
        auto saveShortOfMemory = [&] {
            // Large blocks always come as new mappings, and every thread takes its memory where the
            // limit meets it (not from an arena of its own mapped before).
            mallopt(M_MMAP_THRESHOLD, 128 * 1024);
            mallopt(M_ARENA_MAX, 1);
            TFImage *w =
                OpenPicture(Filled(4000, 3000, QColor(10, 120, 200, 200)), 72, QStringLiteral("big.jpg"));
            w->Document->proc().intensity(5);
            const QByteArray file = qzl::test::readFile(w->FileName);
            const QImage picture = w->Document->image();
            QString error;
            qzl::setExceptionHandler([&error](const QString &m) { error = m; });
            Main().ImageCommandsUnit().ActionListUpdate();
            QApplication::processEvents();
            QFile statm(QStringLiteral("/proc/self/statm"));
            statm.open(QIODevice::ReadOnly);
            rlimit old{};
            getrlimit(RLIMIT_AS, &old);
            rlimit tight = old;
            tight.rlim_cur = rlim_t(statm.readAll().split(' ').value(0).toULongLong()) * 4096 +
                             (rlim_t(row.headroomMiB) << 20);
            setrlimit(RLIMIT_AS, &tight);
            QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
            setrlimit(RLIMIT_AS, &old);
            const bool kept =
                qzl::test::readFile(w->FileName) == file && w->Modified && w->Document->image() == picture;
            const bool saved =
                error.isEmpty() && !w->Modified && readPicture(w->FileName).image.size() == QSize(4000, 3000);
            fprintf(stderr, "outcome: %s\n",
                    saved                              ? "saved"
                    : !kept                            ? "lost"
                    : error == change                  ? "refused in the words of a change"
                    : error == writer.arg(w->FileName) ? "refused in the writer's words"
                                                       : qPrintable(QStringLiteral("said: ") + error));
            _exit(0);
        };
        EXPECT_EXIT(
            saveShortOfMemory(), ::testing::ExitedWithCode(0),
            row.refused
                ? "outcome: refused in the words of a change\n"
                : "outcome: (saved|refused in the words of a change|refused in the writer's words)\n");
    }
}

// Under a memory cgroup's limit the system does not refuse memory past it: it ends the program, with
// every window's work. A rotation, and a JPEG save (whose alpha merge takes new scan lines), that
// cannot fit in what the cgroup still allows are refused in the words a change uses, the window and
// the file as they were; once the limit is gone the same rotation goes through. Root's, in a process
// of its own (the system ends it where the program would take the memory) in a memory cgroup of its
// own, which holds only what is taken after the picture is open.
TEST_F(ImageTest, ChangesAndSavesThatCannotFitUnderAMemoryCgroupAreRefusedInWords)
{
    if (!qzl::test::inNewProcess(120000, [](qint64 pid) {
            qzl::test::CgroupLimit::removeLeftOf("memory", QStringLiteral("memory"), pid);
        }))
        return;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a memory cgroup of its own needs root";
    MainWindow &m = Main();
    auto click = [&m](QAction *action) {
        m.ImageCommandsUnit().ActionListUpdate();
        for (QToolBar *bar : m.findChildren<QToolBar *>())
            if (auto *button = qobject_cast<QToolButton *>(bar->widgetForAction(action))) {
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        ADD_FAILURE() << "no button for " << action->objectName().toStdString();
    };
    // 4000 x 3000 pixels: 46 MB for each new picture; the cgroup allows 40 MB, room for what a paint
    // and a save take besides.
    TFImage *w = OpenPicture(Filled(4000, 3000, QColor(10, 120, 200)), 72, QStringLiteral("big.jpg"));
    ASSERT_TRUE(w);
    w->Document->proc().intensity(5);
    const QByteArray file = qzl::test::readFile(w->FileName);
    const QImage picture = w->Document->image();
    QStringList errors;
    qzl::setExceptionHandler([&errors](const QString &message) { errors << message; });
    const QString change = qzl::resStr(qzl::imaging::IdsNoMemoryForOperation);
    {
        const QByteArray limit = QByteArray::number(40 << 20);
        const qzl::test::CgroupLimit cgroup(
            "memory", QStringLiteral("memory"),
            {{"memory.limit_in_bytes", "memory.max", limit},
             {"memory.memsw.limit_in_bytes", QString(), limit, false}, // no swapping instead
             {QString(), "memory.swap.max", "0", false}});
        if (!cgroup.whyNot().isEmpty())
            GTEST_SKIP() << cgroup.whyNot().toStdString();
        click(Named(m, "ActionImageRotCW"));
        EXPECT_EQ(errors, QStringList{change});
        EXPECT_EQ(w->Document->image().size(), QSize(4000, 3000));
        EXPECT_TRUE(w->Document->image() == picture);
        errors.clear();
        m.ImageCommandsUnit().ActionListUpdate();
        QApplication::processEvents();
        QTest::keyClick(w, Qt::Key_S, Qt::ControlModifier);
        EXPECT_EQ(errors, QStringList{change}) << BoxTexts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(qzl::test::readFile(w->FileName), file);
        EXPECT_TRUE(w->Modified);
    }
    errors.clear();
    click(Named(m, "ActionImageRotCW"));
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(w->Document->image().size(), QSize(3000, 4000));
    qzl::setExceptionHandler({});
}

TEST_F(ImageTest, SaveDpiThatIsNoNumberFailsAndLosesNothing)
{
    TFSettings *s = Main().SettingsWindow();
    s->cxCheckBoxAutoResample->setChecked(true);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("abc"));
    QImage picture = Filled(20, 20, QColor(0, 0, 0, 0));
    TFImage *w = OpenPicture(picture, 600);
    w->Document->proc().fillAlpha(0);
    w->Modified = true;
    const QString old = qzl::test::writeFile(Dir + "/keep.jpg", "old");
    EXPECT_THROW(w->SaveImage(old), std::exception);
    EXPECT_TRUE(w->Modified);
    EXPECT_EQ(qAlpha(w->Document->image().pixel(0, 0)), 0); // the alpha removal was taken back
    EXPECT_EQ(qzl::test::readFile(old), QByteArray("old"));
    s->cxCheckBoxAutoResample->setChecked(false);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("300"));
}

TEST_F(ImageTest, ClosingAModifiedWindowAsksTwiceAndKeepsItWhenTheSaveIsCancelled)
{
    TFImage *w = OpenEmpty();
    w->Modified = true;
    // "&Close": continue? Yes; save changes? Cancel: the window stays.
    Answers = {QMessageBox::Yes, QMessageBox::Cancel};
    Trigger(Named(Main(), "ActionFileClose"));
    ASSERT_EQ(BoxTexts.size(), 2);
    EXPECT_EQ(BoxTexts[0], QStringLiteral("Image is not saved.\r\nContinue?"));
    EXPECT_EQ(BoxTexts[1],
              QStringLiteral("Save changes to the document %1 before closing?").arg(w->FileName));
    EXPECT_EQ(Main().Workspace()->subWindowList().size(), 1);

    // Yes to saving an untitled picture opens Save As; cancelling it keeps window and changes.
    BoxTexts.clear();
    Answers = {QMessageBox::Yes, QMessageBox::Yes};
    QString offered;
    WithModal(
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            offered = dialog ? dialog->selectedFiles().value(0) : QString();
            modal->close();
        },
        [&] { Trigger(Named(Main(), "ActionFileClose")); });
    // The untitled name with the default type's suffix.
    EXPECT_EQ(QFileInfo(offered).fileName(), w->FileName + ".jpg") << offered.toStdString();
    EXPECT_EQ(Main().Workspace()->subWindowList().size(), 1);
    EXPECT_TRUE(w->Modified);

    // No closes without saving; the active window goes.
    Answers = {QMessageBox::Yes, QMessageBox::No};
    Trigger(Named(Main(), "ActionFileClose"));
    QApplication::processEvents();
    EXPECT_TRUE(Main().Workspace()->subWindowList().isEmpty());
    EXPECT_EQ(Main().Active().get(), nullptr);
}

TEST_F(ImageTest, SaveOfATransparentPictureGoesToPngThroughSaveAs)
{
    TFImage *w = OpenPicture(Filled(10, 10, Qt::white), 72, QStringLiteral("ring.bmp"));
    w->HasTransparency = true;
    w->Modified = true;
    QString offered;
    WithModal(
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            offered = dialog ? dialog->selectedFiles().value(0) : QString();
            static_cast<QDialog *>(dialog)->accept();
        },
        [&] { Trigger(Named(Main(), "ActionFileSave")); });
    EXPECT_EQ(offered, Dir + "/ring.png");
    EXPECT_TRUE(BoxTexts.value(0).startsWith(QStringLiteral("The image has transparency.")));
    EXPECT_EQ(w->FileName, Dir + "/ring.png");
    EXPECT_EQ(readPicture(Dir + "/ring.png").alphaEnabled, true);
    Named(Main(), "ActionFileSaveAs")->setProperty("DefaultExt", QStringLiteral("*.jpg"));
}

TEST_F(ImageTest, SendToPictureIsCroppedResampledAndTheWindowKeepsItsPicture)
{
    TFSettings *s = Main().SettingsWindow();
    s->cxCheckBoxAutoResample->setChecked(true);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("x")); // not a number: 96 DPI
    TFImage *w = OpenPicture(Filled(400, 200, Qt::green), 192);
    w->Document->selectRect(0, 0, 200, 100);
    const QString out = Dir + "/20260512140507123.jpg";
    w->Document->proc().intensity(10);
    w->Undo();
    const int steps = w->Document->undoCount();
    Main().ImageCommandsUnit().WriteSendToPicture(out);
    const qzl::imaging::Picture sent = readPicture(out);
    EXPECT_EQ(sent.image.size(), QSize(100, 50));
    EXPECT_EQ(sent.io.dpiX, 96);
    EXPECT_EQ(sent.io.dpiY, 96);
    // The window keeps its picture, its own DPI and its undo and redo steps.
    EXPECT_EQ(w->Document->image().size(), QSize(400, 200));
    EXPECT_EQ(w->Document->viewDpiX(), 192);
    EXPECT_EQ(w->Document->undoCount(), steps);
    EXPECT_TRUE(w->Document->canRedo());
    EXPECT_EQ(w->Document->io().software, QStringLiteral("Quarzel 2 - ") + HelpAddresses::kWeb);
    EXPECT_EQ(w->Document->io().xpComment,
              QStringLiteral("Picture taken with Quarzel 2 - ") + HelpAddresses::kWeb);
    EXPECT_EQ(w->Document->io().thumbnail.width(), 160);

    // A file that cannot be written: the failure comes through and the window keeps its whole picture.
    w->Document->selectRect(0, 0, 200, 100);
    EXPECT_ANY_THROW(Main().ImageCommandsUnit().WriteSendToPicture(Dir + "/no such folder/reply.jpg"));
    EXPECT_EQ(w->Document->image().size(), QSize(400, 200));
    EXPECT_EQ(w->Document->image().pixel(399, 199), QColor(Qt::green).rgb());
    s->cxCheckBoxAutoResample->setChecked(false);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("300"));
}

TEST_F(ImageTest, PrintPlacesThePictureAtItsRealSizeReducedToAtMost150Dpi)
{
    TFImage *w = OpenPicture(Filled(3000, 2000, Qt::white), 600);
    Main().ImageCommandsUnit().PrepareImagePrint();
    const TPrintImageRow &row = LastPrintImageRow();
    EXPECT_EQ(QSize(row.IMAGE_WIDTH, row.IMAGE_HEIGHT), QSize(750, 500));
    EXPECT_EQ(row.IMAGE_DATA.size(), QSize(750, 500));
    EXPECT_EQ(row.IMAGE_DPI, 150);
    const qzl::report::PreparedReport report = MakePrintImageReport(row, *w->Document);
    const qzl::report::PreparedPage &page = report.pages.at(0);
    EXPECT_EQ(page.orientation, 1);
    const qzl::report::PreparedItem &item = page.items.at(0);
    const double px = qzl::report::kPxPerMm;
    // 127 x 84.67 mm rounds to 127 x 85, centred in 277 x 190 mm of printable area.
    EXPECT_NEAR(item.rect.width(), 127 * px, 1e-6);
    EXPECT_NEAR(item.rect.height(), 85 * px, 1e-6);
    EXPECT_NEAR(item.rect.left(), (10 + (297 - 20 - 127) / 2.0) * px, 1e-6);
    EXPECT_NEAR(item.rect.top(), (10 + (210 - 20 - 85) / 2.0) * px, 1e-6);
    EXPECT_EQ(item.frame.sides, qzl::report::FrameAll);
    EXPECT_EQ(item.frame.color, QColor(128, 128, 128));
    EXPECT_FALSE(item.keepAspectRatio);

    for (int dpi : {150, 72}) {
        TFImage *small = OpenPicture(Filled(300, 400, Qt::white), dpi);
        const TPrintImageRow r = MakePrintImageRow(*small->Document);
        EXPECT_EQ(r.IMAGE_DPI, dpi);
        EXPECT_EQ(QSize(r.IMAGE_WIDTH, r.IMAGE_HEIGHT), QSize(300, 400));
        EXPECT_EQ(MakePrintImageReport(r, *small->Document).pages.at(0).orientation, 0);
    }
}

// A picture printed as the user prints it (File > Print, or Print in File > Preview, then Print in the
// print dialog) reaches the queue as a job named after the picture, as its window shows it, so that a
// shared queue tells it apart from the other jobs.
TEST_F(ImageTest, APrintedPictureIsAJobNamedAfterThePicture)
{
    qzl::test::CupsScheduler &cups = qzl::test::CupsScheduler::shared();
    cups.addQueue("pictures", qzl::test::CupsScheduler::genericPdfPpd());
    cups.run("lpadmin", {"-d", "pictures"});
    QStringList errors;
    const auto oldPresenter = qzl::setErrorPresenter([&](const QString &m) { errors << m; });
    // Answer the preview (its Print, then Close) and the print dialog (Print) as they come up; two
    // timers, since the dialog opens while the preview's timer is still in its handler.
    QTimer inPreview, inDialog;
    for (QTimer *t : {&inPreview, &inDialog})
        t->setInterval(10);
    bool printedFromPreview = false;
    QObject::connect(&inDialog, &QTimer::timeout, [&] {
        if (auto *dialog = qobject_cast<QPrintDialog *>(QApplication::activeModalWidget()))
            QTest::keyClick(dialog, Qt::Key_Return);
    });
    QObject::connect(&inPreview, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->objectName() != QLatin1String("PrintImagePreview"))
            return;
        if (printedFromPreview) {
            static_cast<QDialog *>(modal)->reject();
            return;
        }
        printedFromPreview = true;
        for (auto *button : modal->findChildren<QPushButton *>())
            if (button->text() == qzl::resStr(ws::rsPrintPreviewPrint))
                QTest::mouseClick(button, Qt::LeftButton);
    });
    const struct
    {
        const char *what, *action;
        bool untitled;
    } cases[] = {
        {"File > Print", "ActionFilePrint", false},
        {"Print in File > Preview", "ActionFilePrintPreview", false},
        {"an untitled picture", "ActionFilePrint", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TFImage *w = c.untitled ? OpenEmpty() : OpenPicture(Filled(300, 200, Qt::red), 150, "ring 12.png");
        ASSERT_NE(w, nullptr);
        const int jobs = cups.jobCount("pictures");
        printedFromPreview = false;
        for (QTimer *t : {&inPreview, &inDialog})
            t->start();
        Trigger(Named(Main(), c.action));
        for (QTimer *t : {&inPreview, &inDialog})
            t->stop();
        ASSERT_TRUE(cups.waitIdle("pictures"));
        EXPECT_EQ(cups.jobCount("pictures"), jobs + 1);
        const QString name = cups.lastJobAttributes("pictures").value("job-name");
        EXPECT_EQ(name, c.untitled ? QFileInfo(w->FileName).fileName() : QStringLiteral("ring 12.png"));
        EXPECT_FALSE(name.isEmpty());
        w->Modified = false;
        w->close();
    }
    qzl::setErrorPresenter(oldPresenter);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ImageTest, OpenChoosesAFileAndRevertReloadsIt)
{
    MainWindow &m = Main();
    TFImage *first = OpenPicture(Filled(30, 20, Qt::yellow), 96, QStringLiteral("revert.png"));
    const QString path = first->FileName;
    first->close();
    WithModal(
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->selectFile(path);
            static_cast<QDialog *>(dialog)->accept();
        },
        [&] { Trigger(Named(m, "ActionFileOpen")); });
    TFImage *w = m.Active().get();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName, path);
    EXPECT_EQ(Named<QLabel>(m, "StatusPanel0")->text(), QStringLiteral("Image from file"));
    EXPECT_EQ(m.PictureFolder(), Dir + "/");

    Trigger(Named(m, "ActionImageRotCW"));
    w->Document->proc().grey();
    Answers = {QMessageBox::No};
    Trigger(Named(m, "ActionFileRevert"));
    EXPECT_EQ(BoxTexts.value(0), QStringLiteral("Revert to previously saved version?"));
    EXPECT_TRUE(w->Modified);
    Answers = {QMessageBox::Yes};
    Trigger(Named(m, "ActionFileRevert"));
    EXPECT_FALSE(w->Modified);
    EXPECT_EQ(w->Document->image().size(), QSize(30, 20));
    EXPECT_EQ(w->Document->image().pixel(0, 0), qRgb(255, 255, 0));
}

// The text bars belong to the main window and the windows point back at it: deleting the main window
// with image windows open and their bars shown frees each once (a main window of its own, so the
// shared one stays).
TEST(ImageWindowLifetime, MainWindowGoesWithItsImageWindowsAndTextBars)
{
    ws::registerAllResourceStrings();
    auto *main = MakeMainWindow().release();
    main->CreateSettingsWindow();
    main->ImageCommandsUnit().CreateImageWindows();
    main->resize(900, 700);
    main->show();
    auto *first = qobject_cast<TFImage *>(main->OpenImageWindow(QString(), false));
    auto *second = qobject_cast<TFImage *>(main->OpenImageWindow(QString(), false));
    ASSERT_TRUE(first && second);
    first->TextStyleBar->show();
    second->TextStyleBar->show();
    second->TextStyleBar->raise();
    QApplication::processEvents();
    EXPECT_EQ(main->Active().get(), second);
    first->Modified = second->Modified = false;
    QPointer<TFText> bar = first->TextStyleBar;
    delete main;
    QApplication::processEvents();
    EXPECT_TRUE(bar.isNull());
}

// Maximising refits the picture to the larger area, a fitted picture shows no scroll bars, and going
// back to the normal size refits again.
TEST_F(ImageTest, MaximisingRefitsAndAFittedPictureHasNoScrollBars)
{
    TFImage *w = OpenPicture(Filled(4000, 3000, Qt::white));
    ASSERT_TRUE(WaitUntil([&] { return w->isVisible(); }));
    auto fitZoom = [w] {
        const QSize area = w->Image->maximumViewportSize();
        return std::min(100.0 * area.width() / 4000, 100.0 * area.height() / 3000);
    };
    // At 100 % the picture needs scroll bars; then "fit" takes them away.
    w->Image->setZoom(100);
    ASSERT_TRUE(WaitUntil([&] { return w->Image->horizontalScrollBar()->isVisible(); }));
    w->Image->fit();
    ASSERT_TRUE(WaitUntil([&] {
        return !w->Image->horizontalScrollBar()->isVisible() && !w->Image->verticalScrollBar()->isVisible();
    }));
    const double small = w->Image->zoom();

    w->showMaximized();
    ASSERT_TRUE(WaitUntil([&] { return w->isMaximized(); }));
    EXPECT_TRUE(WaitUntil([&] { return w->Image->zoom() == fitZoom(); }))
        << w->Image->zoom() << " " << fitZoom();
    EXPECT_GT(w->Image->zoom(), small * 1.5);
    EXPECT_FALSE(w->Image->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(w->Image->verticalScrollBar()->isVisible());

    w->showNormal();
    ASSERT_TRUE(WaitUntil([&] { return !w->isMaximized(); }));
    EXPECT_TRUE(WaitUntil([&] { return w->Image->zoom() == fitZoom(); }))
        << w->Image->zoom() << " " << fitZoom();
}

namespace {

// Makes the main window the active one, as a click on it does; false when it does not become active.
bool ActivateMain(MainWindow &m)
{
    m.raise();
    m.activateWindow();
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(&m);
    QT_WARNING_POP
    return WaitUntil([&] { return m.isActiveWindow(); });
}

} // namespace

// Ctrl+Z and Ctrl+Y undo and redo the picture also while a tool-bar spin box has the focus.
TEST_F(ImageTest, UndoKeysReachThePictureFromAFocusedSpinBox)
{
    MainWindow &m = Main();
    TFImage *w = OpenPicture(Filled(40, 30, Qt::white));
    w->Document->proc().intensity(-50);
    const QImage darker = w->Document->image();
    // The shortcut needs its window active (run alone, the tool palette may hold the activation).
    ASSERT_TRUE(ActivateMain(m));
    QAbstractSpinBox *spin = Named<QDoubleSpinBox>(m, "dxBarSpinEditTransparencyTolerance");
    spin->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return spin->hasFocus(); }));
    m.ImageCommandsUnit().ActionListUpdate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->Document->image(), Filled(40, 30, Qt::white));
    m.ImageCommandsUnit().ActionListUpdate();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(w->Document->image(), darker);
    // Other keys still go to the spin box.
    const double tolerance = Named<QDoubleSpinBox>(m, "dxBarSpinEditTransparencyTolerance")->value();
    spin->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("7"));
    EXPECT_DOUBLE_EQ(Named<QDoubleSpinBox>(m, "dxBarSpinEditTransparencyTolerance")->value(), 7);
    Named<QDoubleSpinBox>(m, "dxBarSpinEditTransparencyTolerance")->setValue(tolerance);
}

namespace {

// Presses a key on the main window as the operator does (the shortcut needs the window active).
void PressOnMain(MainWindow &m, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    ASSERT_TRUE(ActivateMain(m));
    m.ImageCommandsUnit().ActionListUpdate();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : &m, key, modifiers);
}

} // namespace

// A picture in Adobe RGB (its profile embedded, as ImageMagick converts and tags it), printed from its
// window with File > Print to a queue: the job holds its colours as the window shows them, converted to
// sRGB as ImageMagick converts the file, not its Adobe RGB numbers (a green 32, 192, 64 printed as
// 111, 191, 76).
TEST_F(ImageTest, PrintOfAPictureInAColourProfileHoldsItsColours)
{
    MainWindow &m = Main();
    const QString path = Dir + QStringLiteral("/adobe-print.jpg");
    const QString icc = QStringLiteral("/usr/share/color/icc/ghostscript/");
    QProcess tool;
    tool.start(QStringLiteral("convert"),
               {"-size", "64x32", "xc:rgb(32,192,64)", "-profile", icc + "srgb.icc", "-profile",
                icc + "a98.icc", "-density", "72", "-quality", "98", path});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0) << "ImageMagick and libgs-common";
    tool.start(QStringLiteral("convert"), {path, "-profile", icc + "srgb.icc", "-depth", "8", "rgb:-"});
    ASSERT_TRUE(tool.waitForFinished(60000) && tool.exitCode() == 0);
    const QByteArray rgb = tool.readAllStandardOutput();
    ASSERT_EQ(rgb.size(), 64 * 32 * 3);
    const QRgb judged = qRgb(uchar(rgb[0]), uchar(rgb[1]), uchar(rgb[2]));

    qzl::test::CupsScheduler &cups = qzl::test::CupsScheduler::shared();
    const QString job = cups.addQueue("window", qzl::test::CupsScheduler::genericPdfPpd());
    cups.run("lpadmin", {"-d", "window"});
    QFile::remove(job);
    ASSERT_NE(m.OpenImageWindow(path, false), nullptr);
    ASSERT_TRUE(ActivateMain(m));
    m.ImageCommandsUnit().ActionListUpdate();
    WithModal([](QWidget *dialog) { QTest::keyClick(dialog, Qt::Key_Return); },
              [&] {
                  QTest::keyClick(&m, Qt::Key_F, Qt::AltModifier);
                  QMenu *file = qobject_cast<QMenu *>(QApplication::activePopupWidget());
                  ASSERT_NE(file, nullptr);
                  QAction *print = Named(m, "ActionFilePrint");
                  QTest::mouseClick(file, Qt::LeftButton, Qt::NoModifier,
                                    file->actionGeometry(print).center());
              });
    ASSERT_TRUE(cups.waitIdle("window"));
    ASSERT_TRUE(QFile::exists(job));
    // The picture the job holds, as pdfimages takes it out.
    QProcess images;
    images.start(QStringLiteral("pdfimages"), {"-png", job, Dir + QStringLiteral("/held")});
    ASSERT_TRUE(images.waitForFinished(60000) && images.exitCode() == 0);
    const QImage held(Dir + QStringLiteral("/held-000.png"));
    ASSERT_FALSE(held.isNull());
    const QRgb printed = held.pixel(held.width() / 2, held.height() / 2);
    EXPECT_LE(std::max({std::abs(qRed(printed) - qRed(judged)), std::abs(qGreen(printed) - qGreen(judged)),
                        std::abs(qBlue(printed) - qBlue(judged))}),
              4)
        << std::hex << printed << " vs " << judged;
}

// A picture in Adobe RGB (its profile embedded, as ImageMagick converts and tags it) looks the same in
// the equalizer's preview as in its window: converted to sRGB as ImageMagick converts it, not its Adobe
// RGB numbers shown as sRGB (its green 32, 192, 64 showed as 111, 191, 76).
TEST_F(ImageTest, EqualizerPreviewShowsAProfiledPictureInItsColours)
{
    MainWindow &m = Main();
    const QString path = Dir + QStringLiteral("/adobe.jpg");
    const QString icc = QStringLiteral("/usr/share/color/icc/ghostscript/");
    QProcess magick;
    magick.start(QStringLiteral("convert"),
                 {"-size", "64x32", "xc:rgb(32,192,64)", "-profile", icc + "srgb.icc", "-profile",
                  icc + "a98.icc", "-quality", "98", path});
    ASSERT_TRUE(magick.waitForFinished(60000) && magick.exitCode() == 0) << "ImageMagick and libgs-common";
    magick.start(QStringLiteral("convert"), {path, "-profile", icc + "srgb.icc", "-depth", "8", "rgb:-"});
    ASSERT_TRUE(magick.waitForFinished(60000) && magick.exitCode() == 0);
    const QByteArray rgb = magick.readAllStandardOutput();
    ASSERT_EQ(rgb.size(), 64 * 32 * 3);
    const QRgb judged = qRgb(uchar(rgb[0]), uchar(rgb[1]), uchar(rgb[2]));

    auto *w = qobject_cast<TFImage *>(m.OpenImageWindow(path, false));
    ASSERT_NE(w, nullptr);
    auto *eq = m.ImageCommandsUnit().Equalizer();
    QRgb previewed = 0;
    WithModal(
        [&](QWidget *) {
            const QImage preview = eq->ImageEnViewPreview->pixmap().toImage();
            if (!preview.isNull())
                previewed = preview.pixel(preview.width() / 2, preview.height() / 2);
            eq->cxButtonCancel->click();
        },
        [&] { PressOnMain(m, Qt::Key_E, Qt::ControlModifier); });
    EXPECT_LE(
        std::max({std::abs(qRed(previewed) - qRed(judged)), std::abs(qGreen(previewed) - qGreen(judged)),
                  std::abs(qBlue(previewed) - qBlue(judged))}),
        3)
        << std::hex << previewed << " vs " << judged;
}

// Image Resize at 50 % and Gray Level, both taken back with Ctrl+Z: the window has its resolution and
// colour mode again with its pixels, so a save writes the original picture (size, DPI, colour).
TEST_F(ImageTest, UndoOfResizeAndGreyLevelBringsBackResolutionAndColourMode)
{
    MainWindow &m = Main();
    TFImage *w = OpenPicture(Filled(300, 200, QColor(200, 30, 30)), 600, QStringLiteral("photo.png"));
    w->SetColorMode(2);
    WithModal(
        [](QWidget *modal) {
            auto *dialog = qobject_cast<TFImageResize *>(modal);
            dialog->cxComboBoxPercentage->setCurrentIndex(2); // 50 %
            dialog->accept();
        },
        [&] { Trigger(Named(m, "ActionImageResize")); });
    ASSERT_EQ(w->Document->image().size(), QSize(150, 100));
    ASSERT_EQ(w->Document->viewDpiX(), 300);
    Answers = {QMessageBox::Yes};
    Trigger(Named(m, "ActionImageModeGRAYLEV"));
    ASSERT_EQ(w->GetColorMode(), 1);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("(Gray level)"))) << w->windowTitle().toStdString();

    PressOnMain(m, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->GetColorMode(), 2);
    EXPECT_TRUE(w->windowTitle().endsWith(QStringLiteral("(RGB)"))) << w->windowTitle().toStdString();
    PressOnMain(m, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(w->Document->image().size(), QSize(300, 200));
    EXPECT_EQ(w->Document->viewDpiX(), 600);

    const QString png = Dir + "/undone.png", jpeg = Dir + "/undone.jpg";
    ASSERT_TRUE(w->SaveImage(png));
    ASSERT_TRUE(w->SaveImage(jpeg));
    const qzl::imaging::Picture fromPng = readPicture(png);
    EXPECT_EQ(fromPng.image.size(), QSize(300, 200));
    EXPECT_EQ(fromPng.io.dpiX, 600);
    EXPECT_EQ(fromPng.io.dpiY, 600);
    const qzl::imaging::Picture fromJpeg = readPicture(jpeg);
    EXPECT_EQ(fromJpeg.io.colourMode, qzl::imaging::ColourYCbCr); // a colour file, not a grey one
    EXPECT_GT(qRed(fromJpeg.image.pixel(10, 10)), 150);
    EXPECT_EQ(fromJpeg.io.dpiX, 600);

    // Ctrl+Y: the resize again, with its resolution.
    PressOnMain(m, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(w->Document->image().size(), QSize(150, 100));
    EXPECT_EQ(w->Document->io().dpiX, 300);
    w->Modified = false;
    w->close();
}

// Saving over a file of several pages (a three-page TIFF opened in the window, which holds its first
// page) asks first: No leaves the file as it was and the window changed; Yes writes the one picture.
TEST_F(ImageTest, SavingOverAFileOfSeveralPagesAsksFirst)
{
    MainWindow &m = Main();
    const QString path = Dir + "/pages.tif";
    {
        TIFF *tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
        ASSERT_NE(tif, nullptr);
        for (int page = 0; page < 3; ++page) {
            TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 8);
            TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 4);
            TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
            TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
            TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
            TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, 3);
            std::vector<unsigned char> row(8, uchar(60 + 60 * page));
            for (uint32_t y = 0; y < 4; ++y)
                TIFFWriteScanline(tif, row.data(), y, 0);
            TIFFWriteDirectory(tif);
        }
        TIFFClose(tif);
    }
    const QByteArray original = qzl::test::readFile(path);
    ASSERT_EQ(qzl::imaging::pageCount(path), 3);
    auto *w = qobject_cast<TFImage *>(m.OpenImageWindow(path, false));
    ASSERT_NE(w, nullptr);
    w->Document->proc().intensity(20);
    ASSERT_TRUE(w->Modified);

    Answers = {QMessageBox::No};
    Trigger(Named(m, "ActionFileSave"));
    ASSERT_EQ(BoxTexts.size(), 1);
    EXPECT_EQ(BoxTexts[0], QStringLiteral("The file \"%1\" holds 3 pages or frames; only this picture will be "
                                          "kept, the others will be lost.\nOverwrite it?")
                              .arg(path));
    EXPECT_EQ(qzl::test::readFile(path), original);
    EXPECT_TRUE(w->Modified);

    Answers = {QMessageBox::Yes};
    Trigger(Named(m, "ActionFileSave"));
    EXPECT_EQ(qzl::imaging::pageCount(path), 1);
    EXPECT_FALSE(w->Modified);
    EXPECT_EQ(readPicture(path).image.pixel(0, 0), w->Document->image().pixel(0, 0));
    // Now one page: the next save asks nothing.
    BoxTexts.clear();
    w->Document->proc().intensity(5);
    Trigger(Named(m, "ActionFileSave"));
    EXPECT_TRUE(BoxTexts.isEmpty());
    EXPECT_FALSE(w->Modified);
    w->close();
}

// A save of a large picture runs behind the busy cursor with its progress in the status bar and a
// window naming the file, whose Cancel stops it: the old file keeps its bytes and the window stays
// modified under its old name. The same save left to run writes the file and counts as saved.
TEST_F(ImageTest, LongSaveShowsItsProgressAndCancelKeepsTheOldFile)
{
    const int delay = TFImage::SaveDialogDelayMs;
    TFImage::SaveDialogDelayMs = 0;
    // Noise in many colours: the GIF writer counts, cuts and maps them row by row.
    QImage noise(2400, 1800, QImage::Format_ARGB32);
    quint32 seed = 12345;
    for (int y = 0; y < noise.height(); ++y) {
        auto *p = reinterpret_cast<QRgb *>(noise.scanLine(y));
        for (int x = 0; x < noise.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            p[x] = 0xff000000u | (seed >> 8);
        }
    }
    TFImage *w = OpenPicture(noise, 72, QStringLiteral("noise.bmp"));
    ASSERT_NE(w, nullptr);
    w->Document->proc().intensity(5);
    ASSERT_TRUE(w->Modified);
    const QString target = Dir + "/noise.gif";
    const QByteArray old("the old file");
    qzl::test::writeFile(target, old);
    const QString oldName = w->FileName;

    struct Seen
    {
        QString label;
        QList<int> bar;  // the main window's progress bar
        bool busyCursor = false;
    };
    QMetaObject::Connection watch;
    // Save As through its dialog (the overwrite question answered Yes), then `onProgress` on the
    // progress window.
    auto saveAs = [&](Seen &seen, const std::function<void(QProgressDialog *)> &onProgress) {
        watch = QObject::connect(Named<QProgressBar>(Main(), "ProgressBar"), &QProgressBar::valueChanged,
                                 [&seen](int v) {
                                     seen.bar << v;
                                     const QCursor *c = QApplication::overrideCursor();
                                     seen.busyCursor = seen.busyCursor || (c && c->shape() == Qt::WaitCursor);
                                 });
        QTimer timer;
        timer.setInterval(5);
        auto acted = std::make_shared<QPointer<QWidget>>();
        auto clicking = std::make_shared<bool>(false);
        QObject::connect(&timer, &QTimer::timeout, [&, acted, clicking] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal == *acted)
                return;
            // The file dialog is accepted and the overwrite question answered from the event loop: the
            // question opens inside the file dialog's accept, and this timer must go on meanwhile.
            if (auto *files = qobject_cast<QFileDialog *>(modal)) {
                *acted = files;
                QMetaObject::invokeMethod(
                    files,
                    [files] { static_cast<QDialog *>(files)->accept(); },
                    Qt::QueuedConnection);
            } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
                // A click that reaches the box before it is shown is lost (seen on a loaded machine):
                // the tick clicks again while the box stays, one click at a time.
                if (*clicking || !box->isVisible())
                    return;
                *clicking = true;
                QMetaObject::invokeMethod(
                    box,
                    [box, clicking] {
                        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
                        *clicking = false;
                    },
                    Qt::QueuedConnection);
            } else if (auto *progress = qobject_cast<QProgressDialog *>(modal)) {
                timer.stop();
                seen.label = progress->labelText();
                const QCursor *c = QApplication::overrideCursor();
                seen.busyCursor = seen.busyCursor || (c && c->shape() == Qt::WaitCursor);
                onProgress(progress);
            }
        });
        timer.start();
        // The dialog offers the target's name, as "Save" offers a new name (the user accepts it).
        Named(Main(), "ActionFileSaveAs")->setProperty("FileName", target);
        Named(Main(), "ActionFileSaveAs")->setProperty("KeepFileName", true);
        Trigger(Named(Main(), "ActionFileSaveAs"));
        timer.stop();
        QObject::disconnect(watch);
    };

    Seen cancelled;
    saveAs(cancelled, [](QProgressDialog *progress) {
        QPushButton *cancel = progress->findChild<QPushButton *>();
        ASSERT_NE(cancel, nullptr);
        QTest::mouseClick(cancel, Qt::LeftButton);
    });
    EXPECT_EQ(cancelled.label, QStringLiteral("Saving the picture as \"noise.gif\"..."));
    EXPECT_TRUE(cancelled.busyCursor);
    EXPECT_EQ(qzl::test::readFile(target), old);
    EXPECT_EQ(QDir(Dir).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
    EXPECT_TRUE(w->Modified);
    EXPECT_EQ(w->FileName, oldName);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Named<QLabel>(Main(), "StatusPanel0")->text(), QStringLiteral("Idle"));
    EXPECT_EQ(Named<QProgressBar>(Main(), "ProgressBar")->value(), 0);

    Seen saved;
    saveAs(saved, [](QProgressDialog *) {});
    EXPECT_TRUE(saved.busyCursor);
    // The save's progress (reports overtaken by newer ones are left out), then back to 0 at its end.
    ASSERT_GE(saved.bar.size(), 2) << "progress was shown";
    EXPECT_GT(*std::max_element(saved.bar.begin(), saved.bar.end()), 50);
    EXPECT_EQ(saved.bar.last(), 0);
    EXPECT_FALSE(w->Modified);
    EXPECT_EQ(w->FileName.toStdString(), target.toStdString());
    const qzl::imaging::Picture back = readPicture(target);
    EXPECT_EQ(back.image.size(), noise.size());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    TFImage::SaveDialogDelayMs = delay;
}

// What the image windows tell reaches the main window: the zoom box follows Zoom In, starting the text
// tool leaves the move tool as the one the windows take, a new picture takes the settings' colour space,
// and closing a window rebuilds the recent files menu (a file gone meanwhile leaves it).
TEST_F(ImageTest, TheMainWindowFollowsWhatItsImageWindowsTell)
{
    MainWindow &m = Main();
    m.SetRecentFileNames({});  // earlier tests of this process opened files too
    TFImage *gone = OpenPicture(Filled(64, 48, Qt::blue), 72, QStringLiteral("gone.png"));
    const QString goneFile = gone->FileName;
    TFImage *w = OpenPicture(Filled(64, 48, Qt::red), 72, QStringLiteral("kept.png"));
    ASSERT_EQ(m.Active().get(), w);

    const double zoom = w->Image->zoom();
    Trigger(Named(m, "ActionViewZoomIn"));
    ASSERT_NE(w->Image->zoom(), zoom);
    EXPECT_EQ(Named<QComboBox>(m, "dxBarComboViewZoom")->currentText(), ws::ZoomBoxText(w->Image->zoom()));

    Trigger(Named(m, "ActionMouseInteractSelect"));
    EXPECT_EQ(m.CurrentTool().Interaction, int(qzl::imaging::ImageView::SelectRect));
    Trigger(Named(m, "ActionMouseInteractTextTool"));
    EXPECT_EQ(w->Image->interaction(), qzl::imaging::ImageView::TextInsert);
    EXPECT_EQ(m.CurrentTool().Interaction, int(qzl::imaging::ImageView::MoveLayers));
    Trigger(Named(m, "ActionMouseInteractSelectNone"));

    TFSettings *s = m.SettingsWindow();
    s->cxComboBoxColorSpace->setCurrentIndex(1);
    Answers << QMessageBox::Yes;  // the colours are given up
    WithModal([](QWidget *modal) { qobject_cast<TFNewImage *>(modal)->ButtonNew->click(); },
              [&] { Trigger(Named(m, "ActionFileNew")); });
    s->cxComboBoxColorSpace->setCurrentIndex(0);
    TFImage *created = m.Active().get();
    ASSERT_NE(created, nullptr);
    ASSERT_NE(created, w);
    EXPECT_EQ(created->GetColorMode(), 1);
    EXPECT_EQ(w->GetColorMode(), 2);
    EXPECT_TRUE(created->windowTitle().endsWith(QStringLiteral(" (") + qzl::resStr(ws::rsGrayLevel) + ')'))
        << created->windowTitle().toStdString();

    auto recentMenu = [&] {
        QStringList names;
        for (QAction *a : Named<QMenu>(m, "dxBarListItemRecentFiles")->actions())
            names << a->text();
        return names;
    };
    created->Modified = false;
    Trigger(Named(m, "ActionFileClose"));
    EXPECT_EQ(recentMenu(), QStringList({goneFile, w->FileName}));
    ASSERT_TRUE(QFile::remove(goneFile));
    const QString kept = w->FileName;
    Main().Workspace()->setActiveSubWindow(w);
    Trigger(Named(m, "ActionFileClose"));
    EXPECT_EQ(recentMenu(), QStringList({kept}));
}

// The font bar shows the text style of the window that becomes active, and the status line the colour
// of the pixel under the mouse.
TEST_F(ImageTest, TheFontBarAndTheStatusLineFollowTheActiveWindow)
{
    MainWindow &m = Main();
    TFImage *first = OpenPicture(Filled(64, 48, Qt::red), 72, QStringLiteral("first.png"));
    auto *size = Named<QSpinBox>(m, "dxBarFontSize");
    size->setFocus();
    size->selectAll();
    QTest::keyClicks(size, QStringLiteral("24"));
    QTest::keyClick(size, Qt::Key_Enter);
    ASSERT_EQ(first->TextFont.pointSize(), 24);

    TFImage *second = OpenPicture(Filled(64, 48, Qt::blue), 72, QStringLiteral("second.png"));
    ASSERT_EQ(m.Active().get(), second);
    EXPECT_EQ(size->value(), 10);
    m.Workspace()->setActiveSubWindow(first);
    EXPECT_EQ(size->value(), 24);

    auto *colour = Named<QLabel>(m, "StatusPanel2");
    colour->clear();
    QWidget *view = first->Image->viewport();
    const QPointF centre = view->rect().center();
    QMouseEvent move(QEvent::MouseMove, centre, view->mapToGlobal(centre), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    EXPECT_EQ(colour->text(), MainImageCommands::PixelColourText(0x0000FF));
}
