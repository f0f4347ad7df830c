// The embedded backend with devices attached: documents, queries, listeners,
// reachability, persistence, sign-in, functions, storage and the write hook.

#include "cloud/sqlite_db.h"
#include "cloud_test_support.h"

#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace tendaro::cloud {
namespace {

using test::errorCode;
using test::ok;
using test::settle;

// The owner's uid doubles as the shop's id in the paths, so signing in as kShop gives the owner
// access to everything under businesses/owner1, while a uid such as owner2 is a stranger there.
const QString kShop = QStringLiteral("owner1");
const QString kProducts = QStringLiteral("businesses/owner1/products");

// Builds a full document path from a bare id: product("p1") gives businesses/owner1/products/p1.
// The id is not checked, so a slash in it would change the depth of the path.
QString product(const QString& id)
{
    return kProducts + QLatin1Char('/') + id;
}

// Records what a query listener is given, errors included, so a test can count deliveries and
// inspect each one. The listener captures this object's address: it must outlive the subscription
// and stay where it is, which is why tests declare it before the Subscription.
struct QueryEvents
{
    QList<CloudResult<QuerySnapshot>> events;
    CloudApi::QueryListener listener()
    {
        return [this](const CloudResult<QuerySnapshot>& r) { events.append(r); };
    }
    // Needs at least one event, and the latest must be a snapshot rather than an error, since
    // neither is checked here. The reference points into events, so it should not be kept across a
    // later delivery.
    const QuerySnapshot& last() const { return *events.last(); }
};

// Turns a snapshot's changes into short texts that compare as one list, order included. "added p1
// -1>0" reads as kind, id, old index and new index, where -1 means the document had no place on
// that side.
QStringList changeList(const QuerySnapshot& s)
{
    QStringList out;
    for (const DocumentChange& c : s.changes) {
        const char* kind = c.type == ChangeType::Added
            ? "added"
            : (c.type == ChangeType::Modified ? "modified" : "removed");
        // The two texts fill %1 and %2 in a single call; each number then takes the lowest marker
        // left, so oldIndex lands in %3 and newIndex in %4.
        out << QStringLiteral("%1 %2 %3>%4")
                   .arg(QLatin1String(kind), c.document.id)
                   .arg(c.oldIndex)
                   .arg(c.newIndex);
    }
    return out;
}

// Keeps the snapshot's order, so comparing the result checks the sorting as well as the
// membership.
QStringList ids(const QuerySnapshot& s)
{
    QStringList out;
    for (const DocumentSnapshot& d : s.documents) {
        out << d.id;
    }
    return out;
}

// Gives each test a new in-memory cloud with the shop's owner signed in on one device. Tests add
// further devices with device() and use the cloud's server calls for writes that come from no
// device.
class EmbeddedCloudTest : public ::testing::Test
{
protected:
    // A failed ASSERT here keeps the test body from running, so tests may rely on owner_ being
    // signed in.
    void SetUp() override
    {
        cloud_ = test::memoryCloud();
        owner_ = cloud_->attachClient(&ownerSession_);
        ASSERT_TRUE(test::signIn(*cloud_, *owner_, kShop));
    }

    // Attaches another device and signs it in, by default as the same owner; other uids and claims
    // make strangers and sellers. The caller owns the client, and its subscriptions should end
    // before it does.
    std::unique_ptr<EmbeddedClient> device(const QString& uid = kShop, const FieldMap& claims = {})
    {
        auto c = cloud_->attachClient();
        // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot
        // be used in a function that returns one.
        EXPECT_TRUE(test::signIn(*cloud_, *c, uid, claims));
        return c;
    }

    // Members are destroyed in reverse order: the client goes first, then the session store it was
    // given by pointer, then the cloud it is attached to. Reordering these fields would change
    // that.
    std::unique_ptr<EmbeddedCloud> cloud_;
    MemorySessionStore ownerSession_;
    std::unique_ptr<EmbeddedClient> owner_;
};

// The placeholder sent by the device is replaced when the write commits, by the very time the
// document gets as its updateTime, so the two compare equal and not merely close.
TEST_F(EmbeddedCloudTest, AServerTimestampIsTheCommitTime)
{
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Chai"}}, SetOptions::mergeFields())));
    ok(QCoro::waitFor(owner_->setDocument(
        product("p1"), {{"seenAt", FieldValue::serverTimestamp()}}, SetOptions::mergeFields())));
    const DocumentSnapshot snap = ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server)));
    EXPECT_EQ(snap.data.value("seenAt").toTimestamp(), snap.updateTime);
}

// Caches and listeners keep a snapshot of every document: they share the
// document's one stored id rather than a copy each.
TEST_F(EmbeddedCloudTest, SnapshotsOfADocumentShareItsStoredId)
{
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Chai"}}, SetOptions())));
    const DocumentSnapshot a = ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server)));
    const DocumentSnapshot b = ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server)));
    EXPECT_EQ(a.id, QStringLiteral("p1"));
    // Compares buffer addresses, not text: two equal ids held in separate allocations would pass
    // the check above and fail here.
    EXPECT_EQ(a.id.constData(), b.id.constData());
    // A missing document is a successful read with exists false, and it still names the id that
    // was asked for.
    const DocumentSnapshot none = ok(QCoro::waitFor(owner_->getDocument(product("p2"), Source::Server)));
    EXPECT_FALSE(none.exists);
    EXPECT_EQ(none.id, QStringLiteral("p2"));
}

// Walks one listener through each kind of change, settling after each step so that every delivery
// can be checked by itself, and then puts several changes into a single delivery.
TEST_F(EmbeddedCloudTest, QueryListenerReportsAddedModifiedAndRemovedInOrder)
{
    QueryEvents ev;
    Subscription sub = owner_->listenQuery(Query(kProducts).orderBy("name"), ev.listener());
    settle(*owner_);
    // The first answer comes even though the collection is empty, and fromCache false marks it as
    // the server's word rather than a guess from the cache.
    ASSERT_EQ(ev.events.size(), 1);
    EXPECT_TRUE(ev.last().documents.isEmpty());
    EXPECT_FALSE(ev.last().fromCache);

    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Bia"}}, SetOptions::mergeFields())));
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 2);
    EXPECT_EQ(changeList(ev.last()), (QStringList{"added p1 -1>0"}));

    // Merging only stock leaves name as it was, so the place in the name order is unchanged and
    // the change reads 0>0.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"stock", 3}}, SetOptions::mergeFields())));
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 3);
    EXPECT_EQ(changeList(ev.last()), (QStringList{"modified p1 0>0"}));
    EXPECT_EQ(ev.last().documents.at(0).data.value("stock"), FieldValue(3));

    // A write that changes nothing is not a change.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"stock", 3}}, SetOptions::mergeFields())));
    settle(*owner_);
    EXPECT_EQ(ev.events.size(), 3);

    ok(QCoro::waitFor(owner_->deleteDocument(product("p1"))));
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 4);
    EXPECT_EQ(changeList(ev.last()), (QStringList{"removed p1 0>-1"}));
    EXPECT_TRUE(ev.last().documents.isEmpty());

    // Changes made together arrive as one snapshot: removals, additions, modifications.
    ok(cloud_->serverSet(product("a"), {{"name", "Asali"}}, SetOptions{}));
    ok(cloud_->serverSet(product("c"), {{"name", "Chumvi"}}, SetOptions{}));
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 5);
    // Nothing settles between these four writes, so they are heard together. Before them the list
    // is a, c; Bisi sorts ahead of Chumvi, so afterwards it is b, c. Hence a leaves 0, b enters at
    // 0 and c goes from 1 to 1.
    ok(cloud_->serverSet(product("c"), {{"name", "Chumvi"}, {"stock", 1}}, SetOptions{}));
    ok(cloud_->serverDelete(product("a")));
    ok(cloud_->serverSet(product("b"), {{"name", "Bisi"}}, SetOptions{}));
    ok(cloud_->serverSet(product("x"), {{"noName", true}}, SetOptions{})); // not ordered by name: left out
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 6);
    EXPECT_EQ(changeList(ev.last()), (QStringList{"removed a 0>-1", "added b -1>0", "modified c 1>1"}));
    EXPECT_EQ(ids(ev.last()), (QStringList{"b", "c"}));
}

