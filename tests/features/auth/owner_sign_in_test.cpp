// Another owner signs in on a device that holds a registered owner: nothing
// is erased before the cloud accepts the new owner's PIN, and nothing of the
// previous owner survives that acceptance.

#include "signin_test_support.h"

#include "models/customer.h"

#include <QPushButton>

namespace tendaro::test {
namespace {

using auth::PinEntryPage;

class OwnerSignInTest : public SignInTest
{
protected:
    // Owner A on this device with a customer, a branch's boxes, a seller-shop
    // key and a change still queued; owner B registered on another device.
    void SetUp() override
    {
        SignInTest::SetUp();
        other = std::make_unique<SignInDevice>(*cloud.backend);
        other->init();
        uidB = other->registerOwner(kPhoneB, QStringLiteral("2468"));

        device->init();
        uidA = device->registerOwner(kPhoneA, QStringLiteral("1234"));
        ASSERT_TRUE(QCoro::waitFor(device->ledger->switchShop(QStringLiteral("branch_a1"))).has_value());
        ASSERT_TRUE(QCoro::waitFor(device->ledger->switchShop(std::nullopt)).has_value());
        device->authBox()->put("sellerShopId", morv::Value(std::string("branch_a1")));
        device->cloudReady = false;
        device->ledger->addCustomer(Customer{.id = QStringLiteral("c1"), .name = QStringLiteral("Bi Asha")});
        QCoreApplication::processEvents();
        device->cloudReady = true;
        queuedBefore = device->service->pendingCount();
        ASSERT_GT(queuedBefore, 0);
        for (int i = 0; i < AuthState::kLocalPinAttempts; ++i) {
            device->auth->loginAdmin(kPhoneA, QStringLiteral("9999"));
        }
        ASSERT_TRUE(device->authHas("pinLock_owner"));
    }
    void TearDown() override
    {
        SignInTest::TearDown();
        other.reset();
    }

    // Everything of owner A is still on the device.
    void expectOwnerAKept()
    {
        ASSERT_TRUE(device->auth->adminUser());
        EXPECT_EQ(device->auth->adminUser()->id, uidA);
        EXPECT_TRUE(device->auth->isRegistered());
        EXPECT_FALSE(device->auth->currentUser());
        EXPECT_EQ(device->service->pendingCount(), queuedBefore);
        EXPECT_EQ(device->ledger->customers().size(), 1);
        EXPECT_TRUE(device->store->box<morv::Value>("auth")->containsKey("sellerShopId"));
        EXPECT_TRUE(device->authHas("pinLock_owner"));
        EXPECT_TRUE(device->authHas("knownShops"));
        EXPECT_EQ(services.listenerStarts, 0);
        EXPECT_FALSE(shellShown());
    }

    PinEntryPage* openForB() { return openPin({.phone = kPhoneB, .isAdmin = true, .remote = true}); }

