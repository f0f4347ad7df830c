// The ledger's figures on a shop seeded straight into its boxes, with "now"
// fixed: sales speed and days of stock, low and expiring stock, stock values,
// the lines of old sales, revenue with the discount spread, today's sales,
// expenses, a day's profit and the business-type flags.

#include "figures_test_support.h"

#include "models/value_limits.h"

#include <limits>

using namespace tendaro;
using namespace tendaro::test;

namespace {

// A Friday afternoon.
const DateTime kNow = *DateTime::local(2025, 3, 7, 14, 5, 9);
// Midnight at the start of the fixed day, used both as the lower bound of "today" and as a sale
// time lying exactly on it.
const DateTime kToday = *DateTime::local(2025, 3, 7);

// Counts calendar days back, not blocks of 24 hours, and sets the hour separately. The day may
// drop below 1: 27 days back gives 7 - 27 = -20, so the tests rely on DateTime::local carrying
// that into February, here to the 8th.
DateTime daysAgo(qint64 days, int hour = 10)
{
    return *DateTime::local(2025, 3, 7 - static_cast<int>(days), hour);
}

// Each test seeds the shop first and then calls open(), which loads what was seeded. Expected
// figures are worked out from the seeded records, all dated relative to the fixed time.
class LedgerFigures : public ::testing::Test
{
protected:
    // Declared before the shop so that the time is already fixed when the device is built and
    // stays so until the device has been destroyed; members are destroyed in reverse order.
    ScopedNow clock{kNow};
    SeededShop shop;
};

} // namespace

// Daily speed is the units sold divided by 28. Days left is stock divided by speed, and without
// sales there is no figure, so low stock is then judged by the stock alone.
TEST_F(LedgerFigures, SpeedOverTwentyEightDaysDecidesDaysLeftAndLowStock)
{
    // The stocks sit on either side of the limits: at one unit a day 6 units are low and 8 are
    // not, and without any sales 5 units are low and 6 are not.
    const Product fast = goods("1", "Unga", 6);
    const Product slow = goods("2", "Sukari", 8);
    const Product five = goods("3", "Chumvi", 5);
    const Product six = goods("4", "Mchele", 6);
    const Product svc = service("5", "Kushona", 2000);
    shop.product(fast).product(slow).product(five).product(six).product(svc);
    // 28 units of each of the first two inside the window: one a day.
    shop.sale(paidSale("TDR0000001", daysAgo(27, 0), {line(fast, 14), line(slow, 14)}));
    // Dated exactly at midnight today, as the first sale is at midnight 27 days back, so both
    // count only if the bounds include them. The service line is there to show that services get
    // no speed.
    shop.sale(paidSale("TDR0000002", kToday, {line(fast, 14), line(slow, 14), line(svc, 3)}));
    // Just outside the window, and a refunded sale inside it: neither counts.
    shop.sale(paidSale("TDR0000003", daysAgo(28, 0).add(std::chrono::microseconds(-1)), {line(fast, 50)}));
    // Either of the two 50-unit sales, if counted, would lift the speed of the first product to 78
    // / 28, about 2.8, and its days left would fall below 6.
    auto refunded = paidSale("TDR0000004", daysAgo(1), {line(fast, 50)});
    refunded.isRefunded = true;
    shop.sale(refunded);
    BusinessState& ledger = shop.open();

    EXPECT_DOUBLE_EQ(ledger.dailyVelocity().value("1"), 1.0);
    EXPECT_FALSE(ledger.dailyVelocity().contains("5"));
    // The table refers to the products declared above and does not copy them, which is fine as
    // long as they outlive the loop.
    const struct
    {
        const Product& product;
        std::optional<qint64> days;
        bool low;
    } cases[] = {
        {fast, 6, true},
        {slow, 8, false},
        {five, std::nullopt, true},
        {six, std::nullopt, false},
        {svc, std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ledger.daysLeft(c.product), c.days) << c.product.name.toStdString();
        EXPECT_EQ(ledger.isLowStock(c.product), c.low) << c.product.name.toStdString();
    }
    // The fast seller and the product with 5 units; the service has a stock of 0 and must not be
    // counted.
    EXPECT_EQ(ledger.lowStockCount(), 2);
}

