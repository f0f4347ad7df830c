// The figures the dashboard, the stock lists and the advice cards read. They
// walk the in-memory lists afresh on every call; only the sales speed is kept,
// because the stock screens ask for it once per product.

#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "core/state/refund_shares.h"
#include "models/numbers.h"
#include "models/value_limits.h"

#include <algorithm>
#include <cmath>

namespace tendaro {

namespace {

// A day is measured in two ways here. dayOf cuts at local midnight, for the figures of one day;
// daysBefore and wholeDaysBetween count fixed spans of 86,400,000,000 microseconds, for the speed
// window, expiry dates and weekly expenses. The money figures made from sales start at
// countedSales, which drops refused ones, while the sales speed walks the full history. daysLeft
// and isLowStock rest on that speed.
constexpr qint64 kMicrosPerDay = 86'400'000'000LL;
// Both the length of the window and the divisor of the average: today and the 27 days before it.
// The two uses must stay equal.
constexpr qint64 kVelocityDays = 28;
// At or under this many units a product is low whatever its speed; above it the speed decides.
constexpr qint64 kLowStockUnits = 5;
// Compared with less-than: stock for 7 days is low, stock for 8 is not.
constexpr qint64 kLowStockDays = 8;
constexpr qint64 kExpiringWithinDays = 5;

DateTime daysBefore(const DateTime& d, qint64 days)
{
    return d.add(std::chrono::microseconds(-days * kMicrosPerDay));
}

// The local calendar day of `d`: [its midnight, the next midnight).
struct DayRange
{
    DateTime start;
    DateTime end;
    // The end is excluded, so a sale at exactly midnight belongs to the day that begins there and
    // is not counted twice.
    bool contains(const DateTime& t) const { return t >= start && t < end; }
};

DayRange dayOf(const DateTime& d)
{
    // Turned into local time first, because one instant can carry different dates in UTC and in
    // local time.
    const auto f = d.toLocal().fields();
    const int year = static_cast<int>(f.year);
    const auto start = DateTime::local(year, f.month, f.day);
    // On the last day of a month f.day + 1 runs past it (32 January), so this relies on
    // DateTime::local carrying over into the next month. Asking the calendar for the next
    // midnight, rather than adding 24 hours, keeps days of 23 or 25 hours whole.
    const auto end = DateTime::local(year, f.month, f.day + 1);
    // Only at the ends of the date range is a day not representable; such a
    // day holds nothing.
    if (!start || !end) {
        // With start equal to end, contains cannot hold for any moment, which is what makes the
        // day empty.
        return DayRange{d, d};
    }
    return DayRange{*start, *end};
}

// Whole days from a to b, cut toward zero.
qint64 wholeDaysBetween(const DateTime& a, const DateTime& b)
{
    // Less than a day either way gives 0; the result turns negative once b lies a full day or more
    // before a.
    return truncDiv(b.microsecondsSinceEpoch() - a.microsecondsSinceEpoch(), kMicrosPerDay);
}

// Whoever is not the owner gets sums without the private expenses, so the same day can show two
// totals and two profits.
bool countsFor(const Expense& e, bool isOwner)
{
    return isOwner || !e.isPrivate;
}

// Without a seller every sale passes; otherwise the name must match exactly, upper and lower case
// included.
bool soldBy(const SaleEntry& sale, const std::optional<QString>& onlySeller)
{
    return !onlySeller || sale.sellerName == *onlySeller;
}

} // namespace

// ---- sales speed and stock -----------------------------------------------------------

const QHash<QString, double>& BusinessState::dailyVelocity() const
{
    // Connected once, on the first call. Without the flag each call would add one more connection.
    if (!m_revisionWatched) {
        // Every change of the sales goes through a notification; counting
        // them all is coarser than needed but never leaves a stale speed.
        m_revisionWatched = true;
        connect(this, &BusinessState::changed, this, [this] { ++m_salesRevision; });
    }
    const DateTime now = DateTime::now();
    // The kept totals hold only while no change was notified, the history has the same length, the
    // shop is the same and now lies in the day they were made for. The length also catches a sale
    // added or removed before its notification. The day bounds are needed because the window moves
    // at midnight even if nothing is sold.
    if (_velocityCache && _velocityKey.revision == m_salesRevision
        && _velocityKey.sales == m_salesHistory.size() && _velocityKey.shop == m_activeShopId
        && now >= _velocityKey.dayStart && now < _velocityKey.dayEnd) {
        return *_velocityCache;
    }
    const DayRange today = dayOf(now);
    // On 28 May this is the start of 1 May: 27 days back, plus today, make 28.
    const DateTime windowStart = daysBefore(today.start, kVelocityDays - 1);
    QHash<QString, double> totals;
    totals.reserve(m_products.size());
    for (const auto& sale : m_salesHistory) {
        // This walks m_salesHistory and not countedSales: a refused sale still took its goods from
        // the shelf, so it counts toward the speed. A refunded one does not.
        if (sale->isRefunded || sale->date < windowStart) {
            continue;
        }
        // A sale stored without lines gets one worked out from its product name. itemsOf may also
        // find none, and then the sale adds nothing.
        const auto lines = sale->items.isEmpty() ? itemsOf(*sale) : sale->items;
        for (const auto& line : lines) {
            // The speed is there to be set against stock, which a service does not use up.
            if (line.unit != QStringView(kServiceUnit)) {
                totals[line.productId] += static_cast<double>(line.quantity);
            }
        }
    }
    for (auto it = totals.begin(); it != totals.end(); ++it) {
        // Divided by the whole window, however few days had sales: 14 units sold on a single day
        // give 0.5 a day.
        it.value() /= static_cast<double>(kVelocityDays);
    }
    _velocityCache = std::move(totals);
    _velocityKey
        = VelocityKey{m_salesRevision, m_salesHistory.size(), m_activeShopId, today.start, today.end};
    // The reference points into the cache, and a later call may replace what is there. Copy the
    // totals to keep them longer.
    return *_velocityCache;
}

// No value means that no estimate exists: the product keeps no stock, has none left, or sold
// nothing in the window. It does not mean zero days.
std::optional<qint64> BusinessState::daysLeft(const Product& product) const
{
    if (product.noStock() || product.stock <= 0) {
        return std::nullopt;
    }
    const double v = dailyVelocity().value(product.id, 0.0);
    if (v > 0) {
        // Rounded down: 20 units at 1.5 a day give 13. Stock smaller than one day's sales gives 0.
        return truncateToInt(std::floor(static_cast<double>(product.stock) / v));
    }
    return std::nullopt;
}

// A product that has run out is not low, so lowStockCount covers only products with something
// left.
bool BusinessState::isLowStock(const Product& product) const
{
    if (product.noStock() || product.stock <= 0) {
        return false;
    }
    if (product.stock <= kLowStockUnits) {
        return true;
    }
    const auto days = daysLeft(product);
    // No estimate means not low. 6 units selling 1 a day last 6 days and are low; 6 units that
    // sold nothing in the window are not.
    return days && *days < kLowStockDays;
}

qint64 BusinessState::lowStockCount() const
{
    qint64 n = 0;
    for (const auto& p : m_products) {
        n += isLowStock(*p) ? 1 : 0;
    }
    return n;
}

// The earliest date among the batches with something left decides. The product's own date is used
// only when no such batch has one.
bool BusinessState::isExpiringSoon(const Product& product) const
{
    if (product.noStock() || product.stock <= 0) {
        return false;
    }
    std::optional<DateTime> expiry;
    for (const auto& b : product.batches) {
        // An emptied batch is passed over, or its old date would hide the date of the goods still
        // on the shelf.
        if (b->remainingStock >= 1 && b->expiryDate && (!expiry || *b->expiryDate < *expiry)) {
            expiry = b->expiryDate;
        }
    }
    if (!expiry) {
        expiry = product.expiryDate;
    }
    if (!expiry) {
        return false;
    }
    const qint64 days = wholeDaysBetween(DateTime::now(), *expiry);
    // The day count is cut, so an expiry 5 days and 20 hours ahead gives 5 and still counts, while
    // one 6 days ahead does not. The lower bound drops goods whose date passed a full day ago or
    // more.
    return days >= 0 && days <= kExpiringWithinDays;
}

qint64 BusinessState::expiringSoonCount() const
{
    qint64 n = 0;
    for (const auto& p : m_products) {
        n += isExpiringSoon(*p) ? 1 : 0;
    }
    return n;
}

// Values the stock at what was paid for it: the batches in list order, each at its own price, then
// the units no batch covers at the product's price. Stock 10 with batches of 4 at 100 and 3 at
// 120, and a product price of 130, gives 400 + 360 + 390 = 1,150.
qint64 BusinessState::stockCostOf(const Product& product)
{
    if (product.noStock() || product.stock < 1) {
        return 0;
    }
    qint64 cost = 0;
    qint64 counted = 0;
    for (const auto& b : product.batches) {
        if (b->remainingStock < 1) {
            continue;
        }
        // The batches together may hold more than product.stock, which has the last word: with
        // stock 5 and batches of 4 and 3, the second adds only 1.
        const qint64 take = std::min(b->remainingStock, product.stock - counted);
        if (take < 1) {
            break;
        }
        cost = figureAdd(cost, figureMul(take, b->buyingPrice));
        counted += take;
    }
    if (counted < product.stock) {
        cost = figureAdd(cost, figureMul(product.stock - counted, product.buyingPrice));
    }
    return cost;
}

qint64 BusinessState::totalBuyingStockValue() const
{
    qint64 sum = 0;
    for (const auto& p : m_products) {
        sum = figureAdd(sum, stockCostOf(*p));
    }
    return sum;
}

qint64 BusinessState::totalSellingStockValue() const
{
    qint64 sum = 0;
    for (const auto& p : m_products) {
        // Stock below zero is left out, so it cannot pull the total down.
        if (!p->noStock() && p->stock > 0) {
            sum = figureAdd(sum, figureMul(p->stock, p->sellingPrice));
        }
    }
    return sum;
}

// ---- lines and revenue ------------------------------------------------------------------

QList<std::shared_ptr<SaleEntry>> BusinessState::countedSales() const
{
    // A refused sale stays in the books, shown as refused, but was never
    // sold as far as the shop's money goes. Its stock stays taken: the goods
    // left the shelf, and putting them back would be a write of its own.
    const QSet<QString> refused = _cloud.refusedIds(QStringLiteral("sales"));
    if (refused.isEmpty()) {
        // The usual case skips the filtering. Either way the list holds shared pointers, so
        // callers see the ledger's own sales and not copies.
        return m_salesHistory;
    }
    QList<std::shared_ptr<SaleEntry>> out;
    out.reserve(m_salesHistory.size());
    for (const auto& sale : m_salesHistory) {
        if (!refused.contains(sale->orderNumber)) {
            out.append(sale);
        }
    }
    return out;
}

// Returns the stored lines, or rebuilds a single line by looking the sale's product name up among
// the present products. The result is empty when the name is blank, stands for several products or
// matches none. The rebuilt line is not written back to the sale.
QList<SaleItemEntry> BusinessState::itemsOf(const SaleEntry& sale) const
{
    if (!sale.items.isEmpty()) {
        return sale.items;
    }
    const QString wanted = sale.productName.trimmed().toLower();
    // Old sales of several products name only the first, "... na 2 zaidi".
    if (wanted.isEmpty() || wanted.contains(QStringLiteral(" zaidi"))) {
        return {};
    }
    for (const auto& p : m_products) {
        // Compared without outer spaces and in lower case. If two products share a name, the first
        // in the list is taken.
        if (p->name.trimmed().toLower() != wanted) {
            continue;
        }
        // The discount goes back on first, because the quantity is judged by the full price: 9,000
        // paid after 1,000 off gives 10,000, which at a price of 2,500 is 4 units.
        const qint64 gross = figureAdd(sale.amount, sale.discount);
        // A price under 1 cannot be divided by, so the quantity is then 1. The lower limit of 1
        // also keeps the division by quantity below from being one by zero.
        const qint64 quantity
            = p->sellingPrice < 1 ? 1 : clampInt(roundedQuotient(gross, p->sellingPrice), 1, 1'000'000);
        return {SaleItemEntry{.productId = p->id,
            .productName = p->name,
            .unit = p->unit,
            .quantity = quantity,
            .sellingPrice = roundedQuotient(gross, quantity),
            .buyingPrice = p->buyingPrice}};
    }
    return {};
}

namespace {

// The amount's share carried by the units kept: what a refund took back is
// not revenue.
qint64 lineRevenue(const SaleEntry& sale, const QList<SaleItemEntry>& lines, const QList<qint64>& returned,
    bool servicesOnly)
{
    // The whole against which each line's share is measured. It covers all lines even when only
    // services are summed, so a service line has the same share in both revenue figures.
    const qint64 gross = grossOfLines(lines);
    if (gross <= 0) {
        return 0;
    }
    qint64 sum = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const SaleItemEntry& line = lines[i];
        if (!servicesOnly || line.unit == QStringView(kServiceUnit)) {
            // `returned` runs parallel to the lines by position, and a line beyond its end had
            // nothing returned. 5 sold with 2 returned leaves 3 to count.
            const qint64 kept = figureSub(line.quantity, i < returned.size() ? returned[i] : 0);
            sum = figureAdd(sum, shareOfAmount(kept, line.sellingPrice, sale.amount, gross));
        }
    }
    return sum;
}

} // namespace

