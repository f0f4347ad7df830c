/*
 * Drives the real shell on a simulated device and checks what a user meets: which tabs the rights
 * give, side bar or bottom bar, the stacks of pages inside tabs, sales through refunds, the shop
 * chip, revoked access, sign-out, update prompts and notices. Most tests seed or start an
 * AppDevice, sign someone in, open the shell in a window and then click or type, letting events
 * settle before they look. The shell's hooks are replaced by recorders, so prompts and sign-outs
 * can be counted. The update check, the sales hub's view, the animations and the cloud notices are
 * state of the whole process, so the fixture or the test sets them before use. Signed-in sellers
 * are seeded before the device starts, while owners sign in after it.
 */
#include "app/app_shell.h"
#include "app/shell_parts.h"
#include "app/shell_tabs.h"
#include "app_device.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "cloud/link_server.h"
#include "cloud/remote_embedded_client.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/shop_service.h"
#include "core/widgets/buttons.h"
#include "core/widgets/snack_bar.h"
#include "core/widgets/toast.h"
#include "features/common/named_pages.h"
#include "features/common/shop_switcher_chip.h"
#include "features/dashboard/dashboard_cards.h"
#include "features/dashboard/dashboard_page.h"
#include "features/dashboard/dashboard_routes.h"
#include "features/inventory/desktop_stock_page.h"
#include "features/inventory/inventory_page.h"
#include "features/inventory/inventory_routes.h"
#include "features/more/update_page.h"
#include "features/sales/desktop_pos_page.h"
#include "features/sales/desktop_sales_hub.h"
#include "features/sales/invoice_page.h"
#include "features/sales/order_detail_page.h"
#include "features/sales/refund_page.h"
#include "features/sales/sales_page.h"
#include "features/shops/shops_routes.h"
#include "screenshots.h"

#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

namespace tendaro {
namespace {

using test::AppDevice;
using test::makeSeller;
using test::settle;

// Starts from default permissions and sets each listed flag through its member pointer, so a right
// left out of the list keeps its default. with({&P::canRecordSales}) is a seller who may record
// sales and was given nothing more.
SellerPermissions with(std::initializer_list<bool SellerPermissions::*> flags)
{
    SellerPermissions p;
    for (auto flag : flags) {
        p.*flag = true;
    }
    return p;
}

// Hooks that never reach the network and record the update prompt.
struct RecordingHooks
{
    // What the pendingUpdate hook answers; empty means that no update is on offer.
    std::optional<AppUpdateInfo> offer;
    // The build the shell is told it runs. With 14 here, an offer whose minimum is 15 is required.
    qint64 installed = 14;
    QList<bool> prompts; // the required flag of each prompt shown
    int signOuts = 0;
    // False plays a user who cancels: the attempt is still counted in signOuts, but nobody is
    // logged out.
    bool signOutAnswer = true;

    // The hooks capture this object, so it must outlive every shell that was given them. The
    // lambdas are no coroutines themselves: they pass their values to the static functions below,
    // whose coroutine frames hold their own copies and do not depend on the lambda's captures.
    AppShell::Hooks hooks(AuthState* auth)
    {
        AppShell::Hooks h;
        // With no delay the check runs as soon as events are processed, so the tests need no long
        // wait for the prompt.
        h.updateDelay = std::chrono::milliseconds(0);
        h.pendingUpdate
            = [this]() -> QCoro::Task<std::optional<AppUpdateInfo>> { return answerOffer(offer); };
        h.installedBuild = [this]() -> QCoro::Task<qint64> { return answerBuild(installed); };
        h.showUpdatePrompt = [this](QWidget*, AppUpdateInfo, bool required) -> QCoro::Task<void> {
            prompts << required;
            return done();
        };
        // The hook may run after the device's accounts state is gone; the guarded pointer is then
        // null and the logout is skipped.
        QPointer<AuthState> guard(auth);
        h.signOut = [this, guard](QWidget*) -> QCoro::Task<bool> {
            ++signOuts;
            return signOutWith(guard, signOutAnswer);
        };
        return h;
    }

    static QCoro::Task<std::optional<AppUpdateInfo>> answerOffer(std::optional<AppUpdateInfo> o)
    {
        co_return o;
    }
    static QCoro::Task<qint64> answerBuild(qint64 b) { co_return b; }
    static QCoro::Task<void> done() { co_return; }
    // Logs out for real when the answer is yes, so the shell meets the same change of state as in
    // the app. With answer false the state is left alone and false is returned.
    static QCoro::Task<bool> signOutWith(QPointer<AuthState> auth, bool answer)
    {
        if (answer && auth) {
            auto out = auth->logout();
            co_await std::move(out);
        }
        co_return answer;
    }
};

// Puts the process-wide switches into a known state around each test and opens shells with
// recording hooks. Tests that need a special context or hook build the shell themselves and set
// root on their own.
class ShellTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ui::Animations::setInstant(true);
        // Marked as done, the update check stays quiet in tests about other things. The update
        // test sets it back to false before it opens a shell.
        AppShell::setUpdateCheckDoneForTesting(true);
        // The hub's view is shared by the whole process: a test that ends on the history would
        // otherwise hand that view to the next one.
        sales::DesktopSalesHub::view().set(sales::SalesHubView::kPointOfSale);
    }
    void TearDown() override
    {
        ui::Animations::setInstant(false);
        AppShell::setUpdateCheckDoneForTesting(true);
    }

    // Returns the shell after its first events have run and keeps the window's navigator in root,
    // which later checks use for routes, depth and dialogs.
    AppShell* openShell(AppDevice& d, QSize size)
    {
        auto* shell = new AppShell(d.context(), recorder.hooks(d.auth()));
        root = d.showInWindow(shell, size);
        settle();
        return shell;
    }

    // A member and not a local, so that it outlives the AppDevice in the test body, whose window
    // shows the shell that calls these hooks.
    RecordingHooks recorder;
    ui::Navigator* root = nullptr;
};

// ---- who sees which tab --------------------------------------------------------------------

struct TabCase
{
    // Printed when a case fails, to tell the rows apart.
    const char* who;
    bool owner;
    SellerPermissions permissions;
    // The expected labels from first to last; their order is compared too.
    QStringList labels;
};