// The speed must follow the sales whenever they change, not only when their number does.
TEST_F(LedgerFigures, SpeedIsRecomputedAfterAChangeAndOnANewDay)
{
    const Product p = goods("1", "Unga", 100);
    shop.product(p).sale(paidSale("TDR0000001", daysAgo(3), {line(p, 28)}));
    BusinessState& ledger = shop.open();
    EXPECT_DOUBLE_EQ(ledger.dailyVelocity().value("1"), 1.0);

    // A change that keeps the number of sales (the refund of all but nothing
    // of its count) still refreshes the speed.
    auto sale = ledger.salesHistory().first();
    // Refunds all 28 units through the real operation and not by seeding a flag, since the point
    // is that an operation on a running ledger refreshes the figure.
    ASSERT_TRUE(ledger.processRefund({RefundItem{.productId = "1",
                                         .productName = "Unga",
                                         .unit = "PCS",
                                         .quantity = 28,
                                         .sellingPrice = p.sellingPrice,
                                         .buyingPrice = p.buyingPrice}},
        sale->orderNumber, QStringLiteral("Imerudishwa"), QStringLiteral("Admin"), true));
    // The refunded sale stays in the history. A stored speed that was renewed only when the count
    // changed would still answer 1.0 on the next line.
    EXPECT_EQ(ledger.salesHistory().size(), 1);
    EXPECT_FALSE(ledger.dailyVelocity().contains("1"));

    // The sale drops out of the window when the day turns 25 days later.
    ScopedNow later(kNow.add(std::chrono::hours(24 * 25)));
    EXPECT_TRUE(ledger.dailyVelocity().isEmpty());
}

TEST_F(LedgerFigures, SpeedIsNotCarriedToAnotherShop)
{
    const Product p = goods("1", "Unga", 100);
    shop.product(p).sale(paidSale("TDR0000001", daysAgo(3), {line(p, 28)}));
    BusinessState& ledger = shop.open();
    EXPECT_DOUBLE_EQ(ledger.dailyVelocity().value("1"), 1.0);
    // The switch is a coroutine; waitFor runs it to its end, so the ledger is on the other shop
    // before the speed is asked for again. Asserted because an unfinished switch would make the
    // next check meaningless.
    ASSERT_TRUE(QCoro::waitFor(ledger.switchShop(QStringLiteral("branch1"))).has_value());
    EXPECT_TRUE(ledger.dailyVelocity().isEmpty());
}

TEST_F(LedgerFigures, ExpiryWithinFiveWholeDays)
{
    // Hours become whole days by cutting toward zero, and 0 to 5 count. So -12 hours is day 0 and
    // still counts, -30 hours is day -1 and does not, 5 days 20 hours is 5, and 6 days is just
    // out.
    const struct
    {
        double hoursFromNow;
        bool expiring;
    } cases[] = {{-12, true}, {-30, false}, {5 * 24 + 20, true}, {6 * 24, false}, {0, true}};
    int n = 0;
    // Keeps each product beside its expected answer, because the same list seeds the shop and then
    // supplies the expected count.
    std::vector<std::pair<Product, bool>> products;
    for (const auto& c : cases) {
        ++n;
        Product p = goods(QString::number(n), QStringLiteral("Dawa %1").arg(n), 10);
        p.expiryDate = hoursFrom(kNow, c.hoursFromNow);
        products.emplace_back(p, c.expiring);
    }
    // A batch with stock wins over the product's own date; an empty one does not.
    Product batchWins = goods("b1", "Maziwa", 10);
    // Its own date is 30 days off and would give false; only the batch, 2 days off, can make the
    // answer true.
    batchWins.expiryDate = hoursFrom(kNow, 24 * 30);
    batchWins.batches = {std::make_shared<StockBatch>(
        StockBatch{.batchNumber = 1, .remainingStock = 10, .expiryDate = hoursFrom(kNow, 24 * 2)})};
    products.emplace_back(batchWins, true);
    // Has no date of its own, so once the batch with nothing left is passed over there is no date
    // at all and the answer is false. The next product adds one 4 days off and turns true.
    Product emptyBatch = goods("b2", "Mtindi", 10);
    emptyBatch.batches = {std::make_shared<StockBatch>(
        StockBatch{.batchNumber = 1, .remainingStock = 0, .expiryDate = hoursFrom(kNow, 24 * 3)})};
    products.emplace_back(emptyBatch, false);
    Product fallsBack = emptyBatch;
    fallsBack.id = "b3";
    fallsBack.expiryDate = hoursFrom(kNow, 24 * 4);
    products.emplace_back(fallsBack, true);
    // A stock of 0 settles it before any date does, although its batch still shows 10 units and
    // expires in 2 days.
    Product noStock = batchWins;
    noStock.id = "b4";
    noStock.stock = 0;
    products.emplace_back(noStock, false);

    for (const auto& [p, expiring] : products) {
        shop.product(p);
    }
    BusinessState& ledger = shop.open();
    qint64 expected = 0;
    for (const auto& [p, expiring] : products) {
        EXPECT_EQ(ledger.isExpiringSoon(p), expiring) << p.name.toStdString();
        expected += expiring ? 1 : 0;
    }
    // Comes to 5: three from the table of hours, the product whose batch wins and the one that
    // falls back to its own date.
    EXPECT_EQ(ledger.expiringSoonCount(), expected);
}

