/*
 * Checks the stored binary form of the shop's records and what happens when stored fields are
 * missing, null or of the wrong kind. Sample supplies a filled record for each type, and
 * schema::storedFields turns it into numbered values. Those values can be altered and written by
 * hand with encodeFields, while encode goes through the registered adapter; decode reads either
 * result back. The typed suite applies the common rules to each record type, and the later tests
 * pin down exact bytes, messages and defaults. Most tests share one registry, built on first use.
 */
#include "models/record_adapters.h"

#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/morv_error.h"
#include "store/type_registry.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <set>
#include <string>
#include <vector>

using namespace tendaro;

namespace {

using Bytes = std::vector<std::uint8_t>;
using FieldList = std::vector<std::pair<int, morv::Value>>;

// Holds a registry whose two sets of adapters are added in the constructor, so that a static
// instance is complete before its first use.
class Registry
{
public:
    Registry()
    {
        morv::registerBuiltinAdapters(reg);
        registerRecordAdapters(reg);
    }
    morv::TypeRegistryImpl reg;
};

const morv::TypeRegistryImpl& registry()
{
    // Handed out as const, so a test that wants to register adapters makes a registry of its own
    // and leaves this one unchanged for the others.
    static Registry r;
    return r.reg;
}

// The writer finds the adapter through the registry, so the value's type has to be registered. The
// bytes are copied out so that the result outlives the local writer.
Bytes encodeValue(const morv::Value& v)
{
    morv::BinaryWriterImpl w(registry());
    w.write(v);
    const auto b = w.toBytes();
    return Bytes(b.begin(), b.end());
}

// A record value is held through a shared pointer, so the record is copied into a new one and the
// caller's object is not touched.
template <class R> Bytes encode(const R& record)
{
    return encodeValue(morv::Value(std::make_shared<R>(record)));
}

// A record written by hand: its tag, then exactly the given pairs.
template <class R> Bytes encodeFields(const FieldList& fields)
{
    morv::BinaryWriterImpl w(registry());
    // A record's tag is its type id plus 32: Product has id 0 and tag 32, AppUser has id 13 and
    // tag 45.
    w.writeByte(RecordSchema<R>::kTypeId + 32);
    // The count comes from the list itself, so a record with fields removed or repeated is still
    // well formed and the reader stays in step.
    w.writeFieldCount(static_cast<int>(fields.size()));
    for (const auto& [number, value] : fields) {
        w.writeField(number, value);
    }
    const auto b = w.toBytes();
    return Bytes(b.begin(), b.end());
}

// Also checks that the whole input was consumed, since leftover bytes would mean that writer and
// reader disagree on the layout. When reading throws, that check is skipped and the exception
// reaches the caller, which the failure tests rely on.
template <class R> std::shared_ptr<R> decode(const Bytes& bytes)
{
    morv::BinaryReaderImpl r(bytes, registry());
    const morv::Value v = r.read();
    EXPECT_EQ(r.availableBytes(), 0u);
    return v.as<morv::RecordValue>().as<R>();
}

// Works on its own copy, so one full list can serve many cases. The remaining pairs keep their
// order and their numbers.
FieldList without(FieldList fields, int number)
{
    std::erase_if(fields, [&](const auto& f) { return f.first == number; });
    return fields;
}

// Replaces the value in place, leaving order and count alone. A number that is not in the list
// changes nothing; it should occur at most once, because the new value is moved into the match.
FieldList with(FieldList fields, int number, morv::Value value)
{
    for (auto& f : fields) {
        if (f.first == number) {
            f.second = std::move(value);
        }
    }
    return fields;
}

// A value of another kind than `v` holds.
morv::Value otherKind(const morv::Value& v)
{
    // Text is swapped for a number and everything else for text, so the result never has the kind
    // the field expects.
    return v.is<std::string>() ? morv::Value(1) : morv::Value("x");
}

// The pattern must cover the whole text, so extra characters before or after it count as a
// mismatch.
bool matches(const QString& text, const char* pattern)
{
    return QRegularExpression(QRegularExpression::anchoredPattern(QString::fromLatin1(pattern)))
        .match(text)
        .hasMatch();
}

DateTime at(qint64 millis, bool utc = false)
{
    return DateTime::fromMillisecondsSinceEpoch(millis, utc);
}

// ---- one full sample of each record, every optional field set -------------------

template <class R> struct Sample;

// Each specialization offers make(), a filled record, and lenient(), the numbers of the fields
// that may be missing or null. Fields outside that set are strict and make the read fail. The
// numbers are the stored field numbers and must be kept in step with the schema.
template <> struct Sample<StockBatch>
{
    static StockBatch make()
    {
        return StockBatch{.batchNumber = 2,
            .quantity = 10,
            .buyingPrice = 100,
            .sellingPrice = 150,
            .date = at(1741172589123),
            .remainingStock = 4,
            .batchBarcodeId = QStringLiteral("TDRB0212345678"),
            .expiryDate = at(1772708589000)};
    }
    // Field 6 is the batch barcode, which is made anew when missing; field 7 is the expiry date.
    static std::set<int> lenient() { return {6, 7}; }
};

template <> struct Sample<Product>
{
    static Product make()
    {
        // The name has characters outside ASCII and the path has backslashes, so the text encoding
        // is exercised too. trackStock and available are false because they default to true: a
        // value lost on the way would show.
        Product p{.id = QStringLiteral("1741172589123"),
            .name = QStringLiteral("Panadol ü ✓"),
            .category = QStringLiteral("Dawa"),
            .unit = QStringLiteral("BOX"),
            .buyingPrice = 2500,
            .sellingPrice = 3000,
            .stock = 14,
            .imagePath = QStringLiteral("C:\\picha\\panadol.png"),
            .description = QStringLiteral("Vidonge"),
            .expiryDate = at(1772708589000),
            .batches = {},
            .barcodeId = QStringLiteral("TDR0123456789"),
            .isPharmacy = true,
            .stripsPerBox = 10,
            .tabletsPerStrip = 12,
            .stripPrice = 400,
            .tabletPrice = 40,
            .trackStock = false,
            .available = false};
        // Decoding creates new batch objects, so the round trip compares equal only if Product's
        // equality looks at the contents of the batches and not at their pointers. The second
        // batch adds a UTC date and leaves the expiry unset.
        p.batches = {std::make_shared<StockBatch>(Sample<StockBatch>::make()),
            std::make_shared<StockBatch>(StockBatch{.batchNumber = 3,
                .quantity = 4,
                .buyingPrice = 110,
                .sellingPrice = 150,
                .date = at(1741272589000, true),
                .remainingStock = 4})};
        return p;
    }
    // Fields 7 to 9 read as null, 10 as an empty list, 11 as a new barcode, and 17 and 18 as true.
    // The pharmacy fields 12 to 16 are strict.
    static std::set<int> lenient() { return {7, 8, 9, 10, 11, 17, 18}; }
};

template <> struct Sample<Customer>
{
    static Customer make()
    {
        return Customer{.id = QStringLiteral("c1"),
            .name = QStringLiteral("Asha"),
            .phone = QStringLiteral("+255712345678"),
            .email = QStringLiteral("asha@example.com"),
            .address = QStringLiteral("Kariakoo")};
    }
    // Fields 3 and 4 are the email and the address; id, name and phone are required.
    static std::set<int> lenient() { return {3, 4}; }
};

template <> struct Sample<Expense>
{
    static Expense make()
    {
        return Expense{.id = QStringLiteral("e1"),
            .category = QStringLiteral("Umeme"),
            .amount = 15000,
            .date = at(1741172589000),
            .recordedBy = QStringLiteral("Admin"),
            .note = QStringLiteral("LUKU"),
            .isPrivate = true};
    }
    // Field 5 is the note and field 6 is isPrivate, which reads false when missing.
    static std::set<int> lenient() { return {5, 6}; }
};

template <> struct Sample<SupplierPayment>
{
    static SupplierPayment make()
    {
        return SupplierPayment{.id = QStringLiteral("sp1"),
            .amount = 20000,
            .method = QStringLiteral("mzigo"),
            .date = at(1741172589000)};
    }
    static std::set<int> lenient() { return {}; }
};

template <> struct Sample<Supplier>
{
    static Supplier make()
    {
        return Supplier{.id = QStringLiteral("s1"),
            .name = QStringLiteral("Juma"),
            .phone = QStringLiteral("0712000000"),
            .businessName = QStringLiteral("Juma Wholesale"),
            .totalDebt = 50000,
            .paidAmount = 20000,
            .payments = {Sample<SupplierPayment>::make(),
                SupplierPayment{.id = QStringLiteral("sp2"),
                    .amount = 20000,
                    .method = QStringLiteral("cash"),
                    .date = at(1741272589000)}}};
    }
    // Here the payments list is strict, unlike a product's batches: it may be empty, but it must
    // be present.
    static std::set<int> lenient() { return {}; }
};

template <> struct Sample<DebtPayment>
{
    static DebtPayment make()
    {
        return DebtPayment{.id = QStringLiteral("1741172589000"),
            .amount = 1000,
            .paymentMethod = QStringLiteral("mobile"),
            .date = at(1741172589000)};
    }
    static std::set<int> lenient() { return {}; }
};

template <> struct Sample<SaleItemEntry>
{
    static SaleItemEntry make()
    {
        return SaleItemEntry{.productId = QStringLiteral("p1"),
            .productName = QStringLiteral("Sukari"),
            .unit = QStringLiteral("KG"),
            .quantity = 3,
            .sellingPrice = 3000,
            .buyingPrice = 2500};
    }
    static std::set<int> lenient() { return {}; }
};

template <> struct Sample<RefundItem>
{
    static RefundItem make()
    {
        return RefundItem{.productId = QStringLiteral("p1"),
            .productName = QStringLiteral("Sukari"),
            .unit = QStringLiteral("KG"),
            .quantity = 1,
            .sellingPrice = 3000,
            .buyingPrice = 2500};
    }
    static std::set<int> lenient() { return {}; }
};

template <> struct Sample<RefundEntry>
{
    static RefundEntry make()
    {
        return RefundEntry{.id = QStringLiteral("r1"),
            .orderNumber = QStringLiteral("TDR7KQ2M9X"),
            .items = {Sample<RefundItem>::make()},
            .amount = 3000,
            .date = at(1741172589000),
            .reason = QStringLiteral("Hakuna sababu")};
    }
    static std::set<int> lenient() { return {}; }
};

template <> struct Sample<SaleEntry>
{
    static SaleEntry make()
    {
        // The figures agree with each other: 3 x 3000 plus 1 x 3500 is 12500, less the discount of
        // 500 gives the amount of 12000. The cost is 3 x 2500 plus 0, so totalCogs is 7500.
        return SaleEntry{.orderNumber = QStringLiteral("TDR7KQ2M9X"),
            .productName = QStringLiteral("Sukari +1 zaidi"),
            .amount = 12000,
            .date = at(1741172589000),
            .paid = false,
            .paidAmount = 5000,
            .customerName = QStringLiteral("Asha"),
            .customerPhone = QStringLiteral("+255712345678"),
            .sellerName = QStringLiteral("Admin"),
            .discount = 500,
            .note = QStringLiteral("kesho"),
            .paymentMethod = QStringLiteral("cash"),
            .items = {Sample<SaleItemEntry>::make(),
                SaleItemEntry{.productId = QStringLiteral("s1"),
                    .productName = QStringLiteral("Kunyoa"),
                    .unit = QStringLiteral("SERVICE"),
                    .quantity = 1,
                    .sellingPrice = 3500,
                    .buyingPrice = 0}},
            .payments = {Sample<DebtPayment>::make(),
                DebtPayment{.id = QStringLiteral("2"),
                    .amount = 2000,
                    .paymentMethod = QStringLiteral("bank"),
                    .date = at(1741272589000)}},
            .isRefunded = false,
            .refundAmount = 0,
            .totalCogs = 7500};
    }
    // These are the customer's name and phone, the note and the payment method. The two lists,
    // fields 12 and 13, are strict.
    static std::set<int> lenient() { return {6, 7, 10, 11}; }
};

template <> struct Sample<AppNote>
{
    static AppNote make()
    {
        // The title is left empty on purpose. It is a strict field, so an empty text has to be
        // stored as text and not as null, or the read would fail.
        return AppNote{.id = QStringLiteral("n1"),
            .title = QString(),
            .content = QStringLiteral("Agiza sukari"),
            .createdAt = at(1741172589000)};
    }
    static std::set<int> lenient() { return {}; }
};

template <> struct Sample<SellerPermissions>
{
    static SellerPermissions make()
    {
        // Mixes set and unset flags, so that a flag stored under another's number can show up. The
        // last one, canViewTeamActivity, is set because it is the one flag with a default on
        // reading.
        return SellerPermissions{}.copyWith({.canRecordSales = true,
            .canRefund = true,
            .canViewCustomerAnalytics = true,
            .canViewTeamActivity = true});
    }
    // Only the last flag may be absent; the 34 before it are strict.
    static std::set<int> lenient() { return {34}; }
};

template <> struct Sample<AppUser>
{
    static AppUser make()
    {
        // The adapter treats the PIN as plain text, so this one only has to come back unchanged.
        return AppUser::withRole({.id = QStringLiteral("u1"),
            .ownerName = QStringLiteral("Neema"),
            .phone = QStringLiteral("0712345678"),
            .username = QStringLiteral("neema"),
            .pin = QStringLiteral("pbkdf2-sha256$100000$c2FsdA==$aGFzaA=="),
            .role = UserRole::seller,
            .createdAt = at(1741172589000),
            .permissions = Sample<SellerPermissions>::make(),
            .mustChangePinOnFirstLogin = true});
    }
    static std::set<int> lenient() { return {}; }
};

// An empty fixture that carries the record type for the typed tests. A new record type needs a
// Sample specialization and an entry in RecordTypes before these tests cover it.
template <class R> class EveryRecord : public testing::Test
{
};

using RecordTypes = testing::Types<Product, StockBatch, Customer, Expense, SupplierPayment, Supplier,
    DebtPayment, SaleItemEntry, RefundItem, RefundEntry, SaleEntry, AppNote, SellerPermissions, AppUser>;
TYPED_TEST_SUITE(EveryRecord, RecordTypes);

} // namespace