// Runs the filter on one permission set after another and compares the whole list of labels. The
// fourth tab is one place with two names: it reads "Madeni" when only debt rights lead to it, and
// "Matumizi" as soon as an expense right is there too. canRecordExpenses with canViewAllDebts
// therefore gives "Matumizi", and so does being the owner.
TEST(ShellTabs, PermissionSetsGiveTheVisibleTabsAndTheAnalyticsLabel)
{
    using P = SellerPermissions;
    const QString home = QStringLiteral("Nyumbani");
    const QString more = QStringLiteral("Zaidi");
    // The owner's row has no flag set and still expects every tab: ownership alone opens them,
    // without looking at the permissions.
    const std::vector<TabCase> cases = {
        {"owner", true, P{}, {home, "Mauzo", "Stock", "Matumizi", more}},
        {"seller without rights", false, P{}, {home, more}},
        {"records sales", false, with({&P::canRecordSales}), {home, "Mauzo", more}},
        {"sees other sales only", false, with({&P::canViewOtherSales}), {home, "Mauzo", more}},
        {"views products", false, with({&P::canViewProducts}), {home, "Stock", more}},
        {"all debts only", false, with({&P::canViewAllDebts}), {home, "Madeni", more}},
        {"debt report only", false, with({&P::canViewDebtReport}), {home, "Madeni", more}},
        {"records expenses", false, with({&P::canRecordExpenses}), {home, "Matumizi", more}},
        {"expense report", false, with({&P::canViewExpenseReport}), {home, "Matumizi", more}},
        {"expenses and debts", false, with({&P::canRecordExpenses, &P::canViewAllDebts}),
            {home, "Matumizi", more}},
        {"everything a seller may", false,
            with({&P::canRecordSales, &P::canViewProducts, &P::canViewDebtReport}),
            {home, "Mauzo", "Stock", "Madeni", more}},
        // Rights that lead to no tab change nothing.
        {"refunds only", false, with({&P::canRefund}), {home, more}},
    };
    for (const TabCase& c : cases) {
        QStringList labels;
        for (const ShellTab& tab : visibleShellTabs(c.owner, c.permissions)) {
            labels << tab.label;
        }
        EXPECT_EQ(labels, c.labels) << c.who;
        // Home and "Zaidi" need no right, so even a seller without rights has two tabs.
        EXPECT_GE(labels.size(), 2) << c.who;
    }
    // All five always exist, in order, with their first pages.
    QStringList routes;
    // The unfiltered list is asked for with no rights at all, which shows that rights decide what
    // is visible and not what exists. The fourth route stays /tab/analytics whichever label the
    // tab carries.
    for (const ShellTab& tab : shellTabs(false, P{})) {
        routes << tab.route;
    }
    EXPECT_EQ(
        routes, QStringList({"/tab/dashboard", "/tab/sales", "/tab/stock", "/tab/analytics", "/tab/more"}));
}

// A selection can outlast the tab it pointed at, so an index past the end falls back to the last
// visible tab: 4 of 2 becomes 1, and 7 of 3 becomes 2. A negative index becomes 0.
TEST(ShellTabs, TheShownIndexIsClampedToTheVisibleTabs)
{
    EXPECT_EQ(clampedTabIndex(0, 5), 0);
    EXPECT_EQ(clampedTabIndex(4, 5), 4);
    EXPECT_EQ(clampedTabIndex(4, 2), 1);
    EXPECT_EQ(clampedTabIndex(7, 3), 2);
    EXPECT_EQ(clampedTabIndex(-1, 3), 0);
}

// Leading spaces are skipped, the first letter is raised to upper case, and a blank name gives
// "?". The mango takes two UTF-16 units, so the first character must be taken as a whole code
// point; one QChar would be half a symbol.
TEST(ShellParts, TheUserCardLetter)
{
    EXPECT_EQ(userCardLetter(QStringLiteral("  juma ali")), "J");
    EXPECT_EQ(userCardLetter(QStringLiteral("   ")), "?");
    EXPECT_EQ(userCardLetter(QStringLiteral("ödön")), QStringLiteral("Ö"));
    EXPECT_EQ(userCardLetter(QStringLiteral("🥭 Mama")), QStringLiteral("🥭"));
}

// ---- the shell on a real accounts state ----------------------------------------------------------

TEST_F(ShellTest, WithdrawnRightsClampTheShownTabAndALaterGrantShowsItAgain)
{
    AppDevice d;
    using P = SellerPermissions;
    const SellerPermissions all = with({&P::canRecordSales, &P::canViewProducts, &P::canRecordExpenses});
    // The seller is seeded before the start, so that the accounts state already has her signed in
    // when the services come up.
    d.seedSignedInSeller(makeSeller(QStringLiteral("Juma"), all));
    d.start();
    ASSERT_TRUE(d.auth()->currentUser());
    // Her cloud document must exist before the watch opens. A watch that finds no document revokes
    // her access, and the shell would show the revoked screen instead of tabs.
    d.putSellerDoc(QStringLiteral("seller_1"), all, true);
    AppShell* shell = openShell(d, {1366, 768});
    d.openSellerWatch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.auth()->watchedSellerId().has_value(); }, 3000));
    ASSERT_TRUE(shell->isSideBarLayout());
    EXPECT_EQ(shell->visibleLabels(), QStringList({"Nyumbani", "Mauzo", "Stock", "Matumizi", "Zaidi"}));
    // The ledger records the seller as the one acting.
    EXPECT_EQ(d.business()->actorName(), "Juma");
    EXPECT_FALSE(d.business()->actorIsAdmin());
    shell->selectSideItem(4);
    EXPECT_EQ(shell->shownIndex(), 4);

    // The owner withdraws rights: the watch applies them at once.
    d.putSellerDoc(QStringLiteral("seller_1"), with({&P::canRecordSales}), true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->visibleTabs().size() == 3; }, 3000));
    EXPECT_EQ(shell->visibleLabels(), QStringList({"Nyumbani", "Mauzo", "Zaidi"}));
    // The choice itself stays at 4 while the shown index is clamped to the three tabs left, min(4,
    // 3 - 1) = 2. That is again "Zaidi", so she stays on the page she was on.
    EXPECT_EQ(shell->selectedIndex(), 4);
    EXPECT_EQ(shell->shownIndex(), 2);
    const auto items = shell->sideItems();
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[2]->isSelected());
    EXPECT_EQ(items[2]->tab().key, "more");

    // With five tabs back, the kept choice of 4 is valid again, and the old place returns without
    // a click. It would be lost if the clamp had overwritten the selected index.
    d.putSellerDoc(QStringLiteral("seller_1"), all, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->visibleTabs().size() == 5; }, 3000));
    EXPECT_EQ(shell->shownIndex(), 4);
    EXPECT_EQ(shell->visibleKeys().at(shell->shownIndex()), "more");
}

