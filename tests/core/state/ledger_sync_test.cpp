// The ledger's cloud listeners and data sync: the sync engine's local side,
// the choice between the change-feed engine and live listeners, the wait for
// the cloud, stops, refusals, pull to refresh, and two tills on one embedded
// backend with the server's change feed.

#include "business_state_access.h"
#include "event_loop.h"
#include "ledger_test_support.h"

#include "cloud/functions/change_feed.h"
#include "core/services/firebase_init.h"
#include "core/services/sync_engine.h"
#include "core/state/business_sync_local.h"
#include "log_capture.h"

#include <QSignalSpy>

#include <filesystem>
#include <functional>

namespace tendaro::test {
namespace {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

// Each sale recorded here carries this same moment, so orders have to be told apart by order
// number or by count, not by date.
const DateTime kDay = *DateTime::local(2025, 3, 7, 10, 0, 0, 0, 0);
const QString kOwnerShop = QString::fromLatin1(Device::kOwner);
// The bookkeeping that falling back to live listeners must clear. Tests use the list twice: to
// fill a profile box as if the engine had run, and to check that the keys are gone.
// `sync_checked_at` is left out on purpose, because it has to survive.
const char* const kEngineKeys[] = {"sync_cursor", "sync_boot", "sync_boot_done", "sync_boot_after"};

// A product as the cloud holds it. The default name matters: the partial delivery test compares
// against "Sukari" for the rows it did not name itself.
FieldMap productDoc(const QString& id, const QString& name = QStringLiteral("Sukari"))
{
    return FieldMap{{QStringLiteral("id"), id}, {QStringLiteral("name"), name},
        {QStringLiteral("unit"), QStringLiteral("SERVICE")}, {QStringLiteral("sellingPrice"), 1000}};
}

cloud::CloudOptions testOptions()
{
    cloud::CloudOptions options;
    options.apiKey = QStringLiteral("test-key");
    options.appId = QStringLiteral("1:1:web:1");
    options.projectId = QStringLiteral("tendaro-app");
    return options;
}

using test::settle;
using test::waitUntil;

// Reads the box named plainly "profile", which belongs to the owner's shop. After a switch the
// ledger's shop has a suffixed box such as "profile__branch1", so this helper would then look in
// the wrong place.
QStringList profileKeys(Device& d)
{
    QStringList out;
    for (const auto& k : d.store->box<morv::Value>("profile")->keys().toVector()) {
        out << QString::fromStdString(k.asString());
    }
    return out;
}

// Gives each test one embedded backend that all of its tills share. The tills are locals of the
// test body and refer to the backend, so they go away before the fixture does. They start out
// without listeners, and a test chooses when a till starts to listen.
class LedgerSyncTest : public ::testing::Test
{
protected:
    // The feed writer is installed before any till exists, so no write of a test can come too
    // early for it.
    LedgerSyncTest()
        : backend(memoryCloud())
    {
        server::ChangeFeedWriter::installEmbedded(*backend);
    }
    // The cloud setup is process-wide. Resetting it here covers a test that left early through a
    // failed ASSERT, so the next test does not inherit its client.
    ~LedgerSyncTest() override { FirebaseInit::resetForTesting(); }

    std::unique_ptr<Device> device()
    {
        auto d = std::make_unique<Device>(*backend);
        d->init();
        return d;
    }
    // Writes on the server side, not through a till, and merges so that other fields of the shop
    // document stay. An ASSERT that fails in here ends this helper, not the calling test.
    void shopSwitch(bool on)
    {
        ASSERT_TRUE(backend
                        ->serverSet(QStringLiteral("businesses/") + kOwnerShop,
                            FieldMap{{QStringLiteral("syncV2"), on}}, cloud::SetOptions::mergeFields())
                        .has_value());
    }
    // Sets no stock: a service can be sold over and over, which lets `sell` record 1000 orders on
    // one product. The product is queued by this call; the caller syncs when the other till has to
    // see it.
    void addService(Device& d, const QString& id, qint64 price = 2000)
    {
        d.ledger->addService(Product{.id = id,
            .name = QStringLiteral("Huduma ") + id,
            .unit = QStringLiteral("SERVICE"),
            .sellingPrice = price});
    }
    // Sells one piece of the first product per order, so the till must already hold a product:
    // `first()` on an empty list is not allowed.
    void sell(Device& d, int count)
    {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(d.ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0,
                {OrderItem{d.ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
                QStringLiteral("Admin")));
        }
        // One sync after the loop delivers the whole run of orders, so other tills can receive
        // them once this returns.
        d.sync();
    }

    // Lets the engines' reads in flight end before the tills go away.
    static void finish() { settle(2000); }

