#pragma once
// Calendar arithmetic and the platform's local-time offset, in plain C++ so
// the one platform-specific piece stays small.

#include <cstdint>

namespace tendaro::calendar {

// Days from 1970-01-01 to year-month-day of the proleptic Gregorian calendar
// (month 1..12, day 1..31).
constexpr std::int64_t daysFromCivil(std::int64_t y, int m, int d) noexcept
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (m + 9) % 12;
    const std::int64_t doy = (153 * mp + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

struct CivilDate
{
    std::int64_t year;
    int month; // 1..12
    int day; // 1..31
};

constexpr CivilDate civilFromDays(std::int64_t z) noexcept
{
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    return CivilDate{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}

// Seconds east of UTC of the local time zone at the instant utcSeconds (whole
// seconds since 1970-01-01T00:00:00Z), daylight saving included. 0 when the
// platform cannot tell.
std::int64_t localOffsetSeconds(std::int64_t utcSeconds) noexcept;

} // namespace tendaro::calendar
