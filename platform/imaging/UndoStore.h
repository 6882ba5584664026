#pragma once
// Undo and redo stores. A step is a snapshot of the pixels, alpha, layers and selection with an
// optional caption; never of the file parameters or the view DPI. A store keeps at most 99 steps
// (the oldest are dropped). Steps beyond the memory budget are written zlib-compressed (fastest level,
// in slices on several cores) to "IMG*.tmp" files created exclusively in the temporary folder, on a
// worker thread, and deleted with their step; a step stays in memory until its file is complete.
#include "platform/imaging/Selection.h"

#include <QPoint>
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

    qint64 bytes() const;
};

class UndoStore
{
public:
    static constexpr int kLimit = 99;
    static constexpr qint64 kDefaultBudget = 256LL * 1024 * 1024;

    explicit UndoStore(qint64 memoryBudget = kDefaultBudget);
    ~UndoStore();
    UndoStore(const UndoStore &) = delete;
    UndoStore &operator=(const UndoStore &) = delete;

    void push(Snapshot snapshot);
    // The newest step, removed from the store. Throws ImagingError when a spill file is unreadable.
    Snapshot pop();
    bool isEmpty() const { return m_steps.empty(); }
    int count() const { return int(m_steps.size()); }
    QString topCaption() const;
    void clear();

    // Paths of the spill files in use (for checks).
    QStringList spillFiles() const;

private:
    struct Step;
    // Starts writing the oldest step still in memory on a worker thread; false when none is left.
    bool spillOldest();
    // Lets go of the memory of steps whose files are written (all of them with `wait`); a write that
    // failed leaves its step in memory and raises ImagingError.
    void reap(bool wait = false);
    void retire(std::unique_ptr<Step> step);
    std::deque<std::unique_ptr<Step>> m_steps;
    std::vector<std::unique_ptr<Step>> m_retired;  // dropped steps whose files are still being written
    qint64 m_budget;
    qint64 m_inMemory = 0;
};

// Removes "IMG*.tmp" files that no store of this process uses (leftovers of a crashed run), sparing
// the spill files of open documents.
void purgeSpillLeftovers();

}  // namespace qzl::imaging
