/*
 * Turns values, keys and frames into bytes and back, and checks exact bytes, type tags, limits and
 * error texts. A registry with the built-in adapters is handed to the writer and the reader,
 * because some types are encoded through adapters. Bytes are made by the writer or by hand, then
 * read either directly or by the frame scanner, which passes each frame to a sink. The scanner
 * returns -1 when it has used all bytes and otherwise the offset where it stopped. No test touches
 * a file or shares state with another.
 */
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/crc32.h"
#include "store/frame_helper.h"
#include "store/morv_error.h"
#include "store/type_registry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace morv;

namespace {

using ByteVec = std::vector<std::uint8_t>;

struct Registry : TypeRegistryImpl
{
    // The adapters must be in place before a date-time or a big integer is written or read, so
    // each registry starts with them.
    Registry() { registerBuiltinAdapters(*this); }
};

ByteVec encodeFrame(const TypeRegistryImpl& reg, const Frame& f)
{
    BinaryWriterImpl w(reg);
    w.writeFrame(f);
    auto b = w.toBytes();
    // The bytes are copied into a vector of their own because the writer ends with this function.
    return ByteVec(b.begin(), b.end());
}

ByteVec encodeValue(const TypeRegistryImpl& reg, const Value& v)
{
    BinaryWriterImpl w(reg);
    w.write(v);
    auto b = w.toBytes();
    return ByteVec(b.begin(), b.end());
}

// Reads one value from the start. Bytes left over are not noticed, so callers compare the value
// itself.
Value decodeValue(const TypeRegistryImpl& reg, const ByteVec& bytes)
{
    BinaryReaderImpl r(bytes, reg);
    return r.read();
}

// Keeps replayed frames in the order of arrival, so tests can check how many got through and where
// each one lay.
struct CollectingSink : FrameSink
{
    std::vector<Frame> frames;
    void insertReplayed(Frame f) override { frames.push_back(std::move(f)); }
};

// Returns the text of the exception, or a marker when nothing was thrown, so a missing error shows
// up as a plain difference between two strings.
std::string expectThrowMessage(auto&& fn)
{
    try {
        fn();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "<no throw>";
}

} // namespace

TEST(FrameCodec, WorkedExamplesProduceExactBytes)
{
    Registry reg;
    struct Case
    {
        Frame frame;
        ByteVec bytes;
    };
    // The length at the front counts itself and the checksum as well: the deletion is 11 bytes
    // long and starts with 0x0b.
    const std::vector<Case> cases{
        {Frame(Key(1), Value(true)),
            {0x0f, 0, 0, 0, 0x00, 0x01, 0, 0, 0, 0x03, 0x01, 0xda, 0xf5, 0x09, 0x6f}},
        {Frame::deletedFrame(Key("a")), {0x0b, 0, 0, 0, 0x01, 0x01, 0x61, 0x3c, 0x81, 0x07, 0xbd}},
        {Frame(Key("x"), Value(5)),
            {0x14, 0, 0, 0, 0x01, 0x01, 0x78, 0x01, 0, 0, 0, 0, 0, 0, 0x14, 0x40, 0x09, 0xed, 0x11, 0x2e}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeFrame(reg, c.frame), c.bytes) << c.frame.toString();
        BinaryReaderImpl r(c.bytes, reg);
        auto back = r.readFrame(0);
        ASSERT_TRUE(back.has_value());
        // A frame that has not been stored carries no length, while the one read back does, so the
        // expected frame gets it first. The offset is checked separately because equality ignores
        // it.
        Frame expected = c.frame;
        expected.length = static_cast<std::int64_t>(c.bytes.size());
        EXPECT_EQ(*back, expected);
        EXPECT_EQ(back->offset, 0);
        EXPECT_EQ(r.availableBytes(), 0u);
    }
}

TEST(FrameCodec, Crc32MatchesTheStandardCheckValue)
{
    const std::string check = "123456789";
    EXPECT_EQ(
        Crc32::compute(reinterpret_cast<const std::uint8_t*>(check.data()), 0, check.size()), 0xCBF43926u);
    // Long input exercises the eight-bytes-per-step path against the byte path.
    ByteVec data(1000);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(i * 31 + 7);
    }
    // The checksum worked out one bit at a time as a reference. The register starts with all ones,
    // shifts right and takes in the polynomial whenever the bit shifted out was 1. The final
    // inversion happens in the comparison below.
    std::uint32_t bytewise = 0xFFFFFFFFu;
    for (auto b : data) {
        bytewise ^= b;
        for (int k = 0; k < 8; ++k) {
            bytewise = (bytewise & 1u) ? 0xEDB88320u ^ (bytewise >> 1) : bytewise >> 1;
        }
    }
    EXPECT_EQ(Crc32::compute(data.data(), 0, data.size()), bytewise ^ 0xFFFFFFFFu);
}

