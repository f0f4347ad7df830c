// The sync engine between a scripted cloud and an in-memory local side, on a
// manual clock: bootstrap and its resumption, the feed position, catch-ups
// with held-back ids and the retry, the daily check and its memo, refusals,
// stops in the middle of a step and the serial order of the work.

#include "core/services/sync_engine.h"

#include "cloud/async_support.h"
#include "core/util/clock.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

namespace tendaro {
namespace {

using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

// The four collections the engine copies. The bootstrap downloads them in this order, and the page
// call numbers scripted in the tests below depend on it.
const QString kProducts = QStringLiteral("products");
const QString kCustomers = QStringLiteral("customers");
const QString kExpenses = QStringLiteral("expenses");
const QString kSales = QStringLiteral("sales");

// The version field lets a test tell a refreshed record (v 2) from the stale copy under the same
// id (v 1).
FieldMap doc(const QString& id, int version = 1)
{
    return FieldMap{{QStringLiteral("id"), FieldValue(id)}, {QStringLiteral("v"), FieldValue(version)}};
}

QString idOf(const FieldMap& m)
{
    return m.value(QStringLiteral("id")).toString();
}

// Runs queued coroutine steps without moving the manual clock, so no timer comes due here. Each
// fake cloud call yields to the event loop at least once, and a full bootstrap chains many of
// them; 200 rounds is a fixed allowance, not a wait for a condition, so a much longer chain would
// need more.
void settle()
{
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents();
    }
}

// A gate a fake operation can wait at until the test opens it.
class Gate
{
public:
    bool closed = false;
    std::vector<cloud::detail::Completion<bool>> waiters;

    QCoro::Task<> pass()
    {
        if (!closed) {
            co_return;
        }
        // One copy of the completion goes into the list and another is awaited. Copies share their
        // state, so resolving the listed one in open() resumes the coroutine waiting here.
        cloud::detail::Completion<bool> c;
        waiters.push_back(c);
        auto waiting = c;
        co_await waiting;
    }
    void open()
    {
        // The gate is marked open and the list emptied before anyone is resumed, because a resumed
        // coroutine may come straight back to pass(). It then walks through, and the loop runs
        // over a list nobody else can change.
        closed = false;
        for (auto& w : std::exchange(waiters, {})) {
            w.resolve(true);
        }
    }
};

// The scripted cloud. Its coroutine operations yield first, so a result does not arrive inside the
// call that asked for it, and they read the documents and the feed only after that yield. Most log
// their arguments for the tests to check.
class FakeCloud final : public SyncCloud
{
public:
    // Documents by collection, listed in id order.
    std::map<QString, std::map<QString, FieldMap>> docs;
    // Rows carry their time in microseconds, the same unit as the stored cursor.
    QList<SyncChange> feed;
    int pageSize = 500;
    bool isDrained = true;
    // Replaces the real number of documents in count(), which lets a test pretend that a listing
    // missed some.
    std::map<QString, qint64> countOverride;

    // Scripted failures: the n-th call (1-based) of an operation fails.
    std::map<QString, std::pair<int, CloudError>> failAt;
    // Counted per operation, not per collection, and never reset by the fake: with one page per
    // collection, sales is page call 4.
    std::map<QString, int> calls;

    // What the engine asked for. byId is only recorded; the fake lists the same documents in id
    // order either way.
    struct PageCall
    {
        QString collection;
        std::optional<FieldList> after;
        bool byId = false;
    };
    std::vector<PageCall> pageCalls;
    // Logged after the gate, so a read still held at fetchGate does not show up here yet.
    std::vector<qint64> fetchSince;
    std::vector<QStringList> getDocsCalls;
    std::vector<qint64> watchSince;
    std::vector<QString> countCalls;
    Gate getDocsGate;
    Gate fetchGate;

    // Live watches: each can be fired or failed by the test.
    struct Watch
    {
        ChangeHandler onChange;
        ErrorHandler onError;
        bool active = true;
    };
    // Cancelled watches stay in the list, so its size tells how often the engine subscribed, while
    // activeWatches() tells how many are live.
    std::vector<std::shared_ptr<Watch>> watches;

    // Adds no feed row. A test that wants an ordinary cloud edit calls change() as well; put()
    // alone makes a document that only a listing or a count can reveal.
    void put(const QString& collection, const QString& id, int version = 1)
    {
        docs[collection][id] = doc(id, version);
    }
    // Touches no document, so a row without a matching put() stands for a record deleted in the
    // cloud.
    void change(const QString& collection, const QString& id, qint64 at)
    {
        feed.append(SyncChange{collection, id, at});
    }

    // Fails exactly the n-th call and lets later ones through: with {1, error} the first read
    // fails and the retry succeeds. The counter moves on even when no failure is set.
    std::optional<CloudError> scripted(const QString& op)
    {
        const int n = ++calls[op];
        auto it = failAt.find(op);
        if (it != failAt.end() && it->second.first == n) {
            return it->second.second;
        }
        return std::nullopt;
    }

