#include "catalogue/UMainQZK.h"

#include "catalogue/CatalogueProbe.h"
#include "catalogue/CatalogueRules.h"
#include "catalogue/UGlobals.h"
#include "catalogue/USettingsQZK.h"
#include "catalogue/UUpdate.h"

#include "platform/data/Error.h"

#include "base/Folders.h"
#include "base/Guard.h"
#include "foundation/IniFile.h"
#include "base/LcUnit.h"
#include "foundation/nbDataSource.h"
#include "foundation/nbMemTable.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLocale>
#include <QSet>

#include <unicode/uloc.h>

#include <algorithm>
#include <map>

#include <fcntl.h>
#include <unistd.h>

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

std::unique_ptr<data::EngineWarmUp> WarmUpCatalogue()
{
    const CatalogueCredentials credentials = CatalogueCredentials::fromIni();
    // The start reads the catalogue's version first.
    return std::make_unique<data::EngineWarmUp>(dataPath(QStringLiteral("QZK.dat")), credentials.user,
                                                credentials.password, TFUpdate::VersionQuery());
}

namespace {

// Whether an ICU locale names a country (the language list offers only those).
bool HasCountry(const char *locale)
{
    char country[ULOC_COUNTRY_CAPACITY] = {};
    UErrorCode err = U_ZERO_ERROR;
    uloc_getCountry(locale, country, sizeof country, &err);
    return U_SUCCESS(err) && country[0] != 0;
}

}  // namespace

int LocaleLcid(const QString &localeName)
{
    return int(uloc_getLCID(localeName.toLatin1().constData()));
}

int DefaultLcid()
{
    return DefaultLcidFor(QLocale::system());
}

int DefaultLcidFor(const QLocale &system)
{
    // Without a locale of its own (no LANG: "C" or "POSIX") the desktop says nothing about the user's
    // language; the language the program speaks does (English without a language file).
    if (system.language() == QLocale::C) {
        const std::shared_ptr<const TLcf> language = currentLanguage();
        return language && language->Lcid() > 0 ? language->Lcid() : 1033;
    }
    return DefaultLcidFor(system.name());
}

int DefaultLcidFor(const QString &localeName)
{
    constexpr int kEnglish = 1033;
    // The LCIDs the language list offers: those of the locales with a country.
    static const QSet<int> listed = [] {
        QSet<int> out;
        const int32_t count = uloc_countAvailable();
        for (int32_t i = 0; i < count; ++i) {
            const char *locale = uloc_getAvailable(i);
            if (HasCountry(locale))
                out.insert(int(uloc_getLCID(locale)));
        }
        out.remove(0);
        return out;
    }();
    const int lcid = LocaleLcid(localeName);
    return listed.contains(lcid) ? lcid : kEnglish;
}

