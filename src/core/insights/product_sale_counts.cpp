#include "core/insights/product_sale_counts.h"

#include "core/state/business_state.h"

#include <QSet>

#include <algorithm>
#include <chrono>
#include <vector>

namespace tendaro {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
// Sales older than this take no part in the counts.
constexpr qint64 kCountHorizonSeconds = 7'776'000;
// A window spans sales up to 29 whole days after its first.
constexpr qint64 kWindowDays = 29;

} // namespace

void SaleCounts::add(const QString& id)
{
    auto it = m_counts.find(id);
    if (it == m_counts.end()) {
        m_ids.append(id);
        m_counts.insert(id, 1);
    } else {
        ++*it;
    }
}

void SaleCounts::set(const QString& id, qint64 count)
{
    if (count < 1) {
        if (m_counts.remove(id) > 0) {
            m_ids.removeOne(id);
        }
        return;
    }
    if (!m_counts.contains(id)) {
        m_ids.append(id);
    }
    m_counts.insert(id, count);
}

SaleCounts productSaleCounts(
    const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf, const DateTime& now)
{
    const qint64 cutOff = now.add(-std::chrono::seconds(kCountHorizonSeconds)).microsecondsSinceEpoch();
    // Sale dates per id, ids in the order first met.
    QStringList order;
    QHash<QString, qsizetype> slot;
    std::vector<std::vector<qint64>> dates;
    QSet<QString> seenInSale;
    for (const auto& sale : sales) {
        const qint64 when = sale->date.microsecondsSinceEpoch();
        if (sale->isRefunded || when < cutOff) {
            continue;
        }
        const QList<SaleItemEntry> lines = linesOf(*sale);
        seenInSale.clear();
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString& id = lines[i].productId;
            if (id.isEmpty()) {
                continue;
            }
            // A product named on several lines counts once for the sale.
            bool repeated = false;
            if (lines.size() <= 8) {
                for (qsizetype j = 0; j < i && !repeated; ++j) {
                    repeated = lines[j].productId == id;
                }
            } else {
                repeated = seenInSale.contains(id);
                seenInSale.insert(id);
            }
            if (repeated) {
                continue;
            }
            auto it = slot.constFind(id);
            if (it == slot.cend()) {
                it = slot.insert(id, static_cast<qsizetype>(dates.size()));
                order.append(id);
                dates.emplace_back();
            }
            dates[static_cast<size_t>(*it)].push_back(when);
        }
    }

    const qint64 nowMicros = now.microsecondsSinceEpoch();
    SaleCounts result;
    for (qsizetype k = 0; k < order.size(); ++k) {
        std::vector<qint64>& list = dates[static_cast<size_t>(k)];
        std::sort(list.begin(), list.end());
        qint64 windowStart = list.front();
        qint64 count = 0;
        for (qint64 d : list) {
            if (count == 0 || (d - windowStart) / kMicrosPerDay > kWindowDays) {
                windowStart = d;
                count = 1;
            } else {
                ++count;
            }
        }
        if ((nowMicros - windowStart) / kMicrosPerDay > kWindowDays) {
            count = 0;
        }
        result.set(order[k], count);
    }
    return result;
}

SaleCounts productSaleCounts(const BusinessState& business)
{
    return productSaleCounts(
        business.salesHistory(), [&business](const SaleEntry& s) { return business.itemsOf(s); },
        DateTime::now());
}

QStringList fastMovingProductIds(const SaleCounts& counts)
{
    QStringList ids;
    for (const QString& id : counts.ids()) {
        if (counts.countOf(id) >= kFastMovingMinSales) {
            ids.append(id);
        }
    }
    return ids;
}

QStringList fastMovingProductIds(const BusinessState& business)
{
    return fastMovingProductIds(productSaleCounts(business));
}

} // namespace tendaro
