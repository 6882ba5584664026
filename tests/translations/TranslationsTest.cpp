// The translation sources cover every resource string and every translatable text of the forms in
// the five languages, and the language file built from them speaks each language in the running
// forms.
//
// To list what is missing in the sources' own format, run
//   QZL_TRANSLATIONS_MISSING=/tmp/missing.txt build/bin/test_translations
// and copy the entries (English filled in) into the folder's file under translations/.
#include "tests/workstation/WorkstationFixture.h"
#include "tests/workstation/Named.h"

#include "catalogue/UMainQZK.h"
#include "catalogue/printing/PrintWizardCore.h"
#include "catalogue/printing/widgets/UPageWizard.h"
#include "catalogue/printing/widgets/UPrint.h"
#include "catalogue/printing/widgets/UReportGenerationProcess.h"
#include "catalogue/widgets/UFamilies.h"
#include "catalogue/widgets/UMasks.h"
#include "catalogue/widgets/UModels.h"
#include "catalogue/widgets/UModelsLookup.h"
#include "catalogue/widgets/URichEdit.h"
#include "catalogue/widgets/USpecs.h"
#include "catalogue/widgets/USettingsQZKForm.h"
#include "catalogue/UUpdate.h"
#include "base/Folders.h"
#include "base/LcProperties.h"
#include "base/LcQtTexts.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/widgets/MLanguage.h"
#include "tests/support/TestEnv.h"
#include "tools/lcf-build/LcfSources.h"
#include "workstation/widgets/StartupServices.h"
#include "workstation/widgets/UAbout.h"
#include "workstation/widgets/UCameraMegaPixelSelect.h"
#include "workstation/widgets/UCameraSelection.h"
#include "workstation/widgets/UColorSel.h"
#include "workstation/widgets/UMainCapture.h"
#include "workstation/widgets/UMainCatalogue.h"
#include "workstation/widgets/UText.h"
#include "workstation/widgets/UImageEqualizer.h"
#include "workstation/widgets/UImageProperties.h"
#include "workstation/widgets/UImageResize.h"
#include "workstation/widgets/ULiveUpdate.h"
#include "workstation/widgets/ULiveUpdateRequest.h"
#include "workstation/widgets/UNewImage.h"
#include "workstation/widgets/USettings.h"
#include "workstation/widgets/USplash.h"
#include "workstation/WorkstationStrings.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QSet>
#include <QAbstractSpinBox>
#include <QAction>
#include <QCalendarWidget>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QComboBox>
#include <QPrintDialog>
#include <QTranslator>
#include <QPrinter>
#include <QTimer>
#include <QPushButton>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <memory>

using namespace qzl::lcf;

namespace {

const int kCodePages[kLanguageCount] = {1252, 1252, 1252, 1252, 1253};

const Sources &TheSources()
{
    static const Sources s = readSources(sourceFiles(QStringLiteral(QZL_TRANSLATIONS_DIR)));
    return s;
}

std::map<QString, const SourceEntry *> SourcesByKey()
{
    std::map<QString, const SourceEntry *> byKey;
    for (const SourceEntry &e : TheSources().entries)
        byKey[e.key().toUpper()] = &e;
    return byKey;
}

bool HasLetter(const QString &text)
{
    for (QChar c : text)
        if (c.isLetter())
            return true;
    return false;
}

// The placeholders a text hands to the code that fills it: %1, %s, %d, %.2f, %%...
QStringList Placeholders(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("%(%|[0-9]+|[-+ #0]*[0-9]*(\\.[0-9]+)?[sdufxXgc]|l[du])"));
    QStringList out;
    for (auto it = re.globalMatch(text); it.hasNext();)
        out << it.next().captured(0);
    out.sort();
    return out;
}

// Checks one key against the sources: five texts, each holding the English text's placeholders and
// nothing its code page cannot show. Missing keys are collected for the dump.
struct Checker
{
    std::map<QString, const SourceEntry *> byKey = SourcesByKey();
    QString missing;
    int faults = 0;

    void check(const QString &key, const QString &builtin)
    {
        auto it = byKey.find(key.toUpper());
        if (it == byKey.end()) {
            ADD_FAILURE() << "no translation for " << key.toStdString() << " (\"" << builtin.toStdString() << "\")";
            std::array<std::optional<QString>, kLanguageCount> texts;
            texts[1] = builtin;
            missing += formatEntry(key, texts) + u'\n';
            ++faults;
            return;
        }
        const SourceEntry &e = *it->second;
        const QString where = QStringLiteral("%1:%2 [%3]").arg(e.file).arg(e.line).arg(key);
        const QStringList expected = Placeholders(builtin);
        for (int l = 0; l < kLanguageCount; ++l) {
            if (!e.texts[l] || e.texts[l]->isEmpty()) {
                ADD_FAILURE() << where.toStdString() << ": no " << kLanguageCodes[l] << " text";
                ++faults;
                continue;
            }
            const QString &t = *e.texts[l];
            if (Placeholders(t) != expected) {
                ADD_FAILURE() << where.toStdString() << ": the " << kLanguageCodes[l]
                              << " text has other placeholders than \"" << builtin.toStdString() << "\"";
                ++faults;
            }
            if (qzl::throughCodePage(t, kCodePages[l]) != t) {
                ADD_FAILURE() << where.toStdString() << ": the " << kLanguageCodes[l]
                              << " text holds characters its code page cannot show";
                ++faults;
            }
        }
    }

