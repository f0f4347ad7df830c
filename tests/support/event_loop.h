#pragma once

#include <QCoreApplication>
#include <QEventLoop>

#include <functional>

namespace tendaro::test {

// Runs the event loop until the condition holds, or gives up after the
// given number of rounds (each waits up to 5 ms for events).
inline bool waitUntil(const std::function<bool()>& done, int rounds = 20000)
{
    for (int i = 0; i < rounds; ++i) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return done();
}

// Lets queued work run: the given number of passes over the pending events.
inline void settle(int rounds = 300)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace tendaro::test
