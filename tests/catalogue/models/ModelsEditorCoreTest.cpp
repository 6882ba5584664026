#include "tests/catalogue/models/ModelsFixture.h"

#include "base/DebugLog.h"
#include "base/ResStr.h"
#include "catalogue/PictureMoves.h"
#include "platform/imaging/PictureDocument.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/Locales.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cctype>

namespace qzl::catalogue::test {
namespace {

using ModelsEditor = ModelsFixture;

// Posting names the picture after the upper-cased code, past names already taken; a picture whose
// path holds the code keeps its name and folder.
TEST_F(ModelsEditor, PostNamesPictureAfterCode)
{
    open();
    struct Case
    {
        const char *code, *picture;
        QStringList present; // files already in the image folder besides the picture
        const char *expected;
    };
    const Case cases[] = {
        {"ab12", "070315.142233.jpg", {}, "AB12.jpg"},
        {"cd34", "x.JPG", {"CD34.jpg"}, "CD34[2].jpg"},                // extension in lower case
        {"ef56", "y.jpg", {"EF56.jpg", "EF56[2].jpg"}, "EF56[3].jpg"}, // n counts on
        {"GH78", "sub\\GH78-front.jpg", {}, "sub\\GH78-front.jpg"},    // holds the code: kept
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        for (const QString &p : c.present)
            jpeg(image(p));
        jpeg(ImagePathOf(images, QString::fromLatin1(c.picture)));
        postModel(QString::fromLatin1(c.code), QString::fromLatin1(c.picture));
        EXPECT_EQ(field(QStringLiteral("MODEL")), QString::fromLatin1(c.code).toUpper());
        EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QString::fromLatin1(c.expected));
        EXPECT_TRUE(QFileInfo::exists(ImagePathOf(images, QString::fromLatin1(c.expected))));
        EXPECT_GT(core->IBDataSetModels.value(QStringLiteral("ID")).toInt(), 0);
        EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE_EXT")),
                  ImagePathOf(images, QString::fromLatin1(c.expected)));
    }
    EXPECT_FALSE(QFileInfo::exists(image(QStringLiteral("070315.142233.jpg"))));
}

// Under a Turkish locale (the whole process, so that the engine starts under it too) the catalogue opens
// and a code is upper-cased by the catalogue's rules: "i" becomes "I", never the dotted capital.
TEST_F(ModelsEditor, CodesFollowTheCataloguesRulesUnderATurkishLocale)
{
    if (qEnvironmentVariableIsSet("QZL_TURKISH_CHILD")) {
        ASSERT_EQ(std::toupper('i'), 'i') << "the process does not run under tr_TR.UTF-8";
        open();
        postModel(QStringLiteral("tiara-i"));
        EXPECT_EQ(
            scalar(QStringLiteral("select MODEL from MODELS where MODEL starting with 'TIARA'")).toString(),
            QStringLiteral("TIARA-I"));
        return;
    }
    const QString locales = qzl::test::makeLocale(QStringLiteral("tr_TR.UTF-8"), QStringLiteral("tr_TR"),
                                                  QStringLiteral("UTF-8"));
    if (locales.isEmpty())
        GTEST_SKIP() << "localedef cannot make tr_TR.UTF-8 here (package locales)";
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QZL_TURKISH_CHILD"), QStringLiteral("1"));
    env.insert(QStringLiteral("LOCPATH"), locales);
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("tr_TR.UTF-8"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--gtest_filter=ModelsEditor.CodesFollowTheCataloguesRulesUnderATurkishLocale")});
    ASSERT_TRUE(child.waitForFinished(240000));
    const QString output = QString::fromLocal8Bit(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

// A code is outside text: it never leads the picture out of the image folder, and a stored path that
// points outside the folder never pulls that file in.
TEST_F(ModelsEditor, HostileCodesAndPathsStayInsideImageFolder)
{
    open();
    jpeg(image(QStringLiteral("a.jpg")));
    postModel(QStringLiteral("../X/Y"), QStringLiteral("a.jpg"));
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral(".._X_Y.jpg"));
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral(".._X_Y.jpg"))));

    const QString outside = jpeg(QFileInfo(images).absolutePath() + QStringLiteral("/secret.jpg"));
    postModel(QStringLiteral("Z1"), QStringLiteral("../secret.jpg"));
    EXPECT_TRUE(QFileInfo::exists(outside));
    EXPECT_FALSE(QFileInfo::exists(image(QStringLiteral("Z1.jpg"))));

    // A path naming a folder of pictures moves no folder.
    jpeg(image(QStringLiteral("sub/b.jpg")));
    postModel(QStringLiteral("Z2"), QStringLiteral("sub"));
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("sub/b.jpg"))));
    // An empty path is no picture and stays empty.
    postModel(QStringLiteral("Z3"), QString(""));
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QString());
}

