/*
 * Builds one test catalogue for a test program and a fixture that drives a print wizard core over
 * it. wizardCatalogue creates the catalogue on first use: it registers strings, copies the golden
 * catalogue into a fresh home, opens it, inserts masks, families, groups, models and page
 * settings, and commits. catalogueHolder keeps it in a static so every later test reuses it with
 * whatever earlier tests committed, until CloseWizardCatalogue drops it. WizardCore installs an
 * A4-only paper service and fills the core's environment with callbacks that record into its
 * fields. It then builds the core; its destructor drops the core before committing and clearing
 * the paper service.
 */
#pragma once
// A catalogue (a copy of the golden one) with a few models, masks, families and page settings of each
// type, shared by the print wizard's tests.
#include "catalogue/CatalogueStrings.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/printing/PrintWizardCore.h"
#include "catalogue/printing/UPrintEngine.h"
#include "base/ResStr.h"
#include "platform/data/DataStrings.h"
#include "platform/data/Query.h"
#include "platform/report/Papers.h"
#include "platform/report/ReportPrepare.h"

#include "tests/catalogue/CatalogueFixture.h"
#include "tests/catalogue/GoldenCatalogue.h"
#include "tests/support/TestEnv.h"

#include <QImage>

#include <gtest/gtest.h>

namespace qzl::catalogue::test {

inline constexpr int kLcid = 1033;
// Only model 1004 gets this language, so its description is missing under kLcid.
inline constexpr int kOtherLcid = 1031;
// Page settings of the fixture by type.
inline constexpr int kModular = 501, kSummary = 502, kAutosize = 503, kFixed = 504;

// Binds each named parameter, then runs the statement; nothing is committed here, which is left to
// CommitRetaining.
inline void exec(data::Database &db, const QString &sql, const std::map<QString, QVariant> &params = {})
{
    data::Sql q(db);
    q.setSql(sql);
    for (const auto &[k, v] : params)
        q.setParam(k, v);
    q.execute();
}

// The one catalogue of a test program; reset by the program before its folders go.
inline std::unique_ptr<TFMainQZK> &catalogueHolder()
{
    static std::unique_ptr<TFMainQZK> catalogue;
    return catalogue;
}

struct CloseWizardCatalogue : ::testing::Environment
{
    // Registered as a global gtest environment, so this runs once, after every test of the
    // program.
    void TearDown() override { catalogueHolder().reset(); }
};

inline TFMainQZK &wizardCatalogue()
{
    std::unique_ptr<TFMainQZK> &catalogue = catalogueHolder();
    // Later calls return the same catalogue, and all setup below happens only once.
    if (catalogue)
        return *catalogue;
    data::registerDataStrings();
    registerCatalogueStrings();
    registerCataloguePrintingStrings();
    registerPrintWizardStrings();
    // The home points at a fresh folder before the copy and the open, so both use it.
    qputenv("QZL_HOME", qzl::test::freshDir(QStringLiteral("home")).toLocal8Bit());
    // EXPECT rather than ASSERT because gtest's fatal assertions need a void function; a failed
    // copy still goes on to open.
    EXPECT_TRUE(copyGoldenCatalogue());
    catalogue = openCatalogue();
    data::Database &db = catalogue->IBDatabase;
    exec(db, "INSERT INTO MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) VALUES (101, 'MaskA', 50, 40)");
    exec(db, "INSERT INTO MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) VALUES (102, 'MaskB', 30, 30)");
    exec(db, "INSERT INTO FAMILIES (ID, DESCRIPTION) VALUES (201, 'Rings')");
    exec(db, "INSERT INTO FAMILIES (ID, DESCRIPTION) VALUES (202, 'Chains')");
    // Builds the chain family 201, group 301, subgroup 401, plus a second family 202 with group
    // 302.
    exec(db, "INSERT INTO GROUPS (ID, ID_FAMILY, DESCRIPTION) VALUES (301, 201, 'Gold')");
    exec(db, "INSERT INTO GROUPS (ID, ID_FAMILY, DESCRIPTION) VALUES (302, 202, 'Silver')");
    exec(db, "INSERT INTO SUBGROUPS (ID, ID_GROUP, DESCRIPTION) VALUES (401, 301, 'Small')");
    struct Model
    {
        int id;
        const char *code;
        int mask;
        // An empty QVariant binds as NULL for models without that level.
        QVariant family, group, subgroup;
        int lcid;
        const char *description;
        std::vector<int> specs;
    };
    // Four models cover each depth of the hierarchy: A100 full, B200 without subgroup, C300 family
    // only, D400 none and in the other language.
    const Model models[] = {
        {1001, "A100", 101, 201, 301, 401, kLcid, "Ring A", {1, 2}},
        {1002, "B200", 101, 202, 302, QVariant(), kLcid, "Chain B", {1}},
        {1003, "C300", 102, 201, QVariant(), QVariant(), kLcid, "Ring C", {}},
        {1004, "D400", 102, QVariant(), QVariant(), QVariant(), kOtherLcid, "Kette D", {}},
    };
    // Spec ids run across all models: A100 gets 9001 and 9002, B200 gets 9003.
    int specId = 9001;
    for (const Model &m : models) {
        exec(db,
             "INSERT INTO MODELS (ID, MODEL, BARCODE, ID_MASK, FILE_PATH_IMAGE, ID_FAMILY, ID_GROUP, "
             "ID_SUBGROUP) "
             "VALUES (:ID, :MODEL, NULL, :MASK, :IMAGE, :F, :G, :S)",
             {{"ID", m.id},
              {"MODEL", m.code},
              {"MASK", m.mask},
              {"IMAGE", QString(m.code) + ".jpg"},
              {"F", m.family},
              {"G", m.group},
              {"S", m.subgroup}});
        // The description row reuses the model's id as its own, one description per model.
        exec(db, "INSERT INTO MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) VALUES (:ID, :M, :L, :D)",
             {{"ID", m.id}, {"M", m.id}, {"L", m.lcid}, {"D", m.description}});
        for (int spec : m.specs)
            exec(db, "INSERT INTO MODELS_SPECS (ID, ID_MODEL, ID_SPEC, SPEC_01) VALUES (:ID, :M, :S, :V)",
                 {{"ID", specId++}, {"M", m.id}, {"S", spec}, {"V", QString("w%1").arg(spec)}});
    }
    struct Setting
    {
        int id, type, mask, sortMasks;
        const char *name;
    };
    // Type goes to CATALOGUE_TYPE (0 to 3 in the order of the constants); only the autosize
    // setting stores -1 for AUTOSIZE_SORT_MASKS.
    for (const Setting &s :
         {Setting{kModular, 0, 101, 0, "PW Modular"}, Setting{kSummary, 1, 101, 0, "PW Summary"},
          Setting{kAutosize, 2, 102, -1, "PW Auto"}, Setting{kFixed, 3, 102, 0, "PW Fixed"}}) {
        exec(db,
             "INSERT INTO PAGE_SETTINGS (ID, ID_MASK, PAPER_NAME, PAPER_ORIENTATION, FONT_NAME, FONT_SIZE, "
             "FONT_ALIGNMENT, DATA_POSITION, DATA_WIDTH_TYPE, DATA_WIDTH, DATA_ON_WHOLE_ROW, PAGE_NAME, "
             "PICTURE_SHOW_BORDER, CATALOGUE_TYPE, AUTOSIZE_SORT_MASKS, SUMMARY_COUNT) VALUES (:ID, :MASK, "
             "'A4', "
             "0, 'Arial', 10, 0, 1, 0, 40, 0, :NAME, 0, :TYPE, :SORT, 3)",
             {{"ID", s.id}, {"MASK", s.mask}, {"NAME", s.name}, {"TYPE", s.type}, {"SORT", s.sortMasks}});
        int pos = 1;
        // Captions come through resStr, so the field names match the strings registered above.
        for (int caption : {rsModel, rsDescription}) {
            exec(db,
                 "INSERT INTO PAGE_SETTINGS_FIELD_LIST (ID, PAGE_SETTINGS_ID, FIELDPOSITION, FIELDNAME, "
                 "FIELDTYPE, "
                 "FIELDSIZE, INT_FIELDNAME, FONT_BOLD, FONT_ITALIC, FONT_UNDERLINE, FONT_STRIKEOUT) VALUES "
                 "(:ID, "
                 ":P, :POS, :NAME, 1, 50, 'X', 0, 0, 0, 0)",
                 {{"ID", s.id * 10 + pos}, {"P", s.id}, {"POS", pos}, {"NAME", resStr(caption)}});
            ++pos;
        }
    }
    // Makes the inserts durable while keeping the transaction open for the tests.
    catalogue->CommitRetaining();
    return *catalogue;
}

// A print wizard core with recorded questions, warnings and previews.
struct WizardCore : ::testing::Test
{
    QStringList questions, warnings;
    // What confirm returns; a test sets false to decline every question.
    bool answer = true;
    int previews = 0;
    // Optional; when empty, designReport returns false.
    std::function<bool(report::Report &, int)> designer;
    PrintWizardCore::Environment env;
    std::unique_ptr<PrintWizardCore> core;

