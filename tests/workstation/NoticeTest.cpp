/*
 * Tests the notice thread's pacing, shutdown and error handling on a virtual clock instead of real
 * timers: the clock's scheduler is handed to TMessageThread, and its passes run only when a test
 * calls advance(). Each presenter records what would be shown and keeps the close callback, so the
 * test decides when the operator closes a box.
 */
#include "workstation/ThreadMessage.h"

#include "base/Guard.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

namespace {
// A virtual clock: scheduled passes run when the test advances time.
struct VirtualClock
{
    int now = 0;
    // Each entry is a due time in virtual milliseconds and its pass; the list is unordered, and
    // advance() picks the earliest.
    std::vector<std::pair<int, std::function<void()>>> pending;
    TMessageThread::Scheduler scheduler()
    {
        return [this](int ms, std::function<void()> fn) { pending.emplace_back(now + ms, std::move(fn)); };
    }
    void advance(int ms)
    {
        // Runs due passes earliest first, moving now to each one's time, so a pass scheduled by
        // another is timed from there and also runs in this call if it falls inside the window.
        const int until = now + ms;
        for (;;) {
            auto it = std::min_element(pending.begin(), pending.end(),
                                       [](auto &a, auto &b) { return a.first < b.first; });
            if (it == pending.end() || it->first > until)
                break;
            now = it->first;
            // Moved out and erased before the call, since the pass may schedule another and
            // emplace_back could invalidate the iterator.
            auto fn = std::move(it->second);
            pending.erase(it);
            fn();
        }
        // Later schedules count from the window's end even when no pass ran exactly then.
        now = until;
    }
};
}  // namespace

TEST(Notices, ShownOneAtATimeEachAtLeastASecondAfterThePreviousClosed)
{
    VirtualClock clock;
    struct Shown { QString text; int at; std::function<void()> close; };
    std::vector<Shown> shown;
    TMessageThread thread(nullptr, [&](const MessageQueueElementType &e, std::function<void()> closed) {
        shown.push_back({e.Text, clock.now, std::move(closed)});
    }, clock.scheduler());
    clock.advance(0);  // the first pass finds nothing
    std::thread producer([&] {
        for (int i = 1; i <= 3; ++i)
            thread.AddMessage({QStringLiteral("n%1").arg(i), QStringLiteral("Camera"), 48, true});
    });
    producer.join();
    clock.advance(1000);
    ASSERT_EQ(shown.size(), 1u);
    clock.advance(5000);  // the box is still open: nothing else appears
    ASSERT_EQ(shown.size(), 1u);
    shown[0].close();
    // Closed at virtual 6000: nothing by 6999, n2 at exactly 7000.
    clock.advance(999);
    ASSERT_EQ(shown.size(), 1u);
    clock.advance(1);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].text, "n2");
    shown[1].close();
    clock.advance(1000);
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].text, "n3");
    // n2 was closed at the moment it was shown, so n3 follows exactly 1000 later.
    EXPECT_EQ(shown[2].at - shown[1].at, 1000);
    shown[2].close();
}

TEST(Notices, DestructionWaitsForTheOpenBoxAndDropsLeftovers)
{
    VirtualClock clock;
    std::function<void()> close;
    int shownCount = 0;
    auto thread = std::make_unique<TMessageThread>(nullptr, [&](const MessageQueueElementType &, std::function<void()> c) {
        ++shownCount;
        close = std::move(c);
    }, clock.scheduler());
    thread->AddMessage({QStringLiteral("a"), QString(), 48, false});
    thread->AddMessage({QStringLiteral("b"), QString(), 48, false});
    clock.advance(0);
    ASSERT_EQ(shownCount, 1);
    bool closedByOperator = false;
    // This timer runs on real time, not the virtual clock; it can only fire if the destructor
    // keeps the event loop turning while it waits.
    QTimer::singleShot(30, [&] { closedByOperator = true; close(); });
    thread.reset();  // returns only after the box was closed, with events flowing meanwhile
    EXPECT_TRUE(closedByOperator);
    EXPECT_EQ(shownCount, 1);
}

TEST(Notices, ExceptionsEndTheLoopAbortSilently)
{
    for (bool abortKind : {true, false}) {
        VirtualClock clock;
        QStringList log, boxes;
        // Boxes are captured instead of shown; the old presenter is restored after the passes.
        auto oldPresenter = qzl::setErrorPresenter([&](const QString &m) { boxes << m; });
        TMessageThread thread(nullptr, [&](const MessageQueueElementType &, std::function<void()>) {
            if (abortKind)
                throw EAbort();
            throw std::runtime_error("no display");
        }, clock.scheduler());
        thread.SetLog([&](const QString &l) { log << l; });
        thread.AddMessage({QStringLiteral("a"), QString(), 48, false});
        thread.AddMessage({QStringLiteral("b"), QString(), 48, false});
        clock.advance(5000);
        qzl::setErrorPresenter(oldPresenter);
        EXPECT_TRUE(thread.Finished());
        EXPECT_EQ(thread.QueueCount(), 1);  // no further pass
        // EAbort ends the loop without a word; any other exception is logged with an "Exception:"
        // prefix and shown with its message.
        if (abortKind) {
            EXPECT_TRUE(log.isEmpty());
            EXPECT_TRUE(boxes.isEmpty());
        } else {
            EXPECT_EQ(log, QStringList{"Exception:no display"});
            EXPECT_EQ(boxes, QStringList{"no display"});
        }
    }
}
