/*
 * Checks which ids an adapter may take, how it is found again by stored id or by value, and how a
 * record looks as bytes. Application ids are stored with 32 added, which keeps them apart from the
 * built-in types at 16 to 18. Each test fills its own registry, so ids can repeat between tests.
 * NoteAdapter serves both directions: the writer reaches it through the Note it is given, the
 * reader through the stored id.
 */
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/log.h"
#include "store/morv_error.h"
#include "store/type_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morv;

namespace {

struct Note
{
    static constexpr std::string_view kTypeName = "Note";
    std::string text;
    std::int64_t count = 0;
};

// A record adapter written the way the application's adapters are: field
// count, then (field number, tagged value) pairs; field 1 strict, field 2 with
// a read default.
class NoteAdapter : public TypeAdapter
{
public:
    // The id is a parameter so that tests can try free, taken and refused ones.
    explicit NoteAdapter(int id)
        : id_(id)
    { }
    int typeId() const override { return id_; }
    Value read(BinaryReaderImpl& reader) const override
    {
        // The fields are all read before one is looked up, so their order does not matter and an
        // unknown number is simply left unused.
        const auto fields = reader.readRecordFields();
        auto note = std::make_shared<Note>();
        const Value* text = fields.find(1);
        if (text == nullptr || !text->is<std::string>()) {
            throw TypeError("type 'Null' is not a subtype of type 'String'");
        }
        note->text = text->as<std::string>();
        // A missing field, or one of another type, leaves count at 0.
        if (const Value* c = fields.find(2); c != nullptr && c->is<std::int64_t>()) {
            note->count = c->as<std::int64_t>();
        }
        return Value(note);
    }
    void write(BinaryWriterImpl& writer, const Value& value) const override
    {
        const auto note = value.as<RecordValue>().as<Note>();
        // The count must match the writeField calls below. The type id in front of it is not
        // written by the adapter.
        writer.writeFieldCount(2);
        writer.writeField(1, note->text);
        writer.writeField(2, note->count);
    }

private:
    int id_;
};

std::string messageOf(auto&& fn)
{
    try {
        fn();
    } catch (const MorvError& e) {
        return e.message();
    }
    // Differs from the expected texts, so a call that does not throw fails the comparison.
    return "<no throw>";
}

} // namespace

TEST(TypeRegistry, RefusesIdsOutsideTheRangeAndDuplicates)
{
    TypeRegistryImpl reg;
    EXPECT_EQ(messageOf([&] { reg.registerAdapter<Note>(std::make_shared<NoteAdapter>(224)); }),
        "TypeId 224 not allowed.");
    EXPECT_EQ(messageOf([&] { reg.registerAdapter<Note>(std::make_shared<NoteAdapter>(-1)); }),
        "TypeId -1 not allowed.");
    // 223 is the highest id allowed: 223 + 32 = 255 still fits in one byte.
    reg.registerAdapter<Note>(std::make_shared<NoteAdapter>(223));
    ASSERT_NE(reg.findAdapterForTypeId(255), nullptr);
    EXPECT_EQ(reg.findAdapterForTypeId(255)->adapter->typeId(), 223);

    auto first = std::make_shared<NoteAdapter>(5);
    reg.registerAdapter<Note>(first);
    EXPECT_EQ(messageOf([&] { reg.registerAdapter<Note>(std::make_shared<NoteAdapter>(5)); }),
        "There is already a TypeAdapter for typeId 5.");
    // 5 + 32 = 37. The refused adapter must not have replaced the first.
    EXPECT_EQ(reg.findAdapterForTypeId(37)->adapter, first);
}

TEST(TypeRegistry, AppIdZeroDoesNotCollideWithBuiltins)
{
    TypeRegistryImpl reg;
    registerBuiltinAdapters(reg);
    reg.registerAdapter<Note>(std::make_shared<NoteAdapter>(0));
    EXPECT_EQ(reg.findAdapterForTypeId(32)->adapter->typeId(), 0);
    for (int builtin : {16, 17, 18}) {
        EXPECT_EQ(reg.findAdapterForTypeId(builtin)->storedTypeId, builtin);
    }
    EXPECT_EQ(reg.findAdapterForValue(Value(DateTimeWithoutTZ{}))->storedTypeId, 16);
    EXPECT_EQ(reg.findAdapterForValue(Value(DateTime{}))->storedTypeId, 18);
    EXPECT_EQ(reg.findAdapterForValue(Value(std::make_shared<Note>()))->storedTypeId, 32);
}

TEST(TypeRegistry, DynamicRegistrationWarnsAndCatchesEverything)
{
    std::vector<std::string> lines;
    auto previous = setLogSink([&](std::string_view l) { lines.emplace_back(l); });
    TypeRegistryImpl reg;
    reg.registerAdapter(std::make_shared<NoteAdapter>(7), TypeKey::dynamic());
    // The sink above writes to lines, so the former one is put back before lines goes out of
    // scope.
    setLogSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Registering type adapters for dynamic type is must be avoided", 0), 0u);
    // No adapter for BigInt is registered here, so the dynamic one takes it: 7 + 32 = 39.
    EXPECT_EQ(reg.findAdapterForValue(Value(BigInt{}))->storedTypeId, 39);
}

TEST(RecordEncoding, TagCountAndFieldPairs)
{
    TypeRegistryImpl reg;
    reg.registerAdapter<Note>(std::make_shared<NoteAdapter>(13));
    auto note = std::make_shared<Note>(Note{"hi", 3});
    BinaryWriterImpl w(reg);
    w.write(Value(note));
    auto b = w.toBytes();
    std::vector<std::uint8_t> bytes(b.begin(), b.end());
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 45); // type id 13 + 32
    EXPECT_EQ(bytes[1], 2); // field count
    EXPECT_EQ(bytes[2], 1); // field number
    EXPECT_EQ(bytes[3], 4); // string tag

    BinaryReaderImpl r(bytes, reg);
    const auto back = r.read().as<RecordValue>().as<Note>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, "hi");
    EXPECT_EQ(back->count, 3);
}

TEST(RecordEncoding, UnknownFieldsIgnoredDefaultsAppliedStrictFieldsFail)
{
    TypeRegistryImpl reg;
    reg.registerAdapter<Note>(std::make_shared<NoteAdapter>(12));
    // tag 44, count 3: field 9 (unknown), field 1, field 1 again (later wins).
    std::vector<std::uint8_t> bytes{44, 3, 9, 3, 1, 1, 4, 1, 0, 0, 0, 'a', 1, 4, 1, 0, 0, 0, 'b'};
    // Field 9 is the three bytes 9, 3, 1. Each text is its field number, tag 4, a four-byte length
    // and one letter.
    BinaryReaderImpl r(bytes, reg);
    const auto note = r.read().as<RecordValue>().as<Note>();
    EXPECT_EQ(note->text, "b");
    EXPECT_EQ(note->count, 0);

    // There are no fields at all, so find(1) gives null and the adapter throws.
    std::vector<std::uint8_t> missing{44, 0};
    BinaryReaderImpl r2(missing, reg);
    EXPECT_THROW(r2.read(), TypeError);
    // A field count far beyond the bytes left is refused before decoding.
    std::vector<std::uint8_t> huge{44, 35, 1};
    BinaryReaderImpl r3(huge, reg);
    EXPECT_THROW(r3.read(), RangeError);
}