// Many writes heard in one delivery (an import, a catch-up) are placed at
// once: the list keeps the query's order and every change's positions point
// at its document in the snapshots before and after.
TEST_F(EmbeddedCloudTest, ADeliveryOfManyChangesKeepsOrderAndPositions)
{
    // Seeds the 150 even numbers from 0 to 298. Names sort as text, so n10 comes before n2 and the
    // list's order differs from the order of writing.
    for (int i = 0; i < 300; i += 2) {
        ok(cloud_->serverSet(
            product(QStringLiteral("p%1").arg(i)), {{"name", QStringLiteral("n%1").arg(i)}}, SetOptions{}));
    }
    QueryEvents ev;
    Subscription sub = owner_->listenQuery(Query(kProducts).orderBy("name"), ev.listener());
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 1);
    // A copy, because the list inside events may move when the next delivery is appended. The old
    // positions are checked against it below.
    const QList<DocumentSnapshot> before = ev.last().documents;

    // Added out of order between those held, renamed to move, removed.
    for (int i = 299; i > 0; i -= 6) {
        // Runs through 299, 293 and so on down to 5: 50 odd numbers, none of them held yet, so
        // each one is an addition.
        ok(cloud_->serverSet(
            product(QStringLiteral("p%1").arg(i)), {{"name", QStringLiteral("n%1").arg(i)}}, SetOptions{}));
    }
    for (int i = 0; i < 300; i += 10) {
        // Renames the 30 multiples of ten from 0 to 290. A name starting with z sorts after every
        // n, so each of these documents has to move to the end.
        ok(cloud_->serverSet(
            product(QStringLiteral("p%1").arg(i)), {{"name", QStringLiteral("z%1").arg(i)}}, SetOptions{}));
    }
    for (int i = 4; i < 300; i += 20) {
        // Deletes 15 documents: 4, 24 and so on up to 284. None is a multiple of ten, so no
        // renamed document is also deleted and each document has exactly one change in the
        // delivery.
        ok(cloud_->serverDelete(product(QStringLiteral("p%1").arg(i))));
    }
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 2);
    const QuerySnapshot& after = ev.last();
    // A query run afresh serves as the reference: the list kept up by applying changes must match
    // one sorted from scratch.
    EXPECT_EQ(ids(after),
        ids(ok(QCoro::waitFor(owner_->getQuery(Query(kProducts).orderBy("name"), Source::Server)))));
    int added = 0;
    int modified = 0;
    int removed = 0;
    for (const DocumentChange& c : after.changes) {
        // An added document has no old position, so only the other two kinds are looked up in the
        // list before; likewise a removed one is left out of the check on the list after.
        if (c.type != ChangeType::Added) {
            ASSERT_GE(c.oldIndex, 0);
            EXPECT_EQ(before.at(c.oldIndex).id, c.document.id);
        }
        if (c.type != ChangeType::Removed) {
            ASSERT_GE(c.newIndex, 0);
            EXPECT_EQ(after.documents.at(c.newIndex).id, c.document.id);
        }
        // The conditional yields one of the three counters itself, not a copy of its value, so the
        // increment reaches the chosen variable.
        ++(c.type == ChangeType::Added ? added : c.type == ChangeType::Modified ? modified : removed);
    }
    EXPECT_EQ(added, 50);
    EXPECT_EQ(modified, 30);
    EXPECT_EQ(removed, 15);
}