    ~Checker()
    {
        const QByteArray dump = qgetenv("QZL_TRANSLATIONS_MISSING");
        if (!dump.isEmpty() && !missing.isEmpty()) {
            QFile f(QString::fromLocal8Bit(dump));
            if (f.open(QIODevice::Append))
                f.write(missing.toUtf8());
        }
    }
};

// Texts the forms fill from the catalogue, the system or the program's version rather than from texts
// of their own ("Class:Component-Property"): they keep what they show in every language.
const char *const kDataTexts[] = {
    "TFPrint:cxDBLookupComboBoxLanguages-Items",       // the system's locales
    "TFPrint:cxDBLookupComboBoxPageSettings-Items",    // the catalogue's page settings
    "TFPageWizard:cxDBExtLookupComboBoxMask-Items",    // the catalogue's masks
    "TFModels:cxDBLookupComboBoxMasks-Items",
    "TFMainFloat:ComboBoxProfilesList-Items",          // the catalogue's camera profiles
    "TFMainQZL:dxBarComboScannerSelect-Items",         // the scanners found
    "TFSettingsQZK:cxDBComboBoxPaper-Items",           // the printer's paper names
    "TFPageWizard:cxDBComboBoxPaper-Items",
    "TFSettingsQZK:cxDBFontNameComboBox-Items",        // the installed fonts
    "TFPageWizard:cxDBFontNameComboBox-Items",
    "TfrxRichEditorForm:FontNameCB-Items",
    "TFMainQZL:dxBarFontNameCombo-Items",
    "TFText:FontName-Items",
    "TFSettingsQZK:cxDBRichEditCompanyData-Lines",     // the company's own text
    "TFrameLanguage:ComboBoxLanguage-Items",           // each language named in itself
    "TFMainQZL:FMainQZL-Caption",                      // title with the picture's name
    "TFMainQZL:ActionApplicationTitle-",               // title and version of the program
    "TFMainQZL:ActionApplicationVersion-",
    "TFMainQZL:ActionApplicationMainFormData-",
    "TFAbout:LabelTitle-",
    "TFAbout:LabelVersion-",
    "TFAbout:LabelEMail-",
    "TFAbout:LabelWeb-",
    "TFSettings:LabelVersion-",
    "TFPrint:LabelAssignedDataCount-",                 // a count
    // Named after the catalogue's summary field once translated: their templates ("%s Summary")
    // are in the sources, written by hand.
    "TFPageWizard:cxGroupBoxSummary-Caption",
    "TFPageWizard:cxRadioGroupPageSetupTypeItem1-Caption",
    "TFImageResize:cxComboBoxResamplingMethod-Items",  // the imaging library's filter names
    "TFPrint:cxDBCheckComboBoxSpecs-",                  // the catalogue's details, in its menu
};

bool IsDataText(const QString &key)
{
    for (const char *prefix : kDataTexts)
        if (key.startsWith(QLatin1String(prefix), Qt::CaseInsensitive))
            return true;
    return false;
}

