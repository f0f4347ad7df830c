// Where the home dashboard meets the shops area through the openers of the
// common folder: its avatar opens the profile panel, and its narrow header
// holds the shop chip exactly when the chip's rules say so.

#include "features/dashboard/dashboard_page.h"
#include "features/shops/profile_panel.h"
#include "features/shops/shop_switcher.h"
#include "screenshots.h"
#include "shops_fixture.h"

#include <QAbstractButton>

namespace tendaro::test {
namespace {

// A narrow window: the chip's place is in the narrow layout only.
constexpr QSize kNarrow{600, 800};

// The chips under `page` that are not on their way out.
QList<shops::ShopSwitcherChip*> liveChips(QWidget* page)
{
    // The search goes through the whole subtree, so it can also return a chip the page has already
    // replaced. isVisibleTo(page) looks only at the widgets between the chip and the page, so the
    // answer does not depend on the window being on screen.
    QList<shops::ShopSwitcherChip*> out;
    for (shops::ShopSwitcherChip* chip : page->findChildren<shops::ShopSwitcherChip*>()) {
        if (chip->isVisibleTo(page)) {
            out << chip;
        }
    }
    return out;
}

class DashboardMeetsShops : public ShopsFixture
{
protected:
    // Builds the page, hands it to the device's window and lets the event loop settle before
    // anything is read. The check ties the given size to the layout: 600 is below 1000 and must be
    // narrow, 1366 must be wide. It is an EXPECT because an ASSERT can only stand in a function
    // that returns void.
    dashboard::DashboardPage* openDashboard(AppDevice& device, QSize size = kNarrow)
    {
        auto* page = new dashboard::DashboardPage(device.context());
        device.showInWindow(page, size);
        settle(10);
        EXPECT_EQ(page->isWide(), size.width() >= 1000);
        return page;
    }