// Each listener's answer is a turn of its own, so a first snapshot of a
// large collection does not add up with the others'; and a listener heard
// again every turn does not keep another waiting.
TEST_F(EmbeddedCloudTest, ListenersAreAnsweredOneATurnAndInTurn)
{
    const QString sales = QStringLiteral("businesses/owner1/sales");
    QueryEvents products;
    QueryEvents sold;
    Subscription a = owner_->listenQuery(Query(kProducts), products.listener());
    Subscription b = owner_->listenQuery(Query(sales), sold.listener());
    // One processEvents call stands for one turn. settle would run on until all was delivered and
    // hide which listener was answered first.
    QCoreApplication::processEvents();
    EXPECT_EQ(products.events.size(), 1);
    EXPECT_EQ(sold.events.size(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(sold.events.size(), 1);

    // The sale is written once while a product changes before each of the three turns. If the
    // products listener could be served again ahead of its neighbour, the sale would still be
    // waiting after the loop.
    ok(cloud_->serverSet(sales + QStringLiteral("/s1"), {{"total", 500}}, SetOptions{}));
    for (int turn = 0; turn < 3; ++turn) {
        ok(cloud_->serverSet(product(QStringLiteral("p%1").arg(turn)), {{"name", "Chai"}}, SetOptions{}));
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(sold.events.size(), 2);
    EXPECT_EQ(changeList(sold.last()), (QStringList{"added s1 -1>0"}));
    // A lower bound, because how many of the three product writes share a delivery depends on
    // which listener each turn goes to. One event is the first snapshot, so at least one more must
    // follow.
    EXPECT_GE(products.events.size(), 2);
}

// The first snapshot of a large collection is read over several turns,
// the other listeners answered meanwhile, and delivered whole; a write to a
// piece already read comes in the next delivery.
TEST_F(EmbeddedCloudTest, ALargeFirstSnapshotIsReadOverSeveralTurnsAndDeliveredWhole)
{
    // Large enough that the first snapshot cannot be read in one turn, which the zero events
    // asserted after the first turn confirm.
    constexpr int kCount = 50000;
    // Pads to five digits, so 7 becomes p00007. Without the padding p10 would sort before p2, and
    // index i of the snapshot would not be document i.
    const auto id = [](int i) { return QStringLiteral("p%1").arg(i, 5, 10, QLatin1Char('0')); };
    for (int i = 0; i < kCount; ++i) {
        ok(cloud_->serverSet(product(id(i)), {{"name", "Chai"}}, SetOptions{}));
    }
    const QString sales = QStringLiteral("businesses/owner1/sales");
    QueryEvents products;
    QueryEvents sold;
    Subscription a = owner_->listenQuery(Query(kProducts), products.listener());
    Subscription b = owner_->listenQuery(Query(sales), sold.listener());
    // Exactly one turn, so that the read has begun but not ended when the writes below are made.
    QCoreApplication::processEvents();
    ASSERT_EQ(products.events.size(), 0);
    // Three writes while the read is under way: a change at the front, where the piece has been
    // read, and an addition and a deletion at the end, which has not. One document more and one
    // less leave the total at 50000.
    ok(cloud_->serverSet(product(id(0)), {{"name", "Chai ya maziwa"}}, SetOptions{}));
    ok(cloud_->serverSet(product(QStringLiteral("zz")), {{"name", "Mpya"}}, SetOptions{}));
    ok(cloud_->serverDelete(product(id(kCount - 1))));
    int turns = 1;
    // Turns are counted from the one already run, and the bound of 100 makes a snapshot that never
    // comes fail the test rather than hang it.
    while (products.events.isEmpty() && turns < 100) {
        QCoreApplication::processEvents();
        ++turns;
    }
    EXPECT_GT(turns, 2);
    // One event here means that the sales listener got its first answer while the catalogue was
    // still being read.
    EXPECT_EQ(sold.events.size(), 1) << "the sales listener waited for the whole catalogue";

    ASSERT_EQ(products.events.size(), 1);
    const QuerySnapshot& first = products.last();
    ASSERT_EQ(first.documents.size(), kCount);
    ASSERT_EQ(first.changes.size(), kCount);
    // Looks at both ends and at two neighbours in the middle, where a missing or repeated document
    // would shift the ids. 49998 is the last seeded document left, as 49999 was deleted and zz
    // took its index.
    for (int i : {0, 19999, 20000, kCount - 2}) {
        EXPECT_EQ(first.documents[i].id, id(i));
        EXPECT_EQ(first.changes[i].type, ChangeType::Added);
        EXPECT_EQ(first.changes[i].document.id, id(i));
        EXPECT_EQ(first.changes[i].newIndex, i);
    }
    EXPECT_EQ(first.documents.last().id, QStringLiteral("zz")) << "its piece was read after the write";
    EXPECT_EQ(first.documents[0].data.value("name"), FieldValue("Chai")) << "its piece was read before";

    settle(*owner_);
    ASSERT_EQ(products.events.size(), 2);
    // Only p00000 is left to report: zz and the deletion were already part of the first snapshot
    // and must not be told a second time.
    EXPECT_EQ(changeList(products.last()), (QStringList{"modified p00000 0>0"}));
    EXPECT_EQ(products.last().documents[0].data.value("name"), FieldValue("Chai ya maziwa"));
    EXPECT_EQ(products.last().documents.size(), kCount);
}

// A listener on one document reports it as missing, written and deleted, and stays silent about a
// document lying beneath it.
TEST_F(EmbeddedCloudTest, DocumentListenerFollowsOneDocument)
{
    QList<DocumentSnapshot> seen;
    Subscription sub
        = owner_->listenDocument("businesses/owner1", [&](const CloudResult<DocumentSnapshot>& r) {
              // Inside the lambda a failed ASSERT leaves only the lambda, not the test. The error
              // would then not be appended, and the count of seen below would fail too.
              ASSERT_TRUE(r.has_value());
              seen.append(*r);
          });
    settle(*owner_);
    ok(QCoro::waitFor(
        owner_->setDocument("businesses/owner1", {{"businessName", "Duka"}}, SetOptions::mergeFields())));
    // This path lies under businesses/owner1 but is a document of its own. If it counted as a
    // change of the shop's document, there would be four entries instead of three.
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "x"}}, SetOptions{}))); // another document
    settle(*owner_);
    ok(QCoro::waitFor(owner_->deleteDocument("businesses/owner1")));
    settle(*owner_);
    ASSERT_EQ(seen.size(), 3);
    EXPECT_FALSE(seen[0].exists);
    EXPECT_TRUE(seen[1].exists);
    EXPECT_EQ(seen[1].data.value("businessName"), FieldValue("Duka"));
    EXPECT_FALSE(seen[2].exists);
}

// The refusal reaches the listener as its first and last event. The subscription is still held
// while the later write is made, so the silence comes from the listener having ended, not from a
// cancel.
TEST_F(EmbeddedCloudTest, AListenerOnAForeignShopIsRefusedAndEnds)
{
    auto stranger = device("owner2");
    QueryEvents ev;
    Subscription sub = stranger->listenQuery(Query(kProducts), ev.listener());
    settle(*stranger);
    ASSERT_EQ(ev.events.size(), 1);
    ASSERT_FALSE(ev.events[0].has_value());
    EXPECT_EQ(ev.events[0].error().code, "permission-denied");
    ok(cloud_->serverSet(product("p1"), {{"name", "x"}}, SetOptions{}));
    settle(*stranger);
    EXPECT_EQ(ev.events.size(), 1) << "an ended listener hears nothing more";
}

// Deliveries to another device must come from the event loop and not from inside the writer's
// call, where a listener would run in the middle of the writer's work.
TEST_F(EmbeddedCloudTest, ASecondDeviceHearsTheFirstDevicesWriteOutsideTheWritersCall)
{
    auto second = device();
    bool insideWrite = false;
    bool deliveredInsideWrite = false;
    QueryEvents ev;
    Subscription sub = second->listenQuery(Query(kProducts), [&](const CloudResult<QuerySnapshot>& r) {
        // Once true it stays true, so a single delivery during the write is remembered whatever
        // deliveries follow.
        deliveredInsideWrite = deliveredInsideWrite || insideWrite;
        ev.events.append(r);
    });
    settle(*second);
    ASSERT_EQ(ev.events.size(), 1);

    ok(QCoro::waitFor(
        owner_->setDocument(product("p1"), {{"name", "Maji"}, {"price", 500}}, SetOptions::mergeFields())));
    settle(*second);
    ASSERT_EQ(ev.events.size(), 2);
    EXPECT_EQ(changeList(ev.last()), (QStringList{"added p1 -1>0"}));
    EXPECT_EQ(ev.last().documents.at(0).data.value("price"), FieldValue(500));

    // The flag is up only during the server call. A delivery made directly by serverSet would see
    // it set, while one made later by settle finds it down again.
    insideWrite = true;
    ok(cloud_->serverSet(product("p2"), {{"name", "Juisi"}}, SetOptions{}));
    insideWrite = false;
    settle(*second);
    EXPECT_EQ(ev.events.size(), 3);
    EXPECT_FALSE(deliveredInsideWrite);

    // Dropping the subscription ends the listener.
    sub.cancel();
    ok(QCoro::waitFor(owner_->setDocument(product("p3"), {{"name", "Maziwa"}}, SetOptions{})));
    settle(*second);
    EXPECT_EQ(ev.events.size(), 3);
}