TYPED_TEST(EveryRecord, WritesTagCountAndEveryFieldInOrderAndReadsItBack)
{
    using R = TypeParam;
    const R sample = Sample<R>::make();
    const Bytes bytes = encode(sample);
    // Stops here if the output is too short, because the next lines index the first three bytes.
    ASSERT_GE(bytes.size(), 3u);
    EXPECT_EQ(bytes[0], RecordSchema<R>::kTypeId + 32);
    // The field count takes a single byte, directly after the tag.
    EXPECT_EQ(bytes[1], schema::fieldCount<R>());
    EXPECT_EQ(bytes[2], 0); // the first field number

    // Every field, ascending, exactly as the writer's pairs.
    const auto fields = schema::storedFields(sample);
    ASSERT_EQ(fields.size(), schema::fieldCount<R>());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(fields[i].first, static_cast<int>(i));
    }
    // Writing the same pairs by hand must give identical bytes, which shows that the adapter adds
    // nothing, leaves nothing out and keeps the order.
    EXPECT_EQ(encodeFields<R>(fields), bytes);

    const auto back = decode<R>(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sample);
    // Comparing bytes as well catches differences that the record's own equality might not look
    // at.
    EXPECT_EQ(encode(*back), bytes); // and writes back byte for byte
}

TYPED_TEST(EveryRecord, StrictFieldsFailDefaultedFieldsReadTheirDefault)
{
    using R = TypeParam;
    const R sample = Sample<R>::make();
    const FieldList full = schema::storedFields(sample);
    const std::set<int> lenient = Sample<R>::lenient();
    // Each field in turn is damaged while the others stay intact, so a failure points to that one
    // field. Missing and null are tried separately but must be treated alike.
    for (const auto& [number, value] : full) {
        SCOPED_TRACE(testing::Message() << R::kTypeName << " field " << number);
        const bool tolerated = lenient.count(number) != 0;
        const Bytes missing = encodeFields<R>(without(full, number));
        const Bytes null = encodeFields<R>(with(full, number, morv::Value{}));
        if (tolerated) {
            EXPECT_NO_THROW(decode<R>(missing));
            EXPECT_NO_THROW(decode<R>(null));
        } else {
            EXPECT_THROW(decode<R>(missing), morv::TypeError);
            EXPECT_THROW(decode<R>(null), morv::TypeError);
        }
        // A value of another kind fails whatever the field's default.
        EXPECT_THROW(decode<R>(encodeFields<R>(with(full, number, otherKind(value)))), morv::TypeError);
    }
    // Unknown field numbers are ignored; a later pair for a number wins.
    FieldList extra = full;
    // No record has a field 200. The reader still has to read past its value, or the pairs after
    // it would be misread.
    extra.emplace_back(200, morv::Value("ignored"));
    // Repeats the first field with its own value. With the unknown field, the count is now two
    // above the normal one: a Product is written with 21 pairs instead of 19.
    extra.push_back(full.front());
    EXPECT_EQ(*decode<R>(encodeFields<R>(extra)), sample);
}

