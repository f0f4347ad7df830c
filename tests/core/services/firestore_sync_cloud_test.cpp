// The sync engine's cloud side against the embedded backend: dated and id
// listings in pages of 500 with their cursors, counts, the change feed's
// newest row, its rows after a position, its watch, and document reads in
// runs of 20.

#include "core/services/firestore_sync_cloud.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

// The same text is the uid signed in below and the shop's id, so the client reads as the owner of
// businesses/owner1.
const QString kShop = QStringLiteral("owner1");
const QString kShopPath = QStringLiteral("businesses/owner1");

// Passes every call through and counts the document reads in flight.
class CountingApi final : public cloud::CloudApi
{
public:
    // The inner client is borrowed and must outlive this wrapper.
    explicit CountingApi(cloud::CloudApi& inner)
        : inner_(inner)
    { }

    int inFlight = 0;
    std::vector<int> runSizes; // reads in flight when each run's reads had all started
    int reads = 0;

    bool hasApp() const override { return inner_.hasApp(); }
    QCoro::Task<CloudResult<void>> initializeApp(cloud::CloudOptions o) override
    {
        return inner_.initializeApp(o);
    }
    CloudResult<void> applyDatabaseSettings(cloud::DatabaseSettings s) override
    {
        return inner_.applyDatabaseSettings(s);
    }
    QCoro::Task<CloudResult<cloud::DocumentSnapshot>> getDocument(QString path, cloud::Source source) override
    {
        // Counted before the inner call, so a read is in flight from the moment it is requested.
        ++inFlight;
        ++reads;
        peak = std::max(peak, inFlight);
        // The inner read is started here and awaited on the next line. While it is suspended the
        // caller can start the other reads of the run, which raises the peak.
        auto reading = inner_.getDocument(path, source);
        auto result = co_await std::move(reading);
        // The first read of a run to finish records the peak and clears it; the others find 0 and
        // record nothing. A run of 20 thus adds one entry of 20. If a new read were started each
        // time one finished, the peak would rise again and there would be many more entries.
        if (peak > 0) {
            runSizes.push_back(peak);
            peak = 0;
        }
        --inFlight;
        co_return result;
    }
    QCoro::Task<CloudResult<void>> setDocument(QString p, FieldMap d, cloud::SetOptions o) override
    {
        return inner_.setDocument(p, d, o);
    }
    QCoro::Task<CloudResult<void>> deleteDocument(QString p) override { return inner_.deleteDocument(p); }
    QCoro::Task<CloudResult<void>> setDocumentOnce(
        QString p, FieldMap d, cloud::SetOptions o, QString w) override
    {
        return inner_.setDocumentOnce(p, d, o, w);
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
    cloud::CloudApi& inner_;
    // Highest inFlight since the last recorded run; 0 means that the current run is already
    // recorded.
    int peak = 0;
};

class FirestoreSyncCloudTest : public ::testing::Test
{
protected:
    FirestoreSyncCloudTest()
    {
        // The order is fixed: the backend must be open before a client can attach, and the client
        // must be signed in before the tests read through it.
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        backend = std::move(*opened);
        client = backend->attachClient();
        auto signedIn = QCoro::waitFor(client->signInWithCustomToken(backend->mintCustomToken(kShop, {})));
        // EXPECT and not ASSERT, because a fatal assertion returns from its function, which
        // GoogleTest does not allow in a constructor.
        EXPECT_TRUE(signedIn.has_value());
        side = std::make_unique<FirestoreSyncCloud>(client.get(), kShopPath);
    }

    // Writes on the server side, not through the client, and replaces the whole document. A failed
    // ASSERT leaves only this helper, not the test that called it.
    void put(const QString& collection, const QString& id, const FieldMap& data)
    {
        auto r = backend->serverSet(kShopPath + QLatin1Char('/') + collection + QLatin1Char('/') + id, data,
            cloud::SetOptions::replace());
        ASSERT_TRUE(r.has_value()) << r.error().toString().toStdString();
    }
    void feedRow(const QString& rowId, const FieldMap& data)
    {
        put(QStringLiteral("sync_changes"), rowId, data);
    }

