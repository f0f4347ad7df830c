// Recording a sale on a large shop with the durable record store: every box
// write is synced to the device before it returns, as in the app.
//
//   BM_RecordOrder/<sales>: recordOrder of a 5-line cart on a shop of 10,000
//                           products and 10,000 or 100,000 past sales, with
//                           the cloud signed in. Reports the median and the
//                           90th percentile of single calls; the replies of
//                           the cloud are let in between calls, untimed.
//   BM_OneSync:             one small put into a durable box: one file write
//                           and one sync, the yardstick for the figure above
//                           (a sale writes three boxes: products, sales and
//                           the pending-write queue).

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

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tendaro;

namespace {

constexpr int kProducts = 10000;
constexpr int kCartLines = 5;

std::unique_ptr<morv::MorvImpl> openStore(const QString& home, bool durable)
{
    auto store = std::make_unique<morv::MorvImpl>();
    store->init(home.toStdString(), morv::MorvOptions{.durable = durable, .fileSystem = nullptr});
    registerRecordAdapters(*store);
    return store;
}

QString productId(int i)
{
    return QString::number(1700000000000LL + i);
}

// A shop of 10,000 products (each with a batch) and `sales` past sales,
// written once without syncs into a temporary folder.
class ShopOnDisk
{
public:
    explicit ShopOnDisk(int sales)
    {
        auto store = openStore(dir_.path(), false);
        (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
        const DateTime start = *DateTime::local(2024, 1, 1, 8);
        std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
        for (int i = 0; i < kProducts; ++i) {
            auto p = std::make_shared<Product>(Product{.id = productId(i),
                .name = QStringLiteral("Bidhaa %1").arg(i),
                .category = QStringLiteral("Vyakula"),
                .unit = QStringLiteral("PCS"),
                .buyingPrice = 1000 + i % 500,
                .sellingPrice = 1500 + i % 700,
                .stock = 1000000});
            p->batches.append(std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                .quantity = 1000000,
                .buyingPrice = p->buyingPrice,
                .sellingPrice = p->sellingPrice,
                .date = start,
                .remainingStock = 1000000}));
            products.emplace_back(p->id.toStdString(), std::move(p));
        }
        store->box<Product>("products")->putAll(std::move(products));

        auto box = store->box<SaleEntry>("sales");
        std::vector<std::pair<morv::Key, std::shared_ptr<SaleEntry>>> chunk;
        for (int i = 0; i < sales; ++i) {
            const QString order = QStringLiteral("TDR%1").arg(i, 7, 36, QLatin1Char('0')).toUpper();
            auto s = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = order,
                .productName = QStringLiteral("Bidhaa %1").arg(i % kProducts),
                .amount = 4500,
                .date = start.add(std::chrono::minutes(i)),
                .paid = true,
                .paidAmount = 4500,
                .sellerName = QStringLiteral("Admin"),
                .paymentMethod = QStringLiteral("cash"),
                .totalCogs = 3000});
            for (int line = 0; line <= i % 3; ++line) {
                s->items.append(SaleItemEntry{.productId = productId((i + line) % kProducts),
                    .productName = QStringLiteral("Bidhaa"),
                    .unit = QStringLiteral("PCS"),
                    .quantity = 1,
                    .sellingPrice = 1500,
                    .buyingPrice = 1000});
            }
            chunk.emplace_back(order.toStdString(), std::move(s));
            if (chunk.size() == 5000) {
                box->putAll(std::exchange(chunk, {}));
            }
        }
        if (!chunk.empty()) {
            box->putAll(std::move(chunk));
        }
    }

    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

ShopOnDisk& shop(int sales)
{
    static std::map<int, std::unique_ptr<ShopOnDisk>> shops;
    auto& s = shops[sales];
    if (!s) {
        s = std::make_unique<ShopOnDisk>(sales);
    }
    return *s;
}

void letEventsRun()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
}

void reportDurations(benchmark::State& state, std::vector<double> micros)
{
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_ms"] = micros[micros.size() / 2] / 1000.0;
    state.counters["p90_ms"] = micros[micros.size() * 9 / 10] / 1000.0;
}

void BM_RecordOrder(benchmark::State& state)
{
    const int sales = static_cast<int>(state.range(0));
    auto store = openStore(shop(sales).path(), true);
    (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
    store->openBox<morv::Value>("auth");
    store->openBox<std::string>(FirestoreService::kPendingBoxName);

    auto backend = std::move(*cloud::EmbeddedCloud::open({}));
    auto client = backend->attachClient();
    (void)QCoro::waitFor(
        client->signInWithCustomToken(backend->mintCustomToken(QStringLiteral("owner"), {})));
    FirestoreService::Dependencies deps;
    deps.cloud = client.get();
    deps.cloudReady = [] { return true; };
    deps.pendingBox = FirestoreService::pendingBoxOf(*store);
    FirestoreService service(std::move(deps));
    BusinessState ledger(service, *store);
    if (!QCoro::waitFor(ledger.init()) || ledger.salesHistory().size() != sales) {
        state.SkipWithError("the shop did not load whole");
        return;
    }

    QList<OrderItem> cart;
    for (int line = 0; line < kCartLines; ++line) {
        cart.append(OrderItem{.product = ledger.products()[line * 1999], .quantity = 1 + line});
    }
    const auto sell = [&] {
        return ledger.recordOrder(std::nullopt, std::nullopt, DateTime::now(), 500, cart, std::nullopt, true,
            QStringLiteral("cash"), QStringLiteral("Admin"));
    };
    // The first sale builds the order-number index once.
    sell();
    letEventsRun();

    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = sell();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        if (!ok) {
            state.SkipWithError("the sale was refused");
            break;
        }
        state.PauseTiming();
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_RecordOrder)->Arg(10000)->Arg(100000)->Iterations(300)->Unit(benchmark::kMillisecond);

void BM_OneSync(benchmark::State& state)
{
    QTemporaryDir dir;
    auto store = openStore(dir.path(), true);
    auto box = store->openBox<std::string>("sync_probe");
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        // The key is made before the clock starts, and appended: g++ 12 at
        // -O3 warns falsely (-Wrestrict) about "k" + std::to_string(...) here.
        std::string key = "k";
        key += std::to_string(i++ % 50);
        const auto begin = std::chrono::steady_clock::now();
        box->put(key, std::string(200, 'x'));
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_OneSync)->Iterations(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
