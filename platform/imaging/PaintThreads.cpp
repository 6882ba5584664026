#include "platform/imaging/PaintThreads.h"

#include "base/DebugLog.h"

#include <QSemaphore>
#include <QThreadPool>

#include <memory>
#include <mutex>

namespace qzl::imaging {

void keepPaintThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QThreadPool *pool = QThreadPool::globalInstance();
        if (!pool)
            return;
        // A thread that stays is never started again: nothing expires.
        pool->setExpiryTimeout(-1);
        const int count = pool->maxThreadCount();
        // Each part holds its thread until all have one, so that the pool starts them all. The state is
        // shared: a part whose thread failed to start keeps its copy and never runs.
        struct Gate
        {
            QSemaphore started, release;
        };
        const auto gate = std::make_shared<Gate>();
        for (int i = 0; i < count; ++i)
            pool->start([gate] {
                gate->started.release();
                gate->release.acquire();
            });
        const bool all = gate->started.tryAcquire(count, 5000);
        gate->release.release(count);
        if (!all)
            debugLog(QStringLiteral("Painting threads: only %1 of %2 could be started")
                         .arg(gate->started.available())
                         .arg(count));
    });
}

} // namespace qzl::imaging
