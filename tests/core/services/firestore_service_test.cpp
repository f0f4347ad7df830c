// The cloud data service against the embedded backend and a real record store
// in a temporary folder: the gate, the write path, lost replies, batches,
// streams and reads. The queue's own suite is pending_write_queue_test.cpp.

#include "core/services/shared_promise.h"
#include "firestore_service_fixture.h"
#include "log_capture.h"
#include "models/date_time.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using test::codeOf;
using test::kOwner;
using test::LogCapture;

// A device whose writes with a write id wait until released, as a write does
// on a connection that hangs; everything else is the embedded client's.
class HangingCloud : public cloud::CloudApi
{
public:
    // The embedded client is borrowed by reference and must outlive this wrapper. The gate starts
    // unresolved, so a setDocumentOnce call hangs until release() is called.
    explicit HangingCloud(cloud::EmbeddedClient& inner)
        : inner_(inner)
    { }
    // Resolving is final: sends already waiting go on, and later ones pass straight through. A
    // resend after release() therefore does not hang again.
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
        // The gate is held in the coroutine's own frame while it waits. Copies share one state, so
        // release() on the member also wakes sends that took their copy earlier. The inner client
        // sees nothing of the write until then, which is why the server document stays unchanged
        // while a send hangs.
        const SharedPromise<bool> gate = gate_;
        co_await gate;
        co_return co_await inner_.setDocumentOnce(p, d, o, w);
    }
    QCoro::Task<CloudResult<void>> deleteDocumentOnce(QString p, QString w) override
    {
        // This one goes straight through without the gate; in this class only setDocumentOnce
        // waits.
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

protected:
    // Protected rather than private, because GroupCountingCloud calls the embedded client directly
    // from its override.
    cloud::EmbeddedClient& inner_;

private:
    SharedPromise<bool> gate_;
};

// The embedded client's own grouped writes, counted.
class GroupCountingCloud : public HangingCloud
{
public:
    using HangingCloud::HangingCloud;
    // HangingCloud can be created without overriding this, so CloudApi has a body of its own for
    // it. Here the group goes whole to the embedded client and does not pass the gate in
    // setDocumentOnce.
    QCoro::Task<void> writeEachOnce(std::vector<cloud::OnceWrite> writes, OnceResults report) override
    {
        ++groups;
        // The size has to be read before the next statement moves the vector away.
        largest = std::max(largest, writes.size());
        return inner_.writeEachOnce(std::move(writes), std::move(report));
    }
    int groups = 0;
    std::size_t largest = 0;
};

class FirestoreServiceTest : public test::FirestoreServiceFixture
{
};

TEST_F(FirestoreServiceTest, IdsThatAreNotOnePathSegmentFailBeforeAnythingIsQueued)
{
    // A product id must be text: the number 12 is refused, unlike the numeric activity id further
    // down.
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", 12}}))), "invalid-argument");
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"name", "no id"}}))), "invalid-argument");
    // Slashes would make the id reach into a deeper path than one document of the collection.
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "a/b/c"}}))), "invalid-argument");
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->deleteNote(".."))), "invalid-argument");
    // The shop id is part of the path too, so a bad one fails a note whose own id is fine.
    service_->setActiveShop(QStringLiteral("x/y"));
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveNote({{"id", "n1"}}))), "invalid-argument");
    // All five refusals came before the queue, so none of them left an entry that would be sent
    // later.
    EXPECT_EQ(service_->pendingCount(), 0);
    // A numeric activity id is written as its text.
    service_->setActiveShop(std::nullopt);
    // This test never goes online, so "ok" here means the write was accepted and stored on the
    // device, not that the cloud has it. The entry is therefore still in the box on the next line.
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveActivity({{"id", 1700000000123456}}))), "ok");
    EXPECT_EQ(boxKeys(), QStringList{"activity_log/1700000000123456"});
}

