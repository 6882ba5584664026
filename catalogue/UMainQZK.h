#pragma once
// TFMainQZK: the catalogue's database module. It owns the connection and the single transaction
// that every catalogue and workstation dataset uses, the installed-languages table and the grid style.
#include <QLocale>
#include <QObject>
#include <QRgb>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "platform/data/Database.h"

class TnbmtMemTable;
class TnbdsDataSource;

namespace qzl::catalogue {

class TFUpdate;
class GeneralSettingsCore;
struct UpdateBlock;

// What the module shows and asks of the application; injected so that tests record it.
struct CatalogueNotifier
{
    std::function<void(const QString &message)> showError;  // the standard error box
    std::function<void(bool busy)> setBusy;                 // the hourglass
    std::function<void()> requestTerminate;                 // ask the application to end
    static CatalogueNotifier standard();
};

// The database user and passwords, from qzl.ini section "Catalogue"; never logged or shown.
struct CatalogueCredentials
{
    QString user;
    QString password;        // connect
    QString createPassword;  // create
    static CatalogueCredentials fromIni();
};

// Starts the embedded engine on the existing catalogue beside the program's other start-up work (see
// data::EngineWarmUp); nothing is done for a catalogue not made yet.
std::unique_ptr<data::EngineWarmUp> WarmUpCatalogue();

struct LanguageRow
{
    int LCID = 0;
    QString DESCRIPTION;
};

// The LCID of an ICU locale name ("it_IT"), 0 when it has none.
int LocaleLcid(const QString &localeName);
// The LCID of the user's locale (the default language of new descriptions and print runs).
int DefaultLcid();
// The same for a system locale; the "C" locale (no LANG) gives the language the program speaks.
int DefaultLcidFor(const QLocale &system);
// The default language for a locale name: its LCID when the language list holds it, else English
// (1033), so that the C and POSIX locales and locales without a country still name a listed language.
int DefaultLcidFor(const QString &localeName);
// Every locale with a country: LCID (no 0, no repeats) and display name in `uiLocale`, cut to 127
// characters, sorted by name (equal names kept).
std::vector<LanguageRow> SystemLanguages(const QString &uiLocale);

class TFMainQZK : public QObject
{
public:
    struct Options
    {
        CatalogueNotifier notifier = CatalogueNotifier::standard();
        // Tests replace the upgrade's blocks, bootstrap, clock or locale before it runs.
        std::function<void(TFUpdate &)> configureUpdate;
        // The program version the schema is compared with (normalised); empty: the program file's.
        QString programVersion;
        // Hooks for the settings core (paper list, locale, questions); run before it is created.
        std::function<void(GeneralSettingsCore &)> configureSettings;
        // Forced writes of a new file; test and benchmark fixtures turn them off for speed.
        bool forcedWrites = true;
        // Another catalogue file than the data folder's QZK.dat; it is never created.
        QString fileName;
        // Opens and upgrades the file, and stops there: no settings, languages or the catalogue's
        // start-up work (a probe of a file, CatalogueProbe).
        bool openOnly = false;
    };

    // Runs the module's creation: opens or creates QZK.dat in the data folder, upgrades it, starts the
    // transaction, creates the settings and fills the languages. Makes itself FMainQZK.
    TFMainQZK();
    explicit TFMainQZK(Options options);
    ~TFMainQZK() override;

    TFUpdate *SchemaUpdate = nullptr;
    QString DatabaseFileName;
    GeneralSettingsCore *CatalogueSettings = nullptr;
    bool ResetMenuLayout = false;

    data::Database IBDatabase;
    data::Transaction &IBTransaction;

    static constexpr QRgb cxStyleZebra = qRgb(216, 228, 248);

    void Commit(bool restart);
    void CommitRetaining();
    void Rollback(bool restart);
    void LoadLanguages();

    // The installed languages (LCID, DESCRIPTION), read in the order of the DESCRIPTION index.
    TnbmtMemTable *nbmtLanguages = nullptr;
    TnbdsDataSource *DataSourceLanguages = nullptr;

    // False when the file could not be opened or upgraded: no settings, no languages.
    bool Ready() const { return m_ready; }
    bool NewDatabase() const { return m_newDatabase; }
    const CatalogueNotifier &notifier() const { return m_options.notifier; }

private:
    // The first start's catalogue is made under this name and renamed once complete.
    QString creationFileName() const;
    void dropUnfinishedCatalogue();
    bool finishNewCatalogue();
    void create();

    Options m_options;
    std::unique_ptr<TFUpdate> m_update;
    std::unique_ptr<GeneralSettingsCore> m_settings;
    bool m_ready = false;
    bool m_newDatabase = false;
};

// The module's one instance.
extern TFMainQZK *FMainQZK;

}  // namespace qzl::catalogue
