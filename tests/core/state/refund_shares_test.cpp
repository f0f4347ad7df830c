// The share rules behind refunds, cancellations and the sales reports: the
// money a line's units carry once the discount is spread, which sold units a
// returned line takes back, and what a refund request comes to.

#include "core/state/refund_shares.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tendaro;

namespace {

// The id doubles as the product name, and cost defaults to 0 so that tests about units or money
// alone can leave it out.
SaleItemEntry line(const char* id, qint64 quantity, qint64 price, qint64 cost = 0, const char* unit = "PCS")
{
    return SaleItemEntry{.productId = QString::fromLatin1(id),
        .productName = QString::fromLatin1(id),
        .unit = QString::fromLatin1(unit),
        .quantity = quantity,
        .sellingPrice = price,
        .buyingPrice = cost};
}

// Mirrors line(): a request finds its sale line by product and price, so id and price here have to
// repeat those given to line().
RefundItem back(const char* id, qint64 quantity, qint64 price, qint64 cost = 0, const char* unit = "PCS")
{
    return RefundItem{.productId = QString::fromLatin1(id),
        .productName = QString::fromLatin1(id),
        .unit = QString::fromLatin1(unit),
        .quantity = quantity,
        .sellingPrice = price,
        .buyingPrice = cost};
}

// Every entry gets the same id and no amount is set, so this suits tests where earlier refunds
// matter for their units. A test that needs the earlier money sets it on the sale or builds the
// entry itself.
RefundEntry refundOf(const char* order, QList<RefundItem> items)
{
    return RefundEntry{.id = QStringLiteral("r"), .orderNumber = QString::fromLatin1(order), .items = items};
}

} // namespace

TEST(RefundShares, ALinesShareCarriesItsPartOfTheDiscountRoundedHalfAwayFromZero)
{
    struct Case
    {
        // expected is units x price x amount / gross, where gross is the sale before the discount
        // and amount is what was charged after it.
        qint64 units, price, amount, gross, expected;
    };
    // The first two rows are the two lines of one sale: 1,200 x 1,350 / 1,500 = 1,080 and 300 x
    // 1,350 / 1,500 = 270, which add up to the 1,350 charged. In the last row the product is
    // 10^24, far beyond qint64, although the result of 10^15 fits, so the multiplication has to be
    // done in a wider type.
    const Case cases[] = {
        {2, 600, 1350, 1500, 1080}, // 2 x 600 and 1 x 300 less a discount of 150
        {1, 300, 1350, 1500, 270}, {1, 1000, 2000, 3000, 667}, // 666.67
        {1, 1, 1, 2, 1}, // a half goes up
        {1, -1, 1, 2, -1}, // and a negative half down
        {3, 500, 0, 1500, 0}, // a sale discounted to nothing
        {3, 500, 1500, 0, 0}, // no gross: no share
        {1000000, 1000000000, 1000000000, 1000000000, 1000000000000000}, // the product needs 80 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shareOfAmount(c.units, c.price, c.amount, c.gross), c.expected)
            << c.units << " x " << c.price << " of " << c.amount << " / " << c.gross;
    }
}

TEST(RefundShares, RoundedQuotientRoundsHalvesAwayFromZero)
{
    struct Case
    {
        qint64 num, den, expected;
    };
    // 1001 / 2 is 500.5 and becomes 501; 5 / -2 is -2.5 and becomes -3, so the sign of the divisor
    // counts too. A zero divisor yields 0. The lowest qint64 divided by -1 is one more than the
    // type can hold, which is undefined for a plain division; the result stays at the maximum.
    const Case cases[] = {{1000, 3, 333}, {1001, 2, 501}, {-1001, 2, -501}, {5, -2, -3}, {7, 0, 0},
        {std::numeric_limits<qint64>::min(), -1, std::numeric_limits<qint64>::max()}};
    for (const Case& c : cases) {
        EXPECT_EQ(roundedQuotient(c.num, c.den), c.expected) << c.num << " / " << c.den;
    }
}

