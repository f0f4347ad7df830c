// The stock lists on a shop of 10,000 products and 20,000 sales over the
// last 120 days. A keystroke in a search field filters the whole list again,
// which has to fit in one frame (16 ms).
//
//   BM_DesktopListing/<filter>: the desktop rules (search, type, category,
//       state filter, sort by name) and the rows' states, as one keystroke
//       (the screen keeps the lowered names and the fast-moving counts
//       between keystrokes, and so does this).
//   BM_PhoneListing/<filter>:   the same with the phone rules.
//   BM_SaleCounts:              productSaleCounts alone (the fast-moving view).
//   BM_TableModelReset:         handing 10,000 rows to the table model.
//   BM_DesktopPageKeystroke/<filter>: a search text set on the desktop screen
//       itself: listing, model reset and the table's repaint (the fast-moving
//       counts are kept from the screen's last change of data).
//   BM_PhoneListKeystroke: the phone list's listing, model reset and repaint.
// Filters: 0 = available, 1 = lowStock, 4 = fastMoving.

#include "bench_support.h"
#include "memory_shop.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "features/inventory/desktop_stock_page.h"
#include "features/inventory/inventory_page.h"
#include "features/inventory/stock_delegates.h"
#include "features/inventory/stock_filters.h"
#include "features/inventory/stock_rows.h"

#include <QApplication>
#include <QCoroTask>

#include <memory>
#include <utility>
#include <vector>

using namespace tendaro;
using namespace tendaro::inventory;

namespace {

constexpr int kProducts = 10000;
constexpr int kSales = 20000;
constexpr int kDays = 120;

// What a user types, one keystroke after another.
const QStringList kKeystrokes{QStringLiteral("b"), QStringLiteral("bi"), QStringLiteral("bid"),
    QStringLiteral("bidhaa 1"), QStringLiteral("bidhaa 12"), QStringLiteral("bidhaa 123"), QString()};

using bench::shopProductId;

struct Shop : bench::MemoryShop
{

    Shop()
    {
        openStore();

        const DateTime now = DateTime::now();
        std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
        for (int i = 0; i < kProducts; ++i) {
            const bool isService = i % 50 == 0;
            auto p = std::make_shared<Product>(Product{.id = shopProductId(i),
                .name = QStringLiteral("Bidhaa %1").arg(i),
                .category = QStringLiteral("Aina %1").arg(i % 40),
                .unit = isService ? QStringLiteral("SERVICE") : QStringLiteral("PCS"),
                .buyingPrice = 1000 + i % 500,
                .sellingPrice = 1500 + i % 700,
                .stock = isService ? 0 : i % 60});
            if (!isService && i % 7 == 0) {
                p->expiryDate = now.add(std::chrono::hours(24 * (i % 30)));
            }
            products.emplace_back(p->id.toStdString(), std::move(p));
        }
        store->box<Product>("products")->putAll(std::move(products));

        std::vector<std::pair<morv::Key, std::shared_ptr<SaleEntry>>> sales;
        const qint64 spanMicros = qint64(kDays) * 86'400'000'000LL;
        for (int i = 0; i < kSales; ++i) {
            const QString order = QStringLiteral("TDR%1").arg(i, 7, 36, QLatin1Char('0')).toUpper();
            auto s = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = order,
                .date = now.add(std::chrono::microseconds(-spanMicros + spanMicros / kSales * i)),
                .paid = true,
                .sellerName = QStringLiteral("Admin"),
                .paymentMethod = QStringLiteral("cash")});
            for (int l = 0; l <= i % 3; ++l) {
                const int p = (i * 7 + l * 131) % 2000;
                s->items.append(SaleItemEntry{.productId = shopProductId(p),
                    .productName = QStringLiteral("Bidhaa %1").arg(p),
                    .unit = QStringLiteral("PCS"),
                    .quantity = 1,
                    .sellingPrice = 1500,
                    .buyingPrice = 1000});
            }
            s->amount = 1500 * s->items.size();
            s->paidAmount = s->amount;
            sales.emplace_back(order.toStdString(), std::move(s));
        }
        store->box<SaleEntry>("sales")->putAll(std::move(sales));

        startLedger();
    }
};

Shop& shop()
{
    static Shop s;
    return s;
}