TEST_F(FirestoreServiceTest, AWriteWhoseReplyIsLostIsSentAgainAndAppliedOnce)
{
    goOnline();
    // The server applies the next write but its reply is dropped, so the device cannot tell it
    // from a write that never arrived.
    cloud_->loseWriteRepliesForTesting(1);
    EXPECT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-4})}}))),
        "unavailable");
    // An increment on a missing document starts from zero: 0 - 4 = -4. The server has the change
    // although the caller was told "unavailable".
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-4));
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"}) << "not confirmed, so still pending";
    // The write id is what lets the server recognise the resend, so it is kept here to compare
    // after the second save.
    const QString firstId = boxEntries().at("products/p1").writeId;
    EXPECT_TRUE(boxEntries().at("products/p1").sent);

    // A newer write does not change the entry that may be in the cloud.
    ASSERT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}}))),
        "ok");
    // If the -1 were merged into the sent entry under the same id, the server would take the
    // resend as already applied and the -1 would be lost.
    EXPECT_EQ(boxEntries().at("products/p1").writeId, firstId);

    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    // The resend of -4 is recognised and not applied again, then -1 is: -4 - 1 = -5. A resend
    // under a new id would have given -9.
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-5));
    EXPECT_EQ(service_->pendingCount(), 0);
}

TEST_F(FirestoreServiceTest, ASendWithoutReplyTimesOutAndIsSentAgainWithItsWriteId)
{
    goOnline();
    HangingCloud hanging(*device_);
    // The fixture's service is replaced by one that talks through the hanging wrapper, so its
    // sends stop at the gate.
    service_ = makeService(&hanging);
    auto write = service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}});
    // Running the event loop lets the send reach the gate; the write is still open because neither
    // a reply nor the time limit has come.
    settle();
    EXPECT_FALSE(write.isReady());
    // The limit is measured on the test's clock, so thirty seconds pass at once without real
    // waiting.
    clock_.advance(std::chrono::seconds(30));
    EXPECT_EQ(codeOf(QCoro::waitFor(write)), "deadline-exceeded");
    // A timeout does not say whether the write arrived, so the entry stays queued for another
    // send.
    EXPECT_EQ(service_->pendingCount(), 1);

    // The hung send arrives after all; its late reply changes nothing here,
    // and the next send of the same write is confirmed without applying it.
    hanging.release();
    settle();
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-1));
    // The server has the change, but the reply belongs to a send already given up, so the entry
    // still counts as unconfirmed.
    EXPECT_EQ(service_->pendingCount(), 1);
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    // Still -1 and not -2: the second send carried the same write id and was only confirmed.
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-1));
}

// Nobody waits for queued products, so their sends go out without a promise;
// a wait for the cloud that begins while they are out still hears them end.
TEST_F(FirestoreServiceTest, WaitingForTheCloudCoversSendsNobodyWaitedFor)
{
    goOnline();
    HangingCloud hanging(*device_);
    service_ = makeService(&hanging);
    {
        // The inner block matters: the sends start when the batch is destroyed at its end, so the
        // wait below begins with both already out.
        FirestoreService::Batch batch(*service_);
        service_->queueProduct({{"id", "p1"}, {"stock", 1}});
        service_->queueProduct({{"id", "p2"}, {"stock", 2}});
    }
    settle();
    auto synced = service_->waitForCloudSync();
    settle();
    // Both sends are held at the gate, so a wait that answered now would have overlooked them.
    EXPECT_FALSE(synced.isReady());
    hanging.release();
    settle();
    // Checked before waitFor, so that a wait that never ends fails the test here and does not
    // block it.
    ASSERT_TRUE(synced.isReady());
    EXPECT_TRUE(QCoro::waitFor(synced));
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_EQ(serverDoc("businesses/owner1/products/p2").value("stock"), FieldValue(2));
}

TEST_F(FirestoreServiceTest, ABatchQueuesItsWritesAndSendsThemWhenItEnds)
{
    goOnline();
    QList<CloudResult<void>> results;
    std::vector<QCoro::Task<CloudResult<void>>> tasks;
    {
        FirestoreService::Batch batch(*service_);
        // A sale is keyed by its order number, so this one is stored as sales/TDR0001.
        tasks.push_back(service_->saveSale({{"orderNumber", "TDR0001"}, {"amount", 100}}));
        tasks.push_back(service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}}));
        // A second write to p1 within the batch joins the first: the two increments become one
        // pending entry.
        tasks.push_back(service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-2})}}));
        EXPECT_TRUE(boxKeys().isEmpty()) << "nothing is written before the batch ends";
        // Three calls but two documents, p1 and TDR0001, so two entries. They count as pending
        // although the box is still empty.
        EXPECT_EQ(service_->pendingCount(), 2);
    }
    // The event loop has not run since the batch ended, so no reply has been handled and both
    // entries are still in the box.
    EXPECT_EQ(boxKeys(), (QStringList{"products/p1", "sales/TDR0001"}));
    // Both writers of p1 get an answer, though their changes were joined in one entry.
    for (auto& t : tasks) {
        EXPECT_EQ(codeOf(QCoro::waitFor(t)), "ok");
    }
    // The increments add up: -1 - 2 = -3. If the later one had replaced the earlier, this would be
    // -2.
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-3));
    EXPECT_EQ(service_->pendingCount(), 0);
}

