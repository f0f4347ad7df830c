// The cloud data service against the embedded backend and a real record store
// in a temporary folder: the gate, the write path with its persisted queue,
// folding, restarts, flushes, lost replies, refusals, streams and reads.

#include "core/services/firestore_service.h"
#include "core/services/pending_json.h"
#include "core/services/shared_promise.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/util/clock.h"
#include "log_capture.h"
#include "models/date_time.h"
#include "store/box.h"
#include "store/morv.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>

namespace tendaro {
namespace {

using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using pending_json::StoredOp;
using test::LogCapture;

const QString kOwner = QStringLiteral("owner1");

template <typename T> QString codeOf(const CloudResult<T>& r)
{
    return r ? QStringLiteral("ok") : r.error().code;
}

// A device whose writes with a write id wait until released, as a write does
// on a connection that hangs; everything else is the embedded client's.
class HangingCloud : public cloud::CloudApi
{
public:
    explicit HangingCloud(cloud::EmbeddedClient& inner)
        : inner_(inner)
    { }
    void release() { gate_.resolve(true); }

    bool hasApp() const override { return inner_.hasApp(); }
    QCoro::Task<CloudResult<void>> initializeApp(cloud::CloudOptions o) override
    {
        return inner_.initializeApp(o);
    }
    CloudResult<void> applyDatabaseSettings(cloud::DatabaseSettings s) override
    {
        return inner_.applyDatabaseSettings(s);
    }
    QCoro::Task<CloudResult<cloud::DocumentSnapshot>> getDocument(QString p, cloud::Source s) override
    {
        return inner_.getDocument(p, s);
    }
    QCoro::Task<CloudResult<void>> setDocument(QString p, FieldMap d, cloud::SetOptions o) override
    {
        return inner_.setDocument(p, d, o);
    }
    QCoro::Task<CloudResult<void>> deleteDocument(QString p) override { return inner_.deleteDocument(p); }
    QCoro::Task<CloudResult<void>> setDocumentOnce(
        QString p, FieldMap d, cloud::SetOptions o, QString w) override
    {
        const SharedPromise<bool> gate = gate_;
        co_await gate;
        co_return co_await inner_.setDocumentOnce(p, d, o, w);
    }
    QCoro::Task<CloudResult<void>> deleteDocumentOnce(QString p, QString w) override
    {
        return inner_.deleteDocumentOnce(p, w);
    }
    QCoro::Task<CloudResult<cloud::QuerySnapshot>> getQuery(cloud::Query q, cloud::Source s) override
    {
        return inner_.getQuery(q, s);
    }
    QCoro::Task<CloudResult<qint64>> count(cloud::Query q) override { return inner_.count(q); }
    QCoro::Task<CloudResult<void>> waitForPendingWrites() override { return inner_.waitForPendingWrites(); }
    cloud::Subscription listenDocument(QString p, DocumentListener l) override
    {
        return inner_.listenDocument(p, l);
    }
    cloud::Subscription listenQuery(cloud::Query q, QueryListener l) override
    {
        return inner_.listenQuery(q, l);
    }
    QCoro::Task<CloudResult<cloud::CloudUser>> signInWithCustomToken(QString t) override
    {
        return inner_.signInWithCustomToken(t);
    }
    std::optional<cloud::CloudUser> currentUser() const override { return inner_.currentUser(); }
    QCoro::Task<CloudResult<FieldMap>> idTokenClaims() override { return inner_.idTokenClaims(); }
    cloud::Subscription onAuthStateChanged(AuthListener l) override { return inner_.onAuthStateChanged(l); }
    QCoro::Task<CloudResult<void>> signOut() override { return inner_.signOut(); }
    QCoro::Task<CloudResult<FieldValue>> callFunction(
        QString n, FieldMap d, std::chrono::milliseconds t) override
    {
        return inner_.callFunction(n, d, t);
    }
    QCoro::Task<CloudResult<void>> deleteStorageObject(QString u) override
    {
        return inner_.deleteStorageObject(u);
    }

private:
    cloud::EmbeddedClient& inner_;
    SharedPromise<bool> gate_;
};

class FirestoreServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        ASSERT_TRUE(opened.has_value());
        cloud_ = std::move(*opened);
        device_ = cloud_->attachClient();
        openStore();
        service_ = makeService(device_.get());
    }

    void TearDown() override
    {
        service_.reset();
        store_.reset();
    }

    void openStore()
    {
        store_ = std::make_unique<morv::MorvImpl>();
        morv::MorvOptions options;
        options.durable = false; // the process is never really killed here
        store_->init(dir_.path().toStdString(), options);
        store_->openBox<std::string>(FirestoreService::kPendingBoxName);
    }

    std::unique_ptr<FirestoreService> makeService(cloud::CloudApi* client)
    {
        FirestoreService::Dependencies deps;
        deps.cloud = client;
        deps.cloudReady = [this]() { return ready_; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store_);
        deps.clock = &clock_;
        return std::make_unique<FirestoreService>(std::move(deps));
    }

