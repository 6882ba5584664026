/*
 * Moves a notebook wizard between pages and keeps its headers and Back/Next/Exit buttons in step;
 * a page counts as skipped while its help context is negative. A click reaches ButtonAction, which
 * picks a target with NextPageIndex or PriorPageIndex and passes it to SetPageIndex. SetPageIndex
 * runs the exiting handler, activates the page, refreshes the headers through the base logic and
 * then runs the entering handler.
 */
#include "foundation/veWizardsCore.h"

#include "foundation/ComponentStrings.h"
#include "base/ResStr.h"

#include <algorithm>

int TvewzWizardsLogic::GetPageIndex()
{
    // Until the wizard is loaded the cache stays -1, so that entering the first page always runs
    // its events even when headers were refreshed (and the index read) while the form was built.
    const int index = ActivePageIndex();
    if (FLoaded)
        FPageIndex = index;
    return index;
}

void TvewzWizardsLogic::SetPageIndex(int Value)
{
    const int count = PageCount();
    if (Value == FPageIndex || Value < 0 || Value >= count)
        return;
    // FPageIndex is still -1 before the first move, so entering page 0 counts as forward.
    const TvewzWizardDirection direction = FPageIndex >= Value ? wdBackward : wdForward;
    bool allowMove = true;
    int destPage = Value;
    // The handler may veto the move through allowMove or redirect it through destPage; the
    // redirected page is range-checked even when the move is vetoed.
    if (zOnExitingPage)
        zOnExitingPage(SenderObject(), FPageIndex, direction, allowMove, destPage);
    if (destPage < 0 || destPage >= count)
        throw EzrlError(QStringLiteral("TvewzWizards"), QStringLiteral("iDestPage fuori dal range!"));
    if (!allowMove)
        return;
    FPageIndex = destPage;
    ActivatePage(destPage);
    FLastPage = count == destPage + 1;
    TvewzBaseWizardsLogic *base = BaseLogic();
    base->UpdateHeaders();
    // Back is disabled only on the first page of a wizard with two or more pages; on a single page
    // it stays enabled.
    base->EnableButton(!(destPage == 0 && count >= 2), wbIndietro);
    base->EnableButton(!FLastPage, wbAvanti);
    if (zOnEnteringPage)
        zOnEnteringPage(SenderObject(), destPage, direction);
}

int TvewzWizardsLogic::NextPageIndex()
{
    const int count = PageCount();
    int i = GetPageIndex() + 1;
    // The last page is never skipped, as the loop stops at count - 1. E.g. with 5 pages, from page
    // 1 with pages 2 and 3 skipped, i runs 2, 3, 4. With two pages or fewer nothing is skipped.
    if (count > 2)
        while (i < count - 1 && IsPageSkipped(i))
            ++i;
    return std::min(i, count - 1);
}

int TvewzWizardsLogic::PriorPageIndex()
{
    const int count = PageCount();
    int i = GetPageIndex() - 1;
    if (count > 2)
        while (i > 0 && IsPageSkipped(i))
            --i;
    return std::max(i, 0);
}

bool TvewzWizardsLogic::IsPageSkipped(int Index)
{
    const int count = PageCount();
    if (count == 0 || Index < 0 || Index >= count || !HasPageControl(Index))
        return false;
    // A negative help context, kSkippedZero included, marks the page as skipped.
    return PageHelpContext(Index) < 0;
}

void TvewzWizardsLogic::SetPageSkipped(int Index, bool Skip)
{
    const int count = PageCount();
    // Only inner pages of a wizard with at least three pages can be skipped, so the first and last
    // pages stay reachable.
    if (count < 3 || Index <= 0 || Index >= count - 1 || !HasPageControl(Index))
        return;
    const int hc = PageHelpContext(Index);
    int value = hc;
    // The sign flips and the magnitude is kept: 5 becomes -5 and back to 5, while 0, which has no
    // negative, becomes kSkippedZero and back to 0.
    if (Skip) {
        if (hc == 0)
            value = kSkippedZero;
        else if (hc > 0)
            value = -hc;
    } else {
        if (hc == kSkippedZero)
            value = 0;
        else if (hc < 0)
            value = -hc;
    }
    if (value != hc)
        SetPageHelpContext(Index, value);
}

