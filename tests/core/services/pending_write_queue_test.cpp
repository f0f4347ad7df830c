// The pending-write queue through the cloud data service that sends its
// entries: queue keys, the stored text, folding, order, restarts, flushes,
// refusals, dead letters and discarding.

#include "core/services/shared_promise.h"
#include "firestore_service_fixture.h"
#include "log_capture.h"
#include "models/date_time.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <algorithm>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using pending_json::StoredOp;
using test::codeOf;
using test::kOwner;
using test::LogCapture;

// Adds nothing to the shared fixture and gives these tests their own suite name. In them ready_
// and the sign-in open or close the gate, boxKeys and boxEntries read the stored queue, and
// serverDoc reads what arrived.
class PendingWriteQueueTest : public test::FirestoreServiceFixture
{
};

// ---- gate and queue keys ---------------------------------------------------------------------

TEST_F(PendingWriteQueueTest, AClosedGateQueuesUnderTheKeyFormsAndReportsSuccess)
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
    // Either condition alone closes the gate: a cloud that is not ready with a user signed in, or
    // a ready one with nobody signed in. Both rounds use the same store, so the queue is discarded
    // first, or the first round's entries would be counted in the second.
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

        // "ok" here means stored in the queue, not received by the cloud. With the gate open and
        // the cloud unreachable the same save gives "unavailable" instead, though the write is
        // kept then too.
        EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"name", "Soda"}}))), "ok");
        EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProfile({{"businessName", "Duka"}}))), "ok");
        EXPECT_EQ(codeOf(QCoro::waitFor(service_->deleteCustomer("c9"))), "ok");
        service_->setActiveShop(QStringLiteral("branch1"));
        EXPECT_EQ(
            codeOf(QCoro::waitFor(service_->saveSale({{"orderNumber", 1234567}, {"amount", 500}}))), "ok");
        // Branch1 is active, yet this goes to the main shop's document and folds into the profile
        // entry above: five writes make four entries.
        EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveMainProfile({{"ownerName", "Asha"}}))), "ok");

        // A key is the collection and the id, with the shop and "::" in front for a shop other
        // than the main one; the shop document itself goes under _profile. With nobody signed in
        // its id is not known and "_" stands in for it.
        const QStringList expected{QStringLiteral("_profile/") + c.profileId, "branch1::sales/1234567",
            "customers/c9", "products/p1"};
        EXPECT_EQ(boxKeys(), expected);
        EXPECT_EQ(service_->pendingCount(), 4);

        const std::map<QString, StoredOp> stored = boxEntries();
        // The order number was given as a number; as the document id it becomes the text
        // "1234567". The shop is kept inside the entry as well as in its key.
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
        // A null QString counts as no shop, the same as std::nullopt. The branch's sale disappears
        // from the ids and the main shop's customer comes back, though the queue itself has not
        // changed.
        service_->setActiveShop(QString());
        EXPECT_FALSE(service_->shopId().has_value());
        EXPECT_TRUE(service_->pendingIds("sales").isEmpty());
        EXPECT_EQ(service_->pendingIds("customers"), QSet<QString>{"c9"});
    }
}

TEST_F(PendingWriteQueueTest, TheStoredTextKeepsTheMemberOrderAndNumberKinds)
{
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct(
                  {{"id", "p1"}, {"price", 2.0}, {"stock", FirestoreService::inc(qint64{-2})}}))),
        "ok");
    // The raw text is read, past the decoder, because the exact characters matter: 2.0 must keep
    // its decimal point to come back as a double, and an increment is held as a map with "__op"
    // and "v". The comparison stops where the write id begins, as its value is not known
    // beforehand.
    const std::string text
        = *store_->box<std::string>(FirestoreService::kPendingBoxName)->get(morv::Key("products/p1"));
    const std::string head
        = R"({"c":"products","id":"p1","d":{"id":"p1","price":2.0,"stock":{"__op":"inc","v":-2}},"del":false,"w":")";
    EXPECT_EQ(text.substr(0, head.size()), head) << text;
    const auto back = pending_json::decode(text);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->op.data->value("price").isDouble());
}

