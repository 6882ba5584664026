#pragma once
// A Firebird 3 database file served by the embedded engine, and the one transaction that works on it.
#include <QString>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>

namespace Firebird {
class ITransaction;
}

namespace qzl::data {

class Transaction;

namespace detail {
struct DatabaseImpl;
}

// Points FIREBIRD_LOCK at <runtime folder>/firebird (mode 0700) and FIREBIRD_TMP at the temporary
// folder, unless they are set already. Runs before the first engine call; calling it again is harmless.
void prepareFirebirdEnvironment();

class Database
{
public:
    Database();
    ~Database();  // closes (committing an active transaction)
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    void setFileName(const QString &fileName);
    QString fileName() const;
    void setUser(const QString &user);
    QString user() const;
    // Never logged or shown; the embedded engine does not check it.
    void setPassword(const QString &password);

    // Creates the file (dialect 3, ISO8859_1 connection) and stays attached to it.
    void create(int pageSize = 4096, bool forcedWrites = true);
    void connect();
    bool connected() const;
    // Switches forced (synchronous) writes of the file on or off through a short second attachment,
    // then flushes the file and its folder entry to the disk.
    void setForcedWrites(bool on);
    // Commits its own transaction when active, so that posted work reaches the file, and rolls back
    // any other transaction still active; then detaches.
    void close();
    // Drops the attached file.
    void drop();

    // The database's own transaction, which every query, dataset and statement uses unless it is
    // given another one (Transaction below).
    Transaction &transaction();

    // A rule run before any dataset of this database deletes a row of `table` (by the row's ID); it
    // raises Error to refuse the delete. It is for references the schema does not enforce, and for
    // those whose engine message would name no row. One rule per table; an empty one removes it.
    using DeleteCheck = std::function<void(const QVariant &id)>;
    void setDeleteCheck(const QString &table, DeleteCheck check);
    void checkDelete(const QString &table, const QVariant &id) const;

    detail::DatabaseImpl *impl() const { return d.get(); }

private:
    std::unique_ptr<detail::DatabaseImpl> d;
};

// Attaches to an existing database file on a thread of its own, so that the engine's start (its
// libraries, configuration and lock tables, the file's first opening, the attachment's first
// statement) runs beside the caller's other work. The first Database that connects to the same file
// name as the same user takes the attachment over; one that asks while it is being made waits for it.
// Not taken, it is detached when this object goes. A missing or damaged file is left alone: the
// Database's own attach reports it as usual.
class EngineWarmUp
{
public:
    // `firstStatement`: a select the caller's start runs first (its metadata is then read in too); it
    // may fail, the attachment stays.
    EngineWarmUp(const QString &fileName, const QString &user, const QString &password,
                 const QString &firstStatement = QString());
    ~EngineWarmUp();
    EngineWarmUp(const EngineWarmUp &) = delete;
    EngineWarmUp &operator=(const EngineWarmUp &) = delete;

    // Waits for the thread and drops its attachment; called again it does nothing.
    void finish();
    // Whether the thread's attachment is there now.
    bool attached() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// A transaction of the database: its own one, or another one made for a unit of work that nothing
// committed elsewhere may cut into (an import): the queries given it run in it, and its commit or
// rollback takes all of their work and nothing else. Every transaction reads what others committed
// (read committed) and never waits for another one's rows: a row another transaction holds fails at
// once with the engine's conflict error, since a wait for work of the same program would never end.
class Transaction
{
public:
    // Another transaction of `db`, started on first use; rolled back when it goes while active. It goes
    // before its database, and after the queries given it.
    explicit Transaction(Database &db);
    ~Transaction();
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    bool active() const;
    void start();
    // A hard commit or rollback closes every dataset bound to the transaction.
    void commit();
    // Commits and keeps the context: datasets stay open and positioned.
    void commitRetaining();
    // Raises the engine's error when the rollback fails; the transaction is gone all the same.
    void rollback();

    Database &database() const { return m_db; }

    // Datasets register here to be closed by a hard commit or rollback.
    using Listener = std::function<void()>;
    int addEndListener(Listener listener);
    void removeEndListener(int id);

private:
    friend class Database;
    friend struct detail::DatabaseImpl;
    struct Own
    {
    };
    Transaction(Database &db, Own) : m_db(db), m_own(true) {}
    void ended();
    Database &m_db;
    bool m_own = false;
    Firebird::ITransaction *m_handle = nullptr;
    std::map<int, Listener> m_endListeners;
    int m_nextListenerId = 1;
};

}  // namespace qzl::data
