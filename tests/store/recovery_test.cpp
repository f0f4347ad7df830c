// A damaged box file loses only its damaged frames: a sales-sized box is
// damaged in chosen and in random places, and what opens afterwards is
// compared with a replay of every frame but the damaged ones.

#include "store/morv.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace morv::testing {
namespace {

using Bytes8 = std::vector<std::uint8_t>;

// Puts four bytes together as an unsigned number, lowest byte first: 2C 01 00 00 gives 300. The
// caller makes sure that at + 3 lies inside the buffer, as the indexing does not check it.
std::uint32_t u32At(const Bytes8& b, std::size_t at)
{
    return std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 | std::uint32_t(b[at + 2]) << 16
        | std::uint32_t(b[at + 3]) << 24;
}

// The same n and edit give an equal value each time, so a test can write a sale and later compare
// it with a freshly built one. edit changes only the quantities and the total.
Value saleValue(int n, int edit)
{
    Map sale;
    sale.set("id", "sale-" + std::to_string(n));
    sale.set("date", static_cast<std::int64_t>(1700000000000LL + n * 60000LL));
    sale.set("customer", n % 7 == 0 ? Value("Mama Asha") : Value());
    List items;
    for (int i = 0; i < 1 + n % 4; ++i) {
        Map item;
        item.set("name", "Mchele kilo " + std::to_string(i + 1));
        item.set("qty", 1 + i + edit);
        item.set("price", 2500 + 100 * i);
        items.emplace_back(std::move(item));
    }
    sale.set("items", Value(std::move(items)));
    sale.set("total", 2500 * (1 + n % 4) + edit);
    sale.set("seller", "Admin");
    return Value(std::move(sale));
}

// One frame of the fixture: its place in the file and what it does.
struct FixtureFrame
{
    std::size_t offset = 0;
    // Counts the whole frame, length field and checksum included, so offset + length is where the
    // next frame starts.
    std::size_t length = 0;
    std::string key;
    std::optional<Value> value; // none: a deletion
};

// 301 sales, some edited later and a few deleted: about 100 KB, the size of a
// real shop's sales box.
struct Fixture
{
    Bytes8 bytes;
    std::vector<FixtureFrame> frames;

    static const Fixture& get()
    {
        static const Fixture fixture = build();
        return fixture;
    }

    // What the box holds when every frame but the skipped ones is replayed.
    std::map<std::string, Value> expected(const std::set<std::size_t>& skipped) const
    {
        // Later frames win over earlier ones with the same key, so a skipped frame need not mean a
        // missing key. Without its edit a sale keeps its first version, and without its deletion
        // it is still there.
        std::map<std::string, Value> out;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (skipped.contains(i)) {
                continue;
            }
            if (frames[i].value) {
                out[frames[i].key] = *frames[i].value;
            } else {
                out.erase(frames[i].key);
            }
        }
        return out;
    }

    // Finds the first frame that starts after the offset and steps back one. With frames at 0, 300
    // and 620, offset 300 finds index 2 and returns 1. The first frame starts at 0, so there is
    // always one to step back to.
    std::size_t frameAt(std::size_t offset) const
    {
        const auto it = std::upper_bound(frames.begin(), frames.end(), offset,
            [](std::size_t at, const FixtureFrame& f) { return at < f.offset; });
        return static_cast<std::size_t>(it - frames.begin()) - 1;
    }

private:
    static Fixture build()
    {
        TempDir dir;
        // The operations in the order they are written. Each must leave one frame, as the walk
        // below pairs them with the file by position.
        std::vector<std::pair<std::string, std::optional<Value>>> ops;
        for (int n = 0; n < 301; ++n) {
            ops.emplace_back("sale-" + std::to_string(1000 + n), saleValue(n, 0));
            // After n = 9, sale 4 is written again with edit 1, so the key sale-1004 has two
            // frames.
            if (n % 10 == 9) {
                ops.emplace_back("sale-" + std::to_string(1000 + n - 5), saleValue(n - 5, 1));
            }
            // After n = 49, sale 29 is deleted. Deleted sales end in 9 and edited ones in 4, so no
            // sale is both. With 30 edits and 6 deletions the fixture has 337 frames.
            if (n % 50 == 49) {
                ops.emplace_back("sale-" + std::to_string(1000 + n - 20), std::nullopt);
            }
        }
        {
            MorvImpl store;
            store.init(dir.path(), MorvOptions{false, nullptr});
            auto box = store.openBox<Value>("sales");
            for (const auto& [key, value] : ops) {
                if (value) {
                    box->put(key, *value);
                } else {
                    box->deleteKey(key);
                }
            }
        }
        Fixture f;
        f.bytes = readBytes(dir / "sales.morv");
        std::size_t at = 0;
        for (const auto& [key, value] : ops) {
            const std::size_t length = u32At(f.bytes, at);
            f.frames.push_back(FixtureFrame{at, length, key, value});
            at += length;
        }
        // The lengths add up to the file size only if each operation still has its frame. This has
        // to be an EXPECT, since a failing ASSERT returns no value and build() must return a
        // Fixture.
        EXPECT_EQ(at, f.bytes.size()) << "the fixture must never have been compacted";
        return f;
    }
};