// The layout follows the shell's width, with 1000 as the first width that has the side bar. The
// test goes from 999 to 1000, then to 1800 and back to 999, so both directions of the switch are
// covered, and the chosen tab must come through.
TEST_F(ShellTest, BelowOneThousandPixelsTheBottomBarFromOneThousandTheSideBar)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    AppShell* shell = openShell(d, {999, 720});
    // The real width is checked first, since one pixel more would already give the other layout.
    EXPECT_EQ(shell->width(), 999);
    EXPECT_TRUE(shell->isBottomBarLayout());
    ASSERT_NE(shell->bottomBar(), nullptr);
    EXPECT_EQ(shell->bottomBar()->count(), 5);
    EXPECT_EQ(shell->startSaleButton(), nullptr);

    // Tapping another tab in the bar shows it; the page is made afresh.
    QTest::mouseClick(shell->bottomBar(), Qt::LeftButton, {}, shell->bottomBar()->itemCentre(2));
    settle();
    EXPECT_EQ(shell->shownIndex(), 2);
    // A guarded pointer turns null if the page is deleted. With a plain pointer, a new page placed
    // at the same address would pass for the old one.
    QPointer<QWidget> stockPage = shell->bottomPage();
    ASSERT_TRUE(stockPage);
    // Tapping the shown tab changes nothing.
    QTest::mouseClick(shell->bottomBar(), Qt::LeftButton, {}, shell->bottomBar()->itemCentre(2));
    settle();
    EXPECT_EQ(shell->bottomPage(), stockPage.data());

    d.window->resize(1000, 720);
    // The window takes its new size through events, so the layout is looked at only once the shell
    // itself reports the width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->width() == 1000; }, 2000));
    settle();
    EXPECT_TRUE(shell->isSideBarLayout());
    // The selected tab survives the change of layout.
    EXPECT_EQ(shell->shownIndex(), 2);
    ASSERT_NE(shell->startSaleButton(), nullptr);
    ASSERT_NE(shell->userCard(), nullptr);
    EXPECT_NE(shell->shopSwitcherSlot(), nullptr);
    ASSERT_NE(shell->tabNavigator(QStringLiteral("stock")), nullptr);
    // The content is at most 1240 wide, however wide the window.
    d.window->resize(1800, 900);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->width() == 1800; }, 2000));
    settle();
    EXPECT_EQ(shell->tabNavigator(QStringLiteral("stock"))->width(), AppShell::kContentMaxWidth);

    d.window->resize(999, 720);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell->width() == 999; }, 2000));
    settle();
    EXPECT_TRUE(shell->isBottomBarLayout());
    // A tab's navigator belongs to the side bar layout. In the bottom bar layout the lookup gives
    // null, so a navigator pointer must not be kept across a resize.
    EXPECT_EQ(shell->tabNavigator(QStringLiteral("stock")), nullptr);
}

// Two pages are pushed on the stock tab, which with the tab's own first page makes a depth of 3.
// Leaving the tab and coming back keeps all three; choosing the tab while it is already shown goes
// back to the first page.
TEST_F(ShellTest, TappingTheShownSideItemClosesThePagesOpenedInItsTab)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    AppShell* shell = openShell(d, {1366, 768});
    ui::Navigator* stock = nullptr;
    shell->selectSideItem(2);
    stock = shell->tabNavigator(QStringLiteral("stock"));
    ASSERT_NE(stock, nullptr);
    // Launched detached because the test has no use for the RouteResult and must go on while the
    // page is still open.
    launchDetached(
        stock->push(new QWidget), [](const ui::RouteResult&) {}, QStringLiteral("test"));
    launchDetached(
        stock->push(new QWidget), [](const ui::RouteResult&) {}, QStringLiteral("test"));
    settle();
    EXPECT_EQ(stock->depth(), 3);
    // Another tab keeps the stack.
    shell->selectSideItem(0);
    EXPECT_EQ(stock->depth(), 3);
    shell->selectSideItem(2);
    EXPECT_EQ(stock->depth(), 3);
    // The same call as just before, but now the stock tab is the one shown, so it empties the
    // stack down to depth 1.
    shell->selectSideItem(2);
    settle();
    EXPECT_EQ(stock->depth(), 1);
    // The same navigator must have closed its pages; a tab built anew would also have a depth of
    // 1.
    EXPECT_EQ(shell->tabNavigator(QStringLiteral("stock")), stock);
}

// The list is opened twice from the same dashboard cell, once to leave by the back arrow and once
// by Esc. Both must end on the same dashboard object at depth 1. The stock tab's own list then
// shows the opposite: no arrow, and Esc does nothing.
TEST_F(ShellTest, AStockListOpenedFromTheDashboardLeadsBackByItsArrowAndByEsc)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    // Registered before the shell builds its tabs, so that they hold the real pages the casts
    // below ask for.
    dashboard::registerDashboardRoutes(d.context());
    inventory::registerInventoryRoutes(d.context());
    AppShell* shell = openShell(d, {1366, 768});
    shell->selectSideItem(0);
    ui::Navigator* home = shell->tabNavigator(QStringLiteral("dashboard"));
    ASSERT_NE(home, nullptr);
    auto* dashboard = qobject_cast<dashboard::DashboardPage*>(home->currentPage());
    ASSERT_NE(dashboard, nullptr);
    // Failures are reported with ADD_FAILURE and a null return, because the fatal ASSERT macros
    // cannot be used in a function that returns a value. Callers check for null before they go on.
    const auto openFastMoving = [&]() -> inventory::InventoryPage* {
        QTest::mouseClick(
            dashboard->stockPanel()->cell(dashboard::StockStatusPanel::fastMoving), Qt::LeftButton);
        settle();
        auto* list = qobject_cast<inventory::InventoryPage*>(home->currentPage());
        if (list == nullptr || !list->isDesktop()) {
            ADD_FAILURE() << "no desktop stock list on the dashboard's tab";
            return nullptr;
        }
        EXPECT_EQ(list->currentFilter(), inventory::InventoryFilter::fastMoving);
        EXPECT_TRUE(list->desktopPage()->backButton()->isVisible());
        return list;
    };

    inventory::InventoryPage* list = openFastMoving();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(home->depth(), 2);
    QTest::mouseClick(list->desktopPage()->backButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(home->depth(), 1);
    EXPECT_EQ(home->currentPage(), dashboard);

    list = openFastMoving();
    ASSERT_NE(list, nullptr);
    // Esc is sent from inside the search field, where a user's cursor would be, to show that the
    // field does not swallow the key.
    list->desktopPage()->searchField()->setFocus();
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_Escape);
    settle();
    EXPECT_EQ(home->depth(), 1);
    EXPECT_EQ(home->currentPage(), dashboard);

    // The stock tab's own list is no page of its own: neither leads anywhere.
    shell->selectSideItem(2);
    ui::Navigator* stock = shell->tabNavigator(QStringLiteral("stock"));
    ASSERT_NE(stock, nullptr);
    auto* tab = qobject_cast<inventory::InventoryPage*>(stock->currentPage());
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->isDesktop());
    // Here the list is the first page of its tab. There is nothing to go back to, so the arrow is
    // hidden and the depth must stay 1.
    EXPECT_FALSE(tab->desktopPage()->backButton()->isVisible());
    tab->desktopPage()->searchField()->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    settle();
    EXPECT_EQ(stock->depth(), 1);
    EXPECT_EQ(stock->currentPage(), tab);
}

