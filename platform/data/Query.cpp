/*
 * Query runs a select at open, keeps every fetched row in memory and moves a cursor over them with
 * begin and end flags. On each move it fills calculated fields through onCalcFields and tells its
 * listeners. As a MasterSource it makes detail queries re-run with parameters taken from its
 * current row. Field is a query and a column index that reads through the query, so it always
 * shows the current row. Sql runs a statement that returns at most one row, and generatorValue
 * reads a generator.
 */
#include "platform/data/Query.h"

#include "platform/data/DataStrings.h"
#include "platform/data/Database.h"
#include "platform/data/Error.h"
#include "platform/data/detail/Fb.h"

#include "base/ResStr.h"

#include <QRegularExpression>

namespace qzl::data {

// ---- Field

const FieldDef &Field::def() const
{
    return m_query->fieldDef(m_index);
}

void Field::setDisplayLabel(const QString &label)
{
    m_query->fieldDef(m_index).displayLabel = label;
}

void Field::setVisible(bool visible)
{
    m_query->fieldDef(m_index).visible = visible;
}

QVariant Field::value() const
{
    return m_query->currentValue(m_index);
}

// A null or missing value gives an empty string; byte arrays are decoded with detail::fromBytes
// rather than taken as they are.
QString Field::asString() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return {};
    if (v.typeId() == QMetaType::QByteArray)
        return detail::fromBytes(v.toByteArray());
    return v.toString();
}

// Narrows the 64-bit value to int, so values beyond int's range do not keep their value.
int Field::asInteger() const
{
    return int(asLargeInt());
}

// When the variant itself does not convert, the trimmed string form is tried; text that still
// fails gives 0, as null does.
qlonglong Field::asLargeInt() const
{
    const QVariant v = value();
    if (!v.isValid() || v.isNull())
        return 0;
    bool ok = false;
    const qlonglong x = v.toLongLong(&ok);
    if (!ok)
        return asString().trimmed().toLongLong();
    return x;
}

QByteArray Field::asBytes() const
{
    const QVariant v = value();
    if (v.typeId() == QMetaType::QByteArray)
        return v.toByteArray();
    return detail::toBytes(asString());
}

void Field::setValue(const QVariant &value)
{
    m_query->setFieldValue(m_index, value);
}

// ---- MasterSource

MasterSource::~MasterSource()
{
    // Gone makes each detail Query forget this master, so none calls it after it is destroyed.
    notifyMaster(Event::Gone);
}

int MasterSource::addMasterListener(MasterListener listener)
{
    const int id = m_nextMasterListener++;
    m_masterListeners.emplace(id, std::move(listener));
    return id;
}

void MasterSource::removeMasterListener(int id)
{
    m_masterListeners.erase(id);
}

void MasterSource::notifyMaster(Event event)
{
    // A copy is walked so that a listener may add or remove listeners; the count check skips those
    // removed during the loop.
    const auto listeners = m_masterListeners;
    for (const auto &[id, fn] : listeners)
        if (m_masterListeners.count(id))
            fn(event);
}

// ---- Query

Query::Query(Database &db) : m_db(db), m_tx(&db.transaction()) {}

Query::~Query()
{
    // Leaves the master's listeners and the transaction's end listeners, so neither calls back
    // into a destroyed query.
    setMaster(nullptr);
    if (m_endListener)
        m_tx->removeEndListener(m_endListener);
}

void Query::setTransaction(Transaction &tx)
{
    // Closing first removes the end listener from the old transaction; the kept statement was
    // prepared on that transaction, so it is dropped.
    close();
    m_openStmt.reset();
    m_tx = &tx;
}

void Query::setSql(const QString &sql)
{
    close();
    // The same text keeps the prepared statement.
    if (sql != m_sql)
        m_openStmt.reset();
    m_sql = sql;
}

void Query::setKeepPrepared(bool on)
{
    m_keepPrepared = on;
    if (!on)
        m_openStmt.reset();
}

void Query::setParam(const QString &name, const QVariant &value)
{
    // Names are stored upper-case, so param and paramValues find a value whatever case the caller
    // used.
    m_params[name.toUpper()] = value;
}

QVariant Query::param(const QString &name) const
{
    const auto it = m_params.find(name.toUpper());
    return it == m_params.end() ? QVariant() : it->second;
}