// The row and the picture file agree after every post: a picture whose file is missing keeps its
// name, a code that is no file name is not renamed back and forth, and a post that fails after the
// rename gives the file its old name back.
TEST_F(ModelsEditor, PictureFileAndRowAgree)
{
    open();
    postModel(QStringLiteral("M1"), QStringLiteral("gone.jpg")); // no such file
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("gone.jpg"));
    EXPECT_FALSE(QFileInfo::exists(image(QStringLiteral("M1.jpg"))));

    jpeg(image(QStringLiteral("p.jpg")));
    postModel(QStringLiteral("A/B"), QStringLiteral("p.jpg"));
    for (int post = 0; post < 2; ++post) {
        core->IBDataSetModels.edit();
        core->IBDataSetModels.setField(QStringLiteral("BARCODE"), QString::number(post));
        ASSERT_TRUE(core->IBDataSetModels.post());
        EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("A_B.jpg"));
    }
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("A_B.jpg"))));

    // A duplicate code fails in the engine, after the rename.
    jpeg(image(QStringLiteral("q.jpg")));
    data::DataSet &m = core->IBDataSetModels;
    m.append();
    m.setField(QStringLiteral("MODEL"), QStringLiteral("M1"));
    m.setField(QStringLiteral("FILE_PATH_IMAGE"), QStringLiteral("q.jpg"));
    EXPECT_THROW(m.post(), std::exception);
    EXPECT_EQ(m.state(), data::DataSetState::Insert);
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("q.jpg"));
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("q.jpg"))));
    m.cancel();
}

// A journal of picture moves left by a run that ended between its commit and its moves is carried out
// at the next start, but only for moves with both ends inside the picture folder, as a move is planned:
// a journal naming another file (written by hand, or by another user) renames or copies nothing.
TEST_F(ModelsEditor, InterruptedMovesAreMadeOnlyInsideThePictureFolder)
{
    const QString outside = qzl::test::freshDir(QStringLiteral("outside"));
    struct Case
    {
        const char *why;
        QString from, to; // full paths, as the journal keeps them
        bool made;
    };
    const Case cases[] = {
        {"both ends inside", image(QStringLiteral("in.jpg")), image(QStringLiteral("IN.jpg")), true},
        {"from outside", outside + QStringLiteral("/victim.jpg"), image(QStringLiteral("V.jpg")), false},
        {"to outside", image(QStringLiteral("keep.jpg")), outside + QStringLiteral("/taken.jpg"), false},
        {"out of the folder through ..", images + QStringLiteral("/../secret.jpg"),
         image(QStringLiteral("S.jpg")), false},
    };
    QJsonArray moves;
    for (const Case &c : cases) {
        jpeg(c.from);
        // Each model names its new picture: the commit took place.
        data::Sql ins(main->IBDatabase);
        ins.setSql(QStringLiteral(
            "insert into MODELS (ID, MODEL, FILE_PATH_IMAGE) values (0, :M, :F) returning ID"));
        ins.setParam(QStringLiteral("M"), QString::fromLatin1(c.why).left(30));
        ins.setParam(QStringLiteral("F"), QFileInfo(c.to).fileName());
        ins.execute();
        moves.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("rename")},
                                 {QStringLiteral("model"), ins.value(QStringLiteral("ID")).toInt()},
                                 {QStringLiteral("storedFrom"), QFileInfo(c.from).fileName()},
                                 {QStringLiteral("storedTo"), QFileInfo(c.to).fileName()},
                                 {QStringLiteral("from"), c.from},
                                 {QStringLiteral("to"), c.to}});
    }
    main->CommitRetaining();
    main.reset();
    qzl::test::writeFile(PictureMovesJournalPath(),
                         QJsonDocument(QJsonObject{{QStringLiteral("moves"), moves}}).toJson());

    QStringList log;
    const DebugLogSink before = setDebugLogSink([&](const QString &line) { log << line; });
    main = openCatalogue(); // the next start
    setDebugLogSink(before);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(QFileInfo::exists(c.to), c.made);
        EXPECT_EQ(QFileInfo::exists(c.from), !c.made);
    }
    EXPECT_FALSE(QFileInfo::exists(PictureMovesJournalPath()));
    EXPECT_EQ(log.filter(QStringLiteral("dropped: outside the picture folder")).size(), 3)
        << log.join('\n').toStdString();
}

