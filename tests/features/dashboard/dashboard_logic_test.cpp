// The dashboard's texts and figures without widgets: the header, the badge,
// the week's sums, today's sales for the panel and the advice list.
#include "dashboard_test_support.h"

#include "../../core/state/figures_test_support.h"

#include "features/dashboard/dashboard_logic.h"
#include "models/value_limits.h"
#include "widgets/avatar_badge.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tendaro;
using namespace tendaro::dashboard;
using namespace tendaro::test;

namespace {

// The dates include the last minute of a day and a bare midnight, where a reading in another time
// zone could land on a neighbouring day and give the wrong weekday.
TEST(DashboardTexts, DateLineNamesWeekdayDayAndMonthWithoutYear)
{
    EXPECT_EQ(swDate(*DateTime::local(2025, 3, 5, 10)), QStringLiteral("Jumatano, 5 Machi"));
    EXPECT_EQ(swDate(*DateTime::local(2025, 12, 28, 23, 59)), QStringLiteral("Jumapili, 28 Desemba"));
    EXPECT_EQ(swDate(*DateTime::local(2026, 1, 1)), QStringLiteral("Alhamisi, 1 Januari"));
}

// The first name keeps its case, "mama", while the avatar letter is capitalised, "M". A blank name
// comes back unchanged, spaces included, and has no letter of its own, so the fallback "B" passed
// below is used.
TEST(DashboardTexts, GreetingTakesTheFirstWordAndTheAvatarItsLetter)
{
    struct Case
    {
        QString name;
        QString first;
        QString letter;
    };
    const Case cases[] = {
        {QStringLiteral("  Asha   Juma"), QStringLiteral("Asha"), QStringLiteral("A")},
        {QStringLiteral("mama neema"), QStringLiteral("mama"), QStringLiteral("M")},
        {QStringLiteral("   "), QStringLiteral("   "), QStringLiteral("B")},
        {QString(), QString(), QStringLiteral("B")},
        // One character as a reader sees it: never half of one.
        {QStringLiteral("🥭 Embe"), QStringLiteral("🥭"), QStringLiteral("🥭")},
        {QStringLiteral("e\u0301lia"), QStringLiteral("e\u0301lia"), QStringLiteral("E\u0301")},
    };
    // The mango is two UTF-16 units, and the accented e is a letter followed by a combining mark.
    // Taking only the first unit would break the one and lose the accent of the other.
    for (const Case& c : cases) {
        EXPECT_EQ(firstName(c.name), c.first) << c.name.toStdString();
        EXPECT_EQ(ui::avatarLetter(c.name, QStringLiteral("B")), c.letter) << c.name.toStdString();
    }
}

// The badge stops at "9+" from ten on, while the tile keeps the exact number. At zero the badge
// text is empty and the tile falls back to its general description.
TEST(DashboardTexts, BadgeShowsTheCountUpToNineAndTheTileSaysHowManyAreNew)
{
    struct Case
    {
        int unread;
        QString badge;
        QString subtitle;
    };
    const Case cases[] = {
        {0, QString(), QStringLiteral("Shughuli za biashara")},
        {1, QStringLiteral("1"), QStringLiteral("1 mpya")},
        {9, QStringLiteral("9"), QStringLiteral("9 mpya")},
        {10, QStringLiteral("9+"), QStringLiteral("10 mpya")},
        {250, QStringLiteral("9+"), QStringLiteral("250 mpya")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(badgeText(c.unread), c.badge) << c.unread;
        EXPECT_EQ(activitySubtitle(c.unread), c.subtitle) << c.unread;
    }
}

// 5000 is 1666 times 3 plus 2, so three tips start at index 2. For -1 the C++ remainder by 3 is
// -1, which would be no valid index; the function gives 2. No tips at all gives 0 instead of a
// division by zero.
TEST(DashboardTexts, TipIndexIsTheNonNegativeRemainder)
{
    EXPECT_EQ(tipIndexOf(5000, 3), 2);
    EXPECT_EQ(tipIndexOf(5000, 4), 0);
    EXPECT_EQ(tipIndexOf(5000, 5), 0);
    EXPECT_EQ(tipIndexOf(5000, 6), 2);
    EXPECT_EQ(tipIndexOf(-1, 3), 2);
    EXPECT_EQ(tipIndexOf(7, 0), 0);
}

// An action without a list of its own gives an empty route. That holds for debts as well as for
// none, so a caller has to check for an empty route before it navigates.
TEST(DashboardTexts, AdviceActionsOpenTheirLists)
{
    EXPECT_EQ(insightRoute(InsightAction::lowStock), QStringLiteral("/stock/lowStock"));
    EXPECT_EQ(insightRoute(InsightAction::stock), QStringLiteral("/stock/available"));
    EXPECT_EQ(insightRoute(InsightAction::reports), QStringLiteral("/reports"));
    EXPECT_TRUE(insightRoute(InsightAction::none).isEmpty());
    EXPECT_TRUE(insightRoute(InsightAction::debts).isEmpty());
}

// Records stored earlier may hold any 64-bit amount: the week's bars and
// the feed's new debt are held at the figure limit, never wrapped round to
// a wrong sign.
TEST(DashboardSums, StoredAmountsNearTheSixtyFourBitEdgeAreHeldAtTheLimit)
{
    // Two of these no longer fit: twice this value is 2^64 - 22, which wrapped to a signed 64-bit
    // number reads -22. A plain sum would turn Tuesday's large takings into a small loss.
    constexpr qint64 kTop = std::numeric_limits<qint64>::max() - 10;
    const DateTime wednesday = *DateTime::local(2025, 3, 5, 10);
    // buildActivity() is given no time, so the current time has to be fixed for the sales to lie
    // within its days.
    const ScopedNow now(wednesday);
    SeededShop shop;
    const DateTime tuesday = *DateTime::local(2025, 3, 4, 9);
    // Tuesday gets two amounts at the upper edge and Monday two at the lower one, so the sum is
    // tested in both directions. Wednesday gets 2,500 here and a further edge amount from the
    // credit sale below.
    shop.sale(amountSale(QStringLiteral("TDR0000001"), tuesday, kTop))
        .sale(amountSale(QStringLiteral("TDR0000002"), tuesday, kTop))
        .sale(amountSale(QStringLiteral("TDR0000003"), *DateTime::local(2025, 3, 3, 9), -kTop))
        .sale(amountSale(QStringLiteral("TDR0000004"), *DateTime::local(2025, 3, 3, 10), -kTop))
        .sale(amountSale(QStringLiteral("TDR0000005"), *DateTime::local(2025, 3, 5, 8), 2500));
    // Paid at the counter in full, then paid twice again: what the counter
    // did not take is the whole amount, held at the limit.
    SaleEntry owed = amountSale(QStringLiteral("TDR0000006"), *DateTime::local(2025, 3, 5, 9), kTop);
    owed.customerName = QStringLiteral("Asha");
    for (const DateTime& paidOn :
        {*DateTime::local(2025, 3, 5, 9, 30), *DateTime::local(2025, 3, 5, 9, 40)}) {
        // The id is the payment time in microseconds, so the two payments, ten minutes apart, have
        // different ids.
        owed.payments.append(DebtPayment{
            QString::number(paidOn.microsecondsSinceEpoch()), kTop, QStringLiteral("cash"), paidOn});
    }
    shop.sale(owed);
    BusinessState& ledger = shop.open();

    const WeekSums week = weekSales(ledger, wednesday);
    // Index 0 is Monday. Wednesday is the day of "now", so Thursday to Sunday have no value yet,
    // which is not the same as a sum of 0.
    const std::array<std::optional<qint64>, 7> expected{
        -kFigureLimit, kFigureLimit, kFigureLimit, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    for (size_t day = 0; day < 7; ++day) {
        EXPECT_EQ(week[day], expected[day]) << day;
    }
    QStringList debts;
    // Built without an accounts state; the debt is listed all the same. The title checked below
    // spells out the limit, a one followed by eighteen zeros.
    for (const ActivityItem& item : buildActivity(ledger, nullptr)) {
        if (item.kind == ActivityKind::debt) {
            debts << item.title;
        }
    }
    EXPECT_EQ(debts, QStringList{QStringLiteral("Deni jipya TZS 1,000,000,000,000,000,000")});
}

// Adds nothing of its own; it groups the tests that need the shared ledger and the signed-in
// viewer, while the tests above run without that fixture.
class DashboardFigures : public DashboardTest
{
};

// Monday at 17:00 is still the first day, with two at 1,000 sold. The other six days are still to
// come and must be empty: a 0 would claim a day without sales.
TEST_F(DashboardFigures, OnMondayTheWeekHasOneValueAndSixEmptyDays)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    const DateTime monday = *DateTime::local(2025, 3, 3, 9);
    sell(p, 2, monday);
    const WeekSums week = weekSales(*device->ledger, monday.add(std::chrono::hours(8)));
    ASSERT_TRUE(week[0].has_value());
    EXPECT_EQ(*week[0], 2000);
    for (size_t i = 1; i < 7; ++i) {
        EXPECT_FALSE(week[i].has_value()) << i;
    }
}

// Seen from Sunday evening the seven days all have begun, so each has a value, with 0 where
// nothing was sold. The sales at 23:59 on the Sunday before and at 00:01 on the next Monday miss
// the week by a minute or two, and neither may appear in Monday's or Sunday's sum.
TEST_F(DashboardFigures, TheWeekRunsMondayToSundayAndCountsRefundsInFull)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, *DateTime::local(2025, 3, 2, 23, 59)); // the Sunday before
    sell(p, 3, *DateTime::local(2025, 3, 4, 8)); // Tuesday
    sell(p, 5, *DateTime::local(2025, 3, 10, 0, 1)); // the next Monday
    sell(p, 4, at(9));
    const DateTime sunday = *DateTime::local(2025, 3, 9, 20);
    const WeekSums week = weekSales(*device->ledger, sunday);
    const std::array<qint64, 7> expected{0, 3000, 4000, 0, 0, 0, 0};
    for (size_t i = 0; i < 7; ++i) {
        ASSERT_TRUE(week[i].has_value()) << i;
        EXPECT_EQ(*week[i], expected[i]) << i;
    }
}

