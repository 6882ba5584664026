#pragma once
// The report layer's datasets over the program's tables: the memory table (in its current index order)
// and a data-layer query. Both also give a field's value through the dataset's own lookup, which raises
// the dataset's field-not-found error; the page setting reads its rows that way.
#include "platform/report/ReportDataSet.h"

#include <functional>
#include <utility>
#include <vector>

class TnbmtMemTable;

namespace qzl::data {
class Query;
}

namespace qzl::catalogue {

class TDataRows : public report::ReportDataSet
{
public:
    // The current row's value; raises the dataset's error for a field it lacks.
    virtual QVariant FieldValue(const QString &name) const = 0;
};

class TMemTableRows : public TDataRows
{
public:
    TMemTableRows(QString name, TnbmtMemTable &table) : FName(std::move(name)), FTable(table) {}
    TnbmtMemTable &Table() const { return FTable; }

    QString name() const override { return FName; }
    QStringList fieldNames() const override;
    QVariant value(const QString &field) const override;
    bool hasField(const QString &field) const override;
    void first() override;
    void next() override;
    bool eof() const override;
    int rowNumber() const override;
    QVariant FieldValue(const QString &name) const override;

private:
    QString FName;
    TnbmtMemTable &FTable;
};

class TQueryRows : public TDataRows
{
public:
    TQueryRows(QString name, data::Query &query) : FName(std::move(name)), FQuery(query) {}
    // Report field names standing for query columns (a caption for SPEC_01, ...); the first of equal
    // names wins, an empty name is ignored.
    void SetAliases(std::vector<std::pair<QString, QString>> nameToColumn) { FAliases = std::move(nameToColumn); }
    // Runs when the master row moved (the engine sets the parameters and reopens the query).
    std::function<void()> OnMasterMoved;

    QString name() const override { return FName; }
    QStringList fieldNames() const override;
    QVariant value(const QString &field) const override;
    bool hasField(const QString &field) const override;
    void first() override;
    void next() override;
    bool eof() const override;
    int rowNumber() const override;
    void masterMoved() override;
    QVariant FieldValue(const QString &name) const override;

private:
    QString Column(const QString &field) const;
    QString FName;
    data::Query &FQuery;
    std::vector<std::pair<QString, QString>> FAliases;
};

}  // namespace qzl::catalogue