TEST(PendingJsonTest, TheStoredTextEscapesWhatJsonMustAndRefusesWhatItCannotHold)
{
    struct Case
    {
        const char* name;
        cloud::FieldValue value;
        const char* json; // nullptr: refused
    };
    // The smallest 64-bit integer is written as -9223372036854775807 - 1 because
    // 9223372036854775808 does not fit the type. The slash, the character 0x7f and text outside
    // ASCII are stored unescaped. Infinity, for which JSON has no form, is refused, and so are
    // timestamps and server operations, also when they sit inside a list.
    const std::vector<Case> cases{
        {"quotes and backslash", QStringLiteral("a\"b\\c/"), R"("a\"b\\c/")"},
        {"named controls", QStringLiteral("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
        {"other controls", QString(QChar(1)) + QChar(0x1f) + QChar(0x7f), "\"\\u0001\\u001f\x7f\""},
        {"not ASCII", QString::fromUtf16(u"Chai \u00e9 \U0001F600"), "\"Chai \xc3\xa9 \xf0\x9f\x98\x80\""},
        {"integers", cloud::FieldList{0, qint64{-9223372036854775807LL} - 1, qint64{999999999999}},
            "[0,-9223372036854775808,999999999999]"},
        {"decimals", cloud::FieldList{2.0, -0.5, 1e20}, "[2.0,-0.5,1e+20]"},
        {"nested", cloud::FieldMap{{"l", cloud::FieldList{true, nullptr, cloud::FieldMap{}}}},
            R"({"l":[true,null,{}]})"},
        {"not finite", std::numeric_limits<double>::infinity(), nullptr},
        {"timestamp", cloud::Timestamp{5}, nullptr},
        {"server operation", cloud::FieldValue::serverTimestamp(), nullptr},
        {"refused inside a list", cloud::FieldList{1, cloud::Timestamp{5}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pending_json::StoredOp entry;
        entry.op.collection = QStringLiteral("notes");
        entry.op.id = QStringLiteral("n\"1");
        entry.op.data = cloud::FieldMap{{"v", c.value}};
        entry.writeId = QStringLiteral("w1");
        const auto text = pending_json::encode(entry);
        if (c.json == nullptr) {
            EXPECT_FALSE(text.has_value());
            continue;
        }
        ASSERT_TRUE(text.has_value()) << text.error().toStdString();
        EXPECT_EQ(*text,
            std::string(R"({"c":"notes","id":"n\"1","d":{"v":)") + c.json + R"(},"del":false,"w":"w1"})");
        const auto back = pending_json::decode(*text);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(back->op.data->value("v"), c.value);
        EXPECT_EQ(back->op.id, entry.op.id);
    }
}

// ---- folding ---------------------------------------------------------------------------------------

TEST_F(PendingWriteQueueTest, OfflineWritesOfOneDocumentFoldIntoOneEntry)
{
    using F = FirestoreService;
    struct Case
    {
        const char* name;
        std::vector<std::optional<FieldMap>> writes; // nullopt = delete
        std::optional<FieldMap> expected; // nullopt = a delete entry
    };
    // Increments add up: -2 and -3 become -5, while 10 followed by -2 becomes the plain number 8.
    // Plain union members are simply joined, so "b" stays twice; members that are maps with an id
    // are joined once per id, and the first one's longer date is kept. Between a write and a
    // delete the later one is left alone in the entry.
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
        {"unions of entries join once per id, the first kept",
            {FieldMap{
                 {"payments", F::unionOf({FieldMap{{"id", "1"}, {"date", "2025-03-07T10:00:34.963043"}}})}},
                FieldMap{{"payments",
                    F::unionOf({FieldMap{{"id", "1"}, {"date", "2025-03-07T10:00:34.963"}},
                        FieldMap{{"id", "2"}, {"date", "2025-03-07T11:00:00.000"}}})}}},
            FieldMap{{"id", "p1"},
                {"payments",
                    F::unionOf({FieldMap{{"id", "1"}, {"date", "2025-03-07T10:00:34.963043"}},
                        FieldMap{{"id", "2"}, {"date", "2025-03-07T11:00:00.000"}}})}}},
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
                // The id is put into each write so that they meet under the one key products/p1,
                // and for that reason it also stands in the expected maps.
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

TEST_F(PendingWriteQueueTest, ARequeuedDocumentMovesToTheEndAndNothingIsDroppedPastFiveHundred)
{
    // n0 to n509 make 510 entries. The second write of n0 folds into its first, so the count stays
    // 510, but the merged entry moves behind n509.
    for (int i = 0; i < 510; ++i) {
        ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveNote({{"id", QStringLiteral("n%1").arg(i)}}))), "ok");
    }
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveNote({{"id", "n0"}, {"text", "again"}}))), "ok");
    EXPECT_EQ(service_->pendingCount(), 510);
    EXPECT_EQ(service_->pendingIds("notes").size(), 510);

    // The order shows in what the cloud receives first: n1 ... n509, then n0.
    goOnline();
    QStringList order;
    // The observer keeps a reference to the local list and must be removed before the list goes
    // out of scope. It notes the last part of each path, so the list gives the document ids in
    // sending order.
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

TEST_F(PendingWriteQueueTest, AQueueSurvivesARestartAndSkipsDamagedEntries)
{
    ASSERT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p2"}, {"stock", FirestoreService::inc(qint64{-2})}}))),
        "ok");
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"name", "Chai"}}))), "ok");
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->deleteExpense("e1"))), "ok");
    auto box = store_->box<std::string>(FirestoreService::kPendingBoxName);
    // The queue holds its writes in memory; the box keeps their texts in its
    // file only, and the restart below reads them from there.
    EXPECT_TRUE(box->keepsValuesOnDisk());
    // With each value marked as on disk and null in memory, entries found after the restart must
    // have been read from the file.
    for (auto it = box->keystore().begin(); it != box->keystore().end(); ++it) {
        EXPECT_TRUE(it.value().onDisk && it.value().value.isNull()) << it.key().toString();
    }
    // Three kinds of damage: text that is no JSON, an id that is a number, and an entry whose id
    // "other" disagrees with its key notes/n3. Each is skipped on its own without costing the good
    // entries.
    box->put("notes/n1", "{not json");
    box->put("notes/n2", R"({"c":"notes","id":5,"d":null,"del":true})");
    box->put("notes/n3", R"({"c":"notes","id":"other","d":null,"del":true})");
    box.reset();

    // The service goes before the store it works on, and the box handle was let go just above.
    // Only then is the file opened again, as at a real start.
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
    // An entry loaded from the file is folded like a fresh one: -2 from before the restart and -3
    // after it are stored as -5. The server has no p2 yet, so the increment starts from nothing
    // and the stock becomes -5.
    auto box2 = store_->box<std::string>(FirestoreService::kPendingBoxName);
    EXPECT_EQ(pending_json::decode(*box2->get("products/p2"))->op.data->value("stock"),
        FirestoreService::inc(qint64{-5}));
    goOnline();
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync())) << "damaged entries are not in the queue";
    EXPECT_EQ(serverDoc("businesses/owner1/products/p2").value("stock"), FieldValue(-5));
}