    bool signIn(cloud::EmbeddedClient& client, const QString& uid = kOwner)
    {
        const bool ok
            = QCoro::waitFor(client.signInWithCustomToken(cloud_->mintCustomToken(uid, {}))).has_value();
        settle();
        return ok;
    }

    // Lets every call and delivery posted so far run.
    void settle()
    {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
    }

    void goOnline()
    {
        ready_ = true;
        ASSERT_TRUE(signIn(*device_));
    }

    std::map<QString, StoredOp> boxEntries()
    {
        std::map<QString, StoredOp> out;
        auto box = store_->box<std::string>(FirestoreService::kPendingBoxName);
        for (const morv::Key& k : box->keys().toVector()) {
            auto decoded = pending_json::decode(*box->get(k));
            EXPECT_TRUE(decoded.has_value()) << k.toString();
            if (decoded) {
                out.emplace(QString::fromStdString(k.toString()), *decoded);
            }
        }
        return out;
    }

    QStringList boxKeys()
    {
        QStringList out;
        for (const morv::Key& k :
            store_->box<std::string>(FirestoreService::kPendingBoxName)->keys().toVector()) {
            out << QString::fromStdString(k.toString());
        }
        return out;
    }

    FieldMap serverDoc(const QString& path)
    {
        const auto snap = cloud_->serverGet(path);
        return snap ? snap->data : FieldMap{};
    }

    QTemporaryDir dir_;
    ManualClock clock_;
    bool ready_ = false;
    std::unique_ptr<cloud::EmbeddedCloud> cloud_;
    std::unique_ptr<cloud::EmbeddedClient> device_;
    std::unique_ptr<morv::MorvImpl> store_;
    std::unique_ptr<FirestoreService> service_;
};

// ---- gate and queue keys ---------------------------------------------------------------------

TEST_F(FirestoreServiceTest, AClosedGateQueuesUnderTheKeyFormsAndReportsSuccess)
{
    struct Case
    {
        const char* name;
        bool ready;
        bool signedIn;
        QString profileId; // the queue id of the shop document
    };
    const Case cases[] = {
        {"cloud not ready", false, true, kOwner},
        {"nobody signed in", true, false, QStringLiteral("_")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_->discardPending();
        ready_ = c.ready;
        if (c.signedIn) {
            ASSERT_TRUE(signIn(*device_));
        } else {
            (void)QCoro::waitFor(device_->signOut());
            settle();
        }
        service_->setActiveShop(std::nullopt);
        EXPECT_FALSE(service_->canStream());
        EXPECT_FALSE(service_->streamNotes().has_value());
        EXPECT_FALSE(service_->refForShop(QStringLiteral("branch1")).has_value());

        EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"name", "Soda"}}))), "ok");
        EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProfile({{"businessName", "Duka"}}))), "ok");
        EXPECT_EQ(codeOf(QCoro::waitFor(service_->deleteCustomer("c9"))), "ok");
        service_->setActiveShop(QStringLiteral("branch1"));
        EXPECT_EQ(
            codeOf(QCoro::waitFor(service_->saveSale({{"orderNumber", 1234567}, {"amount", 500}}))), "ok");
        EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveMainProfile({{"ownerName", "Asha"}}))), "ok");

        const QStringList expected{QStringLiteral("_profile/") + c.profileId, "branch1::sales/1234567",
            "customers/c9", "products/p1"};
        EXPECT_EQ(boxKeys(), expected);
        EXPECT_EQ(service_->pendingCount(), 4);

        const std::map<QString, StoredOp> stored = boxEntries();
        const StoredOp& sale = stored.at("branch1::sales/1234567");
        EXPECT_EQ(sale.op.collection, "sales");
        EXPECT_EQ(sale.op.id, "1234567");
        EXPECT_EQ(sale.op.shopId, "branch1");
        EXPECT_EQ(sale.op.data->value("amount"), FieldValue(500));
        EXPECT_EQ(sale.writeId.size(), 32);
        EXPECT_TRUE(stored.at("customers/c9").op.isDelete);

        // Ids follow the active shop.
        EXPECT_EQ(service_->pendingIds("sales"), QSet<QString>{"1234567"});
        EXPECT_TRUE(service_->pendingIds("products").isEmpty());
        service_->setActiveShop(QString());
        EXPECT_FALSE(service_->shopId().has_value());
        EXPECT_TRUE(service_->pendingIds("sales").isEmpty());
        EXPECT_EQ(service_->pendingIds("customers"), QSet<QString>{"c9"});
    }
}

TEST_F(FirestoreServiceTest, TheStoredTextKeepsTheMemberOrderAndNumberKinds)
{
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct(
                  {{"id", "p1"}, {"price", 2.0}, {"stock", FirestoreService::inc(qint64{-2})}}))),
        "ok");
    const std::string text
        = *store_->box<std::string>(FirestoreService::kPendingBoxName)->get(morv::Key("products/p1"));
    const std::string head
        = R"({"c":"products","id":"p1","d":{"id":"p1","price":2.0,"stock":{"__op":"inc","v":-2}},"del":false,"w":")";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    const auto back = pending_json::decode(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->op.data->value("price").isDouble());
}

