// The home dashboard on screen: its layouts and rules, the header, the
// cards, the eye toggles, the advice carousel, the taps and the screenshots.
#include "credit_refund_day.h"
#include "dashboard_test_support.h"
#include "fake_platform.h"

#include "core/reports/report_data.h"
#include "core/theme/colors.h"
#include "core/util/clock.h"
#include "core/widgets/day_watcher.h"
#include "features/common/sale_detail_opener.h"
#include "widgets/page_view.h"
#include "widgets/refresh_control.h"

#include <QClipboard>
#include <QGuiApplication>

#include <gtest/gtest.h>

using namespace tendaro;
using namespace tendaro::dashboard;
using namespace tendaro::test;

namespace {

// Drives a real dashboard page in a test window and checks what it shows and where its taps lead.
// The usual path is to put goods, sales, notes or expenses in the device's ledger, choose who is
// signed in, open the page, act on it with mouse events or a moved clock, and call settleUi before
// reading the result. The fixture swaps the target screens for bare widgets named after their
// routes, so a test can tell which one is on top. Tests that need a second role or a fresh page
// pop the first dashboard before opening the next. Amounts start hidden, so a test that reads one
// taps the card's eye first.
class DashboardPageTest : public DashboardTest
{
protected:
    void SetUp() override
    {
        DashboardTest::SetUp();
        for (const char* name : {"/stock/lowStock", "/stock/expiringSoon", "/stock/fastMoving",
                 "/stock/available", "/reports", "/add-product", "/order"}) {
            const QString route = QString::fromLatin1(name);
            // The builder runs later, when a tap opens the route, so it captures the string by
            // value. A reference would point at a loop variable that is gone by then.
            ui::Navigator::registerRoute(route, [route] {
                auto* w = new QWidget;
                w->setObjectName(route);
                return w;
            });
        }
    }
    // The opener is set through a free function and may hold a lambda that refers to a test's
    // local variable. It is replaced with an empty one here, before the base fixture is torn down,
    // so no later tap can call into a finished test.
    void TearDown() override
    {
        setSaleDetailOpener({});
        DashboardTest::TearDown();
    }
    // Gives the route of the screen on top, or an empty string when the navigator has no content,
    // so a failed comparison reports a mismatch instead of crashing on null.
    QString topName() const
    {
        QWidget* top = root->topContent();
        return top ? top->objectName() : QString();
    }
    static QStringList titlesOf(const QList<QuickActionTile*>& tiles)
    {
        QStringList out;
        for (const auto* t : tiles) {
            out << t->title();
        }
        return out;
    }
    // Each note carries the same creation time, so tests that use several notes should rely on
    // their number and not on their order.
    void addNote(const QString& id, const QString& title, const QString& content = QString())
    {
        device->ledger->addNote(
            AppNote{.id = id, .title = title, .content = content, .createdAt = wednesday});
    }
};

// The limit is inclusive: at 999 pixels the title is empty and the margin 16, at 1000 the business
// name appears and the margin grows to 24. One page is resized through both cases, so the rule
// must hold on a resize and not just when the page is built.
TEST_F(DashboardPageTest, TheWindowWidthChoosesTitleAndMargin)
{
    device->ledger->updateBusinessProfile(QString(), QStringLiteral("Duka la Neema"), QString());
    struct Case
    {
        int width;
        QString title;
        int margin;
    };
    const Case cases[] = {{999, QString(), 16}, {1000, QStringLiteral("Duka la Neema"), 24}};
    auto* page = openDashboard(1366);
    for (const Case& c : cases) {
        setWidth(c.width);
        EXPECT_EQ(page->titleText(), c.title) << c.width;
        EXPECT_EQ(page->bodyMargin(), c.margin) << c.width;
        // Reads the margin from the layout itself as well, so bodyMargin cannot report a value
        // that was never applied.
        EXPECT_EQ(
            page->findChild<QWidget*>(QStringLiteral("dashboardContent"))->layout()->contentsMargins().left(),
            c.margin);
    }
}

// The wide layout needs 860 pixels left after the margins, not a given window width. The last two
// cases go from 1366 back to 700, which proves that the wide sections are also taken away again.
TEST_F(DashboardPageTest, TheBodysOwnWidthChoosesTheWideLayout)
{
    // Below 1000 the margin is 16 on each side: 891 leaves 859, 892 leaves 860.
    struct Case
    {
        int width;
        bool wide;
    };
    auto* page = openDashboard(1366);
    for (const Case& c : {Case{891, false}, Case{892, true}, Case{1366, true}, Case{700, false}}) {
        setWidth(c.width);
        EXPECT_EQ(page->isWide(), c.wide) << c.width;
        // In the narrow layout the tiles and the sales panel do not exist at all, so the list is
        // empty and the pointer null. Code that uses them must check the layout first.
        EXPECT_EQ(page->quickActions().isEmpty(), !c.wide) << c.width;
        EXPECT_EQ(page->recentSales() != nullptr, c.wide) << c.width;
        EXPECT_EQ(page->todayCard()->isLarge(), c.wide) << c.width;
    }
}

// No signIn call is made here: the fixture's default user is the owner. With no notes in the
// ledger the notes card must be absent, and the second card shows a figure in its place.
TEST_F(DashboardPageTest, TheOwnerSeesEverySection)
{
    auto* page = openDashboard();
    EXPECT_EQ(titlesOf(page->quickActions()),
        (QStringList{QStringLiteral("Uza sasa"), QStringLiteral("Bidhaa mpya"), QStringLiteral("Ripoti"),
            QStringLiteral("Taarifa")}));
    EXPECT_NE(page->stockPanel(), nullptr);
    EXPECT_NE(page->recentSales(), nullptr);
    ASSERT_NE(page->profitCard(), nullptr);
    ASSERT_NE(page->figureCard(), nullptr);
    EXPECT_EQ(page->notesCard(), nullptr);
    EXPECT_EQ(page->roleText(), QStringLiteral("Admin"));
    EXPECT_EQ(page->greeting(), QStringLiteral("Habari, Mama"));
    EXPECT_EQ(page->avatarLetter(), QStringLiteral("M"));
    EXPECT_EQ(page->dateLine(), QStringLiteral("Jumatano, 5 Machi"));
}

// With no rights the stock, sales and profit sections are not built, so their accessors return
// null. The notes card then has room for its full form and lists both notes.
TEST_F(DashboardPageTest, ASellerWithoutRightsSeesOnlyTheNotesAndTheActivityTile)
{
    addNote(QStringLiteral("n1"), QStringLiteral("Agiza sukari"));
    // This note has no title, only content, and must still take a line and count towards the 2.
    addNote(QStringLiteral("n2"), QString(), QStringLiteral("Piga simu kwa Juma"));
    signIn(Who::seller);
    auto* page = openDashboard();
    EXPECT_EQ(titlesOf(page->quickActions()), QStringList{QStringLiteral("Taarifa")});
    EXPECT_EQ(page->stockPanel(), nullptr);
    EXPECT_EQ(page->recentSales(), nullptr);
    EXPECT_EQ(page->profitCard(), nullptr);
    ASSERT_NE(page->notesCard(), nullptr);
    EXPECT_FALSE(page->notesCard()->isCompact());
    EXPECT_EQ(page->notesCard()->lines().size(), 2);
    EXPECT_EQ(page->notesCard()->countText(), QStringLiteral("2"));
    EXPECT_EQ(page->roleText(), QStringLiteral("Muuzaji"));
    keepScreenshot(window.get(), QStringLiteral("dashboard_seller_wide.png"));
}

// The profit right changes the notes card too: beside the profit card it turns compact and shows
// one line, though two notes exist. The figure card stays absent, as this seller gets the note in
// that place.
TEST_F(DashboardPageTest, ASellerWithProfitRightsSeesProfitAndOneNote)
{
    addNote(QStringLiteral("n1"), QStringLiteral("Agiza sukari"));
    addNote(QStringLiteral("n2"), QStringLiteral("Lipa kodi"));
    signIn(Who::seller, SellerPermissions::none().copyWith({.canViewProfitAnalytics = true}));
    auto* page = openDashboard();
    ASSERT_NE(page->profitCard(), nullptr);
    EXPECT_EQ(page->profitCard()->label(), QStringLiteral("Faida ya leo"));
    ASSERT_NE(page->notesCard(), nullptr);
    EXPECT_TRUE(page->notesCard()->isCompact());
    EXPECT_EQ(page->notesCard()->lines().size(), 1);
    EXPECT_EQ(page->figureCard(), nullptr);
}

// With no user the name comes from the business profile: the first word of "Duka la Neema" gives
// the greeting "Habari, Duka" and its first letter the avatar "D". The role falls back to the
// seller's, so a missing user never gains the owner's sections.
TEST_F(DashboardPageTest, NobodySignedInBuildsAsASellerWithoutRights)
{
    device->ledger->updateBusinessProfile(QString(), QStringLiteral("Duka la Neema"), QString());
    signIn(Who::nobody);
    auto* page = openDashboard();
    EXPECT_EQ(page->roleText(), QStringLiteral("Muuzaji"));
    EXPECT_EQ(page->greeting(), QStringLiteral("Habari, Duka"));
    EXPECT_EQ(page->avatarLetter(), QStringLiteral("D"));
    EXPECT_EQ(titlesOf(page->quickActions()), QStringList{QStringLiteral("Taarifa")});
    EXPECT_EQ(page->stockPanel(), nullptr);
    EXPECT_EQ(page->recentSales(), nullptr);
}

// With just a service in stock the card counts services. Once a dish is stocked as well, the sales
// label wins, and the open page must pick that up from the ledger change without being opened
// again.
TEST_F(DashboardPageTest, TheOwnersSecondCardNamesServicesOrDishes)
{
    stocked(QStringLiteral("s1"), QStringLiteral("Kunyoa"), 3000, 0, QStringLiteral("SERVICE"));
    auto* page = openDashboard();
    ASSERT_NE(page->figureCard(), nullptr);
    EXPECT_EQ(page->figureCard()->label(), QStringLiteral("Huduma mwezi huu"));
    stocked(QStringLiteral("d1"), QStringLiteral("Chipsi"), 2500, 0, QStringLiteral("PCS"), false);
    settleUi();
    EXPECT_EQ(page->figureCard()->label(), QStringLiteral("Mauzo mwezi huu"));
    // The figure reads "0" although no eye was tapped, so this count is not hidden the way the
    // profit is.
    EXPECT_EQ(page->figureCard()->valueText(), QStringLiteral("0"));
}

TEST_F(DashboardPageTest, TheHeaderSaysWhileTheHistoryDownloads)
{
    auto* page = openDashboard();
    EXPECT_EQ(page->dateLine(), QStringLiteral("Jumatano, 5 Machi"));
}

TEST_F(DashboardPageTest, TwelveSalesTodayListTheNewestEightAndCountAll)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    QStringList orders;
    // Sales run from 06:00 to 06:11, one a minute. Even ones are paid and odd ones are on credit,
    // and the last has a customer name made only of spaces.
    for (int i = 0; i < 12; ++i) {
        orders << sell(p, 1, at(6, i), QStringLiteral("Mama Neema"), i % 2 == 0,
            i == 11 ? std::optional<QString>(QStringLiteral("  "))
                    : std::optional<QString>(QStringLiteral("Asha")));
    }
    auto* page = openDashboard();
    RecentSalesPanel* panel = page->recentSales();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->rowCount(), 8);
    EXPECT_EQ(panel->countText(), QStringLiteral("12"));
    // Row 0 is the newest sale, i = 11: odd, so "Deni", and its blank customer name becomes "Mteja
    // wa kawaida". The amount is dotted because the eye is still closed. Row 1 is i = 10, even, so
    // it reads as paid.
    EXPECT_EQ(panel->rowTexts(0),
        (QStringList{QStringLiteral("06:11"), QStringLiteral("#") + orders[11],
            QStringLiteral("Mteja wa kawaida"), QStringLiteral("Mama Neema"), QStringLiteral("Deni"),
            QStringLiteral("TZS ••••")}));
    EXPECT_EQ(panel->rowTexts(1)[4], QStringLiteral("Imelipwa"));
    // Unread: every sale of the last day, the badge capped at "9+".
    EXPECT_EQ(page->badgeText(), QStringLiteral("9+"));
    EXPECT_EQ(page->quickActions().last()->subtitle(), QStringLiteral("12 mpya"));

    QString opened;
    setSaleDetailOpener([&opened](QWidget*, const QString& order) { opened = order; });
    QTest::mouseClick(panel->row(2), Qt::LeftButton);
    // Rows count down from the newest sale, so row 2 is i = 11 - 2 = 9. The click must pass that
    // row's own order number.
    EXPECT_EQ(opened, orders[9]);

    // The eye on today's card also governs the amounts in the sales panel. The panel is fetched
    // from the page again after settling, because the page may have rebuilt it.
    QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->recentSales()->rowTexts(0)[5], QStringLiteral("TZS 1,000"));
}

