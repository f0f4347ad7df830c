#include "numbers.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace tendaro {

namespace {

constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
// 2^63 as a double; every double below it in magnitude converts without overflow.
constexpr double kTwoPow63 = 9223372036854775808.0;

qint64 saturatingFromIntegral(double whole) noexcept
{
    if (std::isnan(whole)) {
        return 0;
    }
    if (whole >= kTwoPow63) {
        return kMax;
    }
    if (whole < -kTwoPow63) {
        return kMin;
    }
    return static_cast<qint64>(whole);
}

void requireNonZero(qint64 b)
{
    if (b == 0) {
        throw std::domain_error("Integer division by zero");
    }
}

} // namespace

qint64 roundHalfAwayFromZero(double value) noexcept
{
    // std::round rounds halves away from zero whatever the rounding mode.
    return saturatingFromIntegral(std::round(value));
}

qint64 truncateToInt(double value) noexcept
{
    return saturatingFromIntegral(std::trunc(value));
}

qint64 truncDiv(qint64 a, qint64 b)
{
    requireNonZero(b);
    if (b == -1) {
        return wrappingSub(0, a); // kMin / -1 wraps to kMin
    }
    return a / b;
}

qint64 floorDiv(qint64 a, qint64 b)
{
    const qint64 q = truncDiv(a, b);
    if (b != -1 && (a % b != 0) && ((a < 0) != (b < 0))) {
        return q - 1;
    }
    return q;
}

qint64 mod(qint64 a, qint64 b)
{
    requireNonZero(b);
    if (b == -1 || b == 1) {
        return 0;
    }
    qint64 r = a % b;
    if (r < 0) {
        r = b < 0 ? r - b : r + b; // r + |b| without forming |b|
    }
    return r;
}

} // namespace tendaro