// Three things are put wrong before the key is pressed: the sales tab has a page on top, the hub
// shows the history, and another tab is in front. F2 has to put all three right.
TEST_F(ShellTest, F2FromAnotherTabOpensTheSalesTabAtItsRootWithThePointOfSale)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    AppShell* shell = openShell(d, {1366, 768});
    shell->selectSideItem(1);
    ui::Navigator* salesNav = shell->tabNavigator(QStringLiteral("sales"));
    ASSERT_NE(salesNav, nullptr);
    EXPECT_NE(qobject_cast<sales::DesktopSalesHub*>(salesNav->currentPage()), nullptr);
    launchDetached(
        salesNav->push(new QWidget), [](const ui::RouteResult&) {}, QStringLiteral("test"));
    settle();
    ASSERT_EQ(salesNav->depth(), 2);
    sales::DesktopSalesHub::view().set(sales::SalesHubView::kHistory);
    shell->selectSideItem(2);
    ASSERT_EQ(shell->shownIndex(), 2);

    // The key is sent to whatever holds the focus in the stock tab, so the shortcut must work
    // without the sales tab having it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_F2);
    settle();
    EXPECT_EQ(shell->shownIndex(), 1);
    EXPECT_EQ(salesNav->depth(), 1);
    EXPECT_EQ(sales::DesktopSalesHub::view().value(), sales::SalesHubView::kPointOfSale);

    // "Uza Sasa" does the same.
    shell->selectSideItem(0);
    // F2 has just left the hub at the point of sale. Without going back to the history first, the
    // last check would pass even if the button did nothing.
    sales::DesktopSalesHub::view().set(sales::SalesHubView::kHistory);
    QTest::mouseClick(shell->startSaleButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(shell->shownIndex(), 1);
    EXPECT_EQ(sales::DesktopSalesHub::view().value(), sales::SalesHubView::kPointOfSale);
}

TEST_F(ShellTest, AHistoryRowOpensTheOrderOnTheSalesTabsOwnNavigator)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    Product sugar;
    sugar.id = QStringLiteral("p-1");
    sugar.name = QStringLiteral("Sukari");
    sugar.unit = QStringLiteral("PCS");
    sugar.buyingPrice = 1500;
    sugar.sellingPrice = 3000;
    sugar.stock = 10;
    d.business()->addProduct(sugar);
    // The order line takes the product from the ledger after it was added, so the sale refers to
    // the ledger's own entry.
    ASSERT_TRUE(d.business()->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
        {OrderItem{d.business()->products().first(), 1, std::nullopt}}, std::nullopt, true,
        QStringLiteral("cash"), QStringLiteral("Admin")));
    sales::DesktopSalesHub::view().set(sales::SalesHubView::kHistory);
    AppShell* shell = openShell(d, {1366, 768});
    shell->selectSideItem(1);
    settle();
    ui::Navigator* salesNav = shell->tabNavigator(QStringLiteral("sales"));
    ASSERT_NE(salesNav, nullptr);
    auto* hub = qobject_cast<sales::DesktopSalesHub*>(salesNav->currentPage());
    ASSERT_NE(hub, nullptr);
    auto* history = qobject_cast<sales::SalesPage*>(hub->historyPane());
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->model()->rowCount(), 1);
    // The depth of the outer navigator is noted to show that the order opens inside the tab, with
    // the side bar still in view, and not over the whole shell.
    const int rootDepth = root->depth();

    QListView* list = history->list();
    // A list row is no widget, so the click goes to the viewport at the centre of the rectangle
    // the list gives for that row.
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(0, 0)).center());
    settle();
    EXPECT_EQ(salesNav->depth(), 2);
    EXPECT_NE(qobject_cast<sales::OrderDetailPage*>(salesNav->currentPage()), nullptr);
    EXPECT_EQ(root->depth(), rootDepth);
}

