// The sign-out flow and the device wipe on a device with an owner, sellers,
// queued cloud writes and branches.

#include "../state/auth_test_support.h"
#include "../widgets/kit_test_support.h"
#include "faulty_file_system.h"
#include "log_capture.h"
#include "screenshots.h"
#include "sign_in_records.h"

#include "cloud/link_server.h"
#include "cloud/remote_embedded_client.h"
#include "core/services/session_service.h"
#include "core/state/business_state.h"
#include "core/widgets/overlay_route.h"

#include <QPushButton>
#include <QTemporaryDir>

namespace tendaro::test {
namespace {

using cloud::FieldMap;
using namespace std::chrono_literals;

// Also spelled out inside string literals, such as the shopsCache JSON and the
// "businesses/owner-a/..." paths below, so a new value here has to be carried over to them.
const QString kOwnerUid = QStringLiteral("owner-a");

// Puts one device on an in-process cloud and lets the tests drive the sign-out and the wipe
// against it. The ledger is built from the device's service and store, and a SessionService gets
// plain pointers to the accounts and the ledger. Hence the order throughout: device before ledger
// when building, ledger before device when taking down, and a new SessionService once either of
// them is replaced.
class SessionTest : public ui::test::KitTest
{
protected:
    // The shop's boxes are opened before the ledger is built, as init() works on them. No shop id,
    // std::nullopt, stands for the main shop.
    void SetUp() override
    {
        KitTest::SetUp();
        device = std::make_unique<AuthDevice>(*cloud.backend, disk);
        ASSERT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*device->store, std::nullopt)).has_value());
        // A setting of the counter, not of the account. The wipe test counts on exactly this one
        // entry still being in "pos" afterwards.
        device->store->openBox<morv::Value>("pos")->put("printerName", morv::Value(std::string("TM-T20")));
        ledger = std::make_unique<BusinessState>(*device->service, *device->store);
        ASSERT_TRUE(QCoro::waitFor(ledger->init()).has_value());
    }
    void TearDown() override
    {
        // The ledger was built from the device's service and store by reference, so it has to go
        // before they do.
        ledger.reset();
        device.reset();
        KitTest::TearDown();
    }

    // An owner with a seller on each given sellers box, signed in on the
    // device and in the cloud, with every "auth" key the accounts write.
    void registerOwner(
        const std::vector<std::string>& sellerBoxes = {"sellers"}, const char* signedIn = nullptr)
    {
        // A failed ASSERT in this helper ends the helper, not the test that called it. The
        // accounts are written to the boxes first and read by init() afterwards; keys put later
        // would not be part of the state the tests start from.
        auto auth = device->authBox();
        auth->put("adminUser",
            morv::Value(std::make_shared<AppUser>(
                plainOwner(kOwnerUid, QStringLiteral("0754000111"), QStringLiteral("1111")))));
        auth->put("isRegistered", morv::Value(true));
        // Without signedIn the owner is the current user; with "s1" it is the seller stored below.
        // The owner's record is there in both cases, so a seller's session can be tested on a
        // device that has an owner.
        auth->put("currentUserId",
            morv::Value(signedIn != nullptr ? std::string(signedIn) : kOwnerUid.toStdString()));
        auth->put("remoteBusinessId", morv::Value(kOwnerUid.toStdString()));
        auth->put("remoteAdminPhone", morv::Value(std::string("754000111")));
        // Written even when the owner is the one signed in. That lets the host's sign-out test
        // prove that no seller's key is left behind.
        auth->put("sellerShopId", morv::Value(std::string("b1")));
        auth->put("shopsCache",
            morv::Value(std::string(R"([{"id":"owner-a","name":"Duka","isMain":true,"createdAt":""}])")));
        auth->put("pinLock_owner", morv::Value(std::string("x")));
        auth->put("pinLock_seller_abc", morv::Value(std::string("y")));
        auth->put("hasSeenOnboarding", morv::Value(true));
        // The same seller s1 goes into each named box. A branch's box such as "sellers__b1"
        // belongs to a shop that has to be switched to before this call.
        for (const std::string& box : sellerBoxes) {
            device->sellersBox(box)->put("s1",
                std::make_shared<AppUser>(plainSeller(QStringLiteral("s1"), QStringLiteral("Juma"),
                    QStringLiteral("juma"), QStringLiteral("1234"))));
        }
        device->init(ledger->activeShopId());
        // The cloud session is the owner's even when the device's current user is the seller: the
        // two are separate, and a wipe has to deal with both.
        ASSERT_TRUE(device->signInAs(kOwnerUid));
        ASSERT_EQ(device->auth->isAdmin(), signedIn == nullptr);
    }

    // The service as the till that hosts the cloud has it.
    SessionService hostSession()
    {
        // The third member reads a document from the cloud held on this computer. It goes straight
        // to the backend, so it answers even while device->cloudReady is false, and gives nullopt
        // for a missing document. With it the service checks the sign-in records before a wipe;
        // tests that pass {} instead stand for a till that does not host the cloud. The lambda
        // captures this, so the service must not outlive the fixture.
        return SessionService({device->auth.get(), ledger.get(), [this](const QString& path) {
                                   std::optional<cloud::DocumentSnapshot> doc
                                       = cloud.backend->serverGet(path);
                                   return doc ? std::optional<FieldMap>(doc->data) : std::nullopt;
                               }});
    }

    // A product write held in the queue while the cloud is away.
    void queueWrite(const QString& id)
    {
        // The flag is put back at the end, so a caller that turned the cloud off keeps it off, and
        // one that left it on gets a queued write with the cloud available again.
        const bool ready = device->cloudReady;
        device->cloudReady = false;
        auto write = device->service->saveProduct(
            FieldMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), QStringLiteral("Sukari")}});
        // The outcome of the save is not looked at, as one test calls this with a full disk. The
        // check below asks for at least one pending write, not for this one in particular: on a
        // second call the first write already satisfies it.
        QCoro::waitFor(std::move(write));
        device->cloudReady = ready;
        ASSERT_GE(device->service->pendingCount(), 1);
    }

    QStringList authKeys()
    {
        // Sorted, so that a comparison with a literal list does not depend on the order in which
        // the box gives its keys.
        QStringList keys;
        for (const morv::Key& k : device->authBox()->keys()) {
            keys << QString::fromStdString(k.asString());
        }
        keys.sort();
        return keys;
    }

    // The buttons of the top dialog, once it is shown.
    QList<QPushButton*> dialogButtons()
    {
        // A flow that asks something shows its dialog through the event loop. Without settling
        // first, the search would run too early and a test for a missing button would pass for the
        // wrong reason.
        ui::test::settle();
        return window->findChildren<QPushButton*>(QStringLiteral("dialogButton"));
    }
    // Finds a button by its exact label and gives nullptr if none is visible, which is how the
    // tests prove that no question was asked. The visibility check matters because the search
    // covers the whole window and may meet buttons of a dialog that is closed but not yet deleted.
    QPushButton* dialogButton(const QString& label)
    {
        for (QPushButton* b : dialogButtons()) {
            if (b->text() == label && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }

    SharedCloud cloud;
    // Held here as well as by the device, so a test can fill a single box's storage and free it
    // again, or build a second device on the same disk.
    std::shared_ptr<FaultyFileSystem> disk = std::make_shared<FaultyFileSystem>();
    std::unique_ptr<AuthDevice> device;
    std::unique_ptr<BusinessState> ledger;
};

TEST_F(SessionTest, SignOutWithNothingQueuedWipesWithoutAWarning)
{
    registerOwner();
    // With the cloud away but nothing unsent, the sign-out must still go through unasked: the
    // warning hangs on unsent data, not on the connection alone.
    device->cloudReady = false;
    QWidget* screen = root->currentPage();
    // The coroutine runs up to its first wait as soon as it is called. Settling then gives a
    // dialog the chance to appear before the test states that there is none.
    auto flow = SessionService::logout(screen, *device->auth, *ledger);
    ui::test::settle();
    EXPECT_EQ(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
    // The result has two levels: has_value() tells that the flow did not fail, and the bool inside
    // tells whether the user was signed out. A user who chooses to stay gives a value that is
    // false, not an error.
    const LogoutResult result = QCoro::waitFor(std::move(flow));
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_TRUE(*result);
    EXPECT_FALSE(device->auth->isRegistered());
    EXPECT_EQ(root->depth(), 1); // the progress dialog is gone
}

TEST_F(SessionTest, AQueuedWriteBringsTheWarningAndOnlySignOutAnywayWipes)
{
    registerOwner();
    queueWrite(QStringLiteral("p1"));
    // Keeps the queue from draining between the passes, so the count of 1 checked in each of them
    // can change only through the sign-out itself.
    device->cloudReady = false;
    QWidget* screen = root->currentPage();

    // "Sawa" and a tap outside keep everything.
    for (const bool tapOutside : {false, true}) {
        auto flow = SessionService::logout(screen, *device->auth, *ledger);
        QPushButton* stay = dialogButton(QStringLiteral("Sawa"));
        ASSERT_NE(stay, nullptr);
        ASSERT_NE(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
        // The progress text may be absent or present but hidden. Either way the wipe has not begun
        // while the question is still open.
        EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("progressText")) == nullptr
            || !window->findChild<QLabel*>(QStringLiteral("progressText"))->isVisible());
        if (tapOutside) {
            // The overlays are direct children of the root and the last one lies on top. A click
            // at (3, 3) lands in its corner, away from the dialog in the middle, and so counts as
            // a tap outside.
            auto overlays = root->findChildren<ui::OverlayRoute*>(QString(), Qt::FindDirectChildrenOnly);
            ASSERT_FALSE(overlays.isEmpty());
            QTest::mouseClick(overlays.last(), Qt::LeftButton, {}, QPoint(3, 3));
        } else {
            QTest::mouseClick(stay, Qt::LeftButton);
        }
        const LogoutResult result = QCoro::waitFor(std::move(flow));
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(*result) << "tap outside: " << tapOutside;
        EXPECT_EQ(device->service->pendingCount(), 1);
        EXPECT_TRUE(device->auth->isRegistered());
        // Lets the closed dialog leave the window, so the next pass finds the buttons of its own
        // dialog and not the old ones.
        ui::test::settle();
    }

    auto flow = SessionService::logout(screen, *device->auth, *ledger);
    QPushButton* out = dialogButton(QStringLiteral("Toka hata hivyo"));
    ASSERT_NE(out, nullptr);
    QTest::mouseClick(out, Qt::LeftButton);
    const LogoutResult result = QCoro::waitFor(std::move(flow));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(*result);
    // The queue is empty because the write was dropped, not because it was sent: the cloud is
    // away, and p1 is not found there below.
    EXPECT_EQ(device->service->pendingCount(), 0);
    EXPECT_FALSE(device->auth->isRegistered());
    EXPECT_FALSE(cloud.exists(QStringLiteral("businesses/owner-a/products/p1")));
}

// "Washa intaneti" only when the network is what the device knows of.
TEST_F(SessionTest, TheUnsentWarningNamesTheCauseTheDeviceKnows)
{
    // Each row pins the title and the text shown to the user word for word, so a change of wording
    // has to be made here too. The refused cause has no row; the test of the kept-out seller
    // covers it.
    const struct
    {
        const char* name;
        UnsentCause cause;
        QString title;
        QString text;
    } cases[] = {
        {"network", UnsentCause::network, QStringLiteral("Washa intaneti"),
            QStringLiteral("Mabadiliko ya mwisho bado yanatumwa. Washa intaneti kisha ujaribu kutoka tena.")},
        {"storage", UnsentCause::storage, QStringLiteral("Hifadhi ya kifaa"),
            QStringLiteral("Mabadiliko ya mwisho bado hayajatumwa. ") + BusinessState::storageErrorText()},
        {"session", UnsentCause::session, QStringLiteral("Weka PIN yako"),
            QStringLiteral(
                "Mabadiliko ya mwisho bado hayajatumwa: kompyuta hii imetolewa kwenye wingu. Weka PIN "
                "yako ili yatumwe bila kufuta chochote.")},
        {"main till", UnsentCause::mainTill, QStringLiteral("Kaunta kuu haipatikani"),
            QStringLiteral(
                "Kaunta kuu haipatikani, kwa hiyo haijathibitishwa kwamba mabadiliko ya kaunta hii "
                "yamefika huko. Washa kaunta kuu kisha ujaribu kutoka tena.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [title, text] = SessionService::unsentWarning(c.cause);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(text, c.text);
        // Checks both directions at once: the network's text must speak of "intaneti", and the
        // other three must not, including the part that comes from storageErrorText().
        EXPECT_EQ(text.contains(QStringLiteral("intaneti")), c.cause == UnsentCause::network);
    }
    // With no service to ask, the cause falls back to the network.
    EXPECT_EQ(SessionService::unsentCause(nullptr), UnsentCause::network);
}

TEST_F(SessionTest, ASignOutHeldByAFullDiskSaysSoNotTheNetwork)
{
    registerOwner();
    queueWrite(QStringLiteral("p1"));
    EXPECT_EQ(SessionService::unsentCause(device->service.get()), UnsentCause::network);
    // Fills only the storage of the pending box. p1 was stored before, p2 cannot be, and that one
    // unstored write is enough to turn the cause from network to storage.
    disk->fill(FirestoreService::kPendingBoxName);
    queueWrite(QStringLiteral("p2"));
    EXPECT_EQ(SessionService::unsentCause(device->service.get()), UnsentCause::storage);
    // The queue's own retry finds the disk still full: still the storage.
    device->clock.advance(1min);
    ui::test::settle();
    EXPECT_TRUE(device->service->hasUnstoredWrites());
    EXPECT_EQ(SessionService::unsentCause(device->service.get()), UnsentCause::storage);
    disk->free();
    // Free space alone changes nothing: the write is still not stored until a retry has put it
    // there, so the cause stays storage.
    EXPECT_EQ(SessionService::unsentCause(device->service.get()), UnsentCause::storage);
    device->cloudReady = false;
    // Fixes the layout for the screenshot, whose name carries the same size.
    window->resize(1366, 768);

    auto flow = SessionService::logout(root->currentPage(), *device->auth, *ledger);
    QPushButton* stay = dialogButton(QStringLiteral("Sawa"));
    ASSERT_NE(stay, nullptr);
    auto* title = window->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    auto* text = window->findChild<QLabel*>(QStringLiteral("dialogText"));
    ASSERT_TRUE(title && text);
    EXPECT_EQ(title->text(), QStringLiteral("Hifadhi ya kifaa"));
    EXPECT_EQ(text->text(), SessionService::unsentWarning(UnsentCause::storage).second);
    EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("sign-out-storage_1366x768.png")));
    QTest::mouseClick(stay, Qt::LeftButton);
    const LogoutResult result = QCoro::waitFor(std::move(flow));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(device->auth->isRegistered());
}

// A record the cloud never confirmed counts as not yet sent, though nothing
// is queued for it: "Toka hata hivyo" is then an informed choice.
TEST_F(SessionTest, ARecordTheCloudNeverConfirmedBringsTheWarning)
{
    registerOwner();
    Product product;
    product.id = QStringLiteral("p-unsent");
    product.name = QStringLiteral("Sukari");
    // Put straight into the box, past the service, so nothing is queued for it. That makes a
    // record the ledger knows and the cloud has not confirmed, with a pending count of 0.
    device->store->box<Product>("products")->put("p-unsent", std::make_shared<Product>(product));
    // The ledger reads the box in init(), so it is built anew to pick up the product. A
    // SessionService made before this line would point to the old ledger.
    ledger = std::make_unique<BusinessState>(*device->service, *device->store);
    ASSERT_TRUE(QCoro::waitFor(ledger->init()).has_value());
    ASSERT_EQ(ledger->products().size(), 1);
    ASSERT_EQ(device->service->pendingCount(), 0);
    device->cloudReady = false;
    QWidget* screen = root->currentPage();

    auto asked = SessionService::logout(screen, *device->auth, *ledger);
    QPushButton* stay = dialogButton(QStringLiteral("Sawa"));
    ASSERT_NE(stay, nullptr);
    QTest::mouseClick(stay, Qt::LeftButton);
    const LogoutResult kept = QCoro::waitFor(std::move(asked));
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(*kept);
    // Staying must leave the unconfirmed record in the books, as this device may hold its only
    // copy.
    EXPECT_EQ(ledger->products().size(), 1);
    ui::test::settle();

    // Once the cloud has confirmed it, the sign-out asks nothing.
    device->service->noteDelivered(QStringLiteral("products"), {QStringLiteral("p-unsent")});
    auto flow = SessionService::logout(screen, *device->auth, *ledger);
    ui::test::settle();
    EXPECT_EQ(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
    const LogoutResult result = QCoro::waitFor(std::move(flow));
    ASSERT_TRUE(result.has_value()) << result.error().toStdString();
    EXPECT_TRUE(*result);
    EXPECT_TRUE(ledger->products().isEmpty());
}

// A seller the owner suspended or removed sends nothing more: a record her
// till holds that the cloud never confirmed goes with her sign-out, though
// nothing is queued or refused and the cloud answers. The question and the
// warning say so; neither sends her to the network.
TEST_F(SessionTest, AKeptOutSellersSignOutNamesTheRefusalNotTheNetwork)
{
    // Has to be written before registerOwner, whose init() reads the accounts. The end of the key
    // names the sellers box the list belongs to, here "sellers", and the list holds the seller's
    // id.
    device->authBox()->put("suspendedSellers_sellers", morv::Value(morv::StringList{"s1"}));
    registerOwner({"sellers"}, "s1");
    ASSERT_TRUE(device->auth->isAccessRevoked());
    Product product;
    product.id = QStringLiteral("p-unsent");
    product.name = QStringLiteral("Sukari");
    device->store->box<Product>("products")->put("p-unsent", std::make_shared<Product>(product));
    ledger = std::make_unique<BusinessState>(*device->service, *device->store);
    ASSERT_TRUE(QCoro::waitFor(ledger->init()).has_value());
    // These three checks single out the cause: one unconfirmed record, nothing pending and nothing
    // refused. The refusal the texts speak of can then come only from the seller's revoked access.
    ASSERT_EQ(ledger->unconfirmedRecordCount(), 1);
    ASSERT_EQ(device->service->pendingCount(), 0);
    ASSERT_EQ(device->service->refusedCount(), 0);
    const auto [title, text] = SessionService::unsentWarning(UnsentCause::refused);
    // The question before the sign-out and the warning after it must carry the same text, so the
    // seller is not told two different reasons.
    EXPECT_EQ(SessionService({device->auth.get(), ledger.get(), {}}).signOutDataText(), text);

    window->resize(1366, 768);
    auto flow = SessionService::logout(root->currentPage(), *device->auth, *ledger);
    QPushButton* stay = dialogButton(QStringLiteral("Sawa"));
    ASSERT_NE(stay, nullptr);
    ASSERT_NE(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
    // No offer to enter a PIN either: a new sign-in would not send the record of a seller who is
    // kept out.
    EXPECT_EQ(dialogButton(QStringLiteral("Weka PIN")), nullptr);
    auto* shownTitle = window->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    auto* shownText = window->findChild<QLabel*>(QStringLiteral("dialogText"));
    ASSERT_TRUE(shownTitle && shownText);
    EXPECT_EQ(shownTitle->text(), title);
    EXPECT_EQ(shownText->text(), text);
    QTest::mouseClick(stay, Qt::LeftButton);
    const LogoutResult kept = QCoro::waitFor(std::move(flow));
    ASSERT_TRUE(kept.has_value());
    EXPECT_FALSE(*kept);
    EXPECT_EQ(ledger->products().size(), 1);
}

TEST_F(SessionTest, AWipeFromTheMainShopLeavesOnlyTheOnboardingMarkAndTheCountersSettings)
{
    registerOwner();
    // queueWrite turns the cloud back on when it is done, so the flush at the start of the wipe
    // can deliver p9.
    queueWrite(QStringLiteral("p9"));
    QSignalSpy changes(device->auth.get(), &AuthState::changed);

    const WipeResult wiped = QCoro::waitFor(SessionService::wipeDevice(*device->auth, *ledger));
    ASSERT_TRUE(wiped.has_value()) << wiped.error().toStdString();

    // The flush came first: the queued write reached the cloud before the queue went.
    EXPECT_TRUE(cloud.exists(QStringLiteral("businesses/owner-a/products/p9")));
    EXPECT_EQ(device->service->pendingCount(), 0);
    // Stated as the complete list of keys, so a new "auth" key that a wipe forgets makes this
    // fail. Both PIN locks, the shops' cache and the keys of the remote account have to be gone.
    EXPECT_EQ(authKeys(), QStringList{QStringLiteral("hasSeenOnboarding")});
    EXPECT_EQ(device->sellersBox()->length(), 0u);
    EXPECT_EQ(device->store->box<morv::Value>("pos")->length(), 1u);
    EXPECT_TRUE(ledger->products().isEmpty());
    EXPECT_FALSE(device->auth->currentUser().has_value());
    EXPECT_FALSE(device->auth->adminUser().has_value());
    EXPECT_TRUE(device->auth->sellers().isEmpty());
    EXPECT_TRUE(device->auth->hasSeenOnboarding());
    // The wipe also ends the session in the cloud, not just the one on the device.
    EXPECT_FALSE(device->client->currentUser().has_value());
    EXPECT_GE(changes.count(), 1);

    // At the next start nobody is signed in and nothing of the account is read.
    device->restart();
    EXPECT_FALSE(device->auth->isRegistered());
    EXPECT_TRUE(device->auth->sellers().isEmpty());
}

TEST_F(SessionTest, AWipeFromABranchDeletesItAndEmptiesTheMainShopsSellersToo)
{
    // The branch is entered first because registerOwner hands ledger->activeShopId() to the
    // accounts' init(). The other way round, the accounts would start on the main shop while the
    // ledger stood at b1.
    ASSERT_TRUE(QCoro::waitFor(ledger->switchShop(QStringLiteral("b1"))).has_value());
    registerOwner({"sellers", "sellers__b1"});
    ASSERT_EQ(device->auth->sellers().size(), 1);

    const WipeResult wiped = QCoro::waitFor(SessionService::wipeDevice(*device->auth, *ledger, false));
    ASSERT_TRUE(wiped.has_value()) << wiped.error().toStdString();

    EXPECT_FALSE(ledger->activeShopId().has_value());
    // The branch's boxes must be closed and not just empty, while the main shop's sellers box
    // stays open with nothing in it. The ledger is back at the main shop by then.
    EXPECT_FALSE(device->store->isBoxOpen("sellers__b1"));
    EXPECT_FALSE(device->store->isBoxOpen("products__b1"));
    EXPECT_EQ(device->sellersBox()->length(), 0u);
    EXPECT_EQ(authKeys(), QStringList{QStringLiteral("hasSeenOnboarding")});
    EXPECT_FALSE(device->client->currentUser().has_value());

    // The accounts hold the main shop's box again: a new seller is stored there.
    device->auth->notifyListeners();
    // Switching to the main shop must work after the branch's boxes are gone; accounts still tied
    // to "sellers__b1" would fail here.
    EXPECT_TRUE(QCoro::waitFor(device->auth->switchShop(std::nullopt)).has_value());
    EXPECT_TRUE(device->auth->sellers().isEmpty());
}

TEST_F(SessionTest, AFlushThatCannotReachTheCloudNeverStopsTheWipe)
{
    registerOwner();
    queueWrite(QStringLiteral("p-late"));
    cloud.backend->setReachable(false);
    // The wipe is started before the clock moves, so its time limit is already running. Moving the
    // clock by exactly kFlushLimit ends the wait for the unreachable cloud at once, without real
    // time passing.
    auto wipe = SessionService::wipeDevice(*device->auth, *ledger);
    clock.advance(SessionService::kFlushLimit);
    const WipeResult wiped = QCoro::waitFor(std::move(wipe));
    ASSERT_TRUE(wiped.has_value());
    EXPECT_EQ(device->service->pendingCount(), 0);
    EXPECT_FALSE(device->auth->isRegistered());
    // The cloud comes back only after the wipe. If an attempt from the flush were still alive, it
    // would now deliver p-late, so its absence shows that nothing is sent late.
    cloud.backend->setReachable(true);
    ui::test::settle();
    EXPECT_FALSE(cloud.exists(QStringLiteral("businesses/owner-a/products/p-late")));
}

TEST_F(SessionTest, AWipeForANewOwnerKeepsTheirSessionAndSendsNothingOfThePreviousOwner)
{
    registerOwner();
    queueWrite(QStringLiteral("p-old"));
    // The new owner's session replaced the previous one.
    ASSERT_TRUE(device->signInAs(QStringLiteral("owner-b")));

    // With both arguments true the cloud session stays open, while the wipes above leave nobody
    // signed in there.
    const WipeResult wiped = QCoro::waitFor(SessionService::wipeDevice(*device->auth, *ledger, true, true));
    ASSERT_TRUE(wiped.has_value());
    ASSERT_TRUE(device->client->currentUser().has_value());
    EXPECT_EQ(device->client->currentUser()->uid, QStringLiteral("owner-b"));
    EXPECT_EQ(device->service->pendingCount(), 0);
    // Both paths are checked, as the old product could turn up under either owner. It is dropped
    // with the queue and sent to neither.
    EXPECT_FALSE(cloud.exists(QStringLiteral("businesses/owner-b/products/p-old")));
    EXPECT_FALSE(cloud.exists(QStringLiteral("businesses/owner-a/products/p-old")));
    EXPECT_FALSE(device->auth->isRegistered());
}

// ---- on the till that hosts the cloud ----------------------------------------------------------

const QString kOwnerPhone = QStringLiteral("754000111");

// A cloud rebuilt without what lets the owner sign in: the books, the queue
// and the account stay, and the dialog says why; with the records back the
// sign-out goes on.
// On the host "Toka" never wipes, so nothing can refuse it: the owner is
// signed out with the books, the queue and his record kept, and signs in
// again with his PIN. A wipe (for another owner) stays refused while he
// could not sign in again from the cloud held here.
TEST_F(SessionTest, OnTheHostASignOutKeepsTheBooksAndOnlyTheWipeIsRefused)
{
    // The rows share one device, so their order counts. A damaged row ends with its wipe refused,
    // the write still queued and the owner signed in again, which is just what the next row starts
    // from. "nothing wrong" has to stay last, because its wipe succeeds and empties the device.
    const struct
    {
        const char* name;
        std::function<void(cloud::EmbeddedCloud&)> damage;
    } cases[] = {
        {"no phone lookup",
            [](cloud::EmbeddedCloud& c) {
                ASSERT_TRUE(c.serverDelete(accountPhoneDoc(kOwnerPhone)).has_value());
            }},
        {"a lookup naming another account",
            [](cloud::EmbeddedCloud& c) {
                ASSERT_TRUE(
                    c.serverSet(accountPhoneDoc(kOwnerPhone), FieldMap{{"uid", "owner-z"}}, {}).has_value());
            }},
        {"no PIN record",
            [](cloud::EmbeddedCloud& c) {
                ASSERT_TRUE(c.serverDelete(accountSecretDoc(kOwnerUid)).has_value());
            }},
        {"a PIN record without its hash",
            [](cloud::EmbeddedCloud& c) {
                // Written without merging, so the phone is all that is left in the record. A
                // record that exists but cannot check a PIN must count the same as a missing one.
                ASSERT_TRUE(c.serverSet(accountSecretDoc(kOwnerUid), FieldMap{{"phone", kOwnerPhone}}, {})
                                .has_value());
            }},
        {"nothing wrong", [](cloud::EmbeddedCloud&) {}},
    };
    registerOwner();
    queueWrite(QStringLiteral("p1"));
    device->cloudReady = false;
    window->resize(1366, 768);
    SessionService session = hostSession();
    QWidget* screen = root->currentPage();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the records back before each damage, so a row suffers from its own fault and not
        // from that of the row before.
        putOwnerSignInRecords(*cloud.backend, kOwnerUid, kOwnerPhone);
        c.damage(*cloud.backend);
        // Recognises the undamaged row by its name, so renaming that row means changing this line
        // as well.
        const bool damaged = std::string(c.name) != "nothing wrong";
        ASSERT_TRUE(device->auth->isAdmin());
        auto flow = session.logout(screen);
        // Only the unsent write is warned of; no refusal.
        EXPECT_EQ(dialogButton(QStringLiteral("Sawa")) != nullptr, true);
        auto* title = window->findChild<QLabel*>(QStringLiteral("dialogTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->text(), QStringLiteral("Washa intaneti"));
        QPushButton* out = dialogButton(QStringLiteral("Toka hata hivyo"));
        ASSERT_NE(out, nullptr);
        QTest::mouseClick(out, Qt::LeftButton);
        const LogoutResult result = QCoro::waitFor(std::move(flow));
        ASSERT_TRUE(result.has_value()) << result.error().toStdString();
        EXPECT_TRUE(*result) << "signed out";
        EXPECT_FALSE(device->auth->currentUser().has_value());
        EXPECT_TRUE(device->auth->isRegistered());
        ASSERT_TRUE(device->auth->adminUser().has_value());
        EXPECT_EQ(device->auth->adminUser()->id, kOwnerUid);
        // On the host the same button that drops the queue elsewhere leaves it alone: p1 is still
        // waiting after the sign-out.
        EXPECT_EQ(device->service->pendingCount(), 1) << "the queue is kept";
        EXPECT_EQ(device->sellersBox()->length(), 1u);
        EXPECT_FALSE(device->auth->sellerShopId().has_value()) << "no seller's keys are left";
        // A wipe still needs the owner's records.
        LogCapture log;
        const WipeResult wiped = QCoro::waitFor(session.wipeDevice(false, true));
        EXPECT_EQ(wiped.has_value(), !damaged) << "the wipe";
        if (damaged) {
            EXPECT_TRUE(log.mentions(QStringLiteral("the books are kept, no wipe")));
            EXPECT_TRUE(device->auth->isRegistered());
            EXPECT_EQ(device->service->pendingCount(), 1);
            // The owner signs in again on the same books.
            EXPECT_TRUE(device->auth->loginAdmin(QStringLiteral("0754000111"), QStringLiteral("1111")).ok());
            EXPECT_TRUE(device->auth->isAdmin());
        } else {
            EXPECT_FALSE(device->auth->isRegistered());
            EXPECT_EQ(device->service->pendingCount(), 0);
        }
        ui::test::settle();
    }
}

// What the sign-out question says of the data: safe only when it is.
TEST_F(SessionTest, TheSignOutQuestionCallsTheDataSafeOnlyWhenItIs)
{
    registerOwner();
    // The cloud is away for the whole test, yet the first answer is that the data is safe: with
    // nothing unsent, a missing connection is no reason to worry the user.
    device->cloudReady = false;
    putOwnerSignInRecords(*cloud.backend, kOwnerUid, kOwnerPhone);
    SessionService session = hostSession();
    EXPECT_EQ(session.signOutDataText(), SessionService::kDataSafeText);
    // Pins the wording itself. The line before would still hold if the constant were changed.
    EXPECT_EQ(SessionService::kDataSafeText, "Data yako iko salama cloud. Kuingia tena kunahitaji intaneti.");
    queueWrite(QStringLiteral("p1"));
    // The books stay here: the owner's changes wait for his next sign-in.
    EXPECT_EQ(session.signOutDataText(),
        SessionService::unsentWarning(UnsentCause::network).second + u' '
            + SessionService::kOwnChangesWaitText);
    disk->fill(FirestoreService::kPendingBoxName);
    queueWrite(QStringLiteral("p2"));
    // With a write the disk would not take, the sentence about waiting changes is left out and the
    // storage warning stands alone.
    EXPECT_EQ(session.signOutDataText(), SessionService::unsentWarning(UnsentCause::storage).second);
    disk->free();
    // Off the host nothing is checked: the unsent write still speaks.
    SessionService elsewhere({device->auth.get(), ledger.get(), {}});
    EXPECT_FALSE(elsewhere.wipeRefusal().has_value());
}

// What a sign-out costs is said with the data's state: customers' e-mails
// and addresses live only on this computer and leave with a sign-out that
// wipes the books (on the host the books stay), and an owner locked out
// after wrong PINs cannot sign in again until the lock ends.
TEST_F(SessionTest, TheSignOutQuestionSaysWhatASignOutCostsHere)
{
    // Milliseconds since the epoch, the form in which lockedUntil is stored. Taken from
    // Clock::current() and not from the system, so the rows lie before or after the time the
    // tested code sees.
    const qint64 nowMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::current().now().time_since_epoch())
              .count();
    const QString safe = SessionService::kDataSafeText;
    const QString contacts = u' ' + SessionService::kCustomerContactsText;
    const QString locked = u' ' + SessionService::kOwnerLockedText;
    // The two costs never mix in these rows: the lock is told on the host, the lost contacts on
    // the other till. "both" shows it with one customer and one lock: the host adds only the lock,
    // the other till only the contacts. An empty e-mail and an address of two spaces count as
    // none. A lock at nowMs + 900000 still holds; one at nowMs - 1000 has run out.
    const struct
    {
        const char* name;
        std::optional<QString> email;
        std::optional<QString> address;
        std::optional<qint64> lockedUntil;
        QString onTheHost;
        QString elsewhere; // a till whose sign-out wipes the books
    } cases[] = {
        {"nothing only here", std::nullopt, std::nullopt, std::nullopt, safe, safe},
        {"a customer with a phone only", QString(), QStringLiteral("  "), std::nullopt, safe, safe},
        {"a customer's e-mail", QStringLiteral("asha@duka.co.tz"), std::nullopt, std::nullopt, safe,
            safe + contacts},
        {"a customer's address", std::nullopt, QStringLiteral("Kariakoo, Dar"), std::nullopt, safe,
            safe + contacts},
        {"the owner locked out", std::nullopt, std::nullopt, nowMs + 15 * 60 * 1000, safe + locked, safe},
        {"a lock-out that ran out", std::nullopt, std::nullopt, nowMs - 1000, safe, safe},
        {"both", QStringLiteral("asha@duka.co.tz"), std::nullopt, nowMs + 60 * 1000, safe + locked,
            safe + contacts},
    };
    registerOwner();
    device->cloudReady = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putOwnerSignInRecords(*cloud.backend, kOwnerUid, kOwnerPhone);
        if (c.lockedUntil) {
            // Merged into the record, so the owner's PIN data stays. A plain set would leave only
            // the lock's fields, and the owner would then count as unable to sign in at all.
            ASSERT_TRUE(cloud.backend
                            ->serverSet(accountSecretDoc(kOwnerUid),
                                FieldMap{{"lockedUntil", *c.lockedUntil}, {"failedAttempts", 0}},
                                cloud::SetOptions::mergeFields())
                            .has_value());
        }
        auto customers = device->store->box<Customer>("customers");
        customers->clear();
        Customer customer;
        customer.id = QStringLiteral("c1");
        customer.name = QStringLiteral("Asha");
        customer.phone = QStringLiteral("0712000111");
        customer.email = c.email;
        customer.address = c.address;
        customers->put("c1", std::make_shared<Customer>(customer));
        // The customers are read in init(), so each row needs a new ledger after its customer has
        // been stored.
        ledger = std::make_unique<BusinessState>(*device->service, *device->store);
        ASSERT_TRUE(QCoro::waitFor(ledger->init()).has_value());
        ASSERT_EQ(ledger->customers().size(), 1);
        // Without this the customer, put straight into the box, would count as unconfirmed, and an
        // unsent warning would take the place of the safe text in every row.
        device->service->noteDelivered(QStringLiteral("customers"), {QStringLiteral("c1")});
        // Made anew in each row, since a session kept from the row before would point to the
        // ledger just replaced.
        EXPECT_EQ(hostSession().signOutDataText(), c.onTheHost);
        const SessionService elsewhere({device->auth.get(), ledger.get(), {}});
        EXPECT_EQ(elsewhere.signOutDataText(), c.elsewhere);
    }
}

// A linked till whose main till is off cannot know what the main till's
// cloud holds (it may have been rebuilt without this till's records): the
// question and the warning after it name the main till, not the network.
TEST_F(SessionTest, OnALinkedTillWhoseMainTillIsOffTheSignOutNamesTheMainTill)
{
    registerOwner();
    // An empty folder in which no main till has written a link file, so the client has nothing to
    // connect to. The short reconnect interval makes its attempts fail quickly.
    QTemporaryDir firstTillFolder;
    cloud::RemoteEmbeddedClient::Options options;
    options.linkFile = cloud::LinkServer::defaultLinkFilePath(firstTillFolder.path());
    options.reconnectInterval = 20ms;
    cloud::RemoteEmbeddedClient link(options);
    // The listener is open while the client tries to connect, and stays so until the end of the
    // test. The wait below goes on until the client itself reports the cloud unreachable, for five
    // seconds at most.
    cloud::Subscription listener
        = link.listenQuery(cloud::Query(QStringLiteral("businesses/owner-a/sales")), [](const auto&) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return link.cloudUnreachable(); }, 5000));

    // A second service, accounts and ledger on the device's own store, differing from the
    // fixture's in that their cloud is the dead link. As locals they are destroyed in reverse
    // order, so link has to be declared before linked, and linked before auth and books.
    FirestoreService::Dependencies cloudDeps;
    cloudDeps.cloud = &link;
    cloudDeps.pendingBox = FirestoreService::pendingBoxOf(*device->store);
    cloudDeps.clock = &device->clock;
    FirestoreService linked(std::move(cloudDeps));
    AuthState::Dependencies authDeps;
    authDeps.store = device->store.get();
    authDeps.cloud = &linked;
    authDeps.functions = device->functions.get();
    authDeps.clock = &device->clock;
    AuthState auth(authDeps);
    ASSERT_TRUE(QCoro::waitFor(auth.init(std::nullopt)).has_value());
    BusinessState books(linked, *device->store);
    ASSERT_TRUE(QCoro::waitFor(books.init()).has_value());
    // Nothing is queued and no record is unconfirmed, so the warning can come only from the main
    // till being off. Not knowing what it holds is reason enough to ask.
    ASSERT_EQ(linked.pendingCount(), 0);
    ASSERT_EQ(books.unconfirmedRecordCount(), 0);
    EXPECT_EQ(SessionService::unsentCause(&linked), UnsentCause::mainTill);

    const SessionService session({&auth, &books, {}});
    EXPECT_EQ(session.signOutDataText(), SessionService::unsentWarning(UnsentCause::mainTill).second);
    EXPECT_FALSE(session.signOutDataText().contains(QStringLiteral("intaneti")));

    window->resize(1366, 768);
    auto flow = SessionService::logout(root->currentPage(), auth, books);
    QPushButton* stay = dialogButton(QStringLiteral("Sawa"));
    ASSERT_NE(stay, nullptr);
    ASSERT_NE(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
    auto* title = window->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    auto* text = window->findChild<QLabel*>(QStringLiteral("dialogText"));
    ASSERT_TRUE(title && text);
    EXPECT_EQ(title->text(), QStringLiteral("Kaunta kuu haipatikani"));
    EXPECT_EQ(text->text(), SessionService::unsentWarning(UnsentCause::mainTill).second);
    QTest::mouseClick(stay, Qt::LeftButton);
    const LogoutResult result = QCoro::waitFor(std::move(flow));
    ASSERT_TRUE(result.has_value());
    EXPECT_FALSE(*result);
    EXPECT_TRUE(auth.isRegistered());
    // Ended while the client it belongs to still exists.
    listener.cancel();
}

// A seller signed in on the host: their own PIN record must be there too,
// unless the owner suspended or removed them.
TEST_F(SessionTest, OnTheHostASellersSignOutNeedsTheSellersPinRecordToo)
{
    registerOwner({"sellers"}, "s1");
    ASSERT_TRUE(device->auth->currentUser().has_value());
    ASSERT_EQ(device->auth->currentUser()->id, QStringLiteral("s1"));
    // The owner's records are complete, so the refusal that follows can be due only to the
    // seller's missing PIN record.
    putOwnerSignInRecords(*cloud.backend, kOwnerUid, kOwnerPhone);
    SessionService session = hostSession();
    const std::optional<QString> refused = session.wipeRefusal();
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(*refused,
        QStringLiteral(
            "PIN ya muuzaji huyu haikupatikana kwenye nakala ya wingu iliyo kwenye kompyuta hii: akitoka, "
            "hataweza kuingia tena. Hakuna kilichofutwa; mwenye duka amwekee muuzaji PIN mpya kwanza."));
    // Stored under the shop the seller belongs to, which registerOwner set to b1, and not under
    // the owner's id.
    putSellerSignInRecord(
        *cloud.backend, device->auth->sellerShopId().value_or(QString()), QStringLiteral("s1"));
    // The same session is asked again and now agrees: the records are read from the cloud on each
    // call and no earlier answer is kept.
    EXPECT_FALSE(session.wipeRefusal().has_value());
}

// A seller of the main shop signed in on the host of a device with no
// owner's record: the shop's owner is the account the seller signed in
// with (or, with no phone kept, the main shop's own id); his record is kept
// on the device, and the seller's "Toka" hands the books back to him.
TEST_F(SessionTest, OnTheHostAMainShopsSellerFindsTheOwnerAndHandsTheBooksBack)
{
    // Two passes over the ways to find the owner: by the phone the seller signed in with, or,
    // without it, by the shop's id, which for the main shop is the owner's own.
    for (const bool phoneKept : {true, false}) {
        SCOPED_TRACE(phoneKept ? "the owner's phone kept" : "only the shop kept");
        // The old ledger refers to the old device, so it goes first. The new device works on the
        // same disk.
        ledger.reset();
        device = std::make_unique<AuthDevice>(*cloud.backend, disk);
        ASSERT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*device->store, std::nullopt)).has_value());
        ledger = std::make_unique<BusinessState>(*device->service, *device->store);
        ASSERT_TRUE(QCoro::waitFor(ledger->init()).has_value());
        auto auth = device->authBox();
        // The keys are copied to a vector first, as deleting from the box while walking its own
        // keys would disturb the walk. Clearing them keeps the second pass from finding the phone
        // or the owner's record left by the first.
        for (const morv::Key& key : auth->keys().toVector()) {
            auth->deleteKey(key);
        }
        auth->put("currentUserId", morv::Value(std::string("s1")));
        // The shop's id equals the owner's id, which is what makes s1 a seller of the main shop.
        auth->put("sellerShopId", morv::Value(kOwnerUid.toStdString()));
        auth->put("remoteBusinessId", morv::Value(kOwnerUid.toStdString()));
        if (phoneKept) {
            auth->put("remoteAdminPhone", morv::Value(std::string("0754000111")));
        }
        device->sellersBox()->put("s1",
            std::make_shared<AppUser>(plainSeller(QStringLiteral("s1"), QStringLiteral("Juma"),
                QStringLiteral("juma"), QStringLiteral("1234"))));
        // init() is called directly and not through registerOwner, which would store an owner's
        // record. Its absence is the point of the test and is checked below.
        device->init(ledger->activeShopId());
        ASSERT_EQ(device->auth->currentUser()->id, QStringLiteral("s1"));
        ASSERT_FALSE(device->auth->adminUser().has_value());
        putOwnerSignInRecords(*cloud.backend, kOwnerUid, kOwnerPhone);
        putSellerSignInRecord(*cloud.backend, kOwnerUid, QStringLiteral("s1"));
        SessionService session = hostSession();
        const std::optional<QString> refused = session.wipeRefusal();
        EXPECT_FALSE(refused.has_value()) << refused.value_or(QString()).toStdString();

        QWidget* screen = root->currentPage();
        // Nothing is unsent, so no question is expected and the flow can be awaited at once, with
        // no button to press.
        const LogoutResult result = QCoro::waitFor(session.logout(screen));
        ASSERT_TRUE(result.has_value()) << result.error().toStdString();
        EXPECT_TRUE(*result);
        EXPECT_FALSE(device->auth->currentUser().has_value());
        // There was no owner's record before the sign-out, so this one was made by it, with the id
        // and the PIN data taken from the cloud. Without it nobody could open the books that are
        // kept.
        ASSERT_TRUE(device->auth->adminUser().has_value()) << "the owner's record is kept";
        EXPECT_EQ(device->auth->adminUser()->id, kOwnerUid);
        EXPECT_TRUE(device->auth->phoneMatchesLocalAdmin(QStringLiteral("0754000111")));
        EXPECT_EQ(device->auth->adminUser()->pin, QStringLiteral("stand-in")) << "the cloud's PIN record";
        EXPECT_FALSE(device->auth->holdsSellerSession());
        EXPECT_FALSE(device->auth->sellerShopId().has_value());
        EXPECT_EQ(device->sellersBox()->length(), 1u) << "the books are kept";
    }
}

