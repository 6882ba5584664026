#pragma once
// An editable dataset: a query with insert, modify, delete and refresh statements.
//
// The statements name their parameters after fields (":MODEL"); ":OLD_X" is field X's value before the
// edit. Parameters that are not fields take the values given with setParam.
#include "platform/data/Query.h"

#include <memory>

namespace qzl::data {

enum class DataSetState { Inactive, Browse, Edit, Insert };

class DataSet : public Query
{
public:
    explicit DataSet(Database &db);
    ~DataSet() override;

    void setTransaction(Transaction &tx) override;

    void setSelectSql(const QString &sql) { setSql(sql); }
    void setInsertSql(const QString &sql);
    // An insert ending "RETURNING ID" takes the key the trigger gave into the row.
    QString insertSql() const { return m_insertSql; }
    void setModifySql(const QString &sql);
    void setDeleteSql(const QString &sql);
    void setRefreshSql(const QString &sql);
    // Re-reads the row through the refresh statement after each post.
    void setRefreshAfterPost(bool on) { m_refreshAfterPost = on; }

    DataSetState state() const;
    // Whether a field of the row being edited or inserted was set since the edit began (the values
    // a new row gets in onNewRecord do not count).
    bool modified() const { return m_modified; }

    // Exact match of every listed field ("A;B") with the values, in order; true when found.
    bool locate(const QString &fields, const QVariantList &values);

    void append();
    void insert();
    void edit();
    // Returns false when BeforePost refused (the state stays). A failing post rethrows and keeps the
    // state and the edit buffer. A keyed modify or delete that affects no row raises.
    bool post();
    void cancel();
    void deleteRow();

    // Null-aware: an invalid QVariant stores NULL.
    void setField(const QString &name, const QVariant &value);

    std::function<void()> beforeInsert;
    std::function<void()> onNewRecord;
    std::function<bool()> beforePost;  // false refuses the post silently
    std::function<void()> afterPost;
    // A post that got past BeforePost failed; called before the error goes on.
    std::function<void()> onPostError;
    std::function<void()> afterDelete;
    std::function<void()> afterCancel;
    std::function<void(const QString &field)> onFieldChanged;

    QVariant currentValue(int index) const override;
    void setFieldValue(int index, const QVariant &value) override;
    QVariant oldValue(int index) const;

protected:
    bool beforeMove() override;

private:
    void startInsert(bool atEnd);
    // The post's statements and the row's new values.
    void storeRow();
    std::vector<QVariant> statementValues(const detail::Statement &stmt) const;

    QString m_insertSql, m_modifySql, m_deleteSql, m_refreshSql;
    std::unique_ptr<detail::Statement> m_insertStmt, m_modifyStmt, m_deleteStmt, m_refreshStmt;
    bool m_refreshAfterPost = false;
    DataSetState m_state = DataSetState::Browse;
    std::vector<QVariant> m_buffer;
    std::vector<QVariant> m_old;
    int m_insertedAt = -1;
    bool m_modified = false;
};

}  // namespace qzl::data
