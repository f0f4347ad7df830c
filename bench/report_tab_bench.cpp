// The reports screen's period tab on the reports' benchmark shop
// (report_shop.h), the owner signed in, "now" fixed at 15 June 2024, 15:00,
// under the offscreen platform at 1366 x 700.
//
//   BM_ReportTabRebuild/leo:   one rebuild for "Leo": the figures of the day
//                              and the day before, the highlights, the
//                              week's trend, the widgets laid out and painted.
//   BM_ReportTabRebuild/month: the same for "Mwezi huu" (1 to 15 June).
//   BM_ReportTabRebuild/year:  the same for a picked range of 365 days.

#include "bench_support.h"
#include "features/more/report_tab.h"
#include "report_viewer.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;
using bench::report::viewer;

// range(0): 0 "Leo", 1 "Mwezi huu", 2 a picked range of 365 days.
void BM_ReportTabRebuild(benchmark::State& state)
{
    const ScopedNow now(*DateTime::local(2024, 6, 15, 15));
    if (!viewer().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return;
    }
    auto tab = std::make_unique<more::ReportTab>(viewer().context);
    switch (state.range(0)) {
    case 0:
        tab->setPreset(QStringLiteral("today"));
        break;
    case 1:
        tab->setPreset(QStringLiteral("month"));
        break;
    default:
        tab->setRange(QDate(2024, 1, 1), QDate(2024, 12, 30));
        break;
    }
    tab->resize(1366, 700);
    tab->show();
    letEventsRun();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        tab->rebuild();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        tab->repaint();
        const auto end = std::chrono::steady_clock::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
        state.PauseTiming();
        letEventsRun();
        state.ResumeTiming();
    }
    state.counters["days"] = static_cast<double>(tab->period().dayCount());
    reportDurations(state, std::move(micros));
    tab.reset();
    letEventsRun();
}
BENCHMARK(BM_ReportTabRebuild)
    ->ArgName("period")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return tendaro::bench::runBenchmarks<QApplication>(argc, argv);
}
