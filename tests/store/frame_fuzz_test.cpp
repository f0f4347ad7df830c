// Mutates the key and value bytes of valid frames and re-stamps their length
// and checksum, so the decoder itself (not only the checksum) meets damaged
// input. Every outcome must be a frame or one of the store's clean errors.
#include "store/binary_writer.h"
#include "store/crc32.h"
#include "store/frame_helper.h"
#include "store/morv_error.h"
#include "store/type_registry.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace morv;

namespace {

using ByteVec = std::vector<std::uint8_t>;

struct NullSink : FrameSink
{
    std::size_t count = 0;
    void insertReplayed(Frame) override { ++count; }
};

std::vector<Value> sampleValues()
{
    Map m;
    m.set("name", "Sabuni");
    m.set(1, List{Value(1.5), Value(), Value(StringList{"a", "b"})});
    return {Value(), Value(12345), Value(2.75), Value(false), Value("Mchele kilo 1"),
        Value(Bytes{1, 2, 3, 4}), Value(IntList{1, 2, 3}), Value(DoubleList{1.0, 2.0}), Value(BoolList{true}),
        Value(StringList{"x", "yy"}), Value(List{Value(1), Value("two"), Value(m)}), Value(m),
        Value(ObjectLinkList{"box", {Key(1), Key("k")}}), Value(DateTime{1700000000000000, false}),
        Value(DateTimeWithoutTZ{1}), Value(BigInt::parse("123456789012345678901234567890"))};
}

ByteVec restamp(ByteVec body)
{
    // body = key + value; frame = length + body + crc
    const auto len = static_cast<std::uint32_t>(body.size() + 8);
    ByteVec frame;
    frame.reserve(len);
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<std::uint8_t>(len >> (8 * i)));
    }
    for (auto b : body) {
        frame.push_back(b);
    }
    const auto crc = Crc32::compute(frame.data(), 0, frame.size());
    for (int i = 0; i < 4; ++i) {
        frame.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    }
    return frame;
}

} // namespace

TEST(FrameFuzz, MutatedFramesGiveOnlyCleanErrors)
{
    TypeRegistryImpl reg;
    registerBuiltinAdapters(reg);
    const auto values = sampleValues();
    std::mt19937 rng(20261214);
    int decoded = 0;
    int refused = 0;
    for (int round = 0; round < 4000; ++round) {
        const auto& v = values[static_cast<std::size_t>(round) % values.size()];
        BinaryWriterImpl w(reg);
        w.writeFrame(Frame(round % 2 ? Key("key" + std::to_string(round)) : Key(round), v));
        auto bytes = w.toBytes();
        ByteVec body(bytes.begin() + 4, bytes.end() - 4);

        const int mutations = 1 + static_cast<int>(rng() % 4);
        for (int m = 0; m < mutations && !body.empty(); ++m) {
            const auto at = rng() % body.size();
            switch (rng() % 5) {
            case 0: // flip a bit
                body[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 1: // random byte
                body[at] = static_cast<std::uint8_t>(rng());
                break;
            case 2: // huge count or length
                body[at] = 0xFF;
                break;
            case 3: // drop a byte
                body.erase(body.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            default: // insert a byte
                body.insert(body.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
                break;
            }
        }
        const ByteVec frame = restamp(std::move(body));
        NullSink sink;
        try {
            // 0: a mutated key kind made it a frame of a write of several
            // (or such a write's end mark), which alone counts not at all.
            const auto stop = FrameHelper::framesFromBytes(frame, sink, reg);
            EXPECT_TRUE(stop == -1 || stop == 0) << stop;
            ++(stop == -1 ? decoded : refused);
        } catch (const MorvError&) {
            ++refused;
        } catch (const RangeError&) {
            ++refused;
        } catch (const FormatError&) {
            ++refused;
        } catch (const TypeError&) {
            ++refused;
        }
    }
    // Both outcomes must actually occur, or the mutations are not reaching the decoder.
    EXPECT_GT(decoded, 100);
    EXPECT_GT(refused, 100);
}
