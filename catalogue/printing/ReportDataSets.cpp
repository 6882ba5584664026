/*
 * Adapts a memory table and a data-layer query to the report engine's row interface, so a report
 * walks them with first, next and eof and reads values by field name. Both count a closed dataset
 * as already at its end. value() gives an empty result for an unknown field, while FieldValue goes
 * straight to the dataset's own lookup. The query adapter turns report names into query columns
 * through its alias list before every lookup.
 */
#include "catalogue/printing/ReportDataSets.h"

#include "foundation/nbMemTable.h"
#include "platform/data/Query.h"

namespace qzl::catalogue {

QStringList TMemTableRows::fieldNames() const
{
    QStringList names;
    for (int i = 0; i < FTable.FieldCount(); ++i)
        names << FTable.Fields(i)->FieldName;
    return names;
}

QVariant TMemTableRows::value(const QString &field) const
{
    const TField *f = FTable.FindField(field);
    // Gives an invalid QVariant for an unknown field or a closed table, rather than raising as
    // FieldValue does.
    return f && FTable.Active() ? f->Value() : QVariant();
}

bool TMemTableRows::hasField(const QString &field) const
{
    return FTable.FindField(field) != nullptr;
}

void TMemTableRows::first()
{
    if (FTable.Active())
        FTable.First();
}

void TMemTableRows::next()
{
    if (FTable.Active())
        FTable.Next();
}

bool TMemTableRows::eof() const
{
    return !FTable.Active() || FTable.Eof();
}

int TMemTableRows::rowNumber() const
{
    return FTable.RecNo();
}

QVariant TMemTableRows::FieldValue(const QString &name) const
{
    return FTable.FieldByName(name)->Value();
}

QString TQueryRows::Column(const QString &field) const
{
    // The first non-empty alias equal to the name wins; any other name is used as a column name as
    // it stands, so SPEC_01 still works beside its caption.
    for (const auto &[alias, column] : FAliases)
        if (!alias.isEmpty() && alias == field)
            return column;
    return field;
}

QStringList TQueryRows::fieldNames() const
{
    QStringList names;
    for (int i = 0; i < FQuery.fieldCount(); ++i) {
        const QString column = FQuery.fieldDef(i).name;
        QString shown = column;
        for (const auto &[alias, col] : FAliases)
            if (!alias.isEmpty() && col == column && Column(alias) == column) {
                shown = alias;
                break;
            }
        names << shown;
    }
    return names;
}

QVariant TQueryRows::value(const QString &field) const
{
    const int index = FQuery.fieldIndex(Column(field));
    if (index < 0 || !FQuery.active() || FQuery.eof())
        return {};
    return FQuery.currentValue(index);
}

bool TQueryRows::hasField(const QString &field) const
{
    return FQuery.fieldIndex(Column(field)) >= 0;
}

void TQueryRows::first()
{
    if (FQuery.active())
        FQuery.first();
}

void TQueryRows::next()
{
    if (FQuery.active())
        FQuery.next();
}

bool TQueryRows::eof() const
{
    return !FQuery.active() || FQuery.eof() || FQuery.recNo() == 0;
}

int TQueryRows::rowNumber() const
{
    return FQuery.recNo();
}

void TQueryRows::masterMoved()
{
    if (OnMasterMoved)
        OnMasterMoved();
}

QVariant TQueryRows::FieldValue(const QString &name) const
{
    return FQuery.fieldByName(Column(name)).value();
}

}  // namespace qzl::catalogue