TEST(ValueCodec, EveryTagRoundTrips)
{
    Registry reg;
    Map map;
    map.set(1, "one");
    map.set("b", List{Value(), Value(2.5)});
    map.set(2, BoolList{true, false});
    // The second member is the expected first byte. Date-times here are whole milliseconds, since
    // finer parts would not survive. Both kinds of DateTime share tag 18, so their flag has to
    // travel in the payload.
    const std::vector<std::pair<Value, std::uint8_t>> cases{
        {Value(), 0},
        {Value(-42), 1},
        {Value(3.25), 2},
        {Value(true), 3},
        {Value("Habari \xC3\xA9 \xF0\x9F\x98\x80"), 4},
        {Value(Bytes{0, 255, 7}), 5},
        {Value(IntList{1, -2, 3}), 6},
        {Value(DoubleList{0.5, -1e300}), 7},
        {Value(BoolList{true, false, true}), 8},
        {Value(StringList{"a", "", "ccc"}), 9},
        {Value(List{Value(1), Value("x"), Value(List{Value(2)})}), 10},
        {Value(map), 11},
        {Value(ObjectLinkList{"sales", {Key(1), Key("TDR0001")}}), 12},
        {Value(DateTimeWithoutTZ{1700000000123000}), 16},
        {Value(BigInt::parse("-123456789012345678901234567890")), 17},
        {Value(DateTime{1700000000123000, true}), 18},
        {Value(DateTime{-1000, false}), 18},
    };
    for (const auto& [value, tag] : cases) {
        const auto bytes = encodeValue(reg, value);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], tag) << value.toString();
        EXPECT_EQ(decodeValue(reg, bytes), value) << value.toString();
    }
}

TEST(ValueCodec, TagChoiceFollowsTheListsDeclaredType)
{
    Registry reg;
    // An empty list has no elements to judge by, so its own type decides the tag.
    EXPECT_EQ(encodeValue(reg, Value(IntList{}))[0], 6);
    EXPECT_EQ(encodeValue(reg, Value(StringList{})), (ByteVec{9, 0, 0, 0, 0}));
    EXPECT_EQ(encodeValue(reg, Value(List{}))[0], 10);
    // A general list keeps tag 10 even when it holds nothing but integers. Choosing a narrower tag
    // would bring it back as another type.
    EXPECT_EQ(encodeValue(reg, Value(List{Value(1), Value(2)}))[0], 10);
    EXPECT_EQ(encodeValue(reg, Value(List{Value("a"), Value()}))[0], 10);
}

TEST(ValueCodec, IntegersTravelAsDoubles)
{
    Registry reg;
    // 2^53 + 1 is the first positive integer a double cannot hold. It is rounded to the even
    // neighbour, so 9007199254740993 comes back as 9007199254740992.
    const std::int64_t big = (std::int64_t{1} << 53) + 1;
    EXPECT_EQ(decodeValue(reg, encodeValue(reg, Value(big))), Value(std::int64_t{1} << 53));
    // A stored double is truncated toward zero when read as an integer.
    BinaryWriterImpl w(reg);
    w.writeDouble(-2.9);
    auto b = w.toBytes();
    ByteVec bytes(b.begin(), b.end());
    BinaryReaderImpl r(bytes, reg);
    // Rounding down would give -3.
    EXPECT_EQ(r.readInt(), -2);
}

