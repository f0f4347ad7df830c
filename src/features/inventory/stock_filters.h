// How the stock lists decide what to show: the stock-state filter, the
// product-or-service filter, the search and category matches, the stock state
// a row shows, and the sales counts behind the fast-moving view. Pure reads of
// the ledger; nothing here is stored or cached between calls.
#pragma once

#include "core/insights/product_sale_counts.h"
#include "models/date_time.h"
#include "models/product.h"
#include "models/sale.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace tendaro {
class BusinessState;
}

namespace tendaro::inventory {

// The stock-state filter, in the order of the filter sheet and the cards.
enum class InventoryFilter { available, lowStock, outOfStock, expiringSoon, fastMoving };
inline constexpr int kInventoryFilterCount = 5;

// Goods are products whose unit is not "SERVICE"; services are the others.
enum class TypeFilter { all, bidhaa, huduma };

// What a row's label and colour say about a product. `expiring` exists only
// on the desktop table; the phone list shows such a product as `inStock`.
enum class StockState { service, inStock, low, expiring, out };

// Labels of a filter: the phone's filter sheet, its active-filter chip
// (empty for `available`) and the desktop stat card.
QString sheetLabel(InventoryFilter filter);
QString chipLabel(InventoryFilter filter);
QString cardLabel(InventoryFilter filter);

// The desktop's text keys "all", "bidhaa", "huduma"; an unknown key is `all`.
QString typeKey(TypeFilter type);
TypeFilter typeFromKey(const QString& key);

// The row state: service; a dish by its `available`; goods out at a stock of
// 0 or below, then low (isLowStock), then on the desktop expiring
// (isExpiringSoon), else in stock.
StockState stockState(const Product& product, const BusinessState& business, bool desktop);

// Whether the product passes the stock-state filter; `counts` is the map the
// screen computed for the fast-moving view (unused by the other filters).
bool passesFilter(
    const Product& product, InventoryFilter filter, const BusinessState& business, const SaleCounts& counts);

// The phone's search: the lower-cased name contains the lower-cased text as
// typed (no trimming); an empty text matches everything.
bool phoneSearchMatches(const Product& product, const QString& text);
// The desktop's search text: trimmed and lower-cased.
QString desktopNeedle(const QString& text);
// The desktop's search with a needle from desktopNeedle: empty matches
// everything; else the lower-cased name contains it or the lower-cased
// barcode id equals it.
bool desktopSearchMatches(const Product& product, const QString& needle);
bool typeMatches(const Product& product, TypeFilter type);
// No category selected matches everything; else the exact text.
bool categoryMatches(const Product& product, const std::optional<QString>& category);

// What a list asks for.
struct StockQuery
{
    InventoryFilter filter = InventoryFilter::available;
    TypeFilter type = TypeFilter::all;
    std::optional<QString> category;
    QString search;
};

using ProductPtr = std::shared_ptr<Product>;

// The lower-cased names of products, kept between keystrokes: a name is
// lowered again only when the product's name text was replaced.
class LoweredNames
{
public:
    const QString& of(const Product& product);
    // Forgets every name when far more are kept than `products` holds.
    void trim(qsizetype products);

private:
    struct Entry
    {
        QString name;
        QString lowered;
    };
    QHash<const Product*, Entry> m_names;
};

// The phone list: products passing search, type, category and filter; in
// the fast-moving view by count descending, then lower-cased name; else by
// lower-cased name. Ties keep the stored order.
QList<ProductPtr> phoneListing(const QList<ProductPtr>& products, const BusinessState& business,
    const StockQuery& query, const SaleCounts& counts, LoweredNames* names = nullptr);

// The desktop table's sort columns, in heading order.
enum class StockSort { name, price, stock, value };
// The direction a column starts with when it becomes the sort column.
bool startsAscending(StockSort sort);

// The desktop table: the same tests with the desktop search, sorted by the
// column alone (no second key; ties keep the stored order).
QList<ProductPtr> desktopListing(const QList<ProductPtr>& products, const BusinessState& business,
    const StockQuery& query, StockSort sort, bool ascending, const SaleCounts& counts,
    LoweredNames* names = nullptr);

// The desktop category menu: distinct categories as stored, ascending by code units.
QStringList menuCategories(const QList<ProductPtr>& products);

// Counts over all products and services.
struct StockCounts
{
    qint64 all = 0;
    qint64 goods = 0; // not services
    qint64 low = 0; // goods with isLowStock
    qint64 out = 0; // products whose state is `out`
    qint64 expiring = 0; // isExpiringSoon
};
StockCounts stockCounts(const QList<ProductPtr>& products, const BusinessState& business);

} // namespace tendaro::inventory