TEST(RecordAdapters, RegisteredInTypeIdOrderUnderTags32To45)
{
    // The position in this array is the type id, so the order matters.
    const char* names[] = {"Product", "StockBatch", "Customer", "Expense", "SupplierPayment", "Supplier",
        "DebtPayment", "SaleItemEntry", "RefundItem", "RefundEntry", "SaleEntry", "AppNote",
        "SellerPermissions", "AppUser"};
    for (int id = 0; id <= 13; ++id) {
        // Lookup goes by the stored tag, while the adapter itself reports the id without the 32
        // added.
        const auto* resolved = registry().findAdapterForTypeId(id + 32);
        ASSERT_NE(resolved, nullptr) << id;
        EXPECT_EQ(resolved->adapter->typeId(), id);
    }
    // Tests the opposite direction, from a live value to its adapter and tag. A failed ASSERT
    // leaves only this lambda, so the remaining types are still checked.
    const auto check = [&](const morv::Value& v, int id) {
        const auto* resolved = registry().findAdapterForValue(v);
        ASSERT_NE(resolved, nullptr);
        EXPECT_EQ(resolved->storedTypeId, id + 32);
        EXPECT_EQ(v.typeName(), names[id]);
    };
    check(morv::Value(std::make_shared<Product>()), 0);
    check(morv::Value(std::make_shared<StockBatch>()), 1);
    check(morv::Value(std::make_shared<Customer>()), 2);
    check(morv::Value(std::make_shared<Expense>()), 3);
    check(morv::Value(std::make_shared<SupplierPayment>()), 4);
    check(morv::Value(std::make_shared<Supplier>()), 5);
    check(morv::Value(std::make_shared<DebtPayment>()), 6);
    check(morv::Value(std::make_shared<SaleItemEntry>()), 7);
    check(morv::Value(std::make_shared<RefundItem>()), 8);
    check(morv::Value(std::make_shared<RefundEntry>()), 9);
    check(morv::Value(std::make_shared<SaleEntry>()), 10);
    check(morv::Value(std::make_shared<AppNote>()), 11);
    check(morv::Value(std::make_shared<SellerPermissions>()), 12);
    check(morv::Value(std::make_shared<AppUser>()), 13);

    // Registering twice is refused and changes nothing.
    morv::TypeRegistryImpl twice;
    registerRecordAdapters(twice);
    try {
        registerRecordAdapters(twice);
        ADD_FAILURE() << "second registration accepted";
    } catch (const morv::MorvError& e) {
        // The message names type id 0 because Product is registered first and is therefore the
        // first to collide.
        EXPECT_EQ(e.message(), "There is already a TypeAdapter for typeId 0.");
    }

    // Adapters of one record type are interchangeable: what one registry's
    // adapter wrote, another registry's adapter reads back the same.
    morv::TypeRegistryImpl other;
    morv::registerBuiltinAdapters(other);
    registerRecordAdapters(other);
    const Product product = Sample<Product>::make();
    const Bytes bytes = encode(product);
    // The bytes were written through the shared registry but are read through `other`, so
    // recognising the record type must not depend on a particular adapter object.
    morv::BinaryReaderImpl reader(bytes, other);
    const auto read = reader.read().as<morv::RecordValue>().as<Product>();
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(*read, product);
}

