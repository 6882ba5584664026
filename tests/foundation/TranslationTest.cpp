// Form translation from class resources, the language frame and Qt's standard texts.
#include "base/DebugLog.h"
#include "base/Folders.h"
#include "base/Guard.h"
#include "base/LcProperties.h"
#include "base/LcUnit.h"
#include "base/ResStr.h"
#include "foundation/widgets/LcWidgets.h"
#include "foundation/widgets/MLanguage.h"
#include "tests/support/PeWriter.h"
#include "tests/support/TestEnv.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextEdit>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

using namespace qzl;
using namespace qzl::test;

namespace {

// A plain object with one writable and one read-only string property, counting assignments.
class Counter : public QObject
{
    Q_OBJECT

public:
    // The counter starts at "same" so that an entry carrying the text "same" matches it. Only the
    // Value setter below raises assignments.
    Counter(const QString &name, QObject *parent) : QObject(parent) { setObjectName(name); }
    QString value = QStringLiteral("same");
    int assignments = 0;
};

void registerCounterKind()
{
    // Three properties are registered for the "Counter" kind. Value reads and writes and counts
    // each write. Fixed has an empty setter, so it is read-only. Boom's setter throws, so the
    // language-frame test can watch a translation fail with "setter failed".
    registerLcProperty(
        QStringLiteral("Counter"), QStringLiteral("Value"),
        LcStringProperty{[](const LcNode &n) { return static_cast<Counter *>(n.object)->value; },
                         [](const LcNode &n, const QString &t) {
                             auto *c = static_cast<Counter *>(n.object);
                             c->value = t;
                             ++c->assignments;
                         }});
    registerLcProperty(
        QStringLiteral("Counter"), QStringLiteral("Fixed"),
        LcStringProperty{[](const LcNode &n) { return static_cast<Counter *>(n.object)->value; }, {}});
    registerLcProperty(QStringLiteral("Counter"), QStringLiteral("Boom"),
                       LcStringProperty{[](const LcNode &) { return QString(); },
                                        [](const LcNode &, const QString &) -> void {
                                            throw std::runtime_error("setter failed");
                                        }});
}

class TFBase : public QDialog
{
public:
    // Each constructor declares its own class name. This lets TFBase's class resource also apply
    // to TFTest forms, as the ancestor test expects.
    explicit TFBase(QWidget *parent) : QDialog(parent) { lcDeclareClass(this, QStringLiteral("TFBase")); }
};

// A form of two classes with one widget of every registered kind.
class TFTest : public TFBase
{
public:
    explicit TFTest(QWidget *parent = nullptr) : TFBase(parent)
    {
        lcDeclareClass(this, QStringLiteral("TFTest"));
        // Entry keys take the form "<object name>-<property path>", so "FTest-Caption" addresses
        // this dialog's window title.
        setObjectName(QStringLiteral("FTest"));
        setWindowTitle(QStringLiteral("Test form"));
        LabelName = named(new QLabel(QStringLiteral("Name"), this), "LabelName");
        ButtonOk = named(new QPushButton(QStringLiteral("OK"), this), "ButtonOk");
        GroupBoxMain = named(new QGroupBox(QStringLiteral("Main"), this), "GroupBoxMain");
        EditCode = named(new QLineEdit(QStringLiteral("code"), GroupBoxMain), "EditCode");
        ComboBoxKind = named(new QComboBox(GroupBoxMain), "ComboBoxKind");
        ComboBoxKind->addItem(QStringLiteral("one"), 11);
        ComboBoxKind->addItem(QStringLiteral("two"), 22);
        ComboBoxKind->addItem(QStringLiteral("three"), 33);
        ListBoxItems = named(new QListWidget(this), "ListBoxItems");
        ListBoxItems->addItems({QStringLiteral("red"), QStringLiteral("green")});
        MemoNotes = named(new QPlainTextEdit(QStringLiteral("first\nsecond\nthird"), this), "MemoNotes");
        GridModels = named(new QTreeWidget(this), "GridModels");
        GridModels->setHeaderLabels({QStringLiteral("Model"), QStringLiteral("Description")});
        // With no header items set, the test below needs translation to give column 1 a header
        // text. The ternary there guards the null item.
        TableDetails = named(new QTableWidget(1, 2, this), "TableDetails");  // header texts not set
        RichNotes = named(new QTextEdit(this), "RichNotes");
        RichNotes->setPlainText(QStringLiteral("alpha\nbeta\n"));
        PageControl = named(new QTabWidget(this), "PageControl");
        // The page has no parent until addTab reparents it. Its Caption lands on the tab text, not
        // on its own window title.
        TabSheetGeneral = named(new QWidget, "TabSheetGeneral");
        PageControl->addTab(TabSheetGeneral, QStringLiteral("General"));
        ActionSave = named(new QAction(QStringLiteral("Save"), this), "ActionSave");
        Counter1 = new Counter(QStringLiteral("Counter1"), this);
        Counter2 = new Counter(QStringLiteral("Counter2"), this);
        // The child combo is named "properties" in lower case. The key
        // "GridEditor-Properties.Items.Strings(1)" still reaches it.
        GridEditor = named(new QWidget(this), "GridEditor");
        auto *properties = named(new QComboBox(GridEditor), "properties");
        properties->addItems({QStringLiteral("a"), QStringLiteral("b")});
    }