    // Must outlive the tills made by `device()`, which are built on a reference to it.
    std::unique_ptr<cloud::EmbeddedCloud> backend;
};

// ---- the local side ----

TEST_F(LedgerSyncTest, LocalSideKeepsBookkeepingInTheShopsProfileBox)
{
    auto d = device();
    BusinessSyncLocal local(*d->ledger);
    // Covers the kinds of value the bookkeeping needs: numbers, lists and text. Zero is among them
    // because it has to be stored like any other value; it does not count as "no value".
    const struct
    {
        const char* key;
        FieldValue value;
    } cases[] = {
        {"sync_cursor", FieldValue(qint64{1234567890123})},
        {"sync_boot", FieldValue(qint64{0})},
        {"sync_boot_done", FieldValue(FieldList{FieldValue("products"), FieldValue("customers")})},
        {"sync_boot_after", FieldValue(FieldList{FieldValue("2025-03-07T10:00:00.000"), FieldValue("TDR1")})},
        {"sync_mismatch_sales", FieldValue("120/118")},
    };
    for (const auto& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        ASSERT_TRUE(local.setMeta(key, c.value).has_value());
        EXPECT_EQ(local.meta(key).value(), c.value) << c.key;
        EXPECT_TRUE(profileKeys(*d).contains(key));
    }
    // A null value removes the key instead of storing a null, and reading the missing key then
    // succeeds with null. A reader therefore needs no separate check for a key that was never set.
    ASSERT_TRUE(local.setMeta(QStringLiteral("sync_boot"), FieldValue()).has_value());
    EXPECT_FALSE(profileKeys(*d).contains(QStringLiteral("sync_boot")));
    EXPECT_TRUE(local.meta(QStringLiteral("sync_boot")).value().isNull());
    // An unsupported collection gives an error, not an empty set. The two must stay distinct,
    // since an empty set means that the till holds no such records.
    EXPECT_FALSE(local.ids(QStringLiteral("suppliers")).has_value());
}

// Follows one till through the calls the engine makes on it: listing ids, applying an empty and a
// mixed delivery, then removing. Two sales are recorded so that the removal handles more than one
// record.
TEST_F(LedgerSyncTest, LocalSideGivesIdsAppliesPartialDeliveriesAndRemoves)
{
    auto d = device();
    addService(*d, QStringLiteral("keep"));
    ASSERT_TRUE(d->ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0,
        {OrderItem{d->ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
        QStringLiteral("Admin")));
    ASSERT_TRUE(d->ledger->recordOrder(std::nullopt, std::nullopt, kDay, 0,
        {OrderItem{d->ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
        QStringLiteral("Admin")));
    // Empties the write queue first. Later just the offline edit of "keep" is waiting, so that is
    // the one record with a reason to be held back.
    d->sync();
    BusinessSyncLocal local(*d->ledger);
    // The local side names a sale by its order number, so that is what the expected set is built
    // from.
    QSet<QString> orders;
    for (const auto& s : d->ledger->salesHistory()) {
        orders.insert(s->orderNumber);
    }
    EXPECT_EQ(local.ids(QStringLiteral("sales")).value(), orders);

    // An empty delivery must not announce a change, or each quiet pass would make listeners of the
    // signal refresh for nothing.
    QSignalSpy changed(d->ledger.get(), &BusinessState::changed);
    local.apply(QStringLiteral("products"), {});
    EXPECT_EQ(changed.count(), 0);

    // One of three has a queued write: it is held back; nothing is pruned.
    d->client->setReachable(false);
    // The edit is made on a copy while the cloud is out of reach, so its write stays queued. When
    // the cloud's version named "Cloud" arrives, the till must still show "Mpya", its own
    // undelivered name.
    Product edited = *d->ledger->products().first();
    edited.name = QStringLiteral("Mpya");
    d->ledger->updateProduct(edited, false);
    changed.clear();
    local.apply(QStringLiteral("products"),
        {productDoc(QStringLiteral("a")), productDoc(QStringLiteral("b")),
            productDoc(QStringLiteral("keep"), "Cloud")});
    QStringList names;
    for (const auto& p : d->ledger->products()) {
        names << p->id + QLatin1Char('=') + p->name;
    }
    // The order of the products is not part of what is checked, so the names are sorted before
    // comparing.
    names.sort();
    EXPECT_EQ(names,
        (QStringList{QStringLiteral("a=Sukari"), QStringLiteral("b=Sukari"), QStringLiteral("keep=Mpya")}));

    changed.clear();
    // Two sales leave both the list in memory and the box on disk, yet `changed` fires once for
    // the whole removal, not once per sale.
    local.remove(QStringLiteral("sales"), orders);
    EXPECT_TRUE(d->ledger->salesHistory().isEmpty());
    EXPECT_EQ(d->store->box<SaleEntry>("sales")->length(), 0u);
    EXPECT_EQ(changed.count(), 1);
    // Lets the queued edit of "keep" go out before the till is destroyed.
    d->client->setReachable(true);
    d->sync();
}

// Guards against an engine pass that is still running when the user switches shop. Its late writes
// must reach neither the shop it was started for nor the one now open.
TEST_F(LedgerSyncTest, ALocalSideOfAnEarlierShopWritesNothingAfterASwitch)
{
    auto d = device();
    BusinessSyncLocal local(*d->ledger);
    EXPECT_TRUE(local._current());
    ASSERT_TRUE(QCoro::waitFor(d->ledger->switchShop(QStringLiteral("branch1"))).has_value());
    EXPECT_FALSE(local._current());
    // The call reports success although nothing is stored, so a pass of the earlier shop sees no
    // storage error. The two boxes checked below are the earlier shop's and the new one's.
    ASSERT_TRUE(local.setMeta(QStringLiteral("sync_cursor"), FieldValue(qint64{5})).has_value());
    local.apply(QStringLiteral("products"), {productDoc(QStringLiteral("x"))});
    EXPECT_FALSE(d->store->box<morv::Value>("profile")->containsKey("sync_cursor"));
    EXPECT_FALSE(d->store->box<morv::Value>("profile__branch1")->containsKey("sync_cursor"));
    EXPECT_TRUE(d->ledger->products().isEmpty());
    // Reads still answer from the boxes it was built with.
    EXPECT_TRUE(local.ids(QStringLiteral("products")).has_value());
}

// ---- starting and stopping ----

TEST_F(LedgerSyncTest, WithoutTheSwitchLiveListenersRunAndTheEngineBookkeepingIsDropped)
{
    LogCapture log;
    auto d = device();
    auto profile = d->store->box<morv::Value>("profile");
    // Makes the till look as if the engine had run before, so there is something for the live
    // listeners to drop.
    for (const char* key : kEngineKeys) {
        profile->put(key, morv::Value(std::int64_t{1}));
    }
    profile->put("sync_checked_at", morv::Value(std::int64_t{7}));
    // Creates the shop document without the switch. The read then succeeds and finds the field
    // missing, which counts as off; a read that fails is another case and stores nothing.
    ASSERT_TRUE(backend
                    ->serverSet(QStringLiteral("businesses/") + kOwnerShop,
                        FieldMap{{QStringLiteral("businessName"), QStringLiteral("Duka")}},
                        cloud::SetOptions::mergeFields())
                    .has_value());
    // Started twice on purpose: the second call must not open a second set of listeners, and the
    // start message counted below must appear once.
    d->ledger->startCloudListeners();
    d->ledger->startCloudListeners();
    settle();
    EXPECT_TRUE(d->ledger->isListening());
    EXPECT_EQ(d->ledger->syncEngine(), nullptr);
    EXPECT_EQ(log.lines().count(QStringLiteral("v11: Realtime cloud listeners started")), 1);
    for (const char* key : kEngineKeys) {
        EXPECT_FALSE(profile->containsKey(key)) << key;
    }
    EXPECT_TRUE(profile->containsKey("sync_checked_at"));
    // The shop document has no switch: false is stored.
    EXPECT_EQ(profile->get("syncV2"), morv::Value(false));

    // A change made in the cloud arrives through the live listener.
    d->serverMerge(QStringLiteral("products"), QStringLiteral("p1"), productDoc(QStringLiteral("p1")));
    EXPECT_TRUE(waitUntil([&] { return d->ledger->products().size() == 1; }));
}

TEST_F(LedgerSyncTest, TheShopDocumentsSwitchIsStoredAndStartsTheEngine)
{
    shopSwitch(true);
    auto d = device();
    // Put in the cloud before the till starts, so the first download has a product to bring.
    d->serverMerge(QStringLiteral("products"), QStringLiteral("p1"), productDoc(QStringLiteral("p1")));
    // The first download can begin and end within a single wait, so looking at `bootstrapping()`
    // afterwards would miss it. Noting its value at each `changed` signal also proves that the
    // signal fires while it is true.
    std::vector<bool> busy;
    QObject::connect(
        d->ledger.get(), &BusinessState::changed, [&] { busy.push_back(d->ledger->bootstrapping()); });
    d->ledger->startCloudListeners();
    // These tests take the appearance of `sync_cursor` as the sign that the first download is
    // complete: from then on the products are in place and the loading line is off.
    EXPECT_TRUE(waitUntil([&] { return d->store->box<morv::Value>("profile")->containsKey("sync_cursor"); }));
    EXPECT_EQ(d->store->box<morv::Value>("profile")->get("syncV2"), morv::Value(true));
    ASSERT_NE(d->ledger->syncEngine(), nullptr);
    EXPECT_EQ(d->ledger->products().size(), 1);
    EXPECT_FALSE(d->ledger->bootstrapping());
    // The loading line showed while the first download ran.
    EXPECT_NE(std::find(busy.begin(), busy.end(), true), busy.end());

    // Stopping takes the engine away as well, so a pointer taken from `syncEngine()` must not be
    // kept across a stop.
    d->ledger->stopCloudListeners();
    EXPECT_FALSE(d->ledger->isListening());
    EXPECT_EQ(d->ledger->syncEngine(), nullptr);
    EXPECT_FALSE(d->ledger->bootstrapping());
    finish();
}

TEST_F(LedgerSyncTest, AStopDuringTheBootstrapEndsTheLoadingLineAndAStopDuringTheFlagReadStartsNothing)
{
    shopSwitch(true);
    auto d = device();
    d->ledger->startCloudListeners();
    // The shop document read is on its way: stop before it returns.
    d->ledger->stopCloudListeners();
    // Gives the stopped read time to answer. Its answer must be ignored: the switch is not stored
    // and no engine appears, although the shop document says on.
    settle();
    EXPECT_FALSE(d->store->box<morv::Value>("profile")->containsKey("syncV2"));
    EXPECT_EQ(d->ledger->syncEngine(), nullptr);

    // With the switch already in the profile box, a start can choose the engine from there without
    // waiting for the shop document.
    d->store->box<morv::Value>("profile")->put("syncV2", morv::Value(true));
    d->ledger->startCloudListeners();
    ASSERT_TRUE(waitUntil([&] { return d->ledger->bootstrapping(); }));
    d->ledger->stopCloudListeners();
    EXPECT_FALSE(d->ledger->bootstrapping());
    // Reads of the stopped bootstrap may still answer now. The second check shows that a late
    // answer does not bring the loading line back.
    settle();
    EXPECT_FALSE(d->ledger->bootstrapping());
}

TEST_F(LedgerSyncTest, ARefusedEngineFallsBackToLiveListenersUntilTheListenersStop)
{
    LogCapture log;
    auto d = device();
    // A shop this user is no member of: every read is refused.
    ASSERT_TRUE(QCoro::waitFor(d->ledger->switchShop(QStringLiteral("stranger"))).has_value());
    auto profile = d->store->box<morv::Value>("profile__stranger");
    // The switch has to be set by hand, because this user cannot read the shop document that would
    // supply it.
    profile->put("syncV2", morv::Value(true));
    for (const char* key : kEngineKeys) {
        profile->put(key, morv::Value(std::int64_t{1}));
    }
    // Without a cursor the till is one whose first download is not complete, so the engine has to
    // read the collections and is refused. The other three keys stay, to show that the fallback
    // drops them.
    profile->deleteKey("sync_cursor");
    d->ledger->startCloudListeners();
    // The live products listener is refused too, and its own error line is the proof that the
    // fallback opened it. The engine's refusal is the separate line checked next.
    EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("products stream error: ")); }));
    EXPECT_TRUE(log.contains(QStringLiteral("sync: [permission-denied]")));
    EXPECT_EQ(d->ledger->syncEngine(), nullptr);
    for (const char* key : kEngineKeys) {
        EXPECT_FALSE(profile->containsKey(key)) << key;
    }
    // A flip of the switch keeps the live listeners.
    BusinessStateAccess(*d->ledger).mergeCloudProfile(FieldMap{{QStringLiteral("syncV2"), false}});
    // The box already holds true, so false is merged first to make this a real change. Even then
    // the refused engine is not tried again while these listeners run, which avoids going back and
    // forth between the two ways.
    BusinessStateAccess(*d->ledger).mergeCloudProfile(FieldMap{{QStringLiteral("syncV2"), true}});
    settle();
    EXPECT_EQ(d->ledger->syncEngine(), nullptr);
}

TEST_F(LedgerSyncTest, StartingBeforeSignInWaitsAndStartsOnceSignedIn)
{
    LogCapture log;
    auto d = device();
    // A till from `device()` has a session. Ending it while the setup below still becomes ready
    // leaves sign-in as the one thing to wait for.
    ASSERT_TRUE(QCoro::waitFor(d->client->signOut()).has_value());
    FirebaseInit::resetForTesting();
    FirebaseInit::configure(d->client.get(), testOptions());
    ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));

    // Two starts during the wait must share one pending start, so the waiting message is counted
    // and has to appear once.
    d->ledger->startCloudListeners();
    d->ledger->startCloudListeners();
    EXPECT_TRUE(d->ledger->isWaitingForCloud());
    EXPECT_FALSE(d->ledger->isListening());
    EXPECT_EQ(
        log.lines().count(QStringLiteral("v27: cloud bado haiko tayari — listeners zitaanza zenyewe")), 1);
    settle();

    ASSERT_TRUE(QCoro::waitFor(d->client->signInWithCustomToken(backend->mintCustomToken(kOwnerShop, {})))
                    .has_value());
    // Nobody calls start again after the sign-in; the pending start has to carry on by itself and
    // then clear its waiting state.
    EXPECT_TRUE(waitUntil([&] { return d->ledger->isListening(); }));
    EXPECT_FALSE(d->ledger->isWaitingForCloud());
    d->ledger->stopCloudListeners();
    // The setup was given a plain pointer to this till's client, so it is reset while the till
    // still exists.
    FirebaseInit::resetForTesting();
}