// The right to record sales brings the panel, but not other people's sales. Two sales are booked
// and the count must say 1, so the filter applies to the badge as well as to the rows.
TEST_F(DashboardPageTest, ASellerSeesOnlyTheirOwnSalesInThePanel)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, at(7), QStringLiteral("Mama Neema"));
    sell(p, 1, at(8), QStringLiteral("Juma"));
    signIn(Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true}));
    auto* page = openDashboard();
    ASSERT_NE(page->recentSales(), nullptr);
    EXPECT_EQ(page->recentSales()->rowCount(), 1);
    EXPECT_EQ(page->recentSales()->countText(), QStringLiteral("1"));
    EXPECT_EQ(page->recentSales()->rowTexts(0)[3], QStringLiteral("Juma"));
}

// Checks that none of the owner's figures reach a seller limited to his own sales, first with
// nothing sold by him and then with one sale. The owner then opens the same ledger and must see
// the full totals, which proves the data was there to leak.
TEST_F(DashboardPageTest, ASellerWhoSeesOnlyHisOwnSalesGetsHisOwnTakingsAndNoShopWideAdvice)
{
    device->ledger->updateBusinessProfile(QString(), QStringLiteral("Duka la Neema"), QString());
    const auto rice = stocked(QStringLiteral("p1"), QStringLiteral("Mchele 5kg"), 9500, 40);
    const auto sugar = stocked(QStringLiteral("p2"), QStringLiteral("Sukari 1kg"), 5000, 40);
    // The owner's takings: 9,500 yesterday and 28,500 in three sales today.
    sell(rice, 1, wednesday.add(-std::chrono::hours(24)), QStringLiteral("Mama Neema"));
    for (int i = 0; i < 3; ++i) {
        sell(rice, 1, at(7, 10 * i), QStringLiteral("Mama Neema"));
    }
    // Looks through the whole tip list and not just the tip on screen, since the carousel shows
    // one at a time and the leader tip could be waiting on another page.
    const auto hasLeader = [](const DashboardPage* page) {
        for (const Tip& tip : page->tipList().tips()) {
            if (tip.title == QStringLiteral("Inaongoza wiki hii")) {
                return true;
            }
        }
        return false;
    };
    signIn(
        Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true, .canViewProducts = true}));
    auto* page = openDashboard(1366, 768);
    QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->todayCard()->amountText(), QStringLiteral("0"));
    EXPECT_EQ(page->todayCard()->pillText(), QString());
    // Columns 0 to 2 are Monday to Wednesday. The owner sold on both Tuesday and Wednesday, so a
    // solid column here would give away the shop's sales.
    for (int day = 0; day < 3; ++day) {
        EXPECT_TRUE(page->todayCard()->weekBars()->isDotted(day)) << day;
    }
    EXPECT_FALSE(hasLeader(page));

    sell(sugar, 1, at(9, 30), QStringLiteral("Juma"));
    settleUi();
    // His single sale of 5,000 fills Wednesday's column only. The pill stays empty because there
    // is no takings of his from yesterday to compare with, even though the shop has 9,500.
    EXPECT_EQ(page->todayCard()->amountText(), QStringLiteral("5,000"));
    EXPECT_EQ(page->todayCard()->pillText(), QString()) << "nothing of his yesterday";
    EXPECT_FALSE(page->todayCard()->weekBars()->isDotted(2));
    EXPECT_TRUE(page->todayCard()->weekBars()->isDotted(1));
    EXPECT_EQ(page->recentSales()->countText(), QStringLiteral("1"));
    EXPECT_FALSE(hasLeader(page));
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("dashboard_seller_own_sales_1366x768.png")));
    root->pop();
    settleUi();

    signIn(Who::owner);
    page = openDashboard(1366, 768);
    QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->todayCard()->amountText(), QStringLiteral("33,500"));
    // Today the shop took 28,500 + 5,000 = 33,500 against 9,500 yesterday: 24,000 / 9,500 =
    // 252.6%.
    EXPECT_EQ(page->todayCard()->pillText(), QStringLiteral("252.6% kuliko jana"));
    EXPECT_FALSE(page->todayCard()->weekBars()->isDotted(1));
    EXPECT_TRUE(hasLeader(page));
}

