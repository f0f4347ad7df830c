#include "local_time.h"

#include <ctime>

namespace tendaro::calendar {

std::int64_t localOffsetSeconds(std::int64_t utcSeconds) noexcept
{
    const auto t = static_cast<std::time_t>(utcSeconds);
    std::tm local{};
    if (localtime_s(&local, &t) != 0) {
        return 0;
    }
    // The local wall-clock fields read as if they were UTC, minus the instant.
    const std::time_t asUtc = _mkgmtime(&local);
    if (asUtc == static_cast<std::time_t>(-1)) {
        return 0;
    }
    return static_cast<std::int64_t>(asUtc) - utcSeconds;
}

} // namespace tendaro::calendar