TEST_F(LedgerSyncTest, AStopDuringTheWaitKeepsEverythingStoppedAfterSignIn)
{
    auto d = device();
    ASSERT_TRUE(QCoro::waitFor(d->client->signOut()).has_value());
    FirebaseInit::resetForTesting();
    FirebaseInit::configure(d->client.get(), testOptions());
    ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
    d->ledger->startCloudListeners();
    settle();
    // The stop has to withdraw the pending start as well. Otherwise the sign-in that follows would
    // open listeners that the caller had already ended.
    d->ledger->stopCloudListeners();
    ASSERT_TRUE(QCoro::waitFor(d->client->signInWithCustomToken(backend->mintCustomToken(kOwnerShop, {})))
                    .has_value());
    settle();
    EXPECT_FALSE(d->ledger->isListening());
    EXPECT_FALSE(d->ledger->isWaitingForCloud());
    FirebaseInit::resetForTesting();
}

TEST_F(LedgerSyncTest, AFailedSwitchReadStartsLiveListenersUntilTheShopDocumentBringsTheSwitch)
{
    LogCapture log;
    shopSwitch(true);
    auto d = device();
    // The switch is on in the cloud but cannot be read. The till must not wait without any data
    // sync, so it takes live listeners for now.
    d->client->setReachable(false);
    d->ledger->startCloudListeners();
    EXPECT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("syncV2 flag: ")); }));
    settle();
    EXPECT_EQ(d->ledger->syncEngine(), nullptr);
    // A failed read says nothing about the switch, so it is not stored as off. A shop document
    // that was read and lacks the field does store false.
    EXPECT_FALSE(d->store->box<morv::Value>("profile")->containsKey("syncV2"));

    // Back online, the shop document's listener stores the switch and data
    // sync moves to the engine.
    d->client->setReachable(true);
    EXPECT_TRUE(waitUntil([&] { return d->ledger->syncEngine() != nullptr; }));
    EXPECT_EQ(d->store->box<morv::Value>("profile")->get("syncV2"), morv::Value(true));
    // Moving to the engine is not enough: its first download must also run to the end, which the
    // cursor shows.
    EXPECT_TRUE(waitUntil([&] { return d->store->box<morv::Value>("profile")->containsKey("sync_cursor"); }));
    finish();
}

