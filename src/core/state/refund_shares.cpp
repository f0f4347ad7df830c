/*
 * Works out what a refund returns in units and money, and what the sale's figures become. A quote
 * first replays the sale's earlier refunds onto its lines, then places the requested items on the
 * units still left, turns those units into a share of the sale's amount, and splits that between
 * open debt and cash. Quoting changes nothing; saleAfterRefund applies the quote to a copy of the
 * sale.
 */
#include "core/state/refund_shares.h"

#include "models/numbers.h"
#include "models/product.h"
#include "models/value_limits.h"

#include <algorithm>
#include <limits>

namespace tendaro {

namespace {

#ifdef __SIZEOF_INT128__
__extension__ typedef __int128 Wide;
#else
typedef long double Wide;
#endif

// A result beyond 64 bits stops at the nearest limit, because a plain cast would not keep its
// value.
qint64 toInt64(Wide v)
{
    constexpr qint64 kMax = std::numeric_limits<qint64>::max();
    constexpr qint64 kMin = std::numeric_limits<qint64>::min();
    if (v > static_cast<Wide>(kMax)) {
        return kMax;
    }
    if (v < static_cast<Wide>(kMin)) {
        return kMin;
    }
    return static_cast<qint64>(v);
}

// num / den to the nearest integer, halves away from zero; den > 0.
qint64 roundDiv(Wide num, Wide den)
{
#ifdef __SIZEOF_INT128__
    const bool negative = num < 0;
    const Wide magnitude = negative ? -num : num;
    // Quotient and remainder apart: magnitude * 2 may not fit 128 bits.
    const Wide rest = magnitude % den;
    // Comparing rest with den - rest asks whether the remainder is at least half of den. For 7 / 2
    // both are 1, so 3 becomes 4, and -7 / 2 gives -4.
    const Wide q = magnitude / den + (rest >= den - rest ? 1 : 0);
    return toInt64(negative ? -q : q);
#else
    return roundHalfAwayFromZero(static_cast<double>(num / den));
#endif
}

qint64 soldUnits(const SaleItemEntry& line)
{
    return std::max<qint64>(line.quantity, 0);
}

} // namespace

qint64 grossOfLines(const QList<SaleItemEntry>& lines)
{
    qint64 gross = 0;
    for (const auto& line : lines) {
        gross = figureAdd(gross, figureMul(line.quantity, line.sellingPrice));
    }
    return gross;
}

qint64 shareOfAmount(qint64 units, qint64 unitPrice, qint64 amount, qint64 gross)
{
    if (gross < 1) {
        return 0;
    }
#ifdef __SIZEOF_INT128__
    // Stored records may hold any 64-bit numbers: past 128 bits the share is
    // worked out in floating point, close enough for a figure that large.
    Wide share = 0;
    // The product of two 64-bit numbers always fits 128 bits, so only the multiplication by amount
    // needs the check.
    if (__builtin_mul_overflow(static_cast<Wide>(units) * unitPrice, static_cast<Wide>(amount), &share)) {
        const long double wide = static_cast<long double>(units) * static_cast<long double>(unitPrice)
            * static_cast<long double>(amount) / static_cast<long double>(gross);
        return roundHalfAwayFromZero(static_cast<double>(wide));
    }
    return roundDiv(share, static_cast<Wide>(gross));
#else
    return roundDiv(static_cast<Wide>(units) * unitPrice * amount, static_cast<Wide>(gross));
#endif
}

qint64 roundedQuotient(qint64 numerator, qint64 denominator)
{
    if (denominator == 0) {
        return 0;
    }
    Wide num = numerator;
    Wide den = denominator;
    // roundDiv needs a positive denominator, so the sign moves to the numerator: 7 / -2 becomes -7
    // / 2. Negating after widening also holds for the smallest 64-bit number.
    if (den < 0) {
        num = -num;
        den = -den;
    }
    return roundDiv(num, den);
}

RefundAllocation allocateRefundUnits(
    const QList<SaleItemEntry>& lines, const QList<qint64>& returned, const QList<RefundItem>& items)
{
    RefundAllocation out;
    out.allowed.fill(0, items.size());
    out.taken.fill(0, lines.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const RefundItem& item = items[i];
        qint64 wanted = std::max<qint64>(item.quantity, 0);
        // Lines of 2 and 3 units with the same product and price serve a return of 4 as 2 and 2.
        // Whatever is still wanted after the last line is dropped.
        for (qsizetype j = 0; j < lines.size() && wanted > 0; ++j) {
            const SaleItemEntry& line = lines[j];
            if (line.productId != item.productId || line.sellingPrice != item.sellingPrice) {
                continue;
            }
            const qint64 before = j < returned.size() ? std::max<qint64>(returned[j], 0) : 0;
            // Subtracting what this request has already taken keeps two requested items from
            // claiming the same units. Capping the earlier returns at the units sold keeps records
            // that return too much from making the room negative.
            const qint64 room = soldUnits(line) - std::min(before, soldUnits(line)) - out.taken[j];
            const qint64 take = std::min(room, wanted);
            if (take <= 0) {
                continue;
            }
            out.taken[j] += take;
            out.allowed[i] += take;
            wanted -= take;
        }
    }
    return out;
}

QList<qint64> returnedUnitsPerLine(const SaleEntry& sale, const QList<RefundEntry>& refunds)
{
    QList<qint64> returned(sale.items.size(), 0);
    for (auto it = refunds.crbegin(); it != refunds.crend(); ++it) {
        if (it->orderNumber != sale.orderNumber) {
            continue;
        }
        const RefundAllocation placed = allocateRefundUnits(sale.items, returned, it->items);
        for (qsizetype j = 0; j < returned.size(); ++j) {
            // The next refund is placed against this running total, so the units must be added
            // before the loop moves on.
            returned[j] += placed.taken[j];
        }
    }
    return returned;
}

QList<qint64> returnedUnitsForFigures(const SaleEntry& sale, const QList<RefundEntry>& refunds)
{
    // Both signs are needed: a sale of amount 0 records no refunded money, yet saleAfterRefund
    // marks it refunded.
    if (sale.refundAmount == 0 && !sale.isRefunded) {
        return {};
    }
    return returnedUnitsPerLine(sale, refunds);
}

RefundQuote quoteRefund(
    const SaleEntry& sale, const QList<RefundEntry>& refunds, const QList<RefundItem>& items)
{
    RefundQuote quote;
    quote.saleFound = true;
    const QList<qint64> returned = returnedUnitsPerLine(sale, refunds);
    const RefundAllocation placed = allocateRefundUnits(sale.items, returned, items);
    quote.allowed = placed.allowed;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (placed.allowed[i] < 1) {
            continue;
        }
        RefundItem trimmed = items[i];
        trimmed.quantity = placed.allowed[i];
        // Services are still refunded in money, but bring no cost of goods back.
        if (trimmed.unit != QStringView(kServiceUnit)) {
            quote.returnedCost
                = wrappingAdd(quote.returnedCost, wrappingMul(trimmed.quantity, trimmed.buyingPrice));
        }
        quote.items.append(trimmed);
    }