    WizardCore()
    {
        report::setPaperService(
            std::make_unique<report::FixedPaperService>(std::vector<report::Paper>{{"A4", 9, {210, 297}}}));
        env.confirm = [this](const QString &q) {
            questions << q;
            return answer;
        };
        env.warning = [this](const QString &w) { warnings << w; };
        env.showReport = [this](report::Report &r) {
            ++previews;
            // Prepares the report instead of showing it, so a preview still builds the pages.
            report::prepareReport(r);
        };
        env.designReport = [this](report::Report &r, int restrictions) {
            return designer ? designer(r, restrictions) : false;
        };
        env.systemLcid = kLcid;
        env.engine.programDir = qzl::test::freshDir(QStringLiteral("program"));
        // A 20×20 JPEG in the fresh program folder.
        QImage(20, 20, QImage::Format_RGB32).save(env.engine.programDir + "/sample.jpg", "JPEG");
        renew();
    }
    // A new wizard in place of the current one.
    void renew()
    {
        // The old core goes first, so two cores never share the catalogue at once.
        core.reset();
        core = std::make_unique<PrintWizardCore>(wizardCatalogue(), env);
    }
    ~WizardCore() override
    {
        core.reset();
        // Commits whatever the test changed, so the next test sees it in the shared catalogue.
        wizardCatalogue().CommitRetaining();
        report::setPaperService(nullptr);
    }

    // Chooses a page setting and leaves the first page.
    void next(int pageSetting)
    {
        // A fatal failure here returns only from next; the caller continues unless it checks for
        // it.
        ASSERT_TRUE(core->SelectPageSetting(pageSetting));
        ASSERT_TRUE(core->SelectLanguage(kLcid));
        ASSERT_TRUE(core->ExitFirstPage());
    }
    QStringList assignedColumn(const QString &field)
    {
        QStringList out;
        TnbmtMemTable &t = core->Assigned();
        // Moves the table's cursor and leaves it past the last row.
        for (t.First(); !t.Eof(); t.Next())
            out << t.FieldByName(field)->AsString();
        return out;
    }
    QStringList selectedModels()
    {
        QStringList out;
        for (const QVariantList &row : core->AvailableRows())
            out << row.value(0).toString();
        return out;
    }
};

} // namespace qzl::catalogue::test
