/*
 * Builds a timer from one-time entries on a clock: starting picks the current clock and schedules
 * a tick, and each tick of a periodic timer schedules the next before it emits. An id of 0 means
 * nothing is pending.
 */
#include "core/util/timer.h"

namespace tendaro {

Timer::Timer(QObject* parent)
    : QObject(parent)
{ }

Timer::~Timer()
{
    stop();
}

void Timer::start(Millis interval)
{
    m_interval = interval;
    start();
}

void Timer::start()
{
    // Cancels on the clock that holds the old tick, before m_clock changes.
    stop();
    m_clock = &Clock::current();
    arm();
}

void Timer::arm()
{
    m_id = m_clock->schedule(m_interval, [this]() { fire(); });
}

void Timer::stop()
{
    if (m_id != 0 && Clock::isAlive(m_clock)) {
        m_clock->cancel(m_id);
    }
    m_id = 0;
}

void Timer::fire()
{
    m_id = 0;
    if (!m_singleShot && Clock::isAlive(m_clock)) {
        // Re-arm before emitting, so a handler that stops the timer wins.
        arm();
    }
    emit timeout();
}

void Timer::singleShot(Millis delay, const QObject* context, std::function<void()> fn)
{
    QPointer<const QObject> guard(context);
    // A null context and a destroyed one both leave the guard null; hasContext tells them apart,
    // so without a context fn still runs.
    Clock::current().schedule(delay, [guard, hasContext = context != nullptr, f = std::move(fn)]() {
        if (hasContext && !guard) {
            return;
        }
        f();
    });
}

Timer* Timer::periodic(Millis interval, QObject* context, std::function<void()> fn)
{
    auto* timer = new Timer(context);
    timer->setInterval(interval);
    QObject::connect(timer, &Timer::timeout, timer, std::move(fn));
    timer->start();
    return timer;
}

} // namespace tendaro
