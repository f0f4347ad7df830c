// Timers and waits driven by the current clock (core/util/clock.h), so that a
// test with a ManualClock decides when they fire.
#pragma once

#include "core/util/clock.h"

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <functional>

namespace tendaro {

// A single-shot or periodic timer. It binds to the clock in force when it is
// started; destroying or stopping it cancels the pending tick.
class Timer : public QObject
{
    Q_OBJECT
public:
    explicit Timer(QObject* parent = nullptr);
    ~Timer() override;

    void setSingleShot(bool singleShot) { m_singleShot = singleShot; }
    bool isSingleShot() const { return m_singleShot; }
    void setInterval(Millis interval) { m_interval = interval; }
    Millis interval() const { return m_interval; }

    // (Re)starts with the current interval; a running timer starts over.
    void start();
    void start(Millis interval);
    void stop();
    bool isActive() const { return m_id != 0; }

    // Calls `fn` once after `delay`, unless `context` is destroyed first.
    static void singleShot(Millis delay, const QObject* context, std::function<void()> fn);
    // Calls `fn` every `interval` until `context` is destroyed or the returned
    // timer (owned by `context`) is stopped.
    static Timer* periodic(Millis interval, QObject* context, std::function<void()> fn);

signals:
    void timeout();

private:
    void arm();
    void fire();

    Clock* m_clock = nullptr;
    Clock::TimerId m_id = 0;
    Millis m_interval{0};
    bool m_singleShot = false;
};

// co_await sleepFor(800ms): resumes the coroutine after the delay on the
// current clock. The awaiting code checks afterwards that what it works on
// still exists (see ui::LifetimeGuard).
class SleepAwaiter
{
public:
    explicit SleepAwaiter(Millis delay)
        : m_delay(delay)
    { }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle)
    {
        Clock::current().schedule(m_delay, [handle]() { handle.resume(); });
    }
    void await_resume() const noexcept { }

private:
    Millis m_delay;
};

inline SleepAwaiter sleepFor(Millis delay)
{
    return SleepAwaiter(delay);
}

} // namespace tendaro
