// The new-image, resize, properties and equalizer dialogs, the tool palette with its colour picker,
// and the text-style bar.
#include "tests/workstation/image/ImageFixture.h"
#include "tests/workstation/Named.h"

#include "platform/imaging/widgets/ColourBoxes.h"
#include "platform/imaging/widgets/ImageClipboard.h"
#include "platform/imaging/widgets/ImageView.h"
#include "tests/support/TestEnv.h"
#include "workstation/widgets/UColorSel.h"
#include "workstation/widgets/UImageEqualizer.h"
#include "workstation/widgets/UImageProperties.h"
#include "workstation/widgets/UImageResize.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/UNewImage.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/UText.h"
#include "workstation/widgets/UToolbar.h"
#include "workstation/RoundEven.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

TEST_F(ImageTest, NewImageDialogPresetsAndUnits)
{
    // Emptied so the dialog finds no bitmap and starts on the Custom preset; processEvents lets
    // the change reach the application first.
    QApplication::clipboard()->clear();
    QApplication::processEvents();
    TFNewImage dialog(&Main(), Main().UntitledName(), Main().BackgroundColour());
    // Set before Prepare, which reads it to fill the size and resolution fields.
    dialog.DefaultResolution = 300;
    dialog.Prepare();
    EXPECT_EQ(dialog.DocumentName(), Main().UntitledName());
    EXPECT_EQ(dialog.Document.DOCUMENT_PRESET, 0);
    EXPECT_EQ(dialog.DocumentWidthPixels(), 400);
    EXPECT_EQ(dialog.DocumentHeightPixels(), 300);
    EXPECT_EQ(dialog.DocumentResolution(), 300);
    EXPECT_EQ(dialog.Document.DOCUMENT_BACKGROUND, 1);
    // "Clipboard" without a bitmap falls back to "Custom".
    dialog.SetPreset(1);
    EXPECT_EQ(dialog.Document.DOCUMENT_PRESET, 0);
    // 400 pixels -> 33.87 mm -> back from the whole 34 mm: 402 pixels.
    dialog.cxComboBoxWidth->setCurrentIndex(TFNewImage::UnitMm);
    EXPECT_DOUBLE_EQ(dialog.Document.DOCUMENT_WIDTH, 33.87);
    // Switching back computes from a whole 34 mm: 34 / 25.4 x 300 = 401.57, which rounds up to 402
    // pixels.
    dialog.cxComboBoxWidth->setCurrentIndex(TFNewImage::UnitPixel);
    EXPECT_DOUBLE_EQ(dialog.Document.DOCUMENT_WIDTH, 402);
    // Preset 2 gives 2480 x 3508 pixels at 300 DPI, the A4 size the next test's case lists.
    dialog.SetPreset(2);
    EXPECT_EQ(dialog.DocumentWidthPixels(), 2480);
    EXPECT_EQ(dialog.DocumentHeightPixels(), 3508);

    // A 1000 x 500 bitmap on the clipboard: shown in mm at the default resolution, back to 1000 x 500.
    qzl::imaging::copyPictureToClipboard(Filled(1000, 500, Qt::white), 72, 72, false);
    QApplication::processEvents();
    TFNewImage clip(&Main(), Main().UntitledName(), Main().BackgroundColour());
    clip.DefaultResolution = 300;
    clip.Prepare();
    EXPECT_EQ(clip.Document.DOCUMENT_PRESET, 1);
    // 1000 pixels at 300 DPI are 1000 / 300 x 25.4 = 84.67 mm, and 500 pixels are 42.33 mm.
    EXPECT_DOUBLE_EQ(clip.Document.DOCUMENT_WIDTH, 84.67);
    EXPECT_DOUBLE_EQ(clip.Document.DOCUMENT_HEIGHT, 42.33);
    // Converting the rounded millimetres back gives 1000 and 500 once rounded with RoundEven.
    EXPECT_EQ(RoundEven(clip.DocumentWidthPixels()), 1000);
    EXPECT_EQ(RoundEven(clip.DocumentHeightPixels()), 500);
    QApplication::clipboard()->clear();
}