TEST_F(FirestoreServiceTest, IdsThatAreNotOnePathSegmentFailBeforeAnythingIsQueued)
{
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", 12}}))), "invalid-argument");
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"name", "no id"}}))), "invalid-argument");
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "a/b/c"}}))), "invalid-argument");
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->deleteNote(".."))), "invalid-argument");
    service_->setActiveShop(QStringLiteral("x/y"));
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveNote({{"id", "n1"}}))), "invalid-argument");
    EXPECT_EQ(service_->pendingCount(), 0);
    // A numeric activity id is written as its text.
    service_->setActiveShop(std::nullopt);
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveActivity({{"id", 1700000000123456}}))), "ok");
    EXPECT_EQ(boxKeys(), QStringList{"activity_log/1700000000123456"});
}

// ---- folding ---------------------------------------------------------------------------------------

TEST_F(FirestoreServiceTest, OfflineWritesOfOneDocumentFoldIntoOneEntry)
{
    using F = FirestoreService;
    struct Case
    {
        const char* name;
        std::vector<std::optional<FieldMap>> writes; // nullopt = delete
        std::optional<FieldMap> expected; // nullopt = a delete entry
    };
    const std::vector<Case> cases{
        {"increments add", {FieldMap{{"stock", F::inc(qint64{-2})}}, FieldMap{{"stock", F::inc(qint64{-3})}}},
            FieldMap{{"id", "p1"}, {"stock", F::inc(qint64{-5})}}},
        {"a number and an increment give the number",
            {FieldMap{{"stock", 10}, {"name", "Soda"}}, FieldMap{{"stock", F::inc(qint64{-2})}}},
            FieldMap{{"id", "p1"}, {"stock", 8}, {"name", "Soda"}}},
        {"decimal increments", {FieldMap{{"qty", 1.5}}, FieldMap{{"qty", F::inc(0.25)}}},
            FieldMap{{"id", "p1"}, {"qty", 1.75}}},
        {"unions join, duplicates stay",
            {FieldMap{{"tags", F::unionOf({"a", "b"})}}, FieldMap{{"tags", F::unionOf({"b", "c"})}}},
            FieldMap{{"id", "p1"}, {"tags", F::unionOf({"a", "b", "b", "c"})}}},
        {"a later plain value replaces", {FieldMap{{"stock", F::inc(qint64{-1})}}, FieldMap{{"stock", 4}}},
            FieldMap{{"id", "p1"}, {"stock", 4}}},
        {"a write then a delete leaves the delete", {FieldMap{{"stock", 3}}, std::nullopt}, std::nullopt},
        {"a delete then a write leaves the write", {std::nullopt, FieldMap{{"name", "Maji"}}},
            FieldMap{{"id", "p1"}, {"name", "Maji"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        service_->discardPending();
        for (const auto& w : c.writes) {
            if (w) {
                FieldMap data = *w;
                data.insert("id", "p1");
                ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct(data))), "ok");
            } else {
                ASSERT_EQ(codeOf(QCoro::waitFor(service_->deleteProduct("p1"))), "ok");
            }
        }
        const auto stored = boxEntries();
        ASSERT_EQ(stored.size(), 1u);
        const StoredOp& e = stored.at("products/p1");
        EXPECT_EQ(e.op.isDelete, !c.expected.has_value());
        if (c.expected) {
            EXPECT_EQ(*e.op.data, *c.expected) << FieldValue(*e.op.data).debugText().toStdString();
        }
    }
}

TEST_F(FirestoreServiceTest, ARequeuedDocumentMovesToTheEndAndNothingIsDroppedPastFiveHundred)
{
    for (int i = 0; i < 510; ++i) {
        ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveNote({{"id", QStringLiteral("n%1").arg(i)}}))), "ok");
    }
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveNote({{"id", "n0"}, {"text", "again"}}))), "ok");
    EXPECT_EQ(service_->pendingCount(), 510);
    EXPECT_EQ(service_->pendingIds("notes").size(), 510);

    // The order shows in what the cloud receives first: n1 ... n509, then n0.
    goOnline();
    QStringList order;
    const int observer
        = cloud_->addWriteObserver([&](const cloud::WriteEvent& e) { order << e.path.section('/', -1); });
    LogCapture log;
    QCoro::waitFor(service_->flushPending());
    cloud_->removeWriteObserver(observer);
    ASSERT_EQ(order.size(), 510);
    EXPECT_EQ(order.first(), "n1");
    EXPECT_EQ(order.last(), "n0");
    EXPECT_EQ(log.count("pending_ops: 510 writes queued"), 1);
    EXPECT_EQ(service_->pendingCount(), 0);
}

// ---- restart ---------------------------------------------------------------------------------------

