#pragma once
// Starting work the caller does not wait for. A task dropped on the floor
// would swallow its exception silently, so every such start goes through
// launchDetached, which awaits the task to its end, hands its result to a
// handler and logs whatever escapes.

#include <QCoro/QCoroTask>
#include <QDebug>
#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

namespace tendaro {

// One line of the app's debug log.
inline void debugLog(const QString& line)
{
    qDebug().noquote() << line;
}

namespace detail {

template <typename T, typename OnDone>
QCoro::Task<> runDetached(QCoro::Task<T> task, OnDone onDone, QString what)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            onDone();
        } else {
            onDone(co_await std::move(task));
        }
    } catch (const std::exception& e) {
        debugLog(what + QStringLiteral(" error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        debugLog(what + QStringLiteral(" error: unknown exception"));
    }
}

} // namespace detail

// Runs `task` to its end without the caller waiting; `onDone` receives its
// result (no argument for a Task<void>). An exception escaping the task or
// the handler is logged as `what` followed by " error: " and the exception.
template <typename T, typename OnDone> void launchDetached(QCoro::Task<T> task, OnDone onDone, QString what)
{
    // The wrapper's frame outlives the dropped handle and frees itself at
    // the end (QCoro tasks start eagerly and detach when dropped).
    auto running = detail::runDetached(std::move(task), std::move(onDone), std::move(what));
    Q_UNUSED(running);
}

} // namespace tendaro
