// The home dashboard on the figures benchmark's shop (figures_shop.h) plus a
// week of debt payments, expenses and stock losses, the owner signed in,
// under the offscreen platform at 1366 x 768. The activity log comes only
// from the cloud's live listener, which this offline shop does not run, so
// its 500 entries are not part of these figures.
//
//   BM_DashboardOpen:        a new wide dashboard built, laid out and painted
//                            (grab()).
//   BM_DashboardSaleShown:   one new sale while the dashboard is shown: the
//                            one rebuild and a paint.
//   BM_DashboardSaleHidden:  one ledger change while another tab is shown:
//                            what the hidden dashboard pays (it only marks
//                            itself stale).
//   BM_BuildActivity:        the feed's items for the owner.
//   BM_FeedOpen:             the feed sheet built, shown and painted.

#include "bench_support.h"
#include "core/insights/business_insights.h"
#include "core/insights/product_sale_counts.h"
#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "core/theme/theme.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "features/dashboard/activity_feed.h"
#include "features/dashboard/dashboard_logic.h"
#include "features/dashboard/dashboard_page.h"
#include "figures_shop.h"
#include "models/account.h"

#include <QApplication>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;
using bench::figures::shop;
using Clock = std::chrono::steady_clock;

// Reads the clock at the moment of the call, so the benchmarks call it straight after the measured
// work and before any clean-up.
double microsSince(Clock::time_point begin)
{
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

// The owner signed in over the shop, a week of payments, expenses and
// losses added, and a window with a navigator.
struct Rig
{
    // The order of these members matters. They are destroyed from the last to the first, so the
    // window and its pages go before the AuthState the context points to, and that goes before the
    // CloudFunctions it was given.
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
    std::unique_ptr<QWidget> window;
    // Belongs to the window through its layout, so it is not deleted here.
    ui::Navigator* root = nullptr;
    // The product sell() sells, held as the ledger's own shared object.
    std::shared_ptr<Product> goods;
    // False when the owner is not signed in as admin or there is nothing to sell; the benchmarks
    // then skip themselves.
    bool ok = false;

    Rig()
    {
        auto& s = shop();
        auto box = s.store->box<morv::Value>("auth");
        const AppUser owner = AppUser::withRole({.id = QStringLiteral("owner-1"),
            .ownerName = QStringLiteral("Mama Neema"),
            .phone = QStringLiteral("0712345678"),
            .username = QStringLiteral("admin"),
            .pin = QStringLiteral("x"),
            .role = UserRole::admin});
        // The owner's record and session are stored before AuthState is made, so that they are in
        // place when init() runs. The current user id is the id of the owner record above.
        box->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
        box->put("isRegistered", morv::Value(true));
        box->put("currentUserId", morv::Value(std::string("owner-1")));
        s.store->openBox<AppUser>("sellers");
        CloudFunctions::Dependencies fn;
        fn.cloud = s.client.get();
        // Answers that the cloud is not ready, here and for AuthState below, so the rig works from
        // the local store.
        fn.cloudReady = [] { return false; };
        functions = std::make_unique<CloudFunctions>(fn);
        AuthState::Dependencies deps;
        deps.store = s.store.get();
        deps.cloud = s.service.get();
        deps.functions = functions.get();
        deps.cloudReady = [] { return false; };
        auth = std::make_unique<AuthState>(deps);
        // Waits for the asynchronous init to finish, since the rest of the rig needs a settled
        // sign-in.
        ok = QCoro::waitFor(auth->init(std::nullopt)).has_value() && auth->isAdmin();
        context.business = s.ledger.get();
        context.auth = auth.get();

        BusinessState& ledger = *s.ledger;
        const DateTime now = DateTime::now();
        // A week of debt payments on the credit sales, and of losses.
        int paid = 0;
        for (const auto& sale : ledger.salesHistory()) {
            // Stops at 300 payments or at the first sale older than 30 days. Stopping, where it
            // could skip and go on, relies on the history running from the newest sale to the
            // oldest.
            if (paid >= 300 || sale->date.isBefore(now.add(std::chrono::hours(-24 * 30)))) {
                break;
            }
            // Each payment is 1, so a sale must owe more than that: it stays in debt after the
            // payment.
            if (!sale->paid && sale->remainingAmount() > 1) {
                // The payments go back one hour each and start over after 160, so 300 of them stay
                // within the last week: the 160th is dated 159 hours ago and the 161st is dated
                // now again.
                ledger.makePartialPayment(
                    1, now.add(std::chrono::hours(-(paid % 160))), sale->orderNumber, QStringLiteral("cash"));
                ++paid;
            }
        }
        for (const auto& p : ledger.products()) {
            // A stock above 200 leaves ample room for the sales recorded through sell(), each of
            // which takes one piece.
            if (!p->isService() && p->stock > 200) {
                goods = p;
                break;
            }
        }
        for (const auto& p : ledger.products()) {
            // Leaves out `goods`, so its stock is kept for the sales, and products with 5 pieces
            // or fewer.
            if (!p->isService() && p->stock > 5 && p != goods) {
                ledger.recordStockLoss(
                    QString(), p->id, 1, QStringLiteral("Imeharibika"), QStringLiteral("Admin"));
                // Looks at the ledger's own total, so losses the shop already had count towards
                // the 50.
                if (ledger.stockLosses().size() >= 50) {
                    break;
                }
            }
        }
        if (!goods) {
            // A product with room for every sale the benchmarks record.
            Product p{.id = QStringLiteral("bench-goods"),
                .name = QStringLiteral("Sukari"),
                .category = QStringLiteral("Vyakula"),
                .unit = QStringLiteral("PCS"),
                .buyingPrice = 1000,
                .sellingPrice = 1500,
                .stock = 1000000};
            ledger.addProduct(p);
            // Looks the product up again by id, because the order items need the ledger's shared
            // object and not the local value. If it is not found, `goods` stays null and the rig
            // is not ok.
            for (const auto& q : ledger.products()) {
                if (q->id == p.id) {
                    goods = q;
                }
            }
        }
        window = std::make_unique<QWidget>();
        window->resize(1366, 768);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator;
        layout->addWidget(root);
        // An empty page at the bottom of the stack, so the dashboards are pushed over something
        // and popping them leaves the navigator with a page.
        root->setInitialPage(new QWidget);
        window->show();
        letEventsRun();
        ok = ok && goods != nullptr;
    }

    // Sells one piece of `goods` for cash, fully paid, through the same ledger call a sale uses,
    // so the ledger's listeners see a real change.
    void sell()
    {
        shop().ledger->recordOrder(std::nullopt, std::nullopt, DateTime::now(), 0,
            {OrderItem{.product = goods, .quantity = 1}}, std::nullopt, true, QStringLiteral("cash"),
            QStringLiteral("Mama Neema"));
    }

    // Pushes a new dashboard without a transition, so it is in place at once and no animation is
    // measured. The pointer is good until the page is popped; each caller pops it and then lets
    // the events run.
    dashboard::DashboardPage* open()
    {
        auto* page = new dashboard::DashboardPage(context);
        page->setSeenStore(shop().store.get());
        auto task = root->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
        Q_UNUSED(task);
        return page;
    }
};

// Holds nothing until rig() is first called, so no widget is made before the application exists.
// main() must release it before the application ends.
bench::LazyRig<Rig> theRig;

Rig& rig()
{
    return theRig.get();
}

// Measures from making the page to a finished picture. The pop and the deferred deletion are
// paused, and each iteration starts from the same stack.
void BM_DashboardOpen(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return;
    }
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto* page = rig().open();
        // Delivers the pending layout now, as no event loop does it, so the picture shows the
        // final positions.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPixmap picture = page->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        micros.push_back(microsSince(begin));
        state.PauseTiming();
        rig().root->pop();
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
}
// With 10 samples the 90th percentile is the tenth smallest, which is the slowest one; the median
// is the sixth.
BENCHMARK(BM_DashboardOpen)->Iterations(10)->Unit(benchmark::kMillisecond);

