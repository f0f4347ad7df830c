// The cloud document form of the shop's records: the writers that build the
// field maps the ledger sends, and the readers that turn a document back into
// a record. Documents come from other devices and older app versions, so each
// field is read by one of a few fixed rules: some fields must have the right
// type or the record fails, others take whatever is there.

#include "core/state/cloud_documents.h"

#include "core/state/business_state.h"
#include "core/state/entry_lists.h"
#include "core/state/stock_batches.h"

#include "models/numbers.h"

#include <QStringBuilder>

#include <array>
#include <charconv>
#include <cmath>

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Type names for the error text of fail(). The three write instructions (server time, increment,
// array union) share one name.
QString typeName(const FieldValue& v)
{
    switch (v.type()) {
    case FieldValue::Type::Null:
        return QStringLiteral("null");
    case FieldValue::Type::Bool:
        return QStringLiteral("bool");
    case FieldValue::Type::Integer:
        return QStringLiteral("int");
    case FieldValue::Type::Double:
        return QStringLiteral("double");
    case FieldValue::Type::String:
        return QStringLiteral("String");
    case FieldValue::Type::Timestamp:
        return QStringLiteral("Timestamp");
    case FieldValue::Type::List:
        return QStringLiteral("List");
    case FieldValue::Type::Map:
        return QStringLiteral("Map");
    case FieldValue::Type::ServerTimestamp:
    case FieldValue::Type::Increment:
    case FieldValue::Type::ArrayUnion:
        return QStringLiteral("FieldValue");
    }
    return QStringLiteral("unknown");
}

// Throws the error that makes a whole record unreadable. An integer under "name" read as text
// gives: field "name": type 'int' is not a subtype of type 'String?'. Because it never returns,
// number() can end in a call to it without a return value.
[[noreturn]] void fail(const QString& key, const FieldValue& v, const char* wanted)
{
    const QString text = QStringLiteral("field \"") % key % QStringLiteral("\": type '") % typeName(v)
        % QStringLiteral("' is not a subtype of type '") % QLatin1String(wanted) % QStringLiteral("'");
    throw DocumentReadError(text.toStdString());
}

// Absent and null both count as "no value".
const FieldValue* present(const FieldMap& map, const QString& key)
{
    const FieldValue* v = map.find(key);
    return (v == nullptr || v->isNull()) ? nullptr : v;
}

// A double as the app's earlier versions printed it: integral values keep
// ".0", others the shortest text that reads back to the same number.
QString doubleText(double d)
{
    // NaN and the infinities are handled first because std::to_chars would write them as "nan" and
    // "inf".
    if (std::isnan(d)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(d)) {
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    // 1500.0 becomes "1500.0", since fixed notation with no decimals gives "1500" and the ending
    // is added by hand. From 1e21 upwards the shortest form below takes over, which may use an
    // exponent.
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        // Below 1e21 a number has at most 21 digits and a sign, so 32 characters are enough and
        // the result's error code needs no check.
        std::array<char, 32> buf{};
        const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d, std::chars_format::fixed, 0);
        return QString::fromLatin1(buf.data(), static_cast<qsizetype>(r.ptr - buf.data()))
            + QStringLiteral(".0");
    }
    // Without a precision, std::to_chars picks the shortest text that reads back to the same
    // double: 0.1 gives "0.1".
    std::array<char, 64> buf{};
    const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
    return QString::fromLatin1(buf.data(), static_cast<qsizetype>(r.ptr - buf.data()));
}

