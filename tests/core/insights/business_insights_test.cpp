// The advice cards on shops seeded straight into their boxes, with "now"
// fixed on a Friday afternoon.

#include "../state/figures_test_support.h"

#include "core/insights/business_insights.h"
#include "core/reports/report_data.h"

using namespace tendaro;
using namespace tendaro::test;

namespace {

// Every date in this file is worked out from this moment, so moving it shifts the week, month and
// 30-day limits that the expected figures rest on.
const DateTime kNow = *DateTime::local(2025, 3, 20, 14, 5, 9);

// The day is counted back from 20 March without any clamping, so DateTime::local must roll days
// below 1 into the month before: daysAgo(40) passes day -20, which stands for 8 February. The
// default hour of 10 keeps daysAgo(0) earlier than the fixed 14:05.
DateTime daysAgo(qint64 days, int hour = 10)
{
    return *DateTime::local(2025, 3, 20 - static_cast<int>(days), hour);
}

// Pads to seven digits, so order(1) gives TDR0000001.
QString order(int n)
{
    return QStringLiteral("TDR%1").arg(n, 7, 10, QLatin1Char('0'));
}

// Holds one shop per test, seeded through sell() or the shop's own calls and then read through
// shop.open(). Members are constructed in the order they are declared, so the clock is already
// fixed when the shop is made, and it outlives the shop on the way out. Tests that loop over cases
// make their own SeededShop instead, so that one case's sales don't reach the next.
class Insights : public ::testing::Test
{
protected:
    ScopedNow clock{kNow};
    SeededShop shop;
    // Raised before use, so the first sale is number 1. A test that mixes sell() with its own
    // order numbers must stay clear of the ones counted here, as order(99) does below.
    int orders = 0;

    void sell(const DateTime& date, const QList<SaleItemEntry>& lines, qint64 discount = 0)
    {
        shop.sale(paidSale(order(++orders), date, lines, discount));
    }
    // Matches the start of the title, because some titles go on with an amount or a percentage.
    // The pointer leads into the list passed in, so that list must be kept in a variable for as
    // long as the card is read.
    static const TdrInsight* find(const QList<TdrInsight>& cards, const char* title)
    {
        for (const auto& c : cards) {
            if (c.title.startsWith(QString::fromUtf8(title))) {
                return &c;
            }
        }
        return nullptr;
    }
    static QStringList titles(const QList<TdrInsight>& cards)
    {
        QStringList out;
        for (const auto& c : cards) {
            out << c.title;
        }
        return out;
    }
};

} // namespace

// All five flags are on, so it is the lack of data that leaves the list empty and not a missing
// right.
TEST_F(Insights, AnEmptyShopGetsNoCard)
{
    EXPECT_TRUE(businessInsights(shop.open(), true, true, true, true, true).isEmpty());
}

