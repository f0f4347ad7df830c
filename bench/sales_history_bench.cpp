// The sales history (`SalesPage`) on the reports' benchmark shop
// (report_shop.h: 100,000 sales over 2024), the owner signed in, "now" fixed
// at 31 December 2024, 18:00, so "Mwaka Huu" holds every sale; under the
// offscreen platform at 800 x 700.
//
//   BM_HistoryOpen:      building the page, choosing "Mwaka Huu" and painting
//                        the first frame.
//   BM_HistoryKeystroke: one keystroke in the search field over the year's
//                        100,000 sales: the filter, the list reset and painted.
//                        Typing goes "b", "bi", ... "bidhaa 12" and back.
//   BM_HistoryRefresh/shown:1: one new sale recorded; the page's work on the
//                        ledger's notification (the year's scope read again,
//                        totals, list reset) plus the list painted again.
//                        whole_ms is the ledger's whole `recordOrder` with the
//                        page's part and paint.
//   BM_HistoryRefresh/shown:0: the same with the page hidden (behind the
//                        point of sale): it only marks itself stale.

#include "bench_support.h"
#include "features/sales/sales_page.h"
#include "report_viewer.h"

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
using bench::microsBetween;
using bench::reportDurations;
using bench::typingSteps;
using bench::report::RefreshProbe;
using bench::report::viewer;
using bench::report::viewerLoaded;
using bench::report::viewerNow;
using Clock = std::chrono::steady_clock;

std::unique_ptr<sales::SalesPage> openYear()
{
    auto page = std::make_unique<sales::SalesPage>(viewer().context);
    page->setPeriodMode(sales::period::kYear);
    page->resize(800, 700);
    page->show();
    letEventsRun();
    return page;
}

void BM_HistoryOpen(benchmark::State& state)
{
    const ScopedNow now(viewerNow());
    if (!viewerLoaded(state)) {
        return;
    }
    std::vector<double> micros;
    size_t listed = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto page = std::make_unique<sales::SalesPage>(viewer().context);
        page->setPeriodMode(sales::period::kYear);
        page->resize(800, 700);
        page->show();
        page->repaint();
        micros.push_back(microsBetween(begin, Clock::now()));
        state.PauseTiming();
        listed = page->scope().sales().size();
        page.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    state.counters["sales"] = static_cast<double>(listed);
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_HistoryOpen)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_HistoryKeystroke(benchmark::State& state)
{
    const ScopedNow now(viewerNow());
    if (!viewerLoaded(state)) {
        return;
    }
    auto page = openYear();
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
    state.counters["sales"] = static_cast<double>(page->scope().sales().size());
    reportDurations(state, std::move(micros));
    page.reset();
    letEventsRun();
}
BENCHMARK(BM_HistoryKeystroke)->Iterations(180)->Unit(benchmark::kMillisecond);

// range(0): 1 shown, 0 hidden.
void BM_HistoryRefresh(benchmark::State& state)
{
    const ScopedNow now(viewerNow());
    if (!viewerLoaded(state)) {
        return;
    }
    BusinessState& ledger = bench::report::shop().ledger();
    const bool shown = state.range(0) == 1;
    RefreshProbe probe(ledger);
    auto page = openYear();
    if (!shown) {
        page->hide();
    }
    probe.screenBuilt();
    int turn = 0;
    for (auto _ : state) {
        // A different product each time: the shop's stock is 40 a product.
        const QList<OrderItem> cart{OrderItem{
            .product = ledger.products().at((turn++ * 37 + 1) % ledger.products().size()), .quantity = 1}};
        const bool measured = probe.measure(
            state,
            [&] {
                return ledger.recordOrder(std::nullopt, std::nullopt, viewerNow(), 0, cart, std::nullopt,
                    true, QStringLiteral("cash"), QStringLiteral("Mama Neema"));
            },
            [&] {
                if (shown) {
                    page->list()->viewport()->repaint();
                }
            },
            "the sale was refused or the ledger sent no notification");
        if (!measured) {
            break;
        }
        state.PauseTiming();
        letEventsRun();
        state.ResumeTiming();
    }
    if (shown != !page->isStale()) {
        state.SkipWithError(
            shown ? "the shown page stayed stale" : "the hidden page did not mark itself stale");
    }
    state.counters["sales"] = static_cast<double>(page->scope().sales().size());
    probe.report(state);
    page.reset();
    letEventsRun();
}
BENCHMARK(BM_HistoryRefresh)->ArgName("shown")->Arg(1)->Arg(0)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runScreenBenchmarks<QApplication>(argc, argv);
}
