#pragma once
// How large a typed amount or quantity the shop's records take.
//
// No shop comes near these: a trillion shillings, a billion units. Under them
// the figures built from the records stay far inside 64 bits: an amount times
// a quantity is refused unless it is an amount too, so a line, a batch or a
// stock value is below 10^12, and a year of a million such lines sums below
// 10^18 (64 bits hold 9.2 * 10^18). A number beyond them is a typing slip, and
// a form refuses it rather than storing it or reading it as 0. Records already
// stored are read as they are.

#include <QtGlobal>

#include <cmath>

namespace tendaro {

// Money amounts (whole TZS) are below this, in either direction.
inline constexpr qint64 kMoneyLimit = 1'000'000'000'000;
// Quantities (units of a product) are below this, in either direction.
inline constexpr qint64 kQuantityLimit = 1'000'000'000;

constexpr bool fitsMoney(qint64 amount) noexcept
{
    return amount > -kMoneyLimit && amount < kMoneyLimit;
}

constexpr bool fitsQuantity(qint64 quantity) noexcept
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
constexpr bool fitsTotal(qint64 quantity, qint64 price) noexcept
{
    if (!fitsQuantity(quantity) || !fitsMoney(price)) {
        return false;
    }
    // Compared by division: the product itself may not fit 64 bits.
    const qint64 q = quantity < 0 ? -quantity : quantity;
    const qint64 p = price < 0 ? -price : price;
    return p == 0 || q <= (kMoneyLimit - 1) / p;
}

} // namespace tendaro