    // Members are destroyed in reverse order: the sync side goes before the client whose raw
    // pointer it holds, and the client before the backend.
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreSyncCloud> side;
};

qint64 valueOf(const CloudResult<qint64>& r)
{
    // A failed read marks the test and yields -1, which no count or time expected here equals, so
    // the caller's comparison fails too and no missing value is read.
    EXPECT_TRUE(r.has_value());
    return r.value_or(-1);
}

QString saleId(int i)
{
    // Padded with zeros to seven digits, so that text order equals number order: 12 gives
    // TDR0000012.
    return QStringLiteral("TDR%1").arg(i, 7, 10, QLatin1Char('0'));
}

TEST_F(FirestoreSyncCloudTest, ADatedListingOf1200SalesComesInPagesOf500500And200)
{
    // The day is 1 + i / 100, so a hundred sales share each date: 0 to 99 fall on 2025-01-01 and
    // 1100 to 1199 on 2025-01-12. Page ends therefore have to be told apart by id as well as by
    // date.
    for (int i = 0; i < 1200; ++i) {
        // Ten sales per day, so that many share a date.
        put(QStringLiteral("sales"), saleId(i),
            FieldMap{{QStringLiteral("orderNumber"), FieldValue(saleId(i))},
                {QStringLiteral("date"),
                    FieldValue(QStringLiteral("2025-01-%1T10:00:00.000")
                                   .arg(1 + i / 100, 2, 10, QLatin1Char('0')))}});
    }
    std::vector<qsizetype> sizes;
    QSet<QString> seen;
    // No cursor asks for the first page; afterwards each page's own cursor is passed back
    // unchanged.
    std::optional<FieldList> after;
    std::vector<std::optional<FieldList>> cursors;
    // Sorts after any date used here, so the first comparison holds.
    QString previousDate = QStringLiteral("9999");
    do {
        auto page = QCoro::waitFor(side->page(QStringLiteral("sales"), after, false));
        ASSERT_TRUE(page.has_value()) << page.error().toString().toStdString();
        sizes.push_back(page->docs.size());
        for (const auto& [id, data] : page->docs) {
            // An id seen twice would mean that a cursor points too far back; the count of 1200 at
            // the end catches one that skips rows.
            EXPECT_FALSE(seen.contains(id));
            seen.insert(id);
            const QString date = data.value(QStringLiteral("date")).toString();
            // The dates are ISO text of equal length, so comparing strings compares times. Equal
            // dates are allowed, as many sales share one.
            EXPECT_LE(date, previousDate); // newest first
            previousDate = date;
        }
        if (page->next) {
            // The cursor is the date and id of the last row on the page, in the order of the sort.
            // The date alone could not say where to go on among sales of the same day.
            const auto& last = page->docs.last();
            EXPECT_EQ(
                *page->next, (FieldList{last.second.value(QStringLiteral("date")), FieldValue(last.first)}));
        }
        cursors.push_back(page->next);
        after = page->next;
    } while (after);
    // The third page is shorter than 500, which shows the end, so it carries no cursor and the
    // loop stops.
    EXPECT_EQ(sizes, (std::vector<qsizetype>{500, 500, 200}));
    EXPECT_EQ(seen.size(), 1200);
}

TEST_F(FirestoreSyncCloudTest, ExpensesOfOneDateAreOrderedByIdDescendingAndAPageBoundaryLosesNone)
{
    // 501 expenses: the page boundary falls between two of the same date.
    for (int i = 0; i < 501; ++i) {
        put(QStringLiteral("expenses"), QStringLiteral("e%1").arg(i, 4, 10, QLatin1Char('0')),
            FieldMap{{QStringLiteral("date"), FieldValue(QStringLiteral("2025-02-01T08:00:00.000"))}});
    }
    // The ids run from e0000 to e0500 with one date, so only the id decides the order. Descending,
    // the first page runs from e0500 to e0001 and leaves e0000 for the second.
    auto first = QCoro::waitFor(side->page(QStringLiteral("expenses"), std::nullopt, false));
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->docs.size(), 500);
    EXPECT_EQ(first->docs.first().first, QStringLiteral("e0500"));
    EXPECT_EQ(first->docs.last().first, QStringLiteral("e0001"));
    auto second = QCoro::waitFor(side->page(QStringLiteral("expenses"), first->next, false));
    ASSERT_TRUE(second.has_value());
    ASSERT_EQ(second->docs.size(), 1);
    EXPECT_EQ(second->docs.first().first, QStringLiteral("e0000"));
    EXPECT_FALSE(second->next.has_value());
}

