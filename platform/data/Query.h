#pragma once
// Statements and read-only queries on the database's transaction.
//
// Values are QVariant: an invalid QVariant is NULL; SMALLINT and INTEGER read as int, BIGINT as
// qlonglong, CHAR, VARCHAR and text blobs as QString, other blobs as QByteArray. Parameters are bound
// by name (":NAME", case ignored); a value goes with its own type and length, so a text longer than its
// column fails with the engine's truncation error instead of being cut.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace qzl::data {

class Database;
class Query;
class Transaction;
namespace detail {
class Statement;
}

enum class FieldType { Null, SmallInt, Integer, BigInt, Char, VarChar, Blob, TextBlob };

struct FieldDef
{
    QString name;
    FieldType type = FieldType::Null;
    int size = 0;           // characters of a text column
    bool required = false;  // NOT NULL
    QString displayLabel;
    bool visible = true;
    bool calculated = false;  // filled by OnCalcFields
};

// A field of the current row of a query or dataset.
class Field
{
public:
    Field(Query *query, int index) : m_query(query), m_index(index) {}

    const FieldDef &def() const;
    QString name() const { return def().name; }
    FieldType type() const { return def().type; }
    int size() const { return def().size; }
    bool required() const { return def().required; }
    QString displayLabel() const { return def().displayLabel; }
    bool visible() const { return def().visible; }
    void setDisplayLabel(const QString &label);
    void setVisible(bool visible);

    QVariant value() const;
    bool isNull() const { return !value().isValid() || value().isNull(); }
    QString asString() const;      // NULL gives ""
    int asInteger() const;         // NULL gives 0
    qlonglong asLargeInt() const;  // NULL gives 0
    QByteArray asBytes() const;
    // Only while a dataset edits or inserts (and for calculated fields inside OnCalcFields).
    void setValue(const QVariant &value);
    void clear() { setValue(QVariant()); }

private:
    Query *m_query;
    int m_index;
};

enum class Change { Opened, Closed, Scrolled, RowChanged, RowInserted, RowRemoved, StateChanged };

// The master side of a master-detail link: a query or dataset, or an adapter over another table.
class MasterSource
{
public:
    enum class Event { Changed, Closed, Gone };
    using MasterListener = std::function<void(Event event)>;

    MasterSource() = default;
    MasterSource(const MasterSource &) = delete;
    MasterSource &operator=(const MasterSource &) = delete;
    // Tells the details that the master is gone.
    virtual ~MasterSource();

    virtual bool masterActive() const = 0;
    virtual bool masterControlsDisabled() const = 0;
    // The value of a field of the current row; nullopt when there is no such field.
    virtual std::optional<QVariant> masterValue(const QString &field) const = 0;

    int addMasterListener(MasterListener listener);
    void removeMasterListener(int id);

protected:
    // Changed: the current row moved or changed; Closed: the master closed.
    void notifyMaster(Event event);

private:
    std::map<int, MasterListener> m_masterListeners;
    int m_nextMasterListener = 1;
};

class Query : public MasterSource
{
public:
    explicit Query(Database &db);
    virtual ~Query();
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    Database &database() const { return m_db; }
    // The transaction the query runs in: the database's own one unless another is set. Setting it
    // closes the query; the transaction must outlive the query or be set back before it goes.
    virtual void setTransaction(Transaction &tx);
    Transaction &transaction() const { return *m_tx; }

    // Setting the text closes the query; parameter values of the same names are kept.
    void setSql(const QString &sql);
    QString sql() const { return m_sql; }
    void setParam(const QString &name, const QVariant &value);
    QVariant param(const QString &name) const;
    QStringList paramNames() const;

    // Keeps the select prepared across close and open (for a query reopened on new parameters row
    // after row); off by default, since a prepared statement holds its tables in use.
    void setKeepPrepared(bool on);
    // Opens and fetches every row.
    void open();
    void close();
    bool active() const { return m_active; }
    // Re-runs the query and stays on the same row number where there is one.
    void refresh();

    bool first();
    bool last();
    bool next();
    bool prior();
    bool moveTo(int recNo);  // 1-based
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    int recNo() const { return m_current + 1; }  // 0 when there is no row
    int recordCount() const { return int(m_rows.size()); }
    bool isEmpty() const { return m_rows.empty(); }

