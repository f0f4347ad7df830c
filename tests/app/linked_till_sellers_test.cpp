// What the owner changes about his sellers on a linked till (a suspension, a
// new temporary PIN) and the lock-outs after wrong PINs typed there reach the
// host's books, and stand when the host's cloud copy goes bad and is rebuilt
// from them.

#include "cloud/embedded_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "embedded_till.h"
#include "faulty_file_system.h"
#include "models/account.h"
#include "registered_shop.h"
#include "sign_in_records.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using cloud::FieldMap;
using test::kShopOwnerPhone;
using test::kShopOwnerPin;
using test::Till;

// Document ids as well as handles: the same strings go into addShopSeller, into the sellers/%2
// cloud paths and into the remote calls that change a seller. Remote sign-in takes the lower-case
// name instead, such as "juma".
const QString kJuma = QStringLiteral("seller_juma");
const QString kAsha = QStringLiteral("seller_asha");

// Both kinds must end in a rebuild at the host's next start. logLost puts an older but whole
// database file in place; garbled leaves the current file there with its beginning overwritten.
enum class Damage {
    logLost,
    garbled,
};

// The host's cloud copy as a kill leaves it without its write-ahead log:
// the database file as it was at `copied`.
struct HostCopy
{
    // Only works out the path, so it can be built before any host has started and the database
    // exists.
    explicit HostCopy(const QTemporaryDir& hostFolder)
        : db(cloud::EmbeddedCloud::defaultDatabasePath(hostFolder.path()))
    { }
    // Call it while the host runs and before the changes under test. It copies the main file
    // alone, so whatever still sits in the write-ahead log is left out. A failed ASSERT returns
    // from this helper only, so callers check HasFatalFailure afterwards.
    void keepFileAsItIsNow()
    {
        // QFile::copy refuses to overwrite, so an earlier copy has to go first.
        QFile::remove(older.filePath(QStringLiteral("cloud.db")));
        ASSERT_TRUE(QFile::copy(db, older.filePath(QStringLiteral("cloud.db"))));
    }
    // Needs the host closed, and for logLost an earlier keepFileAsItIsNow.
    void spoil(Damage damage) const
    {
        switch (damage) {
        case Damage::logLost:
            // The empty suffix stands for the database file itself. The -wal and -shm files go
            // with it, so that no newer write can be replayed onto the older file, and the copy
            // below finds its target name free.
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                QFile::remove(db + suffix);
            }
            ASSERT_TRUE(QFile::copy(older.filePath(QStringLiteral("cloud.db")), db));
            break;
        case Damage::garbled: {
            // ReadWrite opens without truncating: the first 64 bytes become 'x' and the rest of
            // the file stays. The bytes reach the disk when the QFile closes at the end of this
            // scope.
            QFile garbled(db);
            ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
            garbled.write(QByteArray(64, 'x'));
            break;
        }
        }
    }
    QString db;
    QTemporaryDir older;
};

// Reads from the till's server side. A failed read and a missing document both come back as
// nullopt, so a caller's has_value check covers the two.
std::optional<FieldMap> cloudDoc(const Till& till, const QString& path)
{
    const auto snap = till.cloud().serverGet(path);
    return snap && snap->exists ? std::optional(snap->data) : std::nullopt;
}

// Looks in the list the till's signed-in state holds, not in the cloud, which is how the test sees
// that a change has reached the host itself.
std::optional<AppUser> sellerHeld(const Till& till, const QString& id)
{
    for (const AppUser& s : till.auth()->sellers()) {
        if (s.id == id) {
            return s;
        }
    }
    return std::nullopt;
}

// Void because ASSERT macros need it; the caller checks HasFatalFailure to stop as well.
void signInOwnerRemote(Till& till)
{
    const PinLoginResult signedIn
        = QCoro::waitFor(till.auth()->loginAdminRemote(kShopOwnerPhone, kShopOwnerPin));
    ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
    ASSERT_TRUE(till.auth()->isAdmin());
}

