/*
 * Tests PictureDocument's undo history, including steps spilled to private temporary files under a
 * memory budget and steps limited to a selection. It also covers layer merging, crop and cut,
 * loading and resampling, progress signals and text boxes, plus UndoStore's disk cap and the
 * clipboard raw codec. Pictures are compared with firstDifference, which is empty when they match
 * and otherwise names the first differing pixel. DocState with stateOf and expectState records the
 * picture together with its alpha flag, so undo and redo are checked on both. documentSpillFiles
 * lists the IMG*.tmp files in the temp folder, so a before/after comparison shows whether a
 * document left any behind.
 */
#include "base/Folders.h"
#include "platform/imaging/ClipboardCodec.h"
#include "platform/imaging/PictureDocument.h"
#include "tests/platform/imaging/ImagingFixtures.h"
#include "tests/support/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace qzl::imaging;
using qzl::imaging::test::firstDifference;
using qzl::imaging::test::patternImage;

namespace {

QStringList documentSpillFiles()
{
    // Only names matching the spill pattern are listed, so files that were already there before a
    // test do not upset the before/after comparison.
    return QDir(qzl::tempDir()).entryList({QStringLiteral("IMG*.tmp")}, QDir::Files);
}

}  // namespace

TEST(Document, UndoKeepsNinetyNineSteps)
{
    PictureDocument doc;
    doc.setImage(patternImage(2, 2), false);
    // 120 steps are saved against a limit of 99, so the oldest 21 are gone and the top caption is
    // the last one saved.
    for (int i = 0; i < 120; ++i)
        doc.saveUndo(QString::number(i));
    EXPECT_EQ(doc.undoCount(), 99);
    EXPECT_EQ(doc.undoCaption(), QStringLiteral("119"));
}