// Works through nested lists and maps by calling itself: a list of 1, 2.0 and the text a gives
// "[1, 2.0, a]". Texts inside are not quoted, so the result cannot be parsed back reliably.
QString textForm(const FieldValue& v)
{
    switch (v.type()) {
    case FieldValue::Type::Null:
        return QStringLiteral("null");
    case FieldValue::Type::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldValue::Type::Integer:
        return QString::number(v.toInteger());
    case FieldValue::Type::Double:
        return doubleText(v.toDouble());
    case FieldValue::Type::String:
        return v.toString();
    case FieldValue::Type::Timestamp: {
        const auto t = v.toTimestamp();
        return QStringLiteral("Timestamp(seconds=%1, nanoseconds=%2)").arg(t.seconds()).arg(t.nanos());
    }
    case FieldValue::Type::List: {
        QStringList parts;
        for (const auto& e : v.toList()) {
            parts << textForm(e);
        }
        return QStringLiteral("[") % parts.join(QStringLiteral(", ")) % QStringLiteral("]");
    }
    case FieldValue::Type::Map: {
        QStringList parts;
        for (const auto& [k, e] : v.toMap()) {
            parts << (k % QStringLiteral(": ") % textForm(e));
        }
        return QStringLiteral("{") % parts.join(QStringLiteral(", ")) % QStringLiteral("}");
    }
    case FieldValue::Type::ServerTimestamp:
    case FieldValue::Type::Increment:
    case FieldValue::Type::ArrayUnion:
        return v.debugText();
    }
    return {};
}

// ---- the reading rules ----------------------------------------------------------

// Text or nothing; any other type fails the record.
std::optional<QString> strictText(const FieldMap& map, const QString& key)
{
    const FieldValue* v = present(map, key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->isString()) {
        fail(key, *v, "String?");
    }
    return v->toString();
}

// The fallback stands in for an absent or null field only. An empty text is kept as it is, and a
// value of another type still throws.
QString strictText(const FieldMap& map, const QString& key, const QString& fallback)
{
    return strictText(map, key).value_or(fallback);
}

// Any value in its text form; nothing gives nullopt.
std::optional<QString> anyText(const FieldMap& map, const QString& key)
{
    const FieldValue* v = present(map, key);
    return v == nullptr ? std::nullopt : std::optional<QString>(textForm(*v));
}

// The fallback is used only when the field is absent or null; a number 17 gives "17" instead.
QString anyText(const FieldMap& map, const QString& key, const QString& fallback)
{
    return anyText(map, key).value_or(fallback);
}