TEST_F(ModelsEditor, MaskDeviationTable)
{
    struct Case
    {
        const char *why;
        int w, h, dpi, mw, mh;
        bool fits;
    };
    const Case cases[] = {
        // 2532 dpi makes 1000 px exactly 1 cm as the check counts it.
        {"exactly 10 % passes", 11000, 10000, 2532, 100, 100, true},
        {"10.1 % warns", 11010, 10000, 2532, 100, 100, false},
        {"smaller by 10.1 % warns", 8990, 10000, 2532, 100, 100, false},
        {"no resolution: no size", 100, 100, 0, 100, 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        const MaskDeviation d = MeasureAgainstMask(c.w, c.h, c.dpi, c.dpi, c.mw, c.mh);
        EXPECT_EQ(d.sizeKnown() && d.fits(), c.fits);
    }
}

// The worked example: 1000 x 800 px at 300 dpi against 80 x 60 mm warns for the height only.
TEST_F(ModelsEditor, MaskCheckOnRealPicture)
{
    open();
    const int mask = insertMask(QStringLiteral("Ring"), 80, 60);
    core->ReopenDatasets();
    const QString file = jpeg(image(QStringLiteral("p.jpg")), 1000, 800, 300);
    core->IBDataSetModels.append();
    core->IBDataSetModels.setField(QStringLiteral("ID_MASK"), mask);
    maskAnswers = {mrCancel};
    EXPECT_EQ(core->CheckImageAgainstMask(file), mrCancel);
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_EQ(warnings[0],
              QStringLiteral("The selected image doesn't match the selected mask [Ring (80 x 60 mm)]:\n\r"
                             "\r\n  - the image height is 13% greater than the mask\r\n\r\n"
                             "Please ensure that the image is cut properly or the right mask is "
                             "selected, otherwise the image may be displayed streched."));

    const QString fits = jpeg(image(QStringLiteral("f.jpg")), 948, 711, 300); // 8.00 x 6.00 cm
    EXPECT_EQ(core->CheckImageAgainstMask(fits), mrOk);
    QFile::resize(fits, 10); // unreadable: no size
    maskAnswers = {mrIgnore};
    EXPECT_EQ(core->CheckImageAgainstMask(fits), mrIgnore);
    EXPECT_EQ(warnings.last(), QStringLiteral("Unable to find the selected image size"));
}

// A picture chosen outside the image folder is copied in under a free name after the question.
TEST_F(ModelsEditor, PickImageOutsideFolderCopiesIn)
{
    open();
    const int mask = insertMask(QStringLiteral("Any"), 0, 0); // no size: nothing to compare
    core->ReopenDatasets();
    postModel(QStringLiteral("PIC1"), QVariant(), mask);
    jpeg(image(QStringLiteral("pic.jpg")));
    chosenFile = jpeg(qzl::test::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/pic.jpg"));

    answers = {false};
    core->OpenImage();
    EXPECT_TRUE(field(QStringLiteral("FILE_PATH_IMAGE")).isEmpty());
    ASSERT_EQ(questions.size(), 1);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("The selected image (") + chosenFile +
                                        QStringLiteral(")\n\r")));

    answers = {true};
    core->OpenImage();
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("pic(1).jpg"));
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("pic(1).jpg"))));

    // Inside the folder: no question, the relative path.
    chosenFile = jpeg(image(QStringLiteral("sub/PIC1-b.jpg")));
    core->PickImage();
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("sub/PIC1-b.jpg"));
    EXPECT_EQ(questions.size(), 2);
}

