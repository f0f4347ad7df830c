/*
 * Packs the local date into one number, so that a single comparison finds a new day; a timer calls
 * check() every 30 seconds.
 */
#include "widgets/day_change_timer.h"

#include "core/util/timer.h"
#include "models/date_time.h"

#include <chrono>

namespace tendaro::ui {

namespace {
constexpr std::chrono::milliseconds kCheckEvery{30'000};
}

DayChangeTimer::DayChangeTimer(QObject* parent)
    : QObject(parent)
    , m_day(today())
{
    m_timer = Timer::periodic(kCheckEvery, this, [this] { check(); });
}

qint64 DayChangeTimer::today()
{
    const auto f = DateTime::now().fields();
    // 5 March 2025 becomes 20250305, so different dates give different numbers.
    return f.year * 10'000 + f.month * 100 + f.day;
}

void DayChangeTimer::check()
{
    const qint64 day = today();
    if (day != m_day) {
        m_day = day;
        emit dayChanged();
    }
}

} // namespace tendaro::ui