// Compares the seven full days before today with the seven before those. 12,000 against 10,000 is
// a rise of 20%, 10,900 is a rise of 9% and too small for a card, and 8,950 is a fall of 10.5%,
// shown as 11%. Unga is named as the biggest fall because it goes from 10,000 to nothing.
TEST_F(Insights, WeeklyTrendThresholds)
{
    const struct
    {
        qint64 thisWeek;
        qint64 lastWeek;
        const char* title;
        int priority;
        const char* message;
    } cases[] = {
        {12000, 10000, "Mauzo yanapanda", 60,
            "Siku 7 zilizopita mauzo yamepanda 20% kuliko wiki iliyotangulia."},
        {10900, 10000, nullptr, 0, nullptr},
        {8950, 10000, "Mauzo yanashuka", 92,
            "Siku 7 zilizopita mauzo yameshuka 11% kuliko wiki iliyotangulia. Imeshuka zaidi: Unga."},
    };
    for (const auto& c : cases) {
        SeededShop s;
        const Product unga = service("1", "Unga", c.lastWeek);
        const Product chai = service("2", "Chai", c.thisWeek);
        s.sale(paidSale(order(1), daysAgo(10), {line(unga, 1)}));
        // Midnight seven days back is the very first moment of the newer week. If that limit were
        // exclusive, Chai's sale would land in the older week and all three cases would change.
        s.sale(paidSale(order(2), daysAgo(7, 0), {line(chai, 1)}));
        // Today's sale stays out of the trend.
        s.sale(paidSale(order(3), daysAgo(0), {line(chai, 5)}));
        const auto cards = businessInsights(s.open(), false, false, false, false, true);
        // Both trend titles begin with these words, so a null result rules out the rising and the
        // falling card alike.
        const TdrInsight* trend = find(cards, "Mauzo yana");
        if (!c.title) {
            EXPECT_EQ(trend, nullptr) << c.thisWeek;
            continue;
        }
        ASSERT_NE(trend, nullptr) << c.thisWeek;
        EXPECT_EQ(trend->title, QString::fromUtf8(c.title));
        EXPECT_EQ(trend->priority, c.priority);
        EXPECT_EQ(trend->message, QString::fromUtf8(c.message));
        EXPECT_EQ(trend->action, InsightAction::reports);
    }
}

// Unlike the trend, the leader's seven days include today and start at midnight six days back.
TEST_F(Insights, TodayCountsForTheWeeksLeader)
{
    const Product chai = service("2", "Chai", 1000);
    const Product unga = goods("1", "Unga", 100, 500, 2000);
    sell(daysAgo(0), {line(chai, 3)});
    // The discount of 300 is spread over the lines by value: Chai's 1,000 of 3,000 bears 100 of it
    // and counts as 900, which with today's 3,000 makes the 3,900 expected below.
    sell(daysAgo(6, 0), {line(chai, 1), line(unga, 1)}, 300);
    // One day too old for the window. Its 18,000 would put Unga in the lead if it were counted.
    sell(daysAgo(7), {line(unga, 9)});
    const auto cards = businessInsights(shop.open(), false, false, false, false, true);
    const TdrInsight* leader = find(cards, "Inaongoza wiki hii");
    ASSERT_NE(leader, nullptr);
    // Today's 3,000 and 1,000 of 3,000 in a sale of 2,700.
    EXPECT_EQ(leader->message, QStringLiteral("Chai imeleta TZS 3,900 siku 7 zilizopita (mara 2)."));
    EXPECT_EQ(leader->icon, (InsightIcon{QStringLiteral("emoji_events"), InsightIcon::Style::outlined}));
    const TdrInsight* requested = find(cards, "Huduma inayoombwa zaidi");
    ASSERT_NE(requested, nullptr);
    // The count is of sales and not of units: four units of Chai were sold, but in two sales.
    EXPECT_EQ(requested->message, QStringLiteral("Chai imeombwa mara 2 ndani ya siku 30."));
}