TEST(RecordAdapters, StrictFieldMessageNamesBothTypes)
{
    // Dropping field 0 leaves the id without a value, which the message reports as 'Null' where
    // 'String' was needed.
    const FieldList fields = without(schema::storedFields(Sample<Product>::make()), 0);
    try {
        decode<Product>(encodeFields<Product>(fields));
        ADD_FAILURE() << "read without an id";
    } catch (const morv::TypeError& e) {
        EXPECT_STREQ(e.what(), "type 'Null' is not a subtype of type 'String'");
    }
    try {
        // Field 4 is the buying price. The text "5" is refused although it looks like a number, as
        // nothing is converted on reading.
        decode<Product>(encodeFields<Product>(with(schema::storedFields(Sample<Product>::make()), 4, "5")));
        ADD_FAILURE() << "read a text price";
    } catch (const morv::TypeError& e) {
        EXPECT_STREQ(e.what(), "type 'String' is not a subtype of type 'int'");
    }
}

// Walks through the bytes with the expected numbers written out instead of taken from the schema.
// A schema change that altered writing and reading alike would pass the round trip but fail here.
TEST(AccountLayout, AppUserIsTag45Count9WithPermissionsTag44Count35Bools)
{
    const AppUser user = Sample<AppUser>::make();
    const Bytes bytes = encode(user);
    morv::BinaryReaderImpl r(bytes, registry());
    EXPECT_EQ(r.readByte(), 45);
    EXPECT_EQ(r.readByte(), 9);
    for (int field = 0; field < 9; ++field) {
        // A wrong field number means the position is already lost, so the test stops instead of
        // misreading the rest.
        ASSERT_EQ(r.readByte(), field);
        if (field != 6) {
            // The value itself does not matter here; reading it moves on to the next field number.
            r.read();
            continue;
        }
        // Field 6 holds a complete nested record with its own tag, 12 + 32 = 44, and its own
        // count. Each flag then takes three bytes: number, bool tag and value, 105 bytes for the
        // 35 flags.
        EXPECT_EQ(r.readByte(), 44);
        EXPECT_EQ(r.readByte(), 35);
        for (int flag = 0; flag < 35; ++flag) {
            EXPECT_EQ(r.readByte(), flag);
            EXPECT_EQ(r.readByte(), 3); // bool tag
            // The table's index is the stored field number, so reordering kPermissionFlags would
            // change the meaning of saved permissions.
            EXPECT_EQ(r.readByte(),
                user.permissions.*(kPermissionFlags[static_cast<std::size_t>(flag)].member) ? 1 : 0);
        }
    }
    EXPECT_EQ(r.availableBytes(), 0u);
}