    const qint64 amount = sale.amount;
    const qint64 notRefunded = std::max<qint64>(wrappingSub(amount, sale.refundAmount), 0);
    if (quote.refundable()) {
        const qint64 gross = grossOfLines(sale.items);
        // Three units at 100 sold for 250 and returned one at a time refund 83, 83 and then the
        // remaining 84.
        bool everyUnitBack = true;
        qint64 shares = 0;
        for (qsizetype j = 0; j < sale.items.size(); ++j) {
            const SaleItemEntry& line = sale.items[j];
            // Earlier returns count too, so a sale given back over several refunds is complete at
            // the last one.
            if (returned[j] + placed.taken[j] < soldUnits(line)) {
                everyUnitBack = false;
            }
            shares = wrappingAdd(shares, shareOfAmount(placed.taken[j], line.sellingPrice, amount, gross));
        }
        // The last refund of a sale takes exactly what is left, so rounding
        // never leaves a shilling behind or refunds one too many.
        quote.amount = everyUnitBack ? notRefunded : clampInt(shares, 0, notRefunded);
    }

    const qint64 most = std::max<qint64>(amount, 0);
    // Debt is cancelled before money is handed back. With amount 1000, paid 600 and a refund of
    // 500, owed is 400, debtCut 400 and cashBack 100. When nothing is refundable, the amount stays
    // 0 and so do both parts.
    quote.owed = clampInt(wrappingSub(wrappingSub(amount, sale.refundAmount), sale.paidAmount), 0, most);
    quote.debtCut = std::min(quote.amount, quote.owed);
    quote.cashBack = quote.amount - quote.debtCut;
    return quote;
}

SaleEntry saleAfterRefund(const SaleEntry& sale, const RefundQuote& quote)
{
    // The quote must come from this same sale before the refund, since its debtCut rests on the
    // paid and refunded amounts of that moment.
    SaleEntry out = sale;
    const qint64 amount = sale.amount;
    const qint64 r = quote.amount;
    const qint64 most = std::max<qint64>(amount, 0);
    // Adding debtCut and taking off the whole refund lowers the paid amount by just the cash back:
    // 600 + 400 - 500 = 500.
    out.paidAmount = clampInt(wrappingSub(wrappingAdd(sale.paidAmount, quote.debtCut), r), 0, most);
    out.refundAmount = wrappingAdd(sale.refundAmount, r);
    out.isRefunded = out.refundAmount >= amount;
    // Reads the new refunded and paid amounts, so it must follow both: 1000 - 500 - 500 leaves 0,
    // and the sale counts as paid.
    out.paid = wrappingSub(wrappingSub(amount, out.refundAmount), out.paidAmount) <= 0;
    // The upper bound keeps a negative returned cost from raising the cost of goods.
    out.totalCogs
        = clampInt(wrappingSub(sale.totalCogs, quote.returnedCost), 0, std::max<qint64>(sale.totalCogs, 0));
    return out;
}

} // namespace tendaro
