#include "platform/data/Database.h"

#include "platform/data/DataStrings.h"
#include "platform/data/Error.h"
#include "platform/data/Query.h"
#include "platform/data/detail/Fb.h"

#include "base/Folders.h"
#include "base/ResStr.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

using namespace Firebird;

namespace qzl::data {

void prepareFirebirdEnvironment()
{
    if (!std::getenv("FIREBIRD_LOCK")) {
        const RuntimeDir rt = runtimeDir();
        if (rt.ok()) {
            const QString lock = rt.path + QStringLiteral("/firebird");
            QDir().mkpath(lock);
            ::chmod(QFile::encodeName(lock).constData(), 0700);
            ::setenv("FIREBIRD_LOCK", QFile::encodeName(lock).constData(), 0);
        }
    }
    if (!std::getenv("FIREBIRD_TMP"))
        ::setenv("FIREBIRD_TMP", QFile::encodeName(tempDir()).constData(), 0);
}

// ---- the engine's warm-up

struct EngineWarmUp::State
{
    QString fileName, user, password;
    Database db;  // the thread's; its attachment goes to the first Database of the file that asks
    std::mutex mutex;
    std::condition_variable cv;
    bool released = false;
    bool connecting = false;  // the thread's attach is under way
    bool attached = false;
    std::thread thread;

    void waitWhileConnecting()
    {
        std::unique_lock<std::mutex> lock(mutex);
        cv.wait(lock, [this] { return !connecting; });
    }
    void connected(bool ok)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            connecting = false;
            attached = ok;
        }
        cv.notify_all();
    }
    // The attachment, when it was made with these credentials; the thread then has none.
    IAttachment *handOver(const QString &asUser, const QString &withPassword)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!attached || asUser != user || withPassword != password)
            return nullptr;
        IAttachment *a = db.impl()->attachment;
        db.impl()->attachment = nullptr;
        attached = false;
        return a;
    }
    void finish()
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            released = true;
        }
        cv.notify_all();
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
    }
};

namespace {

std::mutex g_warmUpsMutex;
std::vector<std::weak_ptr<EngineWarmUp::State>> g_warmUps;
thread_local bool t_warmingUp = false;

std::shared_ptr<EngineWarmUp::State> takeWarmUpOf(const QString &fileName)
{
    const std::lock_guard<std::mutex> lock(g_warmUpsMutex);
    for (auto it = g_warmUps.begin(); it != g_warmUps.end(); ++it)
        if (auto state = it->lock(); state && state->fileName == fileName) {
            g_warmUps.erase(it);
            return state;
        }
    return nullptr;
}

// The attachment a warm-up of the file made, for the Database that connects to it (null when there is
// none, or it failed, or it was made as another user): the engine's start, the file's first opening
// and its first statement are then done. A warm-up still attaching is waited for: a second first
// attach of the same file at once makes the engine wait for about a second.
IAttachment *warmAttachmentOf(const detail::DatabaseImpl &d)
{
    if (t_warmingUp)
        return nullptr;
    const std::shared_ptr<EngineWarmUp::State> state = takeWarmUpOf(d.fileName);
    if (!state)
        return nullptr;
    state->waitWhileConnecting();
    IAttachment *a = state->handOver(d.user, d.password);
    state->finish();
    return a;
}

}  // namespace