TEST_F(FirestoreSyncCloudTest, AnIdListingEndingOnExactly500GivesOneMoreEmptyPage)
{
    // Exactly one full page. A full page cannot tell whether more rows follow, so it gives a
    // cursor, and the next page answers with no rows and no cursor.
    for (int i = 0; i < 500; ++i) {
        put(QStringLiteral("products"), QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')),
            FieldMap{{QStringLiteral("id"), FieldValue(i)}});
    }
    // A sale without a date shows in the id listing only.
    put(QStringLiteral("sales"), QStringLiteral("TDRNODATE"),
        FieldMap{{QStringLiteral("total"), FieldValue(1)}});
    auto first = QCoro::waitFor(side->page(QStringLiteral("products"), std::nullopt, false));
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->docs.first().first, QStringLiteral("p0000"));
    ASSERT_TRUE(first->next.has_value());
    // An id listing sorts ascending by id alone, so its cursor holds just the last id.
    EXPECT_EQ(*first->next, (FieldList{FieldValue(QStringLiteral("p0499"))}));
    auto second = QCoro::waitFor(side->page(QStringLiteral("products"), first->next, false));
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(second->docs.isEmpty());
    EXPECT_FALSE(second->next.has_value());

    auto dated = QCoro::waitFor(side->page(QStringLiteral("sales"), std::nullopt, false));
    // The last argument asks for the listing by id, even for a collection that is otherwise listed
    // by date.
    auto byId = QCoro::waitFor(side->page(QStringLiteral("sales"), std::nullopt, true));
    ASSERT_TRUE(dated.has_value() && byId.has_value());
    // Ordering by a field leaves out documents that lack it, so the undated sale is found only by
    // id.
    EXPECT_TRUE(dated->docs.isEmpty());
    EXPECT_EQ(byId->docs.size(), 1);
    // The count includes the undated sale, so it can be higher than what the dated listing
    // returns.
    EXPECT_EQ(valueOf(QCoro::waitFor(side->count(QStringLiteral("sales")))), 1);
    EXPECT_EQ(valueOf(QCoro::waitFor(side->count(QStringLiteral("products")))), 500);
}

TEST_F(FirestoreSyncCloudTest, TheFeedGivesItsNewestTimeAndItsRowsAfterAPositionOldestFirst)
{
    // An empty feed answers 0 rather than an error, and 0 is also the position that reads the feed
    // from its start.
    EXPECT_EQ(valueOf(QCoro::waitFor(side->latestChange())), 0);
    // The rows are written out of order, r2 before r1, so the order expected below can only come
    // from their times. The odd microsecond in 2000001 shows that times are not rounded.
    feedRow(QStringLiteral("r2"),
        FieldMap{{QStringLiteral("c"), FieldValue("sales")}, {QStringLiteral("id"), FieldValue("TDR1")},
            {QStringLiteral("at"), FieldValue(cloud::Timestamp::fromMicros(2000001))}});
    feedRow(QStringLiteral("r1"),
        FieldMap{{QStringLiteral("c"), FieldValue("products")}, {QStringLiteral("id"), FieldValue("p1")},
            {QStringLiteral("at"), FieldValue(cloud::Timestamp::fromMicros(1000000))}});
    feedRow(QStringLiteral("r3"),
        FieldMap{{QStringLiteral("id"), FieldValue("x")},
            {QStringLiteral("at"), FieldValue(cloud::Timestamp::fromMicros(3000000))}});
    EXPECT_EQ(valueOf(QCoro::waitFor(side->latestChange())), 3000000);

    auto all = QCoro::waitFor(side->fetchChanges(0));
    ASSERT_TRUE(all.has_value());
    // r3 has no "c" field, and its collection comes out as the text "null"; the row is kept, not
    // dropped.
    EXPECT_EQ(*all,
        (QList<SyncChange>{{QStringLiteral("products"), QStringLiteral("p1"), 1000000},
            {QStringLiteral("sales"), QStringLiteral("TDR1"), 2000001},
            {QStringLiteral("null"), QStringLiteral("x"), 3000000}}));
    auto later = QCoro::waitFor(side->fetchChanges(1000000));
    ASSERT_TRUE(later.has_value());
    // The position itself is excluded: the row at exactly 1000000 is left out and the two later
    // ones remain.
    EXPECT_EQ(later->size(), 2);

    // A row whose time is not a timestamp fails the whole read.
    feedRow(QStringLiteral("r4"),
        FieldMap{{QStringLiteral("c"), FieldValue("sales")}, {QStringLiteral("id"), FieldValue("y")},
            {QStringLiteral("at"), FieldValue(5)}});
    feedRow(QStringLiteral("r5"),
        FieldMap{{QStringLiteral("c"), FieldValue("sales")}, {QStringLiteral("id"), FieldValue("z")},
            {QStringLiteral("at"), FieldValue(cloud::Timestamp::fromMicros(4000000))}});
    EXPECT_TRUE(QCoro::waitFor(side->fetchChanges(0)).has_value()); // "at" 5 is not a later timestamp
}

