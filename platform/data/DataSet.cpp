/*
 * Edits a query's rows in memory through a row buffer and writes the changes back through separate
 * insert, modify, delete and refresh statements. edit and insert copy a row into m_buffer and
 * m_old, and setFieldValue changes only the buffer. post runs the matching statement, binding
 * fields by name, then writes the buffer into m_rows and returns to Browse. Moving off a row being
 * edited posts it first, through beforeMove. Each statement is prepared on first use and dropped
 * when its SQL or the transaction changes.
 */
#include "platform/data/DataSet.h"

#include <QRegularExpression>

#include "platform/data/DataStrings.h"
#include "platform/data/Error.h"
#include "platform/data/detail/Fb.h"

#include "base/ResStr.h"

namespace qzl::data {
namespace {

bool isNumber(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Bool:
        return true;
    default:
        return false;
    }
}

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

bool sameValue(const QVariant &a, const QVariant &b)
{
    if (isNullValue(a) || isNullValue(b))
        return isNullValue(a) && isNullValue(b);
    if (isNumber(a) || isNumber(b)) {
        bool okA = false, okB = false;
        const double x = a.toDouble(&okA), y = b.toDouble(&okB);
        return okA && okB && x == y;
    }
    if (a.typeId() == QMetaType::QByteArray && b.typeId() == QMetaType::QByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}

}  // namespace

DataSet::DataSet(Database &db) : Query(db)
{
    // When the query opens or closes, any pending edit or insert is dropped without cancel's
    // notifications, so a reopened dataset starts in Browse.
    addListener([this](Change change, int) {
        if (change == Change::Opened || change == Change::Closed) {
            m_state = DataSetState::Browse;
            m_insertedAt = -1;
            m_modified = false;
            m_buffer.clear();
            m_old.clear();
        }
    });
}

DataSet::~DataSet() = default;

void DataSet::setTransaction(Transaction &tx)
{
    Query::setTransaction(tx);
    // Prepared statements are tied to the old transaction, so all four are dropped and rebuilt
    // against the new one when next used.
    m_insertStmt.reset();
    m_modifyStmt.reset();
    m_deleteStmt.reset();
    m_refreshStmt.reset();
}

void DataSet::setInsertSql(const QString &sql)
{
    m_insertSql = sql;
    m_insertStmt.reset();
}

void DataSet::setModifySql(const QString &sql)
{
    m_modifySql = sql;
    m_modifyStmt.reset();
}

void DataSet::setDeleteSql(const QString &sql)
{
    m_deleteSql = sql;
    m_deleteStmt.reset();
}

void DataSet::setRefreshSql(const QString &sql)
{
    m_refreshSql = sql;
    m_refreshStmt.reset();
}

DataSetState DataSet::state() const
{
    // A closed dataset reports Inactive, whatever m_state still holds.
    return m_active ? m_state : DataSetState::Inactive;
}

QVariant DataSet::currentValue(int index) const
{
    // While editing or inserting, reads come from the buffer, so unposted changes are visible;
    // at() throws std::out_of_range for a bad index.
    if (m_active && (m_state == DataSetState::Edit || m_state == DataSetState::Insert))
        return m_buffer.at(size_t(index));
    return Query::currentValue(index);
}

QVariant DataSet::oldValue(int index) const
{
    // In Edit this returns the snapshot taken by edit; in Insert it returns a null value; in any
    // other state it returns the row as shown.
    if (m_state == DataSetState::Edit)
        return m_old.at(size_t(index));
    if (m_state == DataSetState::Insert)
        return {};
    return Query::currentValue(index);
}

void DataSet::setFieldValue(int index, const QVariant &value)
{
    // While m_inCalc is set, calculated fields can be written in any state, skipping the editing
    // check, m_modified and onFieldChanged; outside editing the value goes to Query's row.
    if (m_inCalc && fieldDef(index).calculated) {
        if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
            m_buffer.at(size_t(index)) = value;
        else
            Query::setFieldValue(index, value);
        return;
    }
    if (!m_active || (m_state != DataSetState::Edit && m_state != DataSetState::Insert))
        throw Error(resStr(kDataNotEditing));
    // If checkStorable throws, the buffer is left unchanged.
    if (value.typeId() == QMetaType::QString)
        checkStorable(value.toString());
    m_buffer.at(size_t(index)) = value;
    m_modified = true;
    if (onFieldChanged)
        onFieldChanged(fieldDef(index).name);
}

void DataSet::setField(const QString &name, const QVariant &value)
{
    fieldByName(name).setValue(value);
}

bool DataSet::beforeMove()
{
    // A refused post returns false, and startInsert and locate then stay on the current row.
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return post();
    return true;
}

void DataSet::startInsert(bool atEnd)
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    if (!beforeMove())
        return;
    if (beforeInsert)
        beforeInsert();
    std::vector<QVariant> row(m_fields.size());
    // With 5 rows and m_current 2, insert places the empty row at index 2 and the old row 2
    // becomes row 3. append, or having no current row, places it at the end.
    const int at = atEnd || m_current < 0 ? int(m_rows.size()) : m_current;
    m_rows.insert(m_rows.begin() + at, row);
    m_insertedAt = at;
    m_current = at;
    m_buffer = row;
    m_old = row;
    m_state = DataSetState::Insert;
    m_bof = m_eof = false;
    notify(Change::RowInserted, at);
    notify(Change::StateChanged, at);
    if (onNewRecord) {
        m_inCalc = false;
        onNewRecord();
    }
    // Values set in onNewRecord pass through setFieldValue and set m_modified, so the flag is
    // cleared afterwards: defaults do not count as changes.
    m_modified = false;
}