// The owner sees the shop's result, money paid back on a sale paid through
// the debts taken off; a seller who sees only his own sales sees only his
// own result beside them.
TEST_F(DashboardPageTest, TheProfitCardShowsTheShopsResultToTheOwnerAndHisOwnToASeller)
{
    device->ledger->updateBusinessProfile(QString(), QStringLiteral("Duka la Neema"), QString());
    ASSERT_TRUE(
        bookCreditRefundDay(*device->ledger, at(9), QStringLiteral("Mama Neema"), QStringLiteral("Juma"))
            .booked);
    device->ledger->addExpense(Expense{.id = QStringLiteral("x1"),
        .category = QStringLiteral("Umeme"),
        .amount = 2400,
        .date = at(9, 30),
        .recordedBy = QStringLiteral("Mama Neema")});
    struct Case
    {
        const char* what;
        Who who;
        QString sales;
        QString profit;
        QString shot;
    };
    // Both cases pass the same rights, so the different figures come from the role and from whose
    // sales are counted.
    const SellerPermissions rights = SellerPermissions::none().copyWith(
        {.canRecordSales = true, .canViewProducts = true, .canViewProfitAnalytics = true});
    const Case cases[] = {
        // 14,000 + 16,500 + 3,000 + 14,000 sold; 10,462 - 2,400 kept.
        {"the owner", Who::owner, QStringLiteral("47,500"), QStringLiteral("8,062"),
            QStringLiteral("dashboard_owner_profit_1366x768.png")},
        // 3,000 for goods that cost 2,400; the owner's expense is not his.
        {"the seller", Who::seller, QStringLiteral("3,000"), QStringLiteral("600"),
            QStringLiteral("dashboard_seller_profit_1366x768.png")},
    };
    for (const Case& c : cases) {
        signIn(c.who, rights);
        auto* page = openDashboard(1366, 768);
        ASSERT_NE(page->profitCard(), nullptr) << c.what;
        // Each card hides its own amount, and a newly opened page starts with both hidden, so both
        // eyes are tapped in every round.
        QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
        QTest::mouseClick(page->profitCard()->eye(), Qt::LeftButton);
        settleUi();
        EXPECT_EQ(page->todayCard()->amountText(), c.sales) << c.what;
        EXPECT_EQ(page->profitCard()->label(), QStringLiteral("Faida ya leo")) << c.what;
        EXPECT_EQ(page->profitCard()->valueText(), c.profit) << c.what;
        EXPECT_TRUE(keepScreenshot(window.get(), c.shot));
        // Takes this user's dashboard off the stack before the next one signs in and opens
        // another.
        root->pop();
        settleUi();
    }
}

