#pragma once
// Figures of the shop's sales for the reports and the dashboard's advice
// cards. Read-only; everything runs on the UI thread.

#include "models/sale.h"

#include <QList>
#include <QString>
#include <QtGlobal>

namespace tendaro {

class BusinessState;

// One line of a sale with its share of the sale's money.
struct SaleLine
{
    SaleItemEntry item;
    // The line's part of the sale's amount (after discount).
    qint64 revenue = 0;
    // The line's part of the sale's cost of goods; 0 for a service.
    qint64 cost = 0;

    friend bool operator==(const SaleLine&, const SaleLine&) = default;
};

// Whole shillings with a comma between groups of three digits and a leading
// "-" when negative: 1234567 gives "1,234,567". No currency word.
QString fmtTzs(qint64 amount);

// The sale's lines as the ledger sees them (itemsOf: an old sale without
// lines gets its one made-up line, or none) with the units the shop's
// refunds took back counted off: each line's quantity is the units kept, and
// a line whose every unit came back is left out. Each line has its revenue:
// the share of the sale's amount its kept units carry (the amount spread
// over all the units sold by quantity x price, halves away from zero); and
// its cost: the line's own buying price x units kept while the sale records
// no cost of goods, else the sale's cost of goods (which a refund lowers by
// the returned goods' cost) spread by buying price x units kept over the
// goods lines (by units when those are all 0). Each share is rounded on its
// own, so the lines need not add up exactly. A sale with nothing returned
// keeps its lines whole.
QList<SaleLine> saleLines(const BusinessState& state, const SaleEntry& sale);

} // namespace tendaro
