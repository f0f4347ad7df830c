// A rebuilt cloud holds the newest copy of every record this computer
// holds: the host's books whoever is signed in, every shop they hold, and
// what only the copy set aside still holds (a branch's records a linked till
// wrote, another owner's shop). What the books removed stays removed.

#include "app/app_services.h"
#include "app/embedded_cloud_rebuild.h"
#include "app/start_up.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "embedded_till.h"
#include "models/account.h"
#include "registered_shop.h"
#include "sign_in_records.h"
#include "store/morv.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using test::Till;
using namespace std::chrono_literals;

const QString kPhone = QStringLiteral("0712345678");
const QString kPin = QStringLiteral("4826");
const QString kRice = QStringLiteral("mchele");

using Documents = std::map<QString, FieldMap>;

// Every document of the shops, by path.
Documents shopDocuments(const cloud::EmbeddedCloud& cloud, const QStringList& shops)
{
    static const QStringList kCollections{QStringLiteral("products"), QStringLiteral("sales"),
        QStringLiteral("sellers"), QStringLiteral("customers"), QStringLiteral("expenses"),
        QStringLiteral("suppliers"), QStringLiteral("notes"), QStringLiteral("stock_losses")};
    Documents out;
    for (const QString& shop : shops) {
        const QString path = QStringLiteral("businesses/") + shop;
        if (const auto snap = cloud.serverGet(path); snap && snap->exists) {
            out.emplace(path, snap->data);
        }
        for (const QString& collection : kCollections) {
            const QString parent = path + u'/' + collection;
            const auto docs = cloud.serverQuery(cloud::Query(parent));
            for (const auto& d : docs.value_or(QList<cloud::DocumentSnapshot>{})) {
                out.emplace(parent + u'/' + d.id, d.data);
            }
        }
    }
    return out;
}

// Fields a document gets from the moment it is written, not from the books.
bool momentField(const QString& key)
{
    static const QSet<QString> kMoment{QStringLiteral("updatedAt"), QStringLiteral("appVersion"),
        QStringLiteral("appBuild"), QStringLiteral("lastAppVersion"), QStringLiteral("lastAppBuild"),
        QStringLiteral("lastSeenAt")};
    return kMoment.contains(key);
}

// The same value as the books can hold it: a time to the millisecond.
bool sameValue(const FieldValue& a, const FieldValue& b)
{
    static const QRegularExpression kTime(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}"));
    if (a.isString() && b.isString() && kTime.match(a.toString()).hasMatch()) {
        return a.toString().left(23) == b.toString().left(23);
    }
    if (a.isList() && b.isList()) {
        const FieldList& x = a.toList();
        const FieldList& y = b.toList();
        if (x.size() != y.size()) {
            return false;
        }
        for (qsizetype i = 0; i < x.size(); ++i) {
            if (!sameValue(x[i], y[i])) {
                return false;
            }
        }
        return true;
    }
    if (a.isMap() && b.isMap()) {
        if (a.toMap().size() != b.toMap().size()) {
            return false;
        }
        for (const auto& [key, value] : a.toMap()) {
            const FieldValue* other = b.toMap().find(key);
            if (other == nullptr || !sameValue(value, *other)) {
                return false;
            }
        }
        return true;
    }
    return a == b;
}

// A sale's refund state the books write as "none" where the first write
// left it out.
bool unrefundedDefault(const QString& key, const FieldValue& value)
{
    return (key == QLatin1String("isRefunded") && value.isBool() && !value.toBool())
        || (key == QLatin1String("refundAmount") && value.isInteger() && value.toInteger() == 0);
}