// Every translatable text of a translation root and the roots it holds: key -> current text.
void CollectFormTexts(QObject *root, std::map<QString, QString> &out)
{
    const QStringList chain = qzl::lcClassChain(root);
    if (chain.isEmpty())
        return;
    const QString cls = chain.last();
    QList<QObject *> components = qzl::lcOwnedComponents(root);
    components.prepend(root);
    auto add = [&](QObject *c, const QString &path, const QString &text) {
        if (HasLetter(text) && !IsDataText(cls + u':' + c->objectName() + u'-' + path))
            out.emplace(cls + u':' + c->objectName() + u'-' + path, text);
    };
    for (QObject *c : components) {
        if (c->objectName().isEmpty())
            continue;
        const qzl::LcNode node{c, {}, -1};
        for (const QString &name : {QStringLiteral("Caption"), QStringLiteral("Hint")}) {
            if (const auto *p = qzl::findLcProperty(node, name))
                if (const auto *s = std::get_if<qzl::LcStringProperty>(p); s && s->set)
                    add(c, name, s->get(node));
        }
        for (const QString &name : {QStringLiteral("Items"), QStringLiteral("Lines")}) {
            if (const auto *p = qzl::findLcProperty(node, name))
                if (const auto *l = std::get_if<qzl::LcStringListProperty>(p))
                    for (int i = 0, n = l->count(node); i < n; ++i)
                        add(c, QStringLiteral("%1.Strings(%2)").arg(name).arg(i), l->line(node, i));
        }
        // A wizard's page titles.
        if (const auto *p = qzl::findLcProperty(node, QStringLiteral("aBase")))
            if (const auto *o = std::get_if<qzl::LcObjectProperty>(p))
                if (const std::optional<qzl::LcNode> base = o->get(node))
                    if (const auto *t = qzl::findLcProperty(*base, QStringLiteral("TitoliCaption")))
                        if (const auto *l = std::get_if<qzl::LcStringListProperty>(t))
                            for (int i = 0, n = l->count(*base); i < n; ++i)
                                add(c, QStringLiteral("aBase.TitoliCaption.Strings(%1)").arg(i), l->line(*base, i));
        if (const auto *p = qzl::findLcProperty(node, QStringLiteral("Columns")))
            if (const auto *cols = std::get_if<qzl::LcCollectionProperty>(p))
                for (int i = 0, n = cols->count(node); i < n; ++i) {
                    const qzl::LcNode item = cols->item(node, i);
                    if (const auto *cp = qzl::findLcProperty(item, QStringLiteral("Caption")))
                        if (const auto *s = std::get_if<qzl::LcStringProperty>(cp))
                            add(c, QStringLiteral("Columns<%1>.Caption").arg(i), s->get(item));
                }
    }
    for (QObject *child : root->findChildren<QObject *>())
        if (child != root && qzl::lcIsTranslationRoot(child) && qzl::lcOwnedComponents(root).contains(child))
            CollectFormTexts(child, out);
}


// Qt's own parts inside a widget (a spin box's line edit, a tool bar's extension button, the
// buttons a tool bar makes for its actions, a menu's own action): they show what a named
// component gives them, or nothing of the form's.
bool IsQtInnerPart(QObject *c)
{
    if (c->objectName().startsWith(QLatin1String("qt_")))
        return true;
    if (auto *b = qobject_cast<QToolButton *>(c); b && b->defaultAction())
        return true;
    if (auto *a = qobject_cast<QAction *>(c)) {
        if (auto *menu = qobject_cast<QMenu *>(a->parent()); menu && menu->menuAction() == a)
            return true;
        if (auto *bar = qobject_cast<QToolBar *>(a->parent()); bar && bar->toggleViewAction() == a)
            return true;
        if (auto *dock = qobject_cast<QDockWidget *>(a->parent()); dock && dock->toggleViewAction() == a)
            return true;
    }
    for (QObject *p = c->parent(); p; p = p->parent())
        if (qobject_cast<QAbstractSpinBox *>(p) || qobject_cast<QComboBox *>(p) || qobject_cast<QCalendarWidget *>(p)
            || (qobject_cast<QAbstractScrollArea *>(p) && !qobject_cast<QScrollArea *>(p)))
            return true;
    return false;
}

// The texts a component shows of its own: caption, title, hint, list lines.
QStringList ShownTexts(QObject *c)
{
    QStringList out;
    if (auto *l = qobject_cast<QLabel *>(c))
        out << l->text();
    else if (auto *b = qobject_cast<QAbstractButton *>(c))
        out << b->text();
    else if (auto *g = qobject_cast<QGroupBox *>(c))
        out << g->title();
    else if (auto *m = qobject_cast<QMenu *>(c))
        out << m->title();
    else if (auto *a = qobject_cast<QAction *>(c))
        out << a->text() << (a->toolTip() != QString(a->text()).remove(u'&') ? a->toolTip() : QString());
    if (auto *w = qobject_cast<QWidget *>(c)) {
        out << w->toolTip();
        if (w->isWindow() || qobject_cast<QToolBar *>(w) || qobject_cast<QDockWidget *>(w))
            out << w->windowTitle();
        if (auto *tabs = qobject_cast<QTabWidget *>(w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr))
            if (tabs->indexOf(w) >= 0)
                out << tabs->tabText(tabs->indexOf(w));
    }
    if (auto *combo = qobject_cast<QComboBox *>(c))
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
    return out;
}

// Every form of the program that carries translations, created the way the program creates it.
struct AllForms
{
    std::vector<std::unique_ptr<QObject>> owned;
    std::vector<QObject *> roots;