// Keeps one dashboard open across all the sales, so the cost measured is that of updating a page
// and not of building a new one.
void BM_DashboardSaleShown(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return;
    }
    auto* page = rig().open();
    letEventsRun();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        rig().sell();
        // Runs what the sale queued before the layout and the picture, so that work falls inside
        // the measured time.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        const QPixmap picture = page->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        micros.push_back(microsSince(begin));
    }
    // Read once at the end, so it covers the page's whole life and not just the timed loop.
    // Compare it with the 20 sales to see whether each caused one rebuild.
    state.counters["rebuilds"] = page->rebuildCount();
    reportDurations(state, std::move(micros));
    rig().root->pop();
    letEventsRun();
}
BENCHMARK(BM_DashboardSaleShown)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_DashboardSaleHidden(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return;
    }
    auto* page = rig().open();
    letEventsRun();
    // Another tab over it.
    auto cover = rig().root->push(new QWidget, ui::RouteSettings{QString(), ui::RouteTransition::None});
    Q_UNUSED(cover);
    letEventsRun();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        // Emits the signal by itself without changing any data, so only the listeners' reaction is
        // timed and not the recording of a sale.
        Q_EMIT shop().ledger->changed();
        QCoreApplication::processEvents();
        micros.push_back(microsSince(begin));
    }
    // 1 shows that the page was still waiting to rebuild after all the signals; 0 would mean that
    // it had done the work while hidden.
    state.counters["stale"] = page->isStale() ? 1 : 0;
    reportDurations(state, std::move(micros));
    // Two pops, for the cover first and then the dashboard under it.
    rig().root->pop();
    rig().root->pop();
    letEventsRun();
}
// The unit applies to the framework's own time column; the counters from reportDurations stay in
// milliseconds, so 5 microseconds show there as 0.005.
BENCHMARK(BM_DashboardSaleHidden)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The parts of one rebuild, to see where its time goes: 0 week sums,
// 1 today's sales, 2 fast-moving ids, 3 low and expiring counts, 4 the
// figures, 5 the advice cards.
void BM_RebuildParts(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return;
    }
    const BusinessState& ledger = *shop().ledger;
    // Worked out once outside the loop, so the parts do not include the cost of finding who is
    // looking.
    const dashboard::Viewer viewer = dashboard::viewerOf(&ledger, rig().auth.get());
    for (auto _ : state) {
        const DateTime now = DateTime::now();
        switch (state.range(0)) {
        case 0:
            benchmark::DoNotOptimize(dashboard::weekSales(ledger, now));
            break;
        case 1:
            benchmark::DoNotOptimize(dashboard::todaysSales(ledger, viewer, now).count);
            break;
        case 2:
            benchmark::DoNotOptimize(fastMovingProductIds(ledger).size());
            break;
        case 3:
            benchmark::DoNotOptimize(ledger.lowStockCount() + ledger.expiringSoonCount());
            break;
        case 4:
            // The figures are added up so that one value keeps all the calls from being optimised
            // away; the sum has no meaning. A missing percentage counts as 0.
            benchmark::DoNotOptimize(ledger.todaySales() + ledger.todayNetProfitFor(true)
                + ledger.totalSellingStockValue() + ledger.todaySalesChangePercent().value_or(0));
            break;
        default:
            benchmark::DoNotOptimize(businessInsights(ledger, true, true, true, true, true).size());
            break;
        }
    }
}
// Registers one benchmark for each part from 0 to 5; part 5 takes the default branch.
BENCHMARK(BM_RebuildParts)->ArgName("part")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

