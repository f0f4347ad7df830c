#include "features/inventory/stock_filters.h"

#include "core/state/business_state.h"

#include <QSet>

#include <algorithm>
#include <chrono>

namespace tendaro::inventory {

namespace {

constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
// Sales older than this take no part in the counts.
constexpr qint64 kCountHorizonSeconds = 7'776'000;
// A window spans sales up to 29 whole days after its first.
constexpr qint64 kWindowDays = 29;

qint64 wholeDays(const DateTime& from, const DateTime& to)
{
    return to.difference(from).count() / kMicrosPerDay;
}

// A product with its lower-cased name, for sorting by name.
struct Keyed
{
    QString name;
    ProductPtr product;
};

} // namespace

QString sheetLabel(InventoryFilter filter)
{
    switch (filter) {
    case InventoryFilter::available:
        return QStringLiteral("Zote");
    case InventoryFilter::lowStock:
        return QStringLiteral("Karibia Kuisha (≤5)");
    case InventoryFilter::outOfStock:
        return QStringLiteral("Zilizoisha");
    case InventoryFilter::expiringSoon:
        return QStringLiteral("Karibia Kuharibika (≤5 siku)");
    case InventoryFilter::fastMoving:
        return QStringLiteral("Zinatoka Haraka (siku 30)");
    }
    return {};
}

QString chipLabel(InventoryFilter filter)
{
    switch (filter) {
    case InventoryFilter::available:
        return {};
    case InventoryFilter::lowStock:
        return QStringLiteral("Karibia Kuisha");
    case InventoryFilter::outOfStock:
        return QStringLiteral("Zilizoisha");
    case InventoryFilter::expiringSoon:
        return QStringLiteral("Karibia Kuharibika");
    case InventoryFilter::fastMoving:
        return QStringLiteral("Zinatoka Haraka");
    }
    return {};
}

QString cardLabel(InventoryFilter filter)
{
    switch (filter) {
    case InventoryFilter::available:
        return QStringLiteral("Bidhaa zote");
    case InventoryFilter::lowStock:
        return QStringLiteral("Karibia kuisha");
    case InventoryFilter::outOfStock:
        return QStringLiteral("Zimeisha");
    case InventoryFilter::expiringSoon:
        return QStringLiteral("Karibia kuharibika");
    case InventoryFilter::fastMoving:
        return QStringLiteral("Zinatoka haraka");
    }
    return {};
}

QString typeKey(TypeFilter type)
{
    switch (type) {
    case TypeFilter::all:
        return QStringLiteral("all");
    case TypeFilter::bidhaa:
        return QStringLiteral("bidhaa");
    case TypeFilter::huduma:
        return QStringLiteral("huduma");
    }
    return QStringLiteral("all");
}

TypeFilter typeFromKey(const QString& key)
{
    if (key == QLatin1String("bidhaa")) {
        return TypeFilter::bidhaa;
    }
    if (key == QLatin1String("huduma")) {
        return TypeFilter::huduma;
    }
    return TypeFilter::all;
}

// ---- sales counts -------------------------------------------------------------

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
    const DateTime cutOff = now.add(-std::chrono::seconds(kCountHorizonSeconds));
    // Dates per id, ids in the order first met.
    QStringList order;
    QHash<QString, QList<DateTime>> dates;
    QSet<QString> seenInSale;
    for (const auto& sale : sales) {
        if (sale->isRefunded || sale->date < cutOff) {
            continue;
        }
        seenInSale.clear();
        const QList<SaleItemEntry> lines = linesOf(*sale);
        for (const auto& line : lines) {
            if (line.productId.isEmpty() || seenInSale.contains(line.productId)) {
                continue;
            }
            seenInSale.insert(line.productId);
            auto it = dates.find(line.productId);
            if (it == dates.end()) {
                order.append(line.productId);
                it = dates.insert(line.productId, {});
            }
            it->append(sale->date);
        }
    }