// Goes offline in two ways: cloud_->setReachable cuts off the whole cloud, owner_->setReachable
// just the one device. Each kind of call must fail at once with its own code, the cache must go on
// answering, and the listener must pick up where it stopped.
TEST_F(EmbeddedCloudTest, UnreachableCallsFailWithUnavailableAndListenersResume)
{
    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"name", "Unga"}}, SetOptions{})));
    (void)ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server)));
    // Registered first so that the later failure can only mean the cloud is out of reach; an
    // unknown function would give not-found.
    cloud_->registerFunction(
        "ping", [](const AuthContext&, const FieldMap&) { return CloudResult<FieldValue>(FieldMap{}); });
    QueryEvents ev;
    Subscription sub = owner_->listenQuery(Query(kProducts), ev.listener());
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 1);

    cloud_->setReachable(false);
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Server))), "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->setDocument(product("p2"), {{"a", 1}}, SetOptions{}))),
        "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getQuery(Query(kProducts), Source::Server))), "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->count(Query(kProducts)))), "unavailable");
    EXPECT_EQ(
        errorCode(QCoro::waitFor(owner_->callFunction("ping", {}, std::chrono::seconds(30)))), "unavailable");
    // Minting the token is the server's work and succeeds while unreachable. Only the sign-in
    // fails, and it has its own code, network-request-failed, rather than unavailable.
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->signInWithCustomToken(cloud_->mintCustomToken("u", {})))),
        "network-request-failed");
    // Server calls ignore reachability, so this looks straight at the stored data.
    EXPECT_FALSE(cloud_->serverGet(product("p2")).has_value()) << "no write is kept for later";
    // The cache still answers with what this device saw.
    EXPECT_EQ(ok(QCoro::waitFor(owner_->getDocument(product("p1"), Source::Cache))).data.value("name"),
        FieldValue("Unga"));
    EXPECT_EQ(
        ids(ok(QCoro::waitFor(owner_->getQuery(Query(kProducts), Source::Cache)))), (QStringList{"p1"}));
    EXPECT_TRUE(owner_->currentUser().has_value()) << "being offline does not sign out";

    // Changes made meanwhile by the server are not heard while offline...
    ok(cloud_->serverSet(product("p3"), {{"name", "Mchele"}}, SetOptions{}));
    ok(cloud_->serverDelete(product("p1")));
    settle(*owner_);
    EXPECT_EQ(ev.events.size(), 1);

    // ...and arrive as one snapshot against what the listener last gave.
    cloud_->setReachable(true);
    settle(*owner_);
    ASSERT_EQ(ev.events.size(), 2);
    // The listener last gave a list holding p1 alone. Compared with that, p1 leaves position 0 and
    // p3 takes it, though both changes happened while the device could not hear them.
    EXPECT_EQ(changeList(ev.last()), (QStringList{"removed p1 0>-1", "added p3 -1>0"}));
    // Works again after the failed attempt above, and provides the document that both devices read
    // below.
    ok(QCoro::waitFor(owner_->setDocument(product("p2"), {{"a", 1}}, SetOptions{})));

    // One device offline, the other online.
    auto second = device();
    owner_->setReachable(false);
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getDocument(product("p2"), Source::Server))), "unavailable");
    EXPECT_EQ(errorCode(QCoro::waitFor(second->getDocument(product("p2"), Source::Server))), "ok");
    owner_->setReachable(true);
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->getDocument(product("p2"), Source::Server))), "ok");
}

// Two runs on the same database file, each in its own scope so that the first is closed before the
// second opens. Data, session and signing secret must each come through.
TEST_F(EmbeddedCloudTest, DocumentsAndSessionsSurviveARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
    // Lives outside both scopes, standing for what the device itself keeps between runs.
    MemorySessionStore store;
    // Values that a careless encoding would blur: 7 beside 7.0, a timestamp with a fraction, a
    // null nested in a map in a list, and a character outside the basic plane, which takes two
    // UTF-16 units.
    const FieldMap doc{{"int", 7}, {"double", 7.0}, {"when", Timestamp{1700000000123456}},
        {"list", FieldList{"a", FieldMap{{"b", nullptr}}}}, {"text", QString::fromUtf16(u"Ñ \U0001F600")}};
    QString tokenFromFirstRun;
    {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value()) << cloud.error().toString().toStdString();
        auto client = (*cloud)->attachClient(&store);
        ASSERT_TRUE(test::signIn(**cloud, *client, kShop));
        ok(QCoro::waitFor(client->setDocument(product("p1"), doc, SetOptions{})));
        // Minted but not used in this run. Its acceptance in the second run shows that tokens are
        // still checked with the same secret.
        tokenFromFirstRun = (*cloud)->mintCustomToken("owner9", {});
    }
    EXPECT_TRUE(QFileInfo(path).exists());
    // The file holds the shop's data and the signing secret, so neither the group nor other users
    // of the machine may read it.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);
    ASSERT_TRUE(store.load().has_value());
    {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value());
        auto client = (*cloud)->attachClient(&store);
        ASSERT_TRUE(client->currentUser().has_value()) << "the session was restored";
        EXPECT_EQ(client->currentUser()->uid, kShop);
        const DocumentSnapshot snap = ok(QCoro::waitFor(client->getDocument(product("p1"), Source::Server)));
        EXPECT_EQ(snap.data, doc);
        EXPECT_EQ(snap.data.keys(), doc.keys());
        // The signing secret persisted too.
        auto other = (*cloud)->attachClient();
        EXPECT_EQ(errorCode(QCoro::waitFor(other->signInWithCustomToken(tokenFromFirstRun))), "ok");

        ok(QCoro::waitFor(client->signOut()));
        EXPECT_FALSE(store.load().has_value()) << "sign-out clears the kept session";
    }
}

// More documents than one loading step, in collections that change within a
// step, come back whole and in order; damaged documents are skipped alone.
TEST_F(EmbeddedCloudTest, AStoreOfManyDocumentsIsLoadedWholeAfterARestart)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
    MemorySessionStore store;
    const QStringList collections{
        QStringLiteral("businesses/owner1/customers"), kProducts, QStringLiteral("businesses/owner1/sales")};
    // With three collections this makes 21000 documents.
    constexpr int kEach = 7000;
    const auto id = [](int i) { return QStringLiteral("d%1").arg(i, 5, 10, QLatin1Char('0')); };
    // Each document carries its own id and collection, so one loaded into the wrong place would
    // differ from what is expected there.
    const auto doc = [&](const QString& collection, int i) {
        return FieldMap{{"id", id(i)}, {"where", collection}, {"n", i},
            {"batches", FieldList{FieldMap{{"quantity", i}, {"note", QString::fromUtf16(u"Ñ 😀")}}}}};
    };
    {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value());
        auto client = (*cloud)->attachClient(&store);
        ASSERT_TRUE(test::signIn(**cloud, *client, kShop));
        std::vector<OnceWrite> writes;
        for (const QString& collection : collections) {
            for (int i = 0; i < kEach; ++i) {
                // The write id is taken from the size before the append, giving w0 to w20999. The
                // ids must differ, because a repeated one would be taken as a write already made.
                writes.push_back(OnceWrite{collection + u'/' + id(i), doc(collection, i), SetOptions{},
                    QStringLiteral("w%1").arg(writes.size())});
            }
        }
        std::size_t confirmed = 0;
        // Results are added up across calls, so the count does not depend on whether they arrive
        // together or in parts.
        QCoro::waitFor(client->writeEachOnce(std::move(writes), [&](const auto& results) {
            for (const auto& [index, result] : results) {
                confirmed += result.has_value() ? 1 : 0;
            }
        }));
        ASSERT_EQ(confirmed, collections.size() * kEach);
    }
    {
        // Reaches into the file below the cloud's own layer. The cloud above is closed by now, and
        // this scope closes the database again before the cloud reopens it.
        auto db = detail::SqliteDb::open(path);
        ASSERT_TRUE(db.has_value());
        detail::SqliteStatement* damage = (*db)->statement("UPDATE documents SET data = ?1 WHERE id = ?2");
        ASSERT_NE(damage, nullptr);
        damage->bind(1, QByteArray("\x01\x05garbage"));
        // The statement matches by id alone, and d03500 exists in all three collections, so one
        // document in each is damaged.
        damage->bind(2, id(kEach / 2));
        damage->step();
        ASSERT_TRUE(damage->ok());
    }
    auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
    ASSERT_TRUE(cloud.has_value());
    auto client = (*cloud)->attachClient(&store);
    for (const QString& collection : collections) {
        SCOPED_TRACE(collection.toStdString());
        const QuerySnapshot snap = ok(QCoro::waitFor(client->getQuery(Query(collection), Source::Server)));
        ASSERT_EQ(snap.documents.size(), kEach - 1);
        for (qsizetype at = 0; at < snap.documents.size(); ++at) {
            // Positions up to 3499 match the document numbers. The skipped d03500 moves the rest
            // down by one, so position 3500 holds d03501 and the last, 6998, holds d06999.
            const int i = at < kEach / 2 ? static_cast<int>(at) : static_cast<int>(at) + 1;
            ASSERT_EQ(snap.documents[at].id, id(i));
            ASSERT_EQ(snap.documents[at].data, doc(collection, i));
        }
    }
}

