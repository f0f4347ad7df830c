// A catalogue of 250,000 products, as a shop brings it over from a
// spreadsheet, on the app's own storage: the durable record store and the
// embedded cloud in its SQLite file, both in a temporary folder, the cloud
// listeners running as in the app.
//
//   BM_ImportLargeCatalogue: a 250,000-row CSV file (just under the 10 MB
//       cap) read and checked, its products added by the import's one
//       ledger operation, until every write is confirmed by the cloud and
//       the listeners have delivered them.
//   BM_OpenLargeShop: the shop that import left, opened again in a new
//       process, as the app starts: the store, the cloud and the ledger up
//       to the first screen, then the cloud listeners' first delivery until
//       it is merged. (Opened in the process that imported, it reused the
//       memory the import had freed, which flattered the first screen by
//       about two seconds.)
//
// Counters: seconds per phase, the UI thread's longest uninterrupted piece
// of work ("stall_ms": the longest event-loop turn, or the longest direct
// call the screen makes), and the process's peak resident memory over the
// run ("peak_mb", reset when the run starts); the import also counts what
// the process wrote to files ("written_mb").

#include "bench_support.h"
#include "ledger_on_disk.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "features/inventory/product_csv.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

using namespace tendaro;

namespace {

// TENDARO_BENCH_PRODUCTS sets a smaller catalogue to profile with.
const int kProducts = [] {
    const int asked = qEnvironmentVariableIntValue("TENDARO_BENCH_PRODUCTS");
    return asked > 0 ? asked : 250000;
}();
const QString kOwner = QStringLiteral("owner-1");
using SteadyClock = std::chrono::steady_clock;

double secondsSince(SteadyClock::time_point begin)
{
    return std::chrono::duration<double>(SteadyClock::now() - begin).count();
}

// The peak resident memory starts again from the current one.
void resetPeakMemory()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// A "Vm..." line of /proc/self/status in megabytes.
double statusMegabytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
        }
    }
    return 0;
}

// What the process has written to files so far, in megabytes.
double writtenMegabytes()
{
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line)) {
        if (line.rfind("wchar:", 0) == 0) {
            return std::stod(line.substr(6)) / 1e6;
        }
    }
    return 0;
}

// Rows of about 40 bytes: 250,000 of them stay under the import's cap.
QByteArray csvBytes()
{
    QByteArray out
        = "Jina La Bidhaa,Idadi,Bei ya kununua (Ya bidhaa Moja),Bei ya kuuza (Ya bidhaa Moja),Kundi,"
          "Packages\r\n";
    out.reserve(kProducts * 40);
    for (int i = 0; i < kProducts; ++i) {
        out += "Bidhaa " + QByteArray::number(i) + ',' + QByteArray::number(i % 90) + ','
            + QByteArray::number(1000 + i % 500) + ',' + QByteArray::number(1500 + i % 700) + ",Aina "
            + QByteArray::number(i % 40) + ",PCS\r\n";
    }
    return out;
}

// A few more event-loop turns, each timed: what a step left posted runs too.
void settleTimed(double& longestTurnMs)
{
    for (int i = 0; i < 10; ++i) {
        const auto turn = SteadyClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestTurnMs = std::max(longestTurnMs, secondsSince(turn) * 1000);
    }
}

// Runs the event loop until `done`, timing each turn; false when it did not
// come within the bound.
bool runUntil(const std::function<bool()>& done, double& longestTurnMs, double boundSeconds = 1800)
{
    const auto start = SteadyClock::now();
    while (!done()) {
        if (secondsSince(start) > boundSeconds) {
            return false;
        }
        const auto turn = SteadyClock::now();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        longestTurnMs = std::max(longestTurnMs, secondsSince(turn) * 1000);
    }
    return true;
}

// The app's storage in one folder: the record store, and the cloud under
// "cloud/cloud.db". Each open() is a start of the app.
class Shop : public bench::LedgerOnDisk
{
public:
    // The shop in `existing`, or a new one in a temporary folder.
    explicit Shop(const QString& existing = {})
    {
        if (!existing.isEmpty()) {
            folder = existing;
        }
        cloudOptions.databasePath = cloud::EmbeddedCloud::defaultDatabasePath(folder);
    }

    // Opens the store and the cloud and loads the ledger (the first screen
    // needs nothing more).
    bool open()
    {
        if (!LedgerOnDisk::open(kOwner)) {
            return false;
        }
        // As the app does at start.
        service->ensurePendingLoaded();
        return true;
    }

    // The ledger's cloud listeners, as the app starts them: no listener of
    // the benchmark's own, which would hold a copy of every document too.
    void startListening() { ledger->startCloudListeners(); }

    // The ledger has compared the cloud's first whole delivery of the
    // products with its books: only then may a product it lacks be removed.
    bool merged()
    {
        return !ledger->products().isEmpty()
            && service->mayPrune(QStringLiteral("products"), ledger->products().first()->id);
    }

    void close()
    {
        ledger.reset();
        service.reset();
        client.reset();
        backend.reset();
        store.reset();
        bench::letEventsRun();
    }
};

struct ImportResult
{
    double parse = 0;
    double add = 0;
    double settle = 0;
    double stallMs = 0;
    double peakMb = 0;
    double writtenMb = 0;
    bool ok = false;
};

