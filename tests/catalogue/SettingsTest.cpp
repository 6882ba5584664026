#include "CatalogueFixture.h"

#include "catalogue/ModelsEditorCore.h"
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

TEST(Settings, CacheTruncatesTo16BitsAndAnEmptyImagePathIsTheDefault)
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
    // An empty folder (what a failed default left in older catalogues) is the data folder's "Images".
    q.setSql("update AA_CONFIGURATION set DEFAULT_IMAGE_PATH = ''");
    q.execute();
    s.IBDataSetSettings().refresh();
    EXPECT_NO_THROW(s.ReadSettings());
    EXPECT_EQ(s.GetDefaultImagePath(), dataPath("Images"));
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

TEST(Settings, ADeepDataFolderGetsItsDefaultsAndItsPictureFolder)
{
    // A data folder deeper than DEFAULT_IMAGE_PATH could hold: the default is stored relative to it.
    const QString deep = freshHome() + '/' + QString(240, u'd');
    QDir().mkpath(deep);
    qputenv("QZL_HOME", deep.toLocal8Bit());
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    ASSERT_NE(m.CatalogueSettings, nullptr) << r.errors.join("\n").toStdString();
    GeneralSettingsCore &s = *m.CatalogueSettings;
    EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
    EXPECT_FALSE(s.DefaultsFailed);
    EXPECT_EQ(s.GetFontName(), "Arial");
    EXPECT_EQ(s.GetDefaultImagePath(), deep + "/Images");
    EXPECT_TRUE(QFileInfo(deep + "/Images").isDir());

    // A hard commit closes the settings dataset; the next read opens it again.
    m.Commit(true);
    data::Sql q(m.IBDatabase);
    q.setSql("update AA_CONFIGURATION set DEFAULT_IMAGE_PATH = :P");
    const QString chosen = qzl::test::freshDir("images");
    q.setParam("P", chosen);
    q.execute();
    EXPECT_NO_THROW(s.ReadSettings());
    EXPECT_EQ(s.GetDefaultImagePath(), chosen);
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

namespace {

// A catalogue made in `home` as a start makes it, with model M1 and its picture Images/M1.jpg;
// DEFAULT_IMAGE_PATH set to `stored` unless that is empty.
void makeCatalogueWithPicture(const QString &home, const QString &stored)
{
    qputenv("QZL_HOME", home.toLocal8Bit());
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    ASSERT_NE(m.CatalogueSettings, nullptr) << r.errors.join("\n").toStdString();
    data::Sql q(m.IBDatabase);
    q.setSql("insert into MODELS (ID, MODEL, FILE_PATH_IMAGE) values (0, 'M1', 'M1.jpg')");
    q.execute();
    if (!stored.isEmpty()) {
        q.setSql("update AA_CONFIGURATION set DEFAULT_IMAGE_PATH = :P");
        q.setParam("P", stored);
        q.execute();
    }
    m.CommitRetaining();
    QImage picture(20, 10, QImage::Format_RGB32);
    picture.fill(Qt::darkYellow);
    ASSERT_TRUE(picture.save(home + "/Images/M1.jpg"));
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, arguments);
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// Each data folder has its own pictures, wherever it is and however it got there: a copy of a data
// folder (the README's backup), a data folder moved while its old folder stays, a catalogue restored
// with gbak into another folder, each with the picture folder stored as older catalogues stored it
// (absolute) or as it is stored now (relative); a data folder whose path holds letters outside the
// catalogue's code page; and a folder the user chose, which stays as chosen. A model renamed in the
// catalogue renames its picture in that catalogue's folder only, every picture name the catalogue
// stores names a file there, and Firebird's validation finds the file sound.
TEST(Settings, EachDataFolderHasItsOwnPictures)
{
    enum How { InPlace, Copied, Moved, Restored };
    struct Case
    {
        const char *name;
        How how;
        bool absolute;      // the stored folder in the form older catalogues stored
        const char *folder; // the data folder's name
    } cases[] = {
        {"new catalogue", InPlace, false, "qzl"},
        {"copied, stored as before", Copied, true, "qzl"},
        {"copied, stored relative", Copied, false, "qzl"},
        {"moved, old folder kept", Moved, true, "qzl"},
        {"restored elsewhere with gbak", Restored, true, "qzl"},
        // Polish and Russian letters: outside code page 1252 and 1253 alike
        {"letters outside the code page", InPlace, false, "\xC5\x82ukasz-\xD0\x9A\xD0\xB8\xD1\x80"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        freshHome();
        const QString source = qzl::test::freshDir("source") + '/' + QString::fromUtf8(c.folder);
        ASSERT_TRUE(QDir().mkpath(source));
        ASSERT_NO_FATAL_FAILURE(
            makeCatalogueWithPicture(source, c.absolute ? source + "/Images" : QString()));
        QString home = source;
        if (c.how != InPlace) {
            home = qzl::test::freshDir("target") + "/qzl";
            if (c.how == Copied) {
                ASSERT_TRUE(run("cp", {"-a", source, home}));
            } else if (c.how == Moved) {
                ASSERT_TRUE(run("mv", {source, home}));
                ASSERT_TRUE(QDir().mkpath(source)); // the old folder is there again, empty
            } else {
                const QString backup = qzl::test::freshDir("backup") + "/QZK.fbk";
                ASSERT_TRUE(QDir().mkpath(home));
                ASSERT_TRUE(run("gbak", {"-b", "-user", "SYSDBA", source + "/QZK.dat", backup}));
                ASSERT_TRUE(run("gbak", {"-c", "-user", "SYSDBA", backup, home + "/QZK.dat"}));
                ASSERT_TRUE(run("cp", {"-a", source + "/Images", home + "/Images"}));
            }
        }
        qputenv("QZL_HOME", home.toLocal8Bit());
        {
            Recorded r;
            TFMainQZK m(recordingOptions(r));
            ASSERT_NE(m.CatalogueSettings, nullptr) << r.errors.join("\n").toStdString();
            EXPECT_TRUE(r.errors.isEmpty()) << r.errors.join("\n").toStdString();
            EXPECT_FALSE(m.CatalogueSettings->DefaultsFailed);
            const QString images = m.CatalogueSettings->GetDefaultImagePath();
            EXPECT_EQ(images, home + "/Images");
            if (!c.absolute)
                EXPECT_EQ(scalar(m.IBDatabase, "select DEFAULT_IMAGE_PATH from AA_CONFIGURATION").toString(),
                          "Images");
            if (c.how == Moved)
                EXPECT_FALSE(QFileInfo::exists(source + "/Images"))
                    << "the old picture folder was made again";

            // M1 becomes X1 in this catalogue: its own picture is renamed, no other catalogue's.
            ModelsEditorCore models(m, {});
            models.Create();
            ASSERT_TRUE(models.IBDataSetModels.locate("MODEL", {"M1"}));
            models.IBDataSetModels.edit();
            models.IBDataSetModels.setField("MODEL", "X1");
            ASSERT_TRUE(models.IBDataSetModels.post());
            models.Commit();
            EXPECT_TRUE(QFileInfo::exists(images + "/X1.jpg"));
            EXPECT_FALSE(QFileInfo::exists(images + "/M1.jpg"));
            if (c.how == Copied || c.how == Restored)
                EXPECT_TRUE(QFileInfo::exists(source + "/Images/M1.jpg"))
                    << "the original's picture was moved";
            data::Query named(m.IBDatabase);
            named.setSql("select FILE_PATH_IMAGE from MODELS where FILE_PATH_IMAGE is not null");
            named.open();
            for (named.first(); !named.eof(); named.next()) {
                const QString picture = named.value("FILE_PATH_IMAGE").toString();
                EXPECT_TRUE(QFileInfo::exists(images + '/' + picture)) << picture.toStdString();
            }
        }
        EXPECT_EQ(validationErrors(home + "/QZK.dat"), QString());
    }
}

// A folder the user chose stays as chosen; one inside the data folder is stored relative to it, so
// that it goes with a copy. A picture folder that cannot be made is named in the message.
TEST(Settings, AChosenPictureFolderStaysAsChosen)
{
    const QString home = freshHome();
    const QString elsewhere = qzl::test::freshDir("pictures");
    const QString named = elsewhere + "/Images"; // a folder of that name, with no catalogue beside it
    QDir().mkpath(named);
    struct Case
    {
        QString chosen, stored, folder;
    } cases[] = {
        {elsewhere + "/Photos", elsewhere + "/Photos", elsewhere + "/Photos"},
        {named, named, named},
        {home + "/Images", "Images", home + "/Images"},
        {home + "/Shop/Rings", "Shop/Rings", home + "/Shop/Rings"},
    };
    Recorded r;
    TFMainQZK m(recordingOptions(r));
    ASSERT_NE(m.CatalogueSettings, nullptr) << r.errors.join("\n").toStdString();
    data::DataSet &ds = m.CatalogueSettings->IBDataSetSettings();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen.toStdString());
        EXPECT_EQ(StoredImageFolder(c.chosen), c.stored);
        ds.edit();
        ds.setField("DEFAULT_IMAGE_PATH", StoredImageFolder(c.chosen));
        ASSERT_TRUE(ds.post());
        EXPECT_EQ(m.CatalogueSettings->GetDefaultImagePath(), c.folder);
        EXPECT_TRUE(QFileInfo(c.folder).isDir());
    }

    const QString impossible = "/proc/qzl-pictures";
    m.Commit(true);
    data::Sql q(m.IBDatabase);
    q.setSql("update AA_CONFIGURATION set DEFAULT_IMAGE_PATH = :P");
    q.setParam("P", impossible);
    q.execute();
    try {
        m.CatalogueSettings->ReadSettings();
        ADD_FAILURE() << "no error";
    } catch (const SettingsError &e) {
        EXPECT_EQ(e.message(), "Unable to create directory\n\"" + impossible + "\"");
    }
}
