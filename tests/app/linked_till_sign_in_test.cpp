// On a till joined to the host over the till link, through the sign-in
// screens and "Toka": after a branch seller's turn the owner's sign-in opens
// his shell on his main shop with every sale of it. The seller's dashboard
// counted the branch's sales while it had none and never saw his sale (he
// sold from the sales tab); the wipe of his "Toka" empties that list anew,
// which the owner's dashboard then reads.

#include "app/splash_screen.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "registered_shop.h"
#include "sign_in_screens.h"

#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tendaro {
namespace {

using test::kShopOwnerPhone;
using test::kShopOwnerPin;
using test::Till;

const QString kRice = QStringLiteral("mchele");
const QString kNeemaPin = QStringLiteral("1111");
const QString kBarakaPin = QStringLiteral("2222");

// The ledger and the accounts of `till` on a shop (none: the main one), as
// the shop switcher does.
void openShop(Till& till, const std::optional<QString>& shop)
{
    ASSERT_TRUE(QCoro::waitFor(till.business()->switchShop(shop)).has_value());
    ASSERT_TRUE(QCoro::waitFor(till.auth()->switchShop(shop)).has_value());
    till.business()->startCloudListeners();
    test::settle();
}

class LinkedTillSignIn : public ::testing::Test
{
protected:
    void TearDown() override { ui::Navigator::clearRoutes(); }
};

TEST_F(LinkedTillSignIn, TheOwnerSignsInAfterABranchSellerLeft)
{
    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    test::writeHostSettings(hostFolder);
    test::writeLinkedSettings(linkedFolder, hostFolder);

    // The host: the main shop with rice, two sales and Neema; a branch with
    // rice and Baraka.
    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    const QString uid = test::registerShop(host);
    ASSERT_FALSE(uid.isEmpty());
    host.addGoods(kRice, QStringLiteral("Mchele"), 40);
    ASSERT_TRUE(
        test::addShopSeller(host, QStringLiteral("seller_neema"), QStringLiteral("Neema"), kNeemaPin));
    QStringList mainSales{host.sell(kRice, 1), host.sell(kRice, 2)};
    host.sync();
    const auto made = QCoro::waitFor(
        host.services->shops()->createBranch(QStringLiteral("Tawi la Mwanga"), std::nullopt, {}));
    ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
    const QString branch = *made.shopId;
    openShop(host, branch);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    host.addGoods(kRice, QStringLiteral("Mchele"), 20);
    ASSERT_TRUE(test::addShopSeller(host, QStringLiteral("seller_baraka"), QStringLiteral("Baraka"),
        kBarakaPin, {.canViewProducts = true}));
    host.sync();
    openShop(host, std::nullopt);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // A new linked till: its routes, and the sign-in screen first.
    Till linked(linkedFolder.path());
    ASSERT_TRUE(linked.started);
    linked.owner = uid;
    test::SignInScreens screens(linked, linkedFolder.path());
    screens.open(splashRouteName(splashTarget(linked.auth()->currentUser().has_value(),
                     linked.auth()->isRegistered(), linked.auth()->hasSeenOnboarding())),
        QSize(1366, 768));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Baraka, who sees the stock, signs in with his temporary PIN, sets his
    // own, and sells in the branch from the sales tab.
    ASSERT_EQ(
        screens.sellerSignsIn(kShopOwnerPhone, QStringLiteral("baraka"), kBarakaPin, QStringLiteral("3690")),
        QString());
    ASSERT_TRUE(screens.shellShown());
    EXPECT_FALSE(linked.auth()->isAdmin());
    ASSERT_EQ(linked.business()->activeShopId(), std::optional<QString>(branch));
    ASSERT_TRUE(QTest::qWaitFor([&] { return linked.product(kRice) != nullptr; }, 10000));
    screens.openTab("sales");
    ASSERT_FALSE(linked.sell(kRice, 1).isEmpty());
    linked.sync();

    // Neema sells on the host, in the main shop.
    {
        QWidget page;
        const LogoutResult out = QCoro::waitFor(host.services->session()->logout(&page));
        ASSERT_TRUE(out && *out);
        ASSERT_TRUE(test::sellerSignedIn(
            host, kShopOwnerPhone, QStringLiteral("neema"), kNeemaPin, QStringLiteral("2580")));
        host.business()->startCloudListeners();
        ASSERT_TRUE(QTest::qWaitFor([&] { return host.product(kRice) != nullptr; }, 10000));
        mainSales << host.sell(kRice, 1);
        ASSERT_FALSE(mainSales.constLast().isEmpty());
        host.sync();
    }

    // Baraka's "Toka", then the owner signs in on the linked till.
    screens.signOutFromTheMoreTab();
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(screens.ownerSignsIn(kShopOwnerPhone, kShopOwnerPin), QString());
    ASSERT_TRUE(screens.shellShown());
    ASSERT_TRUE(linked.auth()->isAdmin());
    EXPECT_EQ(linked.auth()->adminUser()->id, uid);
    EXPECT_FALSE(linked.business()->activeShopId().has_value()) << "the owner's main shop";
    mainSales.sort();
    EXPECT_TRUE(QTest::qWaitFor([&] { return linked.saleIds() == mainSales; }, 10000))
        << linked.saleIds().join(u' ').toStdString() << " / " << mainSales.join(u' ').toStdString();
}

// A branch seller's sign-in on the linked till ends before she sets her own
// PIN ("Ghairi" on its sheet); the owner signs in after her there. His shell
// works on his main shop, there in the cloud too, and his sign-out question
// names him.
TEST_F(LinkedTillSignIn, TheOwnerSignsInAfterABranchSellerLeftHerOwnPin)
{
    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    test::writeHostSettings(hostFolder);
    test::writeLinkedSettings(linkedFolder, hostFolder);

    // The host: the main shop with rice; a branch with Baraka.
    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    const QString uid = test::registerShop(host);
    ASSERT_FALSE(uid.isEmpty());
    host.owner = uid;
    host.addGoods(kRice, QStringLiteral("Mchele"), 40);
    const auto made = QCoro::waitFor(
        host.services->shops()->createBranch(QStringLiteral("Tawi la Mwanga"), std::nullopt, {}));
    ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
    openShop(host, *made.shopId);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_TRUE(
        test::addShopSeller(host, QStringLiteral("seller_baraka"), QStringLiteral("Baraka"), kBarakaPin));
    host.sync();
    openShop(host, std::nullopt);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    // Baraka's temporary PIN on a new linked till; "Ghairi" on the sheet
    // for his own, and back to the sign-in screen.
    Till linked(linkedFolder.path());
    ASSERT_TRUE(linked.started);
    linked.owner = uid;
    test::SignInScreens screens(linked, linkedFolder.path());
    screens.open(QStringLiteral("/login"), QSize(1366, 768));
    screens.sellerStep(kShopOwnerPhone, QStringLiteral("baraka"));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ASSERT_EQ(screens.typePin(kBarakaPin), QString());
    ASSERT_NE(screens.newPinSheet(), nullptr);
    screens.click(screens.newPinSheet()->cancelButton());
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.newPinSheet() == nullptr; }, 5000));
    EXPECT_FALSE(linked.auth()->currentUser().has_value());
    screens.click(QStringLiteral("pinBack"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return screens.atSignIn(); }, 5000)) << screens.routes();
    screens.click(QStringLiteral("loginBack"));

    // The owner.
    ASSERT_EQ(screens.ownerSignsIn(kShopOwnerPhone, kShopOwnerPin), QString());
    ASSERT_TRUE(screens.shellShown());
    ASSERT_TRUE(linked.auth()->isAdmin());
    EXPECT_FALSE(linked.business()->activeShopId().has_value()) << "the owner's main shop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return linked.product(kRice) != nullptr; }, 10000))
        << "the main shop's rice never reached his books";
    const QString sold = linked.sell(kRice, 1);
    ASSERT_FALSE(sold.isEmpty());
    linked.sync();
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.cloudSaleIds().contains(sold); }, 10000))
        << "his sale is not in his main shop";
    EXPECT_TRUE(screens.askSignOut().startsWith(QStringLiteral("Unataka kutoka kama Mama Neema?\n\n")));
}

} // namespace
} // namespace tendaro
