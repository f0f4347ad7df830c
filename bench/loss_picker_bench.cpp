// The stock losses page's product picker over 10,000 tracked goods, under
// the offscreen platform, at 800 x 600.
//
//   BM_LossPickerOpen:      choosing and sorting the goods on offer, building
//                           the picker and painting its first frame.
//   BM_LossPickerKeystroke: one keystroke in the search field: the name
//                           filter, the list reset and painted. Typing goes
//                           "b", "bi", ... "bidhaa 12" and back.

#include "bench_support.h"
#include "features/more/stock_losses_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;
using Clock = std::chrono::steady_clock;

namespace {

// 10,000 goods, a tenth of them out of stock, one in twenty untracked.
const QList<std::shared_ptr<Product>>& catalogue()
{
    static const QList<std::shared_ptr<Product>> products = [] {
        QList<std::shared_ptr<Product>> out;
        for (int i = 0; i < 10'000; ++i) {
            auto p = std::make_shared<Product>();
            p->id = QStringLiteral("p%1").arg(i);
            p->name = QStringLiteral("Bidhaa %1").arg((i * 7919) % 10'000);
            p->unit = QStringLiteral("PCS");
            p->stock = i % 10 == 0 ? 0 : 1 + i % 50;
            p->trackStock = i % 20 != 7;
            out.append(p);
        }
        return out;
    }();
    return products;
}

double microsSince(Clock::time_point begin)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

void BM_LossPickerOpen(benchmark::State& state)
{
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto picker = std::make_unique<more::ProductPicker>(
            more::StockLossesPage::offeredProducts(catalogue()), [](const Product&) {});
        picker->resize(800, 600);
        picker->show();
        benchmark::DoNotOptimize(picker->grab());
        micros.push_back(microsSince(begin));
        picker.reset();
        bench::letEventsRun();
    }
    bench::reportDurations(state, micros);
}
BENCHMARK(BM_LossPickerOpen)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_LossPickerKeystroke(benchmark::State& state)
{
    more::ProductPicker picker(more::StockLossesPage::offeredProducts(catalogue()), [](const Product&) {});
    picker.resize(800, 600);
    picker.show();
    bench::letEventsRun();
    const std::vector<QString> steps = bench::typingSteps(QStringLiteral("bidhaa 12"));
    std::vector<double> micros;
    size_t step = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        picker.searchField()->setText(steps[step++ % steps.size()]);
        picker.list()->viewport()->repaint();
        micros.push_back(microsSince(begin));
    }
    bench::reportDurations(state, micros);
}
BENCHMARK(BM_LossPickerKeystroke)->Unit(benchmark::kMillisecond)->Iterations(200);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return bench::runBenchmarks<QApplication>(argc, argv);
}
