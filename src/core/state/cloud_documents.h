#pragma once
// The cloud document form of the shop's records (cloud_documents.cpp): the
// writers that build the field maps the ledger sends, and the readers that
// turn a document back into a record. Pure functions of their arguments.

#include "cloud/field_value.h"
#include "models/customer.h"
#include "models/date_time.h"
#include "models/product.h"
#include "models/sale.h"
#include "models/stock_loss.h"

#include <QList>
#include <QString>

#include <memory>
#include <stdexcept>

namespace tendaro {

// A cloud document field of the wrong type; the record cannot be read.
class DocumentReadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One document of a shop as the books hold it; an empty collection names
// the shop's own document.
struct BooksDocument
{
    QString collection;
    QString id;
    cloud::FieldMap data;
};

namespace documents {

// A time and its text in documents, worked out once for the many records
// an import stamps with it: they share the text.
struct StampText
{
    DateTime time;
    cloud::FieldValue text;
};

// Readers take a document's field map and return a new record; they throw
// DocumentReadError for a field of the wrong type. Writers are pure.

Product productFromMap(const cloud::FieldMap& map);
StockBatch batchFromMap(const cloud::FieldMap& map);
SaleEntry saleFromMap(const cloud::FieldMap& map);
SaleItemEntry saleItemFromMap(const cloud::FieldMap& map);
DebtPayment debtPaymentFromMap(const cloud::FieldMap& map);
RefundEntry refundFromMap(const QString& orderNumber, const cloud::FieldMap& map);
// `local`: the customer held with that id, or null; it gives the fields
// that live only on this device when the document lacks them.
Customer customerFromMap(const cloud::FieldMap& map, const Customer* local);
Expense expenseFromMap(const cloud::FieldMap& map);
Supplier supplierFromMap(const cloud::FieldMap& map, const Supplier* local);
AppNote noteFromMap(const cloud::FieldMap& map);

cloud::FieldMap saleItemToMap(const SaleItemEntry& line);
cloud::FieldMap debtPaymentToMap(const DebtPayment& payment);
// A batch dated at `stamp`'s time takes its text.
cloud::FieldMap batchToMap(const StockBatch& batch, const StampText* stamp = nullptr);
cloud::FieldList batchesToList(
    const QList<std::shared_ptr<StockBatch>>& batches, const StampText* stamp = nullptr);
cloud::FieldMap supplierPaymentToMap(const SupplierPayment& payment);
cloud::FieldMap supplierToMap(const Supplier& supplier);
cloud::FieldMap noteToMap(const AppNote& note);
cloud::FieldMap refundToMap(const RefundEntry& refund);
cloud::FieldMap customerToMap(const Customer& customer);
cloud::FieldMap expenseToMap(const Expense& expense);
// The fields a new sale sends: the sale without payments and refunds.
cloud::FieldMap saleToMap(const SaleEntry& sale);
cloud::FieldMap lossToMap(const StockLoss& loss);

} // namespace documents

} // namespace tendaro
