#pragma once
// The workstation's debug log "log.txt": one line per event, date and time, ":" and the text, CR LF.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

class DebugLogFile
{
public:
    // A file above this size is started afresh when the log opens.
    static constexpr qint64 kRestartSize = 65000;

    DebugLogFile();
    ~DebugLogFile();
    DebugLogFile(const DebugLogFile &) = delete;
    DebugLogFile &operator=(const DebugLogFile &) = delete;

    // Opens for appending, creating the file when missing and emptying it when it is larger than
    // kRestartSize. Throws std::runtime_error with the reason when it cannot be opened.
    void open(const QString &fileName);
    // Creates the file anew (empty) and keeps it open.
    void create(const QString &fileName);
    void close();
    bool isOpen() const { return m_fd >= 0; }
    QString fileName() const { return m_fileName; }

    // One line, written with one write(): the date-time text, ":", the text (NULs removed), CR LF,
    // in UTF-8. A failing write closes the log and calls the warning once; it never throws.
    void writeLine(const QString &text);

    // The long time format of the date-time text; empty for the system's own.
    void setTimeFormat(const QString &format) { m_timeFormat = format; }
    // The clock, replaceable for tests.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }
    // Called once when a write fails, with the reason.
    void setWriteFailureWarning(std::function<void(const QString &)> warn) { m_warn = std::move(warn); }

    // The locale's short date, a blank and the long time (the time is written at midnight too).
    QString dateTimeText(const QDateTime &at) const;

private:
    int m_fd = -1;
    QString m_fileName;
    QString m_timeFormat;
    std::function<QDateTime()> m_clock;
    std::function<void(const QString &)> m_warn;
    bool m_warned = false;
};

// The log's file in the data folder: the language's "log.txt" name, its file name only.
QString debugLogFileName();

// The operating-system block of the log's start lines, from uname(2).
QStringList osVersionLines();

// "Allocated System Memory: %s Kb": total minus available physical memory in kilobytes, with the
// locale's group separators. meminfo is the text of /proc/meminfo; empty when it holds no figures.
QString memoryStatusLine(const QString &meminfo);
QString memoryStatusLine();