    std::unique_ptr<SignInDevice> other;
    QString uidA;
    QString uidB;
    int queuedBefore = 0;
};

TEST_F(OwnerSignInTest, ARefusedPinLeavesThePreviousOwnerUntouched)
{
    PinEntryPage* page = openForB();
    // The queue is not A's to send under no session: the user is warned first.
    typePin(page, QStringLiteral("0000"));
    EXPECT_EQ(services.warnings, 1);
    EXPECT_TRUE(page->errorMessage().startsWith(QStringLiteral("PIN si sahihi.")));
    expectOwnerAKept();

    // Locked by the server.
    cloud.backend->registerFunction("pinLogin", [](const cloud::AuthContext&, const cloud::FieldMap&) {
        return cloud::CloudResult<cloud::FieldValue>(
            tl::make_unexpected(cloud::makeError("resource-exhausted", QStringLiteral("locked"),
                cloud::FieldMap{{QStringLiteral("lockedUntil"), qint64{0}}})));
    });
    typePin(page, QStringLiteral("2468"));
    EXPECT_TRUE(page->errorMessage().startsWith(QStringLiteral("Umekosea mara nyingi. Subiri ")));
    expectOwnerAKept();

    // No network.
    device->cloudReady = false;
    typePin(page, QStringLiteral("2468"));
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Tatizo la mtandao. Jaribu tena."));
    expectOwnerAKept();
    EXPECT_EQ(services.wipes, 0);
}

// On the till that hosts the cloud, A's books are not wiped for B while A
// could not sign in again from that cloud: the user is told why.
TEST_F(OwnerSignInTest, OnTheHostAnotherOwnerIsRefusedWhileThePreviousOneCouldNotSignInAgain)
{
    session = std::make_unique<SessionService>(SessionService::Dependencies{
        device->auth.get(), device->ledger.get(), [this](const QString& path) {
            auto doc = cloud.backend->serverGet(path);
            return doc ? std::optional<cloud::FieldMap>(doc->data) : std::nullopt;
        }});
    ASSERT_TRUE(cloud.backend->serverDelete(QStringLiteral("account_phones/") + kPhoneA).has_value());
    PinEntryPage* page = openForB();
    for (const QChar d : QStringLiteral("2468")) {
        page->typeDigit(d);
    }
    device->clock.advance(auth::PinEntryPage::kCheckDelay);
    auto shownButton = [this](const QString& label) -> QPushButton* {
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            if (b->text() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return shownButton(QStringLiteral("Sawa")) != nullptr; }, 5000));
    auto* title = window->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Data haikufutwa"));
    QTest::mouseClick(shownButton(QStringLiteral("Sawa")), Qt::LeftButton);
    waitIdle(page);
    EXPECT_EQ(services.wipes, 0);
    EXPECT_EQ(services.warnings, 0) << "refused before anything else was asked";
    EXPECT_EQ(page->digitCount(), 0);
    expectOwnerAKept();
    EXPECT_FALSE(device->client->currentUser()) << "B was never signed in";

