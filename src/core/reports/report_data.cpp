#include "core/reports/report_data.h"

#include "core/documents/text_format.h"
#include "core/state/business_state.h"
#include "core/state/refund_shares.h"
#include "models/value_limits.h"

namespace tendaro {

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
    return out;
}

} // namespace tendaro
