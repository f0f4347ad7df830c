// The streaming replay and its helpers agree with the plain ones.
#include "memory_file_system.h"
#include "store/binary_writer.h"
#include "store/crc32.h"
#include "store/frame_helper.h"
#include "store/keystore.h"
#include "store/morv_error.h"
#include "store/type_registry.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace morv;
using namespace morv::testing;

namespace {

struct Collect : FrameSink
{
    std::vector<Frame> frames;
    void insertReplayed(Frame f) override { frames.push_back(std::move(f)); }
};

// The outcome of a replay: where it stopped (or the error it threw) and what it delivered.
struct Outcome
{
    std::int64_t stop = -2;
    std::string error;
    std::vector<Frame> frames;
};

template <class F> Outcome run(F&& replay)
{
    Outcome out;
    Collect sink;
    try {
        out.stop = replay(sink);
    } catch (const std::exception& e) {
        out.error = typeid(e).name();
    }
    out.frames = std::move(sink.frames);
    return out;
}

} // namespace

TEST(StreamingReplay, MatchesTheWholeFileReplayOnDamagedFiles)
{
    TypeRegistryImpl registry;
    registerBuiltinAdapters(registry);
    std::mt19937 rng(99);
    auto fs = MemoryFileSystem::create();
    int stopped = 0;
    for (int round = 0; round < 300; ++round) {
        BinaryWriterImpl w(registry);
        const int frames = static_cast<int>(rng() % 12);
        for (int i = 0; i < frames; ++i) {
            const Key key = rng() % 2 ? Key(static_cast<std::int64_t>(rng() % 50))
                                      : Key("k" + std::to_string(rng() % 50));
            if (rng() % 5 == 0) {
                w.writeFrame(Frame::deletedFrame(key));
            } else {
                w.writeFrame(Frame(key, Value(std::string(rng() % 300, 'v'))));
            }
        }
        const auto b = w.toBytes();
        std::vector<std::uint8_t> bytes(b.begin(), b.end());
        switch (rng() % 4) {
        case 0: // torn tail
            if (!bytes.empty()) {
                bytes.resize(rng() % bytes.size());
            }
            break;
        case 1: // a flipped byte
            if (!bytes.empty()) {
                bytes[rng() % bytes.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
            }
            break;
        case 2: // garbage appended
            for (int i = 0; i < static_cast<int>(rng() % 20); ++i) {
                bytes.push_back(static_cast<std::uint8_t>(rng()));
            }
            break;
        default:
            break;
        }
        const auto path = "/r/" + std::to_string(round);
        fs->putFile(path, bytes);
        const Outcome whole
            = run([&](FrameSink& s) { return FrameHelper::framesFromBytes(bytes, s, registry); });
        stopped += whole.stop >= 0 ? 1 : 0;
        for (const std::size_t block :
            {std::size_t(1), std::size_t(7), std::size_t(64), std::size_t(1) << 20}) {
            SCOPED_TRACE("round " + std::to_string(round) + " block " + std::to_string(block));
            auto file = fs->open(path, OpenMode::ReadWrite);
            const Outcome streamed
                = run([&](FrameSink& s) { return FrameIoHelper::framesFromFile(*file, s, registry, block); });
            ASSERT_EQ(streamed.stop, whole.stop);
            ASSERT_EQ(streamed.error, whole.error);
            ASSERT_EQ(streamed.frames.size(), whole.frames.size());
            for (std::size_t i = 0; i < whole.frames.size(); ++i) {
                ASSERT_EQ(streamed.frames[i], whole.frames[i]);
                ASSERT_EQ(streamed.frames[i].offset, whole.frames[i].offset);
            }
        }
    }
    EXPECT_GT(stopped, 50); // the damage does reach the replay
}

TEST(Crc32Many, EqualsOneAtATime)
{
    std::mt19937 rng(5);
    std::vector<std::uint8_t> data(4096);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    for (int round = 0; round < 200; ++round) {
        const std::size_t count = rng() % 10;
        std::vector<std::span<const std::uint8_t>> inputs;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t start = rng() % 2048;
            inputs.emplace_back(data.data() + start, rng() % 200);
        }
        std::vector<std::uint32_t> out(count);
        Crc32::computeMany(inputs.data(), out.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            ASSERT_EQ(out[i], Crc32::compute(inputs[i].data(), 0, inputs[i].size()));
        }
    }
}

TEST(KeyOrderSummary, NeverContradictsTheKeyOrder)
{
    std::mt19937 rng(3);
    // Texts from a small alphabet that covers ASCII, two- and three-byte
    // characters, the top of the BMP and characters beyond it.
    const std::vector<std::string> fragments{"a", "B", "z", "0", std::string("\0", 1), "\xc3\xa9",
        "\xe2\x82\xac", "\xef\xbf\xbd", "\xee\x80\x80", "\xf0\x9f\x98\x80", "\xf4\x8f\xbf\xbf"};
    std::vector<Key> keys{0, 1, std::int64_t{4294967295}, ""};
    for (int i = 0; i < 400; ++i) {
        std::string s;
        const int n = static_cast<int>(rng() % 10);
        for (int k = 0; k < n; ++k) {
            s += fragments[rng() % fragments.size()];
        }
        keys.emplace_back(s);
    }
    for (const Key& a : keys) {
        for (const Key& b : keys) {
            const auto sa = KeyOrder::summary(a);
            const auto sb = KeyOrder::summary(b);
            if (sa < sb) {
                ASSERT_LT(compareKeys(a, b), 0) << a.toString() << " / " << b.toString();
            }
        }
    }
}
