// The product screen on a shop of 10,000 products and 100,000 sales, 1,000 of
// them old sales stored without lines. Opening the screen should take under
// 200 ms and its refresh after a ledger change under 50 ms.
//
//   BM_LinesFor:       the product's lines out of all sales (no product list
//                      searched per sale; itemsOf only for the old sales
//                      naming the product).
//   BM_OpenDetail:     making the screen for a product sold in 1 of 50 sales,
//                      laid out and painted once at 1366 × 768.
//   BM_RefreshDetail:  the same screen reading the ledger again, as after
//                      any change it announces, and painted.

#include "bench_support.h"
#include "memory_shop.h"

#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "features/common/screen_context.h"
#include "features/inventory/product_detail_page.h"
#include "features/inventory/product_sales.h"
#include "models/account.h"

#include <QApplication>
#include <QCoroTask>

#include <memory>
#include <utility>
#include <vector>

using namespace tendaro;
using namespace tendaro::inventory;

namespace {

// Builds one in-memory shop on first use and lets three benchmarks read it without changing its
// records. The Shop constructor writes products, then sales, into the store, starts the ledger
// over them and signs the owner in. Each benchmark first asks loaded() whether all of that
// arrived, and only then takes its product from shown(). BM_LinesFor measures the search through
// the sales alone, while the other two measure the page that is built on the same ledger and
// signed-in user.
constexpr int kProducts = 10000;
constexpr int kSales = 100000;
constexpr int kOldSales = 1000;
constexpr int kHotEvery = 50; // one sale in 50 holds the product shown

using bench::shopProductId;

struct Shop : bench::MemoryShop
{
    std::unique_ptr<CloudFunctions> functions;
    // Declared after functions so that it is destroyed first: it is given a raw pointer to that
    // object.
    std::unique_ptr<AuthState> auth;

    // The order matters: the store is opened, both boxes are filled, and only then is the ledger
    // started, so the records are in place before it runs.
    Shop()
    {
        openStore();

        const DateTime now = DateTime::now();
        std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
        for (int i = 0; i < kProducts; ++i) {
            auto p = std::make_shared<Product>(Product{.id = shopProductId(i),
                .name = QStringLiteral("Bidhaa %1").arg(i),
                .category = QStringLiteral("Aina %1").arg(i % 40),
                .unit = QStringLiteral("PCS"),
                .buyingPrice = 1000,
                .sellingPrice = 1500,
                .stock = 30});
            // Three batches with 10 left in each add up to the product's stock of 30. Batch 1 is
            // dated 29 days back and batch 3 is dated 27 days back.
            for (int b = 1; b <= 3; ++b) {
                p->batches.append(std::make_shared<StockBatch>(StockBatch{.batchNumber = b,
                    .quantity = 20,
                    .buyingPrice = 1000,
                    .sellingPrice = 1500,
                    .date = now.add(std::chrono::hours(-24 * (30 - b))),
                    .remainingStock = 10}));
            }
            products.emplace_back(p->id.toStdString(), std::move(p));
        }
        store->box<Product>("products")->putAll(std::move(products));

        std::vector<std::pair<morv::Key, std::shared_ptr<SaleEntry>>> sales;
        for (int i = 0; i < kSales; ++i) {
            // The index in base 36, padded to seven places, gives each sale its own number and box
            // key: i = 100 becomes TDR000002S.
            const QString order = QStringLiteral("TDR%1").arg(i, 7, 36, QLatin1Char('0')).toUpper();
            // Sales lie one minute apart in rising order: the first is 100,000 minutes old (about
            // 69 days), the last one minute old.
            auto s = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = order,
                .date = now.add(std::chrono::seconds(-60LL * (kSales - i))),
                .paid = true,
                .sellerName = QStringLiteral("Admin"),
                .paymentMethod = QStringLiteral("cash")});
            // Old sales carry only a product name and an amount, no items. Even indexes name
            // product 0, which makes 500 such sales for the product shown; odd ones name the
            // product of their own index.
            if (i < kOldSales) {
                const int p = i % 2 == 0 ? 0 : i % kProducts;
                s->productName = QStringLiteral("Bidhaa %1").arg(p);
                s->amount = 1500;
            } else {
                // One to three lines per sale, by i % 3, so items is never empty and first() below
                // has an entry to return.
                for (int l = 0; l <= i % 3; ++l) {
                    // Every 50th sale puts product 0 on its first line. The formula spreads the
                    // remaining lines over the catalogue and can reach 0 as well: i = 4267 with l
                    // = 1 gives 29869 + 131 = 30000, which is 0 modulo 10,000.
                    const int p = l == 0 && i % kHotEvery == 0 ? 0 : (i * 7 + l * 131) % kProducts;
                    s->items.append(SaleItemEntry{.productId = shopProductId(p),
                        .productName = QStringLiteral("Bidhaa %1").arg(p),
                        .unit = QStringLiteral("PCS"),
                        .quantity = 1,
                        .sellingPrice = 1500,
                        .buyingPrice = 1000});
                }
                s->amount = 1500 * s->items.size();
                s->productName = s->items.first().productName;
            }
            // Set after both branches, once amount is final, so that a sale marked paid has
            // nothing outstanding.
            s->paidAmount = s->amount;
            sales.emplace_back(order.toStdString(), std::move(s));
        }
        store->box<SaleEntry>("sales")->putAll(std::move(sales));

