/*
 * Reads the offset from the tm_gmtoff field that localtime_r fills in for that instant, daylight
 * saving included.
 */
#include "local_time.h"

#include <ctime>

namespace tendaro::calendar {

std::int64_t localOffsetSeconds(std::int64_t utcSeconds) noexcept
{
    const auto t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        return 0;
    }
    return static_cast<std::int64_t>(local.tm_gmtoff);
}

} // namespace tendaro::calendar
