// Action states, mouse tools and the text tool, and the editing commands of the main window.
#include "tests/workstation/image/ImageFixture.h"
#include "tests/workstation/Named.h"

#include "platform/imaging/widgets/ImageClipboard.h"
#include "platform/imaging/widgets/ImageView.h"
#include "workstation/widgets/UImageBars.h"
#include "workstation/widgets/UMainCallingPrograms.h"
#include "workstation/widgets/UMainImageCommands.h"
#include "workstation/widgets/UColorSel.h"
#include "workstation/widgets/UToolbar.h"
#include "platform/imaging/widgets/ColourBoxes.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMimeData>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>
#include <QTest>
#include <QToolButton>

using qzl::imaging::ImageView;

TEST_F(ImageTest, ActionStatesFollowTheActiveWindowItsSelectionAndLayers)
{
    MainWindow &m = Main();
    // Refreshes every action's enabled and visible state from the current window, selection,
    // layers and clipboard; the test calls it again after each change because the checks read the
    // states only as it last left them.
    m.ImageCommandsUnit().ActionListUpdate();
    // With no picture window open, undo, editing, colour mode, the transparency and shadow Apply
    // buttons and both save commands must all be off.
    for (QAction *a : {Named(m, "ActionEditUndo"), Named(m, "ActionEditCut"), Named(m, "ActionEditPaste"), Named(m, "ActionImageModeCMYK"),
                       Named(m, "dxBarButtonApply"), Named(m, "dxBarButtonShadowApply"), Named(m, "ActionFileSaveAs"), Named(m, "ActionFileSave")})
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    // Choosing a mouse tool needs no picture, so the plain selection tool stays available with no
    // window open.
    EXPECT_TRUE(Named(m, "ActionMouseInteractSelect")->isEnabled());
    // A tool without a window only updates the palette.
    Trigger(Named(m, "ActionMouseInteractSelect"));
    // The current tool is recorded on the main window even though no view exists to take the
    // interaction.
    EXPECT_EQ(m.CurrentTool().Action, Named(m, "ActionMouseInteractSelect"));

    // Revert needs a file to go back to: not for an untitled window.
    TFImage *untitled = OpenEmpty();
    // Same window, now untitled: Revert is off because there is no file on disk to reload.
    m.ImageCommandsUnit().ActionListUpdate();
    EXPECT_FALSE(Named(m, "ActionFileRevert")->isEnabled());
    untitled->close();

    TFImage *w = OpenPicture(Filled(50, 40, Qt::white));
    m.ImageCommandsUnit().ActionListUpdate();
    EXPECT_TRUE(Named(m, "ActionFileRevert")->isEnabled());
    EXPECT_TRUE(Named(m, "ActionFileSaveAs")->isEnabled());
    // A freshly opened picture is unchanged, so Save is off while Save As is on.
    EXPECT_FALSE(Named(m, "ActionFileSave")->isEnabled()); // not modified
    EXPECT_FALSE(Named(m, "ActionFileSaveSelectionAs")->isEnabled());
    EXPECT_FALSE(Named(m, "ActionEditCut")->isEnabled());
    // A 10 x 10 selection turns on every command that works on a selection: save selection, cut,
    // copy and delete.
    w->Document->selectRect(0, 0, 10, 10);
    m.ImageCommandsUnit().ActionListUpdate();
    for (QAction *a : {Named(m, "ActionFileSaveSelectionAs"), Named(m, "ActionEditCut"), Named(m, "ActionEditCopy"), Named(m, "ActionEditDelete")})
        EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
    w->Document->deselect();
    // With the selection gone, a second layer alone is enough for Cut, but Save Selection As still
    // needs a real selection.
    w->Document->addLayer(Filled(5, 5, Qt::red), false);
    m.ImageCommandsUnit().ActionListUpdate();
    EXPECT_TRUE(Named(m, "ActionEditCut")->isEnabled());
    EXPECT_FALSE(Named(m, "ActionFileSaveSelectionAs")->isEnabled());

    // Only our raw clipboard type: no bitmap offered, "Paste" stays off.
    auto *raw = new QMimeData;
    // Only the program's own raw image format is put on the clipboard, with no standard bitmap
    // alongside it.
    raw->setData(qzl::imaging::kRawImageMime,
                 qzl::imaging::encodeRawImage(Filled(2, 2, Qt::red), 72, 72, false));
    QApplication::clipboard()->setMimeData(raw);
    // Lets the clipboard change reach the application before the action states are read again.
    QApplication::processEvents();
    m.ImageCommandsUnit().ActionListUpdate();
    EXPECT_FALSE(Named(m, "ActionEditPaste")->isEnabled());

    // A calling program's "Send To" hides the three save commands.
    m.CallingProgramsUnit().SendToAction()->setVisible(true);
    m.ImageCommandsUnit().ActionListUpdate();
    EXPECT_FALSE(Named(m, "ActionFileSave")->isVisible());
    EXPECT_FALSE(Named(m, "ActionFileSaveAs")->isVisible());
    EXPECT_FALSE(Named(m, "ActionFileSaveSelectionAs")->isVisible());
    // Hides Send To again and refreshes, so later tests on the shared main window see the ordinary
    // save commands.
    m.CallingProgramsUnit().SendToAction()->setVisible(false);
    m.ImageCommandsUnit().ActionListUpdate();
}

