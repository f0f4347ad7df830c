/*
 * Works out a sale's derived figures from its stored amounts. initialPaid separates the counter
 * money from the debt payments, receipts builds on it and spreads refunds and cost of goods over
 * the payments, and cashIn sums the receipts a caller's date test accepts. Nothing is cached, so
 * each call reflects the current fields. The cart functions price lines before a sale exists.
 */
#include "sale.h"

#include "numbers.h"
#include "value_limits.h"

#include <algorithm>
#include <limits>

namespace tendaro {

namespace {

// round(a * b / c) with halves away from zero, exact for any 64-bit a and b;
// c > 0.
qint64 roundedRatio(qint64 a, qint64 b, qint64 c)
{
#ifdef __SIZEOF_INT128__
    // The product of two 64-bit values always fits in 128 bits, so only the final quotient needs a
    // range check.
    __extension__ typedef __int128 Wide;
    const Wide product = static_cast<Wide>(a) * b;
    const bool negative = product < 0;
    const Wide magnitude = negative ? -product : product;
    const Wide rest = magnitude % c;
    // Comparing rest with c - rest finds halves without doubling. For 15 / 2 the quotient is 7 and
    // the rest 1, and 1 >= 1 rounds up to 8; -15 / 2 gives -8 because the sign is put back
    // afterwards.
    const Wide q = magnitude / c + (rest >= c - rest ? 1 : 0);
    const Wide signedQ = negative ? -q : q;
    if (signedQ > std::numeric_limits<qint64>::max()) {
        return std::numeric_limits<qint64>::max();
    }
    if (signedQ < std::numeric_limits<qint64>::min()) {
        return std::numeric_limits<qint64>::min();
    }
    return static_cast<qint64>(signedQ);
#else
    return roundHalfAwayFromZero(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c));
#endif
}

} // namespace

qint64 SaleEntry::remainingAmount() const
{
    return clampInt(figureSub(figureSub(amount, refundAmount), paidAmount), 0, std::max<qint64>(amount, 0));
}

qint64 SaleEntry::initialPaid() const
{
    qint64 later = 0;
    for (const auto& p : payments) {
        later = figureAdd(later, p.amount);
    }
    // With 600 paid and debt payments of 200 and 300, 100 came in at the counter. If a refund
    // lowers paidAmount to 400, the difference is -100 and is held at 0; receipts takes that 100
    // off the payments.
    return clampInt(figureSub(paidAmount, later), 0, std::max<qint64>(paidAmount, 0));
}

QList<SaleReceipt> SaleEntry::receipts() const
{
    QList<SaleReceipt> out;
    out.reserve(payments.size() + 1);
    out.append(SaleReceipt{.date = date, .payment = -1, .amount = initialPaid()});
    qint64 later = 0;
    for (qsizetype i = 0; i < payments.size(); ++i) {
        out.append(SaleReceipt{.date = payments[i].date, .payment = i, .amount = payments[i].amount});
        later = figureAdd(later, payments[i].amount);
    }
    // A refund lowers paidAmount by the money paid back. initialPaid has
    // absorbed what the counter part could; the rest was paid back out of
    // the debt payments.
    qint64 back = figureSub(later, std::max<qint64>(paidAmount, 0));
    // Stops before index 0, the counter receipt, which initialPaid has already reduced. With
    // payments 200 and 300 and 400 left paid, back is 100 and the receipts become 0, 200 and 200.
    for (qsizetype i = out.size() - 1; i >= 1 && back > 0; --i) {
        const qint64 take = std::min(back, std::max<qint64>(out[i].amount, 0));
        out[i].amount -= take;
        back -= take;
    }
    qint64 running = 0;
    qint64 costBefore = 0;
    for (SaleReceipt& r : out) {
        running = figureAdd(running, r.amount);
        // Rounding running sums keeps the total exact. With 3 kept, totalCogs 2 and three receipts
        // of 1, the costs up to each are 1, 1 and 2, giving 1, 0 and 1; rounding each alone would
        // give 3.
        const qint64 costUpTo = cogsFor(std::max<qint64>(running, 0));
        r.cost = figureSub(costUpTo, costBefore);
        costBefore = costUpTo;
    }
    return out;
}

qint64 SaleEntry::cashIn(const std::function<bool(const DateTime&)>& accepts) const
{
    qint64 total = 0;
    for (const SaleReceipt& r : receipts()) {
        if (accepts(r.date)) {
            total = figureAdd(total, r.amount);
        }
    }
    return total;
}

qint64 SaleEntry::cogsFor(qint64 part) const
{
    const qint64 kept = figureSub(amount, std::max<qint64>(refundAmount, 0));
    if (kept <= 0) {
        return 0;
    }
    // No share of money beyond what the sale kept carries more goods than it kept.
    return roundedRatio(std::min(part, kept), totalCogs, kept);
}

double SaleEntry::paymentProgress() const
{
    const qint64 due = figureSub(amount, refundAmount);
    // Also keeps the division below from a zero divisor; a fully refunded sale counts as settled.
    if (due < 1) {
        return 1.0;
    }
    return std::clamp(static_cast<double>(paidAmount) / static_cast<double>(due), 0.0, 1.0);
}

qint64 OrderItem::total() const
{
    const qint64 unitPrice = price ? *price : (product ? product->sellingPrice : 0);
    return figureMul(unitPrice, quantity);
}

bool cartFitsMoney(const QList<OrderItem>& items)
{
    qint64 sum = 0;
    for (const OrderItem& item : items) {
        const qint64 unitPrice = item.price ? *item.price : (item.product ? item.product->sellingPrice : 0);
        // fitsTotal comes first because total() is held within a limit and could hide an oversized
        // line. Once both checks pass, the plain addition below cannot overflow. An empty cart
        // fits.
        if (!fitsTotal(item.quantity, unitPrice) || !sumFitsMoney(sum, item.total())) {
            return false;
        }
        sum += item.total();
    }
    return true;
}

} // namespace tendaro
