/*
 * Writes the rows and upgrade steps that fill a new catalogue: masks, metal specs, camera
 * calibration rows, camera profiles, page settings with their field lists, and the key generators
 * behind them. Every write goes through exec with named parameters on the TFUpdate's database.
 * Numbered steps come back as UpdateStep lists of closures, each inserting one row, while the
 * single-step functions write all their rows at once. Page settings and field lists take fixed
 * keys, so moveOffSeedKeys first moves any user rows off those keys, and the generator steps then
 * start past both seed and user keys.
 */
#include "catalogue/SeedData.h"

#include "catalogue/CameraProfileColumns.h"
#include "catalogue/CatalogueStrings.h"
#include "catalogue/SeedReportTexts.h"
#include "catalogue/UGlobals.h"

#include "platform/data/Query.h"

#include "base/ResStr.h"

#include <algorithm>
#include <array>
#include <functional>

namespace qzl::catalogue {
namespace {

// A caption as stored: the active language's text, cut to its column.
QString caption(int id, int width)
{
    // The caption is cut after lookup, so a translation longer than the column is stored shortened
    // instead of making the insert fail.
    return resStr(id).left(width);
}

void exec(TFUpdate &u, const QString &sql, const std::vector<std::pair<QString, QVariant>> &params)
{
    // Values are always bound as parameters, so captions containing quotes need no escaping; only
    // table names and generator values are spliced into the SQL text.
    data::Sql q(u.database());
    q.setSql(sql);
    for (const auto &[name, value] : params)
        q.setParam(name, value);
    q.execute();
}

QVariant scalarOf(TFUpdate &u, const QString &sql)
{
    data::Sql q(u.database());
    // The expression is wrapped in a one-row select from RDB$DATABASE, so any scalar subquery can
    // be read back as column V.
    q.setSql(QStringLiteral("select (%1) as V from RDB$DATABASE").arg(sql));
    q.execute();
    return q.value(QStringLiteral("V"));
}

// Rows the user stored in `table` before the seed rows existed may hold the keys the seed rows take:
// each such row moves to a key past every key in use (`moved` carries its references along).
// Returns the highest key in use afterwards, at least `highestSeed`.
int moveOffSeedKeys(TFUpdate &u, const QString &table, const QList<int> &seedKeys,
                    const std::function<void(int from, int to)> &moved)
{
    int highestSeed = 0;
    for (int k : seedKeys)
        highestSeed = std::max(highestSeed, k);
    // top starts at the higher of the highest seed key and the table's highest key; coalesce makes
    // an empty table count as 0.
    int top = std::max(highestSeed,
                       scalarOf(u, QStringLiteral("select coalesce(max(ID), 0) from %1").arg(table)).toInt());
    QList<int> clashing;
    {
        data::Query q(u.database());
        q.setSql(QStringLiteral("select ID from %1 order by ID").arg(table));
        q.open();
        for (q.first(); !q.eof(); q.next())
            if (seedKeys.contains(q.value(QStringLiteral("ID")).toInt()))
                clashing << q.value(QStringLiteral("ID")).toInt();
    }
    // Example: seed keys 2-13 and stored IDs 1, 5 and 20 give top 20. Row 5 clashes and moves to
    // 21, the callback gets (5, 21), and 21 is returned. Each clash moves above every key in use,
    // so no update can land on another row's key.
    for (int from : clashing) {
        ++top;
        exec(u, QStringLiteral("UPDATE %1 SET ID = :TO WHERE ID = :FROM").arg(table),
             {{QStringLiteral("TO"), top}, {QStringLiteral("FROM"), from}});
        if (moved)
            moved(from, top);
    }
    return top;
}

struct Mask
{
    int caption, width, height;
};
// A mask's ID is its place in this list, counting from 1: pageName reads kMasks[mask - 1], and the
// data widths of page settings 2-11 repeat these widths for masks 1-10.
constexpr std::array<Mask, 10> kMasks = {{
    {rsMaskChains, 70, 30},
    {rsMaskEarringsMax, 50, 50},
    {rsMaskEarringsMid, 40, 40},
    {rsMaskEarringsSmallSize, 30, 30},
    {rsMaskHorzBracelets, 190, 30},
    {rsMaskNecklaces, 150, 210},
    {rsMaskNecklacesSmallSize, 90, 90},
    {rsMaskPendants, 30, 40},
    {rsMaskRings, 30, 30},
    {rsMaskFixedBracelets, 60, 80},
}};

struct Zoom
{
    int position, width, height;
};

// Each row holds a zoom position and the view width and height stored with it in
// CAMERA_VIEW_WIDTH_MM and CAMERA_VIEW_HEIGHT_MM.
constexpr std::array<Zoom, 12> kS2 = {{{94, 32, 24},
                                       {81, 48, 36},
                                       {71, 64, 48},
                                       {63, 80, 60},
                                       {50, 100, 75},
                                       {47, 120, 90},
                                       {32, 150, 113},
                                       {22, 180, 135},
                                       {17, 200, 150},
                                       {7, 240, 180},
                                       {0, 250, 188},
                                       {0, 280, 210}}};
// Also the S5 IS rows.
constexpr std::array<Zoom, 12> kS3 = {{{99, 32, 24},
                                       {81, 48, 36},
                                       {71, 64, 48},
                                       {64, 80, 60},
                                       {55, 100, 75},
                                       {47, 120, 90},
                                       {37, 150, 113},
                                       {23, 180, 135},
                                       {17, 200, 150},
                                       {15, 240, 180},
                                       {12, 250, 188},
                                       {3, 280, 210}}};
constexpr std::array<Zoom, 11> kG7 = {{{0, 308, 231},
                                       {1, 272, 204},
                                       {2, 248, 186},
                                       {3, 232, 174},
                                       {4, 212, 159},
                                       {5, 176, 132},
                                       {6, 156, 117},
                                       {7, 136, 102},
                                       {8, 120, 90},
                                       {9, 104, 78},
                                       {10, 92, 69}}};
// These 30 rows are written by a single step, seedCalibrationEos400D, not one step per row as with
// S2, S3 and S5.
constexpr std::array<Zoom, 30> kEos400D = {{
    {18, 410, 308}, {21, 392, 294}, {22, 355, 266}, {24, 335, 251}, {25, 315, 237}, {27, 291, 218},
    {28, 278, 209}, {30, 267, 200}, {31, 264, 198}, {33, 243, 182}, {34, 241, 181}, {35, 222, 167},
    {38, 208, 156}, {39, 202, 152}, {40, 197, 148}, {41, 194, 146}, {42, 187, 140}, {43, 183, 137},
    {44, 173, 130}, {45, 169, 127}, {46, 166, 125}, {47, 163, 122}, {48, 160, 120}, {49, 157, 117},
    {50, 149, 112}, {51, 148, 111}, {52, 146, 109}, {53, 144, 108}, {54, 143, 107}, {55, 142, 106},
}};

// Writes one CAMERAS row per zoom position. The name and shot resolution repeat on every row of a
// camera; ID goes in as NULL.
void insertCamera(TFUpdate &u, const QString &name, int resolution, const Zoom &z)
{
    exec(u,
         QStringLiteral(
             "INSERT INTO CAMERAS (ID, CAMERA_NAME, CAMERA_ZOOM_POS, CAMERA_SHOT_X_RESOLUTION, "
             "CAMERA_VIEW_WIDTH_MM, CAMERA_VIEW_HEIGHT_MM) VALUES (NULL, :NAME, :ZOOM, :RES, :W, :H)"),
         {{QStringLiteral("NAME"), name},
          {QStringLiteral("ZOOM"), z.position},
          {QStringLiteral("RES"), resolution},
          {QStringLiteral("W"), z.width},
          {QStringLiteral("H"), z.height}});
}

// Step numbers run from first, one per row, so kS2 from 90 gives steps 90-101. Only the name
// pointer is captured, so name must outlive the steps, as the string literals passed here do.
template <size_t N>
std::vector<UpdateStep> cameraSteps(int first, const char *name, int resolution,
                                    const std::array<Zoom, N> &rows)
{
    std::vector<UpdateStep> steps;
    for (size_t i = 0; i < N; ++i) {
        const Zoom z = rows[i];
        // The closure holds its own copy of the zoom row.
        steps.push_back({first + int(i), [name, resolution, z](TFUpdate &u) {
                             insertCamera(u, QString::fromLatin1(name), resolution, z);
                         }});
    }
    return steps;
}

using ProfileValues = std::array<int, 17>;
// Values pair with kCameraProfileParameterColumns index by index. The white and black profiles
// differ only in the fifteenth value.
constexpr ProfileValues kProfileDefault = {2, 0, 1, 12, 3, 2, 0, 4, -1, -1, -1, -1, 2, 8, -1, 4, 0};
constexpr ProfileValues kProfileWhite = {2, 0, -1, 12, 0, 2, 0, 1, -1, -1, -1, -1, 2, 8, 36, 6, 0};
constexpr ProfileValues kProfileBlack = {2, 0, -1, 12, 0, 2, 0, 1, -1, -1, -1, -1, 2, 8, 31, 6, 0};

void insertProfile(TFUpdate &u, int captionId, const ProfileValues &v)
{
    QStringList names, markers;
    std::vector<std::pair<QString, QVariant>> params{
        {QStringLiteral("PROFILE_NAME"), caption(captionId, 50)}};
    // The column names also serve as parameter names, so the insert lists the 17 columns in the
    // array's order and binds each one to :COLUMN.
    for (int i = 0; i < 17; ++i) {
        names << QLatin1String(kCameraProfileParameterColumns[i]);
        markers << QStringLiteral(":") + QLatin1String(kCameraProfileParameterColumns[i]);
        params.emplace_back(QLatin1String(kCameraProfileParameterColumns[i]), v[size_t(i)]);
    }
    exec(u,
         QStringLiteral("INSERT INTO CAMERA_PROFILES (PROFILE_NAME, %1) VALUES (:PROFILE_NAME, %2)")
             .arg(names.join(QStringLiteral(", ")), markers.join(QStringLiteral(", "))),
         params);
}

// The sample page settings: id, mask, data position, width type, data width, whole row, catalogue type,
// summary count, template (0: none).
struct PageSetting
{
    int id, mask, position, widthType, width, wholeRow, type, summary, report;
};
// Rows 2-11 each show one mask, with data width equal to the mask width. Row 12 reuses mask 1 with
// five summaries and template 11. Row 13 has mask -1, catalogue type 2 and no template.
constexpr std::array<PageSetting, 12> kPageSettings = {{
    {2, 1, 1, 0, 70, 0, 0, 1, 1},
    {3, 2, 1, 0, 50, 0, 0, 1, 2},
    {4, 3, 1, 0, 40, 0, 0, 1, 3},
    {5, 4, 1, 0, 30, 0, 0, 1, 4},
    {6, 5, 1, 0, 190, -1, 0, 1, 5},
    {7, 6, 1, 0, 150, -1, 0, 1, 6},
    {8, 7, 1, 0, 90, -1, 0, 1, 7},
    {9, 8, 1, 0, 30, 0, 0, 1, 8},
    {10, 9, 1, 0, 30, 0, 0, 1, 9},
    {11, 10, 1, 0, 60, 0, 0, 1, 10},
    {12, 1, 3, 1, 70, 0, 1, 5, 11},
    {13, -1, 1, 0, 70, 0, 2, 1, 0},
}};

QString pageName(const PageSetting &p)
{
    QString name = resStr(rsPageSettingFor);
    // Row 13's mask -1 would index before the start of kMasks, so the id checks come before the
    // mask lookup.
    if (p.id == 12)
        name += resStr(rsMaskChains) + resStr(rsWithSummary);
    else if (p.id == 13)
        name += resStr(rsAutosizeable);
    else
        name += resStr(kMasks[size_t(p.mask - 1)].caption);
    return name.left(50);
}

// Field lists: page setting, first id, first position, number of fields.
struct FieldList
{
    int pageSetting, firstId, firstPosition, count;
};
// Setting 2 takes keys 47-50 and setting 7 takes 25-29. Together the lists use keys 5-8 and 13-58.
// Only settings 7 and 8 have a count of 5, so only they reach the fifth field.
constexpr std::array<FieldList, 12> kFieldLists = {{
    {2, 47, 1, 4},
    {3, 5, 5, 4},
    {4, 17, 5, 4},
    {5, 13, 5, 4},
    {6, 21, 5, 4},
    {7, 25, 5, 5},
    {8, 30, 5, 5},
    {9, 35, 5, 4},
    {10, 39, 5, 4},
    {11, 43, 5, 4},
    {12, 51, 5, 4},
    {13, 55, 5, 4},
}};

}  // namespace

void seedDefaultPageTemplate(TFUpdate &u)
{
    // With no WHERE clause, every configuration row gets the template.
    exec(u, QStringLiteral("UPDATE AA_CONFIGURATION SET PAGE_TEMPLATE_XML = :TEMPLATE"),
         {{QStringLiteral("TEMPLATE"), seedReportTexts().pageTemplate}});
}

std::vector<UpdateStep> seedMaskSteps()
{
    std::vector<UpdateStep> steps;
    for (size_t i = 0; i < kMasks.size(); ++i) {
        const Mask m = kMasks[i];
        // The step number is 66 plus the mask's place in kMasks, so the list order fixes which
        // step inserts which mask.
        steps.push_back({66 + int(i), [m](TFUpdate &u) {
                             exec(u,
                                  QStringLiteral("INSERT INTO MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) "
                                                 "VALUES (0, :DESCR, :W, :H)"),
                                  {{QStringLiteral("DESCR"), caption(m.caption, 50)},
                                   {QStringLiteral("W"), m.width},
                                   {QStringLiteral("H"), m.height}});
                         }});
    }
    return steps;
}

std::vector<UpdateStep> seedSpecSteps()
{
    std::vector<UpdateStep> steps;
    for (int i = 0; i < 16; ++i) {
        // The 16 captions are the resource ids that follow rsSpecGold8 one by one, inserted by
        // steps 76 to 91.
        const int id = rsSpecGold8 + i;
        steps.push_back(
            {76 + i, [id](TFUpdate &u) {
                 exec(u, QStringLiteral("INSERT INTO SPECS (ID, DESCRIPTION) VALUES (0, :DESCRIPTION)"),
                      {{QStringLiteral("DESCRIPTION"), caption(id, 255)}});
             }});
    }
    return steps;
}

std::vector<UpdateStep> seedCalibrationStepsS2S3()
{
    // Steps 90 and 91 repeat the last two numbers of the detail kinds: on a file that ran those, the
    // first two S2 IS rows are never due. The numbers are recorded in files and stay as they are.
    auto steps = cameraSteps(90, "Canon PowerShot S2 IS", 2592, kS2);
    // S3 steps start at 102, right after S2's twelve steps (90-101).
    auto s3 = cameraSteps(102, "Canon PowerShot S3 IS", 2816, kS3);
    steps.insert(steps.end(), s3.begin(), s3.end());
    return steps;
}

std::vector<UpdateStep> seedCalibrationStepsS5()
{
    // Uses the S3 zoom table under a different camera name and resolution, as steps 142-153.
    return cameraSteps(142, "Canon PowerShot S5 IS", 3264, kS3);
}

void seedCalibrationG7(TFUpdate &u)
{
    // A single step writes all 11 G7 rows.
    for (const Zoom &z : kG7)
        insertCamera(u, QStringLiteral("Canon PowerShot G7"), 3739, z);
}

void seedCalibrationEos400D(TFUpdate &u)
{
    for (const Zoom &z : kEos400D)
        insertCamera(u, QStringLiteral("Canon EOS 400D DIGITAL"), 3888, z);
}

void seedProfileDefault(TFUpdate &u)
{
    insertProfile(u, rsProfileDefault, kProfileDefault);
}

std::vector<UpdateStep> seedProfileSteps()
{
    return {
        {159, [](TFUpdate &u) { insertProfile(u, rsProfileWhite, kProfileWhite); }},
        {160, [](TFUpdate &u) { insertProfile(u, rsProfileBlack, kProfileBlack); }},
        {161, [](TFUpdate &u) { insertProfile(u, rsProfileDualPolarized, kProfileBlack); }},
        {162,
         [](TFUpdate &u) {
             // Step 162 finds the default profile by its caption in the language active when this
             // step runs, cut to 50 as insertProfile cut it.
             exec(u,
                  QStringLiteral(
                      "UPDATE CAMERA_PROFILES SET WHITE_BALANCE_SETTING = 1 WHERE PROFILE_NAME = :NAME"),
                  {{QStringLiteral("NAME"), caption(rsProfileDefault, 50)}});
         }},
    };
}

QString preparedReportTemplate(int n)
{
    // n counts from 1, so template 1 is the first report text. Its captions are replaced before it
    // is stored.
    return ReplaceReportCaptions(seedReportTexts().reports.at(size_t(n - 1)));
}

void seedPageSettings(TFUpdate &u)
{
    QList<int> keys;
    for (const PageSetting &p : kPageSettings)
        keys << p.id;
    // User page settings that sit on seed keys are moved first. The callback re-points their field
    // lists to each new key, so no user field list stays attached to a seed setting's key.
    moveOffSeedKeys(u, QStringLiteral("PAGE_SETTINGS"), keys, [&u](int from, int to) {
        exec(u,
             QStringLiteral(
                 "UPDATE PAGE_SETTINGS_FIELD_LIST SET PAGE_SETTINGS_ID = :TO WHERE PAGE_SETTINGS_ID "
                 "= :FROM"),
             {{QStringLiteral("TO"), to}, {QStringLiteral("FROM"), from}});
    });
    // Every row stores the same page template. PAGE_XML holds the numbered report, or NULL when
    // report is 0.
    const QString pageTemplate = seedReportTexts().pageTemplate;
    for (const PageSetting &p : kPageSettings) {
        exec(
            u,
            QStringLiteral(
                "INSERT INTO PAGE_SETTINGS (ID_MASK, PAPER_NAME, PAPER_ORIENTATION, FONT_NAME, FONT_SIZE, "
                "FONT_ALIGNMENT, DATA_POSITION, DATA_WIDTH_TYPE, DATA_WIDTH, DATA_ON_WHOLE_ROW, "
                "DATA_ALIGNMENT, PAGE_TEMPLATE_XML, ID, PAGE_NAME, PAGE_XML, PICTURE_SHOW_BORDER, "
                "CATALOGUE_TYPE, AUTOSIZE_SORT_MASKS, SUMMARY_COUNT) VALUES (:ID_MASK, 'A4', 0, 'Arial', "
                "12, 0, :DATA_POSITION, :DATA_WIDTH_TYPE, :DATA_WIDTH, :DATA_ON_WHOLE_ROW, NULL, "
                ":PAGE_TEMPLATE_XML, :ID, :PAGE_NAME, :PAGE_XML, -1, :CATALOGUE_TYPE, 0, :SUMMARY_COUNT)"),
            {{QStringLiteral("ID_MASK"), p.mask},
             {QStringLiteral("DATA_POSITION"), p.position},
             {QStringLiteral("DATA_WIDTH_TYPE"), p.widthType},
             {QStringLiteral("DATA_WIDTH"), p.width},
             {QStringLiteral("DATA_ON_WHOLE_ROW"), p.wholeRow},
             {QStringLiteral("PAGE_TEMPLATE_XML"), pageTemplate},
             {QStringLiteral("ID"), p.id},
             {QStringLiteral("PAGE_NAME"), pageName(p)},
             {QStringLiteral("PAGE_XML"), p.report ? QVariant(preparedReportTemplate(p.report)) : QVariant()},
             {QStringLiteral("CATALOGUE_TYPE"), p.type},
             {QStringLiteral("SUMMARY_COUNT"), p.summary}});
    }
}

void seedPageSettingsFieldList(TFUpdate &u)
{
    struct Field
    {
        int caption;
        const char *internal;
    };
    QList<int> keys;
    for (const FieldList &l : kFieldLists)
        for (int i = 0; i < l.count; ++i)
            keys << l.firstId + i;
    // Field-list rows have no references to carry, so no callback is passed. Step 137 runs before
    // this and has already re-pointed PAGE_SETTINGS_ID for moved settings.
    moveOffSeedKeys(u, QStringLiteral("PAGE_SETTINGS_FIELD_LIST"), keys, nullptr);
    // Index i within a list picks field i: four-field lists stop at SPEC_01, and five-field lists
    // add SPEC_02.
    const Field fields[5] = {{rsModel, "MODEL"},
                             {rsDescription, "MODEL_DESCRIPTION"},
                             {rsMetalTitle, "SPEC_DESCRIPTION"},
                             {rsWeight, "SPEC_01"},
                             {rsSize, "SPEC_02"}};
    for (const FieldList &l : kFieldLists) {
        for (int i = 0; i < l.count; ++i) {
            // The first field is bold (-1) in every list except setting 12's summary list.
            const int bold = (i == 0 && l.pageSetting != 12) ? -1 : 0;
            exec(u,
                 QStringLiteral(
                     "INSERT INTO PAGE_SETTINGS_FIELD_LIST (ID, PAGE_SETTINGS_ID, FIELDPOSITION, FIELDNAME, "
                     "FIELDTYPE, FIELDSIZE, INT_FIELDNAME, FONT_BOLD, FONT_ITALIC, FONT_UNDERLINE, "
                     "FONT_STRIKEOUT) VALUES (:ID, :PAGE_SETTINGS_ID, :FIELDPOSITION, :FIELDNAME, 1, 50, "
                     ":INT_FIELDNAME, :FONT_BOLD, 0, 0, 0)"),
                 {{QStringLiteral("ID"), l.firstId + i},
                  {QStringLiteral("PAGE_SETTINGS_ID"), l.pageSetting},
                  {QStringLiteral("FIELDPOSITION"), l.firstPosition + i},
                  {QStringLiteral("FIELDNAME"), caption(fields[i].caption, 255)},
                  {QStringLiteral("INT_FIELDNAME"), QLatin1String(fields[i].internal)},
                  {QStringLiteral("FONT_BOLD"), bold}});
        }
    }
}

// The key generators of the page settings and their field lists start past the seed rows' keys, and
// past any key a user's row already holds.
void setPageSettingsGenerator(TFUpdate &u)
{
    // The value is at least 13, the highest seed page-setting key, or a user's higher key, so the
    // generator continues past both.
    const int top =
        std::max(13, scalarOf(u, QStringLiteral("select coalesce(max(ID), 0) from PAGE_SETTINGS")).toInt());
    exec(u, QStringLiteral("SET GENERATOR GEN_PAGE_SETTINGS_ID TO %1").arg(top), {});
}

void setPageSettingsFieldListGenerator(TFUpdate &u)
{
    // The floor of 99 lies above 58, the highest seed field-list key; any higher user key raises
    // the value further.
    const int top = std::max(
        99, scalarOf(u, QStringLiteral("select coalesce(max(ID), 0) from PAGE_SETTINGS_FIELD_LIST")).toInt());
    exec(u, QStringLiteral("SET GENERATOR GEN_PAGE_SETTINGS_FIELD_LIST_ID TO %1").arg(top), {});
}

}  // namespace qzl::catalogue
