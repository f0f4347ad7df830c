// The customers page on the reports' benchmark shop (report_shop.h: 100,000
// sales, a seventh on credit to 500 customer names) with 2,000 customers,
// the owner signed in, under the offscreen platform at 1366 x 700.
//
//   BM_CustomersOpen:      the page built, laid out and painted (the debts
//                          of every name and the sorted list).
//   BM_CustomersSearchKey: one more character typed into the search, the
//                          list filtered and painted.
//   BM_CustomersAfterSale: one new credit sale recorded through the ledger,
//                          the page rebuilt and painted.

#include "bench_support.h"
#include "core/state/business_state.h"
#include "features/more/customers_page.h"
#include "report_viewer.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;
using bench::report::viewer;

// Customers added on top of the shop's sales, with ids c0 to c1999.
constexpr int kCustomers = 2000;

// Adds the customers on the first call and remembers the outcome, so the benchmarks can each ask
// without adding them twice. A failure is remembered as well, and then each benchmark here is
// skipped.
bool customersAdded()
{
    static const bool added = [] {
        if (!viewer().ok) {
            return false;
        }
        BusinessState& ledger = *viewer().context.business;
        for (int i = 0; i < kCustomers; ++i) {
            // The number is padded to eight digits after 07: customer 12 gets 0700000012, so the
            // phones are distinct and ten digits long.
            ledger.addCustomer(Customer{.id = QStringLiteral("c%1").arg(i),
                .name = QStringLiteral("Mteja %1").arg(i),
                .phone = QStringLiteral("07%1").arg(i, 8, 10, QLatin1Char('0'))});
        }
        // An exact match, so a customer refused, or one already in the shop, makes the set-up
        // count as failed.
        return ledger.customers().size() == kCustomers;
    }();
    return added;
}

using Clock = std::chrono::steady_clock;

double microsSince(Clock::time_point begin)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

// Opens a page and lets its events run before returning, so the work of opening stays out of what
// the caller times next. The caller owns the page and should drop it before the application ends.
std::unique_ptr<more::CustomersPage> shownPage()
{
    auto page = std::make_unique<more::CustomersPage>(viewer().context);
    page->resize(1366, 700);
    page->show();
    letEventsRun();
    return page;
}

void BM_CustomersOpen(benchmark::State& state)
{
    if (!customersAdded()) {
        state.SkipWithError("the shop or its customers did not load");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto page = std::make_unique<more::CustomersPage>(viewer().context);
        page->resize(1366, 700);
        page->show();
        // No event loop is running, so the pending layout is delivered by hand; otherwise the
        // repaint could draw widgets not yet in place.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        page->repaint();
        micros.push_back(microsSince(begin));
        state.PauseTiming();
        // Destroying the page and running its deferred deletions is done with the clock paused,
        // and keeps pages from piling up across iterations.
        page.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_CustomersOpen)->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_CustomersSearchKey(benchmark::State& state)
{
    if (!customersAdded()) {
        state.SkipWithError("the shop or its customers did not load");
        return;
    }
    auto page = shownPage();
    // Eight characters, so 40 iterations type the text five times. Of the added names, 111 contain
    // the whole text when case is ignored: 12, 120 to 129 and 1200 to 1299.
    const QString typed = QStringLiteral("mteja 12");
    std::vector<double> micros;
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // After the last character the field is emptied outside the measured time, so each timed
        // step adds exactly one character.
        if (next == typed.size()) {
            page->searchField()->clear();
            letEventsRun();
            next = 0;
        }
        state.ResumeTiming();
        const auto begin = Clock::now();
        page->searchField()->setText(typed.left(++next));
        // repaint() paints at once, where update() would only queue the painting and leave it out
        // of the measurement.
        page->listView()->viewport()->repaint();
        micros.push_back(microsSince(begin));
    }
    reportDurations(state, std::move(micros));
    page.reset();
    letEventsRun();
}
BENCHMARK(BM_CustomersSearchKey)->Iterations(40)->Unit(benchmark::kMillisecond);

void BM_CustomersAfterSale(benchmark::State& state)
{
    if (!customersAdded()) {
        state.SkipWithError("the shop or its customers did not load");
        return;
    }
    BusinessState& ledger = *viewer().context.business;
    std::shared_ptr<const Product> product;
    for (const auto& p : ledger.products()) {
        // Each of the 15 iterations sells one piece, so a stock of 20 lasts the whole benchmark.
        // Services are passed over.
        if (!p->isService() && p->stock >= 20) {
            product = p;
            break;
        }
    }
    if (!product) {
        state.SkipWithError("no product in stock");
        return;
    }
    auto page = shownPage();
    std::vector<double> micros;
    int i = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        // Sold unpaid to Mteja 0, Mteja 1 and so on, names that customersAdded() gave to
        // customers. These sales stay in the shared ledger after the benchmark ends.
        const bool recorded = ledger.recordOrder(QStringLiteral("Mteja %1").arg(i++), std::nullopt,
            DateTime::now(), 0, {OrderItem{.product = product, .quantity = 1}}, std::nullopt, false,
            std::nullopt, QStringLiteral("Juma"));
        page->listView()->viewport()->repaint();
        micros.push_back(microsSince(begin));
        // Checked after the time is taken, so the check costs the measurement nothing; a refused
        // sale would have timed a page with nothing new to show.
        if (!recorded) {
            state.SkipWithError("the sale was refused");
            break;
        }
    }
    reportDurations(state, std::move(micros));
    page.reset();
    letEventsRun();
}
// With 15 samples, reportDurations takes the eighth smallest as the median and the fourteenth as
// the 90th percentile.
BENCHMARK(BM_CustomersAfterSale)->Iterations(15)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Set before the application is made, because Qt picks its platform plugin in that
    // constructor. A platform named by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    return tendaro::bench::runBenchmarks<QApplication>(argc, argv);
}
