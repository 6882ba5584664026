#pragma once
// The logic of the notebook wizard, apart from any widget: page moves with skipped pages, the
// headers and the Back/Next/Exit buttons. TvewzWizards (foundation/widgets/veWizards.h) binds it
// to a QStackedWidget and real buttons and labels.
#include "foundation/vaBase.h"

#include <QObject>
#include <QStringList>

#include <functional>

enum TvewzWizardDirection { wdForward, wdBackward };
enum TvewzWizardButton { wbIndietro, wbAvanti, wbEsci };

using TNotifyEvent = std::function<void(QObject *Sender)>;
using TvewzExitingPageEvent = std::function<void(
    QObject *Sender, int CurrentPage, TvewzWizardDirection Direction, bool &AllowMove, int &DestPage)>;
using TvewzEnteringPageEvent =
    std::function<void(QObject *Sender, int CurrentPage, TvewzWizardDirection Direction)>;
using TvewzUpdateHeadersEvent =
    std::function<void(TnabsBase *Sender, QString HeaderText, QString InfoText, int CurrentPage)>;

class TvewzBaseWizardsLogic;

// The notebook side: the page container is abstract.
class TvewzWizardsLogic
{
public:
    // The mark stored for a skipped page whose help context was 0 ($80000001).
    static constexpr int kSkippedZero = -2147483647;

    virtual ~TvewzWizardsLogic() = default;

    TNotifyEvent zOnEsciClick;
    TvewzEnteringPageEvent zOnEnteringPage;
    TvewzExitingPageEvent zOnExitingPage;
    TvewzUpdateHeadersEvent zOnUpdateHeaders;

    // The active page's position (also cached).
    int GetPageIndex();
    // Moves to a page through the exiting and entering events; raises EzrlError when a handler
    // redirects outside the pages.
    void SetPageIndex(int Value);
    int NextPageIndex();
    int PriorPageIndex();
    virtual bool IsPageSkipped(int Index);
    virtual void SetPageSkipped(int Index, bool Skip);
    bool LastPage() const { return FLastPage; }
    // Enters the first page; called once the form's widgets exist.
    void Loaded();

    virtual TvewzBaseWizardsLogic *BaseLogic() = 0;

    // The page container.
    virtual int PageCount() const = 0;
    virtual int ActivePageIndex() const = 0;
    virtual void ActivatePage(int index) = 0;
    virtual bool HasPageControl(int index) const = 0;
    virtual int PageHelpContext(int index) const = 0;
    virtual void SetPageHelpContext(int index, int value) = 0;
    // The wizard as the Sender of its events, and closing the form that holds it.
    virtual QObject *SenderObject() = 0;
    virtual void CloseOwner() = 0;

protected:
    int FPageIndex = -1;
    bool FLastPage = false;
    bool FLoaded = false;
    friend class TvewzBaseWizardsLogic;
};

// The settings side: captions, headers and the buttons; the controls are abstract.
class TvewzBaseWizardsLogic : public TvabsBase
{
public:
    TvewzBaseWizardsLogic(TvewzWizardsLogic *wizard, QObject *owner);

    QStringList TitoliCaption() const { return FTitoliCaption; }
    void SetTitoliCaption(const QStringList &lines);
    QStringList InfoCaption() const { return FInfoCaption; }
    void SetInfoCaption(const QStringList &lines);

    // Title, information and counter of the current page.
    void UpdateHeaders();
    void EnableButton(bool Enabled, TvewzWizardButton which);
    // A click of one of the three buttons.
    void ButtonAction(QObject *Sender, TvewzWizardButton which);
    void IndietroClick(QObject *Sender) { ButtonAction(Sender, wbIndietro); }
    void AvantiClick(QObject *Sender) { ButtonAction(Sender, wbAvanti); }
    void EsciClick(QObject *Sender) { ButtonAction(Sender, wbEsci); }

    // The button's own click handler, run after the wizard's action.
    TNotifyEvent KeptHandler(TvewzWizardButton which) const { return FKept[which]; }

    // The controls.
    virtual bool HasButton(TvewzWizardButton which) const = 0;
    virtual void SetButtonEnabled(TvewzWizardButton which, bool enabled) = 0;
    virtual void SetButtonCaption(TvewzWizardButton which, const QString &caption) = 0;
    virtual void ShowTitle(const QString &text) = 0;
    virtual void ShowInfo(const QString &text) = 0;
    virtual void ShowCounter(const QString &text) = 0;

protected:
    // Takes over a newly set button: keeps its own handler, gives it its caption and sets the
    // button states.
    void AttachButton(TvewzWizardButton which, TNotifyEvent ownHandler);

    TvewzWizardsLogic *FWizard;
    QStringList FTitoliCaption;
    QStringList FInfoCaption;
    TNotifyEvent FKept[3];
};