void DataSet::append()
{
    startInsert(true);
}

void DataSet::insert()
{
    startInsert(false);
}

void DataSet::edit()
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    // Calling edit on an empty dataset starts an insert instead.
    if (m_rows.empty()) {
        insert();
        return;
    }
    m_buffer = m_rows[size_t(m_current)];
    m_old = m_buffer;
    m_state = DataSetState::Edit;
    m_modified = false;
    notify(Change::StateChanged, m_current);
}

std::vector<QVariant> DataSet::statementValues(const detail::Statement &stmt) const
{
    std::vector<QVariant> values;
    // A name resolves first to a field and takes its buffer value; OLD_X takes field X's value
    // from m_old; anything else takes the value from param. A field literally named OLD_X wins
    // over the prefix rule.
    for (const QString &name : stmt.paramNames()) {
        int i = fieldIndex(name);
        if (i >= 0) {
            values.push_back(m_buffer.at(size_t(i)));
            continue;
        }
        if (name.startsWith(QLatin1String("OLD_")) && (i = fieldIndex(name.mid(4))) >= 0) {
            values.push_back(m_old.at(size_t(i)));
            continue;
        }
        values.push_back(param(name));
    }
    return values;
}

bool DataSet::post()
{
    if (!m_active || (m_state != DataSetState::Edit && m_state != DataSetState::Insert))
        throw Error(resStr(kDataNotEditing));
    if (beforePost && !beforePost())
        return false;
    try {
        // storeRow changes the state only after every statement has succeeded, so on a throw the
        // edit buffer and state remain for a retry or a cancel.
        storeRow();
    } catch (...) {
        if (onPostError)
            onPostError();
        throw;
    }
    if (afterPost)
        afterPost();
    return true;
}

void DataSet::storeRow()
{
    const bool inserting = m_state == DataSetState::Insert;
    // Results are merged into this copy, so m_buffer keeps the user's values until the end.
    std::vector<QVariant> buffer = m_buffer;
    // Result columns are matched to fields by name. Unknown columns are ignored, and pairing stops
    // at the shorter of the two lengths.
    auto takeRow = [&](const std::vector<FieldDef> &columns, const std::vector<QVariant> &row) {
        for (size_t c = 0; c < columns.size() && c < row.size(); ++c) {
            const int i = fieldIndex(columns[c].name);
            if (i >= 0)
                buffer[size_t(i)] = row[c];
        }
    };
    if (inserting) {
        if (m_insertSql.isEmpty())
            throw Error(resStr(kDataNoStatement));
        if (!m_insertStmt)
            m_insertStmt = std::make_unique<detail::Statement>(*m_tx, m_insertSql);
        std::vector<QVariant> out;
        m_insertStmt->execute(statementValues(*m_insertStmt), &out);
        // Copies the insert's output row into the copy, for example a key from RETURNING ID.
        takeRow(m_insertStmt->columns(), out);
    } else {
        if (m_modifySql.isEmpty())
            throw Error(resStr(kDataNoStatement));
        if (!m_modifyStmt)
            m_modifyStmt = std::make_unique<detail::Statement>(*m_tx, m_modifySql);
        m_modifyStmt->execute(statementValues(*m_modifyStmt));
        // A modify that touched no row means its key found nothing.
        if (m_modifyStmt->affectedRows() == 0)
            throw Error(resStr(kDataRowNotFound));
    }
    if (m_refreshAfterPost && !m_refreshSql.isEmpty()) {
        if (!m_refreshStmt)
            m_refreshStmt = std::make_unique<detail::Statement>(*m_tx, m_refreshSql);
        std::swap(buffer, m_buffer);  // the refresh binds the posted values, keys included
        std::vector<std::vector<QVariant>> rows;
        try {
            rows = m_refreshStmt->fetch(statementValues(*m_refreshStmt), 1);
        } catch (...) {
            // Puts the edit buffer back before rethrowing, so the failed post keeps the user's
            // values.
            std::swap(buffer, m_buffer);
            throw;
        }
        std::swap(buffer, m_buffer);
        // When the refresh returns no row, the posted values stay as they are.
        if (!rows.empty())
            takeRow(m_refreshStmt->columns(), rows[0]);
    }
    // The row in m_rows is replaced only after all the statements succeeded.
    m_rows[size_t(m_current)] = buffer;
    m_state = DataSetState::Browse;
    m_modified = false;
    m_insertedAt = -1;
    m_buffer.clear();
    m_old.clear();
    calcFields(m_rows[size_t(m_current)]);
    notify(Change::StateChanged, m_current);
    notify(Change::RowChanged, m_current);
}

