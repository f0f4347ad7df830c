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

// Keeps each frame in the order of delivery, so a repeated key adds an entry and does not replace
// one.
struct Collect : FrameSink
{
    std::vector<Frame> frames;
    void insertReplayed(Frame f) override { frames.push_back(std::move(f)); }
};

// The outcome of a replay: where it stopped (or the error it threw) and what it delivered.
struct Outcome
{
    // Stays -2 when the replay throws, so then only error and frames can tell two runs apart. A
    // value of 0 or more is counted below as a stop.
    std::int64_t stop = -2;
    std::string error;
    std::vector<Frame> frames;
};

template <class F> Outcome run(F&& replay)
{
    Outcome out;
    // Lives outside the try block so that the frames delivered before an error are still compared.
    Collect sink;
    try {
        out.stop = replay(sink);
    } catch (const std::exception& e) {
        // The name of the exception's dynamic type. Its text depends on the compiler, so it serves
        // only to compare two runs within one program.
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
            // There are only 50 numbers and 50 texts to draw from, so keys can repeat within a
            // file.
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
                // Always shorter than before. The cut can also fall on a frame boundary or at 0,
                // which leaves a smaller file with no torn frame.
                bytes.resize(rng() % bytes.size());
            }
            break;
        case 1: // a flipped byte
            if (!bytes.empty()) {
                // The mask is 1 to 255, so the byte always changes.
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
        // The replay of the bytes in memory sets what each streamed run must match, errors
        // included.
        const Outcome whole
            = run([&](FrameSink& s) { return FrameHelper::framesFromBytes(bytes, s, registry); });
        stopped += whole.stop >= 0 ? 1 : 0;
        // Block size 1 splits every multi-byte field between blocks, 7 does not line up with
        // four-byte fields, and 1 MiB is larger than any file made here.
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
                // Checked on its own, so that a frame with the right content but a wrong position
                // in the file is noticed.
                ASSERT_EQ(streamed.frames[i].offset, whole.frames[i].offset);
            }
        }
    }
    EXPECT_GT(stopped, 50); // the damage does reach the replay
}

TEST(Crc32Paths, FoldingAndTableWalksAgree)
{
    std::mt19937 rng(5);
    std::vector<std::uint8_t> data(8192);
    for (auto& b : data) {
        b = static_cast<std::uint8_t>(rng());
    }
    // Lengths around every block boundary of the folding, and some long ones.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 200; ++n) {
        lengths.push_back(n);
    }
    for (const std::size_t n : {255u, 256u, 257u, 1000u, 4095u, 4096u, 7000u}) {
        lengths.push_back(n);
    }
    for (const std::size_t n : lengths) {
        // Starts 1 and 13 put the data at odd distances from the start of the buffer, so unaligned
        // input is covered too.
        for (const std::size_t start : {std::size_t(0), std::size_t(1), std::size_t(13)}) {
            const auto want = Crc32::computeTable(data.data(), start, n);
            ASSERT_EQ(Crc32::compute(data.data(), start, n), want) << n << " at " << start;
        }
    }
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    // The standard check value of CRC-32. It ties the table walk to the real checksum, as the
    // other comparisons show only that the paths agree.
    EXPECT_EQ(Crc32::computeTable(check, 0, 9), 0xCBF43926u);

    for (int round = 0; round < 300; ++round) {
        // From 0 to 9 inputs of 0 to 599 bytes each, so one call can mix empty, short and long
        // ones. They may overlap, as they are only read, and they end at 4694 at the latest, well
        // within data.
        const std::size_t count = rng() % 10;
        std::vector<std::span<const std::uint8_t>> inputs;
        for (std::size_t i = 0; i < count; ++i) {
            inputs.emplace_back(data.data() + rng() % 4096, rng() % 600);
        }
        std::vector<std::uint32_t> fast(count);
        std::vector<std::uint32_t> table(count);
        Crc32::computeMany(inputs.data(), fast.data(), count);
        Crc32::computeManyTable(inputs.data(), table.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto want = Crc32::computeTable(inputs[i].data(), 0, inputs[i].size());
            ASSERT_EQ(fast[i], want);
            ASSERT_EQ(table[i], want);
        }
    }
}

TEST(KeyOrderSummary, NeverContradictsTheKeyOrder)
{
    std::mt19937 rng(3);
    // Texts from a small alphabet that covers ASCII, two- and three-byte
    // characters, the top of the BMP and characters beyond it; some share
    // long prefixes, so that later parts of their summaries are compared.
    const std::vector<std::string> fragments{"a", "B", "z", "0", "9", "/", ":", " ", "~", "\x7f",
        std::string("\0", 1), "\xc3\xa9", "\xe2\x82\xac", "\xef\xbf\xbd", "\xee\x80\x80", "\xf0\x9f\x98\x80",
        "\xf4\x8f\xbf\xbf"};
    // The last prefix is built with its length, because a plain literal would end at its first
    // zero byte.
    const std::vector<std::string> prefixes{
        "", "1773135000", "abcdefghijklmn", std::string("ab\0\0\0\0\0", 7)};
    std::vector<Key> keys{0, 1, std::int64_t{4294967295}, ""};
    for (int i = 0; i < 400; ++i) {
        std::string s = prefixes[rng() % prefixes.size()];
        const int n = static_cast<int>(rng() % 10);
        for (int k = 0; k < n; ++k) {
            s += fragments[rng() % fragments.size()];
        }
        keys.emplace_back(s);
    }
    // Each pair comes up in both orders, so testing sa < sb alone covers both directions. A key
    // also meets itself and must not come out smaller.
    for (const Key& a : keys) {
        for (const Key& b : keys) {
            // Each part decides only where every part before it tied.
            for (std::size_t part = 0; part < 4; ++part) {
                const auto sa = KeyOrder::summary(a, part);
                const auto sb = KeyOrder::summary(b, part);
                if (sa < sb) {
                    ASSERT_LT(compareKeys(a, b), 0)
                        << a.toString() << " / " << b.toString() << " part " << part;
                }
                // A difference settles the order, and later parts are then free to disagree. If
                // all four parts tie, nothing is claimed about the two keys.
                if (sa != sb) {
                    break;
                }
            }
        }
        ASSERT_EQ(KeyOrder::summary(a), KeyOrder::summary(a, 0));
    }
}
