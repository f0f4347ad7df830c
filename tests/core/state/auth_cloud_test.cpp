// The accounts state with the cloud: devices on one embedded cloud running
// the real server functions (an owner registers, adds sellers, a seller
// signs in on another device and is watched), the cloud session, the
// pending-write queue for seller changes, and a stand-in PIN sign-in for the
// replies the real server never gives.

#include "auth_test_support.h"

#include "cloud/security_rules.h"
#include "core/services/firestore_service.h"
#include "faulty_file_system.h"
#include "log_capture.h"

#include <gtest/gtest.h>

namespace tendaro {
namespace {

using namespace std::chrono_literals;
using cloud::FieldMap;
using cloud::FieldValue;
using test::AuthDevice;
using test::isHashed;
using test::plainOwner;
using test::plainSeller;

// The form an owner types. The cloud keeps it as "712345678", and "+255 712 345 678" or "712 345
// 678" reach the same account.
const QString kOwnerPhone = QStringLiteral("0712345678");

// Writes the owner straight into the box, as an earlier run would have left it. The tests call it
// before init(), which loads the state. It signs nobody in; that takes "currentUserId" as well.
void seedOwner(AuthDevice& d, const AppUser& owner)
{
    d.authBox()->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
    d.authBox()->put("isRegistered", morv::Value(true));
}

// The box name can be given because a seller's device keeps the sellers of each shop in a box of
// its own, such as "sellers__shop_1".
void seedSeller(AuthDevice& d, const AppUser& seller, const std::string& box = "sellers")
{
    d.sellersBox(box)->put(seller.id.toStdString(), std::make_shared<AppUser>(seller));
}

// Stores text as std::string, the kind these keys are kept in. Used before init() to set up a
// remembered user, shop or owner's number.
void seedAuth(AuthDevice& d, const char* key, const QString& value)
{
    d.authBox()->put(key, morv::Value(value.toStdString()));
}

// The owner's account in the cloud and on the device, as the create-PIN
// screen makes it. Returns the owner's cloud user id (the main shop's id).
QString registerOwner(AuthDevice& d, const QString& phone = kOwnerPhone, const QString& pin = "1234")
{
    // The cloud account comes first, because its user id becomes the owner's id on the device.
    // EXPECT is used since ASSERT cannot return from a function that has a result.
    EXPECT_EQ(QCoro::waitFor(d.functions->registerAccount(phone, pin)), std::nullopt);
    // Empty when the registration left no session, which callers can test for.
    const QString uid = d.client->currentUser() ? d.client->currentUser()->uid : QString();
    QCoro::waitFor(d.auth->registerAdmin("Mama Neema", phone, pin, uid));
    // Delivers the queued writes, so the shop's document is in the cloud when this returns.
    d.flush();
    return uid;
}

// A new seller as the sellers screen builds it.
AppUser newSeller(AuthDevice& d, const QString& name, const QString& username)
{
    // The PIN stays empty here: addSeller receives the typed PIN separately and stores its hash.
    // The id comes from generateSellerId, which depends on the sellers already listed, so add one
    // seller before building the next. The creation time follows the device's test clock, counted
    // in microseconds.
    return AppUser::withRole({
        .id = d.auth->generateSellerId(),
        .ownerName = name,
        .phone = QStringLiteral("0755000111"),
        .username = username.toLower(),
        .pin = QString(),
        .role = UserRole::seller,
        .createdAt = DateTime::fromMicrosecondsSinceEpoch(d.clock.now().time_since_epoch().count()),
        .permissions = SellerPermissions::none(),
        .mustChangePinOnFirstLogin = true,
    });
}

// The claims that tie a cloud session to one seller of one shop; ensureCloudSession compares them
// with the seller signed in on the device.
FieldMap sellerClaims(const QString& shop, const QString& sellerId)
{
    return FieldMap{{"role", "seller"}, {"shopId", shop}, {"sellerId", sellerId}};
}

QString sellerPath(const QString& shop, const QString& sellerId)
{
    return QStringLiteral("businesses/%1/sellers/%2").arg(shop, sellerId);
}

// Each test gets a cloud of its own. Devices are locals of the test body and so are destroyed
// before the cloud they refer to.
class AuthCloudTest : public ::testing::Test
{
protected:
    test::SharedCloud cloud;
};

// ---- two devices --------------------------------------------------------------------------------------

TEST_F(AuthCloudTest, TheOwnerAddsASellerWhoSignsInElsewhereAndIsSuspended)
{
    // Two devices on one backend: a is the owner's and b is the seller's counter. What b learns
    // about a's changes has to travel through the cloud.
    AuthDevice a(*cloud.backend);
    a.init();
    const QString shop = registerOwner(a);
    ASSERT_FALSE(shop.isEmpty());
    ASSERT_TRUE(isHashed(a.auth->adminUser()->pin));
    // The phone is stored without the leading 0, so differently typed numbers find the same shop.
    EXPECT_EQ(cloud.doc("businesses/" + shop).value("phone").toString(), "712345678");

    const AppUser juma = newSeller(a, "Juma", "Juma");
    const AddSellerResult added = QCoro::waitFor(a.auth->addSeller(juma, "5678"));
    EXPECT_EQ(added.document, SellerWrite::sent);
    EXPECT_EQ(added.error, std::nullopt);
    const FieldMap doc = cloud.doc(sellerPath(shop, juma.id));
    // The lower-case user name is what a sign-in is matched against, whatever case the seller
    // types.
    EXPECT_EQ(doc.value("usernameLower").toString(), "juma");
    EXPECT_EQ(doc.value("isActive"), FieldValue(true));
    // The PIN stays out of the document, since other devices of the shop can read it; the hash is
    // kept on the owner's device.
    EXPECT_FALSE(doc.contains("pin"));
    const auto stored = a.sellersBox()->get(juma.id.toStdString());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(isHashed(stored->pin));
    EXPECT_TRUE(stored->pinMatches("5678"));
    EXPECT_TRUE(stored->mustChangePinOnFirstLogin);

    // The seller signs in on the counter with the owner's number.
    AuthDevice b(*cloud.backend);
    b.init();
    // The number has its country code and the user name is in capitals on purpose: both must still
    // lead to the seller added above.
    const SellerLoginResult r = QCoro::waitFor(b.auth->loginSellerRemote("+255 712 345 678", "5678", "JUMA"));
    ASSERT_EQ(r.kind, SellerLoginKind::success);
    ASSERT_TRUE(r.user);
    EXPECT_EQ(r.user->id, juma.id);
    EXPECT_TRUE(b.auth->mustChangePin());
    EXPECT_EQ(b.service->shopId(), shop);
    EXPECT_EQ(b.auth->sellerShopId(), shop);
    EXPECT_EQ(b.auth->watchedSellerId(), juma.id);
    // The box name is put in lower case as a whole, shop id included, so a lookup with the id's
    // own case would miss it.
    EXPECT_TRUE(isHashed(
        b.sellersBox(("sellers__" + shop).toLower().toStdString())->get(juma.id.toStdString())->pin));
    // Signed in in memory only until the temporary PIN is replaced.
    EXPECT_EQ(b.authText("currentUserId"), "<absent>");
    EXPECT_EQ(b.authText("sellerShopId"), "<absent>");

    // The new PIN comes first, then the old one. Success ends the temporary state and writes the
    // sign-in to the device, which the checks below read key by key.
    EXPECT_EQ(QCoro::waitFor(b.auth->changePin("2468", "5678")), std::nullopt);
    EXPECT_FALSE(b.auth->mustChangePin());
    EXPECT_FALSE(b.auth->currentUser()->mustChangePinOnFirstLogin);
    EXPECT_TRUE(b.auth->currentUser()->pinMatches("2468"));
    EXPECT_EQ(b.authText("currentUserId"), juma.id);
    EXPECT_EQ(b.authText("remoteBusinessId"), shop);
    EXPECT_EQ(b.authText("remoteAdminPhone"), "+255 712 345 678");
    EXPECT_EQ(b.authText("sellerShopId"), shop);
    EXPECT_EQ(b.auth->businessUidForCurrentUser(), shop);

    // Made after the sign-in and the PIN change, so both counters start at zero for the changes
    // that come from the cloud.
    QSignalSpy changed(b.auth.get(), &AuthState::changed);
    QSignalSpy revoked(b.auth.get(), &AuthState::accessRevoked);

    // New permissions reach the seller's device at once, in one notification.
    SellerPermissions p;
    p.canRefund = true;
    EXPECT_EQ(QCoro::waitFor(a.auth->updateSellerPermissions(juma.id, p)), SellerWrite::sent);
    // The watch delivers through the event loop, so the new permission arrives some time after the
    // owner's call has returned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.auth->canRefund(); }, 5000));
    // Gives a second notification the chance to arrive before the count is compared with 1.
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(b.auth->sellers().constFirst().permissions.canRefund);

    // The owner suspends the seller: the counter learns of it.
    changed.clear();
    EXPECT_EQ(QCoro::waitFor(a.auth->deactivateSeller(juma.id)), SellerWrite::sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return revoked.count() == 1; }, 5000));
    EXPECT_TRUE(b.auth->isAccessRevoked());
    EXPECT_EQ(changed.count(), 1);
    // The suspended document changing again notifies nothing more.
    p.canPayDebt = true;
    EXPECT_EQ(QCoro::waitFor(a.auth->updateSellerPermissions(juma.id, p)), SellerWrite::sent);
    // Nothing is expected to happen, so there is no condition to wait for; the short wait lets an
    // unwanted signal show itself.
    QTest::qWait(50);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(revoked.count(), 1);

