// The report figures read from a real ledger: its sales (an old one without
// lines included), its stock losses and the expenses a viewer may see.

#include "../state/figures_test_support.h"

#include "core/reports/report_figures.h"
#include "core/reports/report_highlights.h"

using namespace tendaro;
using namespace tendaro::test;

namespace {

DateTime at(int d, int h = 10)
{
    return *DateTime::local(2025, 3, d, h);
}

TEST(ReportLedger, FiguresFromTheLedgersOwnLists)
{
    ScopedNow clock(at(20));
    SeededShop shop;
    const Product a = goods("a", "Mafuta", 10, 2'000, 3'000);
    const Product s = service("s", "Kushona", 4'000);
    const Product unga = goods("u", "Unga", 10, 800, 1'000);
    SaleEntry mixed = paidSale("TDR1", at(5, 9), {line(a, 2), line(s, 1)}, 1'000);
    mixed.totalCogs = 4'000;
    mixed.sellerName = "Juma";
    SaleEntry old = amountSale("TDR2", at(6, 15), 3'000);
    old.productName = " unga ";
    old.totalCogs = 2'400;
    shop.product(a).product(s).product(unga).sale(mixed).sale(old);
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
    const auto seller = ReportData::compute(ledger, QStringLiteral("Juma"), march,
        ledger.expensesVisibleTo(false, false, QStringLiteral("Juma")));
    EXPECT_EQ(seller.salesCount, 1);
    EXPECT_EQ(seller.salesTotal, 9'000);
    EXPECT_EQ(seller.products.value("Mafuta"),
        (ProductStat{.name = "Mafuta", .qty = 2, .revenue = 5'400, .cost = 4'000, .count = 1}));
    EXPECT_EQ(seller.products.value("Kushona").revenue, 3'600);
    EXPECT_TRUE(seller.products.value("Kushona").isService);
    EXPECT_EQ(seller.expensesTotal, 1'000) << "the private expense is the owner's";
    EXPECT_EQ(seller.stockLossTotal, 700);
    ASSERT_EQ(seller.stockLosses.size(), 1);
    EXPECT_EQ(seller.stockLosses[0].id, "L1");

    const auto owner
        = ReportData::compute(ledger, std::nullopt, march, ledger.expensesVisibleTo(true, true, "Admin"));
    EXPECT_EQ(owner.salesCount, 2);
    EXPECT_EQ(owner.expensesTotal, 1'500);
    EXPECT_EQ(owner.products.keys(), (QList<QString>{"Unga", "Mafuta", "Kushona"})) << "newest sale first";
    EXPECT_EQ(owner.products.value("Unga"),
        (ProductStat{.name = "Unga", .qty = 3, .revenue = 3'000, .cost = 2'400, .count = 1}));
    EXPECT_EQ(owner.cashIn, 12'000);
    EXPECT_EQ(owner.cogs, 6'400);
    EXPECT_EQ(owner.netProfit(), 12'000 - 6'400 - 1'500 - 700);

    const auto february = ReportData::compute(ledger, std::nullopt, march.previous(), {});
    EXPECT_EQ(february.period.label(), "Februari");
    EXPECT_EQ(february.salesTotal, 3'000);
    EXPECT_EQ(reportHighlights(owner, february, true, true).first(),
        "Mauzo yamepanda 300% kuliko Februari (TZS 12,000 dhidi ya 3,000).");
}

} // namespace