TEST_F(FirestoreServiceTest, AQueueSurvivesARestartAndSkipsDamagedEntries)
{
    ASSERT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p2"}, {"stock", FirestoreService::inc(qint64{-2})}}))),
        "ok");
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"name", "Chai"}}))), "ok");
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->deleteExpense("e1"))), "ok");
    auto box = store_->box<std::string>(FirestoreService::kPendingBoxName);
    box->put("notes/n1", "{not json");
    box->put("notes/n2", R"({"c":"notes","id":5,"d":null,"del":true})");
    box->put("notes/n3", R"({"c":"notes","id":"other","d":null,"del":true})");
    box.reset();

    service_.reset();
    store_.reset();
    openStore();
    LogCapture log;
    service_ = makeService(device_.get());
    EXPECT_EQ(service_->pendingCount(), 3);
    EXPECT_EQ(service_->pendingIds("products"), (QSet<QString>{"p1", "p2"}));
    EXPECT_EQ(service_->pendingIds("expenses"), QSet<QString>{"e1"});
    EXPECT_EQ(log.count("pending_ops: rekodi mbovu notes/n1 imerukwa ("), 1);
    EXPECT_EQ(log.count("pending_ops: rekodi mbovu notes/n2 imerukwa ("), 1);
    EXPECT_EQ(log.count("pending_ops: rekodi mbovu notes/n3 imerukwa ("), 1);
    EXPECT_EQ(boxKeys().size(), 6) << "damaged entries stay in the box";

    // Folding goes on after the restart, and the loaded entries are sent.
    ASSERT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p2"}, {"stock", FirestoreService::inc(qint64{-3})}}))),
        "ok");
    auto box2 = store_->box<std::string>(FirestoreService::kPendingBoxName);
    EXPECT_EQ(pending_json::decode(*box2->get("products/p2"))->op.data->value("stock"),
        FirestoreService::inc(qint64{-5}));
    goOnline();
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync())) << "damaged entries are not in the queue";
    EXPECT_EQ(serverDoc("businesses/owner1/products/p2").value("stock"), FieldValue(-5));
}

// ---- flushing ---------------------------------------------------------------------------------------

TEST_F(FirestoreServiceTest, AFlushDeliversEveryEntryAndEmptiesTheQueueOnlyOnConfirmation)
{
    ASSERT_TRUE(cloud_->serverSet("businesses/branch1", {{"ownerUid", kOwner}}, cloud::SetOptions{}));
    ASSERT_TRUE(cloud_->serverSet("businesses/owner1/expenses/e1", {{"id", "e1"}}, cloud::SetOptions{}));
    ASSERT_TRUE(cloud_->serverSet("businesses/owner1/products/p1",
        {{"id", "p1"}, {"name", "Soda"}, {"stock", 10}}, cloud::SetOptions{}));

    ASSERT_TRUE(
        QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-2})},
                           {"nested", FieldMap{{"m", FirestoreService::inc(qint64{1})}}}}))
            .has_value());
    ASSERT_TRUE(QCoro::waitFor(service_->deleteExpense("e1")).has_value());
    ASSERT_TRUE(
        QCoro::waitFor(service_->saveProfile({{"customCategories", FirestoreService::unionOf({"Vinywaji"})}}))
            .has_value());
    service_->setActiveShop(QStringLiteral("branch1"));
    ASSERT_TRUE(QCoro::waitFor(service_->saveCustomer({{"id", "c1"}, {"name", "Juma"}})).has_value());
    service_->setActiveShop(std::nullopt);
    ASSERT_EQ(service_->pendingCount(), 4);

    // Ready but nobody signed in: nothing is sent.
    ready_ = true;
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(service_->pendingCount(), 4);
    EXPECT_FALSE(QCoro::waitFor(service_->waitForCloudSync()));

    ASSERT_TRUE(signIn(*device_));
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_TRUE(boxKeys().isEmpty());

    const FieldMap product = serverDoc("businesses/owner1/products/p1");
    EXPECT_EQ(product.value("stock"), FieldValue(8));
    EXPECT_EQ(product.value("name"), FieldValue("Soda")) << "a merge leaves other fields alone";
    EXPECT_EQ(product.value("nested").toMap().value("m"), FirestoreService::inc(qint64{1}))
        << "a nested marker is a plain map";
    EXPECT_FALSE(cloud_->serverGet("businesses/owner1/expenses/e1").has_value());
    EXPECT_EQ(serverDoc("businesses/owner1").value("customCategories"), FieldValue(FieldList{"Vinywaji"}));
    EXPECT_EQ(serverDoc("businesses/branch1/customers/c1").value("name"), FieldValue("Juma"));
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
}

TEST_F(FirestoreServiceTest, AnUnreachableCloudKeepsEveryEntryForTheNextFlush)
{
    goOnline();
    cloud_->setReachable(false);
    LogCapture log;
    EXPECT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}}))),
        "unavailable");
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveNote({{"id", "n1"}}))), "unavailable");
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(service_->pendingCount(), 2);
    EXPECT_FALSE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_GE(log.count("flushPending: products/p1 — [unavailable]"), 2);

    // Sent entries are frozen: a newer write waits beside them.
    ASSERT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-4})}}))),
        "ok");
    EXPECT_EQ(boxKeys(), (QStringList{"notes/n1", "products/p1", "products/p1#next"}));
    EXPECT_EQ(service_->pendingCount(), 3);
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"});

    cloud_->setReachable(true);
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-5));
    EXPECT_TRUE(boxKeys().isEmpty());
}

