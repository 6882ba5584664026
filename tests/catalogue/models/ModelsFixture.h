/*
 * Builds, for each test, a fresh home and a copy of the golden catalogue opened as main, plus its
 * own image folder set as the catalogue's default image path. environment() wires the editor's
 * callbacks to queues: each question, mask warning or code question records its text and pops the
 * front of answers, maskAnswers or codeAnswers, and an empty queue records a test failure and
 * returns a fallback. open() must run before the helpers that use core, such as postModel and
 * field. insertMask and seedOneModel write rows straight through SQL on main's database, outside
 * the editor.
 */
#pragma once
// A models editor core on a copy of the golden catalogue, with recorded boxes, scripted answers and
// real JPEG files in the image folder.
#include "catalogue/DataIOCore.h"
#include "catalogue/ModelsEditorCore.h"

#include "base/Folders.h"
#include "platform/imaging/Picture.h"
#include "platform/imaging/PictureIO.h"

#include "tests/catalogue/CatalogueFixture.h"
#include "tests/catalogue/GoldenCatalogue.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>

namespace qzl::catalogue::test {

struct ModelsFixture : ::testing::Test
{
    QStringList questions, warnings;
    std::deque<bool> answers;    // Yes (true) / No for the next questions
    std::deque<int> maskAnswers; // mrCancel / mrIgnore for the next mask warnings
    std::deque<int> codeAnswers; // ExistingCodeChoice for the next "model exists" questions
    QStringList codesAsked;
    QString chosenFile;          // what the picture dialog returns
    // Counts each showModal call, so a test can check how many times a dialog would have opened.
    int shown = 0;
    std::unique_ptr<TFMainQZK> main;
    std::unique_ptr<ModelsEditorCore> core;
    QString images;

    ModelsFixture()
    {
        freshHome();
        registerModelsStrings();
        EXPECT_TRUE(copyGoldenCatalogue());
        main = openCatalogue();
        // The golden catalogue's image folder is shared; each test takes one of its own.
        images = dataPath(QStringLiteral("Images"));
        QDir().mkpath(images);
        // The setting is edited and posted, and the following check confirms GetDefaultImagePath
        // now returns this test's folder.
        data::DataSet &settings = main->CatalogueSettings->IBDataSetSettings();
        settings.edit();
        settings.setField(QStringLiteral("DEFAULT_IMAGE_PATH"), images);
        EXPECT_TRUE(settings.post());
        EXPECT_EQ(main->CatalogueSettings->GetDefaultImagePath(), images);
    }
    ~ModelsFixture() override
    {
        // core is reset before main, so the editor is gone before the catalogue it was opened on.
        core.reset();
        main.reset();
    }

    ModelsEditorCore::Environment environment()
    {
        ModelsEditorCore::Environment env;
        // One lambda serves both confirmYesNo and warningYesNo, so both kinds of question draw
        // from the single answers queue in the order they are asked.
        auto ask = [this](const QString &q) {
            questions << q;
            if (answers.empty()) {
                // An unqueued question fails the test but still answers No, so the code under test
                // goes on.
                ADD_FAILURE() << "unexpected question: " << q.toStdString();
                return false;
            }
            const bool a = answers.front();
            answers.pop_front();
            return a;
        };
        env.confirmYesNo = ask;
        env.warningYesNo = ask;
        env.warningOk = [this](const QString &m) { warnings << m; };
        env.warningCancelIgnore = [this](const QString &m) {
            warnings << m;
            if (maskAnswers.empty()) {
                ADD_FAILURE() << "unexpected mask warning: " << m.toStdString();
                // With no queued answer, the mask warning returns mrIgnore.
                return int(mrIgnore);
            }
            const int a = maskAnswers.front();
            maskAnswers.pop_front();
            return a;
        };
        env.chooseImageFile = [this](const QString &) { return chosenFile; };
        env.codeExists = [this](const QString &code) {
            codesAsked << code;
            if (codeAnswers.empty()) {
                ADD_FAILURE() << "unexpected question on model " << code.toStdString();
                // With no queued answer, the model-exists question returns ecCancel.
                return int(ecCancel);
            }
            const int a = codeAnswers.front();
            codeAnswers.pop_front();
            return a;
        };
        // A fixed clock, so any time the editor stores can be compared exactly.
        env.now = [] { return QDateTime(QDate(2007, 3, 15), QTime(14, 22, 33)); };
        env.showModal = [this] { ++shown; };
        return env;
    }