// Twelve sales from 6:00 to 6:11, and one from the day before that must not count. The list is cut
// to eight, newest first, so it runs from 6:11 down to 6:04, while the count still says 12.
TEST_F(DashboardFigures, TodaysSalesAreTheNewestEightOfAllCounted)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, wednesday.add(-std::chrono::hours(24)));
    for (int i = 0; i < 12; ++i) {
        sell(p, 1, at(6, i));
    }
    const Viewer owner = viewerOf(device->ledger.get(), auth.get());
    const TodaySales today = todaysSales(*device->ledger, owner, wednesday);
    EXPECT_EQ(today.count, 12);
    ASSERT_EQ(today.shown.size(), 8);
    EXPECT_EQ(today.shown.first()->date, at(6, 11));
    EXPECT_EQ(today.shown.last()->date, at(6, 4));
}

// Juma made two of the three sales. The same ledger gives 2 with only his own right, 3 once he may
// see the others' sales, and 0 with nobody signed in.
TEST_F(DashboardFigures, ASellerWithoutOtherSalesSeesOnlyTheirOwn)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, at(7), QStringLiteral("Mama Neema"));
    sell(p, 1, at(8), QStringLiteral("Juma"));
    sell(p, 1, at(9), QStringLiteral("Juma"));
    signIn(Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true}));
    EXPECT_EQ(todaysSales(*device->ledger, viewerOf(device->ledger.get(), auth.get()), wednesday).count, 2);
    signIn(
        Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true, .canViewOtherSales = true}));
    EXPECT_EQ(todaysSales(*device->ledger, viewerOf(device->ledger.get(), auth.get()), wednesday).count, 3);
    signIn(Who::nobody);
    EXPECT_EQ(todaysSales(*device->ledger, viewerOf(device->ledger.get(), auth.get()), wednesday).count, 0);
}