// ---- flushing ---------------------------------------------------------------------------------------

TEST_F(PendingWriteQueueTest, AFlushDeliversEveryEntryAndEmptiesTheQueueOnlyOnConfirmation)
{
    // The branch must name the user as its owner, or its customer would be refused, as happens to
    // the writes for branch2 further down.
    ASSERT_TRUE(cloud_->serverSet("businesses/branch1", {{"ownerUid", kOwner}}, cloud::SetOptions{}));
    ASSERT_TRUE(cloud_->serverSet("businesses/owner1/expenses/e1", {{"id", "e1"}}, cloud::SetOptions{}));
    ASSERT_TRUE(cloud_->serverSet("businesses/owner1/products/p1",
        {{"id", "p1"}, {"name", "Soda"}, {"stock", 10}}, cloud::SetOptions{}));

    // The increment at the top level is applied: 10 - 2 = 8. The one inside "nested" is not; it
    // reaches the document as the plain map that marks it.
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

    // Signing in opens the gate. The flush then sends the entries of both shops, although the main
    // shop is the active one: each entry carries its own shop.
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

TEST_F(PendingWriteQueueTest, AnUnreachableCloudKeepsEveryEntryForTheNextFlush)
{
    // The gate is open but the calls fail, so the writes are tried at once and reported as
    // unavailable. They are in the queue all the same: a caller that saved again on this error
    // would have the increment counted twice.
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
    // The first entry for p1 has been tried and may have arrived, so the -4 is not folded into it
    // but goes to a second slot, #next. The ids still name p1 once. When the cloud is back both
    // are sent, and -1 and -4 add up to -5.
    EXPECT_EQ(boxKeys(), (QStringList{"notes/n1", "products/p1", "products/p1#next"}));
    EXPECT_EQ(service_->pendingCount(), 3);
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"});

    cloud_->setReachable(true);
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(-5));
    EXPECT_TRUE(boxKeys().isEmpty());
}

TEST_F(PendingWriteQueueTest, AThousandOfflineWritesOfSixHundredDocumentsAreAllDelivered)
{
    for (int i = 0; i < 1000; ++i) {
        // p0 to p399 are written twice and p400 to p599 once: 400 x 2 + 200 = 1000. So p0 ends at
        // -2 and p599 at -1, and a total of -1000 means that no increment was dropped or counted
        // twice.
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

TEST_F(PendingWriteQueueTest, AWriteInFlightWhenTheProcessIsKilledIsSentAfterTheRestart)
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
        // The round has a client of its own, because the kill may destroy it while the cloud lives
        // on. The ids k1 and k2 keep the two rounds apart in the shared cloud and store.
        auto device = cloud_->attachClient();
        ready_ = true;
        ASSERT_TRUE(signIn(*device));
        service_ = makeService(device.get());
        {
            // The task is held but not awaited, so the service is destroyed with the send still
            // open. In the first round the client is destroyed before settle and nothing arrives;
            // in the second it stays, and settle lets the write through.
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
        // The stock is -3 in both rounds. Where the first send had arrived, the same entry is sent
        // again and must not count a second time, which would give -6.
        EXPECT_EQ(serverDoc("businesses/owner1/products/" + id).value("stock"), FieldValue(-3));
        // The service was given a pointer to this round's client, which ends with the loop body,
        // so the service has to go first.
        service_.reset();
    }
}

TEST_F(PendingWriteQueueTest, ARefusedWriteIsKeptAsDeadLetterAndRetriedOnceAfterTheNextSignIn)
{
    goOnline();
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", "someoneElse"}}, cloud::SetOptions{}));
    service_->setActiveShop(QStringLiteral("branch2"));
    LogCapture log;
    EXPECT_EQ(
        codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", 7}}))), "permission-denied");
    // A refused write moves to a #dead key. It still counts as pending and its id is still named,
    // but a flush passes it over, which is why the refusal is logged once.
    EXPECT_EQ(boxKeys(), QStringList{"branch2::products/p1#dead"});
    EXPECT_EQ(service_->pendingCount(), 1);
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"});
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(log.count("flushPending: products/p1 — [permission-denied]"), 1) << "logged once, not resent";

    // The shop is handed over; the next sign-in gives the write its retry.
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", kOwner}}, cloud::SetOptions{}));
    // The sign-in by itself moves the entry from #dead back to its plain key; the sending follows
    // with the wait for the sync.
    ASSERT_TRUE(signIn(*device_));
    EXPECT_EQ(boxKeys(), QStringList{"branch2::products/p1"});
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/branch2/products/p1").value("stock"), FieldValue(7));
}

TEST_F(PendingWriteQueueTest, AWriteRefusedForWantOfRightsIsToldAndLoggedInvalidDataIsNot)
{
    goOnline();
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", "someoneElse"}}, cloud::SetOptions{}));
    QSignalSpy refused(service_.get(), &FirestoreService::writesRefused);
    LogCapture log;
    // Invalid data is this till's own fault, not a right taken away.
    EXPECT_EQ(
        codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"__bad__", 1}}))), "invalid-argument");
    EXPECT_EQ(refused.count(), 0);

    // A refusal for want of rights is told through writesRefused, with the name of the collection,
    // besides the error the caller gets. The invalid write above gave its caller an error and no
    // signal.
    service_->setActiveShop(QStringLiteral("branch2"));
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->setDoc(QStringLiteral("sales"), QStringLiteral("s1"),
                  FieldMap{{"orderNumber", "s1"}, {"totalAmount", 3500}}))),
        "permission-denied");
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toStringList(), QStringList{"sales"});
    EXPECT_EQ(log.count("FirestoreService: the cloud refused sales/s1 for want of rights"), 1);
    // Kept among the refused writes, not told again on the next flush.
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(service_->pendingIds("sales"), QSet<QString>{"s1"});
}