TEST_F(FirestoreServiceTest, AThousandOfflineWritesOfSixHundredDocumentsAreAllDelivered)
{
    for (int i = 0; i < 1000; ++i) {
        const QString id = QStringLiteral("p%1").arg(i % 600);
        ASSERT_TRUE(
            QCoro::waitFor(service_->saveProduct({{"id", id}, {"stock", FirestoreService::inc(qint64{-1})}}))
                .has_value());
    }
    EXPECT_EQ(service_->pendingCount(), 600);
    goOnline();
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(service_->pendingCount(), 0);
    const auto docs = cloud_->serverQuery(cloud::Query("businesses/owner1/products"));
    ASSERT_TRUE(docs.has_value());
    ASSERT_EQ(docs->size(), 600);
    qint64 total = 0;
    for (const auto& d : *docs) {
        total += d.data.value("stock").toInteger();
    }
    EXPECT_EQ(total, -1000);
    EXPECT_EQ(serverDoc("businesses/owner1/products/p0").value("stock"), FieldValue(-2));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p599").value("stock"), FieldValue(-1));
}

TEST_F(FirestoreServiceTest, AWriteWhoseReplyIsLostIsSentAgainAndAppliedOnce)
{
    goOnline();
    cloud_->loseWriteRepliesForTesting(1);
    EXPECT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-4})}}))),
        "unavailable");
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-4));
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"}) << "not confirmed, so still pending";
    const QString firstId = boxEntries().at("products/p1").writeId;
    EXPECT_TRUE(boxEntries().at("products/p1").sent);

    // A newer write does not change the entry that may be in the cloud.
    ASSERT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}}))),
        "ok");
    EXPECT_EQ(boxEntries().at("products/p1").writeId, firstId);

    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-5));
    EXPECT_EQ(service_->pendingCount(), 0);
}

TEST_F(FirestoreServiceTest, ASendWithoutReplyTimesOutAndIsSentAgainWithItsWriteId)
{
    goOnline();
    HangingCloud hanging(*device_);
    service_ = makeService(&hanging);
    auto write = service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}});
    settle();
    EXPECT_FALSE(write.isReady());
    clock_.advance(std::chrono::seconds(30));
    EXPECT_EQ(codeOf(QCoro::waitFor(write)), "deadline-exceeded");
    EXPECT_EQ(service_->pendingCount(), 1);

    // The hung send arrives after all; its late reply changes nothing here,
    // and the next send of the same write is confirmed without applying it.
    hanging.release();
    settle();
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-1));
    EXPECT_EQ(service_->pendingCount(), 1);
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-1));
}

TEST_F(FirestoreServiceTest, AWriteInFlightWhenTheProcessIsKilledIsSentAfterTheRestart)
{
    struct Case
    {
        const char* name;
        bool deviceDiesToo; // else the write reaches the cloud before the kill is noticed
    };
    for (const Case c :
        {Case{"the send never left", true}, Case{"the send arrived, its reply did not", false}}) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("k%1").arg(c.deviceDiesToo ? 1 : 2);
        auto device = cloud_->attachClient();
        ready_ = true;
        ASSERT_TRUE(signIn(*device));
        service_ = makeService(device.get());
        {
            auto write = service_->saveProduct({{"id", id}, {"stock", FirestoreService::inc(qint64{-3})}});
            // Killed before the reply: nothing confirms the write.
            service_.reset();
            store_.reset();
            if (c.deviceDiesToo) {
                device.reset();
            }
        }
        settle();
        const bool arrived = cloud_->serverGet("businesses/owner1/products/" + id).has_value();
        EXPECT_EQ(arrived, !c.deviceDiesToo);

        openStore();
        if (!device) {
            device = cloud_->attachClient();
            ASSERT_TRUE(signIn(*device));
        }
        service_ = makeService(device.get());
        EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{id});
        EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
        EXPECT_EQ(serverDoc("businesses/owner1/products/" + id).value("stock"), FieldValue(-3));
        service_.reset();
    }
}

TEST_F(FirestoreServiceTest, ARefusedWriteIsKeptAsDeadLetterAndRetriedOnceAfterTheNextSignIn)
{
    goOnline();
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", "someoneElse"}}, cloud::SetOptions{}));
    service_->setActiveShop(QStringLiteral("branch2"));
    LogCapture log;
    EXPECT_EQ(
        codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", 7}}))), "permission-denied");
    EXPECT_EQ(boxKeys(), QStringList{"branch2::products/p1#dead"});
    EXPECT_EQ(service_->pendingCount(), 1);
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"});
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(log.count("flushPending: products/p1 — [permission-denied]"), 1) << "logged once, not resent";

    // The shop is handed over; the next sign-in gives the write its retry.
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", kOwner}}, cloud::SetOptions{}));
    ASSERT_TRUE(signIn(*device_));
    EXPECT_EQ(boxKeys(), QStringList{"branch2::products/p1"});
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/branch2/products/p1").value("stock"), FieldValue(7));
}

TEST_F(FirestoreServiceTest, BothSlotsOfADocumentSurviveARestartFirstSlotFirst)
{
    goOnline();
    cloud_->setReachable(false);
    (void)QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", 10}}));
    (void)QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-2})}}));
    ASSERT_EQ(boxKeys(), (QStringList{"products/p1", "products/p1#next"}));

    service_.reset();
    store_.reset();
    openStore();
    service_ = makeService(device_.get());
    EXPECT_EQ(service_->pendingCount(), 2);
    cloud_->setReachable(true);
    QStringList written;
    const int observer = cloud_->addWriteObserver([&](const cloud::WriteEvent& e) {
        written << e.after.value_or(FieldMap{}).value("stock").debugText();
    });
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    cloud_->removeWriteObserver(observer);
    EXPECT_EQ(written, (QStringList{"10", "8"}));
}

