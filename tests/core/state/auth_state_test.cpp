// The accounts state on one device: start-up from the "auth" box, the
// permission tests, the phone forms, the seller document form, the local
// PIN checks with their lock-out and the re-hashing of plain PINs.

#include "auth_test_support.h"

#include "core/services/firestore_service.h"

#include <gtest/gtest.h>

namespace tendaro {
namespace {

using namespace std::chrono_literals;
using test::AuthDevice;
using test::plainOwner;
using test::plainSeller;

// Drives the accounts state of a single device through its stored boxes and a clock the tests set
// by hand. The usual path is to build a device on the fixture's cloud, seed the owner, sellers and
// current id, and then call init, which reads them; seeding has to come first because init works
// only once. Sign-ins and edits are then checked twice, in the state's getters and in the boxes. A
// restart shows what was really saved. Most local checks turn the cloud off so that the device
// alone decides.
std::unique_ptr<cloud::EmbeddedCloud> bareCloud()
{
    auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
    EXPECT_TRUE(opened.has_value());
    return std::move(*opened);
}

// Both entries are needed: a set "isRegistered" without an owner record still starts as
// unregistered, as a later test shows. The record is a copy, so the caller's object stays separate
// from the stored one.
void seedOwner(AuthDevice& d, const AppUser& owner)
{
    d.authBox()->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
    d.authBox()->put("isRegistered", morv::Value(true));
}

// The box name chooses the shop: "sellers" is the main shop and "sellers__b1" the branch b1. The
// seller's id is the key in the box.
void seedSeller(AuthDevice& d, const AppUser& seller, const std::string& box = "sellers")
{
    d.sellersBox(box)->put(seller.id.toStdString(), std::make_shared<AppUser>(seller));
}

// Stores only an id. Start-up has to find the matching owner or seller itself, so the id may also
// name nobody.
void seedCurrent(AuthDevice& d, const QString& id)
{
    d.authBox()->put("currentUserId", morv::Value(id.toStdString()));
}

// Builds the clock's value from local time, so tests about "today" give the same answer in any
// time zone. The date must be valid, as the result of DateTime::local is dereferenced unchecked.
Instant at(int year, int month, int day, int hour, int minute)
{
    return Instant(Micros(DateTime::local(year, month, day, hour, minute)->microsecondsSinceEpoch()));
}

// Given the same five numbers, this names the same moment as at(), which lets record dates be
// compared with the clock.
DateTime localTime(int year, int month, int day, int hour, int minute)
{
    return *DateTime::local(year, month, day, hour, minute);
}

// Each test gets its own cloud, and the devices built inside one test's loop share it.
class AuthStateTest : public ::testing::Test
{
protected:
    std::unique_ptr<cloud::EmbeddedCloud> cloud_ = bareCloud();
};

// ---- start-up ------------------------------------------------------------------------------------

TEST_F(AuthStateTest, StartUpRestoresTheUserNamedByCurrentUserId)
{
    struct Case
    {
        const char* label;
        bool ownerStored;
        std::optional<QString> currentUserId;
        QString expected; // "" = nobody
    };
    // The owner is matched either by his own id or by the fixed id "admin_001", and only if his
    // record is stored. A seller is matched only in the active shop's box, so seller_2, who is in
    // the branch's box, leaves nobody signed in.
    const QList<Case> cases = {
        {"the old fixed id names the owner whatever its id", true, QStringLiteral("admin_001"), "uid-9"},
        {"the owner's own id", true, QStringLiteral("uid-9"), "uid-9"},
        {"a seller of the active shop", true, QStringLiteral("seller_1"), "seller_1"},
        {"a seller on a device without owner", false, QStringLiteral("seller_1"), "seller_1"},
        {"a seller of another shop", true, QStringLiteral("seller_2"), ""},
        {"an id nobody has", true, QStringLiteral("seller_77"), ""},
        {"the old fixed id without owner record", false, QStringLiteral("admin_001"), ""},
        {"no id at all", true, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A new device for each case, so an owner seeded in one pass is gone in the next; the
        // cases without an owner rely on that.
        AuthDevice d(*cloud_);
        if (c.ownerStored) {
            seedOwner(d, plainOwner("uid-9", "0712345678", "1234"));
        }
        seedSeller(d, plainSeller("seller_1", "Juma", "juma", "1111"));
        seedSeller(d, plainSeller("seller_2", "Asha", "asha", "2222"), "sellers__b1");
        if (c.currentUserId) {
            seedCurrent(d, *c.currentUserId);
        }
        // Attached before init to show that start-up emits no change signal; a reader has to take
        // the first state from the getters.
        QSignalSpy changed(d.auth.get(), &AuthState::changed);
        d.init();
        EXPECT_EQ(changed.count(), 0);
        EXPECT_EQ(d.auth->currentUser() ? d.auth->currentUser()->id : QString(), c.expected);
        EXPECT_EQ(d.auth->isRegistered(), c.ownerStored);
        // The branch's seller must not appear in the main shop's list, even though her box is on
        // the same device.
        ASSERT_EQ(d.auth->sellers().size(), 1);
        EXPECT_EQ(d.auth->sellers().first().id, "seller_1");
        // The key stays until the next sign-in or sign-out.
        EXPECT_EQ(d.authText("currentUserId"), c.currentUserId.value_or(QStringLiteral("<absent>")));
    }
}

TEST_F(AuthStateTest, StartUpKeepsASuspendedOrRemovedSellerOutOfHerSavedSession)
{
    struct Case
    {
        const char* label;
        QString currentUserId;
        morv::StringList keptOut; // the active shop's list of suspended sellers
        bool revoked;
    };
    // Being kept out does not sign the seller out: in the first case she is still the current
    // user, but with her access revoked.
    const QList<Case> cases = {
        {"a seller this device keeps out", QStringLiteral("seller_1"), {"seller_1"}, true},
        {"another seller is kept out", QStringLiteral("seller_1"), {"seller_3"}, false},
        {"nobody is kept out", QStringLiteral("seller_1"), {}, false},
        {"the owner whatever the list", QStringLiteral("uid-9"), {"seller_1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        AuthDevice d(*cloud_);
        seedOwner(d, plainOwner("uid-9", "0712345678", "1234"));
        seedSeller(d, plainSeller("seller_1", "Juma", "juma", "1111"));
        seedCurrent(d, c.currentUserId);
        // For an empty list the key is not written at all, so that case covers a device where no
        // list was ever stored.
        if (!c.keptOut.empty()) {
            // The key ends with the sellers box name, here "sellers" for the main shop.
            d.authBox()->put("suspendedSellers_sellers", morv::Value(c.keptOut));
        }
        d.init();
        ASSERT_TRUE(d.auth->currentUser().has_value());
        EXPECT_EQ(d.auth->currentUser()->id, c.currentUserId);
        EXPECT_EQ(d.auth->isAccessRevoked(), c.revoked);
        EXPECT_EQ(d.auth->isKeptOut(), c.revoked);
    }
}

TEST_F(AuthStateTest, StartUpReadsTheBranchSellersAndTheOnboardingMarkOnce)
{
    AuthDevice d(*cloud_);
    // The mark alone must not count as a registration, since there is no owner to sign in.
    d.authBox()->put("isRegistered", morv::Value(true)); // without "adminUser"
    d.authBox()->put("hasSeenOnboarding", morv::Value(true));
    seedSeller(d, plainSeller("seller_2", "Asha", "asha", "2222"), "sellers__b1");
    seedCurrent(d, "seller_2");
    // Starting in b1 makes the branch's box the active one, so seller_2 is found here although the
    // main shop start above could not find her.
    d.init(QStringLiteral("b1"));
    EXPECT_FALSE(d.auth->isRegistered());
    EXPECT_FALSE(d.auth->adminUser());
    EXPECT_TRUE(d.auth->hasSeenOnboarding());
    ASSERT_TRUE(d.auth->currentUser());
    EXPECT_EQ(d.auth->currentUser()->id, "seller_2");
    EXPECT_EQ(AuthState::_sellersBoxName(QStringLiteral("b1")), "sellers__b1");
    // An empty shop id and no id at all both mean the main shop, so neither may produce a name
    // with a "__" suffix.
    EXPECT_EQ(AuthState::_sellersBoxName(QString()), "sellers");
    EXPECT_EQ(AuthState::_sellersBoxName(std::nullopt), "sellers");

    // A second init is refused and changes nothing. It asks for the main shop, where seller_2 is
    // unknown, so she would be lost if it were carried out.
    const AuthResult again = QCoro::waitFor(d.auth->init(std::nullopt));
    EXPECT_FALSE(again.has_value());
    EXPECT_EQ(d.auth->currentUser()->id, "seller_2");
}

TEST_F(AuthStateTest, OnboardingIsMarkedOnceAndSurvivesAStart)
{
    AuthDevice d(*cloud_);
    d.init();
    EXPECT_FALSE(d.auth->hasSeenOnboarding());
    QSignalSpy changed(d.auth.get(), &AuthState::changed);
    d.auth->completeOnboarding();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(d.auth->hasSeenOnboarding());
    // The restart makes the state read the mark from the box again, which proves it was written
    // and not just held in memory.
    d.restart();
    EXPECT_TRUE(d.auth->hasSeenOnboarding());
}

// ---- permissions -----------------------------------------------------------------------------------

TEST_F(AuthStateTest, DeletingASaleOrExpenseNeedsTheOwnOtherAndBackdatedFlags)
{
    // With the clock at 10:00 on 1 March, midnight is still today, while 23:59 on 28 February is
    // back-dated although only 10 hours and 1 minute old. The rule follows the calendar day, not a
    // span of 24 hours.
    const DateTime today0900 = localTime(2025, 3, 1, 9, 0);
    const DateTime todayMidnight = localTime(2025, 3, 1, 0, 0);
    const DateTime yesterday2359 = localTime(2025, 2, 28, 23, 59);
    struct Case
    {
        const char* label;
        bool expense;
        QString recordedBy;
        DateTime date;
        bool own, other, backdated;
        bool expected;
    };
    // Two tests must both pass. The recorder's name picks the own or the other flag, and an
    // earlier day also needs the back-dated flag. So Asha's old sale fails with own and back-dated
    // set, as the other flag is missing, and passes with other and back-dated. "  jUMA " counts as
    // Juma once blanks and case are ignored.
    const QList<Case> cases = {
        {"own sale today with the own flag", false, "Juma", today0900, true, false, false, true},
        {"own sale today with only the other flag", false, "Juma", today0900, false, true, false, false},
        {"other's sale today with the other flag", false, "Asha", today0900, false, true, false, true},
        {"other's sale today with only the own flag", false, "Asha", today0900, true, false, false, false},
        {"own sale at 00:00 today is not back-dated", false, "Juma", todayMidnight, true, false, false, true},
        {"own sale at 23:59 yesterday needs the back-dated flag", false, "Juma", yesterday2359, true, false,
            false, false},
        {"own sale at 23:59 yesterday with the back-dated flag", false, "Juma", yesterday2359, true, false,
            true, true},
        {"other's old sale with both flags", false, "Asha", yesterday2359, false, true, true, true},
        {"other's old sale with only the back-dated flag", false, "Asha", yesterday2359, true, false, true,
            false},
        {"names compare without case and surrounding blanks", false, "  jUMA ", today0900, true, false, false,
            true},
        {"own expense today", true, "Juma", today0900, true, false, false, true},
        {"other's expense today without the flag", true, "Asha", today0900, true, false, false, false},
        {"own expense at 23:59 yesterday without the back-dated flag", true, "Juma", yesterday2359, true,
            false, false, false},
        {"other's old expense with both flags", true, "Asha", yesterday2359, false, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SellerPermissions p;
        // Only the flags of the kind under test are set. A sale check that read the expense flags
        // by mistake would find them false and fail the cases that expect true.
        if (c.expense) {
            p.canDeleteOwnExpenses = c.own;
            p.canDeleteOtherExpenses = c.other;
            p.canDeleteBackdatedExpenses = c.backdated;
        } else {
            p.canDeleteOwnSales = c.own;
            p.canDeleteOtherSales = c.other;
            p.canDeleteBackdatedSales = c.backdated;
        }
        AuthDevice d(*cloud_);
        // Set before the question is asked, because what counts as today comes from this clock.
        d.clock.setNow(at(2025, 3, 1, 10, 0));
        seedSeller(d, plainSeller("seller_1", "Juma", "juma", "1111", p));
        seedCurrent(d, "seller_1");
        d.init();
        const bool answer = c.expense ? d.auth->canDeleteExpense(c.date, c.recordedBy)
                                      : d.auth->canDeleteSale(c.date, c.recordedBy);
        EXPECT_EQ(answer, c.expected);
    }
}

// The owner's rights come from being the signed-in owner and not from flags, so he passes with
// none set.
TEST_F(AuthStateTest, TheOwnerPassesEveryTestAndNobodyPassesNone)
{
    const DateTime old = localTime(2024, 1, 1, 8, 0);
    {
        AuthDevice d(*cloud_);
        seedOwner(d, plainOwner("uid-9", "0712345678", "1234")); // every flag false
        seedCurrent(d, "uid-9");
        d.init();
        EXPECT_TRUE(d.auth->isAdmin());
        EXPECT_TRUE(d.auth->canDeleteSale(old, "Asha"));
        EXPECT_TRUE(d.auth->canDeleteExpense(old, "Asha"));
        EXPECT_TRUE(d.auth->canRefund());
        EXPECT_TRUE(d.auth->canBackdateSales());
        EXPECT_TRUE(d.auth->hasPermission(&SellerPermissions::canViewTeamActivity));
    }
    {
        AuthDevice d(*cloud_);
        // The owner is stored but no current id is, so his record alone grants nothing: isAdmin
        // looks at who is signed in.
        seedOwner(d, plainOwner("uid-9", "0712345678", "1234"));
        d.init();
        EXPECT_FALSE(d.auth->isAdmin());
        // A sale of today with an empty recorder must not match the empty name of a missing user.
        EXPECT_FALSE(d.auth->canDeleteSale(DateTime::now(), ""));
        EXPECT_FALSE(d.auth->canRefund());
        EXPECT_FALSE(d.auth->hasPermission(&SellerPermissions::canRecordSales));
    }
}

TEST_F(AuthStateTest, ASellerWithoutDisplayNameOwnsNoSale)
{
    SellerPermissions p;
    p.canDeleteOwnSales = true;
    p.canRefund = true;
    AuthDevice d(*cloud_);
    d.clock.setNow(at(2025, 3, 1, 10, 0));
    // The name is only blanks and trims to nothing. Without a special rule it would equal an empty
    // recorder, and the seller would own each sale that has no name on it.
    seedSeller(d, plainSeller("seller_1", "  ", "juma", "1111", p));
    seedCurrent(d, "seller_1");
    d.init();
    EXPECT_FALSE(d.auth->canDeleteSale(localTime(2025, 3, 1, 9, 0), ""));
    EXPECT_FALSE(d.auth->canDeleteSale(localTime(2025, 3, 1, 9, 0), "  "));
    // The missing name affects only ownership; a permission that needs no name still follows its
    // flag, here granted for refunds and not for back-dating.
    EXPECT_TRUE(d.auth->canRefund());
    EXPECT_FALSE(d.auth->canBackdateSales());
}

// ---- phones and local sign-in ------------------------------------------------------------------------

TEST_F(AuthStateTest, LocalAndNationalPhoneForms)
{
    struct Case
    {
        QString typed;
        QString local;
        QString national;
    };
    // The two forms differ on unusual input. The local form drops blanks, hyphens and a leading 0,
    // 255 or +255, but keeps brackets, tabs and an unexpected plus. The national form also copes
    // with those: "(0)712345678" stays as typed locally but becomes "712345678" nationally.
    const QList<Case> cases = {
        {"+255 712-345-678", "712345678", "712345678"},
        {"0712345678", "712345678", "712345678"},
        {"255712345678", "712345678", "712345678"},
        {"712345678", "712345678", "712345678"},
        {" 0712 345 678 ", "712345678", "712345678"},
        {"(0)712345678", "(0)712345678", "712345678"},
        {"+255 (712) 345 678", "(712)345678", "712345678"},
        {"0712\t345678", "712\t345678", "712345678"},
        {"+0712345678", "+0712345678", "712345678"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        EXPECT_EQ(AuthState::_normalizePhone(c.typed), c.local);
        EXPECT_EQ(FirestoreService::normalizePhone(c.typed), c.national);
    }
}

TEST_F(AuthStateTest, TheOwnerSignsInOnTheDeviceByLocalPhoneForm)
{
    AuthDevice d(*cloud_);
    // With the cloud off, the result can come only from the record on this device.
    d.cloudReady = false;
    seedOwner(d, plainOwner("uid-9", "0712345678", "1234"));
    d.init();
    EXPECT_TRUE(d.auth->phoneMatchesLocalAdmin("+255 712-345-678"));
    // The local form keeps the brackets, giving "(712)345678", which is not equal to the stored
    // "712345678".
    EXPECT_FALSE(d.auth->phoneMatchesLocalAdmin("+255 (712) 345678"));

    // An unknown phone and a wrong PIN give the same status, so the answer does not tell which of
    // the two was wrong.
    EXPECT_EQ(d.auth->loginAdmin("+255 (712) 345678", "1234").status, LocalPinStatus::wrong);
    EXPECT_EQ(d.auth->loginAdmin("0712345678", "").status, LocalPinStatus::wrong);
    EXPECT_FALSE(d.auth->currentUser());

    // Created after the failed tries, so the one signal counted belongs to the successful sign-in.
    QSignalSpy changed(d.auth.get(), &AuthState::changed);
    EXPECT_TRUE(d.auth->loginAdmin("+255 712-345-678", "1234").ok());
    EXPECT_EQ(changed.count(), 1);
    ASSERT_TRUE(d.auth->isAdmin());
    EXPECT_EQ(d.authText("currentUserId"), "uid-9");
    // The plain PIN of an older version is replaced by its hash at once.
    const auto stored = d.authBox()->get("adminUser").getIf<morv::RecordValue>()->as<AppUser>();
    EXPECT_TRUE(test::isHashed(stored->pin));
    EXPECT_TRUE(stored->pinMatches("1234"));
    // The state and the box must hold the same hash; if only one were updated, they would disagree
    // until the next start.
    EXPECT_EQ(d.auth->adminUser()->pin, stored->pin);

    QCoro::waitFor(d.auth->logout());
    EXPECT_FALSE(d.auth->currentUser());
    EXPECT_EQ(d.authText("currentUserId"), "<absent>");
    // The hashed PIN checks as before; the record and sellers stay.
    EXPECT_TRUE(d.auth->loginAdmin("712345678", "1234").ok());
    EXPECT_TRUE(d.auth->isRegistered());
}

TEST_F(AuthStateTest, ASellerSignsInByUserNameInAnyCaseAndOnlyTheFirstMatchCounts)
{
    AuthDevice d(*cloud_);
    d.cloudReady = false;
    // The two user names differ only in case, so for a sign-in they are the same name, and the
    // seller stored first is the one found.
    seedSeller(d, plainSeller("seller_1", "Juma", "Juma", "1111"));
    seedSeller(d, plainSeller("seller_2", "Juma B", "juma", "2222"));
    d.init();
    // The PIN is right for seller_2, but the search ends at seller_1 and does not go on to try the
    // next match.
    EXPECT_EQ(d.auth->loginSeller("JUMA", "2222").status, LocalPinStatus::wrong);
    EXPECT_EQ(d.auth->loginSeller("nobody", "1111").status, LocalPinStatus::wrong);
    EXPECT_TRUE(d.auth->loginSeller("jUmA", "1111").ok());
    ASSERT_TRUE(d.auth->currentUser());
    EXPECT_EQ(d.auth->currentUser()->id, "seller_1");
    EXPECT_FALSE(d.auth->isAdmin());
    EXPECT_EQ(d.authText("currentUserId"), "seller_1");
    EXPECT_TRUE(test::isHashed(d.sellersBox()->get("seller_1")->pin));
    // Re-hashing touches only the seller who signed in; the other keeps her plain PIN until her
    // own sign-in.
    EXPECT_EQ(d.sellersBox()->get("seller_2")->pin, "2222");
}

TEST_F(AuthStateTest, WrongLocalPinsLockTheIdentityForLongerEachTime)
{
    AuthDevice d(*cloud_);
    d.cloudReady = false;
    seedOwner(d, plainOwner("uid-9", "0712345678", "1234"));
    seedSeller(d, plainSeller("seller_1", "Juma", "juma", "1111"));
    d.init();
    // The clock moves only when the test sets it, so lock ends can be compared exactly to the
    // microsecond.
    const Instant start = d.clock.now();

    // The first four failures are free: they are counted, but no lock is set yet.
    for (int i = 1; i <= 4; ++i) {
        const LocalPinCheck c = d.auth->loginAdmin("712345678", "0000");
        EXPECT_EQ(c.status, LocalPinStatus::wrong);
        EXPECT_FALSE(c.lockedUntil);
    }
    // The failure that sets the lock still reports "wrong", as the PIN was really checked; only
    // tries made after it report "locked". Its lock ends one minute after start.
    const LocalPinCheck fifth = d.auth->loginAdmin("712345678", "0000");
    EXPECT_EQ(fifth.status, LocalPinStatus::wrong);
    ASSERT_TRUE(fifth.lockedUntil);
    EXPECT_EQ(fifth.lockedUntil->microsecondsSinceEpoch(), (start + 1min).time_since_epoch().count());

    // Locked: not even the right PIN is checked; other identities are not locked.
    const LocalPinCheck locked = d.auth->loginAdmin("712345678", "1234");
    EXPECT_EQ(locked.status, LocalPinStatus::locked);
    // A try during the lock does not lengthen it: the end time is still the one set by the fifth
    // failure.
    EXPECT_EQ(locked.lockedUntil, fifth.lockedUntil);
    EXPECT_FALSE(d.auth->currentUser());
    EXPECT_EQ(d.auth->loginSeller("juma", "0000").status, LocalPinStatus::wrong);

    // The lock survives a restart.
    d.restart();
    EXPECT_EQ(d.auth->loginAdmin("712345678", "1234").status, LocalPinStatus::locked);

    // Each further failure doubles the wait, up to 15 minutes.
    const QList<std::chrono::minutes> waits = {2min, 4min, 8min, 15min, 15min};
    for (const std::chrono::minutes wait : waits) {
        // 16 minutes is more than the longest lock, so each try is really checked. The count
        // outlives the lock, which is why a single new failure locks again at once.
        d.clock.setNow(d.clock.now() + 16min);
        const LocalPinCheck c = d.auth->loginAdmin("712345678", "0000");
        EXPECT_EQ(c.status, LocalPinStatus::wrong);
        ASSERT_TRUE(c.lockedUntil);
        EXPECT_EQ(c.lockedUntil->microsecondsSinceEpoch(), (d.clock.now() + wait).time_since_epoch().count());
    }

    // A successful sign-in clears the count.
    d.clock.setNow(d.clock.now() + 16min);
    EXPECT_TRUE(d.auth->loginAdmin("712345678", "1234").ok());
    QCoro::waitFor(d.auth->logout());
    // One failure after the success sets no lock, so the earlier failures are forgotten and not
    // merely paused.
    const LocalPinCheck afresh = d.auth->loginAdmin("712345678", "0000");
    EXPECT_EQ(afresh.status, LocalPinStatus::wrong);
    EXPECT_FALSE(afresh.lockedUntil);
}

TEST_F(AuthStateTest, SellersAreCountedPerShopAndUserName)
{
    AuthDevice d(*cloud_);
    d.cloudReady = false;
    seedSeller(d, plainSeller("seller_1", "Juma", "juma", "1111"));
    seedSeller(d, plainSeller("seller_2", "Asha", "asha", "2222"));
    // Same id, user name and PIN as in the main shop, so the shop is the only thing that tells the
    // two apart.
    seedSeller(d, plainSeller("seller_1", "Juma", "juma", "1111"), "sellers__b1");
    d.init();
    for (int i = 0; i < AuthState::kLocalPinAttempts; ++i) {
        // The failures use "JUMA" and the locked try uses "juma": changing the case of the name
        // must not open a new count.
        EXPECT_EQ(d.auth->loginSeller("JUMA", "0000").status, LocalPinStatus::wrong);
    }
    EXPECT_EQ(d.auth->loginSeller("juma", "1111").status, LocalPinStatus::locked);
    EXPECT_EQ(d.auth->loginSeller("asha", "0000").status, LocalPinStatus::wrong);
    // The same user name in a branch is another identity.
    d.restart(QStringLiteral("b1"));
    EXPECT_EQ(d.auth->loginSeller("juma", "0000").status, LocalPinStatus::wrong);
}

// ---- sellers on the device ----------------------------------------------------------------------------

TEST_F(AuthStateTest, UserNamesAndSellerIds)
{
    AuthDevice d(*cloud_);
    seedSeller(d, plainSeller("seller_1740819600000", "Juma", "Juma", "1111"));
    d.init();
    // The name is reserved in any case, even though no owner and no seller called admin is stored
    // here.
    for (const char* name : {"admin", "ADMIN", "Admin"}) {
        EXPECT_FALSE(d.auth->isUsernameAvailable(name)) << name;
    }
    EXPECT_FALSE(d.auth->isUsernameAvailable("jUMA"));
    EXPECT_TRUE(d.auth->isUsernameAvailable("asha"));

    // The clock counts in microseconds, hence the factor 1000. It is set to the very millisecond
    // already used in the stored seller's id.
    d.clock.setNow(Instant(Micros(1740819600000LL * 1000)));
    // The millisecond in use moves the new id on by one.
    EXPECT_EQ(d.auth->generateSellerId(), "seller_1740819600001");
    // 100 seconds later no stored id has that millisecond, so the number is used without a step.
    d.clock.setNow(Instant(Micros(1740819700000LL * 1000)));
    EXPECT_EQ(d.auth->generateSellerId(), "seller_1740819700000");
}

TEST_F(AuthStateTest, TheSellerDocumentForm)
{
    AuthDevice d(*cloud_);
    d.init();
    // Set after init, because updatedAt is taken from this clock at the moment the document is
    // built.
    d.clock.setNow(at(2025, 3, 1, 10, 0));
    SellerPermissions p;
    p.canRefund = true;
    p.canViewTeamActivity = true;
    // The seller has a PIN hash on purpose, so that its absence from the document means it was
    // left out and not that it was empty.
    AppUser seller = plainSeller("seller_5", "Juma", "JumaK", AppUser::hashPin("1234"), p);
    const cloud::FieldMap doc = d.auth->_sellerToMap(seller);
    // The list fixes both the set of keys and their order, so adding a field to the document means
    // changing this test too.
    EXPECT_EQ(doc.keys(),
        QStringList({"id", "name", "phone", "username", "usernameLower", "role", "permissions", "createdAt",
            "updatedAt"}));
    EXPECT_EQ(doc.value("usernameLower").toString(), "jumak");
    EXPECT_EQ(doc.value("role").toString(), "seller");
    EXPECT_EQ(doc.value("createdAt").toString(), seller.createdAt.toIso8601String());
    EXPECT_EQ(doc.value("updatedAt").toString(), localTime(2025, 3, 1, 10, 0).toIso8601String());
    EXPECT_FALSE(doc.contains("pin"));
    const cloud::FieldMap perms = doc.value("permissions").toMap();
    // Each flag is written, the false ones included, so a reader can see a permission that was
    // withdrawn as well as one that was granted.
    ASSERT_EQ(perms.size(), static_cast<qsizetype>(kPermissionFlagCount));
    EXPECT_EQ(perms.keys().first(), "canRecordSales");
    EXPECT_EQ(perms.keys().last(), "canViewTeamActivity");
    EXPECT_EQ(perms.value("canRefund"), cloud::FieldValue(true));
    EXPECT_EQ(perms.value("canRecordSales"), cloud::FieldValue(false));

    // Reading the document back has to restore the name's original case from "username";
    // "usernameLower" only serves as the folded copy.
    const AppUser back = d.auth->_sellerFromMap(doc);
    EXPECT_EQ(back.id, "seller_5");
    EXPECT_EQ(back.username, "JumaK");
    EXPECT_EQ(back.roleName, "seller");
    EXPECT_EQ(back.permissions, p);
    EXPECT_EQ(back.createdAt.microsecondsSinceEpoch(), seller.createdAt.microsecondsSinceEpoch());

    // Only exactly true grants; a "pin" in a document is never taken.
    const cloud::FieldMap odd{{"name", "Asha"}, {"pin", "9999"}, {"mustChangePinOnFirstLogin", "true"},
        {"createdAt", "not a date"},
        {"permissions",
            cloud::FieldMap{{"canRefund", "true"}, {"canRecordSales", 1}, {"canPayDebt", nullptr}}}};
    const AppUser read = d.auth->_sellerFromMap(odd);
    EXPECT_EQ(read.pin, "");
    EXPECT_TRUE(AuthState::_samePermissions(read.permissions, SellerPermissions::none()));
    EXPECT_FALSE(read.mustChangePinOnFirstLogin);
    // A document without an id gets a newly generated one, and an unreadable creation date is
    // replaced by the clock's current time.
    EXPECT_TRUE(read.id.startsWith("seller_"));
    EXPECT_EQ(read.createdAt.microsecondsSinceEpoch(), d.clock.now().time_since_epoch().count());
    // The counterpart of the text case above: a real boolean true is accepted.
    EXPECT_TRUE(d.auth->_sellerFromMap({{"mustChangePinOnFirstLogin", true}}).mustChangePinOnFirstLogin);
}

TEST_F(AuthStateTest, TheSellersBoxHoldsExactlyTheListAfterEachChange)
{
    AuthDevice d(*cloud_);
    d.cloudReady = false;
    seedSeller(d, plainSeller("seller_1", "Juma", "juma", "1111"));
    seedSeller(d, plainSeller("seller_2", "Asha", "asha", "2222"));
    seedSeller(d, plainSeller("seller_3", "Neema", "neema", "3333"));
    d.init();
    SellerPermissions p;
    p.canRecordSales = true;
    // With the cloud off, a change to a known seller is made on the device and reported as queued.
    // An unknown id has nothing to change and is reported as skipped.
    EXPECT_EQ(QCoro::waitFor(d.auth->updateSellerPermissions("seller_2", p)), SellerWrite::queued);
    EXPECT_EQ(QCoro::waitFor(d.auth->deleteSeller("seller_1")), SellerWrite::queued);
    EXPECT_EQ(QCoro::waitFor(d.auth->updateSellerPermissions("seller_9", p)), SellerWrite::skipped);
    EXPECT_EQ(QCoro::waitFor(d.auth->deactivateSeller("seller_9")), SellerWrite::skipped);

    const auto box = d.sellersBox();
    // Three sellers were seeded and one deleted. A count of 2 also shows that the skipped calls
    // for seller_9 added no entry.
    EXPECT_EQ(box->length(), 2u);
    EXPECT_FALSE(box->containsKey("seller_1"));
    EXPECT_TRUE(box->get("seller_2")->permissions.canRecordSales);
    // A seller nobody edited must come through the other sellers' changes as she was, with her PIN
    // still in its plain form.
    EXPECT_EQ(box->get("seller_3")->pin, "3333");
    d.restart();
    ASSERT_EQ(d.auth->sellers().size(), 2);
    // With seller_1 gone, seller_2 is first in the list, and the permission she was given is read
    // back from the box.
    EXPECT_TRUE(d.auth->sellers().first().permissions.canRecordSales);
}

} // namespace
} // namespace tendaro