// ---- whose session sends a write -------------------------------------------------------------

// Each write names the account that made it and goes only under that
// account's session: the owner's writes made while his session was lost
// wait through a seller's session for his next sign-in, and a write stored
// by an earlier version (no account) still goes, as before.
TEST_F(PendingWriteQueueTest, AWriteGoesOnlyUnderTheSessionOfTheAccountThatMadeIt)
{
    // The flag is false while the account has no session. The source reads writer by reference, so
    // assigning to the variable switches the account without a call to the service.
    FirestoreService::WriterAccount writer{QString::fromLatin1("owner1"), false};
    service_->setWriterSource([&writer] { return writer; });
    goOnline();
    // Stored and reported as ok although the cloud is within reach: sending also depends on the
    // session of the writer.
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"sellingPrice", 1200}}))), "ok");
    EXPECT_EQ(boxEntries().at("products/p1").op.account, QStringLiteral("owner1"));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1"), FieldMap{}) << "his session is lost";
    // An entry of the version before, which names no account.
    store_->box<std::string>(FirestoreService::kPendingBoxName)
        ->put("notes/n1", R"({"c":"notes","id":"n1","d":{"text":"old"},"del":false,"w":"0123"})");
    // The old entry was put straight into the box, and a service takes up the stored entries when
    // it is made, so a new one is needed. The writer source was set on the earlier service and has
    // to be set again.
    service_.reset();
    service_ = makeService(device_.get());
    service_->setWriterSource([&writer] { return writer; });

    // A seller's session: her write and the old entry go; his waits.
    writer = {QString::fromLatin1("seller_a"), true};
    LogCapture log;
    ASSERT_EQ(
        codeOf(QCoro::waitFor(service_->saveSale({{"orderNumber", "s1"}, {"totalAmount", 500}}))), "ok");
    // True although the owner's price is still waiting: the wait covers her own writes and the one
    // without an account, not those of somebody else. The counts below show the same split, 0 of
    // her own and 1 of others.
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync())) << "all of hers is sent";
    EXPECT_EQ(serverDoc("businesses/owner1/sales/s1").value("totalAmount"), FieldValue(500));
    EXPECT_EQ(serverDoc("businesses/owner1/notes/n1").value("text"), FieldValue("old"));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1"), FieldMap{});
    EXPECT_EQ(service_->ownPendingCount(), 0);
    EXPECT_EQ(service_->othersPendingCount(), 1);
    EXPECT_EQ(service_->pendingAccountsOf("products", "p1", std::nullopt), QSet<QString>{"owner1"});
    EXPECT_FALSE(log.mentions(QStringLiteral("for want of rights")));

    // His session again: his write goes.
    writer = {QString::fromLatin1("owner1"), true};
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("sellingPrice"), FieldValue(1200));
    EXPECT_EQ(service_->pendingCount(), 0);
}

// A write another account made never folds into hers: a newer write of the
// same document waits beside the older one of another account.
TEST_F(PendingWriteQueueTest, WritesOfTwoAccountsToOneDocumentStaySeparate)
{
    // Neither account has a session and the gate is closed, so nothing is sent and both entries
    // can be looked at in the box.
    FirestoreService::WriterAccount writer{QString::fromLatin1("owner1"), false};
    service_->setWriterSource([&writer] { return writer; });
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"sellingPrice", 1200}}))), "ok");
    writer = {QString::fromLatin1("seller_a"), false};
    ASSERT_EQ(codeOf(QCoro::waitFor(
                  service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-1})}}))),
        "ok");
    const std::map<QString, StoredOp> stored = boxEntries();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at("products/p1").op.account, QStringLiteral("owner1"));
    EXPECT_FALSE(stored.at("products/p1").op.data->contains("stock"));
    // The second slot is used here although the first entry was not sent: it belongs to another
    // account, and that is enough to keep the stock change out of it.
    EXPECT_EQ(stored.at("products/p1#next").op.account, QStringLiteral("seller_a"));
    EXPECT_EQ(service_->newestPendingOf("products", "p1", std::nullopt)->account, QStringLiteral("seller_a"));
}

