// The undo history of a picture document: what a step brings back besides the pixels, spill files
// that are damaged or cannot be written, a long mixed history undone to its start, and the packing
// of the spill files.
#include "base/Folders.h"
#include "base/ResStr.h"
#include "platform/imaging/ImagingStrings.h"
#include "platform/imaging/PictureDocument.h"
#include "platform/imaging/UndoStore.h"
#include "platform/imaging/detail/PixelPack.h"
#include "tests/platform/imaging/ImagingFixtures.h"
#include "tests/support/CgroupLimit.h"
#include "tests/support/NewProcess.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace qzl::imaging;
using qzl::imaging::test::firstDifference;
using qzl::imaging::test::patternImage;

namespace {

// What the operator sees of a document and what a save writes of it.
struct Look
{
    QImage image;
    bool alpha = false;
    int dpiX = 0, dpiY = 0, viewDpiX = 0, viewDpiY = 0;
    int colourMode = 0;
    bool turned = false;
};

Look lookOf(const PictureDocument &doc)
{
    return {doc.image(),    doc.alphaEnabled(), doc.io().dpiX,       doc.io().dpiY,
            doc.viewDpiX(), doc.viewDpiY(),     doc.io().colourMode, doc.io().turned};
}

std::string differenceOf(const PictureDocument &doc, const Look &want)
{
    const Look is = lookOf(doc);
    std::string out = firstDifference(is.image, want.image);
    auto field = [&out](const char *name, int a, int b) {
        if (a != b)
            out += std::string(" ") + name + " " + std::to_string(a) + " vs " + std::to_string(b);
    };
    field("alpha", is.alpha, want.alpha);
    field("dpiX", is.dpiX, want.dpiX);
    field("dpiY", is.dpiY, want.dpiY);
    field("viewDpiX", is.viewDpiX, want.viewDpiX);
    field("viewDpiY", is.viewDpiY, want.viewDpiY);
    field("colourMode", is.colourMode, want.colourMode);
    field("turned", is.turned, want.turned);
    return out;
}

class Undo : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { registerImagingStrings(); }
};

QStringList spillFilesOnDisk()
{
    return QDir(qzl::tempDir()).entryList({QStringLiteral("IMG*.tmp")}, QDir::Files);
}

// A 600 DPI colour picture, as a camera's file is opened.
void openAt600(PictureDocument &doc, int w = 64, int h = 48)
{
    doc.setImage(patternImage(w, h), false);
    doc.setDpi(600, 600);
    doc.io().colourMode = ColourYCbCr;
}

// The commands that change the resolution or the colour mode besides the pixels, done as the image
// window does them.
const std::vector<std::pair<const char *, std::function<void(PictureDocument &)>>> &
resolutionAndModeCommands()
{
    static const std::vector<std::pair<const char *, std::function<void(PictureDocument &)>>> commands = {
        // Image Resize at 50 %: resampled (the step), then the new DPI.
        {"image resize",
         [](PictureDocument &d) {
             d.proc().resample(d.width() / 2, d.height() / 2, ResampleFilter::Bicubic);
             d.setDpi(300, 300);
         }},
        // Gray Level: converted (the step), then the colour mode.
        {"gray level",
         [](PictureDocument &d) {
             d.proc().grey();
             d.io().colourMode = ColourGrey;
         }},
        // Rotate Clockwise: the file's orientation no longer applies.
        {"rotate", [](PictureDocument &d) { d.proc().rotate90(false); }},
        // Crop Selection keeps the DPI but changes the size.
        {"crop",
         [](PictureDocument &d) {
             d.selectRect(3, 2, 40, 30);
             d.proc().crop();
         }},
    };
    return commands;
}

} // namespace

