// The money text and the split of a sale into lines with their revenue and
// cost.

#include "../state/figures_test_support.h"

#include "core/reports/report_data.h"

#include <limits>

using namespace tendaro;
using namespace tendaro::test;

TEST(FmtTzs, GroupsOfThreeWithALeadingMinus)
{
    // The last row is the delicate one: the smallest qint64 has no positive counterpart, so the
    // digits can't be had by simply negating the amount.
    const struct
    {
        qint64 amount;
        const char* text;
    } cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {1500, "1,500"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {-1, "-1"},
        {-1500, "-1,500"},
        {-999999, "-999,999"},
        {std::numeric_limits<qint64>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<qint64>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fmtTzs(c.amount), QString::fromLatin1(c.text)) << c.amount;
    }
}

namespace {

class SaleLinesTest : public ::testing::Test
{
protected:
    // Declared before the shop, so the time is already fixed when the shop is built.
    ScopedNow clock{*DateTime::local(2025, 3, 7, 12)};
    SeededShop shop;

    // Reduces each line to its revenue and cost so that a whole split can be compared in one go.
    static QList<std::pair<qint64, qint64>> split(const QList<SaleLine>& lines)
    {
        QList<std::pair<qint64, qint64>> out;
        for (const auto& l : lines) {
            out.append({l.revenue, l.cost});
        }
        return out;
    }
};

SaleEntry saleOf(qint64 amount, qint64 cogs, const QList<SaleItemEntry>& lines)
{
    return SaleEntry{.orderNumber = "TDR0000001", .amount = amount, .items = lines, .totalCogs = cogs};
}

} // namespace

TEST_F(SaleLinesTest, RevenueAndCostAreSharedOverTheLines)
{
    const Product a = goods("a", "A", 10, 2000, 3000);
    const Product s = service("s", "S", 4000);
    const Product b = goods("b", "B", 10, 0, 1000);
    const Product c = goods("c", "C", 10, 500, 1000);
    BusinessState& ledger = shop.open();
    using Split = QList<std::pair<qint64, qint64>>;
    // Revenue is spread by quantity times selling price. In the first case 6,000 and 4,000 share
    // 9,000 as 5,400 and 3,600, and the whole cost goes to the goods, as a service carries none.
    // Rounding is settled on the first of the largest lines: three thirds of 2,000 round to 2,001,
    // so one line drops to 666, while thirds of 1,000 make 999 and one rises to 334. A recorded
    // cost is shared by buying value, 1,000 to 2,000 in the sixth case, which gives 333 and 667.
    const struct
    {
        const char* what;
        SaleEntry sale;
        Split expected;
    } cases[] = {
        {"goods and a service", saleOf(9000, 4000, {line(a, 2), line(s, 1)}), Split{{5400, 4000}, {3600, 0}}},
        {"shares add up to the sale: the shilling over comes off the first largest",
            saleOf(2000, 0, {line(b, 1), line(b, 1), line(b, 1)}), Split{{666, 0}, {667, 0}, {667, 0}}},
        {"and a shilling short goes onto it", saleOf(1000, 1000, {line(c, 1), line(c, 1), line(c, 1)}),
            Split{{334, 334}, {333, 333}, {333, 333}}},
        {"no cost of goods: own buying prices", saleOf(3500, 0, {line(c, 2), line(a, 1)}),
            Split{{1400, 1000}, {2100, 2000}}},
        {"buying prices all 0: cost by quantity", saleOf(3000, 900, {line(b, 1), line(b, 2)}),
            Split{{1000, 300}, {2000, 600}}},
        {"cost by buying price", saleOf(4000, 1000, {line(c, 2), line(a, 1)}),
            Split{{1600, 333}, {2400, 667}}},
        {"no gross value", saleOf(500, 0, {line(b, 0)}), Split{{0, 0}}},
    };
    for (const auto& k : cases) {
        EXPECT_EQ(split(saleLines(ledger, k.sale)), k.expected) << k.what;
    }
    // Without items or a product name there is nothing to build a line from.
    EXPECT_TRUE(saleLines(ledger, saleOf(500, 0, {})).isEmpty());
}

TEST_F(SaleLinesTest, AnOldSaleWithoutLinesUsesItsMadeUpLine)
{
    const Product p = goods("1", "Unga", 100, 400, 600);
    shop.product(p);
    BusinessState& ledger = shop.open();
    // The sale names its product in lower case and still has to find "Unga". The quantity comes
    // from the price before the discount: 1,100 + 100 is 1,200, or two at 600. The revenue stays
    // at the 1,100 charged.
    const SaleEntry old{.productName = "unga", .amount = 1100, .discount = 100, .totalCogs = 800};
    const auto lines = saleLines(ledger, old);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_EQ(lines[0].item.productId, QStringLiteral("1"));
    EXPECT_EQ(lines[0].item.quantity, 2);
    EXPECT_EQ(lines[0].revenue, 1100);
    EXPECT_EQ(lines[0].cost, 800);
}