TEST_F(FirestoreServiceTest, ABatchOfThousandsGoesOutInAFewGroupsAndIsConfirmedWhole)
{
    goOnline();
    GroupCountingCloud counting(*device_);
    // The gate inherited from HangingCloud is opened first, so that a write sent through
    // setDocumentOnce would not hang.
    counting.release();
    service_ = makeService(&counting);
    constexpr int kWrites = 1200;
    std::vector<QCoro::Task<CloudResult<void>>> tasks;
    {
        FirestoreService::Batch batch(*service_);
        // Each write has its own id, so nothing is joined and all 1200 remain separate entries.
        for (int i = 0; i < kWrites; ++i) {
            tasks.push_back(service_->saveProduct({{"id", QStringLiteral("p%1").arg(i)}, {"stock", i}}));
        }
    }
    for (auto& t : tasks) {
        ASSERT_EQ(codeOf(QCoro::waitFor(t)), "ok");
    }
    // One cloud call (one commit) for hundreds of writes, not one each.
    EXPECT_EQ(counting.groups, 3);
    // A group holds at most 500 writes: 1200 go out as 500, 500 and 200, which makes the three
    // calls above.
    EXPECT_EQ(counting.largest, 500U);
    EXPECT_EQ(service_->pendingCount(), 0);
    // p1199 is the last write queued, so its value shows that the short last group arrived as
    // well.
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1199").value("stock"), FieldValue(1199));
    EXPECT_FALSE(service_->isPending("products", "p1"));
}

TEST_F(FirestoreServiceTest, AGroupWaitingWhenTheGateClosesIsSentOnceItOpensAgain)
{
    goOnline();
    GroupCountingCloud counting(*device_);
    counting.release();
    service_ = makeService(&counting);
    {
        FirestoreService::Batch batch(*service_);
        // 1500 writes make exactly three full groups of 500, one more than may be out at the same
        // time.
        for (int i = 0; i < 1500; ++i) {
            service_->queueProduct({{"id", QStringLiteral("p%1").arg(i)}, {"stock", i}});
        }
    }
    // Two groups are out; the third waits for one of them and finds the
    // gate closed.
    ready_ = false;
    // The gate was closed before the event loop ran, so the replies of the first two groups are
    // handled with it closed. They are still confirmed; only the start of a new group is held
    // back.
    settle();
    EXPECT_EQ(counting.groups, 2);
    // 1500 queued less 2 * 500 confirmed leaves the 500 of the third group, kept rather than
    // failed.
    EXPECT_EQ(service_->pendingCount(), 500);
    ready_ = true;
    // Opening the gate is followed by a request to sync, and that wait ends only after the third
    // group has gone out and been confirmed.
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(counting.groups, 3);
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1499").value("stock"), FieldValue(1499));
}

TEST_F(FirestoreServiceTest, AQueuedProductIsSentLikeASavedOneAndABadIdIsOnlyLogged)
{
    goOnline();
    // Capturing starts before the batch, since the refusals are logged while the calls are made.
    LogCapture log;
    {
        FirestoreService::Batch batch(*service_);
        service_->queueProduct({{"id", "p1"}, {"stock", 3}});
        service_->queueProduct({{"id", "a/b"}, {"stock", 4}});
        service_->queueProduct({{"stock", 5}});
        // Only p1 was accepted. The id with a slash and the product without an id left no entry,
        // and neither stopped the batch.
        EXPECT_EQ(service_->pendingCount(), 1);
    }
    // One line for each refused product. Nobody awaits a queued product, so the log is where the
    // refusal shows.
    EXPECT_EQ(log.count(QStringLiteral("Firestore queueProduct error: ")), 2);
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(3));
    EXPECT_EQ(service_->pendingCount(), 0);
}

