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
#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "features/more/report_tab.h"
#include "models/account.h"
#include "report_shop.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;

// The shop's owner signed in, and the screen context over ledger and accounts.
class Viewer
{
public:
    Viewer()
    {
        auto& shop = bench::report::shop();
        if (!shop.ok()) {
            return;
        }
        auto box = shop.store().box<morv::Value>("auth");
        const AppUser owner = AppUser::withRole({.id = QStringLiteral("owner-1"),
            .ownerName = QStringLiteral("Mama Neema"),
            .phone = QStringLiteral("0712345678"),
            .username = QStringLiteral("admin"),
            .pin = QStringLiteral("x"),
            .role = UserRole::admin});
        box->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
        box->put("isRegistered", morv::Value(true));
        box->put("currentUserId", morv::Value(std::string("owner-1")));
        shop.store().openBox<AppUser>("sellers");
        CloudFunctions::Dependencies fn;
        fn.cloud = &shop.client();
        fn.cloudReady = [] { return false; };
        functions = std::make_unique<CloudFunctions>(fn);
        AuthState::Dependencies deps;
        deps.store = &shop.store();
        deps.cloud = &shop.service();
        deps.functions = functions.get();
        deps.cloudReady = [] { return false; };
        auth = std::make_unique<AuthState>(deps);
        ok = QCoro::waitFor(auth->init(std::nullopt)).has_value() && auth->isAdmin();
        context.business = &shop.ledger();
        context.auth = auth.get();
        context.functions = functions.get();
    }

    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
    bool ok = false;
};

Viewer& viewer()
{
    static Viewer v;
    return v;
}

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
