// The cloud document form of the records: how documents from other devices
// are read back, field rule by field rule, and what the writers produce.

#include "business_state_access.h"
#include "core/state/business_state.h"
#include "models/record_schemas.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tendaro;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using cloud::Timestamp;
using tendaro::test::BusinessStateAccess;

namespace {

// The 350 microseconds beyond the millisecond are there on purpose: the payment check in the
// writer test expects text ending in .120, so a writer that kept the finer part would show up.
const DateTime kNow = *DateTime::local(2025, 3, 7, 14, 5, 9, 120, 350);
// Lets the one text column of a table row expect either a value or a refused document. No row may
// expect this text as real field content, or the two outcomes could not be told apart.
const QString kFail = QStringLiteral("<fails>");

QString yesNo(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// An absent optional prints as a marker and not as empty text, so a row can tell "no value" from
// "". A null imagePath must give the marker, while a null name, which is a plain string, must give
// "".
QString opt(const std::optional<QString>& s)
{
    return s ? *s : QStringLiteral("<none>");
}

QString iso(const DateTime& d)
{
    return d.toIso8601String();
}

// Overload resolution picks between the two by the field's type: a product's expiryDate is
// optional and lands here, a batch's or sale's date is a plain DateTime and takes the one above.
QString iso(const std::optional<DateTime>& d)
{
    return d ? d->toIso8601String() : QStringLiteral("<none>");
}

// One row of the rules table: the document to read, the closure that reads it and prints a single
// field, and the text that must come out.
struct ReadCase
{
    const char* name;
    FieldMap doc;
    // Takes the raw map and gives text, so rows about products, sales, refunds and notes share one
    // array although their readers return different types.
    std::function<QString(const FieldMap&)> read;
    QString expected;
};

// Turns the outcome of a row into text, so that refusals and values are compared the same way.
// Only DocumentReadError counts as a refusal; any other exception leaves here and fails the whole
// test, which keeps a crash from passing as an expected failure.
QString run(const ReadCase& c)
{
    try {
        return c.read(c.doc);
    } catch (const DocumentReadError&) {
        return kFail;
    }
}

// Builds the closure of a product row. The lambda holds its own copy of f, because the parameter
// is gone once this returns and the row runs later, in the loop. The whole map goes through the
// reader, so a refusal caused by another field of the document would give kFail as well; rows
// therefore hold only the fields their rule needs.
auto productField(std::function<QString(const Product&)> f)
{
    return [f](const FieldMap& m) { return f(BusinessStateAccess::productFromMap(m)); };
}
auto batchField(std::function<QString(const StockBatch&)> f)
{
    return [f](const FieldMap& m) { return f(BusinessStateAccess::batchFromMap(m)); };
}
auto saleField(std::function<QString(const SaleEntry&)> f)
{
    return [f](const FieldMap& m) { return f(BusinessStateAccess::saleFromMap(m)); };
}
auto paymentField(std::function<QString(const DebtPayment&)> f)
{
    return [f](const FieldMap& m) { return f(BusinessStateAccess::debtPaymentFromMap(m)); };
}
// The refund reader takes its order number as an argument, not from the map, so a fixed one is
// supplied here. That is why the row with an empty document still expects TDR1.
auto refundField(std::function<QString(const RefundEntry&)> f)
{
    return
        [f](const FieldMap& m) { return f(BusinessStateAccess::refundFromMap(QStringLiteral("TDR1"), m)); };
}
auto customerField(std::function<QString(const Customer&)> f)
{
    return [f](const FieldMap& m) { return f(BusinessStateAccess::customerFromMap(m)); };
}
auto expenseField(std::function<QString(const Expense&)> f)
{
    return [f](const FieldMap& m) { return f(BusinessStateAccess::expenseFromMap(m)); };
}
auto noteField(std::function<QString(const AppNote&)> f)
{
    return [f](const FieldMap& m) { return f(BusinessStateAccess::noteFromMap(m)); };
}
// Shorthand for the integer fields of a product. The member pointer is captured by value, and its
// type admits only qint64 members; text, flags and dates need a lambda of their own.
auto num(qint64 Product::*field)
{
    return productField([field](const Product& p) { return QString::number(p.*field); });
}

} // namespace

// Each row pins one rule for one field, because neighbouring fields differ: stripPrice refuses
// 1500.0, while buyingPrice accepts 1500.7 and cuts it to 1500. A rule changed in a shared helper
// of the readers would therefore show up here as a set of failing rows.
TEST(CloudDocuments, ReadingRulesField_by_field)
{
    // Must live until the loop is done, since the closures read the documents there and not while
    // the table is built. The rows with a missing or unparsable date compare with kNow and would
    // miss under the real clock.
    ScopedNow clock(kNow);
    const FieldList notAList;
    // Some rows pin a fallback chain. A batch without remainingStock takes quantity, so {quantity:
    // 8} gives 8, and with neither it gives 0. A sale without amount takes totalAmount, but 7000
    // beside 5000 stays 7000. The figures can overrule the paid flag: 6000 paid plus 4000 refunded
    // covers the 10000, so the sale reads as paid although the document says false. An amount of 0
    // does not count as covered in that way.
    const ReadCase cases[] = {
        // strict integer against number
        {"stripPrice 1500.0 is not an integer", {{"stripPrice", 1500.0}}, num(&Product::stripPrice), kFail},
        {"stripPrice 1500", {{"stripPrice", 1500}}, num(&Product::stripPrice), "1500"},
        {"stripPrice text", {{"stripPrice", "1500"}}, num(&Product::stripPrice), kFail},
        {"tabletPrice absent", {}, num(&Product::tabletPrice), "0"},
        {"buyingPrice 1500.7 cut", {{"buyingPrice", 1500.7}}, num(&Product::buyingPrice), "1500"},
        {"buyingPrice -1500.7 cut toward zero", {{"buyingPrice", -1500.7}}, num(&Product::buyingPrice),
            "-1500"},
        {"buyingPrice text fails", {{"buyingPrice", "1500"}}, num(&Product::buyingPrice), kFail},
        {"stock null is absent", {{"stock", nullptr}}, num(&Product::stock), "0"},
        // strict text
        {"name number fails", {{"name", 5}}, productField([](const Product& p) { return p.name; }), kFail},
        {"name null", {{"name", nullptr}}, productField([](const Product& p) { return p.name; }), ""},
        {"category absent", {}, productField([](const Product& p) { return p.category; }), "General"},
        {"unit absent", {}, productField([](const Product& p) { return p.unit; }), "PCS"},
        {"imagePath null", {{"imagePath", nullptr}},
            productField([](const Product& p) { return opt(p.imagePath); }), "<none>"},
        {"description bool fails", {{"description", true}},
            productField([](const Product& p) { return opt(p.description); }), kFail},
        // only the boolean false switches tracking off
        {"trackStock absent", {}, productField([](const Product& p) { return yesNo(p.trackStock); }), "true"},
        {"trackStock null", {{"trackStock", nullptr}},
            productField([](const Product& p) { return yesNo(p.trackStock); }), "true"},
        {"trackStock text false", {{"trackStock", "false"}},
            productField([](const Product& p) { return yesNo(p.trackStock); }), "true"},
        {"trackStock 0", {{"trackStock", 0}},
            productField([](const Product& p) { return yesNo(p.trackStock); }), "true"},
        {"trackStock false", {{"trackStock", false}},
            productField([](const Product& p) { return yesNo(p.trackStock); }), "false"},
        {"available false", {{"available", false}},
            productField([](const Product& p) { return yesNo(p.available); }), "false"},
        // strict boolean
        {"isPharmacy text fails", {{"isPharmacy", "yes"}},
            productField([](const Product& p) { return yesNo(p.isPharmacy); }), kFail},
        {"isPharmacy absent", {}, productField([](const Product& p) { return yesNo(p.isPharmacy); }),
            "false"},
        // dates
        {"expiryDate unparsable", {{"expiryDate", "not a date"}},
            productField([](const Product& p) { return iso(p.expiryDate); }), "<none>"},
        {"expiryDate parsed", {{"expiryDate", "2025-04-01T00:00:00.000"}},
            productField([](const Product& p) { return iso(p.expiryDate); }), "2025-04-01T00:00:00.000"},
        {"expiryDate number fails", {{"expiryDate", 5}},
            productField([](const Product& p) { return iso(p.expiryDate); }), kFail},
        {"barcodeId kept", {{"barcodeId", "TDR0000000001"}},
            productField([](const Product& p) { return p.barcodeId; }), "TDR0000000001"},
        // batch maps
        {"batch remainingStock from quantity", {{"quantity", 8}},
            batchField([](const StockBatch& b) { return QString::number(b.remainingStock); }), "8"},
        {"batch remaining and quantity absent", {},
            batchField([](const StockBatch& b) { return QString::number(b.remainingStock); }), "0"},
        {"batch number absent", {},
            batchField([](const StockBatch& b) { return QString::number(b.batchNumber); }), "1"},
        {"batch quantity 8.0 fails", {{"quantity", 8.0}},
            batchField([](const StockBatch& b) { return QString::number(b.quantity); }), kFail},
        {"batch date absent is now", {}, batchField([](const StockBatch& b) { return iso(b.date); }),
            iso(kNow)},
        {"batch date number fails", {{"date", 5}},
            batchField([](const StockBatch& b) { return iso(b.date); }), kFail},
        {"batch barcode for its number", {{"batchNumber", 3}},
            batchField([](const StockBatch& b) { return b.batchBarcodeId.left(6); }), "TDRB03"},
        // sales
        {"sale totalAmount fallback", {{"totalAmount", 5000}},
            saleField([](const SaleEntry& s) { return QString::number(s.amount); }), "5000"},
        {"sale amount wins", {{"amount", 7000}, {"totalAmount", 5000}},
            saleField([](const SaleEntry& s) { return QString::number(s.amount); }), "7000"},
        {"sale amount absent", {}, saleField([](const SaleEntry& s) { return QString::number(s.amount); }),
            "0"},
        {"sale amount text fails", {{"amount", "5000"}},
            saleField([](const SaleEntry& s) { return QString::number(s.amount); }), kFail},
        {"sale paid by its figures",
            {{"amount", 10000}, {"paidAmount", 6000}, {"refundAmount", 4000}, {"paid", false}},
            saleField([](const SaleEntry& s) { return yesNo(s.paid); }), "true"},
        {"sale amount 0 unpaid", {{"amount", 0}}, saleField([](const SaleEntry& s) { return yesNo(s.paid); }),
            "false"},
        {"sale paid true", {{"amount", 500}, {"paid", true}},
            saleField([](const SaleEntry& s) { return yesNo(s.paid); }), "true"},
        {"sale paid text is not true", {{"amount", 500}, {"paid", "true"}},
            saleField([](const SaleEntry& s) { return yesNo(s.paid); }), "false"},
        {"sale date timestamp fails", {{"date", Timestamp::fromMillis(1)}},
            saleField([](const SaleEntry& s) { return iso(s.date); }), kFail},
        {"sale date unparsable is now", {{"date", "yesterday"}},
            saleField([](const SaleEntry& s) { return iso(s.date); }), iso(kNow)},
        {"sale sellerName absent", {}, saleField([](const SaleEntry& s) { return s.sellerName; }), "Admin"},
        {"sale isRefunded 1 fails", {{"isRefunded", 1}},
            saleField([](const SaleEntry& s) { return yesNo(s.isRefunded); }), kFail},
        {"sale items not a list", {{"items", "x"}},
            saleField([](const SaleEntry& s) { return QString::number(s.items.size()); }), "0"},
        {"sale items skip non-maps", {{"items", FieldList{FieldMap{{"productId", "p1"}}, 5, "x"}}},
            saleField([](const SaleEntry& s) { return QString::number(s.items.size()); }), "1"},
        {"sale line unit number fails", {{"items", FieldList{FieldMap{{"unit", 3}}}}},
            saleField([](const SaleEntry& s) { return QString::number(s.items.size()); }), kFail},
        // debt payments
        {"payment method absent", {}, paymentField([](const DebtPayment& p) { return p.paymentMethod; }),
            "cash"},
        {"payment id as text", {{"id", 17}}, paymentField([](const DebtPayment& p) { return p.id; }), "17"},
        {"payment amount 2.9", {{"amount", 2.9}},
            paymentField([](const DebtPayment& p) { return QString::number(p.amount); }), "2"},
        {"payment amount text fails", {{"amount", "2"}},
            paymentField([](const DebtPayment& p) { return QString::number(p.amount); }), kFail},
        // refunds are lenient
        {"refund amount text is 0", {{"amount", "abc"}},
            refundField([](const RefundEntry& r) { return QString::number(r.amount); }), "0"},
        {"refund amount 3000.9", {{"amount", 3000.9}},
            refundField([](const RefundEntry& r) { return QString::number(r.amount); }), "3000"},
        {"refund id number", {{"id", 12.0}}, refundField([](const RefundEntry& r) { return r.id; }), "12.0"},
        {"refund order number given", {}, refundField([](const RefundEntry& r) { return r.orderNumber; }),
            "TDR1"},
        {"refund line quantity text is 0", {{"items", FieldList{FieldMap{{"quantity", "x"}, {"unit", 4}}}}},
            refundField([](const RefundEntry& r) {
                // Joins two fields so that one row checks both: the text "x" gives quantity 0 and
                // the number 4 gives unit "4", hence "04". QList::value returns a default item
                // when the list is empty, so a skipped line would show as a wrong text and not
                // stop the test at an index check.
                return QString::number(r.items.value(0).quantity) + r.items.value(0).unit;
            }),
            "04"},
        // customers, expenses, notes
        {"customer e-mail read", {{"email", "a@b.tz"}},
            customerField([](const Customer& c) { return opt(c.email); }), "a@b.tz"},
        {"customer address number fails", {{"address", 5}},
            customerField([](const Customer& c) { return opt(c.address); }), kFail},
        {"expense amount 1500.0 fails", {{"amount", 1500.0}},
            expenseField([](const Expense& e) { return QString::number(e.amount); }), kFail},
        {"expense recordedBy absent", {}, expenseField([](const Expense& e) { return e.recordedBy; }),
            "Admin"},
        {"expense isPrivate text fails", {{"isPrivate", "no"}},
            expenseField([](const Expense& e) { return yesNo(e.isPrivate); }), kFail},
        {"note id empty", {{"id", ""}}, noteField([](const AppNote& n) { return n.id; }), ""},
        {"note title number", {{"title", 5}}, noteField([](const AppNote& n) { return n.title; }), "5"},
        {"note createdAt absent is now", {}, noteField([](const AppNote& n) { return iso(n.createdAt); }),
            iso(kNow)},
    };
    // EXPECT and the row's name let the remaining rows run after a mismatch, so one run shows
    // every broken rule.
    for (const auto& c : cases) {
        EXPECT_EQ(run(c), c.expected) << c.name;
    }
}

// Reading a product also brings its batches in line with its stock figure. The first half checks
// the opening batch made when there are none, the table checks how a difference is spread and when
// the batches are left alone.
TEST(CloudDocuments, ProductBatchesFollowTheStockWhenRead)
{
    // The opening batch is dated with the current time, which is compared with kNow exactly, down
    // to the microsecond.
    ScopedNow clock(kNow);
    // Only number, remaining stock and date vary, so the outcome of a row can depend on nothing
    // else. Quantity stays at 10 whatever remains.
    const auto batchMap = [](qint64 number, qint64 remaining, const char* date) {
        return FieldMap{{"batchNumber", number}, {"quantity", 10}, {"buyingPrice", 100},
            {"sellingPrice", 150}, {"date", date}, {"remainingStock", remaining},
            {"batchBarcodeId", "TDRB0100000000"}};
    };
    // The two batches hold 6 + 4 = 10 units, the figure the stock of a row has to be held against.
    // Storing the newer one first keeps "newest" and "last in the list" apart, so code that went
    // by position would put a surplus on the wrong batch.
    const FieldList twoBatches{
        batchMap(2, 6, "2025-02-01T00:00:00.000"), // newer, stored first
        batchMap(1, 4, "2025-01-01T00:00:00.000"),
    };

    // No unit, category or trackStock: tracked goods; no batches: one opening batch.
    auto p = BusinessStateAccess::productFromMap(
        FieldMap{{"id", "p1"}, {"stock", 12}, {"buyingPrice", 100}, {"sellingPrice", 150}});
    // These three defaults decide what follows: an untracked product or one with the unit SERVICE
    // would get no opening batch.
    EXPECT_TRUE(p.trackStock);
    EXPECT_EQ(p.unit, "PCS");
    EXPECT_EQ(p.category, "General");
    // An assertion and not an expectation, because the next lines index the list and must not run
    // on an empty one.
    ASSERT_EQ(p.batches.size(), 1);
    EXPECT_EQ(p.batches[0]->batchNumber, 1);
    // With no history to go by, the opening batch takes the whole stock of 12 both as received and
    // as remaining, and its prices come from the product.
    EXPECT_EQ(p.batches[0]->quantity, 12);
    EXPECT_EQ(p.batches[0]->remainingStock, 12);
    EXPECT_EQ(p.batches[0]->buyingPrice, 100);
    EXPECT_EQ(p.batches[0]->sellingPrice, 150);
    EXPECT_EQ(p.batches[0]->date, kNow);
    // The document has no expiryDate, and the opening batch must not make one up.
    EXPECT_FALSE(p.batches[0]->expiryDate.has_value());

    struct Case
    {
        const char* name;
        FieldMap doc;
        // The order matters as well as the figures: reconciling may change what remains in a batch
        // but must not sort the list.
        QList<qint64> remaining; // per batch, stored order
    };
    // Worked against the 10 units in twoBatches: stock 13 leaves 3 over, which go onto batch 2 (6
    // + 3 = 9); stock 7 is 3 short, which come off batch 1 (4 - 3 = 1). With trackStock false a
    // stock of 1 changes nothing and 6 and 4 stay. The row with non-map elements has a stock equal
    // to its one real batch, so that only the skipping is tested.
    const Case cases[] = {
        {"stock 0 without batches", {{"stock", 0}}, {}},
        {"a service never gets a batch", {{"stock", 5}, {"unit", "SERVICE"}}, {}},
        {"made to order never gets a batch", {{"stock", 5}, {"trackStock", false}}, {}},
        {"empty list counts as none", {{"stock", 3}, {"batches", FieldList{}}}, {3}},
        {"surplus onto the newest", {{"stock", 13}, {"batches", twoBatches}}, {9, 4}},
        {"shortfall from the oldest", {{"stock", 7}, {"batches", twoBatches}}, {6, 1}},
        {"untracked keeps its batches as read",
            {{"stock", 1}, {"trackStock", false}, {"batches", twoBatches}}, {6, 4}},
        {"non-map elements skipped", {{"stock", 10}, {"batches", FieldList{5, "x", batchMap(1, 10, "2025")}}},
            {10}},
    };
    for (const auto& c : cases) {
        const auto read = BusinessStateAccess::productFromMap(c.doc);
        // Collected into a plain list because the batches are held by pointer, and comparing those
        // would compare addresses and not figures.
        QList<qint64> remaining;
        for (const auto& b : read.batches) {
            remaining << b->remainingStock;
        }
        EXPECT_EQ(remaining, c.remaining) << c.name;
    }
}

// Fallback works field by field: what the document has wins, what it lacks comes from the local
// record. A wrong type is neither of the two and is refused, except for payments, where anything
// but a list counts as missing.
TEST(CloudDocuments, SupplierFallsBackToTheLocalRecord)
{
    // Debt, paid amount and payments all differ from the defaults and, where the document has
    // them, from its values, so each expectation shows which side a field came from.
    const Supplier local{.id = "s1",
        .name = "Juma",
        .phone = "0712",
        .businessName = "Juma Traders",
        .totalDebt = 50000,
        .paidAmount = 1000,
        .payments = {SupplierPayment{.id = "1", .amount = 1000, .method = "cash", .date = kNow}}};

    // A payment write reached the cloud before the supplier itself did.
    const FieldMap partial{{"id", "s1"}, {"paidAmount", 21000},
        {"payments",
            FieldList{FieldMap{{"id", "9"}, {"amount", 20000}, {"date", "2025-03-01T10:00:00.000"}}}}};
    // The document has only id, paidAmount and payments. Were the missing fields filled with
    // defaults, this read would blank the name and wipe the debt of 50000.
    const auto s = BusinessStateAccess::supplierFromMap(partial, &local);
    EXPECT_EQ(s.name, "Juma");
    EXPECT_EQ(s.phone, "0712");
    EXPECT_EQ(s.businessName, "Juma Traders");
    EXPECT_EQ(s.totalDebt, 50000);
    EXPECT_EQ(s.paidAmount, 21000);
    // The list in the document replaces the local one and is not merged into it: the local payment
    // of 1000 is gone and only the one of 20000 is left. Asserted because the next lines index it.
    ASSERT_EQ(s.payments.size(), 1);
    // The payment in the document names no method; "cash" is what the reader gives for it.
    EXPECT_EQ(s.payments[0].method, "cash");
    EXPECT_EQ(s.payments[0].amount, 20000);

    // Payments that are not a list keep the local ones; no local record gives defaults.
    EXPECT_EQ(BusinessStateAccess::supplierFromMap(FieldMap{{"id", "s1"}, {"payments", 3}}, &local).payments,
        local.payments);
    // With a null local record the reader must cope with every field missing. The numeric id also
    // shows that ids are read as text, 7 becoming "7".
    const auto bare = BusinessStateAccess::supplierFromMap(FieldMap{{"id", 7}}, nullptr);
    EXPECT_EQ(bare.id, "7");
    EXPECT_EQ(bare.name, "");
    EXPECT_EQ(bare.totalDebt, 0);
    EXPECT_TRUE(bare.payments.isEmpty());
    // A totalDebt of the wrong type must throw even though a local value of 50000 is at hand.
    // Falling back here would hide a damaged document behind an old figure.
    EXPECT_THROW(BusinessStateAccess::supplierFromMap(FieldMap{{"id", "s1"}, {"totalDebt", "x"}}, &local),
        DocumentReadError);
}

// Checks each writer in two ways: the exact keys it produces, then, for most records, that the
// reader gives back an equal record. The keys are compared as lists, so their order counts too,
// and a field added to a writer has to be added here.
TEST(CloudDocuments, WritersGiveTheDocumentFields)
{
    // Needed by the supplier writer, which stamps updatedAt with the current time.
    ScopedNow clock(kNow);
    // Whole milliseconds, unlike kNow, so that a record written as text and read back can equal
    // the one it was made from.
    const DateTime date = *DateTime::local(2025, 3, 7, 14, 5, 9, 120);

    // No expiry date is given, which lets the checks below show how an absent optional is written.
    const StockBatch batch{.batchNumber = 2,
        .quantity = 10,
        .buyingPrice = 100,
        .sellingPrice = 150,
        .date = date,
        .remainingStock = 7,
        .batchBarcodeId = "TDRB0212345678"};
    const auto b = BusinessStateAccess::batchToMap(batch);
    EXPECT_EQ(b.keys(),
        (QList<QString>{"batchNumber", "quantity", "buyingPrice", "sellingPrice", "date", "remainingStock",
            "batchBarcodeId", "expiryDate"}));
    EXPECT_EQ(b.value("date"), FieldValue("2025-03-07T14:05:09.120"));
    // Read with the key list above: the key is there and its value is null, so an absent expiry
    // date is written out and not left off.
    EXPECT_TRUE(b.value("expiryDate").isNull());
    // The number kind matters because the batch reader is strict: a quantity of 8.0 is refused.
    // Counts written as floating point could not be trusted to read back.
    EXPECT_TRUE(b.value("remainingStock").isInteger());
    EXPECT_EQ(BusinessStateAccess::batchFromMap(b), batch);

    // Used again as the only line of the sale below, whose figures follow from it: 2 x 3000 = 6000
    // for the amount and 2 x 2500 = 5000 for totalCogs.
    const SaleItemEntry line{.productId = "p1",
        .productName = "Sukari",
        .unit = "KG",
        .quantity = 2,
        .sellingPrice = 3000,
        .buyingPrice = 2500};
    EXPECT_EQ(BusinessStateAccess::saleItemToMap(line).keys(),
        (QList<QString>{"productId", "productName", "unit", "quantity", "sellingPrice", "buyingPrice"}));
    EXPECT_EQ(BusinessStateAccess::saleItemFromMap(BusinessStateAccess::saleItemToMap(line)), line);

    // Dated with kNow and not with date, because the extra 350 microseconds are what shows that
    // the writer cuts to milliseconds.
    const DebtPayment payment{.id = "1741345509120", .amount = 2000, .paymentMethod = "mobile", .date = kNow};
    // An entry of a list the cloud joins by whole entries: its date at the
    // store's precision, the same text before and after a restart.
    EXPECT_EQ(
        BusinessStateAccess::debtPaymentToMap(payment).value("date"), FieldValue("2025-03-07T14:05:09.120"));
    // Plain equality would fail here: the payment read back has lost the 350 microseconds that the
    // original still carries. The comparison has to treat two dates as the same when they are
    // stored as the same text.
    EXPECT_TRUE(schema::sameAsStored(
        BusinessStateAccess::debtPaymentFromMap(BusinessStateAccess::debtPaymentToMap(payment)), payment));

    SaleEntry sale{.orderNumber = "TDR7KQ2M9X",
        .productName = "Sukari",
        .amount = 6000,
        .date = date,
        .paid = true,
        .paidAmount = 6000,
        .customerName = std::nullopt,
        .sellerName = "Asha",
        .discount = 0,
        .paymentMethod = "cash",
        .items = {line},
        .totalCogs = 5000};
    const auto s = BusinessStateAccess::saleToMap(sale);
    // Unset customerPhone and note still get a key. This sale has no refund and no debt payments,
    // and the map has no keys for either.
    EXPECT_EQ(s.keys(),
        (QList<QString>{"orderNumber", "productName", "amount", "date", "paid", "paidAmount", "customerName",
            "customerPhone", "sellerName", "discount", "paymentMethod", "note", "totalCogs", "items"}));
    EXPECT_TRUE(s.value("customerName").isNull());
    EXPECT_EQ(BusinessStateAccess::saleFromMap(s), sale);

    const Supplier supplier{.id = "s1",
        .name = "Juma",
        .phone = "0712",
        .businessName = "JT",
        .totalDebt = 100,
        .paidAmount = 40,
        .payments = {SupplierPayment{.id = "5", .amount = 40, .method = "mzigo", .date = date}}};
    const auto sm = BusinessStateAccess::supplierToMap(supplier);
    // The last key, updatedAt, is not filled from the supplier but added by the writer, and the
    // round trip below shows that the reader does not mind it.
    EXPECT_EQ(sm.keys(),
        (QList<QString>{
            "id", "name", "phone", "businessName", "totalDebt", "paidAmount", "payments", "updatedAt"}));
    // The payments are nested maps inside a list. value(0) gives an empty value when the list is
    // empty, so a missing payment fails the comparison and does not crash.
    EXPECT_EQ(sm.value("payments").toList().value(0).toMap().keys(),
        (QList<QString>{"id", "amount", "method", "date"}));
    EXPECT_EQ(sm.value("updatedAt"), FieldValue(kNow.toIso8601String()));
    // The null local record matters: with one given, a field the writer forgot could be filled in
    // from it and the loss would go unseen.
    EXPECT_EQ(BusinessStateAccess::supplierFromMap(sm, nullptr), supplier);

    const AppNote note{.id = "n1", .title = "Kumbuka", .content = "Lipa kodi", .createdAt = date};
    EXPECT_EQ(
        BusinessStateAccess::noteToMap(note).keys(), (QList<QString>{"id", "title", "content", "createdAt"}));
    EXPECT_EQ(BusinessStateAccess::noteFromMap(BusinessStateAccess::noteToMap(note)), note);

    const RefundEntry refund{.id = "1741345509120",
        .orderNumber = "TDR7KQ2M9X",
        .items = {RefundItem{.productId = "p1",
            .productName = "Sukari",
            .unit = "KG",
            .quantity = 1,
            .sellingPrice = 3000,
            .buyingPrice = 2500}},
        .amount = 3000,
        .date = date,
        .reason = "Hakuna sababu"};
    // The order number is not among the keys, so whoever reads a refund has to know which sale it
    // belongs to.
    EXPECT_EQ(BusinessStateAccess::refundToMap(refund).keys(),
        (QList<QString>{"id", "amount", "reason", "date", "items"}));
    // Equality holds only because the same order number is handed back in; the map alone could not
    // restore it.
    EXPECT_EQ(
        BusinessStateAccess::refundFromMap("TDR7KQ2M9X", BusinessStateAccess::refundToMap(refund)), refund);

    // A customer's e-mail and address stay on the device.
    const auto c = BusinessStateAccess::customerToMap(
        Customer{.id = "c1", .name = "Neema", .phone = "+255712", .email = "n@x.tz", .address = "Arusha"});
    EXPECT_EQ(c.keys(), (QList<QString>{"id", "name", "phone"}));

    const auto e = BusinessStateAccess::expenseToMap(Expense{.id = "e1",
        .category = "Umeme",
        .amount = 15000,
        .date = date,
        .recordedBy = "Asha",
        .note = std::nullopt,
        .isPrivate = true});
    EXPECT_EQ(
        e.keys(), (QList<QString>{"id", "amount", "category", "note", "recordedBy", "date", "isPrivate"}));
    // As with a batch's expiry date, a missing note is written as null under its key.
    EXPECT_TRUE(e.value("note").isNull());
}

// The result has to be one form for one number however it was typed, since differently formatted
// inputs of the same number must agree.
TEST(CloudDocuments, BusinessPhoneNormalisation)
{
    struct Case
    {
        const char* in;
        const char* out;
    };
    // Separators, brackets and the plus sign go first; then a leading 0 becomes 255, and nine
    // digits without it get 255 in front. "+0712" becomes 0712 and then 255712, so the leading
    // zero is replaced even in a short number, while 12345 fits no rule and stays. Input without
    // digits gives "---". That text and a finished number map to themselves, so normalising twice
    // does no harm.
    const Case cases[] = {
        {"0712 345 678", "255712345678"},
        {"+255 712-345-678", "255712345678"},
        {" (0)712 345 678 ", "255712345678"},
        {"712345678", "255712345678"},
        {"255712345678", "255712345678"},
        {"+0712", "255712"},
        {"12345", "12345"},
        {"", "---"},
        {"   ", "---"},
        {"---", "---"},
        {"- - -", "---"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BusinessStateAccess::normalizePhone(QString::fromUtf8(c.in)), QString::fromUtf8(c.out))
            << c.in;
    }
}
