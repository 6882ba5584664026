#include "CatalogueFixture.h"

#include "base/LcUnit.h"

#include "tests/support/PeWriter.h"

#include <gtest/gtest.h>

using namespace qzl;
using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

// The seed captions come from the language active while the steps run: they reach the file as they
// are (quotes and ampersands included) and cut to their columns.
TEST(SeedLanguage, TranslatedCaptionsAreBoundAndCut)
{
    const QString home = freshHome();
    const QString longSpec = QString(300, u'k');
    const QString longDefault = QStringLiteral("Predefinito ") + QString(48, u'x');  // 60 characters
    const QString longPrefix = QStringLiteral("Impostazione pagina per ");
    qzl::test::PeWriter pe;
    pe.add("LCHEADER", qzl::test::lcHeader({1040}));
    const std::pair<int, QString> texts[] = {
        {rsMaskChains, QStringLiteral("Catene d'oro & co")},
        {rsSpecGold8, longSpec},
        {rsProfileDefault, longDefault},
        {rsPageSettingFor, longPrefix},
        {rsModel, QStringLiteral("Modello's")},
    };
    for (const auto &[id, text] : texts)
        pe.add(QString::number(id), qzl::test::lcStrings({text}));
    const QString lcf = qzl::test::writeFile(home + "/it.lcf", pe.build());
    ASSERT_EQ(LoadLanguage(lcf, 1040), 1);

    Recorded r;
    {
        TFMainQZK m(recordingOptions(r));
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
        auto text = [&](const char *sql) {
            return scalar(m.IBDatabase, QString::fromLatin1(sql)).toString();
        };
        EXPECT_EQ(text("select DESCR from MASKS where ID = 1"), "Catene d'oro & co");
        EXPECT_EQ(text("select DESCRIPTION from SPECS where ID = 1"), longSpec.left(255));
        EXPECT_EQ(text("select PROFILE_NAME from CAMERA_PROFILES where ID = 1"), longDefault.left(50));
        // step 162 finds the profile by the same cut caption
        EXPECT_EQ(
            scalar(m.IBDatabase, "select WHITE_BALANCE_SETTING from CAMERA_PROFILES where ID = 1").toInt(),
            1);
        EXPECT_EQ(text("select PAGE_NAME from PAGE_SETTINGS where ID = 2"), longPrefix + "Catene d'oro & co");
        // 54 characters with " with summary": cut to the 50 of PAGE_NAME
        EXPECT_EQ(text("select PAGE_NAME from PAGE_SETTINGS where ID = 12"),
                  (longPrefix + "Catene d'oro & co with summary").left(50));
        EXPECT_EQ(text("select FIELDNAME from PAGE_SETTINGS_FIELD_LIST where ID = 47"), "Modello's");
        // camera names stay untranslated
        EXPECT_EQ(
            scalar(m.IBDatabase, "select count(*) from CAMERAS where CAMERA_NAME = 'Canon PowerShot G7'")
                .toInt(),
            11);
    }
    LoadLanguage(QString(), 0);  // no language for the tests after this one
}

// Without a locale of the user's own (no LANG), new descriptions take the language the program speaks,
// not a language of the "C" locale; a desktop locale keeps its own.
TEST(SeedLanguage, DefaultLanguageWithoutALocaleIsTheProgramsLanguage)
{
    const QString home = freshHome();
    qzl::test::PeWriter pe;
    pe.add("LCHEADER", qzl::test::lcHeader({1040}));
    pe.add(QString::number(rsModel), qzl::test::lcStrings({QStringLiteral("Modello")}));
    const QString lcf = qzl::test::writeFile(home + "/it.lcf", pe.build());
    ASSERT_EQ(LoadLanguage(lcf, 1040), 1);
    EXPECT_EQ(DefaultLcidFor(QLocale::c()), 1040);
    EXPECT_EQ(DefaultLcidFor(QLocale(QLocale::German, QLocale::Germany)), 1031);
    LoadLanguage(QString(), 0);
    EXPECT_EQ(DefaultLcidFor(QLocale::c()), 1033);
}