// ---- pull to refresh ----

TEST_F(LedgerSyncTest, SyncNowAnswersWhetherAnythingCouldBeSynced)
{
    auto d = device();
    // Live listeners: one read of the shop document.
    d->ledger->startCloudListeners();
    settle();
    EXPECT_TRUE(QCoro::waitFor(d->ledger->syncNow()));

    // Writes that cannot be delivered remain queued.
    d->client->setReachable(false);
    addService(*d, QStringLiteral("s1"));
    settle();
    // Undelivered writes are enough for a false answer, even though the till is listening and has
    // a session. Once the cloud is back, the same call answers true and the product is in the
    // cloud.
    EXPECT_FALSE(QCoro::waitFor(d->ledger->syncNow()));
    d->client->setReachable(true);
    settle();
    EXPECT_TRUE(QCoro::waitFor(d->ledger->syncNow()));
    EXPECT_TRUE(d->docExists(QStringLiteral("products"), QStringLiteral("s1")));

    // No cloud session.
    d->ledger->stopCloudListeners();
    // Listeners are stopped before the session ends, so the false answer below comes from the
    // missing session alone.
    ASSERT_TRUE(QCoro::waitFor(d->client->signOut()).has_value());
    EXPECT_FALSE(QCoro::waitFor(d->ledger->syncNow()));
}