// A colour picked with the palette's swatch becomes the active picture's background and the one a new
// picture is offered; the picker starts at the colour in use.
TEST_F(ImageTest, TheSwatchsColourIsThePicturesAndTheNextNewOnes)
{
    MainWindow &m = Main();
    TFToolbar *palette = m.ToolPalette();
    ASSERT_NE(palette, nullptr);
    TFImage *w = OpenPicture(Filled(40, 30, Qt::white));
    // The colour in use before the click; the picker must offer it, and the scope guard restores
    // it.
    const QColor before = m.BackgroundColour();
    // The window is shared by the suite's tests: its colour goes back afterwards.
    const auto restore = qScopeGuard([&] {
        m.SetBackgroundColor(before);
        palette->SetSwatchColor(before);
    });
    QRgb offered = 0, picked = 0;
    // The click below opens the picker as a modal dialog and blocks until it closes; this
    // zero-delay timer runs inside that dialog's event loop. A failed ASSERT in the lambda ends
    // only the lambda, not the test.
    QTimer::singleShot(0, [&] {
        auto *picker = qobject_cast<TFColorSel *>(QApplication::activeModalWidget());
        ASSERT_NE(picker, nullptr);
        offered = picker->HSVBox1->colour();
        // Any colour different from the starting one works; the line after reads it back so the
        // comparison uses what the box actually holds.
        picker->HSVBox1->setColour(qRgb(200, 30, 40));
        picked = picker->HSVBox1->colour();
        picker->accept();
    });
    QTest::mouseClick(palette->ShapeColor, Qt::LeftButton);
    EXPECT_EQ(offered, before.rgb());
    // Fatal if the picker kept the old colour, because the three checks after it could then pass
    // without anything changing.
    ASSERT_NE(QColor(picked), before);
    EXPECT_EQ(w->Document->background(), QColor(picked));
    EXPECT_EQ(m.BackgroundColour(), QColor(picked));
    EXPECT_EQ(palette->SwatchColor(), QColor(picked));
}

TEST_F(ImageTest, ToolsSetTheViewThePaletteAndDrawPendingText)
{
    MainWindow &m = Main();
    auto *palette = m.ToolPalette();
    ASSERT_NE(palette, nullptr);
    TFImage *w = OpenPicture(Filled(200, 100, Qt::white));
    // A mouse tool sets the view's interaction and the main window's current tool, and shows that
    // tool's settings page on the palette.
    Trigger(Named(m, "ActionMouseInteractSelectMagicWand"));
    EXPECT_EQ(w->Image->interaction(), ImageView::SelectMagicWand);
    EXPECT_EQ(m.CurrentTool().Interaction, int(ImageView::SelectMagicWand));
    EXPECT_FALSE(palette->cxTabSheetMagicWand->isHidden());
    EXPECT_TRUE(palette->SpeedButton[3]->isChecked());
    // Switching tools hides the magic wand page again and moves the checked palette button from
    // index 3 to index 6.
    Trigger(Named(m, "ActionMouseInteractZoom"));
    EXPECT_TRUE(palette->cxTabSheetMagicWand->isHidden());
    EXPECT_FALSE(palette->SpeedButton[3]->isChecked());
    EXPECT_TRUE(palette->SpeedButton[6]->isChecked());

    // The text tool: a box typed, then a selection tool draws it in as one step "Text input".
    Trigger(Named(m, "ActionMouseInteractTextTool"));
    EXPECT_TRUE(w->TextToolActive);
    EXPECT_EQ(w->Image->interaction(), ImageView::TextInsert);
    EXPECT_EQ(w->Document->textPresets.attributes.fontName, QStringLiteral("Arial"));
    // Types into a new box but does not draw it into the picture yet; steps records the undo count
    // before the box is drawn in.
    w->Document->addTextBox(QRect(10, 10, 150, 60)).insertText(QStringLiteral("Hello"));
    const int steps = w->Document->undoCount();
    // Leaving the text tool draws the pending box into the picture as exactly one undo step
    // captioned "Text input" and removes the box.
    Trigger(Named(m, "ActionMouseInteractSelect"));
    EXPECT_EQ(w->Document->textBox(), nullptr);
    EXPECT_EQ(w->Document->undoCount(), steps + 1);
    EXPECT_EQ(w->Document->undoCaption(), QStringLiteral("Text input"));
    EXPECT_EQ(w->Image->interaction(), ImageView::SelectRect);
}