QStringList Query::paramNames() const
{
    // A name used twice in the text appears once.
    QStringList names = parseParams(m_sql).names;
    names.removeDuplicates();
    return names;
}

std::vector<QVariant> Query::paramValues(const detail::Statement &stmt) const
{
    std::vector<QVariant> values;
    for (const QString &name : stmt.paramNames())
        values.push_back(param(name));
    return values;
}

void Query::open()
{
    if (m_active)
        return;
    // beforeOpen runs before the empty-text check, so it may still set the SQL.
    if (beforeOpen)
        beforeOpen();
    if (m_sql.trimmed().isEmpty())
        throw Error(resStr(kDataNoStatement));
    // A kept statement is prepared once and reused by later opens; otherwise a one-time statement
    // is made here and freed on return.
    std::unique_ptr<detail::Statement> once;
    if (m_keepPrepared && !m_openStmt)
        m_openStmt = std::make_unique<detail::Statement>(*m_tx, m_sql);
    if (!m_keepPrepared)
        once = std::make_unique<detail::Statement>(*m_tx, m_sql);
    detail::Statement &stmt = m_keepPrepared ? *m_openStmt : *once;
    auto rows = stmt.fetch(paramValues(stmt));
    m_fields = stmt.columns();
    for (const FieldDef &c : m_calcDefs)
        m_fields.push_back(c);
    m_rows = std::move(rows);
    // Each row gets a slot for every calculated field: with 3 columns and 1 calculated field,
    // every row grows to 4 values and the last stays null until onCalcFields sets it.
    for (auto &row : m_rows)
        row.resize(m_fields.size());
    m_active = true;
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    // Registered once per open, so a hard commit or rollback of the transaction closes this query.
    if (!m_endListener)
        m_endListener = m_tx->addEndListener([this] { close(); });
    if (m_current >= 0)
        calcFields(m_rows[0]);
    notify(Change::Opened);
    if (afterOpen)
        afterOpen();
    scrolled();
}

void Query::close()
{
    if (!m_active)
        return;
    m_active = false;
    m_rows.clear();
    m_current = -1;
    m_eof = m_bof = true;
    if (m_endListener) {
        m_tx->removeEndListener(m_endListener);
        m_endListener = 0;
    }
    notify(Change::Closed);
}

void Query::refresh()
{
    // Example: on row 5 of 10 (keep 4), the reopen lands on row 0 and is then moved back to 4 with
    // the old flags; if only 3 rows come back, the cursor stays on the first row.
    const int keep = m_current;
    const bool was = m_active, wasBof = m_bof, wasEof = m_eof;
    close();
    if (!was)
        return;
    ++m_disableCount;  // one scroll notification at the end, not two
    try {
        open();
    } catch (...) {
        --m_disableCount;
        throw;
    }
    --m_disableCount;
    if (keep >= 0 && keep < int(m_rows.size())) {
        // Back on the row it was on, with the ends where they were: the reopen's "at the first row"
        // would grey out First and Prior on any row.
        if (keep != m_current) {
            m_current = keep;
            calcFields(m_rows[size_t(keep)]);
        }
        m_bof = wasBof;
        m_eof = wasEof && keep == int(m_rows.size()) - 1;
    }
    scrolled();
}

// Returns false for an empty result, or when beforeMove refuses the move, in which case nothing
// changes.
bool Query::first()
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    if (!beforeMove())
        return false;
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    if (m_current >= 0)
        calcFields(m_rows[0]);
    scrolled();
    return !m_rows.empty();
}

bool Query::last()
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    if (!beforeMove())
        return false;
    m_current = int(m_rows.size()) - 1;
    m_eof = true;
    m_bof = m_rows.empty();
    if (m_current >= 0)
        calcFields(m_rows[size_t(m_current)]);
    scrolled();
    return !m_rows.empty();
}

bool Query::next()
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    if (!beforeMove())
        return false;
    // At the last row only eof is set: the cursor stays put and no scroll is reported.
    if (m_current + 1 >= int(m_rows.size())) {
        m_eof = true;
        return false;
    }
    ++m_current;
    m_bof = false;
    m_eof = false;
    calcFields(m_rows[size_t(m_current)]);
    scrolled();
    return true;
}