    AllForms()
    {
        MainWindow &m = Main();
        qzl::catalogue::TFMainQZK &module = *m.Catalogue();
        roots.push_back(&m);
        roots.push_back(m.SettingsWindow());
        roots.push_back(m.CatalogueUnit().CatalogueSettingsForm());
        auto own = [this](QObject *o) {
            owned.emplace_back(o);
            roots.push_back(o);
        };
        own(new TFormSplash);
        own(new TFAbout(&m, Named(m, "ActionApplicationTitle"), Named(m, "ActionApplicationVersion"),
                        Named(m, "ActionApplicationUpdate")));
        own(new TFLiveUpdate);
        own(new TFLiveUpdateRequest);
        own(new TFCameraSelection(nullptr));
        own(new TFCameraMegaPixelSelect(nullptr));
        own(new qzl::catalogue::TFModels(module));
        own(new qzl::catalogue::TFFamilies(module));
        own(new qzl::catalogue::TFSpecs(module));
        own(new qzl::catalogue::TFMasks(module));
        own(new qzl::catalogue::TFModelsLookup(module));
        own(new qzl::catalogue::TFUpdate(module));
        own(new qzl::catalogue::TfrxRichEditorForm);
        own(new qzl::catalogue::TFReportGenerationProcess);
        own(new qzl::catalogue::TFPrint(nullptr, module));
        own(new qzl::catalogue::TFPageWizard(nullptr));
        // The image dialogs live only while open; standing alone here, they do not count as the
        // main window's own components.
        own(new TFNewImage(&m, m.UntitledName(), m.BackgroundColour()));
        static_cast<QWidget *>(owned.back().get())->setParent(nullptr);
        own(new TFImageResize(nullptr, 640, 480, 300));
        own(new TFImageEqualizer(nullptr));
        own(new TFIMageProperties(nullptr));
        own(new TFColorSel(nullptr));
        own(new TFText(&m, nullptr));
        static_cast<QWidget *>(owned.back().get())->setParent(nullptr);
        for (QObject *child : m.findChildren<QObject *>())
            if (qzl::lcIsTranslationRoot(child) && std::find(roots.begin(), roots.end(), child) == roots.end())
                roots.push_back(child);
    }
};

}  // namespace

TEST(Translations, SourcesReadWithoutFaults)
{
    for (const QString &e : TheSources().errors)
        ADD_FAILURE() << e.toStdString();
    EXPECT_FALSE(TheSources().entries.empty());
}

// A fault in the sources is named by file and line, and the entries around it are still read.
TEST(Translations, SourceFaultsAreNamedByLine)
{
    const QString file = qzl::test::writeFile(qzl::test::freshDir() + QStringLiteral("/x.txt"),
                                              "# comment\n"
                                              "[100]\n"
                                              "it = a\\s\n"          // 3: "a " (an escaped trailing blank)
                                              "en = two\\nlines\n"
                                              "fr = non\n"             // 5: unknown language
                                              "[100]\n"                // 6: given twice
                                              "[TFX:Button-Caption]\n"
                                              "de = \\q\n"           // 8: unknown escape
                                              "de = again\n"           // 9: twice for one entry
                                              "[not a key]\n"          // 10
                                              "el = Κ\r\n");          // 11: text outside an entry
    const Sources s = readSources({file});
    QStringList lines;
    for (const QString &e : s.errors)
        lines << e.section(u':', 1, 1);
    EXPECT_EQ(lines, QStringList({"5", "6", "8", "9", "10", "11"}));
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].texts[0].value_or(QString()), QStringLiteral("a "));
    EXPECT_EQ(s.entries[0].texts[1].value_or(QString()), QStringLiteral("two\nlines"));
    EXPECT_EQ(s.entries[1].key(), QStringLiteral("TFX:Button-Caption"));
    // Written back, a text reads the same.
    const QString again = qzl::test::writeFile(qzl::test::freshDir() + QStringLiteral("/y.txt"),
                                               formatEntry(QStringLiteral("7"), s.entries[0].texts).toUtf8());
    EXPECT_EQ(readSources({again}).entries.at(0).texts, s.entries[0].texts);
}

// A new resource string without its five texts fails here.
TEST(Translations, EveryResourceStringHasFiveTexts)
{
    ws::registerAllResourceStrings();
    Checker checker;
    for (int id : qzl::registeredResStringIds())
        checker.check(QString::number(id), qzl::builtinResStr(id));
    EXPECT_EQ(checker.faults, 0);
}

// A new caption, hint, list line or column title of a form without its five texts fails here.
TEST(Translations, EveryFormTextHasFiveTexts)
{
    qzl::LoadLanguage(QString(), 0);
    AllForms forms;
    std::map<QString, QString> texts;
    for (QObject *root : forms.roots)
        CollectFormTexts(root, texts);
    EXPECT_GT(texts.size(), 100u);
    Checker checker;
    for (const auto &[key, text] : texts)
        checker.check(key, text);
    EXPECT_EQ(checker.faults, 0);
}