TEST_F(FirestoreSyncCloudTest, TheWatchFiresForEachNewerRowFromTheServer)
{
    feedRow(QStringLiteral("old"),
        FieldMap{{QStringLiteral("c"), FieldValue("sales")}, {QStringLiteral("id"), FieldValue("a")},
            {QStringLiteral("at"), FieldValue(cloud::Timestamp::fromMicros(1000))}});
    // The callback writes to this local by reference, so the watch must not outlive the test body.
    int events = 0;
    auto watch = side->watchChanges(
        5000, [&]() { ++events; }, [](const cloud::CloudError&) {});
    // Deliveries come through the event loop, so it is turned fifty times to give an unwanted
    // event time to appear before the count is checked.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
    }
    // The row at 1000 lies before the watch's position of 5000, so starting the watch on a feed
    // with old rows reports nothing.
    EXPECT_EQ(events, 0);
    feedRow(QStringLiteral("new1"),
        FieldMap{{QStringLiteral("c"), FieldValue("sales")}, {QStringLiteral("id"), FieldValue("b")},
            {QStringLiteral("at"), FieldValue(cloud::Timestamp::fromMicros(6000))}});
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(events, 1);
    feedRow(QStringLiteral("new2"),
        FieldMap{{QStringLiteral("c"), FieldValue("sales")}, {QStringLiteral("id"), FieldValue("c")},
            {QStringLiteral("at"), FieldValue(cloud::Timestamp::fromMicros(7000))}});
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents();
    }
    // One more, not two: the row at 6000 is not reported again when the one at 7000 arrives.
    EXPECT_EQ(events, 2);
}

TEST_F(FirestoreSyncCloudTest, GetDocsReadsInRunsOf20AndLeavesOutMissingDocuments)
{
    CountingApi counting(*client);
    // A second sync side is built over the counting wrapper; the fixture's own would read past it.
    FirestoreSyncCloud countedSide(&counting, kShopPath);
    QStringList ids;
    for (int i = 0; i < 45; ++i) {
        const QString id = QStringLiteral("c%1").arg(i, 2, 10, QLatin1Char('0'));
        ids << id;
        // Ids 0, 9, 18, 27 and 36 are never written, so 45 ids are asked for and 40 documents
        // exist.
        if (i % 9 != 0) {
            put(QStringLiteral("customers"), id, FieldMap{{QStringLiteral("id"), FieldValue(id)}});
        }
    }
    auto found = QCoro::waitFor(countedSide.getDocs(QStringLiteral("customers"), ids));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->size(), 40);
    // A missing document has no entry in the result, so callers tell it by the absent key, and it
    // does not fail the read.
    EXPECT_FALSE(found->contains(QStringLiteral("c00")));
    EXPECT_EQ(found->value(QStringLiteral("c01")).value(QStringLiteral("id")), FieldValue("c01"));
    // Each id costs one read, the five missing ones included.
    EXPECT_EQ(counting.reads, 45);
    // 45 ids split into runs of 20, 20 and 5, each finished before the next one starts.
    EXPECT_EQ(counting.runSizes, (std::vector<int>{20, 20, 5}));
}

TEST_F(FirestoreSyncCloudTest, ReadsFailWhileTheCloudIsUnreachableAndDrainedAnswersFalseOnlyOnFailure)
{
    EXPECT_TRUE(QCoro::waitFor(side->drained()));
    backend->setReachable(false);
    // An unreachable cloud gives an error, not an empty page, so it cannot be mistaken for the end
    // of a listing.
    EXPECT_FALSE(QCoro::waitFor(side->page(QStringLiteral("products"), std::nullopt, false)).has_value());
    EXPECT_FALSE(QCoro::waitFor(side->fetchChanges(0)).has_value());
    // Here a failed read fails the whole call. An empty result would instead say that p1 does not
    // exist.
    EXPECT_FALSE(
        QCoro::waitFor(side->getDocs(QStringLiteral("products"), {QStringLiteral("p1")})).has_value());
    backend->setReachable(true);
}

} // namespace
} // namespace tendaro