void BM_BuildActivity(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return;
    }
    qint64 items = 0;
    for (auto _ : state) {
        items = dashboard::buildActivity(*shop().ledger, rig().auth.get()).size();
        benchmark::DoNotOptimize(items);
    }
    // The length of the last feed built, which tells how much work one iteration stands for.
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_BuildActivity)->Unit(benchmark::kMillisecond);

void BM_FeedOpen(benchmark::State& state)
{
    if (!rig().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return;
    }
    // One dashboard serves as the page the sheet is opened from, and it stays open through the
    // loop.
    auto* page = rig().open();
    letEventsRun();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto feed
            = dashboard::showActivityFeed(page, shop().ledger.get(), rig().auth.get(), shop().store.get());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Taken while the sheet is on top, since closeRoute() below needs it to close that sheet
        // and not the dashboard.
        QWidget* top = rig().root->topContent();
        // Grabs the whole window, because the sheet is shown over the page and not inside it.
        const QPixmap picture = rig().window->grab();
        benchmark::DoNotOptimize(picture.cacheKey());
        micros.push_back(microsSince(begin));
        state.PauseTiming();
        // Closed with the clock paused, so the next iteration opens its sheet over the bare
        // dashboard again.
        ui::closeRoute(top);
        letEventsRun();
        state.ResumeTiming();
    }
    reportDurations(state, std::move(micros));
    rig().root->pop();
    letEventsRun();
}
BENCHMARK(BM_FeedOpen)->Iterations(10)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    // The theme and the instant animations need the application and must be in force before the
    // first page is built, so this main does its own set-up and does not call runBenchmarks().
    ui::installRootTheme(app);
    ui::ScopedInstantAnimations instant(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Destroys the window and the sign-in state while the application still exists, as widgets may
    // not outlive it; the call after it carries out the deletions they put off.
    theRig.release();
    letEventsRun();
    return 0;
}
