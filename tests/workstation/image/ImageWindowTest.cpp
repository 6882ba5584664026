// The image window: naming, fitting, captions and colour modes, loading, saving with resampling and
// alpha, closing questions, and the output side (Save/Save As choice, Send To picture, print layout).
#include "tests/workstation/image/ImageFixture.h"

#include "platform/imaging/PictureIO.h"
#include "platform/imaging/widgets/ImageView.h"
#include "platform/report/ReportObjects.h"
#include "tests/support/TestEnv.h"
#include "workstation/UImagePrint.h"
#include "workstation/USettings.h"
#include "workstation/UText.h"
#include "workstation/WorkstationStrings.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMdiArea>
#include <QPointer>
#include <QLabel>
#include <QSpinBox>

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
    const int first = Main().UntitledCounter;
    TFImage *a = OpenEmpty();
    TFImage *b = OpenEmpty();
    EXPECT_EQ(a->FileName, QStringLiteral("Untitled-%1").arg(first));
    EXPECT_EQ(b->FileName, QStringLiteral("Untitled-%1").arg(first + 1));
    EXPECT_TRUE(a->Untitled);
    EXPECT_EQ(Main().UntitledCounter, first + 2);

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
    EXPECT_EQ(Main().dxBarMaskSpinEditDPI->value(), 240);
    EXPECT_FALSE(w->Modified);
    EXPECT_FALSE(w->Untitled);
    EXPECT_TRUE(Main().IsRecentFile(w->FileName));
    EXPECT_EQ(Main().ActiveImage, w);

    // A name that is no file: an empty window without a name, nothing reported.
    TFImage *missing = qobject_cast<TFImage *>(Main().OpenImageWindow(Dir + "/none.jpg", false));
    EXPECT_TRUE(missing->FileName.isEmpty());
    EXPECT_FALSE(missing->Untitled);
    EXPECT_TRUE(BoxTexts.isEmpty());
}

TEST_F(ImageTest, SavingDropsAlphaOnlyForFormatsWithoutTransparencyAndResamples)
{
    TFSettings *s = Main().SettingsForm;
    s->cxCheckBoxAutoResample->setChecked(true);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("300"));
    QImage picture = Filled(200, 100, QColor(255, 0, 0, 255));
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y)
            picture.setPixelColor(x, y, QColor(0, 0, 0, 0));

    struct Case
    {
        const char *file;
        bool fileHasAlpha;
        bool windowResampled;
        const char *why;
    } cases[] = {
        {"out.jpg", false, false, "JPEG: merged over white, the window gets its full-size picture back"},
        {"out.tiff", false, false, ".tiff is not among the four extensions"},
        {"out.png", true, true, "PNG keeps alpha; the window keeps the resampled picture"},
    };
    for (const Case &c : cases) {
        TFImage *w = OpenPicture(picture, 600);
        ASSERT_TRUE(w->Document->alphaEnabled());
        const QString path = Dir + "/" + c.file;
        ASSERT_TRUE(w->SaveImage(path)) << c.why;
        const qzl::imaging::Picture saved = readPicture(path);
        EXPECT_EQ(saved.image.size(), QSize(100, 50)) << c.why;
        if (c.fileHasAlpha) {
            EXPECT_EQ(qAlpha(saved.image.pixel(10, 10)), 0) << c.why;
        } else {
            // Transparent black over the white background.
            EXPECT_GT(qRed(saved.image.pixel(10, 10)), 240) << c.why;
            EXPECT_GT(qBlue(saved.image.pixel(10, 10)), 240) << c.why;
        }
        EXPECT_EQ(w->Document->width(), c.windowResampled ? 100 : 200) << c.why;
        EXPECT_EQ(qAlpha(w->Document->image().pixel(10, 10)), 0) << c.why;
        EXPECT_EQ(w->Document->viewDpiX(), 300) << c.why;
        EXPECT_FALSE(w->Modified) << c.why;
        EXPECT_EQ(w->FileName, path) << c.why;
    }
    s->cxCheckBoxAutoResample->setChecked(false);
}

