#pragma once
// Stock batch bookkeeping (stock_batches.cpp): which purchase a product's
// stock came from and at what cost.

#include "models/date_time.h"
#include "models/product.h"

#include <QList>

#include <memory>
#include <optional>

namespace tendaro::stock_batches {

// Used by the sale, refund and stock-loss operations and by the reading
// of product documents. These change only the batches (never the
// product's stock) and keep the stored batch order.

// Takes `quantity` out of the batches oldest first; returns its cost.
// Stock no batch covers is costed at the product's own buying price.
qint64 consumeStockFIFO(Product& product, qint64 quantity);
// Puts `quantity` back into the batches newest first; what does not fit
// goes onto the batch appended last.
void restoreStockReverseFIFO(Product& product, qint64 quantity);
// Tracked goods with stock and no batches get batch 1 holding the stock,
// dated `at` (now when absent).
void ensureBatches(Product& product, std::optional<DateTime> at = std::nullopt);
// Brings the batches' remaining stock to `stock`: a surplus goes onto the
// newest batch, a shortfall comes off the oldest.
void alignBatches(QList<std::shared_ptr<StockBatch>>& batches, qint64 stock);
// The stock correction of an edit; product.stock already holds the new figure.
void applyStockEdit(Product& product, qint64 delta, bool isFix);

} // namespace tendaro::stock_batches
