// The report figures of a shop with a year of 100,000 sales (one to three
// lines each) on 10,000 products, 2,000 expenses and 1,000 stock losses.
//
//   BM_ReportYear:  the whole year, every sale in the period.
//   BM_ReportMonth: one month of it; the scan still covers the whole history.

#include "bench_support.h"
#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/reports/report_figures.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace tendaro;

namespace {

constexpr int kProducts = 10000;
constexpr int kSales = 100000;
constexpr int kExpenses = 2000;
constexpr int kLosses = 1000;

const DateTime kYearStart = *DateTime::local(2024, 1, 1, 8);

QString productId(int i)
{
    return QString::number(1700000000000LL + i);
}

// The shop in a temporary store, loaded into a ledger that never reaches a cloud.
class Shop
{
public:
    Shop()
    {
        store_ = std::make_unique<morv::MorvImpl>();
        store_->init(dir_.path().toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
        registerRecordAdapters(*store_);
        (void)QCoro::waitFor(BusinessState::openShopBoxes(*store_, std::nullopt));
        store_->openBox<morv::Value>("auth");
        fill();

        FirestoreService::Dependencies deps;
        deps.cloud = client_.get();
        deps.cloudReady = [] { return false; };
        service_ = std::make_unique<FirestoreService>(std::move(deps));
        ledger_ = std::make_unique<BusinessState>(*service_, *store_);
        ok_ = QCoro::waitFor(ledger_->init()).has_value() && ledger_->salesHistory().size() == kSales
            && ledger_->stockLosses().size() == kLosses;
    }

    bool ok() const { return ok_; }
    const BusinessState& ledger() const { return *ledger_; }
    const QList<std::shared_ptr<Expense>>& expenses() const { return ledger_->expenses(); }

private:
    void fill()
    {
        std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
        for (int i = 0; i < kProducts; ++i) {
            products.emplace_back(productId(i).toStdString(),
                std::make_shared<Product>(Product{.id = productId(i),
                    .name = QStringLiteral("Bidhaa %1").arg(i),
                    .category = QStringLiteral("Vyakula"),
                    .unit = i % 10 == 0 ? QStringLiteral("SERVICE") : QStringLiteral("PCS"),
                    .buyingPrice = 1000 + i % 500,
                    .sellingPrice = 1500 + i % 700,
                    .stock = 40}));
        }
        store_->box<Product>("products")->putAll(std::move(products));

        const QStringList sellers = {QString(), QStringLiteral("Juma"), QStringLiteral("Neema")};
        const QStringList methods
            = {QStringLiteral("cash"), QStringLiteral("mobile"), QStringLiteral("bank")};
        // A year spread over the sales: one every 315 seconds.
        const auto step = std::chrono::seconds(315);
        auto sales = store_->box<SaleEntry>("sales");
        std::vector<std::pair<morv::Key, std::shared_ptr<SaleEntry>>> chunk;
        for (int i = 0; i < kSales; ++i) {
            const QString order = QStringLiteral("TDR%1").arg(i, 7, 10, QLatin1Char('0'));
            auto s = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = order,
                .productName = QStringLiteral("Bidhaa %1").arg(i % kProducts),
                .date = kYearStart.add(step * i),
                .sellerName = sellers[i % 3],
                .paymentMethod = methods[i % 3]});
            qint64 gross = 0;
            qint64 cost = 0;
            for (int line = 0; line <= i % 3; ++line) {
                const int p = (i * 7 + line * 131) % kProducts;
                const SaleItemEntry item{.productId = productId(p),
                    .productName = QStringLiteral("Bidhaa %1").arg(p),
                    .unit = p % 10 == 0 ? QStringLiteral("SERVICE") : QStringLiteral("PCS"),
                    .quantity = 1 + line,
                    .sellingPrice = 1500 + p % 700,
                    .buyingPrice = 1000 + p % 500};
                gross += item.quantity * item.sellingPrice;
                cost += p % 10 == 0 ? 0 : item.quantity * item.buyingPrice;
                s->items.append(item);
            }
            s->discount = i % 5 == 0 ? 100 : 0;
            s->amount = gross - s->discount;
            s->totalCogs = cost;
            if (i % 7 == 0) {
                // On credit: a third now, a third a week later.
                s->customerName = QStringLiteral("Mteja %1").arg(i % 500);
                const qint64 later = s->amount / 3;
                s->payments.append(DebtPayment{.id = order,
                    .amount = later,
                    .paymentMethod = methods[(i + 1) % 3],
                    .date = s->date.add(std::chrono::hours(24 * 7))});
                s->paidAmount = 2 * later;
            } else {
                s->paidAmount = s->amount;
                s->paid = true;
            }
            if (i % 50 == 0) {
                s->isRefunded = true;
                s->refundAmount = s->amount;
            }
            chunk.emplace_back(order.toStdString(), std::move(s));
            if (chunk.size() == 5000) {
                sales->putAll(std::exchange(chunk, {}));
            }
        }
        if (!chunk.empty()) {
            sales->putAll(std::move(chunk));
        }

        auto expenses = store_->box<Expense>("expenses");
        for (int i = 0; i < kExpenses; ++i) {
            const QString id = QStringLiteral("e%1").arg(i);
            expenses->put(id.toStdString(),
                std::make_shared<Expense>(Expense{.id = id,
                    .category = QStringLiteral("Aina %1").arg(i % 12),
                    .amount = 5000 + i,
                    .date = kYearStart.add(std::chrono::hours(4 * i))}));
        }
        auto losses = store_->box<std::string>("stock_losses");
        for (int i = 0; i < kLosses; ++i) {
            const StockLoss loss{.id = QStringLiteral("L%1").arg(i),
                .productId = productId(i),
                .productName = QStringLiteral("Bidhaa %1").arg(i),
                .unit = QStringLiteral("PCS"),
                .quantity = 1,
                .costValue = 1000,
                .sellingValue = 1500,
                .reason = QStringLiteral("Imeharibika"),
                .recordedBy = QStringLiteral("Admin"),
                .date = kYearStart.add(std::chrono::hours(8 * i))};
            losses->put(loss.id.toStdString(), loss.toJsonText().toStdString());
        }
    }

    QTemporaryDir dir_;
    std::unique_ptr<morv::MorvImpl> store_;
    std::unique_ptr<cloud::EmbeddedCloud> backend_ = std::move(*cloud::EmbeddedCloud::open({}));
    std::unique_ptr<cloud::EmbeddedClient> client_ = backend_->attachClient();
    std::unique_ptr<FirestoreService> service_;
    std::unique_ptr<BusinessState> ledger_;
    bool ok_ = false;
};

Shop& shop()
{
    static Shop s;
    return s;
}

void run(benchmark::State& state, const ReportPeriod& period)
{
    Shop& s = shop();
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
    run(state, ReportPeriod::range(kYearStart, kYearStart.add(std::chrono::hours(24 * 365))));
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