// A damaged database does not stop the till: it is kept aside and a new one
// opens; the sign-in this device kept is taken into the new one.
TEST_F(EmbeddedCloudTest, ADamagedDatabaseIsKeptAsideAndANewOneOpens)
{
    // One way of spoiling a database file, with a name that SCOPED_TRACE shows when a check fails.
    struct Damage
    {
        const char* name;
        std::function<void(const QString&)> apply;
    };
    const std::vector<Damage> damages{
        {"garbled header",
            [](const QString& path) {
                // ReadWrite does not empty the file on opening, so only the first 100 bytes are
                // overwritten and the rest stays as it was.
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.write(QByteArray(100, 'x'));
            }},
        {"truncated",
            [](const QString& path) {
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                // Keeps the start of the file and drops the rest, so the beginning still looks
                // like a database while later content is gone.
                ASSERT_TRUE(f.resize(f.size() / 3));
            }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
        MemorySessionStore store;
        {
            auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
            ASSERT_TRUE(cloud.has_value());
            auto client = (*cloud)->attachClient(&store);
            ASSERT_TRUE(test::signIn(**cloud, *client, kShop));
            // Enough documents that a third of the file cuts into them.
            for (int i = 0; i < 200; ++i) {
                // 200 documents with names of 200 letters make about 40000 characters of text,
                // enough to spread over many pages of the file.
                ok(QCoro::waitFor(client->setDocument(product(QStringLiteral("p%1").arg(i)),
                    FieldMap{{"name", QString(200, QLatin1Char('a'))}}, SetOptions{})));
            }
        }
        // Checkpointed into the file, as after a clean close.
        ASSERT_FALSE(QFileInfo::exists(path + QStringLiteral("-wal")));
        damage.apply(path);

        auto reopened = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(reopened.has_value()) << reopened.error().toString().toStdString();
        // The path of the file set aside. Its start is the original path plus .damaged-, and only
        // this start is checked because the ending varies.
        const QString aside = (*reopened)->damagedCopy();
        EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".damaged-"))) << aside.toStdString();
        EXPECT_TRUE(QFileInfo::exists(aside)) << "the damaged file is kept";
        auto client = (*reopened)->attachClient(&store);
        // Differs from the test of an older database below: there a sign-in the database does not
        // know is reported lost, while a new database replacing a damaged one accepts it.
        ASSERT_TRUE(client->currentUser().has_value()) << "the kept sign-in is taken into the new database";
        EXPECT_FALSE(client->sessionLost());
        const DocumentSnapshot snap = ok(QCoro::waitFor(client->getDocument(product("p1"), Source::Server)));
        EXPECT_FALSE(snap.exists) << "the new database starts empty";
        ok(QCoro::waitFor(client->setDocument(product("p1"), FieldMap{{"name", "Sukari"}}, SetOptions{})));

        // Opened again: whole, nothing set aside, the session still known.
        reopened->reset();
        auto again = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(again.has_value());
        // Empty means that this opening set nothing aside, so the replacement made above is itself
        // whole.
        EXPECT_TRUE((*again)->damagedCopy().isEmpty());
        auto third = (*again)->attachClient(&store);
        EXPECT_TRUE(third->currentUser().has_value());
    }
}

// A database that is whole but no longer knows the kept sign-in (its last
// writes lost) signs the device out, and says so.
TEST_F(EmbeddedCloudTest, AKeptSignInTheDatabaseNoLongerKnowsIsReportedLost)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
    const QString before = dir.filePath(QStringLiteral("before.db"));
    {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value());
    }
    // Copied after the scope has closed the cloud and before anyone signs in: a sound database
    // that has no record of the later session.
    ASSERT_TRUE(QFile::copy(path, before));
    MemorySessionStore store;
    {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value());
        auto client = (*cloud)->attachClient(&store);
        ASSERT_TRUE(test::signIn(**cloud, *client, kShop));
    }
    // QFile::copy does not overwrite an existing file, so the newer database has to be removed
    // before the older one can take its place.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::copy(before, path));
    auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
    ASSERT_TRUE(cloud.has_value());
    auto client = (*cloud)->attachClient(&store);
    EXPECT_FALSE(client->currentUser().has_value()) << "an older database adopts nothing";
    EXPECT_TRUE(client->sessionLost());
}

// Signing out must end the session on the server too, so a copy of the kept text taken earlier
// cannot bring it back. A store whose text cannot be used is emptied rather than tried again at
// the next start.
TEST_F(EmbeddedCloudTest, ARevokedSessionSignsTheDeviceOut)
{
    // Taken before the sign-out, which clears the device's own store.
    const QString kept = *ownerSession_.load();
    // Only what restores the session: no PIN or password field. (The random
    // credential itself may hold any letters, so its text is not searched.)
    EXPECT_EQ(QJsonDocument::fromJson(kept.toUtf8()).object().keys(),
        (QStringList{QStringLiteral("claims"), QStringLiteral("refresh"), QStringLiteral("uid"),
            QStringLiteral("v")}));
    MemorySessionStore copy;
    copy.save(kept);
    ok(QCoro::waitFor(owner_->signOut()));
    EXPECT_FALSE(owner_->currentUser().has_value());

    auto restored = cloud_->attachClient(&copy);
    EXPECT_FALSE(restored->currentUser().has_value()) << "the server no longer knows the credential";
    EXPECT_FALSE(copy.load().has_value());

    MemorySessionStore garbage;
    // Text that does not parse is treated like a refused session: no user, and the store cleared.
    garbage.save(QStringLiteral("{not json"));
    auto broken = cloud_->attachClient(&garbage);
    EXPECT_FALSE(broken->currentUser().has_value());
    EXPECT_FALSE(garbage.load().has_value());
}