TEST_F(DashboardFigures, ASellerWithoutOtherSalesSumsOnlyHisOwnSalesTodayAndThisWeek)
{
    const auto rice = stocked(QStringLiteral("p1"), QStringLiteral("Mchele"), 9500);
    const auto sugar = stocked(QStringLiteral("p2"), QStringLiteral("Sukari"), 5000);
    // The owner's: 9,500 on Tuesday, 28,500 this Wednesday morning.
    sell(rice, 1, *DateTime::local(2025, 3, 4, 9), QStringLiteral("Mama Neema"));
    for (int i = 0; i < 3; ++i) {
        // Three at 9,500 make 28,500 against yesterday's 9,500, a rise of 19,000, which is the 200
        // percent expected below.
        sell(rice, 1, at(7, i), QStringLiteral("Mama Neema"));
    }
    struct Figures
    {
        qint64 today;
        std::optional<double> change;
        qint64 tuesday, wednesday;
        // Lets the figures before the sale be compared in one go, the optional percentage
        // included.
        bool operator==(const Figures&) const = default;
    };
    // The same seller filter goes into the day's total, the change and the week, so the three
    // figures cannot describe different sets of sales. A weekday without a value becomes -1, which
    // cannot be mistaken for a day that sold 0.
    const auto figuresFor = [this](const Viewer& v) {
        const std::optional<QString> seller = v.salesSeller();
        const WeekSums week = weekSales(*device->ledger, wednesday, seller);
        return Figures{device->ledger->todaySales(seller), device->ledger->todaySalesChangePercent(seller),
            week[1].value_or(-1), week[2].value_or(-1)};
    };
    struct Case
    {
        const char* who;
        Who role;
        SellerPermissions rights;
        // With the sale of 5,000 the day is at 33,500, which is 24,000 above yesterday, or about
        // 252.6 percent. For the seller who sees his own, yesterday was 0, so there is nothing to
        // compare with and the change stays empty even after he sells.
        Figures before, after; // Juma's sale of 5,000
    };
    const SellerPermissions own
        = SellerPermissions::none().copyWith({.canRecordSales = true, .canViewProducts = true});
    const SellerPermissions all = own.copyWith({.canViewOtherSales = true});
    const Case cases[] = {
        {"owner", Who::owner, SellerPermissions::none(), {28500, 200.0, 9500, 28500},
            {33500, 24000.0 / 9500 * 100, 9500, 33500}},
        {"seller who sees the others' sales", Who::seller, all, {28500, 200.0, 9500, 28500},
            {33500, 24000.0 / 9500 * 100, 9500, 33500}},
        {"seller who sees his own", Who::seller, own, {0, std::nullopt, 0, 0}, {5000, std::nullopt, 0, 5000}},
        {"nobody signed in", Who::nobody, SellerPermissions::none(), {0, std::nullopt, 0, 0},
            {0, std::nullopt, 0, 0}},
    };
    // The viewers are kept from before the sale and used again after it, when somebody else is
    // signed in. Each must therefore carry its own rights, and a change in its figures can come
    // only from the new sale.
    std::vector<Viewer> viewers;
    for (const Case& c : cases) {
        signIn(c.role, c.rights);
        viewers.push_back(viewerOf(device->ledger.get(), auth.get()));
        EXPECT_EQ(figuresFor(viewers.back()), c.before) << c.who;
    }
    sell(sugar, 1, at(9, 30), QStringLiteral("Juma"));
    for (size_t i = 0; i < viewers.size(); ++i) {
        const Figures f = figuresFor(viewers[i]);
        EXPECT_EQ(f.today, cases[i].after.today) << cases[i].who;
        EXPECT_EQ(f.change.has_value(), cases[i].after.change.has_value()) << cases[i].who;
        // The percentage is the result of a division, so it is compared with a small tolerance,
        // and only when both sides have one.
        if (f.change && cases[i].after.change) {
            EXPECT_DOUBLE_EQ(*f.change, *cases[i].after.change) << cases[i].who;
        }
        EXPECT_EQ(
            std::pair(f.tuesday, f.wednesday), std::pair(cases[i].after.tuesday, cases[i].after.wednesday))
            << cases[i].who;
    }
}