void DataSet::cancel()
{
    if (!m_active || (m_state != DataSetState::Edit && m_state != DataSetState::Insert))
        return;
    const bool inserting = m_state == DataSetState::Insert;
    m_state = DataSetState::Browse;
    m_modified = false;
    m_buffer.clear();
    m_old.clear();
    // Removes the inserted row. After appending to 3 rows, at is 3; after the erase, m_current
    // becomes min(3, 2) = 2. Cancelling the only row gives m_current -1 with both bof and eof set.
    if (inserting && m_insertedAt >= 0) {
        const int at = m_insertedAt;
        m_rows.erase(m_rows.begin() + at);
        m_insertedAt = -1;
        m_current = std::min(at, int(m_rows.size()) - 1);
        m_eof = m_bof = m_rows.empty();
        notify(Change::RowRemoved, at);
    }
    notify(Change::StateChanged, m_current);
    if (afterCancel)
        afterCancel();
    // Cancelling an insert moves the current row, so calculated fields are recomputed and scrolled
    // runs.
    if (inserting) {
        if (m_current >= 0)
            calcFields(m_rows[size_t(m_current)]);
        scrolled();
    }
}

void DataSet::deleteRow()
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    if (m_state == DataSetState::Insert) {
        cancel();
        return;
    }
    // An edit in progress is discarded, not posted, before the delete.
    if (m_state == DataSetState::Edit)
        cancel();
    if (m_current < 0)
        return;
    if (m_deleteSql.isEmpty())
        throw Error(resStr(kDataNoStatement));
    if (!m_deleteStmt)
        m_deleteStmt = std::make_unique<detail::Statement>(*m_tx, m_deleteSql);
    // The database's rule for the table refuses a delete before anything is sent.
    static const QRegularExpression deleteFrom(QStringLiteral("^\\s*delete\\s+from\\s+\"?([A-Za-z0-9_$]+)"),
                                               QRegularExpression::CaseInsensitiveOption);
    // Matches only SQL that begins with "delete from", with an optional quote before the name.
    // Without a match or without an ID field, no check runs.
    const QRegularExpressionMatch table = deleteFrom.match(m_deleteSql);
    const int idField = fieldIndex(QStringLiteral("ID"));
    if (table.hasMatch() && idField >= 0)
        m_db.checkDelete(table.captured(1), m_rows[size_t(m_current)][size_t(idField)]);
    // The statement binds from the buffer, with OLD_ names binding from m_old, so the row is
    // loaded into both and cleared on both paths.
    m_buffer = m_rows[size_t(m_current)];
    m_old = m_buffer;
    try {
        m_deleteStmt->execute(statementValues(*m_deleteStmt));
    } catch (...) {
        m_buffer.clear();
        m_old.clear();
        throw;
    }
    m_buffer.clear();
    m_old.clear();
    if (m_deleteStmt->affectedRows() == 0)
        throw Error(resStr(kDataRowNotFound));
    const int at = m_current;
    m_rows.erase(m_rows.begin() + at);
    // Deleting index 4 of 5 rows leaves 4 rows, m_current 3 and eof true. Deleting the only row
    // gives m_current -1 with bof and eof set.
    m_current = std::min(at, int(m_rows.size()) - 1);
    m_eof = m_current < 0 || at >= int(m_rows.size());
    m_bof = m_current <= 0;
    notify(Change::RowRemoved, at);
    if (afterDelete)
        afterDelete();
    if (m_current >= 0)
        calcFields(m_rows[size_t(m_current)]);
    scrolled();
}

bool DataSet::locate(const QString &fields, const QVariantList &values)
{
    if (!m_active)
        throw Error(resStr(kDataNotOpen));
    // Names are split on ';' with empty parts skipped and are then trimmed. An unknown name throws
    // before any pending edit is posted.
    const QStringList names = fields.split(u';', Qt::SkipEmptyParts);
    std::vector<int> indexes;
    for (const QString &n : names) {
        const int i = fieldIndex(n.trimmed());
        if (i < 0)
            throw Error(resStr(kDataFieldNotFound).arg(n.trimmed()));
        indexes.push_back(i);
    }
    if (!beforeMove())
        return false;
    // A linear scan that stops at the first matching row. Fields with no matching value must be
    // null to match.
    for (size_t r = 0; r < m_rows.size(); ++r) {
        bool match = true;
        for (size_t k = 0; k < indexes.size() && match; ++k)
            match = sameValue(m_rows[r][size_t(indexes[k])],
                              k < size_t(values.size()) ? values[int(k)] : QVariant());
        if (match) {
            m_current = int(r);
            m_bof = m_eof = false;
            calcFields(m_rows[r]);
            scrolled();
            return true;
        }
    }
    // When nothing matches, the current row stays, but a pending edit has already been posted.
    return false;
}

}  // namespace qzl::data
