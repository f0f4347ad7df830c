#pragma once
// The key index of one box: every key's current frame, in key order, plus the
// record of the one write whose change is in the index but not yet on disk.

#include "frame.h"
#include "frame_helper.h"
#include "skip_list.h"
#include "value.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace morv {

// The key order of the index, with a summary that orders most keys without
// looking at their text: integers by value below every text; a text by its
// first seven bytes (zeros past its end), where every byte from the first
// non-ASCII one on counts as 0xFF (above every ASCII byte, as such characters
// are in UTF-16). Equal summaries fall back to the full comparison.
struct KeyOrder
{
    // compareKeys(a, b) < 0, with the common case (two texts that differ in
    // an ASCII byte) worked out inline: searches compare keys a lot.
    bool operator()(const Key& a, const Key& b) const noexcept
    {
        if (a.isString() && b.isString()) {
            const std::string& x = a.asString();
            const std::string& y = b.asString();
            const std::size_t n = x.size() < y.size() ? x.size() : y.size();
            std::size_t i = 0;
            while (i < n && x[i] == y[i]) {
                ++i;
            }
            if (i == n) {
                return x.size() < y.size();
            }
            const auto cx = static_cast<unsigned char>(x[i]);
            const auto cy = static_cast<unsigned char>(y[i]);
            if (cx < 0x80 && cy < 0x80) {
                return cx < cy;
            }
        }
        return compareKeys(a, b) < 0;
    }
    static std::uint64_t summary(const Key& key) noexcept { return summary(key, 0); }
    // The summary of a text's bytes 7 * part to 7 * part + 6 by the same rule
    // (a non-ASCII byte before them makes them all 0xFF); it orders keys whose
    // earlier parts tie. Integers have only part 0.
    static std::uint64_t summary(const Key& key, std::size_t part) noexcept;
};

// A frame carries its key; the index reads it from there.
struct FrameKey
{
    const Key& operator()(const Frame& frame) const noexcept { return frame.key; }
};

// What one write changed in the index, so that a failed file write can be
// undone exactly.
struct KeyTransaction
{
    // Keys the write gave a value, in the write's order.
    std::vector<Key> added;
    // Per key, the frame the index held before the write (first displacement
    // only: a frame the same write put and then replaced was never on disk).
    std::map<Key, Frame, KeyLess> deleted;
};

// Where a box stood when it was marked: the end of its box file, its stale
// count, and, per key, the frame it held then that a write since displaced.
struct KeyMark
{
    std::uint64_t end = 0;
    int deletedEntries = 0;
    std::map<Key, Frame, KeyLess> displaced;
};

class Keystore : public FrameSink
{
public:
    using Entries = IndexableSkipList<Key, Frame, KeyOrder, FrameKey>;

    // Replay: applies a frame read from the box file; no transaction.
    // Between beginReplay and endReplay the frames are only collected, then
    // sorted once and linked in key order: the same result as applying them
    // one by one, without a search per frame.
    void insertReplayed(Frame frame) override;
    void beginReplay();
    void endReplay();

    const Frame* get(const Key& key) const { return entries_.find(key); }
    bool containsKey(const Key& key) const { return entries_.find(key) != nullptr; }
    std::size_t length() const { return entries_.length(); }
    Entries::ConstIterator begin() const { return entries_.begin(); }
    Entries::ConstIterator end() const { return entries_.end(); }
    Entries::ConstIterator lowerBound(const Key& key) const { return entries_.lowerBound(key); }

    // Frames in the file that a later frame replaced or removed.
    int deletedEntries() const { return deletedEntries_; }
    void resetDeletedEntries() { deletedEntries_ = 0; }

    // Applies the frames to the index in order. Returns false, and records
    // nothing, when they changed nothing. At most one write is pending.
    bool beginTransaction(std::vector<Frame> frames);
    // The pending write reached the file.
    void commitTransaction();
    // The pending write failed: give back what it displaced, drop the keys it
    // added fresh. The stale count stays (its frames may be in the file).
    void cancelTransaction();
    bool hasPendingTransaction() const { return pending_.has_value(); }

    // From now on the writes that commit keep, per key, the frame held at
    // this point (one before `end` in the box file), so that rollBackToMark
    // can give it back. Replaces a mark already held.
    void setMark(std::uint64_t end);
    bool hasMark() const { return mark_.has_value(); }
    std::uint64_t markEnd() const { return mark_ ? mark_->end : 0; }
    // The index as it was at the mark: displaced frames back, keys first
    // written since (frames at or after the mark's end) gone. Ends the mark.
    void rollBackToMark();
    void releaseMark() { mark_.reset(); }

    // Empties the index (and drops a mark); returns the number of keys it held.
    std::size_t clear();

    // Mutable pointers to every frame, in key order (compaction rewrites offsets).
    std::vector<Frame*> frames();

private:
    void applyReplayed(Frame frame);

    Entries entries_;
    std::unique_ptr<Entries::BulkLoader> replay_;
    std::optional<KeyTransaction> pending_;
    std::optional<KeyMark> mark_;
    int deletedEntries_ = 0;
};

} // namespace morv