    QCoro::Task<CloudResult<SyncPage>> page(
        QString collection, std::optional<FieldList> after, bool byId) override
    {
        co_await cloud::detail::yieldToEventLoop();
        pageCalls.push_back(PageCall{collection, after, byId});
        if (auto e = scripted(QStringLiteral("page"))) {
            co_return tl::make_unexpected(*e);
        }
        SyncPage out;
        const auto& all = docs[collection];
        auto it = all.begin();
        // The position is the id of the last document already listed, and upper_bound starts
        // strictly behind it: after s2 the next page begins at s3. An absent or empty position
        // starts from the beginning.
        if (after && !after->isEmpty()) {
            it = all.upper_bound(after->last().toString());
        }
        for (; it != all.end() && out.docs.size() < pageSize; ++it) {
            out.docs.append({it->first, it->second});
        }
        // A full page promises another one, even if nothing is left. Five documents at page size 2
        // give s1 s2 (next s2), s3 s4 (next s4), then s5 with no next; four documents would end
        // with an empty page.
        if (out.docs.size() == pageSize) {
            out.next = FieldList{FieldValue(out.docs.last().first)};
        }
        co_return out;
    }
    QCoro::Task<CloudResult<qint64>> count(QString collection) override
    {
        co_await cloud::detail::yieldToEventLoop();
        countCalls.push_back(collection);
        if (auto e = scripted(QStringLiteral("count"))) {
            co_return tl::make_unexpected(*e);
        }
        auto it = countOverride.find(collection);
        co_return it != countOverride.end() ? it->second : static_cast<qint64>(docs[collection].size());
    }
    QCoro::Task<bool> drained() override
    {
        co_await cloud::detail::yieldToEventLoop();
        co_return isDrained;
    }
    QCoro::Task<CloudResult<qint64>> latestChange() override
    {
        co_await cloud::detail::yieldToEventLoop();
        if (auto e = scripted(QStringLiteral("latestChange"))) {
            co_return tl::make_unexpected(*e);
        }
        // An empty feed gives 0, which the bootstrap then stores as a real cursor.
        qint64 latest = 0;
        for (const auto& c : feed) {
            latest = std::max(latest, c.at);
        }
        co_return latest;
    }
    // Nothing is reported by itself when the feed changes; the test calls fireWatches() or
    // onError. Dropping the subscription only marks the watch inactive.
    cloud::Subscription watchChanges(qint64 since, ChangeHandler onChange, ErrorHandler onError) override
    {
        watchSince.push_back(since);
        auto w = std::make_shared<Watch>(Watch{std::move(onChange), std::move(onError), true});
        watches.push_back(w);
        return cloud::Subscription([w]() { w->active = false; });
    }
    QCoro::Task<CloudResult<QList<SyncChange>>> fetchChanges(qint64 since) override
    {
        co_await cloud::detail::yieldToEventLoop();
        auto gate = fetchGate.pass();
        co_await std::move(gate);
        fetchSince.push_back(since);
        if (auto e = scripted(QStringLiteral("fetchChanges"))) {
            co_return tl::make_unexpected(*e);
        }
        QList<SyncChange> out;
        for (const auto& c : feed) {
            // Strictly later than since, so a row exactly at that time is left out.
            if (c.at > since) {
                out.append(c);
            }
        }
        // The engine gets the rows oldest first whatever order the test added them in; rows with
        // equal times keep the order they were added.
        std::stable_sort(
            out.begin(), out.end(), [](const SyncChange& a, const SyncChange& b) { return a.at < b.at; });
        co_return out;
    }
    QCoro::Task<CloudResult<QHash<QString, FieldMap>>> getDocs(QString collection, QStringList ids) override
    {
        co_await cloud::detail::yieldToEventLoop();
        auto gate = getDocsGate.pass();
        co_await std::move(gate);
        getDocsCalls.push_back(ids);
        if (auto e = scripted(QStringLiteral("getDocs"))) {
            co_return tl::make_unexpected(*e);
        }
        // Ids without a document are simply missing from the answer and raise no error. The engine
        // takes that absence as a deletion.
        QHash<QString, FieldMap> out;
        for (const QString& id : ids) {
            auto it = docs[collection].find(id);
            if (it != docs[collection].end()) {
                out.insert(id, it->second);
            }
        }
        co_return out;
    }

    // Skips watches the engine has dropped, as a cancelled subscription would no longer deliver
    // events.
    void fireWatches()
    {
        for (auto& w : watches) {
            if (w->active) {
                w->onChange();
            }
        }
    }
    int activeWatches() const
    {
        return static_cast<int>(
            std::count_if(watches.begin(), watches.end(), [](auto& w) { return w->active; }));
    }
};

// The local side in memory. It belongs to the fixture and not to the engine, so destroying the
// engine and making a new one on the same object plays an app restart with its stored progress
// intact.
class FakeLocal final : public SyncLocal
{
public:
    std::map<QString, FieldValue> metaValues;
    std::map<QString, std::map<QString, FieldMap>> records;
    // Ids with writes still queued on this device. The engine must neither overwrite nor remove
    // them.
    std::map<QString, QSet<QString>> pending;
    // Documents the merges cannot read: never stored.
    QSet<QString> unreadable;
    // Logs everything handed to apply(), including documents that are then not stored, so
    // appliedCount() can exceed the number of records.
    std::vector<std::pair<QString, QList<FieldMap>>> applied;
    std::vector<std::pair<QString, QSet<QString>>> removed;
    int flushes = 0;
    std::vector<QString> metaWrites;
    // Called at each setMeta, e.g. to stop the engine there.
    std::function<void(const QString&, const FieldValue&)> onSetMeta;