TEST(ValueCodec, MapKeepsKeyOrderAndLaterDuplicateWins)
{
    Registry reg;
    // {1: a, "b": b, 2: c, 1: z} written by hand: count 4.
    BinaryWriterImpl w(reg);
    w.writeByte(11);
    // The count is the number of pairs written, including the repeated key, so the reader must
    // take in four pairs and end with three entries.
    w.writeUint32(4);
    for (auto [k, v] : std::vector<std::pair<Value, Value>>{{1, "a"}, {"b", "b"}, {2, "c"}, {1, "z"}}) {
        w.write(k);
        w.write(v);
    }
    auto b = w.toBytes();
    const auto back = decodeValue(reg, ByteVec(b.begin(), b.end())).as<Map>();
    ASSERT_EQ(back.size(), 3u);
    // The repeated key keeps its first place and takes the last value: 1 stays in front but now
    // holds "z".
    EXPECT_EQ(back.entries[0].key, Value(1));
    EXPECT_EQ(back.entries[0].value, Value("z"));
    EXPECT_EQ(back.entries[1].key, Value("b"));
    EXPECT_EQ(back.entries[2].key, Value(2));
}

TEST(ValueCodec, DeletionAndNullFramesDiffer)
{
    Registry reg;
    const auto del = encodeFrame(reg, Frame::deletedFrame(Key("k")));
    const auto null = encodeFrame(reg, Frame(Key("k"), Value()));
    // A deletion has no value part at all, while a stored null has its one tag byte. That byte is
    // what keeps the two apart on replay.
    EXPECT_EQ(null.size(), del.size() + 1);
    // Four bytes of length, one of key kind, one of key length and one of key text come before it,
    // which makes this index 7.
    EXPECT_EQ(null[7], 0); // the null tag between key and checksum
    BinaryReaderImpl r(null, reg);
    auto f = r.readFrame(0);
    ASSERT_TRUE(f);
    EXPECT_FALSE(f->deleted);
    EXPECT_TRUE(f->value.isNull());
}

TEST(ValueCodec, BuiltinDateTimeAndBigIntPayloads)
{
    Registry reg;
    // 500 us before the epoch floors to -1 ms; 1,234 us past a second keeps 1 ms.
    EXPECT_EQ(
        decodeValue(reg, encodeValue(reg, Value(DateTime{-500, false}))), Value(DateTime{-1000, false}));
    EXPECT_EQ(
        decodeValue(reg, encodeValue(reg, Value(DateTime{5001234, false}))), Value(DateTime{5001000, false}));
    EXPECT_EQ(
        encodeValue(reg, Value(BigInt::parse("-12345"))), (ByteVec{17, 6, '-', '1', '2', '3', '4', '5'}));
    // A DateTimeWithoutTZ keeps its own tag although the DateTime adapter would accept it.
    EXPECT_EQ(encodeValue(reg, Value(DateTimeWithoutTZ{0}))[0], 16);
    // One byte for the tag, eight for the time and one for the flag.
    EXPECT_EQ(encodeValue(reg, Value(DateTime{0, false})).size(), 1u + 8u + 1u);
}