// Units are priced batch by batch in list order until the stock is used up; units beyond what the
// batches hold take the product's own buying price.
TEST_F(LedgerFigures, StockCostWalksTheBatchesInOrder)
{
    const auto batch = [](qint64 remaining, qint64 price) {
        return std::make_shared<StockBatch>(StockBatch{.buyingPrice = price, .remainingStock = remaining});
    };
    Product p = goods("1", "Unga", 10, 130, 200);
    p.batches = {batch(4, 100), batch(0, 90), batch(8, 120)};
    // 4 x 100 = 400, the empty batch adds nothing, and the 6 units still to price cost 6 x 120 =
    // 720: together 1120. The third batch is used only in part.
    EXPECT_EQ(BusinessState::stockCostOf(p), 1120);
    p.stock = 15;
    // The batches hold 12 of the 15 units, so the last 3 are priced at the product's 130.
    EXPECT_EQ(BusinessState::stockCostOf(p), 4 * 100 + 8 * 120 + 3 * 130);
    Product untracked = p;
    untracked.id = "4";
    untracked.trackStock = false;
    // Neither the stock of 15 nor the copied batches count once tracking is off.
    EXPECT_EQ(BusinessState::stockCostOf(untracked), 0);

    Product plain = goods("2", "Sukari", 3, 50, 80);
    shop.product(p).product(plain).product(service("3", "Kushona", 1000)).product(untracked);
    BusinessState& ledger = shop.open();
    // The product without batches adds 3 x 50 = 150, giving 1900 in all; the service and the
    // untracked product add nothing.
    EXPECT_EQ(ledger.totalBuyingStockValue(), 4 * 100 + 8 * 120 + 3 * 130 + 150);
    EXPECT_EQ(ledger.totalSellingStockValue(), 15 * 200 + 3 * 80);
}

// A discount is taken off the lines in proportion to their gross, so that goods and services can
// be reported apart and still add up to what was paid.
TEST_F(LedgerFigures, RevenueSpreadsTheDiscountOverTheLines)
{
    Product a = goods("1", "Unga", 100, 400, 600);
    Product s = service("2", "Kusaga", 300);
    shop.product(a).product(s);
    // 2 x 600 and 1 x 300 less 150: the lines carry 1,080 and 270.
    shop.sale(paidSale("TDR0000001", daysAgo(0), {line(a, 2), line(s, 1)}, 150));
    auto refunded = paidSale("TDR0000002", daysAgo(0), {line(a, 1)});
    refunded.isRefunded = true;
    shop.sale(refunded);
    shop.sale(paidSale("TDR0000003", daysAgo(5), {line(a, 1)}));
    BusinessState& ledger = shop.open();
    // Gross 1500 less 150 is 1350. Each line keeps 90 percent, which leaves 270 of the service's
    // 300. The sale flagged as refunded is left out.
    EXPECT_EQ(ledger.revenueSince(kToday), 1350);
    EXPECT_EQ(ledger.serviceRevenueSince(kToday), 270);
    // Counting from midnight five days back brings in the third sale with its 600.
    EXPECT_EQ(ledger.revenueSince(daysAgo(5, 0)), 1950);
    // Unlike revenueSince, this still includes the 600 of the flagged sale, whose refundAmount was
    // never set. It goes by the amount refunded and not by the flag.
    EXPECT_EQ(ledger.todaySales(), 1350 + 600);
}