// A message such as the week's leader gives away a sum over everybody's sales: three at 9,500 are
// the 28,500 it names. The seller has sold something too, so his list is not short of such advice
// merely because he has no sales at all.
TEST_F(DashboardFigures, AdviceFromTheWholeShopsSalesNeedsTheRightToSeeThem)
{
    const auto rice = stocked(QStringLiteral("p1"), QStringLiteral("Mchele"), 9500);
    const auto sugar = stocked(QStringLiteral("p2"), QStringLiteral("Sukari"), 5000);
    // Three of the owner's sales yesterday and one of the seller's.
    for (int i = 0; i < 3; ++i) {
        sell(rice, 1, *DateTime::local(2025, 3, 4, 9 + i), QStringLiteral("Mama Neema"));
    }
    sell(sugar, 1, *DateTime::local(2025, 3, 4, 15), QStringLiteral("Juma"));
    const QString leader = QStringLiteral("Mchele imeleta TZS 28,500 siku 7 zilizopita (mara 3).");
    const SellerPermissions own
        = SellerPermissions::none().copyWith({.canRecordSales = true, .canViewProducts = true});
    const struct
    {
        const char* who;
        Who role;
        SellerPermissions rights;
        bool seesLeader;
    } cases[] = {
        {"owner", Who::owner, SellerPermissions::none(), true},
        {"seller who sees the others' sales", Who::seller, own.copyWith({.canViewOtherSales = true}), true},
        {"seller who sees his own", Who::seller, own, false},
    };
    for (const auto& c : cases) {
        signIn(c.role, c.rights);
        // A fresh list for each viewer, so that nothing worked out for the one before can show up
        // here.
        TipList list;
        const QList<Tip>& tips = list.tipsFor(
            *device->ledger, viewerOf(device->ledger.get(), auth.get()), wednesday, kFirstTipPage);
        QStringList titles;
        QStringList messages;
        for (const Tip& t : tips) {
            titles << t.title;
            messages << t.message;
        }
        EXPECT_EQ(messages.contains(leader), c.seesLeader)
            << c.who << ": " << titles.join(u'|').toStdString();
        if (!c.seesLeader) {
            // Checked by title, because the figures in the messages would differ with the sales.
            // No advice drawn from the shop's sales may appear, not just the leader.
            for (const char* fromSales : {"Inaongoza wiki hii", "Mauzo yanapanda", "Mauzo yanashuka",
                     "Huduma inayoombwa zaidi", "Siku yako bora", "Bidhaa 3 zinabeba faida"}) {
                EXPECT_FALSE(titles.contains(QString::fromLatin1(fromSales))) << c.who << ": " << fromSales;
            }
        }
    }
}

