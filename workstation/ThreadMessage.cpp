/*
 * Shows queued notices one at a time on the owner's thread. Each pass of Execute pops one element
 * under m_lock and hands it to the presenter. The next pass is scheduled kPassMs later, either
 * straight after finding the queue empty or once the presenter reports the notice closed.
 * AddMessage and QueueCount touch the deque only under m_lock, while the flags m_terminated,
 * m_boxOpen and m_finished steer the loop. Terminate followed by WaitFor, as in the destructor,
 * drops what is still queued.
 */
#include "workstation/ThreadMessage.h"

#include "base/Guard.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

TMessageThread::TMessageThread(QObject *parent, Presenter presenter, Scheduler scheduler)
    : QObject(parent), m_presenter(std::move(presenter)), m_scheduler(std::move(scheduler))
{
    if (!m_scheduler) {
        // With no scheduler given, passes run from single-shot timers tied to this object, so a
        // pending pass is not called once the object is destroyed.
        m_scheduler = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
    }
    m_scheduler(0, [this] { Execute(); });
}

TMessageThread::~TMessageThread()
{
    Terminate();
    WaitFor();
}

void TMessageThread::AddMessage(const MessageQueueElementType &element)
{
    std::lock_guard lock(m_lock);
    m_queue.push_back({element.Text, element.Caption, element.Flags, false});
}

int TMessageThread::QueueCount() const
{
    std::lock_guard lock(m_lock);
    return int(m_queue.size());
}

void TMessageThread::Terminate()
{
    m_terminated = true;
}

void TMessageThread::WaitFor()
{
    // Only an open notice holds the loop up; the next pass would end it anyway.
    while (m_boxOpen)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    if (!m_finished) {
        m_finished = true;
        std::lock_guard lock(m_lock);
        m_queue.clear();  // left-overs are dropped unshown
    }
}

void TMessageThread::Execute()
{
    if (m_finished)
        return;
    if (m_terminated) {
        WaitFor();
        return;
    }
    try {
        std::optional<MessageQueueElementType> item;
        {
            std::lock_guard lock(m_lock);
            if (!m_queue.empty()) {
                item = std::move(m_queue.front());
                m_queue.pop_front();
            }
        }
        if (!item) {
            ScheduleNextPass();
            return;
        }
        m_boxOpen = true;
        QPointer<TMessageThread> self(this);
        // The closed callback may come after this object is gone; the QPointer turns that case
        // into a no-op instead of touching freed state.
        m_presenter(*item, [self] {
            if (!self)
                return;
            self->m_boxOpen = false;
            self->ScheduleNextPass();
        });
    } catch (...) {
        m_boxOpen = false;
        HandleThreadException(std::current_exception());
    }
}

void TMessageThread::ScheduleNextPass()
{
    if (m_terminated || m_finished)
        return;
    m_scheduler(kPassMs, [this] { Execute(); });
}

void TMessageThread::HandleThreadException(std::exception_ptr e)
{
    // Set first, so scheduled passes return at once and the loop stays ended whichever kind of
    // exception it was.
    m_finished = true;
    try {
        std::rethrow_exception(e);
    } catch (const EAbort &) {
        return;  // the silent kind
    } catch (...) {
        ShowThreadException(qzl::exceptionMessage(std::current_exception()));
    }
}

void TMessageThread::ShowThreadException(const QString &message)
{
    if (m_beforeErrorBox)
        m_beforeErrorBox();
    if (m_log)
        m_log(QStringLiteral("Exception:") + message);
    qzl::showErrorBox(message);
}