// With sales of 10,000 this month, the three amounts are 24%, 25% and 50%, which sit just below
// the first limit, on it, and on the limit where the priority rises to 88.
TEST_F(Insights, ExpensesAgainstTheMonthsSales)
{
    const struct
    {
        qint64 spent;
        int priority; // 0: no card
        const char* title;
    } cases[] = {
        {2400, 0, nullptr}, {2500, 65, "Matumizi ni 25% ya mauzo"}, {5000, 88, "Matumizi ni 50% ya mauzo"}};
    for (const auto& c : cases) {
        SeededShop s;
        s.sale(amountSale(order(1), daysAgo(2), 10000));
        // Last month's sale and expense stay out.
        s.sale(amountSale(order(2), *DateTime::local(2025, 2, 28, 12), 90000));
        // The amount is split so that Umeme is the larger category in the cases with a card: 1,500
        // against 1,000, then 4,000 against 1,000. Last month's Kodi of 9,000 would be named
        // instead if it slipped in.
        s.expense(Expense{.id = "1", .category = "Umeme", .amount = c.spent - 1000, .date = daysAgo(1)});
        s.expense(Expense{.id = "2", .category = "Bando", .amount = 1000, .date = daysAgo(1)});
        s.expense(
            Expense{.id = "3", .category = "Kodi", .amount = 9000, .date = *DateTime::local(2025, 2, 28)});
        const auto cards = businessInsights(s.open(), false, true, false, false, true);
        const TdrInsight* card = find(cards, "Matumizi ni");
        if (c.priority == 0) {
            EXPECT_EQ(card, nullptr);
            continue;
        }
        ASSERT_NE(card, nullptr) << c.spent;
        EXPECT_EQ(card->title, QString::fromUtf8(c.title));
        EXPECT_EQ(card->priority, c.priority);
        EXPECT_EQ(card->message,
            QStringLiteral("Mwezi huu matumizi ni TZS %1. Kubwa zaidi: Umeme (TZS %2).")
                .arg(fmtTzs(c.spent), fmtTzs(c.spent - 1000)));
    }
}

TEST_F(Insights, RestockMessages)
{
    // 56 units in the window: two a day, so one left lasts 0 days.
    const Product fast = goods("1", "Unga", 1);
    const Product few = goods("2", "Sukari", 3);
    // Only Unga has sales. Sukari has none, yet its 3 units are enough to count it as the one
    // other product in the message.
    sell(daysAgo(3), {line(fast, 56)});
    shop.product(fast).product(few);
    const auto cards = businessInsights(shop.open(), false, false, false, true, true);
    const TdrInsight* card = find(cards, "Ongeza stock mapema");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(
        card->message, QStringLiteral("Unga itaisha leo kwa kasi ya mauzo yako. Na bidhaa 1 nyingine."));
    EXPECT_EQ(card->priority, 95);
    EXPECT_EQ(card->action, InsightAction::lowStock);
    EXPECT_EQ(insightActionName(card->action), QStringLiteral("InsightAction.lowStock"));

    // A fresh shop leaves Sukari without a faster product ahead of it. With no sales there is no
    // pace to reckon days from, so the message gives the quantity left, with the unit in lower
    // case.
    SeededShop other;
    Product kg = goods("2", "Sukari", 3);
    kg.unit = QStringLiteral("KG");
    other.product(kg);
    const auto only = businessInsights(other.open(), false, false, false, true, true);
    ASSERT_NE(find(only, "Ongeza stock mapema"), nullptr);
    EXPECT_EQ(find(only, "Ongeza stock mapema")->message, QStringLiteral("Sukari imebaki 3 kg tu."));
}

// The three spellings of Asha make one customer and the sale without a name makes the second. The
// sum is what is still unpaid: 1,000 + 1,500 + 3,000 + 400 = 5,900. Sales 40 days old are
// included, so debts have no 30-day limit.
TEST_F(Insights, DebtorsAreCountedByTrimmedLowerCaseName)
{
    const auto unpaid = [](int n, std::optional<QString> name, qint64 amount, qint64 paid) {
        SaleEntry s = amountSale(order(n), daysAgo(40), amount);
        s.paid = false;
        s.paidAmount = paid;
        s.customerName = std::move(name);
        return s;
    };
    shop.sale(unpaid(1, QStringLiteral(" Asha"), 1000, 0))
        .sale(unpaid(2, QStringLiteral("asha "), 2000, 500))
        .sale(unpaid(3, QStringLiteral("ASHA"), 3000, 0))
        .sale(unpaid(4, std::nullopt, 400, 0));
    // Still unpaid, but refunded, so neither its 9,000 nor Juma may show up in the card.
    auto refunded = unpaid(5, QStringLiteral("Juma"), 9000, 0);
    refunded.isRefunded = true;
    shop.sale(refunded);
    const auto cards = businessInsights(shop.open(), true, false, false, false, true);
    const TdrInsight* card = find(cards, "Unadai");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->title, QStringLiteral("Unadai TZS 5,900"));
    EXPECT_EQ(card->message, QStringLiteral("Wateja 2 wanadaiwa. Wakumbushe kupitia Madeni."));
    EXPECT_EQ(card->action, InsightAction::debts);
}