TEST_F(FirestoreServiceTest, AConfirmedNewerWriteSupersedesWhatItSetInARefusedOne)
{
    goOnline();
    ASSERT_TRUE(cloud_->serverSet("businesses/owner1/products/p1", {{"stock", 10}}, cloud::SetOptions{}));
    // A reserved field name makes the whole write invalid.
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"__bad__", 1}, {"name", "A"},
                  {"stock", FirestoreService::inc(qint64{-1})}, {"price", 100}}))),
        "invalid-argument");
    ASSERT_EQ(boxKeys(), QStringList{"products/p1#dead"});
    ASSERT_TRUE(QCoro::waitFor(
        service_->saveProduct({{"id", "p1"}, {"name", "B"}, {"price", FirestoreService::inc(qint64{5})}}))
                    .has_value());
    const StoredOp dead = boxEntries().at("products/p1#dead");
    EXPECT_FALSE(dead.op.data->contains("name")) << "the newer name wins";
    EXPECT_EQ(dead.op.data->value("price"), FieldValue(105)) << "the newer increment is kept on top";
    EXPECT_EQ(dead.op.data->value("stock"), FirestoreService::inc(qint64{-1}));
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"});

    // A confirmed delete ends it.
    LogCapture log;
    ASSERT_TRUE(QCoro::waitFor(service_->deleteProduct("p1")).has_value());
    EXPECT_TRUE(boxKeys().isEmpty());
    EXPECT_EQ(log.count("pending_ops: products/p1 refused write replaced"), 1);
}

TEST_F(FirestoreServiceTest, AQueuedDeleteOfTheShopDocumentIsDroppedWithoutACloudCall)
{
    store_->box<std::string>(FirestoreService::kPendingBoxName)
        ->put("_profile/owner1", R"({"c":null,"id":"owner1","d":null,"del":true,"w":"abc"})");
    service_ = makeService(device_.get());
    EXPECT_EQ(service_->pendingCount(), 1);
    goOnline();
    int writes = 0;
    const int observer = cloud_->addWriteObserver([&](const cloud::WriteEvent&) { ++writes; });
    QCoro::waitFor(service_->flushPending());
    cloud_->removeWriteObserver(observer);
    EXPECT_EQ(writes, 0);
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_TRUE(boxKeys().isEmpty());
}

TEST_F(FirestoreServiceTest, DiscardingForgetsTheQueueInMemoryAndInTheBox)
{
    ASSERT_TRUE(QCoro::waitFor(service_->saveNote({{"id", "n1"}})).has_value());
    service_->discardPending();
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_TRUE(boxKeys().isEmpty());
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync())) << "cloud not ready, queue empty";
}

TEST_F(FirestoreServiceTest, ABatchQueuesItsWritesAndSendsThemWhenItEnds)
{
    goOnline();
    QList<CloudResult<void>> results;
    std::vector<QCoro::Task<CloudResult<void>>> tasks;
    {
        FirestoreService::Batch batch(*service_);
        tasks.push_back(service_->saveSale({{"orderNumber", "TDR0001"}, {"amount", 100}}));
        tasks.push_back(service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}}));
        tasks.push_back(service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-2})}}));
        EXPECT_TRUE(boxKeys().isEmpty()) << "nothing is written before the batch ends";
        EXPECT_EQ(service_->pendingCount(), 2);
    }
    EXPECT_EQ(boxKeys(), (QStringList{"products/p1", "sales/TDR0001"}));
    for (auto& t : tasks) {
        EXPECT_EQ(codeOf(QCoro::waitFor(t)), "ok");
    }
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-3));
    EXPECT_EQ(service_->pendingCount(), 0);
}

TEST_F(FirestoreServiceTest, EachWriteOfABatchGetsItsOwnSendsOutcome)
{
    goOnline();
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", "someoneElse"}}, cloud::SetOptions{}));
    std::vector<QCoro::Task<CloudResult<void>>> tasks;
    {
        FirestoreService::Batch batch(*service_);
        tasks.push_back(service_->saveNote({{"id", "n1"}}));
        service_->setActiveShop(QStringLiteral("branch2"));
        tasks.push_back(service_->saveProduct({{"id", "p1"}, {"stock", 7}}));
        tasks.push_back(service_->deleteExpense(QStringLiteral("e1")));
        service_->setActiveShop(std::nullopt);
    }
    // The replies are already posted when the writers resume: each must
    // still get its own, the refusals included.
    QStringList codes;
    for (auto& t : tasks) {
        codes << codeOf(QCoro::waitFor(t));
    }
    EXPECT_EQ(codes.join(' ').toStdString(), "ok permission-denied permission-denied");
    EXPECT_EQ(serverDoc("businesses/owner1/notes/n1").value("id"), FieldValue("n1"));
    EXPECT_EQ(service_->pendingIds("notes"), QSet<QString>{});
}

