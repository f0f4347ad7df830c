// The owner's shops: the list with its cache, a new branch made by the
// server, and the accounts moving between the shops' sellers.

#include "auth_test_support.h"

#include "core/services/shop_service.h"
#include "core/state/business_state.h"
#include "models/shop_id.h"

namespace tendaro::test {
namespace {

using cloud::FieldMap;
using cloud::FieldValue;

// Runs the shop service and the accounts state against one shared cloud backend and one device's
// local boxes. A list comes from the cloud when it answers and is then kept as JSON text in the
// auth box; the tests read that text back when the cloud is off or unreachable. Shop switching is
// checked by filling the sellers boxes first and starting the device afterwards, because start-up
// reads them. An owner's switch also reads the cloud, while a seller's uses the boxes alone.
const QString kOwnerUid = QStringLiteral("owner-a");

// Takes the creation time as text and leaves it unparsed, since the service hands it back as text
// and orders branches by it. The arguments must stay plain Latin-1.
ShopInfo shop(const char* id, const char* name, bool isMain, const char* createdAt)
{
    return ShopInfo{
        QString::fromLatin1(id), QString::fromLatin1(name), isMain, QString::fromLatin1(createdAt)};
}

// The members depend on each other in order: the device is built on the cloud's backend, and the
// service holds raw pointers into the device. Destruction runs in reverse, so the service goes
// before the store and clock it points to.
class ShopsTest : public ::testing::Test
{
protected:
    ShopsTest()
        : device(cloud.backend.operator*())
    {
        ShopService::Dependencies deps;
        deps.cloud = device.service.get();
        deps.store = device.store.get();
        // Reads the flag at the time of each call, so a test can turn the cloud off after the
        // service has been built.
        deps.cloudReady = [this] { return device.cloudReady; };
        deps.clock = &device.clock;
        shops = std::make_unique<ShopService>(deps);
    }

    // Writes raw text past the service's own encoder, so a test can also store text that
    // encodeList would not produce.
    void putCache(const QString& text)
    {
        device.authBox()->put(ShopService::kShopsCacheKey, morv::Value(text.toStdString()));
    }
    // ASSERT_TRUE leaves only this helper, not the calling test; a failed write is reported here
    // and the test then runs on without the document.
    void putBranch(const QString& id, const FieldMap& data)
    {
        ASSERT_TRUE(cloud.backend->serverSet(QStringLiteral("businesses/") + id, data, cloud::SetOptions{})
                        .has_value());
    }