// Three sales at the hub, then the history: a partial and a full refund of
// the first, its invoice, and the deletion of the second.
TEST_F(ShellTest, SalesAtTheHubThroughRefundsInvoiceAndDeletion)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    Product p;
    p.id = QStringLiteral("p-1");
    p.name = QStringLiteral("Sukari");
    p.unit = QStringLiteral("PCS");
    p.buyingPrice = 1500;
    p.sellingPrice = 3000;
    p.stock = 10;
    d.business()->addProduct(p);
    BusinessState& ledger = *d.business();
    // Reads the ledger anew on each call, since a product pointer kept from before a sale might
    // not show the later stock.
    const auto stock = [&] { return ledger.products().first()->stock; };
    AppShell* shell = openShell(d, {1366, 768});
    shell->selectSideItem(1);
    settle();
    ui::Navigator* salesNav = shell->tabNavigator(QStringLiteral("sales"));
    ASSERT_NE(salesNav, nullptr);
    auto* hub = qobject_cast<sales::DesktopSalesHub*>(salesNav->currentPage());
    ASSERT_NE(hub, nullptr);
    // Sells 2, 1 and 3 units in three separate orders. Together they take 6 of the 10 in stock,
    // which leaves 4.
    for (int units : {2, 1, 3}) {
        for (int i = 0; i < units; ++i) {
            hub->posPage()->add(ledger.products().first());
        }
        hub->posPage()->save();
        settle();
    }
    ASSERT_EQ(ledger.salesHistory().size(), 3);
    EXPECT_EQ(stock(), 4);
    // The history lists the newest sale first, so index 2 is the sale of two units and index 1 the
    // sale of one unit.
    const QString first = ledger.salesHistory().at(2)->orderNumber;
    const QString second = ledger.salesHistory().at(1)->orderNumber;

    sales::DesktopSalesHub::view().set(sales::SalesHubView::kHistory);
    settle();
    auto* history = qobject_cast<sales::SalesPage*>(hub->historyPane());
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->model()->rowCount(), 3);
    // Looks a sale up by its order number, because row positions change when a sale is deleted.
    // Returns null when no row has the number or when the click did not lead to a detail page.
    const auto openRow = [&](const QString& order) -> sales::OrderDetailPage* {
        for (int row = 0; row < history->model()->rowCount(); ++row) {
            if (history->model()->saleAt(row)->orderNumber == order) {
                QListView* list = history->list();
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                    list->visualRect(list->model()->index(row, 0)).center());
                settle();
                return qobject_cast<sales::OrderDetailPage*>(salesNav->currentPage());
            }
        }
        return nullptr;
    };
    // Waits for the dialog first, then presses the visible button with this label anywhere in the
    // window. Hidden buttons are passed over, as a page under the dialog may hold one with the
    // same text.
    const auto answer = [&](const QString& label) {
        settle();
        for (QPushButton* b : root->window()->findChildren<QPushButton*>()) {
            if (b->text() == label && b->isVisible()) {
                b->click();
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no dialog button " << label.toStdString();
    };

    // A partial refund (one of two), then the rest.
    sales::OrderDetailPage* detail = openRow(first);
    ASSERT_NE(detail, nullptr);
    detail->refundButton()->click();
    settle();
    auto* refund = qobject_cast<sales::RefundPage*>(salesNav->currentPage());
    ASSERT_NE(refund, nullptr);
    // The refund page starts with all units still refundable, here 2. One step down leaves 1, so
    // 3000 is given back and the stock goes from 4 to 5.
    refund->minusButton(0)->click();
    refund->confirmButton()->click();
    answer(QStringLiteral("Thibitisha"));
    EXPECT_EQ(salesNav->currentPage(), detail);
    EXPECT_EQ(ledger.saleByOrderNumber(first)->refundAmount, 3000);
    EXPECT_EQ(detail->refundButton()->text(), QStringLiteral("Refund Zaidi"));
    EXPECT_EQ(stock(), 5);
    detail->refundButton()->click();
    settle();
    refund = qobject_cast<sales::RefundPage*>(salesNav->currentPage());
    ASSERT_NE(refund, nullptr);
    // One of the two units was refunded before, so the page now offers the one that is left.
    // Confirming it makes the sale fully refunded, and the stock becomes 6.
    EXPECT_EQ(refund->countOf(0), 1);
    refund->confirmButton()->click();
    answer(QStringLiteral("Thibitisha"));
    EXPECT_TRUE(ledger.saleByOrderNumber(first)->isRefunded);
    EXPECT_EQ(ledger.refunds().size(), 2);
    EXPECT_EQ(stock(), 6);

    // The invoice of the refunded sale.
    detail->invoiceButton()->click();
    settle();
    auto* invoice = qobject_cast<sales::InvoicePage*>(salesNav->currentPage());
    ASSERT_NE(invoice, nullptr);
    EXPECT_TRUE(invoice->cardTexts().join(QLatin1Char(' ')).contains(first));
    // Back to the hub, because openRow clicks in the history list, which the detail and invoice
    // pages cover.
    salesNav->popToFirst();
    settle();

    // The second sale deleted: its units back, gone from ledger and box.
    detail = openRow(second);
    ASSERT_NE(detail, nullptr);
    // This sale had one unit: the stock goes from 6 to 7 and the list from three rows to two. The
    // detail page closes by itself, since its order no longer exists.
    detail->deleteButton()->click();
    answer(QStringLiteral("Futa Order"));
    EXPECT_EQ(salesNav->currentPage(), hub);
    EXPECT_EQ(ledger.saleByOrderNumber(second), nullptr);
    EXPECT_EQ(stock(), 7);
    EXPECT_EQ(history->model()->rowCount(), 2);
    // The stored records are read too, so that ledger and store cannot drift apart unseen. The
    // deleted sale has no record left, while the refunded one stays and carries its mark.
    auto box = d.store.box<SaleEntry>("sales");
    EXPECT_EQ(box->get(second.toStdString()), nullptr);
    ASSERT_NE(box->get(first.toStdString()), nullptr);
    EXPECT_TRUE(box->get(first.toStdString())->isRefunded);
    EXPECT_EQ(d.store.box<Product>("products")->get("p-1")->stock, 7);
}

// The right to see others' sales brings the sales tab but not the right to sell. She therefore has
// the tab without the start button, and F2 must change neither the tab nor the hub's view.
TEST_F(ShellTest, ASellerWhoMayNotSellGetsNoStartSaleAndNoF2)
{
    AppDevice d;
    d.seedSignedInSeller(makeSeller(QStringLiteral("Juma"), with({&SellerPermissions::canViewOtherSales})));
    d.start();
    AppShell* shell = openShell(d, {1366, 768});
    ASSERT_TRUE(shell->isSideBarLayout());
    EXPECT_EQ(shell->visibleLabels(), QStringList({"Nyumbani", "Mauzo", "Zaidi"}));
    EXPECT_EQ(shell->startSaleButton(), nullptr);
    EXPECT_EQ(shell->shopSwitcherSlot(), nullptr);
    ASSERT_NE(shell->userCard(), nullptr);
    const auto role = shell->userCard()->findChild<QLabel*>(QStringLiteral("userRole"));
    ASSERT_NE(role, nullptr);
    EXPECT_EQ(role->text(), "Muuzaji");

    // Starts from another tab and from the history view, so that any effect of F2 would show in
    // one of the two checks below.
    shell->selectSideItem(2);
    sales::DesktopSalesHub::view().set(sales::SalesHubView::kHistory);
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_F2);
    settle();
    EXPECT_EQ(shell->shownIndex(), 2);
    EXPECT_EQ(sales::DesktopSalesHub::view().value(), sales::SalesHubView::kHistory);
    shell->startSale(); // the sales tab is there, but nothing offers the action
    EXPECT_EQ(shell->shownIndex(), 1);
}

// ---- the shop chip -----------------------------------------------------------------------------

