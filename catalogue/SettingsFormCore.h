#pragma once
// What the "General Settings" form does with the settings row, apart from its widgets: the look-up
// tables, edits of single columns (the row goes to edit mode when browsing), the default masks of the
// "..." buttons, the logo, the page template and its designer, and the rules of closing the form.
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace qzl::data {
class DataSet;
}
namespace qzl::report {
class Report;
class ReportDataSet;
} // namespace qzl::report

namespace qzl::catalogue {

class GeneralSettingsCore;

struct LookupRow
{
    int ID;
    QString Caption;
};

// The look-up tables, filled with their translated captions whenever they are read.
std::vector<LookupRow> TextAlignmentRows();
std::vector<LookupRow> DataPositionRows();
std::vector<LookupRow> WidthTypeRows();

// The page template's designer: pages can be neither deleted nor created, page options not changed,
// no new report and no saving from the designer.
int PageTemplateDesignerRestrictions();

class SettingsFormCore
{
public:
    explicit SettingsFormCore(GeneralSettingsCore &settings);
    ~SettingsFormCore();

    GeneralSettingsCore &Settings() const { return m_settings; }
    data::DataSet &IBDataSetSettings() const;

    // The row goes to edit mode when browsing, then the column takes the value (an invalid value is
    // NULL); a value equal to the stored one changes nothing.
    void SetColumn(const QString &column, const QVariant &value);
    QVariant Column(const QString &column) const;
    bool Editing() const;
    // Reopens the row when a hard commit or rollback elsewhere closed it.
    void EnsureOpen();

    // "..." of detail n (1-5): writes its default mask (weight mask for 1, price mask for 3 and 4,
    // empty for 2 and 5).
    void WriteDefaultMask(int n);
    void SetCompanyLogoFile(const QString &path);

    // The page template: loads the XML when it is not blank (else the report keeps its last design),
    // opens the designer, and returns the designed report's XML when the user confirms saving, else
    // the XML unchanged.
    QString EditPageTemplate(const QString &xml);
    // "Edit Default Page Template": PAGE_TEMPLATE_XML through EditPageTemplate and back.
    void EditDefaultPageTemplate();
    report::Report &frxReportHeaderFooterCustomize() const { return *m_report; }

    // Closing with OK posts an edited row, otherwise the edits are cancelled. False keeps the form
    // open with the edits in place (the post was refused); a failing post throws.
    bool Close(bool ok);

    // Opens the designer (the installed report designer by default); returns whether it changed.
    std::function<bool(report::Report &, int restrictions)> designReport;
    // The "Save template?" question.
    std::function<bool(const QString &question)> askYesNo;

private:
    GeneralSettingsCore &m_settings;
    std::unique_ptr<report::Report> m_report;
    std::unique_ptr<report::ReportDataSet> m_generalSettings;
};

} // namespace qzl::catalogue