TEST_F(ImageTest, TransparencyMakesTheBaseColourRangeTransparent)
{
    MainWindow &m = Main();
    // One row per base colour and tolerance; lowGrey..highGrey is the inclusive grey range
    // expected to become fully transparent.
    struct Case
    {
        QColor base;
        double tolerance;
        int lowGrey, highGrey; // grey levels that become transparent; -1: none
        const char *why;
    } cases[] = {
        {Qt::white, 10, 229, 255, "T = 25.5 rounds to 26; a light base colour reaches down"},
        {QColor(100, 100, 100), 10, 100, 126, "a dark base colour reaches up"},
        {QColor(180, 180, 180), 10, 154, 180, "mean 180 > 178 counts as light"},
        {Qt::white, 0, -1, -1, "no tolerance: everything opaque again"},
    };
    for (const Case &c : cases) {
        // A one-row ramp holding every grey level from 0 to 255, one pixel each, so each pixel's
        // alpha shows exactly which levels the tolerance caught.
        QImage ramp(256, 1, QImage::Format_ARGB32);
        for (int i = 0; i < 256; ++i)
            ramp.setPixel(i, 0, qRgb(i, i, i));
        TFImage *w = OpenPicture(ramp);
        // Base colour and tolerance are set on the bar before Apply, which reads both when it
        // runs.
        Named<TColorCombo>(m, "dxBarColorComboTransparencyBaseColor")->SetColor(c.base);
        Named<QDoubleSpinBox>(m, "dxBarSpinEditTransparencyTolerance")->setValue(c.tolerance);
        const int steps = w->Document->undoCount();
        Trigger(Named(m, "dxBarButtonApply"));
        // One Apply, one undo step, and undoing it gives the opaque ramp back.
        EXPECT_EQ(w->Document->undoCount(), steps + 1) << c.why;
        for (int i = 0; i < 256; ++i) {
            // The lowGrey >= 0 test makes the -1 rows expect every pixel opaque.
            const bool transparent = i >= c.lowGrey && i <= c.highGrey && c.lowGrey >= 0;
            ASSERT_EQ(qAlpha(w->Document->image().pixel(i, 0)), transparent ? 0 : 255)
                << c.why << " grey " << i;
        }
        EXPECT_EQ(w->HasTransparency, c.lowGrey >= 0) << c.why;
        // The status label reports whether the last Apply left any transparency.
        EXPECT_EQ(Named<QLabel>(m, "dxBarStaticTransparencyStatus")->text(),
                  c.lowGrey >= 0 ? QStringLiteral("(applied)") : QStringLiteral("(no transparency)"));
        // Undo must return the untouched ramp, checked on the white end that the light cases made
        // transparent.
        Trigger(Named(m, "ActionEditUndo"));
        EXPECT_EQ(qAlpha(w->Document->image().pixel(255, 0)), 255) << c.why;
        EXPECT_EQ(w->Document->undoCount(), steps) << c.why;
        // Each case opens its own ramp window and closes it so the next case starts fresh.
        w->close();
    }
}

