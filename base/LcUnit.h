#pragma once
// The language file and the active language; translating forms from it.
//
// A language file (".lcf") is a resource-only PE module whose RT_RCDATA resources hold:
//  - a header "LCHEADER" (or, only when that is absent, "LCHEADE2"): magic "LCHEADER", flags (bit 0:
//    string resources carry one extra column ahead of the languages), N, N LCIDs, and for
//    "LCHEADE2" N code pages;
//  - one string resource per resource-string id, named by the id's decimal text: one (offset,
//    length) pair per column, UTF-16 texts, a negative length for "no text";
//  - one class resource per translated form class, named by the upper-case class name: entries
//    "Component-Property.Path" with one text per language.
//
// At most one language is active. Lookups on any thread are safe against a language switch: they
// hold the language they started with until they finish.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace qzl {

class PeFile;

// Resource-string ids of the translation runtime (foundation 1000-1099).
namespace LcIds {
inline constexpr int LanguageSelection = 1000;  // "Language Selection"
}

// Registers the built-in texts of the translation runtime: its own (1000-1099) and Qt's standard
// texts routed through the language file (platform 3000-3499). Call once at start-up.
void registerLcStrings();

// Called once per LCID of the header, in header order, with (LCID, UserData); a result of 0 ends
// the enumeration.
using TLcfEnumCallback = std::function<int(int LCID, void *UserData)>;

// One opened language file and the language chosen in it.
class TLcf
{
public:
    TLcf();
    ~TLcf();
    TLcf(const TLcf &) = delete;
    TLcf &operator=(const TLcf &) = delete;

    // 1: the file lists LCID and the language is chosen; 0: the file is valid but does not list it;
    // -1: the file cannot be read as a module, has no header or a bad one.
    int Open(const QString &FileName, int LCID, const TLcfEnumCallback &EnumCallback = {},
             void *UserData = nullptr);

    // The translated text of a resource-string id in the current column; nullopt when the string
    // resource is missing, the column has no text, or the pair or text lies outside the resource.
    std::optional<QString> FindString(int Identifier) const;

    // The data of an RT_RCDATA resource of the file (names compared ignoring case).
    std::optional<QByteArrayView> Resource(QStringView name) const;

    int Column() const { return m_column; }
    int LanguageIndex() const { return m_languageIndex; }
    // The LCID of the chosen language (0 before a successful Open).
    int Lcid() const { return m_lcid; }
    // The language's ANSI code page: the locale's for "LCHEADER", the stored one for "LCHEADE2".
    int CodePage() const { return m_codePage; }

private:
    std::unique_ptr<PeFile> m_module;
    int m_column = -1;
    int m_languageIndex = -1;
    int m_codePage = 0;
    int m_lcid = 0;
};

// Switches the active language: the current one is released first in every case; result 1 makes
// the language of LCID in FileName active, 0 and -1 (as TLcf::Open) leave no language active.
int LoadLanguage(const QString &FileName, int LCID, const TLcfEnumCallback &EnumCallback = {},
                 void *UserData = nullptr);

// The active language, held for as long as the caller keeps it; null when none is active.
std::shared_ptr<const TLcf> currentLanguage();

// The active language's text for a resource-string id, passed through the language's code page
// (throughCodePage); nullopt when no language is active or the file has no text for it.
std::optional<QString> lcFindString(int id);

// The ANSI code page of the active language (1252 while none is active, and for a language whose
// code page is the system default 0).
int ActiveCodePage();

// The system's ANSI code page: the code page of the data (the catalogue, CSV tables, camera texts),
// which never follows the language of the forms. It is read from the desktop locale once, on first
// use at start: a Greek locale gives 1253, every other locale 1252.
int SystemCodePage();

// The code page of a desktop locale: the first set of LC_ALL, LC_CTYPE and LANG; "el..." gives 1253,
// anything else (none, "C", "POSIX" included) 1252.
int DesktopCodePage(const QByteArray &lcAll, const QByteArray &lcCtype, const QByteArray &lang);

// The language of a first start without "lang.id": the first set of LC_ALL, LC_MESSAGES and LANG when
// its language is Italian, English, Spanish, German or Greek (that language's LCID), else English.
int DesktopLanguageLcid(const QByteArray &lcAll, const QByteArray &lcMessages, const QByteArray &lang);
// The same from the environment.
int DesktopLanguageLcid();

// The characters of a text that a code page cannot hold, each once, in order of appearance; empty
// when the text converts without loss.
QString CharactersOutsideCodePage(const QString &text, int codePage);

// The default ANSI code page of a locale: 1040, 1033, 3082, 1031 -> 1252; 1032 -> 1253; others 0.
int LocaleCodePage(int lcid);

// The program's only 8-bit conversions: one byte per UTF-16 unit, "?" for what the code page cannot
// hold. Tables exist for 1252 and 1253; any other code page (0, the system default, included) is
// converted as 1252, this system's ANSI code page.
QByteArray WideToCodePage(const QString &text, int codePage);
QString CodePageToWide(const QByteArray &bytes, int codePage);

// A text as it reads after WideToCodePage and CodePageToWide: what the code page cannot hold becomes
// "?". Code page 0 is the system's (1252); a code page without a table of ours leaves the text as it
// is, so that a language of another code page keeps its letters.
QString throughCodePage(QString text, int codePage);

// ---- Form translation ---------------------------------------------------------------------------
//
// Forms, frames and data modules are QObjects that declare their class chain: each constructor of
// the hierarchy calls lcDeclareClass(this, "<its class name>"), so that the chain reads from the
// base class down to the object's own class (stored in the dynamic property "lcClassChain"). An
// object with a class chain is a translation root. The components "owned" by a root are its
// descendants whose nearest enclosing root is that root; names are objectName(), matched ignoring
// ASCII case. Translatable properties are found through the registry in base/LcProperties.h.

void lcDeclareClass(QObject *object, const QString &className);
QStringList lcClassChain(const QObject *object);
bool lcIsTranslationRoot(const QObject *object);

// The components owned by root, in creation order (depth first).
QList<QObject *> lcOwnedComponents(QObject *root);

// One entry of a class resource.
struct TProp
{
    std::shared_ptr<const TLcf> Lcf;
    QString ComponentName;
    QString PropertyPath;
    QString Text;          // the active language's text
    bool Present = false;  // the entry has a text (length 0 or more) for the active language
};

// The entries of one component's class chain.
class TProps
{
public:
    TProps(std::shared_ptr<const TLcf> lcf, QObject *component);

    // Loads the entries of the chain, base class first; within one class the table is read from its
    // last entry to its first. Returns whether the last class of the chain has a class resource.
    bool LoadClassChain(const QStringList &chain);

    const QList<TProp> &Entries() const { return m_entries; }
    QObject *Component() const { return m_component; }

private:
    bool loadClass(const QString &className);

    std::shared_ptr<const TLcf> m_lcf;
    QObject *m_component;
    QList<TProp> m_entries;
};

// Applies one entry to root or the component it owns with the entry's name; true when a text was
// assigned. Only a differing text is assigned; a bad index skips the entry with a debug-log line.
bool ApplyTranslationEntry(const TProp &entry, QObject *root);

// Applies the active language to a form, frame or data module. False, with nothing applied, when no
// language is active or the object's own class has no class resource.
bool TranslateComponent(QObject *component);

// TranslateComponent, then TranslateOwnedForms, on every translation root owned by component.
void TranslateOwnedForms(QObject *component);

}  // namespace qzl