        startLedger();

        // The owner signed in: the screen scans every sale.
        auto box = store->box<morv::Value>("auth");
        box->put("adminUser",
            morv::Value(std::make_shared<AppUser>(AppUser::withRole({.id = QStringLiteral("owner-1"),
                .ownerName = QStringLiteral("Admin"),
                .phone = QStringLiteral("0712345678"),
                .username = QStringLiteral("admin"),
                .pin = QStringLiteral("x"),
                .role = UserRole::admin}))));
        box->put("isRegistered", morv::Value(true));
        // Must equal the id of the user stored above.
        box->put("currentUserId", morv::Value(std::string("owner-1")));
        CloudFunctions::Dependencies fn;
        fn.cloud = client.get();
        fn.cloudReady = [] { return false; };
        functions = std::make_unique<CloudFunctions>(fn);
        AuthState::Dependencies deps2;
        deps2.store = store.get();
        deps2.cloud = service.get();
        deps2.functions = functions.get();
        deps2.cloudReady = [] { return false; };
        // Made once the auth box is filled, because init() follows at once; loaded() later checks
        // the outcome through isAdmin().
        auth = std::make_unique<AuthState>(deps2);
        (void)QCoro::waitFor(auth->init(std::nullopt));
    }
};

Shop& shop()
{
    // Built at the first call and kept until the program ends, so the cost of filling it is paid
    // once and stays outside the timed loops.
    static Shop s;
    return s;
}

bool loaded(benchmark::State& state)
{
    const BusinessState& ledger = *shop().ledger;
    // Exact counts, so a shop that loaded only in part is not measured as if it were full size.
    if (ledger.products().size() != kProducts || ledger.salesHistory().size() != kSales
        || !shop().auth->isAdmin()) {
        state.SkipWithError("the shop did not load whole");
        return false;
    }
    return true;
}

// Finds product 0 by its id, not by its place in the list. Call it after loaded() has passed: the
// fallback first() needs a list that is not empty.
const Product& shown()
{
    for (const auto& p : shop().ledger->products()) {
        if (p->id == shopProductId(0)) {
            return *p;
        }
    }
    return *shop().ledger->products().first();
}

void BM_LinesFor(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    const BusinessState& ledger = *shop().ledger;
    const Product& p = shown();
    // Handed to linesFor so that it can ask the ledger for a sale's lines when it needs them.
    const auto linesOf = [&ledger](const SaleEntry& sale) { return ledger.itemsOf(sale); };
    qsizetype count = 0;
    for (auto _ : state) {
        const QList<ProductSaleLine> lines
            = linesFor(ledger.salesHistory(), p.id, p.name, linesOf, ledger.refunds());
        count = lines.size();
        benchmark::DoNotOptimize(lines.data());
    }
    state.counters["lines"] = static_cast<double>(count);
}
BENCHMARK(BM_LinesFor)->Unit(benchmark::kMillisecond);

void BM_OpenDetail(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    ScreenContext context;
    context.business = shop().ledger.get();
    context.auth = shop().auth.get();
    const Product& p = shown();
    for (auto _ : state) {
        // The page lives for one iteration, so its destruction is timed together with its making.
        ProductDetailPage page(context, p);
        page.resize(1366, 768);
        // grab() renders the page into a pixmap without showing it, which forces the layout and a
        // full paint.
        benchmark::DoNotOptimize(page.grab());
    }
}
BENCHMARK(BM_OpenDetail)->Unit(benchmark::kMillisecond);

void BM_RefreshDetail(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    ScreenContext context;
    context.business = shop().ledger.get();
    context.auth = shop().auth.get();
    // One page serves all iterations; its first layout and paint happen before the loop and are
    // not timed.
    ProductDetailPage page(context, shown());
    page.resize(1366, 768);
    (void)page.grab();
    for (auto _ : state) {
        // Called directly, so no ledger write is mixed into the figure.
        page.refresh();
        benchmark::DoNotOptimize(page.grab());
        // The widgets made for the last reading go.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_RefreshDetail)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runScreenBenchmarks<QApplication>(argc, argv);
}