// Follows one device through refused tokens, a good one, a sign-out and a token that has grown too
// old, while a watcher records each change of user.
TEST_F(EmbeddedCloudTest, CustomTokensAreVerifiedAndCarryTheirClaims)
{
    auto device2 = cloud_->attachClient();
    QList<std::optional<CloudUser>> changes;
    Subscription watch
        = device2->onAuthStateChanged([&](const std::optional<CloudUser>& u) { changes.append(u); });
    // Lets the watcher receive its first call, which reports that nobody is signed in.
    settle(*device2);

    const QString token = cloud_->mintCustomToken("seller-x", test::sellerClaims(kShop, "s1"));
    QString forged = token;
    // Picks B when the character is A and otherwise A, so the token is sure to differ from the
    // real one by exactly one character.
    forged[8] = forged[8] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    auto otherCloud = test::memoryCloud();
    // Made by a second cloud and well formed, but signed with that cloud's own secret, so this one
    // must refuse it.
    const QString foreign = otherCloud->mintCustomToken("seller-x", {});
    for (const QString& bad : {forged, foreign, QStringLiteral("v1.x.y"), QString()}) {
        EXPECT_EQ(errorCode(QCoro::waitFor(device2->signInWithCustomToken(bad))), "invalid-custom-token");
    }
    EXPECT_EQ(errorCode(QCoro::waitFor(device2->idTokenClaims())), "unauthenticated");

    const CloudUser user = ok(QCoro::waitFor(device2->signInWithCustomToken(token)));
    EXPECT_EQ(user.uid, "seller-x");
    const FieldMap claims = ok(QCoro::waitFor(device2->idTokenClaims()));
    EXPECT_EQ(claims.value("role"), FieldValue("seller"));
    EXPECT_EQ(claims.value("sellerId"), FieldValue("s1"));
    // Reading the claims leaves them in the session.
    EXPECT_EQ(ok(QCoro::waitFor(device2->idTokenClaims())).value("role"), FieldValue("seller"));

    ok(QCoro::waitFor(device2->signOut()));
    settle(*device2);
    // No user, then seller-x, then no user. The four refused tokens add no entry, since they
    // changed nothing.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_FALSE(changes[0].has_value());
    EXPECT_EQ(changes[1], CloudUser{"seller-x"});
    EXPECT_FALSE(changes[2].has_value());

    // A token used after its hour has passed is refused.
    const QString old = cloud_->mintCustomToken("late", {});
    // Two hours in microseconds are 7200000000, more than a 32-bit int can hold, so the product
    // starts from a qint64.
    const qint64 later = cloud_->now().micros + qint64{2} * 3600 * 1000000;
    // The clock is replaced by a fixed time two hours after the token was minted, so the test need
    // not wait for it to expire.
    cloud_->setClockForTesting([later]() { return later; });
    EXPECT_EQ(errorCode(QCoro::waitFor(device2->signInWithCustomToken(old))), "invalid-custom-token");
}

// Takes its arguments by value because it is suspended at the sleep: a coroutine keeps copies of
// value parameters, while references could outlive what they point to.
QCoro::Task<CloudResult<FieldValue>> slowAnswer(AuthContext, FieldMap)
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(300));
    co_return FieldValue(FieldMap{{"late", true}});
}

// Covers a function that answers, one that refuses with details, one that does not exist, and one
// slower than the caller is willing to wait.
TEST_F(EmbeddedCloudTest, FunctionsAnswerWithResultsOrCodedErrors)
{
    cloud_->registerFunction("whoAmI", [](const AuthContext& caller, const FieldMap& data) {
        return CloudResult<FieldValue>(
            FieldMap{{"uid", caller.uid}, {"signedIn", caller.signedIn}, {"echo", data.value("x")}});
    });
    cloud_->registerFunction("pinLogin", [](const AuthContext&, const FieldMap&) {
        // Code, message and details are three separate things for the caller: the code gives the
        // kind of failure, the message the precise reason, and the details carry data such as the
        // attempts left.
        return CloudResult<FieldValue>(
            tl::make_unexpected(makeError("permission-denied", "wrong_pin", FieldMap{{"attemptsLeft", 2}})));
    });
    cloud_->registerAsyncFunction("slow", slowAnswer);

    const FieldValue who
        = ok(QCoro::waitFor(owner_->callFunction("whoAmI", {{"x", 1.5}}, std::chrono::seconds(30))));
    EXPECT_EQ(who, FieldValue(FieldMap{{"uid", kShop}, {"signedIn", true}, {"echo", 1.5}}));
    auto anonymous = cloud_->attachClient();
    const FieldValue anon
        = ok(QCoro::waitFor(anonymous->callFunction("whoAmI", {}, std::chrono::seconds(30))));
    // Functions may be called without a sign-in. The caller's context then says signedIn false,
    // and it is up to the function to refuse.
    EXPECT_EQ(anon.toMap().value("signedIn"), FieldValue(false));

    const auto refused = QCoro::waitFor(owner_->callFunction("pinLogin", {}, std::chrono::seconds(30)));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().code, "permission-denied");
    EXPECT_EQ(refused.error().message, "wrong_pin");
    EXPECT_EQ(refused.error().details.toMap().value("attemptsLeft"), FieldValue(2));

    EXPECT_EQ(
        errorCode(QCoro::waitFor(owner_->callFunction("nope", {}, std::chrono::seconds(30)))), "not-found");
    // The function needs 300 ms and the caller allows 20, so the deadline comes first. The same
    // call with 30 seconds below succeeds.
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->callFunction("slow", {}, std::chrono::milliseconds(20)))),
        "deadline-exceeded");
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->callFunction("slow", {}, std::chrono::seconds(30)))), "ok");
}

// Deleting needs a signed-in user of the shop that owns the object. The refusals come first and
// the object is checked to be still there, so the owner's success afterwards means something.
TEST_F(EmbeddedCloudTest, StorageObjectsAreDeletedByTheirShopsOnly)
{
    const QString url = ok(cloud_->putStorageObject(kShop, "products/owner1/p1.jpg", "jpeg bytes"));
    // The slashes of the object's path are written as %2F so that the whole path is one segment of
    // the URL. The token at the end differs from object to object, so only the part before it is
    // compared.
    EXPECT_TRUE(
        url.startsWith(QLatin1String("https://firebasestorage.googleapis.com/v0/b/tendaro-app.appspot.com/o/"
                                     "products%2Fowner1%2Fp1.jpg?alt=media&token=")));
    auto stranger = device("owner2");
    // Signed in but of another shop is unauthorized; not signed in at all, as below, is
    // unauthenticated.
    EXPECT_EQ(errorCode(QCoro::waitFor(stranger->deleteStorageObject(url))), "unauthorized");
    auto anonymous = cloud_->attachClient();
    EXPECT_EQ(errorCode(QCoro::waitFor(anonymous->deleteStorageObject(url))), "unauthenticated");
    EXPECT_TRUE(cloud_->hasStorageObject("products/owner1/p1.jpg"));
    ok(QCoro::waitFor(owner_->deleteStorageObject(url)));
    EXPECT_FALSE(cloud_->hasStorageObject("products/owner1/p1.jpg"));
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->deleteStorageObject(url))), "object-not-found");

    (void)ok(cloud_->putStorageObject(kShop, "logo.png", "png"));
    ok(QCoro::waitFor(owner_->deleteStorageObject("gs://tendaro-app.appspot.com/logo.png")));
    EXPECT_EQ(
        errorCode(QCoro::waitFor(owner_->deleteStorageObject("https://example.com/a.png"))), "invalid-url");
    // A well-formed address of another bucket counts as an object that is not there, whereas a web
    // address that is no storage URL is invalid.
    EXPECT_EQ(errorCode(QCoro::waitFor(owner_->deleteStorageObject("gs://other-bucket/logo.png"))),
        "object-not-found");
}