// Sizes the program cannot hold are refused with a message and the dialog stays open; the field labels
// show their mnemonic, not an "&".
TEST_F(ImageTest, NewImageRefusesSizesBeyondTheLimitsAndLabelsItsFields)
{
    MainWindow &m = Main();
    QApplication::clipboard()->clear();
    QApplication::processEvents();
    struct Case
    {
        int preset;
        const char *resolution;
        bool accepted;
        const char *why;
    } cases[] = {
        {3, "20000", false, "A3 at 20000 DPI: 233858 x 330709 pixels"},
        {3, "0", false, "no resolution"},
        {3, "1200", false, "A3 at 1200 DPI: 14031 x 19843 pixels, more than 256 Mi pixels"},
        {2, "300", true, "A4 at 300 DPI: 2480 x 3508 pixels"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        BoxTexts.clear();
        // The number of open windows before the case; an accepted case must add exactly one.
        const int windows = int(m.Workspace()->subWindowList().size());
        bool stayedOpen = false;
        // WithModal runs the first lambda on the modal dialog that the second lambda's trigger
        // opens.
        WithModal(
            [&](QWidget *modal) {
                auto *dialog = qobject_cast<TFNewImage *>(modal);
                ASSERT_NE(dialog, nullptr);
                auto *form = dialog->findChild<QFormLayout *>();
                ASSERT_NE(form, nullptr);
                // Each field must have a label naming it as its buddy; that link is what gives the
                // label its mnemonic.
                for (QWidget *field : {static_cast<QWidget *>(dialog->cxTextEditFileName),
                                       static_cast<QWidget *>(dialog->cxTextEditWidth),
                                       static_cast<QWidget *>(dialog->cxTextEditHeight),
                                       static_cast<QWidget *>(dialog->cxTextEditResolution)}) {
                    QLabel *label = nullptr;
                    for (QLabel *l : dialog->findChildren<QLabel *>())
                        if (l->buddy() == field)
                            label = l;
                    EXPECT_NE(label, nullptr) << field->objectName().toStdString();
                }
                dialog->cxDBLookupComboBoxPreset->setCurrentIndex(c.preset);
                // Setting the combo's index is followed by a direct SetPreset call so the fields
                // take the preset's size.
                dialog->SetPreset(c.preset);
                dialog->cxTextEditResolution->setText(QLatin1String(c.resolution));
                dialog->ButtonNew->click();
                // A refused size keeps the dialog open; rejecting it then lets the triggered
                // command return.
                stayedOpen = dialog->isVisible();
                if (stayedOpen)
                    dialog->reject();
            },
            [&] { Trigger(Named(m, "ActionFileNew")); });
        EXPECT_EQ(stayedOpen, !c.accepted);
        // Each refusal is expected to show a message box; an accepted size shows none.
        EXPECT_EQ(BoxTexts.isEmpty(), c.accepted);
        EXPECT_EQ(int(m.Workspace()->subWindowList().size()), windows + (c.accepted ? 1 : 0));
        if (c.accepted) {
            // The A4 case at 300 DPI creates a 2480 x 3508 picture, closed again so later cases
            // count windows from the same start.
            EXPECT_EQ(m.Active().get()->Document->image().size(), QSize(2480, 3508));
            m.Active().get()->close();
        }
    }
}

TEST_F(ImageTest, NewCommandCreatesTheWindowOnlyOnOk)
{
    MainWindow &m = Main();
    QApplication::clipboard()->clear();
    QApplication::processEvents();
    // The number the next untitled window will take; a cancelled dialog must not use it up.
    const int counter = m.NextUntitledNumber();
    WithModal([](QWidget *modal) { qobject_cast<QDialog *>(modal)->reject(); },
              [&] { Trigger(Named(m, "ActionFileNew")); });
    EXPECT_TRUE(m.Workspace()->subWindowList().isEmpty());
    EXPECT_EQ(m.NextUntitledNumber(), counter);

    WithModal(
        [](QWidget *modal) {
            auto *dialog = qobject_cast<TFNewImage *>(modal);
            // Only the resolution is changed; the picture keeps the dialog's default 400 x 300
            // pixels.
            dialog->cxTextEditResolution->setText(QStringLiteral("150"));
            dialog->ButtonNew->click();
        },
        [&] { Trigger(Named(m, "ActionFileNew")); });
    ASSERT_EQ(m.Workspace()->subWindowList().size(), 1);
    TFImage *w = m.Active().get();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->FileName, QStringLiteral("Untitled-%1").arg(counter));
    // Creating the window uses up the number, and the counter moves on by one.
    EXPECT_EQ(m.NextUntitledNumber(), counter + 1);
    EXPECT_EQ(w->Document->image().size(), QSize(400, 300));
    EXPECT_EQ(w->Document->viewDpiX(), 150);
    EXPECT_EQ(w->Document->io().dpiY, 150);
}