// The same documents with the same values, each difference named.
void expectSameDocuments(const Documents& before, const Documents& after, const QSet<QString>& notKept = {})
{
    for (const auto& [path, was] : before) {
        SCOPED_TRACE(path.toStdString());
        const auto it = after.find(path);
        ASSERT_NE(it, after.end()) << "lost";
        const FieldMap& is = it->second;
        QSet<QString> keys;
        for (const auto& [key, value] : was) {
            keys.insert(key);
        }
        for (const auto& [key, value] : is) {
            keys.insert(key);
        }
        for (const QString& key : std::as_const(keys)) {
            if (momentField(key) || notKept.contains(path + u'.' + key)) {
                continue;
            }
            const FieldValue* a = was.find(key);
            const FieldValue* b = is.find(key);
            if (a == nullptr && b != nullptr && unrefundedDefault(key, *b)) {
                continue;
            }
            EXPECT_TRUE(a != nullptr && b != nullptr && sameValue(*a, *b))
                << key.toStdString() << ": " << (a ? a->debugText().toStdString() : "<absent>") << " became "
                << (b ? b->debugText().toStdString() : "<absent>");
        }
    }
    EXPECT_EQ(after.size(), before.size());
}

// pinLogin's refusal as text ("" when it let the account in).
QString pinLogin(cloud::EmbeddedCloud& cloud, const QString& phone, const QString& pin,
    const QString& username = QString())
{
    cloud::MemorySessionStore session;
    const auto client = cloud.attachClient(&session);
    FieldMap data{{QStringLiteral("phone"), phone}, {QStringLiteral("pin"), pin}};
    if (!username.isEmpty()) {
        data.insert(QStringLiteral("username"), username);
    }
    const auto r = QCoro::waitFor(client->callFunction(QStringLiteral("pinLogin"), data, 30s));
    return r ? QString() : r.error().toString() + u' ' + r.error().details.debugText();
}

enum class Damage {
    garbled,
    olderCopyPutBack,
    logLost,
};

void PrintTo(Damage d, std::ostream* out)
{
    *out << (d == Damage::garbled ? "garbled" : d == Damage::logLost ? "log lost" : "older copy put back");
}

class CloudRebuildMerge : public ::testing::Test
{
protected:
    // The cloud's file as it is now, without its log, kept aside.
    void keepFileWithoutLog(Till& till)
    {
        ASSERT_TRUE(till.cloud().checkpoint().has_value());
        QFile::remove(withoutLog.filePath(QStringLiteral("cloud.db")));
        ASSERT_TRUE(QFile::copy(database(), withoutLog.filePath(QStringLiteral("cloud.db"))));
    }

    void damage(Damage how)
    {
        switch (how) {
        case Damage::garbled: {
            QFile garbled(database());
            ASSERT_TRUE(garbled.open(QIODevice::ReadWrite));
            garbled.write(QByteArray(64, 'x'));
            break;
        }
        case Damage::olderCopyPutBack:
            test::copyFolder(earlier.path(), test::cloudFolder(folder));
            break;
        case Damage::logLost:
            for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
                QFile::remove(database() + suffix);
            }
            ASSERT_TRUE(QFile::copy(withoutLog.filePath(QStringLiteral("cloud.db")), database()));
            break;
        }
    }

    // The seller signed in on the host as a seller's sign-in there leaves
    // it; without the owner's record when `ownerKept` is false.
    void sellerSignedIn(const QString& sellerId, bool ownerKept)
    {
        morv::MorvImpl store;
        openRecordStore(store, folder.path());
        const auto auth = store.box<morv::Value>("auth");
        auth->put("currentUserId", morv::Value(sellerId.toStdString()));
        auth->put("remoteBusinessId", morv::Value(uid.toStdString()));
        auth->put("remoteAdminPhone", morv::Value(kPhone.toStdString()));
        if (!ownerKept) {
            auth->deleteKey("adminUser");
        }
    }

    QString database() const { return cloud::EmbeddedCloud::defaultDatabasePath(folder.path()); }

    QTemporaryDir folder;
    QTemporaryDir earlier;
    QTemporaryDir withoutLog;
    QString uid;
};

struct SellerCase
{
    const char* name;
    Damage damage;
    bool ownerKept;
};

void PrintTo(const SellerCase& c, std::ostream* out)
{
    *out << c.name;
}

class SellerOnTheHost : public CloudRebuildMerge, public ::testing::WithParamInterface<SellerCase>
{
};

