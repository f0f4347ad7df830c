/*
 * Counts how often each product sold in its latest 30-day window and keeps the counts current as
 * the list of sales changes. countsFor drops sales past the horizon, then compares the new list
 * with the last one seen and touches just the sales that differ; a change it cannot follow leads
 * to a rebuild from the whole list. Both paths fill the same per-product hits, which result turns
 * into counts. Keys ascend with a sale's place in the list and leave gaps, so sales can be
 * inserted without renumbering the rest.
 */
#include "core/insights/product_sale_counts.h"

#include "core/state/business_state.h"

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

// m_ids and m_counts hold the same ids: an id enters the list on its first sale alone, so the list
// keeps first-met order while the hash holds the number.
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

void SaleCounts::reserve(qsizetype size)
{
    m_ids.reserve(size);
    m_counts.reserve(size);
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
    return SaleCountsIndex().countsFor(sales, linesOf, now);
}

// ---- the index -------------------------------------------------------------------------

namespace {

// Room between the keys of neighbouring sales for sales put between them.
constexpr qint64 kKeyGap = qint64(1) << 20;
// A difference of more sales than this is followed by a new walk instead.
constexpr qsizetype kMaxFollowed = 2000;

qint64 cutOffAt(const DateTime& now)
{
    return now.add(-std::chrono::seconds(kCountHorizonSeconds)).microsecondsSinceEpoch();
}

bool counted(const SaleEntry& sale, qint64 cutOff)
{
    return !sale.isRefunded && sale.date.microsecondsSinceEpoch() >= cutOff;
}

// The sale's non-empty product ids, each once, in line order.
QStringList idsOf(const QList<SaleItemEntry>& lines)
{
    QStringList ids;
    for (const SaleItemEntry& line : lines) {
        if (!line.productId.isEmpty() && !ids.contains(line.productId)) {
            ids.append(line.productId);
        }
    }
    return ids;
}

bool hitBefore(qint64 date, qint64 key, const auto& hit)
{
    return date < hit.date || (date == hit.date && key < hit.key);
}

} // namespace

SaleCounts SaleCountsIndex::countsFor(
    const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf, const DateTime& now)
{
    const qint64 cutOff = cutOffAt(now);
    // A clock set back brings sales already dropped into the horizon again.
    if (!m_ready || cutOff < m_cutOff || !linelessUnchanged(linesOf)) {
        rebuild(sales, linesOf, cutOff);
    } else {
        prune(cutOff);
        if (!follow(sales, linesOf)) {
            rebuild(sales, linesOf, cutOff);
        }
    }
    return result(now.microsecondsSinceEpoch());
}

void SaleCountsIndex::rebuild(
    const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf, qint64 cutOff)
{
    ++m_fullScans;
    m_products.clear();
    m_slotOf.clear();
    m_lineless.clear();
    m_cutOff = cutOff;
    m_seen = sales;
    m_keys.resize(static_cast<std::size_t>(sales.size()));
    for (qsizetype i = 0; i < sales.size(); ++i) {
        // Places 0, 1 and 2 get keys 0, 1048576 and 2097152, so a gap can be halved about twenty
        // times before follow runs out of room.
        const qint64 key = i * kKeyGap;
        m_keys[static_cast<std::size_t>(i)] = key;
        add(*sales[i], key, linesOf);
    }
    m_ready = true;
}

