#pragma once
// ReportData: every figure of one report period as one viewer may see it,
// computed afresh from the ledger's lists on each call; nothing is cached.
//
// Two bases. The sales basis counts the sales dated in the period with their
// full amount after discount, paid or not (counts, totals, discounts,
// refunds, products, customers, sellers, hours, weekdays). The cash basis
// counts the money received in the period: the part paid at the counter on
// the sale's date and each later debt payment on its own date, less the
// money paid back (SaleEntry::receipts, as the home figures count it). Cash,
// its cost of goods and so every profit figure follow the cash.
//
// Money is whole shillings in 64-bit integers; percentages and shares are
// computed in double and rounded with halves away from zero.

#include "core/reports/ordered_map.h"
#include "core/reports/report_data.h"
#include "core/reports/report_period.h"
#include "models/customer.h"
#include "models/sale.h"
#include "models/stock_loss.h"

#include <QList>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace tendaro {

class BusinessState;

// The key of the unpaid rests in byMethodAmount.
inline constexpr char16_t kDebtMethodKey[] = u"deni";

struct ProductStat
{
    QString name;
    // The first line met under this name was a service.
    bool isService = false;
    qint64 qty = 0;
    qint64 revenue = 0;
    qint64 cost = 0;
    // Sale lines counted.
    qint64 count = 0;

    qint64 profit() const { return revenue - cost; }
    // round(profit x 100 / revenue); 0 when revenue is not above 0.
    qint64 marginPct() const;

    friend bool operator==(const ProductStat&, const ProductStat&) = default;
};

struct CustomerStat
{
    QString name;
    qint64 count = 0;
    qint64 total = 0;
    qint64 unpaid = 0;

    friend bool operator==(const CustomerStat&, const CustomerStat&) = default;
};

struct SellerStat
{
    QString name;
    qint64 count = 0;
    qint64 total = 0;

    friend bool operator==(const SellerStat&, const SellerStat&) = default;
};

struct DayPoint
{
    // Local midnight of the day.
    DateTime date;
    // Amounts of the sales dated that day, wholly refunded ones included.
    qint64 sales = 0;
    // Money received that day.
    qint64 cashIn = 0;
    // Money received less its cost of goods, less the day's expenses and losses.
    qint64 profit = 0;

    friend bool operator==(const DayPoint&, const DayPoint&) = default;
};

// What compute reads. The ledger gives its own lists; tests may give others.
struct ReportSources
{
    // Newest first.
    const QList<std::shared_ptr<SaleEntry>>& sales;
    const QList<StockLoss>& stockLosses;
    // A sale's lines with their revenue and cost.
    std::function<QList<SaleLine>(const SaleEntry&)> lines;
};

class ReportData
{
public:
    // A period of more days gets points for its first ones only; later
    // receipts, expenses and losses reach the totals but no point.
    static constexpr qint64 kMaxDayPoints = 366;

    explicit ReportData(ReportPeriod period);

    // The figures of `period` from the ledger. `onlySeller` keeps one seller's
    // sales and their payments (for a viewer who may not see the others');
    // `expenses` are those the viewer may see. Stock losses count for every
    // viewer.
    static ReportData compute(const BusinessState& state, const std::optional<QString>& onlySeller,
        const ReportPeriod& period, const QList<std::shared_ptr<Expense>>& expenses);
    // The same over any sources: one pass over the sales (with their payments
    // and lines), one over the expenses, one over the losses.
    static ReportData compute(const ReportSources& sources, const std::optional<QString>& onlySeller,
        const ReportPeriod& period, const QList<std::shared_ptr<Expense>>& expenses);

    // "Pesa Taslimu", "Simu (M-Pesa/Tigo)", "Benki", "Deni (halijalipwa)" for
    // "cash", "mobile", "bank", "deni"; any other key as it is.
    static QString methodLabel(const QString& key);

    ReportPeriod period;
    qint64 salesCount = 0;
    qint64 salesTotal = 0;
    qint64 discounts = 0;
    qint64 refunds = 0;
    qint64 cashIn = 0;
    qint64 newDebt = 0;
    qint64 debtPaymentsIn = 0;
    qint64 cogs = 0;
    qint64 expensesTotal = 0;
    qint64 stockLossTotal = 0;
    qint64 goodsRevenue = 0;
    qint64 servicesRevenue = 0;
    OrderedMap<QString, qint64> byMethodAmount;
    OrderedMap<QString, qint64> byMethodCount;
    OrderedMap<QString, CustomerStat> customers;
    OrderedMap<int, qint64> byHour;
    OrderedMap<int, qint64> byWeekday;
    OrderedMap<QString, qint64> expenseByCategory;
    OrderedMap<QString, SellerStat> sellers;
    OrderedMap<QString, ProductStat> products;
    QList<DayPoint> days;
    // The ledger's losses dated in the period, in the ledger's order.
    QList<StockLoss> stockLosses;
    // The given expenses dated in the period, newest first.
    QList<std::shared_ptr<Expense>> expenses;

    qint64 grossProfit() const { return cashIn - cogs; }
    qint64 netProfit() const { return cashIn - cogs - expensesTotal - stockLossTotal; }
    // round(salesTotal / salesCount); 0 without sales.
    qint64 avgSale() const;
    // round(expensesTotal x 100 / (salesTotal - refunds)); 0 when that base
    // is not above 0.
    qint64 expenseRatioPct() const;
    // The hour with the largest amount (the first met among equals); nullopt
    // when no counted sale fell in the period.
    std::optional<int> bestHour() const;

    // New lists, largest first; equal keys keep the order first met.
    QList<ProductStat> productsSorted() const;
    QList<ProductStat> goodsSorted() const;
    QList<ProductStat> servicesSorted() const;
    QList<ProductStat> goodsByProfit() const;
    QList<CustomerStat> customersSorted() const;
    QList<SellerStat> sellersSorted() const;
    QList<std::pair<QString, qint64>> expenseCategoriesSorted() const;
};

// round((a - b) x 100 / b); nullopt when b is not above 0.
std::optional<qint64> pctChange(qint64 a, qint64 b);

} // namespace tendaro