bool Query::prior()
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    if (!beforeMove())
        return false;
    // At the first row, or with no rows, only bof is set.
    if (m_current <= 0) {
        m_bof = true;
        return false;
    }
    --m_current;
    m_bof = false;
    m_eof = false;
    calcFields(m_rows[size_t(m_current)]);
    scrolled();
    return true;
}

bool Query::moveTo(int recNo)
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    // recNo counts from 1; a number out of range returns false before beforeMove is asked.
    if (recNo < 1 || recNo > int(m_rows.size()) || !beforeMove())
        return false;
    m_current = recNo - 1;
    m_bof = m_eof = false;
    calcFields(m_rows[size_t(m_current)]);
    scrolled();
    return true;
}

int Query::fieldIndex(const QString &name) const
{
    // Linear and case-insensitive; the first matching name wins.
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

Field Query::field(int index)
{
    if (index < 0 || index >= int(m_fields.size()))
        throw Error(resStr(kDataFieldNotFound).arg(index));
    return Field(this, index);
}

Field Query::fieldByName(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(resStr(kDataFieldNotFound).arg(name));
    return Field(this, i);
}

std::optional<Field> Query::findField(const QString &name)
{
    const int i = fieldIndex(name);
    if (i < 0)
        return std::nullopt;
    return Field(this, i);
}

// The definition is kept so that every later open appends it; on an open query it is added at once
// and each row is widened.
void Query::addCalculatedField(const QString &name, FieldType type, int size)
{
    FieldDef f;
    f.name = name;
    f.displayLabel = name;
    f.type = type;
    f.size = size;
    f.calculated = true;
    m_calcDefs.push_back(f);
    if (m_active) {
        m_fields.push_back(f);
        for (auto &row : m_rows)
            row.resize(m_fields.size());
    }
}

QVariant Query::currentValue(int index) const
{
    if (m_current < 0 || m_current >= int(m_rows.size()))
        return {};
    return m_rows[size_t(m_current)].at(size_t(index));
}

QVariant Query::rowValue(int row, int index) const
{
    // The current row is read through currentValue, which also bounds-checks the row.
    if (row == m_current)
        return currentValue(index);
    if (row < 0 || row >= int(m_rows.size()) || index < 0 || index >= int(m_rows[size_t(row)].size()))
        return {};
    return m_rows[size_t(row)][size_t(index)];
}

void Query::setFieldValue(int index, const QVariant &value)
{
    // A read-only query takes values only into its calculated fields, while they are being computed.
    if (!m_inCalc || !m_fields.at(size_t(index)).calculated || m_current < 0)
        throw Error(resStr(kDataNotEditing));
    m_rows[size_t(m_current)][size_t(index)] = value;
}

// The row argument is unused: onCalcFields works through the current row. m_inCalc blocks
// re-entry, lets setFieldValue write, and is reset even when the handler throws.
void Query::calcFields(std::vector<QVariant> &)
{
    if (!onCalcFields || m_calcDefs.empty() || m_inCalc)
        return;
    m_inCalc = true;
    try {
        onCalcFields();
    } catch (...) {
        m_inCalc = false;
        throw;
    }
    m_inCalc = false;
}

void Query::disableControls()
{
    ++m_disableCount;
}

void Query::enableControls()
{
    // Calls are counted, so nested disables need as many enables; an extra enable is ignored.
    if (m_disableCount == 0)
        return;
    if (--m_disableCount == 0 && m_active)
        notify(Change::Scrolled, m_current);  // followers catch up with the current row
}

int Query::addListener(Listener listener)
{
    const int id = m_nextListener++;
    m_listeners.emplace(id, std::move(listener));
    return id;
}

void Query::removeListener(int id)
{
    m_listeners.erase(id);
}

void Query::notify(Change change, int row)
{
    // Only scrolling is held back while controls are disabled; opening, closing and row changes
    // still go out.
    if (m_disableCount > 0 && change == Change::Scrolled)
        return;
    const auto listeners = m_listeners;
    for (const auto &[id, fn] : listeners)
        if (m_listeners.count(id))
            fn(change, row);
    // Closing a master closes its details; the listed changes make them re-run for the new current
    // row.
    if (change == Change::Closed)
        notifyMaster(Event::Closed);
    // A row being inserted is the current row too: its details are that new row's (none yet), never
    // those of the row it was started from.
    else if (change == Change::Scrolled || change == Change::Opened || change == Change::RowChanged ||
             change == Change::RowInserted)
        notifyMaster(Event::Changed);
}

std::optional<QVariant> Query::masterValue(const QString &field) const
{
    // nullopt means the master has no such field; with no current row the value is an empty
    // QVariant.
    const int i = fieldIndex(field);
    if (i < 0)
        return std::nullopt;
    return currentValue(i);
}

void Query::scrolled()
{
    notify(Change::Scrolled, m_current);
    if (afterScroll)
        afterScroll();
}

void Query::setMaster(MasterSource *master)
{
    if (m_master)
        m_master->removeMasterListener(m_masterListener);
    m_master = master;
    m_masterListener = 0;
    if (!master)
        return;
    // Changed re-runs this query, Closed closes it, and Gone forgets the master without touching
    // it.
    m_masterListener = master->addMasterListener([this](Event event) {
        switch (event) {
        case Event::Changed:
            masterChanged();
            break;
        case Event::Closed:
            close();
            break;
        case Event::Gone:
            m_master = nullptr;
            m_masterListener = 0;
            break;
        }
    });
    // An open master parameterizes this query at once.
    if (master->masterActive())
        masterChanged();
}

void Query::masterChanged()
{
    // Skipped while the master's controls are disabled; its enableControls later sends Scrolled,
    // and so Changed, which catches the detail up.
    if (!m_master || m_master->masterControlsDisabled() || !m_master->masterActive())
        return;
    // Only parameters the master has a field for take a new value; the rest keep theirs.
    for (const QString &name : paramNames()) {
        if (const auto value = m_master->masterValue(name))
            setParam(name, *value);
    }
    // Closing first is needed, since open does nothing on an active query.
    close();
    open();
}

// ---- Sql

Sql::Sql(Database &db) : m_db(db), m_tx(&db.transaction()) {}

Sql::~Sql() = default;

void Sql::setTransaction(Transaction &tx)
{
    // The prepared statement belongs to the old transaction.
    m_stmt.reset();
    m_tx = &tx;
}

void Sql::setSql(const QString &sql)
{
    if (sql != m_sql)
        m_stmt.reset();
    m_sql = sql;
}

void Sql::setParam(const QString &name, const QVariant &value)
{
    m_params[name.toUpper()] = value;
}

quint64 Sql::execute()
{
    if (m_sql.trimmed().isEmpty())
        throw Error(resStr(kDataNoStatement));
    // The statement is prepared on first execute and reused until the SQL text or the transaction
    // changes.
    if (!m_stmt)
        m_stmt = std::make_unique<detail::Statement>(*m_tx, m_sql);
    std::vector<QVariant> values;
    for (const QString &name : m_stmt->paramNames()) {
        const auto it = m_params.find(name);
        values.push_back(it == m_params.end() ? QVariant() : it->second);
    }
    m_row.clear();
    // m_row receives the single row a statement may return; it stays empty when there is none.
    m_stmt->execute(values, &m_row);
    m_hasRow = !m_row.empty();
    m_columns = m_stmt->columns();
    // The count of rows the statement changed, as the engine reports it.
    return m_stmt->affectedRows();
}

QVariant Sql::value(const QString &name) const
{
    // Only columns that have a value in the row are searched, so after a statement that returned
    // no row every name throws.
    for (size_t i = 0; i < m_columns.size() && i < m_row.size(); ++i)
        if (m_columns[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return m_row[i];
    throw Error(resStr(kDataFieldNotFound).arg(name));
}

qlonglong generatorValue(Database &db, const QString &generator, int step)
{
    // A generator's name cannot be a parameter: accept plain identifiers only.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,62}$"));
    if (!plain.match(generator).hasMatch())
        throw Error(resStr(kDataBadIdentifier).arg(generator));
    detail::Statement stmt(
        db, QStringLiteral("select gen_id(%1, %2) from RDB$DATABASE").arg(generator).arg(step));
    // Only one row is fetched; without a row the result is 0. A step of 0 reads the generator
    // without moving it.
    auto rows = stmt.fetch({}, 1);
    return rows.empty() ? 0 : rows[0][0].toLongLong();
}

}  // namespace qzl::data