// Such a sale is matched to a product by name, ignoring case and outer spaces. Without a match the
// result is empty, so callers must expect a sale with no lines.
TEST_F(LedgerFigures, AnOldSaleWithoutLinesGetsOneMadeUpLine)
{
    Product p = goods("1", " Unga Safi ", 100, 400, 600);
    shop.product(p);
    BusinessState& ledger = shop.open();
    const auto oldSale = [](const char* name, qint64 amount, qint64 discount) {
        return SaleEntry{.productName = QString::fromUtf8(name), .amount = amount, .discount = discount};
    };
    // The quantity comes from the amount before discount: 1700 + 100 = 1800, and 1800 / 600 = 3.
    // Leaving the discount out would give less than 3.
    const auto items = ledger.itemsOf(oldSale("unga safi", 1700, 100));
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].productId, QStringLiteral("1"));
    EXPECT_EQ(items[0].productName, QStringLiteral(" Unga Safi "));
    EXPECT_EQ(items[0].quantity, 3);
    EXPECT_EQ(items[0].sellingPrice, 600);
    EXPECT_EQ(items[0].buyingPrice, 400);
    // A name that sums up several products must not match the one it starts with, or the whole
    // amount would be put down to that product.
    EXPECT_TRUE(ledger.itemsOf(oldSale("Unga Safi na 2 zaidi", 1800, 0)).isEmpty());
    EXPECT_TRUE(ledger.itemsOf(oldSale("Sukari", 1800, 0)).isEmpty());
    // A blank name trims to nothing and must match no product.
    EXPECT_TRUE(ledger.itemsOf(oldSale("  ", 1800, 0)).isEmpty());
    // A quantity of at least 1 even for a tiny amount.
    EXPECT_EQ(ledger.itemsOf(oldSale("UNGA SAFI", 100, 0)).value(0).quantity, 1);
}

TEST_F(LedgerFigures, TodayAgainstYesterday)
{
    {
        // A shop of its own, closed at the end of the block, so the fixture's shop can still be
        // seeded and opened afterwards.
        SeededShop empty;
        EXPECT_EQ(empty.open().todaySalesChangePercent(), std::nullopt);
    }
    // Fully refunded, so it adds nothing to yesterday: 1000 against 1500 today gives +50 percent.
    // With the 700 counted, yesterday would be 1700 and the change negative.
    auto refundedYesterday = amountSale("TDR0000003", daysAgo(1), 700);
    refundedYesterday.refundAmount = 700;
    refundedYesterday.isRefunded = true;
    shop.sale(amountSale("TDR0000001", daysAgo(1), 1000))
        .sale(amountSale("TDR0000002", daysAgo(0), 1500))
        .sale(refundedYesterday);
    EXPECT_EQ(shop.open().todaySalesChangePercent(), std::optional<double>(50.0));
}

// Yesterday has a sale but nets to 0, and a change from 0 has no percentage. The answer has to be
// "none", the same as for a shop without sales.
TEST_F(LedgerFigures, OnlyARefundedDayBeforeGivesNoChange)
{
    auto refunded = amountSale("TDR0000001", daysAgo(1), 700);
    refunded.refundAmount = 700;
    refunded.isRefunded = true;
    shop.sale(refunded).sale(amountSale("TDR0000002", daysAgo(0), 1500));
    EXPECT_EQ(shop.open().todaySalesChangePercent(), std::nullopt);
}