    // Setting the object name gives the widget a name that entry keys can address. Returning the
    // same pointer keeps its concrete type for the member assignment.
    template <typename W> static W *named(W *w, const char *name)
    {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    }

    QLabel *LabelName;
    QPushButton *ButtonOk;
    QGroupBox *GroupBoxMain;
    QLineEdit *EditCode;
    QComboBox *ComboBoxKind;
    QListWidget *ListBoxItems;
    QPlainTextEdit *MemoNotes;
    QTreeWidget *GridModels;
    QTableWidget *TableDetails;
    QTextEdit *RichNotes;
    QTabWidget *PageControl;
    QWidget *TabSheetGeneral;
    QAction *ActionSave;
    Counter *Counter1, *Counter2;
    QWidget *GridEditor;
};

// A frame with a label of its own.
class TFrameX : public QFrame
{
public:
    explicit TFrameX(QWidget *parent) : QFrame(parent)
    {
        lcDeclareClass(this, QStringLiteral("TFrameX"));
        setObjectName(QStringLiteral("FrameX1"));
        LabelInner = new QLabel(QStringLiteral("inner"), this);
        LabelInner->setObjectName(QStringLiteral("LabelInner"));
    }
    QLabel *LabelInner;
};

using Classes = std::vector<std::pair<QByteArray, std::vector<LcClassEntry>>>;

// A language file for Italian (1040) and English (1033) with these class resources.
QString languageFile(const Classes &classes, const QString &path = QString())
{
    // The header lists the file's languages. Numbered string resources follow, then one resource
    // per class, stored under the upper-cased class name. Each text list holds Italian first and
    // no English text.
    PeWriter pe;
    pe.add("LCHEADER", lcHeader({1040, 1033}));
    pe.add("1000", lcStrings({QStringLiteral("Selezione lingua"), std::nullopt}));
    pe.add("3000", lcStrings({QStringLiteral("Va bene"), std::nullopt}));
    pe.add("3012", lcStrings({QStringLiteral("Annulla"), std::nullopt}));
    pe.add("3050", lcStrings({QStringLiteral("Cerca in:"), std::nullopt}));
    for (const auto &[cls, entries] : classes)
        pe.add(QString::fromLatin1(cls).toUpper(), lcClass(cls, entries));
    // Without a path, each call writes into a fresh directory, so tests never share a file.
    // writeFile returns the path that LoadLanguage then takes.
    const QString file = path.isEmpty() ? freshDir(QStringLiteral("lcf")) + QStringLiteral("/qzl.lcf") : path;
    return writeFile(file, pe.build());
}

// Builds an entry whose first column, Italian, holds the text, while the English column is absent.
LcClassEntry it(const char *key, const char *italian)
{
    return {key, {QString::fromUtf8(italian), std::nullopt}};
}

struct LogCapture
{
    QStringList lines;
    // lines is declared before old, so it already exists when the capturing sink is installed. The
    // destructor puts the previous sink back.
    DebugLogSink old = setDebugLogSink([this](const QString &l) { lines << l; });
    ~LogCapture() { setDebugLogSink(old); }
};

class Translation : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Registration happens once for the whole suite. Every test then relies on the string,
        // translation and Counter property tables being in place.
        registerLcStrings();
        installLcTranslation();
        registerCounterKind();
    }
    void TearDown() override { LoadLanguage(QString(), 0); }

    // Loads Italian from a file of these classes.
    void italian(const Classes &classes) { ASSERT_EQ(LoadLanguage(languageFile(classes), 1040), 1); }
};

}  // namespace

