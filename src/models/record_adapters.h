#pragma once
// The record adapters of the shop's records (type ids 0 to 13) and their
// registration with the record store.

#include "models/record_schemas.h"

#include "store/type_registry.h"

namespace tendaro {

using ProductAdapter = RecordAdapter<Product>;
using StockBatchAdapter = RecordAdapter<StockBatch>;
using CustomerAdapter = RecordAdapter<Customer>;
using ExpenseAdapter = RecordAdapter<Expense>;
using SupplierPaymentAdapter = RecordAdapter<SupplierPayment>;
using SupplierAdapter = RecordAdapter<Supplier>;
using DebtPaymentAdapter = RecordAdapter<DebtPayment>;
using SaleItemEntryAdapter = RecordAdapter<SaleItemEntry>;
using RefundItemAdapter = RecordAdapter<RefundItem>;
using RefundEntryAdapter = RecordAdapter<RefundEntry>;
using SaleEntryAdapter = RecordAdapter<SaleEntry>;
using AppNoteAdapter = RecordAdapter<AppNote>;
using SellerPermissionsAdapter = RecordAdapter<SellerPermissions>;
using AppUserAdapter = RecordAdapter<AppUser>;

// Registers the fourteen adapters in type-id order. Call once, before the
// first box is opened; a second call fails with the store's "There is already
// a TypeAdapter for typeId 0." and leaves the registry as it was.
void registerRecordAdapters(morv::TypeRegistryImpl& registry);

} // namespace tendaro
