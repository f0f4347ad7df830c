/*
 * Checks that clocks run scheduled calls at the right moment and that timers and coroutine sleeps
 * follow the installed clock. Most tests move a ManualClock by hand, so no real time passes and a
 * due time can be checked to the millisecond. Timer tests install that clock with a ScopedClock
 * before starting anything. The last two tests use real time and have to run the event loop for a
 * call to arrive.
 */
#include "core/util/clock.h"
#include "core/util/timer.h"

#include <QCoreApplication>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::chrono_literals;
using tendaro::Clock;
using tendaro::ManualClock;
using tendaro::ScopedClock;
using tendaro::Timer;

TEST(ManualClockTest, AdvanceRunsDueCallsInTimeOrderWithNowAtEachDueTime)
{
    ManualClock clock;
    const auto start = clock.now();
    std::vector<std::pair<std::string, tendaro::Micros>> fired;
    // Stores each call's name with the clock's time at that moment, counted from the start. The
    // name is copied into the inner function because the parameter is gone once record returns.
    const auto record
        = [&](std::string name) { return [&, name]() { fired.emplace_back(name, clock.now() - start); }; };
    clock.schedule(300ms, record("c"));
    clock.schedule(100ms, record("a"));
    clock.schedule(100ms, record("b")); // same due time: scheduling order
    const auto dropped = clock.schedule(200ms, record("dropped"));
    clock.cancel(dropped);
    clock.schedule(900ms, record("later"));

    // Runs a and b at 100 ms and c at 300 ms. The clock then goes on to 500 ms, past the last
    // call, and the one due at 900 ms is the single call left pending.
    clock.advance(500ms);

    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0], std::make_pair(std::string("a"), tendaro::Micros(100ms)));
    EXPECT_EQ(fired[1], std::make_pair(std::string("b"), tendaro::Micros(100ms)));
    EXPECT_EQ(fired[2], std::make_pair(std::string("c"), tendaro::Micros(300ms)));
    EXPECT_EQ(clock.now() - start, tendaro::Micros(500ms));
    EXPECT_EQ(clock.pendingCount(), 1u);
}

TEST(ManualClockTest, CallsScheduledWhileAdvancingRunInTheSameStepWhenDue)
{
    ManualClock clock;
    int chain = 0;
    // Held by reference inside itself so that each run can schedule the next; it must therefore
    // outlive the advance below.
    std::function<void()> next = [&]() {
        ++chain;
        clock.schedule(100ms, next);
    };
    clock.schedule(100ms, next);
    // Each run counts its 100 ms from its own due time, giving calls at 100, 200 and so on to 1000
    // ms. The tenth is due exactly at the end and still runs; the eleventh, at 1100 ms, waits.
    clock.advance(1s);
    EXPECT_EQ(chain, 10);
}

TEST(ManualClockTest, ScopedClockInstallsAndRestores)
{
    Clock* before = &Clock::current();
    {
        ManualClock clock;
        // Declared after the clock, so it is destroyed first and the earlier clock is back before
        // this one goes away.
        ScopedClock scope(clock);
        EXPECT_EQ(&Clock::current(), &clock);
    }
    EXPECT_EQ(&Clock::current(), before);
}

TEST(TimerTest, PeriodicAndSingleShotFollowTheManualClock)
{
    ManualClock clock;
    ScopedClock scope(clock);
    QObject context;
    int ticks = 0;
    Timer* periodic = Timer::periodic(5s, &context, [&]() { ++ticks; });
    int once = 0;
    Timer::singleShot(2800ms, &context, [&]() { ++once; });

    clock.advance(2799ms);
    EXPECT_EQ(once, 0);
    clock.advance(1ms);
    EXPECT_EQ(once, 1);
    // Brings the clock to exactly 20 s, so the ticks at 5, 10, 15 and 20 s have all run.
    clock.advance(20s - 2800ms);
    EXPECT_EQ(ticks, 4);
    periodic->stop();
    clock.advance(1min);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(once, 1);
}

TEST(TimerTest, ASingleShotWhoseContextIsGoneDoesNothing)
{
    ManualClock clock;
    ScopedClock scope(clock);
    int calls = 0;
    {
        QObject context;
        // The context dies before the second is up. The counter lives outside the block, so a late
        // call would be counted.
        Timer::singleShot(1s, &context, [&]() { ++calls; });
    }
    clock.advance(2s);
    EXPECT_EQ(calls, 0);
}

TEST(TimerTest, DestroyingATimerCancelsItAndOutlivingItsClockIsSafe)
{
    int calls = 0;
    auto timer = std::make_unique<Timer>();
    QObject::connect(timer.get(), &Timer::timeout, [&]() { ++calls; });
    {
        ManualClock clock;
        ScopedClock scope(clock);
        // The block ends with this timer still running, so the clock is destroyed while a call is
        // pending on it.
        timer->start(1s);
        EXPECT_TRUE(timer->isActive());
    }
    // The clock is gone; stopping must not reach it.
    timer.reset();
    EXPECT_EQ(calls, 0);
}

namespace {

// Reports through stage how far it has come, so stage must outlive the task. It runs at the call
// up to the first co_await, which is why stage is 1 before the clock moves.
QCoro::Task<int> waitThenAnswer(int* stage)
{
    *stage = 1;
    co_await tendaro::sleepFor(800ms);
    *stage = 2;
    co_return 42;
}

} // namespace

TEST(TimerTest, SleepForResumesWhenTheClockPassesTheDelay)
{
    ManualClock clock;
    ScopedClock scope(clock);
    int stage = 0;
    auto task = waitThenAnswer(&stage);
    EXPECT_EQ(stage, 1);
    clock.advance(799ms);
    EXPECT_EQ(stage, 1);
    clock.advance(1ms);
    EXPECT_EQ(stage, 2);
    // The task has already finished by now, so this only fetches its value.
    EXPECT_EQ(QCoro::waitFor(task), 42);
}

TEST(TimerTest, SystemClockTimersFireFromTheEventLoop)
{
    bool fired = false;
    QObject context;
    Timer::singleShot(0ms, &context, [&]() { fired = true; });
    EXPECT_FALSE(fired); // never from inside the call
    // Bounded, so a timer that does not fire fails the test instead of hanging it.
    for (int i = 0; i < 50 && !fired; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(fired);
}

TEST(ShiftedClockTest, StartsAtItsMomentRunsOnWithRealTimeAndFiresSystemTimers)
{
    const auto start = ManualClock::defaultStart();
    tendaro::ShiftedClock clock(start);
    const auto first = clock.now();
    // Made a moment ago: at its start, give or take the time since.
    EXPECT_GE(first, start);
    // A wide margin, so a slow machine does not fail the test.
    EXPECT_LT(first - start, std::chrono::minutes(1));
    bool fired = false;
    const auto dropped = clock.schedule(0ms, [&]() { ADD_FAILURE() << "a cancelled call ran"; });
    clock.cancel(dropped);
    clock.schedule(0ms, [&]() { fired = true; });
    EXPECT_FALSE(fired);
    for (int i = 0; i < 50 && !fired; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_TRUE(fired);
    EXPECT_GE(clock.now(), first); // never backwards
}
