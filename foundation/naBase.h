#pragma once
// The component library's shared pieces: the settings object every component publishes as `aBase`,
// the two component interfaces and the library's exception.
#include <QString>

#include <exception>
#include <string>

class QObject;

// The settings object of every library component.
class TnabsBase
{
public:
    static inline const QString kAbout = QStringLiteral("3.4.2005.398");

    explicit TnabsBase(QObject *owner = nullptr);
    virtual ~TnabsBase();
    TnabsBase(const TnabsBase &) = delete;
    TnabsBase &operator=(const TnabsBase &) = delete;

    // Always "3.4.2005.398": the setter ignores the value it is given.
    QString About() const { return FAbout; }
    void SetAbout(const QString &value);

    // The last text set by LogMessage.
    QString MessageText() const { return FMessageText; }

    // Kind 0, 1, 2: the message becomes "[INF] ", "[WRN] " or "[ERR] " followed by Text (replacing
    // the previous one). An empty text or another kind changes nothing.
    virtual void LogMessage(const QString &Text, int Kind);
    // 0, with Text empty.
    virtual int GetStatus(QString &Text);

    // The component this object belongs to; cleared when the component goes.
    QObject *Component() const { return FComponent; }
    void ReleaseComponent() { FComponent = nullptr; }

private:
    QString FAbout;
    QString FMessageText;
    QObject *FComponent;
};

// Implemented by the library's non-visual components.
class InabsComponent
{
public:
    virtual ~InabsComponent() = default;
    virtual TnabsBase *GetaBase() = 0;
};

class TvabsBase;

// Implemented by the library's visual components.
class IvabsControl
{
public:
    virtual ~IvabsControl() = default;
    virtual TvabsBase *GetaBase() = 0;
};

// The library's exception: the message plus the name of the class that raised it.
class EzrlError : public std::exception
{
public:
    EzrlError(const QString &Origin, const QString &Message);
    const char *what() const noexcept override { return FWhat.c_str(); }
    QString Message() const { return FMessage; }
    QString Origin() const { return FOrigin; }

private:
    QString FOrigin;
    QString FMessage;
    std::string FWhat;
};
