// The figures benchmark's shop: 10,000 products and 100,000 sales spread
// over the last 400 days (about 7,000 in the last 30) and 2,000 expenses,
// built once per program. The dashboard's benchmark uses it too.
#pragma once

#include "memory_shop.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <memory>
#include <utility>
#include <vector>

namespace tendaro::bench::figures {

// Builds a shop whose records are computed from loop counters, so runs differ only in their dates,
// which are counted back from the time of the run. The constructor fills the products, sales and
// expenses boxes first and starts the ledger last. It drops the result of startLedger, so a
// benchmark has to compare the ledger's sizes with kSales and kProducts to know that the shop
// loaded. shop() builds the one instance on its first call and returns that same one afterwards.
constexpr int kProducts = 10000;
constexpr int kSales = 100000;
constexpr int kDays = 400;

inline QString productId(int i)
{
    return shopProductId(i);
}

struct Shop : MemoryShop
{
    Shop()
    {
        openStore();

        const DateTime now = DateTime::now();
        std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
        // Every 50th product is a service with no stock and no batch, 200 in all. The others get
        // one batch that holds their whole stock, so the two numbers agree. Batches expire 1 to
        // 199 days ahead; 0 does not occur, as a multiple of 200 is also a service. The highest
        // buying price, 1,499, stays below the lowest selling price, 1,500.
        for (int i = 0; i < kProducts; ++i) {
            const bool isService = i % 50 == 0;
            auto p = std::make_shared<Product>(Product{.id = productId(i),
                .name = QStringLiteral("Bidhaa %1").arg(i),
                .category = QStringLiteral("Aina %1").arg(i % 40),
                .unit = isService ? QStringLiteral("SERVICE") : QStringLiteral("PCS"),
                .buyingPrice = 1000 + i % 500,
                .sellingPrice = 1500 + i % 700,
                .stock = isService ? 0 : i % 60});
            if (!isService) {
                p->batches.append(std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                    .quantity = p->stock,
                    .buyingPrice = p->buyingPrice,
                    .sellingPrice = p->sellingPrice,
                    .date = now.add(std::chrono::hours(-24 * (i % 90))),
                    .remainingStock = p->stock,
                    .expiryDate = now.add(std::chrono::hours(24 * (i % 200)))}));
            }
            products.emplace_back(p->id.toStdString(), std::move(p));
        }
        store->box<Product>("products")->putAll(std::move(products));

        auto box = store->box<SaleEntry>("sales");
        std::vector<std::pair<morv::Key, std::shared_ptr<SaleEntry>>> chunk;
        const qint64 spanMicros = qint64(kDays) * 86'400'000'000LL;
        // Sales run from the oldest to the newest, 345.6 seconds apart, which makes 250 a day.
        for (int i = 0; i < kSales; ++i) {
            // Seven places in base 36 keep the keys equally long and in the order of i: 99,999
            // becomes TDR000255R.
            const QString order = QStringLiteral("TDR%1").arg(i, 7, 36, QLatin1Char('0')).toUpper();
            auto s = std::make_shared<SaleEntry>(SaleEntry{.orderNumber = order,
                .productName = QStringLiteral("Bidhaa %1").arg(i % kProducts),
                .date = now.add(std::chrono::microseconds(-spanMicros + spanMicros / kSales * i)),
                .sellerName = QStringLiteral("Admin"),
                .paymentMethod = QStringLiteral("cash")});
            qint64 gross = 0;
            qint64 cogs = 0;
            // Sale 10 as an example: 10 % 3 = 1 gives two lines, products 70 and 201, so gross is
            // 1,570 + 2 * 1,701 = 4,972 and cogs is 1,070 + 2 * 1,201 = 3,472. The discount of 100
            // then leaves an amount of 4,872. Service lines add nothing to cogs.
            for (int l = 0; l <= i % 3; ++l) {
                const int p = (i * 7 + l * 131) % kProducts;
                const bool isService = p % 50 == 0;
                s->items.append(SaleItemEntry{.productId = productId(p),
                    .productName = QStringLiteral("Bidhaa %1").arg(p),
                    .unit = isService ? QStringLiteral("SERVICE") : QStringLiteral("PCS"),
                    .quantity = 1 + l,
                    .sellingPrice = 1500 + p % 700,
                    .buyingPrice = 1000 + p % 500});
                gross += (1 + l) * (1500 + p % 700);
                cogs += isService ? 0 : (1 + l) * (1000 + p % 500);
            }
            s->discount = i % 10 == 0 ? 100 : 0;
            s->amount = gross - s->discount;
            // Every 17th sale is wholly on credit and carries a customer name. The amount is at
            // least 1,400, so paid comes out false for these sales.
            s->paidAmount = i % 17 == 0 ? 0 : s->amount;
            s->paid = s->paidAmount == s->amount;
            s->customerName
                = i % 17 == 0 ? std::optional<QString>(QStringLiteral("Mteja %1").arg(i % 30)) : std::nullopt;
            s->totalCogs = cogs;
            chunk.emplace_back(order.toStdString(), std::move(s));
            if (chunk.size() == 5000) {
                // std::exchange leaves chunk as an empty vector, ready for the next 5,000. The
                // 100,000 sales fill exactly 20 chunks; the check after the loop serves a count
                // that does not divide evenly.
                box->putAll(std::exchange(chunk, {}));
            }
        }
        if (!chunk.empty()) {
            box->putAll(std::move(chunk));
        }
        auto expenses = store->box<Expense>("expenses");
        for (int i = 0; i < 2000; ++i) {
            const QString id = QString::number(i);
            expenses->put(id.toStdString(),
                std::make_shared<Expense>(Expense{.id = id,
                    .category = QStringLiteral("Aina %1").arg(i % 7),
                    .amount = 5000 + i,
                    .date = now.add(std::chrono::hours(-4 * i))}));
        }

        (void)startLedger();
    }
};

inline Shop& shop()
{
    static Shop s;
    return s;
}

} // namespace tendaro::bench::figures