void TvewzWizardsLogic::Loaded()
{
    FLoaded = true;
    SetPageIndex(0);
}

TvewzBaseWizardsLogic::TvewzBaseWizardsLogic(TvewzWizardsLogic *wizard, QObject *owner)
    : TvabsBase(owner), FWizard(wizard)
{}

void TvewzBaseWizardsLogic::SetTitoliCaption(const QStringList &lines)
{
    FTitoliCaption = lines;
    UpdateHeaders();
}

void TvewzBaseWizardsLogic::SetInfoCaption(const QStringList &lines)
{
    FInfoCaption = lines;
    UpdateHeaders();
}

void TvewzBaseWizardsLogic::UpdateHeaders()
{
    // Reading the index through GetPageIndex also refreshes the wizard's cache once it is loaded.
    const int index = FWizard->GetPageIndex();
    const QString title = index >= 0 && index < FTitoliCaption.size() ? FTitoliCaption[index] : QString();
    const QString info = index >= 0 && index < FInfoCaption.size() ? FInfoCaption[index] : QString();
    if (FWizard->zOnUpdateHeaders)
        FWizard->zOnUpdateHeaders(this, title, info, index);
    ShowTitle(title);
    ShowInfo(info);
    ShowCounter(QStringLiteral("%1/%2").arg(index + 1).arg(FWizard->PageCount()));
}

void TvewzBaseWizardsLogic::EnableButton(bool Enabled, TvewzWizardButton which)
{
    if (HasButton(which))
        SetButtonEnabled(which, Enabled);
}

void TvewzBaseWizardsLogic::AttachButton(TvewzWizardButton which, TNotifyEvent ownHandler)
{
    if (HasButton(which)) {
        FKept[which] = std::move(ownHandler);
        // Indexed by the button's enum value, so the order must follow TvewzWizardButton.
        static const int captions[] = {qzl::kStrWizardIndietro, qzl::kStrWizardAvanti, qzl::kStrWizardEsci};
        SetButtonCaption(which, qzl::resStr(captions[which]));
    } else {
        FKept[which] = nullptr;
    }
    // A single-page wizard counts as being on its last page, so Next and Exit start disabled.
    FWizard->FLastPage = FWizard->FLastPage || FWizard->PageCount() == 1;
    EnableButton(false, wbIndietro);
    EnableButton(!FWizard->FLastPage, wbAvanti);
    EnableButton(!FWizard->FLastPage, wbEsci);
}

void TvewzBaseWizardsLogic::ButtonAction(QObject *Sender, TvewzWizardButton which)
{
    const int count = FWizard->PageCount();
    switch (which) {
    case wbIndietro: {
        const int current = FWizard->GetPageIndex();
        // On the first page of a multi-page wizard, Back only disables itself, and the button's
        // own handler still runs.
        if (current != 0 || count == 1) {
            FWizard->SetPageIndex(FWizard->PriorPageIndex());
            const int now = FWizard->GetPageIndex();
            if (now == current)
                return;  // refused, or nowhere to go: the button's own handler is not run
            EnableButton(true, wbAvanti);
            if (now == 0 && count >= 2)
                EnableButton(false, wbIndietro);
        } else {
            EnableButton(false, wbIndietro);
        }
        break;
    }
    case wbAvanti:
        if (!FWizard->FLastPage) {
            const int current = FWizard->GetPageIndex();
            FWizard->SetPageIndex(FWizard->NextPageIndex());
            if (FWizard->GetPageIndex() == current)
                return;
            EnableButton(true, wbIndietro);
            EnableButton(!FWizard->FLastPage, wbAvanti);
        }
        break;
    case wbEsci:
        if (FWizard->zOnEsciClick)
            FWizard->zOnEsciClick(Sender);
        // The exit handler runs before the owner is closed, and the button's own handler runs
        // after both.
        FWizard->CloseOwner();
        break;
    }
    // On the last page Next moves nothing and only this handler runs: that is how the
    // catalogue wizards finish.
    if (FKept[which])
        FKept[which](Sender);
}
