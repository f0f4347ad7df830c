// BusinessState: refunds and debt payments, the two things that change a sale
// after it was recorded, and the shop's list of refunds kept as one JSON text
// under the profile key "refunds".
//
// A refund is settled by its quote (refund_shares.h): the units it may take
// back per line and their share of the sale's money. The screen shows the
// same quote, so what it announces is what the ledger books.

#include "core/state/business_state.h"
#include "core/state/stock_batches.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state_writes.h"
#include "core/state/order_numbers.h"
#include "models/numbers.h"

#include <nlohmann/json.hpp>

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// ordered_json keeps members in the order they are inserted, where plain nlohmann::json would sort
// them by key. The order of the assignments here is therefore the order in the stored text.
nlohmann::ordered_json refundJson(const RefundEntry& r)
{
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const RefundItem& i : r.items) {
        nlohmann::ordered_json item = nlohmann::ordered_json::object();
        item["productId"] = utf8(i.productId);
        item["productName"] = utf8(i.productName);
        item["unit"] = utf8(i.unit);
        item["quantity"] = i.quantity;
        item["sellingPrice"] = i.sellingPrice;
        item["buyingPrice"] = i.buyingPrice;
        items.push_back(std::move(item));
    }
    nlohmann::ordered_json obj = nlohmann::ordered_json::object();
    obj["order"] = utf8(r.orderNumber);
    obj["id"] = utf8(r.id);
    obj["amount"] = r.amount;
    obj["reason"] = utf8(r.reason);
    obj["date"] = utf8(r.date.toLocal().toIso8601String());
    obj["items"] = std::move(items);
    // After the members every reader knows, and only when known.
    if (r.cashBack) {
        obj["cashBack"] = *r.cashBack;
    }
    if (r.restock) {
        obj["restock"] = *r.restock;
    }
    if (r.recordedBy) {
        obj["recordedBy"] = utf8(*r.recordedBy);
    }
    return obj;
}

} // namespace

// The list is one text under one key, so each new refund rewrites all of it.
void BusinessState::_saveRefunds()
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RefundEntry& r : m_refunds) {
        list.push_back(refundJson(r));
    }
    // The indent of -1 gives a single line. The replace handler puts U+FFFD in place of invalid
    // UTF-8; the default handler would throw and the list would not be saved.
    std::string text = list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    _boxPutChanged(_profileBox, QStringLiteral("refunds"), morv::Value(std::move(text)));
}

// An unknown order gives a default quote. Otherwise this is the same quoteRefund call, on the same
// sale and refund list, that processRefund makes before it books.
RefundQuote BusinessState::refundQuote(const QString& orderNumber, const QList<RefundItem>& items) const
{
    const qsizetype index = _saleIndex(orderNumber);
    if (index < 0) {
        return RefundQuote{};
    }
    return quoteRefund(*m_salesHistory[index], m_refunds, items);
}

bool BusinessState::processRefund(const QList<RefundItem>& items, const QString& orderNumber,
    const QString& reason, const QString& recordedBy, bool restock)
{
    WriteScope scope(*this);
    const qsizetype index = _saleIndex(orderNumber);
    if (index < 0) {
        return false;
    }
    // This pointer keeps the sale as it was before the refund alive after its place in the list is
    // taken by the new one; the differences sent to the cloud are computed from it.
    const std::shared_ptr<SaleEntry> old = m_salesHistory[index];
    const RefundQuote quote = quoteRefund(*old, m_refunds, items);
    // The last way out with false before anything is changed. From here on the quote's lines and
    // amounts count, not the items passed in.
    if (!quote.refundable()) {
        return false;
    }
    const DateTime now = DateTime::now();
    {
        FirestoreService::Batch batch(_cloud);
        QList<StockMove> moves;
        QList<StockLoss> losses;
        QSet<QString> lossIds;
        for (const RefundItem& line : quote.items) {
            const qint64 q = line.quantity;
            const bool service = line.unit == QStringView(kServiceUnit);
            // Services enter this branch in both modes: they have no stock to restore, and without
            // this they would be written off as damaged goods when restock is false.
            if (service || restock) {
                if (service) {
                    continue;
                }
                const qsizetype at = _findProduct(line.productId);
                // A product that was deleted or keeps no stock has nothing to restore. The line's
                // money is still refunded, because the amount comes from the quote.
                if (at < 0 || m_products[at]->noStock()) {
                    continue;
                }
                const std::shared_ptr<Product>& product = m_products[at];
                _touch(product);
                // The batches and the stock count take back the same q, so both must change
                // together.
                stock_batches::restoreStockReverseFIFO(*product, q);
                product->stock = wrappingAdd(product->stock, q);
                _addStockMove(moves, product, q);
                continue;
            }
            // Damaged goods stay out of stock and are written off.
            const QString id = _freeLossId(now.microsecondsSinceEpoch(), line.productId, lossIds);
            // The losses join the ledger only after the loop, so the ids already given in this
            // refund are kept here for _freeLossId to avoid.
            lossIds.insert(id);
            // The values are unit prices times units: 3 units bought at 500 and sold at 800 are a
            // loss of 1500 at cost and 2400 at selling price.
            losses.append(StockLoss{
                .id = id,
                .productId = line.productId,
                .productName = line.productName,
                .unit = line.unit,
                .quantity = q,
                .costValue = wrappingMul(q, line.buyingPrice),
                .sellingValue = wrappingMul(q, line.sellingPrice),
                .reason = QString::fromUtf16(kLossReasonReturnedDamaged),
                .note = reason,
                .recordedBy = recordedBy,
                .date = now,
                .refundOrderNumber = orderNumber,
            });
        }
        _commitStockMoves(moves, QStringLiteral("Firestore refund stock error: "));
        _addLossEntries(losses);

        // A new entry replaces the old one instead of changing it, so a pointer handed out by
        // saleByOrderNumber keeps showing the sale as it was.
        auto sale = std::make_shared<SaleEntry>(saleAfterRefund(*old, quote));
        m_salesHistory[index] = sale;
        _boxPut(_salesBox, orderNumber, sale);

        const RefundEntry refund{
            .id = _nextMillisId(now),
            .orderNumber = orderNumber,
            .items = quote.items,
            .amount = quote.amount,
            .date = now,
            .reason = reason,
            .cashBack = quote.cashBack,
            .restock = restock,
            .recordedBy = recordedBy,
        };
        const FieldMap refundMap = documents::refundToMap(refund);
        // The money fields go as differences, so that changes from two devices add up: paidAmount
        // falling from 10000 to 7000 is sent as an increment of -3000. The two flags go as plain
        // values.
        _sendCloud(_cloud.saveSale(FieldMap{
                       {QStringLiteral("orderNumber"), orderNumber},
                       {QStringLiteral("isRefunded"), sale->isRefunded},
                       {QStringLiteral("refundAmount"), FirestoreService::inc(quote.amount)},
                       {QStringLiteral("paidAmount"),
                           FirestoreService::inc(wrappingSub(sale->paidAmount, old->paidAmount))},
                       {QStringLiteral("paid"), sale->paid},
                       {QStringLiteral("totalCogs"),
                           FirestoreService::inc(wrappingSub(sale->totalCogs, old->totalCogs))},
                       {QStringLiteral("refunds"), FirestoreService::unionOf(FieldList{refundMap})},
                       {QStringLiteral("updatedAt"), ledgerIsoText(now)},
                   }),
            QStringLiteral("Firestore refund error: "));

        // Newly recorded refunds stand first. The entry may join m_refunds only after the quote
        // was made, since quoteRefund counts the refunds in that list.
        m_refunds.prepend(refund);
        _saveRefunds();
        _logSellerActivity(QStringLiteral("refund"), old->productName, quote.amount);
    }
    return _notify();
}

