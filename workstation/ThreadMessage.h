#pragma once
// The notice loop: camera notices are queued from any thread and shown one at a time, each in a box
// that leaves the main window usable, with a pause of a second after every pass.
#include <QObject>
#include <QString>

#include <deque>
#include <exception>
#include <functional>
#include <mutex>

struct MessageQueueElementType
{
    QString Text;
    QString Caption;
    qint32 Flags = 0;     // message-box flags: 0x10 error, 0x20 question, 0x30 warning, 0x40 information
    bool Reserved = false;  // set to false by the producer; not kept in the queue
};

// Ends the notice loop without a message.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override { return "Operation aborted"; }
};

class TMessageThread : public QObject
{
    Q_OBJECT
public:
    static constexpr int kPassMs = 1000;

    // Shows one notice; `closed` is called when the operator closed it.
    using Presenter = std::function<void(const MessageQueueElementType &, std::function<void()> closed)>;
    // Runs `fn` after `ms` milliseconds on the main thread.
    using Scheduler = std::function<void(int ms, std::function<void()> fn)>;

    // Starts running at once: the first pass comes right away. The presenter is the window side's
    // (ws::ShowNoticeBox in workstation/widgets/Dialogs.h for the program).
    TMessageThread(QObject *parent, Presenter presenter, Scheduler scheduler = {});
    // Terminates and waits: while a notice is open, events keep flowing until it is closed.
    ~TMessageThread() override;

    // Thread-safe; returns at once.
    void AddMessage(const MessageQueueElementType &element);

    void Terminate();
    bool Terminated() const { return m_terminated; }
    bool Finished() const { return m_finished; }
    void WaitFor();

    // Where "Exception:" lines go (the main window's log).
    void SetLog(std::function<void(const QString &)> log) { m_log = std::move(log); }

    int QueueCount() const;

    // Runs before the error box of a failed pass (the window side lets go of a mouse grab there).
    void SetBeforeErrorBox(std::function<void()> fn) { m_beforeErrorBox = std::move(fn); }

private:
    void Execute();
    void ScheduleNextPass();
    void HandleThreadException(std::exception_ptr e);
    void ShowThreadException(const QString &message);

    Presenter m_presenter;
    Scheduler m_scheduler;
    std::function<void(const QString &)> m_log;
    std::function<void()> m_beforeErrorBox;
    mutable std::mutex m_lock;
    std::deque<MessageQueueElementType> m_queue;
    bool m_terminated = false;
    bool m_finished = false;
    bool m_boxOpen = false;
};