    CloudResult<FieldValue> meta(const QString& key) override
    {
        auto it = metaValues.find(key);
        // A key that was never written reads as a null value, not as an error.
        return it == metaValues.end() ? FieldValue() : it->second;
    }
    CloudResult<void> setMeta(const QString& key, const FieldValue& value) override
    {
        metaWrites.push_back(key);
        // Writing null deletes the key. This is how the engine clears its bootstrap progress, and
        // why has() is false afterwards.
        if (value.isNull()) {
            metaValues.erase(key);
        } else {
            metaValues[key] = value;
        }
        // Runs after the value is stored, so what was just written survives even if the callback
        // destroys the engine that is calling. Nothing below touches the engine.
        if (onSetMeta) {
            onSetMeta(key, value);
        }
        return {};
    }
    CloudResult<QSet<QString>> ids(const QString& collection) override
    {
        QSet<QString> out;
        for (const auto& [id, d] : records[collection]) {
            out.insert(id);
        }
        return out;
    }
    QSet<QString> pendingIds(const QString& collection) override { return pending[collection]; }
    void apply(const QString& collection, const QList<FieldMap>& docs) override
    {
        applied.emplace_back(collection, docs);
        for (const FieldMap& d : docs) {
            // An unreadable document is skipped silently, which leaves the local count below the
            // cloud's after a complete download.
            if (!unreadable.contains(idOf(d))) {
                records[collection][idOf(d)] = d;
            }
        }
    }
    void remove(const QString& collection, const QSet<QString>& ids) override
    {
        removed.emplace_back(collection, ids);
        for (const QString& id : ids) {
            records[collection].erase(id);
        }
    }
    CloudResult<void> flush() override
    {
        ++flushes;
        return {};
    }

    bool has(const QString& key) const { return metaValues.count(key) > 0; }
    FieldValue value(const QString& key) const
    {
        auto it = metaValues.find(key);
        return it == metaValues.end() ? FieldValue() : it->second;
    }
    // Sums over all batches and counts a document again each time it is applied; tests clear the
    // log to measure a single pass.
    qsizetype appliedCount(const QString& collection) const
    {
        qsizetype n = 0;
        for (const auto& [c, docs] : applied) {
            if (c == collection) {
                n += docs.size();
            }
        }
        return n;
    }
};

// Puts one engine between the two fakes on a manual clock. A test sets up both sides, then either
// starts the engine and lets it settle or runs a single syncNow(), and reads the result from the
// logs and the stored meta values. Time moves only through clock.advance().
class SyncEngineTest : public ::testing::Test
{
protected:
    SyncEngineTest()
        : scoped(clock)
    { }

    void makeEngine()
    {
        // The retry interval is the engine's default, which the tests step through as 30000 ms.
        engine = std::make_unique<SyncEngine>(
            cloudSide, localSide, [this](bool b) { busy.push_back(b); },
            [this](const CloudError& e) { denied.push_back(e); }, SyncEngine::kDefaultRetryInterval, &clock);
    }
    void startAndSettle()
    {
        // An engine the test already made is kept; after engine.reset() this builds a fresh one,
        // as a restart would.
        if (!engine) {
            makeEngine();
        }
        engine->start();
        settle();
    }
    // Runs the event loop until the pass has ended. With a gate closed it would never return, so
    // the tests that hold a pass start engine->syncNow() themselves.
    CloudResult<void> syncNow()
    {
        auto task = engine->syncNow();
        return QCoro::waitFor(std::move(task));
    }
    // Milliseconds, the unit of sync_checked_at; sync_cursor is in microseconds.
    qint64 nowMs() const
    {
        return std::chrono::duration_cast<Millis>(clock.now().time_since_epoch()).count();
    }
    // A device that finished its bootstrap at cursor and checked today.
    void bootstrapped(qint64 cursor)
    {
        // A stored cursor, even 0, means the bootstrap is over, so start() goes directly to the
        // catch-up. The check time set to now keeps the daily check from running and adding counts
        // or downloads to the logs.
        localSide->metaValues[QStringLiteral("sync_cursor")] = FieldValue(cursor);
        localSide->metaValues[QStringLiteral("sync_checked_at")] = FieldValue(nowMs());
    }

    // The clock is declared before the engine and so outlives it, which matters because the engine
    // holds a pointer to it.
    ManualClock clock;
    ScopedClock scoped;
    std::shared_ptr<FakeCloud> cloudSide = std::make_shared<FakeCloud>();
    std::shared_ptr<FakeLocal> localSide = std::make_shared<FakeLocal>();
    std::unique_ptr<SyncEngine> engine;
    std::vector<bool> busy;
    std::vector<CloudError> denied;
};

// ---- the feed position ----

TEST(SyncEngineSince, IsTheCursorLessTwoMinutesAndNeverNegative)
{
    // The overlap is 120000000 microseconds. 500000000 gives 380000000 and 120000001 gives 1,
    // while 100000000 would give -20000000 and is held at 0. No cursor also reads from 0.
    const struct
    {
        std::optional<qint64> cursor;
        qint64 since;
    } cases[] = {
        {std::nullopt, 0},
        {0, 0},
        {100000000, 0},
        {120000000, 0},
        {120000001, 1},
        {500000000, 380000000},
    };
    for (const auto& c : cases) {
        // The -1 in a failure message marks the case without a cursor.
        EXPECT_EQ(SyncEngine::sinceOf(c.cursor), c.since) << c.cursor.value_or(-1);
    }
}

// ---- time limits ----

QCoro::Task<CloudResult<int>> valueAfter(Gate& gate, int value)
{
    auto waiting = gate.pass();
    co_await std::move(waiting);
    co_return value;
}

// The limit ends the wait, not the work: the slow task is left to finish by itself. A task that is
// quicker than the limit delivers its value as usual.
TEST(SyncDeadline, ASlowTaskFailsAtTheLimitAndGoesOnUnwatched)
{
    ManualClock clock;
    Gate gate;
    gate.closed = true;
    auto bounded = sync::withDeadline(valueAfter(gate, 7), Millis(20000), &clock, QStringLiteral("The pass"));
    // 19999 ms is one short of the limit, so the task must still be waiting; the single
    // millisecond added below reaches 20000 and ends the wait.
    clock.advance(Millis(19999));
    settle();
    EXPECT_EQ(gate.waiters.size(), 1u);
    clock.advance(Millis(1));
    auto result = QCoro::waitFor(std::move(bounded));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().is(cloud::code::kDeadlineExceeded));
    // The late task still ends; its result goes nowhere.
    gate.open();
    settle();

