#pragma once
// How a sale's money and units are shared out over its lines, for refunds,
// cancellations and the sales reports. Pure functions over the records.
//
// The money rule: a sale's discount is spread over its lines in proportion
// to quantity x unit price, so `units` units of a line carry
// round(units x price x amount / gross) of the sale's amount, halves away
// from zero (gross = the sum of quantity x price over all lines).
//
// The unit rule: a returned line takes back units from the sale's lines
// with the same product id and the same unit price, filling them in line
// order, and never more than a line sold over all the sale's refunds.

#include "models/sale.h"

#include <QList>
#include <QtGlobal>

namespace tendaro {

// The sum of quantity x unit price over the lines.
qint64 grossOfLines(const QList<SaleItemEntry>& lines);

// The part of `amount` that `units` units at `unitPrice` carry in a sale
// whose lines are worth `gross` before discount:
// round(units x unitPrice x amount / gross), halves away from zero, computed
// exactly. 0 when gross is below 1.
qint64 shareOfAmount(qint64 units, qint64 unitPrice, qint64 amount, qint64 gross);

// numerator / denominator rounded to the nearest integer, halves away from
// zero, computed exactly. 0 when the denominator is 0.
qint64 roundedQuotient(qint64 numerator, qint64 denominator);

struct RefundAllocation
{
    // Per requested line, the units it may return.
    QList<qint64> allowed;
    // Per sale line, the units the request takes back from it.
    QList<qint64> taken;
};

// Places the requested lines on the sale's lines by the unit rule. `returned`
// holds, per sale line, the units earlier refunds took back (missing entries
// count as 0). Units that fit no line are not allowed; a requested quantity
// below 1 gets nothing.
RefundAllocation allocateRefundUnits(
    const QList<SaleItemEntry>& lines, const QList<qint64>& returned, const QList<RefundItem>& items);

// Per line of the sale, the units its refunds have taken back: the refunds of
// that order number among `refunds` (newest first, as the ledger keeps them)
// placed oldest first by the unit rule, so never more than a line sold.
QList<qint64> returnedUnitsPerLine(const SaleEntry& sale, const QList<RefundEntry>& refunds);

// returnedUnitsPerLine for the figures: a sale that records no money
// refunded and is not marked refunded is taken as having nothing returned
// (an empty list) without reading `refunds`, so that a long history is not
// matched against every refund. Missing entries count as 0.
QList<qint64> returnedUnitsForFigures(const SaleEntry& sale, const QList<RefundEntry>& refunds);

// What a refund request comes to.
struct RefundQuote
{
    // A sale with the order number exists; nothing else is set without one.
    bool saleFound = false;
    // Per requested line, the units it may return.
    QList<qint64> allowed;
    // The requested lines with their quantities cut to what is allowed;
    // lines with nothing allowed are left out.
    QList<RefundItem> items;
    // The money refunded: the share of the returned units, or exactly what
    // was not refunded yet when the refund returns every unit still sold;
    // never above what was not refunded yet.
    qint64 amount = 0;
    // What the customer still owed before the refund.
    qint64 owed = 0;
    // The part of the refund that cancels that debt.
    qint64 debtCut = 0;
    // The part paid back to the customer in money.
    qint64 cashBack = 0;
    // The cost of the returned goods (lines that are not services).
    qint64 returnedCost = 0;

    bool refundable() const { return !items.isEmpty(); }
};

// The quote for returning `items` of `sale`, given the shop's refunds so far.
RefundQuote quoteRefund(
    const SaleEntry& sale, const QList<RefundEntry>& refunds, const QList<RefundItem>& items);

// The sale after a refund of that quote: paid amount less the cash back, the
// paid and refunded flags, the refunded value and the cost of goods still
// sold. Lines and payments stay as they are.
SaleEntry saleAfterRefund(const SaleEntry& sale, const RefundQuote& quote);

} // namespace tendaro