    // Restored: allowed again, with the permissions changed meanwhile.
    EXPECT_EQ(QCoro::waitFor(a.auth->activateSeller(juma.id)), SellerWrite::sent);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !b.auth->isAccessRevoked(); }, 5000));
    EXPECT_TRUE(b.auth->hasPermission(&SellerPermissions::canPayDebt));

    // Removed: revoked once more; signing out ends the watch.
    EXPECT_EQ(QCoro::waitFor(a.auth->deleteSeller(juma.id)), SellerWrite::sent);
    EXPECT_FALSE(cloud.exists(sellerPath(shop, juma.id)));
    // The second revocation counts anew because the seller was let in again in between.
    ASSERT_TRUE(QTest::qWaitFor([&] { return revoked.count() == 2; }, 5000));
    // Signing out clears the revoked state too, so the next user of this counter does not start
    // out blocked.
    QCoro::waitFor(b.auth->logout());
    EXPECT_FALSE(b.auth->isAccessRevoked());
    EXPECT_FALSE(b.auth->watchedSellerId());
    EXPECT_EQ(b.authText("currentUserId"), "<absent>");
}

// ---- the cloud session -----------------------------------------------------------------------------

// The seller's record and its cloud write are stored as one: a seller the
// cloud would never hear of is not kept on the device.
TEST_F(AuthCloudTest, ASellerWhoseCloudWriteCannotBeStoredIsNotAdded)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString shop = registerOwner(a);
    const AppUser juma = newSeller(a, "Juma", "juma");
    // Both counts are taken before the refused add, so the test can show that neither the list nor
    // the queue kept a part of it.
    const qsizetype sellersBefore = a.auth->sellers().size();
    const int pendingBefore = a.service->pendingCount();
    // Only the queue's box refuses writes, while the sellers' box still has room. This is the case
    // in which the two could come apart.
    a.disk->fill(FirestoreService::kPendingBoxName);
    const AddSellerResult refused = QCoro::waitFor(a.auth->addSeller(juma, "5678"));
    EXPECT_EQ(refused.document, SellerWrite::failed);
    EXPECT_EQ(refused.error, QString::fromLatin1(kStorageError));
    EXPECT_EQ(a.auth->sellers().size(), sellersBefore);
    EXPECT_FALSE(a.sellersBox()->containsKey(juma.id.toStdString()));
    EXPECT_EQ(a.service->pendingCount(), pendingBefore);

    // Room is made first, then the restart reads the boxes again, which tells what is on disk from
    // what was merely in memory.
    a.disk->free();
    a.restart();
    EXPECT_EQ(a.auth->sellers().size(), sellersBefore) << "nothing of it after a restart either";
    // The same id and user name can be used again, so the refused attempt left no claim on them.
    const AddSellerResult added = QCoro::waitFor(a.auth->addSeller(juma, "5678"));
    EXPECT_EQ(added.document, SellerWrite::sent);
    EXPECT_TRUE(cloud.doc(sellerPath(shop, juma.id)).value("isActive") == FieldValue(true));
}

