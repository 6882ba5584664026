/*
 * Applies schema upgrades to the catalogue. For a new file it first runs the bootstrap statements,
 * then walks the blocks in order, running each block's steps whose number is above the stored
 * SUBVERSION while the stored VERSION is below the program's. A step and its recorded number are
 * committed together; a data error rolls back, shows the error box with the version being
 * upgraded, and stops the upgrade. When a new file's bootstrap fails, the file is copied aside as
 * a .bad file and dropped. The busy indicator stays on for the whole of UpdateDatabase.
 */
#include "catalogue/UUpdate.h"

#include "catalogue/CatalogueStrings.h"
#include "catalogue/UGlobals.h"
#include "catalogue/UMainQZK.h"

#include "platform/data/Error.h"
#include "platform/data/Query.h"
#include "platform/data/Script.h"

#include "base/LcUnit.h"
#include "base/ResStr.h"

#include <QFile>
#include <QFileInfo>

namespace qzl::catalogue {

std::function<void(TFUpdate &)> scriptStep(const QString &script)
{
    // The script text is captured by value and runs on the module's database when the step runs.
    return [script](TFUpdate &u) { u.runScript(script); };
}

TFUpdate::TFUpdate(TFMainQZK &module) : m_module(module)
{
    setObjectName(QStringLiteral("FUpdate"));
    lcDeclareClass(this, QStringLiteral("TFUpdate"));
}

data::Database &TFUpdate::database()
{
    return m_module.IBDatabase;
}

void TFUpdate::runScript(const QString &script)
{
    data::Script s(database());
    s.setText(script);
    s.execute();
}

void TFUpdate::showError(const QString &message)
{
    // Message "X" during an upgrade from version V gives the update-error text, a blank line, X, a
    // blank line, then the error-code text followed by V; before any version is read, V is "-1".
    const QString text = resStr(rsUpdateError) + QStringLiteral("\r\n\r\n") + message +
                         QStringLiteral("\r\n\r\n") + resStr(rsErrorCode) + m_currentVersion;
    if (m_module.notifier().showError)
        m_module.notifier().showError(text);
}

bool TFUpdate::CameraExists(const QString &cameraName)
{
    data::Query q(database());
    q.setSql(QStringLiteral("select * from CAMERAS where CAMERAS.CAMERA_NAME = :CAMERA_NAME"));
    q.setParam(QStringLiteral("CAMERA_NAME"), cameraName);
    q.open();
    const bool found = q.recordCount() > 0;
    q.close();
    return found;
}

QString TFUpdate::VersionQuery()
{
    return QStringLiteral("select VERSION from AA_CONFIGURATION");
}

QString TFUpdate::ReadVersion()
{
    data::Query q(database());
    q.setSql(VersionQuery());
    q.open();
    // An empty configuration table gives an empty version, which compares below any non-empty
    // program version.
    return q.isEmpty() ? QString() : q.fieldByName(QStringLiteral("VERSION")).asString();
}

bool TFUpdate::StepDue(int n)
{
    // Step 0 is always due and never recorded, so it runs each time its block runs.
    if (n == 0)
        return true;
    data::Query q(database());
    q.setSql(QStringLiteral("select SUBVERSION from AA_CONFIGURATION"));
    q.open();
    const int current = q.isEmpty() ? 0 : q.fieldByName(QStringLiteral("SUBVERSION")).asInteger();
    // With stored SUBVERSION 12, steps 13 and up are due and 1 to 12 are skipped; a missing row
    // counts as 0.
    return current < n;
}

bool TFUpdate::RunStep(const UpdateStep &step)
{
    try {
        if (StepDue(step.number)) {
            step.run(*this);
            // The step and its number are committed together: a failure, one raised by the commit
            // included, rolls back both, so no step is ever done without being recorded.
            if (step.number != 0) {
                data::Sql q(database());
                q.setSql(QStringLiteral("UPDATE AA_CONFIGURATION SET SUBVERSION = :N"));
                q.setParam(QStringLiteral("N"), step.number);
                q.execute();
            }
            m_module.Commit(true);
        }
        return true;
    } catch (const data::Error &e) {
        try {
            m_module.Rollback(false);
        } catch (const data::Error &) {
            // The transaction is gone either way; the step's error is the one to show.
        }
        showError(e.message());
        return false;
    }
}

// Like RunStep without the due check or the SUBVERSION record: the work and a commit, or a
// rollback and the error box.
bool TFUpdate::runUnguarded(const std::function<void()> &work)
{
    try {
        work();
        m_module.Commit(true);
        return true;
    } catch (const data::Error &e) {
        try {
            m_module.Rollback(false);
        } catch (const data::Error &) {
        }
        showError(e.message());
        return false;
    }
}

void TFUpdate::SetVersion(const QString &version)
{
    runUnguarded([&] {
        data::Sql q(database());
        q.setSql(QStringLiteral("UPDATE AA_CONFIGURATION SET VERSION = :VERSION"));
        q.setParam(QStringLiteral("VERSION"), version);
        q.execute();
    });
}

QString TFUpdate::BadFileName() const
{
    const QDateTime now = clock();
    // The stamp is the two-digit year and month, the locale's short weekday name, then a dot and
    // hours, minutes and seconds.
    const QString stamp = now.toString(QStringLiteral("yyMM")) +
                          locale.dayName(now.date().dayOfWeek(), QLocale::ShortFormat) +
                          now.toString(QStringLiteral(".HHmmss"));
    const QFileInfo info(m_module.DatabaseFileName);
    // completeBaseName drops only the last suffix, so QZK.dat becomes QZK.<stamp>.bad in the same
    // folder.
    return info.path() + u'/' + info.completeBaseName() + u'.' + stamp + QStringLiteral(".bad");
}

void TFUpdate::AbortNewDatabase()
{
    data::Database &db = database();
    try {
        if (db.transaction().active())
            db.transaction().rollback();
        // Closed so the file can be copied, then reconnected only to be dropped.
        db.close();
        QFile::copy(db.fileName(), BadFileName());  // never overwrites
        db.connect();
        db.drop();
    } catch (const data::Error &e) {
        if (m_module.notifier().showError)
            m_module.notifier().showError(e.message());
    }
    try {
        // Closed again in its own try, whether or not the copy or drop failed.
        db.close();
    } catch (const data::Error &) {
    }
}

bool TFUpdate::UpdateDatabase(const QString &programVersion, bool newDatabase)
{
    const CatalogueNotifier &n = m_module.notifier();
    if (n.setBusy)
        n.setBusy(true);
    // Turns the busy indicator off on every return path, early failures included.
    struct Restore
    {
        const CatalogueNotifier &n;
        ~Restore()
        {
            if (n.setBusy)
                n.setBusy(false);
        }
    } restore{n};

    // Shown in error messages until the first block reads the stored version.
    m_currentVersion = QStringLiteral("-1");
    try {
        if (!database().transaction().active())
            database().transaction().start();
    } catch (const data::Error &e) {
        showError(e.message());
        return false;
    }

    if (newDatabase) {
        // The bootstrap statements' :VERSION parameter gets this first version.
        const QString firstVersion = NormalizeVersion(QStringLiteral("2.0.0.0"), QStringLiteral("000000"));
        for (const QString &statement : bootstrap) {
            const bool ok = runUnguarded([&] {
                // Statements with :VERSION run as one parameterised statement with every semicolon
                // removed; all others run as scripts.
                if (statement.contains(QLatin1String(":VERSION"))) {
                    data::Sql q(database());
                    q.setSql(QString(statement).remove(u';'));
                    q.setParam(QStringLiteral("VERSION"), firstVersion);
                    q.execute();
                } else {
                    runScript(statement);
                }
            });
            if (!ok) {
                AbortNewDatabase();
                return false;
            }
        }
    }

    for (const UpdateBlock &block : blocks) {
        try {
            // Reread before every block, because the previous block's SetVersion has changed it.
            m_currentVersion = ReadVersion();
        } catch (const data::Error &e) {
            showError(e.message());
            return false;
        }
        // Compared as strings: a block is skipped once the stored version is not below the program
        // version.
        if (!(m_currentVersion < programVersion))
            continue;
        try {
            // The menu-layout reset is flagged when the block's given subversion is still due,
            // checked before the steps raise SUBVERSION.
            if (block.resetMenuWhenDue && StepDue(block.resetMenuWhenDue))
                m_module.ResetMenuLayout = true;
            // A block naming a camera runs its steps only when no camera of that name exists.
            const bool run = block.unlessCamera.isEmpty() || !CameraExists(block.unlessCamera);
            if (run) {
                for (const UpdateStep &step : block.steps)
                    if (!RunStep(step))
                        return false;
            }
        } catch (const data::Error &e) {
            showError(e.message());
            return false;
        }
        // The block's label becomes the stored version after its steps, and also when the block's
        // steps were skipped because of its camera.
        SetVersion(NormalizeVersion(block.label, QStringLiteral("000000")));
    }

    try {
        m_module.Commit(true);
    } catch (const data::Error &e) {
        showError(e.message());
        return false;
    }
    return true;
}

}  // namespace qzl::catalogue
