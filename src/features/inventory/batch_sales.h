// What became of the units that left a product's stock batches: sold, or
// written off as lost. The batches keep only how many units are left; the
// sales, refunds and losses say why the others went.
#pragma once

#include "features/inventory/product_sales.h"
#include "models/product.h"
#include "models/stock_loss.h"

#include <QList>

#include <memory>

namespace tendaro::inventory {

struct BatchOutflow
{
    qint64 sold = 0;
    qint64 lost = 0;
};

// For each of `batches` (in their order), its units out (received less
// remaining) split into sold and lost. Stock leaves oldest batch first, so
// the units out are laid end to end oldest batch first and matched, newest
// last, with what took them in time order: the product's sale lines (as
// linesFor gives them), less the units refunds put back into stock, and
// its losses (a count correction too: none of them was sold); units a
// refund wrote off as damaged count as lost. Units out that nothing kept
// in the books explains (stock from before the batches) count as sold.
QList<BatchOutflow> batchOutflows(const QList<std::shared_ptr<StockBatch>>& batches, const QString& productId,
    const QList<ProductSaleLine>& lines, const QList<RefundEntry>& refunds, const QList<StockLoss>& losses);

// The profit a batch earned: its margin on the units sold from it.
qint64 earnedProfit(const StockBatch& batch, const BatchOutflow& outflow);

} // namespace tendaro::inventory