// kDamages fills these fields by position, so their order matters; the two flags may be left out
// and are then false.
struct DamageCase
{
    const char* name;
    Damage damage;
    // Nobody signed in on the host meanwhile: its books hear nothing.
    bool hostSignedOut = false;
    // The host's disk full while the linked till changes the sellers, then
    // room again with no other write to the cloud.
    bool hostDiskFull = false;
};

// GoogleTest finds this by argument lookup and prints the case's name on failure instead of its
// raw bytes.
void PrintTo(const DamageCase& c, std::ostream* out)
{
    *out << c.name;
}

class SellersFromALinkedTill : public ::testing::TestWithParam<DamageCase>
{
protected:
    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
    // Shared with the first host till, so the test can fill and free the disk while that till is
    // running. The host started after the damage is not given it.
    std::shared_ptr<test::FaultyFileSystem> hostDisk = std::make_shared<test::FaultyFileSystem>();
};

TEST_P(SellersFromALinkedTill, ASuspensionAndANewPinStandAfterTheHostsCopyGoesBad)
{
    test::writeHostSettings(hostFolder);
    test::writeLinkedSettings(linkedFolder, hostFolder);
    // Declared outside the block below because it must outlive the first host: the file is kept
    // while that host runs and spoiled after it has closed.
    HostCopy copy(hostFolder);
    QString uid;
    QString jumaNewHash;
    {
        Till host(hostFolder.path(), nullptr, hostDisk);
        ASSERT_TRUE(host.started);
        uid = test::registerShop(host);
        ASSERT_FALSE(uid.isEmpty());
        ASSERT_TRUE(test::addShopSeller(host, kJuma, QStringLiteral("Juma"), QStringLiteral("1111")));
        ASSERT_TRUE(test::addShopSeller(host, kAsha, QStringLiteral("Asha"), QStringLiteral("2222")));
        host.sync();
        // Taken after both sellers exist but before the suspension and the new PIN, so this file
        // can hold neither change. After logLost they can only come back from the host's books.
        copy.keepFileAsItIsNow();
        ASSERT_FALSE(HasFatalFailure());
        if (GetParam().hostSignedOut) {
            QCoro::waitFor(host.auth()->logoutKeepingBooks());
            ASSERT_FALSE(host.auth()->currentUser().has_value());
        }
        if (GetParam().hostDiskFull) {
            hostDisk->fill();
        }
        {
            Till linked(linkedFolder.path());
            ASSERT_TRUE(linked.started);
            signInOwnerRemote(linked);
            ASSERT_FALSE(HasFatalFailure());
            // Asha is suspended and Juma gets 5555 in place of 1111; the sign-ins at the end try
            // each of these PINs.
            ASSERT_EQ(QCoro::waitFor(linked.auth()->deactivateSeller(kAsha)), SellerWrite::sent);
            const std::optional<QString> refused
                = QCoro::waitFor(linked.auth()->setSellerPin(kJuma, QStringLiteral("5555")));
            ASSERT_FALSE(refused.has_value()) << refused->toStdString();
            linked.sync();
        }
        if (GetParam().hostDiskFull) {
            hostDisk->free();
            // The disk-full case also has nobody signed in on the host, so the wait on the sellers
            // box below is skipped and this one alone shows that the records were kept before the
            // host closes.
            EXPECT_TRUE(QTest::qWaitFor([&] { return !host.services->recordsWaitForRoom(); }, 15000))
                << "what the host's cloud wrote meanwhile was never kept";
        }
        if (!GetParam().hostSignedOut) {
            // The host's books hear it, as they hear another till's sales.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::optional<AppUser> juma = sellerHeld(host, kJuma);
                    // Both changes are awaited together, since one may arrive before the other.
                    return host.auth()->isSellerSuspended(kAsha) && juma && juma->mustChangePinOnFirstLogin;
                },
                15000))
                << "the host's sellers box never changed";
            ASSERT_TRUE(host.auth()->isAdmin());
        }
        test::settle();
        // Read before the damage as the expected value. Comparing hashes later proves that the
        // rebuilt document carries this very PIN, not merely some PIN.
        const auto secret = cloudDoc(host, test::sellerSecretDoc(uid, kJuma));
        ASSERT_TRUE(secret.has_value());
        jumaNewHash = secret->value(QStringLiteral("pinHash")).toString();
    }
    // The block above has closed both tills, so neither has the database open while its files are
    // replaced.
    copy.spoil(GetParam().damage);
    ASSERT_FALSE(HasFatalFailure());

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    // Without this check the rest could pass on a copy that was never rebuilt.
    EXPECT_FALSE(host.services->startUpNotice().isEmpty()) << "the cloud was rebuilt";
    {
        SCOPED_TRACE("the rebuilt cloud");
        const auto asha = cloudDoc(host, QStringLiteral("businesses/%1/sellers/%2").arg(uid, kAsha));
        ASSERT_TRUE(asha.has_value());
        EXPECT_FALSE(asha->value(QStringLiteral("isActive")).toBool()) << "the suspension";
        const auto juma = cloudDoc(host, QStringLiteral("businesses/%1/sellers/%2").arg(uid, kJuma));
        ASSERT_TRUE(juma.has_value());
        EXPECT_TRUE(juma->value(QStringLiteral("mustChangePinOnFirstLogin")).toBool());
        const auto secret = cloudDoc(host, test::sellerSecretDoc(uid, kJuma));
        ASSERT_TRUE(secret.has_value());
        EXPECT_EQ(
            secret->value(QStringLiteral("pinHash")).toString().toStdString(), jumaNewHash.toStdString());
        EXPECT_TRUE(secret->value(QStringLiteral("mustChangePin")).toBool());
    }
    {
        SCOPED_TRACE("the sellers on a new linked till");
        // A fresh folder holds nothing from the first linked till, so the answers below depend on
        // what the host now serves.
        QTemporaryDir newFolder;
        test::writeLinkedSettings(newFolder, hostFolder);
        Till linked(newFolder.path());
        ASSERT_TRUE(linked.started);
        // 2222 is Asha's right PIN, so the refusal comes from the suspension and not from a typing
        // error.
        EXPECT_EQ(QCoro::waitFor(linked.auth()->loginSellerRemote(
                                     kShopOwnerPhone, QStringLiteral("2222"), QStringLiteral("asha")))
                      .kind,
            SellerLoginKind::deactivated);
        EXPECT_EQ(QCoro::waitFor(linked.auth()->loginSellerRemote(
                                     kShopOwnerPhone, QStringLiteral("1111"), QStringLiteral("juma")))
                      .kind,
            SellerLoginKind::wrongPin)
            << "the replaced PIN";
        // Follows one wrong PIN for the same seller, which must not be enough to lock him out.
        const SellerLoginResult juma = QCoro::waitFor(linked.auth()->loginSellerRemote(
            kShopOwnerPhone, QStringLiteral("5555"), QStringLiteral("juma")));
        EXPECT_EQ(juma.kind, SellerLoginKind::success);
        EXPECT_TRUE(linked.auth()->mustChangePin()) << "the new PIN is still to be changed";
    }
}