// A text a form shows on a component without a name cannot be reached by a language file: it would
// stay in English in every language. Texts that follow something named (an action's button, a menu's
// item in its parent menu, a tool bar's switch) and Qt's own inner parts are not the form's.
TEST(Translations, EveryShownTextBelongsToANamedComponent)
{
    qzl::LoadLanguage(QString(), 0);
    ws::registerAllResourceStrings();
    // A text taken from a resource string is translated with the resource strings.
    QSet<QString> resourceTexts;
    for (int id : qzl::registeredResStringIds())
        resourceTexts.insert(qzl::builtinResStr(id));
    AllForms forms;
    QStringList unnamed;
    for (QObject *root : forms.roots) {
        const QString cls = qzl::lcClassChain(root).value(qzl::lcClassChain(root).size() - 1);
        for (QObject *c : qzl::lcOwnedComponents(root)) {
            if (!c->objectName().isEmpty() || IsQtInnerPart(c))
                continue;
            bool data = false;  // inside a component that shows data
            for (QObject *p = c->parent(); p && p != root && !data; p = p->parent())
                data = !p->objectName().isEmpty() && IsDataText(cls + u':' + p->objectName() + u'-');
            if (data)
                continue;
            for (const QString &text : ShownTexts(c))
                if (HasLetter(text) && !resourceTexts.contains(text)
                    && QKeySequence(text).toString() != text)  // a key's name ("F3") reads the same everywhere
                    unnamed << QStringLiteral("%1: %2 \"%3\"").arg(cls, QLatin1String(c->metaObject()->className()), text);
        }
    }
    unnamed.removeDuplicates();
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u'\n').toStdString();
}

// Every key of the sources still reaches something: a registered resource string, or a component of a
// live form that takes the text. A component renamed or moved under another form leaves its texts
// behind in the sources and fails here, long before a user sees the form in English.
TEST(Translations, EveryKeyReachesALiveComponent)
{
    qzl::LoadLanguage(QString(), 0);
    ws::registerAllResourceStrings();
    const std::vector<int> ids = qzl::registeredResStringIds();
    const QSet<int> registered(ids.begin(), ids.end());
    AllForms forms;
    QStringList dead;
    for (const SourceEntry &e : TheSources().entries) {
        if (e.id >= 0) {
            if (!registered.contains(e.id))
                dead << QStringLiteral("%1:%2 [%3]: no such resource string").arg(e.file).arg(e.line).arg(e.key());
            continue;
        }
        const QString property = QString::fromLatin1(e.property);
        const QString component = property.section(u'-', 0, 0);
        const QString path = property.section(u'-', 1);
        bool reached = false;
        for (QObject *root : forms.roots) {
            if (!qzl::lcClassChain(root).contains(e.className, Qt::CaseInsensitive))
                continue;
            // As the translation runtime finds it: the form itself by its name, else a component it owns.
            QObject *target = root->objectName().compare(component, Qt::CaseInsensitive) == 0 ? root : nullptr;
            for (QObject *c : qzl::lcOwnedComponents(root))
                if (!target && c->objectName().compare(component, Qt::CaseInsensitive) == 0)
                    target = c;
            if (!target)
                continue;
            const qzl::LcResolved r = qzl::ResolvePropertyPath(qzl::LcNode{target, {}, -1}, path);
            if (r.end == qzl::LcResolved::End::Line
                || (r.end == qzl::LcResolved::End::Property && r.string->set)) {
                reached = true;
                break;
            }
        }
        if (!reached)
            dead << QStringLiteral("%1:%2 [%3]: reaches no component").arg(e.file).arg(e.line).arg(e.key());
    }
    EXPECT_TRUE(dead.isEmpty()) << dead.join(u'\n').toStdString();
}

