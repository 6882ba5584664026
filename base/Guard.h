#pragma once
// The guarded event dispatch: no exception unwinds through Qt's event loop. Every slot, timer and
// action handler runs inside guarded(); QApplication::notify is overridden as a backstop
// (GuardedApplication in foundation/widgets/GuardedApplication.h).
//
// One replaceable handler takes the exception. By default it writes
// "AppException. Exception=" + message to the debug log and shows the standard error box through
// the replaceable presenter (stderr until a widget presenter is installed; tests inject their own).
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace qzl {

using ExceptionHandler = std::function<void(const QString &message)>;
using ErrorPresenter = std::function<void(const QString &message)>;

// Returns the previous handler; an empty function restores the default.
ExceptionHandler setExceptionHandler(ExceptionHandler handler);
// Returns the previous presenter; an empty function restores the stderr presenter.
ErrorPresenter setErrorPresenter(ErrorPresenter presenter);

// The standard error box: the message with an error icon and an OK button.
void showErrorBox(const QString &message);

// The message of an exception (std::exception::what() read as UTF-8).
QString exceptionMessage(const std::exception_ptr &e);

// Hands the exception being handled to the handler. Call only inside a catch block.
void handleCurrentException();

namespace detail {
// Calls `fn` without the arguments; taking them keeps the call dependent on them, so that it is
// only checked where it is used.
template <typename Fn, typename... Ignored>
void invokeWithout(Fn &fn, Ignored &&...)
{
    std::invoke(fn);
}
}  // namespace detail

// Wraps a callable so that an exception thrown by it goes to the handler instead of the caller.
// The result accepts the arguments of any signal; a callable taking none ignores them.
template <typename F>
auto guarded(F &&f)
{
    // Callable with the arguments the callable takes, or with any when it takes none: a signal's
    // extra arguments are left off by the connection, as for a plain slot.
    return [fn = std::forward<F>(f)](auto &&...args) mutable
               requires(std::is_invocable_v<std::decay_t<F> &, decltype(args)...> ||
                        std::is_invocable_v<std::decay_t<F> &>)
    {
        try {
            if constexpr (std::is_invocable_v<std::decay_t<F> &, decltype(args)...>)
                std::invoke(fn, std::forward<decltype(args)>(args)...);
            else
                detail::invokeWithout(fn, args...);
        } catch (...) {
            handleCurrentException();
        }
    };
}

// connect() with the slot wrapped in guarded().
template <typename Sender, typename Signal, typename F>
QMetaObject::Connection guardedConnect(const Sender *sender, Signal signal, const QObject *context, F &&f,
                                       Qt::ConnectionType type = Qt::AutoConnection)
{
    return QObject::connect(sender, signal, context, guarded(std::forward<F>(f)), type);
}

}  // namespace qzl