std::vector<std::filesystem::path> sideFiles(const std::filesystem::path& folder)
{
    // Directory order is unspecified, so callers use the count, or the entry when there is just
    // one.
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().starts_with("sales.morv.damaged-")) {
            out.push_back(entry.path());
        }
    }
    return out;
}

std::map<std::string, Value> contents(Box<Value>& box)
{
    std::map<std::string, Value> out;
    for (const auto& key : box.keys()) {
        out[key.asString()] = box.get(key);
    }
    return out;
}

struct Opened
{
    std::map<std::string, Value> contents;
    std::vector<BoxRecovery> recoveries;
};

// Each call uses a new store, so the result comes from the file and not from a box that is already
// open. Both results are held by value and outlive the store.
Opened openSales(const TempDir& dir)
{
    MorvImpl store;
    store.init(dir.path());
    auto box = store.openBox<Value>("sales");
    return Opened{contents(*box), store.takeRecoveries()};
}

// ---- chosen damage ---------------------------------------------------------------

TEST(DamagedBox, LosesOnlyTheDamagedFrames)
{
    const Fixture& fx = Fixture::get();
    const std::size_t last = fx.frames.size() - 1;
    const auto middle = fx.frameAt(fx.bytes.size() / 2);
    struct Case
    {
        const char* name;
        std::function<void(Bytes8&)> damage;
        std::set<std::size_t> lost;
        // Start of the first damaged frame, not of the changed byte, since the side file is
        // expected to begin there.
        std::size_t firstDamage; // file offset
    };
    // frame is captured by value because the returned function outlives this call. XOR with a
    // nonzero mask always changes the byte.
    const auto flip = [&fx](std::size_t frame) {
        return [&fx, frame](Bytes8& b) { b[fx.frames[frame].offset + fx.frames[frame].length / 2] ^= 0x5A; };
    };
    // Overwrites only the length field, lowest byte first, and leaves the rest of the frame as it
    // was. The length then no longer leads to the next frame, which has to be found another way.
    const auto setLength = [&fx](std::size_t frame, std::uint32_t length) {
        return [&fx, frame, length](Bytes8& b) {
            for (std::size_t i = 0; i < 4; ++i) {
                b[fx.frames[frame].offset + i] = static_cast<std::uint8_t>(length >> (8 * i));
            }
        };
    };
    const std::vector<Case> cases{
        {"a byte flipped in the middle of the file", flip(middle), {middle}, fx.frames[middle].offset},
        {"a huge length", setLength(middle, 0xFFFFFFF0u), {middle}, fx.frames[middle].offset},
        {"a zero length", setLength(middle, 0), {middle}, fx.frames[middle].offset},
        {"a length one short", setLength(middle, static_cast<std::uint32_t>(fx.frames[middle].length - 1)),
            {middle}, fx.frames[middle].offset},
        {"two damaged frames far apart",
            [&](Bytes8& b) {
                flip(40)(b);
                // Frames 40 and 296 of 337 leave 255 intact frames between them, so recovery has
                // to pick up again twice.
                flip(last - 40)(b);
            },
            {40, last - 40}, fx.frames[40].offset},
        {"the first frame damaged", flip(0), {0}, 0},
        {"a torn last frame",
            [&](Bytes8& b) { b.resize(fx.frames[last].offset + fx.frames[last].length / 2); }, {last},
            fx.frames[last].offset},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        Bytes8 damaged = fx.bytes;
        c.damage(damaged);
        writeBytes(dir / "sales.morv", damaged);

        LogCapture log;
        const Opened opened = openSales(dir);
        EXPECT_EQ(opened.contents, fx.expected(c.lost));
        EXPECT_EQ(log.count("Recovering corrupted box."), 1);

        ASSERT_EQ(opened.recoveries.size(), 1u);
        const BoxRecovery& r = opened.recoveries.front();
        EXPECT_EQ(r.box, "sales");
        std::uint64_t lostBytes = 0;
        for (const auto i : c.lost) {
            // A torn last frame counts only the bytes still in the file, length / 2 of them. Any
            // other lost frame counts in full, even when its length field was changed.
            lostBytes += i == last && damaged.size() < fx.bytes.size() ? damaged.size() - fx.frames[i].offset
                                                                       : fx.frames[i].length;
        }
        EXPECT_EQ(r.bytesDropped, lostBytes);
        // Frames before the first damage do not count as saved. With frames 40 and 296 lost, 337 -
        // 40 - 1 = 296 follow the first one, and 295 of them are saved.
        const std::size_t after = fx.frames.size() - fx.frameAt(c.firstDamage) - 1;
        EXPECT_EQ(r.framesSaved, after - (c.lost.size() - 1));
        EXPECT_EQ(std::filesystem::file_size(dir / "sales.morv"), damaged.size() - lostBytes);

        // The side file holds every byte from the first damage on, owner-only.
        const auto sides = sideFiles(dir.path());
        ASSERT_EQ(sides.size(), 1u);
        EXPECT_EQ(sides.front(), r.sideFile);
        EXPECT_EQ(readBytes(r.sideFile),
            Bytes8(damaged.begin() + static_cast<std::ptrdiff_t>(c.firstDamage), damaged.end()));
#ifndef _WIN32
        using std::filesystem::perms;
        EXPECT_EQ(std::filesystem::status(r.sideFile).permissions() & perms::all,
            perms::owner_read | perms::owner_write);
#endif

        // The rewritten file is whole: it opens with no recovery, and a write
        // lands after its last frame.
        {
            MorvImpl store;
            store.init(dir.path());
            auto box = store.openBox<Value>("sales");
            EXPECT_TRUE(store.takeRecoveries().empty());
            box->put("sale-new", saleValue(999, 0));
        }
        auto expected = fx.expected(c.lost);
        expected["sale-new"] = saleValue(999, 0);
        const Opened again = openSales(dir);
        EXPECT_EQ(again.contents, expected);
        EXPECT_TRUE(again.recoveries.empty());
        // log has been listening since before the first open, so this covers the two later opens
        // as well.
        EXPECT_EQ(log.count("Recovering corrupted box."), 1);
        EXPECT_EQ(sideFiles(dir.path()).size(), 1u);
    }
}