TEST_F(LedgerSyncTest, SyncNowRunsOneEnginePassAndAnswersFalseWhenItFails)
{
    shopSwitch(true);
    auto a = device();
    auto b = device();
    // Till A only writes and never listens; B is the one whose engine pass is tested.
    b->ledger->startCloudListeners();
    ASSERT_TRUE(waitUntil([&] { return b->store->box<morv::Value>("profile")->containsKey("sync_cursor"); }));
    addService(*a, QStringLiteral("s1"));
    a->sync();
    EXPECT_TRUE(QCoro::waitFor(b->ledger->syncNow()));
    EXPECT_EQ(b->ledger->products().size(), 1);

    // A pass that fails (the feed cannot be read) answers false.
    LogCapture log;
    b->client->setReachable(false);
    // The failure is turned into a plain false and a log line, so a pull to refresh has no error
    // to handle.
    EXPECT_FALSE(QCoro::waitFor(b->ledger->syncNow()));
    EXPECT_TRUE(log.contains(QStringLiteral("syncNow: [unavailable]")));
    b->client->setReachable(true);
    finish();
}

// ---- quiet starts ----

// A second start of a till whose records the cloud already matches writes no
// frame: a delivery equal to what is stored is not put again.
TEST_F(LedgerSyncTest, ASecondStartOfAQuietTillAppendsNoFrames)
{
    qsizetype sold = 0; // in the one backend of both rounds
    // Both rounds use the same backend, so the second round's new tills meet the earlier sales: B
    // waits for 2 sales in the first round and for 4 in the second.
    for (const bool engine : {true, false}) {
        SCOPED_TRACE(engine ? "sync engine" : "live listeners");
        shopSwitch(engine);
        auto a = device();
        auto b = device();
        addService(*a, QStringLiteral("s1"));
        sell(*a, 2);
        sold += 2;
        // Brings B to rest before its files are measured. The sales have to be there, the engine
        // gets one full pass, and the long settle lets late deliveries and their writes end.
        // Measuring earlier could count a frame that belongs to the first start.
        const auto started = [&] {
            b->ledger->startCloudListeners();
            ASSERT_TRUE(waitUntil([&] { return b->ledger->salesHistory().size() == sold; }));
            if (engine) {
                ASSERT_TRUE(waitUntil([&] { return b->ledger->syncEngine() != nullptr; }));
                EXPECT_TRUE(QCoro::waitFor(b->ledger->syncNow()));
            }
            settle(2000);
        };
        started();
        // The boxes append a frame for each put, even when the value is unchanged, so a longer
        // file gives away a needless write that comparing records would miss.
        const auto sizes = [&] {
            std::vector<std::uintmax_t> out;
            for (const char* name : {"sales", "products", "profile"}) {
                out.push_back(std::filesystem::file_size(b->folder.path() / (std::string(name) + ".morv")));
            }
            return out;
        };
        const auto first = sizes();

        // The till starts again over the same folder: same records, same files.
        b->ledger.reset();
        b->service.reset();
        b->openStore();
        FirestoreService::Dependencies deps;
        deps.cloud = b->client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*b->store);
        b->service = std::make_unique<FirestoreService>(std::move(deps));
        b->ledger = std::make_unique<BusinessState>(*b->service, *b->store);
        b->init();
        // This time the wait for sales can be met at once from the records on disk. It is the pass
        // and the settle after it that give the cloud time to deliver everything again.
        started();
        EXPECT_EQ(sizes(), first) << "sales, products, profile";
        finish();
    }
}

