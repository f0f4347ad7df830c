// A write of several frames counts whole or not at all across a crash; files
// written before such writes were marked open as they did; a marked box goes
// back to its mark exactly, by cutting its file back.
#include "mem_store.h"
#include "memory_file_system.h"
#include "store/binary_writer.h"
#include "store/format.h"
#include "store/morv.h"
#include "store/storage_backend.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace morv;
using namespace morv::testing;

namespace {

using Contents = std::map<std::string, Value>;

// Copies the box into a plain map, so a state can still be compared after the box has changed or
// been closed. Values go through get, so with values kept on disk this also checks that they can
// be read from there. Keys are reduced to their text, so an integer 1 and a string "1" would fall
// together.
Contents contentsOf(const Box<Value>& box)
{
    Contents out;
    for (const Key& k : box.keys().toVector()) {
        out[k.toString()] = box.get(k);
    }
    return out;
}

std::vector<std::pair<Key, Value>> batchOf(int n, std::size_t size)
{
    std::vector<std::pair<Key, Value>> out;
    for (int i = 0; i < n; ++i) {
        // Value lengths cycle through size to size + 6 (with size 40, entry 6 has 46 characters
        // and entry 7 has 40 again), so the frames do not all end at a regular distance.
        out.emplace_back(numbered("b", i), std::string(size + static_cast<std::size_t>(i % 7), 'x'));
    }
    return out;
}

} // namespace

// ---- writes of several frames -------------------------------------------------------------