TEST_F(Translation, EveryRegisteredWidgetKindTakesItsText)
{
    italian(
        {{"TFTest",
          {it("FTest-Caption", "Modulo di prova"), it("LabelName-Caption", "Nome"),
           it("labelname-hint", "Il nome"), it("ButtonOk-Caption", "Va bene"),
           it("GroupBoxMain-Caption", "Principale"), it("EditCode-Text", "codice"),
           it("ComboBoxKind-Items.Strings(1)", "due"), it("ListBoxItems-Items.Strings(0)", "rosso"),
           it("MemoNotes-Lines.Strings(2)", "terza"), it("GridModels-Columns<1>.Caption", "Descrizione"),
           it("TabSheetGeneral-Caption", "Generale"), it("ActionSave-Caption", "Salva"),
           it("ActionSave-Hint", "Salva il modello"), it("GridEditor-Properties.Items.Strings(1)", "bi"), it("TableDetails-Columns<1>.Caption", "Peso"),
               it("RichNotes-Lines.Strings(1)", "beta!"), it("RichNotes-Lines.Strings(2)", "none")}}});
    TFTest f;
    // TranslateComponent returns true here because the form's own class TFTest has a resource in
    // the loaded file.
    ASSERT_TRUE(TranslateComponent(&f));
    EXPECT_EQ(f.windowTitle(), "Modulo di prova");
    EXPECT_EQ(f.LabelName->text(), "Nome");
    EXPECT_EQ(f.LabelName->toolTip(), "Il nome");  // names and properties ignore ASCII case
    EXPECT_EQ(f.ButtonOk->text(), "Va bene");
    EXPECT_EQ(f.GroupBoxMain->title(), "Principale");
    EXPECT_EQ(f.EditCode->text(), "codice");
    EXPECT_EQ(f.ComboBoxKind->itemText(1), "due");
    EXPECT_EQ(f.ComboBoxKind->itemData(1).toInt(), 22);  // the item keeps its data
    EXPECT_EQ(f.ListBoxItems->item(0)->text(), "rosso");
    EXPECT_EQ(f.MemoNotes->toPlainText(), "first\nsecond\nterza");
    EXPECT_EQ(f.GridModels->headerItem()->text(1), "Descrizione");
    EXPECT_EQ(f.PageControl->tabText(0), "Generale");
    // The Caption entry went to the tab, so the page widget's own title stays empty.
    EXPECT_EQ(f.TabSheetGeneral->windowTitle(), "");
    EXPECT_EQ(f.ActionSave->text(), "Salva");
    EXPECT_EQ(f.ActionSave->toolTip(), "Salva il modello");
    // The key's "Properties" differs in case from the child's object name "properties", yet item 1
    // still changes.
    EXPECT_EQ(f.GridEditor->findChild<QComboBox *>()->itemText(1), "bi");
    EXPECT_EQ(f.TableDetails->horizontalHeaderItem(1) ? f.TableDetails->horizontalHeaderItem(1)->text() : "",
              "Peso");
    EXPECT_EQ(f.RichNotes->toPlainText(), "alpha\nbeta!\n");  // a final line break starts no line
}