TEST_F(ImageTest, ResizeDialogPercentagesDpiAndEstimates)
{
    // A 3000 x 2000 picture at 600 DPI as the dialog's starting size.
    TFImageResize dialog(&Main(), 3000, 2000, 600);
    dialog.show();
    EXPECT_EQ(dialog.cxLabelImageSize->text(), QStringLiteral("3000 x 2000"));
    EXPECT_EQ(dialog.cxLabelCurrentImageSize->text(), QStringLiteral("~533 KB"));
    EXPECT_EQ(dialog.ResampleFilter(), 11);
    struct Case
    {
        QString typed;
        int w, h, dpi;
        const char *why;
    } cases[] = {
        {"50%", 1500, 1000, 300, "an item of the list"},
        {"33", 990, 660, 198, "typed: 0.33 x 3000, DPI 600 x 990 / 3000"},
        {"abc", 3000, 2000, 600, "not a number reads as 100"},
    };
    for (const Case &c : cases) {
        dialog.cxComboBoxPercentage->setEditText(c.typed);
        // Called by hand after setEditText, which only sets the text, so that the size and DPI are
        // recomputed from it.
        dialog.PercentageChange();
        EXPECT_EQ(dialog.cxSpinEditWidth->value(), c.w) << c.why;
        EXPECT_EQ(dialog.cxSpinEditHeight->value(), c.h) << c.why;
        EXPECT_EQ(dialog.NewDpi, c.dpi) << c.why;
    }
    // After "abc" the box holds 100, the value the text was read as.
    EXPECT_EQ(dialog.cxComboBoxPercentage->currentText(), QStringLiteral("100"));
    dialog.cxComboBoxPercentage->setCurrentIndex(2);
    // Index 2 halves each side, a quarter of the pixels, and the estimate falls to a quarter:
    // about 533 / 4 = 133 KB.
    EXPECT_EQ(dialog.cxLabelEstimateFileSize->text(), QStringLiteral("~133 KB"));
}

TEST_F(ImageTest, ResizeCommandInPlaceOrIntoANewWindow)
{
    MainWindow &m = Main();
    // A 300 x 200 picture at 600 DPI as the source of both resizes.
    TFImage *source = OpenPicture(Filled(300, 200, Qt::white), 600);
    WithModal(
        [](QWidget *modal) {
            auto *dialog = qobject_cast<TFImageResize *>(modal);
            // Index 2 halves the picture; with "create new image" checked the result goes into a
            // new untitled window.
            dialog->cxComboBoxPercentage->setCurrentIndex(2);
            dialog->cxCheckBoxCreateNewImage->setChecked(true);
            dialog->accept();
        },
        [&] { Trigger(Named(m, "ActionImageResize")); });
    ASSERT_EQ(m.Workspace()->subWindowList().size(), 2);
    TFImage *copy = m.Active().get();
    ASSERT_NE(copy, source);
    EXPECT_TRUE(copy->Untitled);
    EXPECT_EQ(copy->Document->image().size(), QSize(150, 100));
    // The copy's resolution halves with its size, 600 to 300, so its printed size stays the same.
    EXPECT_EQ(copy->Document->viewDpiX(), 300);
    EXPECT_EQ(source->Document->image().size(), QSize(300, 200));
    EXPECT_EQ(source->Document->viewDpiX(), 600);

    // Makes the source the active window, so that the next resize works on it and not on the copy.
    m.Workspace()->setActiveSubWindow(source);
    WithModal(
        [](QWidget *modal) {
            auto *dialog = qobject_cast<TFImageResize *>(modal);
            // Index 3 quarters each side in place, 300 x 200 to 75 x 50 and 600 DPI to 150, as one
            // undoable step.
            dialog->cxComboBoxPercentage->setCurrentIndex(3);
            dialog->accept();
        },
        [&] { Trigger(Named(m, "ActionImageResize")); });
    EXPECT_EQ(source->Document->image().size(), QSize(75, 50));
    EXPECT_EQ(source->Document->io().dpiX, 150);
    EXPECT_TRUE(source->Document->canUndo());
}

