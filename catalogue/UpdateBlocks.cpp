// The catalogue's schema history: every block and step the upgrade knows. Step numbers are recorded
// in each file (AA_CONFIGURATION.SUBVERSION), so none of them may ever change.
#include "catalogue/UUpdate.h"

#include "catalogue/SeedData.h"
#include "catalogue/UMainQZK.h"
#include "catalogue/UGlobals.h"

#include "platform/data/Database.h"
#include "platform/data/Query.h"

namespace qzl::catalogue {
namespace {

// Wraps a script as a numbered step, so the step's action is the scriptStep runner for that text.
// The number is the SUBVERSION guard described in the header, so it must match the one already
// recorded in existing files.
UpdateStep sql(int n, const QString &script)
{
    return {n, scriptStep(script)};
}

// Builds a BEFORE INSERT trigger that fills NEW.ID from GEN_<table>_ID. The generator must already
// exist, which is why every caller below creates it in an earlier step (for example, step 5 before
// step 6). With zeroToo false, an explicit ID of 0 is kept as given.
QString trigger(const QString &table, bool zeroToo)
{
    // Example: trigger("MASKS", true) yields MASKS_BI with condition (NEW.ID IS NULL) OR (NEW.ID =
    // 0), so an inserted ID of 0 also draws the next generator value.
    const QString condition =
        zeroToo ? QStringLiteral("(NEW.ID IS NULL) OR (NEW.ID = 0)") : QStringLiteral("NEW.ID IS NULL");
    // SET TERM switches the terminator to ^ so the semicolon inside the body does not end the
    // statement early. END^ then ends the CREATE TRIGGER, and the final SET TERM restores ';' for
    // the statements that follow.
    return QStringLiteral("SET TERM ^ ;\r\n"
                          "CREATE TRIGGER %1_BI FOR %1\r\n"
                          "ACTIVE BEFORE INSERT POSITION 0\r\n"
                          "AS\r\n"
                          "BEGIN\r\n"
                          "  IF (%2) THEN\r\n"
                          "    NEW.ID = GEN_ID(GEN_%1_ID, 1);\r\n"
                          "END^\r\n"
                          "SET TERM ; ^\r\n")
        .arg(table, condition);
}

// The column argument is the whole column definition, domain and collation included. Example:
// add("MODELS", "ID_MASK DM_INTEGER") gives "ALTER TABLE MODELS ADD ID_MASK DM_INTEGER;".
QString add(const QString &table, const QString &column)
{
    return QStringLiteral("ALTER TABLE %1 ADD %2;").arg(table, column);
}

// verb is CREATE or ALTER, and modelTarget is the variable that receives MODELS_SPECS.ID_MODEL.
// Step 126 creates the procedure binding it into :PID_MODEL, and step 134 alters it to bind into
// :ID_MODEL. The rest of the body is identical in both, so the ALTER changes only that target.
QString summaryProcedure(const QString &verb, const QString &modelTarget)
{
    // Returns one row per SPECS row whose ID appears in SPECS_LIST wrapped in semicolons. Example:
    // with list ';3;17;', ID 17 matches ';17;' but ID 7 does not, because ';7;' is not a
    // substring. The list therefore needs a leading and a trailing ';'. The LEFT JOIN keeps a spec
    // with no MODELS_SPECS row for the model, and its SPEC_0n, ID and ID_MODEL outputs come back
    // null.
    return QStringLiteral("SET TERM ^ ;\r\n"
                          "%1 PROCEDURE MODEL_SPECS_SUMMARY_SQR (\r\n"
                          "    SPECS_LIST VARCHAR(155),\r\n"
                          "    PID_MODEL INTEGER)\r\n"
                          "RETURNS (\r\n"
                          "    SPEC_01 VARCHAR(255) CHARACTER SET ISO8859_1,\r\n"
                          "    SPEC_02 VARCHAR(255) CHARACTER SET ISO8859_1,\r\n"
                          "    SPEC_03 VARCHAR(255) CHARACTER SET ISO8859_1,\r\n"
                          "    SPEC_04 VARCHAR(255) CHARACTER SET ISO8859_1,\r\n"
                          "    SPEC_05 VARCHAR(255) CHARACTER SET ISO8859_1,\r\n"
                          "    DESCRIPTION VARCHAR(255) CHARACTER SET ISO8859_1,\r\n"
                          "    ID INTEGER,\r\n"
                          "    ID_MODEL INTEGER,\r\n"
                          "    ID_SPEC INTEGER)\r\n"
                          "AS\r\n"
                          "BEGIN\r\n"
                          "  FOR SELECT MODELS_SPECS.SPEC_01, MODELS_SPECS.SPEC_02, MODELS_SPECS.SPEC_03,\r\n"
                          "             MODELS_SPECS.SPEC_04, MODELS_SPECS.SPEC_05, SPECS.DESCRIPTION,\r\n"
                          "             MODELS_SPECS.ID, MODELS_SPECS.ID_MODEL, MODELS_SPECS.ID_SPEC\r\n"
                          "      FROM SPECS\r\n"
                          "      LEFT OUTER JOIN MODELS_SPECS ON (MODELS_SPECS.ID_SPEC = SPECS.ID)\r\n"
                          "                                  AND (MODELS_SPECS.ID_MODEL = :PID_MODEL)\r\n"
                          "      WHERE :SPECS_LIST CONTAINING (';' || SPECS.ID || ';')\r\n"
                          "      INTO :SPEC_01, :SPEC_02, :SPEC_03, :SPEC_04, :SPEC_05, :DESCRIPTION,\r\n"
                          "           :ID, :%2, :ID_SPEC\r\n"
                          "  DO\r\n"
                          "    SUSPEND;\r\n"
                          "END^\r\n"
                          "SET TERM ; ^\r\n")
        .arg(verb, modelTarget);
}

// When SELECT_ONE_FIRST_ROW is -1, the procedure first emits a placeholder row with CATALOGUE_TYPE
// -1 and PAGE_NAME set to the caption. It then returns every page setting ordered by catalogue
// type and name. MASK_DESCR_EXT renders as 'descr (WxH mm)', and it is null when no MASKS row
// joins or any part is null, because of the || concatenation.
const char *const kPageSettingsProcedure =
    "SET TERM ^ ;\r\n"
    "CREATE PROCEDURE PAGE_SETTINGS_SQR (\r\n"
    "    SELECT_ONE_FIRST_ROW SMALLINT,\r\n"
    "    SELECT_ONE_CAPTION VARCHAR(50))\r\n"
    "RETURNS (\r\n"
    "    ID_MASK INTEGER,\r\n"
    "    PAPER_NAME VARCHAR(255),\r\n"
    "    PAPER_ORIENTATION INTEGER,\r\n"
    "    FONT_NAME VARCHAR(255),\r\n"
    "    FONT_SIZE INTEGER,\r\n"
    "    FONT_ALIGNMENT INTEGER,\r\n"
    "    DATA_POSITION INTEGER,\r\n"
    "    DATA_WIDTH_TYPE INTEGER,\r\n"
    "    DATA_WIDTH INTEGER,\r\n"
    "    DATA_ON_WHOLE_ROW SMALLINT,\r\n"
    "    DATA_ALIGNMENT INTEGER,\r\n"
    "    PAGE_TEMPLATE_XML BLOB SUB_TYPE 0 SEGMENT SIZE 80,\r\n"
    "    ID INTEGER,\r\n"
    "    PAGE_NAME VARCHAR(50),\r\n"
    "    PAGE_XML BLOB SUB_TYPE 0 SEGMENT SIZE 80,\r\n"
    "    PICTURE_SHOW_BORDER SMALLINT,\r\n"
    "    CATALOGUE_TYPE SMALLINT,\r\n"
    "    AUTOSIZE_SORT_MASKS SMALLINT,\r\n"
    "    SUMMARY_COUNT SMALLINT,\r\n"
    "    MASK_DESCR VARCHAR(50),\r\n"
    "    MASK_DESCR_EXT VARCHAR(79))\r\n"
    "AS\r\n"
    "BEGIN\r\n"
    "  IF (SELECT_ONE_FIRST_ROW = -1) THEN\r\n"
    "  BEGIN\r\n"
    "    CATALOGUE_TYPE = -1;\r\n"
    "    PAGE_NAME = SELECT_ONE_CAPTION;\r\n"
    "    SUSPEND;\r\n"
    "  END\r\n"
    "  FOR SELECT PAGE_SETTINGS.ID_MASK, PAGE_SETTINGS.PAPER_NAME, PAGE_SETTINGS.PAPER_ORIENTATION,\r\n"
    "             PAGE_SETTINGS.FONT_NAME, PAGE_SETTINGS.FONT_SIZE, PAGE_SETTINGS.FONT_ALIGNMENT,\r\n"
    "             PAGE_SETTINGS.DATA_POSITION, PAGE_SETTINGS.DATA_WIDTH_TYPE, PAGE_SETTINGS.DATA_WIDTH,\r\n"
    "             PAGE_SETTINGS.DATA_ON_WHOLE_ROW, PAGE_SETTINGS.DATA_ALIGNMENT, "
    "PAGE_SETTINGS.PAGE_TEMPLATE_XML,\r\n"
    "             PAGE_SETTINGS.ID, PAGE_SETTINGS.PAGE_NAME, PAGE_SETTINGS.PAGE_XML,\r\n"
    "             PAGE_SETTINGS.PICTURE_SHOW_BORDER, PAGE_SETTINGS.CATALOGUE_TYPE,\r\n"
    "             PAGE_SETTINGS.AUTOSIZE_SORT_MASKS, PAGE_SETTINGS.SUMMARY_COUNT,\r\n"
    "             MASKS.DESCR,\r\n"
    "             MASKS.DESCR || ' (' || MASKS.MM_WIDTH || 'x' || MASKS.MM_HEIGHT || ' mm)'\r\n"
    "      FROM PAGE_SETTINGS\r\n"
    "      LEFT OUTER JOIN MASKS ON (MASKS.ID = PAGE_SETTINGS.ID_MASK)\r\n"
    "      ORDER BY PAGE_SETTINGS.CATALOGUE_TYPE, PAGE_SETTINGS.PAGE_NAME\r\n"
    "      INTO :ID_MASK, :PAPER_NAME, :PAPER_ORIENTATION, :FONT_NAME, :FONT_SIZE, :FONT_ALIGNMENT,\r\n"
    "           :DATA_POSITION, :DATA_WIDTH_TYPE, :DATA_WIDTH, :DATA_ON_WHOLE_ROW, :DATA_ALIGNMENT,\r\n"
    "           :PAGE_TEMPLATE_XML, :ID, :PAGE_NAME, :PAGE_XML, :PICTURE_SHOW_BORDER, :CATALOGUE_TYPE,\r\n"
    "           :AUTOSIZE_SORT_MASKS, :SUMMARY_COUNT, :MASK_DESCR, :MASK_DESCR_EXT\r\n"
    "  DO\r\n"
    "    SUSPEND;\r\n"
    "END^\r\n"
    "SET TERM ; ^\r\n";

// Step 128: PAGE_SETTINGS.PAGE_NAME from DM_STRING_255 to DM_STRING_050. The engine refuses both the
// system-table update and a shortening ALTER, so the column is rebuilt in three transactions. Each
// phase looks at the metadata first and skips what an interrupted run already did.
void pageNameToDomain050(TFUpdate &u)
{
    data::Database &db = u.database();
    // Reads the domain (RDB$FIELD_SOURCE) and the null flag of one PAGE_SETTINGS column from the
    // system tables. It returns false when the column does not exist, leaving the outputs
    // untouched. Null pointers skip an output.
    auto column = [&](const QString &name, QString *source, int *nullFlag) {
        data::Sql q(db);
        q.setSql(QStringLiteral("select trim(RDB$FIELD_SOURCE) as S, coalesce(RDB$NULL_FLAG, 0) as N "
                                "from RDB$RELATION_FIELDS where RDB$RELATION_NAME = 'PAGE_SETTINGS' "
                                "and RDB$FIELD_NAME = :NAME"));
        q.setParam(QStringLiteral("NAME"), name);
        q.execute();
        if (!q.hasRow())
            return false;
        if (source)
            *source = q.value(QStringLiteral("S")).toString();
        if (nullFlag)
            *nullFlag = q.value(QStringLiteral("N")).toInt();
        return true;
    };
    QString source;
    int nullFlag = 0;
    // If PAGE_NAME_NEW already exists, phase one finished in an earlier, interrupted run.
    const bool hasNew = column(QStringLiteral("PAGE_NAME_NEW"), nullptr, nullptr);
    // The result is ignored. If PAGE_NAME is absent, source keeps its empty value and nullFlag
    // stays 0.
    column(QStringLiteral("PAGE_NAME"), &source, &nullFlag);
    // Phase one runs only when neither the temporary column exists nor PAGE_NAME is already on
    // DM_STRING_050. A file that completed all phases before therefore adds nothing.
    if (!hasNew && source != QLatin1String("DM_STRING_050")) {
        u.runScript(
            QStringLiteral("ALTER TABLE PAGE_SETTINGS ADD PAGE_NAME_NEW DM_STRING_050 COLLATE ISO8859_1;"));
        // Commits so that the new column exists in its own transaction before the next phase
        // writes to it.
        u.module().Commit(true);
    }
    // Checks again instead of reusing hasNew, so that a column added by phase one just above is
    // seen.
    if (column(QStringLiteral("PAGE_NAME_NEW"), nullptr, nullptr)) {
        // Copies the values, drops the old column and renames the new one into its place, all in
        // one transaction. ADD left the new column last. Position 14 is where step 55 had put
        // PAGE_NAME: nine columns from step 39, plus steps 42, 43, 45, 51 and 55.
        u.runScript(QStringLiteral("UPDATE PAGE_SETTINGS SET PAGE_NAME_NEW = PAGE_NAME;\r\n"
                                   "ALTER TABLE PAGE_SETTINGS DROP PAGE_NAME;\r\n"
                                   "ALTER TABLE PAGE_SETTINGS ALTER COLUMN PAGE_NAME_NEW TO PAGE_NAME;\r\n"
                                   "ALTER TABLE PAGE_SETTINGS ALTER COLUMN PAGE_NAME POSITION 14;\r\n"));
        u.module().Commit(true);
    }
    // Reads again after the rename. PAGE_NAME_NEW was added without NOT NULL, so the renamed
    // column lacks the constraint step 55 gave the original.
    column(QStringLiteral("PAGE_NAME"), &source, &nullFlag);
    // This phase's statement stays uncommitted here.
    if (nullFlag != 1)
        u.runScript(QStringLiteral("ALTER TABLE PAGE_SETTINGS ALTER COLUMN PAGE_NAME SET NOT NULL;"));
    // The caller records the step and commits with this last phase.
}

// Builds every block in version order. Step numbers rise across the whole list, from 1 in the
// first block to 190 in the last. A number may be skipped (40 is), since the header's rule only
// compares each number with the recorded SUBVERSION.
std::vector<UpdateBlock> makeBlocks()
{
    std::vector<UpdateBlock> blocks;
    const QString mt = QStringLiteral("MODELS_SPECS");

    // Fields in order: label, steps, unlessCamera, resetMenuWhenDue. An empty unlessCamera and a 0
    // flag mean the block runs unconditionally and touches no menu setting.
    UpdateBlock b1{QStringLiteral("2.0.0.1"), {}, {}, 0};
    auto &s = b1.steps;
    s.push_back(sql(1,
                    "CREATE TABLE MASKS (ID DM_INTEGER NOT NULL, DESCR DM_STRING_050, MM_WIDTH DM_INTEGER, "
                    "MM_HEIGHT DM_INTEGER);"));
    s.push_back(sql(2, "CREATE UNIQUE INDEX MASKS_IDX1 ON MASKS (ID);"));
    s.push_back(sql(
        3,
        "CREATE TABLE CAMERAS (ID INTEGER NOT NULL, CAMERA_NAME DM_STRING_255, CAMERA_ZOOM_POS DM_INTEGER, "
        "CAMERA_SHOT_X_RESOLUTION DM_INTEGER, CAMERA_VIEW_WIDTH_MM DM_INTEGER, CAMERA_VIEW_HEIGHT_MM "
        "DM_INTEGER, "
        "CAMERA_VIEW_AREA COMPUTED BY (CAMERA_VIEW_WIDTH_MM*CAMERA_VIEW_HEIGHT_MM));"));
    s.push_back(sql(4, "ALTER TABLE CAMERAS ADD CONSTRAINT PK_CAMERAS PRIMARY KEY (ID);"));
    s.push_back(sql(5, "CREATE GENERATOR GEN_CAMERAS_ID;"));
    s.push_back(sql(6, trigger("CAMERAS", true)));
    s.push_back(
        sql(7, "CREATE TABLE MODELS (ID DM_INTEGER NOT NULL, MODEL DM_STRING_050, BARCODE DM_STRING_050);"));
    s.push_back(sql(8, "ALTER TABLE MODELS ADD CONSTRAINT PK_MODELS PRIMARY KEY (ID);"));
    s.push_back(sql(9, "CREATE GENERATOR GEN_MODELS_ID;"));
    s.push_back(sql(10, trigger("MODELS", true)));
    s.push_back(sql(11,
                    "CREATE TABLE MODELS_DESCRIPTIONS (ID DM_INTEGER NOT NULL, ID_MODEL DM_INTEGER NOT NULL, "
                    "LCID DM_INTEGER NOT NULL, DESCRIPTION DM_STRING_255);"));
    // Steps 12 and 15 to 17 stay in the list even though 15 to 17 replace 12's composite key with
    // a key on ID plus UNIQUE (ID_MODEL, LCID). A file already past step 12 needs them, and a new
    // file replays the full history.
    s.push_back(sql(12, "ALTER TABLE MODELS_DESCRIPTIONS ADD CONSTRAINT PK_MODELS_DESCRIPTIONS PRIMARY KEY "
                        "(ID, ID_MODEL, LCID);"));
    s.push_back(sql(13, "CREATE GENERATOR GEN_MODELS_DESCRIPTIONS_ID;"));
    s.push_back(sql(14, trigger("MODELS_DESCRIPTIONS", true)));
    s.push_back(sql(15, "ALTER TABLE MODELS_DESCRIPTIONS DROP CONSTRAINT PK_MODELS_DESCRIPTIONS;"));
    s.push_back(
        sql(16, "ALTER TABLE MODELS_DESCRIPTIONS ADD CONSTRAINT PK_MODELS_DESCRIPTIONS PRIMARY KEY (ID);"));
    s.push_back(sql(
        17,
        "ALTER TABLE MODELS_DESCRIPTIONS ADD CONSTRAINT UNQ_MODELS_DESCRIPTIONS UNIQUE (ID_MODEL, LCID);"));
    s.push_back(sql(18, "CREATE TABLE MODELS_SPECS (ID DM_INTEGER NOT NULL, ID_MODEL DM_INTEGER NOT NULL, "
                        "ID_SPEC DM_INTEGER NOT NULL);"));
    s.push_back(sql(19, "ALTER TABLE MODELS_SPECS ADD CONSTRAINT PK_MODELS_SPECS PRIMARY KEY (ID);"));
    s.push_back(sql(20, "CREATE GENERATOR GEN_MODELS_SPECS_ID;"));
    s.push_back(sql(21, trigger("MODELS_SPECS", true)));
    s.push_back(
        sql(22, "ALTER TABLE MODELS_SPECS ADD CONSTRAINT UNQ_MODELS_SPECS UNIQUE (ID_MODEL, ID_SPEC);"));
    s.push_back(sql(23, "CREATE TABLE SPECS (ID DM_INTEGER NOT NULL, DESCRIPTION DM_STRING_255);"));
    s.push_back(sql(24, "ALTER TABLE SPECS ADD CONSTRAINT PK_SPECS PRIMARY KEY (ID);"));
    s.push_back(sql(25, "CREATE GENERATOR GEN_SPECS_ID;"));
    s.push_back(sql(26, trigger("SPECS", true)));
    s.push_back(sql(27, "ALTER TABLE MODELS_SPECS ADD CONSTRAINT FK_MODELS_SPECS_01 FOREIGN KEY (ID_MODEL) "
                        "REFERENCES MODELS (ID) ON DELETE CASCADE;"));
    s.push_back(sql(28, "ALTER TABLE MODELS_SPECS ADD CONSTRAINT FK_MODELS_SPECS_02 FOREIGN KEY (ID_SPEC) "
                        "REFERENCES SPECS (ID);"));
    s.push_back(sql(29, "CREATE GENERATOR GEN_MASKS_ID;"));
    s.push_back(sql(30, trigger("MASKS", true)));
    // Loop i = 1..5 yields steps 31 to 35. For example, i = 3 gives step 33, "ALTER TABLE
    // MODELS_SPECS ADD SPEC_03 DM_STRING_255;".
    for (int i = 1; i <= 5; ++i)
        s.push_back(sql(30 + i, add(mt, QStringLiteral("SPEC_0%1 DM_STRING_255").arg(i))));
    s.push_back(sql(
        36, "ALTER TABLE MODELS_DESCRIPTIONS ADD CONSTRAINT FK_MODELS_DESCRIPTIONS FOREIGN KEY (ID_MODEL) "
            "REFERENCES MODELS (ID) ON DELETE CASCADE;"));
    s.push_back(sql(37, add("MODELS", "ID_MASK DM_INTEGER")));
    s.push_back(sql(38, add("MODELS", "FILE_PATH_IMAGE DM_STRING_255 COLLATE ISO8859_1")));
    s.push_back(
        sql(39, "CREATE TABLE PAGE_SETTINGS (ID_MASK DM_INTEGER NOT NULL, PAPER_NAME DM_STRING_255 NOT NULL, "
                "PAPER_ORIENTATION DM_INTEGER NOT NULL, FONT_NAME DM_STRING_255 NOT NULL, "
                "FONT_SIZE DM_INTEGER NOT NULL, FONT_ALIGNMENT DM_INTEGER NOT NULL, "
                "DATA_POSITION DM_INTEGER NOT NULL, DATA_WIDTH_TYPE DM_INTEGER NOT NULL, "
                "DATA_WIDTH DM_INTEGER NOT NULL);"));
    s.push_back(sql(41, add("AA_CONFIGURATION", "DATA_ON_WHOLE_ROW DM_BOOLEAN")));
    s.push_back(sql(42, add("PAGE_SETTINGS", "DATA_ON_WHOLE_ROW DM_BOOLEAN")));
    s.push_back(sql(43, add("PAGE_SETTINGS", "DATA_ALIGNMENT DM_INTEGER")));
    s.push_back(sql(44, add("AA_CONFIGURATION", "DATA_ALIGNMENT DM_BOOLEAN")));
    s.push_back(sql(45, add("PAGE_SETTINGS", "PAGE_TEMPLATE_XML DM_MEMO")));
    s.push_back(sql(46, add("AA_CONFIGURATION", "COMPANY_LOGO_FILE_PATH DM_STRING_8192 COLLATE ISO8859_1")));
    s.push_back(sql(47, add("AA_CONFIGURATION", "PAGE_TEMPLATE_XML DM_MEMO")));
    s.push_back(sql(48, add("AA_CONFIGURATION", "COMPANY_DATA DM_MEMO")));
    s.push_back(sql(49, add("AA_CONFIGURATION", "GENERAL_NOTES DM_MEMO")));
    // This step is a C++ action rather than a script; like every action, it receives the TFUpdate
    // and runs on the module's transaction.
    s.push_back({50, seedDefaultPageTemplate});
    s.push_back(sql(51, add("PAGE_SETTINGS", "ID DM_INTEGER NOT NULL PRIMARY KEY")));
    s.push_back(sql(52, "CREATE GENERATOR GEN_PAGE_SETTINGS_ID;"));
    // With the generator at 1, the next GEN_ID(GEN_PAGE_SETTINGS_ID, 1) call from the step-54
    // trigger yields 2.
    s.push_back(sql(53, "SET GENERATOR GEN_PAGE_SETTINGS_ID TO 1;"));
    s.push_back(sql(54, trigger("PAGE_SETTINGS", true)));
    // PAGE_NAME starts on DM_STRING_255. Step 128 later rebuilds it on DM_STRING_050.
    s.push_back(sql(55, add("PAGE_SETTINGS", "PAGE_NAME DM_STRING_255 NOT NULL COLLATE ISO8859_1")));
    s.push_back(sql(56, add("PAGE_SETTINGS", "PAGE_XML DM_MEMO")));
    s.push_back(sql(57, add("PAGE_SETTINGS", "PICTURE_SHOW_BORDER DM_BOOLEAN")));
    s.push_back(sql(58, add("AA_CONFIGURATION", "PICTURE_SHOW_BORDER DM_BOOLEAN")));
    s.push_back(sql(
        59,
        "CREATE TABLE PAGE_SETTINGS_FIELD_LIST (ID DM_INTEGER NOT NULL, PAGE_SETTINGS_ID DM_INTEGER NOT "
        "NULL, "
        "FIELDPOSITION DM_INTEGER, FIELDNAME DM_STRING_255, FIELDTYPE DM_SMALLINT, FIELDSIZE DM_SMALLINT, "
        "INT_FIELDNAME DM_STRING_255, FONT_BOLD DM_BOOLEAN, FONT_ITALIC DM_BOOLEAN, "
        "FONT_UNDERLINE DM_BOOLEAN, FONT_STRIKEOUT DM_BOOLEAN);"));
    s.push_back(sql(
        60,
        "ALTER TABLE PAGE_SETTINGS_FIELD_LIST ADD CONSTRAINT PK_PAGE_SETTINGS_FIELD_LIST PRIMARY KEY (ID);"));
    s.push_back(sql(61, "CREATE GENERATOR GEN_PAGE_SETTINGS_FIELD_LIST_ID;"));
    s.push_back(sql(62, trigger("PAGE_SETTINGS_FIELD_LIST", true)));
    s.push_back(sql(63, "CREATE INDEX PAGE_SETTINGS_FIELD_LIST_IDX1 ON PAGE_SETTINGS_FIELD_LIST "
                        "(PAGE_SETTINGS_ID, FIELDPOSITION);"));
    s.push_back(sql(64, add("PAGE_SETTINGS", "CATALOGUE_TYPE DM_SMALLINT")));
    s.push_back(sql(65, add("PAGE_SETTINGS", "AUTOSIZE_SORT_MASKS DM_BOOLEAN")));
    blocks.push_back(b1);

    // These three blocks take their step lists, numbers included, from the seed data. This file's
    // next literal step is 114.
    blocks.push_back({QStringLiteral("2.0.0.2"), seedMaskSteps(), {}, 0});
    blocks.push_back({QStringLiteral("2.0.0.3"), seedSpecSteps(), {}, 0});
    blocks.push_back({QStringLiteral("2.0.0.4"), seedCalibrationStepsS2S3(), {}, 0});
    blocks.push_back(
        {QStringLiteral("2.0.0.5"),
         {sql(114, add("CAMERAS", "CAMERA_DPI COMPUTED BY (cast(((CAMERA_SHOT_X_RESOLUTION * 254) / "
                                  "(CAMERA_VIEW_WIDTH_MM * 10)) as smallint))"))},
         {},
         0});
    UpdateBlock b6{QStringLiteral("2.0.0.6"), {}, {}, 0};
    // The first loop yields steps 115 to 119 (DESCRIPTION1 to 5) and the second yields 120 to 124
    // (EDITMASK1 to 5). For example, EDITMASK5 is 119 + 5 = 124.
    for (int i = 1; i <= 5; ++i)
        b6.steps.push_back(
            sql(114 + i,
                add("AA_CONFIGURATION",
                    QStringLiteral("MODEL_DETAIL_DESCRIPTION%1 DM_STRING_050 COLLATE ISO8859_1").arg(i))));
    for (int i = 1; i <= 5; ++i)
        b6.steps.push_back(sql(
            119 + i, add("AA_CONFIGURATION",
                         QStringLiteral("MODEL_DETAIL_EDITMASK%1 DM_STRING_050 COLLATE ISO8859_1").arg(i))));
    blocks.push_back(b6);
    blocks.push_back(
        {QStringLiteral("2.0.0.7"), {sql(125, add("PAGE_SETTINGS", "SUMMARY_COUNT DM_SMALLINT"))}, {}, 0});
    blocks.push_back({QStringLiteral("2.0.0.8"), {sql(126, summaryProcedure("CREATE", "PID_MODEL"))}, {}, 0});
    blocks.push_back(
        {QStringLiteral("2.0.0.9"),
         {sql(127, add("AA_CONFIGURATION", "MODEL_DETAILS_DESCRIPTION DM_STRING_050 COLLATE ISO8859_1"))},
         {},
         0});
    // Step 129's unique constraint and step 130's foreign key come after step 128 has rebuilt
    // PAGE_NAME and set it NOT NULL, and after step 54 gave PAGE_SETTINGS its ID key.
    blocks.push_back(
        {QStringLiteral("2.0.0.10"),
         {{128, pageNameToDomain050},
          sql(129, "ALTER TABLE PAGE_SETTINGS ADD CONSTRAINT UNQ_PAGE_SETTINGS UNIQUE (PAGE_NAME);"),
          sql(130, "ALTER TABLE PAGE_SETTINGS_FIELD_LIST ADD CONSTRAINT FK_PAGE_SETTINGS_FIELD_LIST "
                   "FOREIGN KEY (PAGE_SETTINGS_ID) REFERENCES PAGE_SETTINGS (ID) "
                   "ON DELETE CASCADE ON UPDATE CASCADE;")},
         {},
         0});
    // The procedure text is a plain char constant, so it is widened with fromLatin1. It is pure
    // ASCII.
    blocks.push_back(
        {QStringLiteral("2.0.0.11"), {sql(131, QString::fromLatin1(kPageSettingsProcedure))}, {}, 0});
    // Step 132 makes MODEL required before step 133 makes it unique through an index.
    blocks.push_back({QStringLiteral("2.0.0.12"),
                      {sql(132, "ALTER TABLE MODELS ALTER COLUMN MODEL SET NOT NULL;"),
                       sql(133, "CREATE UNIQUE INDEX MODELS_IDX1 ON MODELS (MODEL);")},
                      {},
                      0});
    blocks.push_back({QStringLiteral("2.0.0.14"), {sql(134, summaryProcedure("ALTER", "ID_MODEL"))}, {}, 0});
    // Drops the two computed columns created in steps 3 and 114. Neither depends on the other, so
    // the order of the two drops does not matter.
    blocks.push_back({QStringLiteral("2.0.0.15"),
                      {sql(135, "ALTER TABLE \"CAMERAS\" DROP \"CAMERA_VIEW_AREA\";"),
                       sql(136, "ALTER TABLE \"CAMERAS\" DROP \"CAMERA_DPI\";")},
                      {},
                      0});
    blocks.push_back(
        {QStringLiteral("2.0.0.18"), {{137, seedPageSettings}, {138, seedPageSettingsFieldList}}, {}, 0});
    blocks.push_back(
        {QStringLiteral("2.0.0.19"), {{139, setPageSettingsGenerator}}, {}, 0});
    blocks.push_back({QStringLiteral("2.0.0.20"),
                      {{140, setPageSettingsFieldListGenerator}},
                      {},
                      0});
    blocks.push_back({QStringLiteral("2.0.0.27"), {{141, seedCalibrationG7}}, {}, 0});
    blocks.push_back({QStringLiteral("2.0.0.35"), {}, {}, 141});
    // Blocks with no steps and no flag contribute only their label, normalised and stamped as the
    // file's version.
    blocks.push_back({QStringLiteral("2.0.0.37"), {}, {}, 0});
    // Per the header, these steps run only when CAMERAS has no row for this camera name. A file
    // that already holds that camera therefore gets no second set of its rows.
    blocks.push_back(
        {QStringLiteral("2.0.0.38"), seedCalibrationStepsS5(), QStringLiteral("Canon PowerShot S5 IS"), 0});
    UpdateBlock b39{QStringLiteral("2.0.0.39"), {}, {}, 0};
    b39.steps.push_back(
        sql(154, "CREATE TABLE CAMERA_PROFILES (ID DM_INTEGER NOT NULL, PROFILE_NAME DM_STRING_050 NOT NULL, "
                 "COMP_QUALITY DM_INTEGER, IMAGE_SIZE DM_INTEGER, STROBE_SETTING DM_INTEGER, "
                 "STROBE_COMP_SETTING DM_INTEGER, IMAGE_MODE DM_INTEGER, METERING_MODE DM_INTEGER, "
                 "AF_DISTANCE DM_INTEGER, WHITE_BALANCE_SETTING DM_INTEGER, PHOTO_EFFECT DM_INTEGER, "
                 "CONTRAST DM_INTEGER, COLOR_GAIN DM_INTEGER, SHARPNESS DM_INTEGER, ISO DM_INTEGER, "
                 "AV DM_INTEGER, TV DM_INTEGER, EXPOSURE_COMPENSATION DM_INTEGER, BEEP DM_INTEGER);"));
    b39.steps.push_back(sql(155, "CREATE GENERATOR GEN_CAMERA_PROFILES_ID;"));
    // zeroToo is false from here on, so an explicit ID of 0 in CAMERA_PROFILES is stored as given
    // rather than replaced.
    b39.steps.push_back(sql(156, trigger("CAMERA_PROFILES", false)));
    b39.steps.push_back(
        sql(157, "ALTER TABLE CAMERA_PROFILES ADD CONSTRAINT PK_CAMERA_PROFILES PRIMARY KEY (ID);"));
    b39.steps.push_back({158, seedProfileDefault});
    blocks.push_back(b39);
    blocks.push_back({QStringLiteral("2.0.0.42"), seedProfileSteps(), {}, 0});
    blocks.push_back({QStringLiteral("2.0.0.44"), {}, {}, 163});
    blocks.push_back({QStringLiteral("2.0.0.45"), {}, {}, 164});
    blocks.push_back({QStringLiteral("2.0.0.47"),
                      {{165, seedCalibrationEos400D}},
                      QStringLiteral("Canon EOS 400D DIGITAL"),
                      0});
    blocks.push_back({QStringLiteral("2.0.0.48"), {}, {}, 0});
    blocks.push_back({QStringLiteral("2.0.0.49"), {}, {}, 0});
    // Builds a three-level hierarchy, FAMILIES, GROUPS and SUBGROUPS, each with its own generator,
    // trigger and key. Deleting a family cascades to its groups and their subgroups. The MODELS
    // foreign keys in steps 183 to 185 cascade only on update, so deleting a row a model still
    // references is refused.
    UpdateBlock b50{QStringLiteral("2.0.0.50"), {}, {}, 0};
    auto &f = b50.steps;
    f.push_back(sql(166, "CREATE TABLE FAMILIES (ID DM_INTEGER NOT NULL, DESCRIPTION DM_STRING_050);"));
    f.push_back(sql(167, "CREATE GENERATOR GEN_FAMILIES_ID;"));
    f.push_back(sql(168, trigger("FAMILIES", false)));
    f.push_back(sql(169, "ALTER TABLE FAMILIES ADD CONSTRAINT PK_FAMILIES PRIMARY KEY (ID);"));
    f.push_back(sql(
        170,
        "CREATE TABLE GROUPS (ID DM_INTEGER NOT NULL, ID_FAMILY DM_INTEGER, DESCRIPTION DM_STRING_050);"));
    f.push_back(sql(171, "CREATE GENERATOR GEN_GROUPS_ID;"));
    f.push_back(sql(172, trigger("GROUPS", false)));
    f.push_back(sql(173, "ALTER TABLE GROUPS ADD CONSTRAINT PK_GROUPS PRIMARY KEY (ID);"));
    f.push_back(sql(174, "ALTER TABLE GROUPS ADD CONSTRAINT FK_GROUPS_FAMILY FOREIGN KEY (ID_FAMILY) "
                         "REFERENCES FAMILIES (ID) ON DELETE CASCADE ON UPDATE CASCADE;"));
    f.push_back(sql(
        175,
        "CREATE TABLE SUBGROUPS (ID DM_INTEGER NOT NULL, ID_GROUP DM_INTEGER, DESCRIPTION DM_STRING_050);"));
    f.push_back(sql(176, "CREATE GENERATOR GEN_SUBGROUPS_ID;"));
    f.push_back(sql(177, trigger("SUBGROUPS", false)));
    f.push_back(sql(178, "ALTER TABLE SUBGROUPS ADD CONSTRAINT PK_SUBGROUPS PRIMARY KEY (ID);"));
    f.push_back(sql(179, "ALTER TABLE SUBGROUPS ADD CONSTRAINT FK_SUBGROUPS_GROUP FOREIGN KEY (ID_GROUP) "
                         "REFERENCES GROUPS (ID) ON DELETE CASCADE ON UPDATE CASCADE;"));
    f.push_back(sql(180, add("MODELS", "ID_FAMILY DM_INTEGER")));
    f.push_back(sql(181, add("MODELS", "ID_GROUP DM_INTEGER")));
    f.push_back(sql(182, add("MODELS", "ID_SUBGROUP DM_INTEGER")));
    f.push_back(sql(183, "ALTER TABLE MODELS ADD CONSTRAINT FK_MODELS_FAMILY FOREIGN KEY (ID_FAMILY) "
                         "REFERENCES FAMILIES (ID) ON UPDATE CASCADE;"));
    f.push_back(sql(184, "ALTER TABLE MODELS ADD CONSTRAINT FK_MODELS_GROUP FOREIGN KEY (ID_GROUP) "
                         "REFERENCES GROUPS (ID) ON UPDATE CASCADE;"));
    f.push_back(sql(185, "ALTER TABLE MODELS ADD CONSTRAINT FK_MODELS_SUBGROUP FOREIGN KEY (ID_SUBGROUP) "
                         "REFERENCES SUBGROUPS (ID) ON UPDATE CASCADE;"));
    blocks.push_back(b50);
    // WEB_FORMATS gets its ID uniqueness from an index, not a primary-key constraint. Its trigger
    // also replaces an ID of 0.
    blocks.push_back(
        {QStringLiteral("3.0.0.10"),
         {sql(186, "CREATE TABLE WEB_FORMATS (ID DM_INTEGER NOT NULL, WIDTH DM_INTEGER, HEIGHT DM_INTEGER);"),
          sql(187, "CREATE UNIQUE INDEX WEB_FORMATS_IDX1 ON WEB_FORMATS (ID);"),
          sql(188, "CREATE GENERATOR GEN_WEB_FORMATS_ID;"), sql(189, trigger("WEB_FORMATS", true))},
         {},
         0});
    // Step 190 is the highest number. Under the header's rule, any new step must take a larger
    // number, or files already recorded at 190 would skip it.
    blocks.push_back(
        {QStringLiteral("3.0.0.11"), {sql(190, add("WEB_FORMATS", "SELECTED DM_SMALLINT"))}, {}, 0});
    return blocks;
}

}  // namespace

// Built once on first use through the function-local static. Each TFUpdate copies this list into
// its own replaceable blocks member.
const std::vector<UpdateBlock> &catalogueBlocks()
{
    static const std::vector<UpdateBlock> blocks = makeBlocks();
    return blocks;
}

// The statements a new file starts with. The domains come first because AA_CONFIGURATION and every
// step above declare their columns with them.
const QStringList &bootstrapStatements()
{
    static const QStringList statements = {
        QStringLiteral("CREATE DOMAIN DM_MEMO AS BLOB SUB_TYPE 1 SEGMENT SIZE 80 CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_8192 AS VARCHAR(8192) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_4096 AS VARCHAR(4096) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_2048 AS VARCHAR(2048) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_1024 AS VARCHAR(1024) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_255 AS VARCHAR(255) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_050 AS VARCHAR(50) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_025 AS VARCHAR(25) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_015 AS VARCHAR(15) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_006 AS VARCHAR(6) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_STRING_003 AS VARCHAR(3) CHARACTER SET ISO8859_1;"),
        QStringLiteral("CREATE DOMAIN DM_SMALLINT AS SMALLINT;"),
        QStringLiteral("CREATE DOMAIN DM_INTEGER AS INTEGER;"),
        QStringLiteral("CREATE DOMAIN DM_BOOLEAN AS SMALLINT;"),
        QStringLiteral(
            "CREATE TABLE AA_CONFIGURATION (VERSION DM_STRING_050, SUBVERSION DM_INTEGER, "
            "DEFAULT_IMAGE_PATH DM_STRING_255, PAPER_NAME DM_STRING_255, PAPER_ORIENTATION DM_INTEGER, "
            "FONT_NAME DM_STRING_255, FONT_SIZE DM_INTEGER, FONT_ALIGNMENT DM_INTEGER, "
            "DATA_POSITION DM_INTEGER, DATA_WIDTH_TYPE DM_INTEGER, DATA_WIDTH DM_INTEGER);"),
        // The first version row; its value is bound by the upgrade (see TFUpdate::UpdateDatabase).
        QStringLiteral("INSERT INTO AA_CONFIGURATION (VERSION) VALUES (:VERSION);"),
    };
    // The INSERT's :VERSION parameter is bound by the caller. The row it creates leaves SUBVERSION
    // null.
    return statements;
}

}  // namespace qzl::catalogue