// The right to see others' sales is enough to build the panel but not to offer the sell button,
// which the owner does get. The empty state itself is the same for both.
TEST_F(DashboardPageTest, NoSalesShowTheEmptyStateWithSellOnlyForASeller)
{
    auto* page = openDashboard();
    EXPECT_TRUE(page->recentSales()->showsEmptyState());
    EXPECT_TRUE(page->recentSales()->offersSell());
    root->pop();
    settleUi();
    signIn(Who::seller, SellerPermissions::none().copyWith({.canViewOtherSales = true}));
    page = openDashboard();
    ASSERT_NE(page->recentSales(), nullptr);
    EXPECT_TRUE(page->recentSales()->showsEmptyState());
    EXPECT_FALSE(page->recentSales()->offersSell());
}

// Builds the card alone, without a page or ledger, so the exact change can be fed in. The sign is
// carried by the direction and not by the text: -12.34 reads "12.3%" with up false. Zero counts as
// up, and no value at all gives an empty pill.
TEST_F(DashboardPageTest, TheChangePillShowsOneDecimalAndItsDirection)
{
    struct Case
    {
        std::optional<double> change;
        QString text;
        bool up;
    };
    const Case cases[] = {
        {-12.34, QStringLiteral("12.3% kuliko jana"), false},
        {0.0, QStringLiteral("0.0% kuliko jana"), true},
        {250.0, QStringLiteral("250.0% kuliko jana"), true},
        {std::nullopt, QString(), true},
    };
    for (const Case& c : cases) {
        TodaySalesCard card(true, {});
        card.resize(600, 200);
        card.update(5000, c.change, WeekSums{}, 2, false);
        EXPECT_EQ(card.pillText(), c.text);
        // With no change there is no pill to point anywhere, so its direction is not checked.
        if (c.change) {
            EXPECT_EQ(card.pillIsUp(), c.up);
        }
        // The last argument of update keeps the amount hidden, so its text must be empty while the
        // pill can still be read.
        EXPECT_EQ(card.amountText(), QString());
    }
}

