// The order screen's product picker on the sale screens' shop of 10,000
// products (pos_shop.h), under the offscreen platform, at 800 x 700.
//
//   BM_PickerKeystroke: one keystroke in the search field: the name filter
//                       over 10,000 products, the list reset and painted.
//                       Typing goes "b", "bi", ... "bidhaa 12" and back.
//   BM_PickerOpen:      building the page and painting its first frame.
//   BM_PickerRefresh/rename:0: one product's price changes in the ledger;
//                       the page's work on the ledger's notification plus
//                       the list painted again (the catalogue kept). whole_ms
//                       is the ledger's whole update (box write synced, the
//                       cloud write queued) with the page's part and paint.
//   BM_PickerRefresh/rename:1: the same for a new name, which re-sorts the
//                       catalogue.

#include "bench_support.h"
#include "features/sales/select_product_page.h"
#include "pos_shop.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::microsBetween;
using bench::reportDurations;
using bench::typingSteps;
using Clock = std::chrono::steady_clock;

std::unique_ptr<sales::SelectProductPage> openPicker()
{
    auto page = std::make_unique<sales::SelectProductPage>(bench::posShop().context);
    page->resize(800, 700);
    page->show();
    letEventsRun();
    return page;
}

bool shopLoaded(benchmark::State& state)
{
    if (!bench::posShop().loaded) {
        state.SkipWithError("the shop did not load");
        return false;
    }
    return true;
}

void BM_PickerKeystroke(benchmark::State& state)
{
    if (!shopLoaded(state)) {
        return;
    }
    auto page = openPicker();
    const std::vector<QString> steps = typingSteps(QStringLiteral("bidhaa 12"));
    size_t at = 0;
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        page->searchField()->setText(steps[at]);
        page->list()->viewport()->repaint();
        micros.push_back(microsBetween(begin, Clock::now()));
        at = (at + 1) % steps.size();
    }
    state.counters["products"] = bench::kPosProducts;
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_PickerKeystroke)->Iterations(400)->Unit(benchmark::kMillisecond);

void BM_PickerOpen(benchmark::State& state)
{
    if (!shopLoaded(state)) {
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto page = std::make_unique<sales::SelectProductPage>(bench::posShop().context);
        page->resize(800, 700);
        page->show();
        page->repaint();
        micros.push_back(microsBetween(begin, Clock::now()));
        state.PauseTiming();
        page.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_PickerOpen)->Iterations(30)->Unit(benchmark::kMillisecond);

// range(0): 0 changes the price, 1 the name.
void BM_PickerRefresh(benchmark::State& state)
{
    if (!shopLoaded(state)) {
        return;
    }
    BusinessState& ledger = *bench::posShop().ledger;
    const bool rename = state.range(0) == 1;
    // Connected before the page: it runs first, so it marks the notification.
    Clock::time_point notified;
    bool heard = false;
    QObject marker;
    QObject::connect(&ledger, &BusinessState::changed, &marker, [&] {
        notified = Clock::now();
        heard = true;
    });
    auto page = openPicker();
    // Connected after the page: it marks the end of the page's own work.
    Clock::time_point refreshed;
    QObject::connect(&ledger, &BusinessState::changed, &marker, [&] { refreshed = Clock::now(); });
    const auto original = *ledger.products().at(4321);
    std::vector<double> refresh;
    std::vector<double> whole;
    int turn = 0;
    for (auto _ : state) {
        Product edited = *ledger.products().at(4321);
        if (rename) {
            edited.name = original.name + (turn % 2 == 0 ? QStringLiteral(" b") : QString());
        } else {
            edited.sellingPrice = original.sellingPrice + turn % 2;
        }
        ++turn;
        heard = false;
        const auto begin = Clock::now();
        ledger.updateProduct(edited, false);
        const auto painting = Clock::now();
        page->list()->viewport()->repaint();
        const auto end = Clock::now();
        if (!heard) {
            state.SkipWithError("the ledger sent no notification");
            break;
        }
        // The ledger's own work around its notification is left out.
        refresh.push_back(microsBetween(notified, refreshed) + microsBetween(painting, end));
        whole.push_back(microsBetween(begin, end));
        state.PauseTiming();
        letEventsRun();
        state.ResumeTiming();
    }
    std::sort(whole.begin(), whole.end());
    if (!whole.empty()) {
        state.counters["whole_ms"] = whole[whole.size() / 2] / 1000.0;
    }
    reportDurations(state, std::move(refresh));
    ledger.updateProduct(original, false);
    letEventsRun();
}
BENCHMARK(BM_PickerRefresh)
    ->ArgName("rename")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runScreenBenchmarks<QApplication>(argc, argv);
}