// Ids carry the time a product was added, either as plain milliseconds or between "p_" and a
// suffix. Both forms are tried here, along with an id that holds no time at all.
TEST_F(Insights, IdleCapitalJudgesAgeByTheId)
{
    const qint64 fortyDaysAgoMs = daysAgo(40).millisecondsSinceEpoch();
    const qint64 todayMs = daysAgo(0).millisecondsSinceEpoch();
    // Never sold and not a time: idle even if added today.
    shop.product(goods("sabuni", "Sabuni", 2, 100, 150));
    // Imported 40 days ago, last sold 31 days ago: idle.
    const Product imported = goods(QStringLiteral("p_%1_0").arg(fortyDaysAgoMs), "Mafuta", 10, 300, 400);
    shop.product(imported);
    sell(daysAgo(31), {line(imported, 1)});
    // Added today, or sold within the 30 days: not idle.
    shop.product(goods(QString::number(todayMs), "Mpya", 5, 100, 150));
    shop.product(goods(QStringLiteral("p_%1_1").arg(todayMs), "Mpya pia", 5, 100, 150));
    // Old by its id, so the sale 29 days ago is what keeps it out of the card.
    const Product sold = goods(QString::number(fortyDaysAgoMs), "Chai", 10, 100, 150);
    shop.product(sold);
    sell(daysAgo(29), {line(sold, 1)});
    BusinessState& ledger = shop.open();

    // The third flag is the profit right. With it, stock is valued at cost: 2 x 100 + 10 x 300 =
    // 3,200. Without it, the same stock at selling price is 2 x 150 + 10 x 400 = 4,300.
    const auto owner = businessInsights(ledger, false, false, true, true, true);
    const TdrInsight* card = find(owner, "Mtaji uliolala");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->message,
        QStringLiteral("TZS 3,200 imekaa kwenye bidhaa 2 zisizouzwa siku 30. Fikiria kupunguza bei."));
    // Without the profit right, the stock is valued at its selling price.
    const auto seller = businessInsights(ledger, false, false, false, true, true);
    ASSERT_NE(find(seller, "Mtaji uliolala"), nullptr);
    EXPECT_EQ(find(seller, "Mtaji uliolala")->message,
        QStringLiteral("TZS 4,300 imekaa kwenye bidhaa 2 zisizouzwa siku 30. Fikiria kupunguza bei."));
}

TEST_F(Insights, OneIdleProductIsNamed)
{
    shop.product(goods("sabuni", "Sabuni", 2, 100, 150));
    const auto cards = businessInsights(shop.open(), false, false, true, true, true);
    ASSERT_NE(find(cards, "Mtaji uliolala"), nullptr);
    EXPECT_EQ(find(cards, "Mtaji uliolala")->message,
        QStringLiteral("Sabuni haijauzwa siku 30 \u2014 TZS 200 imekaa hapo."));
}

// The batch of nine days ago decides, at 1,200 against a selling price of 1,000. The product's own
// 900, the newer batch's 800 and the empty batch's 100 are all below 1,000, so picking any of them
// would give no card. The list is not in order of age, so taking the first entry fails too.
TEST_F(Insights, SellingBelowCostUsesTheOldestBatchWithStock)
{
    Product p = goods("1", "Unga", 10, 900, 1000);
    p.batches = {
        std::make_shared<StockBatch>(StockBatch{.buyingPrice = 800, .date = daysAgo(1), .remainingStock = 5}),
        std::make_shared<StockBatch>(
            StockBatch{.buyingPrice = 1200, .date = daysAgo(9), .remainingStock = 5}),
        std::make_shared<StockBatch>(
            StockBatch{.buyingPrice = 100, .date = daysAgo(20), .remainingStock = 0})};
    shop.product(p).product(goods("2", "Sukari", 10, 100, 150));
    const auto cards = businessInsights(shop.open(), false, false, true, false, true);
    const TdrInsight* card = find(cards, "Unauza kwa hasara");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->message, QStringLiteral("Unga inauzwa TZS 1,000, chini ya bei uliyonunulia."));
    EXPECT_EQ(card->priority, 97);
}

