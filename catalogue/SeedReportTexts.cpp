/*
 * Builds, once per process, the report XML a new catalogue is seeded with: one page template and
 * eleven report templates. Each text comes from a fresh Report that is filled through add, which
 * creates an object under a parent and places it, and is then saved with saveReportXml.
 * addPageFrame supplies the header and footer that every text shares. reportTemplate adds a
 * master-data band shaped by one Layout row, and build runs the eleven rows of its table in order.
 * seedReportTexts keeps the result in a function-local static, so every later call returns the
 * same set.
 */
#include "catalogue/SeedReportTexts.h"

#include "platform/report/ReportObjects.h"
#include "platform/report/ReportXml.h"

namespace qzl::catalogue {

namespace {

using report::ObjectKind;
using report::Report;
using report::ReportObject;

constexpr double kMm = 3.77953;  // report pixels per millimetre
constexpr int kGrey = 8421504;
// The report templates' page header: the default template's content in a band 31 mm high.
constexpr double kTemplateHeaderMm = 31;

// Creates an object of `kind` under `parent` and sets its geometry in report pixels. Callers
// working in millimetres multiply by kMm first, e.g. 5 mm gives 5 * 3.77953 ≈ 18.90.
ReportObject *add(Report &r, ObjectKind kind, ReportObject *parent, double left, double top, double width,
                  double height)
{
    ReportObject *o = r.createObject(kind, parent);
    o->setGeometry(left, top, width, height);
    return o;
}

// The page header and footer of the default page template: logo left, company block right, a line
// under them; page count left and date right over a line in the footer.
void addPageFrame(Report &r, report::ReportPage *page, double headerHeight)
{
    // The header height comes from the caller: 94.49 px for pageTemplate, and 31 * kMm ≈ 117.17 px
    // for reportTemplate.
    ReportObject *header = add(r, ObjectKind::PageHeader, page, 0, 0, 0, headerHeight);
    ReportObject *logo = add(r, ObjectKind::Picture, header, 0, 0, 272.13, 83.15);
    logo->setProperty("Align", int(report::AlignToLeft));
    logo->setProperty("DataSet", QStringLiteral("General Settings"));
    logo->setProperty("DataField", QStringLiteral("COMPANY_LOGO_FILE_PATH"));
    logo->setProperty("Center", true);
    // The company block starts at 291.02 and is 427.09 wide, so its right edge is 718.11, the same
    // as the width of both lines and the right edge of the footer's date memo.
    ReportObject *company = add(r, ObjectKind::RichText, header, 291.02, 0, 427.09, 83.15);
    company->setProperty("Align", int(report::AlignToRight));
    company->setProperty("DataSet", QStringLiteral("General Settings"));
    company->setProperty("DataField", QStringLiteral("COMPANY_DATA"));
    // The rule sits at 85 px, just below the 83.15 px high logo and company block.
    ReportObject *rule = add(r, ObjectKind::Line, header, 0, 85, 718.11, 0);
    rule->setProperty("Align", int(report::AlignToWidth));

    ReportObject *footer = add(r, ObjectKind::PageFooter, page, 0, 1000, 0, 22.68);
    ReportObject *pages = add(r, ObjectKind::Memo, footer, 0, 3.78, 200, 18.9);
    pages->setProperty("Text", QStringLiteral("[PAGE#] of [TOTALPAGES#]"));
    pages->setProperty("FontSize", 9);
    // 518.11 + 200 = 718.11 puts the date memo's right edge at the end of the footer line.
    ReportObject *date = add(r, ObjectKind::Memo, footer, 518.11, 3.78, 200, 18.9);
    date->setProperty("Text", QStringLiteral("[DATE]"));
    date->setProperty("Align", int(report::AlignToRight));
    date->setProperty("HAlign", int(report::AlignRight));
    date->setProperty("FontSize", 9);
    ReportObject *top = add(r, ObjectKind::Line, footer, 0, 0, 718.11, 0);
    top->setProperty("Align", int(report::AlignToWidth));
}

// The page template has only the "General Settings" data set and the page frame with a 94.49 px
// header; it has no data band.
QString pageTemplate()
{
    Report r;
    r.setDataSetNames({QStringLiteral("General Settings")});
    addPageFrame(r, r.addPage(), 94.49);
    return QString::fromLatin1(report::saveReportXml(r));
}

// One report template's shape: the master band's columns, plus the column width, band height and
// picture box in millimetres, which reportTemplate converts with kMm.
struct Layout
{
    int columns;
    double columnWidth, bandHeight, pictureWidth, pictureHeight, pictureLeft;  // mm
    // texts selects what goes with the picture. FourLines and FourLinesBoundOnly differ only in
    // whether the memos get a Text. OneLine and OneLineWithSize join four or five fields in a
    // single memo. Summary puts two fields beside the picture and adds a subreport.
    enum { FourLines, FourLinesBoundOnly, OneLine, OneLineWithSize, Summary } texts;
};

// The fields of the templates, as placeholders the seeding replaces by the active language's captions.
const char *const kFields[] = {"rs_ModelName", "rs_Description", "rs_Specification", "rs_Spec01",
                               "rs_Spec02"};

// Builds the data-set expression for a Main column, e.g. field("rs_Spec01") gives
// [Main."rs_Spec01"].
QString field(const char *name)
{
    return QStringLiteral("[Main.\"%1\"]").arg(QLatin1String(name));
}

// Creates a memo 5 mm high, bound to `name` in Main through DataSet and DataField. With withText
// false it gets no Text and relies on the binding alone. rs_ModelName is made bold.
ReportObject *fieldMemo(Report &r, ReportObject *band, const char *name, double left, double top,
                        double width, bool withText)
{
    ReportObject *memo = add(r, ObjectKind::Memo, band, left, top, width, 5 * kMm);
    memo->setProperty("DataSet", QStringLiteral("Main"));
    memo->setProperty("DataField", QLatin1String(name));
    if (withText)
        memo->setProperty("Text", field(name));
    if (qstrcmp(name, "rs_ModelName") == 0)
        memo->setProperty("FontStyle", int(report::StyleBold));
    return memo;
}

QString reportTemplate(const Layout &l)
{
    Report r;
    r.setDataSetNames({QStringLiteral("Main"), QStringLiteral("Detail 1")});
    report::ReportPage *page = r.addPage();
    addPageFrame(r, page, kTemplateHeaderMm * kMm);
    // The band starts 30 px below the header, at 117.17 + 30 = 147.17 px.
    ReportObject *band = r.createObject(ObjectKind::MasterData, page);
    band->setTop(kTemplateHeaderMm * kMm + 30);
    band->setHeight(l.bandHeight * kMm);
    band->setProperty("DataSet", QStringLiteral("Main"));
    // ColumnWidth is in pixels: the first row's 2 columns of 95 mm are about 359.06 px each.
    band->setProperty("Columns", l.columns);
    band->setProperty("ColumnWidth", l.columnWidth * kMm);
    const double pl = l.pictureLeft * kMm, pw = l.pictureWidth * kMm, ph = l.pictureHeight * kMm;
    ReportObject *picture = add(r, ObjectKind::Picture, band, pl, 0, pw, ph);
    picture->setProperty("DataSet", QStringLiteral("Main"));
    picture->setProperty("DataField", QStringLiteral("rs_ImagePath"));
    picture->setProperty("FrameSides", int(report::FrameAll));
    picture->setProperty("FrameColor", kGrey);
    picture->setProperty("KeepAspectRatio", false);
    switch (l.texts) {
    case Layout::FourLines:
    case Layout::FourLinesBoundOnly:
        // Stacks the first four fields under the picture at 5 mm steps, so rs_Spec02 is never
        // placed here. For row 1 (picture 30 mm high) the memos sit at 30, 35, 40 and 45 mm, which
        // fits in its 55 mm band.
        for (int i = 0; i < 4; ++i)
            fieldMemo(r, band, kFields[i], pl, ph + i * 5 * kMm, pw, l.texts == Layout::FourLines);
        break;
    case Layout::OneLine:
    case Layout::OneLineWithSize: {
        // The model name is wrapped in <b> tags, and AllowHTMLTags makes the memo render them. The
        // rest follow one space apart: fields 1 to 3 for OneLine, and rs_Spec02 as well for
        // OneLineWithSize.
        QString text = QStringLiteral("<b>") + field(kFields[0]) + QStringLiteral("</b>");
        const int values = l.texts == Layout::OneLine ? 4 : 5;
        for (int i = 1; i < values; ++i)
            text += QLatin1Char(' ') + field(kFields[i]);
        ReportObject *memo = add(r, ObjectKind::Memo, band, pl, ph, pw, 5 * kMm);
        memo->setProperty("DataSet", QStringLiteral("Main"));
        memo->setProperty("AllowHTMLTags", true);
        memo->setProperty("Text", text);
        break;
    }
    case Layout::Summary: {
        // The Summary row's picture spans 7 to 77 mm, so memos placed at 80 mm and 110 mm wide
        // stand to its right.
        const double x = 80 * kMm, width = 110 * kMm;
        fieldMemo(r, band, kFields[0], x, 0, width, true);
        fieldMemo(r, band, kFields[1], x, 5 * kMm, width, true);
        report::ReportPage *summary = r.addPage();
        summary->setMargins(0, 0, 0, 0);
        // The subreport is 75 mm wide, exactly the five 15 mm columns of the cells band, and 10 mm
        // high like that band. Its Page property names the second page, which is why that page is
        // added first.
        ReportObject *sub = add(r, ObjectKind::Subreport, band, x + 4, 10 * kMm, 5 * 15 * kMm, 10 * kMm);
        sub->setProperty("Page", summary->name());
        sub->setProperty("PrintOnParent", true);
        ReportObject *cells = r.createObject(ObjectKind::MasterData, summary);
        cells->setHeight(10 * kMm);
        cells->setProperty("DataSet", QStringLiteral("Detail 1"));
        cells->setProperty("Columns", 5);
        cells->setProperty("ColumnWidth", 15 * kMm);
        const double cw = 15 * kMm;
        double y = 0;
        // The first pass leaves y at 5 mm, which is under 10 mm, so a divider is drawn between the
        // two memos. The second pass leaves y at 10 mm and draws no line; the bottom line is added
        // after the loop.
        for (const char *name : {"rs_Specification", "rs_Spec01"}) {
            ReportObject *memo = add(r, ObjectKind::Memo, cells, 0, y, cw, 5 * kMm);
            memo->setProperty("DataSet", QStringLiteral("Detail 1"));
            memo->setProperty("DataField", QLatin1String(name));
            memo->setProperty("HAlign", int(report::AlignCenter));
            memo->setProperty("FontSize", 9);
            y += 5 * kMm;
            if (y < 10 * kMm)
                add(r, ObjectKind::Line, cells, 0, y, cw, 0)->setProperty("FrameColor", kGrey);
        }
        // Two vertical lines at x = 0 and x = cw span the full y = 10 mm, and the horizontal line
        // at y closes the bottom of the cell.
        add(r, ObjectKind::Line, cells, 0, 0, 0, y)->setProperty("FrameColor", kGrey);
        add(r, ObjectKind::Line, cells, cw, 0, 0, y)->setProperty("FrameColor", kGrey);
        add(r, ObjectKind::Line, cells, 0, y, cw, 0)->setProperty("FrameColor", kGrey);
        break;
    }
    }
    return QString::fromLatin1(report::saveReportXml(r));
}

SeedReportTextSet build()
{
    // The rows become reports[0] to reports[10] in order, i.e. templates 1 to 11. Only the last
    // row is a Summary.
    const Layout layouts[11] = {
        {2, 95, 55, 70, 30, 12, Layout::FourLines},
        {3, 62, 75, 50, 50, 6, Layout::FourLines},
        {4, 46.75, 74, 40, 40, 0, Layout::FourLinesBoundOnly},
        {4, 47, 55, 30, 30, 9, Layout::FourLines},
        {1, 190, 47, 190, 30, 0, Layout::OneLine},
        {1, 190, 220, 150, 210, 20, Layout::OneLineWithSize},
        {2, 95, 116, 90, 90, 0, Layout::OneLineWithSize},
        {4, 47, 77, 30, 40, 9, Layout::FourLines},
        {4, 47, 59, 30, 30, 10, Layout::FourLines},
        {3, 63.33, 119, 60, 80, 0, Layout::FourLinesBoundOnly},
        {1, 190, 39, 70, 30, 7, Layout::Summary},
    };
    SeedReportTextSet set;
    set.pageTemplate = pageTemplate();
    for (size_t i = 0; i < 11; ++i)
        set.reports[i] = reportTemplate(layouts[i]);
    return set;
}

}  // namespace

// The default page template and the report templates 1 to 11, in the report layer's XML.
const SeedReportTextSet &seedReportTexts()
{
    // The static is initialized on the first call only (C++ guarantees this once, even across
    // threads), and the returned reference stays valid until the program ends.
    static const SeedReportTextSet texts = build();
    return texts;
}

}  // namespace qzl::catalogue
