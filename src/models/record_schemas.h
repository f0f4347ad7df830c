/*
 * Binds each stored record type to a type id and a compile-time tuple of field descriptors; a
 * descriptor joins a number and a name to a member pointer and, where given, a rule for a record
 * that lacks the field. The tables hold no state and neither read nor write by themselves. Sale
 * and refund lines share one template, and the seller permissions come from the macro list that
 * also declares the flags, so those tables follow their source. Type ids run from 0 to 13 without
 * a repeat.
 */
#pragma once
// The stored form of the shop's records: type id and field table of each.
// Type ids and field numbers are part of every box file and never change
// meaning. Fields without a default are strict (see record_schema.h).

#include "models/account.h"
#include "models/customer.h"
#include "models/product.h"
#include "models/record_schema.h"
#include "models/sale.h"

#include <tuple>

namespace tendaro {

// Fields 10, 11, 17 and 18 carry keepConstructed: a record that lacks them leaves the values a new
// Product starts with. Those starting values are therefore part of how such records read, and
// changing one changes what the records mean.
template <> struct RecordSchema<Product>
{
    static constexpr int kTypeId = 0;
    static constexpr auto fields()
    {
        using namespace schema;
        using P = Product;
        return std::make_tuple(field(0, "id", &P::id), field(1, "name", &P::name),
            field(2, "category", &P::category), field(3, "unit", &P::unit),
            field(4, "buyingPrice", &P::buyingPrice), field(5, "sellingPrice", &P::sellingPrice),
            field(6, "stock", &P::stock), field(7, "imagePath", &P::imagePath),
            field(8, "description", &P::description), field(9, "expiryDate", &P::expiryDate),
            field(10, "batches", &P::batches, keepConstructed),
            field(11, "barcodeId", &P::barcodeId, keepConstructed), field(12, "isPharmacy", &P::isPharmacy),
            field(13, "stripsPerBox", &P::stripsPerBox), field(14, "tabletsPerStrip", &P::tabletsPerStrip),
            field(15, "stripPrice", &P::stripPrice), field(16, "tabletPrice", &P::tabletPrice),
            field(17, "trackStock", &P::trackStock, keepConstructed),
            field(18, "available", &P::available, keepConstructed));
    }
};

// batchBarcodeId is the one field here with a computed default. The function is handed the batch
// being read and uses its batchNumber, so the number has to be in place before the default is
// worked out.
template <> struct RecordSchema<StockBatch>
{
    static constexpr int kTypeId = 1;
    static constexpr auto fields()
    {
        using namespace schema;
        using B = StockBatch;
        return std::make_tuple(field(0, "batchNumber", &B::batchNumber), field(1, "quantity", &B::quantity),
            field(2, "buyingPrice", &B::buyingPrice), field(3, "sellingPrice", &B::sellingPrice),
            field(4, "date", &B::date), field(5, "remainingStock", &B::remainingStock),
            // A batch stored without a barcode gets a new one for its number.
            field(6, "batchBarcodeId", &B::batchBarcodeId,
                defaultFrom([](const B& b) { return B::generateBatchBarcodeId(b.batchNumber); })),
            field(7, "expiryDate", &B::expiryDate));
    }
};

template <> struct RecordSchema<Customer>
{
    static constexpr int kTypeId = 2;
    static constexpr auto fields()
    {
        using namespace schema;
        using C = Customer;
        return std::make_tuple(field(0, "id", &C::id), field(1, "name", &C::name),
            field(2, "phone", &C::phone), field(3, "email", &C::email), field(4, "address", &C::address));
    }
};

// Only isPrivate may be absent; the expense then keeps the flag it was constructed with. The six
// fields before it are strict.
template <> struct RecordSchema<Expense>
{
    static constexpr int kTypeId = 3;
    static constexpr auto fields()
    {
        using namespace schema;
        using E = Expense;
        return std::make_tuple(field(0, "id", &E::id), field(1, "category", &E::category),
            field(2, "amount", &E::amount), field(3, "date", &E::date),
            field(4, "recordedBy", &E::recordedBy), field(5, "note", &E::note),
            field(6, "isPrivate", &E::isPrivate, keepConstructed));
    }
};

template <> struct RecordSchema<SupplierPayment>
{
    static constexpr int kTypeId = 4;
    static constexpr auto fields()
    {
        using namespace schema;
        using S = SupplierPayment;
        return std::make_tuple(field(0, "id", &S::id), field(1, "amount", &S::amount),
            field(2, "method", &S::method), field(3, "date", &S::date));
    }
};

// totalDebt, paidAmount and payments are stored side by side. This table derives none of them from
// another, so a disagreement between them is stored as it stands.
template <> struct RecordSchema<Supplier>
{
    static constexpr int kTypeId = 5;
    static constexpr auto fields()
    {
        using namespace schema;
        using S = Supplier;
        return std::make_tuple(field(0, "id", &S::id), field(1, "name", &S::name),
            field(2, "phone", &S::phone), field(3, "businessName", &S::businessName),
            field(4, "totalDebt", &S::totalDebt), field(5, "paidAmount", &S::paidAmount),
            field(6, "payments", &S::payments));
    }
};

// Laid out like SupplierPayment, number by number, but field 2 is the member paymentMethod here
// and method there, so one shared template like lineFields would not compile for both.
template <> struct RecordSchema<DebtPayment>
{
    static constexpr int kTypeId = 6;
    static constexpr auto fields()
    {
        using namespace schema;
        using D = DebtPayment;
        return std::make_tuple(field(0, "id", &D::id), field(1, "amount", &D::amount),
            field(2, "paymentMethod", &D::paymentMethod), field(3, "date", &D::date));
    }
};

namespace schema {
// Sale lines and refund lines share their six fields.
template <class L> constexpr auto lineFields()
{
    // L needs exactly these six member names, and the member pointers are taken from L itself. An
    // edit here reaches type ids 7 and 8 together; a field for only one of them belongs in that
    // type's own fields().
    return std::make_tuple(field(0, "productId", &L::productId), field(1, "productName", &L::productName),
        field(2, "unit", &L::unit), field(3, "quantity", &L::quantity),
        field(4, "sellingPrice", &L::sellingPrice), field(5, "buyingPrice", &L::buyingPrice));
}
} // namespace schema

template <> struct RecordSchema<SaleItemEntry>
{
    static constexpr int kTypeId = 7;
    static constexpr auto fields() { return schema::lineFields<SaleItemEntry>(); }
};

template <> struct RecordSchema<RefundItem>
{
    static constexpr int kTypeId = 8;
    static constexpr auto fields() { return schema::lineFields<RefundItem>(); }
};

// cashBack, restock and recordedBy have no field number, so a refund rebuilt from this table has
// them empty. operator== compares them too, so a refund with one of them set does not equal its
// copy read back.
template <> struct RecordSchema<RefundEntry>
{
    static constexpr int kTypeId = 9;
    static constexpr auto fields()
    {
        using namespace schema;
        using R = RefundEntry;
        return std::make_tuple(field(0, "id", &R::id), field(1, "orderNumber", &R::orderNumber),
            field(2, "items", &R::items), field(3, "amount", &R::amount), field(4, "date", &R::date),
            field(5, "reason", &R::reason));
    }
};

// Holds the stored figures only. The unpaid rest, the counter part and the receipts are worked out
// on request from amount, refundAmount, paidAmount, totalCogs and payments, so they need no field
// numbers.
template <> struct RecordSchema<SaleEntry>
{
    static constexpr int kTypeId = 10;
    static constexpr auto fields()
    {
        using namespace schema;
        using S = SaleEntry;
        return std::make_tuple(field(0, "orderNumber", &S::orderNumber),
            field(1, "productName", &S::productName), field(2, "amount", &S::amount),
            field(3, "date", &S::date), field(4, "paid", &S::paid), field(5, "paidAmount", &S::paidAmount),
            field(6, "customerName", &S::customerName), field(7, "customerPhone", &S::customerPhone),
            field(8, "sellerName", &S::sellerName), field(9, "discount", &S::discount),
            field(10, "note", &S::note), field(11, "paymentMethod", &S::paymentMethod),
            field(12, "items", &S::items), field(13, "payments", &S::payments),
            field(14, "isRefunded", &S::isRefunded), field(15, "refundAmount", &S::refundAmount),
            field(16, "totalCogs", &S::totalCogs));
    }
};

template <> struct RecordSchema<AppNote>
{
    static constexpr int kTypeId = 11;
    static constexpr auto fields()
    {
        using namespace schema;
        using N = AppNote;
        return std::make_tuple(field(0, "id", &N::id), field(1, "title", &N::title),
            field(2, "content", &N::content), field(3, "createdAt", &N::createdAt));
    }
};

// The read rules of the permission flag list: a DefaultFalse flag keeps the
// false of a freshly constructed set.
#define TENDARO_PERMISSION_RULE_Strict                                                                       \
    schema::Strict                                                                                           \
    { }
// A flag entry's rule word is pasted onto TENDARO_PERMISSION_RULE_, so a new rule word needs a
// macro of that name here, or the table does not compile.
#define TENDARO_PERMISSION_RULE_DefaultFalse schema::keepConstructed

template <> struct RecordSchema<SellerPermissions>
{
    static constexpr int kTypeId = 12;
    static constexpr auto fields()
    {
        using namespace schema;
// X(6, canRefund, Strict) becomes a one-field tuple with number 6, the text "canRefund", the
// pointer &SellerPermissions::canRefund and the Strict rule, followed by a comma.
#define TENDARO_X(number, name, rule)                                                                        \
    std::make_tuple(field(number, #name, &SellerPermissions::name, TENDARO_PERMISSION_RULE_##rule)),
        // The last flag's tuple ends in a comma as well; the empty tuple gives that comma an
        // argument to precede and adds no field. The joined result has 35 fields, numbered 0 to
        // 34.
        return std::tuple_cat(TENDARO_SELLER_PERMISSION_FLAGS(TENDARO_X) std::tuple<>{});
#undef TENDARO_X
    }
};

// No field here has a rule for absence. A field added later, which older records lack, needs one
// such as keepConstructed.
template <> struct RecordSchema<AppUser>
{
    static constexpr int kTypeId = 13;
    static constexpr auto fields()
    {
        using namespace schema;
        using U = AppUser;
        return std::make_tuple(field(0, "id", &U::id), field(1, "ownerName", &U::ownerName),
            field(2, "phone", &U::phone), field(3, "username", &U::username), field(4, "pin", &U::pin),
            field(5, "roleName", &U::roleName), field(6, "permissions", &U::permissions),
            field(7, "mustChangePinOnFirstLogin", &U::mustChangePinOnFirstLogin),
            field(8, "createdAt", &U::createdAt));
    }
};

} // namespace tendaro