// ---- shop document, phone, streams and reads -----------------------------------------------------------

TEST_F(FirestoreServiceTest, TheMainProfileIsTheOwnersDocumentWhateverShopIsActive)
{
    goOnline();
    ASSERT_TRUE(cloud_->serverSet("businesses/b1", {{"ownerUid", kOwner}}, cloud::SetOptions{}));
    service_->setActiveShop(QStringLiteral("b1"));
    EXPECT_EQ(service_->businessId(), "b1");
    ASSERT_TRUE(QCoro::waitFor(service_->saveMainProfile({{"ownerName", "Asha"}})).has_value());
    ASSERT_TRUE(QCoro::waitFor(service_->saveProfile({{"businessName", "Tawi"}})).has_value());
    EXPECT_EQ(serverDoc("businesses/owner1").value("ownerName"), FieldValue("Asha"));
    EXPECT_FALSE(serverDoc("businesses/b1").contains("ownerName"));
    EXPECT_EQ(serverDoc("businesses/b1").value("businessName"), FieldValue("Tawi"));

    service_->setActiveShop(QString());
    EXPECT_EQ(service_->businessId(), kOwner);
    ASSERT_TRUE(QCoro::waitFor(service_->saveProfile({{"businessName", "Duka"}})).has_value());
    EXPECT_EQ(serverDoc("businesses/owner1").value("businessName"), FieldValue("Duka"));
    EXPECT_EQ(serverDoc("businesses/owner1").value("ownerName"), FieldValue("Asha"));

    const auto fetched = QCoro::waitFor(service_->fetchBusinessDoc());
    ASSERT_TRUE(fetched.has_value());
    ASSERT_TRUE(fetched->has_value());
    EXPECT_EQ((*fetched)->value("businessName"), FieldValue("Duka"));
}