// A disk that fills at any byte of adding a seller: a seller refused leaves
// nothing in the box, though undoing it finds no room either; a seller
// called added is there.
TEST_F(AuthCloudTest, ASellerRefusedAtAnyByteOfItsWritesLeavesNothing)
{
    AuthDevice a(*cloud.backend);
    a.init();
    registerOwner(a);
    int named = 0;
    // Names of one length: every add writes the same sizes.
    const auto nextSeller = [&] {
        // Padded to three digits, as in "muuzaji001" and "muuzaji002", so the sizes measured with
        // the first seller also hold for the later ones.
        const QString user = QStringLiteral("muuzaji%1").arg(++named, 3, 10, QLatin1Char('0'));
        return newSeller(a, QStringLiteral("Muuzaji"), user);
    };
    // Starts the recording afresh, so writeSizes() covers this one add and not the registration
    // before it.
    a.disk->reset();
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(nextSeller(), "5678")).error, std::nullopt);
    const std::vector<std::size_t> sizes = a.disk->writeSizes();
    ASSERT_GE(sizes.size(), 2u) << "the seller's box and the queue";
    std::vector<std::uint64_t> budgets;
    std::uint64_t landed = 0;
    // Two budgets for each write: one that runs out just before it and one that runs out halfway
    // through. Writes of 100 and 60 bytes would give the budgets 0, 50, 100 and 130.
    for (const std::size_t size : sizes) {
        budgets.push_back(landed);
        budgets.push_back(landed + size / 2);
        landed += size;
    }
    int refusals = 0;
    for (const std::uint64_t budget : budgets) {
        SCOPED_TRACE(budget);
        const AppUser seller = nextSeller();
        // Set after the seller is built, so the whole budget goes to addSeller, including what it
        // writes to undo a half-finished add.
        a.disk->allowBytes(budget);
        const AddSellerResult result = QCoro::waitFor(a.auth->addSeller(seller, "5678"));
        // Freed before the checks and the next round, so each budget meets a disk that works
        // again.
        a.disk->free();
        const bool listed = std::any_of(a.auth->sellers().begin(), a.auth->sellers().end(),
            [&](const AppUser& s) { return s.id == seller.id; });
        // A seller whose cloud write was sent or queued counts as added; failed is the one result
        // that must leave nothing behind.
        const bool refused = result.document == SellerWrite::failed;
        refusals += refused ? 1 : 0;
        // The list in memory and the box must both agree with what the caller was told.
        EXPECT_EQ(listed, !refused);
        EXPECT_EQ(a.sellersBox()->containsKey(seller.id.toStdString()), !refused);
    }
    // Keeps the loop from passing without testing anything: at least one budget has to lead to a
    // refusal.
    EXPECT_GT(refusals, 0);
}

TEST_F(AuthCloudTest, ARefusedPinSignsTheUserOutOtherFailuresDoNot)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString shop = registerOwner(a);
    // Each id is made once the seller before it is listed, as on the sellers screen.
    const AppUser juma = newSeller(a, "Juma", "juma");
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(juma, "5678")).error, std::nullopt);
    const AppUser asha = newSeller(a, "Asha", "asha");
    ASSERT_NE(asha.id, juma.id);
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(asha, "3333")).error, std::nullopt);
    // Suspended in the cloud while the devices below hold their own records, so the suspension
    // reaches them through the cloud's answer.
    ASSERT_EQ(QCoro::waitFor(a.auth->deactivateSeller(asha.id)), SellerWrite::sent);

    struct Case
    {
        const char* label;
        bool owner;
        QString sellerId;
        QString username;
        QString pin;
        bool reachable;
        QString code; // "" = signed in
        bool staysSignedIn;
    };
    // An answer from the cloud that refuses the PIN, the name or the seller ends the local sign-in
    // as well. Not reaching the cloud proves nothing about the PIN, so the user stays signed in
    // and can go on working offline.
    const QList<Case> cases = {
        {"the owner's PIN was changed elsewhere", true, "", "", "9999", true, "wrong_pin", false},
        {"the seller is unknown in the cloud", false, "seller_x", "ghost", "5678", true, "no_username",
            false},
        {"the seller was suspended", false, asha.id, "asha", "3333", true, "deactivated", false},
        {"the cloud cannot be reached", true, "", "", "1234", false, "network", true},
        {"the seller's PIN renews the session", false, juma.id, "juma", "5678", true, "", true},
        {"the owner's PIN renews the session", true, "", "", "1234", true, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Created before the device, so it also hears what the device logs while starting.
        test::LogCapture log;
        AuthDevice d(*cloud.backend);
        if (c.owner) {
            // The device's own record still fits the old PIN 1234. In the first case the typed PIN
            // is 9999, and the cloud's answer must decide.
            seedOwner(d, plainOwner(shop, kOwnerPhone, "1234"));
            seedAuth(d, "currentUserId", shop);
        } else {
            seedSeller(d, plainSeller(c.sellerId, c.username, c.username, c.pin));
            seedAuth(d, "currentUserId", c.sellerId);
            seedAuth(d, "remoteAdminPhone", kOwnerPhone);
            // A seller's session belongs to a shop, so the device must know the shop and the
            // owner's number before it can renew the session.
            d.service->setActiveShop(shop);
        }
        d.init();
        d.client->setReachable(c.reachable);
        QCoro::waitFor(d.auth->ensureCloudSession(c.pin));
        // Lets the follow-up work of the renewal or the sign-out finish before the state is read.
        d.settle();
        EXPECT_EQ(bool(d.auth->currentUser()), c.staysSignedIn);
        // The remembered id must follow the state in memory; otherwise a signed-out user would be
        // back after a restart.
        EXPECT_EQ(d.authText("currentUserId") != "<absent>", c.staysSignedIn);
        if (c.code.isEmpty()) {
            ASSERT_TRUE(d.client->currentUser());
            // The owner's cloud id is the shop id itself, while a seller's id has the seller's id
            // inside it; contains() covers both.
            EXPECT_EQ(d.client->currentUser()->uid.contains(c.owner ? shop : c.sellerId), true);
            // The seller was added with a temporary PIN that was never changed, so the renewed
            // session brings that duty along. The owner has no such duty.
            EXPECT_EQ(d.auth->mustChangePin(), !c.owner);
        } else {
            EXPECT_TRUE(log.contains("ensureCloudSession: " + c.code));
        }
        // A typed PIN never reaches the log.
        EXPECT_FALSE(log.mentions(c.pin));
    }
}

TEST_F(AuthCloudTest, ALocalSignInRenewsTheCloudSessionWithTheTypedPin)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString shop = registerOwner(a);
    const AppUser juma = newSeller(a, "Juma", "juma");
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(juma, "5678")).error, std::nullopt);

    test::LogCapture log;
    AuthDevice d(*cloud.backend);
    // Owner and seller are both known locally but nobody is signed in, so the sign-ins below are
    // checked on the device first and the cloud session comes after.
    seedOwner(d, plainOwner(shop, kOwnerPhone, "1234"));
    seedSeller(d, plainSeller(juma.id, "Juma", "juma", "5678"));
    seedAuth(d, "remoteAdminPhone", kOwnerPhone);
    d.service->setActiveShop(shop);
    d.init();
    ASSERT_FALSE(d.client->currentUser());

    // The local check returns at once; the cloud session is opened in the background with the
    // typed PIN, which is why settle() is needed before looking at it.
    ASSERT_TRUE(d.auth->loginAdmin("712 345 678", "1234").ok());
    d.settle();
    ASSERT_TRUE(d.client->currentUser());
    EXPECT_EQ(d.client->currentUser()->uid, shop);

    QCoro::waitFor(d.auth->logout());
    d.settle();
    // Signing out also ends the cloud session, so the seller's sign-in below cannot go on under
    // the owner's account.
    EXPECT_FALSE(d.client->currentUser());

    ASSERT_TRUE(d.auth->loginSeller("Juma", "5678").ok());
    d.settle();
    ASSERT_TRUE(d.client->currentUser());
    EXPECT_TRUE(d.client->currentUser()->uid.contains(juma.id));
    // The server still holds the temporary PIN: the seller must change it.
    EXPECT_TRUE(d.auth->mustChangePin());
    // The renewed session also starts the watch on the seller's document, so a suspension reaches
    // a seller who signed in locally.
    EXPECT_EQ(d.auth->watchedSellerId(), juma.id);
    EXPECT_FALSE(log.mentions("1234"));
    EXPECT_FALSE(log.mentions("5678"));
}

