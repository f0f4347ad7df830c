// The report figures of the reports' benchmark shop (report_shop.h): a year
// of 100,000 sales on 10,000 products, 2,000 expenses and 1,000 stock losses.
//
//   BM_ReportYear:  the whole year, every sale in the period.
//   BM_ReportMonth: one month of it; the scan still covers the whole history.

#include "bench_support.h"
#include "core/reports/report_figures.h"
#include "report_shop.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

#include <chrono>

using namespace tendaro;

namespace {

using bench::report::shop;
using bench::report::yearStart;

void run(benchmark::State& state, const ReportPeriod& period)
{
    auto& s = shop();
    if (!s.ok()) {
        state.SkipWithError("the shop did not load whole");
        return;
    }
    qint64 count = 0;
    for (auto _ : state) {
        const ReportData data = ReportData::compute(s.ledger(), std::nullopt, period, s.expenses());
        count = data.salesCount;
        benchmark::DoNotOptimize(data.cashIn);
    }
    state.counters["sales"] = static_cast<double>(count);
}

void BM_ReportYear(benchmark::State& state)
{
    run(state, ReportPeriod::range(yearStart(), yearStart().add(std::chrono::hours(24 * 365))));
}
BENCHMARK(BM_ReportYear)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void BM_ReportMonth(benchmark::State& state)
{
    run(state, ReportPeriod::range(*DateTime::local(2024, 6, 1), *DateTime::local(2024, 6, 30)));
}
BENCHMARK(BM_ReportMonth)->Unit(benchmark::kMillisecond)->MinTime(1.0)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runBenchmarks<QCoreApplication>(argc, argv);
}
