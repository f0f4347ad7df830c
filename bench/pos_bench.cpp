// The point of sale on a shop of 10,000 products, under the offscreen
// platform, with the durable record store (every box write synced).
//
//   BM_SearchKeystroke: one keystroke in the search field: the filter over
//                       10,000 products, the grid refreshed and painted.
//                       Typing goes "b", "bi", ... "bidhaa 12" and back.
//   BM_OpenScreen:      building the screen and painting its first frame.
//   BM_SaveCart:        the whole save of a 10-line cart (checks, recordOrder
//                       with its box writes, toast, display, reset), receipt
//                       printing left out. Median and 90th percentile.
//   BM_RecordOrderAlone: the ledger's recordOrder of the same cart, the
//                       floor under BM_SaveCart.

#include "bench_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "features/common/screen_context.h"
#include "features/sales/desktop_pos_page.h"
#include "features/sales/pos_product_grid.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QApplication>
#include <QCoroTask>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

constexpr int kProducts = 10000;
constexpr int kCartLines = 10;

// Also deletes what was deleted later: without a running event loop Qt
// would keep those widgets forever.
void letEventsRun()
{
    for (int i = 0; i < 10; ++i) {
        QApplication::processEvents();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A shop of 10,000 products in a temporary folder, opened with the durable
// store, with its ledger and a signed-in embedded cloud.
class Shop
{
public:
    Shop()
    {
        {
            morv::MorvImpl seed;
            seed.init(dir_.path().toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
            registerRecordAdapters(seed);
            (void)QCoro::waitFor(BusinessState::openShopBoxes(seed, std::nullopt));
            std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
            const DateTime start = *DateTime::local(2024, 1, 1, 8);
            for (int i = 0; i < kProducts; ++i) {
                auto p = std::make_shared<Product>(Product{.id = QString::number(1700000000000LL + i),
                    .name = QStringLiteral("Bidhaa %1").arg(i),
                    .category = QStringLiteral("Aina %1").arg(i % 12),
                    .unit = QStringLiteral("PCS"),
                    .buyingPrice = 1000 + i % 500,
                    .sellingPrice = 1500 + i % 700,
                    .stock = 1000000});
                p->barcodeId = QStringLiteral("62010%1").arg(i, 8, 10, QLatin1Char('0'));
                p->batches.append(std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                    .quantity = 1000000,
                    .buyingPrice = p->buyingPrice,
                    .sellingPrice = p->sellingPrice,
                    .date = start,
                    .remainingStock = 1000000}));
                products.emplace_back(p->id.toStdString(), std::move(p));
            }
            seed.box<Product>("products")->putAll(std::move(products));
        }
        store = std::make_unique<morv::MorvImpl>();
        store->init(dir_.path().toStdString(), morv::MorvOptions{.durable = true, .fileSystem = nullptr});
        registerRecordAdapters(*store);
        (void)QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt));
        store->openBox<morv::Value>("auth");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
        backend = std::move(*cloud::EmbeddedCloud::open({}));
        client = backend->attachClient();
        (void)QCoro::waitFor(
            client->signInWithCustomToken(backend->mintCustomToken(QStringLiteral("owner"), {})));
        FirestoreService::Dependencies deps;
        deps.cloud = client.get();
        deps.cloudReady = [] { return true; };
        deps.pendingBox = FirestoreService::pendingBoxOf(*store);
        service = std::make_unique<FirestoreService>(std::move(deps));
        ledger = std::make_unique<BusinessState>(*service, *store);
        loaded = QCoro::waitFor(ledger->init()).has_value() && ledger->products().size() == kProducts;
        context.business = ledger.get();
    }

    // Counter devices that do nothing.
    static sales::PosDevices quietDevices()
    {
        sales::PosDevices d;
        d.displayAutoConnect = [] {};
        d.displayCart = [](std::optional<QString>, std::optional<qint64>, qint64) {};
        d.displayPaid = [](qint64) {};
        d.displayIdle = [] {};
        d.openDrawer = [] {};
        d.printReceipt = [](const SaleEntry&, std::function<void(const QString&)>) {};
        d.playScanner = [] {};
        d.autoPrint = [] { return false; };
        d.drawerOnCash = [] { return false; };
        return d;
    }

    std::unique_ptr<sales::DesktopPosPage> openPage()
    {
        auto page = std::make_unique<sales::DesktopPosPage>(context, true, quietDevices());
        page->resize(1366, 704);
        page->show();
        letEventsRun();
        return page;
    }

    QTemporaryDir dir_;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<BusinessState> ledger;
    ScreenContext context;
    bool loaded = false;
};

Shop& shop()
{
    static Shop s;
    return s;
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

void BM_SearchKeystroke(benchmark::State& state)
{
    if (!shop().loaded) {
        state.SkipWithError("the shop did not load");
        return;
    }
    auto page = shop().openPage();
    const QString word = QStringLiteral("bidhaa 12");
    std::vector<QString> steps;
    for (int n = 1; n <= word.size(); ++n) {
        steps.push_back(word.left(n));
    }
    for (int n = static_cast<int>(word.size()) - 1; n >= 0; --n) {
        steps.push_back(word.left(n));
    }
    size_t at = 0;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        page->searchField()->setText(steps[at]);
        page->grid()->viewport()->repaint();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        at = (at + 1) % steps.size();
    }
    state.counters["products"] = kProducts;
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_SearchKeystroke)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_OpenScreen(benchmark::State& state)
{
    if (!shop().loaded) {
        state.SkipWithError("the shop did not load");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        auto page = std::make_unique<sales::DesktopPosPage>(shop().context, true, Shop::quietDevices());
        page->resize(1366, 704);
        page->show();
        page->repaint();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        state.PauseTiming();
        page.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_OpenScreen)->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_SaveCart(benchmark::State& state)
{
    if (!shop().loaded) {
        state.SkipWithError("the shop did not load");
        return;
    }
    auto page = shop().openPage();
    const auto& products = shop().ledger->products();
    const auto fill = [&] {
        for (int line = 0; line < kCartLines; ++line) {
            page->add(products[line * 997]);
        }
    };
    // The first sale builds the ledger's indexes once.
    fill();
    page->save();
    letEventsRun();

    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        fill();
        const auto sales = shop().ledger->salesHistory().size();
        state.ResumeTiming();
        const auto begin = std::chrono::steady_clock::now();
        page->save();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        state.PauseTiming();
        if (shop().ledger->salesHistory().size() != sales + 1 || !page->cart().isEmpty()) {
            state.SkipWithError("the sale was not saved");
            break;
        }
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_SaveCart)->Iterations(100)->Unit(benchmark::kMillisecond);

// The yardstick for BM_SaveCart: the ledger's recordOrder of the same cart alone.
void BM_RecordOrderAlone(benchmark::State& state)
{
    if (!shop().loaded) {
        state.SkipWithError("the shop did not load");
        return;
    }
    const auto& products = shop().ledger->products();
    QList<OrderItem> cart;
    for (int line = 0; line < kCartLines; ++line) {
        cart.append(OrderItem{.product = products[line * 997], .quantity = 1});
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        const bool ok = shop().ledger->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0, cart,
            std::nullopt, true, QStringLiteral("cash"), QStringLiteral("Admin"));
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        state.PauseTiming();
        if (!ok) {
            state.SkipWithError("the sale was refused");
            break;
        }
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_RecordOrderAlone)->Iterations(100)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return tendaro::bench::runBenchmarks<QApplication>(argc, argv);
}
