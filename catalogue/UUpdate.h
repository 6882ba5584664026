#pragma once
// TFUpdate: creates the catalogue schema in a new file and upgrades an older file step by step.
#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace qzl::data {
class Database;
}

namespace qzl::catalogue {

class TFMainQZK;
class TFUpdate;

// One upgrade step. Number 0 is unguarded (always runs, never recorded); a number n > 0 runs while
// AA_CONFIGURATION.SUBVERSION < n. The action runs its statements on the module's transaction and
// throws on failure; the step's commit is done by the caller.
struct UpdateStep
{
    int number = 0;
    std::function<void(TFUpdate &)> run;
};

// A block of steps under a version label.
struct UpdateBlock
{
    QString label;  // dotted version, normalised before it is stamped
    std::vector<UpdateStep> steps;
    QString unlessCamera;      // run the steps only when CAMERAS has no row of this camera
    int resetMenuWhenDue = 0;  // ResetMenuLayout := true when this step number is still due
};

// The program's blocks, in order, and the statements that start a new file.
const std::vector<UpdateBlock> &catalogueBlocks();
const QStringList &bootstrapStatements();

// A step action running a script (several statements, SET TERM honoured).
std::function<void(TFUpdate &)> scriptStep(const QString &script);

class TFUpdate : public QObject
{
public:
    explicit TFUpdate(TFMainQZK &module);

    // Replaceable for tests: the blocks, the bootstrap, the clock and the locale of the ".bad" name.
    std::vector<UpdateBlock> blocks = catalogueBlocks();
    QStringList bootstrap = bootstrapStatements();
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QLocale locale = QLocale::system();

    bool UpdateDatabase(const QString &programVersion, bool newDatabase);
    bool CameraExists(const QString &cameraName);
    QString ReadVersion();
    // The select ReadVersion runs.
    static QString VersionQuery();
    bool StepDue(int n);
    bool RunStep(const UpdateStep &step);
    void SetVersion(const QString &version);
    void AbortNewDatabase();

    // The name the failed new file is copied to: QZK.yyMMddd.HHmmss.bad beside it.
    QString BadFileName() const;

    TFMainQZK &module() { return m_module; }
    data::Database &database();
    // Runs a script on the module's transaction.
    void runScript(const QString &script);

private:
    void showError(const QString &message);
    bool runUnguarded(const std::function<void()> &work);

    TFMainQZK &m_module;
    QString m_currentVersion = QStringLiteral("-1");
};

}  // namespace qzl::catalogue
