#pragma once
// An in-memory table as the master of a dataset: the dataset follows the table's current record
// (parameters named like table fields take its values), closes with it, and stands still while the
// table's controls are disabled.
#include "platform/data/Query.h"

#include <QMetaObject>
#include <QPointer>

class TnbmtMemTable;

namespace qzl::catalogue {

class MemTableMaster : public data::MasterSource
{
public:
    explicit MemTableMaster(TnbmtMemTable *table);
    ~MemTableMaster() override;

    bool masterActive() const override;
    bool masterControlsDisabled() const override;
    std::optional<QVariant> masterValue(const QString &field) const override;

private:
    void tableChanged();

    QPointer<TnbmtMemTable> m_table;
    QMetaObject::Connection m_current, m_reset;
    bool m_wasActive = false;
};

}  // namespace qzl::catalogue