TEST_F(LedgerFigures, ExpenseWindowsAndPrivacy)
{
    // Each expense uses its own decimal place, so a wrong total shows at once which record was
    // counted or missed. Note the dates taken from kNow: 6 days 23 hours back is 28 February at
    // 15:05:09, within the week but not in March.
    const auto expense = [](const char* id, qint64 amount, const DateTime& date, bool isPrivate = false) {
        return Expense{.id = QString::fromLatin1(id),
            .category = "Umeme",
            .amount = amount,
            .date = date,
            .isPrivate = isPrivate};
    };
    shop.expense(expense("1", 100, daysAgo(0)))
        .expense(expense("2", 20, daysAgo(0, 8), true))
        .expense(expense("3", 3000, hoursFrom(kNow, -(7 * 24 - 1))))
        .expense(expense("4", 40000, hoursFrom(kNow, -(7 * 24 + 1))))
        .expense(expense("5", 500000, *DateTime::local(2025, 2, 28, 23)))
        .expense(expense("6", 6000000, hoursFrom(kNow, 48)));
    BusinessState& ledger = shop.open();
    // The argument says whether private expenses are included: the 20 is private, so the totals
    // are 120 and 100.
    EXPECT_EQ(ledger.todayExpensesFor(true), 120);
    EXPECT_EQ(ledger.todayExpensesFor(false), 100);
    // Under 7 whole days back (the 28th at 23:00 is 6 days 15 hours back) and
    // the future count; 7 days and an hour back does not.
    EXPECT_EQ(ledger.weeklyExpensesFor(true), 6503120);
    // Only March: the two expenses of the 28th of February stay out.
    EXPECT_EQ(ledger.monthlyExpensesFor(true), 6000120);
    EXPECT_EQ(ledger.monthlyExpensesFor(false), 6000100);
}

// Profit goes by when money came in, not when the sale was made, and each day bears the share of
// the cost of goods that matches the share of the amount paid on it.
TEST_F(LedgerFigures, DayProfitFollowsTheCashOfThatDay)
{
    // 10,000 on credit with 4,000 paid on the day and 6,000 paid today;
    // cost of goods 5,000.
    SaleEntry credit = amountSale("TDR0000001", daysAgo(2), 10000);
    // The total paid, including the later payment. What the payments list does not explain, 10000
    // - 6000 = 4000, belongs to the day of the sale.
    credit.paidAmount = 10000;
    credit.totalCogs = 5000;
    credit.payments
        = {DebtPayment{.id = "p1", .amount = 6000, .paymentMethod = "cash", .date = daysAgo(0, 9)}};
    SaleEntry today = amountSale("TDR0000002", daysAgo(0), 3000);
    today.totalCogs = 1000;
    shop.sale(credit).sale(today);
    shop.expense(
        Expense{.id = "e", .category = "Umeme", .amount = 500, .date = daysAgo(0), .isPrivate = true});
    shop.loss(StockLoss{.id = "l", .productId = "1", .costValue = 250, .date = daysAgo(0)});
    BusinessState& ledger = shop.open();
    EXPECT_EQ(ledger.stockLossForDay(kNow), 250);
    // Cash 6,000 + 3,000; cost 3,000 + 1,000.
    EXPECT_EQ(ledger.todayNetProfitFor(true), 9000 - 4000 - 500 - 250);
    // Without private expenses the 500 is not taken off, which gives 4750 and not 4250. The stock
    // loss is taken off either way.
    EXPECT_EQ(ledger.todayNetProfitFor(false), 9000 - 4000 - 250);
    // On the day of the sale 4000 of the 10000 came in, so 4000 / 10000 of the cost of 5000, that
    // is 2000, goes against it.
    EXPECT_EQ(ledger.netProfitForDay(daysAgo(2), true), 4000 - 2000);
}

