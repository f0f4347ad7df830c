/*
 * Creates one shared adapter per record type and hands it to the store's registry, with the type
 * ids pinned at compile time.
 */
#include "record_adapters.h"

#include <memory>

namespace tendaro {

namespace {

// The comma fold runs left to right, so adapters register in template argument order; a throw
// skips the rest.
template <class... R> void registerAll(morv::TypeRegistryImpl& registry)
{
    (registry.registerAdapter<R>(std::make_shared<RecordAdapter<R>>()), ...);
}

} // namespace

void registerRecordAdapters(morv::TypeRegistryImpl& registry)
{
    // Type-id order; every id is part of the stored data.
    static_assert(ProductAdapter::kTypeId == 0 && StockBatchAdapter::kTypeId == 1
        && CustomerAdapter::kTypeId == 2 && ExpenseAdapter::kTypeId == 3
        && SupplierPaymentAdapter::kTypeId == 4 && SupplierAdapter::kTypeId == 5
        && DebtPaymentAdapter::kTypeId == 6 && SaleItemEntryAdapter::kTypeId == 7
        && RefundItemAdapter::kTypeId == 8 && RefundEntryAdapter::kTypeId == 9
        && SaleEntryAdapter::kTypeId == 10 && AppNoteAdapter::kTypeId == 11
        && SellerPermissionsAdapter::kTypeId == 12 && AppUserAdapter::kTypeId == 13);
    // The assertion above does not look at this list, so a new record type must be added to both.
    registerAll<Product, StockBatch, Customer, Expense, SupplierPayment, Supplier, DebtPayment, SaleItemEntry,
        RefundItem, RefundEntry, SaleEntry, AppNote, SellerPermissions, AppUser>(registry);
}

} // namespace tendaro
