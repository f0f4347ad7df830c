// The embedded cloud: merge throughput (in memory and on disk, with and
// without a second device listening) and the latency of a listener delivery
// from one device's write to another device's callback.

#include "bench_support.h"
#include "cloud/async_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "listener_latency.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro::cloud;

namespace {

// Writes in one iteration, and also the number of distinct documents, since the ids run from p0 to
// p9999 in each round.
constexpr int kMerges = 10000;
// The user id both clients sign in with. The document paths below spell the same id out, so the
// two must change together.
const QString kShop = QStringLiteral("owner1");

// One cloud with two clients signed in as the same user, standing for two devices of one shop.
// Members are destroyed in reverse order: the clients go before the cloud, and the cloud before
// the directory holding its database.
struct Rig
{
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<EmbeddedCloud> cloud;
    std::unique_ptr<EmbeddedClient> writer;
    std::unique_ptr<EmbeddedClient> reader;

    explicit Rig(bool onDisk)
    {
        EmbeddedCloud::Options options;
        // In memory, no directory is made and the database path keeps its default.
        if (onDisk) {
            dir = std::make_unique<QTemporaryDir>();
            options.databasePath = EmbeddedCloud::defaultDatabasePath(dir->path());
        }
        cloud = std::move(*EmbeddedCloud::open(options));
        writer = cloud->attachClient();
        reader = cloud->attachClient();
        for (EmbeddedClient* c : {writer.get(), reader.get()}) {
            (void)QCoro::waitFor(c->signInWithCustomToken(cloud->mintCustomToken(kShop, {})));
        }
    }
};

// Awaits each write before starting the next, so one merge is in flight at a time and the figure
// is sequential throughput. The client is a plain pointer and must outlive the task; BM_Merges
// ensures this by waiting for the result.
QCoro::Task<int> mergeMany(EmbeddedClient* client, int count, int round)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        FieldMap data;
        data.insert(QStringLiteral("id"), id);
        data.insert(QStringLiteral("name"), QStringLiteral("Bidhaa %1").arg(i));
        data.insert(QStringLiteral("stock"), FieldValue::increment(qint64{-1}));
        // The price moves with the round (1501 in the first, 1502 in the second), so a repeated
        // merge still changes the document.
        data.insert(QStringLiteral("price"), 1500 + round);
        data.insert(QStringLiteral("updatedAt"), QStringLiteral("2024-05-01T10:00:00.000"));
        const auto r = co_await client->setDocument(
            QStringLiteral("businesses/owner1/products/") + id, std::move(data), SetOptions::mergeFields());
        // A failed write is counted and the loop goes on; the caller decides what a count above
        // zero means.
        failures += r ? 0 : 1;
    }
    co_return failures;
}

// range(0): 0 in memory, 1 on disk; range(1): 1 when a second device listens
// to the whole products collection meanwhile.
void BM_Merges(benchmark::State& state)
{
    // Built once for all iterations: the first round creates the 10,000 documents and the later
    // rounds merge into them.
    Rig rig(state.range(0) == 1);
    Subscription listening;
    qint64 deliveries = 0;
    if (state.range(1) == 1) {
        // Only successful snapshots are counted; an error result adds nothing.
        listening = rig.reader->listenQuery(Query(QStringLiteral("businesses/owner1/products")),
            [&](const CloudResult<QuerySnapshot>& r) { deliveries += r ? 1 : 0; });
    }
    int round = 0;
    for (auto _ : state) {
        const int failures = QCoro::waitFor(mergeMany(rig.writer.get(), kMerges, ++round));
        if (failures != 0) {
            state.SkipWithError("merges failed");
            break;
        }
    }
    // Gives deliveries still queued a chance to reach the callback before the counter is read.
    QCoreApplication::processEvents();
    state.SetItemsProcessed(state.iterations() * kMerges);
    // kIsRate divides the total by the elapsed time, which is wall time here because of
    // UseRealTime. Three iterations give a total of 30,000 writes.
    state.counters["writes_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations() * kMerges), benchmark::Counter::kIsRate);
    if (state.range(1) == 1) {
        state.counters["deliveries"] = static_cast<double>(deliveries);
    }
}
// Runs the four combinations of disk and listener, each with its own Rig.
BENCHMARK(BM_Merges)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->ArgNames({"disk", "listener"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

// A write on one device until the other device's listener callback runs.
void BM_ListenerLatency(benchmark::State& state)
{
    // A new Rig for each storage kind, so nothing written by BM_Merges is present.
    Rig rig(state.range(0) == 1);
    tendaro::bench::measureListenerLatency(
        state, *rig.writer, *rig.reader, QStringLiteral("businesses/owner1/products/probe"), 2000);
}
BENCHMARK(BM_ListenerLatency)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("disk")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

// No widgets are used, so the core application is enough.
int main(int argc, char** argv)
{
    return tendaro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