// Undo of a command gives back the resolution, the colour mode and the orientation that went with the
// pixels, and redo the command's own; in memory and from spill files alike. The selection is the
// step's, and a new step drops the redo history.
TEST_F(Undo, BringsBackResolutionColourModeAndOrientationWithThePixels)
{
    for (const qint64 budget : {UndoStore::kDefaultBudget, qint64(1024)}) {
        for (const auto &[name, command] : resolutionAndModeCommands()) {
            const std::string where = std::string(name) + (budget < 4096 ? ", spilled" : ", in memory");
            PictureDocument doc(budget);
            openAt600(doc);
            doc.proc().intensity(9); // a step below, so the history is not a single step
            const Look before = lookOf(doc);
            command(doc);
            const Look after = lookOf(doc);
            ASSERT_NE(differenceOf(doc, before), std::string()) << where;

            doc.undo();
            EXPECT_EQ(differenceOf(doc, before), std::string()) << where;
            doc.redo();
            EXPECT_EQ(differenceOf(doc, after), std::string()) << where;
            doc.undo();
            EXPECT_EQ(differenceOf(doc, before), std::string()) << where;
        }
    }

    // The selection is the one the step found; a new step drops the redo history.
    PictureDocument doc;
    openAt600(doc);
    doc.proc().intensity(50);
    doc.selectRect(1, 1, 3, 3);
    doc.undo();
    EXPECT_TRUE(doc.selection().isEmpty());
    ASSERT_TRUE(doc.canRedo());
    doc.saveUndo(QStringLiteral("Merge layers"));
    EXPECT_FALSE(doc.canRedo());
    EXPECT_EQ(doc.undoCaption(), QStringLiteral("Merge layers"));
}

// A spill file damaged on the disk is never applied: the undo that needs it fails with a message, the
// picture and the redo history stay, and the steps older than the damaged one are dropped (each
// region step is only part of a picture the next older step must give back).
TEST_F(Undo, DamagedSpillFileIsRefusedAndTheOlderStepsAreDropped)
{
    // Where the damage lies, as a fraction of the file (head, description, slice table, compressed
    // pixels early and late) or at its end.
    struct Damage
    {
        const char *what;
        std::function<void(QByteArray &)> apply;
    };
    auto flipAt = [](double share, int bit) {
        return [share, bit](QByteArray &b) {
            const qsizetype at = std::min(b.size() - 1, qsizetype(double(b.size()) * share));
            b[at] = char(b[at] ^ (1 << bit));
        };
    };
    const std::vector<Damage> damages = {
        {"magic number", flipAt(0, 0)},
        {"description", flipAt(0.002, 3)},
        {"slice table", flipAt(0.006, 1)},
        {"pixels, early", flipAt(0.3, 5)},
        {"pixels, middle", flipAt(0.55, 0)},
        {"pixels, late", flipAt(0.9, 7)},
        {"last byte", flipAt(1, 2)},
        {"cut short", [](QByteArray &b) { b.chop(b.size() / 3); }},
        {"longer", [](QByteArray &b) { b.append("xyz"); }},
    };
    for (const Damage &damage : damages) {
        // 200 x 150 noise-free pattern: about 117 KiB a step; a 1 KiB budget spills every older step.
        PictureDocument doc(1024);
        openAt600(doc, 200, 150);
        std::vector<Look> looks{lookOf(doc)};
        for (int i = 0; i < 4; ++i) {
            i % 2 ? doc.proc().flip(true) : doc.proc().intensity(7);
            looks.push_back(lookOf(doc));
        }
        doc.undo(); // one step into the redo history
        doc.waitForUndoFiles();
        const QStringList files = doc.spillFiles();
        // The undo store's files come first, oldest first: the newest undo step's is read back first.
        ASSERT_EQ(doc.undoCount(), 3);
        ASSERT_EQ(files.size(), 4) << damage.what;
        const QString target = files.at(2);
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << damage.what;
        QByteArray bytes = f.readAll();
        damage.apply(bytes);
        f.resize(0);
        f.seek(0);
        f.write(bytes);
        f.close();

        try {
            doc.undo();
            ADD_FAILURE() << damage.what << ": a damaged step was applied";
        } catch (const ImagingError &e) {
            EXPECT_EQ(e.message(),
                      QStringLiteral("The undo file \"%1\" is damaged.\nThe older undo steps are dropped.")
                          .arg(target))
                << damage.what;
        }
        EXPECT_EQ(differenceOf(doc, looks[3]), std::string()) << damage.what;
        EXPECT_FALSE(doc.canUndo()) << damage.what;
        ASSERT_TRUE(doc.canRedo()) << damage.what;
        doc.redo();
        EXPECT_EQ(differenceOf(doc, looks[4]), std::string()) << damage.what;
    }
}

