/*
 * Implements the shared settings object, which holds a fixed About text, the last prefixed log
 * message and a pointer to the owning component, and the library exception, which keeps its
 * message as a std::string for what().
 */
#include "foundation/naBase.h"

TnabsBase::TnabsBase(QObject *owner) : FAbout(kAbout), FComponent(owner) {}

TnabsBase::~TnabsBase()
{
    FComponent = nullptr;
}

void TnabsBase::SetAbout(const QString &)
{
    FAbout = kAbout;
}

void TnabsBase::LogMessage(const QString &Text, int Kind)
{
    static const char *const prefixes[] = {"[INF] ", "[WRN] ", "[ERR] "};
    if (Text.isEmpty() || Kind < 0 || Kind > 2)
        return;
    FMessageText = QString::fromLatin1(prefixes[Kind]) + Text;
}

int TnabsBase::GetStatus(QString &Text)
{
    Text.clear();
    return 0;
}

EzrlError::EzrlError(const QString &Origin, const QString &Message)
    : FOrigin(Origin), FMessage(Message), FWhat(Message.toStdString())
{
}
