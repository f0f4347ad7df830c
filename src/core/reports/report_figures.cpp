/*
 * Turns sales, stock losses and expenses into one period's report: totals, a list of day points,
 * and maps keyed by payment method, seller, product, customer, hour and weekday. A single pass
 * over each source fills a ReportData, with an Accumulator posting money received and finding the
 * day point to adjust. Money counts on the day it was received, while sale counts, sales totals
 * and new debt go by the day of the sale. The sorted lists and percentages are worked out from the
 * filled maps and totals on each call, so they mean something only after compute has run.
 */
#include "core/reports/report_figures.h"

#include "core/state/business_state.h"
#include "models/local_time.h"
#include "models/numbers.h"
#include "models/product.h"

#include <algorithm>

namespace tendaro {

namespace {

double asDouble(qint64 v)
{
    return static_cast<double>(v);
}

// Largest first by `key`; entries with equal keys keep their order.
template <class T, class Key> QList<T> sortedDesc(QList<T> list, Key key)
{
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return key(a) > key(b); });
    return list;
}

// Copies the map's values in its iteration order, which then decides ties in the stable sort.
template <class V> QList<V> valuesOf(const OrderedMap<QString, V>& map)
{
    QList<V> out;
    out.reserve(map.size());
    for (const auto& e : map) {
        out.append(e.second);
    }
    return out;
}

// Builds one ReportData; the day points are found by calendar day number.
class Accumulator
{
public:
    // Lays out one zeroed point per day from the period's start, up to kMaxDayPoints. Later days
    // have no point, though their money still enters the totals. The list must not grow
    // afterwards, since pointOfDay hands out pointers into it.
    explicit Accumulator(ReportData& data)
        : d(data)
    {
        const qint64 n = std::min(d.period.dayCount(), ReportData::kMaxDayPoints);
        m_firstDay = ReportPeriod::dayNumber(d.period.start());
        d.days.reserve(n > 0 ? n : 0);
        for (qint64 i = 0; i < n; ++i) {
            d.days.append(DayPoint{.date = ReportPeriod::addDays(d.period.start(), i)});
        }
    }

    // The point of the day of `t`, or null beyond the list.
    DayPoint* pointOf(const DateTime& t) { return pointOfDay(ReportPeriod::dayNumber(t)); }
    // The index is the distance from the first day: with a first day numbered 100, day 103 is
    // days[3]. Callers must use the same day numbering as ReportPeriod::dayNumber.
    DayPoint* pointOfDay(qint64 dayNumber)
    {
        const qint64 i = dayNumber - m_firstDay;
        return i >= 0 && i < d.days.size() ? &d.days[i] : nullptr;
    }

    // Money received for a sale: x with its cost c on the day `dayNumber`
    // under `method`.
    void receipt(const SaleReceipt& r, qint64 dayNumber, const QString& method)
    {
        const qint64 x = r.amount;
        // A receipt with nothing left in it adds no cost and does not raise the method's count
        // either.
        if (x <= 0) {
            return;
        }
        const qint64 c = r.cost;
        d.cashIn += x;
        d.cogs += c;
        d.byMethodAmount[method] += x;
        d.byMethodCount[method] += 1;
        if (DayPoint* p = pointOfDay(dayNumber)) {
            p->cashIn += x;
            // Profit follows the cash: 1000 received with a cost of 600 adds 400 to that day.
            p->profit += x - c;
        }
    }

    ReportData& d;

private:
    qint64 m_firstDay = 0;
};

} // namespace

ReportData::ReportData(ReportPeriod p)
    : period(std::move(p))
{ }

qint64 ProductStat::marginPct() const
{
    // Half a percent rounds away from zero: revenue 1000 and cost 1205 give -20.5, so -21. Without
    // revenue the margin is 0.
    return revenue > 0 ? roundHalfAwayFromZero(asDouble(revenue - cost) * 100.0 / asDouble(revenue)) : 0;
}