EngineWarmUp::EngineWarmUp(const QString &fileName, const QString &user, const QString &password,
                           const QString &firstStatement)
    : m_state(std::make_shared<State>())
{
    m_state->fileName = fileName;
    m_state->user = user;
    m_state->password = password;
    if (!QFileInfo(fileName).isFile())
        return;
    // The environment is set here, before the thread runs: setenv beside other threads is unsafe.
    prepareFirebirdEnvironment();
    m_state->db.setFileName(fileName);
    m_state->db.setUser(user);
    m_state->db.setPassword(password);
    m_state->connecting = true;
    {
        const std::lock_guard<std::mutex> lock(g_warmUpsMutex);
        g_warmUps.push_back(m_state);
    }
    State *state = m_state.get();  // the thread ends before the state: finish() joins it
    const QString first = firstStatement.isEmpty() ? QStringLiteral("select 1 from RDB$DATABASE") : firstStatement;
    m_state->thread = std::thread([state, first] {
        t_warmingUp = true;
        bool ok = false;
        try {
            state->db.connect();
            ok = true;
        } catch (...) {
            // The Database that attaches itself says what is wrong with the file.
        }
        if (ok) {
            // An attachment's first statements read the system tables and the metadata they use in.
            try {
                Sql q(state->db);
                q.setSql(first);
                q.execute();
                state->db.transaction().commit();
            } catch (...) {
                try {
                    state->db.transaction().rollback();
                } catch (...) {
                }
            }
        }
        state->connected(ok);
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            state->cv.wait(lock, [state] { return state->released; });
        }
        try {
            state->db.close();  // nothing left to close once the attachment was handed over
        } catch (...) {
        }
        const std::lock_guard<std::mutex> lock(state->mutex);
        state->attached = false;
    });
}

EngineWarmUp::~EngineWarmUp()
{
    finish();
}

void EngineWarmUp::finish()
{
    {
        const std::lock_guard<std::mutex> lock(g_warmUpsMutex);
        g_warmUps.erase(std::remove_if(g_warmUps.begin(), g_warmUps.end(),
                                       [this](const std::weak_ptr<State> &w) {
                                           const auto s = w.lock();
                                           return !s || s == m_state;
                                       }),
                        g_warmUps.end());
    }
    m_state->finish();
}

bool EngineWarmUp::attached() const
{
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->attached;
}

// ---- the database

Database::Database() : d(new detail::DatabaseImpl(*this)) {}

Database::~Database()
{
    try {
        close();
    } catch (...) {
        // The engine has already given up the attachment; nothing more to do at this point.
    }
}

void Database::setFileName(const QString &fileName)
{
    d->fileName = fileName;
}

QString Database::fileName() const
{
    return d->fileName;
}

void Database::setUser(const QString &user)
{
    d->user = user;
}

QString Database::user() const
{
    return d->user;
}

void Database::setPassword(const QString &password)
{
    d->password = password;
}

namespace {

// Page types and layout of the on-disk structure the engine serves (ODS 12).
constexpr unsigned char kHeaderPage = 1, kPageInventoryPage = 2, kScnInventoryPage = 10;
constexpr quint16 kOds12 = 0x800C;  // major version 12 with the Firebird flag
constexpr long kBadDbFormat = 335544323L;

// Refuses, before any attachment is made, a file the engine must not be given: its header page and
// the two pages every database has at fixed places after it are read as plain bytes. A header page of
// another type, or one whose page size does not match the file, makes the engine fail in ways it does
// not recover from (with a wrong page size the attach never returns, deaf to SIGTERM).
void checkHeader(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;  // missing or unreadable: the engine says why
    const QString name = QDir::toNativeSeparators(fileName);
    auto damaged = [&name] {
        return Error(resStr(kDataDamagedHeader).arg(name), -902, {kBadDbFormat});
    };
    const QByteArray header = file.read(1024);
    if (header.size() < 68)
        throw damaged();
    auto u16 = [&header](int at) { return quint16(quint8(header[at]) | quint8(header[at + 1]) << 8); };
    const quint16 pageSize = u16(16);
    if (quint8(header[0]) != kHeaderPage || u16(40) != 0 || pageSize < 1024 || (pageSize & (pageSize - 1)) != 0)
        throw damaged();
    if (u16(18) != kOds12)
        return;  // another on-disk structure: the engine names it
    auto pageType = [&](qint64 page) -> int {
        char type = 0;
        return file.seek(page * pageSize) && file.getChar(&type) ? int(quint8(type)) : -1;
    };
    if (file.size() < 3 * qint64(pageSize) || pageType(1) != kPageInventoryPage ||
        pageType(2) != kScnInventoryPage)
        throw Error(resStr(kDataMisplacedPages).arg(name).arg(pageSize), -902, {kBadDbFormat});
}

IXpbBuilder *makeDpb(ThrowStatusWrapper *st, const detail::DatabaseImpl &d)
{
    IXpbBuilder *dpb = detail::master()->getUtilInterface()->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(st, isc_dpb_user_name, d.user.toUtf8().constData());
    dpb->insertString(st, isc_dpb_password, d.password.toUtf8().constData());
    dpb->insertString(st, isc_dpb_lc_ctype, "ISO8859_1");
    dpb->insertInt(st, isc_dpb_sql_dialect, 3);
    // Served in-process by the embedded engine, never routed to a server.
    dpb->insertString(st, isc_dpb_config, "Providers=Engine12");
    return dpb;
}

// The process's umask, read without changing it (another thread may be making a file meanwhile).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
    }
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

}  // namespace