// ---- two tills ----

TEST_F(LedgerSyncTest, SalesMadeOnOneTillReachTheOtherThroughTheChangeFeedAlsoAfterAnOfflineSpell)
{
    shopSwitch(true);
    auto a = device();
    auto b = device();
    addService(*a, QStringLiteral("s1"));
    // Enough sales that B's first download has a long history to fetch, while the product arrives
    // beside it.
    sell(*a, 1000);
    ASSERT_EQ(a->ledger->salesHistory().size(), 1000);

    b->ledger->startCloudListeners();
    ASSERT_TRUE(waitUntil([&] { return b->store->box<morv::Value>("profile")->containsKey("sync_cursor"); }));
    EXPECT_EQ(b->ledger->salesHistory().size(), 1000);
    EXPECT_EQ(b->ledger->products().size(), 1);
    EXPECT_EQ(b->store->box<SaleEntry>("sales")->length(), 1000u);

    // B goes offline while A sells on; it catches up when it returns.
    b->client->setReachable(false);
    sell(*a, 25);
    // The offline spell holds a deletion as well as new sales, so catching up has to remove a
    // record too: B must end with 1000 + 25 = 1025 sales and no product.
    a->ledger->deleteProductById(QStringLiteral("s1"));
    a->sync();
    settle();
    EXPECT_EQ(b->ledger->salesHistory().size(), 1000);
    b->client->setReachable(true);
    EXPECT_TRUE(waitUntil(
        [&] { return b->ledger->salesHistory().size() == 1025 && b->ledger->products().isEmpty(); }));
    // The cursor moved to the newest row of the feed.
    auto feed = backend->serverQuery(cloud::Query(QStringLiteral("businesses/owner-1/sync_changes"))
                                         .orderBy(QStringLiteral("at"), cloud::Direction::Descending)
                                         .limit(1));
    ASSERT_TRUE(feed.has_value() && !feed->isEmpty());
    // The cursor is the `at` time of the newest feed row in microseconds. It is waited for,
    // because the records may show up in the ledger before the cursor is stored.
    EXPECT_TRUE(waitUntil([&] {
        return b->store->box<morv::Value>("profile")->get("sync_cursor")
            == morv::Value(std::int64_t{feed->first().data.value(QStringLiteral("at")).toTimestamp().micros});
    }));
    finish();
}

