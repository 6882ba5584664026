#pragma once
// The data a report prints from. The owner of a report registers datasets by name; data bands, memos,
// pictures and group conditions name them. Adapters over the program's tables and queries implement
// this interface; ListDataSet is a plain in-memory one.
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace qzl::report {

class ReportDataSet
{
public:
    virtual ~ReportDataSet() = default;
    virtual QString name() const = 0;
    virtual QStringList fieldNames() const = 0;
    // The current row's value of a field; an invalid QVariant for an unknown field.
    virtual QVariant value(const QString &field) const = 0;
    virtual bool hasField(const QString &field) const { return fieldNames().contains(field); }
    virtual void first() = 0;
    virtual void next() = 0;
    virtual bool eof() const = 0;
    // 1 for the first row.
    virtual int rowNumber() const = 0;
    // Called when the master row changed, before first(): a detail dataset reloads its rows here.
    virtual void masterMoved() {}
};

// Rows held in memory, in the order given.
class ListDataSet : public ReportDataSet
{
public:
    ListDataSet(QString name, QStringList fields) : name_(std::move(name)), fields_(std::move(fields)) {}
    void addRow(const QVariantList &values) { rows_.push_back(values); }
    void clearRows() { rows_.clear(); pos_ = 0; }
    int rowCount() const { return int(rows_.size()); }

    QString name() const override { return name_; }
    QStringList fieldNames() const override { return fields_; }
    QVariant value(const QString &field) const override
    {
        const int i = int(fields_.indexOf(field));
        if (i < 0 || pos_ >= int(rows_.size()))
            return {};
        return rows_[size_t(pos_)].value(i);
    }
    void first() override { pos_ = 0; }
    void next() override
    {
        if (pos_ < int(rows_.size()))
            ++pos_;
    }
    bool eof() const override { return pos_ >= int(rows_.size()); }
    int rowNumber() const override { return pos_ + 1; }

    // Called by masterMoved(); a test or caller may refill the rows for the new master row.
    std::function<void(ListDataSet &)> onMasterMoved;
    void masterMoved() override
    {
        if (onMasterMoved)
            onMasterMoved(*this);
    }

private:
    QString name_;
    QStringList fields_;
    std::vector<QVariantList> rows_;
    int pos_ = 0;
};

}  // namespace qzl::report