TEST_F(ImageTest, BlendingSetsAlphaAndZeroSwitchesAlphaOff)
{
    MainWindow &m = Main();
    TFImage *w = OpenPicture(Filled(20, 20, Qt::blue));
    // Blending 25 percent removes 25 percent of 255, which is 63.75, rounded to 64, leaving alpha
    // 191.
    Named<QDoubleSpinBox>(m, "dxBarSpinEditBlending")->setValue(25);
    EXPECT_EQ(qAlpha(w->Document->image().pixel(5, 5)), 191); // 255 - round(63.75)
    EXPECT_TRUE(w->Modified);
    // Cleared by hand so the next step shows whether switching alpha off counts as a change.
    w->Modified = false;
    // An emptied text counts as 0.
    Named<QDoubleSpinBox>(m, "dxBarSpinEditBlending")->findChild<QLineEdit *>()->clear();
    EXPECT_EQ(Named<QDoubleSpinBox>(m, "dxBarSpinEditBlending")->value(), 0);
    EXPECT_FALSE(w->Document->alphaEnabled());
    EXPECT_FALSE(w->Modified);
}

TEST_F(ImageTest, ZoomCommandsAndTypedZoom)
{
    MainWindow &m = Main();
    TFImage *w = OpenPicture(Filled(100, 100, Qt::white));
    w->Image->setZoom(10);
    // Zoom Out does not go below 10 even though typed values can go far lower, as the last case
    // shows.
    Trigger(Named(m, "ActionViewZoomOut"));
    EXPECT_EQ(w->Image->zoom(), 10);
    Trigger(Named(m, "ActionViewZoomIn"));
    EXPECT_EQ(w->Image->zoom(), 20);
    // Typed text may contain a space before the percent sign; the box then rewrites it in the form
    // "150%".
    Named<QComboBox>(m, "dxBarComboViewZoom")->setEditText(QStringLiteral("150 %"));
    EXPECT_EQ(w->Image->zoom(), 150);
    EXPECT_EQ(Named<QComboBox>(m, "dxBarComboViewZoom")->currentText(), QStringLiteral("150%"));
    // Text that is not a number changes nothing, and the box shows the current zoom again.
    Named<QComboBox>(m, "dxBarComboViewZoom")->setEditText(QStringLiteral("abc"));
    EXPECT_EQ(w->Image->zoom(), 150);
    EXPECT_EQ(Named<QComboBox>(m, "dxBarComboViewZoom")->currentText(), QStringLiteral("150%"));
    // Zooms beyond the view's range are brought into it, and the box says so.
    Named<QComboBox>(m, "dxBarComboViewZoom")->setEditText(QStringLiteral("10000000 %"));
    // Out-of-range values are clamped to kMaxZoom, which the box shows as 100000%.
    EXPECT_EQ(w->Image->zoom(), ImageView::kMaxZoom);
    EXPECT_EQ(Named<QComboBox>(m, "dxBarComboViewZoom")->currentText(), QStringLiteral("100000%"));
    // The view must still render at the largest zoom; grabbing the viewport returns a non-null
    // picture.
    EXPECT_FALSE(w->Image->viewport()->grab().isNull());
    // A tiny value is clamped to kMinZoom, shown as 0.01%.
    Named<QComboBox>(m, "dxBarComboViewZoom")->setEditText(QStringLiteral("0.0000001"));
    EXPECT_EQ(w->Image->zoom(), ImageView::kMinZoom);
    EXPECT_EQ(Named<QComboBox>(m, "dxBarComboViewZoom")->currentText(), QStringLiteral("0.01%"));
}