TEST(AccountLayout, PermissionsWithoutTheLastFlagReadItFalseAnyOtherMissingFailsTheUser)
{
    const auto perms = Sample<SellerPermissions>::make();
    // The flag has to be set in the sample; otherwise reading it as false would prove nothing.
    ASSERT_TRUE(perms.canViewTeamActivity);
    const auto older = decode<SellerPermissions>(
        encodeFields<SellerPermissions>(without(schema::storedFields(perms), 34)));
    EXPECT_FALSE(older->canViewTeamActivity);
    EXPECT_TRUE(older->canRefund);

    // A user whose permission record lacks a strict flag cannot be read.
    morv::BinaryWriterImpl w(registry());
    // The user is written by hand because the permissions adapter writes a full set of flags and
    // cannot produce the incomplete record needed here.
    w.writeByte(45);
    const auto userFields = schema::storedFields(Sample<AppUser>::make());
    w.writeFieldCount(9);
    for (const auto& [number, value] : userFields) {
        if (number == 6) {
            w.writeByte(6);
            w.writeByte(44);
            // Flag 3 is one of the strict ones. The nested count is then 34, so the bytes are well
            // formed and only the missing flag can cause the failure.
            const auto flags = without(schema::storedFields(perms), 3);
            w.writeFieldCount(static_cast<int>(flags.size()));
            for (const auto& [n, v] : flags) {
                w.writeField(n, v);
            }
        } else {
            w.writeField(number, value);
        }
    }
    const auto span = w.toBytes();
    // The error from the nested record is not swallowed: it fails the read of the whole user.
    EXPECT_THROW(decode<AppUser>(Bytes(span.begin(), span.end())), morv::TypeError);
}