// After a sign-in on a new device the list of the owner's shops arrives from
// the cloud only once the shell is shown: the side bar's chip follows it.
TEST_F(ShellTest, ABranchListedAfterTheShellIsShownBringsTheSideBarChip)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    shops::registerShopsRoutes(d.context());
    // The cloud must be ready before the owner's token is made and used. The sign-in lets the shop
    // service ask for the shops of this uid.
    ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
    const QString token
        = d.services->embeddedCloud()->mintCustomToken(QString::fromLatin1(test::kOwnerUid), {});
    ASSERT_TRUE(QCoro::waitFor(d.services->cloud()->signInWithCustomToken(token)).has_value());
    ASSERT_TRUE(d.services->shops()->cached().isEmpty());
    AppShell* shell = openShell(d, {1366, 768});
    ASSERT_NE(shell->shopSwitcherSlot(), nullptr);
    // Looks the slot and the box up on each call, because the chip may be put in after the shell
    // was built. A missing slot, a missing box and a hidden box all count as no chip.
    const auto chip = [&] {
        QWidget* slot = shell->shopSwitcherSlot();
        QWidget* box = slot ? slot->findChild<QWidget*>(QStringLiteral("shopSwitcherChipBox")) : nullptr;
        return box != nullptr && box->isVisible();
    };
    EXPECT_FALSE(chip()) << "one shop: no chip";

    ASSERT_TRUE(d.services->embeddedCloud()
                    ->serverSet(QStringLiteral("businesses/brancha0000000000001"),
                        cloud::FieldMap{{"ownerUid", QString::fromLatin1(test::kOwnerUid)},
                            {"businessName", QStringLiteral("Tawi la Mwanga")},
                            {"createdAt", QStringLiteral("2024-01-01T00:00:00")}},
                        {})
                    .has_value());
    // The branch was written straight into the embedded cloud, so this device has not heard of it
    // yet. The spy starts here to count what the fetch below causes.
    QSignalSpy changed(d.services->shops(), &ShopService::listChanged);
    // Two entries are expected, the owner's shop and the branch, whose ownerUid matches the
    // signed-in owner. The change is announced once and the chip appears without a new shell.
    ASSERT_EQ(QCoro::waitFor(d.services->shops()->listShops(QStringLiteral("Duka"))).size(), 2);
    settle();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(chip()) << "the owner has a branch now";
    // The same list again changes nothing.
    ASSERT_EQ(QCoro::waitFor(d.services->shops()->listShops(QStringLiteral("Duka"))).size(), 2);
    // The signal marks a changed list and not a finished fetch, so the count stays at 1.
    EXPECT_EQ(changed.count(), 1);
    // Later shells of this program know no shops area.
    setShopSwitcherChipFactory({});
}

// ---- access revoked, sign-out ------------------------------------------------------------------

TEST_F(ShellTest, AWriteTheCloudRefusesForWantOfRightsIsToldOnTheScreen)
{
    struct Case
    {
        const char* collection;
        QString text;
    };
    // Refused sales have a text of their own; expenses stand for the collections with the general
    // text about changes.
    const Case cases[] = {
        {"sales", QStringLiteral("Mauzo hayakukubaliwa: huna ruhusa. Wasiliana na Admin wako.")},
        {"expenses", QStringLiteral("Mabadiliko hayakukubaliwa: huna ruhusa. Wasiliana na Admin wako.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.collection);
        // A new device for each case, so that the toast of the case before cannot be counted in
        // this one.
        AppDevice d;
        d.seedSignedInSeller(makeSeller(QStringLiteral("Juma"), with({&SellerPermissions::canRecordSales})));
        d.start();
        AppShell* shell = openShell(d, {1366, 768});
        ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
        // A cloud session that holds no rights over the seller's shop.
        const auto token = d.services->embeddedCloud()->mintCustomToken(QStringLiteral("uid-stranger"), {});
        ASSERT_TRUE(QCoro::waitFor(d.services->cloud()->signInWithCustomToken(token)).has_value());
        // The write is aimed at the seller's shop while the session belongs to a stranger. That is
        // what makes the cloud answer with permission denied.
        d.services->firestore()->setActiveShop(QString::fromLatin1(test::kSellerShop));
        ASSERT_TRUE(ui::toastTexts(shell).isEmpty());
        const auto written = QCoro::waitFor(d.services->firestore()->setDoc(
            QString::fromLatin1(c.collection), QStringLiteral("x1"), cloud::FieldMap{{"note", "x"}}));
        ASSERT_FALSE(written.has_value());
        EXPECT_TRUE(written.error().is(cloud::code::kPermissionDenied))
            << written.error().toString().toStdString();
        settle();
        // Comparing the whole list also shows that one refused write gives one toast and not
        // several.
        EXPECT_EQ(ui::toastTexts(shell), QStringList{c.text});
        EXPECT_EQ(AppShell::refusedWritesText({QString::fromLatin1(c.collection)}), c.text);
    }
}

// The same button is pressed twice, first with a sign-out that is cancelled and then with one that
// goes through. The first must leave the screen as it is; the second must replace the shell with
// sign-in.
TEST_F(ShellTest, ARevokedSellerSeesTheRevokedScreenAndTokaReturnsToSignIn)
{
    AppDevice d;
    d.seedSignedInSeller(makeSeller(QStringLiteral("Juma"), with({&SellerPermissions::canRecordSales})));
    d.start();
    AppShell* shell = openShell(d, {1366, 768});
    ASSERT_TRUE(shell->isSideBarLayout());

    // The seller's cloud document is marked inactive: the watch revokes access.
    d.putSellerDoc(QStringLiteral("seller_1"), with({&SellerPermissions::canRecordSales}), false);
    d.openSellerWatch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.auth()->isAccessRevoked(); }, 5000));
    settle();
    ASSERT_TRUE(shell->isShowingAccessRevoked());
    ASSERT_NE(shell->revokedScreen(), nullptr);
    EXPECT_EQ(shell->revokedScreen()->findChild<QLabel*>(QStringLiteral("revokedTitle"))->text(),
        "Akaunti yako imezimwa");

    // A sign-out the user cancels leaves the screen.
    recorder.signOutAnswer = false;
    QTest::mouseClick(shell->revokedScreen()->signOutButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(recorder.signOuts, 1);
    EXPECT_TRUE(shell->isShowingAccessRevoked());

    // Started after the shell was shown, so the spy counts only what the sign-out pushes.
    QSignalSpy pushed(root, &ui::Navigator::routePushed);
    recorder.signOutAnswer = true;
    // A finished sign-out destroys the shell. The guard turning null is the sign of it, and the
    // plain shell pointer must not be used after that.
    QPointer<AppShell> guard(shell);
    QTest::mouseClick(shell->revokedScreen()->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, 3000));
    settle();
    EXPECT_EQ(recorder.signOuts, 2);
    EXPECT_FALSE(d.auth()->currentUser());
    EXPECT_EQ(root->routeNames(), QStringList({"/login"}));
    // The logout changes the accounts state and the pressed button gets its answer as well, yet
    // the window may go to sign-in once only.
    EXPECT_EQ(pushed.count(), 1);
}