bool SaleCountsIndex::follow(const QList<std::shared_ptr<SaleEntry>>& sales, const SaleLines& linesOf)
{
    const qsizetype was = m_seen.size();
    const qsizetype is = sales.size();
    // m_seen shares its storage with the list it was copied from, and QList detaches shared data
    // before changing it, so the same address and size mean the same sales.
    if (was == is && m_seen.constData() == sales.constData()) {
        return true;
    }
    qsizetype prefix = 0;
    while (prefix < was && prefix < is && m_seen[prefix].get() == sales[prefix].get()) {
        ++prefix;
    }
    qsizetype suffix = 0;
    while (suffix < was - prefix && suffix < is - prefix
        && m_seen[was - 1 - suffix].get() == sales[is - 1 - suffix].get()) {
        ++suffix;
    }
    const qsizetype gone = was - prefix - suffix;
    const qsizetype came = is - prefix - suffix;
    if (gone == 0 && came == 0) {
        // The same sales in another list (a copy, or an emptied list made
        // anew): nothing to follow, and no neighbours' keys to read when
        // both are empty.
        m_seen = sales;
        return true;
    }
    if (gone + came > kMaxFollowed || (prefix == 0 && suffix == 0)) {
        return false;
    }
    // Keys for the new sales between their neighbours' keys.
    const std::size_t first = static_cast<std::size_t>(prefix);
    const std::size_t after = static_cast<std::size_t>(was - suffix);
    qint64 low = 0;
    qint64 high = 0;
    if (prefix > 0 && suffix > 0) {
        low = m_keys[first - 1];
        high = m_keys[after];
    } else if (prefix > 0) {
        low = m_keys[first - 1];
        high = low + (came + 1) * kKeyGap;
    } else {
        // New sales at the front count down from the first kept key: one sale before key 0 gets
        // low -2097152, step 1048576 and key -1048576.
        high = m_keys[after];
        low = high - (came + 1) * kKeyGap;
    }
    const qint64 step = (high - low) / (came + 1);
    // Neighbours too close, such as 7 and 8 with one sale to fit between, give step 0 and would
    // repeat a key, so the caller renumbers by rebuilding. No hit has been changed yet.
    if (step < 1) {
        return false;
    }
    // Removal comes first because a sale that merely moved in the list is in both ranges: adding
    // it first would let remove take away its fresh m_lineless entry. The old sales stay alive
    // through m_seen until it is replaced below.
    for (std::size_t i = first; i < after; ++i) {
        remove(*m_seen[static_cast<qsizetype>(i)], m_keys[i]);
    }
    std::vector<qint64> keys;
    keys.reserve(static_cast<std::size_t>(is));
    keys.insert(keys.end(), m_keys.begin(), m_keys.begin() + static_cast<std::ptrdiff_t>(first));
    for (qsizetype j = 0; j < came; ++j) {
        const qint64 key = low + step * (j + 1);
        keys.push_back(key);
        add(*sales[prefix + j], key, linesOf);
    }
    keys.insert(keys.end(), m_keys.begin() + static_cast<std::ptrdiff_t>(after), m_keys.end());
    m_keys = std::move(keys);
    m_seen = sales;
    return true;
}

void SaleCountsIndex::prune(qint64 cutOff)
{
    if (cutOff <= m_cutOff) {
        return;
    }
    m_cutOff = cutOff;
    for (Product& p : m_products) {
        auto end = p.hits.begin();
        // Hits are sorted by date, so the expired ones sit at the front. A product left with none
        // keeps its slot, since m_slotOf holds indexes into m_products.
        while (end != p.hits.end() && end->date < cutOff) {
            ++end;
        }
        p.hits.erase(p.hits.begin(), end);
    }
    for (auto it = m_lineless.begin(); it != m_lineless.end();) {
        it = it.key()->date.microsecondsSinceEpoch() < cutOff ? m_lineless.erase(it) : std::next(it);
    }
}

// The keys are bare pointers, valid while m_seen holds the sales. A difference in the ids or their
// order forces a rebuild, since the stored hits came from the old ids.
bool SaleCountsIndex::linelessUnchanged(const SaleLines& linesOf) const
{
    for (auto it = m_lineless.cbegin(); it != m_lineless.cend(); ++it) {
        if (idsOf(linesOf(*it.key())) != it.value()) {
            return false;
        }
    }
    return true;
}

void SaleCountsIndex::add(const SaleEntry& sale, qint64 key, const SaleLines& linesOf)
{
    if (!counted(sale, m_cutOff)) {
        return;
    }
    const bool lineless = sale.items.isEmpty();
    const QStringList ids = idsOf(lineless ? linesOf(sale) : sale.items);
    // Stored even when no ids came back, so that lines appearing later are noticed.
    if (lineless) {
        m_lineless.insert(&sale, ids);
    }
    const qint64 date = sale.date.microsecondsSinceEpoch();
    for (qsizetype i = 0; i < ids.size(); ++i) {
        auto slot = m_slotOf.constFind(ids[i]);
        if (slot == m_slotOf.cend()) {
            slot = m_slotOf.insert(ids[i], static_cast<qsizetype>(m_products.size()));
            m_products.push_back(Product{ids[i], {}});
        }
        auto& hits = m_products[static_cast<std::size_t>(*slot)].hits;
        const auto at = std::upper_bound(hits.begin(), hits.end(), Hit{date, key, i},
            [](const Hit& a, const Hit& b) { return hitBefore(a.date, a.key, b); });
        hits.insert(at, Hit{date, key, i});
    }
}