    Gate open;
    auto quick = sync::withDeadline(valueAfter(open, 5), Millis(20000), &clock, QStringLiteral("The pass"));
    EXPECT_EQ(QCoro::waitFor(std::move(quick)).value_or(-1), 5);
    // The quick task also has to take back its own timer; one left behind would be counted here.
    EXPECT_EQ(clock.pendingCount(), 0u);
}

// ---- bootstrap ----

TEST_F(SyncEngineTest, FirstStartOnAnEmptyFeedDownloadsAllFourAndStoresCursorZero)
{
    cloudSide->put(kProducts, QStringLiteral("p1"));
    cloudSide->put(kCustomers, QStringLiteral("c1"));
    cloudSide->put(kExpenses, QStringLiteral("e1"));
    cloudSide->put(kSales, QStringLiteral("TDR0000001"));
    startAndSettle();

    // The cursor is stored even though it is 0, because its presence is what separates a finished
    // bootstrap from one never completed.
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{0}));
    // These three keys hold the progress of an unfinished bootstrap, and a leftover would make the
    // next start try to resume.
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_boot")));
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_boot_done")));
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_boot_after")));
    for (const QString& c : SyncEngine::collections()) {
        EXPECT_EQ(localSide->records[c].size(), 1u) << c.toStdString();
    }
    // The order of the downloads.
    std::vector<QString> listed;
    // Repeated pages of one collection are folded into one entry, but a return to an earlier
    // collection would still show and fail the comparison.
    for (const auto& call : cloudSide->pageCalls) {
        if (listed.empty() || listed.back() != call.collection) {
            listed.push_back(call.collection);
        }
    }
    EXPECT_EQ(listed, (std::vector<QString>{kProducts, kCustomers, kExpenses, kSales}));
    // Busy is reported once around the whole download, not per collection.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    // The first catch-up reads the whole (empty) feed; the watch follows from 0.
    EXPECT_EQ(cloudSide->fetchSince, (std::vector<qint64>{0}));
    EXPECT_EQ(cloudSide->watchSince, (std::vector<qint64>{0}));
    EXPECT_TRUE(engine->watching());
    EXPECT_FALSE(engine->retryArmed());
    // The daily check ran and recorded itself.
    EXPECT_EQ(localSide->value(QStringLiteral("sync_checked_at")), FieldValue(nowMs()));
}

TEST_F(SyncEngineTest, BootstrapInterruptedInTheMiddleOfSalesResumesAfterTheStoredPage)
{
    cloudSide->pageSize = 2;
    cloudSide->put(kProducts, QStringLiteral("p1"));
    for (int i = 1; i <= 5; ++i) {
        cloudSide->put(kSales, QStringLiteral("s%1").arg(i));
    }
    // This row gives the feed a position before the download starts. The bootstrap keeps it in
    // sync_boot and makes it the cursor at the end.
    cloudSide->change(kProducts, QStringLiteral("p1"), 7000000000);
    // Sales pages: s1 s2 | s3 s4 | s5. The second sales page fails.
    // page calls: products (1), customers (2), expenses (3), sales (4), sales (5)
    cloudSide->failAt[QStringLiteral("page")] = {5, cloud::makeError(cloud::code::kUnavailable, "offline")};
    startAndSettle();

    // No cursor yet, so the next start knows the download is incomplete. The three progress keys
    // say where the feed stood, which collections are finished, and that sales was stored up to
    // s2, the last id of its first page.
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_cursor")));
    EXPECT_EQ(localSide->value(QStringLiteral("sync_boot")), FieldValue(qint64{7000000000}));
    EXPECT_EQ(localSide->value(QStringLiteral("sync_boot_done")),
        FieldValue(FieldList{FieldValue(kProducts), FieldValue(kCustomers), FieldValue(kExpenses)}));
    EXPECT_EQ(localSide->value(QStringLiteral("sync_boot_after")), FieldValue(FieldList{FieldValue("s2")}));
    // Busy is released after a failure too, although the retry is still to come.
    EXPECT_EQ(busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(engine->retryArmed());

    // The app closes; the next run resumes with a new engine. Meanwhile the
    // feed moved on, which must not move the bootstrap's position.
    engine.reset();
    // This change arrives between the two runs. Were its time taken as the cursor, changes made
    // during the first run could be passed over; keeping the earlier position lets the catch-up
    // read them.
    cloudSide->change(kSales, QStringLiteral("s9"), 8000000000);
    cloudSide->pageCalls.clear();
    cloudSide->countCalls.clear();
    cloudSide->getDocsCalls.clear();
    // Taking s1 out and adding zz keeps the totals level: after the resumed pages the device holds
    // s2, s3, s4, s5 and zz, five records against five in the cloud. The daily check therefore
    // finds no mismatch and starts no second sales download, which would spoil the page calls
    // checked below.
    localSide->records[kSales].erase(QStringLiteral("s1")); // a vanished id stays alone
    // The cloud does not know zz. A resumed listing covers only what follows s2, so being absent
    // from it proves nothing, and the record must stay.
    localSide->records[kSales][QStringLiteral("zz")] = doc(QStringLiteral("zz"));
    startAndSettle();

    ASSERT_FALSE(cloudSide->pageCalls.empty());
    EXPECT_EQ(cloudSide->pageCalls.front().collection, kSales);
    // Listing continues behind the stored page instead of starting sales again.
    EXPECT_EQ(cloudSide->pageCalls.front().after, (FieldList{FieldValue("s2")}));
    for (const auto& call : cloudSide->pageCalls) {
        EXPECT_EQ(call.collection, kSales);
        EXPECT_FALSE(call.byId);
    }
    // No count check and no vanished-id refresh for the resumed collection
    // (the daily check that follows counts every collection).
    EXPECT_TRUE(localSide->records[kSales].count(QStringLiteral("s5")));
    EXPECT_TRUE(localSide->records[kSales].count(QStringLiteral("zz")));
    EXPECT_EQ(localSide->value(QStringLiteral("sync_boot")), FieldValue());
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_boot_done")));
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_boot_after")));
    // The cursor is the first run's position; the catch-up then read from it.
    ASSERT_GE(cloudSide->fetchSince.size(), 1u);
    // 7000000000 less the overlap of 120000000 is 6880000000. The row at 8000000000 lies after
    // that, so the same catch-up moves the cursor on to it.
    EXPECT_EQ(cloudSide->fetchSince.front(), 7000000000 - SyncEngine::kOverlapMicros);
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{8000000000}));
}