TEST(ListFields, WrittenAsMixedListsOfTaggedRecords)
{
    struct Case
    {
        const char* what;
        morv::Value list;
        int elementTag;
        std::size_t count;
    };
    // The index after storedFields equals the field number, because the pairs run upward from 0
    // without gaps. Element tags are type id plus 32, so StockBatch with id 1 gives 33; -1 stands
    // for a list without elements.
    const Case cases[] = {
        {"batches", schema::storedFields(Sample<Product>::make())[10].second, 33, 2},
        {"sale items", schema::storedFields(Sample<SaleEntry>::make())[12].second, 39, 2},
        {"debt payments", schema::storedFields(Sample<SaleEntry>::make())[13].second, 38, 2},
        {"refund items", schema::storedFields(Sample<RefundEntry>::make())[2].second, 40, 1},
        {"supplier payments", schema::storedFields(Sample<Supplier>::make())[6].second, 36, 2},
        {"no batches", schema::storedFields(Product{})[10].second, -1, 0},
    };
    for (const auto& c : cases) {
        const Bytes bytes = encodeValue(c.list);
        SCOPED_TRACE(c.what);
        // An empty list takes five bytes: the list tag and four for the length, the first of which
        // holds these small counts. The first element's tag therefore sits at index 5.
        ASSERT_GE(bytes.size(), 5u);
        EXPECT_EQ(bytes[0], 10); // list of mixed values
        EXPECT_EQ(bytes[1], c.count);
        if (c.count > 0) {
            EXPECT_EQ(bytes[5], c.elementTag);
        } else {
            EXPECT_EQ(bytes.size(), 5u);
        }
    }
}