TEST_F(Translation, OwnClassWithoutResourceLeavesTheFormUntouched)
{
    italian({{"TFBase", {it("LabelName-Caption", "Nome")}}});
    TFTest f;
    // Only TFBase has a resource, not TFTest itself. Nothing is applied, not even the ancestor's
    // entries, and the call reports false.
    EXPECT_FALSE(TranslateComponent(&f));
    EXPECT_EQ(f.LabelName->text(), "Name");

    LoadLanguage(QString(), 0);
    EXPECT_FALSE(TranslateComponent(&f));  // no language at all
}

TEST_F(Translation, AncestorsFirstAndTheEarlierListedEntryWins)
{
    italian({{"TFBase", {it("LabelName-Caption", "dalla base"), it("ButtonOk-Caption", "Bene")}},
             {"TFTest", {it("LabelName-Caption", "prima"), it("LabelName-Caption", "seconda")}}});
    TFTest f;
    ASSERT_TRUE(TranslateComponent(&f));
    EXPECT_EQ(f.LabelName->text(), "prima");
    EXPECT_EQ(f.ButtonOk->text(), "Bene");

    // A TProps built from the current language and the form exposes the raw entry list that
    // TranslateComponent would apply.
    TProps props(currentLanguage(), &f);
    ASSERT_TRUE(props.LoadClassChain(lcClassChain(&f)));
    QStringList order;
    for (const TProp &p : props.Entries())
        order << p.Text;
    EXPECT_EQ(order, (QStringList{"Bene", "dalla base", "seconda", "prima"}));
}