TEST_F(AuthCloudTest, AFittingSessionIsKeptAcrossARestartAndAnotherOwnersIsEnded)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString uid = registerOwner(a);

    // The persisted session of the owner is taken over at the next start.
    a.reattach();
    a.init();
    ASSERT_TRUE(a.auth->isAdmin());
    ASSERT_TRUE(a.client->currentUser());
    // Called without a PIN: it can judge the session there is but has nothing to open another
    // with.
    QCoro::waitFor(a.auth->ensureCloudSession());
    ASSERT_TRUE(a.client->currentUser());
    EXPECT_EQ(a.client->currentUser()->uid, uid);

    // A session without any role claim fits the owner as well.
    AuthDevice plain(*cloud.backend);
    seedOwner(plain, plainOwner(uid, kOwnerPhone, "1234"));
    seedAuth(plain, "currentUserId", uid);
    plain.init();
    // No claims are given. For the owner a matching user id is enough.
    ASSERT_TRUE(plain.signInAs(uid));
    QCoro::waitFor(plain.auth->ensureCloudSession());
    EXPECT_TRUE(plain.client->currentUser());

    // A session of an account that is not the stored owner's is ended; with
    // no typed PIN nothing replaces it and the owner stays signed in here.
    AuthDevice other(*cloud.backend);
    seedOwner(other, plainOwner("uid-of-someone-else", "0788000111", "1234"));
    seedAuth(other, "currentUserId", "uid-of-someone-else");
    other.init();
    // The role is right, but the user id is not that of the stored owner, so the session must not
    // be used for this owner's data.
    ASSERT_TRUE(other.signInAs(uid, FieldMap{{"role", "admin"}}));
    QCoro::waitFor(other.auth->ensureCloudSession());
    EXPECT_FALSE(other.client->currentUser());
    EXPECT_TRUE(other.auth->isAdmin());

    // A seller's session does not fit a seller it does not name.
    AuthDevice seller(*cloud.backend);
    seedSeller(seller, plainSeller("seller_1", "Juma", "juma", "5678"));
    seedAuth(seller, "currentUserId", "seller_1");
    seller.init();
    // A seller's session is judged by the seller id in its claims: "seller_2" does not match
    // "seller_1".
    ASSERT_TRUE(seller.signInAs("seller-x", sellerClaims(uid, "seller_2")));
    QCoro::waitFor(seller.auth->ensureCloudSession());
    EXPECT_FALSE(seller.client->currentUser());
}

TEST_F(AuthCloudTest, TheOldOwnerIdMovesToTheCloudUserIdAfterSignIn)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString uid = registerOwner(a);

    AuthDevice d(*cloud.backend);
    // An owner record from before the id became the cloud user id. The move needs a cloud session
    // of the owner, which signInAs supplies below.
    seedOwner(d, plainOwner("admin_001", kOwnerPhone, "1234"));
    seedAuth(d, "currentUserId", "admin_001");
    d.init();
    ASSERT_TRUE(d.auth->isAdmin());
    ASSERT_TRUE(d.signInAs(uid, FieldMap{{"role", "admin"}}));
    QSignalSpy changed(d.auth.get(), &AuthState::changed);
    QCoro::waitFor(d.auth->postLoginCloudTasks());
    // The move happens quietly: the person signed in is the same, so the screens are not told to
    // rebuild.
    EXPECT_EQ(changed.count(), 0);
    // The owner in memory, the signed-in user, the remembered id and the stored record must all
    // move together. If one kept "admin_001", the next start could not match the remembered id
    // with the owner.
    EXPECT_EQ(d.auth->adminUser()->id, uid);
    EXPECT_EQ(d.auth->currentUser()->id, uid);
    EXPECT_EQ(d.authText("currentUserId"), uid);
    EXPECT_EQ(d.authBox()->get("adminUser").getIf<morv::RecordValue>()->as<AppUser>()->id, uid);
    EXPECT_EQ(d.auth->businessUidForCurrentUser(), uid);

    // The same tasks bring the main shop's document up to date with the owner's id, the phone and
    // the app's platform, version and last use.
    const FieldMap main = cloud.doc("businesses/" + uid);
    EXPECT_EQ(main.value("uid").toString(), uid);
    EXPECT_EQ(main.value("phone").toString(), "712345678");
    EXPECT_EQ(main.value("appPlatform").toString(), "windows");
    EXPECT_FALSE(main.value("appVersion").toString().isEmpty());
    EXPECT_TRUE(main.contains("appSeenAt"));
    // The entry that leads from a phone number to its shop, filed under the number without its
    // leading 0.
    EXPECT_TRUE(cloud.exists("business_lookup/712345678"));
}

TEST_F(AuthCloudTest, ChangingThePinRenewsTheSessionWithTheOldPin)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString uid = registerOwner(a);

    // With nobody signed in there is no account whose PIN could change, so the answer is "signin"
    // before the PINs matter.
    AuthDevice nobody(*cloud.backend);
    nobody.init();
    const std::optional<AccountError> refused = QCoro::waitFor(nobody.auth->changePin("4321", "1234"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, "signin");

    // The owner is remembered but has no cloud session. changePin first opens one with the old PIN
    // and then sets the new PIN, so the caller need not renew the session.
    AuthDevice d(*cloud.backend);
    seedOwner(d, plainOwner(uid, kOwnerPhone, "1234"));
    seedAuth(d, "currentUserId", uid);
    d.init();
    ASSERT_FALSE(d.client->currentUser());
    EXPECT_EQ(QCoro::waitFor(d.auth->changePin("4321", "1234")), std::nullopt);
    ASSERT_TRUE(d.client->currentUser());
    EXPECT_EQ(d.client->currentUser()->uid, uid);
    EXPECT_TRUE(isHashed(d.auth->adminUser()->pin));
    EXPECT_TRUE(d.auth->currentUser()->pinMatches("4321"));
    // Asked through the other device, which shows that the cloud took the new PIN and not this
    // device alone.
    EXPECT_FALSE(QCoro::waitFor(a.functions->signInWithPin(kOwnerPhone, "4321")).error);

    // Without the cloud the change is refused and the old PIN stays.
    d.cloudReady = false;
    const std::optional<AccountError> offline = QCoro::waitFor(d.auth->changePin("1111", "4321"));
    ASSERT_TRUE(offline);
    EXPECT_EQ(offline->code, "network");
    EXPECT_TRUE(d.auth->currentUser()->pinMatches("4321"));
}