void Database::create(int pageSize, bool forcedWrites)
{
    if (d->fileName.isEmpty())
        throw Error(resStr(kDataNoFileName));
    close();
    detail::Status st;
    IXpbBuilder *dpb = nullptr;
    IProvider *provider = nullptr;
    try {
        dpb = makeDpb(&st, *d);
        dpb->insertInt(&st, isc_dpb_page_size, pageSize);
        dpb->insertInt(&st, isc_dpb_set_db_sql_dialect, 3);
        dpb->insertInt(&st, isc_dpb_force_write, forcedWrites ? 1 : 0);
        provider = detail::master()->getDispatcher();
        const QByteArray path = QFile::encodeName(d->fileName);
        d->attachment =
            provider->createDatabase(&st, path.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        provider->release();
        provider = nullptr;
        dpb->dispose();
        // The engine makes its files 0660 whatever the umask; the user's file follows the umask, as every
        // other file the program writes.
        if (const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC); fd >= 0) {
            ::fchmod(fd, 0666 & ~currentUmask());
            ::close(fd);
        }
    } catch (const FbException &e) {
        // A file that cannot be opened or made must not leak the dispatcher either.
        if (provider)
            provider->release();
        if (dpb)
            dpb->dispose();
        detail::throwError(e);
    }
}