// A refusal for want of rights is told to the account that made the write:
// when the answer comes under another writer, at that account's next turn.
TEST_F(PendingWriteQueueTest, ARefusalIsToldToTheAccountThatMadeTheWrite)
{
    FirestoreService::WriterAccount writer{QString::fromLatin1("owner1"), true};
    service_->setWriterSource([&writer] { return writer; });
    goOnline();
    ASSERT_TRUE(cloud_->serverSet("businesses/branch2", {{"ownerUid", "someoneElse"}}, cloud::SetOptions{}));
    service_->setActiveShop(QStringLiteral("branch2"));
    QSignalSpy refused(service_.get(), &FirestoreService::writesRefused);
    // The sale is started but not awaited, so the writer can change while the answer is on its
    // way. The caller still gets permission-denied from the task; it is the signal that is held
    // back.
    auto sending = service_->saveSale({{"orderNumber", "s1"}, {"totalAmount", 500}});
    // Signed out while the answer is on its way; a seller works next.
    writer = {QString::fromLatin1("seller_a"), true};
    EXPECT_EQ(codeOf(QCoro::waitFor(std::move(sending))), "permission-denied");
    EXPECT_EQ(refused.count(), 0) << "not told to her";
    service_->setActiveShop(std::nullopt);
    // Her flush must not let the message out; his next flush does, and the one after it has
    // nothing left to tell. The main shop is active by then, so the telling does not wait for the
    // branch to be opened again.
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(refused.count(), 0);
    writer = {QString::fromLatin1("owner1"), true};
    QCoro::waitFor(service_->flushPending());
    ASSERT_EQ(refused.count(), 1);
    EXPECT_EQ(refused.at(0).at(0).toStringList(), QStringList{"sales"});
    QCoro::waitFor(service_->flushPending());
    EXPECT_EQ(refused.count(), 1) << "told once";
}

TEST_F(PendingWriteQueueTest, BothSlotsOfADocumentSurviveARestartFirstSlotFirst)
{
    goOnline();
    // With the cloud unreachable the first save is tried and frozen, so the second cannot fold
    // into it, which would give a single entry of 8, and takes the #next slot.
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
    // What the document holds after each write shows the order: 10, then 10 - 2 = 8. The other way
    // round it would show -2 and then 10, and the decrement would be gone.
    const int observer = cloud_->addWriteObserver([&](const cloud::WriteEvent& e) {
        written << e.after.value_or(FieldMap{}).value("stock").debugText();
    });
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    cloud_->removeWriteObserver(observer);
    EXPECT_EQ(written, (QStringList{"10", "8"}));
}

TEST_F(PendingWriteQueueTest, AConfirmedNewerWriteSupersedesWhatItSetInARefusedOne)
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
    // The refused write held the name "A", the price 100 and a stock change of -1. The confirmed
    // one sets the name, so that field is taken out; it adds 5 to the price, so 100 becomes 105
    // and a later retry would not undo the addition; it does not touch the stock, which stays as
    // it was.
    const StoredOp dead = boxEntries().at("products/p1#dead");
    EXPECT_FALSE(dead.op.data->contains("name")) << "the newer name wins";
    EXPECT_EQ(dead.op.data->value("price"), FieldValue(105)) << "the newer increment is kept on top";
    EXPECT_EQ(dead.op.data->value("stock"), FirestoreService::inc(qint64{-1}));
    EXPECT_EQ(service_->pendingIds("products"), QSet<QString>{"p1"});

    // A confirmed delete ends it.
    LogCapture log;
    // Once the document is deleted, nothing the refused write holds matters any more, so its #dead
    // entry goes too.
    ASSERT_TRUE(QCoro::waitFor(service_->deleteProduct("p1")).has_value());
    EXPECT_TRUE(boxKeys().isEmpty());
    EXPECT_EQ(log.count("pending_ops: products/p1 refused write replaced"), 1);
}

