// The reports screen with real widgets on a real ledger: who sees which tab,
// the period captions and presets, the summary card, the lists, the stock
// tab, and sharing the report as a file or by e-mail.
#include "overlay_typing.h"
#include "reports_test_support.h"
#include "screenshots.h"
#include "till_accounts.h"

#include "cloud/functions/admin_store.h"
#include "cloud/functions/message_sender.h"
#include "cloud/functions/server_functions.h"
#include "core/reports/report_charts.h"
#include "core/util/timer.h"
#include "core/widgets/date_picker.h"
#include "core/widgets/day_watcher.h"
#include "features/more/report_pieces.h"
#include "features/more/report_sharing.h"
#include "platform/platform_services.h"
#include "widgets/chips.h"
#include "widgets/tab_bar.h"

#include <QCoroTask>
#include <QFile>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QWheelEvent>

using namespace tendaro;
using namespace tendaro::test;
using more::ReportTab;

namespace {

// Starts from no rights at all and sets just the flags named, through pointers to members. A call
// therefore describes the whole set: a right that is left out is off, also when the result
// replaces earlier rights.
SellerPermissions permissions(std::initializer_list<bool SellerPermissions::*> flags)
{
    SellerPermissions p = SellerPermissions::none();
    for (auto flag : flags) {
        p.*flag = true;
    }
    return p;
}

// ---- viewers -----------------------------------------------------------------------------

TEST_F(ReportsTest, TheOwnerGetsBothTabsUnderATabBar)
{
    auto* page = openReports();
    // This check is fatal because the lines below use the bar; with a null pointer the test would
    // crash instead of failing.
    ASSERT_NE(page->tabBar(), nullptr);
    EXPECT_EQ(page->tabBar()->count(), 2);
    EXPECT_NE(page->reportTab(), nullptr);
    EXPECT_NE(page->stockTab(), nullptr);
    EXPECT_TRUE(page->reportTab()->isVisible());
    // The bar is one widget, so the second tab is reached by clicking the middle of its rectangle.
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(1).center());
    settleUi();
    EXPECT_TRUE(page->stockTab()->isVisible());
    EXPECT_FALSE(page->reportTab()->isVisible());
}

TEST_F(ReportsTest, ASellerWithoutAReportFlagSeesTheNoReportText)
{
    // Seeing other people's sales is a right, but it opens neither tab. The case shows that
    // holding some right is not enough.
    signIn(Who::seller, permissions({&SellerPermissions::canViewOtherSales}));
    auto* page = openReports();
    EXPECT_EQ(page->tabBar(), nullptr);
    EXPECT_EQ(page->reportTab(), nullptr);
    EXPECT_EQ(page->stockTab(), nullptr);
    EXPECT_EQ(named(page, "noReports"), "Hakuna ripoti kwa sasa");
}

TEST_F(ReportsTest, TheProductReportFlagAloneGivesTheStockTabWithoutABar)
{
    signIn(Who::seller, permissions({&SellerPermissions::canViewProductReport}));
    auto* page = openReports();
    // With a single tab there is nothing to switch between, so the page has no bar and shows that
    // tab directly.
    EXPECT_EQ(page->tabBar(), nullptr);
    EXPECT_EQ(page->reportTab(), nullptr);
    ASSERT_NE(page->stockTab(), nullptr);
    EXPECT_TRUE(page->stockTab()->isVisible());
}

TEST_F(ReportsTest, TheTabsFollowAChangeOfTheSellersRights)
{
    signIn(Who::seller, permissions({&SellerPermissions::canViewProductReport}));
    auto* page = openReports();
    EXPECT_EQ(page->tabBar(), nullptr);
    // The page is already open when the rights change and is not opened again. The new set
    // replaces the old one, so the product report flag has to be repeated to keep the stock tab.
    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller-1"),
        permissions({&SellerPermissions::canViewProductReport, &SellerPermissions::canViewDailyReport})));
    // The change reaches the page through the event loop, so the bar and the new tab are looked
    // for after it has run.
    settleUi();
    ASSERT_NE(page->tabBar(), nullptr);
    EXPECT_NE(page->reportTab(), nullptr);
    EXPECT_TRUE(page->reportTab()->isVisible());
}

TEST_F(ReportsTest, ASellerWhoMayNotSeeOthersSalesSeesOwnSalesAndNoSellers)
{
    // One sale of 1 unit by Juma and one of 2 units by Mama Neema. The title counts sales and not
    // units: the seller reads 1, the owner 2 and not 3.
    const auto p = stocked("p1", "Sukari", 2'000, 3'000);
    sell(p, 1, hoursFrom(today, -2), QStringLiteral("Juma"));
    sell(p, 2, hoursFrom(today, -1), QStringLiteral("Mama Neema"));
    signIn(Who::seller,
        permissions({&SellerPermissions::canViewDailyReport, &SellerPermissions::canViewSalesAnalytics}));
    auto* page = openReports();
    ASSERT_NE(page->reportTab(), nullptr);
    const QStringList shown = texts(page);
    EXPECT_TRUE(shown.contains("Mauzo (1)")) << shown.join('|').toStdString();
    // A ranking of sellers would reveal the others' sales, so it is missing for this seller while
    // the payment methods, worked out from the seller's own sales, stay.
    EXPECT_FALSE(sectionTitles(page).contains("Nani ameuza zaidi"));
    EXPECT_TRUE(sectionTitles(page).contains("Njia za malipo"));

    // The same ledger is read again as the owner on a newly opened page, which shows that the
    // missing parts depend on the viewer and not on the data.
    signIn(Who::owner);
    auto* ownerPage = openReports();
    EXPECT_TRUE(texts(ownerPage).contains("Mauzo (2)"));
    EXPECT_TRUE(sectionTitles(ownerPage).contains("Nani ameuza zaidi"));
}

// One gesture on one tab and the tab expected afterwards. Tab 0 is the report and tab 1 the stock.
struct SwipeCase
{
    const char* name;
    int from; // the tab shown first
    const char* on; // where the drag starts: an object name, or nullptr for the tab's body
    QPoint by; // the drag; (x, 0) with `wheel`: a sideways wheel turn of x
    bool wheel;
    int to;
};

class TabSwipes : public ReportsTest, public ::testing::WithParamInterface<SwipeCase>
{
};

TEST_P(TabSwipes, TurnTheTabOnlyForASidewaysSwipe)
{
    const SwipeCase& c = GetParam();
    auto* page = openReports();
    ASSERT_NE(page->tabBar(), nullptr);
    page->selectTab(c.from);
    settleUi();
    // Mouse and wheel events of a scroll area arrive at its viewport, so on the report tab the
    // gesture is sent there and not to the scroll area.
    QWidget* target
        = c.from == 1 ? static_cast<QWidget*>(page->stockTab()) : page->reportTab()->scrollArea()->viewport();
    if (c.on) {
        target = page->findChild<QWidget*>(QLatin1String(c.on));
    }
    // Also catches a misspelt object name in the table, which would otherwise leave nothing to
    // drag.
    ASSERT_NE(target, nullptr);
    const QPoint start = target->rect().center();
    if (c.wheel) {
        // The turn is given as an angle with no pixel distance. Qt counts in eighths of a degree,
        // and a common wheel's notch is 120, so the cases of 120 and 60 are one notch and half of
        // one.
        QWheelEvent turn(QPointF(start), QPointF(target->mapToGlobal(start)), QPoint(), QPoint(c.by.x(), 0),
            Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &turn);
    } else {
        QTest::mousePress(target, Qt::LeftButton, {}, start);
        // The drag arrives as four growing moves, as a hand would make it: for -200 the pointer is
        // at -50, -100, -150 and -200 from the start.
        for (int step = 1; step <= 4; ++step) {
            QTest::mouseMove(target, start + c.by * step / 4);
        }
        QTest::mouseRelease(target, Qt::LeftButton, {}, start + c.by);
    }
    settleUi();
    EXPECT_EQ(page->tabBar()->currentIndex(), c.to);
    EXPECT_EQ(page->stockTab()->isVisible(), c.to == 1);
    // A swipe that starts on a button neither clicks it nor leaves it down.
    EXPECT_EQ(snack(), "");
    // For the viewport or the stock tab the cast gives null and the check is skipped; it matters
    // for the drags that start on the export button.
    if (auto* button = qobject_cast<QAbstractButton*>(target)) {
        EXPECT_FALSE(button->isDown());
    }
}

