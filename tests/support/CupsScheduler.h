#pragma once
// A private CUPS scheduler for print tests: one cupsd per test process, started on first use as a child
// with its own configuration, spool and socket under the process's scratch folder, and CUPS_SERVER
// pointing at it (call `shared()` before anything in the process talks to CUPS). Queues print to
// `file:` devices in that folder, so a test reads back what a printer would have received.
#include <QMap>
#include <QString>
#include <QStringList>

namespace qzl::test {

class CupsScheduler
{
public:
    // The process's scheduler, started on first call; throws std::runtime_error when it cannot start.
    static CupsScheduler &shared();

    // Adds (or replaces) an enabled, accepting queue with that PPD printing to `<folder>/<name>.pdf`;
    // returns that output file's path. `ppd` may be a PPD file's path or text starting "*PPD-Adobe".
    QString addQueue(const QString &name, const QString &ppd);
    // Runs a CUPS client program against this scheduler (`cupsreject queue`, `cupsdisable queue` ...);
    // returns what it printed.
    QString run(const QString &program, const QStringList &args) const;
    // The file a queue's device writes.
    QString outputOf(const QString &name) const;
    // Waits until the queue has no pending job; false on time-out.
    bool waitIdle(const QString &name, int ms = 20000) const;
    // Number of jobs the scheduler ever took for the queue (completed or not); every queue's for an empty
    // name.
    int jobCount(const QString &name) const;
    // The attributes of the last job the scheduler took for the queue, each as text (values joined by
    // ","), as the scheduler answers Get-Jobs; empty when it took none.
    QMap<QString, QString> lastJobAttributes(const QString &name) const;

    // Stops the scheduler (as when it is shut down or crashed) and starts it again with the same
    // queues; throws std::runtime_error when it does not come back.
    void stop();
    void start();

    QString folder() const { return dir_; }
    QString server() const { return dir_ + QStringLiteral("/cups.sock"); }

    // The PPD of cups-filters' Generic PDF printer: A4 and Letter with hardware margins, Letter first.
    static QString genericPdfPpd();

private:
    CupsScheduler();
    QString dir_;
};

} // namespace qzl::test