TEST_F(PendingWriteQueueTest, AQueuedDeleteOfTheShopDocumentIsDroppedWithoutACloudCall)
{
    // The entry is put into the box as text, with no collection, before the service that loads it
    // is made. It counts as pending until a flush with the gate open removes it, and the observer
    // sees no write reach the cloud.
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

// ---- what the cloud confirmed, and writes taken back -------------------------------------------

TEST_F(PendingWriteQueueTest, TheCloudsConfirmationsAreKeptAcrossARestartAndADeleteEndsThem)
{
    goOnline();
    ASSERT_TRUE(QCoro::waitFor(service_->saveProduct({{"id", "p1"}})).has_value());
    ASSERT_TRUE(QCoro::waitFor(service_->saveSale({{"orderNumber", "TDR1"}})).has_value());
    ASSERT_TRUE(QCoro::waitFor(service_->saveActivity({{"id", "a1"}})).has_value());
    // Marks records that were delivered by the cloud and not written here, so a #ok mark can come
    // from either side. The activity saved above leaves none. boxKeys(true) lists the marks as
    // well, which plain boxKeys leaves out.
    service_->noteDelivered("customers", {"c1", "c2"});
    EXPECT_EQ(
        boxKeys(true), (QStringList{"customers/c1#ok", "customers/c2#ok", "products/p1#ok", "sales/TDR1#ok"}))
        << "only records a delivery can lack are marked";

    service_.reset();
    store_.reset();
    openStore();
    service_ = makeService(device_.get());
    goOnline();
    // A record may be pruned if the cloud has confirmed it for the active shop, since only then
    // can its absence from the cloud mean a removal. p2 was not confirmed, so it may simply not
    // have arrived there.
    EXPECT_TRUE(service_->mayPrune("products", "p1"));
    EXPECT_TRUE(service_->mayPrune("customers", "c2"));
    EXPECT_FALSE(service_->mayPrune("products", "p2"));
    EXPECT_EQ(service_->pendingCount(), 0) << "marks are not queued writes";
    service_->setActiveShop(QStringLiteral("branch1"));
    EXPECT_FALSE(service_->mayPrune("products", "p1")) << "per shop";
    service_->setActiveShop(std::nullopt);

    // A confirmed delete turns the #ok mark into a #gone mark, so p1 no longer counts as
    // confirmed. Discarding then clears the marks of both kinds together with the queue.
    ASSERT_TRUE(QCoro::waitFor(service_->deleteProduct("p1")).has_value());
    EXPECT_FALSE(service_->mayPrune("products", "p1"));
    EXPECT_EQ(boxKeys(true),
        (QStringList{"customers/c1#ok", "customers/c2#ok", "products/p1#gone", "sales/TDR1#ok"}));
    service_->discardPending();
    EXPECT_FALSE(service_->mayPrune("customers", "c1"));
    EXPECT_TRUE(boxKeys(true).isEmpty());
}

// The marks speak for the copy of the cloud that made them: a copy rebuilt
// from nothing (another identity) lacks what the earlier one confirmed.
TEST_F(PendingWriteQueueTest, TheMarksNameTheirCopyOfTheCloudAndGoWithIt)
{
    goOnline();
    ASSERT_TRUE(QCoro::waitFor(service_->saveProduct({{"id", "p1"}})).has_value());
    service_->setActiveShop(QStringLiteral("branch1"));
    service_->noteDelivered("customers", {"c1"});
    service_.reset();

    // This sender refuses to send, so the queue is tested alone and the box changes through the
    // calls below. It is handed over by reference and declared before the queues made here, and so
    // outlives them.
    struct Quiet : PendingWriteQueue::Sender
    {
        bool canSend(const std::optional<QString>&) const override { return false; }
        void startSends(const std::vector<QString>&) override { }
        void queueChanged() override { }
    } sender;
    const std::optional<QString> main;
    const std::optional<QString> branch = QStringLiteral("branch1");
    // Closes the store and reads it again from its file. The queue of the round before must be
    // destroyed by then, which is why each round has a block of its own.
    const auto restarted = [&] {
        store_.reset();
        openStore();
        return std::make_unique<PendingWriteQueue>(FirestoreService::pendingBoxOf(*store_), sender);
    };
    {
        auto queue = restarted();
        EXPECT_FALSE(queue->cloudCopy().has_value()) << "no copy was ever told";
        queue->setCloudCopy(QStringLiteral("copy-a"));
    }
    {
        auto queue = restarted();
        EXPECT_EQ(queue->cloudCopy().value_or(QString()).toStdString(), "copy-a");
        EXPECT_TRUE(queue->isConfirmed("products", "p1", main));
        EXPECT_TRUE(queue->isConfirmed("customers", "c1", branch));
        // Setting the copy's name does not touch the marks: they were still there after copy-a was
        // set. It takes forgetConfirmed to drop them, and it does so for the branch as well as for
        // the main shop.
        queue->forgetConfirmed();
        EXPECT_FALSE(queue->isConfirmed("products", "p1", main));
        EXPECT_FALSE(queue->isConfirmed("customers", "c1", branch)) << "every shop's";
        EXPECT_TRUE(boxKeys(true).isEmpty());
        queue->setCloudCopy(QStringLiteral("copy-b"));
    }
    {
        auto queue = restarted();
        EXPECT_EQ(queue->cloudCopy().value_or(QString()).toStdString(), "copy-b");
        EXPECT_FALSE(queue->isConfirmed("products", "p1", main));
        EXPECT_EQ(queue->size(), 0) << "the copy's name is no entry";
        queue->discard();
        EXPECT_FALSE(queue->cloudCopy().has_value());
    }
}

// A removal the cloud confirmed is kept (a copy of the cloud put back or
// rebuilt may have the record again, and only this till knows it removed
// it), per shop and across a restart, until the record is written again.
TEST_F(PendingWriteQueueTest, AConfirmedRemovalIsKeptUntilTheRecordIsWrittenAgain)
{
    ASSERT_TRUE(cloud_->serverSet("businesses/branch1", {{"ownerUid", kOwner}}, cloud::SetOptions{}));
    goOnline();
    ASSERT_TRUE(QCoro::waitFor(service_->saveProduct({{"id", "p1"}})).has_value());
    ASSERT_TRUE(QCoro::waitFor(service_->saveCustomer({{"id", "c1"}})).has_value());
    ASSERT_TRUE(QCoro::waitFor(service_->deleteProduct("p1")).has_value());
    service_->setActiveShop(QStringLiteral("branch1"));
    // c1 was saved in the main shop, not here, yet its delete in branch1 is confirmed and noted
    // too. Removals are kept per shop, so the same id stands in both lists.
    ASSERT_TRUE(QCoro::waitFor(service_->deleteCustomer("c1")).has_value());
    service_->setActiveShop(std::nullopt);
    ASSERT_TRUE(QCoro::waitFor(service_->deleteCustomer("c1")).has_value());
    using Removals = std::vector<std::pair<QString, QString>>;
    // The order of the list is not part of what is checked, so lists with more than one entry are
    // sorted before they are compared.
    const auto sorted = [](Removals r) {
        std::sort(r.begin(), r.end());
        return r;
    };
    EXPECT_EQ(
        sorted(service_->removalsOf(std::nullopt)), (Removals{{"customers", "c1"}, {"products", "p1"}}));
    EXPECT_EQ(service_->removalsOf(QStringLiteral("branch1")), (Removals{{"customers", "c1"}}));

    service_.reset();
    store_.reset();
    openStore();
    service_ = makeService(device_.get());
    goOnline();
    EXPECT_EQ(sorted(service_->removalsOf(std::nullopt)), (Removals{{"customers", "c1"}, {"products", "p1"}}))
        << "kept across a restart";
    EXPECT_EQ(service_->pendingCount(), 0) << "marks are not queued writes";
    ASSERT_TRUE(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"name", "Soda"}})).has_value());
    EXPECT_EQ(service_->removalsOf(std::nullopt), (Removals{{"customers", "c1"}}))
        << "written again, the record is no longer removed";
    service_->forgetConfirmed();
    EXPECT_EQ(service_->removalsOf(std::nullopt), (Removals{{"customers", "c1"}}))
        << "a copy that may lack the removal does not make it forgotten";
}

