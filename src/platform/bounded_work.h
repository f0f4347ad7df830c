#pragma once
// Blocking work (the print system, the spooler) run on a worker and awaited
// on the UI thread for at most a bound. Past the bound the task answers none
// and the work is left to end on its own thread: it must hold only copies,
// and may outlive the program's teardown.

#include <QCoreApplication>
#include <QCoroTask>
#include <QCoroTimer>
#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <chrono>
#include <condition_variable>
#include <mutex>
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

namespace detail {

// The steps on workers that use what Qt destroys when the program leaves.
struct QtUseGate
{
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
    bool closed = false;
};

// Qt calls its post routines first thing in the application's destructor,
// before fonts and the platform go: from then on no step starts, and the
// ones running are waited for.
inline void closeQtUseGate();

// Never destroyed: a worker may still ask it while statics are torn down.
// Made on the UI thread, by the first bounded work.
inline QtUseGate& qtUseGate()
{
    static QtUseGate* gate = [] {
        auto* g = new QtUseGate;
        qAddPostRoutine(&closeQtUseGate);
        return g;
    }();
    return *gate;
}

inline void closeQtUseGate()
{
    QtUseGate& gate = qtUseGate();
    std::unique_lock lock(gate.mutex);
    gate.closed = true;
    gate.idle.wait(lock, [&gate] { return gate.running == 0; });
}

} // namespace detail

// Held on a worker while it uses what the program's teardown destroys (Qt's
// fonts and painting, the objects that hold them). Leaving the program waits
// for every held one; once leaving has begun none is granted and the worker
// must skip that step. A step under it ends on its own: it never waits on
// the outside world, so leaving never hangs on a silent printer.
class QtUse
{
public:
    QtUse()
    {
        detail::QtUseGate& gate = detail::qtUseGate();
        const std::lock_guard lock(gate.mutex);
        if (!gate.closed) {
            ++gate.running;
            granted_ = true;
        }
    }
    ~QtUse()
    {
        if (!granted_) {
            return;
        }
        detail::QtUseGate& gate = detail::qtUseGate();
        const std::lock_guard lock(gate.mutex);
        if (--gate.running == 0) {
            gate.idle.notify_all();
        }
    }
    QtUse(const QtUse&) = delete;
    QtUse& operator=(const QtUse&) = delete;

    // False once the program has begun to leave.
    explicit operator bool() const { return granted_; }

private:
    bool granted_ = false;
};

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
// and waits for it at most `bound`. What the work does with Qt's fonts or
// painting it does under a QtUse; past that it touches only plain copies and
// C libraries without teardown (the print system), and logs nothing.
template <class T, class Work>
QCoro::Task<std::optional<T>> runWithin(QThreadPool* pool, std::chrono::milliseconds bound, Work work)
{
    detail::qtUseGate(); // on this thread, before any worker asks for it
    QFuture<T> future = QtConcurrent::run(pool, std::move(work));
    auto wait = awaitWithin<T>(future, bound);
    co_return co_await std::move(wait);
}

} // namespace tendaro::platform
