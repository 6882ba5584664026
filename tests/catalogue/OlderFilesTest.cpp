// Catalogues written by older builds of the program (tests/catalogue/older, see its README) upgrade
// with the rows a user had put in them.
#include "CatalogueFixture.h"
#include "SchemaCheck.h"
#include "tests/support/ZstdFile.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace qzl;
using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

namespace {

QStringList withoutGenerators(QStringList schema)
{
    schema.removeIf([](const QString &line) { return line.startsWith(QLatin1String("GENERATOR ")); });
    return schema;
}

QString text(TFMainQZK &m, const QString &sql)
{
    return scalar(m.IBDatabase, sql).toString();
}

}  // namespace

TEST(OlderFiles, UpgradeWithTheirRowsIntact)
{
    struct Case
    {
        const char *file;
        bool hadFamilies;  // the file's build had made families, groups and picture sizes for the web
    };
    const Case cases[] = {
        {"first-schema.QZK.dat.zst", true},  // every block of the first build with this schema
        {"oldest-step.QZK.dat.zst", false},  // the first block only: the oldest state upgraded from
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString home = freshHome();
        const QByteArray file = qzl::test::readZstdFile(QStringLiteral(QZL_OLDER_CATALOGUES "/") + QLatin1String(c.file));
        ASSERT_GT(file.size(), 4096);
        qzl::test::writeFile(home + "/QZK.dat", file);

        Recorded r;
        TFMainQZK m(recordingOptions(r));
        ASSERT_TRUE(m.Ready());
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
        EXPECT_EQ(r.terminateRequests, 0);
        EXPECT_EQ(scalar(m.IBDatabase, "select SUBVERSION from AA_CONFIGURATION").toInt(), 189);
        // The schema of a new catalogue; the key generators stand where the user's rows left them.
        EXPECT_EQ(withoutGenerators(describeSchema(m.IBDatabase)), withoutGenerators(expectedSchema()));

        // The model, with its mask, its picture, its texts in three languages and its detail.
        const QString model = "(select ID from MODELS where MODEL = 'RING-001')";
        EXPECT_EQ(text(m, "select BARCODE from MODELS where ID = " + model), "8001234567890");
        EXPECT_EQ(text(m, "select FILE_PATH_IMAGE from MODELS where ID = " + model), "Images/RING-001.jpg");
        EXPECT_EQ(text(m, "select DESCR || ' ' || MM_WIDTH || 'x' || MM_HEIGHT from MASKS where ID = "
                          "(select ID_MASK from MODELS where ID = " + model + ")"),
                  QString::fromUtf8("Ovale × grande 25x40"));
        EXPECT_EQ(text(m, "select count(*) from MASKS where DESCR = 'Ovale × grande'"), "1");
        const std::pair<int, const char *> descriptions[] = {
            {1031, "Silberring für Damen"}, {1033, "Silver ring"}, {1040, "Anello in argento, è un classico"}};
        for (const auto &[lcid, expected] : descriptions)
            EXPECT_EQ(text(m, QStringLiteral("select DESCRIPTION from MODELS_DESCRIPTIONS where LCID = %1 and "
                                             "ID_MODEL = ")
                                  .arg(lcid) +
                                  model),
                      QString::fromUtf8(expected));
        EXPECT_EQ(text(m, "select count(*) from MODELS_DESCRIPTIONS where ID_MODEL = " + model), "3");
        const QString detail = "from MODELS_SPECS where ID_MODEL = " + model;
        EXPECT_EQ(text(m, "select SPEC_01 || '/' || SPEC_02 " + detail), QString::fromUtf8("Zircone bianco/Größe 54"));
        EXPECT_EQ(text(m, "select DESCRIPTION from SPECS where ID = (select ID_SPEC " + detail + ")"),
                  QString::fromUtf8("Argento 925 àèìòù ÄÖÜß"));

        EXPECT_EQ(text(m, "select CAMERA_ZOOM_POS || ' ' || CAMERA_SHOT_X_RESOLUTION || ' ' || "
                          "CAMERA_VIEW_WIDTH_MM || 'x' || CAMERA_VIEW_HEIGHT_MM from CAMERAS where "
                          "CAMERA_NAME = 'Nikon D70'"),
                  "3 3008 120x80");
        EXPECT_EQ(text(m, "select COMPANY_DATA from AA_CONFIGURATION"),
                  QString::fromUtf8("Gioielleria Rossi\r\nVia Roma 1, Città"));
        EXPECT_EQ(text(m, "select GENERAL_NOTES from AA_CONFIGURATION"), QString(70000, QLatin1Char('n')));

        // The user's page, wherever the upgrade had to move it, with both of its fields.
        const QString page = "(select ID from PAGE_SETTINGS where PAGE_NAME = 'Pagina dell''utente')";
        EXPECT_EQ(text(m, "select PAGE_XML from PAGE_SETTINGS where ID = " + page), "<page user=\"1\"/>");
        EXPECT_EQ(text(m, "select DESCR from MASKS where ID = (select ID_MASK from PAGE_SETTINGS where ID = " +
                              page + ")"),
                  QString::fromUtf8("Ovale × grande"));
        EXPECT_EQ(text(m, "select list(FIELDNAME || '=' || INT_FIELDNAME, ' ') from (select FIELDNAME, "
                          "INT_FIELDNAME from PAGE_SETTINGS_FIELD_LIST where PAGE_SETTINGS_ID = " +
                              page + " order by FIELDPOSITION)"),
                  "Modello=MODEL Barcode=BARCODE");

        if (c.hadFamilies) {
            EXPECT_EQ(text(m, "select f.DESCRIPTION || '/' || g.DESCRIPTION from MODELS m join FAMILIES f on "
                              "f.ID = m.ID_FAMILY join GROUPS g on g.ID = m.ID_GROUP where m.ID = " +
                                  model),
                      "Anelli/Argento");
            EXPECT_EQ(text(m, "select WIDTH || 'x' || HEIGHT from WEB_FORMATS"), "800x600");
        }
    }
}
