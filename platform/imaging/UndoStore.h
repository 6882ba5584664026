#pragma once
// Undo and redo stores. A step is a snapshot of the pixels, alpha, layers and selection with an
// optional caption; never of the file parameters or the view DPI. A region step keeps only a
// rectangle of the picture (layer 0): the operation changed nothing else of it. A store keeps at most
// 99 steps (the oldest are dropped). The newest steps stay in memory within the memory budget; older
// ones are written zstd-compressed (fast level, in slices on several cores) to "IMG*.tmp" files
// created exclusively in the temporary folder, on a worker thread, and deleted with their step; a
// step stays in memory until its file is complete. The files of a store stay within a disk cap: past
// it the oldest steps are dropped.
#include "platform/imaging/Selection.h"

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <deque>
#include <memory>
#include <vector>

namespace qzl::imaging {

struct Layer
{
    QImage bitmap;  // Format_ARGB32
    bool alphaEnabled = false;
    QPoint position;    // in layer 0's pixels; layer 0 stays at (0, 0)
    QSize displaySize;  // drawn size; layer 0's is its bitmap's
    bool visible = true;
};

struct Snapshot
{
    std::vector<Layer> layers;
    int currentLayer = 0;
    Selection selection;
    QString caption;
    // A region step: `regionPixels` are layer 0's pixels inside `region`, and layer 0's bitmap is left
    // null; restoring puts them back into the picture held at that moment.
    QRect region;
    QImage regionPixels;

    bool isRegion() const { return !region.isEmpty(); }
    qint64 bytes() const;
};

class UndoStore
{
public:
    static constexpr int kLimit = 99;
    static constexpr qint64 kDefaultBudget = 256LL * 1024 * 1024;
    // Spill files of one store: at most this much, and never more than half the free space of the
    // temporary folder.
    static constexpr qint64 kDefaultDiskCap = 2LL * 1024 * 1024 * 1024;

    explicit UndoStore(qint64 memoryBudget = kDefaultBudget, qint64 diskCap = kDefaultDiskCap);
    ~UndoStore();
    UndoStore(const UndoStore &) = delete;
    UndoStore &operator=(const UndoStore &) = delete;

    void push(Snapshot snapshot);
    // The newest step, removed from the store. Throws ImagingError when a spill file is unreadable.
    Snapshot pop();
    bool isEmpty() const { return m_steps.empty(); }
    int count() const { return int(m_steps.size()); }
    QString topCaption() const;
    bool topIsRegion() const;
    void clear();

    // Paths of the spill files in use (for checks).
    QStringList spillFiles() const;
    // Waits for the spill files being written (and applies the disk cap to them).
    void waitForWrites() { reap(true); }
    // Bytes of the spill files written so far.
    qint64 spillBytes() const { return m_onDisk; }

private:
    struct Step;
    // Starts writing the oldest step still in memory on a worker thread; false when none is left.
    bool spillOldest();
    // Lets go of the memory of steps whose files are written (all of them with `wait`); a write that
    // failed leaves its step in memory and raises ImagingError.
    void reap(bool wait = false);
    void retire(std::unique_ptr<Step> step);
    // Drops the oldest steps while the spill files are over the cap.
    void keepWithinDiskCap();
    std::deque<std::unique_ptr<Step>> m_steps;
    std::vector<std::unique_ptr<Step>> m_retired;  // dropped steps whose files are still being written
    qint64 m_budget;
    qint64 m_inMemory = 0;
    qint64 m_diskCap;
    qint64 m_onDisk = 0;  // bytes of the files written and not yet dropped
};

// A picture of the given size in memory kept for reuse: large pictures whose memory was let go
// (the steps of a store, pictures read back) lend it to the next picture of the same size, which is
// then filled without the cost of fresh pages. Small pictures are plain ones.
QImage pooledImage(int width, int height, QImage::Format format);
// A picture that no longer shares its memory with any other: when it does, it becomes a pooled copy.
void ownPixels(QImage &image);

// Removes "IMG*.tmp" files that no store of this process uses (leftovers of a crashed run), sparing
// the spill files of open documents.
void purgeSpillLeftovers();

}  // namespace qzl::imaging