std::vector<LanguageRow> SystemLanguages(const QString &uiLocale)
{
    std::vector<LanguageRow> rows;
    const QByteArray display = uiLocale.toLatin1();
    // One locale per LCID. Several locales may share one (en_AS and en_US both give 1033): the row
    // takes the locale the LCID stands for, else the first in the list.
    std::map<int, QByteArray> locales;
    const int32_t count = uloc_countAvailable();
    for (int32_t i = 0; i < count; ++i) {
        const char *locale = uloc_getAvailable(i);
        if (!HasCountry(locale))
            continue;
        const int lcid = int(uloc_getLCID(locale));
        if (lcid == 0)
            continue;
        auto it = locales.find(lcid);
        if (it == locales.end()) {
            locales.emplace(lcid, QByteArray(locale));
            continue;
        }
        char own[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode err = U_ZERO_ERROR;
        uloc_getLocaleForLCID(uint32_t(lcid), own, sizeof own - 1, &err);
        if (U_SUCCESS(err) && qstrcmp(own, locale) == 0)
            it->second = locale;
    }
    for (const auto &[lcid, locale] : locales) {
        UChar name[256];
        UErrorCode err = U_ZERO_ERROR;
        const int32_t len = uloc_getDisplayName(locale.constData(), display.constData(), name, 256, &err);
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
        // The data folder's catalogue, opened and closed whole, is known to the next start.
        if (m_ready && !m_options.openOnly && m_options.fileName.isEmpty())
            RememberCatalogueAsKnown();
    } catch (...) {
        // A destructor lets nothing escape: an engine that failed (a full disk, say) is left as it is.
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
        DatabaseFileName =
            m_options.fileName.isEmpty() ? dataPath(QStringLiteral("QZK.dat")) : m_options.fileName;
        IBDatabase.close();
        IBDatabase.setFileName(DatabaseFileName);
        IBDatabase.setUser(credentials.user);
        const QFileInfo file(DatabaseFileName);
        if (file.isSymLink() && !file.exists())
            throw data::Error(QStringLiteral("%1 is a link to nothing (%2)")
                                  .arg(QDir::toNativeSeparators(DatabaseFileName),
                                       QDir::toNativeSeparators(file.symLinkTarget())));
        if (!file.exists() && !m_options.fileName.isEmpty())
            throw data::Error(
                QStringLiteral("%1 does not exist").arg(QDir::toNativeSeparators(DatabaseFileName)));
        if (!file.exists()) {
            // A new catalogue is made under a temporary name and takes its own name only once it
            // is complete (below), so that an interrupted first start leaves nothing to open.
            QFile::remove(creationFileName());
            IBDatabase.setFileName(creationFileName());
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
        if (m_newDatabase)
            dropUnfinishedCatalogue();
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
    // A new catalogue gets forced writes (and is flushed to the disk) before it takes its own name:
    // once named, it is the catalogue every later start opens as it is.
    auto enableForcedWrites = [this] {
        if (!m_options.forcedWrites)
            return;
        try {
            IBDatabase.setForcedWrites(true);
        } catch (const data::Error &e) {
            // The catalogue works without them; the operator hears of it.
            if (m_options.notifier.showError)
                m_options.notifier.showError(e.message());
        }
    };
    if (!m_update->UpdateDatabase(version, m_newDatabase)) {
        // A new catalogue that failed at any step (a full disk leaves a file that opens no more) is
        // dropped, never named: the next start makes it again.
        if (m_newDatabase)
            dropUnfinishedCatalogue();
        if (m_options.notifier.requestTerminate)
            m_options.notifier.requestTerminate();
        return;
    }
    if (m_newDatabase) {
        enableForcedWrites();
        if (!finishNewCatalogue()) {
            if (m_options.notifier.requestTerminate)
                m_options.notifier.requestTerminate();
            return;
        }
    }
    if (m_options.openOnly) {
        try {
            IBTransaction.commit();
            m_ready = true;
        } catch (const data::Error &e) {
            if (m_options.notifier.showError)
                m_options.notifier.showError(e.message());
        }
        return;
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
    try {
        CatalogueOpened(*this);
    } catch (const data::Error &e) {
        if (m_options.notifier.showError)
            m_options.notifier.showError(e.message());
    }
    m_ready = true;
}

// ---- the first start's new catalogue

QString TFMainQZK::creationFileName() const
{
    return DatabaseFileName + QStringLiteral(".creating");
}

void TFMainQZK::dropUnfinishedCatalogue()
{
    try {
        IBDatabase.close();
    } catch (...) {
    }
    QFile::remove(creationFileName());
    IBDatabase.setFileName(DatabaseFileName);
}

// Closes the complete new catalogue, gives it its own name and opens it there.
bool TFMainQZK::finishNewCatalogue()
{
    try {
        IBDatabase.close();
        // The name must still be free: a file or link put there meanwhile is not replaced.
        if (::link(QFile::encodeName(creationFileName()).constData(),
                   QFile::encodeName(DatabaseFileName).constData()) != 0)
            throw data::Error(QStringLiteral("Cannot name the new catalogue %1")
                                  .arg(QDir::toNativeSeparators(DatabaseFileName)));
        QFile::remove(creationFileName());
        // The new name is on the disk too before the catalogue is used.
        const QByteArray folder = QFile::encodeName(QFileInfo(DatabaseFileName).absolutePath());
        if (const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); fd >= 0) {
            ::fsync(fd);
            ::close(fd);
        }
        IBDatabase.setFileName(DatabaseFileName);
        IBDatabase.connect();
        return true;
    } catch (const data::Error &e) {
        dropUnfinishedCatalogue();
        if (m_options.notifier.showError)
            m_options.notifier.showError(e.message());
        return false;
    }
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