// An integer or a double (cut toward zero); any other type fails.
std::optional<qint64> number(const FieldMap& map, const QString& key)
{
    const FieldValue* v = present(map, key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (v->isInteger()) {
        return v->toInteger();
    }
    // 12.9 gives 12 and -12.9 gives -12.
    if (v->isDouble()) {
        return truncateToInt(v->toDouble());
    }
    fail(key, *v, "num?");
}

// As with the text rule, the fallback covers absent and null fields but not a wrong type, which
// still throws.
qint64 number(const FieldMap& map, const QString& key, qint64 fallback)
{
    return number(map, key).value_or(fallback);
}

// A number cut toward zero; anything else is 0, never a failure.
qint64 lenientNumber(const FieldMap& map, const QString& key)
{
    const FieldValue* v = present(map, key);
    if (v == nullptr) {
        return 0;
    }
    if (v->isInteger()) {
        return v->toInteger();
    }
    if (v->isDouble()) {
        return truncateToInt(v->toDouble());
    }
    // Even a text such as "12" counts as 0 here. The refund reader relies on this, so that one odd
    // field does not cost the whole entry.
    return 0;
}

// Stored as an integer; a double (even 1500.0) or any other type fails.
std::optional<qint64> strictInteger(const FieldMap& map, const QString& key)
{
    const FieldValue* v = present(map, key);
    if (v == nullptr) {
        return std::nullopt;
    }
    if (!v->isInteger()) {
        fail(key, *v, "int?");
    }
    return v->toInteger();
}

qint64 strictInteger(const FieldMap& map, const QString& key, qint64 fallback)
{
    return strictInteger(map, key).value_or(fallback);
}

// Absent or null gives the fallback, but look-alikes such as 1 or the text "true" fail the record.
bool strictBool(const FieldMap& map, const QString& key, bool fallback)
{
    const FieldValue* v = present(map, key);
    if (v == nullptr) {
        return fallback;
    }
    if (!v->isBool()) {
        fail(key, *v, "bool?");
    }
    return v->toBool();
}

// False only for the stored boolean false.
bool notFalse(const FieldMap& map, const QString& key)
{
    // Absent, null, 0 and even the text "false" all give true. A product document without
    // trackStock or available therefore reads as tracked and available.
    const FieldValue* v = map.find(key);
    return !(v != nullptr && v->isBool() && !v->toBool());
}

// Text that cannot be parsed is treated like missing text, so a bad date does not fail a record.
// The readers here pass the current time as the fallback, so an undated document gets a new date
// each time it is read.
DateTime parseOr(const std::optional<QString>& text, const DateTime& fallback)
{
    if (!text) {
        return fallback;
    }
    return DateTime::tryParse(*text).value_or(fallback);
}

// Unreadable text gives no date, the same as an absent field.
std::optional<DateTime> parseOptional(const std::optional<QString>& text)
{
    return text ? DateTime::tryParse(*text) : std::nullopt;
}

// Written dates are local time without a zone designator.
FieldValue isoText(const DateTime& d)
{
    return d.toLocal().toIso8601String();
}

// The date of an entry in a list the cloud joins by whole entries (a
// supplier's account, a sale's debt payments), at the precision the store
// keeps: the entry sent again after a restart must match the one sent first.
FieldValue entryIsoText(const DateTime& d)
{
    // Rebuilding the date from whole milliseconds drops any finer digits. The UTC flag is passed
    // along so that the value keeps its kind until isoText() turns it into local time.
    return isoText(DateTime::fromMillisecondsSinceEpoch(d.millisecondsSinceEpoch(), d.isUtc()));
}

// A missing date is written as an explicit null, so the key is still in the document. The readers
// take null and absent alike.
FieldValue isoTextOrNull(const std::optional<DateTime>& d)
{
    return d ? isoText(*d) : FieldValue();
}

FieldValue textOrNull(const std::optional<QString>& s)
{
    return s ? FieldValue(*s) : FieldValue();
}

// Calls fn with each map element of the list under key; false when the value
// is not a list (absent included).
template <class Fn> bool forEachMapIn(const FieldMap& map, const QString& key, Fn&& fn)
{
    const FieldValue* v = map.find(key);
    if (v == nullptr || !v->isList()) {
        return false;
    }
    // Elements that are not maps are skipped without an error, but an exception thrown by fn ends
    // the walk and reaches the caller.
    for (const auto& e : v->toList()) {
        if (e.isMap()) {
            fn(e.toMap());
        }
    }
    // Also true for an empty list. supplierFromMap() needs this to tell an emptied list of
    // payments from one that was not sent.
    return true;
}

const QString kId = QStringLiteral("id");

} // namespace

// ---- readers ----------------------------------------------------------------------

StockBatch documents::batchFromMap(const FieldMap& map)
{
    // The numbers of a batch must be stored as integers. One double among them throws, and since
    // productFromMap() does not catch it, the whole product fails to load.
    StockBatch b;
    b.batchNumber = strictInteger(map, QStringLiteral("batchNumber"), 1);
    b.quantity = strictInteger(map, QStringLiteral("quantity"), 0);
    b.buyingPrice = strictInteger(map, QStringLiteral("buyingPrice"), 0);
    b.sellingPrice = strictInteger(map, QStringLiteral("sellingPrice"), 0);
    b.date = parseOr(strictText(map, QStringLiteral("date")), DateTime::now());
    // A batch without remainingStock counts as untouched: quantity 40 gives 40 remaining. A stored
    // 0 is a value and stays 0, so a sold-out batch does not fill up again.
    b.remainingStock = strictInteger(map, QStringLiteral("remainingStock"))
                           .value_or(strictInteger(map, QStringLiteral("quantity"), 0));
    if (auto code = strictText(map, QStringLiteral("batchBarcodeId"))) {
        b.batchBarcodeId = *code;
    } else {
        // The code is made from the batch number, which therefore has to be read before this
        // point. A stored empty code does not get here and is kept.
        b.batchBarcodeId = StockBatch::generateBatchBarcodeId(b.batchNumber);
    }
    b.expiryDate = parseOptional(strictText(map, QStringLiteral("expiryDate")));
    return b;
}