TEST(ValueCodec, ReadFailuresCarryTheirTexts)
{
    Registry reg;
    struct Case
    {
        ByteVec bytes;
        std::string message;
    };
    // Lengths and counts of 0xFFFFFFFF promise far more than the data holds. They must fail with
    // the ordinary text, not with a failed allocation.
    const std::vector<Case> cases{
        {{13}, "MorvError: Cannot read, unknown typeId: 13. Did you forget to register an adapter?"},
        {{40}, "MorvError: Cannot read, unknown typeId: 40. Did you forget to register an adapter?"},
        {{4, 5, 0, 0, 0, 'a'}, "Not enough bytes available."},
        {{5, 0xFF, 0xFF, 0xFF, 0xFF}, "Not enough bytes available."},
        {{10, 0xFF, 0xFF, 0xFF, 0xFF}, "Not enough bytes available."},
        {{11, 0xFF, 0xFF, 0xFF, 0xFF, 0}, "Not enough bytes available."},
        {{12, 1, 0, 0, 0, 0, 7, 0, 0}, "MorvError: Unsupported key type. Frame might be corrupted."},
        {{18, 0, 0, 0, 0, 0, 0, 0xF0, 0x7F, 0}, "Unsupported operation: Infinity or NaN toInt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(expectThrowMessage([&] { decodeValue(reg, c.bytes); }), c.message);
    }
    // Malformed UTF-8 is a format error, never replaced.
    EXPECT_THROW(decodeValue(reg, ByteVec{4, 2, 0, 0, 0, 0xC3, 0x28}), FormatError);
    // A date-time beyond the range is a range error.
    BinaryWriterImpl w(reg);
    w.writeByte(18);
    // The limit is 100,000,000 days either side of the epoch, or 8,640,000,000,000,000 ms, and
    // this is one more. It is still below 2^53, so the double carries it exactly.
    w.writeInt(8640000000000001);
    w.writeBool(false);
    auto b = w.toBytes();
    EXPECT_THROW(decodeValue(reg, ByteVec(b.begin(), b.end())), RangeError);
}

TEST(ValueCodec, NestingBeyondTheLimitIsAFormatErrorNotACrash)
{
    Registry reg;
    ByteVec deep;
    // Each round adds a list holding one element, so the bytes describe 100,000 lists inside one
    // another. Reading them by plain recursion could run out of stack.
    for (int i = 0; i < 100000; ++i) {
        for (std::uint8_t b : {10, 1, 0, 0, 0}) {
            deep.push_back(b);
        }
    }
    deep.push_back(0);
    EXPECT_THROW(decodeValue(reg, deep), MorvError);

    Value v = Value(1);
    // The writer has a limit as well, and 70 levels exceed it. Without one it could store a value
    // that the reader then refuses.
    for (int i = 0; i < 70; ++i) {
        v = Value(List{v});
    }
    BinaryWriterImpl w(reg);
    EXPECT_THROW(w.write(v), MorvError);
}

TEST(WriterKeys, RefusesKeysThatWouldNotReadBack)
{
    Registry reg;
    BinaryWriterImpl w(reg);
    // The key length is stored in one byte, so 255 is the most it can say.
    EXPECT_THROW(w.writeKey(Key(std::string(256, 'k'))), MorvError);
    // Integer keys have four bytes without a sign: 2^32 is one too large, and a negative key has
    // no form at all.
    EXPECT_THROW(w.writeKey(Key(std::int64_t{4294967296})), MorvError);
    EXPECT_THROW(w.writeKey(Key(-1)), MorvError);
    // A refused key leaves nothing behind, so the writer can still be used.
    EXPECT_EQ(w.position(), 0u);
    w.writeKey(Key(std::string(255, 'k')));
    w.writeKey(Key(std::int64_t{4294967295}));
    // The string key takes a kind byte, a length byte and 255 of text. The integer key takes a
    // kind byte and four for the number.
    EXPECT_EQ(w.position(), 2u + 255u + 5u);
    EXPECT_THROW(w.writeString("\xFF"), FormatError);
}

TEST(WriterBuffer, GrowsToPowersOfTwoAndKeepsEarlierBytes)
{
    Registry reg;
    BinaryWriterImpl w(reg);
    std::vector<std::uint32_t> lengths;
    for (int i = 0; i < 50; ++i) {
        // Each frame takes 318 bytes: 4 of length, 5 of key, 5 of value tag and text length, 300
        // of text and 4 of checksum. Fifty of them make 15,900 bytes, and the changing letter
        // would show text that landed in the wrong frame.
        lengths.push_back(
            w.writeFrame(Frame(Key(i), Value(std::string(300, static_cast<char>('a' + i % 26))))));
    }
    auto bytes = w.toBytes();
    ByteVec copy(bytes.begin(), bytes.end());
    CollectingSink sink;
    EXPECT_EQ(FrameHelper::framesFromBytes(copy, sink, reg), -1);
    ASSERT_EQ(sink.frames.size(), 50u);
    std::int64_t offset = 0;
    for (int i = 0; i < 50; ++i) {
        // Frames lie back to back, so each offset is the sum of the lengths before it: 0, 318, 636
        // and so on.
        EXPECT_EQ(sink.frames[static_cast<std::size_t>(i)].offset, offset);
        EXPECT_EQ(sink.frames[static_cast<std::size_t>(i)].length, lengths[static_cast<std::size_t>(i)]);
        offset += lengths[static_cast<std::size_t>(i)];
    }
}

namespace {
// A type without an adapter. The writer's error takes its name from kTypeName.
struct Gadget
{
    static constexpr std::string_view kTypeName = "Gadget";
};
} // namespace

TEST(WriterErrors, UnknownTypeNamesTheType)
{
    Registry reg;
    BinaryWriterImpl w(reg);
    EXPECT_EQ(expectThrowMessage([&] { w.write(Value(std::make_shared<Gadget>())); }),
        "MorvError: Cannot write, unknown type: Gadget. Did you forget to register an adapter?");
}

TEST(FramesFromBytes, StopsAtTheFirstDamagedFrame)
{
    Registry reg;
    BinaryWriterImpl w(reg);
    for (int i = 0; i < 3; ++i) {
        w.writeFrame(Frame(Key(i), Value(std::string(10, 'v'))));
    }
    auto b = w.toBytes();
    const ByteVec good(b.begin(), b.end());
    // The three frames are equally long, 28 bytes each, so a third of the whole is one frame.
    const std::int64_t frameLen = static_cast<std::int64_t>(good.size() / 3);

    {
        CollectingSink sink;
        // Empty input counts as read to the end and not as damage.
        EXPECT_EQ(FrameHelper::framesFromBytes(ByteVec{}, sink, reg), -1);
        EXPECT_TRUE(sink.frames.empty());
    }
    // Cut anywhere inside the last frame, even inside its length field.
    for (std::size_t cut = good.size() - static_cast<std::size_t>(frameLen) + 1; cut < good.size(); ++cut) {
        CollectingSink sink;
        ByteVec torn(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        // The result is the start of the broken frame. Cuts from 57 to 83 bytes all give 56, where
        // the file could be cut back. A cut at 56 is left out because two whole frames would
        // remain.
        EXPECT_EQ(FrameHelper::framesFromBytes(torn, sink, reg), 2 * frameLen) << cut;
        EXPECT_EQ(sink.frames.size(), 2u);
    }
    // A changed byte in the middle frame hides it and everything after.
    {
        ByteVec bad = good;
        // The flipped bit lies behind the length and the key, so the frame still has its right
        // length and the checksum alone reveals the damage.
        bad[static_cast<std::size_t>(frameLen) + 9] ^= 0x01;
        CollectingSink sink;
        // The third frame is intact but is not delivered, because scanning ends at the damaged
        // one.
        EXPECT_EQ(FrameHelper::framesFromBytes(bad, sink, reg), frameLen);
        EXPECT_EQ(sink.frames.size(), 1u);
    }
    // Length below 8 or beyond the data.
    for (std::uint32_t len : {0u, 7u, 1000u}) {
        ByteVec bad = good;
        bad[0] = static_cast<std::uint8_t>(len);
        bad[1] = static_cast<std::uint8_t>(len >> 8);
        CollectingSink sink;
        EXPECT_EQ(FrameHelper::framesFromBytes(bad, sink, reg), 0) << len;
    }
}

// A matching checksum means the bytes are as they were written, so contents that make no sense are
// reported by an exception and not taken for a torn end.
TEST(FramesFromBytes, IntactButUndecodableFrameThrows)
{
    Registry reg;
    // Length exactly 8 with a matching checksum: no room for a key.
    ByteVec eight{8, 0, 0, 0};
    // The checksum covers everything before it, here just the length field, and is appended with
    // its lowest byte first.
    const auto crc = Crc32::compute(eight.data(), 0, 4);
    for (int i = 0; i < 4; ++i) {
        eight.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
    CollectingSink sink;
    EXPECT_EQ(expectThrowMessage([&] { FrameHelper::framesFromBytes(eight, sink, reg); }),
        "Not enough bytes available.");

    // A key kind of 3 with a valid checksum.
    ByteVec kind3{10, 0, 0, 0, 3, 0};
    const auto crc3 = Crc32::compute(kind3.data(), 0, 6);
    for (int i = 0; i < 4; ++i) {
        kind3.push_back(static_cast<std::uint8_t>(crc3 >> (8 * i)));
    }
    EXPECT_EQ(expectThrowMessage([&] { FrameHelper::framesFromBytes(kind3, sink, reg); }),
        "MorvError: Unsupported key type. Frame might be corrupted.");
}

TEST(FrameText, FormsForValueAndDeletion)
{
    Frame f(Key("a"), Value(1));
    // A frame not yet stored has no length and the offset -1.
    EXPECT_EQ(f.toString(), "Frame(key: a, value: 1, length: null, offset: -1)");
    Frame d = Frame::deletedFrame(Key(3));
    d.length = 11;
    EXPECT_EQ(d.toString(), "Frame.deleted(key: 3, length: 11)");
    Frame g(Key("a"), Value(1));
    // Frames that differ in offset alone are equal and hash alike, so a frame counts as the same
    // wherever it lies in the file.
    g.offset = 99;
    EXPECT_EQ(f, g);
    EXPECT_EQ(f.hash(), g.hash());
}
