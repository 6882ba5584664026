/*
 * Connects the wizard logic to concrete Qt widgets. TvewzBaseWizards holds guarded pointers to the
 * navigation buttons and the title, info and counter labels, and routes each button's click into
 * the logic's ButtonAction. It ignores any button or label that was never set or has been deleted.
 * TvewzWizards answers the logic's page queries from its QStackedWidget and keeps each page's help
 * context as a dynamic property.
 */
#include "foundation/widgets/veWizards.h"

#include "base/Guard.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPushButton>
#include <QLabel>
#include <QVariant>

namespace {
const char *const kHelpContext = "HelpContext";
}

TvewzBaseWizards::TvewzBaseWizards(TvewzWizards *wizard) : TvewzBaseWizardsLogic(wizard, wizard) {}

TvewzBaseWizards::~TvewzBaseWizards()
{
    // Connections are cut before the component is released, so a late click cannot reach this
    // object while it is being destroyed.
    for (auto &c : FConnections)
        QObject::disconnect(c);
    ReleaseComponent();
}

void TvewzBaseWizards::SetButton(TvewzWizardButton which, QAbstractButton *button, TNotifyEvent ownClick)
{
    // Replaces any earlier button in this slot; that button's clicks no longer reach the wizard.
    // The new connection uses the button as context, so it also ends when the button is deleted.
    QObject::disconnect(FConnections[which]);
    FButtons[which] = button;
    if (button) {
        // Handlers run inside the guard: a range error from a page event reaches the error box,
        // never the event loop.
        FConnections[which] = qzl::guardedConnect(button, &QAbstractButton::clicked, button,
                                                  [this, button, which] { ButtonAction(button, which); });
    }
    AttachButton(which, std::move(ownClick));
}

bool TvewzBaseWizards::HasButton(TvewzWizardButton which) const
{
    return !FButtons[which].isNull();
}

void TvewzBaseWizards::SetButtonEnabled(TvewzWizardButton which, bool enabled)
{
    if (FButtons[which])
        FButtons[which]->setEnabled(enabled);
}

void TvewzBaseWizards::SetButtonCaption(TvewzWizardButton which, const QString &caption)
{
    if (FButtons[which])
        FButtons[which]->setText(caption);
}

void TvewzBaseWizards::ShowTitle(const QString &text)
{
    if (FlbTitolo)
        FlbTitolo->setText(text);
}

void TvewzBaseWizards::ShowInfo(const QString &text)
{
    if (FlbInfo)
        FlbInfo->setText(text);
}

void TvewzBaseWizards::ShowCounter(const QString &text)
{
    if (FlbPagina)
        FlbPagina->setText(text);
}

TvewzWizards::TvewzWizards(QWidget *parent)
    : QStackedWidget(parent), FaBase(std::make_unique<TvewzBaseWizards>(this))
{}

TvewzWizards::~TvewzWizards() = default;

int TvewzWizards::AddPage(QWidget *page, const QString &name)
{
    page->setObjectName(name);
    return addWidget(page);
}

int TvewzWizards::PageCount() const
{
    return count();
}

int TvewzWizards::ActivePageIndex() const
{
    return currentIndex();
}

void TvewzWizards::ActivatePage(int index)
{
    setCurrentIndex(index);
}

bool TvewzWizards::HasPageControl(int index) const
{
    return widget(index) != nullptr;
}

int TvewzWizards::PageHelpContext(int index) const
{
    QWidget *page = widget(index);
    // Gives 0 for an index with no page and for a page whose property was never set, since an
    // invalid QVariant converts to 0.
    return page ? page->property(kHelpContext).toInt() : 0;
}

void TvewzWizards::SetPageHelpContext(int index, int value)
{
    if (QWidget *page = widget(index))
        page->setProperty(kHelpContext, value);
}

void TvewzWizards::CloseOwner()
{
    QWidget *owner = window();
    // Nothing is closed when the wizard is itself the top-level window.
    if (owner && owner != this)
        owner->close();
}

WizardButtonPanel CreateWizardButtonPanel(QWidget *parent, const QString &panelName)
{
    WizardButtonPanel p;
    p.Panel = new QWidget(parent);
    p.Panel->setObjectName(panelName);
    auto *layout = new QHBoxLayout(p.Panel);
    auto button = [&](const char *name) {
        auto *b = new QPushButton(p.Panel);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    p.Back = button("btIndietro");
    p.Next = button("btAvanti");
    p.Exit = button("btEsci");
    // The stretch comes first so the three buttons sit at the right; they start without captions.
    layout->addStretch(1);
    layout->addWidget(p.Back);
    layout->addWidget(p.Next);
    layout->addWidget(p.Exit);
    return p;
}