// A branch's seller signed in on the host of a device with neither the
// owner's record nor his phone: the owner is the account the branch's
// document names, for every question the sign-out asks (whether a wipe
// would leave the shop unreachable, whether he is locked out, whose record
// the books go back to).
TEST_F(SessionTest, OnTheHostABranchsSellerFindsTheOwnerTheBranchNames)
{
    // Differs from the owner's id, so the shop's id can no longer pass for the owner's. What ties
    // the two together in the cloud is the ownerUid in the branch's document.
    const QString branch = QStringLiteral("branch-1");
    auto auth = device->authBox();
    for (const morv::Key& key : auth->keys().toVector()) {
        auth->deleteKey(key);
    }
    auth->put("currentUserId", morv::Value(std::string("s1")));
    auth->put("sellerShopId", morv::Value(branch.toStdString()));
    auth->put("remoteBusinessId", morv::Value(kOwnerUid.toStdString()));
    device->sellersBox()->put("s1",
        std::make_shared<AppUser>(plainSeller(
            QStringLiteral("s1"), QStringLiteral("Juma"), QStringLiteral("juma"), QStringLiteral("1234"))));
    device->init(ledger->activeShopId());
    ASSERT_EQ(device->auth->currentUser()->id, QStringLiteral("s1"));
    ASSERT_FALSE(device->auth->adminUser().has_value());
    // Rules out the other way to the owner: with no phone kept, a right answer below can come only
    // from the branch's document.
    ASSERT_TRUE(device->auth->sellerOwnerPhone().isEmpty());
    putOwnerSignInRecords(*cloud.backend, kOwnerUid, kOwnerPhone);
    putSellerSignInRecord(*cloud.backend, branch, QStringLiteral("s1"));
    const qint64 nowMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::current().now().time_since_epoch())
              .count();
    ASSERT_TRUE(cloud.backend
                    ->serverSet(QStringLiteral("businesses/") + branch,
                        FieldMap{{"ownerUid", kOwnerUid}, {"name", "Tawi"}}, {})
                    .has_value());
    // The lock is put on owner-a's record, 60 seconds ahead. If the owner were wrongly taken to be
    // "branch-1", no lock would be found and the question's text would lack its last sentence.
    ASSERT_TRUE(cloud.backend
                    ->serverSet(accountSecretDoc(kOwnerUid), FieldMap{{"lockedUntil", nowMs + 60 * 1000}},
                        cloud::SetOptions::mergeFields())
                    .has_value());

    SessionService session = hostSession();
    // An owner who is locked out for a while does not make the wipe refused: his records are
    // there, and he can sign in once the lock ends.
    const std::optional<QString> refused = session.wipeRefusal();
    EXPECT_FALSE(refused.has_value()) << refused.value_or(QString()).toStdString();
    EXPECT_TRUE(session.signOutDataText().endsWith(SessionService::kOwnerLockedText))
        << session.signOutDataText().toStdString();
    // Called directly, without a sign-out, to show that this step by itself puts the owner's
    // record on the device.
    ASSERT_TRUE(session.keepBooksOwner());
    ASSERT_TRUE(device->auth->adminUser().has_value());
    EXPECT_EQ(device->auth->adminUser()->id, kOwnerUid);
}

} // namespace
} // namespace tendaro::test