    void open()
    {
        // Replaces any earlier core with a new editor on the same catalogue, then calls Create on
        // it.
        core = std::make_unique<ModelsEditorCore>(*main, environment());
        core->Create();
    }

    // A real JPEG of the given size and resolution.
    static QString jpeg(const QString &path, int w = 40, int h = 30, int dpi = 300)
    {
        imaging::Picture p;
        p.image = QImage(w, h, QImage::Format_ARGB32);
        p.image.fill(Qt::darkYellow);
        // Both resolutions take dpi, which defaults to 300.
        p.io.dpiX = p.io.dpiY = dpi;
        QDir().mkpath(QFileInfo(path).absolutePath());
        imaging::writePicture(path, p, imaging::PictureFormat::Jpeg);
        return path;
    }
    QString image(const QString &relative) const { return images + QLatin1Char('/') + relative; }

    QVariant scalar(const QString &sql) { return test::scalar(main->IBDatabase, sql); }
    int count(const QString &sql) { return scalar(sql).toInt(); }

    int insertMask(const QString &descr, int w, int h)
    {
        data::Sql ins(main->IBDatabase);
        // Passes 0 for ID and reads back the ID that the insert returns.
        ins.setSql(QStringLiteral("insert into MASKS (ID, DESCR, MM_WIDTH, MM_HEIGHT) values (0, :D, :W, :H) "
                                  "returning ID"));
        ins.setParam(QStringLiteral("D"), descr);
        ins.setParam(QStringLiteral("W"), w);
        ins.setParam(QStringLiteral("H"), h);
        ins.execute();
        return ins.value(QStringLiteral("ID")).toInt();
    }

    // Appends and posts a model through the editor.
    void postModel(const QString &code, const QVariant &picture = QVariant(),
                   const QVariant &mask = QVariant())
    {
        data::DataSet &m = core->IBDataSetModels;
        m.append();
        m.setField(QStringLiteral("MODEL"), code);
        m.setField(QStringLiteral("FILE_PATH_IMAGE"), picture);
        m.setField(QStringLiteral("ID_MASK"), mask);
        // ASSERT_TRUE here only leaves postModel; the calling test goes on unless it checks
        // HasFatalFailure.
        ASSERT_TRUE(m.post());
    }
    // Model ONE with mask Tiny 10 x 20 mm, one description and one detail, committed.
    void seedOneModel()
    {
        const int mask = insertMask(QStringLiteral("Tiny"), 10, 20);
        data::Sql s(main->IBDatabase);
        s.setSql(
            QStringLiteral("insert into MODELS (ID, MODEL, ID_MASK) values (0, 'ONE', :M) returning ID"));
        s.setParam(QStringLiteral("M"), mask);
        s.execute();
        const int id = s.value(QStringLiteral("ID")).toInt();
        s.setSql(QStringLiteral(
            "insert into MODELS_DESCRIPTIONS (ID, ID_MODEL, LCID, DESCRIPTION) values (0, :I, 1033, 'd')"));
        s.setParam(QStringLiteral("I"), id);
        s.execute();
        s.setSql(QStringLiteral(
            "insert into MODELS_SPECS (ID, ID_MODEL, ID_SPEC) values (0, :I, (select min(ID) from SPECS))"));
        s.setParam(QStringLiteral("I"), id);
        s.execute();
        // CommitRetaining makes the seeded rows committed, so a later Rollback in a test leaves
        // them in place.
        main->CommitRetaining();
    }
    // Reads the editor's current model row; a null value comes back as an empty string.
    QString field(const QString &name) { return core->IBDataSetModels.value(name).toString(); }
};

} // namespace qzl::catalogue::test