TEST(ProductReadDefaults, MissingOrNullFieldsTakeConstructionDefaults)
{
    const FieldList full = schema::storedFields(Sample<Product>::make());
    // The first 17 pairs are fields 0 to 16, so trackStock and available are absent. The loop then
    // tries the same two fields as null.
    FieldList upTo16(full.begin(), full.begin() + 17);
    for (const auto& fields : {upTo16, with(with(full, 17, morv::Value{}), 18, morv::Value{})}) {
        const auto p = decode<Product>(encodeFields<Product>(fields));
        EXPECT_TRUE(p->trackStock);
        EXPECT_TRUE(p->available);
    }
    for (const auto& fields : {without(full, 10), with(full, 10, morv::Value{})}) {
        EXPECT_TRUE(decode<Product>(encodeFields<Product>(fields))->batches.isEmpty());
    }
    // An empty list of another kind is still an empty batch list.
    EXPECT_TRUE(
        decode<Product>(encodeFields<Product>(with(full, 10, morv::StringList{})))->batches.isEmpty());
    // It is the elements that decide, not the kind of list: a single text or number where a batch
    // belongs makes the read fail.
    EXPECT_THROW(
        decode<Product>(encodeFields<Product>(with(full, 10, morv::StringList{"x"}))), morv::TypeError);
    EXPECT_THROW(
        decode<Product>(encodeFields<Product>(with(full, 10, morv::List{morv::Value(1)}))), morv::TypeError);

    // A product stored without a barcode gets a new one on every read.
    const Bytes noBarcode = encodeFields<Product>(without(full, 11));
    // The same bytes are decoded twice and give different barcodes. The new code stays with the
    // product only once the record is written back.
    const auto first = decode<Product>(noBarcode)->barcodeId;
    const auto second = decode<Product>(noBarcode)->barcodeId;
    EXPECT_TRUE(matches(first, R"(TDR\d{10})")) << first.toStdString();
    EXPECT_NE(first, second);

    // Nullable fields read null when missing.
    const auto bare = decode<Product>(encodeFields<Product>(without(without(without(full, 7), 8), 9)));
    EXPECT_FALSE(bare->imagePath);
    EXPECT_FALSE(bare->description);
    EXPECT_FALSE(bare->expiryDate);
    // Integers are strict: a stored double is not an int.
    EXPECT_THROW(decode<Product>(encodeFields<Product>(with(full, 4, 2500.0))), morv::TypeError);
}