TEST_F(Translation, PathRules)
{
    using Check = std::function<bool(TFTest &)>;
    // Each case is a key given the text "T", a check of where "T" should land, and whether one
    // debug-log line is expected.
    struct Case
    {
        const char *key;
        Check check;
        bool logged;  // a bad index is skipped with a debug-log line
    };
    const QStringList lines{"one", "two", "three"};
    // The returned checker compares every item text of ComboBoxKind against want, in order.
    auto comboIs = [](QStringList want) {
        return [want](TFTest &f) {
            QStringList got;
            for (int i = 0; i < f.ComboBoxKind->count(); ++i)
                got << f.ComboBoxKind->itemText(i);
            return got == want;
        };
    };
    // The returned checker compares both header texts of GridModels.
    auto headerIs = [](QString a, QString b) {
        return [a, b](TFTest &f) {
            return f.GridModels->headerItem()->text(0) == a && f.GridModels->headerItem()->text(1) == b;
        };
    };
    // Worked outcomes: "Items(1).X" replaces item 1 because the index on the list decides.
    // "Caption(7)" still sets the caption. "Caption.Font" and a bare "LabelName" change nothing.
    // "Caption-ignored" sets the caption, since text after a second dash is dropped.
    const Case cases[] = {
        {"ComboBoxKind-Items(3)", comboIs(lines), false},  // a list alone: nothing
        {"ComboBoxKind-Items", comboIs(lines), false},
        {"ComboBoxKind-Items(1).X", comboIs({"one", "T", "three"}), false},  // stops at the list's line 1
        {"ComboBoxKind-Items.Strings(2)", comboIs({"one", "two", "T"}), false},
        {"ComboBoxKind-Items.Strings($1)", comboIs({"one", "T", "three"}), false},
        {"ComboBoxKind-Items.Count(0)", comboIs({"T", "two", "three"}), false},  // any name after the list
        {"ComboBoxKind-Items.Strings(3)", comboIs(lines), true},
        {"ComboBoxKind-Items.Strings(-1)", comboIs(lines), true},
        {"ComboBoxKind-Items.Strings(x)", comboIs(lines), true},
        {"ComboBoxKind-Items.Strings(1 2)", comboIs(lines), true},
        {"ComboBoxKind-Items<1>.Caption", comboIs(lines), false},  // a list is no collection
        {"MemoNotes-Lines.Strings(5)",
         [](TFTest &f) { return f.MemoNotes->toPlainText() == "first\nsecond\nthird"; }, true},
        {"GridModels-Columns<0>.Caption", headerIs("T", "Description"), false},
        {"GridModels-Columns<9>.Caption", headerIs("Model", "Description"), true},
        {"GridModels-Columns<-1>.Caption", headerIs("Model", "Description"), true},
        {"GridModels-Columns<one>.Caption", headerIs("Model", "Description"), true},
        {"GridModels-Columns(0).Caption", headerIs("Model", "Description"),
         false},  // a collection is no list
        {"LabelName-Caption(7)", [](TFTest &f) { return f.LabelName->text() == "T"; }, false},
        {"LabelName-Caption.Font", [](TFTest &f) { return f.LabelName->text() == "Name"; }, false},
        {"LabelName-NoSuchProperty", [](TFTest &f) { return f.LabelName->text() == "Name"; }, false},
        {"NoSuchComponent-Caption", [](TFTest &f) { return f.windowTitle() == "Test form"; }, false},
        {"LabelName", [](TFTest &f) { return f.LabelName->text() == "Name"; }, false},
        {"LabelName-Caption-ignored", [](TFTest &f) { return f.LabelName->text() == "T"; }, false},
    };
    // Each case writes its own file and builds a new form, so one case's text never affects the
    // next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key);
        // The bad entry is listed last, so it is applied first; the good one still follows.
        italian({{"TFTest", {it("ButtonOk-Caption", "after"), it(c.key, "T")}}});
        TFTest f;
        // The capture is installed after the form is built. Only lines written during
        // TranslateComponent are counted.
        LogCapture log;
        ASSERT_TRUE(TranslateComponent(&f));
        EXPECT_TRUE(c.check(f));
        EXPECT_EQ(f.ButtonOk->text(), "after");
        // On failure, the captured lines are printed joined by '|'.
        EXPECT_EQ(log.lines.size(), c.logged ? 1 : 0) << log.lines.join('|').toStdString();
    }
}

TEST_F(Translation, ClassEntriesReadPairLanguagePlusOneWhateverTheHeaderFlag)
{
    for (quint32 flags : {0u, 1u}) {
        SCOPED_TRACE(flags);
        PeWriter pe;
        pe.add("LCHEADER", lcHeader({1040, 1033}, flags));
        pe.add("1000",
               lcStrings({QStringLiteral("col 0"), QStringLiteral("col 1"), QStringLiteral("col 2")}));
        pe.add("TFTEST",
               lcClass("TFTest", {{"LabelName-Caption", {QStringLiteral("Nome"), QStringLiteral("Name!")}}}));
        ASSERT_EQ(LoadLanguage(writeFile(freshDir() + "/qzl.lcf", pe.build()), 1040), 1);
        EXPECT_EQ(resStr(1000), flags ? "col 1" : "col 0");
        TFTest f;
        ASSERT_TRUE(TranslateComponent(&f));
        EXPECT_EQ(f.LabelName->text(), "Nome");
    }
}

// Counter1 already holds "same", so its setter is never called. Fixed has no setter, and its entry
// is passed over without error. Counter2 differs and is written once.
TEST_F(Translation, OnlyADifferingTextIsAssignedAndReadOnlyPropertiesAreSkipped)
{
    italian({{"TFTest",
              {it("Counter1-Value", "same"), it("Counter2-Value", "other"), it("Counter1-Fixed", "new")}}});
    TFTest f;
    ASSERT_TRUE(TranslateComponent(&f));
    EXPECT_EQ(f.Counter1->assignments, 0);
    EXPECT_EQ(f.Counter1->value, "same");
    EXPECT_EQ(f.Counter2->assignments, 1);
    // The second pass finds Counter2 already equal to "other", so the count stays at 1.
    ASSERT_TRUE(TranslateComponent(&f));  // idempotent
    EXPECT_EQ(f.Counter2->assignments, 1);
}