Product documents::productFromMap(const FieldMap& map)
{
    Product p;
    p.id = strictText(map, kId, QString());
    p.name = strictText(map, QStringLiteral("name"), QString());
    p.category = strictText(map, QStringLiteral("category"), QStringLiteral("General"));
    p.unit = strictText(map, QStringLiteral("unit"), QStringLiteral("PCS"));
    // The main prices and the stock may be doubles, the strip and tablet fields below may not:
    // sellingPrice 1500.0 reads as 1500, while stripPrice 1500.0 fails the product.
    p.buyingPrice = number(map, QStringLiteral("buyingPrice"), 0);
    p.sellingPrice = number(map, QStringLiteral("sellingPrice"), 0);
    p.stock = number(map, QStringLiteral("stock"), 0);
    p.trackStock = notFalse(map, QStringLiteral("trackStock"));
    p.available = notFalse(map, QStringLiteral("available"));
    p.imagePath = strictText(map, QStringLiteral("imagePath"));
    p.description = strictText(map, QStringLiteral("description"));
    p.expiryDate = parseOptional(strictText(map, QStringLiteral("expiryDate")));
    // Without a code in the document, the product keeps the barcodeId it was constructed with.
    if (auto code = strictText(map, QStringLiteral("barcodeId"))) {
        p.barcodeId = *code;
    }
    p.isPharmacy = strictBool(map, QStringLiteral("isPharmacy"), false);
    p.stripsPerBox = strictInteger(map, QStringLiteral("stripsPerBox"), 0);
    p.tabletsPerStrip = strictInteger(map, QStringLiteral("tabletsPerStrip"), 0);
    p.stripPrice = strictInteger(map, QStringLiteral("stripPrice"), 0);
    p.tabletPrice = strictInteger(map, QStringLiteral("tabletPrice"), 0);

    // Uses trackStock as read above. Services and untracked products get neither the alignment of
    // batches with the stock nor a made-up first batch.
    const bool tracked = !p.isService() && p.trackStock;
    const FieldValue* batches = map.find(QStringLiteral("batches"));
    // An absent, empty or non-list value goes to the other branch, where a first batch can be
    // built from the stock.
    if (batches != nullptr && batches->isList() && !batches->toList().isEmpty()) {
        forEachMapIn(map, QStringLiteral("batches"), [&](const FieldMap& m) {
            p.batches.append(std::make_shared<StockBatch>(documents::batchFromMap(m)));
        });
        // The document holds the stock and the batches as separate fields, so both are handed over
        // for alignment. For an untracked product the batches stay as they were read.
        if (tracked) {
            stock_batches::alignBatches(p.batches, p.stock);
        }
    } else if (tracked && p.stock >= 1) {
        // A tracked product with stock but no batches gets one that holds it all. Stock 25 bought
        // at 800 and sold at 1000 gives batch 1 with quantity 25, remaining 25 and those prices.
        // Zero or negative stock gives no batch.
        p.batches.append(std::make_shared<StockBatch>(StockBatch{
            .batchNumber = 1,
            .quantity = p.stock,
            .buyingPrice = p.buyingPrice,
            .sellingPrice = p.sellingPrice,
            .date = DateTime::now(),
            .remainingStock = p.stock,
        }));
    }
    return p;
}

// Missing fields become empty texts and zeros, but a field of the wrong type throws and takes the
// whole sale with it.
SaleItemEntry documents::saleItemFromMap(const FieldMap& map)
{
    return SaleItemEntry{
        .productId = strictText(map, QStringLiteral("productId"), QString()),
        .productName = strictText(map, QStringLiteral("productName"), QString()),
        .unit = strictText(map, QStringLiteral("unit"), QString()),
        .quantity = number(map, QStringLiteral("quantity"), 0),
        .sellingPrice = number(map, QStringLiteral("sellingPrice"), 0),
        .buyingPrice = number(map, QStringLiteral("buyingPrice"), 0),
    };
}