// How far the cloud was heard to go is stored with the marks, and held
// while the copy answering is behind it, until the books were compared.
TEST_F(PendingWriteQueueTest, HowFarTheCloudWentIsStoredWithTheMarksAndHeldWhileBehind)
{
    service_.reset();
    struct Quiet : PendingWriteQueue::Sender
    {
        bool canSend(const std::optional<QString>&) const override { return false; }
        void startSends(const std::vector<QString>&) override { }
        void queueChanged() override { }
    } sender;
    const auto restarted = [&] {
        store_.reset();
        openStore();
        return std::make_unique<PendingWriteQueue>(FirestoreService::pendingBoxOf(*store_), sender);
    };
    QString now = QStringLiteral("run-a:5");
    bool behind = false;
    // The source is asked with the stored value and answers with what to store now, or with
    // nothing to keep what is there. While nothing is stored it answers in any case, even when the
    // copy is behind.
    const auto source = [&](const std::optional<QString>& stored) -> std::optional<QString> {
        if (stored && behind) {
            return std::nullopt;
        }
        return now;
    };
    {
        auto queue = restarted();
        queue->setHeardSource(source);
        EXPECT_FALSE(queue->commitsHeard().has_value());
        // Marking a confirmation is what asks the source, so run-a:5 is stored together with the
        // mark. In the next round the source answers nothing and run-a:5 stays while o2 is marked;
        // setCommitsHeard then replaces it outright.
        queue->markConfirmed("sales", {"o1"}, std::nullopt);
        EXPECT_EQ(queue->commitsHeard(), now);
    }
    {
        auto queue = restarted();
        queue->setHeardSource(source);
        EXPECT_EQ(queue->commitsHeard(), QStringLiteral("run-a:5")) << "kept with the marks";
        behind = true;
        now = QStringLiteral("run-b:3");
        queue->markConfirmed("sales", {"o2"}, std::nullopt);
        EXPECT_EQ(queue->commitsHeard(), QStringLiteral("run-a:5")) << "held while behind";
        queue->setCommitsHeard(now);
        EXPECT_EQ(queue->commitsHeard(), now);
    }
    auto queue = restarted();
    EXPECT_EQ(queue->commitsHeard(), QStringLiteral("run-b:3"));
    EXPECT_EQ(queue->size(), 0);
}

TEST_F(PendingWriteQueueTest, AnAbandonedBatchLeavesTheQueueAsItWas)
{
    goOnline();
    cloud_->setReachable(false);
    (void)QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", 10}}));
    // p1 has been tried once and is frozen by now, so the batch cannot fold into it. This copy of
    // the entries is what the box must match afterwards.
    const auto before = boxEntries();
    int writes = 0;
    const int observer = cloud_->addWriteObserver([&](const cloud::WriteEvent&) { ++writes; });
    // The tasks are held outside the block because they are awaited after the batch is over, and
    // in optionals because they are filled inside it.
    std::optional<QCoro::Task<cloud::CloudResult<void>>> stock;
    std::optional<QCoro::Task<cloud::CloudResult<void>>> sale;
    {
        FirestoreService::Batch batch(*service_);
        stock.emplace(service_->saveProduct({{"id", "p1"}, {"stock", FirestoreService::inc(qint64{-2})}}));
        sale.emplace(service_->saveSale({{"orderNumber", "TDR1"}, {"amount", 500}}));
        EXPECT_EQ(service_->pendingCount(), 3) << "the sent entry, the newer write beside it, the sale";
        // Takes back the two entries made within the batch; the one from before it is left as it
        // was.
        batch.abandon();
    }
    EXPECT_TRUE(QCoro::waitFor(std::move(*stock)).has_value()) << "taken back writes end as queued ones";
    EXPECT_TRUE(QCoro::waitFor(std::move(*sale)).has_value());
    EXPECT_EQ(service_->pendingCount(), 1);
    EXPECT_EQ(boxEntries().at("products/p1").op.data, before.at("products/p1").op.data);
    EXPECT_EQ(boxKeys(), QStringList{"products/p1"});
    cloud_->setReachable(true);
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    cloud_->removeWriteObserver(observer);
    // One write, and a stock of 10 and not 8: neither the decrement nor the sale that was taken
    // back went out.
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(10));
    EXPECT_FALSE(serverDoc("businesses/owner1/sales/TDR1").contains("amount"));
}