QString ReportData::methodLabel(const QString& key)
{
    if (key == u"cash") {
        return QStringLiteral("Pesa Taslimu");
    }
    if (key == u"mobile") {
        return QStringLiteral("Simu (M-Pesa/Tigo)");
    }
    if (key == u"bank") {
        return QStringLiteral("Benki");
    }
    if (key == QStringView(kDebtMethodKey)) {
        return QStringLiteral("Deni (halijalipwa)");
    }
    // An unknown method is shown by its raw key.
    return key;
}

ReportData ReportData::compute(const BusinessState& state, const std::optional<QString>& onlySeller,
    const ReportPeriod& period, const QList<std::shared_ptr<Expense>>& expenses)
{
    const QList<std::shared_ptr<SaleEntry>> sales = state.countedSales();
    // The lambda holds `state` by reference, so these sources must not outlive this call.
    const ReportSources sources{.sales = sales,
        .stockLosses = state.stockLosses(),
        .lines = [&state](const SaleEntry& sale) { return saleLines(state, sale); }};
    return compute(sources, onlySeller, period, expenses);
}

ReportData ReportData::compute(const ReportSources& sources, const std::optional<QString>& onlySeller,
    const ReportPeriod& period, const QList<std::shared_ptr<Expense>>& expenses)
{
    ReportData data(period);
    Accumulator acc(data);
    const QString cash = QStringLiteral("cash");
    const QString admin = QStringLiteral("Admin");
    const QString debtKey = QStringView(kDebtMethodKey).toString();

    for (const auto& salePtr : sources.sales) {
        if (!salePtr) {
            continue;
        }
        const SaleEntry& sale = *salePtr;
        // The seller filter narrows sales only; expenses and stock losses below are counted
        // whoever is chosen.
        if (onlySeller && sale.sellerName != *onlySeller) {
            continue;
        }
        // The same receipts as the home figures, net of money paid back.
        const QList<SaleReceipt> receipts = sale.receipts();
        // Later payments come before the check of the sale's own date, so a payment inside the
        // period counts even when the sale is older. Entries with a negative `payment` have no
        // element in sale.payments and must be skipped before indexing.
        for (const SaleReceipt& r : receipts) {
            if (r.payment < 0 || !period.contains(r.date)) {
                continue;
            }
            const DebtPayment& payment = sale.payments[r.payment];
            data.debtPaymentsIn += payment.amount;
            acc.receipt(r, ReportPeriod::dayNumber(r.date), payment.paymentMethod);
        }
        if (!period.contains(sale.date)) {
            continue;
        }
        const auto when = sale.date.toLocal().fields();
        const qint64 saleDay = calendar::daysFromCivil(when.year, when.month, when.day);

        // These totals and the seller's include refunded sales; products, customers, hours,
        // weekdays and new debt leave them out.
        data.salesCount += 1;
        data.salesTotal += sale.amount;
        data.discounts += sale.discount;
        data.refunds += sale.refundAmount;

        const qint64 rest = sale.remainingAmount();
        const bool counted = !sale.isRefunded;
        if (counted && rest > 0) {
            data.newDebt += rest;
        }
        // Relies on receipts() never being empty and starting with the entry the loop above
        // skipped; otherwise that money would be counted twice.
        acc.receipt(receipts.first(), saleDay, sale.paymentMethod.value_or(cash));
        if (counted && rest > 0) {
            // The unpaid rest joins the method amounts without raising byMethodCount or cashIn.
            data.byMethodAmount[debtKey] += rest;
        }

        const QString& sellerName = sale.sellerName.isEmpty() ? admin : sale.sellerName;
        SellerStat& seller
            = data.sellers.findOrInsert(sellerName, [&] { return SellerStat{.name = sellerName}; });
        seller.count += 1;
        seller.total += sale.amount;

        if (counted) {
            for (const auto& line : sources.lines(sale)) {
                // Lines merge by product name, and the first one met sets isService for the entry.
                // `count` counts lines, not sales.
                const bool service = line.item.unit == QStringView(kServiceUnit);
                ProductStat& stat = data.products.findOrInsert(line.item.productName,
                    [&] { return ProductStat{.name = line.item.productName, .isService = service}; });
                stat.qty += line.item.quantity;
                stat.revenue += line.revenue;
                stat.cost += line.cost;
                stat.count += 1;
                (service ? data.servicesRevenue : data.goodsRevenue) += line.revenue;
            }
            const QString customer = sale.customerName.value_or(QString()).trimmed();
            if (!customer.isEmpty()) {
                CustomerStat& c
                    = data.customers.findOrInsert(customer, [&] { return CustomerStat{.name = customer}; });
                c.count += 1;
                c.total += sale.amount;
                c.unpaid += rest;
            }
            data.byHour[when.hour] += sale.amount;
            data.byWeekday[when.weekday] += sale.amount;
        }
        if (DayPoint* p = acc.pointOfDay(saleDay)) {
            p->sales += sale.amount;
        }
    }

    for (const auto& expense : expenses) {
        if (!expense || !period.contains(expense->date)) {
            continue;
        }
        data.expensesTotal += expense->amount;
        data.expenses.append(expense);
        data.expenseByCategory[expense->category] += expense->amount;
        if (DayPoint* p = acc.pointOf(expense->date)) {
            // Expenses, and stock losses below, lower the day's profit but not its sales, so a day
            // without receipts can go negative.
            p->profit -= expense->amount;
        }
    }
    std::stable_sort(data.expenses.begin(), data.expenses.end(),
        [](const auto& a, const auto& b) { return a->date > b->date; });

    for (const auto& loss : sources.stockLosses) {
        if (!period.contains(loss.date)) {
            continue;
        }
        data.stockLossTotal += loss.costValue;
        data.stockLosses.append(loss);
        if (DayPoint* p = acc.pointOf(loss.date)) {
            p->profit -= loss.costValue;
        }
    }
    return data;
}