// Only the amount can fail here. The other fields take any type, so a numeric id 17 reads as "17".
DebtPayment documents::debtPaymentFromMap(const FieldMap& map)
{
    return DebtPayment{
        .id = anyText(map, kId, QString()),
        .amount = number(map, QStringLiteral("amount"), 0),
        .paymentMethod = anyText(map, QStringLiteral("paymentMethod"), QStringLiteral("cash")),
        .date = parseOr(anyText(map, QStringLiteral("date")), DateTime::now()),
    };
}

SaleEntry documents::saleFromMap(const FieldMap& map)
{
    SaleEntry s;
    s.orderNumber = strictText(map, QStringLiteral("orderNumber"), QString());
    s.productName = strictText(map, QStringLiteral("productName"), QString());
    // totalAmount is looked at only when amount is absent or null. An amount of 0 is kept and does
    // not fall through to it.
    if (auto amount = number(map, QStringLiteral("amount"))) {
        s.amount = *amount;
    } else {
        s.amount = number(map, QStringLiteral("totalAmount"), 0);
    }
    s.date = parseOr(strictText(map, QStringLiteral("date")), DateTime::now());
    s.paidAmount = number(map, QStringLiteral("paidAmount"), 0);
    s.refundAmount = number(map, QStringLiteral("refundAmount"), 0);
    const FieldValue* paid = map.find(QStringLiteral("paid"));
    // Read without strictBool(): a value that is not a boolean counts as not paid and does not
    // fail the sale.
    const bool paidFlag = paid != nullptr && paid->isBool() && paid->toBool();
    // A sale also counts as paid when the money received covers what is left after refunds: amount
    // 10000, refunded 2000 and paid 8000 gives true even if the flag says false. A sale of amount
    // 0 depends on the flag alone. paidAmount and refundAmount must be read before this line.
    s.paid = paidFlag || (s.amount > 0 && s.paidAmount >= wrappingSub(s.amount, s.refundAmount));
    s.customerName = strictText(map, QStringLiteral("customerName"));
    s.customerPhone = strictText(map, QStringLiteral("customerPhone"));
    s.sellerName = strictText(map, QStringLiteral("sellerName"), QStringLiteral("Admin"));
    s.discount = number(map, QStringLiteral("discount"), 0);
    s.note = strictText(map, QStringLiteral("note"));
    s.paymentMethod = strictText(map, QStringLiteral("paymentMethod"));
    s.isRefunded = strictBool(map, QStringLiteral("isRefunded"), false);
    s.totalCogs = number(map, QStringLiteral("totalCogs"), 0);
    forEachMapIn(map, QStringLiteral("items"),
        [&](const FieldMap& m) { s.items.append(documents::saleItemFromMap(m)); });
    forEachMapIn(map, QStringLiteral("payments"),
        [&](const FieldMap& m) { s.payments.append(documents::debtPaymentFromMap(m)); });
    // Runs after the whole list is read, because entries with the same id can stand anywhere in
    // it.
    keepOneEntryPerId(s.payments);
    return s;
}

// No field of the wrong type fails a refund: texts take any value and bad numbers become 0. The
// order number is passed in by the caller, since refundToMap() does not write it into the entry.
RefundEntry documents::refundFromMap(const QString& orderNumber, const FieldMap& map)
{
    RefundEntry r;
    r.id = anyText(map, kId, QString());
    r.orderNumber = orderNumber;
    r.amount = lenientNumber(map, QStringLiteral("amount"));
    r.reason = anyText(map, QStringLiteral("reason"), QString());
    r.date = parseOr(anyText(map, QStringLiteral("date")), DateTime::now());
    forEachMapIn(map, QStringLiteral("items"), [&](const FieldMap& m) {
        r.items.append(RefundItem{
            .productId = anyText(m, QStringLiteral("productId"), QString()),
            .productName = anyText(m, QStringLiteral("productName"), QString()),
            .unit = anyText(m, QStringLiteral("unit"), QString()),
            .quantity = lenientNumber(m, QStringLiteral("quantity")),
            .sellingPrice = lenientNumber(m, QStringLiteral("sellingPrice")),
            .buyingPrice = lenientNumber(m, QStringLiteral("buyingPrice")),
        });
    });
    // Kept so that the entry can be written whole again (a rebuilt cloud).
    if (const FieldValue* cash = present(map, QStringLiteral("cashBack"));
        cash != nullptr && cash->isNumber()) {
        // Set only from a real number, so "not recorded" stays distinct from a recorded 0. The two
        // fields below follow the same rule: a value of another type leaves them unset, and
        // refundToMap() then leaves them out.
        r.cashBack = lenientNumber(map, QStringLiteral("cashBack"));
    }
    if (const FieldValue* restock = present(map, QStringLiteral("restock"));
        restock != nullptr && restock->isBool()) {
        r.restock = restock->toBool();
    }
    if (const FieldValue* by = present(map, QStringLiteral("recordedBy")); by != nullptr && by->isString()) {
        r.recordedBy = by->toString();
    }
    return r;
}