// The shop grows step by step, and the figure changes its meaning each time. With only a service
// it is the month's services; once something else is sold too, it is all the month's sales; and
// with goods in stock, the value of the stock.
TEST_F(DashboardFigures, TheOwnersSecondFigureFollowsWhatTheShopSells)
{
    const auto cut
        = stocked(QStringLiteral("s1"), QStringLiteral("Kunyoa"), 3000, 0, QStringLiteral("SERVICE"));
    sell(cut, 1, at(8));
    EXPECT_EQ(secondFigure(*device->ledger, wednesday).label, QStringLiteral("Huduma mwezi huu"));
    EXPECT_EQ(secondFigure(*device->ledger, wednesday).value, 3000);
    // No service, and with a stock of 0, yet it can be sold. Two at 2,500 added to the haircut's
    // 3,000 give the 8,000 below.
    const auto chips
        = stocked(QStringLiteral("d1"), QStringLiteral("Chipsi"), 2500, 0, QStringLiteral("PCS"), false);
    sell(chips, 2, at(9));
    EXPECT_EQ(secondFigure(*device->ledger, wednesday).label, QStringLiteral("Mauzo mwezi huu"));
    EXPECT_EQ(secondFigure(*device->ledger, wednesday).value, 8000);
    stocked(QStringLiteral("g1"), QStringLiteral("Sukari"), 1000, 10);
    EXPECT_EQ(secondFigure(*device->ledger, wednesday).label, QStringLiteral("Thamani ya stock"));
    // Compared with the ledger's own total, so the dashboard and the stock figures cannot drift
    // apart.
    EXPECT_EQ(secondFigure(*device->ledger, wednesday).value, device->ledger->totalSellingStockValue());
}