// The third value is hostSignedOut, the fourth hostDiskFull.
const DamageCase kDamages[] = {
    {"LogLost", Damage::logLost},
    {"Garbled", Damage::garbled},
    {"LogLostNobodyOnTheHost", Damage::logLost, true},
    {"GarbledNobodyOnTheHost", Damage::garbled, true},
    {"LogLostAfterTheHostsDiskWasFull", Damage::logLost, true, true},
};

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Copies, SellersFromALinkedTill, ::testing::ValuesIn(kDamages),
    [](const ::testing::TestParamInfo<DamageCase>& c) { return std::string(c.param.name); });

// ---- lock-outs after wrong PINs ---------------------------------------------------------------------

struct LockCase
{
    const char* name;
    bool seller; // else the owner
    Damage damage;
};

void PrintTo(const LockCase& c, std::ostream* out)
{
    *out << c.name;
}

class PinLockOut : public ::testing::TestWithParam<LockCase>
{
protected:
    // One PIN typed on the linked till: whether it was refused for a
    // running lock-out.
    bool lockedOut(Till& linked, const QString& pin) const
    {
        // Each call is a real sign-in attempt: a wrong PIN goes towards the lock-out, and a right
        // one with no lock running would sign in.
        if (GetParam().seller) {
            return QCoro::waitFor(
                       linked.auth()->loginSellerRemote(kShopOwnerPhone, pin, QStringLiteral("juma")))
                       .kind
                == SellerLoginKind::locked;
        }
        const PinLoginResult r = QCoro::waitFor(linked.auth()->loginAdminRemote(kShopOwnerPhone, pin));
        // An empty error, meaning success, compares unequal to the text, as does any other
        // refusal; both give false.
        return r.error == QStringLiteral("locked");
    }
    // 1111 must match the PIN the test gives Juma on the host.
    QString rightPin() const { return GetParam().seller ? QStringLiteral("1111") : kShopOwnerPin; }