bool loaded(benchmark::State& state)
{
    const BusinessState& ledger = *shop().ledger;
    if (ledger.products().size() != kProducts || ledger.salesHistory().size() != kSales) {
        state.SkipWithError("the shop did not load whole");
        return false;
    }
    return true;
}

// One keystroke after another with the screens' rules; the lowered names
// and the fast-moving counts are kept between keystrokes as the screens do.
template <bool Desktop> void listingKeystrokes(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    const BusinessState& ledger = *shop().ledger;
    const auto filter = static_cast<InventoryFilter>(state.range(0));
    const SaleCounts counts
        = filter == InventoryFilter::fastMoving ? productSaleCounts(ledger) : SaleCounts{};
    LoweredNames names;
    qsizetype key = 0;
    for (auto _ : state) {
        const StockQuery query{
            filter, TypeFilter::all, std::nullopt, kKeystrokes[key++ % kKeystrokes.size()]};
        const QList<ProductPtr> listed = Desktop
            ? desktopListing(ledger.products(), ledger, query, StockSort::name, true, counts, &names)
            : phoneListing(ledger.products(), ledger, query, counts, &names);
        std::vector<StockListModel::Row> rows;
        rows.reserve(static_cast<size_t>(listed.size()));
        for (const auto& p : listed) {
            rows.push_back({p, stockState(*p, ledger, Desktop), counts.countOf(p->id)});
        }
        benchmark::DoNotOptimize(rows.data());
    }
}

void BM_DesktopListing(benchmark::State& state)
{
    listingKeystrokes<true>(state);
}
BENCHMARK(BM_DesktopListing)->ArgName("filter")->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_PhoneListing(benchmark::State& state)
{
    listingKeystrokes<false>(state);
}
BENCHMARK(BM_PhoneListing)->ArgName("filter")->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SaleCounts(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(productSaleCounts(*shop().ledger).size());
    }
}
BENCHMARK(BM_SaleCounts)->Unit(benchmark::kMillisecond);

void BM_TableModelReset(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    const BusinessState& ledger = *shop().ledger;
    std::vector<StockTableModel::Row> rows;
    for (const auto& p : ledger.products()) {
        rows.push_back({p, StockState::inStock, std::nullopt});
    }
    StockTableModel model;
    const auto columns = StockTableModel::columnsFor(true, true);
    for (auto _ : state) {
        model.reset(rows, columns);
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_TableModelReset)->Unit(benchmark::kMillisecond);

// Filtering needs no accounts: the desktop screen runs without them.
ScreenContext context()
{
    ScreenContext c;
    c.business = shop().ledger.get();
    return c;
}

void BM_DesktopPageKeystroke(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    DesktopStockPage page(context(), static_cast<InventoryFilter>(state.range(0)));
    page.resize(1366, 860);
    page.show();
    QApplication::processEvents();
    qsizetype key = 0;
    for (auto _ : state) {
        page.setSearchText(kKeystrokes[key++ % kKeystrokes.size()]);
        page.repaint();
    }
}
BENCHMARK(BM_DesktopPageKeystroke)->ArgName("filter")->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond);

// The phone list as the page builds it: listing, model reset and the view.
void BM_PhoneListKeystroke(benchmark::State& state)
{
    if (!loaded(state)) {
        return;
    }
    const BusinessState& ledger = *shop().ledger;
    PhoneStockList list;
    StockListModel model;
    LoweredNames names;
    list.setModel(&model);
    list.setItemDelegate(new PhoneRowDelegate(&list));
    list.resize(420, 700);
    list.show();
    QApplication::processEvents();
    qsizetype key = 0;
    for (auto _ : state) {
        const StockQuery query{InventoryFilter::available, TypeFilter::all, std::nullopt,
            kKeystrokes[key++ % kKeystrokes.size()]};
        const QList<ProductPtr> listed = phoneListing(ledger.products(), ledger, query, SaleCounts{}, &names);
        std::vector<StockListModel::Row> rows;
        rows.reserve(static_cast<size_t>(listed.size()));
        for (const auto& p : listed) {
            rows.push_back({p, stockState(*p, ledger, false), 0});
        }
        model.reset(std::move(rows), StockListModel::Options{.fastMoving = false, .buyingPrice = true});
        list.repaint();
    }
}
BENCHMARK(BM_PhoneListKeystroke)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return tendaro::bench::runScreenBenchmarks<QApplication>(argc, argv);
}
