#pragma once
// Qt paints large pictures and long spans (scaling, fills, format conversions) in parts on its global
// thread pool and waits for every part. A part whose thread cannot be started (memory or the thread
// limit run short) is never run, and the painting thread then waits for ever. keepPaintThreads()
// starts all of the pool's threads while they can be had and keeps them for the process, so that
// painting never needs a new one.

namespace qzl::imaging {

// Once per process, with the application object made; later calls do nothing.
void keepPaintThreads();

} // namespace qzl::imaging