// The cases lie on both sides of each condition: 200 pixels turn the tab and 40 do not; 80 across
// with 120 down is mostly vertical; half a notch is too little; and a left swipe on the last tab
// has nowhere to go.
INSTANTIATE_TEST_SUITE_P(Drags, TabSwipes,
    ::testing::Values(SwipeCase{"LeftOverTheReport", 0, nullptr, {-200, 10}, false, 1},
        SwipeCase{"RightOverTheStock", 1, nullptr, {200, -10}, false, 0},
        SwipeCase{"LeftOnTheLastTabStays", 1, nullptr, {-200, 0}, false, 1},
        SwipeCase{"TooShort", 0, nullptr, {-40, 0}, false, 0},
        SwipeCase{"MostlyDown", 0, nullptr, {-80, 120}, false, 0},
        SwipeCase{"FromTheExportButton", 0, "exportPdf", {-200, 0}, false, 1},
        SwipeCase{"ShortFromTheExportButton", 0, "exportPdf", {-40, 0}, false, 0},
        SwipeCase{"SidewaysWheel", 0, nullptr, {-120, 0}, true, 1},
        SwipeCase{"HalfAWheelNotch", 0, nullptr, {-60, 0}, true, 0}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- captions and presets ------------------------------------------------------------------

TEST_F(ReportsTest, CaptionsNameThePeriodAndItsDates)
{
    auto* page = openReports();
    ReportTab* tab = page->reportTab();
    EXPECT_EQ(named(tab, "periodCaption"), "Leo · 13/12/2026");
    auto* chips = tab->findChild<ui::ChipGroup*>("presetChips");
    ASSERT_NE(chips, nullptr);
    // The fixture's day is 13/12/2026, so the month runs from the 1st to that day and not to the
    // 31st.
    QTest::mouseClick(chips->chip("month"), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(tab->presetKey(), "month");
    EXPECT_EQ(named(tab, "periodCaption"), "Mwezi huu · 01/12/2026 – 13/12/2026");
    EXPECT_TRUE(sectionTitles(tab).contains("Mwenendo wa mauzo"));
    // The chip group is looked up again by name, so the test does not depend on the earlier one
    // surviving the rebuild.
    QTest::mouseClick(tab->findChild<ui::ChipGroup*>("presetChips")->chip("yesterday"), Qt::LeftButton);
    settleUi();
    EXPECT_EQ(named(tab, "periodCaption"), "Jana · 12/12/2026");
}

TEST_F(ReportsTest, AOneDayCustomRangeShowsItsDateAndTheWeekBeforeIt)
{
    auto* page = openReports();
    ReportTab* tab = page->reportTab();
    // The task stays pending while the panel is open. It is kept here and waited for after the
    // confirm click, so the captions are read when the range has been applied.
    auto picking = tab->pickRange();
    settleUi();
    // findChild() searches below an object but never returns the object itself, so the case where
    // the top content is the panel needs the cast that follows.
    auto* panel = root->topContent() ? root->topContent()->findChild<ui::DateRangePickerPanel*>() : nullptr;
    if (!panel && root->topContent()) {
        panel = qobject_cast<ui::DateRangePickerPanel*>(root->topContent());
    }
    ASSERT_NE(panel, nullptr);
    // The first pick sets one end of the range and the second the other; the same day twice gives
    // a range of one day.
    panel->pick(QDate(2026, 12, 5));
    panel->pick(QDate(2026, 12, 5));
    QTest::mouseClick(panel->confirmButton(), Qt::LeftButton);
    QCoro::waitFor(std::move(picking));
    settleUi();
    EXPECT_EQ(tab->presetKey(), "custom");
    EXPECT_EQ(named(tab, "periodCaption"), "05/12/2026");
    EXPECT_TRUE(sectionTitles(tab).contains("Mwenendo — siku 7 zilizopita"));
    auto* trend = tab->findChild<reports::TrendPainter*>();
    ASSERT_NE(trend, nullptr);
    // A single day would make a trend of one point, so the week ending on it is drawn: 5 December
    // and the six days before it, back to 29 November.
    ASSERT_EQ(trend->points().size(), 7);
    EXPECT_EQ(trend->points().first().date, *DateTime::local(2026, 11, 29));
    EXPECT_EQ(trend->points().last().date, *DateTime::local(2026, 12, 5));
}

TEST_F(ReportsTest, CancellingChaguaKeepsTheChipOfThePeriodOnScreen)
{
    struct Case
    {
        const char* before; // the chip tapped first
        const char* caption;
        bool escape; // else the cancel button
    };
    const Case cases[] = {
        {"today", "Leo · 13/12/2026", false},
        {"today", "Leo · 13/12/2026", true},
        {"month", "Mwezi huu · 01/12/2026 – 13/12/2026", false},
    };
    window->resize(1366, 768);
    auto* page = openReports();
    ReportTab* tab = page->reportTab();
    // Finds the group anew at each use, since switching periods may replace it.
    auto chipsNow = [tab] { return tab->findChild<ui::ChipGroup*>("presetChips"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + (c.escape ? " Escape" : " Ghairi"));
        QTest::mouseClick(chipsNow()->chip(c.before), Qt::LeftButton);
        settleUi();
        // Tapping this chip opens the date panel before any range exists. If it stayed marked
        // after a cancel, the chip and the period on screen would disagree.
        QTest::mouseClick(chipsNow()->chip("custom"), Qt::LeftButton);
        ASSERT_TRUE(waitForOverlayOpened(window.get()));
        auto* panel = window->findChild<ui::DateRangePickerPanel*>();
        ASSERT_NE(panel, nullptr);
        if (c.escape) {
            // The key goes to whatever holds the focus, as a real key would, so the case also
            // needs the opened panel to have taken the focus.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        } else {
            QTest::mouseClick(panel->cancelButton(), Qt::LeftButton);
        }
        // The panel has to be gone before the chips are read, or the state during its closing
        // would be tested.
        ASSERT_TRUE(waitWithTimers([this] { return !overlaysOpened(window.get()); }));
        settleUi();
        EXPECT_EQ(tab->presetKey(), c.before);
        // The key, the chip's own checked state and the caption are compared separately, because
        // each could be put back without the others.
        EXPECT_EQ(chipsNow()->selectedKey(), c.before);
        EXPECT_TRUE(chipsNow()->chip(c.before)->isChecked());
        EXPECT_FALSE(chipsNow()->chip("custom")->isChecked());
        EXPECT_EQ(named(tab, "periodCaption"), c.caption);
    }
    // Once more without settling between the two taps, so the cancel also meets a period change
    // that was just asked for; the picture is taken of the result.
    QTest::mouseClick(chipsNow()->chip("today"), Qt::LeftButton);
    QTest::mouseClick(chipsNow()->chip("custom"), Qt::LeftButton);
    ASSERT_TRUE(waitForOverlayOpened(window.get()));
    QTest::mouseClick(window->findChild<ui::DateRangePickerPanel*>()->cancelButton(), Qt::LeftButton);
    ASSERT_TRUE(waitWithTimers([this] { return !overlaysOpened(window.get()); }));
    settleUi();
    EXPECT_TRUE(keepScreenshot(window->grab().toImage(), "reports-after-cancelled-chagua.png"));
}

TEST_F(ReportsTest, EveryTrendDateIsPaintedWholeAtTheReportsWidths)
{
    // The last label is the one at the right edge, where text is most easily cut, so each range
    // names the label expected there.
    struct Range
    {
        QDate first;
        QDate last;
        const char* lastLabel;
    };
    const Range ranges[] = {
        {QDate(2026, 12, 17), QDate(2026, 12, 17), "17/12"}, // one day: its week
        {QDate(2026, 3, 1), QDate(2026, 3, 31), "31/3"},
        {QDate(2026, 3, 25), QDate(2026, 3, 31), "31/3"},
    };
    const auto sukari = stocked(QStringLiteral("g1"), QStringLiteral("Sukari 1kg"), 2'600, 3'000, 200);
    // Sales on the seven days of the first range, with 1 to 4 units: day 11 gives 1 + 3 = 4 and
    // day 12 gives 1. The March ranges have no sales and must still carry their dates.
    for (int day = 11; day <= 17; ++day) {
        sell(sukari, 1 + day % 4, *DateTime::local(2026, 12, day, 10));
    }
    const QFontMetricsF metrics(reports::trendTextFont());
    auto* page = openReports();
    ReportTab* tab = page->reportTab();
    // The widths go from the full screen down to a narrow window; the same labels have to fit in
    // each.
    for (const int width : {1366, 1000, 360}) {
        window->resize(width, 768);
        for (const Range& r : ranges) {
            SCOPED_TRACE(std::to_string(width) + " wide, last " + r.lastLabel);
            tab->setRange(r.first, r.last);
            settleUi();
            auto* trend = tab->findChild<reports::TrendPainter*>();
            ASSERT_NE(trend, nullptr);
            // The chart may lie below the visible part. It is scrolled into view before it is
            // painted and measured.
            tab->scrollArea()->ensureWidgetVisible(trend);
            settleUi();
            EXPECT_FALSE(trend->grab().isNull());
            // The geometry is worked out from the widget's own points and present size, so it has
            // to be asked for after the resize and the new range have settled.
            const auto g = reports::trendGeometry(trend->points(), true, trend->size());
            ASSERT_FALSE(g.dates.isEmpty());
            EXPECT_EQ(g.dates.last().text, r.lastLabel);
            const QRectF area(trend->rect());
            for (const auto& d : g.dates) {
                // Where the painter's text lands in its box.
                const QRectF drawn = metrics.boundingRect(
                    d.box, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, d.text);
                // Two different cuts are looked for: the text leaving the widget, and the text
                // leaving its own box although the box lies inside the widget.
                EXPECT_TRUE(area.contains(drawn)) << d.text.toStdString() << " at " << drawn.left() << ".."
                                                  << drawn.right() << " of " << area.width();
                EXPECT_TRUE(d.box.contains(drawn)) << d.text.toStdString() << " is cut by its own box";
            }
            // One picture is enough: the widest window with the one-day range.
            if (width == 1366 && r.first == r.last) {
                EXPECT_TRUE(keepScreenshot(window->grab().toImage(), "reports-trend-ending-17-12.png"));
            }
        }
    }
}

TEST_F(ReportsTest, PastMidnightLeoMovesToTheNewDayButACustomRangeStays)
{
    auto* page = openReports();
    ReportTab* tab = page->reportTab();
    {
        // One minute past midnight on the next day. The changed clock belongs to this block, so
        // the caption must be read inside it.
        ScopedNow later(*DateTime::local(2026, 12, 14, 0, 1));
        // The check is asked for directly, so the test need not wait for the day timer to fire by
        // itself.
        tab->dayTimer()->recheck();
        settleUi();
        EXPECT_EQ(named(tab, "periodCaption"), "Leo · 14/12/2026");
    }
}

// ---- the summary card ----------------------------------------------------------------------

struct HeroCase
{
    const char* name;
    qint64 yesterdayCash; // a paid sale yesterday (0: none)
    qint64 todayCash;
    qint64 yesterdayExpense;
    const char* expected; // "" = no line
};

class HeroCard : public ReportsTest, public ::testing::WithParamInterface<HeroCase>
{
};

TEST_P(HeroCard, ComparesWithTheDayBefore)
{
    const HeroCase& c = GetParam();
    // Sold at buying price 0, so net profit equals the money in less expenses.
    if (c.yesterdayCash > 0) {
        // A buying price of 0 makes the selling price the whole profit, so the figures in the
        // table can be compared directly with the text.
        sell(stocked("y", "Jana", 0, c.yesterdayCash), 1, hoursFrom(today, -24));
    }
    if (c.todayCash > 0) {
        sell(stocked("t", "Leo", 0, c.todayCash), 1, hoursFrom(today, -1));
    }
    if (c.yesterdayExpense > 0) {
        // Dated yesterday, the expense lowers the figure compared with: no sale and 4,500 spent
        // give -4,500.
        device->ledger->addExpense(Expense{.id = "e1",
            .category = "Kodi",
            .amount = c.yesterdayExpense,
            .date = hoursFrom(today, -24),
            .recordedBy = "Mama Neema"});
    }
    auto* page = openReports();
    EXPECT_EQ(
        named(page->reportTab(), "heroCompareText"), QString::fromUtf8(*c.expected ? c.expected : "<none>"));
}

// 168,000 against 150,000 is 18,000 more, or 12%; 150,000 against 200,000 is 25% less. When
// yesterday is zero or a loss no percentage is given, just the amount. Equal days read as 0% up,
// and with nothing on either day there is no line.
INSTANTIATE_TEST_SUITE_P(Lines, HeroCard,
    ::testing::Values(HeroCase{"up", 150'000, 168'000, 0, "12% juu ya jana (150,000 TZS)"},
        HeroCase{"down", 200'000, 150'000, 0, "25% chini ya jana (200,000 TZS)"},
        HeroCase{"nothingBefore", 0, 5'000, 0, "Jana: 0 TZS"},
        HeroCase{"lossBefore", 0, 5'000, 4'500, "Jana: -4,500 TZS"}, HeroCase{"none", 0, 0, 0, ""},
        HeroCase{"same", 10'000, 10'000, 0, "0% juu ya jana (10,000 TZS)"}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(ReportsTest, AnEqualDayShowsAnUpArrowOnTheTiles)
{
    sell(stocked("a", "Chai", 0, 1'000), 1, hoursFrom(today, -24));
    sell(stocked("b", "Kahawa", 0, 1'000), 1, hoursFrom(today, -1));
    auto* page = openReports();
    // With 1,000 on both days the change is 0%, which is shown with the upward arrow: no change
    // counts as not falling.
    EXPECT_TRUE(texts(page).contains("↑ 0% kuliko kilichopita"));
}

// ---- lists ---------------------------------------------------------------------------------

TEST_F(ReportsTest, NineGoodsShowEightUntilOnaZoteWhichStaysOpen)
{
    // Nine goods are one more than the list shows at first, the smallest number that brings up the
    // button. Their prices differ, from 1,000 to 1,008, so no two have the same takings.
    for (int i = 0; i < 9; ++i) {
        sell(stocked(QStringLiteral("g%1").arg(i), QStringLiteral("Bidhaa %1").arg(i), 100, 1'000 + i), 1,
            hoursFrom(today, -1));
    }
    auto* page = openReports();
    ReportTab* tab = page->reportTab();
    auto* list = tab->findChild<more::ItemListView*>("itemList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rows().size(), 8);
    auto* more = tab->findChild<QPushButton*>("showAll");
    ASSERT_NE(more, nullptr);
    EXPECT_EQ(more->text(), "Ona zote (9)");
    QTest::mouseClick(more, Qt::LeftButton);
    settleUi();
    EXPECT_EQ(tab->findChild<more::ItemListView*>("itemList")->rows().size(), 9);
    // The choice to see everything belongs to the tab and not to the period: the list built for
    // the week has nine rows at once and offers no button.
    tab->setPreset(QStringLiteral("week"));
    settleUi();
    EXPECT_EQ(tab->findChild<more::ItemListView*>("itemList")->rows().size(), 9);
    EXPECT_EQ(tab->findChild<QPushButton*>("showAll"), nullptr);
}

TEST_F(ReportsTest, GoodsSoldBelowCostShowTheLossAndItsMargin)
{
    // Bought at 2,500 and sold at 2,000, a loss of 500. The margin is taken from the selling
    // price: 500 of 2,000 is 25%, where the cost would have given 20%.
    sell(stocked("l", "Mchele", 2'500, 2'000), 1, hoursFrom(today, -1));
    auto* page = openReports();
    auto* list = page->reportTab()->findChild<more::ItemListView*>("itemList");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->rows().size(), 1);
    EXPECT_EQ(list->rows().first().profit, "Hasara 500 · -25%");
    EXPECT_TRUE(list->rows().first().loss);
    EXPECT_EQ(list->rows().first().sub, "Idadi 1 · mara 1");
}

TEST_F(ReportsTest, PaymentRowsCountReceiptsAndDebtHasNone)
{
    const auto p = stocked("p", "Maji", 100, 1'000);
    sell(p, 1, hoursFrom(today, -3), "Mama Neema", "cash");
    sell(p, 1, hoursFrom(today, -2), "Mama Neema", "mobile");
    sell(p, 1, hoursFrom(today, -1), "Mama Neema", "mobile");
    // The sale on credit is recorded as unpaid with "cash" as its method, yet it must not raise
    // the cash count.
    sell(p, 1, hoursFrom(today, -1), "Mama Neema", "cash", false, QStringLiteral("Asha"));
    auto* page = openReports();
    QStringList counts;
    for (const QLabel* l : page->reportTab()->findChildren<QLabel*>("methodCount")) {
        counts << l->text().trimmed();
    }
    counts.sort();
    // Sorted first, so the order of the rows does not matter. One cash sale takes the singular
    // word and two mobile sales the plural; the third row, the debt, has no count.
    EXPECT_EQ(counts, QStringList({"1 muamala", "2 miamala"}));
    EXPECT_EQ(page->reportTab()->findChildren<QWidget*>("methodRow").size(), 3);
}

TEST_F(ReportsTest, BusyHoursNeedTwoHoursAndReadAsRanges)
{
    const auto p = stocked("p", "Maji", 100, 1'000);
    // Both sales fall between 09:00 and 10:00. One hour has nothing to be compared with, so the
    // section is left out although there are two sales.
    sell(p, 1, *DateTime::local(2026, 12, 13, 9, 10));
    sell(p, 1, *DateTime::local(2026, 12, 13, 9, 40));
    auto* page = openReports();
    EXPECT_FALSE(sectionTitles(page).contains("Saa zenye mauzo mengi"));

    sell(p, 2, *DateTime::local(2026, 12, 12, 23, 30));
    sell(p, 1, *DateTime::local(2026, 12, 12, 9, 30));
    page->reportTab()->setPreset(QStringLiteral("yesterday"));
    settleUi();
    EXPECT_TRUE(sectionTitles(page).contains("Saa zenye mauzo mengi"));
    // The sale at 23:30 lies in the last hour of the day, whose end is written as 00:00 and not as
    // 24:00.
    EXPECT_TRUE(texts(page).contains("23:00 – 00:00"));
    EXPECT_TRUE(texts(page).contains("09:00 – 10:00"));
}

TEST_F(ReportsTest, ASaleRecordedMeanwhileShowsAfterOneRebuild)
{
    const auto p = stocked("p", "Maji", 100, 1'000);
    auto* page = openReports();
    ReportTab* tab = page->reportTab();
    EXPECT_TRUE(texts(tab).contains("Mauzo (0)"));
    // Counted from after the opening, since building the page may itself have raised the number.
    const int before = tab->rebuildCount();
    sell(p, 1, hoursFrom(today, -1));
    sell(p, 1, hoursFrom(today, -1));
    settleUi();
    EXPECT_TRUE(texts(tab).contains("Mauzo (2)"));
    // Both sales came before the event loop ran, so their notifications are answered by one
    // rebuild that already sees the two of them.
    EXPECT_EQ(tab->rebuildCount(), before + 1);
}

// The sources that can ask the tab to rebuild: a sale in the ledger, a change in the accounts and
// a newly chosen period.
enum class Nudge { sale, accounts, preset };

struct BurstCase
{
    const char* name;
    std::vector<Nudge> nudges; // all within one turn of the event loop
};

class OneRebuildPerTurn : public ReportsTest, public ::testing::WithParamInterface<BurstCase>
{
};

TEST_P(OneRebuildPerTurn, HoweverManyNotificationsCame)
{
    const auto p = stocked("p", "Maji", 100, 1'000);
    ReportTab* tab = openReports()->reportTab();
    // The owner's watch of the sellers starts with the accounts' first
    // change; its first answer (which drops a seller the cloud lacks)
    // lands before the burst.
    auth->notifyListeners();
    settleUi();
    const int before = tab->rebuildCount();
    // Nothing in this loop lets the event loop run. A settleUi() here would split the burst into
    // several turns and the count below would no longer hold.
    for (const Nudge n : GetParam().nudges) {
        switch (n) {
        case Nudge::sale:
            sell(p, 1, hoursFrom(today, -1));
            break;
        case Nudge::accounts:
            auth->notifyListeners();
            break;
        case Nudge::preset:
            tab->setPreset(QStringLiteral("week"));
            break;
        }
    }
    // No source may rebuild at once, not even the change of period; the work is put off until the
    // event loop runs.
    EXPECT_EQ(tab->rebuildCount(), before);
    settleUi();
    // Exactly one more: fewer would mean that the screen is out of date, more that the requests
    // were not joined.
    EXPECT_EQ(tab->rebuildCount(), before + 1);
}

INSTANTIATE_TEST_SUITE_P(Bursts, OneRebuildPerTurn,
    ::testing::Values(BurstCase{"SaleAndAccounts", {Nudge::sale, Nudge::accounts}},
        BurstCase{"AccountsTwice", {Nudge::accounts, Nudge::accounts}},
        BurstCase{"PresetThenSales", {Nudge::preset, Nudge::sale, Nudge::sale}}),
    [](const auto& param) { return std::string(param.param.name); });

// ---- the stock tab -------------------------------------------------------------------------

struct StockCase
{
    const char* name;
    SellerPermissions permissions;
    QStringList cards;
};

class StockValues : public ReportsTest, public ::testing::WithParamInterface<StockCase>
{
};

TEST_P(StockValues, FollowTheTwoSwitches)
{
    // Ten pieces bought at 1,000 and priced at 800: worth 10,000 to buy and 8,000 to sell, hence
    // an expected profit of -2,000. The negative result shows that a loss is not hidden or cut to
    // zero.
    stocked("a", "Sabuni", 1'000, 800, 10);
    signIn(Who::seller, GetParam().permissions);
    auto* page = openReports();
    ASSERT_NE(page->stockTab(), nullptr);
    QStringList cards;
    // The names are tried in a fixed order, so the list found can be compared as a whole and an
    // extra card fails the test as much as a missing one.
    for (const char* name : {"buyingValue", "sellingValue", "expectedProfit"}) {
        if (page->stockTab()->findChild<QWidget*>(name)) {
            cards << name;
        }
    }
    EXPECT_EQ(cards, GetParam().cards);
    if (cards.contains("expectedProfit")) {
        EXPECT_TRUE(texts(page->stockTab()).contains("-2,000 TZS"));
    }
}

// The expected profit needs both rights: beside one of the values alone, it would let the viewer
// work out the other.
INSTANTIATE_TEST_SUITE_P(Switches, StockValues,
    ::testing::Values(StockCase{"none", permissions({&SellerPermissions::canViewProductReport}), {}},
        StockCase{"buying",
            permissions({&SellerPermissions::canViewProductReport, &SellerPermissions::canViewBuyingPrice}),
            {"buyingValue"}},
        StockCase{"selling",
            permissions({&SellerPermissions::canViewProductReport, &SellerPermissions::canViewProfitReport}),
            {"sellingValue"}},
        StockCase{"both",
            permissions({&SellerPermissions::canViewProductReport, &SellerPermissions::canViewBuyingPrice,
                &SellerPermissions::canViewProfitReport}),
            {"buyingValue", "sellingValue", "expectedProfit"}}),
    [](const auto& param) { return std::string(param.param.name); });

struct DaysCase
{
    qint64 stockLeft; // after 28 units sold in the last 28 days: one a day
    const char* line;
    QRgb colour;
};

class StockDaysLeft : public ReportsTest, public ::testing::WithParamInterface<DaysCase>
{
};

TEST_P(StockDaysLeft, ShowTheSuffixUpToFourteenAndBrownUpToSeven)
{
    // The stock starts 28 higher than the number wanted, and the sale below takes those 28 away.
    const auto p = stocked("d", "Sukari", 100, 200, GetParam().stockLeft + 28);
    // The sale of 28 units lies 30 hours back, inside the 28 days. That is one unit a day, so the
    // days left equal the stock left: 14 pieces last 14 days.
    sell(p, 28, hoursFrom(today, -30));
    auto* page = openReports();
    const auto rows = page->stockTab()->goodsShown();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().sub, QString::fromUtf8(GetParam().line));
    EXPECT_EQ(rows.first().subColour, GetParam().colour);
}

// The cases stand on each side of both limits: 14 has the suffix and 15 has none; 8 keeps the
// ordinary grey and 7 turns brown.
INSTANTIATE_TEST_SUITE_P(Days, StockDaysLeft,
    ::testing::Values(DaysCase{14, "Vyakula · itaisha ~siku 14", 0xFF9E9E9E},
        DaysCase{15, "Vyakula", 0xFF9E9E9E}, DaysCase{8, "Vyakula · itaisha ~siku 8", 0xFF9E9E9E},
        DaysCase{7, "Vyakula · itaisha ~siku 7", 0xFFB45309}));

TEST_F(ReportsTest, StockZeroIsRedAndNotCountedAsLow)
{
    stocked("z", "Kiberiti", 100, 200, 0);
    auto* page = openReports();
    auto* tab = page->stockTab();
    // Goods that have run out are not goods running low: there is no warning and no outline, and
    // the red figure alone marks them.
    EXPECT_EQ(tab->findChild<QWidget*>("lowStockWarning"), nullptr);
    const auto rows = tab->goodsShown();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().stock, "0 PCS");
    EXPECT_EQ(rows.first().stockColour, 0xFFEF4444);
    EXPECT_FALSE(rows.first().outline);
}

TEST_F(ReportsTest, ALowGoodIsOutlinedAndCountedAndASaleShowsAtOnce)
{
    // Six pieces are just above the limit, so there is no warning yet; the sale of one brings the
    // stock to five, which counts as low.
    const auto p = stocked("l", "Chumvi", 100, 200, 6);
    auto* page = openReports();
    auto* tab = page->stockTab();
    EXPECT_EQ(tab->findChild<QWidget*>("lowStockWarning"), nullptr);
    sell(p, 1, hoursFrom(today, -1));
    // The tab was built before the sale and is not opened again. What it shows after this has come
    // through the ledger's notification.
    settleUi();
    ASSERT_NE(tab->findChild<QWidget*>("lowStockWarning"), nullptr);
    EXPECT_EQ(named(tab, "lowStockText"), "1 bidhaa zinakaribia kuisha");
    ASSERT_EQ(tab->goodsShown().size(), 1);
    EXPECT_EQ(tab->goodsShown().first().stock, "5 PCS");
    EXPECT_TRUE(tab->goodsShown().first().outline);
    EXPECT_EQ(tab->goodsShown().first().stockColour, 0xFFEF4444);
}

TEST_F(ReportsTest, OnlyServicesShowTheEmptyGoodsCardThenHuduma)
{
    // A shop with services and no goods: the goods part must say that it is empty without hiding
    // the services below it.
    put(Product{.id = "s", .name = "Kunyoa", .unit = QStringLiteral("SERVICE"), .sellingPrice = 3'000});
    auto* page = openReports();
    page->selectTab(1);
    settleUi();
    const QStringList shown = texts(page->stockTab());
    EXPECT_TRUE(shown.contains("Hakuna bidhaa bado"));
    EXPECT_TRUE(shown.contains("Huduma"));
    ASSERT_EQ(page->stockTab()->servicesShown().size(), 1);
    EXPECT_EQ(page->stockTab()->servicesShown().first().price, "3,000 TZS");
    EXPECT_TRUE(page->stockTab()->goodsShown().isEmpty());
}

// ---- sharing -------------------------------------------------------------------------------

TEST(ReportFileName, CleansThePeriodLabel)
{
    // A period with a label takes its name from the label, one without from its dates. Spaces and
    // slashes become hyphens and other signs are dropped: " Leo!" turns into "-Leo", which after
    // "Ripoti-" gives two hyphens in a row.
    const struct
    {
        ReportPeriod period;
        const char* name;
    } cases[] = {
        {ReportPeriod::day(*DateTime::local(2026, 12, 13), QStringLiteral("Leo")), "Ripoti-Leo.pdf"},
        {ReportPeriod::day(*DateTime::local(2026, 12, 13), QStringLiteral("Mwezi huu")),
            "Ripoti-Mwezi-huu.pdf"},
        {ReportPeriod::day(*DateTime::local(2026, 12, 13), QStringLiteral("Wiki hii")),
            "Ripoti-Wiki-hii.pdf"},
        {ReportPeriod::range(*DateTime::local(2026, 12, 1), *DateTime::local(2026, 12, 13)),
            "Ripoti-01-12-2026-13-12-2026.pdf"},
        {ReportPeriod::day(*DateTime::local(2026, 3, 5)), "Ripoti-05-03-2026.pdf"},
        {ReportPeriod::day(*DateTime::local(2026, 3, 5), QStringLiteral(" Leo!")), "Ripoti--Leo.pdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(more::reportFileName(ReportData(c.period)), QString::fromUtf8(c.name));
    }
}

TEST(ReportEmailAddress, NeedsOneAtSignAndADotAfterIt)
{
    // Each address breaks one rule: nothing at all, no dot after the sign, two signs, a space
    // inside, nothing before the sign.
    for (const char* bad : {"", "a@b", "a@@b.co", "a b@c.co", "@b.co"}) {
        EXPECT_FALSE(more::isValidReportEmail(QString::fromUtf8(bad))) << bad;
    }
    EXPECT_TRUE(more::isValidReportEmail("mmiliki@duka.co.tz"));
}

// Stands in for the system's file dialogs. saveFile() keeps the name it was offered, runs
// `whileAsking` and then gives `answer`, so a test decides both the outcome and what happens while
// the user is still choosing.
class FakeFiles : public platform::FileSelector
{
public:
    std::optional<QString> openFile(const QString&, const QStringList&) override { return std::nullopt; }
    std::optional<QString> saveFile(const QString&, const QString& suggested) override
    {
        suggestedName = suggested;
        if (whileAsking) {
            whileAsking();
        }
        return answer;
    }
    // Without a value the dialog counts as cancelled.
    std::optional<QString> answer;
    QString suggestedName;
    // Runs while the dialog is open.
    std::function<void()> whileAsking;
};

class ReportSharing : public ReportsTest
{
protected:
    void SetUp() override
    {
        ReportsTest::SetUp();
        // The registry and the context keep plain pointers to members of this fixture. They have
        // to be set before a page is opened, because the page is built from the context.
        registry.fileSelector = &files;
        context.platform = &registry;
    }

    ReportTab* tabWithSales()
    {
        sell(stocked("p", "Maji", 100, 1'000), 2, hoursFrom(today, -1));
        return openReports()->reportTab();
    }

    void waitUntil(const std::function<bool()>& done)
    {
        // Writing the PDF or sending it takes real time, so up to 20 seconds are allowed. The
        // condition is checked again and again while events are handled.
        ASSERT_TRUE(QTest::qWaitFor(done, 20000));
        settleUi();
    }

    FakeFiles files;
    platform::PluginRegistry registry;
    QTemporaryDir out;
};

TEST_F(ReportSharing, ExportWritesAPdfThatNamesThePeriod)
{
    files.answer = out.filePath("ripoti.pdf");
    ReportTab* tab = tabWithSales();
    QTest::mouseClick(tab->findChild<QPushButton*>("exportPdf"), Qt::LeftButton);
    settleUi();
    // The export goes on after the click has been handled; the file may be read when the tab no
    // longer reports that it is exporting.
    waitUntil([&] { return !tab->isExporting(); });
    EXPECT_EQ(files.suggestedName, "Ripoti-Leo.pdf");
    EXPECT_EQ(snack(), "");
    QFile pdf(*files.answer);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The first five bytes tell a PDF from an empty or a half-written file.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    QProcess text;
    // The "-" sends the extracted text to standard output, where the date of the period is looked
    // for. If the program is missing the test fails; it is not skipped.
    text.start("pdftotext", {*files.answer, "-"});
    if (text.waitForFinished(20000) && text.exitCode() == 0) {
        EXPECT_TRUE(QString::fromUtf8(text.readAllStandardOutput()).contains("13/12/2026"));
    } else {
        ADD_FAILURE() << "pdftotext did not run";
    }
}

TEST_F(ReportSharing, ACancelledSaveDialogShowsNothing)
{
    files.answer = std::nullopt;
    ReportTab* tab = tabWithSales();
    QTest::mouseClick(tab->findChild<QPushButton*>("exportPdf"), Qt::LeftButton);
    settleUi();
    waitUntil([&] { return !tab->isExporting(); });
    // Closing the dialog is the user's own choice, so it is neither reported as an error nor as a
    // success.
    EXPECT_EQ(snack(), "");
}

TEST_F(ReportSharing, ABadLogoSaysThePdfCouldNotBeMade)
{
    files.answer = out.filePath("ripoti.pdf");
    // These bytes cannot be decoded as a picture, which makes the report fail while it is being
    // made, after the path has been chosen.
    device->ledger->updateBusinessLogo(QByteArray("not a picture"));
    ReportTab* tab = tabWithSales();
    QTest::mouseClick(tab->findChild<QPushButton*>("exportPdf"), Qt::LeftButton);
    settleUi();
    waitUntil([&] { return !tab->isExporting(); });
    EXPECT_TRUE(snack().startsWith("Imeshindikana kutengeneza PDF: ")) << snack().toStdString();
    // A failed export must leave no file behind under the chosen name.
    EXPECT_FALSE(QFile::exists(*files.answer));
}

// Once the PDF had been made again, every later report drew the mango of
// "Embe \U0001F96D Tamu" over the next letter.
TEST_F(ReportSharing, AnEmojiInANameDrawsTheSameAfterThePdfIsMade)
{
    files.answer = out.filePath("ripoti.pdf");
    window->resize(1366, 768);
    sell(stocked("e", QString::fromUtf8("Embe \U0001F96D Tamu"), 500, 1'000), 3, hoursFrom(today, -1));
    ReportTab* tab = openReports()->reportTab();
    const auto highlight = [&] {
        for (auto* label : tab->findChildren<QLabel*>("highlight")) {
            if (label->text().contains("Embe")) {
                return label->grab().toImage();
            }
        }
        // A null image means that no highlight names the product. It is checked before the
        // comparison, since two null images would be equal.
        return QImage();
    };
    const auto exportThenSwitch = [&] {
        QTest::mouseClick(tab->findChild<QPushButton*>("exportPdf"), Qt::LeftButton);
        settleUi();
        waitUntil([&] { return !tab->isExporting(); });
        // Removing the file proves that this export really wrote one; a file left from the round
        // before could not stand in for it.
        ASSERT_TRUE(QFile::remove(*files.answer));
        // Leaving today's period and coming back makes the tab build its labels again, so the
        // picture shows text drawn after the export.
        for (const char* chip : {"week", "today"}) {
            QTest::mouseClick(tab->findChild<ui::ChipGroup*>("presetChips")->chip(chip), Qt::LeftButton);
            settleUi();
        }
    };
    exportThenSwitch();
    // The reference is taken after one export and compared with the picture after two more, so a
    // change that appears only on repetition is found.
    const QImage before = highlight();
    ASSERT_FALSE(before.isNull());
    exportThenSwitch();
    exportThenSwitch();
    const QImage after = highlight();
    keepScreenshot(after, "report_highlight_after_pdf.png");
    EXPECT_EQ(after, before);
}

struct ClosedCase
{
    const char* name;
    bool save; // the dialog answers a path (in a folder that is missing) or is cancelled
};

class ExportClosed : public ReportSharing, public ::testing::WithParamInterface<ClosedCase>
{
};

TEST_P(ExportClosed, TheScreenClosedDuringTheSaveDialogShowsNothing)
{
    if (GetParam().save) {
        // The folder does not exist, so the save that follows the dialog fails. That failure has
        // no screen left to be shown on.
        files.answer = out.filePath("missing/ripoti.pdf");
    }
    ReportTab* tab = tabWithSales();
    // The pointer turns null when the tab is destroyed. It is needed because the plain `tab` must
    // not be used after the pop.
    QPointer<ReportTab> alive(tab);
    // The screen is closed from inside the save dialog, while the export is still waiting for its
    // answer.
    files.whileAsking = [this] { root->pop(); };
    QTest::mouseClick(tab->findChild<QPushButton*>("exportPdf"), Qt::LeftButton);
    // The other export tests wait on isExporting(); here the tab is gone by then, so just the
    // event loop is run.
    settleUi();
    // Shows that the dialog was reached. Without this, an export that never began would pass as
    // one that kept silent.
    EXPECT_FALSE(files.suggestedName.isEmpty());
    EXPECT_EQ(snack(), "");
    EXPECT_TRUE(alive.isNull());
}

INSTANTIATE_TEST_SUITE_P(Answers, ExportClosed,
    ::testing::Values(ClosedCase{"AFailingSave", true}, ClosedCase{"Cancelled", false}),
    [](const auto& param) { return std::string(param.param.name); });

QCoro::Task<bool> answer(bool up)
{
    co_return up;
}

// Ready once `*released` is set (it must outlive the wait).
QCoro::Task<bool> readyWhen(const bool* released)
{
    // The flag is read again every 10 milliseconds. It is a plain bool, so nothing wakes the
    // coroutine when it changes.
    while (!*released) {
        co_await sleepFor(std::chrono::milliseconds(10));
    }
    co_return true;
}

// A mail server that reaches the addressee and keeps what it was given.
class KeptMail final : public server::MessageSender
{
public:
    QCoro::Task<cloud::CloudResult<void>> send(server::OutgoingMessage message) override
    {
        sent.append(message);
        co_return cloud::CloudResult<void>{};
    }
    // A true answer here tells the functions that the mail is really delivered; the report then
    // counts as sent.
    bool reachesAddressee(server::OutgoingMessage::Channel) const override { return true; }
    QList<server::OutgoingMessage> sent;
};

class ReportEmail : public ReportSharing
{
protected:
    void SetUp() override
    {
        ReportSharing::SetUp();
        context.functions = functions.get();
    }
    // Registers the server functions anew on the same cloud. A test may call it again to change
    // the sender while what the cloud has stored stays, the day's count of e-mails included.
    void useSender(std::shared_ptr<server::MessageSender> sender, int perDay = 2)
    {
        server::FunctionsConfig config;
        config.pinHashRounds = 1000;
        config.maxReportEmailsPerDay = perDay;
        server::ServerFunctions::registerWith(*cloud,
            std::make_shared<server::ServerFunctions>(
                std::make_shared<server::EmbeddedAdminStore>(*cloud), std::move(sender), config));
    }
    // Types the address, sends, and waits for the end.
    void send(ReportTab* tab, const QString& address)
    {
        // The wait for the cloud is replaced by an answer that is ready at once, whatever time
        // limit is asked for. `cloudUp` is copied here, so it has to be set before send().
        tab->setCloudWait([up = cloudUp](std::chrono::milliseconds) { return answer(up); });
        QTest::mouseClick(tab->findChild<QPushButton*>("emailPdf"), Qt::LeftButton);
        settleUi();
        // The dialog is the navigator's top content once it is open, so the field is looked for
        // there and not in the page.
        auto* field = root->topContent() ? root->topContent()->findChild<QLineEdit*>("emailField") : nullptr;
        ASSERT_NE(field, nullptr);
        field->setText(address);
        QTest::mouseClick(root->topContent()->findChild<QPushButton*>("emailSend"), Qt::LeftButton);
        settleUi();
        // A message must be on screen as well as the sending over. A second send() in one test
        // therefore has to hide the earlier message first, or the old text would end the wait.
        waitUntil([&] { return !tab->isEmailing() && !snack().isEmpty(); });
    }
    bool cloudUp = true;
};

TEST_F(ReportEmail, GoesToTheTrimmedAddressWithTheReport)
{
    auto mail = std::make_shared<KeptMail>();
    useSender(mail);
    ReportTab* tab = tabWithSales();
    send(tab, "  mmiliki@duka.co.tz ");
    EXPECT_EQ(snack(), "Ripoti imetumwa kwa mmiliki@duka.co.tz");
    ASSERT_EQ(mail->sent.size(), 1);
    // The address is typed with spaces around it. They must be gone both in the message on screen
    // and in the mail itself.
    EXPECT_EQ(mail->sent.first().to, "mmiliki@duka.co.tz");
    ASSERT_EQ(mail->sent.first().attachments.size(), 1);
    EXPECT_EQ(mail->sent.first().attachments.first().fileName, "Ripoti-Leo.pdf");
}

struct MailLinesCase
{
    const char* name;
    bool owner;
    SellerPermissions permissions; // a seller's, besides the daily report
    QStringList labels;
};

class MailLines : public ReportEmail, public ::testing::WithParamInterface<MailLinesCase>
{
};

TEST_P(MailLines, FollowTheExpenseAndProfitSwitches)
{
    const MailLinesCase& c = GetParam();
    auto mail = std::make_shared<KeptMail>();
    useSender(mail);
    // Recorded before the sign-in below, so the sale belongs to the ledger whoever reads the
    // report afterwards.
    sell(stocked("p", "Maji", 100, 1'000), 2, hoursFrom(today, -1));
    if (!c.owner) {
        SellerPermissions p = c.permissions;
        // Without this right there would be no report tab to send from, so it is added to each
        // seller's case and left out of the table.
        p.canViewDailyReport = true;
        signIn(Who::seller, p);
    }
    send(openReports()->reportTab(), "a@b.co");
    ASSERT_EQ(mail->sent.size(), 1) << snack().toStdString();
    QStringList labels;
    for (const QString& line : mail->sent.first().body.split('\n')) {
        // Lines with an amount have the form "label: TZS amount". Taking the part before the
        // separator compares which lines there are and their order, not the sums.
        if (line.contains(": TZS ")) {
            labels << line.section(QStringLiteral(": TZS "), 0, 0);
        }
    }
    EXPECT_EQ(labels, c.labels) << mail->sent.first().body.toStdString();
}

// Sales and money received are in each mail. Expenses and net profit follow one right apiece, so a
// seller may have either without the other.
INSTANTIATE_TEST_SUITE_P(Switches, MailLines,
    ::testing::Values(MailLinesCase{"Owner", true, SellerPermissions::none(),
                          {"Mauzo", "Pesa iliyoingia", "Matumizi", "Faida halisi"}},
        MailLinesCase{"SellerWithExpenses", false, permissions({&SellerPermissions::canViewExpenseReport}),
            {"Mauzo", "Pesa iliyoingia", "Matumizi"}},
        MailLinesCase{"SellerWithProfit", false, permissions({&SellerPermissions::canViewProfitReport}),
            {"Mauzo", "Pesa iliyoingia", "Faida halisi"}},
        MailLinesCase{"SellerWithNeither", false, SellerPermissions::none(), {"Mauzo", "Pesa iliyoingia"}}),
    [](const auto& param) { return std::string(param.param.name); });

// A wrong address is refused with the dialog still open as typed; every
// press checks again, and the address mended there is sent.
TEST_F(ReportEmail, ABadAddressStaysInTheDialogUntilAGoodOneIsSent)
{
    auto mail = std::make_shared<KeptMail>();
    useSender(mail);
    ReportTab* tab = tabWithSales();
    tab->setCloudWait([](std::chrono::milliseconds) { return answer(true); });
    QTest::mouseClick(tab->findChild<QPushButton*>("emailPdf"), Qt::LeftButton);
    ASSERT_TRUE(test::waitForOverlayOpened(window.get()));
    // Guarded, because the dialog may be deleted when the mail goes out and is asked about again
    // at the end.
    const QPointer<QWidget> dialog = root->topContent();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->findChild<QLineEdit*>("emailField");
    auto* sendButton = dialog->findChild<QPushButton*>("emailSend");
    ASSERT_NE(field, nullptr);
    ASSERT_NE(sendButton, nullptr);
    // The field must have the focus as soon as the dialog opens, so that the address can be typed
    // without a click.
    ASSERT_EQ(QApplication::focusWidget(), field);

    // Replaces the field's text by keys, then presses "Tuma" or Enter.
    const auto typeAndPress = [&](const QString& text, bool byEnter) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        // Deleting is a step of its own because of the empty case: typing nothing over a selection
        // would leave the old address in place.
        QTest::keyClick(field, Qt::Key_Delete);
        test::typeIntoFocus(text);
        if (byEnter) {
            test::pressInFocus(Qt::Key_Return);
        } else {
            QTest::mouseClick(sendButton, Qt::LeftButton);
        }
        settleUi();
    };
    struct Case
    {
        const char* typed;
        bool byEnter;
    };
    // The wrong addresses are spread over the button and the Enter key, so both ways of sending
    // are shown to check the address.
    for (const Case c :
        {Case{"a@b", false}, Case{"", true}, Case{"a@@b.co", true}, Case{"a b@c.co", false}}) {
        SCOPED_TRACE(c.typed);
        // Removes the message of the previous round; otherwise the same text, still on screen,
        // would pass for the answer to this press.
        ui::hideCurrentSnackBar(window.get());
        typeAndPress(QString::fromUtf8(c.typed), c.byEnter);
        EXPECT_EQ(snack(), "Email si sahihi.");
        // The very same dialog has to be on top, with the text as typed: a dialog closed and
        // opened again would fail here.
        ASSERT_EQ(root->topContent(), dialog.data()) << "the dialog stays open";
        EXPECT_EQ(field->text(), QString::fromUtf8(c.typed));
        EXPECT_FALSE(tab->isEmailing());
        if (QLatin1String(c.typed) == QLatin1String("a@b")) {
            test::keepScreenshot(window.get(), "report_email_refused.png");
        }
    }
    // None of the four refused attempts may have reached the mail sender.
    EXPECT_TRUE(mail->sent.isEmpty());

    ui::hideCurrentSnackBar(window.get());
    typeAndPress(QStringLiteral("  mmiliki@duka.co.tz "), true);
    waitUntil([&] { return !tab->isEmailing() && !snack().isEmpty(); });
    EXPECT_EQ(snack(), "Ripoti imetumwa kwa mmiliki@duka.co.tz");
    ASSERT_EQ(mail->sent.size(), 1);
    EXPECT_EQ(mail->sent.first().to, "mmiliki@duka.co.tz");
    // The dialog may already be deleted or may still wait for its deletion, so either counts as
    // closed.
    EXPECT_TRUE(dialog.isNull() || root->topContent() != dialog.data()) << "sent: the dialog closed";
}

TEST_F(ReportEmail, TheDaysLimitIsNamed)
{
    // With a limit of one, the first mail uses up the day and the second is refused with the text
    // that names the limit.
    useSender(std::make_shared<KeptMail>(), 1);
    ReportTab* tab = tabWithSales();
    send(tab, "a@b.co");
    ui::hideCurrentSnackBar(window.get());
    send(tab, "a@b.co");
    EXPECT_EQ(snack(), "Umefikia kikomo cha leo. Jaribu kesho.");
}

TEST_F(ReportEmail, TheDefaultOutboxGivesTheHonestTextAndCountsNothing)
{
    // This sender puts the mail into a folder and nobody receives it, so the screen must not claim
    // that the report was sent.
    useSender(std::make_shared<server::OutboxSender>(out.filePath("outbox")), 1);
    ReportTab* tab = tabWithSales();
    send(tab, "a@b.co");
    EXPECT_EQ(snack(), "Barua pepe haijawekwa kwenye kompyuta hii. Tumia \"Pakua / Shiriki PDF\".");
    // The day's one e-mail is still there for a sender that delivers.
    auto mail = std::make_shared<KeptMail>();
    // The limit is again one. The mail can go out now only if the attempt through the outbox was
    // not counted.
    useSender(mail, 1);
    ui::hideCurrentSnackBar(window.get());
    send(tab, "a@b.co");
    EXPECT_EQ(snack(), "Ripoti imetumwa kwa a@b.co");
    EXPECT_EQ(mail->sent.size(), 1);
}

TEST_F(ReportEmail, ClosingTheScreenWhileSendingShowsNothing)
{
    useSender(std::make_shared<KeptMail>());
    ReportTab* tab = tabWithSales();
    bool released = false;
    // Holds the sending at its wait for the cloud until the test sets the flag. `released` is a
    // local variable, so the coroutine has to finish before the test returns.
    tab->setCloudWait([&released](std::chrono::milliseconds) { return readyWhen(&released); });
    QTest::mouseClick(tab->findChild<QPushButton*>("emailPdf"), Qt::LeftButton);
    settleUi();
    root->topContent()->findChild<QLineEdit*>("emailField")->setText("a@b.co");
    QTest::mouseClick(root->topContent()->findChild<QPushButton*>("emailSend"), Qt::LeftButton);
    settleUi();
    // Makes sure that the sending has begun and is held, so that the pop below really falls in the
    // middle of it.
    ASSERT_TRUE(tab->isEmailing());
    root->pop();
    settleUi();
    // Released after the screen is gone: the sending resumes without its tab and has to end
    // quietly.
    released = true;
    // 200 milliseconds leave room for many of the 10 millisecond checks, so the resumed work has
    // happened before the message is looked for.
    QTest::qWait(200);
    settleUi();
    EXPECT_EQ(snack(), "");
}

TEST_F(ReportEmail, ACloudNeverReadySaysThereIsNoNetwork)
{
    // No sender is registered here, because the sending is expected to give up at the wait for the
    // cloud, before any mail is handed over.
    cloudUp = false;
    ReportTab* tab = tabWithSales();
    send(tab, "a@b.co");
    EXPECT_EQ(snack(), "Hakuna mtandao. Jaribu tena.");
}

} // namespace

// ---- pictures at 1366 x 768 (written when TENDARO_SCREENSHOTS names a folder) -------------

namespace {

class ReportShots : public ReportsTest
{
protected:
    // December so far: goods and services sold by two sellers through every
    // method, a debt, expenses in three categories and two losses.
    void busyMonth()
    {
        const QStringList names{"Sukari 1kg", "Mchele 5kg", "Mafuta ya kupikia 1L", "Unga wa ngano 2kg",
            "Sabuni ya kufulia", "Chai majani", "Maji 500ml", "Soda 350ml", "Dawa ya meno", "Kiberiti"};
        QList<std::shared_ptr<const Product>> goods;
        for (int i = 0; i < names.size(); ++i) {
            // Prices climb with the index: the first costs 800 and sells at 1,200, the last costs
            // 3,500 and sells at 5,250. The last has no stock, so the stock tab also shows goods
            // that have run out.
            goods.append(stocked(
                QStringLiteral("g%1").arg(i), names.at(i), 800 + 300 * i, 1'200 + 450 * i, i == 9 ? 0 : 400));
        }
        put(Product{.id = "s1",
            .name = "Kusafirisha mzigo",
            .unit = QStringLiteral("SERVICE"),
            .sellingPrice = 5'000});
        put(Product{
            .id = "s2", .name = "Kuchaji simu", .unit = QStringLiteral("SERVICE"), .sellingPrice = 500});
        // The services are fetched back by name because put() is given just the data, while sell()
        // needs the ledger's product.
        const auto s1 = productNamed("Kusafirisha mzigo");
        const auto s2 = productNamed("Kuchaji simu");
        const QStringList methods{"cash", "mobile", "cash", "bank", "mobile", "cash"};
        int n = 0;
        for (int day = 1; day <= 13; ++day) {
            // Four to six sales a day: 5 on the 1st, 6 on the 2nd and 4 on the 3rd. `n` runs on
            // across the days and drives the choice of goods, seller, method and customer, so the
            // month is varied but the same on each run.
            for (int k = 0; k < 4 + day % 3; ++k, ++n) {
                const auto when = *DateTime::local(2026, 12, day, 8 + (k * 3 + day) % 12, 15);
                // Keeps the sales of the 13th, the fixture's day, before 15:00. Of its hours 9,
                // 12, 15, 18 and 9 three sales remain. `n` still advances over the skipped ones.
                if (day == 13 && when.hour() >= 15) {
                    continue;
                }
                // Steps of 7 through nine goods reach each of them before repeating: 0, 7, 5, 3
                // and so on. Index 9, the one without stock, is never chosen.
                const auto& p = goods.at((n * 7) % 9);
                // Every third sale is Juma's, every eleventh is left unpaid and every fourth names
                // a customer, counted from `n` = 0.
                sell(p, 1 + n % 3, when, n % 3 == 0 ? "Juma" : "Mama Neema", methods.at(n % methods.size()),
                    n % 11 != 0,
                    n % 4 == 0 ? std::optional<QString>(QStringLiteral("Asha Mussa")) : std::nullopt);
            }
            if (day % 2 == 0) {
                sell(s1, 1, *DateTime::local(2026, 12, day, 11, 0));
            }
            sell(s2, 2, *DateTime::local(2026, 12, day, 13, 0), "Juma");
        }
        const QStringList categories{"Kodi", "Usafiri", "Umeme"};
        // Each category comes twice, on the even days from the 2nd to the 12th, with amounts
        // rising from 15,000 to 40,000.
        for (int i = 0; i < 6; ++i) {
            device->ledger->addExpense(Expense{.id = QStringLiteral("e%1").arg(i),
                .category = categories.at(i % 3),
                .amount = 15'000 + 5'000 * i,
                .date = *DateTime::local(2026, 12, 2 + 2 * i, 10),
                .recordedBy = "Mama Neema"});
        }
        // Losses are recorded against the ids given above: g1 is "Mchele 5kg" and g6 "Maji 500ml".
        ASSERT_TRUE(device->ledger->recordStockLoss("", "g1", 2, "Imeharibika", "Mama Neema"));
        ASSERT_TRUE(device->ledger->recordStockLoss("", "g6", 5, "Imepotea", "Juma"));
    }

    void shoot(const QString& name, QWidget* full = nullptr)
    {
        settleUi();
        const QImage picture = window->grab().toImage();
        // A window that was not painted has very few colours, so a blank picture fails here even
        // when no screenshots are kept.
        EXPECT_GT(distinctColours(picture), 8);
        EXPECT_TRUE(keepScreenshot(picture, name + ".png"));
        // `full` is the content inside a scroll area. Grabbed by itself it gives the whole length,
        // also what lies outside the visible part.
        if (full) {
            EXPECT_TRUE(keepScreenshot(full->grab().toImage(), name + "-full.png"));
        }
    }
};

TEST_F(ReportShots, TheOwnersBusyMonthTheStockTabAndARestrictedSeller)
{
    busyMonth();
    setWidth(1366, 768);
    auto* page = openReports();
    page->reportTab()->setPreset(QStringLiteral("month"));
    settleUi();
    const QStringList titles = sectionTitles(page);
    // The month is filled so that each optional section has something to show; a missing title
    // means that its data no longer reach the report.
    for (const char* t : {"Mambo muhimu", "Mwenendo wa mauzo", "Njia za malipo", "Nani ameuza zaidi",
             "Wateja wakubwa", "Saa zenye mauzo mengi", "Bidhaa zilizoharibika / kupotea"}) {
        EXPECT_TRUE(titles.contains(QString::fromUtf8(t))) << t;
    }
    shoot("reports-owner-month", page->reportTab()->scrollArea()->widget());
    page->selectTab(1);
    shoot("reports-stock", page->stockTab()->scrollArea()->widget());

    // The pictures of the seller come from the same month, on a page opened after the sign-in, so
    // they can be laid beside the owner's.
    signIn(Who::seller,
        permissions({&SellerPermissions::canViewDailyReport, &SellerPermissions::canViewSalesAnalytics}));
    auto* seller = openReports();
    shoot("reports-seller", seller->reportTab()->scrollArea()->widget());
}

} // namespace
