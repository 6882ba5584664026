#pragma once
// Undo and redo stores. A step is a snapshot of the pixels, alpha, layers and selection with an
// optional caption, and of what goes with the pixels (resolutions, colour mode, turned or not); never
// of the rest of the file parameters (EXIF data, thumbnail, texts). A region step keeps only a
// rectangle of the picture (layer 0): the operation changed nothing else of it. A store keeps at most
// 99 steps (the oldest are dropped). The newest steps stay in memory within the memory budget; older
// ones are written packed (a fast lossless packing of pixels, in slices on several cores) to
// "IMG*.tmp" files created exclusively in the temporary folder, on a worker thread (on the caller's
// own when a few files are being written already), and deleted with their step; a step stays in
// memory until its file is complete. The files of a store stay within a disk cap: past it the oldest
// steps are dropped. Each file carries checksums; a file that fails them (or cannot be
// read) is never applied: its step and every older one are dropped and ImagingError says so.
//
// A push either keeps the new step or throws and leaves the store as it was, so that a caller moving a
// step from one store to another loses nothing when the second store cannot take it (a spill file
// that cannot be written, say).
#include "platform/imaging/Picture.h"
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

// What goes with the pixels of a step besides them.
struct PictureTraits
{
    int dpiX = 72;  // the file's resolution
    int dpiY = 72;
    int viewDpiX = 72;  // the view's
    int viewDpiY = 72;
    int colourMode = ColourYCbCr;  // the JPEG writer's coding
    bool turned = false;  // turned or mirrored since it was read

    bool operator==(const PictureTraits &) const = default;
};

struct Snapshot
{
    std::vector<Layer> layers;
    int currentLayer = 0;
    Selection selection;
    QString caption;
    PictureTraits traits;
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

    // Adds a step. Throws ImagingError (the store as it was) when a spill file, of this step or of an
    // earlier one, could not be created or written.
    void push(Snapshot snapshot);
    // The newest step, left in the store. When its spill file is damaged or unreadable, the store drops
    // it with every older step and throws ImagingError.
    Snapshot top();
    // Removes the newest step.
    void dropTop() noexcept;
    // The newest step replaced by another; throws as push() does, with the store as it was.
    void replaceTop(Snapshot snapshot);
    // top() and dropTop().
    Snapshot pop();
    bool isEmpty() const { return m_steps.empty(); }
    int count() const { return int(m_steps.size()); }
    QString topCaption() const;
    bool topIsRegion() const;
    void clear();

    // Paths of the spill files in use (for checks).
    QStringList spillFiles() const;
    // Waits for the spill files being written (and applies the disk cap to them); throws ImagingError
    // when one could not be written (its step stays in memory).
    void waitForWrites();
    // Bytes of the spill files written so far.
    qint64 spillBytes() const { return m_onDisk; }

private:
    struct Step;
    // Starts writing the oldest step still in memory on a worker thread; false when none is left.
    bool spillOldest();
    // Lets go of the memory of steps whose files are written (all of them with `wait`); a write that
    // failed leaves its step in memory and its message in m_failure for the next push to report.
    void reap(bool wait = false);
    // Throws the message of a failed write, once.
    void throwFailure();
    void retire(std::unique_ptr<Step> step);
    // Removes the newest step (pushed last) again.
    void dropNewest() noexcept;
    // Drops the oldest steps while the spill files are over the cap.
    void keepWithinDiskCap();
    std::deque<std::unique_ptr<Step>> m_steps;
    std::vector<std::unique_ptr<Step>> m_retired;  // dropped steps whose files are still being written
    qint64 m_budget;
    qint64 m_inMemory = 0;
    qint64 m_diskCap;
    qint64 m_onDisk = 0;  // bytes of the files written and not yet dropped
    QString m_failure;    // a write that failed, not yet reported
};

// A picture of the given size in memory kept for reuse: large pictures whose memory was let go
// (the steps of a store, pictures read back) lend it to the next picture of the same size, which is
// then filled without the cost of fresh pages. Small pictures are plain ones.
QImage pooledImage(int width, int height, QImage::Format format);
// A picture that no longer shares its memory with any other: when it does, it becomes a pooled copy.
void ownPixels(QImage &image);
// Lets go of the memory kept for reuse, which counts as taken while it is kept, and gives the memory the
// allocator holds free back to the system: before a picture is refused for want of memory.
void releaseIdlePictureMemory();
// Whether `bytes` of new memory fit in what the process may still take (detail/MemoryRoom.h), the
// memory kept for reuse let go first when they do not. Under a cgroup's memory limit the system does
// not refuse an allocation past it but ends the process, with every window's work: a large picture
// or buffer is asked for only once it fits.
bool memoryFits(qint64 bytes);

// Removes "IMG*.tmp" files that no store of this process uses (leftovers of a crashed run), sparing
// the spill files of open documents.
void purgeSpillLeftovers();

}  // namespace qzl::imaging