// A seller signed in on the host when the copy goes bad: the cloud comes
// back whole from the books she works on (and the copy where it can be
// read), the branch records a linked till wrote that only the copy holds
// included, and the owner signs in with his PIN.
TEST_P(SellerOnTheHost, TheCloudComesBackWholeAndTheOwnerSignsIn)
{
    const SellerCase& c = GetParam();
    const bool copyReadable = c.damage != Damage::garbled;
    Documents before;
    QString branch;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        uid = test::registerShop(till, {.phone = kPhone, .pin = kPin});
        ASSERT_FALSE(uid.isEmpty());
        till.addGoods(kRice, QStringLiteral("Mchele"), 40);
        test::addShopSeller(
            till, QStringLiteral("seller_juma"), QStringLiteral("Juma"), QStringLiteral("1111"));
        ASSERT_FALSE(till.sell(kRice, 2).isEmpty());
        const auto made = QCoro::waitFor(till.services->shops()->createBranch(
            QStringLiteral("Tawi la Mwanga"), std::nullopt, {}, QStringLiteral("retail")));
        ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
        branch = *made.shopId;
        ASSERT_EQ(QCoro::waitFor(till.services->shops()->listShops(QStringLiteral("Duka"))).size(), 2);
        // The owner opens the new branch once and comes back: its books
        // then hold what its document says.
        for (const std::optional<QString>& shop :
            {std::optional<QString>(branch), std::optional<QString>()}) {
            ASSERT_TRUE(QCoro::waitFor(till.business()->switchShop(shop)).has_value());
            till.business()->startCloudListeners();
            till.sync();
        }
        if (copyReadable) {
            // A linked till works in the branch while the host stays on the
            // main shop: only the cloud holds it.
            cloud::EmbeddedCloud& cloud = till.cloud();
            const QString at = QStringLiteral("businesses/") + branch;
            ASSERT_TRUE(cloud
                            .serverSet(at + QStringLiteral("/products/sukari"),
                                FieldMap{{"id", "sukari"}, {"name", "Sukari"}, {"stock", qint64{12}}}, {})
                            .has_value());
            for (const char* order : {"T-1", "T-2", "T-3"}) {
                ASSERT_TRUE(cloud
                                .serverSet(at + QStringLiteral("/sales/") + QLatin1String(order),
                                    FieldMap{{"orderNumber", order}, {"total", qint64{2500}}}, {})
                                .has_value());
            }
        }
        till.sync();
        keepFileWithoutLog(till);
        test::copyFolder(test::cloudFolder(folder), earlier.path());
        // The day goes on after the copy was made.
        ASSERT_FALSE(till.sell(kRice, 1).isEmpty());
        till.sync();
        before = shopDocuments(till.cloud(), {uid, branch});
    }
    sellerSignedIn(QStringLiteral("seller_juma"), c.ownerKept);
    damage(c.damage);

    Till host(folder.path());
    ASSERT_TRUE(host.started);
    ASSERT_FALSE(host.auth()->isAdmin());
    ASSERT_TRUE(host.auth()->currentUser().has_value()) << "the seller is still signed in";
    const Documents after = shopDocuments(host.cloud(), {uid, branch});
    // A garbled copy gives nothing of the registration's moment.
    const QSet<QString> notKept = copyReadable
        ? QSet<QString>{}
        : QSet<QString>{QStringLiteral("businesses/") + uid + QStringLiteral(".createdAt")};
    expectSameDocuments(before, after, notKept);
    EXPECT_EQ(pinLogin(host.cloud(), kPhone, kPin), QString());
    EXPECT_EQ(pinLogin(host.cloud(), kPhone, QStringLiteral("1111"), QStringLiteral("juma")), QString());
    EXPECT_FALSE(host.services->startUpNotice().contains(QStringLiteral("Hazikuweza kurejeshwa")))
        << host.services->startUpNotice().toStdString();
}

const SellerCase kSellerCases[] = {
    {"GarbledOwnerRecordKept", Damage::garbled, true},
    {"LogLostOwnerRecordKept", Damage::logLost, true},
    {"LogLostNoOwnerRecord", Damage::logLost, false},
    {"OlderCopyNoOwnerRecord", Damage::olderCopyPutBack, false},
};

