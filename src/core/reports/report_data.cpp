#include "core/reports/report_data.h"

#include "core/documents/text_format.h"
#include "core/state/business_state.h"
#include "core/state/refund_shares.h"
#include "models/value_limits.h"

#include <algorithm>

namespace tendaro {

namespace {

// Brings shares rounded one by one to `total` (the whole, rounded once), a
// shilling at a time from the largest share down: the lines of a sale then
// add up to what the sale's totals count.
void apportion(QList<qint64*> shares, qint64 total)
{
    qint64 sum = 0;
    for (const qint64* share : shares) {
        sum = figureAdd(sum, *share);
    }
    // Rounding leaves at most half a shilling a share; more is a figure held
    // at its limit, left as it is.
    const qint64 gap = figureSub(total, sum);
    if (gap == 0 || gap > shares.size() || gap < -shares.size()) {
        return;
    }
    std::stable_sort(shares.begin(), shares.end(), [](const qint64* a, const qint64* b) { return *a > *b; });
    const qint64 step = gap > 0 ? 1 : -1;
    for (qint64 i = 0; i < gap * step; ++i) {
        *shares[i] += step;
    }
}

} // namespace

QString fmtTzs(qint64 amount)
{
    return docs::groupThousands(amount);
}

QList<SaleLine> saleLines(const BusinessState& state, const SaleEntry& sale)
{
    const QList<SaleItemEntry> items = state.itemsOf(sale);
    QList<SaleLine> out;
    if (items.isEmpty()) {
        return out;
    }
    // The money is shared by what was sold; the units counted are those kept.
    const qint64 gross = grossOfLines(items);
    const QList<qint64> returned = returnedUnitsForFigures(sale, state.refunds());
    QList<qint64> kept;
    kept.reserve(items.size());
    qint64 goodsCost = 0;
    qint64 goodsQty = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const SaleItemEntry& item = items[i];
        kept.append(figureSub(item.quantity, i < returned.size() ? returned[i] : 0));
        if (item.unit != QStringView(kServiceUnit)) {
            goodsCost = figureAdd(goodsCost, figureMul(item.buyingPrice, kept[i]));
            goodsQty = figureAdd(goodsQty, kept[i]);
        }
    }
    // A refund has taken the returned goods' cost off the sale's cost of goods.
    const qint64 cogs = sale.totalCogs;
    qint64 keptGross = 0;
    out.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        const bool anyBack = i < returned.size() && returned[i] > 0;
        if (anyBack && kept[i] < 1) {
            continue;
        }
        SaleLine line{.item = items[i]};
        const qint64 units = kept[i];
        line.item.quantity = units;
        line.revenue = shareOfAmount(units, line.item.sellingPrice, sale.amount, gross);
        keptGross = figureAdd(keptGross, figureMul(units, line.item.sellingPrice));
        if (line.item.unit == QStringView(kServiceUnit)) {
            line.cost = 0;
        } else if (cogs < 1) {
            line.cost = figureMul(line.item.buyingPrice, units);
        } else if (goodsCost >= 1) {
            line.cost = shareOfAmount(units, line.item.buyingPrice, cogs, goodsCost);
        } else {
            line.cost = shareOfAmount(units, 1, cogs, goodsQty);
        }
        out.append(std::move(line));
    }
    // Each share was rounded on its own; together they make the sale's
    // money kept and its cost of goods, each rounded once.
    QList<qint64*> revenues;
    QList<qint64*> costs;
    for (SaleLine& line : out) {
        revenues.append(&line.revenue);
        if (line.item.unit != QStringView(kServiceUnit)) {
            costs.append(&line.cost);
        }
    }
    apportion(revenues, shareOfAmount(1, keptGross, sale.amount, gross));
    if (cogs >= 1 && (goodsCost >= 1 || goodsQty >= 1)) {
        apportion(costs, cogs);
    }
    return out;
}

} // namespace tendaro