TEST_F(AuthCloudTest, TheOwnerSignsInThroughTheCloudOnANewDevice)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString uid = registerOwner(a);
    const AppUser juma = newSeller(a, "Juma", "juma");
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(juma, "5678")).error, std::nullopt);

    AuthDevice d(*cloud.backend);
    // An older owner record whose local check is locked.
    seedOwner(d, plainOwner("uid-old", kOwnerPhone, "0000"));
    d.init();
    for (int i = 0; i < AuthState::kLocalPinAttempts; ++i) {
        d.auth->loginAdmin(kOwnerPhone, "9999");
    }
    // The right PIN for this record, refused because the attempts are used up.
    ASSERT_EQ(d.auth->loginAdmin(kOwnerPhone, "0000").status, LocalPinStatus::locked);

    // The local lock does not stop the cloud sign-in. A PIN the cloud refuses must leave the
    // stored owner untouched.
    const PinLoginResult wrong = QCoro::waitFor(d.auth->loginAdminRemote(kOwnerPhone, "9999"));
    EXPECT_EQ(wrong.error, "wrong_pin");
    EXPECT_EQ(d.auth->adminUser()->id, "uid-old");

    QSignalSpy changed(d.auth.get(), &AuthState::changed);
    const PinLoginResult ok = QCoro::waitFor(d.auth->loginAdminRemote(kOwnerPhone, "1234"));
    EXPECT_FALSE(ok.error);
    // The owner record, the signed-in user and the sellers all change, but the screens hear of it
    // once.
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(d.auth->isAdmin());
    EXPECT_EQ(d.auth->adminUser()->id, uid);
    EXPECT_EQ(d.auth->adminUser()->ownerName, "Mama Neema");
    EXPECT_EQ(d.auth->adminUser()->phone, "712345678");
    EXPECT_TRUE(isHashed(d.auth->adminUser()->pin));
    EXPECT_EQ(d.authText("currentUserId"), uid);
    // The sellers come from the cloud, without any PIN.
    ASSERT_EQ(d.auth->sellers().size(), 1);
    EXPECT_EQ(d.auth->sellers().first().id, juma.id);
    // Sellers' PINs are not in the cloud documents, so a seller restored on a new device starts
    // without one.
    EXPECT_EQ(d.auth->sellers().first().pin, "");
    // The cloud sign-in cleared the local lock.
    QCoro::waitFor(d.auth->logout());
    // The answer is wrong and not locked, which shows that the count of failed attempts began
    // again.
    EXPECT_EQ(d.auth->loginAdmin(kOwnerPhone, "9999").status, LocalPinStatus::wrong);
}

// The owner's name and number come from his own shop's document, whichever
// shop the device is on: a branch's document names no owner, and a device
// that holds no record of him has nothing else to take them from.
TEST_F(AuthCloudTest, TheOwnersCloudSignInNamesHimFromABranchToo)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString uid = registerOwner(a);
    const QString branch = QStringLiteral("brancha0000000000001");
    // The branch's document has the owner's id and a business name but no owner name or phone, so
    // a sign-in that read the active shop would find neither.
    ASSERT_TRUE(cloud.backend
                    ->serverSet(QStringLiteral("businesses/") + branch,
                        FieldMap{{"ownerUid", uid}, {"businessName", "Tawi la Mwanga"}}, {})
                    .has_value());
    // Two ways of signing in, each on a fresh device, must give the same owner.
    for (const bool replacing : {false, true}) {
        SCOPED_TRACE(replacing ? "the sign-in that may replace a stored account" : "the cloud sign-in");
        AuthDevice d(*cloud.backend);
        d.init();
        // Set before the sign-in, so the branch is the active shop while the owner's details are
        // looked up.
        d.service->setActiveShop(branch);
        const PinLoginResult in = replacing
            ? QCoro::waitFor(d.auth->loginOwnerReplacing(kOwnerPhone, "1234", {}))
            : QCoro::waitFor(d.auth->loginAdminRemote(kOwnerPhone, "1234"));
        ASSERT_FALSE(in.error) << in.error->toStdString();
        ASSERT_TRUE(d.auth->isAdmin());
        EXPECT_EQ(d.auth->currentUser()->ownerName, "Mama Neema");
        EXPECT_EQ(d.auth->currentUser()->phone, "712345678");
    }
}

// ---- seller changes and the pending-write queue -------------------------------------------------------