// A copy into the image folder that cannot be written (a disk running full) is said; the model keeps
// its picture and nothing is left in the folder.
TEST_F(ModelsEditor, PickImageWhoseCopyFailsKeepsThePicture)
{
    open();
    const int mask = insertMask(QStringLiteral("Any"), 0, 0);
    core->ReopenDatasets();
    jpeg(image(QStringLiteral("OLD1.jpg")));
    postModel(QStringLiteral("OLD1"), QStringLiteral("OLD1.jpg"), mask);
    // Noise, so that the JPEG is far larger than the disk lets a file grow.
    imaging::Picture noisy;
    noisy.image = QImage(300, 300, QImage::Format_ARGB32);
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 300; ++x)
            noisy.image.setPixel(x, y, qRgb((x * 7919 + y * 104729) % 251, (x * y) % 241, (x + 3 * y) % 239));
    noisy.io.dpiX = noisy.io.dpiY = 300;
    chosenFile = qzl::test::freshDir(QStringLiteral("elsewhere")) + QStringLiteral("/big.jpg");
    imaging::writePicture(chosenFile, noisy, imaging::PictureFormat::Jpeg);
    ASSERT_GT(QFileInfo(chosenFile).size(), 16384);

    answers = {true};
    {
        qzl::test::FileSizeLimit full(16384);
        core->OpenImage();
    }
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("The selected image (") + chosenFile +
                                       QStringLiteral(") could not be copied")))
        << warnings[0].toStdString();
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("OLD1.jpg"));
    EXPECT_EQ(QDir(images).entryList(QDir::Files), QStringList{QStringLiteral("OLD1.jpg")});
    if (core->Editing())
        ASSERT_TRUE(core->IBDataSetModels.post());
    EXPECT_EQ(scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = 'OLD1'")).toString(),
              QStringLiteral("OLD1.jpg"));
}

TEST_F(ModelsEditor, OpenImageWithoutMaskWarns)
{
    open();
    postModel(QStringLiteral("NOMASK"));
    chosenFile = jpeg(image(QStringLiteral("n.jpg")));
    core->OpenImage();
    EXPECT_EQ(warnings, QStringList{QStringLiteral("Please select a mask first")});
    EXPECT_EQ(core->IBDataSetModels.state(), data::DataSetState::Browse);
}

// Typing an existing code into a new row drops the row and shows the existing model.
TEST_F(ModelsEditor, TypedExistingCodeShowsThatModel)
{
    open();
    postModel(QStringLiteral("AAA"));
    postModel(QStringLiteral("BBB"));
    const int aaa = count(QStringLiteral("select ID from MODELS where MODEL = 'AAA'"));
    core->IBDataSetModels.append();
    core->ModelCodeLeft(QStringLiteral("CCC"));
    EXPECT_EQ(core->IBDataSetModels.state(), data::DataSetState::Insert);
    core->ModelCodeLeft(QStringLiteral("AAA"));
    EXPECT_EQ(core->IBDataSetModels.state(), data::DataSetState::Browse);
    EXPECT_EQ(core->IBDataSetModels.value(QStringLiteral("ID")).toInt(), aaa);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), 2);
}