TEST_F(SyncEngineTest, AFreshDownloadListsByIdWhenTheDatedListingMissedDocumentsAndRefreshesVanishedOnes)
{
    cloudSide->put(kProducts, QStringLiteral("p1"));
    // The count says 3 while the listing returns 2. The fake cannot produce the third document, so
    // the proof is the byId flag on a later page call.
    cloudSide->countOverride[kExpenses] = 3; // one expense has no "date"
    cloudSide->put(kExpenses, QStringLiteral("e1"));
    cloudSide->put(kExpenses, QStringLiteral("e2"));
    localSide->records[kProducts][QStringLiteral("gone")] = doc(QStringLiteral("gone"));
    localSide->records[kProducts][QStringLiteral("mine")] = doc(QStringLiteral("mine"));
    // A queued write may not have reached the cloud yet, so a listing without "mine" does not mean
    // it was deleted.
    localSide->pending[kProducts] = {QStringLiteral("mine")};
    startAndSettle();

    bool listedById = false;
    for (const auto& call : cloudSide->pageCalls) {
        listedById = listedById || (call.collection == kExpenses && call.byId);
    }
    EXPECT_TRUE(listedById);
    // "gone" vanished from the cloud and was removed; the queued one stays.
    EXPECT_FALSE(localSide->records[kProducts].count(QStringLiteral("gone")));
    EXPECT_TRUE(localSide->records[kProducts].count(QStringLiteral("mine")));
}

// While the cloud side is not drained, some writes are unconfirmed. A record missing from the
// listing may just not have arrived there, so nothing is removed.
TEST_F(SyncEngineTest, UndrainedDownloadLeavesRecordsTheListingDidNotReturn)
{
    cloudSide->isDrained = false;
    localSide->records[kCustomers][QStringLiteral("local-only")] = doc(QStringLiteral("local-only"));
    startAndSettle();
    EXPECT_TRUE(localSide->records[kCustomers].count(QStringLiteral("local-only")));
    EXPECT_TRUE(localSide->removed.empty());
}

// ---- catch-up ----

TEST_F(SyncEngineTest, CatchUpReadsFromTwoMinutesBeforeTheCursorAndMovesItToTheNewestRow)
{
    bootstrapped(1000000000);
    cloudSide->put(kProducts, QStringLiteral("p1"), 2);
    cloudSide->put(kSales, QStringLiteral("s1"));
    // Older than the cursor but later than 1000000000 - 120000000 = 880000000, so it is read
    // again. The overlap exists for rows like this one, which would otherwise be missed.
    cloudSide->change(kProducts, QStringLiteral("p1"), 950000000); // inside the overlap
    cloudSide->change(kSales, QStringLiteral("s1"), 1500000000);
    cloudSide->change(QStringLiteral("suppliers"), QStringLiteral("x"), 1600000000);
    makeEngine();
    // Runs one pass without start(), so no watch or timer adds reads to the logs.
    const auto result = syncNow();
    ASSERT_TRUE(result.has_value());

    EXPECT_EQ(cloudSide->fetchSince, (std::vector<qint64>{880000000}));
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{1600000000}));
    EXPECT_EQ(localSide->records[kProducts][QStringLiteral("p1")].value(QStringLiteral("v")), FieldValue(2));
    EXPECT_TRUE(localSide->records[kSales].count(QStringLiteral("s1")));
    // The suppliers row moved the cursor and re-read nothing.
    for (const auto& ids : cloudSide->getDocsCalls) {
        EXPECT_FALSE(ids.contains(QStringLiteral("x")));
    }
    // One read for products and one for sales: changed ids are fetched per collection.
    EXPECT_EQ(cloudSide->getDocsCalls.size(), 2u);
}

TEST_F(SyncEngineTest, ACursorOfOneHundredSecondsReadsTheWholeFeed)
{
    bootstrapped(100000000);
    // The cursor less the overlap would be negative. Held at 0, it still includes this row at time
    // 1.
    cloudSide->change(kProducts, QStringLiteral("p1"), 1);
    makeEngine();
    ASSERT_TRUE(syncNow().has_value());
    EXPECT_EQ(cloudSide->fetchSince, (std::vector<qint64>{0}));
}

TEST_F(SyncEngineTest, AChangedRecordGoneFromTheCloudIsRemoved)
{
    bootstrapped(1000000000);
    localSide->records[kProducts][QStringLiteral("p1")] = doc(QStringLiteral("p1"));
    // The feed names p1 but the cloud has no such document, so getDocs() leaves it out and the
    // engine removes the local copy.
    cloudSide->change(kProducts, QStringLiteral("p1"), 2000000000);
    makeEngine();
    ASSERT_TRUE(syncNow().has_value());
    ASSERT_EQ(localSide->removed.size(), 1u);
    EXPECT_EQ(localSide->removed[0].second, QSet<QString>{QStringLiteral("p1")});
    EXPECT_TRUE(localSide->records[kProducts].empty());
}