// local is the record this device already holds, or null for a customer it does not know. Only
// e-mail and address fall back to it; a missing name or phone becomes empty.
Customer documents::customerFromMap(const FieldMap& map, const Customer* local)
{
    Customer c{
        .id = strictText(map, kId, QString()),
        .name = strictText(map, QStringLiteral("name"), QString()),
        .phone = strictText(map, QStringLiteral("phone"), QString()),
        .email = strictText(map, QStringLiteral("email")),
        .address = strictText(map, QStringLiteral("address")),
    };
    // The app never sends a customer's e-mail and address: a document without
    // them keeps the ones this device holds.
    if (local != nullptr) {
        // Only an absent or null field is filled in. An empty text in the document counts as sent
        // and replaces the local one.
        if (!c.email) {
            c.email = local->email;
        }
        if (!c.address) {
            c.address = local->address;
        }
    }
    return c;
}

// The amount must be stored as an integer, so 1500.0 fails the expense. Other absent fields take
// their defaults, with "Admin" for the recorder and the current time for the date.
Expense documents::expenseFromMap(const FieldMap& map)
{
    return Expense{
        .id = strictText(map, kId, QString()),
        .category = strictText(map, QStringLiteral("category"), QString()),
        .amount = strictInteger(map, QStringLiteral("amount"), 0),
        .date = parseOr(strictText(map, QStringLiteral("date")), DateTime::now()),
        .recordedBy = strictText(map, QStringLiteral("recordedBy"), QStringLiteral("Admin")),
        .note = strictText(map, QStringLiteral("note")),
        .isPrivate = strictBool(map, QStringLiteral("isPrivate"), false),
    };
}

// Reads a document that may hold only some of the fields, with each missing one except the id
// taken from local. With a local debt of 50000, a document that has just paidAmount 20000 gives
// debt 50000 and paid 20000. A sent 0 or empty text does replace the local value.
Supplier documents::supplierFromMap(const FieldMap& map, const Supplier* local)
{
    Supplier s;
    s.id = anyText(map, kId, QString());
    s.name = anyText(map, QStringLiteral("name")).value_or(local ? local->name : QString());
    s.phone = anyText(map, QStringLiteral("phone")).value_or(local ? local->phone : QString());
    s.businessName
        = anyText(map, QStringLiteral("businessName")).value_or(local ? local->businessName : QString());
    s.totalDebt = number(map, QStringLiteral("totalDebt")).value_or(local ? local->totalDebt : 0);
    s.paidAmount = number(map, QStringLiteral("paidAmount")).value_or(local ? local->paidAmount : 0);
    const bool listed = forEachMapIn(map, QStringLiteral("payments"), [&](const FieldMap& m) {
        s.payments.append(SupplierPayment{
            .id = anyText(m, kId, QString()),
            .amount = number(m, QStringLiteral("amount"), 0),
            .method = anyText(m, QStringLiteral("method"), QStringLiteral("cash")),
            .date = parseOr(anyText(m, QStringLiteral("date")), DateTime::now()),
        });
    });
    // Only a document without a payments list keeps the local payments; an empty list that was
    // sent clears them.
    if (!listed && local != nullptr) {
        s.payments = local->payments;
    }
    // Applies to both sources, the payments just read and those copied from local.
    keepOneEntryPerId(s.payments);
    return s;
}