TEST_F(LedgerSyncTest, WithTheSwitchOffLiveListenersDeliverTheSameSales)
{
    shopSwitch(false);
    auto a = device();
    auto b = device();
    b->ledger->startCloudListeners();
    settle();
    addService(*a, QStringLiteral("s1"));
    sell(*a, 200);
    EXPECT_TRUE(waitUntil([&] { return b->ledger->salesHistory().size() == 200; }));
    EXPECT_EQ(b->ledger->syncEngine(), nullptr);
    // A product and 200 sales were written and yet the feed is empty: the server adds no rows for
    // a shop whose switch is off, so these sales can only have come through the live listeners.
    auto feed = backend->serverQuery(cloud::Query(QStringLiteral("businesses/owner-1/sync_changes")));
    ASSERT_TRUE(feed.has_value());
    EXPECT_TRUE(feed->isEmpty());
}

TEST_F(LedgerSyncTest, TurningTheSwitchOnWhileListeningMovesToTheEngine)
{
    shopSwitch(false);
    auto a = device();
    auto b = device();
    b->ledger->startCloudListeners();
    settle();
    ASSERT_EQ(b->ledger->syncEngine(), nullptr);
    // The change is made on the server while B listens. It reaches B through the shop document,
    // with no new start from the caller.
    shopSwitch(true);
    EXPECT_TRUE(waitUntil([&] { return b->ledger->syncEngine() != nullptr; }));
    addService(*a, QStringLiteral("s1"));
    // Sold after the move, so these sales show that the new engine delivers and not merely that it
    // exists.
    sell(*a, 3);
    EXPECT_TRUE(waitUntil([&] { return b->ledger->salesHistory().size() == 3; }));
    finish();
}

// A product's barcode is what its printed tags scan as: adding a delivery
// must not give it another one, on this till or on the next.
TEST_F(LedgerSyncTest, AddingStockKeepsTheProductsBarcodeEverywhere)
{
    for (const bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "sync engine" : "live listeners");
        shopSwitch(engine);
        auto a = device();
        auto b = device();
        a->ledger->startCloudListeners();
        b->ledger->startCloudListeners();
        settle();
        // The backend is shared by both rounds, so each needs its own id; otherwise the second
        // would find the first round's product, with its stock already raised.
        const QString id = engine ? QStringLiteral("g2") : QStringLiteral("g1");
        Product goods{.id = id,
            .name = QStringLiteral("Sukari 1kg"),
            .unit = QStringLiteral("PCS"),
            .buyingPrice = 2800,
            .sellingPrice = 3500,
            .stock = 50};
        goods.barcodeId = QStringLiteral("TDR2050802524");
        a->ledger->addProduct(goods);
        a->sync();
        settle();
        // Looks the product up anew on each call, since a delivery may put another object in the
        // list. Gives null when the till does not hold it, which the wait below relies on.
        const auto held = [](Device& d, const QString& pid) -> std::shared_ptr<Product> {
            for (const auto& p : d.ledger->products()) {
                if (p->id == pid) {
                    return p;
                }
            }
            return nullptr;
        };
        ASSERT_NE(held(*a, id), nullptr);
        // The batch has a barcode of its own, which must stay with the batch and not replace the
        // product's.
        StockBatch batch{.batchNumber = 2,
            .quantity = 24,
            .buyingPrice = 2800,
            .sellingPrice = 3500,
            .date = DateTime::now(),
            .remainingStock = 24,
            .batchBarcodeId = StockBatch::generateBatchBarcodeId(2)};
        ASSERT_TRUE(a->ledger->addStockBatch(*held(*a, id), batch));
        a->sync();
        if (engine) {
            EXPECT_TRUE(QCoro::waitFor(a->ledger->syncNow()));
            EXPECT_TRUE(QCoro::waitFor(b->ledger->syncNow()));
        }
        // Waiting for 50 + 24 = 74 makes sure B has taken in the delivery with the batch. With the
        // product alone, the barcode checks could pass on the version from before it.
        ASSERT_TRUE(waitUntil([&] { return held(*b, id) && held(*b, id)->stock == 74; }));
        EXPECT_EQ(held(*a, id)->barcodeId, "TDR2050802524");
        EXPECT_EQ(held(*b, id)->barcodeId, "TDR2050802524");
        // A has received its own write back by now; the 24 pieces must not be counted a second
        // time.
        EXPECT_EQ(held(*a, id)->stock, 74);
    }
    finish();
}

