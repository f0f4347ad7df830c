/*
 * Checks the skip list against a std::map that gets the same random edits, and the keystore
 * against fixed results or a second snapshot. The keystore tests cover three ways its contents
 * change: single replayed frames, a transaction ended by commit or cancel, and a bulk replay held
 * between beginReplay and endReplay. Along each way they also follow deletedEntries, which grows
 * when a later frame displaces an earlier one.
 */
#include "store/keystore.h"
#include "store/skip_list.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

using namespace morv;
using morv::testing::numbered;

namespace {

struct IntLess
{
    bool operator()(int a, int b) const { return a < b; }
};

// Leaves out offsets and lengths, and the map sorts by KeyLess whatever order the walk came in.
// Equal snapshots therefore prove neither frame positions nor walk order; the bulk replay test
// checks those separately.
std::map<Key, Value, KeyLess> snapshot(const Keystore& ks)
{
    std::map<Key, Value, KeyLess> out;
    for (auto it = ks.begin(); it != ks.end(); ++it) {
        out.emplace(it.key(), it.value().value);
    }
    return out;
}

Frame put(Key k, Value v)
{
    return Frame(std::move(k), std::move(v));
}

} // namespace

TEST(SkipList, AgreesWithAnOrderedMapUnderRandomEdits)
{
    IndexableSkipList<int, int, IntLess> list;
    std::map<int, int> model;
    // The fixed seed makes a failure repeatable. With 20000 steps over 2000 keys, edits meet both
    // present and absent keys.
    std::mt19937 rng(7);
    for (int step = 0; step < 20000; ++step) {
        const int key = static_cast<int>(rng() % 2000);
        switch (rng() % 3) {
        case 0:
        case 1: {
            // insert returns the value it displaced, or nothing for a fresh key. Each step stores
            // its own number, so a value left over from an older insert can't pass for the right
            // one.
            const auto old = list.insert(key, step);
            const auto it = model.find(key);
            ASSERT_EQ(old.has_value(), it != model.end());
            if (old) {
                EXPECT_EQ(*old, it->second);
            }
            model[key] = step;
            break;
        }
        default: {
            const auto old = list.remove(key);
            ASSERT_EQ(old.has_value(), model.contains(key));
            model.erase(key);
            break;
        }
        }
        // An empty list still has one level, so the lower bound holds after removals too.
        ASSERT_GE(list.height(), 1);
        ASSERT_LE(list.height(), 12);
        const int probe = static_cast<int>(rng() % 2000);
        const int* found = list.find(probe);
        ASSERT_EQ(found != nullptr, model.contains(probe));
    }
    ASSERT_EQ(list.length(), model.size());
    auto it = model.begin();
    // The lengths were asserted equal above, so one end check serves both iterators. The map is
    // ordered, so matching it pair by pair also proves the list's order.
    for (auto n = list.begin(); n != list.end(); ++n, ++it) {
        ASSERT_EQ(n.key(), it->first);
        ASSERT_EQ(n.value(), it->second);
    }
    list.clear();
    EXPECT_EQ(list.length(), 0u);
    EXPECT_EQ(list.height(), 1);
    EXPECT_EQ(list.begin(), list.end());
}

TEST(Keystore, ReplayCountsEveryDisplacedFrame)
{
    Keystore ks;
    ks.insertReplayed(put("a", 1));
    ks.insertReplayed(put("a", 2)); // replaces: 1 stale
    ks.insertReplayed(Frame::deletedFrame("b")); // absent: nothing stale
    ks.insertReplayed(put("b", 3));
    ks.insertReplayed(Frame::deletedFrame("b")); // removes: 1 stale
    // The displaced frames are a=1 and b=3. Delete frames add nothing themselves, so the count
    // runs 0, 1, 1, 1, 2 over the five calls.
    EXPECT_EQ(ks.deletedEntries(), 2);
    EXPECT_EQ(ks.length(), 1u);
    EXPECT_EQ(ks.get("a")->value, Value(2));
}

// Each case runs on a new keystore holding a=1 and b=2, so no case depends on another.
TEST(Keystore, CancelGivesBackExactlyWhatTheWriteDisplaced)
{
    struct Case
    {
        const char* name;
        std::vector<Frame> write;
    };
    std::vector<Case> cases;
    cases.push_back({"replace an existing key", {put("a", 10)}});
    cases.push_back({"add a fresh key", {put("z", 10)}});
    // Cancel must drop z altogether here, not bring back the 10 that the second put displaced.
    cases.push_back({"fresh key twice in one batch", {put("z", 10), put("z", 11)}});
    // The value to restore is the 1 from before the batch, not the 10 written within it.
    cases.push_back({"existing key twice in one batch", {put("a", 10), put("a", 11)}});
    cases.push_back({"mixed", {put("b", 20), put("y", 1), put("a", 10), put("y", 2)}});
    cases.push_back({"delete an existing key", {Frame::deletedFrame("a")}});
    cases.push_back({"delete twice", {Frame::deletedFrame("b"), Frame::deletedFrame("b")}});
    // z ends as it began, so the put of y is what makes the snapshot differ while the transaction
    // is open.
    cases.push_back({"fresh key put and deleted", {put("z", 10), Frame::deletedFrame("z"), put("y", 1)}});
    cases.push_back({"existing key deleted and put", {Frame::deletedFrame("a"), put("a", 12)}});
    {
        // Makes 35 frames: 2, then 30, then 3. The repeats of a and z come far from their first
        // puts, so undoing them can't rely on neighbouring frames.
        std::vector<Frame> large{put("a", 10), put("z", 1)};
        for (int i = 0; i < 30; ++i) {
            large.push_back(put(numbered("f", i), i));
        }
        large.push_back(put("a", 11));
        large.push_back(put("z", 2));
        large.push_back(put("f3", 99));
        cases.push_back({"large batch with repeated keys", std::move(large)});
    }
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        Keystore ks;
        ks.insertReplayed(put("a", 1));
        ks.insertReplayed(put("b", 2));
        const auto before = snapshot(ks);
        const int staleBefore = ks.deletedEntries();
        ASSERT_TRUE(ks.beginTransaction(c.write));
        EXPECT_NE(snapshot(ks), before); // the change is visible at once
        const int staleDuring = ks.deletedEntries();
        ks.cancelTransaction();
        EXPECT_EQ(snapshot(ks), before);
        EXPECT_FALSE(ks.hasPendingTransaction());
        EXPECT_EQ(ks.deletedEntries(), staleDuring); // not lowered by a cancel
        // Only "not lower" can be asked of all cases: a lone fresh key displaces nothing, while
        // replacing a displaces one frame.
        EXPECT_GE(staleDuring, staleBefore);
    }
}

