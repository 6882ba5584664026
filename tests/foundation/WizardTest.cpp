// The notebook wizard: page moves with skips and refusals, headers, button states and captions,
// the kept click handlers, Exit and the range error.
#include "foundation/ComponentStrings.h"
#include "base/Guard.h"
#include "foundation/widgets/veWizards.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// A page container of plain numbers, where a page may lack its control.
class FakeWizard : public TvewzWizardsLogic
{
public:
    struct Base : TvewzBaseWizardsLogic
    {
        using TvewzBaseWizardsLogic::TvewzBaseWizardsLogic;
        bool HasButton(TvewzWizardButton) const override { return false; }
        void SetButtonEnabled(TvewzWizardButton, bool) override {}
        void SetButtonCaption(TvewzWizardButton, const QString &) override {}
        void ShowTitle(const QString &) override {}
        void ShowInfo(const QString &) override {}
        void ShowCounter(const QString &) override {}
    } base{this, nullptr};
    std::vector<int> help;
    std::vector<bool> control;
    int active = 0;
    QObject sender;

    explicit FakeWizard(int pages) : help(size_t(pages), 0), control(size_t(pages), true) {}
    TvewzBaseWizardsLogic *BaseLogic() override { return &base; }
    int PageCount() const override { return int(help.size()); }
    int ActivePageIndex() const override { return help.empty() ? -1 : active; }
    void ActivatePage(int index) override { active = index; }
    bool HasPageControl(int index) const override { return control[size_t(index)]; }
    int PageHelpContext(int index) const override { return help[size_t(index)]; }
    void SetPageHelpContext(int index, int value) override { help[size_t(index)] = value; }
    QObject *SenderObject() override { return &sender; }
    void CloseOwner() override {}
};

struct WizardForm
{
    QDialog form;
    TvewzWizards *wizard;
    QPushButton *back, *next, *exit;
    QLabel *title, *info, *page;
    QStringList log;
    WizardForm(int pages)
    {
        auto *layout = new QVBoxLayout(&form);
        wizard = new TvewzWizards(&form);
        for (int i = 0; i < pages; ++i)
            wizard->AddPage(new QWidget, QStringLiteral("Page%1").arg(i));
        back = new QPushButton(&form);
        next = new QPushButton(&form);
        exit = new QPushButton(&form);
        title = new QLabel(&form);
        info = new QLabel(&form);
        page = new QLabel(&form);
        for (QWidget *w :
             {static_cast<QWidget *>(wizard), static_cast<QWidget *>(back), static_cast<QWidget *>(next)})
            layout->addWidget(w);
        TvewzBaseWizards *b = wizard->aBase();
        b->SetbtIndietro(back, [this](QObject *) { log << "own back"; });
        b->SetbtAvanti(next, [this](QObject *s) { log << (s == next ? "own next" : "own next?"); });
        b->SetbtEsci(exit);
        b->SetlbTitolo(title);
        b->SetlbInfo(info);
        b->SetlbPagina(page);
        wizard->zOnEnteringPage = [this](QObject *, int p, TvewzWizardDirection d) {
            log << QStringLiteral("enter %1 %2").arg(p).arg(d == wdForward ? "fwd" : "back");
        };
    }
};

}  // namespace

TEST(Wizard, NavigationWithSkipsAndMarks)
{
    FakeWizard w(4);
    w.Loaded();
    EXPECT_EQ(w.GetPageIndex(), 0);
    w.SetPageSkipped(1, true);
    w.SetPageSkipped(2, true);
    EXPECT_EQ(w.help,
              (std::vector<int>{0, TvewzWizardsLogic::kSkippedZero, TvewzWizardsLogic::kSkippedZero, 0}));
    EXPECT_EQ(w.NextPageIndex(), 3);
    w.SetPageIndex(3);
    EXPECT_TRUE(w.LastPage());
    EXPECT_EQ(w.PriorPageIndex(), 0);
    // first and last pages are never marked; positive marks are negated and back
    w.SetPageSkipped(0, true);
    w.SetPageSkipped(3, true);
    w.help[1] = 7;
    w.SetPageSkipped(1, true);
    EXPECT_EQ(w.help, (std::vector<int>{0, -7, TvewzWizardsLogic::kSkippedZero, 0}));
    w.SetPageSkipped(1, false);
    w.SetPageSkipped(2, false);
    EXPECT_EQ(w.help, (std::vector<int>{0, 7, 0, 0}));
    // a page without its control is never skipped
    w.help[2] = -1;
    w.control[2] = false;
    EXPECT_FALSE(w.IsPageSkipped(2));
    EXPECT_FALSE(w.IsPageSkipped(4));

    // with two pages marks are neither set nor followed, but existing ones are reported
    FakeWizard two(2);
    two.Loaded();
    two.SetPageSkipped(1, true);
    EXPECT_EQ(two.help[1], 0);
    two.help[1] = -3;
    EXPECT_TRUE(two.IsPageSkipped(1));
    EXPECT_EQ(two.NextPageIndex(), 1);
    FakeWizard none(0);
    EXPECT_FALSE(none.IsPageSkipped(0));
}