TEST(RefundShares, AReturnedLineFillsTheLinesOfItsProductAndPriceInLineOrder)
{
    // Product A at 100 is split over the first and third lines, with other lines between and after
    // them, so a match has to go on past the first hit.
    const QList<SaleItemEntry> lines
        = {line("A", 2, 100), line("B", 1, 50), line("A", 3, 100), line("A", 1, 90), line("C", 0, 10)};
    // Runs parallel to lines, index by index. One of the first line's 2 units is already back,
    // which leaves 1 + 3 = 4 units of A at 100.
    const QList<qint64> returnedBefore = {1, 0, 0, 0, 0};
    struct Case
    {
        const char* what;
        QList<RefundItem> items;
        // allowed has one entry per requested item, taken one per sale line; both add up to the
        // same number of units.
        QList<qint64> allowed;
        QList<qint64> taken;
    };
    // In the third case the first request for 3 takes 1 unit from the first line and 2 from the
    // third, so the second request for 3 gets only the 1 unit left there.
    const Case cases[] = {
        {"one left on the first line, then the third", {back("A", 5, 100)}, {4}, {1, 0, 3, 0, 0}},
        {"another price is another line", {back("A", 1, 90)}, {1}, {0, 0, 0, 1, 0}},
        {"two requests share what is left", {back("A", 3, 100), back("A", 3, 100)}, {3, 1}, {1, 0, 3, 0, 0}},
        {"no line of that product or price", {back("D", 1, 10), back("B", 1, 60)}, {0, 0}, {0, 0, 0, 0, 0}},
        {"a line that sold nothing", {back("C", 1, 10)}, {0}, {0, 0, 0, 0, 0}},
        {"a quantity below 1", {back("B", -2, 50), back("B", 0, 50)}, {0, 0}, {0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const RefundAllocation placed = allocateRefundUnits(lines, returnedBefore, c.items);
        EXPECT_EQ(placed.allowed, c.allowed) << c.what;
        EXPECT_EQ(placed.taken, c.taken) << c.what;
    }
}

TEST(RefundShares, EarlierRefundsOfTheSaleAreReplayedOldestFirstAndNeverExceedALine)
{
    SaleEntry sale{.orderNumber = "TDR1", .items = {line("A", 5, 100), line("B", 2, 50)}};
    // Newest first, as the ledger keeps them; another sale's refund does not count.
    const QList<RefundEntry> refunds = {
        refundOf("TDR1", {back("A", 9, 100)}), // an over-long entry from elsewhere is capped
        refundOf("TDR2", {back("B", 2, 50)}),
        refundOf("TDR1", {back("A", 2, 100), back("B", 1, 50)}),
    };
    // The last entry in the list brings back 2 A and 1 B. The over-long one then finds only 3 A
    // left and stops at 5. Counting the TDR2 entry would push B to 2.
    EXPECT_EQ(returnedUnitsPerLine(sale, refunds), (QList<qint64>{5, 1}));
    // Without refunds the result still holds a zero for each line, so it can be indexed like the
    // sale's items.
    EXPECT_EQ(returnedUnitsPerLine(sale, {}), (QList<qint64>{0, 0}));
}

TEST(RefundShares, AQuoteTrimsTheRequestToWhatIsLeftAndPricesItsShare)
{
    // 3 x 1,000 and 1 x 2,000 with a discount of 1,000: amount 4,000 of 5,000.
    const SaleEntry sale{.orderNumber = "TDR1",
        .amount = 4000,
        .paid = true,
        .paidAmount = 4000,
        .discount = 1000,
        .items = {line("A", 3, 1000, 600), line("S", 1, 2000, 0, "SERVICE")},
        .totalCogs = 1800};
    const RefundQuote q = quoteRefund(sale, {}, {back("A", 5, 1000, 600), back("X", 1, 7)});
    EXPECT_TRUE(q.saleFound);
    // allowed follows the request and keeps a 0 for X, while q.items drops it, so the two lists
    // can't be paired by index.
    EXPECT_EQ(q.allowed, (QList<qint64>{3, 0}));
    ASSERT_EQ(q.items.size(), 1) << "the line that matches nothing is left out";
    EXPECT_EQ(q.items[0].quantity, 3);
    EXPECT_EQ(q.amount, 2400) << "3,000 of 5,000 carries 3/5 of 4,000";
    EXPECT_EQ(q.returnedCost, 1800);
    // The sale is fully paid, so there is no debt to cut and the whole share goes back as cash.
    EXPECT_EQ(q.cashBack, 2400);

    const RefundQuote service = quoteRefund(sale, {}, {back("S", 1, 2000, 0, "SERVICE")});
    // 2,000 x 4,000 / 5,000 = 1,600; with the 2,400 for the goods this makes up the whole 4,000.
    EXPECT_EQ(service.amount, 1600);
    EXPECT_EQ(service.returnedCost, 0) << "a service returns no goods";

    const RefundQuote nothing = quoteRefund(sale, {}, {back("A", 0, 1000)});
    EXPECT_FALSE(nothing.refundable());
    EXPECT_EQ(nothing.amount, 0);
}

TEST(RefundShares, RefundingEveryUnitLeftTakesExactlyWhatWasNotRefunded)
{
    // Three lines of 1 x 1,000 sold for 2,000: shares of 666.67 each.
    SaleEntry sale{.orderNumber = "TDR1",
        .amount = 2000,
        .paid = true,
        .paidAmount = 2000,
        .discount = 1000,
        .items = {line("A", 1, 1000), line("B", 1, 1000), line("C", 1, 1000)}};
    QList<RefundEntry> refunds;
    QList<qint64> amounts;
    // Rounding each share by itself would give 667 three times, 2,001 in all. The refund that
    // takes the last unit gets the remainder instead: 2,000 - 667 - 667 = 666.
    for (const char* id : {"A", "B", "C"}) {
        const RefundQuote q = quoteRefund(sale, refunds, {back(id, 1, 1000)});
        amounts << q.amount;
        // Sale and refund list have to move on together: the sale carries the money refunded so
        // far, while its lines keep their sold quantities, so the units already back are found in
        // the list.
        sale = saleAfterRefund(sale, q);
        refunds.prepend(RefundEntry{.orderNumber = "TDR1", .items = q.items, .amount = q.amount});
    }
    EXPECT_EQ(amounts, (QList<qint64>{667, 667, 666}));
    EXPECT_EQ(sale.refundAmount, 2000);
    EXPECT_TRUE(sale.isRefunded);
    EXPECT_EQ(sale.paidAmount, 0);

    // Everything is back: the same request again comes to nothing.
    const RefundQuote again = quoteRefund(sale, refunds, {back("A", 1, 1000)});
    EXPECT_FALSE(again.refundable());
    EXPECT_EQ(again.amount, 0);
}

TEST(RefundShares, TheSaleAfterARefundFollowsTheDebtFirstRule)
{
    // A sale of 10 x 1,000, cost 6,000.
    struct Case
    {
        const char* what;
        qint64 paidBefore, refundedBefore, units;
        // The refund first cuts what is still owed, and only the rest is cash: with 4,000 paid of
        // 10,000, a full refund cuts 6,000 of debt and hands back 4,000. paidAfter is the paid
        // amount less that cash.
        qint64 owed, cut, cashBack, paidAfter;
        bool paid, isRefunded;
    };
    const Case cases[] = {
        {"credit, part paid, part refunded", 4000, 0, 3, 6000, 3000, 0, 4000, false, false},
        {"fully paid, part refunded", 10000, 0, 3, 0, 0, 3000, 7000, true, false},
        {"part paid, all refunded", 4000, 0, 10, 6000, 6000, 4000, 0, true, true},
        {"the second refund counts the first", 7000, 3000, 7, 0, 0, 7000, 0, true, true},
    };
    for (const Case& c : cases) {
        // Builds the sale as an earlier refund would have left it. In the last case 3,000 is
        // already back, so 7,000 is still held as paid, the sale counts as paid, and its cost is
        // 6,000 - 3 x 600 = 4,200.
        SaleEntry sale{.orderNumber = "TDR1",
            .amount = 10000,
            .paid = c.paidBefore + c.refundedBefore >= 10000,
            .paidAmount = c.paidBefore,
            .items = {line("A", 10, 1000, 600)},
            .refundAmount = c.refundedBefore,
            .totalCogs = 6000 - c.refundedBefore / 1000 * 600};
        QList<RefundEntry> refunds;
        if (c.refundedBefore > 0) {
            // With no discount each unit is worth exactly 1,000, so refundedBefore has to be a
            // multiple of 1,000 to turn into whole units.
            refunds.append(refundOf("TDR1", {back("A", c.refundedBefore / 1000, 1000, 600)}));
        }
        const RefundQuote q = quoteRefund(sale, refunds, {back("A", c.units, 1000, 600)});
        EXPECT_EQ(q.amount, c.units * 1000) << c.what;
        EXPECT_EQ(q.owed, c.owed) << c.what;
        EXPECT_EQ(q.debtCut, c.cut) << c.what;
        EXPECT_EQ(q.cashBack, c.cashBack) << c.what;
        const SaleEntry after = saleAfterRefund(sale, q);
        EXPECT_EQ(after.paidAmount, c.paidAfter) << c.what;
        EXPECT_EQ(after.paid, c.paid) << c.what;
        EXPECT_EQ(after.isRefunded, c.isRefunded) << c.what;
        EXPECT_EQ(after.refundAmount, c.refundedBefore + c.units * 1000) << c.what;
        EXPECT_EQ(after.totalCogs, 6000 - (c.refundedBefore / 1000 + c.units) * 600) << c.what;
        // The lines keep the quantities sold; a refund shows only in the sale's totals and flags.
        EXPECT_EQ(after.items, sale.items) << c.what;
    }

    // Returned goods worth more than the cost still booked leave it at 0.
    const SaleEntry cheap{.orderNumber = "TDR1",
        .amount = 1000,
        .paid = true,
        .paidAmount = 1000,
        .items = {line("A", 1, 1000, 900)},
        .totalCogs = 500};
    // 500 - 900 would book a cost of -400.
    EXPECT_EQ(saleAfterRefund(cheap, quoteRefund(cheap, {}, {back("A", 1, 1000, 900)})).totalCogs, 0);
}