// Descriptions and details get keys from their generators, the model's ID and the default language;
// a model with a description but no detail holds the editor open on Yes.
TEST_F(ModelsEditor, DetailsAndCloseCheck)
{
    open();
    postModel(QStringLiteral("M1"));
    const int m1 = core->IBDataSetModels.value(QStringLiteral("ID")).toInt();
    core->DescriptionsEntered();
    core->IBDataSetDescriptions.setField(QStringLiteral("DESCRIPTION"), QStringLiteral("Ring"));
    core->DescriptionsLeft();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_DESCRIPTIONS where ID_MODEL = %1 and ID > 0 "
                                   "and LCID = %2")
                        .arg(m1)
                        .arg(DefaultLcid())),
              1);
    postModel(QStringLiteral("M2"));

    answers = {true};
    EXPECT_FALSE(core->CheckModelsWithoutDetails());
    EXPECT_EQ(questions.last(),
              QStringLiteral("Model M1 has no descriptions and/or specifications. Do you want to "
                             "check it now before closing?"));
    EXPECT_EQ(core->IBDataSetModels.value(QStringLiteral("ID")).toInt(), m1);

    // A kind chosen for a model without details starts its first detail row.
    const int spec = count(QStringLiteral("select min(ID) from SPECS"));
    core->SpecChosen(spec);
    core->DetailsLeft();
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS_SPECS where ID_MODEL = %1").arg(m1)), 1);
    core->IBDataSetModelsSpecs.deleteRow();

    core->DetailsEntered();
    EXPECT_EQ(core->IBDataSetModelsSpecs.state(), data::DataSetState::Insert);
    core->SpecChosen(spec);
    core->IBDataSetModelsSpecs.setField(QStringLiteral("SPEC_01"), QStringLiteral("18"));
    core->DetailsLeft();
    answers = {false};
    EXPECT_TRUE(core->CheckModelsWithoutDetails());
    EXPECT_TRUE(questions.last().startsWith(QStringLiteral("Model M2 ")));
}

// Yes to checking another model now moves the editor there; the model being edited (a barcode
// changed, or a new model from a picture) is first saved or dropped as the answer to "Save changes?"
// says, never dropped without asking. A saved new model keeps its picture after the editor closes.
TEST_F(ModelsEditor, CloseCheckAsksBeforeLeavingTheEditedModel)
{
    struct Case
    {
        const char *name;
        bool newModel; // from Save as New Model, else AAA1's barcode changed
        bool save;     // the answer to "Save changes?"
    };
    const Case cases[] = {
        {"barcode kept", false, true},
        {"barcode dropped", false, false},
        {"new model kept", true, true},
        {"new model dropped", true, false},
    };
    open();
    const int mask = insertMask(QStringLiteral("Ring"), 0, 0);
    core->ReopenDatasets();
    seedOneModel(); // ONE has a description and a detail
    postModel(QStringLiteral("ZZ9")); // no description, no detail: the close check names it
    const int zz9 = count(QStringLiteral("select ID from MODELS where MODEL = 'ZZ9'"));
    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/w.jpg"), 100, 80, 300));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        core->ReopenDatasets();
        const QString barcode =
            scalar(QStringLiteral("select BARCODE from MODELS where MODEL = 'ONE'")).toString() + "1";
        if (c.newModel) {
            core->SaveAsNewModel(QStringLiteral("NEW1"), doc, mask);
        } else {
            ASSERT_TRUE(core->IBDataSetModels.locate(QStringLiteral("MODEL"), {QStringLiteral("ONE")}));
            core->IBDataSetModels.edit();
            core->IBDataSetModels.setField(QStringLiteral("BARCODE"), barcode);
        }
        questions.clear();
        answers = {true, c.save};
        EXPECT_FALSE(core->CheckModelsWithoutDetails());
        ASSERT_EQ(questions.size(), 2);
        EXPECT_EQ(questions[1], QStringLiteral("Data has been modified.\r\n\r\nSave changes?"));
        EXPECT_EQ(core->IBDataSetModels.state(), data::DataSetState::Browse);
        EXPECT_EQ(core->IBDataSetModels.value(QStringLiteral("ID")).toInt(), zz9);
        if (!c.newModel) {
            EXPECT_EQ(scalar(QStringLiteral("select BARCODE from MODELS where MODEL = 'ONE'")).toString(),
                      c.save ? barcode : barcode.chopped(1));
            continue;
        }
        // The editor then closes: a saved new model keeps its picture, named after its code.
        answers = {false};
        ASSERT_TRUE(core->CheckModelsWithoutDetails());
        core->FormClose();
        const QString stored =
            scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = 'NEW1'")).toString();
        EXPECT_EQ(stored, c.save ? QStringLiteral("NEW1.jpg") : QString());
        if (c.save)
            EXPECT_TRUE(QFileInfo::exists(image(stored)));
        EXPECT_FALSE(QFileInfo::exists(image(core->NewModelImageName)));
        data::Sql drop(main->IBDatabase);
        drop.setSql(QStringLiteral("delete from MODELS where MODEL = 'NEW1'"));
        drop.execute();
        main->CommitRetaining();
        QFile::remove(image(QStringLiteral("NEW1.jpg")));
    }
}

