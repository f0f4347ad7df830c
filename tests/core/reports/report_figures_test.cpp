// Report figures over plain lists of sales, losses and expenses: the two
// bases, refunds, the seller filter, the per-day series and the helpers.

#include "core/reports/report_figures.h"

#include "core/state/refund_shares.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

namespace tendaro {
namespace {

// Noon by default, well inside the day; tests about hours or day starts pass their own hour.
DateTime at(int y, int m, int d, int h = 12)
{
    return *DateTime::local(y, m, d, h);
}

// A sale's lines from its stored items: the amount spread by quantity x
// price, the cost at each line's own buying price (what the ledger's helper
// gives for a sale with lines and no recorded cost of goods).
QList<SaleLine> plainLines(const SaleEntry& sale)
{
    QList<SaleLine> out;
    // The value of the lines at their prices, before any discount. It is the base the sale's
    // amount is spread over.
    const qint64 gross = grossOfLines(sale.items);
    for (const auto& item : sale.items) {
        out.append(SaleLine{.item = item,
            .revenue = shareOfAmount(item.quantity, item.sellingPrice, sale.amount, gross),
            .cost = item.unit == u"SERVICE" ? 0 : item.buyingPrice * item.quantity});
    }
    return out;
}

// A small stand-alone ledger: tests fill its lists and compute() hands them to the report with
// plainLines as the way to split a sale.
struct Ledger
{
    QList<std::shared_ptr<SaleEntry>> sales;
    QList<StockLoss> losses;
    QList<std::shared_ptr<Expense>> expenses;