// The import as the screen runs it: the file read and checked off the UI
// thread, then one ledger operation, then the cloud at work.
ImportResult importInto(Shop& shop, const QString& csvPath)
{
    ImportResult r;
    double longest = 0;
    shop.startListening();
    settleTimed(longest);
    resetPeakMemory();
    const double writtenBefore = writtenMegabytes();
    const auto start = SteadyClock::now();
    auto outcome = std::make_unique<inventory::ImportOutcome>(inventory::productCsv::parseFile(csvPath));
    auto products = std::make_unique<QList<Product>>(
        inventory::productCsv::productsFrom(outcome->rows, 1'700'000'000'000LL));
    r.parse = secondsSince(start);
    if (products->size() != kProducts) {
        return r;
    }
    const auto adding = SteadyClock::now();
    shop.ledger->addProducts(std::move(*products));
    r.add = secondsSince(adding);
    r.stallMs = r.add * 1000;
    // The import screen closes here: its rows and products go with it.
    products.reset();
    outcome.reset();
    const auto settling = SteadyClock::now();
    longest = 0;
    // Every write confirmed; the listeners' deliveries of the last ones come
    // in the turns after.
    const bool settled = runUntil([&] { return shop.service->pendingCount() == 0; }, longest);
    settleTimed(longest);
    r.settle = secondsSince(settling);
    r.stallMs = std::max(r.stallMs, longest);
    r.peakMb = statusMegabytes("VmHWM");
    r.writtenMb = writtenMegabytes() - writtenBefore;
    r.ok = settled && shop.ledger->products().size() == kProducts;
    return r;
}

// The shop the import made, kept for the opening benchmark.
struct LargeShop
{
    QTemporaryDir csvDir;
    QString csvPath;
    std::unique_ptr<Shop> shop;

    LargeShop()
    {
        csvPath = csvDir.filePath(QStringLiteral("bidhaa.csv"));
        QFile file(csvPath);
        if (file.open(QIODevice::WriteOnly)) {
            file.write(csvBytes());
        }
    }

    static LargeShop& get()
    {
        static LargeShop s;
        return s;
    }

    // The imported shop, made once (by the import benchmark when it ran).
    bool ensureImported()
    {
        if (shop) {
            return true;
        }
        shop = std::make_unique<Shop>();
        if (!shop->open() || !importInto(*shop, csvPath).ok) {
            shop.reset();
            return false;
        }
        shop->close();
        return true;
    }
};

void BM_ImportLargeCatalogue(benchmark::State& state)
{
    LargeShop& large = LargeShop::get();
    for (auto _ : state) {
        state.PauseTiming();
        auto shop = std::make_unique<Shop>();
        if (!shop->open()) {
            state.SkipWithError("the shop did not open");
            return;
        }
        state.ResumeTiming();
        const ImportResult r = importInto(*shop, large.csvPath);
        state.PauseTiming();
        if (!r.ok) {
            state.SkipWithError("the import did not finish");
            return;
        }
        state.counters["parse_s"] = r.parse;
        state.counters["add_s"] = r.add;
        state.counters["settle_s"] = r.settle;
        state.counters["total_s"] = r.parse + r.add + r.settle;
        state.counters["stall_ms"] = r.stallMs;
        state.counters["peak_mb"] = r.peakMb;
        state.counters["written_mb"] = r.writtenMb;
        shop->close();
        large.shop = std::move(shop);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ImportLargeCatalogue)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

struct OpenResult
{
    double firstScreen = 0;
    double delivery = 0;
    double stallMs = 0;
    double peakMb = 0;
    bool ok = false;
};

// The opening as the app starts: the first screen, then the first delivery
// merged and what it left behind settled.
OpenResult openShop(Shop& shop)
{
    OpenResult r;
    const auto start = SteadyClock::now();
    if (!shop.open()) {
        return r;
    }
    r.firstScreen = secondsSince(start);
    const auto listening = SteadyClock::now();
    // The app starts the listeners in a turn of its own.
    shop.startListening();
    double longest = secondsSince(listening) * 1000;
    const bool merged = runUntil([&] { return shop.merged(); }, longest);
    r.delivery = secondsSince(listening);
    double after = 0;
    runUntil([&] { return shop.service->pendingCount() == 0; }, after);
    settleTimed(after);
    r.stallMs = std::max(longest, after);
    r.peakMb = statusMegabytes("VmHWM");
    r.ok = merged && shop.ledger->products().size() == kProducts;
    shop.close();
    return r;
}

const QString kOpenShopArgument = QStringLiteral("--open-shop");

// The child's side: opens the shop in `folder` and prints the figures.
int openShopAndReport(const QString& folder)
{
    Shop shop(folder);
    const OpenResult r = openShop(shop);
    std::printf("%d %f %f %f %f\n", r.ok ? 1 : 0, r.firstScreen, r.delivery, r.stallMs, r.peakMb);
    return r.ok ? 0 : 1;
}

void BM_OpenLargeShop(benchmark::State& state)
{
    LargeShop& large = LargeShop::get();
    if (!large.ensureImported()) {
        state.SkipWithError("the import did not finish");
        return;
    }
    for (auto _ : state) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {kOpenShopArgument, large.shop->folder});
        if (!child.waitForFinished(1800 * 1000) || child.exitCode() != 0) {
            state.SkipWithError("the shop did not open, or its first delivery did not arrive");
            return;
        }
        std::istringstream out(child.readAllStandardOutput().toStdString());
        int ok = 0;
        OpenResult r;
        out >> ok >> r.firstScreen >> r.delivery >> r.stallMs >> r.peakMb;
        state.PauseTiming();
        state.counters["first_screen_s"] = r.firstScreen;
        state.counters["delivery_s"] = r.delivery;
        state.counters["stall_ms"] = r.stallMs;
        state.counters["peak_mb"] = r.peakMb;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenLargeShop)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && QLatin1String(argv[1]) == kOpenShopArgument) {
        QCoreApplication app(argc, argv);
        return openShopAndReport(QString::fromLocal8Bit(argv[2]));
    }
    return tendaro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