TEST_F(FirestoreServiceTest, EachWriteOfABatchGetsItsOwnSendsOutcome)
{
    goOnline();
    // This shop belongs to another user, so the rules refuse what the signed-in owner writes under
    // it.
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", "someoneElse"}}, cloud::SetOptions{}));
    std::vector<QCoro::Task<CloudResult<void>>> tasks;
    {
        FirestoreService::Batch batch(*service_);
        tasks.push_back(service_->saveNote({{"id", "n1"}}));
        // The shop is taken when each call is made: the note before this line goes to owner1, the
        // product and the expense to branch2.
        service_->setActiveShop(QStringLiteral("branch2"));
        tasks.push_back(service_->saveProduct({{"id", "p1"}, {"stock", 7}}));
        tasks.push_back(service_->deleteExpense(QStringLiteral("e1")));
        // Reset while the batch is still open, so the sends start with no shop chosen. The two
        // refusals below show that the writes kept the shop they were made for.
        service_->setActiveShop(std::nullopt);
    }
    // The replies are already posted when the writers resume: each must
    // still get its own, the refusals included.
    QStringList codes;
    // Awaited in the order of the calls, so each position in the joined text stands for one
    // particular write.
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
    // The shop must exist with this owner before the test writes to it, or the rules would refuse
    // the profile.
    ASSERT_TRUE(cloud_->serverSet("businesses/b1", {{"ownerUid", kOwner}}, cloud::SetOptions{}));
    service_->setActiveShop(QStringLiteral("b1"));
    EXPECT_EQ(service_->businessId(), "b1");
    ASSERT_TRUE(QCoro::waitFor(service_->saveMainProfile({{"ownerName", "Asha"}})).has_value());
    ASSERT_TRUE(QCoro::waitFor(service_->saveProfile({{"businessName", "Tawi"}})).has_value());
    EXPECT_EQ(serverDoc("businesses/owner1").value("ownerName"), FieldValue("Asha"));
    // With b1 active, the main profile still went to the owner's document and left no trace in the
    // shop's.
    EXPECT_FALSE(serverDoc("businesses/b1").contains("ownerName"));
    EXPECT_EQ(serverDoc("businesses/b1").value("businessName"), FieldValue("Tawi"));

    // An empty shop id counts as none, so the business id falls back to the owner's uid.
    service_->setActiveShop(QString());
    EXPECT_EQ(service_->businessId(), kOwner);
    ASSERT_TRUE(QCoro::waitFor(service_->saveProfile({{"businessName", "Duka"}})).has_value());
    EXPECT_EQ(serverDoc("businesses/owner1").value("businessName"), FieldValue("Duka"));
    // ownerName outlives the later saveProfile, which shows that a profile write merges its fields
    // and does not replace the document.
    EXPECT_EQ(serverDoc("businesses/owner1").value("ownerName"), FieldValue("Asha"));

    const auto fetched = QCoro::waitFor(service_->fetchBusinessDoc());
    ASSERT_TRUE(fetched.has_value());
    // Two layers: the outer one says the read succeeded, the inner one that the document exists.
    ASSERT_TRUE(fetched->has_value());
    EXPECT_EQ((*fetched)->value("businessName"), FieldValue("Duka"));
}

