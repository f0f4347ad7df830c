// A cloud rebuilt from the books holds the documents the app wrote, field
// by field, and the accounts that let each user in again: a shop is built
// through the app's own operations on an embedded cloud, its documents are
// read, and the books are restored into a fresh cloud with nothing set
// aside (a damaged copy) to compare.

#include "app/app_services.h"
#include "app/embedded_cloud_rebuild.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/pin_hash.h"
#include "cloud/functions/server_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "fast_server_functions.h"
#include "models/account.h"
#include "models/product.h"
#include "models/sale.h"
#include "store/morv.h"

#include <QCoro/QCoroTask>
#include <QSet>

#include "../support/app_device.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>

namespace tendaro {
namespace {

using cloud::FieldMap;
using cloud::FieldValue;
using namespace std::chrono_literals;

const QString kUid = QString::fromLatin1(test::kOwnerUid);
const QString kPin = QStringLiteral("1234");

// A fresh cloud in memory with the server's functions, as a rebuild finds
// it when nothing of the damaged copy can be read.
struct FreshCloud
{
    FreshCloud()
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        EXPECT_TRUE(opened.has_value());
        backend = std::move(*opened);
        functions = test::installFastFunctions(*backend);
        client = backend->attachClient(&session);
    }

    std::optional<FieldMap> doc(const QString& path) const
    {
        auto snap = backend->serverGet(path);
        return snap && snap->exists ? std::optional(snap->data) : std::nullopt;
    }