namespace {

// While it lives, no file of this process grows past `bytes`: a write beyond fails (EFBIG) as it does
// in a full folder.
class FullDisk
{
public:
    explicit FullDisk(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = m_old;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    ~FullDisk()
    {
        setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_handler);
    }
    FullDisk(const FullDisk &) = delete;
    FullDisk &operator=(const FullDisk &) = delete;

private:
    rlimit m_old{};
    void (*m_handler)(int) = SIG_DFL;
};

} // namespace

// Spill files that cannot be written while undoing and redoing (the temporary folder full): each undo
// or redo either happens whole or fails with a message and changes nothing (the picture, both
// histories); once there is room again every state comes back exactly.
TEST_F(Undo, FullTemporaryFolderLeavesPictureAndBothHistoriesAsTheyWere)
{
    const QStringList leftoversBefore = spillFilesOnDisk();
    {
        PictureDocument doc(1024);
        openAt600(doc, 120, 80);
        std::vector<Look> looks{lookOf(doc)};
        const std::vector<std::function<void(PictureDocument &)>> ops = {
            [](PictureDocument &d) { d.proc().intensity(9); },
            [](PictureDocument &d) {
                d.selectRect(10, 10, 70, 50);
                d.proc().contrast(40); // a region step
            },
            [](PictureDocument &d) {
                d.deselect();
                d.proc().flip(true);
            },
            [](PictureDocument &d) {
                d.selectRect(20, 5, 90, 60);
                d.proc().whiteBalance();
                d.layerProc(0).flip(false); // a change without a step over a region step
            },
            [](PictureDocument &d) {
                d.deselect();
                d.proc().resample(90, 60, ResampleFilter::Bicubic);
                d.setDpi(450, 450);
            },
        };
        for (const auto &op : ops) {
            op(doc);
            looks.push_back(lookOf(doc));
        }
        doc.waitForUndoFiles();

        // One undo or redo: made whole, or refused with a message and nothing changed.
        int at = int(ops.size());
        int failures = 0;
        auto attempt = [&](bool back) {
            const int undos = doc.undoCount(), redos = doc.redoCount();
            try {
                back ? doc.undo() : doc.redo();
                at += back ? -1 : 1;
                EXPECT_EQ(differenceOf(doc, looks[size_t(at)]), std::string()) << "at " << at;
                EXPECT_EQ(doc.undoCount(), undos + (back ? -1 : 1));
                EXPECT_EQ(doc.redoCount(), redos + (back ? 1 : -1));
            } catch (const ImagingError &e) {
                ++failures;
                // The message names the file and the system's reason.
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot write the undo file \""))
                            && e.message().endsWith(QStringLiteral("\": ") + QString::fromLocal8Bit(std::strerror(EFBIG))))
                    << e.message().toStdString();
                EXPECT_EQ(differenceOf(doc, looks[size_t(at)]), std::string()) << "refused at " << at;
                EXPECT_EQ(doc.undoCount(), undos) << "refused at " << at;
                EXPECT_EQ(doc.redoCount(), redos) << "refused at " << at;
            }
        };
        {
            const FullDisk full(1);
            for (int i = 0; i < 12; ++i)
                attempt(i < 8 ? doc.canUndo() : !doc.canRedo());
            EXPECT_GE(failures, 1); // the spill files were needed and could not be written
            // Writes still running on the workers end while the folder is full. A write that failed after
            // its undo or redo had returned is told later, once by the store that started it: the undo
            // store and the redo store at most once each, and then never again.
            int late = 0;
            for (;;) {
                try {
                    doc.waitForUndoFiles();
                    break;
                } catch (const ImagingError &e) {
                    ++late;
                    EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot write the undo file \"")))
                        << e.message().toStdString();
                    ASSERT_LE(late, 2) << "a store told the same failure twice";
                }
            }
            EXPECT_EQ(differenceOf(doc, looks[size_t(at)]), std::string()) << "after the late failures at " << at;
        }
        // Room again, nothing written in the full folder left to tell: to the start and to the end, every
        // state exactly as it was.
        failures = 0;
        for (int tries = 0; doc.canUndo() && tries < 20; ++tries)
            attempt(true);
        EXPECT_EQ(at, 0);
        for (int tries = 0; doc.canRedo() && tries < 20; ++tries)
            attempt(false);
        EXPECT_EQ(at, int(ops.size()));
        EXPECT_EQ(failures, 0);
        for (int tries = 0; doc.canUndo() && tries < 20; ++tries)
            attempt(true);
        EXPECT_FALSE(doc.canUndo());
    }
    EXPECT_EQ(spillFilesOnDisk(), leftoversBefore);
}