TEST_F(SyncEngineTest, AnIncompleteCatchUpKeepsTheCursorAndRetriesAfterThirtySeconds)
{
    bootstrapped(1000000000);
    cloudSide->put(kCustomers, QStringLiteral("c1"), 2);
    cloudSide->put(kCustomers, QStringLiteral("c2"), 2);
    localSide->records[kCustomers][QStringLiteral("c1")] = doc(QStringLiteral("c1"), 1);
    // c1 has a local write waiting, so the cloud's version 2 must not replace it yet. Its feed row
    // has to stay unread for a later pass.
    localSide->pending[kCustomers] = {QStringLiteral("c1")};
    cloudSide->change(kCustomers, QStringLiteral("c1"), 2000000000);
    cloudSide->change(kCustomers, QStringLiteral("c2"), 2100000000);
    startAndSettle();

    // c2 is applied; c1, still queued here, is neither applied nor removed.
    EXPECT_EQ(localSide->records[kCustomers][QStringLiteral("c1")].value(QStringLiteral("v")), FieldValue(1));
    EXPECT_EQ(localSide->records[kCustomers][QStringLiteral("c2")].value(QStringLiteral("v")), FieldValue(2));
    EXPECT_TRUE(localSide->removed.empty());
    // One held-back id keeps the cursor where it was for the whole batch, even though c2 was
    // applied. c2 is then read a second time, which does no harm because applying it again gives
    // the same record.
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{1000000000}));
    EXPECT_TRUE(engine->retryArmed());

    // Still queued at 29 s: nothing new happens yet.
    clock.advance(Millis(29000));
    settle();
    EXPECT_EQ(cloudSide->fetchSince.size(), 1u);

    // The queue was flushed; the retry at 30 s applies c1 and moves the cursor.
    localSide->pending[kCustomers].clear();
    clock.advance(Millis(1000));
    settle();
    EXPECT_EQ(cloudSide->fetchSince.size(), 2u);
    // The retry starts from the unmoved cursor: 1000000000 - 120000000 = 880000000, which covers
    // both rows again.
    EXPECT_EQ(cloudSide->fetchSince.back(), 1000000000 - SyncEngine::kOverlapMicros);
    EXPECT_EQ(localSide->records[kCustomers][QStringLiteral("c1")].value(QStringLiteral("v")), FieldValue(2));
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{2100000000}));
    EXPECT_FALSE(engine->retryArmed());
    // The watch subscribed once; the retry's start kept it.
    EXPECT_EQ(cloudSide->watchSince.size(), 1u);
}

TEST_F(SyncEngineTest, AFailedReadRetriesAfterThirtySecondsAndEachFailurePushesTheRetryBack)
{
    bootstrapped(1000000000);
    cloudSide->change(kProducts, QStringLiteral("p1"), 2000000000);
    cloudSide->put(kProducts, QStringLiteral("p1"));
    // Only the first feed read fails, so the retry at 30000 ms gets through and moves the cursor
    // to the row at 2000000000.
    cloudSide->failAt[QStringLiteral("fetchChanges")]
        = {1, cloud::makeError(cloud::code::kUnavailable, "down")};
    startAndSettle();
    EXPECT_TRUE(engine->retryArmed());
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{1000000000}));

    clock.advance(Millis(30000));
    settle();
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{2000000000}));
    EXPECT_FALSE(engine->retryArmed());
}

// The caller of syncNow() receives the error and can try again, so the engine does not set its own
// timer as it does after a failed start().
TEST_F(SyncEngineTest, SyncNowFailureReachesTheCallerAndArmsNoRetry)
{
    bootstrapped(1000000000);
    cloudSide->failAt[QStringLiteral("fetchChanges")]
        = {1, cloud::makeError(cloud::code::kUnavailable, "down")};
    makeEngine();
    const auto result = syncNow();
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().code, QStringLiteral("unavailable"));
    EXPECT_FALSE(engine->retryArmed());
}

TEST_F(SyncEngineTest, SyncNowAfterACutShortFirstDownloadFinishesItOrReportsWhyNot)
{
    cloudSide->put(kProducts, QStringLiteral("p1"));
    cloudSide->put(kSales, QStringLiteral("s1"));
    cloudSide->change(kSales, QStringLiteral("s1"), 5000000000);
    // page calls: products (1), customers (2), expenses (3), sales (4)
    cloudSide->failAt[QStringLiteral("page")] = {4, cloud::makeError(cloud::code::kUnavailable, "offline")};
    startAndSettle();
    ASSERT_FALSE(localSide->has(QStringLiteral("sync_cursor")));

    // Still offline: the pull to refresh says so instead of "done".
    cloudSide->failAt[QStringLiteral("page")] = {
        cloudSide->calls[QStringLiteral("page")] + 1, cloud::makeError(cloud::code::kUnavailable, "offline")};
    const auto offline = syncNow();
    ASSERT_FALSE(offline.has_value());
    EXPECT_EQ(offline.error().code, QStringLiteral("unavailable"));
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_cursor")));

    // Back online: the same pull finishes the download and stores the cursor.
    cloudSide->failAt.clear();
    // syncNow() on a device without a cursor resumes the bootstrap first, so success means that
    // the download is complete.
    ASSERT_TRUE(syncNow().has_value());
    EXPECT_TRUE(localSide->records[kSales].count(QStringLiteral("s1")));
    // This is the feed position noted when the first run began, kept through both failures.
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{5000000000}));
}

