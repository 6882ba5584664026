#include "CatalogueFixture.h"

#include "platform/data/DataSet.h"

#include "base/Folders.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

using namespace qzl;
using namespace qzl::catalogue;
using namespace qzl::catalogue::test;

TEST(Settings, DefaultPaperAndMasks)
{
    struct PaperCase
    {
        QStringList papers;
        const char *expected;
    };
    const PaperCase papers[] = {
        {{"Letter", "A4 Transverse"}, "A4 Transverse"},  // "A4" anywhere in the name
        {{"Letter", "a4"}, "Letter"},                    // exact letter case, else the first
        {{}, ""},
    };
    for (const PaperCase &c : papers)
        EXPECT_EQ(DefaultPaperName(c.papers), QString::fromLatin1(c.expected))
            << c.papers.join(',').toStdString();

    const QLocale italian(QLocale::Italian, QLocale::Italy);         // decimal ","
    const QLocale english(QLocale::English, QLocale::UnitedStates);  // decimal "."
    EXPECT_EQ(WeightMask(italian), "'g. '\\d+,*\\d+");
    EXPECT_EQ(WeightMask(english), "'g. '\\d+\\.*\\d+");  // "." escaped: it must match only a dot
    EXPECT_EQ(PriceMask(italian), "'\u20ac '\\d+,*\\d+");
    EXPECT_EQ(PriceMask(english), "'$ '\\d+\\.*\\d+");
}

TEST(Settings, ANewCatalogueGetsItsDefaultsOnce)
{
    struct Case
    {
        QStringList papers;
        const char *paper;
    };
    const Case cases[] = {{{"Letter", "A4 Transverse"}, "A4 Transverse"}, {{}, ""}};
    for (const Case &c : cases) {
        const QString home = freshHome();
        Recorded r;
        auto o = recordingOptions(r);
        const QStringList papers = c.papers;
        o.configureSettings = [papers](GeneralSettingsCore &s) {
            s.environment().paperNames = [papers] { return papers; };
            s.environment().locale = QLocale(QLocale::Italian, QLocale::Italy);
        };
        TFMainQZK m(o);
        GeneralSettingsCore &s = *m.CatalogueSettings;
        EXPECT_FALSE(s.DefaultsFailed);
        EXPECT_EQ(s.GetPaperName(), QString::fromLatin1(c.paper));
        EXPECT_EQ(s.GetFontName(), "Arial");  // posted also without a paper
        EXPECT_EQ(s.GetFontSize(), 12);
        EXPECT_EQ(s.GetDataPosition(), 1);
        EXPECT_EQ(s.GetPictureShowBorder(), -1);
        EXPECT_EQ(s.GetModelDetailsDescription(), "Metal - Title");
        QString text;
        s.GetModelDetailDescription(3, text);
        EXPECT_EQ(text, "Selling Price 1");
        s.GetModelDetailEditMask(3, text);
        EXPECT_EQ(text, "'\u20ac '\\d+,*\\d+");  // the euro sign went through the code page and back
        s.GetModelDetailEditMask(2, text);
        EXPECT_EQ(text, "");
        text = "kept";
        s.GetModelDetailDescription(6, text);
        EXPECT_EQ(text, "kept");
        EXPECT_EQ(s.GetCompanyData(), QString::fromLatin1(kSampleCompanyData));
        EXPECT_EQ(s.GetCompanyLogoFilePath(), resourcePath("CompanyLogo.jpg"));
        EXPECT_EQ(s.GetSelectionsPath(), home + "/Selections");
        EXPECT_TRUE(QFileInfo(home + "/Selections").isDir());

        // A row that has its defaults is left alone.
        data::Sql q(m.IBDatabase);
        q.setSql("update AA_CONFIGURATION set FONT_SIZE = 9, PAPER_NAME = 'Mine'");
        q.execute();
        s.OnCreate();
        EXPECT_EQ(s.GetFontSize(), 9);
        EXPECT_EQ(s.GetPaperName(), "Mine");
    }
}

TEST(Settings, CacheTruncatesTo16BitsAndAnEmptyImagePathFails)
{
    freshHome();
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    GeneralSettingsCore &s = *m.CatalogueSettings;
    data::Sql q(m.IBDatabase);
    q.setSql("update AA_CONFIGURATION set DATA_WIDTH = 40000, DATA_ALIGNMENT = 2");
    q.execute();
    s.IBDataSetSettings().refresh();
    s.ReadSettings();
    EXPECT_EQ(s.GetDataWidth(), qint16(40000 - 65536));
    q.setSql("update AA_CONFIGURATION set DEFAULT_IMAGE_PATH = ''");
    q.execute();
    s.IBDataSetSettings().refresh();
    EXPECT_THROW(s.ReadSettings(), SettingsError);
}

