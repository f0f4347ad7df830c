/*
 * Turns the stored products into the rows, labels and figures of the stock screens. Small tests on
 * one product (state, filter, type, category) are the building blocks. The two listings run them
 * over the whole list in one pass, keep each survivor beside its lower-cased name, stable-sort
 * these pairs and move the product pointers out. What lasts between calls is the LoweredNames
 * cache, which a caller may hand in to spare lowering each name again at every keystroke.
 */
#include "features/inventory/stock_filters.h"

#include "core/state/business_state.h"
#include "models/value_limits.h"

#include <QSet>

#include <algorithm>
#include <chrono>

namespace tendaro::inventory {

namespace {

// Whether the lower-cased barcode equals the needle, without a new string
// for the usual ASCII barcode.
bool barcodeEquals(const QString& barcode, const QString& needle)
{
    // The quick path below holds for ASCII only: beyond it, lowering can change the length of a
    // text (U+0130 becomes two code units), so comparing sizes first would be wrong.
    bool ascii = true;
    for (QChar c : barcode) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (!ascii) {
        return barcode.toLower() == needle;
    }
    if (barcode.size() != needle.size()) {
        return false;
    }
    // Only the barcode is folded, so the needle must come lower-cased: "AB12" equals "ab12", but a
    // needle "AB12" would match nothing. An empty needle equals an empty barcode, which is why
    // callers test for an empty needle first.
    for (qsizetype i = 0; i < barcode.size(); ++i) {
        char16_t c = barcode[i].unicode();
        if (c >= u'A' && c <= u'Z') {
            c = static_cast<char16_t>(c + (u'a' - u'A'));
        }
        if (c != needle[i].unicode()) {
            return false;
        }
    }
    return true;
}

QString loweredName(const Product& product, LoweredNames* names)
{
    // Returned by value although the cache gives a reference: the listings move from the result,
    // and a later insertion into the hash may invalidate references. The copy only shares the
    // cached text.
    return names ? names->of(product) : product.name.toLower();
}

// A product with its lower-cased name, for sorting by name.
struct Keyed
{
    // Left empty by desktopListing when it sorts by another column.
    QString name;
    ProductPtr product;
};

} // namespace

// The numbers in these labels are fixed text, not read from the limits that passesFilter applies,
// so a changed limit has to be repeated here.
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

// Compares exactly, case included: "Huduma" gives `all`, while every key made by typeKey comes
// back as the same type.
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

// ---- states and tests ------------------------------------------------------------

StockState stockState(const Product& product, const BusinessState& business, bool desktop)
{
    // The order decides which state wins. Services and dishes leave before their stock is looked
    // at, and a product both low and expiring shows as low. With `desktop` false the expiring test
    // is skipped and such goods end as in stock.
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
    // Filters are not row states: lowStock and expiringSoon ask the ledger directly, so one
    // product can pass both. outOfStock goes through stockState, so a dish switched off passes and
    // a service does not. The `false` there is harmless, as the desktop flag only splits expiring
    // from in stock.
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
    // Trimming matters for the barcode, which must match whole: " ABC1 " becomes "abc1" and finds
    // the barcode "ABC1".
    return text.trimmed().toLower();
}

bool desktopSearchMatches(const Product& product, const QString& needle)
{
    if (needle.isEmpty()) {
        return true;
    }
    return product.name.toLower().contains(needle) || barcodeEquals(product.barcodeId, needle);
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
    // No value and an empty text differ: an empty text that is set selects only the products whose
    // category is empty.
    return !category || product.category == *category;
}

// ---- listings --------------------------------------------------------------------

const QString& LoweredNames::of(const Product& product)
{
    // The address is only a key and is not followed. If another product later lies at the same
    // address, the name comparison below notices it.
    Entry& e = m_names[&product];
    // A cheap test of whether both strings share one buffer. It can be relied on because the entry
    // holds its own reference: the buffer cannot be freed and reused, and an edit of the product's
    // name has to detach into a new one.
    if (!e.name.isSharedWith(product.name)) {
        if (e.name != product.name || e.lowered.isNull()) {
            e.lowered = product.name.toLower();
        }
        // Stored even when the text was equal, so that the next call finds a shared buffer and
        // skips the comparison.
        e.name = product.name;
    }
    return e.lowered;
}

void LoweredNames::trim(qsizetype products)
{
    // Entries of products that are gone stay until this limit: with 1000 products the cache is
    // emptied above 2064 names, with none above 64. Emptying it costs only one new lowering per
    // name.
    if (m_names.size() > 2 * products + 64) {
        m_names.clear();
    }
}

QList<ProductPtr> phoneListing(const QList<ProductPtr>& products, const BusinessState& business,
    const StockQuery& query, const SaleCounts& counts, LoweredNames* names)
{
    // Lowered once for the whole pass. It is not trimmed, so "soda " with its space does not find
    // "Soda".
    const QString needle = query.search.toLower();
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(products.size()));
    for (const auto& p : products) {
        QString lowered = loweredName(*p, names);
        if (!needle.isEmpty() && !lowered.contains(needle)) {
            continue;
        }
        // Runs after the name test and stops at the first failure, so the ledger and the sale
        // counts are asked only about products that passed the rest.
        if (!typeMatches(*p, query.type) || !categoryMatches(*p, query.category)
            || !passesFilter(*p, query.filter, business, counts)) {
            continue;
        }
        keyed.push_back(Keyed{std::move(lowered), p});
    }
    if (query.filter == InventoryFilter::fastMoving) {
        // With counts sukari 30, soda 12 and maji 12 the order is sukari, maji, soda: the larger
        // count first, the name only between equal counts.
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
    // Names start from the beginning of the alphabet, the figure columns from their largest value.
    return sort == StockSort::name;
}

QList<ProductPtr> desktopListing(const QList<ProductPtr>& products, const BusinessState& business,
    const StockQuery& query, StockSort sort, bool ascending, const SaleCounts& counts, LoweredNames* names)
{
    const QString needle = desktopNeedle(query.search);
    std::vector<Keyed> keyed;
    keyed.reserve(static_cast<size_t>(products.size()));
    for (const auto& p : products) {
        QString lowered = loweredName(*p, names);
        if (!needle.isEmpty() && !lowered.contains(needle) && !barcodeEquals(p->barcodeId, needle)) {
            continue;
        }
        if (!typeMatches(*p, query.type) || !categoryMatches(*p, query.category)
            || !passesFilter(*p, query.filter, business, counts)) {
            continue;
        }
        // The name is kept only when it is the sort key; `less` must not read it for another
        // column.
        keyed.push_back(Keyed{sort == StockSort::name ? std::move(lowered) : QString(), p});
    }
    // Has to stay a strict "less than", since both directions are built on it. The value column
    // weighs stock at the selling price, not the buying price.
    auto less = [sort](const Keyed& a, const Keyed& b) {
        switch (sort) {
        case StockSort::name:
            return a.name < b.name;
        case StockSort::price:
            return a.product->sellingPrice < b.product->sellingPrice;
        case StockSort::stock:
            return a.product->stock < b.product->stock;
        case StockSort::value:
            return figureMul(a.product->stock, a.product->sellingPrice)
                < figureMul(b.product->stock, b.product->sellingPrice);
        }
        return false;
    };
    if (ascending) {
        std::stable_sort(keyed.begin(), keyed.end(), less);
    } else {
        // Descending swaps the arguments rather than reversing an ascending result, so ties keep
        // the stored order. With A 500, B 500 and C 900 this gives C, A, B; reversing would give
        // C, B, A.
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
    // Compares code units, so capitals come before small letters: "Vinywaji" precedes "chakula".
    std::sort(out.begin(), out.end());
    return out;
}

StockCounts stockCounts(const QList<ProductPtr>& products, const BusinessState& business)
{
    StockCounts c;
    for (const auto& p : products) {
        ++c.all;
        // Services count in `all` alone. Low and out are two separate tests, not one state per
        // product.
        if (p->isService()) {
            continue;
        }
        ++c.goods;
        c.low += business.isLowStock(*p) ? 1 : 0;
        c.out += stockState(*p, business, false) == StockState::out ? 1 : 0;
    }
    // Taken from the ledger's own count, not from `products`: passing a partial list would shrink
    // the other figures but not this one.
    c.expiring = business.expiringSoonCount();
    return c;
}

} // namespace tendaro::inventory
