// The expenses tab (`MatumiziTab`) on a shop of 20,000 expenses over the
// last 400 days (seven categories, two recorders, a note on every third),
// the owner signed in, under the offscreen platform at 1366 x 768.
//
//   BM_ExpensesOpen:       the tab built on "Zote", laid out and painted.
//   BM_ExpensesKeystroke:  one keystroke in the search field (typing
//                          "admin 5" and deleting it again): the filter,
//                          the list's model and a paint of the list.
//   BM_ExpensesRefresh:    one expense added while the tab is shown: the
//                          tab's work on the ledger's notification and a
//                          paint; whole_ms adds the ledger's `addExpense`.

#include "bench_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/theme/theme.h"
#include "features/analytics/expense_history.h"
#include "features/analytics/matumizi_tab.h"
#include "memory_shop.h"
#include "models/account.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <utility>
#include <vector>

using namespace tendaro;

namespace {

using bench::letEventsRun;
using bench::reportDurations;
using Clock = std::chrono::steady_clock;

// Times what a user waits for on the expenses tab: opening it, typing in its search field and
// seeing a new expense arrive. One shop is filled and signed in, then shared by the benchmarks,
// which ask shopLoaded before they use it. Each benchmark builds its tabs through openAll,
// collects samples in microseconds and hands them to reportDurations. A tab is destroyed before
// the next one is built, so only one at a time works on the ledger's notifications.
constexpr int kExpenses = 20000;
constexpr int kDays = 400;

double microsBetween(Clock::time_point begin, Clock::time_point end)
{
    return std::chrono::duration<double, std::micro>(end - begin).count();
}

// The shop, its ledger and its owner, built once per program.
struct Shop : bench::MemoryShop
{
    // Declared before auth, which is handed a plain pointer to it: members are destroyed in
    // reverse order, so auth goes first.
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
    // Set once, at the end of construction, so the expenses that BM_ExpensesRefresh adds later do
    // not turn it false.
    bool ok = false;

