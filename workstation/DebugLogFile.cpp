/*
 * Keeps the debug log through a raw POSIX descriptor owned by DebugLogFile. open and create take
 * an exclusive, non-blocking lock, refuse pipes and restart an oversized file. writeLine appends
 * timestamped lines; on the first failed write it cuts off its partial line, closes the log and
 * warns once. The free functions build the log's start lines from uname and /proc/meminfo and the
 * log's path in the data folder.
 */
#include "workstation/DebugLogFile.h"
#include "base/Folders.h"
#include "base/ResStr.h"
#include "workstation/WorkstationStrings.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

QString errnoText()
{
    // Reads errno when called, so each caller calls it before anything else can change errno.
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

// By default lines carry the current local time; setClock replaces that clock.
DebugLogFile::DebugLogFile() : m_clock([] { return QDateTime::currentDateTime(); }) {}

DebugLogFile::~DebugLogFile()
{
    close();
}

void DebugLogFile::open(const QString &fileName)
{
    // Any descriptor held from before is closed first, so one object holds at most one file.
    close();
    const QByteArray enc = QFile::encodeName(fileName);
    // O_APPEND puts every write at the end, O_NOFOLLOW refuses a symbolic link as the final name,
    // and O_CLOEXEC keeps the descriptor out of started programs.
    int fd = ::open(enc.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0)
        throw std::runtime_error(ws::CannotOpenFileText(fileName, errnoText()).toStdString());
    // Others may read the log but not write it while it is open.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // With LOCK_NB, a log already locked by another holder fails at once with the reason
        // instead of waiting.
        throw std::runtime_error(ws::CannotOpenFileText(fileName, errnoText()).toStdString());
    }
    struct stat st {};
    // A pipe would hold up every write once nobody reads it.
    if (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(
            ws::CannotOpenFileText(fileName, qzl::resStr(ws::rsFileIsAPipe)).toStdString());
    }
    // Only a file above kRestartSize is emptied: a 70000-byte log starts again from zero, while a
    // 60000-byte log is appended to.
    if (::fstat(fd, &st) == 0 && st.st_size > kRestartSize && ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        throw std::runtime_error(ws::CannotCreateFileText(fileName, errnoText()).toStdString());
    }
    m_fd = fd;
    m_fileName = fileName;
    // A freshly opened log may warn again on its next failed write.
    m_warned = false;
}

void DebugLogFile::create(const QString &fileName)
{
    open(fileName);
    // Empties the file even when it is small; open's lock and pipe checks have already passed at
    // this point.
    if (::ftruncate(m_fd, 0) != 0) {
        close();
        throw std::runtime_error(ws::CannotCreateFileText(fileName, errnoText()).toStdString());
    }
}

void DebugLogFile::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    // A second call finds nothing to close; the destructor relies on this after an explicit close.
    m_fd = -1;
}

QString DebugLogFile::dateTimeText(const QDateTime &at) const
{
    const QLocale locale;
    // Without a set format the locale's long time is used; a set format replaces only the time
    // part, never the date.
    const QString time = m_timeFormat.isEmpty() ? locale.toString(at.time(), QLocale::LongFormat)
                                                : at.time().toString(m_timeFormat);
    return locale.toString(at.date(), QLocale::ShortFormat) + QLatin1Char(' ') + time;
}

void DebugLogFile::writeLine(const QString &text)
{
    if (m_fd < 0)
        return;
    QString clean = text;
    clean.remove(QChar(0));
    // The whole line is built before any write, so the loop below normally hands it over in one
    // piece.
    const QByteArray line = (dateTimeText(m_clock()) + QLatin1Char(':') + clean).toUtf8() + "\r\n";
    // A partial write is followed by one for the rest, which reports why the disk took no more.
    qsizetype written = 0;
    while (written < line.size()) {
        // errno is cleared so that a write returning 0 without setting errno is reported as
        // "nothing written".
        errno = 0;
        const ssize_t n = ::write(m_fd, line.constData() + written, size_t(line.size() - written));
        // A signal that interrupts the write makes it retry the same remaining bytes.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    if (written == line.size())
        return;
    const QString reason = errno != 0 ? errnoText() : QStringLiteral("nothing written");
    // The log ends with the last whole line, not half of this one.
    struct stat st {};
    // Only the bytes this call wrote are cut off the end, and only when the file is at least that
    // long; the result of ftruncate is not checked because the log closes anyway.
    if (written > 0 && ::fstat(m_fd, &st) == 0 && st.st_size >= written)
        (void)::ftruncate(m_fd, st.st_size - written);
    close();
    // The warning fires at most once per open, because only open resets m_warned.
    if (!m_warned && m_warn) {
        m_warned = true;
        m_warn(reason);
    }
}

QStringList osVersionLines()
{
    struct utsname u {};
    if (::uname(&u) != 0)
        return {};
    const QString release = QString::fromLocal8Bit(u.release);
    // The first three numbers of the release ("6.1.0-18-amd64" gives 6, 1 and 0).
    QList<int> numbers;
    QRegularExpressionMatchIterator it = QRegularExpression(QStringLiteral("\\d+")).globalMatch(release);
    // Stops after three numbers, and missing ones are padded with zeros, so "5.10" gives 5, 10 and
    // 0.
    while (it.hasNext() && numbers.size() < 3)
        numbers << it.next().captured().toInt();
    while (numbers.size() < 3)
        numbers << 0;
    return {
        QStringLiteral("Size of OS-version text:148"),
        QStringLiteral("Major OS-version:%1").arg(numbers[0]),
        QStringLiteral("Minor OS-version:%1").arg(numbers[1]),
        QStringLiteral("Build of OS-version:%1").arg(numbers[2]),
        QStringLiteral("Additional OS data:%1 %2 %3")
            .arg(QString::fromLocal8Bit(u.sysname), release, QString::fromLocal8Bit(u.version)),
    };
}

QString memoryStatusLine(const QString &meminfo)
{
    static const QRegularExpression totalRe(QStringLiteral("^MemTotal:\\s*(\\d+)"),
                                            QRegularExpression::MultilineOption);
    static const QRegularExpression availableRe(QStringLiteral("^MemAvailable:\\s*(\\d+)"),
                                                QRegularExpression::MultilineOption);
    auto field = [&](const QRegularExpression &re) -> qint64 {
        const auto m = re.match(meminfo);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    const qint64 total = field(totalRe), available = field(availableRe);
    // If either field is missing, the result is an empty line rather than a wrong figure.
    if (total < 0 || available < 0)
        return QString();
    QLocale locale;
    // Group separators are switched on even when the locale's options omit them.
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    // For example, MemTotal 16000000 and MemAvailable 9000000 give 7000000 Kb, written with the
    // locale's separators.
    return QStringLiteral("Allocated System Memory: %1 Kb").arg(locale.toString(total - available));
}

QString memoryStatusLine()
{
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    // A file that cannot be opened gives an empty line, the same as missing figures.
    return memoryStatusLine(QString::fromLatin1(f.readAll()));
}

QString debugLogFileName()
{
    QString name = qzl::resStr(ws::rsLogFileName);
    // Backslashes become slashes so that only the last component of a path in the resource is
    // kept: "logs\debug.txt" gives debug.txt.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = QFileInfo(name).fileName();
    // An empty name falls back to log.txt.
    return qzl::dataPath(name.isEmpty() ? QStringLiteral("log.txt") : name);
}