    // pinLogin's refusal as text ("" when it let the user in).
    QString pinLogin(const QString& phone, const QString& pin, const QString& username = QString()) const
    {
        FieldMap data{{QStringLiteral("phone"), phone}, {QStringLiteral("pin"), pin}};
        if (!username.isEmpty()) {
            data.insert(QStringLiteral("username"), username);
        }
        const auto r = QCoro::waitFor(client->callFunction(QStringLiteral("pinLogin"), data, 10s));
        if (r) {
            return {};
        }
        return r.error().toString() + QLatin1Char(' ') + r.error().details.debugText();
    }

    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::shared_ptr<server::ServerFunctions> functions;
    cloud::MemorySessionStore session;
    std::unique_ptr<cloud::EmbeddedClient> client;
};

// A registered shop on a started app: the owner signed in, a product, a
// sale refunded twice (once back into stock, once written off), a branch
// with its type, an active seller and a suspended one, both with the
// temporary PIN the owner gave.
class CloudRebuild : public ::testing::Test
{
protected:
    void SetUp() override
    {
        device.start();
        ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
        const auto token = device.services->embeddedCloud()->mintCustomToken(kUid, {});
        ASSERT_TRUE(QCoro::waitFor(device.services->cloud()->signInWithCustomToken(token)).has_value());
        device.signInOwner();
        // As the registration writes the profile and the shop's number.
        business()->updateBusinessProfile(
            QStringLiteral("Kariakoo"), QStringLiteral("Duka la Neema"), QStringLiteral("+255712345678"));
        business()->updateTdrType(QStringLiteral("retail"));
        QCoro::waitFor(device.services->firestore()->saveProfile(
            FieldMap{{QStringLiteral("businessPhone"), QStringLiteral("+255712345678")}}));
        business()->startCloudListeners();

        Product rice;
        rice.id = QStringLiteral("mchele");
        rice.name = QStringLiteral("Mchele");
        rice.category = QStringLiteral("Vyakula");
        rice.unit = QStringLiteral("KG");
        rice.stock = 40;
        rice.buyingPrice = 2000;
        rice.sellingPrice = 2500;
        rice.trackStock = true;
        business()->addProduct(rice);
        const auto product = business()->products().front();
        ASSERT_TRUE(business()->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
            {OrderItem{product, 3}}, std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Admin")));
        order = business()->lastRecordedSale()->orderNumber;
        const RefundItem one{.productId = rice.id,
            .productName = rice.name,
            .unit = rice.unit,
            .quantity = 1,
            .sellingPrice = 2500,
            .buyingPrice = 2000};
        ASSERT_TRUE(business()->processRefund(
            {one}, order, QStringLiteral("Amebadili"), QStringLiteral("Admin"), true));
        ASSERT_TRUE(business()->processRefund(
            {one}, order, QStringLiteral("Imeharibika"), QStringLiteral("Admin"), false));

        const auto made = QCoro::waitFor(device.services->shops()->createBranch(
            QStringLiteral("Tawi la Mwanga"), std::nullopt, {}, QStringLiteral("pharmacy")));
        ASSERT_TRUE(made.shopId.has_value()) << made.error.value_or(QString()).toStdString();
        branch = *made.shopId;
        // The shop list the owner then sees.
        ASSERT_EQ(QCoro::waitFor(device.services->shops()->listShops(QStringLiteral("Duka"))).size(), 2);
        // The owner opens the new branch once, as after making it, and
        // comes back: its books then hold what its document says.
        for (const std::optional<QString>& shop :
            {std::optional<QString>(branch), std::optional<QString>()}) {
            ASSERT_TRUE(QCoro::waitFor(business()->switchShop(shop)).has_value());
            business()->startCloudListeners();
            sync();
        }

        addSeller(QStringLiteral("seller_a"), QStringLiteral("Juma"), QStringLiteral("juma"),
            QStringLiteral("1111"));
        addSeller(QStringLiteral("seller_b"), QStringLiteral("Asha"), QStringLiteral("asha"),
            QStringLiteral("2222"));
        ASSERT_EQ(QCoro::waitFor(auth()->deactivateSeller(QStringLiteral("seller_b"))), SellerWrite::sent);
        sync();
    }

    void TearDown() override
    {
        business()->stopCloudListeners();
        test::settle();
        FirebaseInit::resetForTesting();
    }

    void addSeller(const QString& id, const QString& name, const QString& username, const QString& pin)
    {
        SellerPermissions permissions;
        permissions.canRecordSales = true;
        const auto added = QCoro::waitFor(auth()->addSeller(AppUser::withRole({
                                                                .id = id,
                                                                .ownerName = name,
                                                                .phone = QStringLiteral("0755000111"),
                                                                .username = username,
                                                                .role = UserRole::seller,
                                                                .createdAt = DateTime::now(),
                                                                .permissions = permissions,
                                                            }),
            pin));
        ASSERT_FALSE(added.error.has_value()) << added.error->toStdString();
    }

    void sync()
    {
        test::settle();
        EXPECT_TRUE(QCoro::waitFor(device.services->firestore()->waitForCloudSync()));
        test::settle();
    }

    BusinessState* business() const { return device.business(); }
    AuthState* auth() const { return device.auth(); }

    std::optional<FieldMap> original(const QString& path) const
    {
        auto snap = device.services->embeddedCloud()->serverGet(path);
        return snap && snap->exists ? std::optional(snap->data) : std::nullopt;
    }

    QStringList rebuild(FreshCloud& fresh)
    {
        return QCoro::waitFor(restoreFromBooks(*fresh.backend, device.store, *device.services->firestore(),
            *business(), *auth(), *device.services->shops(), QString()));
    }

    test::AppDevice device;
    QString order;
    QString branch;
};

// Fields a document gets from the moment it is written, not from the books.
const QSet<QString> kMomentFields{QStringLiteral("updatedAt"), QStringLiteral("appVersion"),
    QStringLiteral("appBuild"), QStringLiteral("lastAppVersion"), QStringLiteral("lastAppBuild"),
    QStringLiteral("lastSeenAt")};

// The rebuilt documents hold every field of the originals with the same
// value (a list as a list, every refund entry whole), and nothing else.
TEST_F(CloudRebuild, EveryDocumentComesBackWithTheFieldsTheAppWrote)
{
    FreshCloud fresh;
    const QStringList missed = rebuild(fresh);
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QStringLiteral("; ")).toStdString();