TEST_F(FirestoreServiceTest, NormalizePhoneGivesTheNationalDigits)
{
    // Spaces, tabs, line ends, hyphens and brackets go first, then at most one "+", one "255" and
    // one "0" from the front, in that order. So "+255 712-345 678" becomes "+255712345678", then
    // "712345678". Each prefix is taken once: "255255712345" keeps its second 255 and "00712" its
    // second zero. "++255" keeps one plus, which hides the 255 behind it.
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
    // Without a session the call finishes quietly and writes nothing, so the caller gets no error
    // to handle.
    QCoro::waitFor(service_->registerBusinessPhone("0712 345 678"));
    EXPECT_FALSE(cloud_->serverGet("business_lookup/712345678").has_value());
    goOnline();
    QCoro::waitFor(service_->registerBusinessPhone("0712 345 678"));
    // The document's key is the normalized number, so any spelling that normalizes to 712345678
    // finds the same entry.
    const FieldMap doc = serverDoc("business_lookup/712345678");
    EXPECT_EQ(doc.value("businessId"), FieldValue(kOwner));
    EXPECT_EQ(doc.value("phone"), FieldValue("712345678"));
    // The time is stored as text, not as a cloud timestamp.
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
    // Asserted rather than expected, because the lines below index into the list.
    ASSERT_EQ(deliveries.size(), 1);
    EXPECT_EQ(deliveries[0].docs.size(), 3);
    // The first delivery has nothing to compare with, so all three documents count as changed.
    EXPECT_EQ(deliveries[0].changed.size(), 3);
    EXPECT_FALSE(deliveries[0].hasRemovals);
    EXPECT_FALSE(deliveries[0].partial);

    // The three server changes are made before the event loop runs again and reach the listener as
    // one delivery: one added, one modified, one removed.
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
    // Sorted first, so the test does not depend on the order in which changes are reported.
    changed.sort();
    EXPECT_EQ(changed, (QStringList{"p1", "p4"}));
    QStringList docs;
    for (const FieldMap& m : d.docs) {
        docs << m.value("id").toString();
    }
    // The full list is compared unsorted, so its order by id is part of the check. p3 did not
    // change and appears only here; p2 is gone from both lists and shows only as hasRemovals.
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
    // The clock is set before the stream is made, because the activity window is counted back from
    // this moment.
    clock_.setNow(Instant(Micros(t0)));
    // Activity dates are stored as ISO text, so the window compares strings; the test rows need
    // the same format as the service's own.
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
    // At five days before t0 this row lies inside the window and brings the second delivery. a1,
    // eight days before, stays outside it, and a2, six days before, inside. Had the start been
    // taken at listen time, three days later, a2 would have dropped out.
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
    // activity_log holds three rows by now, so a single result shows that the call without
    // arguments reads the sellers.
    ASSERT_EQ(sellers->size(), 1);
    // The name is lowered before the query: "JUMA" matches the stored usernameLower "juma".
    const auto byName = QCoro::waitFor(service_->fetchSellerByUsername(kOwner, "JUMA"));
    ASSERT_TRUE(byName.has_value());
    EXPECT_EQ(byName->value("id"), FieldValue("s1"));
    EXPECT_FALSE(QCoro::waitFor(service_->fetchSellerByUsername(kOwner, "asha")).has_value());
    // An empty seller id cannot name a document, so no stream is made at all.
    EXPECT_FALSE(service_->streamSeller(QString()).has_value());
    auto seller = service_->streamSeller("s1");
    ASSERT_TRUE(seller.has_value());
    // The outer optional tells whether the listener has run, the inner one whether the document
    // exists. With a single layer, a missing seller would look like no delivery.
    std::optional<std::optional<FieldMap>> last;
    cloud::Subscription sellerSub = seller->listen([&](const std::optional<FieldMap>& m) { last = m; });
    settle();
    ASSERT_TRUE(last.has_value() && last->has_value());

    // A seller's status change: only the status fields, or also the unlock.
    ASSERT_TRUE(QCoro::waitFor(service_->setSellerActiveStatus(kOwner, "s1", false)).has_value());
    FieldMap s1 = serverDoc("businesses/owner1/sellers/s1");
    EXPECT_EQ(s1.value("isActive"), FieldValue(false));
    // Deactivating leaves the sign-in counters alone, so the field is not even created.
    EXPECT_FALSE(s1.contains("failedAttempts"));
    ASSERT_TRUE(QCoro::waitFor(service_->setSellerActiveStatus(kOwner, "s1", true)).has_value());
    s1 = serverDoc("businesses/owner1/sellers/s1");
    // Activating also clears the lock: the failed attempts return to 0 and lockedUntil is written.
    // Only the presence of lockedUntil is checked, not its value.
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
    // Without a session the fetch succeeds and reports no document, so callers need not treat
    // being signed out as an error.
    ASSERT_TRUE(noDoc.has_value());
    EXPECT_FALSE(noDoc->has_value());
    // Without a session the user name look-up still asks the cloud (the
    // rules refuse it here, which is logged and gives nothing).
    EXPECT_FALSE(QCoro::waitFor(service_->fetchSellerByUsername(kOwner, "juma")).has_value());
}

} // namespace
} // namespace tendaro