// The language file the build put beside the program: choosing each language in the settings
// dialog re-translates the open forms at once, and a wizard opened afterwards speaks it too.
TEST(Translations, TheBuiltLanguageFileSpeaksEachLanguage)
{
    MainWindow &m = Main();
    TFSettings *d = m.SettingsWindow();
    d->LanguageFileName = qzl::programPath(QStringLiteral("qzl.lcf"));
    ASSERT_TRUE(QFileInfo::exists(d->LanguageFileName));
    struct Case
    {
        int position;
        const char *exit;      // main window: File → Exit
        const char *cancel;    // settings dialog: Cancel
        const char *title;     // settings dialog's caption
        const char *next;      // print wizard: Next
        const char *wizard;    // print wizard's caption
        const char *idle;      // a resource string: the status bar's "Idle"
        const char *choose;    // the language frame in the settings dialog
        const char *none;      // the scanner list when no scanner was found
        const char *pages;     // page wizard: the first page's title
        const char *summary;   // page wizard: the kind of catalogue named after the summary field
    };
    const Case cases[] = {
        {4, "Έξοδος", "Άκυρο", "Ρυθμίσεις", "&Επόμενο >>", "Οδηγός εκτύπωσης καταλόγου", "Αδρανές", "Επιλογή γλώσσας", "Κανένα", "Οδηγός σελίδων", "Κατάλογος σε στήλες με σύνοψη"},
        {0, "Esci", "Annulla", "Impostazioni", "&Avanti >>", "Procedura di stampa catalogo", "Inattivo", "Selezione lingua", "Nessuno", "Procedura pagine", "Catalogo a colonne con riepilogo"},
        {2, "Salir", "Cancelar", "Configuración", "&Siguiente >>", "Asistente de impresión del catálogo", "Inactivo", "Selección de idioma", "Ninguno", "Asistente de páginas", "Catálogo en columnas con resumen"},
        {3, "Beenden", "Abbrechen", "Einstellungen", "&Weiter >>", "Katalogdruck-Assistent", "Bereit", "Sprachauswahl", "Keine", "Seiten-Assistent", "Spaltenkatalog mit Zusammenfassung"},
        {1, "Exit", "Cancel", "Settings", "&Next >>", "Catalogue Print Wizard", "Idle", "Language Selection", "None", "Page Wizard", "Columnar Catalogue with"},
    };
    QComboBox *box = d->FrameLanguage->ComboBoxLanguage;
    // No scanner: the list shows our own "None". The first call waits for the enumeration the window
    // started, whose answer the events bring; the second shows the empty list.
    m.CaptureUnit().ShowScannerList({});
    QCoreApplication::processEvents();
    m.CaptureUnit().ShowScannerList({});
    d->show();
    for (const Case &c : cases) {
        // The user picks the language with the keyboard.
        box->setFocus();
        while (box->currentIndex() != c.position)
            QTest::keyClick(box, box->currentIndex() < c.position ? Qt::Key_Down : Qt::Key_Up);
        const std::string lang = kLanguageCodes[c.position];
        EXPECT_EQ(Named(m, "ActionFileExit")->text().toStdString(), c.exit) << lang;
        EXPECT_EQ(d->cxButton3->text().toStdString(), c.cancel) << lang;
        EXPECT_EQ(d->windowTitle().toStdString(), c.title) << lang;
        EXPECT_EQ(qzl::resStr(ws::rsIdle).toStdString(), c.idle) << lang;
        EXPECT_EQ(d->FrameLanguage->LabelLanguageSelection->text().toStdString(), c.choose) << lang;
        EXPECT_EQ(Named<QComboBox>(m, "dxBarComboScannerSelect")->itemText(0).toStdString(), c.none) << lang;
        qzl::catalogue::TFPrint wizard(&m, *m.Catalogue());
        EXPECT_EQ(wizard.windowTitle().toStdString(), c.wizard) << lang;
        auto *next = wizard.findChild<QAbstractButton *>(QStringLiteral("btAvanti"));
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->text().toStdString(), c.next) << lang;
        // The page settings list opens with "< Select one >" in the language, whatever the data's code page.
        ASSERT_GT(wizard.cxDBLookupComboBoxPageSettings->count(), 0);
        EXPECT_EQ(wizard.cxDBLookupComboBoxPageSettings->itemText(0), qzl::resStr(qzl::catalogue::rsPwSelectOne))
            << lang;
        EXPECT_FALSE(wizard.cxDBLookupComboBoxPageSettings->itemText(0).contains(u'?')) << lang;
        qzl::catalogue::TFPageWizard pages(&m);
        EXPECT_EQ(pages.lbTitolo->text().toStdString(), c.pages) << lang;
        const auto kinds = pages.cxRadioGroupPageSetupType->findChildren<QAbstractButton *>();
        ASSERT_GE(kinds.size(), 2);
        EXPECT_TRUE(kinds[1]->text().startsWith(QString::fromUtf8(c.summary))) << kinds[1]->text().toStdString();
    }
    d->hide();
    qzl::LoadLanguage(QString(), 0);
}

namespace {

// Records every text Qt asks for while it is installed (asked before the program's translator, it
// answers nothing itself).
class AskedTexts : public QTranslator
{
public:
    mutable QList<QPair<QByteArray, QByteArray>> asked;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *source, const char *, int) const override
    {
        if (context && source)
            asked.append({QByteArray(context), QByteArray(source)});
        return {};
    }
};

