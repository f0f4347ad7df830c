// The sale screens' benchmark shop: 10,000 products in a temporary folder,
// opened with the durable record store (every box write synced), loaded into
// a ledger with a signed-in embedded cloud, and the screen context over it.
#pragma once

#include "features/common/screen_context.h"
#include "ledger_on_disk.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoroTask>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace tendaro::bench {

inline constexpr int kPosProducts = 10000;

class PosShop : public LedgerOnDisk
{
public:
    PosShop()
    {
        {
            morv::MorvImpl seed;
            seed.init(dir.path().toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
            registerRecordAdapters(seed);
            (void)QCoro::waitFor(BusinessState::openShopBoxes(seed, std::nullopt));
            std::vector<std::pair<morv::Key, std::shared_ptr<Product>>> products;
            const DateTime start = *DateTime::local(2024, 1, 1, 8);
            for (int i = 0; i < kPosProducts; ++i) {
                auto p = std::make_shared<Product>(Product{.id = QString::number(1700000000000LL + i),
                    .name = QStringLiteral("Bidhaa %1").arg(i),
                    .category = QStringLiteral("Aina %1").arg(i % 12),
                    .unit = QStringLiteral("PCS"),
                    .buyingPrice = 1000 + i % 500,
                    .sellingPrice = 1500 + i % 700,
                    .stock = 1000000});
                p->barcodeId = QStringLiteral("62010%1").arg(i, 8, 10, QLatin1Char('0'));
                p->batches.append(std::make_shared<StockBatch>(StockBatch{.batchNumber = 1,
                    .quantity = 1000000,
                    .buyingPrice = p->buyingPrice,
                    .sellingPrice = p->sellingPrice,
                    .date = start,
                    .remainingStock = 1000000}));
                products.emplace_back(p->id.toStdString(), std::move(p));
            }
            seed.box<Product>("products")->putAll(std::move(products));
        }
        loaded = open(QStringLiteral("owner")) && ledger->products().size() == kPosProducts;
        context.business = ledger.get();
    }

    ScreenContext context;
    bool loaded = false;
};

// One shop per program, built when first asked for.
inline PosShop& posShop()
{
    static PosShop s;
    return s;
}

} // namespace tendaro::bench