// Counts from `since` inclusive, with no upper end. A refunded sale drops out whole, a partial
// refund unit by unit through lineRevenue. A sale for which itemsOf finds no lines adds 0.
qint64 BusinessState::revenueSince(const DateTime& since) const
{
    qint64 sum = 0;
    for (const auto& sale : countedSales()) {
        if (!sale->isRefunded && sale->date >= since) {
            sum = figureAdd(
                sum, lineRevenue(*sale, itemsOf(*sale), returnedUnitsForFigures(*sale, m_refunds), false));
        }
    }
    return sum;
}

qint64 BusinessState::serviceRevenueSince(const DateTime& since) const
{
    qint64 sum = 0;
    for (const auto& sale : countedSales()) {
        if (!sale->isRefunded && sale->date >= since) {
            sum = figureAdd(
                sum, lineRevenue(*sale, itemsOf(*sale), returnedUnitsForFigures(*sale, m_refunds), true));
        }
    }
    return sum;
}

// Sums the amounts as booked on the sales; refundAmount plays no part here, while
// todaySalesChangePercent takes it off.
qint64 BusinessState::todaySales(const std::optional<QString>& onlySeller) const
{
    const DayRange today = dayOf(DateTime::now());
    qint64 sum = 0;
    for (const auto& sale : countedSales()) {
        if (today.contains(sale->date) && soldBy(*sale, onlySeller)) {
            sum = figureAdd(sum, sale->amount);
        }
    }
    return sum;
}

