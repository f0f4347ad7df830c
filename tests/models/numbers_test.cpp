#include "models/numbers.h"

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
    EXPECT_EQ(wrappingMul(kMax, 2), -2);
}
