// Stock batch bookkeeping: which purchase a product's stock came from and at
// what cost. Stock leaves oldest batch first and comes back newest batch
// first. The batch list keeps the order batches were appended in; each walk
// sorts a copy of the pointers and changes the shared batch objects through it.

#include "core/state/stock_batches.h"

#include "core/state/business_state.h"

#include "models/numbers.h"
#include "models/value_limits.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace tendaro {

namespace {

using BatchPtr = std::shared_ptr<StockBatch>;

// Date ascending, equal dates by batch number ascending.
std::vector<BatchPtr> oldestFirst(const BusinessState::BatchList& batches)
{
    std::vector<BatchPtr> sorted(batches.begin(), batches.end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const BatchPtr& a, const BatchPtr& b) {
        if (a->date != b->date) {
            return a->date < b->date;
        }
        return a->batchNumber < b->batchNumber;
    });
    return sorted;
}

// A batch made by the ledger: all of it still in stock, dated now (or at the
// time given), no expiry.
BatchPtr newBatch(
    qint64 number, qint64 quantity, qint64 buyingPrice, qint64 sellingPrice, DateTime date = DateTime::now())
{
    return std::make_shared<StockBatch>(StockBatch{
        .batchNumber = number,
        .quantity = quantity,
        .buyingPrice = buyingPrice,
        .sellingPrice = sellingPrice,
        .date = date,
        .remainingStock = quantity,
    });
}

} // namespace

qint64 stock_batches::consumeStockFIFO(Product& product, qint64 quantity)
{
    if (product.noStock() || quantity < 1) {
        return 0;
    }
    stock_batches::ensureBatches(product);
    qint64 cost = 0;
    qint64 left = quantity;
    for (const auto& batch : oldestFirst(product.batches)) {
        if (left < 1) {
            break;
        }
        if (batch->remainingStock <= 0) {
            continue;
        }
        const qint64 take = std::min(left, batch->remainingStock);
        batch->remainingStock -= take;
        cost = figureAdd(cost, figureMul(take, batch->buyingPrice));
        left -= take;
    }
    if (left >= 1) {
        // Stock that no batch covers.
        cost = figureAdd(cost, figureMul(left, product.buyingPrice));
    }
    return cost;
}

void stock_batches::ensureBatches(Product& product, std::optional<DateTime> at)
{
    if (product.noStock() || !product.batches.isEmpty() || product.stock <= 0) {
        return;
    }
    product.batches.append(
        newBatch(1, product.stock, product.buyingPrice, product.sellingPrice, at.value_or(DateTime::now())));
}

void stock_batches::restoreStockReverseFIFO(Product& product, qint64 quantity)
{
    if (product.noStock() || quantity <= 0) {
        return;
    }
    if (product.batches.isEmpty()) {
        // Holds what came back only, not the whole stock.
        product.batches.append(newBatch(1, quantity, product.buyingPrice, product.sellingPrice));
        return;
    }
    qint64 left = quantity;
    auto sorted = oldestFirst(product.batches);
    for (auto it = sorted.rbegin(); it != sorted.rend() && left >= 1; ++it) {
        StockBatch& batch = **it;
        const qint64 room = wrappingSub(batch.quantity, batch.remainingStock);
        if (room <= 0) {
            continue;
        }
        const qint64 add = std::min(room, left);
        batch.remainingStock += add;
        left -= add;
    }
    if (left > 0) {
        // More came back than the batches had room for.
        product.batches.last()->remainingStock = wrappingAdd(product.batches.last()->remainingStock, left);
    }
}

void stock_batches::alignBatches(QList<std::shared_ptr<StockBatch>>& batches, qint64 stock)
{
    if (batches.isEmpty()) {
        return;
    }
    qint64 sum = 0;
    for (const auto& b : batches) {
        sum = wrappingAdd(sum, b->remainingStock);
    }
    if (sum == stock) {
        return;
    }
    qint64 d = wrappingSub(stock, sum);
    auto sorted = oldestFirst(batches);
    if (d > 0) {
        sorted.back()->remainingStock = wrappingAdd(sorted.back()->remainingStock, d);
        return;
    }
    for (const auto& batch : sorted) {
        if (d >= 0) {
            break;
        }
        if (batch->remainingStock <= 0) {
            continue;
        }
        const qint64 need = d == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max() : -d;
        const qint64 take = std::min(need, batch->remainingStock);
        batch->remainingStock -= take;
        d += take;
    }
}

void stock_batches::applyStockEdit(Product& product, qint64 delta, bool isFix)
{
    if (delta < 1) {
        stock_batches::alignBatches(product.batches, product.stock);
        return;
    }
    const StockBatch* newest = nullptr;
    for (const auto& b : product.batches) {
        if (newest == nullptr || b->batchNumber > newest->batchNumber) {
            newest = b.get();
        }
    }
    const qint64 number = newest == nullptr ? 1 : wrappingAdd(newest->batchNumber, 1);
    const qint64 cost = (isFix && newest != nullptr) ? newest->buyingPrice : product.buyingPrice;
    product.batches.append(newBatch(number, delta, cost, product.sellingPrice));
}

} // namespace tendaro
