#include "catalogue/UMainQZK.h"

#include "catalogue/UGlobals.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/UUpdate.h"

#include "platform/data/Error.h"

#include "foundation/Folders.h"
#include "foundation/Guard.h"
#include "foundation/IniFile.h"
#include "foundation/LcUnit.h"
#include "foundation/nbDataSource.h"
#include "foundation/nbMemTable.h"

#include <QCoreApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QSet>

#include <unicode/uloc.h>

#include <algorithm>

namespace qzl::catalogue {

TFMainQZK *FMainQZK = nullptr;

CatalogueNotifier CatalogueNotifier::standard()
{
    CatalogueNotifier n;
    n.showError = [](const QString &message) { showErrorBox(message); };
    n.setBusy = [](bool busy) {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        if (busy)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        else
            QGuiApplication::restoreOverrideCursor();
    };
    n.requestTerminate = [] {
        if (QCoreApplication *app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
    return n;
}

CatalogueCredentials CatalogueCredentials::fromIni()
{
    const IniFile ini(dataPath(QStringLiteral("qzl.ini")));
    const QString section = QStringLiteral("Catalogue");
    CatalogueCredentials c;
    c.user = ini.readString(section, QStringLiteral("DatabaseUser"), QStringLiteral("SYSDBA"));
    c.password = ini.readString(section, QStringLiteral("DatabasePassword"), QStringLiteral("vorplank"));
    c.createPassword =
        ini.readString(section, QStringLiteral("DatabaseCreatePassword"), QStringLiteral("quindorab"));
    return c;
}

int LocaleLcid(const QString &localeName)
{
    return int(uloc_getLCID(localeName.toLatin1().constData()));
}

int DefaultLcid()
{
    return LocaleLcid(QLocale::system().name());
}

std::vector<LanguageRow> SystemLanguages(const QString &uiLocale)
{
    std::vector<LanguageRow> rows;
    QSet<int> seen;
    const QByteArray display = uiLocale.toLatin1();
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const char *locale = uloc_getAvailable(i);
        char country[ULOC_COUNTRY_CAPACITY] = {};
        UErrorCode err = U_ZERO_ERROR;
        uloc_getCountry(locale, country, sizeof country, &err);
        if (U_FAILURE(err) || country[0] == 0)
            continue;
        const int lcid = int(uloc_getLCID(locale));
        if (lcid == 0 || seen.contains(lcid))
            continue;
        seen.insert(lcid);
        UChar name[256];
        err = U_ZERO_ERROR;
        const int32_t len = uloc_getDisplayName(locale, display.constData(), name, 256, &err);
        if (U_FAILURE(err))
            continue;
        rows.push_back({lcid, QString::fromUtf16(name, std::min(len, 256)).left(127)});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const LanguageRow &a, const LanguageRow &b) {
        return a.DESCRIPTION < b.DESCRIPTION;
    });
    return rows;
}

TFMainQZK::TFMainQZK() : TFMainQZK(Options{}) {}

TFMainQZK::TFMainQZK(Options options) : IBTransaction(IBDatabase.transaction()), m_options(std::move(options))
{
    setObjectName(QStringLiteral("FMainQZK"));
    lcDeclareClass(this, QStringLiteral("TFMainQZK"));
    nbmtLanguages = new TnbmtMemTable(this);
    nbmtLanguages->setObjectName(QStringLiteral("nbmtLanguages"));
    nbmtLanguages->AddField(QStringLiteral("LCID"), ftInteger);
    nbmtLanguages->AddField(QStringLiteral("DESCRIPTION"), ftString, 128);
    nbmtLanguages->AddIndex(QStringLiteral("IdxLCID"), QStringLiteral("LCID"));
    nbmtLanguages->AddIndex(QStringLiteral("IdxDescription"), QStringLiteral("DESCRIPTION"));
    nbmtLanguages->SetIndexName(QStringLiteral("IdxDescription"));
    DataSourceLanguages = new TnbdsDataSource(this);
    DataSourceLanguages->setObjectName(QStringLiteral("DataSourceLanguages"));
    DataSourceLanguages->SetDataSet(nbmtLanguages);
    create();
}

TFMainQZK::~TFMainQZK()
{
    // The data source first: it refers to the table.
    delete DataSourceLanguages;
    DataSourceLanguages = nullptr;
    delete nbmtLanguages;
    nbmtLanguages = nullptr;
    m_settings.reset();
    CatalogueSettings = nullptr;
    try {
        IBDatabase.close();  // commits what was posted without a commit of its own
    } catch (const data::Error &) {
    }
    if (FMainQZK == this)
        FMainQZK = nullptr;
}

void TFMainQZK::create()
{
    TranslateComponent(this);
    FMainQZK = this;
    ResetMenuLayout = false;
    const CatalogueCredentials credentials = CatalogueCredentials::fromIni();
    try {
        DatabaseFileName = dataPath(QStringLiteral("QZK.dat"));
        IBDatabase.close();
        IBDatabase.setFileName(DatabaseFileName);
        IBDatabase.setUser(credentials.user);
        if (!QFileInfo::exists(DatabaseFileName)) {
            IBDatabase.setPassword(credentials.createPassword);
            // Forced writes go on once every upgrade step has committed (below): the creation writes
            // thousands of pages, and a half-made file is no catalogue either way.
            IBDatabase.create(4096, false);
            m_newDatabase = true;
        }
        IBDatabase.setPassword(credentials.password);
        if (!IBDatabase.connected())
            IBDatabase.connect();
    } catch (const data::Error &e) {
        if (m_options.notifier.showError)
            m_options.notifier.showError(e.message());
        return;
    }

    m_update = std::make_unique<TFUpdate>(*this);
    SchemaUpdate = m_update.get();
    TranslateComponent(m_update.get());
    if (m_options.configureUpdate)
        m_options.configureUpdate(*m_update);
    const QString version = m_options.programVersion.isEmpty()
                                ? ExeVersionText(true, QStringLiteral("000000"))
                                : m_options.programVersion;
    if (!m_update->UpdateDatabase(version, m_newDatabase)) {
        if (m_options.notifier.requestTerminate)
            m_options.notifier.requestTerminate();
        return;
    }
    if (m_newDatabase && m_options.forcedWrites) {
        try {
            IBDatabase.setForcedWrites(true);
        } catch (const data::Error &e) {
            // The catalogue works without them; the operator hears of it.
            if (m_options.notifier.showError)
                m_options.notifier.showError(e.message());
        }
    }

    try {
        if (!IBTransaction.active())
            IBTransaction.start();
        m_settings =
            std::make_unique<GeneralSettingsCore>(*this, GeneralSettingsCore::Environment::standard());
        CatalogueSettings = m_settings.get();
        if (m_options.configureSettings)
            m_options.configureSettings(*m_settings);
        m_settings->OnCreate();
    } catch (const data::Error &e) {
        if (m_options.notifier.showError)
            m_options.notifier.showError(e.message());
    } catch (const SettingsError &e) {
        if (m_options.notifier.showError)
            m_options.notifier.showError(e.message());
    }
    LoadLanguages();
    m_ready = true;
}

void TFMainQZK::Commit(bool restart)
{
    if (IBTransaction.active())
        IBTransaction.commit();
    if (restart && !IBTransaction.active())
        IBTransaction.start();
}

void TFMainQZK::CommitRetaining()
{
    if (IBTransaction.active())
        IBTransaction.commitRetaining();
}

void TFMainQZK::Rollback(bool restart)
{
    if (IBTransaction.active())
        IBTransaction.rollback();
    if (restart && !IBTransaction.active())
        IBTransaction.start();
}

void TFMainQZK::LoadLanguages()
{
    nbmtLanguages->Close();
    nbmtLanguages->Open();
    for (const LanguageRow &row : SystemLanguages(QLocale().name())) {
        nbmtLanguages->Append();
        nbmtLanguages->FieldByName(QStringLiteral("LCID"))->SetAsInteger(row.LCID);
        nbmtLanguages->FieldByName(QStringLiteral("DESCRIPTION"))->SetAsString(row.DESCRIPTION);
        nbmtLanguages->Post();
    }
    nbmtLanguages->First();
}

}  // namespace qzl::catalogue