    void ownerWith(const QList<ShopInfo>& cached)
    {
        d.signInOwner();
        cacheShops(cached);
        d.business()->updateBusinessProfile(
            QStringLiteral("Kariakoo"), QStringLiteral("Duka la Amani"), QStringLiteral("0712345678"));
    }
};

TEST_F(DashboardMeetsShops, TheNarrowHeaderHoldsTheChipOnlyWhenItsRulesSay)
{
    struct Case
    {
        const char* name;
        QList<ShopInfo> cached;
        std::optional<QString> active;
        bool shown;
        bool amber;
    };
    const Case cases[] = {
        {"owner, main shop, one cached shop", {mainShop()}, std::nullopt, false, false},
        {"owner, main shop, a cached branch", {mainShop(), branch(kBranchA, QStringLiteral("Tawi"))},
            std::nullopt, true, false},
        {"a branch active, empty cache", {}, kBranchA, true, true},
    };
    d.signInOwner();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cacheShops(c.cached);
        // The first two rows want the main shop, so only the third row switches. ASSERT stops the
        // test there, since the later checks would mean nothing in the wrong shop.
        if (d.business()->activeShopId() != c.active) {
            ASSERT_TRUE(QCoro::waitFor(d.business()->switchShop(c.active)).has_value());
        }
        dashboard::DashboardPage* page = openDashboard(d);
        ASSERT_NE(page->shopChipPlace(), nullptr) << "the owner's narrow header has the place";
        EXPECT_EQ(page->shopChipPlace()->isVisible(), c.shown);
        // A chip that may not show has to be absent, not merely hidden, so the pointer itself is
        // compared with the row's flag.
        EXPECT_EQ(page->shopChip() != nullptr, c.shown) << "the factory gives no chip to hide";
        const QList<shops::ShopSwitcherChip*> chips = liveChips(page);
        // ASSERT, because first() below must not be called on an empty list.
        ASSERT_EQ(chips.size(), c.shown ? 1 : 0);
        if (c.shown) {
            EXPECT_TRUE(chips.first()->isVisible());
            EXPECT_EQ(chips.first()->isBranchTint(), c.amber);
            // Left-aligned and as wide as the header allows, up to 520.
            const QWidget* place = page->shopChipPlace();
            // With a parent 600 wide, a margin of up to 40 leaves 520 or more and the cap decides.
            // A larger margin makes the width 600 minus twice the margin.
            EXPECT_EQ(place->width(), std::min(520, place->parentWidget()->width() - 2 * page->bodyMargin()));
            EXPECT_EQ(place->x(), page->bodyMargin());
            if (c.amber) {
                keepScreenshot(
                    d.window->grab().toImage(), QStringLiteral("dashboard_branch_chip_600x800.png"));
            }
        }
    }
}

TEST_F(DashboardMeetsShops, AChipWhoseRuleStopsHoldingLeavesThePlaceEmpty)
{
    ownerWith({mainShop(), branch(kBranchA, QStringLiteral("Tawi"))});
    dashboard::DashboardPage* page = openDashboard(d);
    ASSERT_NE(page->shopChip(), nullptr);
    // The branch went away elsewhere; the next change rebuilds the header.
    cacheShops({mainShop()});
    // cacheShops writes straight into the box and tells the page nothing. The profile update, here
    // with a changed name, is what makes the header ask the chip's rules again.
    d.business()->updateBusinessProfile(
        QStringLiteral("Kariakoo"), QStringLiteral("Duka la Amani B"), QStringLiteral("0712345678"));
    settle(10);
    EXPECT_EQ(page->shopChip(), nullptr);
    EXPECT_FALSE(page->shopChipPlace()->isVisible());
    // Counted with liveChips, because the old chip may still be a child of the page until it is
    // deleted.
    EXPECT_TRUE(liveChips(page).isEmpty());
    // And back: a branch is listed again.
    cacheShops({mainShop(), branch(kBranchA, QStringLiteral("Tawi"))});
    d.business()->updateBusinessProfile(
        QStringLiteral("Kariakoo"), QStringLiteral("Duka la Amani"), QStringLiteral("0712345678"));
    settle(10);
    ASSERT_NE(page->shopChip(), nullptr);
    EXPECT_TRUE(page->shopChipPlace()->isVisible());
    EXPECT_EQ(liveChips(page).size(), 1);
}

TEST(DashboardMeetsShopsSeller, ASellersHeaderHasNoChipPlace)
{
    // There is no fixture here, so the test sets the instant animations itself and resets them on
    // its last line. Its checks are all EXPECTs, as a failing ASSERT would return early and leave
    // the setting on for the next test.
    ui::Animations::setInstant(true);
    AppDevice seller;
    seller.seedSignedInSeller(makeSeller(QStringLiteral("Juma"), SellerPermissions{}));
    seller.start();
    shops::registerShopsRoutes(seller.context());
    // The same kind of cache gives an owner the chip, so its absence below comes from the seller's
    // role and not from a short list.
    seller.store.box<morv::Value>("auth")->put(ShopService::kShopsCacheKey,
        morv::Value(
            ShopService::encodeList({mainShop(), branch(kBranchA, QStringLiteral("T"))}).toStdString()));
    auto* page = new dashboard::DashboardPage(seller.context());
    seller.showInWindow(page, kNarrow);
    settle(10);
    EXPECT_EQ(page->shopChipPlace(), nullptr);
    EXPECT_EQ(page->shopChip(), nullptr);
    EXPECT_TRUE(page->findChildren<shops::ShopSwitcherChip*>().isEmpty());
    ui::Animations::setInstant(false);
}

TEST_F(DashboardMeetsShops, TheAvatarOpensTheProfilePanel)
{
    ownerWith({mainShop(), branch(kBranchA, QStringLiteral("Tawi"))});
    dashboard::DashboardPage* page = openDashboard(d, {1366, 768});
    // No panel may exist before the click; otherwise the one counted afterwards would prove
    // nothing about the avatar.
    ASSERT_TRUE(d.window->findChildren<shops::ProfilePanel*>().isEmpty());
    auto* avatar = qobject_cast<QAbstractButton*>(page->avatarButton());
    ASSERT_NE(avatar, nullptr);
    QTest::mouseClick(avatar, Qt::LeftButton);
    settle(10);
    const QList<shops::ProfilePanel*> panels = d.window->findChildren<shops::ProfilePanel*>();
    ASSERT_EQ(panels.size(), 1);
    EXPECT_TRUE(panels.first()->isVisible());
    EXPECT_EQ(panels.first()->caption(), QStringLiteral("BIASHARA"));
}

} // namespace
} // namespace tendaro::test
