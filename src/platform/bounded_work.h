#pragma once
// Blocking work (the print system, the spooler) run on a worker and awaited
// on the UI thread for at most a bound. Past the bound the task answers none
// and the work is left to end on its own thread: it must hold only copies.

#include <QCoroTask>
#include <QCoroTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <optional>
#include <utility>

namespace tendaro::platform {

// A pool that is never destroyed, so leaving the program never waits for a
// worker stuck on a silent print server. One thread keeps jobs in the order
// they were handed in.
inline QThreadPool* leakedPool(int maxThreads)
{
    auto* pool = new QThreadPool;
    pool->setMaxThreadCount(maxThreads);
    pool->setExpiryTimeout(30000);
    return pool;
}

// The future's result once it is finished, or none when `bound` passed first.
// Never blocks the calling thread.
template <class T>
QCoro::Task<std::optional<T>> awaitWithin(QFuture<T> future, std::chrono::milliseconds bound)
{
    if (!future.isFinished()) {
        QTimer wake;
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer); // a coarse timer may fire 5% early
        QFutureWatcher<T> watcher;
        QObject::connect(&watcher, &QFutureWatcherBase::finished, &wake, [&wake] { wake.start(0); });
        watcher.setFuture(future);
        wake.start(bound);
        co_await &wake;
    }
    if (!future.isFinished()) {
        co_return std::nullopt;
    }
    T value = future.result();
    co_return value;
}

// Runs `work` (which must not throw and must capture only copies) on `pool`
// and waits for it at most `bound`.
template <class T, class Work>
QCoro::Task<std::optional<T>> runWithin(QThreadPool* pool, std::chrono::milliseconds bound, Work work)
{
    QFuture<T> future = QtConcurrent::run(pool, std::move(work));
    auto wait = awaitWithin<T>(future, bound);
    co_return co_await std::move(wait);
}

} // namespace tendaro::platform
