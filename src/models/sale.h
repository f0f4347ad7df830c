#pragma once
// A sale (SaleEntry) with its lines and later debt payments, refunds with their
// returned lines, and the cart line (OrderItem) the sales screens hand to the
// ledger. Plain values with public fields, declared in field order
// (record_schemas.h gives the stored numbers). Money is whole shillings.

#include "models/date_time.h"
#include "models/product.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace tendaro {

// One line of a sale, with the price charged and the unit cost at the time.
struct SaleItemEntry
{
    static constexpr std::string_view kTypeName = "SaleItemEntry";

    QString productId{};
    QString productName{};
    QString unit{};
    qint64 quantity = 0;
    qint64 sellingPrice = 0;
    qint64 buyingPrice = 0;

    friend bool operator==(const SaleItemEntry&, const SaleItemEntry&) = default;
};

// One returned line of a refund: the same six fields as a sale line.
struct RefundItem
{
    static constexpr std::string_view kTypeName = "RefundItem";

    QString productId{};
    QString productName{};
    QString unit{};
    qint64 quantity = 0;
    qint64 sellingPrice = 0;
    qint64 buyingPrice = 0;

    friend bool operator==(const RefundItem&, const RefundItem&) = default;
};

// A later payment against a sale's unpaid rest.
struct DebtPayment
{
    static constexpr std::string_view kTypeName = "DebtPayment";

    QString id{};
    qint64 amount = 0;
    QString paymentMethod{};
    DateTime date{};

    friend bool operator==(const DebtPayment&, const DebtPayment&) = default;
};

struct RefundEntry
{
    static constexpr std::string_view kTypeName = "RefundEntry";

    QString id{};
    QString orderNumber{};
    QList<RefundItem> items{};
    qint64 amount = 0;
    DateTime date{};
    QString reason{};
    // What the refund's cloud entry carries beside the above; absent for a
    // refund read from an entry without them. Kept in the JSON list, not in
    // the record's binary form.
    std::optional<qint64> cashBack{};
    std::optional<bool> restock{};
    std::optional<QString> recordedBy{};

    friend bool operator==(const RefundEntry&, const RefundEntry&) = default;
};

// Money received for a sale at one time, as the figures count it: net of
// the money paid back, with the cost of goods it carries.
struct SaleReceipt
{
    DateTime date{};
    // The debt payment it comes from (an index into payments); -1 for the
    // part paid at the counter.
    qsizetype payment = -1;
    qint64 amount = 0;
    qint64 cost = 0;

    friend bool operator==(const SaleReceipt&, const SaleReceipt&) = default;
};

struct SaleEntry
{
    static constexpr std::string_view kTypeName = "SaleEntry";

    QString orderNumber{};
    QString productName{};
    qint64 amount = 0;
    DateTime date{};
    bool paid = false;
    qint64 paidAmount = 0;
    std::optional<QString> customerName{};
    std::optional<QString> customerPhone{};
    QString sellerName{};
    qint64 discount = 0;
    std::optional<QString> note{};
    std::optional<QString> paymentMethod{};
    QList<SaleItemEntry> items{};
    QList<DebtPayment> payments{};
    bool isRefunded = false;
    qint64 refundAmount = 0;
    qint64 totalCogs = 0;

    // The unpaid rest: amount - refundAmount - paidAmount, within [0, max(amount, 0)].
    qint64 remainingAmount() const;
    // Paid at the counter: paidAmount less the debt payments, within [0, max(paidAmount, 0)].
    qint64 initialPaid() const;
    // The money received: first the part paid at the counter (initialPaid,
    // dated the sale's date), then each debt payment in list order. Money
    // paid back beyond the counter part comes off the debt payments, newest
    // first, so that the receipts add up to paidAmount whichever way the
    // sale was paid. Each receipt's cost is the cost of the money received up
    // to it less the cost of the money before it (cogsFor of the running
    // sums), so receipts of a fully paid sale carry exactly totalCogs and
    // every screen that adds receipts rounds the same way.
    QList<SaleReceipt> receipts() const;
    // The sum of the receipts whose date `accepts` takes.
    qint64 cashIn(const std::function<bool(const DateTime&)>& accepts) const;
    // The cost of goods belonging to `part` of the money kept (amount less
    // what was refunded): round(part * totalCogs / kept), halves away from
    // zero, with part taken no further than kept; 0 when nothing is kept. A
    // refund has already taken the returned goods' cost off totalCogs, so
    // dividing by the whole amount would take it off a second time.
    qint64 cogsFor(qint64 part) const;
    // Share of the amount due that is paid: 1.0 when amount - refundAmount < 1,
    // else paidAmount / (amount - refundAmount) within [0.0, 1.0].
    double paymentProgress() const;

    friend bool operator==(const SaleEntry&, const SaleEntry&) = default;
};

// One cart line; never stored. It refers to the very product object of the
// ledger's list, so stock changes made in place are seen here, and the shared
// pointer keeps the product alive when the ledger reloads its lists.
struct OrderItem
{
    std::shared_ptr<const Product> product{};
    qint64 quantity = 0;
    // Replaces the product's sellingPrice on this line when set.
    std::optional<qint64> price{};

    // (price, else the product's sellingPrice) * quantity, held within the
    // figure limit.
    qint64 total() const;

    friend bool operator==(const OrderItem&, const OrderItem&) = default;
};

// Whether every line's total and the cart's, before any discount, are
// amounts (below the money bound): a larger cart is refused, not sold.
bool cartFitsMoney(const QList<OrderItem>& items);

} // namespace tendaro