qint64 ReportData::avgSale() const
{
    return salesCount > 0 ? roundHalfAwayFromZero(asDouble(salesTotal) / asDouble(salesCount)) : 0;
}

qint64 ReportData::expenseRatioPct() const
{
    const qint64 base = salesTotal - refunds;
    // Refunds come off the base: sales 1000, refunds 200 and expenses 200 give 25.
    return base > 0 ? roundHalfAwayFromZero(asDouble(expensesTotal) * 100.0 / asDouble(base)) : 0;
}

std::optional<int> ReportData::bestHour() const
{
    std::optional<int> best;
    qint64 bestAmount = 0;
    for (const auto& [hour, amount] : byHour) {
        // The strict comparison keeps the first hour met on a tie; with no hours the result is
        // empty.
        if (!best || amount > bestAmount) {
            best = hour;
            bestAmount = amount;
        }
    }
    return best;
}

QList<ProductStat> ReportData::productsSorted() const
{
    return sortedDesc(valuesOf(products), [](const ProductStat& p) { return p.revenue; });
}

QList<ProductStat> ReportData::goodsSorted() const
{
    QList<ProductStat> out = productsSorted();
    out.removeIf([](const ProductStat& p) { return p.isService; });
    return out;
}

QList<ProductStat> ReportData::servicesSorted() const
{
    QList<ProductStat> out = productsSorted();
    out.removeIf([](const ProductStat& p) { return !p.isService; });
    return out;
}

QList<ProductStat> ReportData::goodsByProfit() const
{
    // Starts from the list sorted by revenue, so goods with equal profit stay ordered by revenue.
    return sortedDesc(goodsSorted(), [](const ProductStat& p) { return p.profit(); });
}

QList<CustomerStat> ReportData::customersSorted() const
{
    return sortedDesc(valuesOf(customers), [](const CustomerStat& c) { return c.total; });
}

QList<SellerStat> ReportData::sellersSorted() const
{
    return sortedDesc(valuesOf(sellers), [](const SellerStat& s) { return s.total; });
}

QList<std::pair<QString, qint64>> ReportData::expenseCategoriesSorted() const
{
    return sortedDesc(
        expenseByCategory.entries(), [](const std::pair<QString, qint64>& e) { return e.second; });
}

std::optional<qint64> pctChange(qint64 a, qint64 b)
{
    // There is no percentage against a base of zero or less. Otherwise 150 against 100 gives 50,
    // and 80 against 100 gives -20.
    if (b <= 0) {
        return std::nullopt;
    }
    return roundHalfAwayFromZero((asDouble(a) - asDouble(b)) * 100.0 / asDouble(b));
}

} // namespace tendaro