TEST_F(SyncEngineTest, WatchEventsQueueCatchUpsThatRunOneAfterTheOther)
{
    bootstrapped(1000000000);
    startAndSettle();
    ASSERT_EQ(cloudSide->activeWatches(), 1);
    // The start already made a catch-up of its own, so the reads caused by the events are counted
    // from here.
    const auto before = cloudSide->fetchSince.size();

    // Holding the feed read makes an overlap visible: if the two catch-ups ran side by side, both
    // would be waiting at the gate.
    cloudSide->fetchGate.closed = true;
    cloudSide->change(kProducts, QStringLiteral("p1"), 2000000000);
    cloudSide->put(kProducts, QStringLiteral("p1"));
    cloudSide->fireWatches();
    cloudSide->fireWatches();
    settle();
    // The first catch-up waits at the feed read; the second has not begun.
    EXPECT_EQ(cloudSide->fetchGate.waiters.size(), 1u);
    cloudSide->fetchGate.open();
    settle();
    // Neither event is merged into the other: two events give two reads.
    EXPECT_EQ(cloudSide->fetchSince.size(), before + 2);
    // The second ran after the first had stored its cursor.
    EXPECT_EQ(cloudSide->fetchSince.back(), 2000000000 - SyncEngine::kOverlapMicros);
}

TEST_F(SyncEngineTest, AWatchErrorDropsTheWatchAndTheRetrySubscribesAgain)
{
    bootstrapped(1000000000);
    startAndSettle();
    ASSERT_EQ(cloudSide->watches.size(), 1u);
    // The test reports the loss through the engine's own handler. The engine then gives up this
    // subscription and leaves resubscribing to the retry, which shows as a second entry in
    // watches.
    cloudSide->watches[0]->onError(cloud::makeError(cloud::code::kUnavailable, "lost"));
    settle();
    EXPECT_FALSE(engine->watching());
    EXPECT_TRUE(engine->retryArmed());
    clock.advance(Millis(30000));
    settle();
    EXPECT_EQ(cloudSide->watches.size(), 2u);
    EXPECT_TRUE(engine->watching());
}

// ---- the daily check ----

TEST_F(SyncEngineTest, DailyCheckDownloadsAMismatchOnceAndRemembersCountsItCannotRepair)
{
    bootstrapped(1000000000);
    // Exactly one interval ago already counts as due.
    localSide->metaValues[QStringLiteral("sync_checked_at")]
        = FieldValue(nowMs() - SyncEngine::kDailyCheckMs);
    // Ids are padded to three digits, s001 to s120, so that text order matches number order. The
    // device starts with the first 118, and no feed rows are added, which leaves the counts as the
    // only sign of the two missing sales.
    for (int i = 1; i <= 120; ++i) {
        const QString id = QStringLiteral("s%1").arg(i, 3, 10, QLatin1Char('0'));
        cloudSide->put(kSales, id);
        if (i <= 118) {
            localSide->records[kSales][id] = doc(id);
        }
    }
    // Two of the cloud's sales cannot be merged here.
    localSide->unreadable = {QStringLiteral("s119"), QStringLiteral("s120")};
    startAndSettle();

    // The mismatch leads to a full download of all 120, not just of the two missing ones, and it
    // is done once.
    EXPECT_EQ(localSide->appliedCount(kSales), 120);
    // Cloud count, then local count after the download. Remembering the pair stops the engine from
    // downloading everything each day for documents it cannot store.
    EXPECT_EQ(localSide->value(QStringLiteral("sync_mismatch_sales")), FieldValue("120/118"));
    EXPECT_EQ(localSide->value(QStringLiteral("sync_checked_at")), FieldValue(nowMs()));
    for (const QString& c : {kProducts, kCustomers, kExpenses}) {
        EXPECT_FALSE(localSide->has(QStringLiteral("sync_mismatch_") + c));
    }

    // A day later both counts are the same: no download.
    localSide->applied.clear();
    // The check is due again and finds 120 against 118, the remembered pair, so it only records
    // its time.
    clock.advance(Millis(SyncEngine::kDailyCheckMs));
    engine->start();
    settle();
    EXPECT_EQ(localSide->appliedCount(kSales), 0);
    EXPECT_EQ(localSide->value(QStringLiteral("sync_checked_at")), FieldValue(nowMs()));

    // One more sale in the cloud changes the counts: downloaded again.
    cloudSide->put(kSales, QStringLiteral("s121"));
    clock.advance(Millis(SyncEngine::kDailyCheckMs));
    engine->start();
    settle();
    EXPECT_EQ(localSide->appliedCount(kSales), 121);
    EXPECT_EQ(localSide->value(QStringLiteral("sync_mismatch_sales")), FieldValue("121/119"));
}

TEST_F(SyncEngineTest, DailyCheckSkipsWithinADayAndWhenWritesAreUnconfirmed)
{
    bootstrapped(1000000000);
    // One millisecond short of due; the advance by 1 below makes it due.
    const qint64 checked = nowMs() - SyncEngine::kDailyCheckMs + 1;
    localSide->metaValues[QStringLiteral("sync_checked_at")] = FieldValue(checked);
    cloudSide->put(kProducts, QStringLiteral("p1"));
    startAndSettle();
    EXPECT_TRUE(cloudSide->countCalls.empty());
    EXPECT_EQ(localSide->value(QStringLiteral("sync_checked_at")), FieldValue(checked));

    clock.advance(Millis(1));
    // Counts taken while writes are unconfirmed could differ without anything being wrong. The
    // check is put off without recording its time, so the next start tries again.
    cloudSide->isDrained = false;
    engine->start();
    settle();
    EXPECT_TRUE(cloudSide->countCalls.empty());
    EXPECT_EQ(localSide->value(QStringLiteral("sync_checked_at")), FieldValue(checked));
}