TEST(StockBatchReadDefaults, MissingBarcodeIsMadeForTheBatchNumber)
{
    StockBatch b = Sample<StockBatch>::make();
    // Differs from the sample's batch number, so the 03 after TDRB can only come from the stored
    // number: 3 is padded to two digits and followed by eight more.
    b.batchNumber = 3;
    const auto back = decode<StockBatch>(encodeFields<StockBatch>(without(schema::storedFields(b), 6)));
    EXPECT_TRUE(matches(back->batchBarcodeId, R"(TDRB03\d{8})")) << back->batchBarcodeId.toStdString();
}

TEST(OtherReadDefaults, NullableAndDefaultedFields)
{
    // Removes all four tolerated fields at once; the seller name and discount between them, fields
    // 8 and 9, must still land in the right place.
    const auto sale = decode<SaleEntry>(encodeFields<SaleEntry>(
        without(without(without(without(schema::storedFields(Sample<SaleEntry>::make()), 6), 7), 10), 11)));
    EXPECT_FALSE(sale->customerName);
    EXPECT_FALSE(sale->customerPhone);
    EXPECT_FALSE(sale->note);
    EXPECT_FALSE(sale->paymentMethod);
    EXPECT_EQ(sale->items, Sample<SaleEntry>::make().items); // lines and payments keep their order
    EXPECT_EQ(sale->payments, Sample<SaleEntry>::make().payments);

    // The sample's isPrivate is true, so false can only be the default.
    const auto expense
        = decode<Expense>(encodeFields<Expense>(without(schema::storedFields(Sample<Expense>::make()), 6)));
    EXPECT_FALSE(expense->isPrivate);

    const FieldList customer = schema::storedFields(Sample<Customer>::make());
    // Keeps only id, name and phone, as a record that ends before the optional fields.
    const auto c
        = decode<Customer>(encodeFields<Customer>(FieldList(customer.begin(), customer.begin() + 3)));
    EXPECT_FALSE(c->email);
    EXPECT_FALSE(c->address);

    Supplier noEntries = Sample<Supplier>::make();
    // An empty list is still written as a field, which satisfies the strict rule for payments.
    noEntries.payments.clear();
    EXPECT_TRUE(decode<Supplier>(encode(noEntries))->payments.isEmpty());
}

TEST(DateFields, KeepMillisecondsAndTheZoneFlag)
{
    AppNote note = Sample<AppNote>::make();
    note.createdAt = DateTime::fromMicrosecondsSinceEpoch(1741172589123456, true);
    const auto back = decode<AppNote>(encode(note));
    // Dates are stored in whole milliseconds, so 1741172589123456 microseconds come back as
    // 1741172589123000: the last three digits are cut off and the UTC flag is kept.
    EXPECT_EQ(back->createdAt, DateTime::fromMicrosecondsSinceEpoch(1741172589123000, true));

    // A date-time stored without its zone flag reads as local.
    const auto local = decode<AppNote>(encodeFields<AppNote>(
        with(schema::storedFields(Sample<AppNote>::make()), 3, morv::DateTimeWithoutTZ{1741172589000000})));
    // The stored number is taken as microseconds and comes back unchanged; only the zone is filled
    // in, as local.
    EXPECT_EQ(local->createdAt, DateTime::fromMicrosecondsSinceEpoch(1741172589000000, false));
}
