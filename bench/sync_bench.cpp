// Two tills on one embedded backend that writes the change feed: till A
// records 10,000 sales, then till B brings its ledger up to date.
//
//   BM_SyncCatchUp:   B was bootstrapped before A's sales (its cursor sits
//                     just before them) and comes back: it reads the 10,000
//                     feed rows, re-reads the sale documents in runs of 20
//                     and merges them. Reports documents per second.
//   BM_SyncBootstrap: a new B downloads the shop in pages of 500, until its
//                     cursor is stored. Documents per second.
// The record store is not durable here, so the figures are those of the
// sync path, not of the disk.

#include "bench_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/change_feed.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace tendaro;

namespace {

// The recording loop, the finish test in caughtUp and the reported item counts share this number,
// so changing it here keeps them in step.
constexpr int kSales = 10000;
// The same id is spelled out in the "businesses/owner1" paths of newestRow and Shop; change them
// together, or the tills and those paths name different shops.
const QString kOwner = QStringLiteral("owner1");

// One device signed in as the shop's owner, with its own temporary folder and record store, so
// several tills can share a backend without sharing local records.
class Till
{
public:
    // Built in dependency order, blocking at each asynchronous step: the boxes are open and the
    // client is signed in before the service and then the ledger are made on top of them.
    explicit Till(cloud::EmbeddedCloud& backend)
    {
        store = std::make_unique<morv::MorvImpl>();
        store->init(dir.path().toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
        registerRecordAdapters(*store);
        (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
        store->openBox<morv::Value>("auth");
        store->openBox<morv::Value>("pos");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
        client = backend.attachClient();
        (void)QCoro::waitFor(client->signInWithCustomToken(backend.mintCustomToken(kOwner, {})));
        FirestoreService::Dependencies deps;
        // A plain pointer: the till keeps ownership of the client, which therefore has to outlive
        // the service.
        deps.cloud = client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        service = std::make_unique<FirestoreService>(std::move(deps));
        ledger = std::make_unique<BusinessState>(*service, *store);
        (void)QCoro::waitFor(ledger->init());
    }

    std::shared_ptr<morv::Box<morv::Value>> profile() { return store->box<morv::Value>("profile"); }

    // Members are destroyed in reverse order, so the ledger goes first, then the service, client
    // and store that it was built on, and the folder last.
    QTemporaryDir dir;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<BusinessState> ledger;
};

// Sorts the feed by descending "at" and takes one row, so rows at 5 and 9 give 9. A failed query
// and an empty feed both give 0.
qint64 newestRow(cloud::EmbeddedCloud& backend)
{
    auto rows = backend.serverQuery(cloud::Query(QStringLiteral("businesses/owner1/sync_changes"))
                                        .orderBy(QStringLiteral("at"), cloud::Direction::Descending)
                                        .limit(1));
    return rows && !rows->isEmpty() ? rows->first().data.value(QStringLiteral("at")).toTimestamp().micros : 0;
}

// Tests the condition before handling events, so one that already holds returns at once. The limit
// counts passes, not time: a pass ends early when no events are pending.
bool runUntil(const std::function<bool()>& done)
{
    for (int i = 0; i < 10000000; ++i) {
        if (done()) {
            return true;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return false;
}

// The shop: a backend with the change feed on, and A's 10,000 sales.
struct Shop
{
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<Till> a;
    qint64 beforeSales = 0; // the feed position B was bootstrapped at
    qint64 afterSales = 0;

    Shop()
    {
        backend = std::move(*cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{}));
        // Installed ahead of the first write below, so the shop's changes are made with the feed
        // writer in place.
        server::ChangeFeedWriter::installEmbedded(*backend);
        (void)backend->serverSet(QStringLiteral("businesses/owner1"),
            cloud::FieldMap{{QStringLiteral("syncV2"), true}}, cloud::SetOptions::mergeFields());
        a = std::make_unique<Till>(*backend);
        a->ledger->addService(Product{.id = QStringLiteral("s1"),
            .name = QStringLiteral("Kunyoa"),
            .unit = QStringLiteral("SERVICE"),
            .sellingPrice = 2000});
        (void)QCoro::waitFor(a->service->waitForCloudSync());
        // Read after the wait, so the service added above is already synced and the sales come
        // after this position.
        beforeSales = newestRow(*backend);
        const DateTime day = *DateTime::local(2025, 3, 7, 10);
        for (int i = 0; i < kSales; ++i) {
            (void)a->ledger->recordOrder(std::nullopt, std::nullopt, day, 0,
                {OrderItem{a->ledger->products().first(), 1}}, std::nullopt, true, QStringLiteral("cash"),
                QStringLiteral("Admin"));
            // True at i = 499, 999 and so on up to 9999, so the queue is drained 20 times. The
            // wait after the loop covers a remainder if kSales is no multiple of 500.
            if (i % 500 == 499) {
                (void)QCoro::waitFor(a->service->waitForCloudSync());
            }
        }
        (void)QCoro::waitFor(a->service->waitForCloudSync());
        afterSales = newestRow(*backend);
    }

    // Built on the first call and shared by both benchmarks. They call it before their timed
    // loops, so recording the sales is not measured.
    static Shop& get()
    {
        static Shop shop;
        return shop;
    }
};

// The cursor must equal afterSales exactly; one that moved past it would not count, so nothing may
// add feed rows once Shop is built.
bool caughtUp(Till& b, const Shop& shop)
{
    return b.ledger->salesHistory().size() == kSales
        && b.profile()->get("sync_cursor") == morv::Value(std::int64_t{shop.afterSales});
}

void BM_SyncCatchUp(benchmark::State& state)
{
    Shop& shop = Shop::get();
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh till for each pass, made while the timer is paused; a reused one would already
        // hold the sales and finish at once.
        auto b = std::make_unique<Till>(*shop.backend);
        b->profile()->put("syncV2", morv::Value(true));
        b->profile()->put("sync_cursor", morv::Value(std::int64_t{shop.beforeSales}));
        const qint64 nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        // This value is in milliseconds, while the cursor above is in microseconds.
        b->profile()->put("sync_checked_at", morv::Value(std::int64_t{nowMs}));
        state.ResumeTiming();

        b->ledger->startCloudListeners();
        if (!runUntil([&] { return caughtUp(*b, shop); })) {
            state.SkipWithError("B did not catch up");
        }

        state.PauseTiming();
        b->ledger->stopCloudListeners();
        // Destroyed while paused, so tearing down the store is not counted.
        b.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSales);
}
// Three passes make 30,000 documents, and the rate is taken over wall-clock time rather than CPU
// time.
BENCHMARK(BM_SyncCatchUp)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SyncBootstrap(benchmark::State& state)
{
    Shop& shop = Shop::get();
    for (auto _ : state) {
        state.PauseTiming();
        // Unlike in the catch-up, no cursor is put in the profile before the listeners start.
        auto b = std::make_unique<Till>(*shop.backend);
        state.ResumeTiming();

        b->ledger->startCloudListeners();
        if (!runUntil([&] { return caughtUp(*b, shop); })) {
            state.SkipWithError("B did not finish its download");
        }

        state.PauseTiming();
        b->ledger->stopCloudListeners();
        b.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kSales);
}
BENCHMARK(BM_SyncBootstrap)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