// Fifty steps mixing resizes, rotations, grey levels, selection-limited and whole-picture operations
// and steps without an operation, most of them spilled, undone to the start: the original pixels,
// size, resolution and colour mode; then redone to the end.
TEST_F(Undo, FiftyMixedStepsUndoneGiveTheOriginalBack)
{
    PictureDocument doc(256 * 1024);
    openAt600(doc, 240, 160);
    const std::vector<std::function<void(PictureDocument &, int)>> kinds = {
        [](PictureDocument &d, int i) {
            const int w = std::max(8, d.width() * (i % 2 ? 3 : 5) / 4);
            const int h = std::max(8, d.height() * (i % 2 ? 3 : 5) / 4);
            d.proc().resample(std::min(w, 400), std::min(h, 400), ResampleFilter::Triangle);
            d.setDpi(100 + i, 100 + i);
        },
        [](PictureDocument &d, int i) { d.proc().rotate90(i % 2); },
        [](PictureDocument &d, int) {
            d.proc().grey();
            d.io().colourMode = ColourGrey;
        },
        [](PictureDocument &d, int i) {
            d.selectRect(i % 7, i % 5, d.width() / 2 + i % 7, d.height() / 2);
            d.proc().contrast(10 + i);
            d.deselect();
        },
        [](PictureDocument &d, int i) { d.proc().intensity(i % 2 ? 12 : -12); },
        [](PictureDocument &d, int i) { d.proc().flip(i % 2); },
        [](PictureDocument &d, int) {
            d.saveUndo(QStringLiteral("Merge layers"));
            d.io().colourMode = ColourYCbCr;
        },
    };
    std::vector<Look> looks{lookOf(doc)};
    for (int i = 0; i < 50; ++i) {
        kinds[size_t(i * 5 % int(kinds.size()))](doc, i);
        looks.push_back(lookOf(doc));
    }
    ASSERT_EQ(doc.undoCount(), 50);
    EXPECT_GE(doc.spillFiles().size(), 10);
    for (int i = 49; i >= 0; --i) {
        doc.undo();
        ASSERT_EQ(differenceOf(doc, looks[size_t(i)]), std::string()) << "undo to " << i;
    }
    EXPECT_FALSE(doc.canUndo());
    for (int i = 1; i <= 50; ++i) {
        doc.redo();
        ASSERT_EQ(differenceOf(doc, looks[size_t(i)]), std::string()) << "redo to " << i;
    }
}

