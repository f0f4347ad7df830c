// The point of sale on the sale screens' shop of 10,000 products
// (pos_shop.h), under the offscreen platform, with the durable record store.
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
#include "features/sales/desktop_pos_page.h"
#include "features/sales/pos_product_grid.h"
#include "pos_shop.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;
using bench::typingSteps;

constexpr int kProducts = bench::kPosProducts;
constexpr int kCartLines = 10;

// Counter devices that do nothing.
sales::PosDevices quietDevices()
{
    sales::PosDevices d;
    d.displayAutoConnect = [] {};
    d.displayCart = [](std::optional<QString>, std::optional<qint64>, qint64) {};
    d.displayPaid = [](qint64) {};
    d.displayIdle = [] {};
    d.openDrawer = [] {};
    d.printReceipt = [](const SaleEntry&, std::function<void(const QString&)>) {};
    d.autoPrint = [] { return false; };
    d.drawerOnCash = [] { return false; };
    return d;
}

std::unique_ptr<sales::DesktopPosPage> openPage()
{
    auto page = std::make_unique<sales::DesktopPosPage>(bench::posShop().context, true, quietDevices());
    page->resize(1366, 704);
    page->show();
    letEventsRun();
    return page;
}

bench::PosShop& shop()
{
    return bench::posShop();
}

void BM_SearchKeystroke(benchmark::State& state)
{
    if (!shop().loaded) {
        state.SkipWithError("the shop did not load");
        return;
    }
    auto page = openPage();
    const std::vector<QString> steps = typingSteps(QStringLiteral("bidhaa 12"));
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
        auto page = std::make_unique<sales::DesktopPosPage>(shop().context, true, quietDevices());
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
    auto page = openPage();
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