INSTANTIATE_TEST_SUITE_P(Copies, SellerOnTheHost, ::testing::ValuesIn(kSellerCases),
    [](const ::testing::TestParamInfo<SellerCase>& c) { return std::string(c.param.name); });

// A logo the owner removed after the copy was made stays removed.
class RemovedLogo : public CloudRebuildMerge, public ::testing::WithParamInterface<Damage>
{
};

TEST_P(RemovedLogo, StaysRemoved)
{
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        uid = test::registerShop(till, {.phone = kPhone, .pin = kPin});
        till.business()->updateBusinessLogo(QByteArray("png bytes"));
        till.sync();
        const auto withLogo = till.cloud().serverGet(QStringLiteral("businesses/") + uid);
        ASSERT_TRUE(withLogo.has_value());
        ASSERT_FALSE(withLogo->data.value(QStringLiteral("logoB64")).toString().isEmpty());
        keepFileWithoutLog(till);
        test::copyFolder(test::cloudFolder(folder), earlier.path());
        till.business()->updateBusinessLogo(std::nullopt);
        till.sync();
    }
    damage(GetParam());
    Till host(folder.path());
    ASSERT_TRUE(host.started);
    const auto shop = host.cloud().serverGet(QStringLiteral("businesses/") + uid);
    ASSERT_TRUE(shop.has_value() && shop->exists);
    EXPECT_TRUE(shop->data.value(QStringLiteral("logoB64")).toString().isEmpty())
        << shop->data.value(QStringLiteral("logoB64")).debugText().toStdString();
    EXPECT_TRUE(host.business()->logoB64().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Copies, RemovedLogo, ::testing::Values(Damage::logLost, Damage::olderCopyPutBack),
    [](const ::testing::TestParamInfo<Damage>& c) {
        return std::string(c.param == Damage::logLost ? "LogLost" : "OlderCopyPutBack");
    });

// The first owner signed out, a second shop was registered on the host,
// then the log was lost: the first owner's whole shop comes back, and he
// signs in to it.
TEST_F(CloudRebuildMerge, AnEarlierOwnersShopComesBackWhole)
{
    const QString secondPhone = QStringLiteral("0713000222");
    Documents first;
    QStringList firstSales;
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        uid = test::registerShop(till, {.phone = kPhone, .pin = kPin});
        till.addGoods(kRice, QStringLiteral("Mchele"), 40);
        ASSERT_FALSE(till.sell(kRice, 2).isEmpty());
        ASSERT_FALSE(till.sell(kRice, 3).isEmpty());
        till.sync();
        first = shopDocuments(till.cloud(), {uid});
        firstSales = till.saleIds();
        ASSERT_GE(first.size(), 4U);

        ASSERT_FALSE(till.services->session()->wipeRefusal().has_value());
        const WipeResult wiped = QCoro::waitFor(till.services->session()->wipeDevice());
        ASSERT_TRUE(wiped.has_value()) << wiped.error().toStdString();
        const QString second = test::registerShop(
            till, {.phone = secondPhone, .pin = kPin, .shopName = QStringLiteral("Duka la Pili")});
        ASSERT_FALSE(second.isEmpty());
        ASSERT_NE(second, uid);
        till.addGoods(QStringLiteral("sukari"), QStringLiteral("Sukari"), 10);
        till.sync();
        keepFileWithoutLog(till);
        ASSERT_FALSE(till.sell(QStringLiteral("sukari"), 1).isEmpty());
        till.sync();
    }
    damage(Damage::logLost);

    Till host(folder.path());
    ASSERT_TRUE(host.started);
    expectSameDocuments(first, shopDocuments(host.cloud(), {uid}));
    EXPECT_EQ(pinLogin(host.cloud(), kPhone, kPin), QString());
    EXPECT_EQ(pinLogin(host.cloud(), secondPhone, kPin), QString());

    // The second owner signs out; the first signs in to his whole shop.
    ASSERT_FALSE(host.services->session()->wipeRefusal().has_value());
    const WipeResult wiped = QCoro::waitFor(host.services->session()->wipeDevice());
    ASSERT_TRUE(wiped.has_value()) << wiped.error().toStdString();
    const PinLoginResult signedIn = QCoro::waitFor(host.auth()->loginAdminRemote(kPhone, kPin));
    ASSERT_FALSE(signedIn.error.has_value()) << signedIn.error->toStdString();
    host.owner = uid;
    host.business()->startCloudListeners();
    host.sync();
    EXPECT_EQ(host.saleIds(), firstSales);
    EXPECT_EQ(host.business()->businessName(), QStringLiteral("Duka la Neema"));
    EXPECT_NE(host.product(kRice), nullptr);
}

