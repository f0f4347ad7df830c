#include "features/inventory/batch_sales.h"

#include "models/value_limits.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace tendaro::inventory {

namespace {

// Units that left stock together, oldest first; a run shrinks when a refund
// puts some of them back.
struct Run
{
    QString orderNumber; // empty for a loss
    qint64 units = 0;
    bool lost = false;
};

struct Event
{
    DateTime date;
    int order = 0; // at one time: sales, then refunds, then losses
    QString orderNumber;
    qint64 units = 0;
    enum Kind { Sale, Restock, WriteOff, Loss } kind = Sale;
};

// The newest units of `orderNumber` still counted sold: put back into stock
// (gone from the runs) or written off (lost where they left stock).
void takeBack(std::vector<Run>& runs, const QString& orderNumber, qint64 units, bool writeOff)
{
    for (auto i = static_cast<std::ptrdiff_t>(runs.size()) - 1; i >= 0 && units > 0; --i) {
        Run& run = runs[static_cast<std::size_t>(i)];
        if (run.lost || run.orderNumber != orderNumber || run.units < 1) {
            continue;
        }
        const qint64 take = std::min(units, run.units);
        units -= take;
        run.units -= take;
        if (writeOff) {
            runs.insert(runs.begin() + i + 1, Run{orderNumber, take, true});
        }
    }
}

} // namespace

QList<BatchOutflow> batchOutflows(const QList<std::shared_ptr<StockBatch>>& batches, const QString& productId,
    const QList<ProductSaleLine>& lines, const QList<RefundEntry>& refunds, const QList<StockLoss>& losses)
{
    std::vector<Event> events;
    QSet<QString> orders;
    for (const ProductSaleLine& line : lines) {
        orders.insert(line.sale->orderNumber);
        events.push_back({line.sale->date, 0, line.sale->orderNumber, line.quantity, Event::Sale});
    }
    for (const RefundEntry& refund : refunds) {
        if (!orders.contains(refund.orderNumber)) {
            continue;
        }
        qint64 units = 0;
        for (const RefundItem& item : refund.items) {
            if (item.productId == productId) {
                units = figureAdd(units, item.quantity);
            }
        }
        // A refund of damaged goods books them as a loss at its own time.
        const bool writeOff = std::any_of(losses.begin(), losses.end(), [&](const StockLoss& l) {
            return l.refundOrderNumber == refund.orderNumber && l.productId == productId
                && l.date == refund.date;
        });
        if (units > 0) {
            events.push_back(
                {refund.date, 1, refund.orderNumber, units, writeOff ? Event::WriteOff : Event::Restock});
        }
    }
    for (const StockLoss& loss : losses) {
        if (loss.productId == productId && !loss.refundOrderNumber && loss.quantity > 0) {
            events.push_back({loss.date, 2, QString(), loss.quantity, Event::Loss});
        }
    }
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.date != b.date ? a.date < b.date : a.order < b.order;
    });

    std::vector<Run> runs;
    for (const Event& e : events) {
        switch (e.kind) {
        case Event::Sale:
            runs.push_back({e.orderNumber, e.units, false});
            break;
        case Event::Loss:
            runs.push_back({QString(), e.units, true});
            break;
        case Event::Restock:
        case Event::WriteOff:
            takeBack(runs, e.orderNumber, e.units, e.kind == Event::WriteOff);
            break;
        }
    }

    // The batches oldest first, as stock leaves them.
    std::vector<qsizetype> order(static_cast<std::size_t>(batches.size()));
    for (qsizetype i = 0; i < batches.size(); ++i) {
        order[static_cast<std::size_t>(i)] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const StockBatch& x = *batches[a];
        const StockBatch& y = *batches[b];
        return x.date != y.date ? x.date < y.date : x.batchNumber < y.batchNumber;
    });

    // The newest units out are the newest runs; walk both from the newest.
    QList<BatchOutflow> out(batches.size());
    auto run = runs.rbegin();
    qint64 leftInRun = run == runs.rend() ? 0 : run->units;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        const StockBatch& batch = *batches[*it];
        BatchOutflow& flow = out[*it];
        qint64 units = std::max<qint64>(0, batch.soldQuantity());
        while (units > 0) {
            while (run != runs.rend() && leftInRun < 1) {
                ++run;
                leftInRun = run == runs.rend() ? 0 : run->units;
            }
            if (run == runs.rend()) {
                flow.sold = figureAdd(flow.sold, units);
                break;
            }
            const qint64 take = std::min(units, leftInRun);
            (run->lost ? flow.lost : flow.sold) += take;
            leftInRun -= take;
            units -= take;
        }
    }
    return out;
}

qint64 earnedProfit(const StockBatch& batch, const BatchOutflow& outflow)
{
    return figureMul(figureSub(batch.sellingPrice, batch.buyingPrice), outflow.sold);
}

} // namespace tendaro::inventory
