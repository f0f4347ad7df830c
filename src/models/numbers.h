#pragma once
// Integer helpers with the arithmetic the shop's figures assume: 64-bit
// integers that wrap instead of overflowing, division that truncates, a modulo
// that is never negative, and rounding with halves away from zero.

#include <QtGlobal>

namespace tendaro {

// Nearest integer, halves away from zero (2.5 -> 3, -2.5 -> -3). NaN gives 0;
// values beyond the 64-bit range give its nearest end.
qint64 roundHalfAwayFromZero(double value) noexcept;

// The whole part, cut toward zero (2.9 -> 2, -2.9 -> -2). NaN gives 0; values
// beyond the 64-bit range give its nearest end.
qint64 truncateToInt(double value) noexcept;

// a / b cut toward zero. Throws std::domain_error when b is 0.
qint64 truncDiv(qint64 a, qint64 b);

// a / b rounded toward minus infinity. Throws std::domain_error when b is 0.
qint64 floorDiv(qint64 a, qint64 b);

// The remainder that is never negative: 0 <= result < |b| (-7 mod 3 == 2,
// 7 mod -3 == 1). Throws std::domain_error when b is 0.
qint64 mod(qint64 a, qint64 b);

// value limited to [low, high]; when low > high the result is low.
constexpr qint64 clampInt(qint64 value, qint64 low, qint64 high) noexcept
{
    if (value > high) {
        value = high;
    }
    return value < low ? low : value;
}

// Two's-complement arithmetic: the result wraps around instead of overflowing.
constexpr qint64 wrappingAdd(qint64 a, qint64 b) noexcept
{
    return static_cast<qint64>(static_cast<quint64>(a) + static_cast<quint64>(b));
}
constexpr qint64 wrappingSub(qint64 a, qint64 b) noexcept
{
    return static_cast<qint64>(static_cast<quint64>(a) - static_cast<quint64>(b));
}
constexpr qint64 wrappingMul(qint64 a, qint64 b) noexcept
{
    return static_cast<qint64>(static_cast<quint64>(a) * static_cast<quint64>(b));
}

} // namespace tendaro