// The owner is told the cause the device knows: its own storage before the
// network. A seller whose queued write the device cannot store is not added.
TEST_F(AuthCloudTest, ASellerAddedWithoutThePinNamesTheCauseTheDeviceKnows)
{
    const struct
    {
        const char* name;
        bool diskFull;
        const char* error;
        SellerWrite document;
    } cases[] = {
        {"the cloud cannot be reached", false, "network", SellerWrite::queued},
        {"the queued write cannot be stored either", true, kStorageError, SellerWrite::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Passed to the device and kept by the test, so the test can fill the disk while the
        // device is running. Each case gets its own.
        auto disk = std::make_shared<test::FaultyFileSystem>();
        AuthDevice a(*cloud.backend, disk);
        a.init();
        // Both cases share one cloud, where a phone number can be registered once, so the second
        // case uses another number.
        registerOwner(a, c.diskFull ? QStringLiteral("0712345679") : kOwnerPhone);
        // After the registration, which needs the cloud. From here on a seller's document can at
        // best be queued.
        a.client->setReachable(false);
        if (c.diskFull) {
            // With the cloud out of reach and the queue unwritable both causes are true; the
            // storage error is the one the owner must hear.
            disk->fill(FirestoreService::kPendingBoxName);
        }
        const AppUser neema = newSeller(a, "Neema", "neema");
        const AddSellerResult added = QCoro::waitFor(a.auth->addSeller(neema, "4444"));
        EXPECT_EQ(added.document, c.document);
        EXPECT_EQ(added.error, QString::fromLatin1(c.error));
        EXPECT_EQ(a.sellersBox()->get(neema.id.toStdString()) != nullptr, !c.diskFull)
            << "the seller is on the device only when his write is";
        disk->free();
    }
}

TEST_F(AuthCloudTest, SellerChangesWithoutTheCloudAreQueuedAndSurviveARestore)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString shop = registerOwner(a);
    // Each id is made once the seller before it is listed, as on the sellers screen.
    const AppUser juma = newSeller(a, "Juma", "juma");
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(juma, "5678")).error, std::nullopt);
    const AppUser asha = newSeller(a, "Asha", "asha");
    ASSERT_NE(asha.id, juma.id);
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(asha, "3333")).error, std::nullopt);
    // Kept for comparison: the restores below must not lose or change this hash, which the cloud
    // cannot give back.
    const QString ashaHash = a.sellersBox()->get(asha.id.toStdString())->pin;

    // From here the add, the deletion, the permissions and the suspension are made on the device
    // and wait in the queue.
    a.client->setReachable(false);
    const AppUser neema = newSeller(a, "Neema", "neema");
    const AddSellerResult added = QCoro::waitFor(a.auth->addSeller(neema, "4444"));
    EXPECT_EQ(added.document, SellerWrite::queued);
    EXPECT_EQ(added.error, "network");
    EXPECT_EQ(QCoro::waitFor(a.auth->deleteSeller(juma.id)), SellerWrite::queued);
    SellerPermissions p;
    p.canAddStock = true;
    EXPECT_EQ(QCoro::waitFor(a.auth->updateSellerPermissions(asha.id, p)), SellerWrite::queued);
    EXPECT_EQ(QCoro::waitFor(a.auth->deactivateSeller(asha.id)), SellerWrite::queued);
    // The cloud still shows the old state: the deleted seller is there and the new one is not. The
    // restore below therefore meets documents that contradict the queue.
    EXPECT_TRUE(cloud.exists(sellerPath(shop, juma.id)));
    EXPECT_FALSE(cloud.exists(sellerPath(shop, neema.id)));

    // A restore before the queue is delivered keeps what is queued.
    a.client->setReachable(true);
    // The cloud can be reached but the queue has not been sent. A restore that took the documents
    // as they are would bring the deleted seller back and drop the new one, so queued changes have
    // to win.
    QCoro::waitFor(a.auth->_restoreSellersFromCloud());
    QStringList ids;
    for (const AppUser& s : a.auth->sellers()) {
        ids << s.id;
    }
    // The order of the restored list is not under test, so both lists are sorted before they are
    // compared.
    std::sort(ids.begin(), ids.end());
    QStringList expected{asha.id, neema.id};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(a.sellersBox()->length(), 2u);
    EXPECT_TRUE(a.sellersBox()->get(asha.id.toStdString())->permissions.canAddStock);

    // Sends the queue. Now the cloud has to match what the device has shown since the changes were
    // made.
    a.flush();
    EXPECT_FALSE(cloud.exists(sellerPath(shop, juma.id)));
    EXPECT_TRUE(cloud.exists(sellerPath(shop, neema.id)));
    const FieldMap ashaDoc = cloud.doc(sellerPath(shop, asha.id));
    EXPECT_EQ(ashaDoc.value("isActive"), FieldValue(false));
    EXPECT_EQ(ashaDoc.value("permissions").toMap().value("canAddStock"), FieldValue(true));

    // Restored again from the cloud: the same sellers, the local hashes kept.
    QCoro::waitFor(a.auth->_restoreSellersFromCloud());
    ASSERT_EQ(a.auth->sellers().size(), 2);
    EXPECT_EQ(a.sellersBox()->get(asha.id.toStdString())->pin, ashaHash);
    EXPECT_TRUE(a.sellersBox()->get(neema.id.toStdString())->pinMatches("4444"));

    // Without the cloud app at all, a restore changes nothing and writes wait.
    a.cloudReady = false;
    // Other than an unreachable cloud: here the cloud app itself is not ready. The write must
    // still be queued and go out with the later flush.
    EXPECT_EQ(QCoro::waitFor(a.auth->activateSeller(asha.id)), SellerWrite::queued);
    QCoro::waitFor(a.auth->_restoreSellersFromCloud());
    EXPECT_EQ(a.auth->sellers().size(), 2);
    a.cloudReady = true;
    a.flush();
    EXPECT_EQ(cloud.doc(sellerPath(shop, asha.id)).value("isActive"), FieldValue(true));
}

// A suspension is kept on the device: the seller is refused on this till
// offline and after a restart, whether the owner suspended the seller here
// or the device heard it from the cloud, until the owner lets the seller in.
TEST_F(AuthCloudTest, ASuspendedSellerIsRefusedOnThisTillOfflineToo)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString shop = registerOwner(a);
    const AppUser asha = newSeller(a, "Asha", "asha");
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(asha, "3333")).error, std::nullopt);
    // Uses the right PIN each time, so the status shows the suspension and nothing about the PIN.
    const auto signIn = [&] { return a.auth->loginSeller("asha", "3333").status; };

    ASSERT_EQ(QCoro::waitFor(a.auth->deactivateSeller(asha.id)), SellerWrite::sent);
    EXPECT_EQ(signIn(), LocalPinStatus::deactivated);
    a.client->setReachable(false);
    // Drops what was in memory while the cloud is away, so the refusal can come only from what the
    // device stored.
    a.restart();
    EXPECT_EQ(signIn(), LocalPinStatus::deactivated) << "offline, after a restart";

    a.client->setReachable(true);
    ASSERT_EQ(QCoro::waitFor(a.auth->activateSeller(asha.id)), SellerWrite::sent);
    EXPECT_FALSE(a.auth->isSellerSuspended(asha.id)) << "let in again";

    // Another till of the owner suspends the seller: the sellers' restore
    // from the cloud keeps it here.
    ASSERT_TRUE(cloud.backend
                    ->serverSet(sellerPath(shop, asha.id), FieldMap{{"isActive", false}},
                        cloud::SetOptions::mergeFields())
                    .has_value());
    QCoro::waitFor(a.auth->_restoreSellersFromCloud());
    EXPECT_EQ(signIn(), LocalPinStatus::deactivated);
}

TEST_F(AuthCloudTest, APinTheOwnerReplacedNeverOpensThisTillAgain)
{
    AuthDevice a(*cloud.backend);
    a.init();
    registerOwner(a);
    const AppUser asha = newSeller(a, "Asha", "asha");
    ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(asha, "3333")).error, std::nullopt);
    // "Weka PIN Mpya" on this till.
    ASSERT_EQ(QCoro::waitFor(a.auth->setSellerPin(asha.id, "4444")), std::nullopt);
    QCoro::waitFor(a.auth->logout());
    a.client->setReachable(false);
    a.restart();
    // A plain wrong PIN rather than a lock: the old PIN is treated like any other that does not
    // fit.
    EXPECT_EQ(a.auth->loginSeller("asha", "3333").status, LocalPinStatus::wrong)
        << "offline, after a restart";
    EXPECT_EQ(a.auth->loginSeller("asha", "4444").status, LocalPinStatus::ok);
}