TEST_F(LedgerFigures, BusinessTypeFlags)
{
    SeededShop dishes;
    // A product sold by the piece without stock tracking counts as a dish; the service beside it
    // is neither goods nor a dish.
    Product chips = goods("1", "Chips", 0);
    chips.trackStock = false;
    dishes.product(chips).product(service("2", "Kushona", 100));
    BusinessState& withDish = dishes.open();
    EXPECT_FALSE(withDish.hasGoods());
    EXPECT_TRUE(withDish.hasDishes());
    // No business type has been set here, so the options have to appear because of the dish
    // itself.
    EXPECT_TRUE(withDish.showDishOptions());

    shop.product(goods("1", "Unga", 1));
    BusinessState& ledger = shop.open();
    EXPECT_TRUE(ledger.hasGoods());
    EXPECT_FALSE(ledger.hasDishes());
    const struct
    {
        const char* type;
        bool food;
    } cases[] = {{"Chakula & Bakery", true}, {"MGAHAWA wa Mama", true}, {"RestauRant", true},
        {"Hoteli", true}, {"Fast FOOD", true}, {"Pharmacy & Dawa", false}, {"", false}};
    // This shop has no dishes, so the options follow the type alone. The type is free text: a food
    // word is recognised anywhere in it and in any mix of cases.
    for (const auto& c : cases) {
        ledger.updateTdrType(QString::fromUtf8(c.type));
        EXPECT_EQ(ledger.isFoodBusiness(), c.food) << c.type;
        EXPECT_EQ(ledger.showDishOptions(), c.food) << c.type;
    }
}

// Sums and products of stored figures must stop at kFigureLimit. A wrapped 64-bit result could
// come out negative or look like an ordinary amount.
TEST_F(LedgerFigures, AShopStoredPastTheBoundsGivesFiguresHeldAtTheLimitNeverWrapped)
{
    // Records as an older version stored them: a stock at the quantity bound
    // priced at the largest amount, a stock three deliveries past the bound,
    // batches worth more than any amount, and today's sales near the 64-bit end.
    constexpr qint64 kMoneyMax = kMoneyLimit - 1;
    constexpr qint64 kQuantityMax = kQuantityLimit - 1;
    // Two of these still fit into 64 bits, three do not, so the three sales of today would
    // overflow if they were simply added.
    constexpr qint64 kHuge = std::numeric_limits<qint64>::max() / 2;
    const auto batch = [](qint64 remaining, qint64 price) {
        return std::make_shared<StockBatch>(StockBatch{.buyingPrice = price, .remainingStock = remaining});
    };
    const Product repriced = goods("1", "Saruji", kQuantityMax, kMoneyMax, kMoneyMax);
    // A large quantity at a price of 1: its cost stays below the limit and must come out exactly,
    // which shows that figures are held only where they have to be.
    const Product delivered = goods("2", "Mchanga", 3'000'000'044, 1, 1);
    Product batched = goods("3", "Kokoto", 1'000'001, 1, 1);
    // Reaches the limit by way of the batch walk: a million units at the largest price, followed
    // by a batch whose single unit costs kHuge.
    batched.batches = {batch(1'000'000, kMoneyMax), batch(1, kHuge)};
    const Product small = goods("4", "Chumvi", 10, 100, 150);
    shop.product(repriced).product(delivered).product(batched).product(small);
    for (const char* order : {"TDR0000001", "TDR0000002", "TDR0000003"}) {
        shop.sale(amountSale(order, daysAgo(0), kHuge));
    }
    BusinessState& ledger = shop.open();

    // The small stock, 10 x 100 = 1000, guards the other side: holding at the limit must not
    // disturb ordinary figures.
    const struct
    {
        const char* what;
        qint64 figure;
        qint64 expected;
    } cases[] = {
        {"cost of the repriced stock", BusinessState::stockCostOf(repriced), kFigureLimit},
        {"cost of the delivered stock", BusinessState::stockCostOf(delivered), 3'000'000'044},
        {"cost of the batches", BusinessState::stockCostOf(batched), kFigureLimit},
        {"cost of a small stock", BusinessState::stockCostOf(small), 1000},
        {"buying value", ledger.totalBuyingStockValue(), kFigureLimit},
        {"selling value", ledger.totalSellingStockValue(), kFigureLimit},
        {"today's sales", ledger.todaySales(), kFigureLimit},
        {"today's profit", ledger.todayNetProfitFor(true), kFigureLimit},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.figure, c.expected) << c.what;
    }
    EXPECT_FALSE(ledger.todaySalesChangePercent().has_value()) << "nothing yesterday";
}
