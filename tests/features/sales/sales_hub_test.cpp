// The desktop sales hub: the two panes under one header for a user who may
// sell, the history alone for one who may not, and the shared pane choice.
#include "pos_test_support.h"

#include "features/sales/desktop_sales_hub.h"
#include "features/sales/sales_page.h"

#include <QStackedWidget>

namespace tendaro::test {
namespace {

using sales::DesktopSalesHub;
using sales::SalesHubView;

class SalesHubTest : public PosTest
{
protected:
    void SetUp() override
    {
        PosTest::SetUp();
        DesktopSalesHub::view().set(SalesHubView::kPointOfSale);
    }
    void TearDown() override
    {
        DesktopSalesHub::view().set(SalesHubView::kPointOfSale);
        PosTest::TearDown();
    }
    DesktopSalesHub* openHub()
    {
        hub = new DesktopSalesHub(context, nullptr, fakes.devices());
        auto task = root->push(hub, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        settleUi();
        return hub;
    }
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
    ASSERT_NE(hub->posPage(), nullptr);
    EXPECT_TRUE(hub->posPage()->embedded());
    EXPECT_TRUE(hub->header()->isVisible());
    EXPECT_EQ(hub->header()->height(), DesktopSalesHub::kHeaderHeight);
    EXPECT_TRUE(hub->keyHints()->isVisible());
    EXPECT_EQ(shown(), hub->posPage());
    EXPECT_EQ(hub->findChild<QLabel*>(QStringLiteral("hubTitle"))->text(), QStringLiteral("Mauzo"));
    EXPECT_EQ(hubButton("hubSell")->text(), QStringLiteral("Uza"));
    EXPECT_EQ(hubButton("hubHistory")->text(), QStringLiteral("Historia ya mauzo"));

    hub->posPage()->add(sugar);
    hubButton("hubHistory")->click();
    settleUi();
    EXPECT_EQ(DesktopSalesHub::view().value(), SalesHubView::kHistory);
    EXPECT_EQ(shown(), hub->historyPane());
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
    hubButton("hubHistory")->setFocus();
    EXPECT_FALSE(hub->posPage()->scanActive());
}

TEST_F(SalesHubTest, UserWhoMayNotSellSeesTheHistoryAloneUntilAllowed)
{
    const SellerPermissions viewer = SellerPermissions::none().copyWith({.canViewOtherSales = true});
    signIn(QStringLiteral("seller_1"), seller(viewer));
    openHub();
    EXPECT_FALSE(hub->header()->isVisible());
    EXPECT_EQ(hub->posPage(), nullptr);
    EXPECT_EQ(shown(), hub->historyPane());
    EXPECT_EQ(hub->shownPane(), SalesHubView::kHistory);

    QCoro::waitFor(
        auth->updateSellerPermissions(QStringLiteral("seller_1"), viewer.copyWith({.canRecordSales = true})));
    settleUi();
    EXPECT_TRUE(hub->header()->isVisible());
    ASSERT_NE(hub->posPage(), nullptr);
    EXPECT_EQ(shown(), hub->posPage());

    QCoro::waitFor(auth->updateSellerPermissions(QStringLiteral("seller_1"), viewer));
    settleUi();
    EXPECT_FALSE(hub->header()->isVisible());
    EXPECT_EQ(hub->posPage(), nullptr);
}

TEST_F(SalesHubTest, NobodySignedInGetsTheHistoryAlone)
{
    openHub();
    EXPECT_FALSE(hub->header()->isVisible());
    EXPECT_EQ(hub->posPage(), nullptr);
    EXPECT_EQ(shown(), hub->historyPane());
}

} // namespace
} // namespace tendaro::test