// On the till that hosts the cloud the suspended seller's only button hands
// the till back without a wipe: unsent changes are warned of first ("Sawa"
// keeps everything), then the seller is signed out with the books and the
// queue kept and the owner of the books stored from the cloud held here.
TEST_F(ShellTest, ASuspendedSellersTokaOnTheHostHandsTheTillBackKeepingTheBooks)
{
    AppDevice d;
    d.seedSignedInSeller(makeSeller(QStringLiteral("Juma"), with({&SellerPermissions::canRecordSales})));
    {
        // The seller signed in here for the owner's shop.
        morv::MorvImpl seed;
        // The store is written directly and closed at the end of this block, before the device
        // starts and opens the same folder.
        openRecordStore(seed, d.folder.path());
        seed.box<morv::Value>("auth")->put("sellerShopId", morv::Value(std::string(test::kSellerShop)));
    }
    d.start();
    cloud::EmbeddedCloud& cloud = *d.services->embeddedCloud();
    auto* shell = new AppShell(d.context(), [&] {
        AppShell::Hooks h = recorder.hooks(d.auth());
        // The real sign-out replaces the recorded one here, because its dialog and what it keeps
        // are what is tested. The other hooks stay recorders.
        h.signOut = AppShell::defaultHooks(d.context()).signOut;
        return h;
    }());
    root = d.showInWindow(shell, {1366, 768});
    settle();
    // The cloud holds no document of the shop: the seller's watch finds none.
    d.openSellerWatch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.auth()->isAccessRevoked(); }, 5000));
    settle();
    ASSERT_TRUE(shell->isShowingAccessRevoked());
    // Nothing may be waiting yet, so that the count taken later comes from the product added
    // below.
    ASSERT_EQ(d.services->firestore()->pendingCount(), 0);

    // Returns the text of a visible label with this object name, or an empty string when none is
    // shown.
    auto dialogLabel = [&](const char* name) -> QString {
        for (QLabel* l : root->findChildren<QLabel*>(QLatin1String(name))) {
            if (l->isVisible()) {
                return l->text();
            }
        }
        return {};
    };
    auto dialogButton = [&](const QString& label) -> QPushButton* {
        for (QPushButton* b : root->findChildren<QPushButton*>()) {
            if (b->text() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    };
    // Run after "Sawa", which must leave the seller, the seller list and the shop id as they were.
    // A fatal ASSERT inside a lambda leaves the lambda only, so the test would still go on after
    // it.
    auto expectEverythingKept = [&] {
        EXPECT_TRUE(shell->isShowingAccessRevoked());
        ASSERT_TRUE(d.auth()->currentUser().has_value());
        EXPECT_EQ(d.auth()->currentUser()->id, QStringLiteral("seller_1"));
        EXPECT_EQ(d.auth()->sellers().size(), 1);
        EXPECT_EQ(d.auth()->sellerShopId(), QString::fromLatin1(test::kSellerShop));
    };

    // The owner's account is there; a change the cloud has not taken.
    ASSERT_TRUE(cloud
                    .serverSet(QStringLiteral("businesses/") + QString::fromLatin1(test::kSellerShop),
                        cloud::FieldMap{{"ownerUid", QString::fromLatin1(test::kOwnerUid)}}, {})
                    .has_value());
    d.putOwnerSignInRecords();
    // With the cloud out of reach the product's write stays in the queue, which is what brings up
    // the warning. The owner's records were put in place before, for the handover at the end.
    cloud.setReachable(false);
    Product p;
    p.id = QStringLiteral("p-unsent");
    p.name = QStringLiteral("Sukari");
    d.business()->addProduct(p);
    settle();
    const int queued = d.services->firestore()->pendingCount();
    ASSERT_GT(queued, 0);

    QTest::mouseClick(shell->revokedScreen()->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Sawa")) != nullptr; }, 5000));
    EXPECT_EQ(dialogLabel("dialogTitle"), "Washa intaneti");
    ASSERT_NE(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
    // The first round takes the answer that stays: queue and products must be the same as before
    // the question.
    QTest::mouseClick(dialogButton(QStringLiteral("Sawa")), Qt::LeftButton);
    settle(20);
    expectEverythingKept();
    EXPECT_EQ(d.services->firestore()->pendingCount(), queued) << "the queue is kept";
    EXPECT_EQ(d.business()->products().size(), 1) << "the books are kept";

    // The second round goes through with the sign-out. The shell is destroyed then, so the wait
    // watches the guard, and the later checks ask the device and no longer the shell.
    QPointer<AppShell> guard(shell);
    QTest::mouseClick(shell->revokedScreen()->signOutButton(), Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Toka hata hivyo")) != nullptr; }, 5000));
    QTest::mouseClick(dialogButton(QStringLiteral("Toka hata hivyo")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !guard; }, 5000));
    settle();
    EXPECT_EQ(root->routeNames(), QStringList({"/login"}));
    EXPECT_FALSE(d.auth()->currentUser().has_value());
    EXPECT_EQ(d.business()->products().size(), 1) << "the books are kept";
    // The count equals the one from before the sign-out: the change still waits to be sent,
    // although the seller who made it is gone.
    EXPECT_EQ(d.services->firestore()->pendingCount(), queued) << "the queue is kept";
    ASSERT_TRUE(d.auth()->adminUser().has_value()) << "the owner of the books is stored";
    EXPECT_EQ(d.auth()->adminUser()->id, QString::fromLatin1(test::kOwnerUid));
    EXPECT_FALSE(d.auth()->holdsSellerSession());
}

// Here the accounts state changes by itself, with no button of the shell pressed. The shell must
// notice and lead to sign-in exactly once, even when it is notified again or when a caller asks
// for sign-in afterwards.
TEST_F(ShellTest, ASignOutWhileTheShellIsShownReturnsTheWindowToSignInOnce)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    AppShell* shell = openShell(d, {1366, 768});
    QPointer<AppShell> guard(shell);
    // A page on top of the shell shows that sign-in replaces the whole stack and not just the top
    // page.
    launchDetached(
        root->push(new QWidget), [](const ui::RouteResult&) {}, QStringLiteral("test"));
    settle();
    QSignalSpy pushed(root, &ui::Navigator::routePushed);

    EXPECT_TRUE(d.business()->actorIsAdmin());
    // The next two checks come before any settle, so the actor must change during the logout
    // itself and not when the window switches.
    QCoro::waitFor(d.auth()->logout());
    // The shell rebuilt with nobody: the ledger's actor is no owner.
    EXPECT_EQ(d.business()->actorName(), "Admin");
    EXPECT_FALSE(d.business()->actorIsAdmin());
    // Another notification before the switch runs changes nothing.
    d.auth()->notifyListeners();
    settle();
    EXPECT_FALSE(guard);
    EXPECT_EQ(root->routeNames(), QStringList({"/login"}));
    EXPECT_EQ(pushed.count(), 1);
    // The title is checked only when no login page is registered in this program, as the navigator
    // then shows a placeholder. With a real page the cast would give null.
    if (!ui::Navigator::hasRoute(QStringLiteral("/login"))) {
        auto* placeholder = qobject_cast<PlaceholderPage*>(root->currentPage());
        ASSERT_NE(placeholder, nullptr);
        EXPECT_EQ(placeholder->title(), "Ingia");
    }
    // A caller that signs out afterwards finds the sign-in screen in place.
    replaceAllWithSignIn(root->currentPage());
    settle();
    EXPECT_EQ(pushed.count(), 1);
}

// ---- the update check ------------------------------------------------------------------------------

TEST(UpdatePrompt, RequiredOnlyWithAMinimumAboveTheInstalledBuild)
{
    struct Case
    {
        qint64 minBuild;
        qint64 installed;
        bool required;
    };
    // Required means a minimum strictly above the installed build: 15 against 14 is required, 14
    // against 14 is not. A minimum of 0 sets no limit, even for an installed build of 0. The
    // offered build is 20 throughout and does not decide the matter.
    for (const Case& c : std::vector<Case>{
             {0, 14, false}, {0, 0, false}, {15, 14, true}, {14, 14, false}, {10, 14, false}, {1, 0, true}}) {
        AppUpdateInfo info;
        info.build = 20;
        info.minBuild = c.minBuild;
        EXPECT_EQ(more::isUpdateRequired(info, c.installed), c.required) << c.minBuild << " " << c.installed;
    }
}

// Three shells in a row: the first asks and prompts, the second stays silent because the check was
// done, and the third asks again after the flag is reset by hand.
TEST_F(ShellTest, TheUpdateIsCheckedOncePerProcessAfterTheFirstFrame)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    // SetUp marked the check as done, so it must be opened again before the shell exists.
    AppShell::setUpdateCheckDoneForTesting(false);
    AppUpdateInfo offer;
    offer.build = 20;
    offer.minBuild = 15;
    recorder.offer = offer;
    recorder.installed = 14;
    AppShell* shell = openShell(d, {1366, 768});
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.prompts.size() == 1; }, 2000));
    // The minimum of 15 is above the installed 14, so the prompt comes with the required flag set.
    EXPECT_EQ(recorder.prompts, QList<bool>({true}));
    EXPECT_TRUE(AppShell::updateCheckDone());

    // A later shell in the same process does not ask again.
    Q_UNUSED(shell);
    auto* again = new AppShell(d.context(), recorder.hooks(d.auth()));
    launchDetached(
        root->replaceAll(again), [](const ui::RouteResult&) {}, QStringLiteral("test"));
    // The check has no delay, so a second prompt would have arrived within this time.
    settle(20);
    EXPECT_EQ(recorder.prompts.size(), 1);

    // Without a minimum the offer is never required.
    AppShell::setUpdateCheckDoneForTesting(false);
    offer.minBuild = 0;
    recorder.offer = offer;
    // Build 3 is far behind the offered 20, but with the minimum at 0 the prompt must still be
    // optional.
    recorder.installed = 3;
    auto* third = new AppShell(d.context(), recorder.hooks(d.auth()));
    launchDetached(
        root->replaceAll(third), [](const ui::RouteResult&) {}, QStringLiteral("test"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.prompts.size() == 2; }, 2000));
    EXPECT_EQ(recorder.prompts.last(), false);
}