    SharedCloud cloud;
    AuthDevice device;
    std::unique_ptr<ShopService> shops;
};

TEST_F(ShopsTest, TheMapFormKeepsItsKeysInOrderAndReadsOnlyATrueMainFlag)
{
    const ShopInfo branch = shop("b1", "Tawi", false, "2026-01-02T10:00:00.000");
    EXPECT_EQ(branch.toMap().keys().size(), 4);
    EXPECT_EQ(ShopInfo::fromMap(branch.toMap()), branch);
    // The whole text is compared, so a changed key order fails here although the map comparison
    // above would still pass.
    EXPECT_EQ(ShopService::encodeList({branch}),
        QStringLiteral(
            R"([{"id":"b1","name":"Tawi","isMain":false,"createdAt":"2026-01-02T10:00:00.000"}])"));
    // QVariant would turn the text "true" into a true boolean. Requiring false here pins a
    // stricter read: the flag must be stored as a boolean. The missing name reads as an empty
    // string.
    QVariantMap textFlag{
        {QStringLiteral("id"), QStringLiteral("x")}, {QStringLiteral("isMain"), QStringLiteral("true")}};
    EXPECT_FALSE(ShopInfo::fromMap(textFlag).isMain);
    EXPECT_EQ(ShopInfo::fromMap(textFlag).name, QString());
}

TEST_F(ShopsTest, TheCacheGivesAnEmptyListForAnythingButAListOfMaps)
{
    // One bad element voids the whole list: a good map followed by 3 gives 0 shops, not 1, while
    // the same map alone gives 1. A single map outside a list also counts as nothing.
    const struct
    {
        const char* text;
        qsizetype size;
    } cases[] = {
        {"", 0},
        {"not json", 0},
        {R"({"id":"a"})", 0},
        {R"([{"id":"a","name":"A","isMain":true,"createdAt":""}, 3])", 0},
        {R"([{"id":"a","name":"A","isMain":true,"createdAt":""}])", 1},
    };
    for (const auto& c : cases) {
        // The same service object is used for each text, so cached() has to read the box again on
        // each call.
        putCache(QString::fromUtf8(c.text));
        EXPECT_EQ(shops->cached().size(), c.size) << c.text;
    }
}

TEST_F(ShopsTest, WithoutTheCloudTheCachedListIsAnsweredAsCached)
{
    device.cloudReady = false;
    // The stored main shop has an older name than the one passed to listShops below. The answer
    // must equal the stored list, so the argument does not rename a cached main shop.
    const QList<ShopInfo> three{shop("owner-a", "Duka Kuu la Zamani", true, ""),
        shop("b1", "Tawi 1", false, "2026-01-01T08:00:00.000"),
        shop("b2", "Tawi 2", false, "2026-02-01T08:00:00.000")};
    putCache(ShopService::encodeList(three));
    EXPECT_EQ(QCoro::waitFor(shops->listShops(QStringLiteral("Jina Jipya"))), three);

    // Neither cloud nor cache, nobody signed in: the main shop alone, id "".
    device.authBox()->deleteKey(ShopService::kShopsCacheKey);
    // Here the argument does supply the name, because there is no stored list to take it from.
    EXPECT_EQ(QCoro::waitFor(shops->listShops(QStringLiteral("Duka Langu"))),
        QList<ShopInfo>{shop("", "Duka Langu", true, "")});
}

TEST_F(ShopsTest, TheOwnersBranchesFollowTheMainShopByCreationTextAndAreCached)
{
    ASSERT_TRUE(device.signInAs(kOwnerUid));
    // The later branch is written first, so a list in order of writing would fail. The texts sort
    // by time because they share one fixed-width form, year first.
    putBranch(QStringLiteral("b-late"),
        FieldMap{{QStringLiteral("ownerUid"), kOwnerUid},
            {QStringLiteral("businessName"), QStringLiteral("Tawi B")},
            {QStringLiteral("createdAt"), QStringLiteral("2026-03-01T09:00:00.000")}});
    // Has no businessName, so the list below expects the fallback name "Rura".
    putBranch(QStringLiteral("b-early"),
        FieldMap{{QStringLiteral("ownerUid"), kOwnerUid},
            {QStringLiteral("createdAt"), QStringLiteral("2026-01-01T09:00:00.000")}});
    // Belongs to another owner and has to be missing from the expected list.
    putBranch(QStringLiteral("b-other"),
        FieldMap{{QStringLiteral("ownerUid"), QStringLiteral("owner-z")},
            {QStringLiteral("businessName"), QStringLiteral("Si Yangu")}});

    // The main shop takes the owner's uid as its id, the caller's text as its name and an empty
    // creation text. It leads the list because it is the main shop.
    const QList<ShopInfo> expected{shop("owner-a", "Duka Kuu", true, ""),
        shop("b-early", "Rura", false, "2026-01-01T09:00:00.000"),
        shop("b-late", "Tawi B", false, "2026-03-01T09:00:00.000")};
    EXPECT_EQ(QCoro::waitFor(shops->listShops(QStringLiteral("Duka Kuu"))), expected);
    EXPECT_EQ(shops->cached(), expected);

    // The cloud unreachable: the list read last.
    cloud.backend->setReachable(false);
    // The call is started before the clock moves and awaited after it, so any wait it measures on
    // the device's clock sees 12 seconds pass without the test really waiting. The cached name
    // "Duka Kuu" wins over the new argument.
    auto offline = shops->listShops(QStringLiteral("Jina Lingine"));
    device.clock.advance(std::chrono::milliseconds(12000));
    EXPECT_EQ(QCoro::waitFor(std::move(offline)), expected);
    cloud.backend->setReachable(true);
}

TEST_F(ShopsTest, CreateBranchAnswersTheServersCodeOrItsNewShop)
{
    // The caller sees a small set of codes, not the server's text: "LIMIT" becomes "limit", and
    // both "unavailable" and "deadline-exceeded" become "network". An internal error with the
    // message "boom" is reported as plain "error".
    const struct
    {
        const char* code;
        const char* message;
        const char* expected;
    } refusals[] = {
        {"resource-exhausted", "LIMIT", "limit"},
        {"invalid-argument", "name", "name"},
        {"permission-denied", "not_owner", "not_owner"},
        {"failed-precondition", "no_business", "no_business"},
        {"unavailable", "server busy", "network"},
        {"deadline-exceeded", "", "network"},
        {"internal", "boom", "error"},
    };
    ASSERT_TRUE(device.signInAs(kOwnerUid));
    for (const auto& r : refusals) {
        // Registering the same name again replaces the handler of the pass before. It may capture
        // r by reference because the call is awaited before the pass ends.
        cloud.backend->registerFunction(QStringLiteral("createBranch"),
            [&](const cloud::AuthContext&, const FieldMap&) -> cloud::CloudResult<FieldValue> {
                return tl::make_unexpected(cloud::makeError(r.code, QString::fromUtf8(r.message)));
            });
        const BranchResult result
            = QCoro::waitFor(shops->createBranch(QStringLiteral("Tawi"), std::nullopt, {}));
        EXPECT_EQ(result.error, QString::fromLatin1(r.expected)) << r.code << " " << r.message;
        EXPECT_FALSE(result.shopId.has_value());
    }

    // A reply without a usable id is a failure, never the main shop.
    for (const FieldValue& reply :
        {FieldValue(FieldMap{}), FieldValue(FieldMap{{QStringLiteral("shopId"), QStringLiteral("../x")}}),
            FieldValue(FieldMap{{QStringLiteral("shopId"), qint64{7}}})}) {
        // The three replies cover a missing id, a text that is no valid shop id, and a number in
        // place of text.
        cloud.backend->registerFunction(QStringLiteral("createBranch"),
            [&](const cloud::AuthContext&, const FieldMap&) -> cloud::CloudResult<FieldValue> {
                return reply;
            });
        const BranchResult result
            = QCoro::waitFor(shops->createBranch(QStringLiteral("Tawi"), std::nullopt, {}));
        EXPECT_EQ(result.error, QStringLiteral("error")) << reply.debugText().toStdString();
    }

    // The arguments, in order, the name trimmed and the optional ones left out.
    FieldMap seen;
    cloud.backend->registerFunction(QStringLiteral("createBranch"),
        [&](const cloud::AuthContext&, const FieldMap& data) -> cloud::CloudResult<FieldValue> {
            seen = data;
            return FieldValue(FieldMap{{QStringLiteral("shopId"), QStringLiteral("abc123")}});
        });
    const BranchResult made = QCoro::waitFor(
        shops->createBranch(QStringLiteral("  Tawi  "), std::nullopt, {QStringLiteral("p1")}));
    EXPECT_EQ(made.shopId, QStringLiteral("abc123"));
    EXPECT_FALSE(made.error.has_value());
    // The nullopt argument leaves no key behind, not even a null one, so the server receives just
    // these two.
    EXPECT_EQ(seen.keys(), (QStringList{QStringLiteral("name"), QStringLiteral("productIds")}));
    EXPECT_EQ(seen.value(QStringLiteral("name")).toString(), QStringLiteral("Tawi"));
}

TEST_F(ShopsTest, TheOwnerMakesABranchOnTheServerAndMovesIntoItAndBack)
{
    ASSERT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*device.store, std::nullopt)).has_value());
    BusinessState ledger(*device.service, *device.store);
    ASSERT_TRUE(QCoro::waitFor(ledger.init()).has_value());
    // The box, the owner's record and the current id are filled before device.init(), which reads
    // them to restore the session.
    device.sellersBox()->put("s-main",
        std::make_shared<AppUser>(plainSeller(QStringLiteral("s-main"), QStringLiteral("Juma"),
            QStringLiteral("juma"), QStringLiteral("1234"))));
    device.authBox()->put("adminUser",
        morv::Value(std::make_shared<AppUser>(
            plainOwner(kOwnerUid, QStringLiteral("0754000111"), QStringLiteral("1111")))));
    device.authBox()->put("isRegistered", morv::Value(true));
    device.authBox()->put("currentUserId", morv::Value(kOwnerUid.toStdString()));
    device.init();
    ASSERT_TRUE(device.signInAs(kOwnerUid));
    ASSERT_TRUE(
        cloud.backend
            ->serverSet(QStringLiteral("businesses/") + kOwnerUid,
                FieldMap{{QStringLiteral("businessName"), QStringLiteral("Duka Kuu")}}, cloud::SetOptions{})
            .has_value());
    // The two-step switch checked below is the owner's, so the test stops here if start-up did not
    // restore him.
    ASSERT_TRUE(device.auth->isAdmin());

    const BranchResult made = QCoro::waitFor(
        shops->createBranch(QStringLiteral("Tawi la Mjini"), std::nullopt, {}, std::nullopt));
    // The streamed text is evaluated only when the assertion fails, which is exactly when error
    // holds a value to dereference.
    ASSERT_FALSE(made.error.has_value()) << made.error->toStdString();
    // The id becomes part of document paths and box names below, so it must pass the shop id check
    // first.
    ASSERT_TRUE(made.shopId && isValidShopId(*made.shopId));
    EXPECT_EQ(
        cloud.doc(QStringLiteral("businesses/") + *made.shopId).value(QStringLiteral("ownerUid")).toString(),
        kOwnerUid);

    // Created after start-up and sign-in, so it counts only what the switch emits. The ledger and
    // the accounts are separate objects and each has to be moved.
    QSignalSpy changes(device.auth.get(), &AuthState::changed);
    ASSERT_TRUE(QCoro::waitFor(ledger.switchShop(made.shopId)).has_value());
    ASSERT_TRUE(QCoro::waitFor(device.auth->switchShop(made.shopId)).has_value());
    EXPECT_EQ(changes.count(), 2); // bound, then restored from the cloud
    // The seller stored for the main shop must not follow the owner into the new branch.
    EXPECT_TRUE(device.auth->sellers().isEmpty());
    EXPECT_TRUE(device.store->isBoxOpen(("sellers__" + made.shopId->toStdString())));

    const QList<ShopInfo> listed = QCoro::waitFor(shops->listShops(QStringLiteral("Duka Kuu")));
    ASSERT_EQ(listed.size(), 2);
    EXPECT_EQ(listed[1].id, *made.shopId);
    EXPECT_EQ(listed[1].name, QStringLiteral("Tawi la Mjini"));

    // Back on the main shop the owner's sellers come from its cloud documents.
    const AppUser juma = device.auth->_sellerFromMap(device.auth->_sellerToMap(plainSeller(
        QStringLiteral("s-main"), QStringLiteral("Juma"), QStringLiteral("juma"), QStringLiteral("1234"))));
    ASSERT_TRUE(cloud.backend
                    ->serverSet(QStringLiteral("businesses/%1/sellers/s-main").arg(kOwnerUid),
                        device.auth->_sellerToMap(juma), cloud::SetOptions{})
                    .has_value());
    ASSERT_TRUE(QCoro::waitFor(ledger.switchShop(std::nullopt)).has_value());
    ASSERT_TRUE(QCoro::waitFor(device.auth->switchShop(std::nullopt)).has_value());
    // The seller is in both the main shop's box and its cloud documents under one id, and must
    // come out once, not twice.
    ASSERT_EQ(device.auth->sellers().size(), 1);
    EXPECT_EQ(device.auth->sellers()[0].id, QStringLiteral("s-main"));
}