TEST(BatchWrite, CutAtAnyByteItIsKeptWholeOrNotAtAll)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    box->put("before", 1);
    box->put("b3", "old"); // a key the write replaces keeps its old value when the write is dropped
    const Contents before = contentsOf(*box);
    // The write under test begins at this offset, so a dropped write has to leave the file at
    // exactly this length.
    const std::size_t start = m.file("sales.morv").size();
    box->putAll(batchOf(12, 40));
    const Contents after = contentsOf(*box);
    const Bytes8 whole = m.file("sales.morv");
    box.reset();

    LogCapture quiet;
    // Both ends are included on purpose. At start nothing of the write is in the file, and at
    // whole.size() nothing is missing; every length in between is a torn write.
    for (std::size_t cut = start; cut <= whole.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        // The old store goes first, which closes its boxes, so nothing still holds the file when
        // its bytes are replaced.
        m.store.reset();
        m.fs->putFile(
            kHome / "sales.morv", Bytes8(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        m.restart();
        auto again = m.store->openBox<Value>("sales");
        const bool complete = cut == whole.size();
        EXPECT_EQ(contentsOf(*again), complete ? after : before);
        EXPECT_EQ(m.file("sales.morv").size(), complete ? whole.size() : start) << "cut back where it began";
        const auto recoveries = m.store->takeRecoveries();
        // At these two lengths the file ends cleanly, so opening it must not report a recovery.
        if (cut == start || complete) {
            EXPECT_TRUE(recoveries.empty());
        } else {
            ASSERT_EQ(recoveries.size(), 1u);
            EXPECT_EQ(recoveries[0].framesSaved, 0u);
            // From this length on, all twelve frames are intact and just part of the end mark is
            // missing. They are still dropped, and the report counts them. Shorter cuts also lose
            // frames, so the exact count is checked here alone.
            if (cut >= whole.size() - format::kBatchEndLength) {
                EXPECT_EQ(recoveries[0].batchFramesDropped, 12u)
                    << "every frame there, only the end mark cut";
            }
        }
    }
}

TEST(BatchWrite, AWriteOfSeveralPiecesCutByAPowerCutIsKeptWholeOrNotAtAll)
{
    // Over two megabytes: the write goes out in three pieces before its sync.
    const auto entries = batchOf(300, 8000);
    // Returns true when both writes returned normally and false when the power went out during
    // them. Another exception with the power still on is a real failure and is passed on. The
    // store lives outside the try block, so its destructor runs after the result has been decided.
    auto run = [&entries](const std::shared_ptr<MemoryFileSystem>& fs) {
        MorvImpl store;
        store.init(kHome, MorvOptions{true, fs});
        try {
            auto box = store.openBox<Value>("sales");
            box->put("before", 1);
            box->putAll(entries);
            return true;
        } catch (...) {
            if (!fs->poweredOff()) {
                throw;
            }
            return false;
        }
    };
    // The first run has no power cut and counts the changes made to the file system. It is read
    // after run has returned, so changes made while the store shuts down are counted, and the loop
    // below cuts at each of them too.
    std::uint64_t changes = 0;
    {
        auto fs = MemoryFileSystem::create();
        ASSERT_TRUE(run(fs));
        changes = fs->changes();
        // One write for the single put and three for the pieces of putAll.
        EXPECT_GE(fs->count(FsOp::Write), 4);
    }
    LogCapture quiet;
    // A fixed seed makes a failing cut and image come up again on the next run.
    std::mt19937_64 rng(20261216);
    for (std::uint64_t cut = 1; cut <= changes; ++cut) {
        auto fs = MemoryFileSystem::create();
        fs->armPowerCut(cut);
        const bool acknowledged = run(fs);
        // What survives a power cut is drawn at random, so several images are tried for each cut.
        for (int image = 0; image < 4; ++image) {
            SCOPED_TRACE("cut " + std::to_string(cut) + ", image " + std::to_string(image));
            MorvImpl store;
            store.init(kHome, MorvOptions{true, fs->imageAfterPowerCut(rng)});
            auto box = store.openBox<Value>("sales");
            std::size_t found = 0;
            for (const auto& [key, value] : entries) {
                if (box->containsKey(key)) {
                    ++found;
                    EXPECT_EQ(box->get(key), value);
                }
            }
            EXPECT_TRUE(found == 0 || found == entries.size()) << found << " of " << entries.size();
            // An acknowledged write must be there in full. Without acknowledgement both outcomes
            // are allowed, since the power may go after the data is down but before putAll
            // returns.
            if (acknowledged) {
                EXPECT_EQ(found, entries.size());
            }
        }
    }
}

TEST(BatchWrite, ADamagedFrameDropsItsWholeWriteAndKeepsWhatFollows)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    box->put("before", 1);
    box->putAll(batchOf(10, 40));
    // The offset is taken while the box is open, because the damage is done to the raw file later.
    const std::int64_t hit = box->keystore().get(numbered("b", 5))->offset;
    box->put("after", 2);
    box.reset();
    m.store.reset();
    Bytes8 bytes = m.file("sales.morv");
    for (std::size_t i = 0; i < 16; ++i) {
        // The first six bytes hold the frame's length, key kind and key length. They stay intact,
        // so the damage begins with the key's text and runs into the value.
        bytes[static_cast<std::size_t>(hit) + 6 + i] = 0; // a page that never reached the disk
    }
    m.fs->putFile(kHome / "sales.morv", bytes);

    LogCapture quiet;
    m.restart();
    auto again = m.store->openBox<Value>("sales");
    EXPECT_EQ(contentsOf(*again), (Contents{{"after", Value(2)}, {"before", Value(1)}}));
    const auto recoveries = m.store->takeRecoveries();
    ASSERT_EQ(recoveries.size(), 1u);
    // The frame of "after" lies behind the damage and is the one saved. "before" lies ahead of it
    // and does not count as saved.
    EXPECT_EQ(recoveries[0].framesSaved, 1u);
    // Ten frames were written and one is damaged, so nine intact ones are given up with it.
    EXPECT_EQ(recoveries[0].batchFramesDropped, 9u);
    expectIndexMatchesFile(*again, m.file("sales.morv"));
}

TEST(BatchWrite, AFileFromBeforeWritesWereMarkedOpensAsItDid)
{
    // Frames back to back, as every write put them then, the last one torn:
    // each intact frame counts by itself.
    TypeRegistryImpl registry;
    registerBuiltinAdapters(registry);
    BinaryWriterImpl writer(registry);
    for (int i = 0; i < 5; ++i) {
        writer.writeFrame(Frame(numbered("k", i), Value(i)));
    }
    const auto written = writer.toBytes();
    const Bytes8 intact(written.begin(), written.end());
    Bytes8 torn = intact;
    // Nine bytes are a length field and a little more, too short for a whole frame.
    torn.insert(torn.end(), intact.begin(), intact.begin() + 9);

    LogCapture quiet;
    for (const Bytes8* file : std::vector<const Bytes8*>{&intact, &torn}) {
        MemStore m;
        m.fs->putFile(kHome / "sales.morv", *file);
        m.restart();
        auto box = m.store->openBox<Value>("sales");
        ASSERT_EQ(box->length(), 5u);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(box->get(numbered("k", i)), Value(i));
        }
        EXPECT_EQ(m.store->takeRecoveries().size(), file == &torn ? 1u : 0u);
        // Both files end up as the five intact frames: the torn tail is cut off and the other file
        // is left untouched.
        EXPECT_EQ(m.file("sales.morv"), intact);
    }
}

