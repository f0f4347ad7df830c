// The dashboard's figures and advice cards on a shop of 10,000 products and
// 100,000 sales spread over the last 400 days (about 7,000 in the last 30).
//
//   BM_DashboardFigures/cold: every figure the dashboard shows plus
//                             businessInsights for the owner, with the sales
//                             speed recomputed (as after a new sale).
//   BM_DashboardFigures/warm: the same with the speed already kept.

#include "core/insights/business_insights.h"
#include "figures_shop.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

using namespace tendaro;

namespace {

using bench::figures::kProducts;
using bench::figures::kSales;
using bench::figures::Shop;
using bench::figures::shop;

qint64 dashboard(const BusinessState& ledger)
{
    const DateTime weekAgo = DateTime::now().add(std::chrono::hours(-24 * 7));
    qint64 sum = ledger.todaySales() + ledger.todaySalesChangePercent().value_or(0) + ledger.lowStockCount()
        + ledger.expiringSoonCount() + ledger.totalBuyingStockValue() + ledger.totalSellingStockValue()
        + ledger.todayExpensesFor(true) + ledger.weeklyExpensesFor(true) + ledger.monthlyExpensesFor(true)
        + ledger.todayNetProfitFor(true) + ledger.revenueSince(weekAgo) + ledger.serviceRevenueSince(weekAgo);
    sum += businessInsights(ledger, true, true, true, true, true).size();
    return sum;
}

void BM_DashboardFigures(benchmark::State& state)
{
    const bool cold = state.range(0) == 1;
    BusinessState& ledger = *shop().ledger;
    if (ledger.salesHistory().size() != kSales || ledger.products().size() != kProducts) {
        state.SkipWithError("the shop did not load whole");
        return;
    }
    dashboard(ledger);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            // Any change notification makes the speed stale.
            emit ledger.changed();
            state.ResumeTiming();
        }
        benchmark::DoNotOptimize(dashboard(ledger));
    }
}
void BM_InsightsOnly(benchmark::State& state)
{
    BusinessState& ledger = *shop().ledger;
    for (auto _ : state) {
        benchmark::DoNotOptimize(businessInsights(ledger, true, true, true, true, true).size());
    }
}
BENCHMARK(BM_InsightsOnly)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_DashboardFigures)->ArgName("cold")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