TEST_F(ShopsTest, ASellerSwitchesShopsFromTheBoxesAloneAndABadIdChangesNothing)
{
    device.sellersBox("sellers__b1")
        ->put("s-b1",
            std::make_shared<AppUser>(plainSeller(QStringLiteral("s-b1"), QStringLiteral("Asha"),
                QStringLiteral("asha"), QStringLiteral("1234"))));
    device.authBox()->put("currentUserId", morv::Value(std::string("s-b1")));
    device.init(QStringLiteral("b1"));
    ASSERT_TRUE(device.auth->currentUser().has_value());
    ASSERT_FALSE(device.auth->isAdmin());
    // With a cloud session open, the single signal below cannot be put down to the device being
    // signed out of the cloud.
    ASSERT_TRUE(device.signInAs(QStringLiteral("seller-uid")));

    QSignalSpy changes(device.auth.get(), &AuthState::changed);
    ASSERT_TRUE(QCoro::waitFor(device.auth->switchShop(std::nullopt)).has_value());
    EXPECT_EQ(changes.count(), 1); // no cloud read for a seller
    EXPECT_TRUE(device.auth->sellers().isEmpty());

    // The refused id must leave the state usable: the next switch to "b1" succeeds and finds its
    // seller in the box again.
    EXPECT_FALSE(QCoro::waitFor(device.auth->switchShop(QStringLiteral("../b1"))).has_value());
    ASSERT_TRUE(QCoro::waitFor(device.auth->switchShop(QStringLiteral("b1"))).has_value());
    ASSERT_EQ(device.auth->sellers().size(), 1);
    EXPECT_EQ(device.auth->sellers()[0].username, QStringLiteral("asha"));
}

} // namespace
} // namespace tendaro::test