// A lock-out the cloud started holds here when the cloud cannot be reached,
// for the owner and for a seller listed here, the right PIN included.
TEST_F(AuthCloudTest, TheCloudsLockOutIsTheOneAnOfflineCheckKeeps)
{
    for (const bool seller : {false, true}) {
        SCOPED_TRACE(seller ? "a seller" : "the owner");
        // A cloud for each round, so the failed attempts counted for the owner do not weigh on the
        // seller's round.
        test::SharedCloud shared;
        AuthDevice a(*shared.backend);
        a.init();
        registerOwner(a);
        const AppUser asha = newSeller(a, "Asha", "asha");
        ASSERT_EQ(QCoro::waitFor(a.auth->addSeller(asha, "3333")).error, std::nullopt);
        QCoro::waitFor(a.auth->logout());
        // Makes one attempt with a wrong PIN and returns true when the answer is a lock-out
        // instead of a plain refusal.
        const auto wrongPin = [&] {
            return seller
                ? QCoro::waitFor(a.auth->loginSellerRemote(kOwnerPhone, "9999", "asha")).kind
                    == SellerLoginKind::locked
                : QCoro::waitFor(a.auth->loginOwner(kOwnerPhone, "9999")).error == QStringLiteral("locked");
        };
        // Starts at 1, so this makes one attempt fewer than the limit. None of them may lock; the
        // attempt after the loop is the one that does. The test thus relies on the cloud and the
        // device having the same limit.
        for (int i = 1; i < AuthState::kLocalPinAttempts; ++i) {
            EXPECT_FALSE(wrongPin()) << i;
        }
        EXPECT_TRUE(wrongPin()) << "the cloud's lock-out";
        a.client->setReachable(false);
        if (seller) {
            // The right PIN, checked on the device. The device has to have noted the lock from the
            // cloud's reply, or this sign-in would succeed.
            EXPECT_EQ(a.auth->loginSeller("asha", "3333").status, LocalPinStatus::locked);
        } else {
            EXPECT_EQ(
                QCoro::waitFor(a.auth->loginOwner(kOwnerPhone, "1234")).error, QStringLiteral("locked"));
        }
        EXPECT_FALSE(a.auth->currentUser().has_value());
    }
}

TEST_F(AuthCloudTest, UserNamesInTheOwnersOtherShopsAndTheAccountSettings)
{
    AuthDevice a(*cloud.backend);
    a.init();
    const QString uid = registerOwner(a);
    // The "ownerUid" field is what makes this shop one of the owner's; its id alone says nothing
    // about the owner.
    ASSERT_TRUE(cloud.backend->serverSet("businesses/branch_1", FieldMap{{"ownerUid", uid}}, {}).has_value());
    ASSERT_TRUE(
        cloud.backend
            ->serverSet(sellerPath("branch_1", "s9"), FieldMap{{"id", "s9"}, {"usernameLower", "mariam"}}, {})
            .has_value());
    ASSERT_TRUE(
        cloud.backend->serverSet(sellerPath(uid, "s1"), FieldMap{{"id", "s1"}, {"usernameLower", "juma"}}, {})
            .has_value());

    // Asks about the shops other than the active one. On the main shop "Mariam" is found in the
    // branch, while "juma" belongs to the active shop and does not count. After the switch to the
    // branch the two answers change places.
    EXPECT_TRUE(QCoro::waitFor(a.auth->isUsernameTakenInOtherShops("Mariam")));
    EXPECT_FALSE(QCoro::waitFor(a.auth->isUsernameTakenInOtherShops("juma")));
    EXPECT_FALSE(QCoro::waitFor(a.auth->isUsernameTakenInOtherShops("nobody")));
    a.service->setActiveShop(QStringLiteral("branch_1"));
    EXPECT_FALSE(QCoro::waitFor(a.auth->isUsernameTakenInOtherShops("mariam")));
    EXPECT_TRUE(QCoro::waitFor(a.auth->isUsernameTakenInOtherShops("JUMA")));
    // Without an active shop the owner is back on the main shop, where "Mariam" was found above;
    // the false below therefore comes from the missing cloud.
    a.service->setActiveShop(std::nullopt);
    a.cloudReady = false;
    // Without the cloud the question cannot be answered, and the result is false, so it does not
    // stop the owner from adding a seller.
    EXPECT_FALSE(QCoro::waitFor(a.auth->isUsernameTakenInOtherShops("Mariam")));
    a.cloudReady = true;

    // The account functions of the sellers screen.
    EXPECT_EQ(QCoro::waitFor(a.auth->setSellerResetEnabled(false)), std::nullopt);
    EXPECT_FALSE(a.auth->sellerResetEnabled());
    a.restart();
    // The setting is not kept on the device: it starts as true after a restart, until
    // refreshSellerSecurity fetches the cloud's value.
    EXPECT_TRUE(a.auth->sellerResetEnabled());
    QCoro::waitFor(a.auth->refreshSellerSecurity());
    EXPECT_FALSE(a.auth->sellerResetEnabled());
    EXPECT_TRUE(a.auth->verifiedPhones().isEmpty());
    // One-time codes are off on this server.
    EXPECT_EQ(QCoro::waitFor(a.auth->verifySellerPhone("s1", "0755000111", "123456")), "disabled");
    // A PIN for a seller this device does not hold (nor the cloud: the
    // owner's device would hear of him) changes nothing here.
    a.flush();
    QSignalSpy changed(a.auth.get(), &AuthState::changed);
    EXPECT_EQ(QCoro::waitFor(a.auth->setSellerPin("s9", "2222")), std::nullopt);
    EXPECT_EQ(changed.count(), 0);
    a.cloudReady = false;
    EXPECT_EQ(QCoro::waitFor(a.auth->setSellerPin("s9", "2222")), "network");
    // Turns "no error" into an empty text, so the check asks for a real error without fixing its
    // wording.
    EXPECT_FALSE(QCoro::waitFor(a.auth->setSellerResetEnabled(true)).value_or("").isEmpty());
    // A refused change must leave the last known value in place.
    EXPECT_FALSE(a.auth->sellerResetEnabled());

    QCoro::waitFor(a.auth->logout());
    a.cloudReady = true;
    // Nobody is signed in, so there is no owner whose shops could be searched, although the cloud
    // is back.
    EXPECT_FALSE(QCoro::waitFor(a.auth->isUsernameTakenInOtherShops("Mariam")));
}

// ---- a seller's cloud sign-in against a stand-in server --------------------------------------------------

class SellerSignInTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        ASSERT_TRUE(opened.has_value());
        backend = std::move(*opened);
        // Takes the place of the PIN sign-in on the server: a set refusal is returned as the
        // error, otherwise the reply is. Both are read at each call, so a test can change them
        // between two sign-ins without registering again.
        backend->registerFunction(
            "pinLogin", [this](const cloud::AuthContext&, const FieldMap&) -> cloud::CloudResult<FieldValue> {
                if (refusal) {
                    return tl::make_unexpected(*refusal);
                }
                return FieldValue(reply);
            });
        // A good reply alone does not sign a seller in; the device then looks for this document by
        // user name and needs it to carry the same id.
        ASSERT_TRUE(backend
                        ->serverSet(sellerPath("shop_1", "seller_1"),
                            FieldMap{{"id", "seller_1"}, {"name", "Juma"}, {"username", "Juma"},
                                {"usernameLower", "juma"}, {"isActive", true}},
                            {})
                        .has_value());
    }

    // The token is minted by the same backend the device signs in to, with claims for the shop and
    // the seller in the reply. Tests spoil single fields of the result to get replies that do not
    // fit together.
    FieldMap goodReply(bool mustChange) const
    {
        return FieldMap{
            {"token", backend->mintCustomToken("seller-shop_1-seller_1", sellerClaims("shop_1", "seller_1"))},
            {"sellerId", "seller_1"}, {"shopId", "shop_1"}, {"mustChangePin", mustChange}};
    }

    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::optional<cloud::CloudError> refusal;
    FieldMap reply;
};

