// How often each product sold lately, and which products sell fast: read by
// the stock lists' fast-moving view and the dashboard's stock panel. Reads of
// the ledger; the ledger version keeps an index beside it (SaleCountsIndex).
#pragma once

#include "models/date_time.h"
#include "models/sale.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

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
    void reserve(qsizetype size);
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
// The same over the ledger's sales, with its lines (itemsOf) and now, through
// an index kept beside the ledger (UI thread only).
SaleCounts productSaleCounts(const BusinessState& business);

// productSaleCounts kept up to date from the difference between the list of
// sales it is given and the one it saw last: a new, refunded or deleted sale
// costs its own lines, not a walk over the whole history. It relies on a
// listed sale never changing in place (the ledger replaces a changed sale
// with a new one); sales without lines are asked for again on every call,
// since their made-up lines follow the products.
class SaleCountsIndex
{
public:
    SaleCounts countsFor(
        const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf, const DateTime& now);
    // How many times countsFor walked the whole list.
    qint64 fullScans() const { return m_fullScans; }

private:
    struct Hit
    {
        qint64 date = 0;
        // The sale's place in the list (ascending keys follow the list) and
        // the id's place among the sale's ids.
        qint64 key = 0;
        qsizetype position = 0;
    };
    struct Product
    {
        QString id;
        // Sorted by date, then key.
        std::vector<Hit> hits;
    };

    void rebuild(const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf, qint64 cutOff);
    // False when the change is too large to follow; the caller rebuilds.
    bool follow(const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf);
    void prune(qint64 cutOff);
    bool linelessUnchanged(const SaleLines& linesOf) const;
    void add(const SaleEntry& sale, qint64 key, const SaleLines& linesOf);
    void remove(const SaleEntry& sale, qint64 key);
    SaleCounts result(qint64 nowMicros) const;

    bool m_ready = false;
    qint64 m_fullScans = 0;
    // The list last seen: it keeps its sales alive, so their addresses stay
    // theirs while they are compared.
    QList<std::shared_ptr<SaleEntry>> m_seen;
    std::vector<qint64> m_keys;
    qint64 m_cutOff = 0;
    std::vector<Product> m_products;
    QHash<QString, qsizetype> m_slotOf;
    // The counted sales without lines and the ids their made-up lines gave.
    QHash<const SaleEntry*, QStringList> m_lineless;
};

// The ids of `counts` with at least kFastMovingMinSales, in its order.
QStringList fastMovingProductIds(const SaleCounts& counts);
QStringList fastMovingProductIds(const BusinessState& business);

} // namespace tendaro