TEST_F(Translation, EntriesWithoutTextForTheLanguageKeepThePreviousText)
{
    // LabelName has no Italian text, only English. ButtonOk has an empty Italian text and "Okay"
    // in English. English is applied first, then Italian.
    const QString path = languageFile({{"TFTest",
                                        {{"LabelName-Caption", {std::nullopt, QStringLiteral("Name (en)")}},
                                         {"ButtonOk-Caption", {QString(), QStringLiteral("Okay")}}}}});
    TFTest f;
    ASSERT_EQ(LoadLanguage(path, 1033), 1);
    ASSERT_TRUE(TranslateComponent(&f));
    EXPECT_EQ(f.LabelName->text(), "Name (en)");
    ASSERT_EQ(LoadLanguage(path, 1040), 1);
    ASSERT_TRUE(TranslateComponent(&f));
    EXPECT_EQ(f.LabelName->text(), "Name (en)");  // Italian has no text: the English one stays
    EXPECT_EQ(f.ButtonOk->text(), "");            // an empty translation is a text
}

TEST_F(Translation, FramesAreTranslatedByTheirOwnClassResource)
{
    // The TFTest resource carries a LabelInner entry, but the label belongs to the frame, so the
    // form's pass leaves it alone. The TFrameX resource, by contrast, handles both the frame's
    // caption and its label.
    italian({{"TFTest", {it("LabelInner-Caption", "dal modulo"), it("FrameX1-Hint", "cornice")}},
             {"TFrameX", {it("LabelInner-Caption", "interno"), it("FrameX1-Caption", "titolo")}},
             {"TFMain", {it("FMain-Caption", "Principale")}}});
    QMainWindow main;
    main.setObjectName(QStringLiteral("FMain"));
    main.setWindowTitle(QStringLiteral("Main"));
    lcDeclareClass(&main, QStringLiteral("TFMain"));
    auto *form = new TFTest(&main);
    auto *frame = new TFrameX(form->GroupBoxMain);

    ASSERT_TRUE(TranslateComponent(form));
    // FrameX1-Hint comes from TFTest's resource and sets the frame's tool tip.
    EXPECT_EQ(frame->toolTip(), "cornice");         // the frame itself is owned by the form
    EXPECT_EQ(frame->LabelInner->text(), "inner");  // its label is owned by the frame
    EXPECT_EQ(lcOwnedComponents(form).contains(frame->LabelInner), false);

    // Forms owned by the main window are translated, including the frame, through its own TFrameX
    // class. That is where LabelInner gets "interno" and the frame's window title gets "titolo".
    TranslateOwnedForms(&main);
    EXPECT_EQ(main.windowTitle(), "Main");  // the owner itself is not translated
    EXPECT_EQ(frame->LabelInner->text(), "interno");
    EXPECT_EQ(frame->windowTitle(), "titolo");
}