// An interactive post clears a group that does not belong to the model's family.
TEST_F(ModelsEditor, PostClearsChoicesNotShown)
{
    data::Sql s(main->IBDatabase);
    for (const char *sql : {"insert into FAMILIES (ID, DESCRIPTION) values (1, 'Rings')",
                            "insert into FAMILIES (ID, DESCRIPTION) values (2, 'Chains')",
                            "insert into GROUPS (ID, ID_FAMILY, DESCRIPTION) values (1, 1, 'Gold')",
                            "insert into SUBGROUPS (ID, ID_GROUP, DESCRIPTION) values (1, 1, 'Plain')"}) {
        s.setSql(QString::fromLatin1(sql));
        s.execute();
    }
    open();
    data::DataSet &m = core->IBDataSetModels;
    m.append();
    m.setField(QStringLiteral("MODEL"), QStringLiteral("F1"));
    m.setField(QStringLiteral("ID_FAMILY"), 1);
    m.setField(QStringLiteral("ID_GROUP"), 1);
    m.setField(QStringLiteral("ID_SUBGROUP"), 1);
    ASSERT_TRUE(m.post());
    EXPECT_EQ(m.value(QStringLiteral("ID_SUBGROUP")).toInt(), 1);
    m.edit();
    m.setField(QStringLiteral("ID_FAMILY"), 2);
    ASSERT_TRUE(m.post());
    EXPECT_EQ(m.value(QStringLiteral("ID_FAMILY")).toInt(), 2);
    EXPECT_TRUE(m.value(QStringLiteral("ID_GROUP")).isNull());
    EXPECT_TRUE(m.value(QStringLiteral("ID_SUBGROUP")).isNull());
}

// Without a picture folder (a catalogue whose settings could not be read) a picture has no path, and
// Save as New Model writes nothing anywhere: never into the root folder, as "" + "/" would have it.
TEST_F(ModelsEditor, WithoutAPictureFolderNothingIsWrittenElsewhere)
{
    open();
    const int mask = insertMask(QStringLiteral("Ring"), 80, 60);
    core->ReopenDatasets();
    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/w.jpg"), 100, 80, 300));
    EXPECT_EQ(ImagePathOf(QString(), QStringLiteral("a.jpg")), QString());
    EXPECT_FALSE(PictureFileInFolder(QString(), QStringLiteral("../../etc/hostname")));
    const QString rootStamp = QStringLiteral("/070315.142233.jpg");
    ASSERT_FALSE(QFileInfo::exists(rootStamp));
    GeneralSettingsCore *settings = std::exchange(main->CatalogueSettings, nullptr);
    EXPECT_THROW(core->SaveAsNewModel(QStringLiteral("w"), doc, mask), std::exception);
    main->CatalogueSettings = settings;
    const bool written = QFileInfo::exists(rootStamp);
    QFile::remove(rootStamp);
    EXPECT_FALSE(written) << "the picture went into the root folder";
    EXPECT_EQ(core->IBDataSetModels.state(), data::DataSetState::Browse);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), 0);
}

