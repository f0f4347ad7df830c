// How often each product sold lately, and which products sell fast: read by
// the stock lists' fast-moving view and the dashboard's stock panel. Pure
// reads of the ledger; nothing is stored or cached between calls.
#pragma once

#include "models/date_time.h"
#include "models/sale.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace tendaro {

class BusinessState;

// Sales in the latest 30-day window that make a product fast-moving.
inline constexpr qint64 kFastMovingMinSales = 3;

// Per product id, the number of sales in its latest 30-day window; only ids
// counted at least once, in the order the scan of the sales first met them.
class SaleCounts
{
public:
    // One more sale for `id`.
    void add(const QString& id);
    // Puts `count` for `id` (a count below 1 removes it).
    void set(const QString& id, qint64 count);
    // 0 for an id not counted.
    qint64 countOf(const QString& id) const { return m_counts.value(id, 0); }
    bool contains(const QString& id) const { return m_counts.contains(id); }
    const QStringList& ids() const { return m_ids; }
    qsizetype size() const { return m_ids.size(); }
    bool isEmpty() const { return m_ids.isEmpty(); }

private:
    QStringList m_ids;
    QHash<QString, qint64> m_counts;
};

using SaleLines = std::function<QList<SaleItemEntry>(const SaleEntry&)>;

// The counts over `sales` (newest first) at `now`: refunded sales and sales
// dated before now - 90 days are skipped; a sale counts once per product id
// of its lines (empty ids skipped). Per product the dates are walked oldest
// first: a sale 30 or more whole days after the window's start opens a new
// window; a window that opened 30 or more whole days before now counts 0.
SaleCounts productSaleCounts(
    const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf, const DateTime& now);
// The same over the ledger's sales, with its lines (itemsOf) and now.
SaleCounts productSaleCounts(const BusinessState& business);

// The ids of `counts` with at least kFastMovingMinSales, in its order.
QStringList fastMovingProductIds(const SaleCounts& counts);
QStringList fastMovingProductIds(const BusinessState& business);

} // namespace tendaro