TEST(Keystore, CommitKeepsTheChangeAndAnEmptyWriteChangesNothing)
{
    Keystore ks;
    // An empty write returns false and opens no transaction, so it needs neither commit nor
    // cancel.
    EXPECT_FALSE(ks.beginTransaction({}));
    EXPECT_FALSE(ks.hasPendingTransaction());
    ASSERT_TRUE(ks.beginTransaction({put(2, "x"), put("a", "y")}));
    ks.commitTransaction();
    EXPECT_EQ(ks.length(), 2u);
    // Both keys were fresh, so the commit adds nothing; putting "a" again below displaces one
    // frame.
    EXPECT_EQ(ks.deletedEntries(), 0);
    ASSERT_TRUE(ks.beginTransaction({put("a", "z")}));
    ks.commitTransaction();
    EXPECT_EQ(ks.deletedEntries(), 1);
    // clear returns the number of live keys it dropped and also resets the stale count.
    EXPECT_EQ(ks.clear(), 2u);
    EXPECT_EQ(ks.deletedEntries(), 0);
}

TEST(Keystore, BulkReplayEqualsApplyingFramesOneByOne)
{
    std::mt19937 rng(11);
    for (int round = 0; round < 50; ++round) {
        std::vector<Frame> frames;
        // n runs from 0 to 299, so an empty bulk replay can come up as well.
        const int n = static_cast<int>(rng() % 300);
        for (int i = 0; i < n; ++i) {
            // Mixes integers with strings that are hard to order: empty, prefixes of each other,
            // lengths around eight bytes, multi-byte characters and embedded zero bytes. Those
            // with a zero byte need the explicit length, or the string would end there.
            static const std::vector<Key> pool{0, 7, std::int64_t{4294967295}, "", "a", "B", "ab", "abcdefg",
                "abcdefgh", "abcdefg\xc3\xa9", "abcdef\xc3\xa9", "\xc3\xa9", "z", "\xef\xbf\xbd",
                "\xf0\x9f\x98\x80", "a\xf0\x9f\x98\x80", "a\xef\xbc\xa1", std::string("a\0b", 3),
                std::string("a\0", 2), "TDR1234567", "TDR1234568", "TDR123456"};
            // k picks the kind of key: 0 to 39 a small integer or numbered string, 40 to 79 a
            // clock-like id, 80 and up a pool entry. For example 9 gives the integer 9, and 85
            // gives pool[5], "B".
            const int k = static_cast<int>(rng() % (80 + pool.size()));
            // Ids made from the clock share their first ten bytes or more:
            // many tie on the first parts of their summaries.
            Key key = k >= 80 ? pool[static_cast<std::size_t>(k - 80)]
                : k >= 40 ? Key((k % 2 == 0 ? "1773135000" : "1773135000000000") + std::to_string(rng() % 60))
                          : (k % 3 == 0 ? Key(k) : Key(numbered("k", k)));
            Frame f = rng() % 4 == 0 ? Frame::deletedFrame(key) : Frame(key, Value(i));
            // The offset is unique within the round, so it tells which of several frames for a key
            // survived.
            f.offset = i;
            f.length = 10;
            frames.push_back(std::move(f));
        }
        Keystore one;
        Keystore bulk;
        bulk.beginReplay();
        for (const auto& f : frames) {
            one.insertReplayed(f);
            bulk.insertReplayed(f);
        }
        // The bulk keystore is read only after this call; the comparisons below rely on the replay
        // being finished.
        bulk.endReplay();
        ASSERT_EQ(snapshot(bulk), snapshot(one));
        ASSERT_EQ(bulk.deletedEntries(), one.deletedEntries());
        // Walking gives the keys in key order.
        std::vector<Key> walked;
        for (auto it = bulk.begin(); it != bulk.end(); ++it) {
            walked.push_back(it.key());
        }
        ASSERT_TRUE(std::is_sorted(walked.begin(), walked.end(), KeyLess{}));
        for (auto it = one.begin(); it != one.end(); ++it) {
            // Snapshots compare values only, so this shows that both keystores kept the same frame
            // for each key.
            ASSERT_EQ(bulk.get(it.key())->offset, it.value().offset);
        }
        // The bulk-built list takes single edits like any other.
        bulk.insertReplayed(Frame("zz", 1));
        bulk.insertReplayed(Frame::deletedFrame(Key(0)));
        one.insertReplayed(Frame("zz", 1));
        one.insertReplayed(Frame::deletedFrame(Key(0)));
        ASSERT_EQ(snapshot(bulk), snapshot(one));
    }
}