TEST(Document, StepsBeyondTheBudgetSpillToPrivateFilesThatGoAway)
{
    const QStringList before = documentSpillFiles();
    {
        // A 64 x 64 picture is 16 KiB; a 40 KiB budget keeps two steps in memory.
        PictureDocument doc(40 * 1024);
        // 64 x 64 x 4 bytes is 16384, so only two whole steps fit in 40 KiB and at least three of
        // the six go to disk.
        doc.setImage(patternImage(64, 64), false);
        std::vector<QImage> states;
        for (int i = 0; i < 6; ++i) {
            // states[i] is the picture before step i, so the (6 - i)th undo must give it back.
            states.push_back(doc.image());
            doc.proc().intensity(3);
        }
        const QStringList spilled = doc.spillFiles();
        EXPECT_GE(spilled.size(), 3);
        for (const QString &f : spilled) {
            EXPECT_TRUE(f.startsWith(qzl::tempDir()));
            EXPECT_TRUE(QFileInfo(f).fileName().startsWith(QStringLiteral("IMG")));
            // Spill files must not be readable by group or others.
            EXPECT_EQ(QFile::permissions(f) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        }
        // Undo all the way back through the spilled steps, then redo once.
        for (int i = 5; i >= 0; --i) {
            doc.undo();
            EXPECT_EQ(firstDifference(doc.image(), states[size_t(i)]), std::string()) << i;
        }
        // After undoing everything the picture is states[0]; one redo reapplies the first step and
        // gives states[1].
        doc.redo();
        EXPECT_EQ(firstDifference(doc.image(), states[1]), std::string());
        // A crash leftover is purged, the files in use are not.
        qzl::test::writeFile(qzl::tempDir() + QStringLiteral("IMGleftover.tmp"), "x");
        const QStringList live = doc.spillFiles();
        // The stray IMG file stands for a file left by a crashed run; the files of the open
        // document must survive the purge.
        purgeSpillLeftovers();
        EXPECT_FALSE(QFile::exists(qzl::tempDir() + QStringLiteral("IMGleftover.tmp")));
        for (const QString &f : live)
            EXPECT_TRUE(QFile::exists(f));
    }
    // The document is destroyed at the end of the block, and its spill files must go with it.
    EXPECT_EQ(documentSpillFiles(), before);  // none remains after the document closes
}

TEST(Document, LargeStepsSpilledInSeveralSlicesComeBackExactly)
{
    // 1200 x 1000 is 4.6 MiB, more than one compressed slice; a 1 MiB budget spills every older step.
    PictureDocument doc(1024 * 1024);
    doc.setImage(patternImage(1200, 1000), false);
    std::vector<QImage> states;
    for (int i = 0; i < 4; ++i) {
        states.push_back(doc.image());
        // Even i brightens the picture and odd i flips it, so neighbouring steps differ in kind.
        i % 2 ? doc.proc().flip(true) : doc.proc().intensity(7);
    }
    EXPECT_GE(doc.spillFiles().size(), 3);
    for (int i = 3; i >= 0; --i) {
        doc.undo();
        EXPECT_EQ(firstDifference(doc.image(), states[size_t(i)]), std::string()) << i;
    }
    // Four operations saved four steps; four undos use them all up.
    EXPECT_FALSE(doc.canUndo());
}

// What undo and redo must give back: the picture and its alpha flag.
struct DocState
{
    QImage image;
    // Part of the state because fillAlpha switches alpha on as part of its step.
    bool alpha;
};

DocState stateOf(const PictureDocument &doc)
{
    return {doc.image(), doc.alphaEnabled()};
}

void expectState(const PictureDocument &doc, const DocState &want, const std::string &where)
{
    EXPECT_EQ(firstDifference(doc.image(), want.image), std::string()) << where;
    EXPECT_EQ(doc.alphaEnabled(), want.alpha) << where;
}

// Operations inside a selection keep only the selected part in their step; undo and redo give the
// exact pixels back, among whole steps, with every step in memory or most of them spilled.
TEST(Document, RegionStepsUndoAndRedoExactlyAmongWholeAndSpilledSteps)
{
    // Each operation goes through proc() and saves exactly one step, which the undoCount assertion
    // checks. Whole-picture, rectangle, ellipse, paste, alpha and clear steps are interleaved.
    const std::vector<std::function<void(PictureDocument &)>> ops = {
        [](PictureDocument &d) { d.proc().intensity(9); },  // whole picture
        [](PictureDocument &d) {
            d.selectRect(10, 10, 70, 50);
            d.proc().contrast(40);
        },
        [](PictureDocument &d) {
            d.selection().selectEllipse(QRect(100, 60, 90, 70));
            d.proc().whiteBalance();
        },
        [](PictureDocument &d) {
            d.deselect();
            d.proc().flip(true);
        },
        [](PictureDocument &d) { d.proc().pasteArea(patternImage(40, 30, true), QPoint(280, 180)); },
        [](PictureDocument &d) {
            d.selectRect(0, 150, 50, 200);
            d.proc().fillAlpha(0);  // alpha switches on with the step
        },
        [](PictureDocument &d) {
            d.selectRect(200, 0, 300, 40);
            d.proc().clear();
        },
    };
    struct Case
    {
        qint64 budget;
        const char *why;
    } cases[] = {{UndoStore::kDefaultBudget, "in memory"}, {64 * 1024, "spilled"}};
    for (const Case &c : cases) {
        PictureDocument doc(c.budget);
        doc.setImage(patternImage(300, 200), false);
        doc.setBackground(QColor(9, 8, 7));
        // states[k] is the state after k operations; states[0] is the loaded picture.
        std::vector<DocState> states{stateOf(doc)};
        for (const auto &op : ops) {
            op(doc);
            states.push_back(stateOf(doc));
        }
        ASSERT_EQ(doc.undoCount(), int(ops.size())) << c.why;
        if (c.budget < UndoStore::kDefaultBudget)
            EXPECT_GE(doc.spillFiles().size(), 2) << c.why;
        // The undo that leaves i operations applied must give states[i].
        for (int i = int(ops.size()) - 1; i >= 0; --i) {
            doc.undo();
            expectState(doc, states[size_t(i)], std::string(c.why) + " undo " + std::to_string(i));
        }
        for (size_t i = 1; i < states.size(); ++i) {
            doc.redo();
            expectState(doc, states[i], std::string(c.why) + " redo " + std::to_string(i));
        }
        // Back three, forward one, then a new operation: the redo steps go.
        for (int i = 0; i < 3; ++i)
            doc.undo();
        doc.redo();
        expectState(doc, states[states.size() - 3], c.why);
        // A new step on top of a redo position must discard the redo steps.
        ops[1](doc);
        EXPECT_FALSE(doc.canRedo()) << c.why;
        doc.undo();
        expectState(doc, states[states.size() - 3], std::string(c.why) + " after a new step");
    }
}

// A change of the picture that saves no step (a bare flip) after a selection-limited step: undoing
// gives the whole picture as that step found it, as a whole step would, and redo the flipped one.
TEST(Document, RegionStepFollowedByAChangeWithoutAStepStillUndoesWhole)
{
    // At 120 x 80 x 4 = 38,400 bytes, the 1024-byte budget forces the step to disk; the default
    // budget keeps it in memory.
    for (const qint64 budget : {UndoStore::kDefaultBudget, qint64(1024)}) {
        PictureDocument doc(budget);
        doc.setImage(patternImage(120, 80), false);
        const QImage before = doc.image();
        doc.selectRect(5, 5, 40, 30);
        doc.proc().intensity(30);
        // Processing through layerProc saves no step, so the flip rides on the region step saved
        // before it.
        doc.layerProc(0).flip(false);
        const QImage flippedAfter = doc.image();
        // Undo must restore the whole picture, flip included, not only the selected part.
        doc.undo();
        EXPECT_EQ(firstDifference(doc.image(), before), std::string()) << budget;
        doc.redo();
        EXPECT_EQ(firstDifference(doc.image(), flippedAfter), std::string()) << budget;
        doc.undo();
        EXPECT_EQ(firstDifference(doc.image(), before), std::string()) << budget;
    }
}

// Spill files stay within the disk cap: the oldest steps are dropped, the newest come back whole.
TEST(UndoStoreCap, OldestStepsAreDroppedPastTheDiskCap)
{
    const QStringList before = documentSpillFiles();
    // Noise does not compress: each step's file is a little over 256 KiB.
    auto noise = [](int seed) {
        // 256 x 256 x 4 = 262,144 bytes of random pixels, which barely compress.
        QImage img(256, 256, QImage::Format_ARGB32);
        QRandomGenerator rng{quint32(seed)};
        for (int y = 0; y < img.height(); ++y)
            rng.fillRange(reinterpret_cast<quint32 *>(img.scanLine(y)), img.width());
        return img;
    };
    {
        // The first argument is the memory budget and the second the disk cap. Files a little over
        // 256 KiB mean two fit under 700 KiB and a third does not.
        UndoStore store(0, 700 * 1024);  // nothing stays in memory; about two files fit
        std::vector<QImage> pushed;
        for (int i = 0; i < 8; ++i) {
            Snapshot s;
            s.layers.resize(1);
            s.layers[0].bitmap = noise(i);
            s.caption = QString::number(i);
            pushed.push_back(s.layers[0].bitmap);
            store.push(std::move(s));
        }
        // Sizes and counts are read only once pending writes have finished.
        store.waitForWrites();
        EXPECT_LE(store.spillBytes(), 700 * 1024);
        EXPECT_GT(store.spillBytes(), 256 * 1024);
        EXPECT_LT(store.count(), 8);
        EXPECT_GE(store.count(), 2);
        // With no memory budget, every step still held is on disk.
        EXPECT_EQ(store.spillFiles().size(), store.count());
        // Steps are popped newest first, so the captions count down from 7; the steps the cap
        // dropped were the oldest.
        for (int i = 7; !store.isEmpty(); --i) {
            EXPECT_EQ(store.topCaption(), QString::number(i));
            const Snapshot s = store.pop();
            EXPECT_EQ(firstDifference(s.layers[0].bitmap, pushed[size_t(i)]), std::string()) << i;
        }
    }
    EXPECT_EQ(documentSpillFiles(), before);
}

TEST(Document, BareLayerProcessingSavesNoStep)
{
    PictureDocument doc;
    doc.setImage(patternImage(4, 2), false);
    // addLayer returns the index of the new layer.
    const int layer = doc.addLayer(patternImage(3, 3, true), true, QPoint(1, 0));
    doc.layerProc(layer).rotate90(false);
    doc.layerProc(0).flip(true);
    EXPECT_FALSE(doc.canUndo());
    EXPECT_EQ(doc.layer(layer).displaySize, QSize(3, 3));
    // The shadow grows the layer's bitmap from 3 x 3 to 4 x 3, and the layer's position moves from
    // (1, 0) to (0, 0).
    doc.layerProc(layer).softShadow(0, -1, 0, 100, Qt::black);
    EXPECT_EQ(doc.layer(layer).position, QPoint(0, 0));  // moved left by the grown canvas
    EXPECT_EQ(doc.layer(layer).bitmap.size(), QSize(4, 3));
}

TEST(Document, LayersMergeSourceOverClippedToThePicture)
{
    PictureDocument doc;
    QImage base(4, 4, QImage::Format_ARGB32);
    base.fill(qRgb(0, 0, 255));
    doc.setImage(base, false);
    QImage top(2, 2, QImage::Format_ARGB32);
    top.fill(qRgba(255, 0, 0, 255));
    top.setPixel(0, 0, qRgba(255, 0, 0, 0));
    // At (3, 3) only the layer's transparent top-left pixel falls inside the 4 x 4 picture.
    doc.addLayer(top, true, QPoint(3, 3));  // three of its pixels lie outside
    EXPECT_EQ(doc.currentLayer(), 1);
    doc.mergeLayers01();
    EXPECT_EQ(doc.layerCount(), 1);
    EXPECT_EQ(doc.width(), 4);
    // The merge keeps the picture's own size; the one pixel that landed is transparent, so the
    // blue stays.
    EXPECT_EQ(doc.image().pixel(3, 3), qRgb(0, 0, 255));  // the transparent corner shows the picture

    doc.addLayer(top, true, QPoint(0, 0));
    doc.addLayer(top, false, QPoint(2, 0));
    // Index 2 is the layer added at (2, 0); removing it leaves the picture and the layer at the
    // origin.
    doc.setCurrentLayer(2);
    doc.removeCurrentLayer();
    EXPECT_EQ(doc.layerCount(), 2);
    doc.mergeAll();
    // (1, 1) takes the layer's opaque red; (0, 0) shows the blue through the layer's transparent
    // corner.
    EXPECT_EQ(doc.image().pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(doc.image().pixel(0, 0), qRgb(0, 0, 255));
}

TEST(Document, CropClearAndCutFollowTheSelection)
{
    PictureDocument doc;
    doc.setImage(patternImage(6, 5), false);
    doc.setBackground(QColor(1, 2, 3));
    const QImage original = doc.image();
    doc.selection().selectEllipse(QRect(0, 0, 4, 4));
    // The cut has the size of the ellipse's bounding rectangle. Pixels outside the ellipse are
    // transparent in it and keep their colour in the picture, while pixels inside are replaced by
    // the background colour.
    const QImage cut = doc.proc().cut();
    EXPECT_EQ(cut.size(), QSize(4, 4));
    EXPECT_EQ(qAlpha(cut.pixel(0, 0)), 0);  // outside the ellipse: transparent
    EXPECT_EQ(cut.pixel(2, 2), original.pixel(2, 2));
    EXPECT_EQ(doc.image().pixel(2, 2), qRgb(1, 2, 3));
    EXPECT_EQ(doc.image().pixel(0, 0), original.pixel(0, 0));

    // The right and bottom edges are exclusive: (1, 1, 4, 3) gives 3 x 2, the size the crop must
    // produce.
    doc.selectRect(1, 1, 4, 3);
    doc.proc().crop();
    EXPECT_EQ(doc.image().size(), QSize(3, 2));
    // After the crop the selection moves to the new origin.
    EXPECT_EQ(doc.selection().boundingRect(), QRect(0, 0, 3, 2));
    doc.undo();
    EXPECT_EQ(doc.image().size(), QSize(6, 5));
}

TEST(Document, LoadSetsBothDpiPairsAndResampleIntoAnotherDocument)
{
    const QString path = qzl::test::freshDir() + QStringLiteral("/p.png");
    Picture p;
    p.image = patternImage(20, 10);
    p.io.dpiX = p.io.dpiY = 240;
    writePicture(path, p);
    PictureDocument doc, copy;
    doc.load(path);
    EXPECT_EQ(doc.viewDpiX(), 240);
    EXPECT_EQ(doc.io().dpiY, 240);
    // Resampling into another document saves no step on this one, while resample in place does.
    doc.proc().resampleInto(copy, 10, 5, ResampleFilter::Lanczos3);
    EXPECT_EQ(copy.image().size(), QSize(10, 5));
    EXPECT_FALSE(doc.canUndo());
    doc.proc().resample(5, 3, ResampleFilter::Bicubic);
    EXPECT_EQ(doc.width(), 5);
    EXPECT_TRUE(doc.canUndo());
}

TEST(Document, ProcessorReportsProgressAndKeepsAlphaFlags)
{
    PictureDocument doc;
    doc.setImage(patternImage(10, 10), false);
    doc.setBackground(QColor(0, 0, 255));
    QSignalSpy progress(&doc, &PictureDocument::progress);
    QSignalSpy finished(&doc, &PictureDocument::finished);
    // The rotation reports progress at least twice and ends at 100, emits finished once, and fills
    // the uncovered corners with the background.
    doc.proc().rotate(45);
    ASSERT_GE(progress.count(), 2);
    EXPECT_EQ(progress.last().at(0).toInt(), 100);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(doc.image().pixel(0, 0), qRgb(0, 0, 255));  // an uncovered corner

    doc.selectRect(0, 0, 2, 2);
    // The 2 x 2 selection covers (0, 0) to (1, 1), so (1, 1) turns transparent and (2, 2) stays
    // opaque.
    doc.proc().fillAlpha(0);  // the selection only; alpha switches on
    EXPECT_TRUE(doc.alphaEnabled());
    EXPECT_EQ(qAlpha(doc.image().pixel(1, 1)), 0);
    EXPECT_EQ(qAlpha(doc.image().pixel(2, 2)), 255);
    doc.proc().removeAlpha();  // merged over the background
    EXPECT_FALSE(doc.alphaEnabled());
    EXPECT_EQ(doc.image().pixel(1, 1), qRgb(0, 0, 255));

    doc.deselect();
    const QSize before = doc.image().size();
    // The three new columns are filled with the background. rotate, fillAlpha, removeAlpha and
    // setSize each saved a step, which makes four.
    doc.proc().setSize(before.width() + 3, before.height());
    EXPECT_EQ(doc.image().pixel(before.width() + 1, 5), qRgb(0, 0, 255));
    EXPECT_EQ(doc.undoCount(), 4);
}

TEST(Document, TextBoxKeepsAttributesAndDrawsIntoThePicture)
{
    PictureDocument doc;
    QImage white(120, 40, QImage::Format_ARGB32);
    white.fill(Qt::white);
    doc.setImage(white, false);
    QSignalSpy created(&doc, &PictureDocument::newObject);
    TextBox &box = doc.addTextBox(QRect(5, 5, 110, 30));
    EXPECT_EQ(created.count(), 1);
    TextAttributes a;
    a.fontName = QStringLiteral("Arial");
    a.size = 14;
    a.bold = true;
    a.colour = QColor(200, 0, 0);
    a.alignment = AlignCentre;
    box.setAttributes(a);
    box.insertText(QStringLiteral("Oro"));
    const TextAttributes back = box.attributesAtCaret();
    EXPECT_EQ(back.fontName, QStringLiteral("Arial"));
    EXPECT_EQ(back.size, 14);
    EXPECT_TRUE(back.bold);
    EXPECT_FALSE(back.italic);
    EXPECT_EQ(back.colour, QColor(200, 0, 0));
    EXPECT_EQ(back.alignment, AlignCentre);

    // Committed as the window does: a step that keeps only the box's part of the picture.
    const QImage before = doc.image();
    // The step keeps only the box's area grown by one pixel on each side, and must still undo and
    // redo exactly.
    doc.saveUndo(QStringLiteral("Text input"), doc.textBox()->rect().adjusted(-1, -1, 1, 1));
    doc.drawObjects();
    EXPECT_EQ(doc.textBox(), nullptr);
    int reddish = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 120; ++x)
            if (qRed(doc.image().pixel(x, y)) > 150 && qGreen(doc.image().pixel(x, y)) < 100)
                ++reddish;
    // More than 20 strongly red pixels show the text was drawn into the picture; drawObjects also
    // removes the box.
    EXPECT_GT(reddish, 20);
    const QImage after = doc.image();
    doc.undo();
    EXPECT_EQ(firstDifference(doc.image(), before), std::string());
    doc.redo();
    EXPECT_EQ(firstDifference(doc.image(), after), std::string());
}

TEST(ClipboardCodec, RoundTripAndDamagedPayloads)
{
    const QImage img = patternImage(5, 3, true);
    const QByteArray data = encodeRawImage(img, 300, 150, true);
    const auto back = decodeRawImage(data);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(firstDifference(back->image, img), std::string());
    EXPECT_EQ(back->dpiX, 300);
    EXPECT_EQ(back->dpiY, 150);
    EXPECT_TRUE(back->alphaEnabled);

    // Bytes 6 to 9 set little-endian to 0x7fffffff, the width field as the comment above says.
    QByteArray huge = data;  // width claims 0x7fffffff: refused before allocating
    huge[6] = char(0xff);
    huge[7] = char(0xff);
    huge[8] = char(0xff);
    huge[9] = char(0x7f);
    QByteArray badMagic = data;
    badMagic[0] = 'X';
    // Each of these must be rejected: one byte short, one byte extra, the huge width, a wrong
    // first byte, and a two-byte stub.
    for (const QByteArray &bad : {data.left(data.size() - 1), data + "x", huge, badMagic, QByteArray("QZ")})
        EXPECT_FALSE(decodeRawImage(bad).has_value());

    // Pasting raw data adds a layer; damaged data adds none.
    PictureDocument doc;
    doc.setImage(patternImage(8, 8), false);
    // Success returns the new layer's index; failure returns -1 and adds no layer, so the count
    // stays at 2.
    EXPECT_EQ(doc.addLayerFromRawData(data), 1);
    EXPECT_EQ(firstDifference(doc.layer(1).bitmap, img), std::string());
    EXPECT_EQ(doc.addLayerFromRawData(huge), -1);
    EXPECT_EQ(doc.layerCount(), 2);
}