// Each field takes any type in its text form, so a note is not rejected for the type of a field.
AppNote documents::noteFromMap(const FieldMap& map)
{
    return AppNote{
        .id = anyText(map, kId, QString()),
        .title = anyText(map, QStringLiteral("title"), QString()),
        .content = anyText(map, QStringLiteral("content"), QString()),
        .createdAt = parseOr(anyText(map, QStringLiteral("createdAt")), DateTime::now()),
    };
}

// ---- writers ------------------------------------------------------------------------

FieldMap documents::saleItemToMap(const SaleItemEntry& line)
{
    // refundToMap() builds its lines here too, so a key changed here changes both sales and
    // refunds, and both readers must follow.
    return FieldMap{
        {QStringLiteral("productId"), line.productId},
        {QStringLiteral("productName"), line.productName},
        {QStringLiteral("unit"), line.unit},
        {QStringLiteral("quantity"), line.quantity},
        {QStringLiteral("sellingPrice"), line.sellingPrice},
        {QStringLiteral("buyingPrice"), line.buyingPrice},
    };
}

FieldMap documents::debtPaymentToMap(const DebtPayment& payment)
{
    // Entries are joined by their whole contents, so the same payment must give the same map each
    // time. A new key, or a date at another precision, would make an entry already sent look like
    // a second one.
    return FieldMap{
        {kId, payment.id},
        {QStringLiteral("amount"), payment.amount},
        {QStringLiteral("paymentMethod"), payment.paymentMethod},
        {QStringLiteral("date"), entryIsoText(payment.date)},
    };
}

// stamp may be null. It carries a date together with text already made for it.
FieldMap documents::batchToMap(const StockBatch& batch, const documents::StampText* stamp)
{
    // The ready text is used only for a batch whose date equals the stamp's time; other batches
    // have their own date formatted, so one stamp can be passed for a whole list.
    return FieldMap{
        {QStringLiteral("batchNumber"), batch.batchNumber},
        {QStringLiteral("quantity"), batch.quantity},
        {QStringLiteral("buyingPrice"), batch.buyingPrice},
        {QStringLiteral("sellingPrice"), batch.sellingPrice},
        {QStringLiteral("date"),
            stamp != nullptr && stamp->time == batch.date ? stamp->text : isoText(batch.date)},
        {QStringLiteral("remainingStock"), batch.remainingStock},
        {QStringLiteral("batchBarcodeId"), batch.batchBarcodeId},
        {QStringLiteral("expiryDate"), isoTextOrNull(batch.expiryDate)},
    };
}

FieldList documents::batchesToList(
    const QList<std::shared_ptr<StockBatch>>& batches, const documents::StampText* stamp)
{
    FieldList out;
    out.reserve(batches.size());
    // The order of the batches is kept. The pointers are not checked, so the list must not hold a
    // null one.
    for (const auto& b : batches) {
        out.append(documents::batchToMap(*b, stamp));
    }
    return out;
}

FieldMap documents::supplierPaymentToMap(const SupplierPayment& payment)
{
    // The same rule of identical entries holds here as for debt payments. The key is "method",
    // whereas a sale's payment uses "paymentMethod".
    return FieldMap{
        {kId, payment.id},
        {QStringLiteral("amount"), payment.amount},
        {QStringLiteral("method"), payment.method},
        {QStringLiteral("date"), entryIsoText(payment.date)},
    };
}

FieldMap documents::supplierToMap(const Supplier& supplier)
{
    FieldList payments;
    for (const auto& p : supplier.payments) {
        payments.append(documents::supplierPaymentToMap(p));
    }
    // The payments list is written even when empty, and supplierFromMap() then clears the reader's
    // own list. updatedAt is the time of this call, so two maps of an unchanged supplier can
    // differ; supplierFromMap() does not read it.
    return FieldMap{
        {kId, supplier.id},
        {QStringLiteral("name"), supplier.name},
        {QStringLiteral("phone"), supplier.phone},
        {QStringLiteral("businessName"), supplier.businessName},
        {QStringLiteral("totalDebt"), supplier.totalDebt},
        {QStringLiteral("paidAmount"), supplier.paidAmount},
        {QStringLiteral("payments"), payments},
        {QStringLiteral("updatedAt"), isoText(DateTime::now())},
    };
}

