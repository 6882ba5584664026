/*
 * Implements the form companion: an event filter on the form refuses user closes while locked,
 * accepts drags and hands drops to the callbacks, and an ipc listener named after the form's class
 * delivers copy-data texts. TnabfBaseFormInfo holds the options and the last dropped files;
 * SetCloseButtonEnabled edits the window flags, while the filter and a commitDataRequest handler
 * enforce the lock. Loaded must run once the form exists: it enables drops, runs the
 * single-instance check and installs the hook, which UnhookWindowProc undoes along with the
 * listener and the session connection.
 */
#include "foundation/widgets/naBaseForm.h"

#include "base/DebugLog.h"
#include "base/Folders.h"
#include "base/Guard.h"
#include "platform/ipc/InstanceLock.h"
#include "platform/ipc/Listener.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QSessionManager>
#include <QUrl>

TnabfBaseFormInfo::TnabfBaseFormInfo(TnabfBaseForm *owner) : TnabsBase(owner) {}

void TnabfBaseFormInfo::SetCloseButtonEnabled(bool Value)
{
    // Equal values return early, so a second disable cannot overwrite the saved flags.
    if (FCloseButtonEnabled == Value)
        return;
    FCloseButtonEnabled = Value;
    auto *companion = static_cast<TnabfBaseForm *>(Component());
    QWidget *form = companion ? companion->Form() : nullptr;
    if (!form)
        return;
    const bool visible = form->isVisible();
    if (!Value) {
        // The original flags are kept for the enable; CustomizeWindowHint makes the listed title,
        // menu and min/max hints replace the default decorations, with no close button.
        FSavedFlags = form->windowFlags();
        FFlagsSaved = true;
        Qt::WindowFlags flags = (FSavedFlags & ~Qt::WindowCloseButtonHint) | Qt::CustomizeWindowHint
                                | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                | Qt::WindowMinMaxButtonsHint;
        form->setWindowFlags(flags & ~Qt::WindowCloseButtonHint);
    } else if (FFlagsSaved) {
        form->setWindowFlags(FSavedFlags);
        FFlagsSaved = false;
    }
    // Changing the flags hides a window.
    if (visible)
        form->show();
}

TnabfBaseForm::TnabfBaseForm(QObject *owner)
    : QObject(owner), FaBase(std::make_unique<TnabfBaseFormInfo>(this))
{
    // A non-window owner leaves FForm null, so hooks, drops and the close lock have no effect.
    auto *w = qobject_cast<QWidget *>(owner);
    if (w && w->isWindow())
        FForm = w;
}

TnabfBaseForm::~TnabfBaseForm()
{
    if (FForm && FaBase->OleDragDrop())
        FForm->setAcceptDrops(false);
    UnhookWindowProc();
    FaBase->ReleaseComponent();
}

bool TnabfBaseForm::Receiving() const
{
    return FListener && FListener->isListening();
}

void TnabfBaseForm::Loaded()
{
    if (FaBase->OleDragDrop() && FForm)
        FForm->setAcceptDrops(true);
    // A lock held elsewhere calls zOnDetectMultipleInstance and an error is only logged; in every
    // case the hook below is still installed.
    if (FaBase->SingleInstance()) {
        // The first companion of any process holds the lock for its process's life; every later
        // one, in this process or another, is told. The kernel frees it when the holder dies.
        const qzl::RuntimeDir dir = qzl::runtimeDir();
        if (!dir.ok()) {
            qzl::debugLog(QStringLiteral("naBaseForm: no runtime folder: ") + dir.error);
        } else {
            const qzl::ipc::LockResult lock = qzl::ipc::acquireInstanceLock(dir.path, kInstanceName);
            if (lock.status == qzl::ipc::LockStatus::HeldElsewhere) {
                if (zOnDetectMultipleInstance)
                    qzl::guarded([this] { zOnDetectMultipleInstance(this); })();
            } else if (lock.status == qzl::ipc::LockStatus::Error) {
                qzl::debugLog(QStringLiteral("naBaseForm: instance lock: ") + lock.error);
            }
        }
    }
    HookWindowProc();
}