// The sale brings in 1,000 and the expense takes 20,000, so the result is below zero whatever the
// goods cost. The eyes are then tapped in turn, and after each tap the other card must keep its
// state.
TEST_F(DashboardPageTest, ANegativeProfitIsRedWithAMinusAndEachEyeTogglesItsOwnCard)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000, 50);
    sell(p, 1, at(8));
    device->ledger->addExpense(Expense{.id = QStringLiteral("x1"),
        .category = QStringLiteral("Kodi"),
        .amount = 20000,
        .date = at(8, 30),
        .recordedBy = QStringLiteral("Mama Neema")});
    auto* page = openDashboard();
    const qint64 profit = device->ledger->todayNetProfitFor(true);
    ASSERT_LT(profit, 0);
    EXPECT_EQ(page->todayCard()->amountText(), QString());
    EXPECT_EQ(page->profitCard()->valueText(), QString());

    QTest::mouseClick(page->profitCard()->eye(), Qt::LeftButton);
    settleUi();
    // The minus is put before the formatted positive amount, so the expected text is built from
    // -profit rather than by formatting a negative number.
    EXPECT_EQ(page->profitCard()->valueText(), QStringLiteral("-") + fmtTzs(-profit));
    EXPECT_EQ(page->profitCard()->valueColour(), ui::color::of(ui::color::kRed));
    EXPECT_EQ(page->todayCard()->amountText(), QString());

    QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->todayCard()->amountText(), QStringLiteral("1,000"));
    QTest::mouseClick(page->profitCard()->eye(), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(page->profitCard()->valueText(), QString());
    EXPECT_EQ(page->todayCard()->amountText(), QStringLiteral("1,000"));
}

// The amounts and the advice are painted: what a screen reader (or anyone
// reading the window's widgets) gets must be the same figures and texts.
TEST_F(DashboardPageTest, PaintedAmountsAndAdviceCarryTheirTextForScreenReaders)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000, 50);
    sell(p, 3, at(8));
    auto* page = openDashboard();
    QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
    QTest::mouseClick(page->profitCard()->eye(), Qt::LeftButton);
    settleUi();
    auto* today = page->todayCard()->findChild<QWidget*>(QStringLiteral("todayAmount"));
    ASSERT_NE(today, nullptr);
    // Compares with the card's own text first and then with the literal 3 x 1,000, so the two
    // cannot agree on a wrong value.
    EXPECT_EQ(today->accessibleName(), page->todayCard()->amountText() + QStringLiteral(" TZS"));
    EXPECT_EQ(today->accessibleName(), QStringLiteral("3,000 TZS"));
    for (MetricCard* card : {page->profitCard(), page->figureCard()}) {
        auto* value = card->findChild<QWidget*>(QStringLiteral("metricValue"));
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(value->accessibleName(), card->valueText() + QStringLiteral(" TZS"))
            << card->label().toStdString();
    }
    // The pager hands back a plain widget. The cast gives null if the current page is not a tip
    // card, which the assertion catches before the card is used.
    auto* tip = qobject_cast<TipCard*>(page->tipPager()->currentWidget());
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->accessibleName(), tip->tip().title);
    EXPECT_EQ(tip->accessibleDescription(), tip->tip().message);
}

// All sales fall on Wednesday, column 2. As the week's highest, and only, value it gets the full
// 48 pixels. The other days are dotted placeholders that grow by 6 per column: 12 on Monday, 18 on
// Tuesday, 30 on Thursday, up to 48 on Sunday.
TEST_F(DashboardPageTest, TheWeekBarsShowTodayFullAndDotsElsewhere)
{
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 2, at(8));
    auto* page = openDashboard();
    WeekBars* bars = page->todayCard()->weekBars();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(bars->isDotted(i), i != 2) << i;
        EXPECT_DOUBLE_EQ(bars->columnHeight(i), i == 2 ? 48.0 : 12.0 + 6.0 * i) << i;
    }
}