void SaleCountsIndex::remove(const SaleEntry& sale, qint64 key)
{
    // A sale dated before the horizon was pruned already.
    if (!counted(sale, m_cutOff)) {
        return;
    }
    // A sale without lines is removed by the ids add stored, because asking again could name other
    // products and leave its hits behind.
    const QStringList ids = sale.items.isEmpty() ? m_lineless.take(&sale) : idsOf(sale.items);
    const qint64 date = sale.date.microsecondsSinceEpoch();
    for (const QString& id : ids) {
        const auto slot = m_slotOf.constFind(id);
        if (slot == m_slotOf.cend()) {
            continue;
        }
        auto& hits = m_products[static_cast<std::size_t>(*slot)].hits;
        const auto at = std::lower_bound(hits.begin(), hits.end(), Hit{date, key, 0},
            [](const Hit& a, const Hit& b) { return hitBefore(a.date, a.key, b); });
        if (at != hits.end() && at->date == date && at->key == key) {
            hits.erase(at);
        }
    }
}

// Counts are worked out from the hits on each call, because losing the oldest sale can shift the
// windows after it: days 0, 20, 45 and 70 start windows at 0 and 45, but without day 0 they start
// at 20 and 70.
SaleCounts SaleCountsIndex::result(qint64 nowMicros) const
{
    // Per product with hits: where the newest-first scan meets it first.
    struct Met
    {
        qint64 key;
        qsizetype position;
        std::size_t slot;
        qint64 count;
    };
    std::vector<Met> met;
    met.reserve(m_products.size());
    for (std::size_t k = 0; k < m_products.size(); ++k) {
        const auto& hits = m_products[k].hits;
        if (hits.empty()) {
            continue;
        }
        Met m{hits.front().key, hits.front().position, k, 0};
        qint64 windowStart = hits.front().date;
        for (const Hit& h : hits) {
            if (h.key < m.key) {
                m.key = h.key;
                m.position = h.position;
            }
            // Sales on days 0, 10, 29 and 35 give 3 for the window from day 0, then day 35 opens a
            // new one with 1.
            if (m.count == 0 || (h.date - windowStart) / kMicrosPerDay > kWindowDays) {
                windowStart = h.date;
                m.count = 1;
            } else {
                ++m.count;
            }
        }
        // A window opened on day 35 still counts on day 64 and gives 0 on day 65, however recent
        // its last sale.
        if ((nowMicros - windowStart) / kMicrosPerDay > kWindowDays) {
            m.count = 0;
        }
        met.push_back(m);
    }
    // Keys ascend from the front of the list, so this restores the order in which a scan of it
    // would meet the ids; position settles ids from the same sale.
    std::sort(met.begin(), met.end(), [](const Met& a, const Met& b) {
        return a.key < b.key || (a.key == b.key && a.position < b.position);
    });
    SaleCounts counts;
    counts.reserve(static_cast<qsizetype>(met.size()));
    for (const Met& m : met) {
        // A count of 0 is dropped by set, so products with stale windows do not appear among the
        // ids.
        counts.set(m_products[m.slot].id, m.count);
    }
    return counts;
}

// ---- the ledger's index ----------------------------------------------------------------

namespace {

// Lives as a child of the ledger, so it goes with it.
class LedgerCounts : public QObject
{
public:
    explicit LedgerCounts(QObject* ledger)
        : QObject(ledger)
    {
        setObjectName(QString::fromLatin1(kName));
    }
    static constexpr const char* kName = "tendaro_saleCountsIndex";
    SaleCountsIndex index;
};

} // namespace

SaleCounts productSaleCounts(const BusinessState& business)
{
    // The first call creates the index and later ones find it by name among the ledger's direct
    // children. LedgerCounts has no Q_OBJECT, so the search asks for a QObject and the
    // dynamic_cast confirms the type.
    auto* held = dynamic_cast<LedgerCounts*>(
        business.findChild<QObject*>(QString::fromLatin1(LedgerCounts::kName), Qt::FindDirectChildrenOnly));
    if (!held) {
        // The index is a cache of reads; it does not change the ledger.
        held = new LedgerCounts(const_cast<BusinessState*>(&business));
    }
    return held->index.countsFor(
        business.salesHistory(), [&business](const SaleEntry& s) { return business.itemsOf(s); },
        DateTime::now());
}

QStringList fastMovingProductIds(const SaleCounts& counts)
{
    QStringList ids;
    for (const QString& id : counts.ids()) {
        // Three sales in the window qualify, two do not.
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
