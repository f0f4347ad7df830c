// Where time comes from. Code that needs "now" or has to wait reads the current
// clock instead of the system, so tests can fix the time and step it forward
// ("5 seconds later") without sleeping.
#pragma once

#include <QDateTime>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace tendaro {

using Micros = std::chrono::microseconds;
using Millis = std::chrono::milliseconds;
// A moment in time with the precision the records use.
using Instant = std::chrono::time_point<std::chrono::system_clock, Micros>;

class Clock
{
public:
    using TimerId = std::uint64_t;

    Clock();
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;
    virtual ~Clock();

    virtual Instant now() const = 0;

    // Calls `fire` once on the UI thread after `delay` (a negative delay counts
    // as 0). Returns an id for cancel(); ids are never 0. The call is never made
    // from inside schedule() itself.
    virtual TimerId schedule(Millis delay, std::function<void()> fire) = 0;
    // Drops a pending call. Unknown or already made calls are ignored.
    virtual void cancel(TimerId id) = 0;

    // now() as a local date-time (milliseconds; the UI's precision).
    QDateTime nowLocal() const;

    // The clock in force: the system clock unless a test installed another one.
    static Clock& current();
    // Installs `clock` as the current one; nullptr goes back to the system clock.
    // The caller keeps ownership and must restore before destroying it.
    static void setCurrent(Clock* clock);
    // Whether `clock` still exists (timers created on a clock that a test has
    // destroyed must not reach it any more).
    static bool isAlive(const Clock* clock);
};

// The real clock; its calls are QTimer single shots.
class SystemClock final : public Clock
{
public:
    SystemClock();
    ~SystemClock() override;
    Instant now() const override;
    TimerId schedule(Millis delay, std::function<void()> fire) override;
    void cancel(TimerId id) override;

private:
    struct Impl;
    Impl* m_impl;
};

// The system clock set to another moment: now() starts at `start` when the
// clock is made and runs on with real time; timers are the system's. A whole
// program run on a fixed day (the end-to-end walk) uses it.
class ShiftedClock final : public Clock
{
public:
    explicit ShiftedClock(Instant start);
    ~ShiftedClock() override;
    Instant now() const override;
    TimerId schedule(Millis delay, std::function<void()> fire) override;
    void cancel(TimerId id) override;

private:
    SystemClock m_system;
    Micros m_shift;
};

// A clock that stands still until told to move. advance() makes every call that
// falls due on the way, in time order, with now() set to each call's own due
// time while it runs; calls scheduled meanwhile that fall due within the step
// run in the same advance.
class ManualClock final : public Clock
{
public:
    explicit ManualClock(Instant start = defaultStart());
    ~ManualClock() override;

    Instant now() const override { return m_now; }
    TimerId schedule(Millis delay, std::function<void()> fire) override;
    void cancel(TimerId id) override;

    void advance(Millis by);
    // Moves to `to` (never backwards), making the calls due on the way.
    void advanceTo(Instant to);
    // Jumps to `to`, forwards or backwards, making no calls.
    void setNow(Instant to) { m_now = to; }
    std::size_t pendingCount() const { return m_pending.size(); }

    // 1 March 2025, 09:00:00 UTC: a fixed, ordinary weekday morning.
    static Instant defaultStart();

private:
    struct Key
    {
        Instant due;
        TimerId id;
        bool operator<(const Key& other) const { return due != other.due ? due < other.due : id < other.id; }
    };
    Instant m_now;
    TimerId m_nextId = 1;
    std::map<Key, std::function<void()>> m_pending;
    std::map<TimerId, Instant> m_dueOf;
};

// Installs a clock for the lifetime of the guard, then restores the previous one.
class ScopedClock
{
public:
    explicit ScopedClock(Clock& clock);
    ~ScopedClock();
    ScopedClock(const ScopedClock&) = delete;
    ScopedClock& operator=(const ScopedClock&) = delete;

private:
    Clock* m_previous;
};

} // namespace tendaro
