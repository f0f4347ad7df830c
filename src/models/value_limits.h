#pragma once
// How large an amount or quantity the shop's records take, and how the
// figures built from them are held.
//
// No shop comes near these: a trillion shillings, a billion units. A number
// beyond them is a typing slip, and a form refuses it rather than storing it
// or reading it as 0. Every operation that changes a stock, a price while
// stock is held, a cart or a balance refuses a result past them as well, so
// what this version stores keeps a stock below kQuantityLimit and a stock
// value, a line, a sale or a balance below kMoneyLimit.
//
// Records stored earlier (by an older version, another till or a merge) are
// read as they are and may hold any 64-bit number. So every figure built
// from records (a stock value, a line's cost, their sums) is computed with
// the figure helpers below: without overflow, and held within kFigureLimit.
// A figure that reaches that limit reads as the limit, never as a wrapped
// number, and a few such figures still add or subtract in plain 64 bits.
//
// Plain C++ (long long is Qt's qint64) so that the sanitizer build of the
// record store checks these too.

#include <cmath>

namespace tendaro {

// Money amounts (whole TZS) are below this, in either direction.
inline constexpr long long kMoneyLimit = 1'000'000'000'000;
// Quantities (units of a product) are below this, in either direction.
inline constexpr long long kQuantityLimit = 1'000'000'000;
// Figures built from records stay within this, in either direction: 10^18,
// so that up to nine of them add up inside 64 bits (9.2 * 10^18).
inline constexpr long long kFigureLimit = 1'000'000'000'000'000'000;

constexpr bool fitsMoney(long long amount) noexcept
{
    return amount > -kMoneyLimit && amount < kMoneyLimit;
}

constexpr bool fitsQuantity(long long quantity) noexcept
{
    return quantity > -kQuantityLimit && quantity < kQuantityLimit;
}

// A decimal quantity: also false for NaN and infinities.
inline bool fitsQuantity(double quantity) noexcept
{
    return std::isfinite(quantity) && std::fabs(quantity) < static_cast<double>(kQuantityLimit);
}

// True when quantity and price fit and so does quantity * price: the total a
// line or a batch of them makes is an amount too.
constexpr bool fitsTotal(long long quantity, long long price) noexcept
{
    if (!fitsQuantity(quantity) || !fitsMoney(price)) {
        return false;
    }
    // Compared by division: the product itself may not fit 64 bits.
    const long long q = quantity < 0 ? -quantity : quantity;
    const long long p = price < 0 ? -price : price;
    return p == 0 || q <= (kMoneyLimit - 1) / p;
}

// True when `stock` units may be held at these prices: the stock is a
// quantity and its value at either price an amount.
constexpr bool fitsStock(long long stock, long long buyingPrice, long long sellingPrice) noexcept
{
    return fitsTotal(stock, buyingPrice) && fitsTotal(stock, sellingPrice);
}

// ---- figures built from records ------------------------------------------------------

// value held within [-kFigureLimit, kFigureLimit].
constexpr long long clampFigure(long long value) noexcept
{
    return value > kFigureLimit ? kFigureLimit : value < -kFigureLimit ? -kFigureLimit : value;
}

// a * b held within the figure limit; exact below it.
constexpr long long figureMul(long long a, long long b) noexcept
{
    long long product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return (a < 0) == (b < 0) ? kFigureLimit : -kFigureLimit;
    }
    return clampFigure(product);
}

// a + b held within the figure limit; exact below it.
constexpr long long figureAdd(long long a, long long b) noexcept
{
    long long sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) {
        return a < 0 ? -kFigureLimit : kFigureLimit;
    }
    return clampFigure(sum);
}

// a - b held within the figure limit; exact below it.
constexpr long long figureSub(long long a, long long b) noexcept
{
    long long difference = 0;
    if (__builtin_sub_overflow(a, b, &difference)) {
        return a < 0 ? -kFigureLimit : kFigureLimit;
    }
    return clampFigure(difference);
}

// An operation's result: a stock within the quantity bound, an amount (a
// price, a line, a cart, a balance) within the money bound. The sum is
// computed without overflow, whatever the stored operands hold.
constexpr bool sumFitsQuantity(long long a, long long b) noexcept
{
    long long sum = 0;
    return !__builtin_add_overflow(a, b, &sum) && fitsQuantity(sum);
}
constexpr bool sumFitsMoney(long long a, long long b) noexcept
{
    long long sum = 0;
    return !__builtin_add_overflow(a, b, &sum) && fitsMoney(sum);
}

} // namespace tendaro