TEST_F(Translation, DamagedClassResourcesNeverGiveAWrongText)
{
    // Three well-formed entries serve as the reference. Every damaged resource must yield only
    // entries matching one of these exactly.
    const std::vector<LcClassEntry> entries = {it("LabelName-Caption", "Nome"),
                                               it("ButtonOk-Caption", "Bene"), it("EditCode-Text", "codice")};
    const QByteArray good = lcClass("TFTest", entries);
    // The lambda builds a file holding only the header and this class resource, and loads it for
    // Italian. It returns the parsed entries, with no form attached.
    auto loaded = [](const QByteArray &resource) {
        PeWriter pe;
        pe.add("LCHEADER", lcHeader({1040, 1033}));
        pe.add("TFTEST", resource);
        EXPECT_EQ(LoadLanguage(writeFile(freshDir() + "/qzl.lcf", pe.build()), 1040), 1);
        TProps props(currentLanguage(), nullptr);
        props.LoadClassChain({QStringLiteral("TFTest")});
        return props.Entries();
    };
    // An entry counts as known only when its "name-path" key, Italian text and Present flag all
    // match a reference entry.
    auto allKnown = [&](const QList<TProp> &got) {
        for (const TProp &p : got) {
            const QByteArray key = (p.ComponentName + '-' + p.PropertyPath).toLatin1();
            bool known = false;
            for (const LcClassEntry &e : entries)
                known = known || (e.key == key && e.texts[0] == p.Text && p.Present);
            if (!known)
                return false;
        }
        return true;
    };
    // Cut at every length: entries are whole or absent.
    for (qsizetype len = 0; len <= good.size(); ++len) {
        // A truncated resource may drop trailing entries, but any entry it returns must be intact.
        const QList<TProp> got = loaded(good.left(len));
        EXPECT_TRUE(allKnown(got)) << len;
        // Only the uncut resource is required to yield all three entries.
        if (len == good.size()) {
            EXPECT_EQ(got.size(), 3);
        }
    }
    // Every 32-bit field of the resource set to values that point anywhere.
    for (qsizetype at = 0; at + 4 <= good.size(); at += 4) {
        // The result is discarded. What is checked is that loading each corrupted copy still
        // succeeds (inside loaded) and does not crash.
        for (qint32 v : {-1, 0x7FFFFFFF, qint32(0x80000000), 0x40000000, qint32(good.size())}) {
            QByteArray bad = good;
            putI32(bad, at, v);
            (void)loaded(bad);
        }
    }
    // One entry's offset outside the resource: that entry alone is skipped.
    QByteArray oneOut = good;
    // A large offset sent into the table must make only that one entry unreadable. The other two
    // must still come back unchanged.
    putI32(oneOut, 4 + 6 + 4 + 8, 0x10000);  // second entry of the table
    const QList<TProp> got = loaded(oneOut);
    ASSERT_EQ(got.size(), 2);
    EXPECT_TRUE(allKnown(got));
}

// ---- The language frame ----

TEST_F(Translation, LanguageFrameLoadsAndRetranslatesWhatTheMainFormOwns)
{
    // A frame built with no language loaded shows its built-in English label, and its combo is not
    // editable.
    TFrameLanguage fresh;
    EXPECT_EQ(fresh.LabelLanguageSelection->text(), "Language Selection");
    EXPECT_FALSE(fresh.ComboBoxLanguage->isEditable());

    // The file goes to the data path, because the frame loads from there rather than from a path
    // it is given.
    languageFile({{"TFMain", {it("FMain-Caption", "Principale")}},
                  {"TFTest", {it("FTest-Caption", "Modulo")}},
                  {"TFrameLanguage", {it("LabelLanguageSelection-Caption", "Lingua")}}},
                 dataPath(QStringLiteral("qzl.lcf")));
    QMainWindow main;
    main.setObjectName(QStringLiteral("FMain"));
    main.setWindowTitle(QStringLiteral("Main"));
    lcDeclareClass(&main, QStringLiteral("TFMain"));
    // Registering the main window tells the frame which window's owned forms to retranslate after
    // a language change.
    setLanguageMainForm(&main);
    auto *form = new TFTest(&main);
    auto *frame = new TFrameLanguage(form);
    {
        // The first addItem would make index 0 current. Blocking signals stops that from loading a
        // language before the test selects one.
        const QSignalBlocker block(frame->ComboBoxLanguage);
        frame->ComboBoxLanguage->addItem(QStringLiteral("English"), 1033);
        frame->ComboBoxLanguage->addItem(QStringLiteral("Italiano"), 1040);
    }
    // Selecting Italiano loads language 1040. It is the first language in the header, so its index
    // is 0. The owned form and the frame are retranslated, the main window is not, and no override
    // cursor remains afterwards.
    frame->ComboBoxLanguage->setCurrentIndex(1);
    ASSERT_TRUE(currentLanguage());
    EXPECT_EQ(currentLanguage()->LanguageIndex(), 0);
    EXPECT_EQ(form->windowTitle(), "Modulo");
    EXPECT_EQ(frame->LabelLanguageSelection->text(), "Lingua");
    EXPECT_EQ(main.windowTitle(), "Main");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

    // A language the file does not list: no language, forms keep their texts, cursor restored.
    frame->ComboBoxLanguage->addItem(QStringLiteral("Deutsch"), 1031);
    // Language 1031 is not in the file's header, so loading fails and no language is active. Texts
    // already translated stay as they are.
    frame->ComboBoxLanguage->setCurrentIndex(2);
    EXPECT_FALSE(currentLanguage());
    EXPECT_EQ(form->windowTitle(), "Modulo");
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    setLanguageMainForm(nullptr);
}