// No value when yesterday's sum is not above zero, since there is nothing to compare with. 40,000
// yesterday and 50,000 today give 25.0.
std::optional<double> BusinessState::todaySalesChangePercent(const std::optional<QString>& onlySeller) const
{
    // Read once, so both days are derived from the same moment even if midnight passes during the
    // call.
    const DateTime now = DateTime::now();
    const DayRange today = dayOf(now);
    const DayRange yesterday = dayOf(daysBefore(now, 1));
    qint64 todaySum = 0;
    qint64 yesterdaySum = 0;
    for (const auto& sale : countedSales()) {
        if (!soldBy(*sale, onlySeller)) {
            continue;
        }
        // A refund counts against the day of the sale, not the day the money was handed back.
        const qint64 net = figureSub(sale->amount, sale->refundAmount);
        if (today.contains(sale->date)) {
            todaySum = figureAdd(todaySum, net);
        } else if (yesterday.contains(sale->date)) {
            yesterdaySum = figureAdd(yesterdaySum, net);
        }
    }
    if (yesterdaySum <= 0) {
        return std::nullopt;
    }
    return static_cast<double>(todaySum - yesterdaySum) / static_cast<double>(yesterdaySum) * 100.0;
}

// ---- expenses, losses and profit ----------------------------------------------------------