    QTemporaryDir hostFolder;
    QTemporaryDir linkedFolder;
};

TEST_P(PinLockOut, SurvivesTheRebuildOfTheHostsCopy)
{
    test::writeHostSettings(hostFolder);
    test::writeLinkedSettings(linkedFolder, hostFolder);
    HostCopy copy(hostFolder);
    {
        Till host(hostFolder.path());
        ASSERT_TRUE(host.started);
        ASSERT_FALSE(test::registerShop(host).isEmpty());
        ASSERT_TRUE(test::addShopSeller(host, kJuma, QStringLiteral("Juma"), QStringLiteral("1111")));
        host.sync();
        // Kept before any wrong PIN is typed, so the older file knows of no lock-out.
        copy.keepFileAsItIsNow();
        ASSERT_FALSE(HasFatalFailure());
        Till linked(linkedFolder.path());
        ASSERT_TRUE(linked.started);
        bool locked = false;
        // Stops at the first refusal for a lock-out; ten tries without one fail the assertion
        // below.
        for (int typed = 0; typed < 10 && !locked; ++typed) {
            locked = lockedOut(linked, QStringLiteral("9090"));
        }
        ASSERT_TRUE(locked) << "wrong PINs lock the account";
        // With the right PIN, only a running lock can be the reason for the refusal.
        ASSERT_TRUE(lockedOut(linked, rightPin())) << "the lock holds before the rebuild";
    }
    copy.spoil(GetParam().damage);
    ASSERT_FALSE(HasFatalFailure());

    Till host(hostFolder.path());
    ASSERT_TRUE(host.started);
    EXPECT_FALSE(host.services->startUpNotice().isEmpty()) << "the cloud was rebuilt";
    QTemporaryDir newFolder;
    test::writeLinkedSettings(newFolder, hostFolder);
    Till linked(newFolder.path());
    ASSERT_TRUE(linked.started);
    // Asked from a new till with an empty folder, so the lock has to come from the rebuilt host
    // and not from anything the first linked till remembered.
    EXPECT_TRUE(lockedOut(linked, rightPin())) << "the right PIN opened while the lock runs";
}

// Seller and owner are each paired with both kinds of damage, as their sign-ins take different
// calls and report a lock differently.
const LockCase kLocks[] = {
    {"SellerLogLost", true, Damage::logLost},
    {"SellerGarbled", true, Damage::garbled},
    {"OwnerLogLost", false, Damage::logLost},
    {"OwnerGarbled", false, Damage::garbled},
};

INSTANTIATE_TEST_SUITE_P(Copies, PinLockOut, ::testing::ValuesIn(kLocks),
    [](const ::testing::TestParamInfo<LockCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tendaro