TEST_F(Translation, LanguageFrameRestoresTheCursorWhenTranslationFails)
{
    // The only entry calls the Counter setter that throws.
    languageFile({{"TFTest", {it("Counter1-Boom", "x")}}}, dataPath(QStringLiteral("qzl.lcf")));
    QMainWindow main;
    setLanguageMainForm(&main);
    new TFTest(&main);
    TFrameLanguage frame;
    QStringList errors;
    // The exception is routed to a collecting handler, so the test can see the message instead of
    // the default handling.
    const ExceptionHandler old = setExceptionHandler([&](const QString &m) { errors << m; });
    // This first item changes the current index from -1 to 0. That loads Italian and retranslates
    // the main window's form, so the setter throws.
    frame.ComboBoxLanguage->addItem(QStringLiteral("Italiano"), 1040);  // the first item is a change
    setExceptionHandler(old);
    EXPECT_EQ(errors, QStringList{"setter failed"});
    // Even after the failed translation, the busy cursor has been removed.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    setLanguageMainForm(nullptr);
}

// ---- Qt's standard texts ----

TEST_F(Translation, QtStandardTextsFollowTheActiveLanguage)
{
    // The lambda reads the texts Qt gives to standard dialog buttons, which follow the installed
    // translation.
    auto okCancel = [] {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Save);
        return QStringList{box.button(QDialogButtonBox::Ok)->text(),
                           box.button(QDialogButtonBox::Cancel)->text(),
                           box.button(QDialogButtonBox::Save)->text()};
    };
    // The non-native dialog builds Qt's own widgets, including the "lookInLabel" label read here.
    auto lookIn = [] {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        QLabel *label = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        return label ? label->text() : QStringLiteral("(none)");
    };
    EXPECT_EQ(okCancel(), (QStringList{"OK", "Cancel", "Save"}));
    EXPECT_EQ(lookIn(), "Look in:");

    // A file with no class resources still carries the numbered strings that replace Qt's OK,
    // Cancel and "Look in:" texts.
    italian({});
    EXPECT_EQ(okCancel(), (QStringList{"Va bene", "Annulla", "Save"}));  // no Italian "Save" in the file
    EXPECT_EQ(lookIn(), "Cerca in:");

    LoadLanguage(QString(), 0);
    EXPECT_EQ(okCancel(), (QStringList{"OK", "Cancel", "Save"}));
    // After unloading, resource 3000 falls back to its built-in text.
    EXPECT_EQ(builtinResStr(3000), "OK");
    // Every registered string id must lie within one of these two ranges.
    for (int id : registeredResStringIds())
        EXPECT_TRUE((id >= 1000 && id <= 1099) || (id >= 3000 && id <= 3499)) << id;
}

#include "TranslationTest.moc"
