// The create-branch page on the reports' benchmark shop (report_shop.h:
// 10,000 products), the owner signed in, under the offscreen platform at
// 1366 x 768.
//
//   BM_CreateBranchOpen:      the page built with its copy list shown (all
//                             10,000 products sorted), laid out and painted.
//   BM_CreateBranchSearchKey: one character typed into (or erased from) the
//                             product search, the list filtered and painted.
//   BM_CreateBranchSelectAll: "Chagua zote" ticked or unticked under a
//                             search (every distinct product id), the list
//                             and the create button repainted.

#include "bench_support.h"
#include "features/shops/create_branch_page.h"
#include "report_viewer.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;
using bench::report::viewer;

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point begin)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

bool shopLoaded()
{
    return viewer().ok && viewer().context.business->products().size() >= 10000;
}

std::unique_ptr<shops::CreateBranchPage> openPage()
{
    auto page = std::make_unique<shops::CreateBranchPage>(viewer().context);
    page->resize(1366, 768);
    page->show();
    page->copyTile()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    page->repaint();
    return page;
}

void BM_CreateBranchOpen(benchmark::State& state)
{
    if (!shopLoaded()) {
        state.SkipWithError("the shop did not load");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto page = openPage();
        micros.push_back(microsSince(begin));
        state.PauseTiming();
        if (page->productModel()->rowCount() != 10000) {
            state.SkipWithError("the copy list does not hold every product");
        }
        page.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_CreateBranchOpen)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_CreateBranchSearchKey(benchmark::State& state)
{
    if (!shopLoaded()) {
        state.SkipWithError("the shop did not load");
        return;
    }
    auto page = openPage();
    letEventsRun();
    // "bidhaa 12" narrows 10,000 names to 111, then widens again.
    const std::vector<QString> steps = bench::typingSteps(QStringLiteral("bidhaa 12"));
    std::vector<double> micros;
    std::size_t next = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        page->searchField()->setText(steps[next]);
        page->productList()->viewport()->repaint();
        micros.push_back(microsSince(begin));
        next = (next + 1) % steps.size();
    }
    reportDurations(state, std::move(micros));
    page.reset();
    letEventsRun();
}
BENCHMARK(BM_CreateBranchSearchKey)->Iterations(36)->Unit(benchmark::kMillisecond);

void BM_CreateBranchSelectAll(benchmark::State& state)
{
    if (!shopLoaded()) {
        state.SkipWithError("the shop did not load");
        return;
    }
    auto page = openPage();
    page->searchField()->setText(QStringLiteral("bidhaa 1"));
    letEventsRun();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        page->selectAllBox()->click();
        page->productList()->viewport()->repaint();
        page->createButton()->repaint();
        micros.push_back(microsSince(begin));
        state.PauseTiming();
        const bool all = page->selectAllBox()->isChecked();
        if (all && page->selectedIds().size() != page->distinctProductCount()) {
            state.SkipWithError("select-all missed products");
        }
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
    page.reset();
    letEventsRun();
}
BENCHMARK(BM_CreateBranchSelectAll)->Iterations(20)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return tendaro::bench::runBenchmarks<QApplication>(argc, argv);
}
