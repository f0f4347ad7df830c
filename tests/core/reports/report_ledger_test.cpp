// The report figures read from a real ledger: its sales (an old one without
// lines included), its stock losses, the expenses a viewer may see, and
// sales partly refunded through the ledger's own operations.

#include "../state/figures_test_support.h"
#include "../state/money_test_support.h"
#include "credit_refund_day.h"

#include "core/reports/report_figures.h"
#include "core/reports/report_highlights.h"

using namespace tendaro;
using namespace tendaro::test;

namespace {

// Runs ReportData::compute over ledgers filled with known sales, expenses and losses, and compares
// the totals, product rows and day points with sums that can be done by hand. One test seeds a
// shop with records and opens it; the others book sales and refunds through ledger operations and
// compute the report again afterwards. The caller picks the expenses and passes them in, while the
// seller name given to compute narrows the sales. Totals must agree with the product rows and with
// the ledger's own profit for today.
DateTime at(int d, int h = 10)
{
    return *DateTime::local(2025, 3, d, h);
}

TEST(ReportLedger, FiguresFromTheLedgersOwnLists)
{
    // Declared before the shop, so the clock is set before records are seeded and the ledger is
    // opened.
    ScopedNow clock(at(20));
    SeededShop shop;
    const Product a = goods("a", "Mafuta", 10, 2'000, 3'000);
    const Product s = service("s", "Kushona", 4'000);
    const Product unga = goods("u", "Unga", 10, 800, 1'000);
    // Two Mafuta at 3,000 and one Kushona at 4,000 make 10,000; the discount of 1,000 leaves
    // 9,000. It is spread by line value, so Mafuta carries 600 and keeps 5,400, and Kushona
    // carries 400 and keeps 3,600.
    SaleEntry mixed = paidSale("TDR1", at(5, 9), {line(a, 2), line(s, 1)}, 1'000);
    mixed.totalCogs = 4'000;
    mixed.sellerName = "Juma";
    // This sale has only a name, an amount and a cost. The name is matched to the product Unga
    // despite blanks and case, and the quantity comes out as 3, which fits both 3,000 / 1,000 and
    // 2,400 / 800.
    SaleEntry old = amountSale("TDR2", at(6, 15), 3'000);
    old.productName = " unga ";
    old.totalCogs = 2'400;
    shop.product(a).product(s).product(unga).sale(mixed).sale(old);
    // Falls outside March and serves as the whole of the February comparison.
    shop.sale(paidSale("TDR3", *DateTime::local(2025, 2, 27), {line(a, 1)}));
    shop.expense(
        Expense{.id = "e1", .category = "Kodi", .amount = 1'000, .date = at(7), .recordedBy = "Juma"});
    shop.expense(Expense{.id = "e2",
        .category = "Binafsi",
        .amount = 500,
        .date = at(7),
        .recordedBy = "Admin",
        .isPrivate = true});
    shop.loss(
        StockLoss{.id = "L1", .productId = "a", .costValue = 700, .recordedBy = "Neema", .date = at(8)});
    BusinessState& ledger = shop.open();

    const auto march = ReportPeriod::range(at(1), at(31), QStringLiteral("Machi"));
    // The name limits the sales to Juma's, here the mixed one. The expenses are already filtered
    // by expensesVisibleTo, so compute gets a list that lacks the private one.
    const auto seller = ReportData::compute(ledger, QStringLiteral("Juma"), march,
        ledger.expensesVisibleTo(false, false, QStringLiteral("Juma")));
    EXPECT_EQ(seller.salesCount, 1);
    EXPECT_EQ(seller.salesTotal, 9'000);
    EXPECT_EQ(seller.products.value("Mafuta"),
        (ProductStat{.name = "Mafuta", .qty = 2, .revenue = 5'400, .cost = 4'000, .count = 1}));
    EXPECT_EQ(seller.products.value("Kushona").revenue, 3'600);
    EXPECT_TRUE(seller.products.value("Kushona").isService);
    EXPECT_EQ(seller.expensesTotal, 1'000) << "the private expense is the owner's";
    // Neema recorded this loss, yet it appears in Juma's report: stock losses are not filtered by
    // seller.
    EXPECT_EQ(seller.stockLossTotal, 700);
    ASSERT_EQ(seller.stockLosses.size(), 1);
    EXPECT_EQ(seller.stockLosses[0].id, "L1");

    // Without a seller name the sales of all sellers count, here 9,000 and 3,000.
    const auto owner
        = ReportData::compute(ledger, std::nullopt, march, ledger.expensesVisibleTo(true, true, "Admin"));
    EXPECT_EQ(owner.salesCount, 2);
    EXPECT_EQ(owner.expensesTotal, 1'500);
    // The product map keeps the order in which sales are read. TDR2 of 6 March comes before TDR1
    // of 5 March, and within a sale the lines keep their order.
    EXPECT_EQ(owner.products.keys(), (QList<QString>{"Unga", "Mafuta", "Kushona"})) << "newest sale first";
    EXPECT_EQ(owner.products.value("Unga"),
        (ProductStat{.name = "Unga", .qty = 3, .revenue = 3'000, .cost = 2'400, .count = 1}));
    EXPECT_EQ(owner.cashIn, 12'000);
    EXPECT_EQ(owner.cogs, 6'400);
    // Comes to 3,400: cash less cost of goods, both expenses and the stock loss.
    EXPECT_EQ(owner.netProfit(), 12'000 - 6'400 - 1'500 - 700);

    // The label "Februari" is made by previous() itself; the test names only March. Going from
    // 3,000 to 12,000 is a rise of 300%.
    const auto february = ReportData::compute(ledger, std::nullopt, march.previous(), {});
    EXPECT_EQ(february.period.label(), "Februari");
    EXPECT_EQ(february.salesTotal, 3'000);
    EXPECT_EQ(reportHighlights(owner, february, true, true).first(),
        "Mauzo yamepanda 300% kuliko Februari (TZS 12,000 dhidi ya 3,000).");
}

class ReportAfterRefunds : public MoneyTest
{
protected:
    // Computes from the ledger again on each call, so a report taken before a refund keeps its old
    // figures and can be compared with a later one.
    ReportData today() const
    {
        return ReportData::compute(*ledger, std::nullopt, ReportPeriod::day(kShopNow, QStringLiteral("Leo")),
            ledger->expensesVisibleTo(true, true, QStringLiteral("Admin")));
    }
};

TEST_F(ReportAfterRefunds, TheDaysCostIsTheGoodsKeptAndTheNetTheMoneyKeptLessThem)
{
    const MixedDay day = sellMixedDay();
    ASSERT_TRUE(day.cash);
    const ReportData before = today();
    EXPECT_EQ(before.cashIn, 26800);
    EXPECT_EQ(before.cogs, 22500);
    EXPECT_EQ(before.netProfit(), 4300);

    // Returns one of the two Mafuta. Cash falls by its discounted share, 5,238, and cost by 4,500,
    // so net profit drops by the difference of 738, from 4,300 to 3,562.
    ASSERT_TRUE(ledger->processRefund(
        {returned(day.cash->items[0], 1)}, day.cash->orderNumber, "Imeharibika", "Admin", true));
    const ReportData after = today();
    EXPECT_EQ(after.cashIn, 8762 + 12800);
    EXPECT_EQ(after.cogs, 7200 + 10800);
    EXPECT_EQ(after.netProfit(), 3562);
    // A one-day period has one day point, whose profit must equal the net of the whole report.
    ASSERT_EQ(after.days.size(), 1);
    EXPECT_EQ(after.days[0].profit, 3562);
    EXPECT_EQ(after.refunds, 5238);
    // The returned Mafuta is counted off its line; Sukari and the service stay.
    EXPECT_EQ(after.products.value("Mafuta"),
        (ProductStat{.name = "Mafuta", .qty = 1, .revenue = 5238, .cost = 4500, .count = 1}));
    // Sukari was sold in two sales, one unit for 3,048 and four for 12,800, so the refund in the
    // first sale leaves both in the count. Of the 8,762 kept there, 476 remains for the service.
    EXPECT_EQ(after.products.value("Sukari"),
        (ProductStat{.name = "Sukari", .qty = 5, .revenue = 3048 + 12800, .cost = 13500, .count = 2}));
    EXPECT_EQ(after.products.value("Kufunga"), before.products.value("Kufunga"));
}

TEST_F(ReportAfterRefunds, AReturnedUnitLeavesTheProductsListAndTheOtherLinesKeepTheirProfit)
{
    const auto omo = addGoods(QStringLiteral("omo"), QStringLiteral("Sabuni Omo"), 20, 4000, 5000);
    const auto maziwa = addGoods(QStringLiteral("maziwa"), QStringLiteral("Maziwa"), 20, 600, 1000);
    // 6,000 less 500 and 15,000 less 416: Omo's shares 4,583 and 14,584.
    const auto mixed = sell({{omo, 1}, {maziwa, 1}}, true, 500);
    sell({{omo, 3}}, true, 416);
    const ReportData before = today();
    EXPECT_EQ(before.products.value("Sabuni Omo"),
        (ProductStat{.name = "Sabuni Omo", .qty = 4, .revenue = 19167, .cost = 16000, .count = 2}));
    const ProductStat milk = before.products.value("Maziwa");
    EXPECT_EQ(milk, (ProductStat{.name = "Maziwa", .qty = 1, .revenue = 917, .cost = 600, .count = 1}));

    // Omo is the first item because it was the first one passed to sell. It was the sole Omo in
    // that sale, so the sale drops out of Omo's count, and quantity, revenue and cost fall back to
    // those of the second sale.
    ASSERT_TRUE(ledger->processRefund(
        {returned(mixed->items[0], 1)}, mixed->orderNumber, "Imeharibika", "Admin", true));
    const ReportData after = today();
    const ProductStat soap = after.products.value("Sabuni Omo");
    EXPECT_EQ(
        soap, (ProductStat{.name = "Sabuni Omo", .qty = 3, .revenue = 14584, .cost = 12000, .count = 1}));
    EXPECT_EQ(soap.profit(), 2584);
    // 2,584 of 14,584 is 17.7%, rounded to 18.
    EXPECT_EQ(soap.marginPct(), 18);
    EXPECT_EQ(after.products.value("Maziwa"), milk);
    EXPECT_EQ(after.cogs, 600 + 12000);
}

TEST_F(ReportAfterRefunds, MoneyPaidBackThroughTheDebtsLeavesTheTotalsEqualToTheLinesAndTheHomeFigure)
{
    const CreditRefundDay day
        = bookCreditRefundDay(*ledger, kShopNow, QStringLiteral("Admin"), QStringLiteral("Juma"));
    // Without a complete booking the constants below would not apply.
    ASSERT_TRUE(day.booked);
    const ReportData r = today();
    EXPECT_EQ(r.cashIn, CreditRefundDay::kCashIn) << "the 5,500 paid back is money out";
    EXPECT_EQ(r.cogs, CreditRefundDay::kCogs);
    EXPECT_EQ(r.netProfit(), CreditRefundDay::kProfit);
    // The report and the ledger reach today's profit by separate calls; a difference in rounding
    // between them would show here.
    EXPECT_EQ(r.netProfit(), ledger->todayNetProfitFor(true)) << "one figure, one rounding";
    ASSERT_EQ(r.days.size(), 1);
    EXPECT_EQ(r.days[0].cashIn, CreditRefundDay::kCashIn);
    EXPECT_EQ(r.days[0].profit, CreditRefundDay::kProfit);
    // Cash 8,762 + 3,000 + 2,000 + (12,000 - 5,500); the phone 16,500.
    EXPECT_EQ(r.byMethodAmount.value(QStringLiteral("cash")), 20262);
    EXPECT_EQ(r.byMethodAmount.value(QStringLiteral("mobile")), 16500);
    EXPECT_EQ(r.debtPaymentsIn, 14000) << "the debt was paid whole before the refund";
    EXPECT_EQ(r.refunds, 5238 + 5500);

    // Adds up the product rows to show that splitting discounts and refunds over lines loses no
    // shilling against the totals.
    qint64 revenue = 0;
    qint64 cost = 0;
    for (const ProductStat& line : r.productsSorted()) {
        revenue += line.revenue;
        cost += line.cost;
    }
    EXPECT_EQ(revenue, r.cashIn);
    EXPECT_EQ(cost, r.cogs);
    EXPECT_EQ(r.goodsRevenue + r.servicesRevenue, r.cashIn);
    // Four units at a cost of 4,500 make 18,000, and the revenue is the sum of what three sales
    // kept for them.
    EXPECT_EQ(r.products.value("Mafuta"),
        (ProductStat{.name = "Mafuta", .qty = 4, .revenue = 5238 + 11000 + 5500, .cost = 18000, .count = 3}));
    EXPECT_EQ(r.products.value("Chai 1/2 kg"),
        (ProductStat{.name = "Chai 1/2 kg", .qty = 1, .revenue = 2500, .cost = 2000, .count = 1}));

    // The seller's own report: his sale only.
    const auto juma = ReportData::compute(
        *ledger, QStringLiteral("Juma"), ReportPeriod::day(kShopNow, QStringLiteral("Leo")), {});
    // No expenses are passed, and the result must match the ledger's figure for Juma, just as the
    // owner's report matches the ledger's figure for the shop.
    EXPECT_EQ(juma.cashIn, CreditRefundDay::kSellerSales);
    EXPECT_EQ(juma.netProfit(), CreditRefundDay::kSellerProfit);
    EXPECT_EQ(juma.netProfit(), ledger->todayNetProfitFor(false, QStringLiteral("Juma")));
}

} // namespace