    int fieldCount() const { return int(m_fields.size()); }
    Field field(int index);
    // Raises the field-not-found error for an unknown name (case ignored).
    Field fieldByName(const QString &name);
    std::optional<Field> findField(const QString &name);
    QVariant value(const QString &name) { return fieldByName(name).value(); }

    // A field the query does not read; OnCalcFields fills it whenever a row is read.
    void addCalculatedField(const QString &name, FieldType type, int size = 0);

    // Events.
    std::function<void()> beforeOpen;
    std::function<void()> afterOpen;
    std::function<void()> afterScroll;
    std::function<void()> onCalcFields;

    // Nested; AfterScroll still fires while disabled (handlers test the flag).
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return m_disableCount > 0; }

    // Change notifications (e.g. for an item model). Returns an id for removeListener.
    using Listener = std::function<void(Change change, int row)>;
    int addListener(Listener listener);
    void removeListener(int id);

    // Master-detail: when the master's current row changes, the parameters named like master fields
    // take the master's values and the query reopens. It closes with the master and does not follow
    // while the master's controls are disabled.
    void setMaster(MasterSource *master);
    MasterSource *master() const { return m_master; }

    bool masterActive() const override { return m_active; }
    bool masterControlsDisabled() const override { return controlsDisabled(); }
    std::optional<QVariant> masterValue(const QString &field) const override;

    // Values of the current row (the edit buffer of a dataset that edits).
    virtual QVariant currentValue(int index) const;
    // The value of a field in any row (0-based) without moving; the current row reads as currentValue.
    // Calculated fields hold a value only for rows that have been current.
    QVariant rowValue(int row, int index) const;
    virtual void setFieldValue(int index, const QVariant &value);
    const FieldDef &fieldDef(int index) const { return m_fields.at(size_t(index)); }
    FieldDef &fieldDef(int index) { return m_fields.at(size_t(index)); }
    int fieldIndex(const QString &name) const;  // -1 when unknown

protected:
    void notify(Change change, int row = -1);
    void scrolled();
    void calcFields(std::vector<QVariant> &row);
    std::vector<QVariant> paramValues(const detail::Statement &stmt) const;
    virtual bool beforeMove() { return true; }
    void masterChanged();

    Database &m_db;
    Transaction *m_tx;
    QString m_sql;
    std::map<QString, QVariant> m_params;  // upper-case names
    std::vector<FieldDef> m_fields;
    std::vector<FieldDef> m_calcDefs;
    std::vector<std::vector<QVariant>> m_rows;
    int m_current = -1;
    bool m_active = false;
    bool m_eof = true;
    bool m_bof = true;
    int m_disableCount = 0;
    bool m_inCalc = false;
    std::map<int, Listener> m_listeners;
    int m_nextListener = 1;
    int m_endListener = 0;
    MasterSource *m_master = nullptr;
    int m_masterListener = 0;
    bool m_keepPrepared = false;
    std::unique_ptr<detail::Statement> m_openStmt;
};

// A single statement: DML, EXECUTE PROCEDURE, or a SELECT of which the first row is kept.
class Sql
{
public:
    explicit Sql(Database &db);
    ~Sql();
    // Runs in `tx` from now on instead of the database's own transaction.
    void setTransaction(Transaction &tx);
    void setSql(const QString &sql);
    void setParam(const QString &name, const QVariant &value);
    // Runs the statement; returns the rows it affected.
    quint64 execute();
    // The output row of the last run (first SELECT row, RETURNING or procedure outputs).
    bool hasRow() const { return m_hasRow; }
    QVariant value(const QString &name) const;

private:
    Database &m_db;
    Transaction *m_tx;
    QString m_sql;
    std::map<QString, QVariant> m_params;
    std::unique_ptr<detail::Statement> m_stmt;
    std::vector<FieldDef> m_columns;
    std::vector<QVariant> m_row;
    bool m_hasRow = false;
};

// Runs select gen_id(<generator>, step) from RDB$DATABASE; the name must be a plain identifier.
qlonglong generatorValue(Database &db, const QString &generator, int step = 1);

}  // namespace qzl::data