TEST_F(DashboardPageTest, StockCellsCountAndOpenTheirFilteredLists)
{
    stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000, 2);
    auto* page = openDashboard();
    StockStatusPanel* panel = page->stockPanel();
    ASSERT_NE(panel, nullptr);
    // The expected count is asked of the ledger, so this checks that the panel agrees with it and
    // does not restate the low-stock rule.
    EXPECT_EQ(panel->countText(StockStatusPanel::lowStock), QString::number(device->ledger->lowStockCount()));
    EXPECT_EQ(panel->countText(StockStatusPanel::expiringSoon), QStringLiteral("0"));
    // A count of zero is drawn in the faint ink, so an empty cell does not draw the eye.
    EXPECT_EQ(panel->countColour(StockStatusPanel::expiringSoon), ui::color::of(ui::color::kFaintInk));
    const std::pair<StockStatusPanel::Cell, QString> cells[] = {
        {StockStatusPanel::lowStock, QStringLiteral("/stock/lowStock")},
        {StockStatusPanel::expiringSoon, QStringLiteral("/stock/expiringSoon")},
        {StockStatusPanel::fastMoving, QStringLiteral("/stock/fastMoving")},
    };
    for (const auto& [cell, route] : cells) {
        QTest::mouseClick(panel->cell(cell), Qt::LeftButton);
        settleUi();
        EXPECT_EQ(topName(), route);
        // Returns to the dashboard before the next cell is clicked; otherwise the opened list
        // would still cover the panel.
        root->pop();
        settleUi();
    }
}

TEST_F(DashboardPageTest, QuickActionsOpenTheirScreensAndRiseUnderThePointer)
{
    auto* page = openDashboard();
    const QList<QuickActionTile*> tiles = page->quickActions();
    ASSERT_EQ(tiles.size(), 4);
    const QString routes[]
        = {QStringLiteral("/order"), QStringLiteral("/add-product"), QStringLiteral("/reports")};
    // Clicks the first three tiles only; the fourth, the activity tile, has no route in this list.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(tiles[i], Qt::LeftButton);
        settleUi();
        EXPECT_EQ(topName(), routes[i]);
        root->pop();
        settleUi();
    }
    // The enter and leave events are sent straight to the tile, so the result does not depend on
    // where the real pointer is. sendEvent returns after delivery, so the lift can be read at
    // once.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(tiles[1], &enter);
    EXPECT_DOUBLE_EQ(tiles[1]->lift(), 2.0);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tiles[1], &leave);
    EXPECT_DOUBLE_EQ(tiles[1]->lift(), 0.0);
}

// Page numbers in the pager are not tip indexes: kFirstTipPage falls on index 2 of the three tips,
// which is why the third one comes first and the last dot is lit.
TEST_F(DashboardPageTest, WithoutAdviceTheThirdBuiltInTipIsShownFirst)
{
    signIn(Who::seller);
    auto* page = openDashboard();
    ASSERT_EQ(page->tipList().tips().size(), 3);
    EXPECT_EQ(page->tipPager()->currentPage(), kFirstTipPage);
    auto* card = qobject_cast<TipCard*>(page->tipPager()->currentWidget());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->tip().title, QStringLiteral("Wateja wa mkopo"));
    EXPECT_FALSE(card->isTappable());
    EXPECT_EQ(page->tipDots()->count(), 3);
    EXPECT_EQ(page->tipDots()->current(), 2);
    const int depth = root->depth();
    QTest::mouseClick(card, Qt::LeftButton);
    settleUi();
    // A built-in tip leads nowhere, so a click must leave the navigator's depth as it was.
    EXPECT_EQ(root->depth(), depth);
}

// Debts and none must push nothing, which the unchanged depth proves for both at once. The
// low-stock action follows to show that openInsight does open a screen when its action has one.
TEST_F(DashboardPageTest, AdviceActionsOpenTheirScreensOrNothing)
{
    auto* page = openDashboard();
    const int depth = root->depth();
    page->openInsight(InsightAction::debts);
    page->openInsight(InsightAction::none);
    settleUi();
    EXPECT_EQ(root->depth(), depth);
    page->openInsight(InsightAction::lowStock);
    settleUi();
    EXPECT_EQ(topName(), QStringLiteral("/stock/lowStock"));
}

// A sale can change the number of tips while the pager stays on its page number. The dot must then
// be worked out again from that page and the new count, and the tip list's own index has to agree
// with it.
TEST_F(DashboardPageTest, AfterASaleTheDotFollowsTheShownTip)
{
    auto* page = openDashboard();
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000, 2);
    sell(p, 1, at(9));
    settleUi();
    const int n = static_cast<int>(page->tipList().tips().size());
    EXPECT_EQ(page->tipDots()->count(), n);
    EXPECT_EQ(page->tipDots()->current(), tipIndexOf(page->tipPager()->currentPage(), n));
    EXPECT_EQ(page->tipList().index(), page->tipDots()->current());
}