TEST_F(Insights, ProfitCarriedByThreeProducts)
{
    QList<Product> products;
    // The product sold at a loss is left out of the total: 12,000 of 12,300 is 97.6%, shown as
    // 98%. Taking off the 700 would give 12,000 of 11,600, more than the whole.
    const qint64 margins[] = {5000, 4000, 3000, 200, 100, -700};
    for (int i = 0; i < 6; ++i) {
        products.append(
            goods(QString::number(i + 1), QStringLiteral("P%1").arg(i + 1), 100, 1000, 1000 + margins[i]));
        sell(daysAgo(i + 1), {line(products.last(), 1)});
    }
    const auto cards = businessInsights(shop.open(), false, false, true, false, true);
    const TdrInsight* card = find(cards, "Bidhaa 3 zinabeba faida");
    ASSERT_NE(card, nullptr);
    // 12,000 of 12,300.
    EXPECT_EQ(
        card->message, QStringLiteral("98% ya faida ya siku 30 inatoka kwenye P1, P2, P3. Zisikose stock."));
}

TEST_F(Insights, WhatASellerWithoutRightsSeesAndTheSixCardLimit)
{
    // A shop where every card applies.
    Product loss = goods("1", "Unga", 3, 1200, 1000);
    shop.product(loss);
    const Product svc = service("s", "Kushona", 1000);
    QList<Product> goodsSold;
    for (int i = 0; i < 6; ++i) {
        goodsSold.append(
            goods(QStringLiteral("g%1").arg(i), QStringLiteral("G%1").arg(i), 1000, 100, i < 3 ? 5000 : 150));
    }
    for (int day = 0; day < 20; ++day) {
        // Hours run from 9 to 13, so today's sale also lies before the fixed 14:05.
        sell(daysAgo(day, 9 + day % 5), {line(svc, 1), line(goodsSold[day % 6], 1)});
    }
    // Adds 20,000 to the older of the two trend weeks, which makes the newer one a fall.
    sell(daysAgo(10), {line(svc, 20)});
    SaleEntry debt = amountSale(order(99), daysAgo(3), 500);
    debt.paidAmount = 0;
    shop.sale(debt);
    shop.expense(Expense{.id = "e", .category = "Kodi", .amount = 90000, .date = daysAgo(1)});
    BusinessState& ledger = shop.open();

    const auto all = businessInsights(ledger, true, true, true, true, true);
    EXPECT_EQ(all.size(), 6);
    for (qsizetype i = 1; i < all.size(); ++i) {
        // Strictly greater, so two cards of equal priority in this shop would fail the test.
        EXPECT_GT(all[i - 1].priority, all[i].priority);
    }
    EXPECT_EQ(titles(all).first(), QStringLiteral("Unauza kwa hasara"));

    for (const auto& c : businessInsights(ledger, false, false, false, false, true)) {
        EXPECT_TRUE(QStringList({"Mauzo yanashuka", "Mauzo yanapanda", "Inaongoza wiki hii",
                                    "Huduma inayoombwa zaidi", "Siku yako bora"})
                        .contains(c.title))
            << c.title.toStdString();
    }
    // The loop above would also pass on an empty list, so this line makes sure that a card does
    // remain without the other rights.
    EXPECT_NE(find(businessInsights(ledger, false, false, false, false, true), "Siku yako bora"), nullptr);
}
