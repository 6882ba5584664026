// A model import killed at any moment, and the next start and a run to the end afterwards: the
// pictures and the catalogue agree after the kill, and every picture ends with its model.
#include "tests/catalogue/models/ModelsFixture.h"

#include "catalogue/PictureMoves.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <csignal>

namespace qzl::catalogue::test {
namespace {

constexpr int kModels = 10000;
constexpr int kPictures = 300;

QString code(int i)
{
    return QStringLiteral("M%1").arg(i, 5, 10, QLatin1Char('0'));
}
QString pictureName(int i)
{
    return QStringLiteral("p%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
}

struct ImportKill : ModelsFixture
{
    QList<QByteArray> pictures; // the bytes of p00001.jpg ...

    // A fresh data folder: the golden catalogue, 300 pictures and an import file of 10,000 models
    // whose first 300 name them, one a model.
    void prepare()
    {
        main.reset();
        freshHome();
        ASSERT_TRUE(copyGoldenCatalogue());
        main = openCatalogue();
        images = dataPath(QStringLiteral("Images"));
        QDir().mkpath(images);
        data::DataSet &settings = main->CatalogueSettings->IBDataSetSettings();
        settings.edit();
        settings.setField(QStringLiteral("DEFAULT_IMAGE_PATH"), images);
        ASSERT_TRUE(settings.post());
        pictures.clear();
        for (int i = 1; i <= kPictures; ++i)
            pictures << qzl::test::readFile(jpeg(image(pictureName(i)), 16 + i % 40, 16 + i / 40));
        QByteArray file = "MODEL,LCID,DESCRIPTION,FILE_PATH_IMAGE\r\n";
        for (int i = 1; i <= kModels; ++i)
            file += code(i).toLatin1() + ",1033,Model " + QByteArray::number(i) + "," +
                    (i <= kPictures ? pictureName(i).toLatin1() : QByteArray()) + "\r\n";
        qzl::test::writeFile(dataPath(QStringLiteral("IO/models-import.csv")), file);
        main.reset();
    }

    // Runs the import in another process that kills itself at `moment`; true when it was killed.
    bool importKilledAt(const QString &moment)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QZL_IMPORT_KILL_HOME"), dataDir());
        env.insert(QStringLiteral("QZL_IMPORT_KILL_AT"), moment);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ImportKillChild.*")});
        if (!child.waitForFinished(240000)) {
            child.kill();
            child.waitForFinished();
            return false;
        }
        return child.exitStatus() == QProcess::CrashExit;
    }

    // Each of the 300 pictures is where the catalogue says: with its model under the model's name,
    // or under its own name while no model names it.
    void expectPicturesAgree(const char *when)
    {
        SCOPED_TRACE(when);
        data::Query q(main->IBDatabase);
        q.setSql(QStringLiteral("select MODEL, FILE_PATH_IMAGE from MODELS where MODEL <= :LAST"));
        q.setParam(QStringLiteral("LAST"), code(kPictures));
        q.open();
        QHash<QString, QString> named;
        for (q.first(); !q.eof(); q.next())
            named.insert(q.value(QStringLiteral("MODEL")).toString(),
                         q.value(QStringLiteral("FILE_PATH_IMAGE")).toString());
        int wrong = 0;
        for (int i = 1; i <= kPictures; ++i) {
            const QString file = named.contains(code(i)) ? named.value(code(i)) : pictureName(i);
            if (file.isEmpty() || qzl::test::readFile(image(file)) != pictures[i - 1]) {
                if (++wrong <= 3)
                    ADD_FAILURE() << code(i).toStdString() << " names \"" << file.toStdString()
                                  << "\", which is not its picture";
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_FALSE(QFileInfo::exists(PictureMovesJournalPath()));
    }
};

// Killed while rows are merged, after the journal before the commit, and while the pictures move;
// the next start completes or drops the moves, and a run to the end gives every model its picture.
TEST_F(ImportKill, KilledAtAnyMomentThenRunToTheEnd)
{
    for (const char *moment : {"row:2000", "row:9000", "journal", "move:1", "move:150"}) {
        SCOPED_TRACE(moment);
        prepare();
        ASSERT_TRUE(importKilledAt(QString::fromLatin1(moment))) << "the import was not killed";
        main = openCatalogue(); // the next start
        expectPicturesAgree("after the kill");

        DataIOCore io(*main, {});
        ASSERT_TRUE(io.ReadFile());
        io.ImportModels();
        EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL starting with 'M'")),
                  kModels);
        expectPicturesAgree("after the run to the end");
        EXPECT_EQ(count(QStringLiteral("select count(*) from MODELS where MODEL <= '%1' and FILE_PATH_IMAGE "
                                       "starting with MODEL")
                            .arg(code(kPictures))),
                  kPictures);
        main.reset();
    }
}

// The killed import of the test above; it does nothing in a normal run.
TEST(ImportKillChild, Run)
{
    if (qEnvironmentVariableIsEmpty("QZL_IMPORT_KILL_HOME"))
        GTEST_SKIP() << "runs only as the killed process of another test";
    qputenv("QZL_HOME", qgetenv("QZL_IMPORT_KILL_HOME"));
    const QString at = qEnvironmentVariable("QZL_IMPORT_KILL_AT");
    registerModelsStrings();
    auto main = openCatalogue();
    DataIOCore::Environment env;
    if (at.startsWith(QLatin1String("row:"))) {
        const int row = at.mid(4).toInt();
        env.progress = [row](bool, int position, int) {
            if (position == row)
                ::raise(SIGKILL);
        };
    }
    DataIOCore io(*main, env);
    io.configureMoves = [at](PictureMoves &moves) {
        if (at == QLatin1String("journal"))
            moves.afterJournal = [] { ::raise(SIGKILL); };
        if (at.startsWith(QLatin1String("move:"))) {
            const int n = at.mid(5).toInt();
            moves.afterMove = [n](int done) {
                if (done == n)
                    ::raise(SIGKILL);
            };
        }
    };
    ASSERT_TRUE(io.ReadFile());
    io.ImportModels();
    ADD_FAILURE() << "the import ran to its end";
}

} // namespace
} // namespace qzl::catalogue::test