// The packing of the spill files gives back every byte of any memory: pictures, masks and noise, of
// any length (a last group part full, a last word part full).
TEST(SpillPacking, EveryKindOfMemoryComesBackByteForByte)
{
    using namespace qzl::imaging::detail;
    QRandomGenerator rng(38);
    const QImage photo = patternImage(1100, 1000);  // 4.2 MiB: one full slice and some
    struct Kind
    {
        const char *what;
        std::function<uint8_t(size_t)> byte;
    };
    const std::vector<Kind> kinds = {
        {"zeros", [](size_t) { return uint8_t(0); }},
        // Opaque pixels: the alpha lane never changes.
        {"picture", [&](size_t i) { return photo.constBits()[i % size_t(photo.sizeInBytes())]; }},
        // Differences of every size, both signs, in every lane: widths up to 8 bits.
        {"noise", [&](size_t) { return uint8_t(rng.generate()); }},
        {"steps of 255", [](size_t i) { return uint8_t(i % 2 ? 0 : 255); }},
        // A mask: long runs of two values.
        {"mask", [](size_t i) { return uint8_t((i / 1000) % 2 ? 255 : 0); }},
    };
    for (const Kind &kind : kinds)
        for (size_t size : {size_t(0), size_t(1), size_t(3), size_t(4), size_t(5), size_t(63), size_t(64),
                            size_t(65), size_t(64 << 10) + 7}) {
            std::vector<uint8_t> data(size);
            for (size_t i = 0; i < size; ++i)
                data[i] = kind.byte(i);
            std::vector<uint8_t> packed(pixelPackBound(size));
            const size_t n = packPixels(data.data(), size, packed.data());
            ASSERT_LE(n, packed.size()) << kind.what << " " << size;
            std::vector<uint8_t> back(size, 0xa5);
            ASSERT_TRUE(unpackPixels(packed.data(), n, back.data(), size)) << kind.what << " " << size;
            EXPECT_TRUE(back == data) << kind.what << " " << size;
        }
    // What the packing is for: an opaque picture takes well under its size, nothing constant takes
    // more than a sixteenth of it.
    std::vector<uint8_t> packed(pixelPackBound(size_t(photo.sizeInBytes())));
    EXPECT_LT(packPixels(photo.constBits(), size_t(photo.sizeInBytes()), packed.data()),
              size_t(photo.sizeInBytes()) * 3 / 4);
    const std::vector<uint8_t> grey(1 << 20, 0x80);
    EXPECT_LT(packPixels(grey.data(), grey.size(), packed.data()), grey.size() / 16);
}

// Packed bytes that are not the packed form of the size asked for are refused, not read past or
// into: cut short, longer, a lane width over 8 bits, another size.
TEST(SpillPacking, PackedBytesThatDoNotFitAreRefused)
{
    using namespace qzl::imaging::detail;
    const QImage photo = patternImage(50, 40);
    const auto *data = photo.constBits();
    const size_t size = size_t(photo.sizeInBytes());
    std::vector<uint8_t> packed(pixelPackBound(size));
    const size_t n = packPixels(data, size, packed.data());
    packed.resize(n);
    std::vector<uint8_t> back(size + 64);
    ASSERT_TRUE(unpackPixels(packed.data(), n, back.data(), size));
    EXPECT_FALSE(unpackPixels(packed.data(), n - 1, back.data(), size));
    EXPECT_FALSE(unpackPixels(packed.data(), 1, back.data(), size));
    std::vector<uint8_t> longer = packed;
    longer.push_back(0);
    EXPECT_FALSE(unpackPixels(longer.data(), longer.size(), back.data(), size));
    std::vector<uint8_t> wide = packed;
    wide[0] = uint8_t(0x09 | (wide[0] & 0xf0));  // lane 0 of the first group 9 bits wide
    EXPECT_FALSE(unpackPixels(wide.data(), wide.size(), back.data(), size));
    EXPECT_FALSE(unpackPixels(packed.data(), n, back.data(), size - 64));
    EXPECT_FALSE(unpackPixels(packed.data(), n, back.data(), size + 64));
}