qint64 BusinessState::expensesForDay(const DateTime& day, bool isOwner) const
{
    const DayRange range = dayOf(day);
    qint64 sum = 0;
    for (const auto& e : m_expenses) {
        if (countsFor(*e, isOwner) && range.contains(e->date)) {
            sum = figureAdd(sum, e->amount);
        }
    }
    return sum;
}

qint64 BusinessState::todayExpensesFor(bool isOwner) const
{
    return expensesForDay(DateTime::now(), isOwner);
}

qint64 BusinessState::weeklyExpensesFor(bool isOwner) const
{
    const DateTime now = DateTime::now();
    qint64 sum = 0;
    for (const auto& e : m_expenses) {
        // A rolling week that ends now, not a calendar week: an expense 6 days and 23 hours old
        // still counts, one 7 days old does not.
        if (countsFor(*e, isOwner) && wholeDaysBetween(e->date, now) < 7) {
            sum = figureAdd(sum, e->amount);
        }
    }
    return sum;
}

qint64 BusinessState::monthlyExpensesFor(bool isOwner) const
{
    const auto f = DateTime::now().toLocal().fields();
    qint64 sum = 0;
    for (const auto& e : m_expenses) {
        if (!countsFor(*e, isOwner)) {
            continue;
        }
        const auto d = e->date.toLocal().fields();
        // The year is compared too, or the same month of an earlier year would be added in.
        if (d.year == f.year && d.month == f.month) {
            sum = figureAdd(sum, e->amount);
        }
    }
    return sum;
}