    Shop()
    {
        openStore();

        const QStringList categories{QStringLiteral("Kodi"), QStringLiteral("Umeme"), QStringLiteral("Maji"),
            QStringLiteral("Usafiri"), QStringLiteral("Chakula"), QStringLiteral("Mishahara"),
            QStringLiteral("Matengenezo")};
        const DateTime now = DateTime::now();
        const qint64 spanMicros = qint64(kDays) * 86'400'000'000LL;
        std::vector<std::pair<morv::Key, std::shared_ptr<Expense>>> expenses;
        // The expenses lie 34,560,000,000,000 / 20,000 = 1,728,000,000 microseconds, or 28.8
        // minutes, apart, which makes 50 a day. Number 0 is dated now and number 19,999 almost 400
        // days back, so ids rise as dates fall. For i = 5,000 the amount is 500 + 185,000 %
        // 150,000 = 35,500.
        for (int i = 0; i < kExpenses; ++i) {
            const QString id = QString::number(1650000000000LL + i);
            expenses.emplace_back(id.toStdString(),
                std::make_shared<Expense>(Expense{.id = id,
                    .category = categories[i % categories.size()],
                    .amount = 500 + (i * 37) % 150000,
                    .date = now.add(std::chrono::microseconds(-spanMicros / kExpenses * i)),
                    .recordedBy = i % 4 == 0 ? QStringLiteral("Juma") : QStringLiteral("Admin"),
                    .note
                    = i % 3 == 0 ? std::optional<QString>(QStringLiteral("Risiti %1").arg(i)) : std::nullopt,
                    .isPrivate = i % 10 == 0}));
        }
        store->box<Expense>("expenses")->putAll(std::move(expenses));

        auto authBox = store->box<morv::Value>("auth");
        const AppUser owner = AppUser::withRole({.id = QStringLiteral("owner-1"),
            .ownerName = QStringLiteral("Mama Neema"),
            .phone = QStringLiteral("0712345678"),
            .username = QStringLiteral("admin"),
            .pin = QStringLiteral("x"),
            .role = UserRole::admin});
        authBox->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
        authBox->put("isRegistered", morv::Value(true));
        authBox->put("currentUserId", morv::Value(std::string("owner-1")));
        store->openBox<AppUser>("sellers");

        ok = startLedger();

        CloudFunctions::Dependencies fn;
        fn.cloud = client.get();
        fn.cloudReady = [] { return false; };
        functions = std::make_unique<CloudFunctions>(fn);
        AuthState::Dependencies authDeps;
        authDeps.store = store.get();
        authDeps.cloud = service.get();
        authDeps.functions = functions.get();
        authDeps.cloudReady = [] { return false; };
        auth = std::make_unique<AuthState>(authDeps);
        // The chain stops at the first failure: init is not run if the ledger did not start, and
        // the expenses are counted last, to show that all 20,000 were loaded.
        ok = ok && QCoro::waitFor(auth->init(std::nullopt)).has_value() && auth->isAdmin()
            && ledger->expenses().size() == kExpenses;
        context.business = ledger.get();
        context.auth = auth.get();
        context.functions = functions.get();
    }
};

bench::LazyRig<Shop> theRig;

Shop& shop()
{
    return theRig.get();
}

bool shopLoaded(benchmark::State& state)
{
    if (!shop().ok) {
        state.SkipWithError("the shop or its owner did not load");
        return false;
    }
    return true;
}

std::unique_ptr<analytics::MatumiziTab> openAll()
{
    auto tab = std::make_unique<analytics::MatumiziTab>(shop().context, true, SellerPermissions{});
    tab->setDateFilter(analytics::DateFilter::yote);
    tab->resize(1366, 768);
    tab->show();
    // Layout requests are posted rather than carried out at once, and no event loop runs here;
    // without this line the paint could use a layout that is not final.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // repaint() paints before it returns, while update() would leave the paint to the event loop
    // and out of the measured time.
    tab->repaint();
    return tab;
}

void BM_ExpensesOpen(benchmark::State& state)
{
    if (!shopLoaded(state)) {
        return;
    }
    std::vector<double> micros;
    qsizetype rows = 0;
    for (auto _ : state) {
        const auto begin = Clock::now();
        auto tab = openAll();
        micros.push_back(microsBetween(begin, Clock::now()));
        state.PauseTiming();
        rows = tab->filtered().size();
        tab.reset();
        letEventsRun();
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    reportDurations(state, std::move(micros));
}
BENCHMARK(BM_ExpensesOpen)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ExpensesKeystroke(benchmark::State& state)
{
    if (!shopLoaded(state)) {
        return;
    }
    auto tab = openAll();
    letEventsRun();
    // Typing "admin 5" and taking it back, one keystroke at a time.
    const QString word = QStringLiteral("admin 5");
    QStringList texts;
    for (qsizetype n = 1; n <= word.size(); ++n) {
        texts.append(word.left(n));
    }
    // Starts at size - 1, as the full word was the last one typed, and ends at the empty text.
    // That gives 7 + 7 = 14 texts, so 56 iterations go through the cycle four times, and each text
    // differs from the one before it.
    for (qsizetype n = word.size() - 1; n >= 0; --n) {
        texts.append(word.left(n));
    }
    std::vector<double> micros;
    qsizetype turn = 0;
    qsizetype most = 0;
    for (auto _ : state) {
        const QString& text = texts[turn++ % texts.size()];
        const auto begin = Clock::now();
        tab->searchField()->setText(text);
        tab->history()->viewport()->repaint();
        micros.push_back(microsBetween(begin, Clock::now()));
        most = std::max(most, tab->filtered().size());
        // The comparison is with the trimmed text: "admin " with its trailing space is expected
        // back as "admin".
        if (tab->searchText() != text.trimmed()) {
            state.SkipWithError("the search did not take the text");
            break;
        }
    }
    state.counters["rows"] = static_cast<double>(most);
    reportDurations(state, std::move(micros));
    tab.reset();
    letEventsRun();
}
BENCHMARK(BM_ExpensesKeystroke)->Iterations(56)->Unit(benchmark::kMillisecond);

void BM_ExpensesRefresh(benchmark::State& state)
{
    if (!shopLoaded(state)) {
        return;
    }
    BusinessState& ledger = *shop().ledger;
    Clock::time_point notified;
    Clock::time_point refreshed;
    bool heard = false;
    // Context object of both connections: its destruction on return cuts them, so the lambdas are
    // not called once the locals they refer to are gone.
    QObject marker;
    // Qt calls directly connected slots in the order of connection, so this one has to be
    // connected before openAll builds the tab: it stamps the moment before the tab starts its
    // work.
    QObject::connect(&ledger, &BusinessState::changed, &marker, [&] {
        notified = Clock::now();
        heard = true;
    });
    auto tab = openAll();
    letEventsRun();
    // Connected after the tab: runs when its refresh is done.
    QObject::connect(&ledger, &BusinessState::changed, &marker, [&] { refreshed = Clock::now(); });
    std::vector<double> refresh;
    std::vector<double> whole;
    int added = 0;
    for (auto _ : state) {
        heard = false;
        const QString id = QStringLiteral("bench-%1").arg(added++);
        const auto begin = Clock::now();
        ledger.addExpense(Expense{.id = id,
            .category = QStringLiteral("Usafiri"),
            .amount = 2500,
            .date = DateTime::now(),
            .recordedBy = QStringLiteral("Admin")});
        const auto painting = Clock::now();
        tab->history()->viewport()->repaint();
        const auto end = Clock::now();
        if (!heard || tab->isStale()) {
            state.SkipWithError("the ledger sent no notification or the tab stayed stale");
            break;
        }
        // Leaves out the ledger's own work around the notification. If addExpense takes 6 ms, with
        // 2 ms between the two stamps, and the paint takes 3 ms, refresh gets 5 ms and whole gets
        // 9 ms.
        refresh.push_back(microsBetween(notified, refreshed) + microsBetween(painting, end));
        whole.push_back(microsBetween(begin, end));
        state.PauseTiming();
        letEventsRun();
        state.ResumeTiming();
    }
    std::sort(whole.begin(), whole.end());
    // An early break can leave the list empty, hence the check. With 30 samples the median is
    // taken as whole[15], the 16th in order; dividing by 1,000 turns microseconds into
    // milliseconds.
    if (!whole.empty()) {
        state.counters["whole_ms"] = whole[whole.size() / 2] / 1000.0;
    }
    state.counters["rows"] = static_cast<double>(tab->filtered().size());
    reportDurations(state, std::move(refresh));
    tab.reset();
    letEventsRun();
}
BENCHMARK(BM_ExpensesRefresh)->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The platform plugin is chosen when QApplication is constructed, so the variable must be set
    // before that. A value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ui::installRootTheme(app);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // theRig is a global and would be destroyed only after main has returned, so the shop is
    // released here, while app still exists.
    theRig.release();
    letEventsRun();
    return 0;
}