TEST(BatchWrite, AWriteOfOneFrameCarriesNoMark)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    box->put("k", 1);
    const Bytes8 file = m.file("sales.morv");
    ASSERT_GT(file.size(), 4u);
    // The byte after the four of the length is the key kind, so the file starts with an ordinary
    // frame and not with a mark.
    EXPECT_EQ(file[4], format::kKeyKindString);
    // The file is exactly as long as its one frame, so nothing follows it either.
    EXPECT_EQ(file.size(), static_cast<std::size_t>(*box->keystore().get("k")->length));
}

// ---- marks -----------------------------------------------------------------------------------------

TEST(BoxMark, RollBackPutsTheBoxBackExactlyWithoutWritingAByte)
{
    for (const bool onDisk : {false, true}) {
        SCOPED_TRACE(onDisk ? "values kept on disk" : "values in memory");
        MemStore m;
        auto box = m.store->openBox<Value>("sales");
        if (onDisk) {
            box->keepValuesOnDisk();
        }
        box->putAll({{"a", 1}, {"b", 2}, {"c", 3}});
        box->deleteKey("c");
        const Bytes8 fileBefore = m.file("sales.morv");
        const Contents before = contentsOf(*box);
        // The count of stale frames must come back too, since the writes below make several more
        // frames stale.
        const auto staleBefore = box->deletedEntries();

        const auto mark = box->setMark();
        // The writes cover each way the index can change: "a" is replaced twice and must return to
        // 1, not to 10; "new" and "n2" must vanish; "b" must come back; "c", deleted before the
        // mark, must be absent again.
        box->put("a", 10);
        box->put("a", 11);
        box->put("new", 5);
        box->deleteKey("b");
        box->putAll({{"c", 7}, {"n2", 8}});
        // A full disk: the way back writes nothing.
        m.fs->setHook([](FsOp op, const std::filesystem::path&) -> std::optional<FsFault> {
            return op == FsOp::Write ? std::optional<FsFault>(FsFault{ENOSPC}) : std::nullopt;
        });
        box->rollBack(mark);
        m.fs->setHook({});

        EXPECT_EQ(m.file("sales.morv"), fileBefore);
        EXPECT_EQ(contentsOf(*box), before);
        EXPECT_EQ(box->deletedEntries(), staleBefore);
        expectIndexMatchesFile(*box, m.file("sales.morv"));
        EXPECT_FALSE(box->holdsMark(mark));
        // Rolling back uses the mark up, so a second attempt is refused.
        EXPECT_THROW(box->rollBack(mark), MorvError);

        // A new write after the way back must land at the restored end of the file. The reopened
        // box shows a, b and z, which proves it from the bytes alone.
        box->put("z", 1);
        Contents expected = before;
        expected["z"] = Value(1);
        box.reset();
        m.restart();
        EXPECT_EQ(contentsOf(*m.store->openBox<Value>("sales")), expected);
    }
}

TEST(BoxMark, CompactionWaitsForTheMarkAndItsReleaseKeepsTheWrites)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    const auto older = box->setMark();
    const auto mark = box->setMark();
    EXPECT_FALSE(box->holdsMark(older)) << "one mark at a time";
    for (int i = 0; i < 70; ++i) {
        box->put("k", i);
    }
    // Seventy puts of one key leave one live frame and 69 stale ones. Compacting now would move
    // frames, and the mark's place in the file would no longer fit.
    EXPECT_EQ(box->deletedEntries(), 69) << "not compacted under a mark";
    EXPECT_EQ(m.fs->count(FsOp::Rename), 0);
    box->release(mark);
    EXPECT_EQ(box->deletedEntries(), 0) << "the compaction put off runs at the release";
    EXPECT_EQ(box->get("k"), Value(69));
    box.reset();
    m.restart();
    EXPECT_EQ(m.store->openBox<Value>("sales")->get("k"), Value(69));
}