// Save as new model: the picture under a time-stamp name, a new row, the form shown; a cancelled
// mask check adds nothing and leaves no picture without a model; closing removes a time-stamp picture
// no model uses.
TEST_F(ModelsEditor, SaveAsNewModel)
{
    open();
    const int mask = insertMask(QStringLiteral("Ring"), 80, 60);
    core->ReopenDatasets();
    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/w.jpg"), 1000, 800, 300));
    const QString stamp = image(QStringLiteral("070315.142233.jpg"));

    maskAnswers = {mrCancel};
    core->SaveAsNewModel(QStringLiteral("w"), doc, mask);
    EXPECT_EQ(core->NewModelImageName, QStringLiteral("070315.142233.jpg"));
    EXPECT_FALSE(QFileInfo::exists(stamp));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(core->IBDataSetModels.state(), data::DataSetState::Browse);
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), 0);

    // Ignored: the form shows with the new row; posting renames the picture after the code.
    maskAnswers = {mrIgnore};
    core->SaveAsNewModel(QStringLiteral("w"), doc, mask);
    EXPECT_EQ(imaging::readPicture(stamp).io.dpiX, 300);
    EXPECT_EQ(shown, 1);
    ASSERT_TRUE(core->IBDataSetModels.post());
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("W.jpg"));
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("W.jpg"))));
    core->FormClose();
    EXPECT_FALSE(QFileInfo::exists(stamp));

    // Closing with the new row unsaved (No) removes the time-stamp picture.
    maskAnswers = {mrIgnore};
    core->SaveAsNewModel(QStringLiteral("v"), doc, mask);
    answers = {false};
    core->FormClose();
    EXPECT_FALSE(QFileInfo::exists(stamp));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), 1);

    // A code inside the time-stamp name keeps the name on posting, and the close keeps the file.
    maskAnswers = {mrIgnore};
    core->SaveAsNewModel(QStringLiteral("15"), doc, mask);
    answers = {true};
    core->FormClose();
    EXPECT_EQ(scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = '15'")).toString(),
              QStringLiteral("070315.142233.jpg"));
    EXPECT_TRUE(QFileInfo::exists(stamp));
}

