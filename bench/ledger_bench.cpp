// Start-up of the ledger on a large shop: 10,000 products (each with a stock
// batch) and 100,000 sales (one to three lines each) in the shop's boxes.
//
//   BM_LedgerOpenAndInit: a cold start. The store opens the shop's box files
//                         (reading and decoding every frame), then init()
//                         fills memory and sorts the sales.
//   BM_LedgerInitOnly:    init() alone, on boxes that are already open.

#include "bench_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tendaro;

namespace {

// checkLoaded() compares the loaded ledger with these two counts, and the sales' lines pick their
// products modulo kProducts. kSales must share no factor with 7919, or the order numbers below
// would repeat.
constexpr int kProducts = 10000;
constexpr int kSales = 100000;

// Both the fixture and the benchmarks open the folder through here, so the files are read back
// with the same adapters that wrote them. The adapters are registered before a caller opens a
// typed box.
std::unique_ptr<morv::MorvImpl> openStore(const QString& home)
{
    auto store = std::make_unique<morv::MorvImpl>();
    store->init(home.toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
    registerRecordAdapters(*store);
    return store;
}

// Writes the shop once into a temporary folder, then closes its boxes.
class ShopOnDisk
{
public:
    // The store is a local, so it is gone when the constructor returns and the benchmarks can open
    // the same folder with a store of their own. The folder itself stays, held by dir_.
    ShopOnDisk()
    {
        auto store = openStore(dir_.path());
        (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
        store->openBox<morv::Value>("auth");
        const DateTime start = *DateTime::local(2024, 1, 1, 8);

        std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
        for (int i = 0; i < kProducts; ++i) {
            // Thirteen digits for each product, so the ids sort as text in the same order as by
            // number. The sales' lines below build their product ids with the same formula.
            const QString id = QString::number(1700000000000LL + i);
            auto p = std::make_shared<Product>(Product{.id = id,
                .name = QStringLiteral("Bidhaa %1").arg(i),
                .category = QStringLiteral("Vyakula"),
                .unit = QStringLiteral("PCS"),
                .buyingPrice = 1000 + i % 500,
                .sellingPrice = 1500 + i % 700,
                .stock = 40});
            // One batch of 50 with 40 left, matching the product's stock of 40.
            p->batches.append(std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                .quantity = 50,
                .buyingPrice = p->buyingPrice,
                .sellingPrice = p->sellingPrice,
                .date = start,
                .remainingStock = 40}));
            products.emplace_back(id.toStdString(), std::move(p));
        }
        store->box<Product>("products")->putAll(std::move(products));

        auto sales = store->box<SaleEntry>("sales");
        std::vector<std::pair<morv::Key, std::shared_ptr<SaleEntry>>> chunk;
        for (int i = 0; i < kSales; ++i) {
            // Order numbers in random-looking order against the dates, so the
            // sort has real work to do.
            const qint64 scrambled = (static_cast<qint64>(i) * 7919) % kSales;
            // Seven base-36 digits padded with zeros: sale 1 gives 7919, which is 63Z, so
            // TDR000063Z. As 7919 is a prime that does not divide 100,000, each remainder comes up
            // once. A repeated number would put two sales under one key, and the count in
            // checkLoaded() would fall short.
            const QString order = QStringLiteral("TDR%1").arg(scrambled, 7, 36, QLatin1Char('0')).toUpper();
            auto s = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = order,
                .productName = QStringLiteral("Bidhaa %1").arg(i % kProducts),
                .amount = 4500,
                .date = start.add(std::chrono::minutes(i)),
                .paid = true,
                .paidAmount = 4500,
                .sellerName = QStringLiteral("Admin"),
                .paymentMethod = QStringLiteral("cash"),
                .totalCogs = 3000});
            // Sale 0 gets one line, sale 1 two, sale 2 three, then again from one: 199,999 lines
            // over the 100,000 sales.
            for (int line = 0; line <= i % 3; ++line) {
                s->items.append(
                    SaleItemEntry{.productId = QString::number(1700000000000LL + (i + line) % kProducts),
                        .productName = QStringLiteral("Bidhaa"),
                        .unit = QStringLiteral("PCS"),
                        .quantity = 1,
                        .sellingPrice = 1500,
                        .buyingPrice = 1000});
            }
            chunk.emplace_back(order.toStdString(), std::move(s));
            // Batches of 5,000 keep the fixture from holding every sale in one vector. The
            // exchange leaves a fresh empty vector to fill next.
            if (chunk.size() == 5000) {
                sales->putAll(std::exchange(chunk, {}));
            }
        }
        // With 100,000 sales the twentieth batch empties the chunk, so this runs just for a kSales
        // that is not a multiple of 5,000.
        if (!chunk.empty()) {
            sales->putAll(std::move(chunk));
        }
    }

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

ShopOnDisk& shop()
{
    // Built on the first call and shared by both benchmarks. Each calls it ahead of its timed
    // loop, so writing the shop is not measured.
    static ShopOnDisk s;
    return s;
}

// A cloud data service that never reaches a cloud: start-up does not need one.
struct Offline
{
    // The members stand in order of dependence: the service holds a plain pointer to the client,
    // so it has to be destroyed first, which the reverse order of destruction gives.
    std::unique_ptr<cloud::EmbeddedCloud> backend = std::move(*cloud::EmbeddedCloud::open({}));
    std::unique_ptr<cloud::EmbeddedClient> client = backend->attachClient();
    std::unique_ptr<FirestoreService> service;

    Offline()
    {
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [] { return false; };
        service = std::make_unique<FirestoreService>(std::move(deps));
    }
};

// Guards the figures: a start-up that reports success but loads too little would otherwise look
// fast.
void checkLoaded(benchmark::State& state, const BusinessState& ledger)
{
    if (ledger.products().size() != kProducts || ledger.salesHistory().size() != kSales) {
        state.SkipWithError("the shop did not load whole");
    }
}

void BM_LedgerOpenAndInit(benchmark::State& state)
{
    const QString home = shop().path();
    Offline offline;
    for (auto _ : state) {
        // A new store each time, so the boxes are opened from their files again within the timed
        // part.
        auto store = openStore(home);
        store->openBox<morv::Value>("auth");
        auto ledger = std::make_unique<BusinessState>(*offline.service, *store);
        auto opened = QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
        // init() fills memory from the boxes, so it has to follow openShopBoxes().
        auto loaded = QCoro::waitFor(ledger->init());
        if (!opened || !loaded) {
            state.SkipWithError("start-up failed");
            break;
        }
        checkLoaded(state, *ledger);
        state.PauseTiming();
        // Freeing the ledger and closing the boxes are not part of start-up.
        ledger.reset();
        store.reset();
        state.ResumeTiming();
    }
}
// Wall time, so that waiting for files counts as well as processor time.
BENCHMARK(BM_LedgerOpenAndInit)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_LedgerInitOnly(benchmark::State& state)
{
    Offline offline;
    // Opened once, outside the loop: the iterations share these open boxes, and the gap to
    // BM_LedgerOpenAndInit is roughly the cost of opening them.
    auto store = openStore(shop().path());
    store->openBox<morv::Value>("auth");
    (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
    for (auto _ : state) {
        // A new ledger for each iteration, so that init() starts from empty memory.
        auto ledger = std::make_unique<BusinessState>(*offline.service, *store);
        auto loaded = QCoro::waitFor(ledger->init());
        if (!loaded) {
            state.SkipWithError("init failed");
            break;
        }
        checkLoaded(state, *ledger);
        state.PauseTiming();
        ledger.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_LedgerInitOnly)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