QAbstractButton *ButtonWithText(QWidget *in, const QString &text)
{
    for (QAbstractButton *b : in->findChildren<QAbstractButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

QStringList ShownTexts(QWidget *in)
{
    QStringList out{in->windowTitle()};
    for (QAbstractButton *b : in->findChildren<QAbstractButton *>())
        out << b->text();
    for (QLabel *l : in->findChildren<QLabel *>())
        out << l->text();
    for (QGroupBox *g : in->findChildren<QGroupBox *>())
        out << g->title();
    for (QTabWidget *t : in->findChildren<QTabWidget *>())
        for (int i = 0; i < t->count(); ++i)
            out << t->tabText(i);
    for (QComboBox *c : in->findChildren<QComboBox *>())
        for (int i = 0; i < c->count(); ++i)
            out << c->itemText(i);
    return out;
}

} // namespace

// Qt's own print dialog, its options and its printer properties with the page set-up speak the
// chosen language: the user opens the dialog, shows the options and opens the properties.
TEST(Translations, ThePrintDialogsSpeakEachLanguage)
{
    Main();
    qzl::installLcQtTranslator();
    struct Case
    {
        int position;
        const char *print, *cancel, *options, *properties, *printer, *printerProperties, *page, *paperName;
    };
    const Case cases[] = {
        {3, "Drucken", "Abbrechen", "&Einstellungen >>", "Ei&genschaften", "Drucker", "Druckereigenschaften", "Seite", "Umschlag DL"},
        {0, "Stampa", "Annulla", "&Opzioni >>", "P&roprietà", "Stampante", "Proprietà della stampante", "Pagina", "Busta DL"},
        {2, "Imprimir", "Cancelar", "&Opciones >>", "P&ropiedades", "Impresora", "Propiedades de impresora", "Página", "Sobre DL"},
        {4, "Εκτύπωση", "Άκυρο", "Επι&λογές >>", "Ι&διότητες", "Εκτυπωτής", "Ιδιότητες εκτυπωτή", "Σελίδα", "Envelope DL"},
        {1, "Print", "Cancel", "&Options >>", "P&roperties", "Printer", "Printer Properties", "Page", "Envelope DL"},
    };
    for (const Case &c : cases) {
        const std::string lang = kLanguageCodes[c.position];
        ASSERT_EQ(qzl::LoadLanguage(qzl::programPath(QStringLiteral("qzl.lcf")), qzl::lcf::kLanguageLcids[c.position]), 1) << lang;
        AskedTexts asked;
        QCoreApplication::installTranslator(&asked);
        QPrinter printer;
        printer.setOutputFormat(QPrinter::PdfFormat);
        QPrintDialog dialog(&printer);
        dialog.setOption(QAbstractPrintDialog::PrintToFile);
        dialog.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(dialog.windowTitle().toStdString(), c.print) << lang;
        EXPECT_TRUE(ButtonWithText(&dialog, QString::fromUtf8(c.cancel))) << lang << ": " << ShownTexts(&dialog).join(" | ").toStdString();
        EXPECT_TRUE(ShownTexts(&dialog).contains(QString::fromUtf8(c.printer))) << lang;
        QAbstractButton *options = ButtonWithText(&dialog, QString::fromUtf8(c.options));
        ASSERT_TRUE(options) << lang << ": " << ShownTexts(&dialog).join(" | ").toStdString();
        QTest::mouseClick(options, Qt::LeftButton);
        QAbstractButton *properties = ButtonWithText(&dialog, QString::fromUtf8(c.properties));
        ASSERT_TRUE(properties) << lang;
        QStringList shownInProperties;
        QString propertiesTitle;
        QTimer watch;
        watch.setInterval(5);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (QWidget *open = QApplication::activeModalWidget(); open && open != &dialog && open->isVisible()) {
                watch.stop();
                propertiesTitle = open->windowTitle();
                shownInProperties = ShownTexts(open);
                QTest::keyClick(open, Qt::Key_Escape);
            }
        });
        watch.start();
        QTest::mouseClick(properties, Qt::LeftButton);
        watch.stop();
        EXPECT_EQ(propertiesTitle.toStdString(), c.printerProperties) << lang;
        EXPECT_TRUE(shownInProperties.contains(QString::fromUtf8(c.page))) << lang << ": " << shownInProperties.join(" | ").toStdString();
        EXPECT_TRUE(shownInProperties.contains(QString::fromUtf8(c.paperName))) << lang;
        dialog.reject();
        QCoreApplication::removeTranslator(&asked);

        // Every text of these dialogs is the language file's, but the paper names (Qt's own
        // translation where it has one) and the texts that read alike in every language.
        static const QRegularExpression alike(QStringLiteral("^(Form|mm|\\.\\.\\.|[0-9]+ \\([0-9]x[0-9]\\)|(Cicero|Didot|Pica) .*)$"));
        EXPECT_GT(asked.asked.size(), 100) << lang;
        QStringList notRouted;
        for (const auto &[context, source] : asked.asked) {
            const bool print = context.startsWith("QPrint") || context.startsWith("QPageSetup") ||
                               context.startsWith("QCups");
            if (print && qzl::lcQtTextId(context.constData(), source.constData()) == 0 &&
                !alike.match(QString::fromUtf8(source)).hasMatch())
                notRouted << QString::fromUtf8(context + " " + source);
        }
        notRouted.removeDuplicates();
        EXPECT_TRUE(notRouted.isEmpty()) << lang << ": " << notRouted.join(u'\n').toStdString();
    }
    qzl::LoadLanguage(QString(), 0);
}