TEST(Wizard, ButtonsHeadersAndKeptHandlers)
{
    qzl::registerComponentStrings();
    WizardForm f(4);
    EXPECT_EQ(f.back->text(), "<< &Indietro");
    EXPECT_EQ(f.next->text(), "&Avanti >>");
    EXPECT_EQ(f.exit->text(), "&Esci");
    TnabsBase *headerSender = nullptr;
    f.wizard->zOnUpdateHeaders = [&](TnabsBase *s, QString, QString, int) { headerSender = s; };
    f.wizard->aBase()->SetTitoliCaption({"Uno", "Due"});
    f.wizard->aBase()->SetInfoCaption({"i1"});
    f.wizard->Loaded();
    EXPECT_EQ(headerSender, f.wizard->aBase());
    EXPECT_EQ(f.log, QStringList({"enter 0 fwd"}));
    EXPECT_EQ(f.title->text(), "Uno");
    EXPECT_EQ(f.page->text(), "1/4");
    EXPECT_FALSE(f.back->isEnabled());
    EXPECT_TRUE(f.next->isEnabled());

    f.log.clear();
    f.next->click();
    f.next->click();
    EXPECT_EQ(f.wizard->currentWidget()->objectName(), "Page2");
    EXPECT_EQ(f.title->text(), "");  // only two titles
    EXPECT_EQ(f.info->text(), "");
    EXPECT_EQ(f.page->text(), "3/4");
    f.next->click();
    EXPECT_FALSE(f.next->isEnabled());  // disabled on entering the last page
    EXPECT_TRUE(f.back->isEnabled());
    // on the last page Next moves nothing and only runs the button's own handler
    f.next->setEnabled(true);
    f.next->click();
    EXPECT_EQ(f.log, QStringList({"enter 1 fwd", "own next", "enter 2 fwd", "own next", "enter 3 fwd",
                                  "own next", "own next"}));
    EXPECT_EQ(f.wizard->PageIndex(), 3);

    // a refused move keeps the page and does not reach the button's own handler
    f.log.clear();
    f.wizard->zOnExitingPage = [](QObject *, int, TvewzWizardDirection, bool &allow, int &) {
        allow = false;
    };
    f.back->click();
    EXPECT_EQ(f.wizard->PageIndex(), 3);
    EXPECT_TRUE(f.log.isEmpty());

    // a redirection outside the pages raises the range error, even when the move was refused
    QString error;
    auto old = qzl::setExceptionHandler([&](const QString &m) { error = m; });
    f.wizard->zOnExitingPage = [](QObject *, int, TvewzWizardDirection, bool &allow, int &dest) {
        allow = false;
        dest = 4;
    };
    f.back->click();
    EXPECT_EQ(error, "iDestPage fuori dal range!");
    try {
        f.wizard->SetPageIndex(1);
        ADD_FAILURE() << "no error";
    } catch (const EzrlError &e) {
        EXPECT_EQ(e.Origin(), "TvewzWizards");
    }
    qzl::setExceptionHandler(old);

    // a redirection elsewhere is followed; the direction is the requested one
    f.log.clear();
    f.wizard->zOnExitingPage = [](QObject *, int, TvewzWizardDirection, bool &, int &dest) { dest = 0; };
    f.back->click();
    EXPECT_EQ(f.wizard->PageIndex(), 0);
    EXPECT_EQ(f.log, QStringList({"enter 0 back", "own back"}));
    EXPECT_FALSE(f.back->isEnabled());
}

TEST(Wizard, ExitFiresItsEventAndClosesTheForm)
{
    qzl::registerComponentStrings();
    WizardForm f(3);
    f.form.show();
    f.wizard->Loaded();
    QObject *sender = nullptr;
    f.wizard->zOnEsciClick = [&](QObject *s) { sender = s; };
    f.exit->click();
    EXPECT_EQ(sender, f.exit);
    EXPECT_FALSE(f.form.isVisible());

    // a single page: attaching disables all three; entering the page enables Back only, whose
    // click then has nowhere to go
    WizardForm one(1);
    EXPECT_FALSE(one.back->isEnabled());
    EXPECT_FALSE(one.next->isEnabled());
    EXPECT_FALSE(one.exit->isEnabled());
    one.wizard->Loaded();
    EXPECT_TRUE(one.back->isEnabled());
    EXPECT_FALSE(one.next->isEnabled());
    one.log.clear();
    one.back->click();
    EXPECT_TRUE(one.log.isEmpty());
    // a removed label is forgotten
    delete one.page;
    one.wizard->aBase()->UpdateHeaders();
    EXPECT_EQ(one.wizard->aBase()->lbPagina(), nullptr);
}
