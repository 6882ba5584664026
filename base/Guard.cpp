/*
 * Keeps the replaceable exception handler and error presenter behind one mutex.
 * handleCurrentException turns the exception being handled into a message and passes it to the
 * installed handler, or to the default one, which logs it and shows it through the presenter,
 * falling back to stderr.
 */
#include "base/Guard.h"

#include "base/DebugLog.h"

#include <QCoreApplication>

#include <cstdio>
#include <mutex>

namespace qzl {
namespace {

std::mutex &hooksMutex()
{
    static std::mutex m;
    return m;
}

ExceptionHandler &handlerSlot()
{
    static ExceptionHandler h;
    return h;
}

ErrorPresenter &presenterSlot()
{
    static ErrorPresenter p;
    return p;
}

void defaultHandler(const QString &message)
{
    debugLog(QStringLiteral("AppException. Exception=") + message);
    showErrorBox(message);
}

}  // namespace

ExceptionHandler setExceptionHandler(ExceptionHandler handler)
{
    std::lock_guard lock(hooksMutex());
    ExceptionHandler old = std::move(handlerSlot());
    handlerSlot() = std::move(handler);
    return old;
}

ErrorPresenter setErrorPresenter(ErrorPresenter presenter)
{
    std::lock_guard lock(hooksMutex());
    ErrorPresenter old = std::move(presenterSlot());
    presenterSlot() = std::move(presenter);
    return old;
}

void showErrorBox(const QString &message)
{
    ErrorPresenter p;
    {
        std::lock_guard lock(hooksMutex());
        p = presenterSlot();
    }
    if (p)
        p(message);
    else
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
}

QString exceptionMessage(const std::exception_ptr &e)
{
    try {
        // Rethrowing is how an exception_ptr is inspected; anything not derived from
        // std::exception gets a fixed text.
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("Unknown exception");
    }
}

void handleCurrentException()
{
    const QString message = exceptionMessage(std::current_exception());
    // Copied under the lock and called after it is released, so a handler may install another
    // handler or show the error box without blocking on the mutex.
    ExceptionHandler h;
    {
        std::lock_guard lock(hooksMutex());
        h = handlerSlot();
    }
    try {
        if (h)
            h(message);
        else
            defaultHandler(message);
    } catch (...) {
        // A failing handler must not take the event loop down with it.
        std::fprintf(stderr, "exception handler failed: %s\n", message.toUtf8().constData());
    }
}

}  // namespace qzl
