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
    const qint64 gross = grossOfLines(items);
    qint64 goodsCost = 0;
    qint64 goodsQty = 0;
    for (const auto& item : items) {
        if (item.unit != QStringView(kServiceUnit)) {
            goodsCost = figureAdd(goodsCost, figureMul(item.buyingPrice, item.quantity));
            goodsQty = figureAdd(goodsQty, item.quantity);
        }
    }
    const qint64 cogs = sale.totalCogs;
    out.reserve(items.size());
    for (const auto& item : items) {
        SaleLine line{.item = item};
        line.revenue = shareOfAmount(item.quantity, item.sellingPrice, sale.amount, gross);
        if (item.unit == QStringView(kServiceUnit)) {
            line.cost = 0;
        } else if (cogs < 1) {
            line.cost = figureMul(item.buyingPrice, item.quantity);
        } else if (goodsCost >= 1) {
            line.cost = shareOfAmount(item.quantity, item.buyingPrice, cogs, goodsCost);
        } else {
            line.cost = shareOfAmount(item.quantity, 1, cogs, goodsQty);
        }
        out.append(std::move(line));
    }
    return out;
}

} // namespace tendaro
