#pragma once
// naBaseForm: a companion a form carries to accept dropped files and text, receive copy-data texts
// from other programs (an ipc endpoint named after the form's class), lock its close button and
// notice a second instance of itself.
#include "foundation/naBase.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

namespace qzl::ipc {
class Listener;
}
class TnabfBaseForm;

class TnabfBaseFormInfo : public TnabsBase
{
public:
    explicit TnabfBaseFormInfo(TnabfBaseForm *owner);

    bool OleDragDrop() const { return FOleDragDrop; }
    void SetOleDragDrop(bool on) { FOleDragDrop = on; }
    bool CloseButtonEnabled() const { return FCloseButtonEnabled; }
    // Takes the close button off the form's title bar (false) or puts it back (true).
    void SetCloseButtonEnabled(bool Value);
    bool SingleInstance() const { return FSingleInstance; }
    void SetSingleInstance(bool on) { FSingleInstance = on; }

    // The files of the last drop.
    QStringList &DroppedFiles() { return FDroppedFiles; }

private:
    bool FOleDragDrop = false;
    bool FCloseButtonEnabled = true;
    bool FSingleInstance = false;
    QStringList FDroppedFiles;
    Qt::WindowFlags FSavedFlags;
    bool FFlagsSaved = false;
};

class TnabfBaseForm : public QObject
{
    Q_OBJECT
public:
    // The name both processes look for (a lock in the runtime folder).
    static inline const QString kInstanceName = QStringLiteral("naBaseFormSemaphoreInstance");

    // The owner is remembered as the form when it is a window.
    explicit TnabfBaseForm(QObject *owner);
    ~TnabfBaseForm() override;

    TnabfBaseFormInfo *aBase() const { return FaBase.get(); }
    QWidget *Form() const { return FForm; }
    bool Hooked() const { return FHooked; }
    // Whether copy-data texts reach this companion (its endpoint is listening).
    bool Receiving() const;

    std::function<void(QObject *Sender, const QStringList &DroppedFiles)> zOnDroppedFiles;
    std::function<void(QObject *Sender, const QString &DroppedText)> zOnDroppedText;
    std::function<void(QObject *Sender, const QString &Testo)> zOnReceiveString;
    std::function<void(QObject *Sender)> zOnDetectMultipleInstance;

    // Set-up once the form exists: drops, the single-instance check, then the hook.
    void Loaded();
    void HookWindowProc();
    virtual void UnhookWindowProc();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    friend class TnabfBaseFormInfo;
    void Drop(class QDropEvent *event);
    std::unique_ptr<TnabfBaseFormInfo> FaBase;
    QPointer<QWidget> FForm;
    std::unique_ptr<qzl::ipc::Listener> FListener;
    QMetaObject::Connection FSessionConnection;
    bool FHooked = false;
};