    struct Case
    {
        QString path;
        QSet<QString> notFromTheBooks;
    };
    const QList<Case> cases{
        {QStringLiteral("businesses/%1/sales/%2").arg(kUid, order), {}},
        {QStringLiteral("businesses/%1/sellers/seller_a").arg(kUid), {}},
        {QStringLiteral("businesses/%1/sellers/seller_b").arg(kUid), {}},
        // The registration's moment is not in the books.
        {QStringLiteral("businesses/") + kUid, {QStringLiteral("createdAt")}},
        {QStringLiteral("businesses/") + branch, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::optional<FieldMap> before = original(c.path);
        const std::optional<FieldMap> after = fresh.doc(c.path);
        ASSERT_TRUE(before.has_value());
        ASSERT_TRUE(after.has_value());
        QSet<QString> fields;
        for (const auto& [key, value] : *before) {
            fields.insert(key);
        }
        for (const auto& [key, value] : *after) {
            fields.insert(key);
        }
        for (const QString& key : std::as_const(fields)) {
            if (kMomentFields.contains(key) || c.notFromTheBooks.contains(key)) {
                continue;
            }
            const FieldValue* was = before->find(key);
            const FieldValue* is = after->find(key);
            EXPECT_TRUE(was != nullptr && is != nullptr && *was == *is)
                << key.toStdString() << ": " << (was ? was->debugText().toStdString() : "<absent>")
                << " became " << (is ? is->debugText().toStdString() : "<absent>");
        }
    }

    // The values the owner and the sellers depend on, named.
    const FieldMap sale = *fresh.doc(QStringLiteral("businesses/%1/sales/%2").arg(kUid, order));
    ASSERT_TRUE(sale.value(QStringLiteral("refunds")).isList());
    ASSERT_EQ(sale.value(QStringLiteral("refunds")).toList().size(), 2);
    for (const FieldValue& entry : sale.value(QStringLiteral("refunds")).toList()) {
        EXPECT_TRUE(entry.toMap().value(QStringLiteral("cashBack")).isInteger());
        EXPECT_EQ(entry.toMap().value(QStringLiteral("recordedBy")).toString(), QStringLiteral("Admin"));
    }
    EXPECT_EQ(
        fresh.doc(QStringLiteral("businesses/") + kUid)->value(QStringLiteral("businessPhone")).toString(),
        QStringLiteral("+255712345678"));
    EXPECT_EQ(fresh.doc(QStringLiteral("businesses/") + branch)->value(QStringLiteral("tdrType")).toString(),
        QStringLiteral("pharmacy"));
    const auto asha = fresh.doc(QStringLiteral("businesses/%1/sellers/seller_b").arg(kUid));
    EXPECT_FALSE(asha->value(QStringLiteral("isActive")).toBool()) << "a suspended seller stays suspended";
    EXPECT_TRUE(asha->value(QStringLiteral("mustChangePinOnFirstLogin")).toBool());
}

// The books are the device owner's: a seller signed in on the till changes
// nothing of what comes back.
TEST_F(CloudRebuild, ASellerSignedInStillGetsTheOwnersBooksBack)
{
    ASSERT_TRUE(auth()->loginSeller(QStringLiteral("juma"), QStringLiteral("1111")).ok());
    ASSERT_FALSE(auth()->isAdmin());
    FreshCloud fresh;
    const QStringList missed = rebuild(fresh);
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QStringLiteral("; ")).toStdString();
    for (const QString& path : {QStringLiteral("businesses/") + kUid, QStringLiteral("businesses/") + branch,
             QStringLiteral("businesses/%1/sales/%2").arg(kUid, order),
             QStringLiteral("businesses/%1/products/mchele").arg(kUid),
             QStringLiteral("businesses/%1/sellers/seller_a").arg(kUid)}) {
        EXPECT_TRUE(fresh.doc(path).has_value()) << path.toStdString();
    }
    EXPECT_EQ(fresh.pinLogin(QString::fromLatin1(test::kOwnerPhone), kPin), QString());
}

// Nothing of the damaged copy can be read: the owner signs in through the
// cloud with the PIN, a seller whose PIN the till holds too, and a
// suspended seller is refused there and on the till.
TEST_F(CloudRebuild, TheAccountsSignInAgainAndASuspendedSellerIsRefused)
{
    FreshCloud fresh;
    rebuild(fresh);
    struct Case
    {
        const char* who;
        QString username;
        QString pin;
        QString answer;
    };
    const QList<Case> cases{
        {"the owner", QString(), kPin, QString()},
        {"the owner, a wrong PIN", QString(), QStringLiteral("9999"), QStringLiteral("wrong_pin")},
        {"an active seller", QStringLiteral("juma"), QStringLiteral("1111"), QString()},
        {"a suspended seller", QStringLiteral("asha"), QStringLiteral("2222"), QStringLiteral("deactivated")},
    };
    for (const Case& c : cases) {
        const QString answer = fresh.pinLogin(QString::fromLatin1(test::kOwnerPhone), c.pin, c.username);
        EXPECT_TRUE(c.answer.isEmpty() ? answer.isEmpty() : answer.contains(c.answer))
            << c.who << ": " << answer.toStdString();
    }
    EXPECT_EQ(auth()->loginSeller(QStringLiteral("asha"), QStringLiteral("2222")).status,
        LocalPinStatus::deactivated);
    EXPECT_TRUE(auth()->loginSeller(QStringLiteral("juma"), QStringLiteral("1111")).ok());
}

// A seller's PIN record the cloud already holds (the copy set aside gave
// it: a PIN the seller changed on another till) is kept; the owner's is
// the one this till checks.
TEST_F(CloudRebuild, APinRecordTheCloudHoldsForASellerIsKept)
{
    FreshCloud fresh;
    const QString changed = server::hashSecret(QStringLiteral("4321"), 1000);
    ASSERT_TRUE(fresh.backend
                    ->serverSet(QStringLiteral("seller_secrets/%1.seller_a").arg(kUid),
                        FieldMap{{QStringLiteral("ownerUid"), kUid}, {QStringLiteral("shopId"), kUid},
                            {QStringLiteral("sellerId"), QStringLiteral("seller_a")},
                            {QStringLiteral("pinHash"), changed}, {QStringLiteral("mustChangePin"), false}},
                        cloud::SetOptions::replace())
                    .has_value());
    rebuild(fresh);
    const QString phone = QString::fromLatin1(test::kOwnerPhone);
    EXPECT_EQ(fresh.pinLogin(phone, QStringLiteral("4321"), QStringLiteral("juma")), QString());
    EXPECT_TRUE(fresh.pinLogin(phone, QStringLiteral("1111"), QStringLiteral("juma")).contains("wrong_pin"));
    EXPECT_EQ(fresh.pinLogin(phone, kPin), QString());
}

// A seller whose PIN this till never held (known from the cloud only) gets
// no PIN record: the owner is told by name.
TEST_F(CloudRebuild, ASellerWithoutAPinHereIsNamedToTheOwner)
{
    AppUser stranger = AppUser::withRole({
        .id = QStringLiteral("seller_c"),
        .ownerName = QStringLiteral("Baraka"),
        .username = QStringLiteral("baraka"),
        .role = UserRole::seller,
        .createdAt = DateTime::now(),
    });
    device.store.openBox<AppUser>("sellers")->put("seller_c", std::make_shared<AppUser>(stranger));
    FreshCloud fresh;
    const QStringList missed = rebuild(fresh);
    ASSERT_EQ(missed.size(), 1) << missed.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(missed.front().contains(QStringLiteral("\"Baraka\""))) << missed.front().toStdString();
    EXPECT_TRUE(fresh.doc(QStringLiteral("businesses/%1/sellers/seller_c").arg(kUid)).has_value());
    EXPECT_FALSE(fresh.doc(QStringLiteral("seller_secrets/%1.seller_c").arg(kUid)).has_value());
}

} // namespace
} // namespace tendaro
