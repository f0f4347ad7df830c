#pragma once
// A shop whose records are written straight into its boxes and then loaded
// by the ledger's start-up, for the tests of the figures and advice cards:
// records with any date, cost or flag, without going through the operations.

#include "ledger_test_support.h"

#include "models/stock_loss.h"

namespace tendaro::test {

class SeededShop
{
public:
    SeededShop()
        : backend(memoryCloud())
        , device(std::make_unique<Device>(*backend))
    { }

    SeededShop& product(const Product& p)
    {
        device->box<Product>("products")->put(p.id.toStdString(), std::make_shared<Product>(p));
        return *this;
    }
    SeededShop& sale(const SaleEntry& s)
    {
        device->box<SaleEntry>("sales")->put(s.orderNumber.toStdString(), std::make_shared<SaleEntry>(s));
        return *this;
    }
    SeededShop& expense(const Expense& e)
    {
        device->box<Expense>("expenses")->put(e.id.toStdString(), std::make_shared<Expense>(e));
        return *this;
    }
    SeededShop& loss(const StockLoss& l)
    {
        device->box<std::string>("stock_losses")->put(l.id.toStdString(), l.toJsonText().toStdString());
        return *this;
    }
    // Starts the ledger on what was seeded.
    BusinessState& open()
    {
        device->init();
        return *device->ledger;
    }

    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::unique_ptr<Device> device;
};

// A tracked product of `stock` units without batches.
inline Product goods(
    const QString& id, const QString& name, qint64 stock, qint64 buying = 100, qint64 selling = 150)
{
    return Product{.id = id,
        .name = name,
        .category = QString(),
        .unit = QStringLiteral("PCS"),
        .buyingPrice = buying,
        .sellingPrice = selling,
        .stock = stock};
}

inline Product service(const QString& id, const QString& name, qint64 price)
{
    return Product{
        .id = id, .name = name, .unit = QStringLiteral("SERVICE"), .sellingPrice = price, .stock = 0};
}

inline SaleItemEntry line(const Product& p, qint64 quantity, std::optional<qint64> price = std::nullopt)
{
    return SaleItemEntry{.productId = p.id,
        .productName = p.name,
        .unit = p.unit,
        .quantity = quantity,
        .sellingPrice = price.value_or(p.sellingPrice),
        .buyingPrice = p.buyingPrice};
}

// A paid sale of the lines, amount = their gross less `discount`.
inline SaleEntry paidSale(
    const QString& order, const DateTime& date, const QList<SaleItemEntry>& lines, qint64 discount = 0)
{
    qint64 gross = 0;
    qint64 cogs = 0;
    for (const auto& l : lines) {
        gross += l.quantity * l.sellingPrice;
        cogs += l.unit == QStringLiteral("SERVICE") ? 0 : l.quantity * l.buyingPrice;
    }
    return SaleEntry{.orderNumber = order,
        .productName = lines.isEmpty() ? QString() : lines.first().productName,
        .amount = gross - discount,
        .date = date,
        .paid = true,
        .paidAmount = gross - discount,
        .sellerName = QStringLiteral("Admin"),
        .discount = discount,
        .paymentMethod = QStringLiteral("cash"),
        .items = lines,
        .totalCogs = cogs};
}

// A sale of just an amount on a day, with no lines.
inline SaleEntry amountSale(const QString& order, const DateTime& date, qint64 amount)
{
    return SaleEntry{.orderNumber = order,
        .productName = QStringLiteral("Bidhaa 1 na 2 zaidi"),
        .amount = amount,
        .date = date,
        .paid = true,
        .paidAmount = amount,
        .sellerName = QStringLiteral("Admin")};
}

inline DateTime hoursFrom(const DateTime& d, double hours)
{
    return d.add(std::chrono::microseconds(static_cast<qint64>(hours * 3'600'000'000.0)));
}

} // namespace tendaro::test