// The advice made from the shop's figures comes first and in its own order. Built-in tips only
// fill the gap up to three, so one such card is followed by two tips, and three or more leave no
// room for any.
TEST_F(DashboardFigures, AdviceIsToppedUpToThreeAndStartsAtPageFiveThousand)
{
    for (Who who : {Who::owner, Who::seller}) {
        signIn(who);
        const Viewer viewer = viewerOf(device->ledger.get(), auth.get());
        // The viewer's admin flag stands in for four separate rights: the owner has them all, and
        // a seller signed in without rights has none.
        const QList<TdrInsight> cards = businessInsights(*device->ledger, viewer.isAdmin, viewer.isAdmin,
            viewer.isAdmin, viewer.isAdmin, viewer.seesOtherSales());
        TipList list;
        const QList<Tip>& tips = list.tipsFor(*device->ledger, viewer, wednesday, kFirstTipPage);
        ASSERT_EQ(tips.size(), std::max<qsizetype>(3, cards.size()));
        for (qsizetype i = 0; i < cards.size(); ++i) {
            EXPECT_EQ(tips[i].title, cards[i].title);
            EXPECT_EQ(tips[i].action, cards[i].action);
        }
        for (qsizetype i = cards.size(); i < tips.size(); ++i) {
            // Filling starts with the first built-in tip, however many cards come before it.
            EXPECT_EQ(tips[i], builtInTips()[i - cards.size()]);
        }
        EXPECT_EQ(list.index(), tipIndexOf(kFirstTipPage, static_cast<int>(tips.size())));
    }
}

// With no rights there are no cards, so all three tips are the built-in ones. The index is 2
// because the starting page leaves a remainder of 2 when divided by three; the last tip is the one
// shown first.
TEST_F(DashboardFigures, ASellerWithoutRightsGetsTheFirstThreeBuiltInTips)
{
    signIn(Who::seller);
    TipList list;
    const QList<Tip>& tips
        = list.tipsFor(*device->ledger, viewerOf(device->ledger.get(), auth.get()), wednesday, kFirstTipPage);
    ASSERT_EQ(tips.size(), 3);
    EXPECT_EQ(tips[0].title, QStringLiteral("Angalia stock yako"));
    EXPECT_EQ(tips[1].title, QStringLiteral("Faida inakua"));
    EXPECT_EQ(tips[2].title, QStringLiteral("Wateja wa mkopo"));
    EXPECT_EQ(list.index(), 2);
}

// The key decides whether a list already made still fits, so whatever the advice depends on has to
// change it. The day is written without padding, so 5 March 2025 is 202535, and it is followed by
// whether the viewer is an admin.
TEST_F(DashboardFigures, TheAdviceKeyChangesWithSalesStockExpensesDayRoleAndRights)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000, 7);
    const Viewer owner = viewerOf(device->ledger.get(), auth.get());
    const QString key = TipList::keyFor(*device->ledger, owner, wednesday);
    EXPECT_EQ(key, QStringLiteral("0|1|7|0|202535|true"));
    EXPECT_NE(TipList::keyFor(*device->ledger, owner, wednesday.add(std::chrono::hours(24))), key);
    signIn(Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true}));
    const Viewer own = viewerOf(device->ledger.get(), auth.get());
    signIn(
        Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true, .canViewOtherSales = true}));
    const Viewer all = viewerOf(device->ledger.get(), auth.get());
    // A viewer who is no admin gets four digits for the rights. Recording sales leaves them all at
    // 0; seeing the others' sales sets the last one, so the two sellers never share a list.
    EXPECT_EQ(TipList::keyFor(*device->ledger, own, wednesday), QStringLiteral("0|1|7|0|202535|false:0000"));
    EXPECT_EQ(TipList::keyFor(*device->ledger, all, wednesday), QStringLiteral("0|1|7|0|202535|false:0001"));
    sell(p, 2, at(9));
    // Selling two of the seven pieces changes two parts at once: the number of sales goes from 0
    // to 1 and the stock from 7 to 5. The owner's viewer from the start of the test still works,
    // although a seller is signed in by now.
    EXPECT_EQ(TipList::keyFor(*device->ledger, owner, wednesday), QStringLiteral("1|1|5|0|202535|true"));
}

} // namespace