void TnabfBaseForm::HookWindowProc()
{
    if (FHooked || !FForm)
        return;
    FForm->installEventFilter(this);
    FHooked = true;

    // Copy-data texts sent to the form's class, named as the system names it: without the C++
    // namespaces the program's classes live in.
    QString className = QString::fromLatin1(FForm->metaObject()->className());
    className = className.mid(className.lastIndexOf(QLatin1Char(':')) + 1);
    const qzl::RuntimeDir dir = qzl::runtimeDir();
    // Without a runtime folder, or with a class name that isValidName rejects, no listener is made
    // and Receiving stays false.
    if (dir.ok() && qzl::ipc::isValidName(className)) {
        FListener = std::make_unique<qzl::ipc::Listener>();
        if (FListener->listen(dir.path, qzl::ipc::Endpoint::windowClass(className))) {
            FListener->setHandler([this](qzl::ipc::Message &m) {
                // Every message is answered with 0; only CopyData texts are decoded and passed on.
                m.result = 0;
                if (m.kind != qzl::ipc::Kind::CopyData)
                    return;
                const QString text = qzl::ipc::decodeText(m.data);
                if (zOnReceiveString)
                    qzl::guarded([this, &text] { zOnReceiveString(this, text); })();
            });
        } else {
            qzl::debugLog(QStringLiteral("naBaseForm: copy-data texts for %1 not received: %2")
                              .arg(className, FListener->errorString()));
            // A failed listen drops the listener, so Receiving reports false.
            FListener.reset();
        }
    }

    // A locked form refuses a log-off (as far as the session manager lets it).
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        FSessionConnection =
            connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &m) {
                // The lock cancels a log-off only when the session manager allows interaction; the
                // connection is kept so UnhookWindowProc can break it.
                if (!FaBase->CloseButtonEnabled() && m.allowsInteraction())
                    m.cancel();
            });
}

void TnabfBaseForm::UnhookWindowProc()
{
    if (FHooked && FForm)
        FForm->removeEventFilter(this);
    // Disconnecting a connection that was never made just returns false, so unhooking before
    // hooking works.
    disconnect(FSessionConnection);
    if (FListener)
        FListener->close();
    FListener.reset();
    FHooked = false;
    // With FForm cleared, HookWindowProc cannot hook again afterwards.
    FForm = nullptr;
}

void TnabfBaseForm::Drop(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!data)
        return;
    // A file manager adds the file names as text too; only a drop without files is a text drop.
    if (data->hasText() && !data->hasUrls() && zOnDroppedText) {
        const QString text = data->text();
        qzl::guarded([this, &text] { zOnDroppedText(this, text); })();
    }
    if (data->hasUrls()) {
        QStringList &files = FaBase->DroppedFiles();
        // The list is replaced on each drop that carries URLs; non-local URLs and blank names are
        // skipped, so the callback may get an empty list.
        files.clear();
        for (const QUrl &url : data->urls()) {
            if (!url.isLocalFile())
                continue;
            const QString name = url.toLocalFile();
            if (!name.trimmed().isEmpty())
                files << name;
        }
        if (zOnDroppedFiles)
            qzl::guarded([this, &files] { zOnDroppedFiles(this, files); })();
    }
}

bool TnabfBaseForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != FForm)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Close:
        // Only the title bar and the window manager's close (spontaneous) are refused; the program's
        // own close() still works.
        if (!FaBase->CloseButtonEnabled() && event->spontaneous()) {
            event->ignore();
            return true;
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (FaBase->OleDragDrop()) {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both; accepting with
            // CopyAction lets any dragged data be dropped.
            auto *e = static_cast<QDragMoveEvent *>(event);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        break;
    case QEvent::Drop:
        if (FaBase->OleDragDrop()) {
            auto *e = static_cast<QDropEvent *>(event);
            // The callbacks run before the event is accepted; returning true keeps the form's own
            // drop handling from seeing it.
            Drop(e);
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
