/*
 * Checks the integer helpers at the edges where plain C++ arithmetic would be undefined or give
 * another result, and then the limits for quantities and amounts. Each test runs a table of inputs
 * and expected results, with kMax and kMin as the ends of the 64-bit range.
 */
#include "models/numbers.h"
#include "models/value_limits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

using namespace tendaro;

namespace {
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
} // namespace

TEST(Numbers, RoundsHalvesAwayFromZero)
{
    struct Case
    {
        double in;
        qint64 out;
    };
    // 0.49999999999999994 is the largest double below one half. Adding 0.5 to it gives exactly
    // 1.0, so rounding by floor(x + 0.5) would return 1 instead of 0. Values too large for 64 bits
    // stop at the nearest end, and NaN gives 0.
    const Case cases[] = {{0.5, 1}, {-0.5, -1}, {1.5, 2}, {2.5, 3}, {-2.5, -3}, {0.49999999999999994, 0},
        {333.3333, 333}, {500.5, 501}, {-0.4, 0}, {1e300, kMax}, {-1e300, kMin}, {std::nan(""), 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(roundHalfAwayFromZero(c.in), c.out) << c.in;
    }
}

TEST(Numbers, TruncatesTowardZero)
{
    struct Case
    {
        double in;
        qint64 out;
    };
    // The literal ending in 993 has no exact double and is already 992 before the call.
    const Case cases[]
        = {{2.9, 2}, {-2.9, -2}, {0.0, 0}, {-0.99, 0}, {9007199254740993.0, 9007199254740992}, {1e19, kMax}};
    for (const auto& c : cases) {
        EXPECT_EQ(truncateToInt(c.in), c.out) << c.in;
    }
}

TEST(Numbers, DivisionAndNonNegativeModulo)
{
    struct Case
    {
        qint64 a, b, trunc, floor, mod;
    };
    // For -7 and 3, truncating gives -2 and flooring -3, and the modulo is 2. For 7 and -3 the
    // modulo is 1, where a remainder that matches the floor would be -2: mod ignores the divisor's
    // sign.
    const Case cases[] = {
        {7, 3, 2, 2, 1},
        {-7, 3, -2, -3, 2},
        {7, -3, -2, -3, 1},
        {-7, -3, 2, 2, 2},
        {6, 3, 2, 2, 0},
        {-6, 3, -2, -2, 0},
        {kMin, -1, kMin, kMin, 0}, // wraps like 64-bit hardware
        {kMin, kMin, 1, 1, 0},
        {-1, kMin, 0, 0, kMax},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(truncDiv(c.a, c.b), c.trunc) << c.a << " / " << c.b;
        EXPECT_EQ(floorDiv(c.a, c.b), c.floor) << c.a << " / " << c.b;
        EXPECT_EQ(mod(c.a, c.b), c.mod) << c.a << " % " << c.b;
    }
    EXPECT_THROW(truncDiv(1, 0), std::domain_error);
    EXPECT_THROW(mod(1, 0), std::domain_error);
}

TEST(Numbers, ClampAndWrappingArithmetic)
{
    EXPECT_EQ(clampInt(5, 0, 3), 3);
    EXPECT_EQ(clampInt(-5, 0, 3), 0);
    EXPECT_EQ(clampInt(5, 0, -1), 0); // an empty range gives its low end
    EXPECT_EQ(wrappingAdd(kMax, 1), kMin);
    EXPECT_EQ(wrappingSub(kMin, 1), kMax);
    // Twice kMax is 2^64 - 2, which reads as -2 in 64 bits.
    EXPECT_EQ(wrappingMul(kMax, 2), -2);
}

TEST(ValueLimits, AQuantityTimesAPriceFitsOnlyWhenItIsAnAmountToo)
{
    struct Case
    {
        qint64 quantity;
        qint64 price;
        bool fits;
    };
    const Case cases[] = {
        {0, 0, true},
        {999'999'999, 1, true}, // the largest quantity
        {1, 999'999'999'999, true}, // the largest amount
        {1'000'000'000, 1, false},
        {1, 1'000'000'000'000, false},
        {999'999, 1'000'000, true}, // 999,999,000,000
        {1'000'000, 1'000'000, false}, // 10^12
        {999'999'999, 999'999'999'999, false}, // beyond 64 bits, refused without overflowing
        {-999'999, 1'000'000, true},
        {1'000'000, -1'000'000, false},
        {5, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fitsTotal(c.quantity, c.price), c.fits) << c.quantity << " x " << c.price;
    }
    // Both limits are exclusive, and the limit on money applies to negative amounts too.
    static_assert(fitsMoney(kMoneyLimit - 1) && !fitsMoney(kMoneyLimit) && !fitsMoney(-kMoneyLimit));
    static_assert(fitsQuantity(kQuantityLimit - 1) && !fitsQuantity(kQuantityLimit));
    // Fractions are compared as they are; rounding this one first would reach the limit.
    EXPECT_TRUE(fitsQuantity(999'999'999.5));
    EXPECT_FALSE(fitsQuantity(1e9));
    EXPECT_FALSE(fitsQuantity(std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(fitsQuantity(std::numeric_limits<double>::infinity()));
    // A year of a million lines, each at most an amount, stays inside 64 bits.
    EXPECT_LT(
        static_cast<double>(kMoneyLimit) * 1e6, static_cast<double>(std::numeric_limits<qint64>::max()));
}