// Observers run within the write they observe and may write in turn. The first half builds a
// change feed this way; the second shows that an endless chain of such writes is cut off.
TEST_F(EmbeddedCloudTest, WriteObserversSeeEveryChangeAndMayWriteTheFeed)
{
    QList<WriteEvent> seen;
    int n = 0;
    const int id = cloud_->addWriteObserver([&](const WriteEvent& e) {
        seen.append(e);
        const QStringList seg = e.path.split(QLatin1Char('/'));
        // Feed rows have four segments too, so without the second condition each row would cause
        // another row. For businesses/owner1/products/p1, seg[1] is the shop, seg[2] the
        // collection and seg[3] the id.
        if (seg.size() == 4 && seg[2] != QLatin1String("sync_changes")) {
            const QString row = QStringLiteral("businesses/%1/sync_changes/r%2").arg(seg[1]).arg(++n);
            ok(cloud_->serverSet(
                row, {{"c", seg[2]}, {"id", seg[3]}, {"at", FieldValue::serverTimestamp()}}, SetOptions{}));
        }
    });
    QueryEvents feed;
    // Asks for the newest feed row alone: sorted by time descending and limited to one, so each
    // new row pushes out the one before.
    Subscription sub = owner_->listenQuery(Query("businesses/owner1/sync_changes")
                                               .where("at", FilterOp::GreaterThan, Timestamp{0})
                                               .orderBy("at", Direction::Descending)
                                               .limit(1),
        feed.listener());
    settle(*owner_);

    ok(QCoro::waitFor(owner_->setDocument(product("p1"), {{"stock", 1}}, SetOptions::mergeFields())));
    // The stock is 1, so the increment by 2 stores 3, and the observer is given the resulting
    // number rather than the increment.
    ok(QCoro::waitFor(owner_->setDocument(
        product("p1"), {{"stock", FieldValue::increment(qint64{2})}}, SetOptions::mergeFields())));
    ok(QCoro::waitFor(owner_->deleteDocument(product("p1"))));
    settle(*owner_);

    // The row is written before the outer write returns, so writes and rows alternate: 0, 2 and 4
    // are the product's, 1, 3 and 5 the feed's.
    ASSERT_EQ(seen.size(), 6); // three writes, three feed rows
    EXPECT_FALSE(seen[0].before.has_value());
    EXPECT_EQ(seen[0].after->value("stock"), FieldValue(1));
    EXPECT_EQ(seen[2].before->value("stock"), FieldValue(1));
    EXPECT_EQ(seen[2].after->value("stock"), FieldValue(3));
    EXPECT_FALSE(seen[4].after.has_value());
    EXPECT_EQ(seen[1].path, "businesses/owner1/sync_changes/r1");
    // Even a write made from inside an observer gets a later commit time than the one that caused
    // it, which is what lets the feed be sorted by time.
    EXPECT_LT(seen[0].commitTime, seen[1].commitTime);
    ASSERT_FALSE(feed.events.isEmpty());
    EXPECT_EQ(ids(feed.last()), (QStringList{"r3"}));
    // The server writes feed rows freely, but a device may not, not even the shop's owner.
    EXPECT_EQ(errorCode(QCoro::waitFor(
                  owner_->setDocument("businesses/owner1/sync_changes/r9", {{"c", "x"}}, SetOptions{}))),
        "permission-denied");
    // Without this the feed observer would also react to the writes below and add rows of its own.
    cloud_->removeWriteObserver(id);

    // An observer that keeps writing what it observes is stopped, not looped forever.
    int depth = 0;
    // Writes back to the path it was told about, with a new n each time, so that every round is a
    // real change and calls the observer again.
    cloud_->addWriteObserver([&](const WriteEvent& e) {
        ++depth;
        (void)cloud_->serverSet(e.path, {{"n", depth}}, SetOptions{});
    });
    ok(cloud_->serverSet("businesses/owner1/notes/n1", {{"n", 0}}, SetOptions{}));
    // More than one call shows that nested writes do reach the observer, and fewer than 100 that
    // the chain was stopped. The exact limit is left open.
    EXPECT_GT(depth, 1);
    EXPECT_LT(depth, 100);
}

// Access is judged again when the seller's own document changes. The products listener ends with
// an error, while the watch on that document goes on, so the device can learn that it was
// suspended.
TEST_F(EmbeddedCloudTest, SuspendingASellerEndsItsListenersButNotTheWatchOfItsOwnDocument)
{
    // Present and active before the seller signs in, so the products listener starts out allowed.
    ok(cloud_->serverSet("businesses/owner1/sellers/s1", {{"id", "s1"}, {"isActive", true}}, SetOptions{}));
    auto seller = device("seller-s1", test::sellerClaims(kShop, "s1"));
    QueryEvents products;
    QList<CloudResult<DocumentSnapshot>> own;
    Subscription a = seller->listenQuery(Query(kProducts), products.listener());
    Subscription b = seller->listenDocument(
        "businesses/owner1/sellers/s1", [&](const CloudResult<DocumentSnapshot>& r) { own.append(r); });
    settle(*seller);
    ASSERT_EQ(products.events.size(), 1);
    ASSERT_TRUE(products.events[0].has_value());

    ok(QCoro::waitFor(owner_->setDocument(
        "businesses/owner1/sellers/s1", {{"isActive", false}}, SetOptions::mergeFields())));
    settle(*seller);
    ASSERT_EQ(products.events.size(), 2);
    ASSERT_FALSE(products.events[1].has_value());
    EXPECT_EQ(products.events[1].error().code, "permission-denied");
    // The first event is the active document, the second the suspended one, delivered as a normal
    // snapshot rather than a refusal.
    ASSERT_EQ(own.size(), 2);
    ASSERT_TRUE(own[1].has_value());
    EXPECT_EQ(own[1]->data.value("isActive"), FieldValue(false));
}