TEST_F(SyncEngineTest, DailyCheckSkipsACollectionWithQueuedWrites)
{
    bootstrapped(1000000000);
    localSide->metaValues[QStringLiteral("sync_checked_at")] = FieldValue(qint64{0});
    cloudSide->put(kExpenses, QStringLiteral("e1"));
    localSide->pending[kExpenses] = {QStringLiteral("e9")};
    startAndSettle();
    // A queued write makes the two counts differ for a good reason, so expenses is not even
    // counted.
    EXPECT_EQ(std::count(cloudSide->countCalls.begin(), cloudSide->countCalls.end(), kExpenses), 0);
    EXPECT_EQ(localSide->appliedCount(kExpenses), 0);
    // Skipping one collection does not hold up the check as a whole; its time is recorded all the
    // same.
    EXPECT_EQ(localSide->value(QStringLiteral("sync_checked_at")), FieldValue(nowMs()));
}

// ---- refusals and stops ----

TEST_F(SyncEngineTest, PermissionDeniedStopsTheEngineAndTellsOnce)
{
    // Unlike an unavailable cloud, a refusal is final for this engine: it stops, reports through
    // the denied callback, and arms no retry, since asking again would bring the same answer.
    bootstrapped(1000000000);
    cloudSide->failAt[QStringLiteral("fetchChanges")]
        = {1, cloud::makeError(cloud::code::kPermissionDenied, "Missing or insufficient permissions.")};
    startAndSettle();
    ASSERT_EQ(denied.size(), 1u);
    EXPECT_TRUE(denied[0].is(cloud::code::kPermissionDenied));
    EXPECT_TRUE(engine->isStopped());
    EXPECT_FALSE(engine->retryArmed());
    EXPECT_FALSE(engine->watching());

    // Nothing runs afterwards: no timer, no watch event, no start.
    const auto reads = cloudSide->fetchSince.size();
    cloudSide->fireWatches();
    // Four retry intervals, so a timer left armed would have fired by now.
    clock.advance(Millis(120000));
    engine->start();
    settle();
    EXPECT_EQ(cloudSide->fetchSince.size(), reads);
    EXPECT_EQ(denied.size(), 1u);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(SyncEngineTest, ResultsArrivingAfterAStopAreDropped)
{
    bootstrapped(1000000000);
    cloudSide->put(kProducts, QStringLiteral("p1"), 2);
    cloudSide->change(kProducts, QStringLiteral("p1"), 2000000000);
    localSide->records[kProducts][QStringLiteral("p1")] = doc(QStringLiteral("p1"), 1);
    // Stops the pass between reading the feed and receiving the documents, the point where a late
    // answer could still overwrite local data.
    cloudSide->getDocsGate.closed = true;
    makeEngine();
    auto pass = engine->syncNow();
    settle();
    // Makes sure the pass really is waiting at the document read; otherwise the stop below would
    // test something else.
    ASSERT_EQ(cloudSide->getDocsGate.waiters.size(), 1u);

    engine->stop();
    cloudSide->getDocsGate.open();
    auto result = QCoro::waitFor(std::move(pass));
    // A stopped pass ends as a success without effect, so a caller still waiting gets an answer
    // and no error to show.
    EXPECT_TRUE(result.has_value());
    EXPECT_TRUE(localSide->applied.empty());
    EXPECT_EQ(localSide->records[kProducts][QStringLiteral("p1")].value(QStringLiteral("v")), FieldValue(1));
    // The cursor must stay as well; moving it without applying p1 would mark the change as
    // handled.
    EXPECT_EQ(localSide->value(QStringLiteral("sync_cursor")), FieldValue(qint64{1000000000}));
}

TEST_F(SyncEngineTest, AnEngineDestroyedMidBootstrapWritesNothingMore)
{
    // One document per page, so the position is stored after p1 while p2 is still to come.
    cloudSide->pageSize = 1;
    cloudSide->put(kProducts, QStringLiteral("p1"));
    cloudSide->put(kProducts, QStringLiteral("p2"));
    makeEngine();
    // The engine goes away when the first page's position is stored.
    localSide->onSetMeta = [this](const QString& key, const FieldValue&) {
        if (key == QStringLiteral("sync_boot_after")) {
            engine.reset();
        }
    };
    engine->start();
    settle();
    localSide->onSetMeta = nullptr;
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_cursor")));
    EXPECT_FALSE(localSide->has(QStringLiteral("sync_boot_done")));
    // p1 was applied before its position was stored, and p2 was never applied. In that order an
    // interruption can repeat a page but not skip one.
    EXPECT_EQ(localSide->appliedCount(kProducts), 1);
    EXPECT_EQ(clock.pendingCount(), 0u);
}

TEST_F(SyncEngineTest, PiecesQueuedBeforeAStopAreSkipped)
{
    bootstrapped(1000000000);
    cloudSide->fetchGate.closed = true;
    makeEngine();
    // The first pass waits at the feed read and the second is queued behind it, not yet begun.
    auto first = engine->syncNow();
    auto second = engine->syncNow();
    settle();
    engine->stop();
    cloudSide->fetchGate.open();
    EXPECT_TRUE(QCoro::waitFor(std::move(first)).has_value());
    EXPECT_TRUE(QCoro::waitFor(std::move(second)).has_value());
    // Only the first pass reached the feed, because it was already at the gate when the stop came.
    // The second is skipped when its turn arrives, yet still completes so that its caller is not
    // left waiting.
    EXPECT_EQ(cloudSide->fetchSince.size(), 1u);
}

} // namespace
} // namespace tendaro