// Save as New Model of a picture named like a model that exists (a re-shot M2.jpg): the user chooses.
// That model takes the picture (under a free name after its code), or a new model takes it under a
// code still to be typed, or nothing is saved. The time-stamp picture never stays without a model, and
// typing an existing code into the new row asks again instead of dropping the row.
TEST_F(ModelsEditor, SaveAsNewModelOfACodeThatExists)
{
    open();
    const int mask = insertMask(QStringLiteral("Ring"), 80, 60);
    jpeg(image(QStringLiteral("M2.jpg")), 40, 30, 300);
    postModel(QStringLiteral("M2"), QStringLiteral("M2.jpg"), mask);
    const int m2 = count(QStringLiteral("select ID from MODELS where MODEL = 'M2'"));
    core->ReopenDatasets();
    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/M2.jpg"), 946, 710, 300));
    const QString stamp = image(QStringLiteral("070315.142233.jpg"));
    auto pictureOf = [&](const QString &code) {
        return scalar(QStringLiteral("select FILE_PATH_IMAGE from MODELS where MODEL = '%1'").arg(code))
            .toString();
    };

    // Cancel: nothing saved, the picture gone, M2 as it was.
    codeAnswers = {ecCancel};
    core->SaveAsNewModel(QStringLiteral("M2"), doc, mask);
    EXPECT_EQ(codesAsked, QStringList{QStringLiteral("M2")});
    EXPECT_FALSE(QFileInfo::exists(stamp));
    EXPECT_EQ(shown, 0);
    EXPECT_EQ(core->IBDataSetModels.state(), data::DataSetState::Browse);
    EXPECT_EQ(pictureOf(QStringLiteral("M2")), QStringLiteral("M2.jpg"));

    // Replace its picture: M2 shows with the new picture; posted, the picture takes a free name after
    // the code (M2.jpg is the old picture's), and no time-stamp picture stays.
    codeAnswers = {ecReplacePicture};
    core->SaveAsNewModel(QStringLiteral("m2"), doc, mask);
    EXPECT_EQ(shown, 1);
    ASSERT_EQ(core->IBDataSetModels.state(), data::DataSetState::Edit);
    EXPECT_EQ(core->IBDataSetModels.value(QStringLiteral("ID")).toInt(), m2);
    answers = {true}; // "Save changes?"
    core->FormClose();
    EXPECT_EQ(pictureOf(QStringLiteral("M2")), QStringLiteral("M2[2].jpg"));
    EXPECT_EQ(imaging::readPicture(image(QStringLiteral("M2[2].jpg"))).image.width(), 946);
    EXPECT_FALSE(QFileInfo::exists(stamp));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL = 'M2'")), 1);

    // New code: a new row without a code; typing M2 again asks again and keeps the row (New code);
    // M3 then stores the picture as M3.jpg.
    codeAnswers = {ecNewCode};
    core->SaveAsNewModel(QStringLiteral("M2"), doc, mask);
    ASSERT_EQ(core->IBDataSetModels.state(), data::DataSetState::Insert);
    EXPECT_TRUE(field(QStringLiteral("MODEL")).isEmpty());
    core->IBDataSetModels.setField(QStringLiteral("MODEL"), QStringLiteral("M2"));
    codeAnswers = {ecNewCode};
    core->ModelCodeLeft(QStringLiteral("M2"));
    ASSERT_EQ(core->IBDataSetModels.state(), data::DataSetState::Insert);
    EXPECT_EQ(field(QStringLiteral("FILE_PATH_IMAGE")), QStringLiteral("070315.142233.jpg"));
    core->IBDataSetModels.setField(QStringLiteral("MODEL"), QStringLiteral("M3"));
    core->ModelCodeLeft(QStringLiteral("M3"));
    answers = {true};
    core->FormClose();
    EXPECT_EQ(pictureOf(QStringLiteral("M3")), QStringLiteral("M3.jpg"));
    EXPECT_TRUE(QFileInfo::exists(image(QStringLiteral("M3.jpg"))));
    EXPECT_FALSE(QFileInfo::exists(stamp));
    EXPECT_TRUE(codeAnswers.empty());

    // Without anyone to ask, nothing is saved.
    core.reset();
    ModelsEditorCore::Environment silent = environment();
    silent.codeExists = nullptr;
    core = std::make_unique<ModelsEditorCore>(*main, silent);
    core->Create();
    core->SaveAsNewModel(QStringLiteral("M3"), doc, mask);
    EXPECT_FALSE(QFileInfo::exists(stamp));
    EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS")), 2);
}

// A start after a kill removes the time-stamp pictures that Save as New Model wrote and no model took,
// and keeps the one a posted model names.
TEST_F(ModelsEditor, AStartRemovesNewModelPicturesAKillLeft)
{
    open();
    const int mask = insertMask(QStringLiteral("Ring"), 80, 60);
    imaging::PictureDocument doc;
    doc.load(jpeg(qzl::test::freshDir(QStringLiteral("src")) + QStringLiteral("/w.jpg"), 946, 710, 300));
    // A model whose code is in the time-stamp name keeps that name: it stays.
    core->SaveAsNewModel(QStringLiteral("15"), doc, mask);
    ASSERT_TRUE(core->IBDataSetModels.post());
    const QString kept = image(core->NewModelImageName);
    // The program is killed with the next new model's picture written, the model not posted.
    core.reset();
    main->CommitRetaining();
    core = std::make_unique<ModelsEditorCore>(*main, [this] {
        ModelsEditorCore::Environment env = environment();
        env.now = [] { return QDateTime(QDate(2007, 3, 15), QTime(14, 22, 34)); };
        return env;
    }());
    core->Create();
    core->SaveAsNewModel(QStringLiteral("NEW"), doc, mask);
    const QString left = image(core->NewModelImageName);
    ASSERT_TRUE(QFileInfo::exists(left));
    ASSERT_TRUE(QFileInfo::exists(kept));
    core->IBDataSetModels.cancel(); // what a kill leaves: no row, the picture and its list
    core.reset();                   // gone without FormClose
    main.reset();
    main = openCatalogue();
    EXPECT_FALSE(QFileInfo::exists(left));
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(dataPath(QStringLiteral("new-model-pictures.list"))));
}

} // namespace
} // namespace qzl::catalogue::test