// The new-image dialog offers a clipboard picture's size at the mask bar's resolution; a resize that
// sets the resolution says so in the debug log.
TEST_F(ImageTest, NewImageTakesTheMaskBarsResolutionAndResizeLogsItsResolution)
{
    MainWindow &m = Main();
    QSpinBox *maskDpi = Named<QSpinBox>(m, "dxBarMaskSpinEditDPI");
    const int oldDpi = maskDpi->value();
    // The mask bar's DPI, which the new-image dialog is expected to offer; the old value is
    // restored after the dialog closes.
    maskDpi->setValue(150);
    qzl::imaging::copyPictureToClipboard(Filled(1000, 500, Qt::white), 72, 72, false);
    QApplication::processEvents();
    int offered = 0;
    WithModal(
        [&](QWidget *modal) {
            auto *dialog = qobject_cast<TFNewImage *>(modal);
            offered = dialog->DocumentResolution();
            dialog->ButtonNew->click();
        },
        [&] { Trigger(Named(m, "ActionFileNew")); });
    // Emptied and restored at once so that neither the clipboard nor the DPI leaks into later
    // tests.
    QApplication::clipboard()->clear();
    maskDpi->setValue(oldDpi);
    EXPECT_EQ(offered, 150);
    TFImage *created = m.Active().get();
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Document->viewDpiX(), 150);
    // The picture keeps the clipboard bitmap's 1000 pixel width; only its resolution comes from
    // the mask bar.
    EXPECT_EQ(created->Document->image().width(), 1000);

    const QString log = m.LogFileName();
    // Creates the debug log file at the main window's log path before the resize writes to it.
    m.DebugLog().create(log);
    QCheckBox *debug = m.SettingsWindow()->CheckBoxDebug;
    // Blocking signals keeps the checkbox's connected slots from running while the test switches
    // debugging on and off.
    debug->blockSignals(true);
    debug->setChecked(true);
    WithModal(
        [](QWidget *modal) {
            auto *dialog = qobject_cast<TFImageResize *>(modal);
            // Index 2 halves the picture, so its resolution falls from 150 to 75 DPI.
            dialog->cxComboBoxPercentage->setCurrentIndex(2);
            dialog->accept();
        },
        [&] { Trigger(Named(m, "ActionImageResize")); });
    debug->setChecked(false);
    debug->blockSignals(false);
    // Closed before reading, so everything the resize wrote is in the file.
    m.DebugLog().close();
    EXPECT_EQ(created->Document->io().dpiX, 75);
    const QString text = QString::fromUtf8(qzl::test::readFile(log));
    // The log line is expected with a CR LF line end.
    EXPECT_TRUE(text.contains(":  Sets DPI\r\n")) << text.toStdString();
}

TEST_F(ImageTest, PropertiesShowNameSizePathAndResolution)
{
    TFIMageProperties dialog(&Main());
    // 126000 bytes are shown as 126000 / 1024 = 123.05, so 123 KB.
    const QString file = qzl::test::writeFile(Dir + "/ring.jpg", QByteArray(126000, 'x'));
    dialog.ShowImageInfo(file, 3000, 2000, 600);
    EXPECT_EQ(dialog.cxLabelFileName->text(), QStringLiteral("ring.jpg (123 KB)"));
    EXPECT_EQ(dialog.cxLabelFilePath->text(), Dir + "/");
    // 3000 pixels at 600 DPI are 5 inches, 127 mm; 2000 pixels are 84.67 mm, shown as 85.
    EXPECT_EQ(dialog.cxLabelImageSizeMM->text(), QStringLiteral("127 x 85 mm"));
    EXPECT_EQ(dialog.cxLabelImageSizePixel->text(), QStringLiteral("3000 x 2000 pixel"));
    EXPECT_EQ(dialog.cxLabelDPI->text(), QStringLiteral("600 DPI"));
    // A name with no file on disk shows no size and an empty path; 300 pixels at 300 DPI are 25.4
    // mm, shown as 25.
    dialog.ShowImageInfo(QStringLiteral("Untitled-1"), 300, 300, 300);
    EXPECT_EQ(dialog.cxLabelFileName->text(), QStringLiteral("Untitled-1 "));
    EXPECT_EQ(dialog.cxLabelFilePath->text(), QString());
    EXPECT_EQ(dialog.cxLabelImageSizeMM->text(), QStringLiteral("25 x 25 mm"));
}

