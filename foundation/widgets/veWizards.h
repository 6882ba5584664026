/*
 * Declares the Qt side of the notebook wizard. TvewzWizards is the stacked widget that the shared
 * wizard logic queries and drives, and TvewzBaseWizards is its base object holding the panels,
 * buttons and labels that the logic updates. Widgets handed to the setters stay owned by their Qt
 * parents; the base only watches them through QPointer.
 */
#pragma once
// veWizards: the notebook wizard. Pages are the widgets of a QStackedWidget, named by their
// objectName; a page's "HelpContext" property (an int) carries the skip mark.
#include "foundation/veWizardsCore.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPointer>
#include <QStackedWidget>

#include <memory>

class QPushButton;
class TvewzWizards;

class TvewzBaseWizards : public TvewzBaseWizardsLogic
{
public:
    explicit TvewzBaseWizards(TvewzWizards *wizard);
    ~TvewzBaseWizards() override;

    // Panels, only remembered.
    QWidget *pnTop() const { return FpnTop; }
    void SetpnTop(QWidget *panel) { FpnTop = panel; }
    QWidget *pnBottom() const { return FpnBottom; }
    void SetpnBottom(QWidget *panel) { FpnBottom = panel; }

    // The buttons: the wizard takes over their clicks; `ownClick` is the button's own handler,
    // run after the wizard's action.
    QAbstractButton *btIndietro() const { return FButtons[wbIndietro]; }
    void SetbtIndietro(QAbstractButton *button, TNotifyEvent ownClick = {})
    {
        SetButton(wbIndietro, button, std::move(ownClick));
    }
    QAbstractButton *btAvanti() const { return FButtons[wbAvanti]; }
    void SetbtAvanti(QAbstractButton *button, TNotifyEvent ownClick = {})
    {
        SetButton(wbAvanti, button, std::move(ownClick));
    }
    QAbstractButton *btEsci() const { return FButtons[wbEsci]; }
    void SetbtEsci(QAbstractButton *button, TNotifyEvent ownClick = {})
    {
        SetButton(wbEsci, button, std::move(ownClick));
    }

    QLabel *lbTitolo() const { return FlbTitolo; }
    void SetlbTitolo(QLabel *label) { FlbTitolo = label; }
    QLabel *lbInfo() const { return FlbInfo; }
    void SetlbInfo(QLabel *label) { FlbInfo = label; }
    QLabel *lbPagina() const { return FlbPagina; }
    void SetlbPagina(QLabel *label) { FlbPagina = label; }

    bool HasButton(TvewzWizardButton which) const override;
    void SetButtonEnabled(TvewzWizardButton which, bool enabled) override;
    void SetButtonCaption(TvewzWizardButton which, const QString &caption) override;
    void ShowTitle(const QString &text) override;
    void ShowInfo(const QString &text) override;
    void ShowCounter(const QString &text) override;

private:
    void SetButton(TvewzWizardButton which, QAbstractButton *button, TNotifyEvent ownClick);
    // Each QPointer becomes null when its widget is deleted, which is how HasButton and the Show
    // methods detect a missing widget.
    QPointer<QWidget> FpnTop, FpnBottom;
    // Indexed by TvewzWizardButton: wbIndietro, wbAvanti and wbEsci.
    QPointer<QAbstractButton> FButtons[3];
    // One click connection per button slot, cut when the slot is refilled and in the destructor.
    QMetaObject::Connection FConnections[3];
    QPointer<QLabel> FlbTitolo, FlbInfo, FlbPagina;
};

class TvewzWizards : public QStackedWidget, public IvabsControl, public TvewzWizardsLogic
{
    Q_OBJECT
public:
    explicit TvewzWizards(QWidget *parent = nullptr);
    ~TvewzWizards() override;

    TvewzBaseWizards *aBase() const { return FaBase.get(); }
    TvabsBase *GetaBase() override { return FaBase.get(); }
    TvewzBaseWizardsLogic *BaseLogic() override { return FaBase.get(); }

    // Asks the wizard logic for the current index and, unlike ActivePageIndex, is not const.
    int PageIndex() { return GetPageIndex(); }
    // Adds a page with its name.
    int AddPage(QWidget *page, const QString &name);

    int PageCount() const override;
    int ActivePageIndex() const override;
    void ActivatePage(int index) override;
    bool HasPageControl(int index) const override;
    int PageHelpContext(int index) const override;
    void SetPageHelpContext(int index, int value) override;
    QObject *SenderObject() override { return this; }
    void CloseOwner() override;

private:
    // Being a member, it is destroyed before the QStackedWidget base and its pages.
    std::unique_ptr<TvewzBaseWizards> FaBase;
};

// The bottom panel every wizard form shows: "btIndietro", "btAvanti" and "btEsci" aligned right.
struct WizardButtonPanel
{
    // Parented to the widget given to CreateWizardButtonPanel; the three buttons are children of
    // Panel, so Qt deletes them along with it.
    QWidget *Panel = nullptr;
    QPushButton *Back = nullptr;
    QPushButton *Next = nullptr;
    QPushButton *Exit = nullptr;
};
WizardButtonPanel CreateWizardButtonPanel(QWidget *parent, const QString &panelName);