    // The reference stays good when more sales are added, because the list holds shared pointers
    // and only those move. The first test uses it to change a sale between two reports.
    SaleEntry& add(SaleEntry s)
    {
        sales.append(std::make_shared<SaleEntry>(std::move(s)));
        return *sales.last();
    }
    // No seller means everyone's sales.
    ReportData compute(const ReportPeriod& p, std::optional<QString> seller = std::nullopt) const
    {
        return ReportData::compute(
            ReportSources{.sales = sales, .stockLosses = losses, .lines = plainLines}, seller, p, expenses);
    }
};

// The name doubles as the product id, so lines with the same name are the same product. The unit
// "SERVICE" makes a line a service without cost.
SaleItemEntry line(const char* name, qint64 qty, qint64 price, qint64 cost = 0, const char* unit = "PCS")
{
    return SaleItemEntry{.productId = QString::fromLatin1(name),
        .productName = QString::fromLatin1(name),
        .unit = QString::fromLatin1(unit),
        .quantity = qty,
        .sellingPrice = price,
        .buyingPrice = cost};
}

// Both end dates belong to the period, so March gives 31 day points and index 0 is the 1st.
const ReportPeriod kMarch = ReportPeriod::range(at(2025, 3, 1), at(2025, 3, 31), QStringLiteral("Machi"));
const ReportPeriod kApril = ReportPeriod::range(at(2025, 4, 1), at(2025, 4, 30), QStringLiteral("Aprili"));

TEST(ReportFigures, CreditSaleCountsOnTheSalesBasisAndItsPaymentsOnTheCashBasis)
{
    Ledger l;
    SaleEntry& s = l.add(SaleEntry{.orderNumber = "A",
        .amount = 10'000,
        .date = at(2025, 3, 10),
        .paidAmount = 4'000,
        .paymentMethod = QStringLiteral("mobile"),
        .items = {line("Unga", 5, 2'000, 1'200)},
        .totalCogs = 6'000});

    // Before the later payment: the rest is new debt and the "deni" entry.
    auto march = l.compute(kMarch);
    EXPECT_EQ(march.salesTotal, 10'000);
    EXPECT_EQ(march.cashIn, 4'000);
    // Cost is counted in step with the money received: 4,000 of 10,000 is paid, so 4,000/10,000 of
    // the 6,000 cost counts now. The other 3,600 follows with the payment in April.
    EXPECT_EQ(march.cogs, 2'400);
    EXPECT_EQ(march.newDebt, 6'000);
    EXPECT_EQ(march.byMethodAmount.value("mobile"), 4'000);
    EXPECT_EQ(march.byMethodCount.value("mobile"), 1);
    EXPECT_EQ(march.byMethodAmount.value("deni"), 6'000);
    // The unpaid rest shows as an amount only; it isn't a payment, so it has no count.
    EXPECT_FALSE(march.byMethodCount.contains("deni"));

    // The debt is paid in April.
    s.payments.append(
        DebtPayment{.amount = 6'000, .paymentMethod = QStringLiteral("cash"), .date = at(2025, 4, 2)});
    // paidAmount covers later payments too, so it has to grow along with the list. The report
    // takes the first payment as the difference, 10,000 - 6,000, which is why March keeps its
    // 4,000.
    s.paidAmount = 10'000;
    s.paid = true;
    march = l.compute(kMarch);
    EXPECT_EQ(march.salesTotal, 10'000);
    EXPECT_EQ(march.cashIn, 4'000);
    EXPECT_EQ(march.newDebt, 0);
    EXPECT_FALSE(march.byMethodAmount.contains("deni"));

    const auto april = l.compute(kApril);
    EXPECT_EQ(april.salesCount, 0);
    EXPECT_EQ(april.salesTotal, 0);
    EXPECT_EQ(april.cashIn, 6'000);
    EXPECT_EQ(april.debtPaymentsIn, 6'000);
    EXPECT_EQ(april.cogs, 3'600);
    EXPECT_EQ(april.byMethodAmount.value("cash"), 6'000);
    EXPECT_EQ(april.days[1].cashIn, 6'000);
    // The payment's day, 2 April, earns 6,000 less its 3,600 share of the cost, although nothing
    // was sold that day.
    EXPECT_EQ(april.days[1].profit, 2'400);
    EXPECT_EQ(april.days[1].sales, 0);
}

TEST(ReportFigures, WhollyRefundedSaleCountsOnlyInTheSalesTotals)
{
    Ledger l;
    // Only 1,000 of 5,000 was paid, yet the refund means the rest is no debt. The sale also
    // carries a customer, an item and an hour, so the empty lists below come from the refund and
    // not from missing data.
    l.add(SaleEntry{.orderNumber = "R",
        .amount = 5'000,
        .date = at(2025, 3, 3, 9),
        .paidAmount = 1'000,
        .customerName = QStringLiteral("Asha"),
        .sellerName = QStringLiteral("Juma"),
        .discount = 500,
        .items = {line("Sabuni", 1, 5'500, 3'000)},
        .isRefunded = true,
        .refundAmount = 5'000,
        .totalCogs = 0});
    const auto r = l.compute(kMarch);
    EXPECT_EQ(r.salesCount, 1);
    EXPECT_EQ(r.salesTotal, 5'000);
    EXPECT_EQ(r.discounts, 500);
    EXPECT_EQ(r.refunds, 5'000);
    EXPECT_EQ(r.sellers.value("Juma").total, 5'000);
    EXPECT_EQ(r.days[2].sales, 5'000);
    EXPECT_TRUE(r.products.isEmpty());
    EXPECT_TRUE(r.customers.isEmpty());
    EXPECT_TRUE(r.byHour.isEmpty());
    EXPECT_TRUE(r.byWeekday.isEmpty());
    EXPECT_FALSE(r.bestHour().has_value());
    EXPECT_EQ(r.newDebt, 0);
    EXPECT_FALSE(r.byMethodAmount.contains("deni"));
    EXPECT_EQ(r.cashIn, 1'000) << "the first payment it still has is received";
    EXPECT_EQ(r.byMethodAmount.value("cash"), 1'000) << "no method reads as cash";
    EXPECT_EQ(r.expenseRatioPct(), 0);
}

TEST(ReportFigures, CostOfGoodsFollowsTheCash)
{
    Ledger l;
    // Half of the amount is paid, so half of the 6,000 cost counts. In the next sale the amount is
    // 0, which leaves no share to work out, so its cost is left out while its 700 still counts as
    // cash.
    l.add(SaleEntry{.amount = 10'000, .date = at(2025, 3, 5), .paidAmount = 5'000, .totalCogs = 6'000});
    l.add(SaleEntry{.amount = 0, .date = at(2025, 3, 5), .paidAmount = 700, .totalCogs = 400});
    const auto r = l.compute(kMarch);
    EXPECT_EQ(r.cashIn, 5'700);
    EXPECT_EQ(r.cogs, 3'000) << "a sale of amount 0 carries no cost";
    EXPECT_EQ(r.grossProfit(), 2'700);
}

TEST(ReportFigures, PaymentsOfNothingReachOnlyTheDebtPaymentTotal)
{
    Ledger l;
    // The sale itself is from February, so only its payments could reach March. Their plain sum is
    // -50, but a payment has to be above 0 to count as cash, for its method or for its day.
    l.add(SaleEntry{.amount = 3'000,
        .date = at(2025, 2, 5),
        .paidAmount = 0,
        .payments = {DebtPayment{.amount = 0, .paymentMethod = "bank", .date = at(2025, 3, 2)},
            DebtPayment{.amount = -50, .paymentMethod = "bank", .date = at(2025, 3, 3)}}});
    const auto r = l.compute(kMarch);
    EXPECT_EQ(r.debtPaymentsIn, -50);
    EXPECT_EQ(r.cashIn, 0);
    EXPECT_TRUE(r.byMethodAmount.isEmpty());
    EXPECT_TRUE(r.byMethodCount.isEmpty());
    EXPECT_EQ(r.days[1].cashIn, 0);
}

TEST(ReportFigures, OnlySellerSkipsOtherSellersSalesAndPaymentsButNotLosses)
{
    Ledger l;
    l.add(SaleEntry{.amount = 2'000, .date = at(2025, 3, 4), .paidAmount = 2'000, .sellerName = "Juma"});
    // Here the later payment makes up all of paidAmount, so there was no first payment. The sale
    // is from February and brings March only the 3,000 received on the 6th.
    l.add(SaleEntry{.amount = 3'000,
        .date = at(2025, 2, 4),
        .paidAmount = 3'000,
        .sellerName = "Neema",
        .payments = {DebtPayment{.amount = 3'000, .paymentMethod = "cash", .date = at(2025, 3, 6)}}});
    l.add(SaleEntry{.amount = 1'000, .date = at(2025, 3, 4), .paidAmount = 1'000, .sellerName = ""});
    l.losses.append(StockLoss{.id = "L", .costValue = 400, .recordedBy = "Neema", .date = at(2025, 3, 7)});

    const auto all = l.compute(kMarch);
    EXPECT_EQ(all.salesCount, 2);
    EXPECT_EQ(all.debtPaymentsIn, 3'000);
    // Neema is missing because her sale lies outside the period; a debt payment alone doesn't list
    // a seller.
    EXPECT_EQ(all.sellers.keys(), (QList<QString>{"Juma", "Admin"})) << "an empty name reads Admin";

    const auto juma = l.compute(kMarch, QStringLiteral("Juma"));
    EXPECT_EQ(juma.salesCount, 1);
    EXPECT_EQ(juma.salesTotal, 2'000);
    EXPECT_EQ(juma.debtPaymentsIn, 0);
    EXPECT_EQ(juma.cashIn, 2'000);
    // The loss was recorded by Neema and still counts: the seller filter applies to sales and
    // their payments. Net profit is then 2,000 - 400.
    EXPECT_EQ(juma.stockLossTotal, 400);
    EXPECT_EQ(juma.netProfit(), 1'600);
}

TEST(ReportFigures, CustomersAreKeyedByTheTrimmedName)
{
    Ledger l;
    // Four sales, two customers: spaces around a name are dropped, but "asha" stays apart from
    // "Asha", and a name of spaces only is nobody. This first sale has nothing paid, which gives
    // the 1,000 unpaid.
    l.add(SaleEntry{.amount = 1'000, .date = at(2025, 3, 4), .customerName = QStringLiteral("  Asha ")});
    l.add(SaleEntry{.amount = 2'000, .date = at(2025, 3, 4), .paidAmount = 2'000, .customerName = "Asha"});
    l.add(SaleEntry{.amount = 3'000, .date = at(2025, 3, 4), .paidAmount = 3'000, .customerName = "asha"});
    l.add(SaleEntry{.amount = 4'000, .date = at(2025, 3, 4), .paidAmount = 4'000, .customerName = "   "});
    const auto r = l.compute(kMarch);
    ASSERT_EQ(r.customers.size(), 2);
    EXPECT_EQ(r.customers.value("Asha"),
        (CustomerStat{.name = "Asha", .count = 2, .total = 3'000, .unpaid = 1'000}));
    EXPECT_EQ(r.customers.value("asha").count, 1);
    EXPECT_EQ(r.customersSorted().first().name, "Asha");
}

TEST(ReportFigures, ProductsServicesHoursAndWeekdays)
{
    Ledger l;
    // Wednesday 5 March 2025, 09:xx and 14:xx.
    l.add(SaleEntry{.amount = 9'000,
        .date = at(2025, 3, 5, 9),
        .paidAmount = 9'000,
        .items = {line("A", 2, 3'000, 2'000), line("S", 1, 4'000, 0, "SERVICE")}});
    l.add(SaleEntry{.amount = 1'500,
        .date = at(2025, 3, 6, 14),
        .paidAmount = 1'500,
        .items = {line("A", 1, 1'500, 2'000)}});
    const auto r = l.compute(kMarch);
    EXPECT_EQ(r.products.keys(), (QList<QString>{"A", "S"}));
    const ProductStat a = r.products.value("A");
    EXPECT_EQ(a.qty, 3);
    EXPECT_EQ(a.revenue, 5'400 + 1'500);
    // Three pieces at 2,000 each. The second sale went below cost, at 1,500, and still lowers the
    // margin: 6,900 - 6,000 leaves 900.
    EXPECT_EQ(a.cost, 6'000);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.marginPct(), 13); // 900 / 6,900
    EXPECT_TRUE(r.products.value("S").isService);
    EXPECT_EQ(r.servicesRevenue, 3'600);
    EXPECT_EQ(r.goodsRevenue, 6'900);
    EXPECT_EQ(r.byHour.keys(), (QList<int>{9, 14}));
    EXPECT_EQ(r.bestHour(), 9);
    // Weekdays are numbered from Monday as 1, so Wednesday is 3 and Thursday 4.
    EXPECT_EQ(r.byWeekday.value(3), 9'000);
    EXPECT_EQ(r.byWeekday.value(4), 1'500);
    EXPECT_EQ(r.goodsSorted().size(), 1);
    EXPECT_EQ(r.servicesSorted().first().name, "S");
    EXPECT_EQ(r.avgSale(), 5'250);
}

TEST(ReportFigures, ExpensesAndLossesReachTotalsCategoriesAndDays)
{
    Ledger l;
    auto expense = [](const char* id, const char* cat, qint64 amount, DateTime date) {
        return std::make_shared<Expense>(
            Expense{.id = id, .category = QString::fromLatin1(cat), .amount = amount, .date = date});
    };
    // The expenses are out of date order on purpose for the sorting checks, and e4 falls one day
    // after the period ends.
    l.expenses = {expense("e1", "Kodi", 1'000, at(2025, 3, 2)), expense("e2", "Umeme", 3'000, at(2025, 3, 9)),
        expense("e3", "Kodi", 1'500, at(2025, 3, 5)), expense("e4", "Kodi", 9'999, at(2025, 4, 1))};
    l.losses = {StockLoss{.id = "L2", .costValue = 200, .date = at(2025, 3, 9)},
        StockLoss{.id = "L1", .costValue = 100, .date = at(2025, 2, 27)}};
    l.add(SaleEntry{.amount = 20'000, .date = at(2025, 3, 9), .paidAmount = 20'000, .refundAmount = 2'000});
    const auto r = l.compute(kMarch);
    EXPECT_EQ(r.expensesTotal, 5'500);
    ASSERT_EQ(r.expenses.size(), 3);
    // The list runs from the newest date to the oldest, the 9th, 5th and 2nd, whatever the
    // amounts.
    EXPECT_EQ(r.expenses[0]->id, "e2");
    EXPECT_EQ(r.expenses[1]->id, "e3");
    EXPECT_EQ(r.expenses[2]->id, "e1");
    EXPECT_EQ(r.expenses[0].get(), l.expenses[1].get()) << "the ledger's own records";
    EXPECT_EQ(r.expenseByCategory.keys(), (QList<QString>{"Kodi", "Umeme"}));
    // Categories are ordered by total: Umeme's 3,000 comes before Kodi's 1,000 + 1,500, though
    // Kodi has more entries.
    EXPECT_EQ(r.expenseCategoriesSorted().first(), (std::pair<QString, qint64>{"Umeme", 3'000}));
    EXPECT_EQ(r.stockLossTotal, 200);
    ASSERT_EQ(r.stockLosses.size(), 1);
    EXPECT_EQ(r.stockLosses[0].id, "L2");
    // The day's cash less its expense and its loss. The partial refund of 2,000 doesn't lower this
    // figure; it only enters the ratio below, where the base is 20,000 - 2,000.
    EXPECT_EQ(r.days[8].profit, 20'000 - 3'000 - 200);
    EXPECT_EQ(r.days[1].profit, -1'000);
    EXPECT_EQ(r.expenseRatioPct(), 31); // 5,500 x 100 / 18,000 = 30.6
}

TEST(ReportFigures, DayPointsStopAt366)
{
    Ledger l;
    // 2024 is a leap year with 366 days, and January and three days of February bring the period
    // to 400. The points therefore end exactly on 31 December 2024.
    const auto p = ReportPeriod::range(at(2024, 1, 1), at(2025, 2, 3));
    ASSERT_EQ(p.dayCount(), 400);
    // Falls after the last point, so it shows in the totals and on no day.
    l.add(SaleEntry{.amount = 700, .date = at(2025, 1, 20), .paidAmount = 700});
    l.add(SaleEntry{.amount = 300, .date = at(2024, 12, 31), .paidAmount = 300});
    const auto r = l.compute(p);
    ASSERT_EQ(r.days.size(), 366);
    // Points carry the start of their day, hence hour 0 and not the noon of the period's ends.
    EXPECT_EQ(r.days.first().date, at(2024, 1, 1, 0));
    EXPECT_EQ(r.days.last().date, at(2024, 12, 31, 0));
    EXPECT_EQ(r.days.last().sales, 300);
    EXPECT_EQ(r.cashIn, 1'000) << "a receipt beyond the points still reaches the totals";
    for (qsizetype i = 1; i < r.days.size(); ++i) {
        // Checked by day number, so a skipped or repeated date would show up.
        ASSERT_EQ(ReportPeriod::dayNumber(r.days[i].date), ReportPeriod::dayNumber(r.days[i - 1].date) + 1);
    }
}

TEST(ReportFigures, EmptyPeriodHasGuardedQuotients)
{
    Ledger l;
    const auto r = l.compute(kMarch);
    EXPECT_EQ(r.avgSale(), 0);
    EXPECT_EQ(r.expenseRatioPct(), 0);
    EXPECT_FALSE(r.bestHour().has_value());
    // Days without any entry still get a point, so the series has no holes.
    EXPECT_EQ(r.days.size(), 31);
    EXPECT_EQ(ProductStat{}.marginPct(), 0);
}

// The new value, the value it is compared with, and no result where a percentage makes no sense.
struct PctCase
{
    qint64 a;
    qint64 b;
    std::optional<qint64> expected;
};

TEST(ReportFigures, PctChangeRoundsHalvesAwayFromZero)
{
    // 1 against 8 is -87.5% and gives -88; 9 against 8 is 12.5% and gives 13. A base of 0 or below
    // has no meaningful change and gives no value.
    for (const auto& c : {PctCase{150, 100, 50}, PctCase{0, 200, -100}, PctCase{1, 8, -88}, PctCase{9, 8, 13},
             PctCase{100, 0, std::nullopt}, PctCase{100, -5, std::nullopt}, PctCase{100, 100, 0}}) {
        EXPECT_EQ(pctChange(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    }
}

TEST(ReportFigures, MethodLabels)
{
    EXPECT_EQ(ReportData::methodLabel("cash"), "Pesa Taslimu");
    EXPECT_EQ(ReportData::methodLabel("mobile"), "Simu (M-Pesa/Tigo)");
    EXPECT_EQ(ReportData::methodLabel("bank"), "Benki");
    EXPECT_EQ(ReportData::methodLabel("deni"), "Deni (halijalipwa)");
    // An unknown method is shown under its own key, so its amounts don't lose their label.
    EXPECT_EQ(ReportData::methodLabel("cheque"), "cheque");
}

} // namespace
} // namespace tendaro