// The database counts its committed changes of documents itself, so the
// till that hosts it can tell a copy that missed some; an older copy is set
// aside like a damaged one.
TEST(EmbeddedCloudCopies, TheGenerationCountsCommittedChangesAndStaysWithTheDatabase)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
    EmbeddedCloud::Generation kept;
    {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value());
        const auto first = (*cloud)->generation();
        ASSERT_TRUE(first.has_value());
        EXPECT_EQ(first->count, 0);
        ASSERT_TRUE((*cloud)->serverSet(product("p1"), FieldMap{{"name", "Sukari"}}, {}).has_value());
        ASSERT_TRUE((*cloud)->serverSet(product("p1"), FieldMap{{"name", "Chumvi"}}, {}).has_value());
        ASSERT_TRUE((*cloud)->serverSet(product("p1"), FieldMap{{"name", "Chumvi"}}, {}).has_value());
        // Counting so far: Sukari makes 1, Chumvi 2, the same Chumvi again nothing, and this
        // deletion 3.
        ASSERT_TRUE((*cloud)->serverDelete(product("p1")).has_value());
        kept = *(*cloud)->generation();
        EXPECT_EQ(kept.cloudId, first->cloudId);
        EXPECT_EQ(kept.count, 3) << "a write that changes nothing is no change";
    }
    auto reopened = EmbeddedCloud::open(EmbeddedCloud::Options{path});
    ASSERT_TRUE(reopened.has_value());
    EXPECT_EQ((*reopened)->generation(), kept);

    // Takes over the open cloud, since its file has to be released before it can be moved aside.
    // reopened holds no cloud after this line.
    auto fresh = EmbeddedCloud::replaceOlderCopy(std::move(*reopened));
    ASSERT_TRUE(fresh.has_value()) << fresh.error().toString().toStdString();
    const QString aside = (*fresh)->damagedCopy();
    // The suffix .older- sets a sound but outdated copy apart from a damaged one, though
    // damagedCopy reports both.
    EXPECT_TRUE(aside.startsWith(path + QStringLiteral(".older-"))) << aside.toStdString();
    EXPECT_TRUE(QFileInfo::exists(aside));
    const auto now = (*fresh)->generation();
    ASSERT_TRUE(now.has_value());
    EXPECT_NE(now->cloudId, kept.cloudId) << "a database made anew is another one";
    EXPECT_EQ(now->count, 0);
}

// The count only grows: it survives a restart, each opening begins a run
// that records where the count stood, and a database rebuilt from a copy
// set aside counts on from the larger of the copy's count and the books'.
TEST(EmbeddedCloudCopies, TheCommitCountGrowsAcrossRestartsAndRebuilds)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = EmbeddedCloud::defaultDatabasePath(dir.path());
    QString firstRun;
    {
        auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{path});
        ASSERT_TRUE(cloud.has_value());
        firstRun = (*cloud)->runId();
        // Three writes to the same document with three different names, so each is a change and
        // the count reaches 3.
        for (const char* name : {"Sukari", "Chumvi", "Mchele"}) {
            ASSERT_TRUE((*cloud)->serverSet(product("p1"), FieldMap{{"name", name}}, {}).has_value());
        }
        EXPECT_EQ((*cloud)->commitCount().value_or(-1), 3);
    }
    // What the books last saw as the count, if they know it, and the number from which the rebuilt
    // database must go on.
    struct Case
    {
        const char* name;
        std::optional<qint64> booksSaw;
        qint64 countsFrom;
    };
    // The copy's own count is 3 each time. Nothing or 2 from the books leaves 3 as the larger,
    // while 40 from the books wins over it.
    const Case cases[] = {
        {"the copy's count", std::nullopt, 3},
        {"the copy's, above the books'", 2, 3},
        {"the books', above the copy's", 40, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir again;
        const QString copyPath = EmbeddedCloud::defaultDatabasePath(again.path());
        // QFile::copy creates no directories, and no cloud has been opened here yet to make them.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(copyPath).absolutePath()));
        ASSERT_TRUE(QFile::copy(path, copyPath));
        auto reopened = EmbeddedCloud::open(EmbeddedCloud::Options{copyPath});
        ASSERT_TRUE(reopened.has_value());
        EXPECT_EQ((*reopened)->commitCount().value_or(-1), 3) << "the count stays with the database";
        const std::vector<CommitRun> runs = (*reopened)->recentRuns(8);
        // Every case starts from a new copy of a file that was opened once, so there are two runs:
        // that first opening, begun at 0, and this one, begun at 3.
        ASSERT_EQ(runs.size(), 2U);
        EXPECT_EQ(runs[0], (CommitRun{firstRun, 0}));
        EXPECT_EQ(runs[1], (CommitRun{(*reopened)->runId(), 3})) << "a run begins where the last one ended";

        auto fresh = EmbeddedCloud::replaceOlderCopy(std::move(*reopened));
        ASSERT_TRUE(fresh.has_value());
        EXPECT_EQ((*fresh)->commitCount().value_or(-1), 0);
        EmbeddedCloud::RestoreChoices choices;
        choices.countFrom = c.booksSaw;
        // No write ids, a single document from the books, the path of the copy set aside, and the
        // books' count. The new database stands at 0 until this call.
        const auto restored = (*fresh)->serverRestore(
            {}, {{product("p2"), FieldMap{{"name", "Unga"}}}}, (*fresh)->damagedCopy(), choices);
        ASSERT_TRUE(restored.has_value());
        // The restore wrote the books' one document (the copy's, which the
        // books lack, counts as removed by them).
        EXPECT_EQ((*fresh)->commitCount().value_or(-1), c.countsFrom + 1);
    }
}

// A restore from the books records the write ids of their queued writes:
// sent afterwards, those are confirmed without being applied again.
TEST(EmbeddedCloudCopies, ARestoreFromTheBooksConfirmsTheirQueuedWritesWithoutApplyingThem)
{
    auto cloud = EmbeddedCloud::open(EmbeddedCloud::Options{});
    ASSERT_TRUE(cloud.has_value());
    auto client = (*cloud)->attachClient();
    ASSERT_TRUE(test::signIn(**cloud, *client, kShop));
    // Names w-sale, under the owner's uid, as already contained in the books: the stock of 45
    // includes that sale.
    const auto restored = (*cloud)->serverRestore({{kShop, QStringLiteral("w-sale")}},
        {{product("p1"), FieldMap{{"name", "Betri AA"}, {"stock", 45}}},
            {QStringLiteral("bad path"), FieldMap{}}},
        QString());
    ASSERT_TRUE(restored.has_value());
    // One path that cannot be written does not fail the restore: the other document is stored and
    // the bad one is returned by name.
    EXPECT_EQ(*restored, QStringList{QStringLiteral("bad path")}) << "what cannot be written is named";

    // Must be confirmed as a success, so that the device drops it from its queue, although it
    // changes nothing.
    ok(QCoro::waitFor(client->setDocumentOnce(product("p1"),
        FieldMap{{"stock", FieldValue::increment(qint64{-1})}}, SetOptions::mergeFields(), "w-sale")));
    ok(QCoro::waitFor(client->setDocumentOnce(product("p1"),
        FieldMap{{"stock", FieldValue::increment(qint64{-1})}}, SetOptions::mergeFields(), "w-new")));
    const auto doc = (*cloud)->serverGet(product("p1"));
    ASSERT_TRUE(doc.has_value());
    // 45 less one for w-new is 44. Applying w-sale as well would give 43 and count the sale twice.
    EXPECT_EQ(doc->data.value("stock"), FieldValue(qint64{44}))
        << "only the write the books did not hold applies";
    EXPECT_EQ(doc->data.value("name"), FieldValue("Betri AA"));
}

} // namespace
} // namespace tendaro::cloud
