#pragma once
// Product and StockBatch: the things a shop sells and the batches its stock
// came from. Plain mutable values with public fields; nothing is validated on
// construction. Build them with designated initialisers:
//   Product{.id = "1", .name = "Sukari", .category = "", .unit = "KG",
//           .buyingPrice = 2500, .sellingPrice = 3000, .stock = 10}
// Fields left out take the construction defaults below (a fresh barcode, no
// batches, trackStock and available true ...). Members are declared in field
// order; record_schemas.h gives their stored field numbers.

#include "models/date_time.h"

#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <string_view>

namespace tendaro {

// The unit text that makes a product a service (compared case-sensitively).
inline constexpr char16_t kServiceUnit[] = u"SERVICE";

struct StockBatch
{
    static constexpr std::string_view kTypeName = "StockBatch";

    qint64 batchNumber = 0;
    qint64 quantity = 0;
    qint64 buyingPrice = 0;
    qint64 sellingPrice = 0;
    DateTime date{};
    qint64 remainingStock = 0;
    QString batchBarcodeId = generateBatchBarcodeId(batchNumber);
    std::optional<DateTime> expiryDate{};

    // "TDRB", the batch number padded with "0" to at least two digits, and
    // eight random digits. Not checked against existing barcodes.
    static QString generateBatchBarcodeId(qint64 batchNumber);

    // Units received: the larger of quantity and remainingStock.
    qint64 received() const;
    qint64 totalCost() const;
    qint64 soldQuantity() const;
    qint64 expectedProfit() const;
    qint64 earnedProfit() const;
    // "Awamu ya Kwanza" .. "Awamu ya Kumi" for 1..10, else "Awamu ya <number>".
    QString batchName() const;

    friend bool operator==(const StockBatch&, const StockBatch&) = default;
};

struct Product
{
    static constexpr std::string_view kTypeName = "Product";

    QString id{};
    QString name{};
    QString category{};
    QString unit{};
    qint64 buyingPrice = 0;
    qint64 sellingPrice = 0;
    qint64 stock = 0;
    std::optional<QString> imagePath{};
    std::optional<QString> description{};
    std::optional<DateTime> expiryDate{};
    // In the order added. Batch objects are shared by copies of the product and
    // by the ledger's sorted views, and are changed in place.
    QList<std::shared_ptr<StockBatch>> batches{};
    QString barcodeId = generateBarcodeId();
    bool isPharmacy = false;
    qint64 stripsPerBox = 0;
    qint64 tabletsPerStrip = 0;
    qint64 stripPrice = 0;
    qint64 tabletPrice = 0;
    bool trackStock = true;
    bool available = true;

    // "TDR" and ten random digits. Not checked against existing barcodes.
    static QString generateBarcodeId();

    bool isService() const { return unit == QStringView(kServiceUnit); }
    // Stock is neither checked nor counted for a service or an untracked item.
    bool noStock() const { return isService() || !trackStock; }
    // An item made to order: sold while `available` is on.
    bool isDish() const { return !isService() && !trackStock; }
    bool sellable() const { return isDish() ? available : true; }

    // Field by field; batches compare by value.
    friend bool operator==(const Product& a, const Product& b);
};

} // namespace tendaro
