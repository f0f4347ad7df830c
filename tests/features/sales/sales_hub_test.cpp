// The desktop sales hub: the two panes under one header for a user who may
// sell, the history alone for one who may not, and the shared pane choice.
#include "pos_test_support.h"

#include "core/widgets/page_transitions.h"
#include "features/sales/desktop_sales_hub.h"
#include "features/sales/sales_page.h"
#include "screenshots.h"

#include <QStackedWidget>

namespace tendaro::test {
namespace {

using sales::DesktopSalesHub;
using sales::SalesHubView;

// Opens a real hub on the test's navigator and checks which pane it puts up. Two things decide
// that: the signed-in user's rights, which settle whether a point-of-sale page exists, and a pane
// choice held outside the hub and reached through a static call. The tests change either one while
// the hub is open, by button, by writing the shared value or by new rights from the cloud, then
// let the events settle and look at the stacked widget. Because the choice outlives a hub, it is
// put back before and after each test.
class SalesHubTest : public PosTest
{
protected:
    // The base goes first, then the shared choice is reset: a value left on the history by an
    // earlier test would otherwise decide which pane the next hub opens with.
    void SetUp() override
    {
        PosTest::SetUp();
        DesktopSalesHub::view().set(SalesHubView::kPointOfSale);
    }
    void TearDown() override
    {
        // Reset here too, for tests of other fixtures in the same process that open a hub without
        // setting the choice.
        DesktopSalesHub::view().set(SalesHubView::kPointOfSale);
        PosTest::TearDown();
    }
    // `name`: the route's; "full" takes the whole width on a wide window.
    DesktopSalesHub* openHub(const QString& name = QString())
    {
        hub = new DesktopSalesHub(context, nullptr, fakes.devices());
        auto task = root->push(hub, ui::RouteSettings{name, ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return hub;
    }
    // Takes the first stacked widget found under the hub and uses it unchecked, so a hub must be
    // open.
    QWidget* shown() const { return hub->findChild<QStackedWidget*>()->currentWidget(); }
    QPushButton* hubButton(const char* name) const
    {
        return hub->findChild<QPushButton*>(QLatin1String(name));
    }

    DesktopSalesHub* hub = nullptr;
};

TEST_F(SalesHubTest, OwnerSwitchesBetweenPanesAndKeepsTheCart)
{
    signIn(QStringLiteral("owner-1"));
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    openHub();
    // An assert, since the lines below use the page through this pointer.
    ASSERT_NE(hub->posPage(), nullptr);
    EXPECT_TRUE(hub->posPage()->embedded());
    EXPECT_TRUE(hub->header()->isVisible());
    EXPECT_EQ(hub->header()->height(), DesktopSalesHub::kHeaderHeight);
    EXPECT_TRUE(hub->keyHints()->isVisible());
    EXPECT_EQ(shown(), hub->posPage());
    EXPECT_EQ(hub->findChild<QLabel*>(QStringLiteral("hubTitle"))->text(), QStringLiteral("Mauzo"));
    EXPECT_EQ(hubButton("hubSell")->text(), QStringLiteral("Uza"));
    EXPECT_EQ(hubButton("hubHistory")->text(), QStringLiteral("Historia ya mauzo"));

    // Added before the switch, so that the cart still holding one line after coming back shows the
    // page was kept and not built again.
    hub->posPage()->add(sugar);
    hubButton("hubHistory")->click();
    settleUi();
    EXPECT_EQ(DesktopSalesHub::view().value(), SalesHubView::kHistory);
    EXPECT_EQ(shown(), hub->historyArea());
    EXPECT_FALSE(hub->keyHints()->isVisible());
    auto* history = qobject_cast<sales::SalesPage*>(hub->historyPane());
    ASSERT_NE(history, nullptr);
    EXPECT_FALSE(history->isLocked());
    // The hub is wide: no "Uza" over the history.
    EXPECT_FALSE(history->sellButton()->isVisible());

    // The shell's start-sale action writes the same value.
    DesktopSalesHub::view().set(SalesHubView::kPointOfSale);
    settleUi();
    EXPECT_EQ(shown(), hub->posPage());
    EXPECT_TRUE(hub->keyHints()->isVisible());
    ASSERT_EQ(hub->posPage()->cart().size(), 1);

    // A scan while the history is shown reaches no hidden cart.
    hubButton("hubHistory")->click();
    settleUi();
    // The focus goes to a header button, outside the point-of-sale page, as it would be after a
    // real click on the history.
    hubButton("hubHistory")->setFocus();
    EXPECT_FALSE(hub->posPage()->scanActive());
}

TEST_F(SalesHubTest, OnAWideWindowTheHistoryIsCentredAndNoWiderThanItsCap)
{
    signIn(QStringLiteral("owner-1"));
    window->resize(1920, 1080);
    settleUi();
    openHub(ui::DesktopPageTransitions::fullRouteName());
    QTest::mouseClick(hubButton("hubHistory"), Qt::LeftButton);
    settleUi();
    QWidget* area = hub->historyArea();
    QWidget* pane = hub->historyPane();
    ASSERT_EQ(shown(), area);
    // Makes sure the area really is wide; in a narrow one the width check below would say nothing
    // about the cap.
    ASSERT_GT(area->width(), 1800);
    EXPECT_EQ(pane->width(), DesktopSalesHub::kHistoryMaxWidth);
    const int left = pane->geometry().left();
    // QRect::right() is left + width - 1, hence the extra 1. A pane 1000 wide at 460 in an area of
    // 1920 has right() 1459, and 1920 - 1459 - 1 gives 460 again.
    const int right = area->width() - pane->geometry().right() - 1;
    // An odd remainder cannot be halved evenly, so the margins may differ by one pixel.
    EXPECT_LE(std::abs(left - right), 1) << left << " " << right;
    EXPECT_EQ(pane->height(), area->height());

    // At a till's own sizes: capped and centred where the window is wider,
    // the whole width where it is narrower than the cap.
    auto sugar = goods(QStringLiteral("Sukari"), 3000, 5);
    // Two sales, so that the screenshots below have rows to show.
    for (const int quantity : {1, 2}) {
        ASSERT_TRUE(device->ledger->recordOrder(std::nullopt, std::nullopt, fixedNow, 0,
            {OrderItem{sugar, quantity, std::nullopt}}, std::nullopt, true, QStringLiteral("cash"),
            QStringLiteral("Mama Neema")));
    }
    for (const QSize size : {QSize(1366, 768), QSize(800, 700)}) {
        SCOPED_TRACE(size.width());
        window->resize(size);
        settleUi();
        EXPECT_EQ(pane->width(), std::min(area->width(), DesktopSalesHub::kHistoryMaxWidth));
        const int leftMargin = pane->geometry().left();
        const int rightMargin = area->width() - pane->geometry().right() - 1;
        EXPECT_LE(std::abs(leftMargin - rightMargin), 1) << leftMargin << " " << rightMargin;
        EXPECT_TRUE(keepScreenshot(window.get(),
            QStringLiteral("sales_hub_history_%1x%2.png").arg(size.width()).arg(size.height())));
    }
}

TEST_F(SalesHubTest, UserWhoMayNotSellSeesTheHistoryAloneUntilAllowed)
{
    const SellerPermissions viewer = SellerPermissions::none().copyWith({.canViewOtherSales = true});
    signIn(QStringLiteral("seller_1"), seller(viewer));
    openHub();
    EXPECT_FALSE(hub->header()->isVisible());
    EXPECT_EQ(hub->posPage(), nullptr);
    EXPECT_EQ(shown(), hub->historyArea());
    // SetUp left the shared choice on the point of sale, so it is the missing right that brings up
    // the history here.
    EXPECT_EQ(hub->shownPane(), SalesHubView::kHistory);

    // The right arrives from the cloud while the hub is open; the hub must build the selling pane
    // without being opened again.
    ASSERT_TRUE(test::ownerSetsRights(
        *cloud, *auth, QStringLiteral("seller_1"), viewer.copyWith({.canRecordSales = true})));
    settleUi();
    EXPECT_TRUE(hub->header()->isVisible());
    ASSERT_NE(hub->posPage(), nullptr);
    // The shared choice was still the point of sale, so the new pane comes to the front at once.
    EXPECT_EQ(shown(), hub->posPage());

    ASSERT_TRUE(test::ownerSetsRights(*cloud, *auth, QStringLiteral("seller_1"), viewer));
    settleUi();
    EXPECT_FALSE(hub->header()->isVisible());
    // The page is gone together with the right, so a posPage() pointer taken earlier must not be
    // used after this.
    EXPECT_EQ(hub->posPage(), nullptr);
}

TEST_F(SalesHubTest, NobodySignedInGetsTheHistoryAlone)
{
    openHub();
    EXPECT_FALSE(hub->header()->isVisible());
    EXPECT_EQ(hub->posPage(), nullptr);
    EXPECT_EQ(shown(), hub->historyArea());
}

} // namespace
} // namespace tendaro::test
