#pragma once
// A day of four sales booked through the ledger's own operations, for the
// tests of the day's figures on every screen that shows them:
//   1. the owner, cash: 2 Mafuta (bought 4,500, sold 5,500), 1 Sukari
//      (2,700 / 3,200) and the service Kufunga (500) less 700 off: 14,000 for
//      goods that cost 11,700; 1 Mafuta comes back, restocked:
//      5,500 x 14,000 / 14,700 = 5,238 paid back, 8,762 kept for 7,200;
//   2. the owner, by phone: 2 Mafuta, 2 Maziwa (600 / 1,000) and the
//      service Kushona (3,500): 16,500 for 10,200;
//   3. the seller, cash: 1 Sabuni (2,400 / 3,000): 3,000 for 2,400;
//   4. the owner, on credit to a new customer, nothing paid at the counter:
//      2 Mafuta, 1 "Chai 1/2 kg" (2,000 / 2,500) and the service Kusaga
//      (500): 14,000 for 11,000; then 2,000 and 12,000 paid in cash through
//      the debts, then 1 Mafuta back, restocked: 5,500 paid back, 8,500 kept
//      for 6,500 (refundCredit).
// By hand, with the credit sale refunded: money in 8,762 + 16,500 + 3,000 +
// 8,500 = 36,762, cost 7,200 + 10,200 + 2,400 + 6,500 = 26,300, profit
// 10,462. Before that refund: 42,262, 30,800, 11,462. The seller's own:
// 3,000 - 2,400 = 600.

#include "core/state/business_state.h"

#include <QString>

#include <memory>

namespace tendaro::test {

struct CreditRefundDay
{
    static constexpr qint64 kCashIn = 36'762;
    static constexpr qint64 kCogs = 26'300;
    static constexpr qint64 kProfit = 10'462;
    static constexpr qint64 kProfitBeforeRefund = 11'462;
    static constexpr qint64 kSellerSales = 3'000;
    static constexpr qint64 kSellerProfit = 600;

    QString counterSale;
    QString phoneSale;
    QString sellerSale;
    QString creditSale;
    bool booked = false;
};

namespace credit_day {

inline std::shared_ptr<const Product> productOf(const BusinessState& ledger, const QString& id)
{
    for (const auto& p : ledger.products()) {
        if (p->id == id) {
            return p;
        }
    }
    return nullptr;
}

inline std::shared_ptr<const SaleEntry> saleOf(const BusinessState& ledger, const QString& orderNumber)
{
    for (const auto& s : ledger.salesHistory()) {
        if (s->orderNumber == orderNumber) {
            return s;
        }
    }
    return nullptr;
}

// The refund screen's line for `units` of the sale's first line.
inline QList<RefundItem> firstLineBack(const SaleEntry& sale, qint64 units)
{
    const SaleItemEntry& l = sale.items.first();
    return {RefundItem{.productId = l.productId,
        .productName = l.productName,
        .unit = l.unit,
        .quantity = units,
        .sellingPrice = l.sellingPrice,
        .buyingPrice = l.buyingPrice}};
}

} // namespace credit_day

// Books the day at `when` (the ledger's "now" must be that day). `owner` and
// `seller` are the names the sales are recorded under.
inline CreditRefundDay bookCreditRefundDay(BusinessState& ledger, const DateTime& when, const QString& owner,
    const QString& seller, bool refundCredit = true)
{
    using credit_day::productOf;
    const auto goods = [&ledger](const char* id, const char* name, qint64 buy, qint64 sell) {
        ledger.addProduct(Product{.id = QString::fromUtf8(id),
            .name = QString::fromUtf8(name),
            .category = QStringLiteral("Vyakula"),
            .unit = QStringLiteral("PCS"),
            .buyingPrice = buy,
            .sellingPrice = sell,
            .stock = 20});
        return productOf(ledger, QString::fromUtf8(id));
    };
    const auto service = [&ledger](const char* id, const char* name, qint64 price) {
        ledger.addService(Product{.id = QString::fromUtf8(id),
            .name = QString::fromUtf8(name),
            .unit = QStringLiteral("SERVICE"),
            .sellingPrice = price});
        return productOf(ledger, QString::fromUtf8(id));
    };
    const auto mafuta = goods("mafuta", "Mafuta", 4'500, 5'500);
    const auto sukari = goods("sukari", "Sukari", 2'700, 3'200);
    const auto maziwa = goods("maziwa", "Maziwa", 600, 1'000);
    const auto sabuni = goods("sabuni", "Sabuni", 2'400, 3'000);
    const auto chai = goods("chai", "Chai 1/2 kg", 2'000, 2'500);
    const auto kufunga = service("kufunga", "Kufunga", 500);
    const auto kushona = service("kushona", "Kushona", 3'500);
    const auto kusaga = service("kusaga", "Kusaga", 500);

    CreditRefundDay day;
    const auto sell = [&](const QList<OrderItem>& cart, qint64 discount, bool paid, const char* method,
                          const QString& by, std::optional<QString> customer) -> QString {
        const bool ok = ledger.recordOrder(customer, std::nullopt, when, discount, cart, std::nullopt, paid,
            method ? std::optional<QString>(QString::fromUtf8(method)) : std::nullopt, by);
        return ok ? ledger.lastRecordedSale()->orderNumber : QString();
    };
    day.counterSale = sell({{mafuta, 2}, {sukari, 1}, {kufunga, 1}}, 700, true, "cash", owner, std::nullopt);
    day.phoneSale = sell({{mafuta, 2}, {maziwa, 2}, {kushona, 1}}, 0, true, "mobile", owner, std::nullopt);
    day.sellerSale = sell({{sabuni, 1}}, 0, true, "cash", seller, std::nullopt);
    day.creditSale
        = sell({{mafuta, 2}, {chai, 1}, {kusaga, 1}}, 0, false, nullptr, owner, QStringLiteral("Mama Asha"));
    if (day.counterSale.isEmpty() || day.phoneSale.isEmpty() || day.sellerSale.isEmpty()
        || day.creditSale.isEmpty()) {
        return day;
    }
    const QString reason = QStringLiteral("Hakuna sababu");
    const auto counter = credit_day::saleOf(ledger, day.counterSale);
    day.booked
        = ledger.processRefund(credit_day::firstLineBack(*counter, 1), day.counterSale, reason, owner, true)
        && ledger.makePartialPayment(2'000, when, day.creditSale, QStringLiteral("cash"))
        && ledger.makePartialPayment(12'000, when, day.creditSale, QStringLiteral("cash"));
    if (day.booked && refundCredit) {
        const auto credit = credit_day::saleOf(ledger, day.creditSale);
        day.booked = ledger.processRefund(
            credit_day::firstLineBack(*credit, 1), day.creditSale, reason, owner, true);
    }
    return day;
}

} // namespace tendaro::test