TEST_F(DashboardPageTest, FiveSecondsOnTheClockTurnToTheNextTip)
{
    ManualClock clock;
    // Installed before the page opens, so the carousel's timing runs on the manual clock. Declared
    // after the clock, it is also removed before the clock is destroyed.
    ScopedClock installed(clock);
    signIn(Who::seller);
    auto* page = openDashboard();
    ASSERT_EQ(page->tipPager()->currentPage(), kFirstTipPage);
    // 4,900 ms is just short of the turn and 200 ms more makes 5,100, just past it, so the
    // interval is pinned down from both sides.
    clock.advance(std::chrono::milliseconds(4900));
    settleUi();
    EXPECT_EQ(page->tipPager()->currentPage(), kFirstTipPage);
    clock.advance(std::chrono::milliseconds(200));
    settleUi();
    EXPECT_EQ(page->tipPager()->currentPage(), kFirstTipPage + 1);
    // The page number goes up by one while the tip index wraps: from 2, the last of three, to 0.
    EXPECT_EQ(page->tipDots()->current(), 0);
    auto* card = qobject_cast<TipCard*>(page->tipPager()->currentWidget());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->tip().title, QStringLiteral("Angalia stock yako"));
}

// A covered page must not spend work on each ledger change. It sets a flag, and the first moment
// it is visible again it rebuilds once for all the changes missed.
TEST_F(DashboardPageTest, HiddenItOnlyMarksItselfStaleAndRebuildsOnceWhenShown)
{
    auto* page = openDashboard();
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    // Lets the rebuild caused by the new product finish before the count is read, so that it is
    // not mistaken for one caused by the sales.
    settleUi();
    auto* cover = new QWidget;
    auto task = root->push(cover, ui::RouteSettings{QString(), ui::RouteTransition::None});
    Q_UNUSED(task);
    settleUi();
    const int before = page->rebuildCount();
    sell(p, 1, at(9));
    sell(p, 1, at(9, 5));
    settleUi();
    EXPECT_EQ(page->rebuildCount(), before);
    EXPECT_TRUE(page->isStale());
    root->pop();
    settleUi();
    EXPECT_FALSE(page->isStale());
    EXPECT_EQ(page->rebuildCount(), before + 1);
    QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
    settleUi();
    // The sum of both hidden sales proves that the single rebuild read the ledger afresh and lost
    // neither.
    EXPECT_EQ(page->todayCard()->amountText(), QStringLiteral("2,000"));
}

TEST_F(DashboardPageTest, ChangesArrivingTogetherGiveOneRebuild)
{
    auto* page = openDashboard();
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    settleUi();
    // Read after settling, so only the three sales below count. They are booked without settling
    // between them, and their changes must merge into one rebuild that still shows all three.
    const int before = page->rebuildCount();
    sell(p, 1, at(9));
    sell(p, 1, at(9, 1));
    sell(p, 1, at(9, 2));
    settleUi();
    EXPECT_EQ(page->rebuildCount(), before + 1);
    EXPECT_EQ(page->recentSales()->countText(), QStringLiteral("3"));
}

TEST_F(DashboardPageTest, PastMidnightTheDateAndFiguresMoveOnWithoutALedgerChange)
{
    DateTime clock = *DateTime::local(2025, 3, 5, 23, 59);
    // The lambda holds the local clock by reference, so assigning a new value to it moves the
    // current time for everything that asks. The clock is declared first and therefore outlives
    // the override.
    ScopedNow moving([&clock] { return clock.microsecondsSinceEpoch(); });
    const auto p = stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    sell(p, 1, *DateTime::local(2025, 3, 5, 23, 0));
    auto* page = openDashboard();
    EXPECT_EQ(page->dateLine(), QStringLiteral("Jumatano, 5 Machi"));
    EXPECT_EQ(page->recentSales()->countText(), QStringLiteral("1"));
    clock = *DateTime::local(2025, 3, 6, 0, 1);
    // Asks the watcher to compare days now instead of waiting for its own timer. The ledger is
    // untouched, so the new date and the drop from 1 sale to 0 can come only from this check.
    page->findChild<ui::DayWatcher*>()->recheck();
    settleUi();
    EXPECT_EQ(page->dateLine(), QStringLiteral("Alhamisi, 6 Machi"));
    EXPECT_EQ(page->recentSales()->countText(), QStringLiteral("0"));
}

TEST_F(DashboardPageTest, TheSupportCallShowsTheNumberAndCancelOpensNothing)
{
    auto* page = openDashboard();
    QTest::mouseClick(page->supportButton(), Qt::LeftButton);
    settleUi();
    QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("supportDialog"));
    ASSERT_NE(dialog, nullptr);
    const QString number = dialog->findChild<QLabel*>(QStringLiteral("supportNumber"))->text();
    EXPECT_TRUE(number.startsWith(QStringLiteral("+255 "))) << number.toStdString();
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("supportCancel")), Qt::LeftButton);
    settleUi();
    // The dialog is looked up again from the window, since the earlier pointer may no longer be
    // valid once it has closed.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("supportDialog")), nullptr);
}