// A restore that cannot commit (a full disk) stores nothing, the sellers'
// PIN records included, and leaves the rebuild pending: the next start does
// it whole and only then tells the owner.
TEST_F(CloudRebuildMerge, ARestoreThatCannotCommitIsDoneAgainWhole)
{
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        uid = test::registerShop(till, {.phone = kPhone, .pin = kPin});
        test::addShopSeller(
            till, QStringLiteral("seller_juma"), QStringLiteral("Juma"), QStringLiteral("1111"));
        till.sync();
        keepFileWithoutLog(till);
        till.addGoods(kRice, QStringLiteral("Mchele"), 40);
        till.sync();
    }
    // The copy set aside no longer answers: the PIN records come from the
    // books alone.
    damage(Damage::garbled);
    const QString juma = test::sellerSecretDoc(uid, QStringLiteral("seller_juma"));
    {
        Till full(folder.path(), [](cloud::EmbeddedCloud& cloud) { cloud.capGrowthForTesting(); });
        ASSERT_TRUE(full.started);
        EXPECT_TRUE(EmbeddedCloudRecord::pendingRebuild(full.store).has_value());
        const auto secret = full.cloud().serverGet(juma);
        EXPECT_FALSE(secret && secret->exists) << "stored without the rest of the restore";
        EXPECT_TRUE(full.services->startUpNotice().isEmpty()) << full.services->startUpNotice().toStdString();
    }
    Till host(folder.path());
    ASSERT_TRUE(host.started);
    EXPECT_FALSE(EmbeddedCloudRecord::pendingRebuild(host.store).has_value());
    EXPECT_FALSE(host.services->startUpNotice().isEmpty());
    EXPECT_EQ(pinLogin(host.cloud(), kPhone, QStringLiteral("1111"), QStringLiteral("juma")), QString());
    EXPECT_EQ(pinLogin(host.cloud(), kPhone, kPin), QString());
    host.owner = uid;
    EXPECT_TRUE(host.doc(QStringLiteral("products"), kRice).has_value());
}

// The sellers' PIN records are part of the restore's one commit: a disk
// that fills up right after it loses none of them, and the owner is told
// of none.
TEST_F(CloudRebuildMerge, TheSellersPinRecordsAreStoredWithTheRestore)
{
    {
        Till till(folder.path());
        ASSERT_TRUE(till.started);
        uid = test::registerShop(till, {.phone = kPhone, .pin = kPin});
        test::addShopSeller(
            till, QStringLiteral("seller_juma"), QStringLiteral("Juma"), QStringLiteral("1111"));
        till.sync();
    }
    damage(Damage::garbled);
    const QString juma = test::sellerSecretDoc(uid, QStringLiteral("seller_juma"));
    bool armed = false;
    Till host(folder.path(), [&](cloud::EmbeddedCloud& cloud) {
        // After the first commit that restores the shop, the next fails.
        cloud.addWriteObserver([&armed, &cloud](const cloud::WriteEvent& e) {
            if (!armed && e.path.startsWith(QStringLiteral("businesses/"))) {
                armed = true;
                cloud.failCommitsForTesting(1);
            }
        });
    });
    ASSERT_TRUE(host.started);
    ASSERT_TRUE(armed);
    const auto secret = host.cloud().serverGet(juma);
    EXPECT_TRUE(secret && secret->exists);
    EXPECT_FALSE(host.services->startUpNotice().contains(QStringLiteral("Hazikuweza kurejeshwa")))
        << host.services->startUpNotice().toStdString();
    EXPECT_FALSE(EmbeddedCloudRecord::pendingRebuild(host.store).has_value());
}

} // namespace
} // namespace tendaro