TEST_F(ImageTest, EqualizerGripsChannelsAndApplyToTheSelection)
{
    MainWindow &m = Main();
    auto *eq = m.ImageCommandsUnit().Equalizer();
    ASSERT_NE(eq, nullptr);
    QImage ramp(64, 32, QImage::Format_ARGB32);
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 32; ++y)
            ramp.setPixel(x, y, qRgb(x * 4, x * 4, x * 4));
    TFImage *w = OpenPicture(ramp);
    // Loads the picture's values into the equalizer before its grips are moved.
    eq->LoadFromView(*w->Document);

    // Dragging the low grip past the high one drags it along; "Gray" sets all three channels.
    eq->RulerBox1->setGripValue(1, 100);
    // Setting a grip's value alone does not update the thresholds; RulerGripMoved makes the
    // equalizer act on it.
    eq->RulerGripMoved(true, 1, 100);
    eq->RulerBox1->setGripValue(0, 150);
    // Moving the low grip to 150, above the high one at 100, pushes the high grip up to 150 as
    // well.
    eq->RulerGripMoved(true, 0, 150);
    EXPECT_EQ(eq->RulerBox1->gripValue(1), 150);
    EXPECT_EQ(eq->ThresholdLow, qRgb(150, 150, 150));
    EXPECT_EQ(eq->ThresholdHigh, qRgb(150, 150, 150));
    EXPECT_EQ(eq->Label16->text(), QStringLiteral("150"));

    // Only "Red": only the red components follow.
    eq->Reset();
    // Unchecks item 3 and checks item 0, which makes later grip moves change only the red
    // component.
    eq->CheckListBoxChannels->item(3)->setCheckState(Qt::Unchecked);
    eq->CheckListBoxChannels->item(0)->setCheckState(Qt::Checked);
    eq->RulerBox2->setGripValue(0, 40);
    eq->RulerGripMoved(false, 0, 40);
    EXPECT_EQ(eq->EqualizationLow, qRgb(40, 0, 0));
    EXPECT_EQ(eq->EqualizationHigh, qRgb(255, 255, 255));

    // Cancel leaves the picture; Apply with a selection changes only its rectangle.
    const QImage before = w->Document->image();
    // Cancel closes the equalizer without touching the picture.
    WithModal([eq](QWidget *) { eq->cxButtonCancel->click(); }, [&] { Trigger(Named(m, "ActionImageEqualize")); });
    EXPECT_EQ(w->Document->image(), before);
    // The selection covers columns 0 to 31 and rows 0 to 15; Apply must change only that
    // rectangle.
    w->Document->selectRect(0, 0, 32, 16);
    WithModal(
        [eq](QWidget *) {
            eq->RulerBox1->setGripValue(0, 100);
            eq->RulerGripMoved(true, 0, 100);
            eq->cxButtonApply->click();
        },
        [&] { Trigger(Named(m, "ActionImageEqualize")); });
    const QImage after = w->Document->image();
    // Column 20 holds grey 80; with the low threshold at 100 it becomes black.
    EXPECT_EQ(after.pixel(20, 5), qRgb(0, 0, 0));         // 80 <= 100: black inside the rectangle
    EXPECT_EQ(after.pixel(20, 20), before.pixel(20, 20)); // below the rectangle: untouched
    EXPECT_EQ(after.pixel(40, 5), before.pixel(40, 5));   // right of it: untouched
    EXPECT_EQ(w->Document->undoCaption(), QStringLiteral("Image equalize"));
}

TEST(ImageEqualizerCurve, GammaOneIsTheDiagonal)
{
    // A 100 x 100 curve image for gamma 1; pixels off the curve are grey 192.
    const QImage curve = TFImageEqualizer::GammaCurve(1.0, 100, 100);
    EXPECT_EQ(curve.pixel(0, 0), qRgb(192, 192, 192));
    // With gamma 1 the curve point at column 50 is drawn at row 49, that is 100 - 1 - 50, since
    // rows count down from the top.
    EXPECT_EQ(qRed(curve.pixel(50, 49)), 0);
    EXPECT_EQ(qRed(curve.pixel(50, 10)), 192);
}