TEST_F(SellerSignInTest, EveryRefusalHasItsKind)
{
    struct Case
    {
        const char* code;
        QString reason;
        FieldValue details;
        SellerLoginKind kind;
    };
    const qint64 lockMs = 1740900000000;
    // The kind follows from the reason where there is one; "unavailable" without a reason becomes
    // a network error. An unknown reason such as "something_new" ends as a plain failure, so a
    // newer server does not confuse the device.
    const QList<Case> cases = {
        {"not-found", "no_account", {}, SellerLoginKind::adminNotFound},
        {"failed-precondition", "no_pin", {}, SellerLoginKind::failed},
        {"permission-denied", "wrong_pin", FieldMap{{"attemptsLeft", 3}}, SellerLoginKind::wrongPin},
        {"resource-exhausted", "locked", {}, SellerLoginKind::locked},
        {"resource-exhausted", "locked", FieldMap{{"lockedUntil", lockMs}}, SellerLoginKind::locked},
        {"not-found", "no_username", {}, SellerLoginKind::usernameNotFound},
        {"permission-denied", "deactivated", {}, SellerLoginKind::deactivated},
        {"unavailable", "", {}, SellerLoginKind::networkError},
        {"internal", "failed", {}, SellerLoginKind::failed},
        {"invalid-argument", "something_new", {}, SellerLoginKind::failed},
    };
    // One device goes through all the refusals, so a refusal that left something behind would show
    // up in a later case.
    AuthDevice d(*backend);
    d.init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString() + " / " + c.code);
        refusal = cloud::makeError(c.code, c.reason, c.details);
        const SellerLoginResult r = QCoro::waitFor(d.auth->loginSellerRemote(kOwnerPhone, "5678", "juma"));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_FALSE(r.user);
        if (!c.reason.isEmpty()) {
            // The reason alone must lead to the same kind as the whole error did.
            EXPECT_EQ(AuthState::sellerLoginKindFor(c.reason), c.kind);
        }
        if (c.kind == SellerLoginKind::locked) {
            ASSERT_TRUE(r.lockedUntil);
            // Without an end time in the reply the device assumes 15 minutes from its own clock.
            // That clock counts microseconds, so dividing by 1000 gives the milliseconds compared
            // here. A time from the server is taken as it is.
            const qint64 expected
                = c.details.isNull() ? (d.clock.now() + 15min).time_since_epoch().count() / 1000 : lockMs;
            EXPECT_EQ(r.lockedUntil->millisecondsSinceEpoch(), expected);
        } else {
            EXPECT_FALSE(r.lockedUntil);
        }
        EXPECT_FALSE(d.auth->currentUser());
        EXPECT_EQ(d.authText("currentUserId"), "<absent>");
    }
    d.cloudReady = false;
    EXPECT_EQ(QCoro::waitFor(d.auth->loginSellerRemote(kOwnerPhone, "5678", "juma")).kind,
        SellerLoginKind::networkError);
}

TEST_F(SellerSignInTest, AReplyThatCannotBeUsedLeavesTheDeviceAsItWas)
{
    struct Case
    {
        const char* label;
        QString shopId;
        QString sellerId;
        QString username;
        SellerLoginKind kind;
    };
    // The first three replies contradict themselves or name an impossible shop. The last one is in
    // order, but the typed user name has no document in that shop, which gets a kind of its own.
    const QList<Case> cases = {
        {"a shop id that is no shop id", "../shop_1", "seller_1", "juma", SellerLoginKind::failed},
        {"a shop id with a space", "shop 1", "seller_1", "juma", SellerLoginKind::failed},
        {"a document of another seller", "shop_1", "seller_2", "juma", SellerLoginKind::failed},
        {"no seller document of that name", "shop_1", "seller_1", "nobody",
            SellerLoginKind::usernameNotFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AuthDevice d(*backend);
        // State from an earlier shop, which has to be found unchanged after the failed sign-in.
        seedSeller(d, plainSeller("seller_0", "Old", "old", "1111"));
        seedAuth(d, "sellerShopId", "old_shop");
        d.init();
        // Starts from a reply that would work and overwrites the two ids, so a failure comes from
        // the values of the case.
        reply = goodReply(false);
        reply.insert("shopId", c.shopId);
        reply.insert("sellerId", c.sellerId);
        const SellerLoginResult r
            = QCoro::waitFor(d.auth->loginSellerRemote(kOwnerPhone, "5678", c.username));
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_FALSE(d.auth->currentUser());
        // A sign-in that fails after the token was accepted must not leave a cloud session behind.
        EXPECT_FALSE(d.client->currentUser());
        EXPECT_EQ(d.service->shopId(), std::nullopt);
        // The sellers list and the remembered shop are still the old ones, so the switch to the
        // new shop did not happen halfway.
        ASSERT_EQ(d.auth->sellers().size(), 1);
        EXPECT_EQ(d.auth->sellers().first().id, "seller_0");
        EXPECT_EQ(d.auth->sellerShopId(), "old_shop");
    }
}

TEST_F(SellerSignInTest, ASellerWhoMustChangeThePinIsNotRememberedUntilItIsChanged)
{
    for (const bool mustChange : {false, true}) {
        SCOPED_TRACE(mustChange ? "temporary PIN" : "own PIN");
        AuthDevice d(*backend);
        d.init();
        reply = goodReply(mustChange);
        // The number has a leading blank, and it is stored as typed; the checks on
        // "remoteAdminPhone" expect the blank too.
        const SellerLoginResult r = QCoro::waitFor(d.auth->loginSellerRemote(" 0712345678", "5678", "Juma"));
        ASSERT_EQ(r.kind, SellerLoginKind::success);
        EXPECT_EQ(d.auth->mustChangePin(), mustChange);
        // While the app runs, the shop and its box are set up in both cases, so the seller can
        // reach the PIN change. What differs is what gets remembered for the next start.
        EXPECT_EQ(d.auth->sellerShopId(), "shop_1");
        EXPECT_EQ(d.auth->businessUidForCurrentUser(), "shop_1");
        EXPECT_EQ(d.service->shopId(), "shop_1");
        EXPECT_TRUE(d.sellersBox("sellers__shop_1")->containsKey("seller_1"));
        EXPECT_EQ(d.authText("currentUserId"), mustChange ? "<absent>" : "seller_1");
        EXPECT_EQ(d.authText("remoteAdminPhone"), mustChange ? "<absent>" : " 0712345678");

        // Closing the app now: the next start signs the seller in only when
        // the sign-in was stored.
        d.restart(QStringLiteral("shop_1"));
        // With a temporary PIN the seller has to sign in again, so closing the app is no way
        // around changing it.
        EXPECT_EQ(bool(d.auth->currentUser()), !mustChange);
    }
}

} // namespace
} // namespace tendaro
