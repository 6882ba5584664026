/*
 * Backs the General Settings form with rules applied to the settings data set owned by
 * GeneralSettingsCore. SetColumn, WriteDefaultMask, SetCompanyLogoFile and EditDefaultPageTemplate
 * all write the same way: EnsureOpen, then edit() unless already editing, then setField. Close
 * then posts or cancels those edits. A Report owned here has a SettingsRows adapter registered as
 * its "General Settings" data set for the object's lifetime, so the template designer sees the
 * current settings row. The designer call and the save question are replaceable function members.
 */
#include "catalogue/SettingsFormCore.h"

#include "catalogue/CatalogueEditorStrings.h"
#include "catalogue/CatalogueStrings.h"
#include "catalogue/USettingsQZK.h"

#include "platform/data/DataSet.h"
#include "platform/report/ReportDataSet.h"
#include "platform/report/ReportDesigner.h"
#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXml.h"

#include "base/ResStr.h"

namespace qzl::catalogue {

namespace {

// The settings row as the report data set "General Settings".
class SettingsRows : public report::ReportDataSet
{
public:
    // Holds a reference, so the data set must outlive the adapter.
    explicit SettingsRows(data::DataSet &ds) : m_ds(ds) {}
    QString name() const override { return QStringLiteral("General Settings"); }
    QStringList fieldNames() const override
    {
        QStringList names;
        for (int i = 0; i < m_ds.fieldCount(); ++i)
            names << m_ds.fieldDef(i).name;
        return names;
    }
    QVariant value(const QString &field) const override
    {
        const int i = m_ds.fieldIndex(field);
        // An unknown field or a closed data set gives an invalid QVariant instead of reading the
        // row.
        return i < 0 || !m_ds.active() ? QVariant() : m_ds.currentValue(i);
    }
    void first() override { m_pos = 0; }
    void next() override { ++m_pos; }
    // Exposes exactly one row. After first() m_pos is 0, and one next() ends it. value() always
    // reads the data set's current row, whatever m_pos is.
    bool eof() const override { return !m_ds.active() || m_ds.isEmpty() || m_pos > 0; }
    int rowNumber() const override { return m_pos + 1; }

private:
    data::DataSet &m_ds;
    int m_pos = 0;
};

} // namespace

// IDs are the list positions starting at 0, and captions are translated on every call.
std::vector<LookupRow> TextAlignmentRows()
{
    return {{0, resStr(rsLeftJustify)}, {1, resStr(rsRightJustify)}, {2, resStr(rsCenter)}};
}

std::vector<LookupRow> DataPositionRows()
{
    return {{0, resStr(rsOverThePicture)},
            {1, resStr(rsUnderThePicture)},
            {2, resStr(rsLeftToThePicture)},
            {3, resStr(rsRightToThePicture)}};
}

std::vector<LookupRow> WidthTypeRows()
{
    return {{0, resStr(rsAuto)}, {1, resStr(rsCustom)}};
}

int PageTemplateDesignerRestrictions()
{
    return report::drDontDeletePage | report::drDontCreatePage | report::drDontChangePageOptions |
           report::drDontCreateReport | report::drDontSaveReport;
}

SettingsFormCore::SettingsFormCore(GeneralSettingsCore &settings)
    : m_settings(settings), m_report(std::make_unique<report::Report>()),
      m_generalSettings(std::make_unique<SettingsRows>(settings.IBDataSetSettings()))
{
    // m_generalSettings is declared after m_report and is destroyed first, so the destructor
    // unregisters it before the report could keep a pointer to a destroyed adapter.
    m_report->registerDataSet(m_generalSettings.get());
    designReport = [](report::Report &r, int restrictions) { return report::designReport(r, restrictions); };
}

SettingsFormCore::~SettingsFormCore()
{
    m_report->unregisterDataSet(m_generalSettings.get());
}

data::DataSet &SettingsFormCore::IBDataSetSettings() const
{
    return m_settings.IBDataSetSettings();
}

bool SettingsFormCore::Editing() const
{
    const data::DataSetState s = IBDataSetSettings().state();
    return s == data::DataSetState::Edit || s == data::DataSetState::Insert;
}

void SettingsFormCore::EnsureOpen()
{
    data::DataSet &ds = IBDataSetSettings();
    // Only a closed data set is opened, and last() then makes its last row the current one.
    if (!ds.active()) {
        ds.open();
        ds.last();
    }
}

QVariant SettingsFormCore::Column(const QString &column) const
{
    data::DataSet &ds = IBDataSetSettings();
    const int i = ds.fieldIndex(column);
    return i < 0 || !ds.active() ? QVariant() : ds.currentValue(i);
}

void SettingsFormCore::SetColumn(const QString &column, const QVariant &value)
{
    data::DataSet &ds = IBDataSetSettings();
    const QVariant old = Column(column);
    // Invalid and null both count as null. Other values compare as strings, so a stored 12 and a
    // new "12" change nothing. Column runs before EnsureOpen, so on a closed data set `old` is
    // invalid and only a null value is skipped.
    const bool bothNull = (!old.isValid() || old.isNull()) && (!value.isValid() || value.isNull());
    if (bothNull || (old.isValid() && value.isValid() && old.toString() == value.toString()))
        return;
    EnsureOpen();
    if (!Editing())
        ds.edit();
    ds.setField(column, value);
}

void SettingsFormCore::WriteDefaultMask(int n)
{
    const QLocale &locale = m_settings.environment().locale;
    QString mask;
    // An n outside 1 to 5 returns before anything is opened or edited. For 2 and 5 the mask stays
    // empty.
    if (n == 1)
        mask = WeightMask(locale);
    else if (n == 3 || n == 4)
        mask = PriceMask(locale);
    else if (n != 2 && n != 5)
        return;
    EnsureOpen();
    if (!Editing())
        IBDataSetSettings().edit();
    // The column name comes from n, e.g. 3 gives MODEL_DETAIL_EDITMASK3.
    IBDataSetSettings().setField(QStringLiteral("MODEL_DETAIL_EDITMASK%1").arg(n),
                                 mask.isEmpty() ? QVariant(QString()) : QVariant(mask));
}

void SettingsFormCore::SetCompanyLogoFile(const QString &path)
{
    EnsureOpen();
    if (!Editing())
        IBDataSetSettings().edit();
    IBDataSetSettings().setField(QStringLiteral("COMPANY_LOGO_FILE_PATH"), path);
}

QString SettingsFormCore::EditPageTemplate(const QString &xml)
{
    report::Report &r = *m_report;
    // Blank or whitespace-only XML loads nothing, so the long-lived m_report keeps whatever it
    // last held.
    if (!xml.trimmed().isEmpty())
        report::loadReportXml(r, xml.toUtf8());
    // The report can only be designed on its pages; a first design starts on one empty page.
    if (r.pageCount() == 0)
        r.addPage();
    QStringList names = r.dataSetNames();
    // Adds the "General Settings" name when it is missing, so the designer can use that data set.
    if (!names.contains(m_generalSettings->name()))
        r.setDataSetNames(names << m_generalSettings->name());
    // The designer's return value is ignored. Saving depends only on askYesNo, and without
    // askYesNo the input XML comes back unchanged.
    if (designReport)
        designReport(r, PageTemplateDesignerRestrictions());
    if (askYesNo && askYesNo(resStr(rsSaveTemplate)))
        return QString::fromUtf8(report::saveReportXml(r));
    return xml;
}

void SettingsFormCore::EditDefaultPageTemplate()
{
    // A null column reads as an empty string and counts as blank. The result is written back even
    // when unchanged, which puts the row into edit mode.
    const QString xml = EditPageTemplate(Column(QStringLiteral("PAGE_TEMPLATE_XML")).toString());
    EnsureOpen();
    if (!Editing())
        IBDataSetSettings().edit();
    IBDataSetSettings().setField(QStringLiteral("PAGE_TEMPLATE_XML"), xml);
}

bool SettingsFormCore::Close(bool ok)
{
    // A browsing row has nothing to post or cancel.
    if (!Editing())
        return true;
    if (!ok) {
        IBDataSetSettings().cancel();
        // Cancelling also clears the settings' ChangedFields.
        m_settings.ChangedFields.clear();
        return true;
    }
    // The post's result decides whether the form may close.
    return IBDataSetSettings().post();
}

} // namespace qzl::catalogue