void Database::connect()
{
    if (d->attachment)
        return;
    if (d->fileName.isEmpty())
        throw Error(resStr(kDataNoFileName));
    if (IAttachment *warm = warmAttachmentOf(*d)) {
        d->attachment = warm;
        return;
    }
    detail::Status st;
    IXpbBuilder *dpb = nullptr;
    IProvider *provider = nullptr;
    try {
        checkHeader(d->fileName);
        dpb = makeDpb(&st, *d);
        provider = detail::master()->getDispatcher();
        const QByteArray path = QFile::encodeName(d->fileName);
        d->attachment =
            provider->attachDatabase(&st, path.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        provider->release();
        provider = nullptr;
        dpb->dispose();
    } catch (const FbException &e) {
        // A file that cannot be opened or made must not leak the dispatcher either.
        if (provider)
            provider->release();
        if (dpb)
            dpb->dispose();
        detail::throwError(e);
    }
}

void Database::setForcedWrites(bool on)
{
    if (d->fileName.isEmpty())
        throw Error(resStr(kDataNoFileName));
    // As gfix -write does: an attachment whose parameters carry the mode writes it into the file's
    // header. A second, short attachment, so that this one and its prepared statements stay.
    detail::Status st;
    IXpbBuilder *dpb = nullptr;
    IProvider *provider = nullptr;
    IAttachment *attachment = nullptr;
    try {
        checkHeader(d->fileName);
        dpb = makeDpb(&st, *d);
        dpb->insertInt(&st, isc_dpb_force_write, on ? 1 : 0);
        provider = detail::master()->getDispatcher();
        const QByteArray path = QFile::encodeName(d->fileName);
        attachment =
            provider->attachDatabase(&st, path.constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        attachment->detach(&st);
        attachment = nullptr;
        provider->release();
        provider = nullptr;
        dpb->dispose();
    } catch (const FbException &e) {
        if (attachment)
            attachment->release();
        if (provider)
            provider->release();
        if (dpb)
            dpb->dispose();
        detail::throwError(e);
    }
    // What was written before went through the system's cache: to the disk with it, and the folder's
    // entry too.
    const QByteArray path = QFile::encodeName(d->fileName);
    if (const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    const QByteArray folder = QFile::encodeName(QFileInfo(d->fileName).absolutePath());
    if (const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool Database::connected() const
{
    return d->attachment != nullptr;
}

void Database::close()
{
    if (!d->attachment)
        return;
    // Another transaction still active here belongs to a unit of work that never finished.
    for (Transaction *t : std::vector<Transaction *>(d->others.begin(), d->others.end()))
        if (t->active()) {
            try {
                t->rollback();
            } catch (const Error &) {
                // Gone for the engine all the same: the detach below ends it.
            }
        }
    if (d->tx->active())
        d->tx->commit();
    detail::Status st;
    try {
        d->attachment->detach(&st);
        d->attachment = nullptr;
    } catch (const FbException &e) {
        d->attachment->release();
        d->attachment = nullptr;
        detail::throwError(e);
    }
}

void Database::drop()
{
    IAttachment *att = d->att();
    for (Transaction *t : std::vector<Transaction *>(d->others.begin(), d->others.end()))
        if (t->active())
            t->rollback();
    if (d->tx->active())
        d->tx->rollback();
    detail::Status st;
    try {
        att->dropDatabase(&st);
        d->attachment = nullptr;
    } catch (const FbException &e) {
        detail::throwError(e);
    }
}

void Database::setDeleteCheck(const QString &table, DeleteCheck check)
{
    if (check)
        d->deleteChecks[table.toUpper()] = std::move(check);
    else
        d->deleteChecks.erase(table.toUpper());
}

void Database::checkDelete(const QString &table, const QVariant &id) const
{
    const auto it = d->deleteChecks.find(table.toUpper());
    if (it != d->deleteChecks.end())
        it->second(id);
}

Transaction &Database::transaction()
{
    return *d->tx;
}

Transaction::Transaction(Database &db) : m_db(db)
{
    db.impl()->others.insert(this);
}

Transaction::~Transaction()
{
    if (m_own)
        return;
    if (active()) {
        try {
            rollback();
        } catch (...) {
            // A destructor lets nothing escape; the engine ends the transaction with the attachment.
        }
    }
    m_db.impl()->others.erase(this);
}

bool Transaction::active() const
{
    return m_handle != nullptr;
}

void Transaction::start()
{
    if (m_handle)
        return;
    IAttachment *att = m_db.impl()->att();
    // Read committed, record versions, no wait (see the class).
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                        isc_tpb_rec_version, isc_tpb_nowait};
    detail::Status st;
    try {
        m_handle = att->startTransaction(&st, sizeof tpb, tpb);
    } catch (const FbException &e) {
        detail::throwError(e);
    }
}

void Transaction::commit()
{
    if (!m_handle)
        return;
    detail::Status st;
    try {
        m_handle->commit(&st);
        m_handle = nullptr;
    } catch (const FbException &e) {
        detail::throwError(e);
    }
    ended();
}

void Transaction::commitRetaining()
{
    if (!m_handle)
        return;
    detail::Status st;
    try {
        m_handle->commitRetaining(&st);
    } catch (const FbException &e) {
        detail::throwError(e);
    }
}

void Transaction::rollback()
{
    if (!m_handle)
        return;
    detail::Status st;
    try {
        m_handle->rollback(&st);
        m_handle = nullptr;
    } catch (const FbException &e) {
        // The transaction is gone for the engine even when the rollback reports an error.
        m_handle->release();
        m_handle = nullptr;
        ended();
        detail::throwError(e);
    }
    ended();
}

int Transaction::addEndListener(Listener listener)
{
    const int id = m_nextListenerId++;
    m_endListeners.emplace(id, std::move(listener));
    return id;
}

void Transaction::removeEndListener(int id)
{
    m_endListeners.erase(id);
}

void Transaction::ended()
{
    // Listeners remove themselves while they run: work on a copy.
    const auto listeners = m_endListeners;
    for (const auto &[id, fn] : listeners)
        if (m_endListeners.count(id))
            fn();
}

}  // namespace qzl::data
