#pragma once
// Engine access shared by the layer's sources; never included by a public header.
#include "platform/data/Database.h"
#include "platform/data/Query.h"
#include "platform/data/SqlText.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <firebird/Interface.h>

#include <map>
#include <memory>
#include <set>
#include <vector>

namespace qzl::data::detail {

Firebird::IMaster *master();

// While it lives, the calling thread's character classes are those of a locale without the dotted-i
// rule when its own locale has it (tr_TR, az_AZ: toupper('i') is not 'I'). The engine reads its
// configuration files with the C library's case functions under the calling thread's locale, and
// refuses every "Module = ..." line of plugins.conf under such a locale.
class EngineCaseLocale
{
public:
    EngineCaseLocale();
    ~EngineCaseLocale();
    EngineCaseLocale(const EngineCaseLocale &) = delete;
    EngineCaseLocale &operator=(const EngineCaseLocale &) = delete;

private:
    void *m_previous = nullptr; // the thread's locale_t before
};

// Converts the engine's exception into the layer's Error.
[[noreturn]] void throwError(const Firebird::FbException &e);

// A status object for one call sequence; throws FbException on an engine error.
class Status
{
public:
    Status();
    ~Status();
    Status(const Status &) = delete;
    Status &operator=(const Status &) = delete;
    Firebird::ThrowStatusWrapper *operator&() { return &m_wrapper; }

private:
    EngineCaseLocale m_locale; // every call sequence into the engine runs under it
    Firebird::IStatus *m_status;
    Firebird::ThrowStatusWrapper m_wrapper;
};

struct DatabaseImpl
{
    explicit DatabaseImpl(Database &db);
    QString fileName;
    QString user = QStringLiteral("SYSDBA");
    QString password;
    Firebird::IAttachment *attachment = nullptr;
    std::unique_ptr<Transaction> tx;                        // the database's own transaction
    std::set<Transaction *> others;                         // the other transactions made on it
    std::map<QString, Database::DeleteCheck> deleteChecks;  // by upper-case table name

    Firebird::IAttachment *att();                 // throws when not connected
    // The engine's transaction of `t`, started when it is not active.
    static Firebird::ITransaction *activeTransaction(Transaction &t);
    // The engine's transaction of `t` as it is (null when not active).
    static Firebird::ITransaction *&handle(Transaction &t) { return t.m_handle; }
};

// Text to and from the connection's bytes, through the system's code page.
// The text in the data's code page ("?" for what it cannot hold: callers that store text the user
// gave check it with checkStorable first).
QByteArray toBytes(const QString &text);
QString fromBytes(const QByteArray &bytes);

// One prepared statement with its parameter names and result columns.
class Statement
{
public:
    // With rewrite, :NAME parameters become "?" (DML only). The statement runs in `tx`, else in the
    // database's own transaction.
    Statement(Database &db, const QString &sql, bool rewrite = true);
    Statement(Transaction &tx, const QString &sql, bool rewrite = true);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    const QStringList &paramNames() const { return m_names; }
    const std::vector<FieldDef> &columns() const { return m_columns; }
    bool returnsRows() const;  // a SELECT (or a selectable procedure)

    // Runs a statement that returns no cursor; `output` receives a RETURNING row when there is one.
    void execute(const std::vector<QVariant> &params, std::vector<QVariant> *output = nullptr);
    // Opens the cursor and fetches every row (at most `limit` when limit > 0).
    std::vector<std::vector<QVariant>> fetch(const std::vector<QVariant> &params, int limit = 0);
    quint64 affectedRows() const { return m_affected; }

private:
    struct Buffer;
    void bind(Firebird::ThrowStatusWrapper *st, const std::vector<QVariant> &params, Buffer &in);
    std::vector<QVariant> readRow(Firebird::ThrowStatusWrapper *st, const unsigned char *buf);

    Database &m_db;
    Transaction &m_tx;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IMessageMetadata *m_in = nullptr;
    Firebird::IMessageMetadata *m_out = nullptr;
    QStringList m_names;
    std::vector<FieldDef> m_columns;
    struct OutColumn
    {
        unsigned type, offset, nullOffset, length;
        int subType, charSet;
    };
    std::vector<OutColumn> m_outColumns;
    unsigned m_outLength = 0;
    unsigned m_type = 0;
    quint64 m_affected = 0;
};

// Blob contents in segments the engine accepts (at most 65,535 bytes each).
void writeBlob(Firebird::ThrowStatusWrapper *st, Firebird::IAttachment *att, Firebird::ITransaction *tra,
               ISC_QUAD *id, const QByteArray &data, int subType, int charSet);
QByteArray readBlob(Firebird::ThrowStatusWrapper *st, Firebird::IAttachment *att, Firebird::ITransaction *tra,
                    ISC_QUAD *id);

}  // namespace qzl::data::detail
