// The expenses-and-debts screen's frame: who sees which section, the two
// layouts and what survives a rebuild.
#include "expenses_test_support.h"

#include "../../support/till_accounts.h"

#include "features/analytics/date_chips.h"
#include "features/analytics/summary_card.h"
#include "features/common/locked_page.h"
#include "widgets/chips.h"
#include "widgets/tab_bar.h"

#include <QLabel>

using namespace tendaro;
using namespace tendaro::analytics;
using namespace tendaro::test;

namespace {

// Adds nothing to ExpensesTest; the separate name groups these tests, which use the inherited
// signIn, openAnalytics, setWidth and the shared root, cloud and auth.
class AnalyticsFrameTest : public ExpensesTest
{
};

} // namespace

// Each row signs in afresh, opens the page at one width and compares what was built. A section the
// user has no right to is not built at all, so its accessor returns null.
TEST_F(AnalyticsFrameTest, SectionsFollowTheRightsAndTheWidth)
{
    struct Case
    {
        const char* what;
        Who who;
        SellerPermissionChanges grant;
        int width;
        bool expenses;
        bool debts;
        QString title;
        // Number of desktop panes: one per visible section when wide, 0 when narrow and 0 on the
        // wide locked page.
        int panes;
    };
    // Widths 1000 and 999 sit on the two sides of the layout switch. With no right to either
    // section the title still depends on the width: Madeni at 800, Matumizi at 1200.
    const Case cases[] = {
        {"owner, wide", Who::owner, {}, 1000, true, true, QStringLiteral("Matumizi & Madeni"), 2},
        {"owner, narrow", Who::owner, {}, 999, true, true, QStringLiteral("Matumizi & Madeni"), 0},
        {"expense report only", Who::seller, {.canViewExpenseReport = true}, 800, true, false,
            QStringLiteral("Matumizi"), 0},
        {"records expenses, wide", Who::seller, {.canRecordExpenses = true}, 1366, true, false,
            QStringLiteral("Matumizi"), 1},
        {"debt report only", Who::seller, {.canViewDebtReport = true}, 800, false, true,
            QStringLiteral("Madeni"), 0},
        {"all debts, wide", Who::seller, {.canViewAllDebts = true}, 1200, false, true,
            QStringLiteral("Madeni"), 1},
        {"neither, narrow", Who::seller, {.canRecordSales = true}, 800, false, false,
            QStringLiteral("Madeni"), 0},
        {"neither, wide", Who::seller, {.canRecordSales = true}, 1200, false, false,
            QStringLiteral("Matumizi"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The row's grant is laid over none(), so a seller holds exactly the rights the row names.
        signIn(c.who, SellerPermissions::none().copyWith(c.grant));
        AnalyticsPage* page = openAnalytics(c.width);
        EXPECT_EQ(page->isWide(), c.width >= 1000);
        EXPECT_EQ(page->expensesTab() != nullptr, c.expenses);
        EXPECT_EQ(page->debtsView() != nullptr, c.debts);
        EXPECT_EQ(page->title(), c.title);
        EXPECT_EQ(page->panes().size(), c.panes);
        // Tabs are needed only when two sections share a narrow page: the owner at 999 gets the
        // bar, a seller with the expense report alone at 800 does not.
        EXPECT_EQ(page->tabBar() != nullptr, !page->isWide() && c.expenses && c.debts);
        ASSERT_EQ(page->lockedTab() != nullptr, !c.expenses && !c.debts);
        if (page->lockedTab()) {
            EXPECT_EQ(page->lockedTab()->textLabel()->text(), QStringLiteral("Omba Admin akupe ruhusa."));
        }
        // Each case removes its page, or the next one would open on top of a page built for
        // another user.
        root->pop();
        settleUi();
    }
}

TEST_F(AnalyticsFrameTest, WidePanesAreTitled)
{
    // No signIn here: the test relies on the fixture's starting session having both sections.
    AnalyticsPage* page = openAnalytics(1366, 768);
    const auto panes = page->panes();
    ASSERT_EQ(panes.size(), 2);
    QStringList titles;
    for (const DesktopPane* p : panes) {
        titles << p->title();
    }
    // Sorted so that the check does not depend on which pane comes first.
    titles.sort();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Madeni ya Wateja"), QStringLiteral("Matumizi")}));
    // The window crossing 1000 rebuilds the layout.
    setWidth(999);
    EXPECT_FALSE(page->isWide());
    EXPECT_NE(page->tabBar(), nullptr);
}

TEST_F(AnalyticsFrameTest, RightsWithdrawnLiveAndTheTabKept)
{
    const SellerPermissions both
        = SellerPermissions::none().copyWith({.canViewAllDebts = true, .canRecordExpenses = true});
    // One right for each section: canViewAllDebts opens the debts, canRecordExpenses the expenses.
    signIn(Who::seller, both);
    AnalyticsPage* page = openAnalytics(800);
    ASSERT_NE(page->tabBar(), nullptr);
    QTest::mouseClick(page->tabBar(), Qt::LeftButton, {}, page->tabBar()->tabRect(1).center());
    settleUi();
    EXPECT_EQ(page->tabIndex(), 1);
    // The pointer and the chosen filter are kept for comparison: an unchanged pointer shows that
    // the tab widget itself was carried over and not built again.
    MatumiziTab* before = page->expensesTab();
    before->setDateFilter(DateFilter::mwezi);

    // A change that keeps both sections: the tab and the expenses' filter stay.
    ASSERT_TRUE(
        test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller-1"), both.copyWith({.canRefund = true})));
    settleUi();
    EXPECT_EQ(page->tabIndex(), 1);
    EXPECT_EQ(page->tabBar()->currentIndex(), 1);
    EXPECT_EQ(page->expensesTab(), before);
    EXPECT_EQ(page->expensesTab()->dateFilter(), DateFilter::mwezi);

    // Starts again from both, so canRefund goes as well; canRecordExpenses remains and the title
    // shrinks to that section.
    ASSERT_TRUE(test::ownerSetsRights(
        *cloud, *auth, QStringLiteral("seller-1"), both.copyWith({.canViewAllDebts = false})));
    settleUi();
    EXPECT_EQ(page->debtsView(), nullptr);
    EXPECT_NE(page->expensesTab(), nullptr);
    EXPECT_EQ(page->title(), QStringLiteral("Matumizi"));

    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller-1"), SellerPermissions::none()));
    settleUi();
    ASSERT_NE(page->lockedTab(), nullptr);
    EXPECT_EQ(page->expensesTab(), nullptr);
    EXPECT_EQ(page->lockedTab()->textLabel()->text(), QStringLiteral("Omba Admin akupe ruhusa."));
}

TEST_F(AnalyticsFrameTest, SharedPiecesBehave)
{
    DateChips chips;
    EXPECT_EQ(chips.filter(), DateFilter::leo);
    std::vector<DateFilter> seen;
    QObject::connect(&chips, &DateChips::filterChanged, [&seen](DateFilter f) { seen.push_back(f); });
    // Three changes, one signal: the first click reports wiki, a second click on the checked chip
    // reports nothing, and setFilter from code moves the check without emitting.
    chips.chip(DateFilter::wiki)->click();
    chips.chip(DateFilter::wiki)->click();
    chips.setFilter(DateFilter::yote);
    EXPECT_EQ(seen, std::vector<DateFilter>{DateFilter::wiki});
    EXPECT_EQ(chips.filter(), DateFilter::yote);
    EXPECT_TRUE(chips.chip(DateFilter::yote)->isChecked());
    EXPECT_FALSE(chips.chip(DateFilter::wiki)->isChecked());

    SummaryCard card(QStringLiteral("Leo"), QStringLiteral("0 TZS"), QStringLiteral("today"), 0xFFDC2626);
    card.setValue(QStringLiteral("1,500 TZS"));
    EXPECT_EQ(card.value(), QStringLiteral("1,500 TZS"));
    EXPECT_EQ(card.label(), QStringLiteral("Leo"));
}
