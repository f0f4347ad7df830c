// The debts tab (`MadeniTab`) on the reports' benchmark shop (report_shop.h:
// 100,000 sales over 2024, a seventh of them on credit, about 14,300, each
// with one later payment: more than the 10,000 debts and 2,000 payment rows
// the tab is sized for), the owner signed in, "now" fixed at 31 December
// 2024, 18:00; under the offscreen platform at 800 x 700.
//
//   BM_DebtsOpen/view:0   building the tab on "Zote", open debts, painted.
//   BM_DebtsOpen/view:1   the same for the payment history.
//   BM_DebtsPayment/shown:1  one payment of 1 TZS recorded: the tab's work
//                         on the ledger's notification plus the list
//                         painted again; whole_ms adds the ledger's own
//                         `makePartialPayment`.
//   BM_DebtsPayment/shown:0  the same with the tab hidden: it only marks
//                         itself stale.

#include "bench_support.h"
#include "features/analytics/madeni_tab.h"
#include "report_viewer.h"

#include <QApplication>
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
using bench::report::RefreshProbe;
using bench::report::viewer;
using bench::report::viewerLoaded;
using bench::report::viewerNow;
using Clock = std::chrono::steady_clock;

std::unique_ptr<analytics::MadeniTab> openAll(analytics::MadeniTab::View view)
{
    auto tab = std::make_unique<analytics::MadeniTab>(viewer().context, true, SellerPermissions{});
    tab->setFilter(analytics::DateFilter::yote);
    tab->setView(view);
    tab->resize(800, 700);
    tab->show();
    tab->repaint();
    return tab;
}

int listed(const analytics::MadeniTab& tab)
{
    return tab.view() == analytics::MadeniTab::View::deni ? tab.debtModel()->rowCount()
                                                          : tab.historyModel()->rowCount();
}

// range(0): 0 open debts, 1 payment history.
void BM_DebtsOpen(benchmark::State& state)
{
    const ScopedNow now(viewerNow());
    if (!viewerLoaded(state)) {
        return;
    }
    const auto view
        = state.range(0) == 0 ? analytics::MadeniTab::View::deni : analytics::MadeniTab::View::historia;
    std::vector<double> micros;
    int rows = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto tab = openAll(view);
        micros.push_back(microsBetween(begin, Clock::now()));
        state.PauseTiming();
        rows = listed(*tab);
        tab.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_DebtsOpen)->ArgName("view")->Arg(0)->Arg(1)->Iterations(20)->Unit(benchmark::kMillisecond);

// range(0): 1 shown, 0 hidden.
void BM_DebtsPayment(benchmark::State& state)
{
    const ScopedNow now(viewerNow());
    if (!viewerLoaded(state)) {
        return;
    }
    BusinessState& ledger = bench::report::shop().ledger();
    const bool shown = state.range(0) == 1;
    // The open debts to pay 1 TZS on, one after the other.
    std::vector<QString> owing;
    for (const auto& sale : ledger.salesHistory()) {
        if (!sale->isRefunded && sale->remainingAmount() >= 2) {
            owing.push_back(sale->orderNumber);
        }
    }
    RefreshProbe probe(ledger);
    auto tab = openAll(analytics::MadeniTab::View::deni);
    if (!shown) {
        tab->hide();
    }
    probe.screenBuilt();
    size_t turn = 0;
    for (auto _ : state) {
        if (owing.empty()) {
            state.SkipWithError("no open debt to pay");
            break;
        }
        const QString order = owing[turn++ % owing.size()];
        const bool measured = probe.measure(
            state, [&] { return ledger.makePartialPayment(1, viewerNow(), order, QStringLiteral("cash")); },
            [&] {
                if (shown) {
                    tab->debtList()->viewport()->repaint();
                }
            },
            "the payment was refused or the ledger sent no notification");
        if (!measured) {
            break;
        }
        state.PauseTiming();
        letEventsRun();
        state.ResumeTiming();
    }
    if (shown != !tab->isStale()) {
        state.SkipWithError(
            shown ? "the shown tab stayed stale" : "the hidden tab did not mark itself stale");
    }
    state.counters["rows"] = listed(*tab);
    probe.report(state);
    tab.reset();
    letEventsRun();
}
BENCHMARK(BM_DebtsPayment)->ArgName("shown")->Arg(1)->Arg(0)->Iterations(50)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runScreenBenchmarks<QApplication>(argc, argv);
}
