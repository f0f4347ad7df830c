// The bounds of what a shop types and the figure helpers over stored records:
// any two 64-bit numbers give an exact figure or the figure limit, never a
// wrapped one. Plain C++, so the sanitizer build runs it too.
#include "models/value_limits.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tendaro;

namespace {

constexpr long long kMax = std::numeric_limits<long long>::max();
constexpr long long kMin = std::numeric_limits<long long>::min();
// The limits are exclusive: these are the largest amount and quantity still accepted, one below
// each limit.
constexpr long long kMoneyMax = kMoneyLimit - 1;
constexpr long long kQuantityMax = kQuantityLimit - 1;

// One pair of inputs with the expected a * b, a + b and a - b, each already held within plus or
// minus kFigureLimit.
struct FigureCase
{
    const char* what;
    long long a;
    long long b;
    long long product;
    long long sum;
    long long difference;
};

} // namespace

TEST(FigureHelpers, GiveExactFiguresOrTheLimitNeverAWrappedOne)
{
    // Results are limited, not operands: kMax + kMin must give exactly -1, while limiting both
    // first would give 0. The sign survives the limit, so kMin * kMin ends at +kFigureLimit and
    // kMax * kMin at -kFigureLimit.
    const FigureCase cases[] = {
        {"small", 3, -4, -12, -1, 7},
        {"a stock at the bound at the largest price", kQuantityMax, kMoneyMax, kFigureLimit,
            kQuantityMax + kMoneyMax, kQuantityMax - kMoneyMax},
        {"a million units at the largest price", 1'000'000, kMoneyMax, 999'999'999'999'000'000,
            1'000'000 + kMoneyMax, 1'000'000 - kMoneyMax},
        {"the report's wrapped stock value", 999'999'999, 999'999'999'999, kFigureLimit,
            999'999'999 + 999'999'999'999, 999'999'999 - 999'999'999'999},
        {"the limit itself", kFigureLimit, 1, kFigureLimit, kFigureLimit, kFigureLimit - 1},
        {"past the limit", kFigureLimit, kFigureLimit, kFigureLimit, kFigureLimit, 0},
        {"64-bit ends", kMax, kMax, kFigureLimit, kFigureLimit, 0},
        {"64-bit ends, signs apart", kMax, kMin, -kFigureLimit, -1, kFigureLimit},
        {"the lowest", kMin, kMin, kFigureLimit, -kFigureLimit, 0},
        {"the lowest less one", kMin, 1, -kFigureLimit, -kFigureLimit, -kFigureLimit},
        {"negative stock at a large price", -kQuantityMax, kMoneyMax, -kFigureLimit, kMoneyMax - kQuantityMax,
            -kQuantityMax - kMoneyMax},
    };
    for (const FigureCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(figureMul(c.a, c.b), c.product);
        // The product must not depend on operand order, so an overflow check that looks at one
        // side only would show up here.
        EXPECT_EQ(figureMul(c.b, c.a), c.product);
        EXPECT_EQ(figureAdd(c.a, c.b), c.sum);
        EXPECT_EQ(figureSub(c.a, c.b), c.difference);
    }
    // Nine figures at the limit still add up in plain 64 bits.
    static_assert(9 * kFigureLimit < kMax);
    // Evaluated by the compiler, which rejects signed overflow in a constant expression, so the
    // helpers must avoid it and not merely correct it afterwards.
    static_assert(figureMul(kMax, 2) == kFigureLimit && clampFigure(kMin) == -kFigureLimit);
}

TEST(FigureHelpers, OperationsKeepAStockAndItsValueInsideTheBounds)
{
    // The quantity and its value at both prices must fit. 999,999 * 1,000,000 stays below the
    // money limit of 1,000,000,000,000; one more unit reaches it and is refused, even when only
    // the selling price takes it there.
    const struct
    {
        const char* what;
        long long stock;
        long long buying;
        long long selling;
        bool fits;
    } stocks[] = {
        {"the largest stock at 1", kQuantityMax, 1, 1, true},
        {"a stock past the bound", kQuantityLimit, 1, 1, false},
        {"the report's repricing", kQuantityMax, kMoneyMax, kMoneyMax, false},
        {"worth just an amount", 999'999, 1'000'000, 1'000'000, true},
        {"worth just past an amount at the selling price", 1'000'000, 1, 1'000'000, false},
        {"negative stock", -kQuantityMax, 1, 1, true},
    };
    for (const auto& c : stocks) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fitsStock(c.stock, c.buying, c.selling), c.fits);
    }
    // With kMoneyMax - 499, adding 500 gives exactly kMoneyLimit and is refused; with kMoneyMax -
    // 500 the sum is kMoneyMax and fits. The last two sums overflow 64 bits and must be refused,
    // not wrap round to the other sign.
    const struct
    {
        long long a;
        long long b;
        bool quantity;
        bool money;
    } sums[] = {
        {kQuantityMax, 0, true, true},
        {kQuantityMax, 1, false, true},
        {3 * kQuantityMax, 0, false, true},
        {kMoneyMax, 1, false, false},
        {kMoneyMax - 499, 500, false, false},
        {kMoneyMax - 500, 500, false, true},
        {kMax, 1, false, false},
        {kMin, -1, false, false},
    };
    for (const auto& c : sums) {
        SCOPED_TRACE(std::to_string(c.a) + " + " + std::to_string(c.b));
        EXPECT_EQ(sumFitsQuantity(c.a, c.b), c.quantity);
        EXPECT_EQ(sumFitsMoney(c.a, c.b), c.money);
    }
}