    SaleCounts result;
    for (const QString& id : order) {
        QList<DateTime>& list = dates[id];
        std::sort(list.begin(), list.end());
        std::optional<DateTime> windowStart;
        qint64 count = 0;
        for (const DateTime& d : list) {
            if (!windowStart || wholeDays(*windowStart, d) > kWindowDays) {
                windowStart = d;
                count = 1;
            } else {
                ++count;
            }
        }
        if (windowStart && wholeDays(*windowStart, now) > kWindowDays) {
            count = 0;
        }
        result.set(id, count);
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

// ---- states and tests ------------------------------------------------------------

StockState stockState(const Product& product, const BusinessState& business, bool desktop)
{
    if (product.isService()) {
        return StockState::service;
    }
    if (product.isDish()) {
        return product.available ? StockState::inStock : StockState::out;
    }
    // A stock below 0 (sales made past the count) is out as well.
    if (product.stock <= 0) {
        return StockState::out;
    }
    if (business.isLowStock(product)) {
        return StockState::low;
    }
    if (desktop && business.isExpiringSoon(product)) {
        return StockState::expiring;
    }
    return StockState::inStock;
}

bool passesFilter(
    const Product& product, InventoryFilter filter, const BusinessState& business, const SaleCounts& counts)
{
    switch (filter) {
    case InventoryFilter::available:
        return true;
    case InventoryFilter::lowStock:
        return business.isLowStock(product);
    case InventoryFilter::outOfStock:
        return stockState(product, business, false) == StockState::out;
    case InventoryFilter::expiringSoon:
        return business.isExpiringSoon(product);
    case InventoryFilter::fastMoving:
        return counts.countOf(product.id) >= kFastMovingMinSales;
    }
    return true;
}

bool phoneSearchMatches(const Product& product, const QString& text)
{
    if (text.isEmpty()) {
        return true;
    }
    return product.name.toLower().contains(text.toLower());
}

QString desktopNeedle(const QString& text)
{
    return text.trimmed().toLower();
}

bool desktopSearchMatches(const Product& product, const QString& needle)
{
    if (needle.isEmpty()) {
        return true;
    }
    return product.name.toLower().contains(needle) || product.barcodeId.toLower() == needle;
}

bool typeMatches(const Product& product, TypeFilter type)
{
    switch (type) {
    case TypeFilter::all:
        return true;
    case TypeFilter::bidhaa:
        return !product.isService();
    case TypeFilter::huduma:
        return product.isService();
    }
    return true;
}

bool categoryMatches(const Product& product, const std::optional<QString>& category)
{
    return !category || product.category == *category;
}

// ---- listings --------------------------------------------------------------------

QList<ProductPtr> phoneListing(const QList<ProductPtr>& products, const BusinessState& business,
    const StockQuery& query, const SaleCounts& counts)
{
    const QString needle = query.search.toLower();
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(products.size()));
    for (const auto& p : products) {
        QString lowered = p->name.toLower();
        if (!needle.isEmpty() && !lowered.contains(needle)) {
            continue;
        }
        if (!typeMatches(*p, query.type) || !categoryMatches(*p, query.category)
            || !passesFilter(*p, query.filter, business, counts)) {
            continue;
        }
        keyed.push_back(Keyed{std::move(lowered), p});
    }
    if (query.filter == InventoryFilter::fastMoving) {
        std::stable_sort(keyed.begin(), keyed.end(), [&counts](const Keyed& a, const Keyed& b) {
            const qint64 ca = counts.countOf(a.product->id);
            const qint64 cb = counts.countOf(b.product->id);
            if (ca != cb) {
                return ca > cb;
            }
            return a.name < b.name;
        });
    } else {
        std::stable_sort(
            keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.name < b.name; });
    }
    QList<ProductPtr> out;
    out.reserve(static_cast<qsizetype>(keyed.size()));
    for (auto& k : keyed) {
        out.append(std::move(k.product));
    }
    return out;
}

bool startsAscending(StockSort sort)
{
    return sort == StockSort::name;
}

QList<ProductPtr> desktopListing(const QList<ProductPtr>& products, const BusinessState& business,
    const StockQuery& query, StockSort sort, bool ascending, const SaleCounts& counts)
{
    const QString needle = desktopNeedle(query.search);
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(products.size()));
    for (const auto& p : products) {
        QString lowered = p->name.toLower();
        if (!needle.isEmpty() && !lowered.contains(needle) && p->barcodeId.toLower() != needle) {
            continue;
        }
        if (!typeMatches(*p, query.type) || !categoryMatches(*p, query.category)
            || !passesFilter(*p, query.filter, business, counts)) {
            continue;
        }
        keyed.push_back(Keyed{sort == StockSort::name ? std::move(lowered) : QString(), p});
    }
    auto less = [sort](const Keyed& a, const Keyed& b) {
        switch (sort) {
        case StockSort::name:
            return a.name < b.name;
        case StockSort::price:
            return a.product->sellingPrice < b.product->sellingPrice;
        case StockSort::stock:
            return a.product->stock < b.product->stock;
        case StockSort::value:
            return a.product->stock * a.product->sellingPrice < b.product->stock * b.product->sellingPrice;
        }
        return false;
    };
    if (ascending) {
        std::stable_sort(keyed.begin(), keyed.end(), less);
    } else {
        std::stable_sort(
            keyed.begin(), keyed.end(), [&less](const Keyed& a, const Keyed& b) { return less(b, a); });
    }
    QList<ProductPtr> out;
    out.reserve(static_cast<qsizetype>(keyed.size()));
    for (auto& k : keyed) {
        out.append(std::move(k.product));
    }
    return out;
}

QStringList menuCategories(const QList<ProductPtr>& products)
{
    QSet<QString> seen;
    QStringList out;
    for (const auto& p : products) {
        if (!seen.contains(p->category)) {
            seen.insert(p->category);
            out.append(p->category);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

StockCounts stockCounts(const QList<ProductPtr>& products, const BusinessState& business)
{
    StockCounts c;
    for (const auto& p : products) {
        ++c.all;
        if (p->isService()) {
            continue;
        }
        ++c.goods;
        c.low += business.isLowStock(*p) ? 1 : 0;
        c.out += stockState(*p, business, false) == StockState::out ? 1 : 0;
    }
    c.expiring = business.expiringSoonCount();
    return c;
}

} // namespace tendaro::inventory
