/*
 * Provides the current clock and three kinds of clock: real time, real time shifted by a constant,
 * and time moved by hand. Each clock registers itself while it exists, and one global pointer
 * names the installed clock, with null meaning the system clock. ScopedClock swaps that pointer
 * and uses the registry to avoid restoring a destroyed clock.
 */
#include "core/util/clock.h"

#include <QObject>
#include <QTimer>

#include <set>
#include <unordered_map>

namespace tendaro {

namespace {

std::set<const Clock*>& liveClocks()
{
    static std::set<const Clock*> clocks;
    return clocks;
}

Clock*& installedClock()
{
    static Clock* clock = nullptr;
    return clock;
}

Clock& systemClock()
{
    // Never destroyed: pending QTimers must not be torn down after the
    // application object is gone.
    static SystemClock* clock = new SystemClock;
    return *clock;
}

} // namespace

Clock::Clock()
{
    liveClocks().insert(this);
}

Clock::~Clock()
{
    liveClocks().erase(this);
    // Destroying the installed clock falls back to the system clock instead of leaving a dangling
    // pointer.
    if (installedClock() == this) {
        installedClock() = nullptr;
    }
}

QDateTime Clock::nowLocal() const
{
    const auto ms = std::chrono::duration_cast<Millis>(now().time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms);
}

Clock& Clock::current()
{
    Clock* clock = installedClock();
    return clock ? *clock : systemClock();
}

void Clock::setCurrent(Clock* clock)
{
    installedClock() = clock;
}

bool Clock::isAlive(const Clock* clock)
{
    return clock && liveClocks().count(clock) > 0;
}

struct SystemClock::Impl
{
    QObject owner;
    TimerId nextId = 1;
    std::unordered_map<TimerId, QTimer*> timers;
};

SystemClock::SystemClock()
    : m_impl(new Impl)
{ }

SystemClock::~SystemClock()
{
    // Deletes the owner object and with it the timers that are its children, so pending calls are
    // dropped.
    delete m_impl;
}

Instant SystemClock::now() const
{
    return std::chrono::time_point_cast<Micros>(std::chrono::system_clock::now());
}

Clock::TimerId SystemClock::schedule(Millis delay, std::function<void()> fire)
{
    const TimerId id = m_impl->nextId++;
    auto* timer = new QTimer(&m_impl->owner);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_impl->owner, [this, id, timer, fn = std::move(fire)]() {
        // The id is forgotten before the call runs, so cancelling it from inside `fn` does
        // nothing. The timer is still emitting its signal, hence deleteLater() and not delete.
        m_impl->timers.erase(id);
        timer->deleteLater();
        fn();
    });
    m_impl->timers.emplace(id, timer);
    // Even a zero delay waits for the event loop, so `fn` never runs inside schedule().
    timer->start(std::max<Millis>(delay, Millis(0)));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    const auto it = m_impl->timers.find(id);
    if (it == m_impl->timers.end()) {
        return;
    }
    it->second->stop();
    it->second->deleteLater();
    m_impl->timers.erase(it);
}

ShiftedClock::ShiftedClock(Instant start)
    : m_shift(start - m_system.now())
{ }

ShiftedClock::~ShiftedClock() = default;

Instant ShiftedClock::now() const
{
    return m_system.now() + m_shift;
}

Clock::TimerId ShiftedClock::schedule(Millis delay, std::function<void()> fire)
{
    return m_system.schedule(delay, std::move(fire));
}

void ShiftedClock::cancel(TimerId id)
{
    m_system.cancel(id);
}

ManualClock::ManualClock(Instant start)
    : m_now(start)
{ }

ManualClock::~ManualClock() = default;

Instant ManualClock::defaultStart()
{
    using namespace std::chrono;
    return Instant(duration_cast<Micros>(sys_days(year(2025) / March / 1).time_since_epoch() + hours(9)));
}

Clock::TimerId ManualClock::schedule(Millis delay, std::function<void()> fire)
{
    const TimerId id = m_nextId++;
    const Instant due = m_now + std::max<Millis>(delay, Millis(0));
    // Keys sort by due time, then id, so calls due at the same moment run in the order they were
    // scheduled. m_dueOf holds the due time that cancel() needs to rebuild the key; both maps must
    // change together.
    m_pending.emplace(Key{due, id}, std::move(fire));
    m_dueOf.emplace(id, due);
    return id;
}

void ManualClock::cancel(TimerId id)
{
    const auto it = m_dueOf.find(id);
    if (it == m_dueOf.end()) {
        return;
    }
    m_pending.erase(Key{it->second, id});
    m_dueOf.erase(it);
}

void ManualClock::advance(Millis by)
{
    advanceTo(m_now + std::max<Millis>(by, Millis(0)));
}

void ManualClock::advanceTo(Instant to)
{
    // The earliest entry is looked up afresh on each pass, because a call may add or cancel
    // others. From 09:00:00, advancing 10 s with a call due at 5 s that schedules another 3 s
    // later runs them at 09:00:05 and 09:00:08, then stops at 09:00:10.
    while (!m_pending.empty()) {
        auto first = m_pending.begin();
        if (to < first->first.due) {
            break;
        }
        // After setNow() has jumped past a due time, the overdue call runs at the present time;
        // the clock doesn't step back.
        m_now = std::max(m_now, first->first.due);
        // Moved out and erased from both maps before it runs, so the call can safely change the
        // maps.
        auto fire = std::move(first->second);
        m_dueOf.erase(first->first.id);
        m_pending.erase(first);
        fire();
    }
    m_now = std::max(m_now, to);
}

ScopedClock::ScopedClock(Clock& clock)
    : m_previous(installedClock())
{
    Clock::setCurrent(&clock);
}

ScopedClock::~ScopedClock()
{
    Clock::setCurrent(Clock::isAlive(m_previous) ? m_previous : nullptr);
}

} // namespace tendaro