TEST_F(ShellTest, TheStartUpNoticeAndAQueueTheDiskRefusedAreShown)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    // What was already said is remembered for the whole process, so it is cleared before the test
    // and again at its end for the tests that follow.
    AppShell::resetCloudNoticesForTesting();
    ScreenContext context = d.context();
    // The notice and its callback go into a copy of the context, which the shell receives when it
    // is built. The callback tells the caller that the notice was really shown.
    context.startUpNotice = AppServices::damagedCloudNotice();
    int shownReported = 0;
    context.startUpNoticeShown = [&shownReported] { ++shownReported; };
    auto* shell = new AppShell(context, recorder.hooks(d.auth()));
    root = d.showInWindow(shell, {1366, 768});
    settle();
    EXPECT_EQ(ui::currentSnackBarText(shell), AppServices::damagedCloudNotice());
    EXPECT_EQ(shownReported, 1) << "the notice is kept on the device until it was shown";
    EXPECT_TRUE(test::keepScreenshot(d.window.get(), QStringLiteral("shell_cloud_rebuilt.png")));

    // A queue the disk refused is said next, in red.
    emit d.services->firestore()->storageFailed();
    settle();
    // The second message waits behind the first instead of replacing it, so the start-up notice is
    // not cut short. It comes up when the first is hidden.
    EXPECT_EQ(ui::queuedSnackBarCount(shell), 1);
    ui::hideCurrentSnackBar(shell);
    settle();
    EXPECT_EQ(ui::currentSnackBarText(shell), BusinessState::storageErrorText());
    AppShell::resetCloudNoticesForTesting();
}

TEST_F(ShellTest, AFirstTillThatCannotBeReachedIsSaidAndSoIsItsReturn)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    // This till works through a first till that is not running.
    QTemporaryDir firstTillFolder;
    // The folder is empty, so no server answers at this link file until the test starts one there.
    const QString linkFile = cloud::LinkServer::defaultLinkFilePath(firstTillFolder.path());
    cloud::RemoteEmbeddedClient::Options options;
    options.linkFile = linkFile;
    // A short interval between attempts lets the client find the first till soon after it starts.
    options.reconnectInterval = std::chrono::milliseconds(20);
    cloud::RemoteEmbeddedClient link(options);
    ScreenContext context = d.context();
    // The shell is to follow the link client and not the device's own cloud, so the context is
    // changed before the shell is built.
    context.cloud = &link;
    auto* shell = new AppShell(context, recorder.hooks(d.auth()));
    root = d.showInWindow(shell, {1366, 768});
    settle();

    // The listener gives the client something to ask the first till for. It is held in a variable
    // so that it can be cancelled at the end.
    cloud::Subscription listener
        = link.listenQuery(cloud::Query(QStringLiteral("businesses/s1/sales")), [](const auto&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.cloudUnreachable(); }, 5000));
    settle();
    EXPECT_EQ(ui::currentSnackBarText(shell), AppShell::cloudUnreachableText());

    // The first till starts: the notice goes and its return is said.
    auto firstTill = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
    ASSERT_TRUE(firstTill.has_value());
    // The server listens at the link file the client has been trying all along, so one of the next
    // attempts succeeds. It is given a plain pointer to the cloud and is declared after it, so it
    // is destroyed first.
    auto server = cloud::LinkServer::start(firstTill->get(), linkFile);
    ASSERT_TRUE(server.has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !link.cloudUnreachable(); }, 5000));
    settle();
    // The good news must be the current message at once and not wait behind the notice that the
    // cloud is out of reach, which is no longer true.
    EXPECT_EQ(ui::currentSnackBarText(shell), AppShell::cloudBackText());
    listener.cancel();
    ui::hideCurrentSnackBar(shell);
    settle();
}

} // namespace
} // namespace tendaro