FieldMap documents::noteToMap(const AppNote& note)
{
    return FieldMap{
        {kId, note.id},
        {QStringLiteral("title"), note.title},
        {QStringLiteral("content"), note.content},
        {QStringLiteral("createdAt"), isoText(note.createdAt)},
    };
}

FieldMap documents::refundToMap(const RefundEntry& refund)
{
    FieldList items;
    for (const auto& i : refund.items) {
        // Refund lines are copied into sale lines so that both are written with the same keys.
        items.append(documents::saleItemToMap(SaleItemEntry{
            .productId = i.productId,
            .productName = i.productName,
            .unit = i.unit,
            .quantity = i.quantity,
            .sellingPrice = i.sellingPrice,
            .buyingPrice = i.buyingPrice,
        }));
    }
    FieldMap out{
        {kId, refund.id},
        {QStringLiteral("amount"), refund.amount},
        {QStringLiteral("reason"), refund.reason},
        {QStringLiteral("date"), isoText(refund.date)},
        {QStringLiteral("items"), items},
    };
    // Unset fields are left out, not written as null, so an entry that never had them is written
    // again without them.
    if (refund.cashBack) {
        out.insert(QStringLiteral("cashBack"), *refund.cashBack);
    }
    if (refund.restock) {
        out.insert(QStringLiteral("restock"), *refund.restock);
    }
    if (refund.recordedBy) {
        out.insert(QStringLiteral("recordedBy"), *refund.recordedBy);
    }
    return out;
}

FieldMap documents::customerToMap(const Customer& customer)
{
    // A customer's e-mail and address stay on the device.
    return FieldMap{
        {kId, customer.id},
        {QStringLiteral("name"), customer.name},
        {QStringLiteral("phone"), customer.phone},
    };
}

// A missing note is written as null, and the amount as an integer, which is the only number type
// expenseFromMap() accepts.
FieldMap documents::expenseToMap(const Expense& expense)
{
    return FieldMap{
        {kId, expense.id},
        {QStringLiteral("amount"), expense.amount},
        {QStringLiteral("category"), expense.category},
        {QStringLiteral("note"), textOrNull(expense.note)},
        {QStringLiteral("recordedBy"), expense.recordedBy},
        {QStringLiteral("date"), isoText(expense.date)},
        {QStringLiteral("isPrivate"), expense.isPrivate},
    };
}

FieldMap documents::saleToMap(const SaleEntry& sale)
{
    FieldList items;
    for (const auto& line : sale.items) {
        items.append(documents::saleItemToMap(line));
    }
    // refundAmount, isRefunded and payments are read by saleFromMap() but are not part of this
    // map. Code that needs them in the cloud document has to write them separately.
    return FieldMap{
        {QStringLiteral("orderNumber"), sale.orderNumber},
        {QStringLiteral("productName"), sale.productName},
        {QStringLiteral("amount"), sale.amount},
        {QStringLiteral("date"), isoText(sale.date)},
        {QStringLiteral("paid"), sale.paid},
        {QStringLiteral("paidAmount"), sale.paidAmount},
        {QStringLiteral("customerName"), textOrNull(sale.customerName)},
        {QStringLiteral("customerPhone"), textOrNull(sale.customerPhone)},
        {QStringLiteral("sellerName"), sale.sellerName},
        {QStringLiteral("discount"), sale.discount},
        {QStringLiteral("paymentMethod"), textOrNull(sale.paymentMethod)},
        {QStringLiteral("note"), textOrNull(sale.note)},
        {QStringLiteral("totalCogs"), sale.totalCogs},
        {QStringLiteral("items"), items},
    };
}

} // namespace tendaro
