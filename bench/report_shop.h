// The reports' benchmark shop: a year of 100,000 sales (one to three lines
// each, a seventh on credit, one in fifty refunded) on 10,000 products, 2,000
// expenses and 1,000 stock losses, in a temporary store, loaded into a ledger
// that never reaches a cloud. Sales run from 1 January 2024, 08:00, one
// every 315 seconds.
#pragma once

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tendaro::bench::report {

// fill() derives every record from its index and these counts, so each run measures the same shop.
// The constructor checks the loaded sales and losses against them.
inline constexpr int kProducts = 10000;
inline constexpr int kSales = 100000;
inline constexpr int kExpenses = 2000;
inline constexpr int kLosses = 1000;

// The first sale's moment; the last is 364.6 days later.
inline DateTime yearStart()
{
    return *DateTime::local(2024, 1, 1, 8);
}

// Products, sale lines and stock losses all build their ids here, so equal indexes refer to the
// same product. The LL suffix keeps the sum in 64 bits.
inline QString productId(int i)
{
    return QString::number(1700000000000LL + i);
}

// The shop in a temporary store, loaded into a ledger that never reaches a cloud.
class ReportShop
{
public:
    // The order matters: the store is opened and filled before the ledger is made, because the
    // ledger's init() loads what fill() wrote. waitFor may spin an event loop, so the application
    // object must exist by then.
    ReportShop()
    {
        store_ = std::make_unique<morv::MorvImpl>();
        // Nothing here has to survive the program, so the writes go without a sync each.
        store_->init(dir_.path().toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
        registerRecordAdapters(*store_);
        (void)QCoro::waitFor(BusinessState::openShopBoxes(*store_, std::nullopt));
        // The signed-in viewer of the screen benchmarks later writes the owner's account into this
        // box and expects it to be open.
        store_->openBox<morv::Value>("auth");
        fill();

        FirestoreService::Dependencies deps;
        // The service gets a plain pointer; client_ keeps the ownership and must outlive it.
        deps.cloud = client_.get();
        deps.cloudReady = [] { return false; };
        service_ = std::make_unique<FirestoreService>(std::move(deps));
        ledger_ = std::make_unique<BusinessState>(*service_, *store_);
        ok_ = QCoro::waitFor(ledger_->init()).has_value() && ledger_->salesHistory().size() == kSales
            && ledger_->stockLosses().size() == kLosses;
    }

    // To be checked before measuring: false means that init() failed or that the count of sales or
    // losses differs from what was written.
    bool ok() const { return ok_; }
    const BusinessState& ledger() const { return *ledger_; }
    BusinessState& ledger() { return *ledger_; }
    morv::MorvImpl& store() { return *store_; }
    cloud::EmbeddedClient& client() { return *client_; }
    FirestoreService& service() { return *service_; }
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

        // The same i % 3 picks the seller, the payment method and the number of lines: sale 4 is
        // Juma, mobile, two lines, while cash sales have one line and an empty seller name.
        const QStringList sellers = {QString(), QStringLiteral("Juma"), QStringLiteral("Neema")};
        const QStringList methods
            = {QStringLiteral("cash"), QStringLiteral("mobile"), QStringLiteral("bank")};
        // A year spread over the sales: one every 315 seconds.
        const auto step = std::chrono::seconds(315);
        auto sales = store_->box<SaleEntry>("sales");
        std::vector<std::pair<morv::Key, std::shared_ptr<SaleEntry>>> chunk;
        for (int i = 0; i < kSales; ++i) {
            // Padding to seven digits, as in TDR0000042, makes the text order of the keys match
            // the order of the sales.
            const QString order = QStringLiteral("TDR%1").arg(i, 7, 10, QLatin1Char('0'));
            auto s = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = order,
                .productName = QStringLiteral("Bidhaa %1").arg(i % kProducts),
                .date = yearStart().add(step * i),
                .sellerName = sellers[i % 3],
                .paymentMethod = methods[i % 3]});
            qint64 gross = 0;
            qint64 cost = 0;
            for (int line = 0; line <= i % 3; ++line) {
                // The steps 7 and 131 spread the lines over the catalogue: sale 7 sells product 49
                // once and product 180 twice, for a gross of 1549 + 3360 = 4909. Product 180 is a
                // service, so the cost is 1049 alone.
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
            // The smallest possible gross is 1500, so the amount stays positive after the
            // discount.
            s->discount = i % 5 == 0 ? 100 : 0;
            s->amount = gross - s->discount;
            s->totalCogs = cost;
            if (i % 7 == 0) {
                // On credit: a third now, a third a week later.
                s->customerName = QStringLiteral("Mteja %1").arg(i % 500);
                // Rounded down, so the rest still owed can be slightly more than a third: sale 7
                // with amount 4909 has 1636 paid at once and 1636 later, leaving 1637.
                const qint64 later = s->amount / 3;
                // Only the later third is listed as a payment, by a different method than the
                // sale's own. For sales in the last week its date falls in January 2025.
                s->payments.append(DebtPayment{.id = order,
                    .amount = later,
                    .paymentMethod = methods[(i + 1) % 3],
                    .date = s->date.add(std::chrono::hours(24 * 7))});
                s->paidAmount = 2 * later;
            } else {
                s->paidAmount = s->amount;
                s->paid = true;
            }
            // Independent of the credit rule, so some sales are both: 350 is divisible by 7 and by
            // 50.
            if (i % 50 == 0) {
                s->isRefunded = true;
                s->refundAmount = s->amount;
            }
            chunk.emplace_back(order.toStdString(), std::move(s));
            if (chunk.size() == 5000) {
                // std::exchange hands the batch over and leaves a fresh empty vector for the next
                // 5000 sales.
                sales->putAll(std::exchange(chunk, {}));
            }
        }
        // With 100,000 sales the twentieth batch takes the last one and nothing is left here; a
        // count that is no multiple of 5000 needs this.
        if (!chunk.empty()) {
            sales->putAll(std::move(chunk));
        }

        auto expenses = store_->box<Expense>("expenses");
        for (int i = 0; i < kExpenses; ++i) {
            const QString id = QStringLiteral("e%1").arg(i);
            // One expense every four hours, so the last falls 7996 hours, about 333 days, after
            // the first.
            expenses->put(id.toStdString(),
                std::make_shared<Expense>(Expense{.id = id,
                    .category = QStringLiteral("Aina %1").arg(i % 12),
                    .amount = 5000 + i,
                    .date = yearStart().add(std::chrono::hours(4 * i))}));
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
                .date = yearStart().add(std::chrono::hours(8 * i))};
            // Unlike the other records, losses are stored as JSON text in a box of strings.
            losses->put(loss.id.toStdString(), loss.toJsonText().toStdString());
        }
    }

    // Members are destroyed in reverse order, so the ledger goes before the service and store it
    // refers to, and the folder goes last. client_ is also initialised from backend_ and must stay
    // below it.
    QTemporaryDir dir_;
    std::unique_ptr<morv::MorvImpl> store_;
    std::unique_ptr<cloud::EmbeddedCloud> backend_ = std::move(*cloud::EmbeddedCloud::open({}));
    std::unique_ptr<cloud::EmbeddedClient> client_ = backend_->attachClient();
    std::unique_ptr<FirestoreService> service_;
    std::unique_ptr<BusinessState> ledger_;
    bool ok_ = false;
};

// One shop per program, built when first asked for.
inline ReportShop& shop()
{
    // The first call pays for building the whole shop, so it belongs before the timed loop.
    static ReportShop s;
    return s;
}

} // namespace tendaro::bench::report
