// Live listeners through a device: first the current state, then each change,
// with the change kinds and positions; refusals end the listener. The same
// behaviour from every backend (each delivers at its own pace).

#include "cloud_conformance.h"

#include <gtest/gtest.h>

namespace tendaro::cloud::test {
namespace {

// All listeners on products watch shop owner1, so a device made for owner2 counts as foreign to
// them.
const QString kProducts = QStringLiteral("businesses/owner1/products");

QString product(const QString& id)
{
    return kProducts + QLatin1Char('/') + id;
}

// Keeps each event a query listener gets, errors included, in order of arrival. The callback holds
// a pointer to this object, so it must not move or go away while the subscription lives; the tests
// declare it before the Subscription, which is therefore destroyed first.
struct QueryEvents
{
    QList<CloudResult<QuerySnapshot>> events;
    CloudApi::QueryListener listener()
    {
        return [this](const CloudResult<QuerySnapshot>& r) { events.append(r); };
    }
    // Needs at least one event, and the newest must hold a value: it is dereferenced unchecked, so
    // wait with reached() first and test has_value() where an error could come.
    const QuerySnapshot& last() const { return *events.last(); }
    // Counts events since the listener began, not since the last call, so a test passes the
    // running total: 1 for the first state, 2 after one change.
    bool reached(qsizetype n)
    {
        return waitUntil([&]() { return events.size() >= n; });
    }
};

// Writes each change as "kind id old>new" so that a whole event compares in one line. An index of
// -1 means the document has no place on that side: "added p1 -1>0" came in at the front, "removed
// p1 0>-1" left it.
QStringList changeList(const QuerySnapshot& s)
{
    QStringList out;
    for (const DocumentChange& c : s.changes) {
        const char* kind = c.type == ChangeType::Added
            ? "added"
            : (c.type == ChangeType::Modified ? "modified" : "removed");
        out << QStringLiteral("%1 %2 %3>%4")
                   .arg(QLatin1String(kind), c.document.id)
                   .arg(c.oldIndex)
                   .arg(c.newIndex);
    }
    return out;
}

QStringList ids(const QuerySnapshot& s)
{
    QStringList out;
    for (const DocumentSnapshot& d : s.documents) {
        out << d.id;
    }
    return out;
}

} // namespace

TEST_P(ListenerConformance, AQueryListenerHearsAdditionsChangesAndRemovalsInOrder)
{
    QueryEvents ev;
    Subscription sub = owner_->listenQuery(Query(kProducts).orderBy("name"), ev.listener());
    // The first state must be in before anything is written; otherwise p1 could arrive as part of
    // it and the counts below would be off by one.
    ASSERT_TRUE(ev.reached(1));
    ASSERT_TRUE(ev.events[0].has_value()) << ev.events[0].error().toString().toStdString();
    EXPECT_TRUE(ev.last().documents.isEmpty());
    EXPECT_FALSE(ev.last().fromCache);

    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Bia"}}, SetOptions::mergeFields())));
    ASSERT_TRUE(ev.reached(2));
    EXPECT_EQ(changeList(ev.last()), (QStringList{"added p1 -1>0"}));

    // The merge leaves the name in place, so p1 still has the field the query orders by and stays
    // at position 0.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"stock", 3}}, SetOptions::mergeFields())));
    ASSERT_TRUE(ev.reached(3));
    EXPECT_EQ(changeList(ev.last()), (QStringList{"modified p1 0>0"}));
    EXPECT_EQ(ev.last().documents.at(0).data.value("stock"), FieldValue(3));

    // A write that changes nothing is not a change: the next event is the removal.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"stock", 3}}, SetOptions::mergeFields())));
    ok(QCoro::waitFor(owner_->deleteDocument(product("p1"))));
    // Had the repeated write raised an event, it would be the fourth, and the list below would
    // read "modified" instead of "removed".
    ASSERT_TRUE(ev.reached(4));
    EXPECT_EQ(changeList(ev.last()), (QStringList{"removed p1 0>-1"}));
    EXPECT_TRUE(ev.last().documents.isEmpty());

    // Documents without the ordered field are left out; the order is kept.
    ok(backend_->serverSet(product("x"), {{"noName", true}}));
    ok(backend_->serverSet(product("c"), {{"name", "Chumvi"}}));
    // Waits for the ids instead of an event count, so the test does not depend on whether the
    // write of x brings an event of its own.
    ASSERT_TRUE(waitUntil([&]() { return ids(ev.last()) == QStringList{"c"}; }));
    ok(backend_->serverSet(product("b"), {{"name", "Bisi"}}));
    ASSERT_TRUE(waitUntil([&]() { return ids(ev.last()) == (QStringList{"b", "c"}); }));
    // "Bisi" sorts before "Chumvi", so b enters at 0 and pushes c from 0 to 1. That shift alone is
    // not reported as a change of c.
    EXPECT_EQ(changeList(ev.last()), (QStringList{"added b -1>0"}));
}

TEST_P(ListenerConformance, ADocumentListenerFollowsOneDocument)
{
    QList<CloudResult<DocumentSnapshot>> seen;
    Subscription sub = owner_->listenDocument(
        "businesses/owner1", [&](const CloudResult<DocumentSnapshot>& r) { seen.append(r); });
    ASSERT_TRUE(waitUntil([&]() { return seen.size() >= 1; }));
    ASSERT_TRUE(seen[0].has_value()) << seen[0].error().toString().toStdString();
    // A missing document is an ordinary answer with exists unset, not an error.
    EXPECT_FALSE(seen[0]->exists);

    ok(QCoro::waitFor(
        owner_->setDocument("businesses/owner1", {{"businessName", "Duka"}}, SetOptions::mergeFields())));
    ASSERT_TRUE(waitUntil([&]() { return seen.size() >= 2; }));
    ASSERT_TRUE(seen[1].has_value());
    EXPECT_TRUE(seen[1]->exists);
    EXPECT_EQ(seen[1]->data.value("businessName"), FieldValue("Duka"));

    // Another document's write is not heard; the deletion is.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "x"}}, SetOptions{})));
    ok(QCoro::waitFor(owner_->deleteDocument("businesses/owner1")));
    ASSERT_TRUE(waitUntil([&]() { return seen.size() >= 3; }));
    ASSERT_TRUE(seen[2].has_value());
    EXPECT_FALSE(seen[2]->exists);
    // First state, creation and deletion make three; a fourth would mean that the write to p1,
    // whose path lies below this document, was heard too.
    EXPECT_EQ(seen.size(), 3);
}

TEST_P(ListenerConformance, AListenerOnAForeignShopIsRefusedAndEnds)
{
    auto stranger = device("owner2");
    ASSERT_NE(stranger, nullptr);
    QueryEvents refused;
    Subscription sub = stranger->listenQuery(Query(kProducts), refused.listener());
    // The refusal comes through the callback as an error event; listenQuery itself still hands
    // back a subscription.
    ASSERT_TRUE(refused.reached(1));
    ASSERT_FALSE(refused.events[0].has_value());
    EXPECT_EQ(refused.events[0].error().code, "permission-denied");

    // The owner's own listener hears the next write; the ended one does not.
    QueryEvents own;
    // This listener serves as the clock: once it has heard the write, the silence of the refused
    // one means something. Checking straight after the write would prove little.
    Subscription ownSub = owner_->listenQuery(Query(kProducts), own.listener());
    ASSERT_TRUE(own.reached(1));
    ok(backend_->serverSet(product("p1"), {{"name", "x"}}));
    ASSERT_TRUE(own.reached(2));
    EXPECT_EQ(refused.events.size(), 1) << "an ended listener hears nothing more";
}

TEST_P(ListenerConformance, ASecondDeviceHearsTheFirstDevicesWritesUntilItCancels)
{
    auto second = device("owner1");
    ASSERT_NE(second, nullptr);
    QueryEvents ev;
    Subscription sub = second->listenQuery(Query(kProducts), ev.listener());
    ASSERT_TRUE(ev.reached(1));

    ok(QCoro::waitFor(
        owner_->setDocument(product("p1"), {{"name", "Maji"}, {"price", 500}}, SetOptions::mergeFields())));
    ASSERT_TRUE(ev.reached(2));
    EXPECT_EQ(changeList(ev.last()), (QStringList{"added p1 -1>0"}));
    EXPECT_EQ(ev.last().documents.at(0).data.value("price"), FieldValue(500));
    // What a listener heard serves cache reads.
    EXPECT_EQ(ok(QCoro::waitFor(second->getDocument(product("p1"), Source::Cache))).data.value("price"),
        FieldValue(500));

    // Dropping the subscription ends the listener.
    sub.cancel();
    QueryEvents watcher;
    // A listener on the other device shows when the write of p3 has gone out. Its first event
    // already holds p1, so p3 is its second.
    Subscription watch = owner_->listenQuery(Query(kProducts), watcher.listener());
    ASSERT_TRUE(watcher.reached(1));
    ok(backend_->serverSet(product("p3"), {{"name", "Maziwa"}}));
    ASSERT_TRUE(watcher.reached(2));
    // Gives the cancelled device time to deliver a stray event before the count; the two expected
    // are the empty start and the addition of p1.
    settle(*second);
    EXPECT_EQ(ev.events.size(), 2);
}

TEST_P(ListenerConformance, AnOfflineDeviceFailsWithUnavailableServesItsCacheAndCatchesUp)
{
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Unga"}}, SetOptions{})));
    (void)ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server)));
    QueryEvents ev;
    Subscription sub = owner_->listenQuery(Query(kProducts), ev.listener());
    ASSERT_TRUE(ev.reached(1));

    // The device stays offline until all these calls have returned, so each must end with an
    // error; one that waited for the connection would hang the test.
    backend_->setOnline(*owner_, false);
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server))), "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->setDocument(product("p2"), {{"a", 1}}, SetOptions{}))),
        "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getQuery(Query(kProducts), Source::Server))), "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->count(Query(kProducts)))), "unavailable");
    // Asks the backend directly, since the device itself cannot reach the server now.
    EXPECT_FALSE(backend_->serverGet(product("p2")).has_value()) << "no write is kept for later";
    EXPECT_EQ(ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Cache))).data.value("name"),
        FieldValue("Unga"));
    EXPECT_EQ(
        ids(ok(QCoro::waitFor(owner_->getQuery(Query(kProducts), Source::Cache)))), (QStringList{"p1"}));
    EXPECT_TRUE(owner_->currentUser().has_value()) << "being offline does not sign out";

    // Changed on the server meanwhile: heard once the device is back.
    ok(backend_->serverSet(product("p3"), {{"name", "Mchele"}}));
    ok(backend_->serverDelete(product("p1")));
    // Taken before the device returns, so the loop below reads just what came afterwards. Going
    // offline may have brought events too, so the start is not assumed to be 1.
    const qsizetype heardOffline = ev.events.size();
    backend_->setOnline(*owner_, true);
    // The newest event may be an error, so has_value() must be tested before last() dereferences
    // it.
    ASSERT_TRUE(
        waitUntil([&]() { return ev.events.last().has_value() && ids(ev.last()) == QStringList{"p3"}; }));
    // The catch-up may come in one event or several, so their changes are joined. The removal goes
    // first: p1 leaves position 0, then p3 enters at 0; the other way round p3 would enter at 1.
    QStringList changes;
    for (qsizetype i = heardOffline; i < ev.events.size(); ++i) {
        ASSERT_TRUE(ev.events[i].has_value());
        changes << changeList(*ev.events[i]);
    }
    EXPECT_EQ(changes, (QStringList{"removed p1 0>-1", "added p3 -1>0"}));
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getDocument(product("p3"), Source::Server))), "ok");
}

TEST_P(ListenerConformance, AListenerStartedOfflineAnswersFromTheCacheFirst)
{
    // No read follows this write, so the write alone must leave p1 in the device's cache for the
    // listener to find.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Sabuni"}}, SetOptions{})));
    backend_->setOnline(*owner_, false);
    QueryEvents ev;
    Subscription sub = owner_->listenQuery(Query(kProducts), ev.listener());
    ASSERT_TRUE(ev.reached(1));
    ASSERT_TRUE(ev.events[0].has_value());
    EXPECT_TRUE(ev.last().fromCache);
    EXPECT_EQ(ids(ev.last()), (QStringList{"p1"}));
    backend_->setOnline(*owner_, true);
    // The documents are the same as before, yet a second event is due, because fromCache turns
    // from true to false.
    ASSERT_TRUE(ev.reached(2));
    ASSERT_TRUE(ev.events[1].has_value());
    EXPECT_FALSE(ev.last().fromCache);
    EXPECT_TRUE(ev.last().changes.isEmpty()) << "nothing changed; only the source did";
}

} // namespace tendaro::cloud::test