// ---- a full disk ------------------------------------------------------------------------------

// The caller hears it (the write's result, the batch's end), nothing of it
// waits in memory, and nothing of it reaches the cloud.
TEST_F(PendingWriteQueueTest, AWriteTheQueueCannotStoreIsTakenBackAndNeverSent)
{
    goOnline();
    QSignalSpy told(service_.get(), &FirestoreService::storageFailed);
    // From here on storing in this one box fails. The gate is open, so the write could go out at
    // once, but an entry that cannot be stored first is not sent.
    disk_->fill(FirestoreService::kPendingBoxName);
    EXPECT_EQ(
        codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", 3}}))), "resource-exhausted");
    std::optional<QCoro::Task<cloud::CloudResult<void>>> sale;
    {
        FirestoreService::Batch batch(*service_);
        sale.emplace(service_->saveSale({{"orderNumber", "TDR1"}, {"amount", 500}}));
        // end() reports the failure for the batch as a whole, and the sale's own task, awaited
        // after the block, reports it again for the single write.
        EXPECT_FALSE(batch.end());
    }
    EXPECT_EQ(codeOf(QCoro::waitFor(std::move(*sale))), "resource-exhausted");
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_TRUE(boxKeys().isEmpty());
    // No signal here, because both writes gave the error to a caller. In the next test the failure
    // comes during a flush, where the save has long returned, and there the signal is used.
    EXPECT_EQ(told.count(), 0) << "the callers say it";

    disk_->free();
    EXPECT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p2"}}))), "ok");
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync()));
    EXPECT_TRUE(serverDoc("businesses/owner1/products/p1").isEmpty());
    EXPECT_TRUE(serverDoc("businesses/owner1/sales/TDR1").isEmpty());
    EXPECT_FALSE(serverDoc("businesses/owner1/products/p2").isEmpty());
}

// An entry goes out only once the box holds it as sent; what a full disk
// kept in memory is stored and sent a while after space returns.
TEST_F(PendingWriteQueueTest, WhatAFullDiskHeldBackIsStoredAndSentOnceSpaceReturns)
{
    // Stored while the gate is closed and the disk has room. The disk fills before the entry can
    // be stored as sent, so the flush holds it back and keeps it pending.
    ASSERT_EQ(codeOf(QCoro::waitFor(service_->saveProduct({{"id", "p1"}, {"stock", 3}}))), "ok");
    ASSERT_EQ(boxKeys(), QStringList{"products/p1"});
    QSignalSpy told(service_.get(), &FirestoreService::storageFailed);
    disk_->fill(FirestoreService::kPendingBoxName);
    goOnline();
    QCoro::waitFor(service_->flushPending());
    settle();
    EXPECT_TRUE(serverDoc("businesses/owner1/products/p1").isEmpty()) << "not stored as sent: not sent";
    EXPECT_EQ(told.count(), 1);
    EXPECT_EQ(service_->pendingCount(), 1);

    LogCapture log;
    // The step of the clock gives time for a new attempt while the disk is still full. After space
    // returns the same step of 20 seconds is enough to store and send the entry, without another
    // call to flushPending.
    clock_.advance(std::chrono::seconds(20));
    settle();
    EXPECT_TRUE(serverDoc("businesses/owner1/products/p1").isEmpty());
    EXPECT_EQ(told.count(), 1) << "said once while the disk stays full";

    disk_->free();
    clock_.advance(std::chrono::seconds(20));
    settle();
    EXPECT_TRUE(log.contains("pending_ops: stored again; 1 waiting writes sent"));
    EXPECT_EQ(serverDoc("businesses/owner1/products/p1").value("stock"), FieldValue(3));
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_TRUE(boxKeys().isEmpty());
}

TEST_F(PendingWriteQueueTest, DiscardingForgetsTheQueueInMemoryAndInTheBox)
{
    ASSERT_TRUE(QCoro::waitFor(service_->saveNote({{"id", "n1"}})).has_value());
    service_->discardPending();
    EXPECT_EQ(service_->pendingCount(), 0);
    EXPECT_TRUE(boxKeys().isEmpty());
    // The wait can succeed without a cloud: an empty queue has nothing to be confirmed. With
    // entries waiting and nobody signed in it gave false.
    EXPECT_TRUE(QCoro::waitFor(service_->waitForCloudSync())) << "cloud not ready, queue empty";
}

} // namespace
} // namespace tendaro