// Adds up the cost stored with each loss when it was booked. A count correction is booked by
// recordStockLoss at a cost of 0, so it leaves the profit alone.
qint64 BusinessState::stockLossForDay(const DateTime& day) const
{
    const DayRange range = dayOf(day);
    qint64 sum = 0;
    for (const auto& loss : m_stockLosses) {
        if (range.contains(loss.date)) {
            sum = figureAdd(sum, loss.costValue);
        }
    }
    return sum;
}

// Profit follows the money: a day gets the receipts dated in it, each with the cost it carries, so
// a sale paid off later counts on the days of its payments. The day's expenses and stock losses
// then come off.
qint64 BusinessState::netProfitForDay(
    const DateTime& day, bool isOwner, const std::optional<QString>& onlySeller) const
{
    const DayRange range = dayOf(day);
    qint64 cash = 0;
    qint64 cost = 0;
    for (const auto& sale : countedSales()) {
        if (!soldBy(*sale, onlySeller)) {
            continue;
        }
        // Cash comes from the sale's own day or from later payments only.
        if (!range.contains(sale->date)
            && std::none_of(sale->payments.cbegin(), sale->payments.cend(),
                [&range](const DebtPayment& p) { return range.contains(p.date); })) {
            continue;
        }
        for (const SaleReceipt& r : sale->receipts()) {
            // A sale let in for one payment may hold receipts of other days too, so each receipt
            // is checked by its own date.
            if (range.contains(r.date)) {
                cash = figureAdd(cash, r.amount);
                cost = figureAdd(cost, r.cost);
            }
        }
    }
    qint64 expenses = 0;
    qint64 losses = 0;
    if (!onlySeller) {
        expenses = expensesForDay(day, isOwner);
        losses = stockLossForDay(day);
    } else {
        // One seller's own result: what he recorded himself.
        for (const auto& e : m_expenses) {
            // Private expenses stay out unless isOwner is set, even those the seller recorded
            // himself.
            if (countsFor(*e, isOwner) && e->recordedBy == *onlySeller && range.contains(e->date)) {
                expenses = figureAdd(expenses, e->amount);
            }
        }
        for (const auto& loss : m_stockLosses) {
            if (loss.recordedBy == *onlySeller && range.contains(loss.date)) {
                losses = figureAdd(losses, loss.costValue);
            }
        }
    }
    // Cash 50,000, cost 30,000, expenses 8,000 and losses 2,000 give 10,000. The result is below
    // zero when the day cost more than it brought in.
    return figureSub(figureSub(cash, cost), figureAdd(expenses, losses));
}

qint64 BusinessState::todayNetProfitFor(bool isOwner, const std::optional<QString>& onlySeller) const
{
    return netProfitForDay(DateTime::now(), isOwner, onlySeller);
}

// ---- business-type flags -------------------------------------------------------------------

bool BusinessState::hasGoods() const
{
    return std::any_of(m_products.begin(), m_products.end(), [](const auto& p) { return !p->noStock(); });
}

bool BusinessState::hasDishes() const
{
    return std::any_of(m_products.begin(), m_products.end(), [](const auto& p) { return p->isDish(); });
}

bool BusinessState::isFoodBusiness() const
{
    // Lower case once, as the words below are. Any of them anywhere in the type is enough.
    const QString type = m_tdrType.toLower();
    for (const auto* word : {u"chakula", u"mgahawa", u"hoteli", u"restaurant", u"food"}) {
        if (type.contains(QStringView(word))) {
            return true;
        }
    }
    return false;
}

bool BusinessState::showDishOptions() const
{
    // A shop of another type that already has a dish still gets the dish options.
    return isFoodBusiness() || hasDishes();
}

} // namespace tendaro