// A customer's e-mail and address live only on the till that holds them.
// Neither its own cloud echo, nor its own later edit, nor another till's name
// change, nor a restart takes them away, whichever way changes arrive.
TEST_F(LedgerSyncTest, ACustomersEMailAndAddressStayOnTheTillWhateverArrives)
{
    for (const bool engine : {false, true}) {
        SCOPED_TRACE(engine ? "sync engine" : "live listeners");
        shopSwitch(engine);
        auto a = device();
        auto b = device();
        // With the engine, the switch must be read from the shop document first, so the engine
        // appears some time after the start.
        const auto listen = [&](Device& d) {
            d.ledger->startCloudListeners();
            if (engine) {
                ASSERT_TRUE(waitUntil([&] { return d.ledger->syncEngine() != nullptr; }));
            }
            settle();
        };
        listen(*a);
        listen(*b);
        const QString id = engine ? QStringLiteral("c2") : QStringLiteral("c1");
        const auto held = [&id](Device& d) -> std::shared_ptr<const Customer> {
            for (const auto& c : d.ledger->customers()) {
                if (c->id == id) {
                    return c;
                }
            }
            return nullptr;
        };
        // Both tills take in what the cloud has now; the one that wrote it
        // gets its own echo back.
        const auto deliver = [&](Device& writer, const std::function<bool()>& arrived) {
            // The writer delivers first and both tills then run a pass, so the writer meets its
            // own echo too. The settle after the wait leaves room for a late echo that could still
            // wipe a field.
            writer.sync();
            if (engine) {
                EXPECT_TRUE(QCoro::waitFor(a->ledger->syncNow()));
                EXPECT_TRUE(QCoro::waitFor(b->ledger->syncNow()));
            }
            ASSERT_TRUE(waitUntil(arrived));
            settle();
        };
        // Compares the record in memory with the one in the box as well. A field lost on disk
        // alone would otherwise show up only after the next restart.
        const auto expectHeld = [&](const QString& name, const QString& address) {
            const auto c = held(*a);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->name, name);
            EXPECT_EQ(c->email, std::optional<QString>(QStringLiteral("asha@mfano.co.tz")));
            EXPECT_EQ(c->address, std::optional<QString>(address));
            EXPECT_EQ(*a->store->box<Customer>("customers")->get(id.toStdString()), *c);
        };

        a->ledger->addCustomer(Customer{.id = id,
            .name = QStringLiteral("Asha"),
            .phone = QStringLiteral("0712345678"),
            .email = QStringLiteral("asha@mfano.co.tz"),
            .address = QStringLiteral("Kariakoo")});
        deliver(*a, [&] { return held(*b) != nullptr; });
        expectHeld(QStringLiteral("Asha"), QStringLiteral("Kariakoo"));
        // The e-mail is never sent, so an arriving customer document always lacks it. The till
        // must read a missing field as "not told", not as "emptied", or each echo would erase it.
        EXPECT_FALSE(a->doc(QStringLiteral("customers"), id).contains(QStringLiteral("email")));
        EXPECT_EQ(held(*b)->email, std::nullopt);

        // Changes a field that the cloud does not hold. The echo of this edit therefore cannot
        // bring the new address back if the till lets it go.
        Customer moved = *held(*a);
        moved.address = QStringLiteral("Mbezi Beach");
        a->ledger->updateCustomer(moved);
        // The other till's later change comes after this till's own echo.
        a->sync();
        // Made from B's copy, which has neither e-mail nor address. When the new name reaches A,
        // it has to be merged into A's record and not take its place.
        Customer renamed = *held(*b);
        renamed.name = QStringLiteral("Asha Juma");
        b->ledger->updateCustomer(renamed);
        deliver(*b, [&] { return held(*a)->name == QStringLiteral("Asha Juma"); });
        expectHeld(QStringLiteral("Asha Juma"), QStringLiteral("Mbezi Beach"));

        // Checked once before listening, to see what the disk alone gives back, and once after,
        // when the cloud has delivered the customer to the restarted till again.
        a->restart();
        expectHeld(QStringLiteral("Asha Juma"), QStringLiteral("Mbezi Beach"));
        listen(*a);
        if (engine) {
            EXPECT_TRUE(QCoro::waitFor(a->ledger->syncNow()));
        }
        expectHeld(QStringLiteral("Asha Juma"), QStringLiteral("Mbezi Beach"));
        finish();
    }
}

} // namespace
} // namespace tendaro::test
