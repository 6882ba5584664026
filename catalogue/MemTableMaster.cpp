/*
 * Adapts an in-memory table to the MasterSource interface. The constructor subscribes to the
 * table's current-record and reset signals. Each signal reports Changed while the table is active,
 * or Closed once when it turns inactive. Activity, disabled controls and field values are read
 * from the table on request.
 */
#include "catalogue/MemTableMaster.h"

#include "foundation/nbMemTable.h"

namespace qzl::catalogue {

MemTableMaster::MemTableMaster(TnbmtMemTable *table) : m_table(table)
{
    // Starting from the table's actual state means a table that is inactive from the start never
    // reports Closed.
    m_wasActive = table->Active();
    m_current = QObject::connect(table, &TnbmtMemTable::currentChanged, [this] { tableChanged(); });
    m_reset = QObject::connect(table, &TnbmtMemTable::dataReset, [this] { tableChanged(); });
}

MemTableMaster::~MemTableMaster()
{
    QObject::disconnect(m_current);
    QObject::disconnect(m_reset);
}

void MemTableMaster::tableChanged()
{
    const bool active = masterActive();
    if (active)
        notifyMaster(Event::Changed);
    else if (m_wasActive)
        notifyMaster(Event::Closed);
    // Remembering the state makes Closed fire once per change from active to inactive, not on
    // every signal while the table stays closed.
    m_wasActive = active;
}

bool MemTableMaster::masterActive() const
{
    return m_table && m_table->Active();
}

bool MemTableMaster::masterControlsDisabled() const
{
    return m_table && m_table->ControlsDisabled();
}

std::optional<QVariant> MemTableMaster::masterValue(const QString &field) const
{
    // m_table is a QPointer, so a table that has been deleted reads as null, and the query answers
    // with no value.
    TField *f = m_table ? m_table->FindField(field) : nullptr;
    if (!f)
        return std::nullopt;
    return f->Value();
}

}  // namespace qzl::catalogue