TEST(DamagedBox, ReportsTheKeyOfALostFrameWhereItCanBeRead)
{
    const Fixture& fx = Fixture::get();
    TempDir dir;
    Bytes8 damaged = fx.bytes;
    // Frame 120 is the only put of sale-1108. Only its last byte is changed, so the key in it can
    // still be read.
    const auto& frame = fx.frames[120];
    damaged[frame.offset + frame.length - 1] ^= 0x01; // its checksum
    writeBytes(dir / "sales.morv", damaged);
    const Opened opened = openSales(dir);
    ASSERT_EQ(opened.recoveries.size(), 1u);
    EXPECT_EQ(opened.recoveries.front().lostKeys, std::vector<std::string>{frame.key});
}

TEST(DamagedBox, TwoRecoveriesInOneSecondKeepTwoSideFiles)
{
    const Fixture& fx = Fixture::get();
    TempDir dir;
    for (int round = 0; round < 2; ++round) {
        // In the first round the file does not exist yet, so readBytes returns nothing and the
        // fixture is used. The second round damages the file that the first recovery rewrote.
        Bytes8 damaged = readBytes(dir / "sales.morv");
        if (damaged.empty()) {
            damaged = fx.bytes;
        }
        damaged[damaged.size() / 3] ^= 0xFF;
        writeBytes(dir / "sales.morv", damaged);
        EXPECT_EQ(openSales(dir).recoveries.size(), 1u);
    }
    // A second side file under the name of the first would leave only one here.
    EXPECT_EQ(sideFiles(dir.path()).size(), 2u);
}

// ---- random damage ---------------------------------------------------------------

TEST(DamagedBox, ARandomFlippedByteLosesAtMostItsOwnFrame)
{
    const Fixture& fx = Fixture::get();
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        const std::size_t at = std::uniform_int_distribution<std::size_t>(0, fx.bytes.size() - 1)(random);
        // Starts at 1, as a zero mask would leave the file whole and no recovery would be
        // reported.
        const auto mask = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(random));
        TempDir dir;
        Bytes8 damaged = fx.bytes;
        damaged[at] ^= mask;
        writeBytes(dir / "sales.morv", damaged);

        LogCapture log;
        const Opened opened = openSales(dir);
        const std::size_t hit = fx.frameAt(at);
        ASSERT_EQ(opened.contents, fx.expected({hit})) << "byte " << at << " of frame " << hit;
        ASSERT_EQ(opened.recoveries.size(), 1u);
        EXPECT_EQ(opened.recoveries.front().bytesDropped, fx.frames[hit].length);
        EXPECT_EQ(readBytes(dir / "sales.morv").size(), fx.bytes.size() - fx.frames[hit].length);
        // The first open has already rewritten the file, so the second must find nothing to
        // repair.
        EXPECT_TRUE(openSales(dir).recoveries.empty());
    }
}

} // namespace
} // namespace morv::testing