TEST_F(ImageTest, SaveDpiThatIsNoNumberFailsAndLosesNothing)
{
    TFSettings *s = Main().SettingsForm;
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
    Trigger(Main().ActionFileClose);
    ASSERT_EQ(BoxTexts.size(), 2);
    EXPECT_EQ(BoxTexts[0], QStringLiteral("Image is not saved.\r\nContinue?"));
    EXPECT_EQ(BoxTexts[1],
              QStringLiteral("Save changes to the document %1 before closing?").arg(w->FileName));
    EXPECT_EQ(Main().MDIArea->subWindowList().size(), 1);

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
        [&] { Trigger(Main().ActionFileClose); });
    EXPECT_TRUE(offered.endsWith(w->FileName + ".jpg") || offered.endsWith(w->FileName))
        << offered.toStdString();
    EXPECT_EQ(Main().MDIArea->subWindowList().size(), 1);
    EXPECT_TRUE(w->Modified);

    // No closes without saving; the active window goes.
    Answers = {QMessageBox::Yes, QMessageBox::No};
    Trigger(Main().ActionFileClose);
    QApplication::processEvents();
    EXPECT_TRUE(Main().MDIArea->subWindowList().isEmpty());
    EXPECT_EQ(Main().ActiveImage, nullptr);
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
        [&] { Trigger(Main().ActionFileSave); });
    EXPECT_EQ(offered, Dir + "/ring.png");
    EXPECT_TRUE(BoxTexts.value(0).startsWith(QStringLiteral("The image has transparency.")));
    EXPECT_EQ(w->FileName, Dir + "/ring.png");
    EXPECT_EQ(readPicture(Dir + "/ring.png").alphaEnabled, true);
    Main().ActionFileSaveAs->setProperty("DefaultExt", QStringLiteral("*.jpg"));
}

TEST_F(ImageTest, SendToPictureIsCroppedResampledAndTheWindowKeepsItsPicture)
{
    TFSettings *s = Main().SettingsForm;
    s->cxCheckBoxAutoResample->setChecked(true);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("x")); // not a number: 96 DPI
    TFImage *w = OpenPicture(Filled(400, 200, Qt::green), 192);
    w->Document->selectRect(0, 0, 200, 100);
    const QString out = Dir + "/20260512140507123.jpg";
    Main().WriteSendToPicture(out);
    const qzl::imaging::Picture sent = readPicture(out);
    EXPECT_EQ(sent.image.size(), QSize(100, 50));
    EXPECT_EQ(w->Document->image().size(), QSize(400, 200));
    EXPECT_EQ(w->Document->viewDpiX(), 96);
    EXPECT_EQ(w->Document->io().software, QStringLiteral("Quarzel 2 - ") + HelpAddresses::kWeb);
    EXPECT_EQ(w->Document->io().xpComment,
              QStringLiteral("Picture taken with Quarzel 2 - ") + HelpAddresses::kWeb);
    EXPECT_EQ(w->Document->io().thumbnail.width(), 160);

    // A file that cannot be written: the failure comes through and the window keeps its whole picture.
    w->Document->selectRect(0, 0, 200, 100);
    EXPECT_ANY_THROW(Main().WriteSendToPicture(Dir + "/no such folder/reply.jpg"));
    EXPECT_EQ(w->Document->image().size(), QSize(400, 200));
    EXPECT_EQ(w->Document->image().pixel(399, 199), QColor(Qt::green).rgb());
    s->cxCheckBoxAutoResample->setChecked(false);
    s->cxComboBoxResampleUponSavingDPI->setEditText(QStringLiteral("300"));
}

TEST_F(ImageTest, PrintPlacesThePictureAtItsRealSizeReducedToAtMost150Dpi)
{
    TFImage *w = OpenPicture(Filled(3000, 2000, Qt::white), 600);
    Main().PrepareImagePrint();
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

TEST_F(ImageTest, OpenChoosesAFileAndRevertReloadsIt)
{
    TFMainQZL &m = Main();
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
        [&] { Trigger(m.ActionFileOpen); });
    TFImage *w = m.ActiveImage;
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName, path);
    EXPECT_EQ(m.StatusPanel[0]->text(), QStringLiteral("Image from file"));
    EXPECT_EQ(m.SaveDialogDir, Dir + "/");

    Trigger(m.ActionImageRotCW);
    w->Document->proc().grey();
    Answers = {QMessageBox::No};
    Trigger(m.ActionFileRevert);
    EXPECT_EQ(BoxTexts.value(0), QStringLiteral("Revert to previously saved version?"));
    EXPECT_TRUE(w->Modified);
    Answers = {QMessageBox::Yes};
    Trigger(m.ActionFileRevert);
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
    TFMainQZL *const shared = FMainQZL;
    auto *main = new TFMainQZL;
    main->SettingsForm = new TFSettings(main);
    main->CreateImageWindows();
    main->resize(900, 700);
    main->show();
    auto *first = qobject_cast<TFImage *>(main->OpenImageWindow(QString(), false));
    auto *second = qobject_cast<TFImage *>(main->OpenImageWindow(QString(), false));
    ASSERT_TRUE(first && second);
    first->TextStyleBar->show();
    second->TextStyleBar->show();
    second->TextStyleBar->raise();
    QApplication::processEvents();
    EXPECT_EQ(main->ActiveImage, second);
    first->Modified = second->Modified = false;
    QPointer<TFText> bar = first->TextStyleBar;
    delete main;
    QApplication::processEvents();
    EXPECT_TRUE(bar.isNull());
    FMainQZL = shared;
}
