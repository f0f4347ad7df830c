// The box file backend: recovery, failed writes, durability, compaction and
// the repair of an interrupted compaction.
#include "mem_store.h"
#include "memory_file_system.h"
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/format.h"
#include "store/morv.h"
#include "store/storage_backend.h"
#include "test_records.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace morv;
using namespace morv::testing;

// ---- recovery ------------------------------------------------------------------

TEST(Recovery, ADamagedTailIsCutOnceAndTheNextWriteStartsThere)
{
    struct Case
    {
        const char* name;
        // lastFrame is the offset at which the frame of "c" begins, so a case can aim at a field
        // of that frame and leave "a" and "b" alone.
        std::function<void(Bytes8&, std::size_t lastFrame)> damage;
    };
    // A frame starts with its length, low byte first, and ends with its checksum. Setting the
    // second byte to 0x7F claims at least 0x7F00 = 32512 bytes, far more than the file has; a 7 in
    // the first byte claims less than the smallest length allowed. Cutting at last + 2 leaves two
    // bytes of the field.
    const std::vector<Case> cases{
        {"last byte missing", [](Bytes8& b, std::size_t) { b.pop_back(); }},
        {"cut inside the length field", [](Bytes8& b, std::size_t last) { b.resize(last + 2); }},
        {"checksum wrong", [](Bytes8& b, std::size_t) { b.back() ^= 0x01; }},
        {"value byte flipped", [](Bytes8& b, std::size_t last) { b[last + 8] ^= 0x40; }},
        {"length below 8", [](Bytes8& b, std::size_t last) { b[last] = 7; }},
        {"length beyond the end", [](Bytes8& b, std::size_t last) { b[last + 1] = 0x7F; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Kept outside the block below, whose end closes the store before its file is changed from
        // outside.
        std::int64_t lastOffset = 0;
        {
            MorvImpl store;
            store.init(dir.path());
            auto box = store.openBox<Value>("sales");
            box->put("a", "first");
            box->put("b", "second");
            box->put("c", "third value");
            lastOffset = box->keystore().get("c")->offset;
        }
        auto bytes = readBytes(dir / "sales.morv");
        c.damage(bytes, static_cast<std::size_t>(lastOffset));
        writeBytes(dir / "sales.morv", bytes);

        // Set up before the opening, because recovery happens and is logged while the box opens.
        LogCapture log;
        MorvImpl store;
        store.init(dir.path());
        auto box = store.openBox<Value>("sales");
        EXPECT_EQ(log.count("Recovering corrupted box."), 1);
        // The cut falls exactly where the damaged frame began: nothing of "c" stays and the frames
        // before it lose no byte.
        EXPECT_EQ(std::filesystem::file_size(dir / "sales.morv"), static_cast<std::uintmax_t>(lastOffset));
        EXPECT_EQ(box->keys().toVector(), (std::vector<Key>{"a", "b"}));
        box->put("d", 4);
        // The new frame takes the place of the damaged one. Were the write position still the old
        // end of the file, a gap would lie between "b" and "d" and the next opening would stop
        // there.
        EXPECT_EQ(box->keystore().get("d")->offset, lastOffset);
        box->close();

        MorvImpl again;
        again.init(dir.path());
        EXPECT_EQ(again.openBox<Value>("sales")->keys().toVector(), (std::vector<Key>{"a", "b", "d"}));
        // The capture still runs, so a count that stays at 1 shows that the second opening found
        // nothing to mend.
        EXPECT_EQ(log.count("Recovering corrupted box."), 1);
    }
}

TEST(Recovery, AnEmptyFileOpensQuietly)
{
    MemStore m;
    // A file of no bytes is a box without entries, not a damaged one, so no recovery is logged.
    m.fs->putFile(kHome / "empty.morv", {});
    LogCapture log;
    EXPECT_EQ(m.store->openBox<Value>("empty")->length(), 0u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(Recovery, AnIntactFrameThatCannotBeDecodedFailsTheOpeningAndChangesNothing)
{
    MemStore m;
    m.store->openBox<Product>("products")->put("p", std::make_shared<Product>(Product{"Mchele", 2500}));
    // Closes the box and gives up its lock, so that another store can open the same file.
    m.store.reset();
    const Bytes8 before = m.fs->contents(kHome / "products.morv");

    MorvImpl bare; // no record adapters registered
    bare.init(kHome, MorvOptions{true, m.fs});
    // The frame's checksum holds, so this is a missing adapter and not damage. Treating it as a
    // damaged tail would cut off a good record.
    EXPECT_EQ(morvMessageOf([&] { bare.openBox<Value>("products"); }),
        "Cannot read, unknown typeId: 32. Did you forget to register an adapter?");
    EXPECT_FALSE(bare.isBoxOpen("products"));
    // The lock taken for the opening must be given back on failure, or the second try below could
    // not get it.
    EXPECT_FALSE(m.fs->hasFile(kHome / "products.lock"));
    EXPECT_EQ(m.fs->contents(kHome / "products.morv"), before);

    // The same store opens the box once the adapters are there, so the failed opening left no
    // half-open box behind.
    registerTestAdapters(bare);
    EXPECT_EQ(bare.openBox<Product>("products")->get("p")->price, 2500);
}

// ---- failed writes and durability --------------------------------------------

TEST(FailedWrite, RestoresDisplacedValuesDropsFreshKeysAndLeavesTheFileAsBefore)
{
    struct Case
    {
        const char* name;
        FsOp op;
        // How many bytes still reach the file before the write fails. With 23 the file has grown
        // by part of a frame, which has to be cut off again.
        std::size_t partial;
    };
    const std::vector<Case> cases{
        {"write fails at once", FsOp::Write, 0},
        {"write fails half-way", FsOp::Write, 23},
        {"sync fails after the write", FsOp::Sync, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemStore m;
        auto box = m.store->openBox<Value>("sales");
        box->put("a", 1);
        box->put("b", 2);
        const Bytes8 before = m.file("sales.morv");

        m.fs->failNext(c.op, {5, c.partial});
        // Both keys come twice on purpose. The value to restore for "a" is 1, from before the
        // batch, not the 10 that 11 displaced; "c" was not there before and has to go completely,
        // not fall back to 3.
        EXPECT_THROW(
            box->putAll({{"a", 10}, {"c", 3}, {"a", 11}, {"c", 4}}), std::filesystem::filesystem_error);
        EXPECT_EQ(box->get("a"), Value(1));
        EXPECT_FALSE(box->containsKey("c"));
        EXPECT_EQ(box->keys().toVector(), (std::vector<Key>{"a", "b"}));
        EXPECT_EQ(m.file("sales.morv"), before);

        // The first fault has been used up, so it is set again for the deletion, which also writes
        // to the file.
        m.fs->failNext(c.op, {5, c.partial});
        EXPECT_THROW(box->deleteAll({"a", "b"}), std::filesystem::filesystem_error);
        EXPECT_EQ(box->length(), 2u);
        EXPECT_EQ(m.file("sales.morv"), before);

        box->put("e", 5); // the box goes on working
        // Compares index and file after a good write; an end position left wrong by the failures
        // would show here.
        expectIndexMatchesFile(*box, m.file("sales.morv"));
        // Up to here the values could have come from memory; after the restart they are read from
        // the file.
        m.restart();
        auto again = m.store->openBox<Value>("sales");
        EXPECT_EQ(again->keys().toVector(), (std::vector<Key>{"a", "b", "e"}));
        EXPECT_EQ(again->get("a"), Value(1));
    }
}

TEST(FailedWrite, AFailedCutBackIsRepeatedBeforeTheNextWrite)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    box->put("a", std::string(100, 'x'));
    const Bytes8 before = m.file("sales.morv");

    // The frame of "b" is 150 characters and a little more, so 200 bytes hold it whole together
    // with the start of "c". Left in place, it would read as a valid entry.
    m.fs->failNext(FsOp::Write, {5, 200}); // a whole frame lands ...
    m.fs->failNext(FsOp::Truncate); // ... and cannot be cut back
    EXPECT_THROW(box->putAll({{"b", std::string(150, 'y')}, {"c", std::string(150, 'z')}}),
        std::filesystem::filesystem_error);
    // Memory is rolled back although the file could not be: for the moment the file is longer than
    // the index knows.
    EXPECT_FALSE(box->containsKey("b"));

    // The pending cut must come first. Written over the remains without it, the short frame of "d"
    // would leave the rest of "b" behind it.
    box->put("d", 1); // shorter than what is left behind
    Bytes8 expected = before;
    const Bytes8 now = m.file("sales.morv");
    ASSERT_GE(now.size(), expected.size());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), now.begin()));
    // The file ends where the frame of "d" ends, so no byte of the failed batch is left after it.
    EXPECT_EQ(static_cast<std::int64_t>(now.size()),
        box->keystore().get("d")->offset + *box->keystore().get("d")->length);

    m.restart();
    // "b" must not come back from the file, since its caller was told that the write had failed.
    EXPECT_EQ(m.store->openBox<Value>("sales")->keys().toVector(), (std::vector<Key>{"a", "d"}));
}

TEST(FailedWrite, AValueWithoutAdapterChangesNeitherMemoryNorFile)
{
    MemStore m;
    MorvImpl bare;
    bare.init(kHome, MorvOptions{true, m.fs});
    auto box = bare.openBox<Value>("misc");
    box->put("a", 1);
    // Counted after the first put, so the comparison below covers the failing batch alone.
    const int writes = m.fs->count(FsOp::Write);
    EXPECT_EQ(morvMessageOf([&] {
        // "b" could be encoded and "c" cannot. A batch this small is encoded before anything is
        // written, so the write count stays the same and "b" is not stored by itself.
        box->putAll({{"b", 2}, {"c", Value(std::make_shared<Customer>())}});
    }),
        "Cannot write, unknown type: Customer. Did you forget to register an adapter?");
    EXPECT_EQ(m.fs->count(FsOp::Write), writes);
    EXPECT_EQ(box->keys().toVector(), std::vector<Key>{"a"});
}

// A batch of several megabytes goes to the file in pieces; whatever stops it
// part-way, the box and its file are as they were. The same for a batch whose
// values are made as the write reaches them, in a box that keeps its values
// on disk.
TEST(FailedWrite, ABatchWrittenInPiecesIsCutBackWholeWhenALaterPieceFails)
{
    // 40 values of 100,000 characters make about 4 MB, enough for at least three writes.
    std::vector<std::pair<Key, Value>> large;
    for (int i = 0; i < 40; ++i) {
        large.emplace_back(numbered("k", i), std::string(100'000, 'x'));
    }
    // Sends the same entries by either route: as finished values, or by index through a function
    // that putMade calls for each key.
    const auto write = [](Box<Value>& box, const std::vector<std::pair<Key, Value>>& batch, bool made) {
        if (!made) {
            box.putAll(batch);
            return;
        }
        std::vector<Key> keys;
        for (const auto& entry : batch) {
            keys.push_back(entry.first);
        }
        box.putMade(keys, [&](std::size_t i) -> std::optional<Value> { return batch[i].second; });
    };
    for (const bool made : {false, true}) {
        for (const bool unencodable : {false, true}) {
            SCOPED_TRACE(made ? "values made as written, kept on disk" : "values given");
            SCOPED_TRACE(
                unencodable ? "a value without adapter at the end" : "the disk fills at the third piece");
            MemStore m;
            // A store without adapters, so that the Customer at the end of the batch cannot be
            // encoded.
            auto bare = std::make_unique<MorvImpl>();
            bare->init(kHome, MorvOptions{true, m.fs});
            auto box = bare->openBox<Value>("sales");
            if (made) {
                box->keepValuesOnDisk();
            }
            box->put("a", 1);
            const Bytes8 before = m.file("sales.morv");
            auto batch = large;
            int writes = 0;
            m.fs->setHook([&](FsOp op, const std::filesystem::path&) -> std::optional<FsFault> {
                // The counter goes up before unencodable is looked at, so writes are counted in
                // both variants though only one of them gets the fault. The third write leaves
                // 1000 bytes and then fails.
                if (op == FsOp::Write && ++writes == 3 && !unencodable) {
                    return FsFault{28, 1000}; // ENOSPC
                }
                return std::nullopt;
            });
            if (unencodable) {
                // Put last, so that earlier pieces are already in the file when the encoding
                // fails.
                batch.emplace_back("z", Value(std::make_shared<Customer>()));
            }
            // The two variants throw different types, a file system error and a missing adapter,
            // so any exception will do.
            EXPECT_ANY_THROW(write(*box, batch, made));
            // Taken out before the file is used again; the hook refers to variables of this round.
            m.fs->setHook({});
            EXPECT_GE(writes, 3); // pieces went out before the failure
            EXPECT_EQ(box->keys().toVector(), std::vector<Key>{"a"});
            // The cut goes back to the start of the batch, not to the start of the piece that
            // failed.
            EXPECT_EQ(m.file("sales.morv"), before);
            EXPECT_EQ(box->get("a"), Value(1));

            // The same box must take the whole batch now, which shows that position and index were
            // really reset.
            write(*box, large, made);
            expectIndexMatchesFile(*box, m.file("sales.morv"));
            // The box goes before its store, and both before the restart, so that the file is free
            // for the store that opens it next.
            box.reset();
            bare.reset();
            m.restart();
            auto again = m.store->openBox<Value>("sales");
            // The 40 of the batch and "a".
            EXPECT_EQ(again->length(), 41u);
            EXPECT_EQ(again->get("k39"), Value(std::string(100'000, 'x')));
        }
    }
}

// ---- values kept on disk -------------------------------------------------------

namespace {

// Every live frame of the index holds no value of its own.
void expectNoValueInMemory(const BoxBaseImpl& box)
{
    // Both are checked: the entry is marked as on disk, and no value is still held beside the
    // mark.
    for (auto it = box.keystore().begin(); it != box.keystore().end(); ++it) {
        EXPECT_TRUE(it.value().onDisk) << it.key().toString();
        EXPECT_TRUE(it.value().value.isNull()) << it.key().toString();
    }
}

} // namespace

TEST(ValuesOnDisk, EveryWayOfWritingIsReadBackFromTheFileOnly)
{
    MemStore m;
    auto box = m.store->openBox<std::string>("pending");
    box->put("a", "held before");
    box->putAll({{"b", "one"}, {"c", "two"}});
    // Called with three values already in memory; they must be dropped as well, not only those
    // written later.
    box->keepValuesOnDisk();
    expectNoValueInMemory(*box);

    box->put("d", "put");
    // "a" was held in memory before the switch and is now replaced by a frame whose value is on
    // disk only.
    box->putAll({{"e", "first"}, {"a", "replaced"}});
    // Made in key order as the write reaches each; the one given nothing is
    // left out and the box never hears of it.
    std::vector<std::size_t> made;
    box->putMade({"f", "g", "h"}, [&](std::size_t i) -> std::optional<std::string> {
        made.push_back(i);
        if (i == 1) {
            return std::nullopt;
        }
        return std::string(i == 0 ? "made f" : "made h");
    });
    // One call for each key, in the order given, and also for the one that yields nothing.
    EXPECT_EQ(made, (std::vector<std::size_t>{0, 1, 2}));
    expectNoValueInMemory(*box);
    EXPECT_EQ(box->keys().toVector(), (std::vector<Key>{"a", "b", "c", "d", "e", "f", "h"}));
    const std::vector<std::pair<Key, std::string>> expected{{"a", "replaced"}, {"b", "one"}, {"c", "two"},
        {"d", "put"}, {"e", "first"}, {"f", "made f"}, {"h", "made h"}};
    const auto expectValues = [&](const Box<std::string>& b) {
        for (const auto& [key, value] : expected) {
            EXPECT_EQ(b.get(key), value) << key.toString();
        }
        EXPECT_EQ(b.get("g"), std::nullopt);
    };
    expectValues(*box);
    // Collecting all values would bring into memory what was meant to stay out of it, so it is
    // refused with a hint to get().
    EXPECT_EQ(morvMessageOf([&] { (void)box->values().toVector(); }),
        "The values of box \"pending\" are kept on disk: read them with get().");

    // Compaction moves the frames: the values are read from their new places.
    box->deleteKey("b");
    box->compact();
    // Each entry must point at its new offset; an old one would now read bytes of another frame or
    // past the end.
    expectIndexMatchesFile(*box, m.file("pending.morv"));
    EXPECT_EQ(box->get("c"), "two");
    EXPECT_EQ(box->get("h"), "made h");

    m.restart();
    auto again = m.store->openBox<std::string>("pending");
    // The restart gives a new box object, which is told once more to keep its values on disk
    // before the index is checked.
    again->keepValuesOnDisk();
    expectNoValueInMemory(*again);
    EXPECT_EQ(again->get("a"), "replaced");
    EXPECT_EQ(again->get("f"), "made f");
    EXPECT_EQ(again->get("b"), std::nullopt);
}

TEST(Durability, EachWriteIsSyncedBeforeItReturnsUnlessTurnedOff)
{
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable ? "durable" : "not durable");
        MemStore m(MemoryFileSystem::create(), durable);
        auto box = m.store->openBox<Value>("sales");
        // Taken after the opening, so that syncs made for a new box file do not count.
        const int syncs = m.fs->count(FsOp::Sync);
        for (int i = 0; i < 10; ++i) {
            box->put(numbered("k", i), i);
        }
        // One sync for each of the ten puts when durable, none otherwise.
        EXPECT_EQ(m.fs->count(FsOp::Sync) - syncs, durable ? 10 : 0);
        box->flush();
        // An explicit flush syncs in either mode: 10 + 1 and 0 + 1.
        EXPECT_EQ(m.fs->count(FsOp::Sync) - syncs, durable ? 11 : 1);
        box->clear();
        // So does clear, which brings the counts to 12 and 2.
        EXPECT_EQ(m.fs->count(FsOp::Sync) - syncs, durable ? 12 : 2);
    }
}

TEST(FailedClear, TheIndexAlwaysMatchesTheFile)
{
    {
        SCOPED_TRACE("the file cannot be emptied");
        MemStore m;
        auto box = m.store->openBox<Value>("sales");
        box->putAll({{"a", 1}, {"b", 2}});
        const Bytes8 before = m.file("sales.morv");
        // The file keeps its contents, so the index must keep them too: had clear emptied memory
        // first, the two would differ here.
        m.fs->failNext(FsOp::Truncate);
        EXPECT_THROW(box->clear(), std::filesystem::filesystem_error);
        EXPECT_EQ(box->length(), 2u);
        EXPECT_EQ(m.file("sales.morv"), before);
    }
    {
        SCOPED_TRACE("emptied, but the sync fails");
        MemStore m;
        auto box = m.store->openBox<Value>("sales");
        box->putAll({{"a", 1}, {"b", 2}});
        // The file is already empty when the sync fails. The caller gets the error, yet the index
        // has to follow the file and be empty as well.
        m.fs->failNext(FsOp::Sync);
        EXPECT_THROW(box->clear(), std::filesystem::filesystem_error);
        EXPECT_EQ(box->length(), 0u);
        EXPECT_TRUE(m.file("sales.morv").empty());
        box->put("c", 3);
        // The write position went back to 0 along with the file; at the old position the frame
        // would lie behind a gap.
        EXPECT_EQ(box->keystore().get("c")->offset, 0);
        m.restart();
        EXPECT_EQ(m.store->openBox<Value>("sales")->keys().toVector(), std::vector<Key>{"c"});
    }
}

TEST(Durability, ANewBoxFileIsMadeDurableWithItsFolder)
{
    MemStore m;
    m.store->openBox<Value>("new");
    // A new file's name lives in its folder, so syncing the file alone does not make sure that it
    // can be found after a power cut.
    EXPECT_EQ(m.fs->count(FsOp::SyncDir), 1);
    // A fixed seed makes the run repeatable.
    std::mt19937_64 rng(1);
    auto image = m.fs->imageAfterPowerCut(rng);
    EXPECT_TRUE(image->hasFile(kHome / "new.morv"));
}

// ---- compaction --------------------------------------------------------------------

TEST(Compaction, RunsAfterTheWriteThatMakesTheSixtyFirstStaleFrame)
{
    MemStore m;
    auto box = m.store->openBox<Value>("stock");
    std::vector<std::pair<Key, Value>> all;
    for (int i = 0; i < 400; ++i) {
        all.emplace_back(numbered("p", i), i);
    }
    // Written as one batch, so the file holds 400 frames and the end mark of that batch, which
    // matters for the size compared at the end.
    box->putAll(all);
    const auto liveSize = m.file("stock.morv").size();
    for (int i = 0; i < 60; ++i) {
        // The same value again, so each new frame is as long as the one it makes stale and the
        // live frames keep their total size.
        box->put(numbered("p", i), i);
    }
    // 60 / 400 = 0.15 is not yet enough, so the stale frames are still there.
    EXPECT_EQ(box->deletedEntries(), 60);
    EXPECT_GT(m.file("stock.morv").size(), liveSize);

    box->put("p60", 60); // 61 / 400 = 0.1525
    EXPECT_EQ(box->deletedEntries(), 0);
    // The copy holds the live frames alone: no end mark of the first write.
    EXPECT_EQ(m.file("stock.morv").size(), liveSize - format::kBatchEndLength);
    // The copy has taken the box file's place, so nothing is left under its own name.
    EXPECT_FALSE(m.fs->hasFile(kHome / "stock.morvc"));
    expectIndexMatchesFile(*box, m.file("stock.morv"));
}

TEST(Compaction, KeepsExactlyTheLiveFramesInTheirFileOrder)
{
    MemStore m;
    auto box = m.store->openBox<Value>("order");
    // The keys are not in sorted order here, so a copy written in key order would differ from one
    // in file order.
    box->putAll({{"z", 1}, {"a", 2}, {"m", 3}});
    for (int i = 0; i < 10; ++i) {
        box->put("a", 100 + i);
    }
    // Ten frames of "a" and the deleted "m" are far below 61 stale ones, so nothing is compacted
    // before the call below.
    box->deleteKey("m");
    box->compact();
    // z first: it was written first; then the last frame of a.
    MemStore expected;
    auto ref = expected.store->openBox<Value>("order");
    ref->put("z", 1); // written alone: a compacted file holds no write's end mark
    ref->put("a", 109);
    EXPECT_EQ(m.file("order.morv"), expected.file("order.morv"));
    std::int64_t offset = 0;
    // The live frames lie end to end from offset 0, so each one starts where the lengths before it
    // add up to.
    for (const Key& k : {Key("z"), Key("a")}) {
        EXPECT_EQ(box->keystore().get(k)->offset, offset);
        offset += *box->keystore().get(k)->length;
    }
}

// Stale frames longer than the read block, short ones and a live frame longer
// than the block: the gaps are stepped over, not read, and the copy is exact.
TEST(Compaction, StepsOverLongRunsOfStaleFramesAndKeepsLongLiveOnes)
{
    MemStore m;
    auto box = m.store->openBox<Value>("gaps");
    // Three such values fill a block, so the 30 puts below make a run of ten blocks.
    const std::string block(kCompactionBlockSize / 3, 'x');
    box->put("a", 1);
    for (int i = 0; i < 30; ++i) {
        box->put("stale", block + std::to_string(i)); // ten blocks of stale frames
    }
    box->put("b", 2);
    box->put("c", 3);
    box->put("c", 4); // a short gap inside what is buffered
    // Longer than one block, so it cannot be copied from a single block read.
    box->put("long", std::string(kCompactionBlockSize * 2, 'y'));
    box->put("d", 5);
    // With 29 overwritten values, one old "c" and this deletion the box has 31 stale frames, so
    // compaction has not run by itself and the call below meets all of them.
    box->deleteKey("stale");
    box->compact();

    MemStore expected;
    auto ref = expected.store->openBox<Value>("gaps");
    // The same live entries in file order, put singly because a batch would add its end mark.
    for (auto& [key, value] : std::vector<std::pair<Key, Value>>{
             {"a", 1}, {"b", 2}, {"c", 4}, {"long", std::string(kCompactionBlockSize * 2, 'y')}, {"d", 5}}) {
        ref->put(key, value);
    }
    EXPECT_EQ(m.file("gaps.morv"), expected.file("gaps.morv"));
    expectIndexMatchesFile(*box, m.file("gaps.morv"));
    // No read asked for more than the longest live frame and its block.
    EXPECT_LT(m.fs->largestRead(), kCompactionBlockSize * 4);
}

TEST(Compaction, ABoxWithNothingLiveCompactsToAnEmptyFile)
{
    MemStore m;
    auto box = m.store->openBox<Value>("gone");
    std::vector<std::pair<Key, Value>> all;
    std::vector<Key> keys;
    for (int i = 0; i < 61; ++i) {
        all.emplace_back(i, i);
        keys.emplace_back(i);
    }
    box->putAll(all);
    // The deletion brings 61 stale frames with no live ones, which is enough for compaction to run
    // within this call.
    box->deleteAll(keys);
    EXPECT_EQ(box->deletedEntries(), 0);
    // Not even the frames that recorded the deletions stay: without older frames there is nothing
    // left for them to cancel.
    EXPECT_TRUE(m.file("gone.morv").empty());
}

TEST(Compaction, TheFirstWriteAfterwardsAppendsAtTheNewEnd)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    for (int i = 0; i < 200; ++i) {
        // From i = 50 on each put makes a frame stale, 150 in all. Compaction runs by itself at
        // the 61st and the 122nd, so 28 stale frames are left for the explicit call below.
        box->put(numbered("k", i % 50), std::string(static_cast<std::size_t>(i), 'v'));
    }
    const auto sizeAfter = m.file("sales.morv").size();
    box->compact();
    const auto compacted = m.file("sales.morv").size();
    EXPECT_LT(compacted, sizeAfter);
    box->put("new", "value");
    // The position must come from the compacted file; the old, larger end would leave a gap before
    // the new frame.
    EXPECT_EQ(box->keystore().get("new")->offset, static_cast<std::int64_t>(compacted));
    expectIndexMatchesFile(*box, m.file("sales.morv"));

    m.restart();
    auto again = m.store->openBox<Value>("sales");
    // The keys k0 to k49 and "new".
    EXPECT_EQ(again->length(), 51u);
    EXPECT_EQ(again->deletedEntries(), 0);
    // The last round ends at i = 199, which is k49 with 199 characters.
    EXPECT_EQ(again->get("k49"), Value(std::string(199, 'v')));
}

TEST(Compaction, AFailureAfterTheWriteLandedLeavesTheWriteStoredAndIsTriedAgainLater)
{
    struct Case
    {
        const char* name;
        FsOp op;
        // Limits the fault to paths with this ending, so that the write to the box file itself
        // goes through and only the work on the copy fails.
        std::string suffix;
    };
    const std::vector<Case> cases{
        {"copy cannot be written", FsOp::Write, ".morvc"},
        {"copy cannot be synced", FsOp::Sync, ".morvc"},
        {"copy cannot replace the box file", FsOp::Rename, ".morvc"},
        {"folder cannot be synced", FsOp::SyncDir, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemStore m;
        auto box = m.store->openBox<Value>("sales");
        // 61 puts of one key leave 60 stale frames, since the first displaced nothing.
        for (int i = 0; i < 61; ++i) {
            box->put("k", i);
        }
        m.fs->failNext(c.op, {}, c.suffix);
        LogCapture log;
        // The value is already stored when compaction fails, so an exception would wrongly tell
        // the caller that the put had failed.
        EXPECT_NO_THROW(box->put("k", 61)); // the 61st stale frame: housekeeping fails
        EXPECT_TRUE(log.contains("Compaction of box sales put off"));
        EXPECT_EQ(box->get("k"), Value(61));
        EXPECT_FALSE(m.fs->hasFile(kHome / "sales.morvc")) << "the partial copy gives its room back";
        // A new key makes no frame stale, so it does not bring the next try nearer.
        box->put("other", 1);
        expectIndexMatchesFile(*box, m.file("sales.morv"));
        // Taken after the failed try, which in one case got as far as the rename.
        const int renames = m.fs->count(FsOp::Rename);
        // Not at every write: once as many stale frames again have come.
        for (int i = 62; i < 62 + kCompactionRetryStale - 1; ++i) {
            box->put("k", i);
        }
        EXPECT_EQ(m.fs->count(FsOp::Rename), renames);
        box->put("k", 200);
        EXPECT_EQ(box->deletedEntries(), 0) << "tried again and done";
        m.restart();
        auto again = m.store->openBox<Value>("sales");
        EXPECT_EQ(again->get("k"), Value(200));
        EXPECT_EQ(again->get("other"), Value(1));
        EXPECT_FALSE(m.fs->hasFile(kHome / "sales.morvc"));
    }
}

TEST(Compaction, IsNotStartedWithoutRoomForTheCopy)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    for (int i = 0; i < 61; ++i) {
        box->put("k", std::string(100, 'v'));
    }
    // The spare room must remain free besides the copy, so with exactly that much free even a
    // small live frame is too much.
    m.fs->setFreeSpace(kCompactionSpareBytes); // the live frame does not fit beside the spare room
    const int creates = m.fs->count(FsOp::Create);
    LogCapture log;
    // The put itself needs no copy and must succeed, with the reason left in the log.
    EXPECT_NO_THROW(box->put("k", 61));
    EXPECT_EQ(m.fs->count(FsOp::Create), creates) << "no copy was begun";
    EXPECT_TRUE(log.contains("Not enough free space to compact"));
    EXPECT_EQ(box->get("k"), Value(61));
    // Here compaction is what the caller asked for, so the same lack of room is an error and not
    // just a line in the log.
    EXPECT_THROW(box->compact(), MorvError) << "asked for, it says why";

    // Lifts the limit. Being refused twice has left nothing that keeps a later call from working.
    m.fs->setFreeSpace(std::nullopt);
    box->compact();
    EXPECT_EQ(box->deletedEntries(), 0);
    expectIndexMatchesFile(*box, m.file("sales.morv"));
}

TEST(Compaction, ABoxFileThatCannotBeReopenedRefusesFurtherWrites)
{
    MemStore m;
    auto box = m.store->openBox<Value>("sales");
    for (int i = 0; i < 61; ++i) {
        box->put("k", i);
    }
    // Set after the box was opened, so it hits the opening of the compacted file that has just
    // taken the box file's place.
    m.fs->failNext(FsOp::Open, {}, "sales.morv");
    LogCapture log;
    EXPECT_NO_THROW(box->put("k", 61)); // stored: the compacted copy holds it
    // The box has no usable file any more. Taking the value into memory alone would lose it at the
    // next start, so the put is refused.
    EXPECT_THROW(box->put("k", 62), MorvError);
    // Reading goes on from memory, and the refused 62 has left no trace there.
    EXPECT_EQ(box->get("k"), Value(61));
    m.restart();
    EXPECT_EQ(m.store->openBox<Value>("sales")->get("k"), Value(61));
}

TEST(CompactionRule, ThresholdsOfTheDefaultStrategy)
{
    // Two conditions must hold together: more than 60 stale frames, and a large enough share of
    // them. 61 of 400 is 0.1525 and passes, 61 of 407 is just under 0.15 and does not.
    EXPECT_FALSE(defaultCompactionStrategy(400, 60));
    EXPECT_TRUE(defaultCompactionStrategy(400, 61));
    EXPECT_FALSE(defaultCompactionStrategy(407, 61)); // 0.1499
    // With a first argument of 0 there is no share to work out by division; the count decides
    // alone.
    EXPECT_TRUE(defaultCompactionStrategy(0, 61));
    EXPECT_FALSE(defaultCompactionStrategy(0, 60));
}

// ---- repair of an interrupted compaction ------------------------------------------

TEST(Repair, OnlyTheCopyLeftIsRestoredAndACopyBesideTheBoxFileIsDropped)
{
    // Made in a file system of its own, just to get the bytes of a valid box file.
    MemStore source;
    source.store->openBox<Value>("sales")->putAll({{"a", 1}, {"b", 2}});
    const Bytes8 frames = source.file("sales.morv");
    // Half of the frames, so that taking the copy by mistake would show in both the keys and the
    // file's bytes.
    const Bytes8 older(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(frames.size() / 2));

    {
        SCOPED_TRACE("only the copy");
        MemStore m;
        // With no box file beside it, the copy is the only place that still has the data, so
        // dropping it would lose the box.
        m.fs->putFile(kHome / "sales.morvc", frames);
        LogCapture log;
        auto box = m.store->openBox<Value>("sales");
        EXPECT_EQ(log.count("Restoring compacted file."), 1);
        EXPECT_EQ(box->get("b"), Value(2));
        EXPECT_FALSE(m.fs->hasFile(kHome / "sales.morvc"));
        // The copy becomes the box file byte for byte.
        EXPECT_EQ(m.file("sales.morv"), frames);
        std::mt19937_64 rng(3);
        EXPECT_TRUE(m.fs->imageAfterPowerCut(rng)->hasFile(kHome / "sales.morv")); // the rename is durable
    }
    {
        SCOPED_TRACE("box file and copy");
        MemStore m;
        m.fs->putFile(kHome / "sales.morv", frames);
        // While the box file is there it is the one to trust, since the copy may have been broken
        // off half-way.
        m.fs->putFile(kHome / "sales.morvc", older);
        LogCapture log;
        auto box = m.store->openBox<Value>("sales");
        EXPECT_EQ(log.count("Restoring compacted file."), 0);
        EXPECT_EQ(box->keys().toVector(), (std::vector<Key>{"a", "b"}));
        EXPECT_FALSE(m.fs->hasFile(kHome / "sales.morvc"));
        EXPECT_EQ(m.file("sales.morv"), frames);
    }
}

TEST(Repair, TheLockIsTakenBeforeTheFilesAreLookedAt)
{
    MemStore m;
    // Not a valid box, but it need not be: the test looks only at which files exist.
    m.fs->putFile(kHome / "sales.morvc", {1, 2, 3});
    // The result has to stay in scope, as the lock is held through it until the end of the test.
    auto held = m.fs->tryLockExclusive(kHome / "sales.lock"); // another holder
    // Had the repair run before the lock was taken, it would have renamed the copy while another
    // holder was perhaps still writing it; the two checks below would then find sales.morv
    // instead.
    EXPECT_THROW(m.store->openBox<Value>("sales"), std::system_error);
    EXPECT_TRUE(m.fs->hasFile(kHome / "sales.morvc"));
    EXPECT_FALSE(m.fs->hasFile(kHome / "sales.morv"));
    // Deleting takes the same lock first, so it too leaves the other holder's files alone.
    EXPECT_THROW(m.store->deleteBoxFromDisk("sales"), std::system_error);
    EXPECT_TRUE(m.fs->hasFile(kHome / "sales.morvc"));
}