TEST_F(ImageTest, PaletteCannotBeClosedAndPickerSetsTheBackgroundOnlyOnOk)
{
    MainWindow &m = Main();
    auto *palette = m.ToolPalette();
    palette->show();
    // The palette refuses to close, so close returns false and it stays visible.
    EXPECT_FALSE(palette->close());
    EXPECT_TRUE(palette->isVisible());

    TFImage *w = OpenEmpty();
    const QColor old = m.BackgroundColour();
    WithModal(
        [](QWidget *modal) {
            auto *picker = qobject_cast<TFColorSel *>(modal);
            // A value typed before Cancel must not reach the background colour.
            picker->Edit1->setText(QStringLiteral("10"));
            picker->reject();
        },
        [&] { palette->PickBackgroundColor(); });
    EXPECT_EQ(m.BackgroundColour(), old);
    EXPECT_EQ(w->Document->background(), old);

    WithModal(
        [](QWidget *modal) {
            auto *picker = qobject_cast<TFColorSel *>(modal);
            picker->Edit1->setText(QStringLiteral("255"));
            // Letters count as 0, so the accepted colour is red 255, green 0, blue 0.
            picker->Edit2->setText(QStringLiteral("abc")); // letters count as 0
            picker->Edit3->setText(QStringLiteral("0"));
            picker->accept();
        },
        [&] { palette->PickBackgroundColor(); });
    EXPECT_EQ(m.BackgroundColour().rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(w->Document->background().rgb(), qRgb(255, 0, 0));
    EXPECT_EQ(palette->SwatchColor().rgb(), qRgb(255, 0, 0));
    // Puts white back on the shared main window and palette for later tests.
    m.SetBackgroundColor(Qt::white);
    palette->SetSwatchColor(Qt::white);
}

// "Cancel" answered with Yes takes the typed text away: nothing goes into the picture or its undo steps.
TEST_F(ImageTest, TextBarCancelWithYesRemovesTheText)
{
    TFImage *w = OpenPicture(Filled(200, 100, Qt::white));
    // The text tool must be active before a text box is added.
    Trigger(Named(Main(), "ActionMouseInteractTextTool"));
    const QString undoBefore = w->Document->undoCaption();
    w->Document->addTextBox(QRect(0, 0, 150, 60)).insertText(QStringLiteral("Hi"));
    TFText *bar = w->TextStyleBar;
    bar->show();
    Answers = {QMessageBox::Yes};
    // The Yes answer is queued before the click, since Cancel asks first whether the text should
    // be removed.
    QTest::mouseClick(bar->ToolButtonCancel, Qt::LeftButton);
    EXPECT_EQ(BoxTexts.value(0), QStringLiteral("Remove text?"));
    EXPECT_EQ(w->Document->textBox(), nullptr);
    EXPECT_FALSE(bar->isVisible());
    // The undo caption is unchanged and the pixel under the box stays white, so removing the text
    // adds no step and draws nothing.
    EXPECT_EQ(w->Document->undoCaption(), undoBefore);
    EXPECT_EQ(w->Document->image().pixelColor(10, 10), QColor(Qt::white));
}

TEST_F(ImageTest, TextBarStylesTheCaretAndCancelWithNoKeepsTheText)
{
    TFImage *w = OpenPicture(Filled(200, 100, Qt::white));
    Trigger(Named(Main(), "ActionMouseInteractTextTool"));
    w->Document->addTextBox(QRect(0, 0, 150, 60)).insertText(QStringLiteral("Hi"));
    TFText *bar = w->TextStyleBar;
    // Shown, the bar holds all its controls: OK and Cancel are not pushed off its right end.
    bar->show();
    // Waits for the bar to be really shown before its buttons' positions are measured.
    ASSERT_TRUE(WaitUntil([&] { return bar->isVisible(); }));
    for (QToolButton *b : {bar->ToolButtonOK, bar->ToolButtonCancel}) {
        EXPECT_TRUE(b->isVisible()) << b->objectName().toStdString();
        // Each button's rectangle, mapped into the bar, must lie wholly inside the bar.
        EXPECT_TRUE(bar->rect().contains(QRect(b->mapTo(bar, QPoint(0, 0)), b->size())))
            << b->objectName().toStdString();
    }
    EXPECT_GE(bar->width(), 530);
    bar->hide();
    // Fills the bar's controls from the text box before they are changed.
    bar->ReadFromText();
    // A font size that is not a number gives the text at the caret size 8.
    bar->FontSize->setText(QStringLiteral("abc"));
    EXPECT_EQ(w->Document->textBox()->attributesAtCaret().size, 8);
    // Bold applies to the attributes at the caret of the box being typed.
    bar->BoldButton->click();
    EXPECT_TRUE(w->Document->textBox()->attributesAtCaret().bold);
    bar->show();
    // No keeps both the text box and the bar.
    Answers = {QMessageBox::No};
    bar->ToolButtonCancel->click();
    EXPECT_EQ(BoxTexts.value(0), QStringLiteral("Remove text?"));
    EXPECT_NE(w->Document->textBox(), nullptr);
    EXPECT_TRUE(bar->isVisible());
    Answers = {QMessageBox::Yes};
    // OK draws the text into the picture as one undo step captioned "Text input", then removes the
    // box and hides the bar.
    bar->ToolButtonOK->click();
    EXPECT_EQ(w->Document->textBox(), nullptr);
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(w->Document->undoCaption(), QStringLiteral("Text input"));
}