bool BusinessState::makePartialPayment(
    qint64 amount, const DateTime& date, const QString& orderNumber, const QString& paymentMethod)
{
    WriteScope scope(*this);
    const qsizetype index = _saleIndex(orderNumber);
    if (index < 0) {
        return false;
    }
    const std::shared_ptr<SaleEntry> old = m_salesHistory[index];
    // A payment is money against the unpaid rest: nothing else can be booked.
    if (amount < 1 || amount > old->remainingAmount()) {
        return false;
    }
    {
        FirestoreService::Batch batch(_cloud);
        // The activity names the customer; a missing or blank name falls back to the sale's
        // product text.
        const QString customer = old->customerName.value_or(QString()).trimmed();
        _logSellerActivity(
            QStringLiteral("debt_paid"), customer.isEmpty() ? old->productName : customer, amount);

        auto sale = std::make_shared<SaleEntry>(*old);
        sale->paidAmount = wrappingAdd(old->paidAmount, amount);
        // The refunded part is no longer owed: a sale of 10000 with 2000 refunded is paid once
        // paidAmount reaches 8000.
        sale->paid = sale->paidAmount >= wrappingSub(old->amount, old->refundAmount);
        const DateTime now = DateTime::now();
        // The payment carries the date the caller chose, while its id and the sale's updatedAt
        // come from the current time.
        sale->payments.append(DebtPayment{
            .id = _nextMillisId(now),
            .amount = amount,
            .paymentMethod = paymentMethod,
            .date = date,
        });
        // The sale keeps its earlier payment method until the debt is cleared; the payment that
        // clears it sets the method.
        if (sale->paid) {
            sale->paymentMethod = paymentMethod;
        }
        m_salesHistory[index] = sale;
        _boxPut(_salesBox, orderNumber, sale);

        // All payments go into the union, not just the new one, so an earlier one the cloud lacks
        // is sent along again.
        FieldList payments;
        for (const DebtPayment& p : sale->payments) {
            payments.append(documents::debtPaymentToMap(p));
        }
        _sendCloud(_cloud.saveSale(FieldMap{
                       {QStringLiteral("orderNumber"), orderNumber},
                       {QStringLiteral("paid"), sale->paid},
                       {QStringLiteral("paidAmount"), FirestoreService::inc(amount)},
                       {QStringLiteral("paymentMethod"),
                           sale->paymentMethod ? FieldValue(*sale->paymentMethod) : FieldValue()},
                       {QStringLiteral("payments"), FirestoreService::unionOf(payments)},
                       {QStringLiteral("updatedAt"), ledgerIsoText(now)},
                   }),
            QStringLiteral("Firestore payment error: "));
    }
    return _notify();
}

// Refunds and debt payments draw their ids through the same m_lastMillisId.
QString BusinessState::_nextMillisId(const DateTime& now)
{
    return nextMillisId(now.millisecondsSinceEpoch(), m_lastMillisId);
}

} // namespace tendaro
