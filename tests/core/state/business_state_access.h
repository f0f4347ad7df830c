/*
 * Hands each call straight on to the ledger's own members or to the free functions in
 * stock_batches and documents, and adds no logic, so a failing check points at the code behind it.
 * The delivery and flag calls act on the one ledger given at construction, and what they change
 * there stays for the calls that follow. The batch and document calls are static and work on their
 * arguments alone, so they need no ledger.
 */
#pragma once
// The ledger's private helpers, for the tests that check them alone: the
// cloud document form, the batch bookkeeping, hand-made cloud deliveries and
// the listening flags those deliveries look at.

#include "core/state/business_state.h"
#include "core/state/stock_batches.h"

#include <functional>
#include <utility>

namespace tendaro::test {

// Access to private members is granted by name, so BusinessState has to know this class under
// exactly this name and namespace; renaming or moving it breaks the build of the tests that use
// it.
class BusinessStateAccess
{
public:
    // Keeps a reference, not a copy: the ledger must outlive this object, and a test that replaces
    // its ledger to imitate a restart needs a new access object as well.
    explicit BusinessStateAccess(BusinessState& ledger)
        : m_ledger(ledger)
    { }

    // ---- cloud deliveries and the listening flags ----
    void mergeCloudProducts(const CloudDelta& delta) { m_ledger._mergeCloudProducts(delta); }
    void mergeCloudSales(const CloudDelta& delta) { m_ledger._mergeCloudSales(delta); }
    void mergeCloudCustomers(const CloudDelta& delta) { m_ledger._mergeCloudCustomers(delta); }
    // Suppliers, notes and stock losses arrive as a list of documents with a cache flag, where
    // products, sales and customers arrive as a CloudDelta. Leaving the flag out passes false, so
    // a test of a cached delivery has to say true.
    void mergeCloudSuppliers(const QList<cloud::FieldMap>& docs, bool fromCache = false)
    {
        m_ledger._mergeCloudSuppliers(docs, fromCache);
    }
    void mergeCloudNotes(const QList<cloud::FieldMap>& docs, bool fromCache = false)
    {
        m_ledger._mergeCloudNotes(docs, fromCache);
    }
    void mergeCloudStockLosses(const QList<cloud::FieldMap>& docs, bool fromCache = false)
    {
        m_ledger._mergeCloudStockLosses(docs, fromCache);
    }
    // An empty optional and an optional holding an empty map are different inputs, and both reach
    // the ledger as given.
    void mergeCloudProfile(const std::optional<cloud::FieldMap>& data) { m_ledger._mergeCloudProfile(data); }
    void removeSynced(const QString& collection, const QSet<QString>& ids)
    {
        m_ledger._removeSynced(collection, ids);
    }
    // Sets the flag and nothing else: no listener is started or stopped by this call.
    void setListening(bool listening) { m_ledger._listening = listening; }
    // The ledger keeps the callback, so whatever it captures by reference must live as long as the
    // ledger may call it.
    void setRestartDataSync(std::function<void()> restart) { m_ledger._restartDataSync = std::move(restart); }
    void pushCategories(const QString& key, const QStringList& names)
    {
        m_ledger._pushCategories(key, names);
    }

    // ---- batch bookkeeping ----
    static qint64 consumeStockFIFO(Product& product, qint64 quantity)
    {
        // Works on the caller's product through the reference; a test that compares before and
        // after must copy the product first.
        return stock_batches::consumeStockFIFO(product, quantity);
    }
    static void restoreStockReverseFIFO(Product& product, qint64 quantity)
    {
        stock_batches::restoreStockReverseFIFO(product, quantity);
    }
    static void ensureBatches(Product& product) { stock_batches::ensureBatches(product); }
    // Takes the bare list and the stock figure, so a list can be aligned without building a
    // product around it.
    static void alignBatches(BusinessState::BatchList& batches, qint64 stock)
    {
        stock_batches::alignBatches(batches, stock);
    }
    static void applyStockEdit(Product& product, qint64 delta, bool isFix)
    {
        stock_batches::applyStockEdit(product, delta, isFix);
    }

    // ---- the cloud document form ----
    static Product productFromMap(const cloud::FieldMap& map) { return documents::productFromMap(map); }
    static StockBatch batchFromMap(const cloud::FieldMap& map) { return documents::batchFromMap(map); }
    static SaleEntry saleFromMap(const cloud::FieldMap& map) { return documents::saleFromMap(map); }
    static SaleItemEntry saleItemFromMap(const cloud::FieldMap& map)
    {
        return documents::saleItemFromMap(map);
    }
    static DebtPayment debtPaymentFromMap(const cloud::FieldMap& map)
    {
        return documents::debtPaymentFromMap(map);
    }
    // The order number is an argument of its own, so a round trip through refundToMap must still
    // supply it here.
    static RefundEntry refundFromMap(const QString& orderNumber, const cloud::FieldMap& map)
    {
        return documents::refundFromMap(orderNumber, map);
    }
    static Customer customerFromMap(const cloud::FieldMap& map, const Customer* local = nullptr)
    {
        return documents::customerFromMap(map, local);
    }
    static Expense expenseFromMap(const cloud::FieldMap& map) { return documents::expenseFromMap(map); }
    // The local record has no default here, unlike in customerFromMap; pass nullptr when there is
    // none.
    static Supplier supplierFromMap(const cloud::FieldMap& map, const Supplier* local)
    {
        return documents::supplierFromMap(map, local);
    }
    static AppNote noteFromMap(const cloud::FieldMap& map) { return documents::noteFromMap(map); }

    static cloud::FieldMap saleItemToMap(const SaleItemEntry& line) { return documents::saleItemToMap(line); }
    static cloud::FieldMap debtPaymentToMap(const DebtPayment& payment)
    {
        return documents::debtPaymentToMap(payment);
    }
    static cloud::FieldMap batchToMap(const StockBatch& batch) { return documents::batchToMap(batch); }
    static cloud::FieldMap supplierToMap(const Supplier& supplier)
    {
        return documents::supplierToMap(supplier);
    }
    static cloud::FieldMap noteToMap(const AppNote& note) { return documents::noteToMap(note); }
    static cloud::FieldMap refundToMap(const RefundEntry& refund) { return documents::refundToMap(refund); }
    static cloud::FieldMap customerToMap(const Customer& customer)
    {
        return documents::customerToMap(customer);
    }
    static cloud::FieldMap expenseToMap(const Expense& expense) { return documents::expenseToMap(expense); }
    static cloud::FieldMap saleToMap(const SaleEntry& sale) { return documents::saleToMap(sale); }
    static QString normalizePhone(const QString& text) { return BusinessState::_normalizePhone(text); }

private:
    BusinessState& m_ledger;
};

} // namespace tendaro::test
