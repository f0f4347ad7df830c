// Work tried again until it succeeds: soon after the first failure, then
// less often while it keeps failing (a disk that stays full), never twice
// at once. Driven by the current clock, like Timer.
#pragma once

#include "core/util/timer.h"

#include <QObject>

#include <algorithm>
#include <functional>
#include <utility>

namespace tendaro {

class RetryTimer
{
public:
    RetryTimer(Millis first, Millis most, std::function<void()> work)
        : m_first(first)
        , m_most(most)
        , m_wait(first)
        , m_work(std::move(work))
    { }
    RetryTimer(const RetryTimer&) = delete;
    RetryTimer& operator=(const RetryTimer&) = delete;

    // The work runs after the present wait, unless it is waiting already;
    // the wait after that is twice as long, up to the most.
    void arm()
    {
        if (m_stopped || m_armed) {
            return;
        }
        m_armed = true;
        Timer::singleShot(m_wait, &m_context, [this] {
            m_armed = false;
            m_wait = std::min(m_wait * 2, m_most);
            m_work();
        });
    }
    // It succeeded: the next wait is short again.
    void settled() { m_wait = m_first; }
    // Nothing runs from now on (an owner about to go).
    void stop() { m_stopped = true; }

private:
    // The timer's context: nothing fires once this object is gone.
    QObject m_context;
    Millis m_first;
    Millis m_most;
    Millis m_wait;
    std::function<void()> m_work;
    bool m_armed = false;
    bool m_stopped = false;
};

} // namespace tendaro