    // With A's lookup back, B's sign-in replaces A as before.
    ASSERT_TRUE(
        cloud.backend
            ->serverSet(QStringLiteral("account_phones/") + kPhoneA, cloud::FieldMap{{"uid", uidA}}, {})
            .has_value());
    typePin(page, QStringLiteral("2468"));
    EXPECT_EQ(services.wipes, 1);
    EXPECT_TRUE(shellShown());
    ASSERT_TRUE(device->auth->adminUser());
    EXPECT_EQ(device->auth->adminUser()->id, uidB);
}

TEST_F(OwnerSignInTest, SawaOnTheWarningEndsTheAttemptWithEverythingKept)
{
    services.warningAnswer = false;
    PinEntryPage* page = openForB();
    typePin(page, QStringLiteral("2468"));
    EXPECT_EQ(services.warnings, 1);
    EXPECT_FALSE(page->hasError());
    EXPECT_EQ(page->digitCount(), 0);
    expectOwnerAKept();
    EXPECT_FALSE(device->client->currentUser());
}

// Nothing is queued, yet A's customer never reached the cloud: the wipe
// would lose it, so the user is warned all the same.
TEST_F(OwnerSignInTest, ARecordTheCloudNeverConfirmedBringsTheWarningToo)
{
    device->service->discardPending();
    ASSERT_EQ(device->service->pendingCount(), 0);
    ASSERT_GT(device->ledger->unconfirmedRecordCount(), 0);
    services.warningAnswer = false;
    PinEntryPage* page = openForB();
    typePin(page, QStringLiteral("2468"));
    EXPECT_EQ(services.warnings, 1);
    EXPECT_EQ(services.wipes, 0);
    EXPECT_EQ(device->ledger->customers().size(), 1);
    ASSERT_TRUE(device->auth->adminUser());
    EXPECT_EQ(device->auth->adminUser()->id, uidA);
}

TEST_F(OwnerSignInTest, TheStoredOwnersQueueIsSentUnderTheirOwnSessionOnly)
{
    // A's own session is back: the queue goes out and no warning is needed.
    ASSERT_TRUE(
        QCoro::waitFor(device->client->signInWithCustomToken(cloud.backend->mintCustomToken(uidA, {})))
            .has_value());
    services.warningAnswer = false;
    PinEntryPage* page = openForB();
    typePin(page, QStringLiteral("0000"));
    EXPECT_EQ(services.warnings, 0);
    EXPECT_EQ(device->service->pendingCount(), 0);
    EXPECT_TRUE(cloud.exists(QStringLiteral("businesses/%1/customers/c1").arg(uidA)));
    EXPECT_FALSE(cloud.exists(QStringLiteral("businesses/%1/customers/c1").arg(uidB)));
}

TEST_F(OwnerSignInTest, AFailedWipeSignsOutAndStoresNothing)
{
    services.wipeFails = true;
    PinEntryPage* page = openForB();
    typePin(page, QStringLiteral("2468"));
    EXPECT_EQ(services.wipes, 1);
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Imeshindwa kuingia. Jaribu tena."));
    EXPECT_TRUE(QTest::qWaitFor([this] { return !device->client->currentUser(); }, 5000));
    ASSERT_TRUE(device->auth->adminUser());
    EXPECT_EQ(device->auth->adminUser()->id, uidA);
    EXPECT_FALSE(device->auth->currentUser());
    EXPECT_EQ(device->ledger->customers().size(), 1);
}

TEST_F(OwnerSignInTest, AnAcceptedPinLeavesNothingOfThePreviousOwner)
{
    PinEntryPage* page = openForB();
    typePin(page, QStringLiteral("2468"));
    EXPECT_EQ(services.wipes, 1);
    EXPECT_TRUE(shellShown());
    ASSERT_TRUE(device->auth->isAdmin());
    EXPECT_EQ(device->auth->adminUser()->id, uidB);
    EXPECT_EQ(device->auth->adminUser()->phone, kPhoneB);
    ASSERT_TRUE(device->client->currentUser());
    EXPECT_EQ(device->client->currentUser()->uid, uidB);
    EXPECT_EQ(device->service->pendingCount(), 0);
    EXPECT_TRUE(device->ledger->customers().isEmpty());
    EXPECT_EQ(device->ledger->activeShopId(), std::nullopt);
    EXPECT_FALSE(device->authHas("sellerShopId"));
    EXPECT_FALSE(device->authHas("pinLock_owner"));
    EXPECT_FALSE(device->authHas("knownShops"));
    EXPECT_FALSE(device->authHas("shopsCache"));
    EXPECT_FALSE(std::filesystem::exists(device->folder.path() / "customers__branch_a1.morv"));
    EXPECT_EQ(device->store->box<Customer>("customers")->length(), 0U);
    EXPECT_EQ(services.listenerStarts, 1);
    // B's cloud shop never received A's customer.
    EXPECT_FALSE(cloud.exists(QStringLiteral("businesses/%1/customers/c1").arg(uidB)));
}

} // namespace
} // namespace tendaro::test

namespace tendaro::test {
namespace {

// An owner record from before cloud ids ("admin_001") is the same owner when
// the number matches: the cloud sign-in keeps every record.
TEST_F(SignInTest, AnOlderOwnerRecordWithTheSameNumberIsNotErased)
{
    SignInDevice elsewhere(*cloud.backend);
    elsewhere.init();
    const QString uid = elsewhere.registerOwner(kPhoneA, QStringLiteral("1234"));
    device->authBox()->put("adminUser",
        morv::Value(std::make_shared<AppUser>(plainOwner(
            QStringLiteral("admin_001"), QStringLiteral("0") + kPhoneA, AppUser::hashPin("1234")))));
    device->authBox()->put("isRegistered", morv::Value(true));
    device->init();
    device->ledger->addCustomer(Customer{.id = QStringLiteral("c1"), .name = QStringLiteral("Bi Asha")});

    PinEntryPage* page = openPin({.phone = kPhoneA, .isAdmin = true, .remote = true});
    typePin(page, QStringLiteral("1234"));
    EXPECT_TRUE(shellShown());
    EXPECT_EQ(services.wipes, 0);
    EXPECT_EQ(services.warnings, 0);
    EXPECT_EQ(device->ledger->customers().size(), 1);
    ASSERT_TRUE(device->auth->adminUser());
    EXPECT_EQ(device->auth->adminUser()->id, uid);
}

} // namespace
} // namespace tendaro::test