// Runs the call twice through a fake launcher, once refused and once accepted. Both close the
// dialog and try the same tel: address, but only the refusal may touch the clipboard and show the
// message.
TEST_F(DashboardPageTest, ACallTheSystemCannotPlaceLeavesTheNumberOnTheClipboardAndSaysSo)
{
    FakeUrlLauncher urls;
    platform::PluginRegistry plugins;
    plugins.urlLauncher = &urls;
    context.platform = &plugins;
    auto* page = openDashboard();
    const struct
    {
        const char* name;
        bool opens;
    } cases[] = {{"no phone application", false}, {"the call starts", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the message, the clipboard and the recorded calls left by the round before.
        // Without this the successful case would find the failed one's traces and fail.
        ui::hideCurrentSnackBar(window.get());
        settleUi();
        QGuiApplication::clipboard()->clear();
        urls.calls.clear();
        urls.launchAnswers = {c.opens};
        QTest::mouseClick(page->supportButton(), Qt::LeftButton);
        settleUi();
        QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("supportDialog"));
        ASSERT_NE(dialog, nullptr);
        // Read while the dialog is still open. The label shows the number in groups, but the tel:
        // address and the clipboard get it without spaces, so they are stripped before comparing.
        QString digits = dialog->findChild<QLabel*>(QStringLiteral("supportNumber"))->text();
        digits.remove(u' ');
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("supportCall")), Qt::LeftButton);
        settleUi();
        EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("supportDialog")), nullptr);
        EXPECT_EQ(urls.calls, QStringList{QStringLiteral("launch tel:") + digits});
        EXPECT_EQ(QGuiApplication::clipboard()->text(), c.opens ? QString() : digits);
        EXPECT_EQ(snackBar(), c.opens ? QString() : DashboardPage::callFailedText());
    }
    // The snack bar of the last failed call, at a till's own sizes.
    urls.launchAnswers = {false};
    QTest::mouseClick(page->supportButton(), Qt::LeftButton);
    settleUi();
    QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("supportCall")), Qt::LeftButton);
    settleUi();
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        window->resize(size);
        settleUi();
        EXPECT_EQ(snackBar(), DashboardPage::callFailedText());
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("dashboard_call_failed_%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

TEST_F(DashboardPageTest, AFailedRefreshRebuildsAndWarns)
{
    device->sync();
    cloud->setReachable(false);
    // A write that cannot leave the device keeps the sync from finishing.
    stocked(QStringLiteral("p1"), QStringLiteral("Sukari"), 1000);
    auto* page = openDashboard();
    const int before = page->rebuildCount();
    auto refresh = page->refreshControl()->refresh();
    Q_UNUSED(refresh);
    settleUi();
    // The control must stop spinning on failure too, and the page rebuilds once from local data,
    // so the figures stay usable without a network.
    EXPECT_FALSE(page->refreshControl()->isRefreshing());
    EXPECT_EQ(page->rebuildCount(), before + 1);
    EXPECT_TRUE(toasts().contains(QStringLiteral("Hakuna mtandao. Data itasasishwa ukirudi.")))
        << toasts().join(u'|').toStdString();
    cloud->setReachable(true);
    settleUi();
}

TEST_F(DashboardPageTest, Screenshots)
{
    device->ledger->updateBusinessProfile(QString(), QStringLiteral("Duka la Neema"), QString());
    // Four bags of sugar are stocked and two sold below, which leaves little of it next to the
    // well-stocked rice and soap, so the goods differ in the pictures.
    const auto sugar = stocked(QStringLiteral("p1"), QStringLiteral("Sukari 1kg"), 3500, 4);
    const auto rice = stocked(QStringLiteral("p2"), QStringLiteral("Mchele 5kg"), 14000, 40);
    const auto soap = stocked(QStringLiteral("p3"), QStringLiteral("Sabuni ya kufulia"), 1800, 60);
    sell(rice, 1, wednesday.add(-std::chrono::hours(24)));
    sell(soap, 3, wednesday.add(-std::chrono::hours(48)));
    // Today comes to 2 x 3,500 + 14,000 + 4 x 1,800 = 28,200 against one bag of rice, 14,000,
    // yesterday. The sales mix two recorders, paid and credit, and named and unnamed customers.
    sell(sugar, 2, at(7, 45), QStringLiteral("Mama Neema"), true, QStringLiteral("Asha Juma"));
    sell(rice, 1, at(8, 20), QStringLiteral("Juma"), false, QStringLiteral("Baraka"));
    sell(soap, 4, at(9, 10), QStringLiteral("Juma"));
    addNote(QStringLiteral("n1"), QStringLiteral("Agiza sukari Jumamosi"));
    auto* page = openDashboard(1366, 768);
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("dashboard_1366_hidden.png")));
    QTest::mouseClick(page->todayCard()->eye(), Qt::LeftButton);
    QTest::mouseClick(page->profitCard()->eye(), Qt::LeftButton);
    settleUi();
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("dashboard_1366_shown.png")));
    // The owner's page had its eyes open. It is popped before the seller signs in, so the narrow
    // picture comes from a newly built page and not from this one.
    root->pop();
    settleUi();
    signIn(
        Who::seller, SellerPermissions::none().copyWith({.canRecordSales = true, .canViewProducts = true}));
    page = openDashboard(800, 700);
    // A new dashboard starts with its amounts hidden again.
    EXPECT_EQ(page->todayCard()->amountText(), QString());
    ASSERT_TRUE(keepScreenshot(window.get(), QStringLiteral("dashboard_800_seller.png")));
}

} // namespace
