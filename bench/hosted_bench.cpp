// The embedded and the hosted backend side by side: document writes per
// second (one device, each write awaited) and the latency from a write on one
// device to the listener callback on another. The hosted backend talks to the
// document-database emulator on 127.0.0.1; where it cannot run, its half is
// skipped with the reason.

#include "bench_support.h"
#include "cloud/async_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/id_token.h"
#include "firestore_emulator.h"
#include "listener_latency.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro::cloud;

namespace {

// Runs the same two measurements against either backend, chosen by the benchmark's argument. Rig
// hides the choice: it offers a writer and a reader as CloudApi pointers, both signed in as the
// same shop, or a skipReason and no devices. Callers must therefore look at skipReason before they
// use either pointer. Writes go through the writeMany coroutine, which QCoro::waitFor drives to
// its end; the latency run is left to measureListenerLatency. Rigs are local to a benchmark, so
// they are gone when main stops the emulator.
constexpr int kWrites = 300;
constexpr int kRoundTrips = 100;
// kProbe and the path in writeMany spell this id out, so the three have to change together.
const QString kShop = QStringLiteral("owner1");
const QString kProbe = QStringLiteral("businesses/owner1/products/probe");

// Two devices of one shop on one backend: range 0 embedded, 1 hosted.
struct Rig
{
    // Declared first so that it is destroyed last, after the clients attached to it.
    std::unique_ptr<EmbeddedCloud> embedded;
    std::unique_ptr<CloudApi> writer;
    std::unique_ptr<CloudApi> reader;
    QString skipReason;

    explicit Rig(bool hosted)
    {
        if (!hosted) {
            embedded = std::move(*EmbeddedCloud::open(EmbeddedCloud::Options{}));
            for (auto* slot : {&writer, &reader}) {
                auto client = embedded->attachClient();
                (void)QCoro::waitFor(client->signInWithCustomToken(embedded->mintCustomToken(kShop, {})));
                *slot = std::move(client);
            }
            return;
        }
        skipReason = tendaro::cloud::test::FirestoreEmulator::unavailableReason();
        if (skipReason.isEmpty()) {
            // Tried only if nothing rules the emulator out beforehand. A failed start gives a
            // reason too, and then writer and reader stay null.
            skipReason = tendaro::cloud::test::FirestoreEmulator::ensureStarted();
        }
        if (!skipReason.isEmpty()) {
            return;
        }
        static int counter = 0;
        hosted::HostedCloud::Options o;
        // Process id and counter give each rig a project of its own, such as demo-bench-4242-2 for
        // the second hosted rig of process 4242, so no rig meets the documents of another.
        o.projectId
            = QStringLiteral("demo-bench-%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter);
        o.endpoint = tendaro::cloud::test::FirestoreEmulator::endpoint();
        o.emulator = true;
        for (auto* slot : {&writer, &reader}) {
            auto client = std::make_unique<hosted::HostedCloud>(o);
            (void)client->useIdToken(hosted::emulatorIdToken(o.projectId, kShop, {}));
            *slot = std::move(client);
        }
    }
};

const char* backendName(int64_t arg)
{
    return arg == 1 ? "hosted (emulator)" : "embedded";
}

// Awaits each write before starting the next, so the time is that of single writes in a row. A
// failed write is counted and the loop goes on; the client must outlive the coroutine.
QCoro::Task<int> writeMany(CloudApi* client, int count, int round)
{
    int failures = 0;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("p%1").arg(i);
        FieldMap data;
        data.insert(QStringLiteral("id"), id);
        data.insert(QStringLiteral("name"), QStringLiteral("Bidhaa %1").arg(i));
        data.insert(QStringLiteral("stock"), FieldValue::increment(qint64{-1}));
        // Each round writes p0 to p299 again. The price, 1,501 in round 1 and 1,503 in round 3,
        // gives every round new data.
        data.insert(QStringLiteral("price"), 1500 + round);
        auto writing = client->setDocument(
            QStringLiteral("businesses/owner1/products/") + id, std::move(data), SetOptions::mergeFields());
        const auto r = co_await std::move(writing);
        failures += r ? 0 : 1;
    }
    co_return failures;
}

void BM_DocumentWrites(benchmark::State& state)
{
    state.SetLabel(backendName(state.range(0)));
    Rig rig(state.range(0) == 1);
    if (!rig.skipReason.isEmpty()) {
        state.SkipWithError(("skipped: " + rig.skipReason).toStdString().c_str());
        for (auto _ : state) { }
        return;
    }
    int round = 0;
    for (auto _ : state) {
        const int failures = QCoro::waitFor(writeMany(rig.writer.get(), kWrites, ++round));
        if (failures != 0) {
            state.SkipWithError("writes failed");
            break;
        }
    }
    // Three iterations make 900 writes; if they take 1.8 seconds, the counter shows 500.
    // UseRealTime below makes this wall time, which includes the waiting for the backend that CPU
    // time would miss.
    state.counters["writes_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations() * kWrites), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DocumentWrites)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("hosted")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

void BM_ListenerLatency(benchmark::State& state)
{
    state.SetLabel(backendName(state.range(0)));
    Rig rig(state.range(0) == 1);
    if (!rig.skipReason.isEmpty()) {
        state.SkipWithError(("skipped: " + rig.skipReason).toStdString().c_str());
        for (auto _ : state) { }
        return;
    }
    tendaro::bench::measureListenerLatency(state, *rig.writer, *rig.reader, kProbe, kRoundTrips);
}
BENCHMARK(BM_ListenerLatency)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("hosted")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // An unknown flag ends the program here, before a rig is built or the emulator started.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    tendaro::cloud::test::FirestoreEmulator::stop();
    return 0;
}
