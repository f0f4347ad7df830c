#include "keystore.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <stdexcept>

namespace morv {

std::uint64_t KeyOrder::summary(const Key& key, std::size_t part) noexcept
{
    if (key.isInt()) {
        if (part > 0) {
            return 0;
        }
        // Stored integer keys are 0 to 2^32 - 1; anything else sorts by value
        // after its summary ties with its neighbours.
        const std::int64_t v = key.asInt();
        return v < 0 ? 0 : (v > 0xFFFFFFFFLL ? 0xFFFFFFFFULL : static_cast<std::uint64_t>(v));
    }
    const std::string& s = key.asString();
    const std::size_t from = 7 * part;
    bool ascii = std::all_of(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(from, s.size())),
        [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::uint64_t packed = 0;
    for (std::size_t i = from; i < from + 7; ++i) {
        // From the first non-ASCII byte on, everything is 0xFF, even past the
        // end: UTF-16 order among such texts is left to the full comparison.
        std::uint64_t byte = 0;
        if (ascii && i < s.size()) {
            const auto c = static_cast<unsigned char>(s[i]);
            ascii = c < 0x80;
            byte = ascii ? c : 0xFF;
        } else if (!ascii) {
            byte = 0xFF;
        }
        packed = (packed << 8) | byte;
    }
    return (std::uint64_t(1) << 63) | packed;
}

void Keystore::insertReplayed(Frame frame)
{
    if (replay_) {
        replay_->add(std::move(frame));
        return;
    }
    applyReplayed(std::move(frame));
}

void Keystore::beginReplay()
{
    if (entries_.length() == 0) {
        replay_ = std::make_unique<Entries::BulkLoader>(entries_);
    }
}

void Keystore::endReplay()
{
    if (!replay_) {
        return;
    }
    const auto loader = std::move(replay_);
    // A key's frames in file order: the last one decides, and every frame
    // that follows a put displaced it.
    loader->finish([this](const Frame* const* run, std::size_t n) -> std::ptrdiff_t {
        for (std::size_t k = 1; k < n; ++k) {
            if (!run[k - 1]->deleted) {
                ++deletedEntries_;
            }
        }
        return run[n - 1]->deleted ? -1 : static_cast<std::ptrdiff_t>(n - 1);
    });
}

void Keystore::applyReplayed(Frame frame)
{
    if (frame.deleted) {
        if (entries_.remove(frame.key)) {
            ++deletedEntries_;
        }
        return;
    }
    Key key = frame.key;
    if (entries_.insert(key, std::move(frame))) {
        ++deletedEntries_;
    }
}

bool Keystore::beginTransaction(std::vector<Frame> frames)
{
    if (pending_) {
        throw std::logic_error("Keystore: a write is already pending.");
    }
    KeyTransaction tx;
    tx.added.reserve(frames.size());
    // Only a key that comes more than once in this write can displace a
    // frame the same write put; most writes have none. (A set of every key
    // of a large import cost more memory than the frames it indexed.)
    std::vector<Key> repeated;
    if (frames.size() > 1) {
        std::vector<const Key*> order;
        order.reserve(frames.size());
        for (const auto& frame : frames) {
            order.push_back(&frame.key);
        }
        const KeyLess less;
        std::sort(order.begin(), order.end(), [&](const Key* a, const Key* b) { return less(*a, *b); });
        for (std::size_t i = 1; i < order.size(); ++i) {
            if (!less(*order[i - 1], *order[i]) && (repeated.empty() || less(repeated.back(), *order[i]))) {
                repeated.push_back(*order[i]);
            }
        }
    }
    // Of the repeated keys, those this write has given a value so far.
    std::set<Key, KeyLess> addedHere;
    for (auto& frame : frames) {
        Key key = frame.key;
        const bool deletion = frame.deleted;
        std::optional<Frame> displaced;
        if (deletion) {
            displaced = entries_.remove(key);
        } else {
            displaced = entries_.insert(key, std::move(frame));
        }
        if (displaced) {
            ++deletedEntries_;
            if (!addedHere.contains(key)) {
                tx.deleted.try_emplace(key, std::move(*displaced));
            }
        }
        if (!deletion) {
            if (!repeated.empty() && std::binary_search(repeated.begin(), repeated.end(), key, KeyLess{})) {
                addedHere.insert(key);
            }
            tx.added.push_back(std::move(key));
        }
    }
    if (tx.added.empty() && tx.deleted.empty()) {
        return false;
    }
    pending_ = std::move(tx);
    return true;
}

void Keystore::commitTransaction()
{
    if (mark_ && pending_) {
        // A frame from before the mark is displaced once at most: whatever
        // replaces it lies after the mark.
        for (auto& [key, frame] : pending_->deleted) {
            if (frame.offset >= 0 && static_cast<std::uint64_t>(frame.offset) < mark_->end) {
                mark_->displaced.try_emplace(key, std::move(frame));
            }
        }
    }
    pending_.reset();
}

void Keystore::setMark(std::uint64_t end)
{
    mark_.emplace();
    mark_->end = end;
    mark_->deletedEntries = deletedEntries_;
}

void Keystore::rollBackToMark()
{
    if (!mark_) {
        return;
    }
    KeyMark mark = std::move(*mark_);
    mark_.reset();
    pending_.reset();
    for (auto& [key, frame] : mark.displaced) {
        entries_.insert(key, std::move(frame));
    }
    // What is left after the mark's end belongs to keys the box lacked then.
    std::vector<Key> fresh;
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        const Frame& frame = it.value();
        if (frame.offset >= 0 && static_cast<std::uint64_t>(frame.offset) >= mark.end) {
            fresh.push_back(it.key());
        }
    }
    for (const auto& key : fresh) {
        entries_.remove(key);
    }
    deletedEntries_ = mark.deletedEntries;
}

void Keystore::cancelTransaction()
{
    if (!pending_) {
        return;
    }
    KeyTransaction tx = std::move(*pending_);
    pending_.reset();
    for (auto& [key, frame] : tx.deleted) {
        entries_.insert(key, std::move(frame));
    }
    for (const auto& key : tx.added) {
        if (!tx.deleted.contains(key)) {
            entries_.remove(key);
        }
    }
}

std::size_t Keystore::clear()
{
    const std::size_t n = entries_.length();
    entries_.clear();
    pending_.reset();
    mark_.reset();
    deletedEntries_ = 0;
    return n;
}

std::vector<Frame*> Keystore::frames()
{
    std::vector<Frame*> out;
    out.reserve(entries_.length());
    entries_.forEachMutable([&out](const Key&, Frame& f) { out.push_back(&f); });
    return out;
}

} // namespace morv