// A spill file of several slices that fails partway (the folder full after its first slices) is
// reported once, its step stays whole in memory and its file goes; with room again the store writes
// and reads back as before.
TEST_F(Undo, SpillFileFailingPartwayKeepsItsStepInMemory)
{
    const QStringList before = spillFilesOnDisk();
    // Noise packs to a little over its size: 4.2 MiB, two slices.
    QImage noise(1100, 1000, QImage::Format_ARGB32);
    QRandomGenerator rng(9);
    for (int y = 0; y < noise.height(); ++y)
        rng.fillRange(reinterpret_cast<quint32 *>(noise.scanLine(y)), noise.width());
    {
        UndoStore store(0);  // nothing stays in memory
        Snapshot s;
        s.layers.resize(1);
        s.layers[0].bitmap = noise;
        {
            const FullDisk full(4430000);  // the first slice (4.33 MB packed) goes, the second does not
            store.push(s);
            try {
                store.waitForWrites();
                ADD_FAILURE() << "the failed write was not told";
            } catch (const ImagingError &e) {
                EXPECT_TRUE(e.message().startsWith(QStringLiteral("Cannot write the undo file \"")))
                    << e.message().toStdString();
            }
            EXPECT_NO_THROW(store.waitForWrites());  // told once
        }
        EXPECT_EQ(spillFilesOnDisk(), before);
        ASSERT_EQ(store.count(), 1);
        EXPECT_EQ(firstDifference(store.top().layers[0].bitmap, noise), std::string());

        Snapshot t;
        t.layers.resize(1);
        t.layers[0].bitmap = noise.mirrored(true, false);
        store.push(t);
        store.waitForWrites();
        EXPECT_EQ(store.spillFiles().size(), 2);
        EXPECT_EQ(firstDifference(store.pop().layers[0].bitmap, t.layers[0].bitmap), std::string());
        EXPECT_EQ(firstDifference(store.pop().layers[0].bitmap, noise), std::string());
    }
    EXPECT_EQ(spillFilesOnDisk(), before);
}

// An undo whose step must be read back from its spill file, with no room for its picture under a memory
// cgroup's limit, is refused in the words a change uses, and the picture and both histories stay as they
// were: the step is not taken for damaged (which would drop it and every older one), and once there is
// room the same undo goes through. Root's, in a process of its own (which the system ends where the
// store takes the memory) in a memory cgroup of its own that holds only what is taken after it moved in.
TEST_F(Undo, AStepWithoutRoomToBeReadBackIsRefusedInWordsAndKept)
{
    if (!qzl::test::inNewProcess(120000, [](qint64 pid) {
            qzl::test::CgroupLimit::removeLeftOf("memory", QStringLiteral("memory"), pid);
        }))
        return;
    if (::geteuid() != 0)
        GTEST_SKIP() << "a memory cgroup of its own needs root";
    PictureDocument doc(1024);  // every step goes to its spill file
    openAt600(doc, 3000, 2000); // 24 MB
    const Look original = lookOf(doc);
    doc.proc().intensity(9);
    doc.waitForUndoFiles();
    const Look changed = lookOf(doc);
    {
        const QByteArray limit = QByteArray::number(16 << 20);
        const qzl::test::CgroupLimit cgroup("memory", QStringLiteral("memory"),
                                            {{"memory.limit_in_bytes", "memory.max", limit},
                                             {"memory.memsw.limit_in_bytes", QString(), limit, false},
                                             {QString(), "memory.swap.max", "0", false}});
        if (!cgroup.whyNot().isEmpty())
            GTEST_SKIP() << cgroup.whyNot().toStdString();
        try {
            doc.undo();
            ADD_FAILURE() << "undone";
        } catch (const ImagingError &e) {
            EXPECT_EQ(e.reason(), ImagingError::OutOfMemory);
            EXPECT_EQ(e.message(), qzl::resStr(IdsNoMemoryForOperation));
        }
        EXPECT_EQ(differenceOf(doc, changed), std::string());
        EXPECT_EQ(doc.undoCount(), 1);
        EXPECT_EQ(doc.redoCount(), 0);
    }
    doc.undo();
    EXPECT_EQ(differenceOf(doc, original), std::string());
}