// A flip or rotation is a change like any other: one undo step, the change mark, Save enabled; undoing
// an earlier step keeps it.
TEST_F(ImageTest, RotationsAndFlipsAreUndoableChanges)
{
    MainWindow &m = Main();
    QImage picture = Filled(30, 20, Qt::white);
    // A single red pixel at the top left shows where each turn moves that corner; the red pixel
    // has green 0, unlike the white ones.
    picture.setPixel(0, 0, qRgb(255, 0, 0));
    struct Case
    {
        QAction *action;
        QSize size;
        QPoint red;
    } cases[] = {
        {Named(m, "ActionImageRotCW"), {20, 30}, {19, 0}},
        {Named(m, "ActionImageRotCCW"), {20, 30}, {0, 29}},
        {Named(m, "ActionImageFlipHor"), {30, 20}, {29, 0}},
        {Named(m, "ActionImageFlipVert"), {30, 20}, {0, 19}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action->text().toStdString());
        TFImage *w = OpenPicture(picture);
        ASSERT_FALSE(w->Modified);
        // An earlier change gives the undo stack one step the turn must not disturb; the darker
        // red still has green 0.
        w->Document->proc().intensity(-10);
        w->Modified = false; // as after a save
        const QImage darker = w->Document->image();
        const int steps = w->Document->undoCount();
        Trigger(c.action);
        EXPECT_EQ(w->Document->image().size(), c.size);
        EXPECT_EQ(qGreen(w->Document->image().pixel(c.red)), 0);
        EXPECT_EQ(w->Document->undoCount(), steps + 1);
        EXPECT_TRUE(w->Modified);
        // Save is enabled from the Modified mark only once the action states are refreshed.
        m.ImageCommandsUnit().ActionListUpdate();
        EXPECT_TRUE(Named(m, "ActionFileSave")->isEnabled());
        // Undo takes back the turn alone; a second undo the earlier step; redo brings both again.
        Trigger(Named(m, "ActionEditUndo"));
        // The first undo must give back the darkened picture exactly, not the original.
        EXPECT_EQ(w->Document->image(), darker);
        Trigger(Named(m, "ActionEditUndo"));
        EXPECT_EQ(w->Document->image(), picture);
        Trigger(Named(m, "ActionEditRedo"));
        // Two redos replay both steps, so the turn is back with the red corner in place.
        Trigger(Named(m, "ActionEditRedo"));
        EXPECT_EQ(w->Document->image().size(), c.size);
        EXPECT_EQ(qGreen(w->Document->image().pixel(c.red)), 0);
        // Cleared before closing so the close does not stop to ask about saving.
        w->Modified = false;
        w->close();
    }
}

TEST_F(ImageTest, ClipboardCommandsOnSelectionsAndLayers)
{
    MainWindow &m = Main();
    QImage picture = Filled(40, 40, Qt::white);
    // A 10 x 10 red block in the top-left corner is exactly the region selected and cut below.
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y)
            picture.setPixel(x, y, qRgb(255, 0, 0));
    TFImage *w = OpenPicture(picture);
    // Nothing selected on the picture itself: Cut does nothing.
    const QImage before = w->Document->image();
    // With no selection and a single layer, Cut leaves the picture unchanged.
    Trigger(Named(m, "ActionEditCut"));
    EXPECT_EQ(w->Document->image(), before);

    w->Document->selectRect(0, 0, 10, 10);
    Trigger(Named(m, "ActionEditCut"));
    // Cutting clears the selection and fills the cut area with the background colour, white here.
    EXPECT_TRUE(w->Document->selection().isEmpty());
    EXPECT_EQ(w->Document->image().pixel(5, 5), qRgb(255, 255, 255)); // the background fills the cut area
    // Lets the clipboard change reach the application before Paste reads it.
    QApplication::processEvents();
    // Paste puts the clipboard picture in as a new layer at its own 10 x 10 size and switches to
    // the tool that moves layers.
    Trigger(Named(m, "ActionEditPaste"));
    ASSERT_EQ(w->Document->layerCount(), 2);
    EXPECT_EQ(w->Document->layer(1).bitmap.size(), QSize(10, 10));
    EXPECT_EQ(w->Document->undoCaption(), QStringLiteral("Paste from clipboard"));
    EXPECT_EQ(m.CurrentTool().Action, Named(m, "ActionMouseInteractSelectNone"));
    // With a pasted layer present, Delete removes that layer as an undoable "Layer Delete" step.
    Trigger(Named(m, "ActionEditDelete"));
    EXPECT_EQ(w->Document->layerCount(), 1);
    EXPECT_EQ(w->Document->undoCaption(), QStringLiteral("Layer Delete"));
    Trigger(Named(m, "ActionEditUndo"));
    EXPECT_EQ(w->Document->layerCount(), 2);
    Trigger(Named(m, "ActionEditRedo"));
    EXPECT_EQ(w->Document->layerCount(), 1);
}