TEST_F(FirestoreServiceTest, NormalizePhoneGivesTheNationalDigits)
{
    const std::pair<const char*, const char*> cases[] = {
        {"+255 712-345 678", "712345678"},
        {"0712 345 678", "712345678"},
        {"  (0) 712-345-678 ", "712345678"},
        {"255255712345", "255712345"},
        {"\t+255712345678\n", "712345678"},
        {"712345678", "712345678"},
        {"00712", "0712"},
        {"+0712", "712"},
        {"++255", "+255"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(FirestoreService::normalizePhone(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
}

TEST_F(FirestoreServiceTest, RegisterBusinessPhoneWritesTheLookupOnlyWithASession)
{
    QCoro::waitFor(service_->registerBusinessPhone("0712 345 678"));
    EXPECT_FALSE(cloud_->serverGet("business_lookup/712345678").has_value());
    goOnline();
    QCoro::waitFor(service_->registerBusinessPhone("0712 345 678"));
    const FieldMap doc = serverDoc("business_lookup/712345678");
    EXPECT_EQ(doc.value("businessId"), FieldValue(kOwner));
    EXPECT_EQ(doc.value("phone"), FieldValue("712345678"));
    EXPECT_TRUE(doc.value("updatedAt").isString());
}

TEST_F(FirestoreServiceTest, StreamDeltaClassifiesTheChangesOfEachDelivery)
{
    goOnline();
    const QString products = QStringLiteral("businesses/owner1/products/");
    for (const char* id : {"p1", "p2", "p3"}) {
        ASSERT_TRUE(cloud_->serverSet(products + id, {{"id", id}, {"v", 1}}, cloud::SetOptions{}));
    }
    auto stream = service_->streamDelta("products");
    ASSERT_TRUE(stream.has_value());
    QList<CloudDelta> deliveries;
    cloud::Subscription sub = stream->listen([&](const CloudDelta& d) { deliveries.append(d); });
    settle();
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries[0].docs.size(), 3);
    EXPECT_EQ(deliveries[0].changed.size(), 3);
    EXPECT_FALSE(deliveries[0].hasRemovals);
    EXPECT_FALSE(deliveries[0].partial);

    ASSERT_TRUE(cloud_->serverSet(products + "p4", {{"id", "p4"}}, cloud::SetOptions{}));
    ASSERT_TRUE(cloud_->serverSet(products + "p1", {{"id", "p1"}, {"v", 2}}, cloud::SetOptions{}));
    ASSERT_TRUE(cloud_->serverDelete(products + "p2"));
    settle();
    ASSERT_EQ(deliveries.size(), 2);
    const CloudDelta& d = deliveries[1];
    EXPECT_TRUE(d.hasRemovals);
    QStringList changed;
    for (const FieldMap& m : d.changed) {
        changed << m.value("id").toString();
    }
    changed.sort();
    EXPECT_EQ(changed, (QStringList{"p1", "p4"}));
    QStringList docs;
    for (const FieldMap& m : d.docs) {
        docs << m.value("id").toString();
    }
    EXPECT_EQ(docs, (QStringList{"p1", "p3", "p4"}));

    sub.cancel();
    ASSERT_TRUE(cloud_->serverSet(products + "p5", {{"id", "p5"}}, cloud::SetOptions{}));
    settle();
    EXPECT_EQ(deliveries.size(), 2) << "a cancelled stream delivers nothing more";
}

TEST_F(FirestoreServiceTest, StreamsAndReadsServeTheActiveShop)
{
    goOnline();
    const qint64 day = 86400LL * 1000000;
    const qint64 t0 = 1700000000LL * 1000000;
    clock_.setNow(Instant(Micros(t0)));
    auto iso = [](qint64 micros) { return DateTime::fromMicrosecondsSinceEpoch(micros).toIso8601String(); };
    const QString log = QStringLiteral("businesses/owner1/activity_log/");
    ASSERT_TRUE(
        cloud_->serverSet(log + "a1", {{"id", "a1"}, {"date", iso(t0 - 8 * day)}}, cloud::SetOptions{}));
    ASSERT_TRUE(
        cloud_->serverSet(log + "a2", {{"id", "a2"}, {"date", iso(t0 - 6 * day)}}, cloud::SetOptions{}));

    auto activity = service_->streamActivity();
    ASSERT_TRUE(activity.has_value());
    // The window's start is fixed when the stream is made.
    clock_.setNow(Instant(Micros(t0 + 3 * day)));
    QList<QList<FieldMap>> lists;
    cloud::Subscription sub = activity->listen([&](const QList<FieldMap>& l) { lists.append(l); });
    settle();
    ASSERT_TRUE(
        cloud_->serverSet(log + "a3", {{"id", "a3"}, {"date", iso(t0 - 5 * day)}}, cloud::SetOptions{}));
    settle();
    ASSERT_EQ(lists.size(), 2);
    QStringList ids;
    for (const FieldMap& m : lists.last()) {
        ids << m.value("id").toString();
    }
    EXPECT_EQ(ids, (QStringList{"a2", "a3"}));

    // Sellers: the collection, one by user name, one by id.
    ASSERT_TRUE(cloud_->serverSet(
        "businesses/owner1/sellers/s1", {{"id", "s1"}, {"usernameLower", "juma"}}, cloud::SetOptions{}));
    const auto sellers = QCoro::waitFor(service_->fetchCollection());
    ASSERT_TRUE(sellers.has_value());
    ASSERT_EQ(sellers->size(), 1);
    const auto byName = QCoro::waitFor(service_->fetchSellerByUsername(kOwner, "JUMA"));
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(byName->value("id"), FieldValue("s1"));
    EXPECT_FALSE(QCoro::waitFor(service_->fetchSellerByUsername(kOwner, "asha")).has_value());
    EXPECT_FALSE(service_->streamSeller(QString()).has_value());
    auto seller = service_->streamSeller("s1");
    ASSERT_TRUE(seller.has_value());
    std::optional<std::optional<FieldMap>> last;
    cloud::Subscription sellerSub = seller->listen([&](const std::optional<FieldMap>& m) { last = m; });
    settle();
    ASSERT_TRUE(last.has_value() && last->has_value());

    // A seller's status change: only the status fields, or also the unlock.
    ASSERT_TRUE(QCoro::waitFor(service_->setSellerActiveStatus(kOwner, "s1", false)).has_value());
    FieldMap s1 = serverDoc("businesses/owner1/sellers/s1");
    EXPECT_EQ(s1.value("isActive"), FieldValue(false));
    EXPECT_FALSE(s1.contains("failedAttempts"));
    ASSERT_TRUE(QCoro::waitFor(service_->setSellerActiveStatus(kOwner, "s1", true)).has_value());
    s1 = serverDoc("businesses/owner1/sellers/s1");
    EXPECT_EQ(s1.value("failedAttempts"), FieldValue(0));
    EXPECT_TRUE(s1.contains("lockedUntil"));

    // The session's claims, then none after signing out.
    const auto claims = QCoro::waitFor(service_->sessionClaims());
    EXPECT_TRUE(claims.has_value());
    QCoro::waitFor(service_->signOut());
    settle();
    EXPECT_FALSE(QCoro::waitFor(service_->sessionClaims()).has_value());
    EXPECT_FALSE(service_->streamProfile().has_value());
    const auto noDoc = QCoro::waitFor(service_->fetchBusinessDoc());
    ASSERT_TRUE(noDoc.has_value());
    EXPECT_FALSE(noDoc->has_value());
    // Without a session the user name look-up still asks the cloud (the
    // rules refuse it here, which is logged and gives nothing).
    EXPECT_FALSE(QCoro::waitFor(service_->fetchSellerByUsername(kOwner, "juma")).has_value());
}

} // namespace
} // namespace tendaro