TEST(Settings, ChangingADetailCaptionAsksWhilePageSettingsExist)
{
    freshHome();
    Recorded r;
    QStringList questions;
    bool answer = false;
    bool visible = false;
    auto o = recordingOptions(r);
    o.configureSettings = [&](GeneralSettingsCore &s) {
        s.environment().formVisible = [&] { return visible; };
        s.environment().askYesNo = [&](const QString &q) {
            questions << q;
            return answer;
        };
    };
    TFMainQZK m(o);
    GeneralSettingsCore &s = *m.CatalogueSettings;
    data::DataSet &ds = s.IBDataSetSettings();
    visible = true;

    ds.edit();
    ds.setField("FONT_SIZE", 14);
    EXPECT_TRUE(ds.post());  // no caption changed: no question
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(s.GetFontSize(), 14);

    ds.edit();
    ds.setField("MODEL_DETAIL_DESCRIPTION2", "Length");
    EXPECT_TRUE(s.FieldChanged("MODEL_DETAIL_DESCRIPTION2"));
    EXPECT_FALSE(ds.post());  // answered No: the post is cancelled, the edit stays
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith("There are page settings already defined. Proceding"));
    EXPECT_TRUE(questions[0].endsWith(".\r\nContinue?"));
    EXPECT_EQ(ds.state(), data::DataSetState::Edit);
    answer = true;
    EXPECT_TRUE(ds.post());
    QString text;
    s.GetModelDetailDescription(2, text);
    EXPECT_EQ(text, "Length");
    EXPECT_TRUE(s.ChangedFields.isEmpty());  // cleared by the read after the post

    visible = false;  // a hidden form never asks
    ds.edit();
    ds.setField("MODEL_DETAILS_DESCRIPTION", "Kind");
    EXPECT_TRUE(ds.post());
    EXPECT_EQ(questions.size(), 2);
}

TEST(Settings, AnImagePathTooLongForItsColumnIsSkippedNotFatal)
{
    // A data folder deeper than DEFAULT_IMAGE_PATH holds: that default is skipped, the others posted.
    const QString deep = freshHome() + '/' + QString(240, u'd');
    QDir().mkpath(deep);
    qputenv("QZL_HOME", deep.toLocal8Bit());
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    ASSERT_NE(m.CatalogueSettings, nullptr) << r.errors.join("\n").toStdString();
    GeneralSettingsCore &s = *m.CatalogueSettings;
    EXPECT_EQ(s.GetFontName(), "Arial");
    EXPECT_EQ(s.GetDefaultImagePath(), "");
    // ... reading the settings after the post fails on the empty folder (silently, as a failed
    // default), and so does the module's own read, which shows it
    EXPECT_TRUE(s.DefaultsFailed);
    ASSERT_EQ(r.errors.size(), 1);
    EXPECT_EQ(r.errors[0], "Unable to create directory");

    // A hard commit closes the settings dataset; the next read opens it again.
    m.Commit(true);
    data::Sql q(m.IBDatabase);
    q.setSql("update AA_CONFIGURATION set DEFAULT_IMAGE_PATH = :P");
    q.setParam("P", qzl::test::freshDir("images"));
    q.execute();
    EXPECT_NO_THROW(s.ReadSettings());
    EXPECT_FALSE(s.GetDefaultImagePath().isEmpty());
}

// The sample logo prints in the page header of every catalogue: its drawing keeps clear of the
// picture's edges, so no letter of it ends cut short at a side.
TEST(Settings, SampleLogoKeepsAMarginOnEverySide)
{
    const QImage logo(resourcePath("CompanyLogo.jpg"));
    ASSERT_FALSE(logo.isNull());
    constexpr int kMargin = 10;
    int ink = 0;
    for (int y = 0; y < logo.height(); ++y)
        for (int x = 0; x < logo.width(); ++x) {
            const bool edge = x < kMargin || y < kMargin || x >= logo.width() - kMargin || y >= logo.height() - kMargin;
            if (edge && qGray(logo.pixel(x, y)) < 200)
                ++ink;
        }
    EXPECT_EQ(ink, 0);
}

// A data folder copied whole to another place (a restored backup) still names its old picture folder:
// the pictures are those of its own "Images", nothing is made at the old place, and the stored value
// keeps its form. A picture folder that cannot be made is named in the message.
TEST(Settings, RestoredDataFolderUsesItsOwnImages)
{
    const QString home = freshHome();
    {
        Recorded r;
        TFMainQZK m(recordingOptions(r));
        ASSERT_NE(m.CatalogueSettings, nullptr) << r.errors.join("\n").toStdString();
        EXPECT_EQ(m.CatalogueSettings->GetDefaultImagePath(), home + "/Images");
    }
    const QString restored = qzl::test::freshDir("restored") + "/qzl";
    ASSERT_EQ(QProcess::execute("cp", {"-a", home, restored}), 0);
    ASSERT_TRUE(QDir(home).removeRecursively());
    qputenv("QZL_HOME", restored.toLocal8Bit());
    {
        Recorded r;
        TFMainQZK m(recordingOptions(r));
        ASSERT_NE(m.CatalogueSettings, nullptr) << r.errors.join("\n").toStdString();
        EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
        EXPECT_EQ(m.CatalogueSettings->GetDefaultImagePath(), restored + "/Images");
        EXPECT_FALSE(QFileInfo::exists(home)) << "the old picture folder was made again";
        EXPECT_EQ(scalar(m.IBDatabase, "select DEFAULT_IMAGE_PATH from AA_CONFIGURATION").toString(),
                  home + "/Images");

        // A folder that is there, or whose parent is, stays as stored.
        const QString other = qzl::test::freshDir("pictures") + "/Images";
        m.Commit(true); // the settings dataset reads the row again
        data::Sql q(m.IBDatabase);
        q.setSql("update AA_CONFIGURATION set DEFAULT_IMAGE_PATH = :P");
        q.setParam("P", other);
        q.execute();
        EXPECT_NO_THROW(m.CatalogueSettings->ReadSettings());
        EXPECT_EQ(m.CatalogueSettings->GetDefaultImagePath(), other);
        EXPECT_TRUE(QFileInfo(other).isDir());

        const QString impossible = "/proc/qzl-pictures";
        m.Commit(true);
        q.setParam("P", impossible);
        q.execute();
        try {
            m.CatalogueSettings->ReadSettings();
            ADD_FAILURE() << "no error";
        } catch (const SettingsError &e) {
            EXPECT_EQ(e.message(), "Unable to create directory\n\"" + impossible + "\"");
        }
    }
}