TEST_F(ImageTest, GreyModeAsksBeforeItConverts)
{
    MainWindow &m = Main();
    TFImage *w = OpenPicture(Filled(4, 4, QColor(200, 10, 10)));
    // The reply to the next message box; No must leave the colours untouched.
    Answers = {QMessageBox::No};
    Trigger(Named(m, "ActionImageModeGRAYLEV"));
    EXPECT_EQ(BoxTexts.value(0), QStringLiteral("Discard color information?"));
    EXPECT_EQ(qRed(w->Document->image().pixel(0, 0)), 200);
    Answers = {QMessageBox::Yes};
    // With Yes the picture becomes grey, every pixel having equal red, green and blue, and the
    // colour mode reports 1; RGB mode reports 2.
    Trigger(Named(m, "ActionImageModeGRAYLEV"));
    const QRgb p = w->Document->image().pixel(0, 0);
    EXPECT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p));
    EXPECT_EQ(w->GetColorMode(), 1);
    Trigger(Named(m, "ActionImageModeRGB"));
    EXPECT_EQ(w->GetColorMode(), 2);
}

// Every change of the layers or of a text being typed marks the window modified, so that "Save" can
// run and closing asks; choosing a layer with a click changes nothing.
TEST_F(ImageTest, PastesTypedTextAndMovedLayersMarkTheWindowModified)
{
    MainWindow &m = Main();
    // Saves to the temporary folder to clear the Modified mark before each part, so every part
    // starts unmodified.
    auto saved = [&](TFImage *w) {
        ASSERT_TRUE(w->SaveImage(Dir + QStringLiteral("/saved.png")));
        ASSERT_FALSE(w->Modified);
    };
    // Drags in picture coordinates, converted to the viewport by the view; the midpoint move makes
    // it a real drag and not a jump.
    auto drag = [](TFImage *w, QPointF from, QPointF to) {
        QWidget *view = w->Image->viewport();
        QTest::mousePress(view, Qt::LeftButton, {}, w->Image->toView(from));
        QTest::mouseMove(view, w->Image->toView((from + to) / 2));
        QTest::mouseMove(view, w->Image->toView(to));
        QTest::mouseRelease(view, Qt::LeftButton, {}, w->Image->toView(to));
    };

    // A paste: the window is modified, "Save" can run, and closing asks about the changes.
    TFImage *w = OpenPicture(Filled(200, 150, Qt::white));
    // At 100 percent zoom the picture points used by the drags land on the pixels they name.
    w->Image->setZoom(100);
    QImage block(30, 30, QImage::Format_RGB32);
    block.fill(Qt::red);
    QGuiApplication::clipboard()->setImage(block);
    QApplication::processEvents();
    Trigger(Named(m, "ActionEditPaste"));
    ASSERT_EQ(w->Document->layerCount(), 2);
    EXPECT_TRUE(w->Modified);
    m.ImageCommandsUnit().ActionListUpdate();
    EXPECT_TRUE(Named(m, "ActionFileSave")->isEnabled());
    // Cancel on the save question must keep the window open; only one window remains, as the next
    // checks show.
    Answers = {QMessageBox::Cancel};
    w->close();
    QApplication::processEvents();
    EXPECT_EQ(BoxTexts.value(0),
              QStringLiteral("Save changes to the document %1 before closing?").arg(w->FileName));
    ASSERT_EQ(m.Workspace()->subWindowList().size(), 1);

    // The pasted layer chosen with a click stays unmodified; dragged elsewhere it is a change.
    saved(w);
    Trigger(Named(m, "ActionMouseInteractSelectNone"));
    // Press and release on the same point only chooses the pasted layer, which is no change.
    drag(w, {15, 15}, {15, 15});
    EXPECT_FALSE(w->Modified);
    // A real drag moves the layer away from its pasted position, which marks the window modified.
    drag(w, {15, 15}, {80, 60});
    EXPECT_NE(w->Document->layer(1).position, QPoint(0, 0));
    EXPECT_TRUE(w->Modified);

    // Text typed into a new box, before it is drawn in.
    saved(w);
    Trigger(Named(m, "ActionMouseInteractTextTool"));
    // With the text tool, a drag opens a new, empty text box over that rectangle.
    drag(w, {100, 100}, {190, 140});
    ASSERT_NE(w->Document->textBox(), nullptr);
    EXPECT_FALSE(w->Modified); // an empty box is no change yet
    // Typing goes to the view and is the first thing that marks the window modified.
    QTest::keyClicks(w->Image, QStringLiteral("AN"));
    EXPECT_TRUE(w->Modified);
}