namespace {

// The key a caption's "&" gives it, as a menu matches a typed letter (case folded); 0 without one.
int MenuKey(const QString &caption)
{
    const QKeySequence key = QKeySequence::mnemonic(caption);
    return key.isEmpty() ? 0 : key[0].key();
}

// Captions of one menu level that share a key: "Camera, Catalogue" for every clash.
QStringList KeyClashes(const QList<QAction *> &level)
{
    std::map<int, QStringList> byKey;
    for (QAction *a : level)
        if (!a->isSeparator())
            if (const int key = MenuKey(a->text()))
                byKey[key] << a->text();
    QStringList clashes;
    for (const auto &[key, captions] : byKey)
        if (captions.size() > 1)
            clashes << captions.join(QStringLiteral(", "));
    return clashes;
}

} // namespace

// Within one menu level no two captions take the same key, in any language: the key would open the
// first of them only, and the other could not be reached from the keyboard. Every menu of the menu bar
// has a key of its own.
TEST(Translations, EveryMenuLevelHasDistinctKeysInEachLanguage)
{
    MainWindow &m = Main();
    TFSettings *d = m.SettingsWindow();
    d->LanguageFileName = qzl::programPath(QStringLiteral("qzl.lcf"));
    ASSERT_TRUE(QFileInfo::exists(d->LanguageFileName));
    AllForms forms;
    QComboBox *box = d->FrameLanguage->ComboBoxLanguage;
    QStringList faults;
    for (int position = 0; position < kLanguageCount; ++position) {
        box->setCurrentIndex(position);
        emit box->activated(position);
        const QString lang = QLatin1String(kLanguageCodes[position]);
        QList<QAction *> top = m.menuBar()->actions();
        for (QAction *a : top)
            if (!MenuKey(a->text()))
                faults << QStringLiteral("%1: the menu \"%2\" has no key").arg(lang, a->text());
        // The captions of the bars' fields take Alt and their letter in the same window as the menus.
        std::vector<std::unique_ptr<QAction>> captions;
        for (QLabel *label : m.findChildren<QLabel *>())
            if (label->buddy() && label->window() == &m) {
                captions.push_back(std::make_unique<QAction>(label->text()));
                top << captions.back().get();
            }
        for (const QString &clash : KeyClashes(top))
            faults << QStringLiteral("%1 menu bar: %2").arg(lang, clash);
        for (QObject *root : forms.roots)
            for (QMenu *menu : root->findChildren<QMenu *>())
                for (const QString &clash : KeyClashes(menu->actions()))
                    faults << QStringLiteral("%1 %2 (%3): %4").arg(lang, menu->objectName(), menu->title(), clash);
    }
    faults.removeDuplicates();
    box->setCurrentIndex(1);
    emit box->activated(1);
    qzl::LoadLanguage(QString(), 0);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(u'\n').toStdString();
}

// A message the workstation shows (a thrown error, a box's text) is a resource string: one written
// into a message call as a literal stays English in every language. Texts of the runtime's own that
// the program passes on as they are, and errors no user can meet, are listed with why.
TEST(Translations, NoMessageIsWrittenIntoTheWorkstationsCode)
{
    const QSet<QString> kept = {
        QStringLiteral("Floating point division by zero"),  // the runtime's own words, as the original
        QStringLiteral("JPEG error #53"),                    // the picture library's own words
        QStringLiteral("'%1' is not a valid integer value"), // the runtime's conversion error
        QStringLiteral("No image window"),                   // a capture with no window: never reached
        QStringLiteral("No free temporary file name"),       // all names of a pattern taken: never reached
        QStringLiteral("Cannot write %1"),                   // the settings file's write check
    };
    // throw X("..."), throw X(QStringLiteral("...")), box.Text = "...", Ask("..."),
    // QMessageBox::warning(parent, title, "...").
    static const QRegularExpression call(QStringLiteral(
        R"re((throw\s+[\w:]+\s*\(|\.Text\s*=|\bShowMessage\s*\(|\bAsk\s*\(|QMessageBox::(?:warning|critical|information|question)\s*\([^;"]*,)\s*)re"
        R"re((?:(?:QStringLiteral|QLatin1String|QString::fromUtf8|tr)\s*\(\s*)?"((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression words(QStringLiteral("[A-Za-z]{2}"));
    const QString root = QStringLiteral(QZL_SOURCE_DIR "/workstation");
    QStringList found;
    int files = 0;
    for (QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                         QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        ++files;
        const QString code = QString::fromUtf8(qzl::test::readFile(path));
        for (auto m = call.globalMatch(code); m.hasNext();) {
            const QRegularExpressionMatch hit = m.next();
            const QString text = hit.captured(2);
            if (!text.contains(words) || kept.contains(text))
                continue;
            const int line = int(code.left(hit.capturedStart()).count(u'\n')) + 1;
            found << QStringLiteral("%1:%2: \"%3\"").arg(QDir(root).relativeFilePath(path)).arg(line).arg(text);
        }
    }
    EXPECT_GT(files, 20);
    EXPECT_TRUE(found.isEmpty()) << found.join(u'\n').toStdString();
}
