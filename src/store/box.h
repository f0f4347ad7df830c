#pragma once
// A box: a named map from keys to values, held whole in memory and kept in an
// append-only box file. Reads never touch the disk (unless the box keeps its
// values on disk, see keepValuesOnDisk); a write changes memory, appends its
// frames in one write and returns once they are durable.
//
// Every operation that checks open throws MorvError "Box has already been
// closed." on a closed box. File-system failures arrive as
// std::system_error / std::filesystem::filesystem_error; a failed write leaves
// the box (memory and file) as it was before the write.

#include "keystore.h"
#include "morv_error.h"
#include "recovery.h"
#include "value.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <utility>
#include <vector>

namespace morv {

// Stale frames more a failed compaction waits for before it is tried again.
inline constexpr std::int64_t kCompactionRetryStale = 60;

class MorvImpl;
class StorageBackendVm;

// The box's keys in key order, read live from the index when iterated.
// Walking while writing to the box is not allowed: copy with toVector() first.
class KeysView
{
public:
    class Iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Key;
        using difference_type = std::ptrdiff_t;
        using pointer = const Key*;
        using reference = const Key&;

        Iterator() = default;
        explicit Iterator(Keystore::Entries::ConstIterator it)
            : it_(it)
        { }
        const Key& operator*() const { return it_.key(); }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++it_;
            return before;
        }
        Iterator& operator++()
        {
            ++it_;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        Keystore::Entries::ConstIterator it_;
    };

    explicit KeysView(const Keystore& keystore)
        : keystore_(&keystore)
    { }
    Iterator begin() const { return Iterator(keystore_->begin()); }
    Iterator end() const { return Iterator(keystore_->end()); }
    // The keys from `key` on (those not less than it), in order.
    Iterator from(const Key& key) const { return Iterator(keystore_->lowerBound(key)); }
    std::size_t size() const { return keystore_->length(); }
    std::vector<Key> toVector() const
    {
        std::vector<Key> out;
        out.reserve(size());
        for (const auto& k : *this) {
            out.push_back(k);
        }
        return out;
    }

private:
    const Keystore* keystore_;
};

// How a box of value type E stores and hands out its values.
//   record type R: put takes std::shared_ptr<R>, get gives std::shared_ptr<R>
//                  (nullptr = none), the very object that was put;
//   std::string:   put takes std::string, get gives std::optional<std::string>;
//   Value:         an untyped box; get gives Value (Null = none).
// A stored value of another type throws TypeError when read.
template <class E> struct BoxTraits
{
    using In = std::shared_ptr<E>;
    using Out = std::shared_ptr<E>;
    using Ref = Out; // what iterating values() gives
    static constexpr std::string_view kTypeName = E::kTypeName;
    static Value toValue(In v) { return v ? Value(std::move(v)) : Value(); }
    static Out fromValue(const Value& v)
    {
        if (v.isNull()) {
            return nullptr;
        }
        if (const auto* r = v.getIf<RecordValue>()) {
            if (auto typed = r->as<E>()) {
                return typed;
            }
        }
        throw TypeError("type '" + v.typeName() + "' is not a subtype of type '" + std::string(kTypeName)
            + "?' in type cast");
    }
};

template <> struct BoxTraits<std::string>
{
    using In = std::string;
    using Out = std::optional<std::string>;
    using Ref = Out;
    static constexpr std::string_view kTypeName = "String";
    static Value toValue(In v) { return Value(std::move(v)); }
    static Out fromValue(const Value& v)
    {
        if (v.isNull()) {
            return std::nullopt;
        }
        if (const auto* s = v.getIf<std::string>()) {
            return *s;
        }
        throw TypeError("type '" + v.typeName() + "' is not a subtype of type 'String?' in type cast");
    }
};

template <> struct BoxTraits<Value>
{
    using In = Value;
    using Out = Value;
    using Ref = const Value&; // no deep copy per value while walking
    static constexpr std::string_view kTypeName = "dynamic";
    static Value toValue(In v) { return v; }
    static const Value& fromValue(const Value& v) { return v; }
};

// The box's values in key order, each as E, read live when iterated
// (a record's shared pointer, an optional text, or a reference to an
// untyped box's Value).
template <class E> class ValuesView
{
public:
    using Out = typename BoxTraits<E>::Out;
    using Ref = typename BoxTraits<E>::Ref;
    class Iterator
    {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Out;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Ref;

        Iterator() = default;
        explicit Iterator(Keystore::Entries::ConstIterator it)
            : it_(it)
        { }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++it_;
            return before;
        }
        Ref operator*() const { return BoxTraits<E>::fromValue(it_.value().value); }
        Iterator& operator++()
        {
            ++it_;
            return *this;
        }
        friend bool operator==(const Iterator&, const Iterator&) = default;

    private:
        Keystore::Entries::ConstIterator it_;
    };

    explicit ValuesView(const Keystore& keystore)
        : keystore_(&keystore)
    { }
    Iterator begin() const { return Iterator(keystore_->begin()); }
    Iterator end() const { return Iterator(keystore_->end()); }
    std::size_t size() const { return keystore_->length(); }
    std::vector<Out> toVector() const
    {
        std::vector<Out> out;
        out.reserve(size());
        for (auto&& v : *this) {
            out.push_back(v);
        }
        return out;
    }

private:
    const Keystore* keystore_;
};

// The untyped core of every box. Created, initialised and handed out only by
// the store (MorvImpl::openBox); the store keeps it until it is closed.
class BoxBaseImpl : public std::enable_shared_from_this<BoxBaseImpl>
{
public:
    BoxBaseImpl(MorvImpl& store, std::string name, std::unique_ptr<StorageBackendVm> backend,
        std::type_index valueType, std::string_view valueTypeName);
    virtual ~BoxBaseImpl();
    BoxBaseImpl(const BoxBaseImpl&) = delete;
    BoxBaseImpl& operator=(const BoxBaseImpl&) = delete;

    // The lower-cased name.
    const std::string& name() const { return name_; }
    bool isOpen() const { return open_; }
    std::type_index valueType() const { return valueType_; }
    std::string_view valueTypeName() const { return valueTypeName_; }

    bool containsKey(const Key& key) const;
    std::size_t length() const;
    KeysView keys() const;

    // One deletion frame per given key present now, in order; absent keys
    // are skipped, and nothing is written when none is present.
    void deleteKey(const Key& key);
    void deleteAll(const std::vector<Key>& keys);
    // Empties the box file, then the index; returns the number of keys removed.
    // When the file cannot be emptied the index keeps its contents; when only
    // the sync after emptying fails, the error is thrown with both empty.
    std::size_t clear();
    // Syncs the box file. Does not check open (nothing to do once closed).
    void flush();
    // Rewrites the box file with only its live frames; throws when that
    // fails (the box stays as it was). Does nothing while a mark is held.
    // Also runs by itself after a write that leaves more than 60 stale
    // frames and over 15 % of the live ones, as housekeeping: a failure
    // then (no room for the copy included) is logged, never reaches the
    // write, and is tried again once kCompactionRetryStale more frames are
    // stale, or at the release of a mark.
    void compact();

    // Marks where the box stands now: the end of its box file and, as writes
    // follow, what they displace. rollBack(mark) then puts the box back there
    // exactly, by cutting the file back (no free space needed); release(mark)
    // keeps the writes. One mark at a time: a new one replaces the one held.
    // Compaction waits while a mark is held. Returns the mark's id.
    std::uint64_t setMark();
    bool holdsMark(std::uint64_t mark) const { return mark != 0 && mark == mark_; }
    // The index goes back to the mark at once; the file is cut back to it and
    // synced. When the cut fails the error is thrown and the cut is repeated
    // before the next write. MorvError when the mark is no longer held (a
    // newer mark, a clear, a closed box).
    void rollBack(std::uint64_t mark);
    // Ends the mark, keeping every write since; a compaction put off runs
    // now. Never throws; an old mark is ignored.
    void release(std::uint64_t mark) noexcept;
    // Closes the box file, deletes the lock file and unregisters the box.
    // A closed box keeps its index but refuses everything that checks open.
    void close();
    // Closes the box and deletes its box file.
    void deleteFromDisk();

    // From now on the box keeps its values in its file only, and reads one
    // again when asked for it; the values held now are let go. For a box
    // written far more than read: what it holds is already in memory
    // elsewhere, and a large write is not held twice. values() then throws
    // MorvError; read each value with get() (a record comes back as a new
    // object).
    void keepValuesOnDisk();
    bool keepsValuesOnDisk() const { return valuesOnDisk_; }

    // For tests and diagnostics.
    const std::filesystem::path& path() const;
    std::int64_t deletedEntries() const { return keystore_.deletedEntries(); }
    const Keystore& keystore() const { return keystore_; }

protected:
    // The key's current frame, or nullptr when the key is absent.
    const Frame* getFrame(const Key& key) const;
    // A frame's value, read from the file when the box keeps it there.
    Value readValue(const Frame& frame) const;
    void putValues(std::vector<std::pair<Key, Value>> entries);
    void putFrames(std::vector<Frame> frames);
    void putMadeValues(std::vector<Key> keys, const ValueMaker& make);
    // The index, refusing a walk over values that are not in memory.
    const Keystore& valuesKeystore() const;
    // Out of line: built inside putAll, GCC 12 takes the moved key for
    // uninitialised.
    static void addFrame(std::vector<Frame>& frames, Key key, Value value);
    void putValue(const Key& key, Value value);
    const Keystore& openKeystore() const;

private:
    friend class MorvImpl;
    // Replays the box file into the index (the lock is already held); what
    // a damaged file's recovery did, if anything.
    std::optional<BoxRecovery> initialize();
    // The store is going away: close quietly and forget it.
    void detachFromStore() noexcept;
    void checkOpen() const;
    void write(std::vector<Frame> frames, const ValueMaker* make = nullptr);
    // Housekeeping after a write or a mark's end: compacts when due, logs a
    // failure and tries again later.
    void compactIfDue() noexcept;

    MorvImpl* store_;
    std::string name_;
    std::unique_ptr<StorageBackendVm> backend_;
    std::type_index valueType_;
    std::string_view valueTypeName_;
    Keystore keystore_;
    bool open_ = true;
    bool valuesOnDisk_ = false;
    std::uint64_t mark_ = 0; // the mark held, 0 for none
    std::uint64_t lastMark_ = 0;
    // After a failed compaction: the stale count at which to try again.
    std::int64_t retryCompactionAt_ = 0;
};

// A box of value type E (a record type, std::string or Value); see BoxTraits.
template <class E> class Box final : public BoxBaseImpl
{
public:
    using Traits = BoxTraits<E>;
    using In = typename Traits::In;
    using Out = typename Traits::Out;

    Box(MorvImpl& store, std::string name, std::unique_ptr<StorageBackendVm> backend)
        : BoxBaseImpl(store, std::move(name), std::move(backend), typeid(E), Traits::kTypeName)
    { }

    // The key's value; defaultValue when the key is absent. A key stored
    // with no value gives none, not the default.
    Out get(const Key& key, Out defaultValue = Out{}) const
    {
        const Frame* f = getFrame(key);
        if (f == nullptr) {
            return defaultValue;
        }
        return f->onDisk ? Traits::fromValue(readValue(*f)) : Traits::fromValue(f->value);
    }
    ValuesView<E> values() const { return ValuesView<E>(valuesKeystore()); }

    void put(const Key& key, In value) { putValue(key, Traits::toValue(std::move(value))); }
    // One frame per entry, in order, written in one file write.
    void putAll(std::vector<std::pair<Key, In>> entries)
    {
        std::vector<Frame> frames;
        frames.reserve(entries.size());
        for (auto& [key, value] : entries) {
            addFrame(frames, std::move(key), Traits::toValue(std::move(value)));
        }
        // Gone before the write: a large batch's index grows while it runs.
        entries = {};
        putFrames(std::move(frames));
    }
    // As putAll, each value made by make(i) for keys[i] only as the write
    // reaches it; a key given nothing is left out. In a box that keeps its
    // values on disk, a large write then never holds all its values at once.
    void putMade(std::vector<Key> keys, const std::function<std::optional<In>(std::size_t)>& make)
    {
        putMadeValues(std::move(keys), [&make](std::size_t i) -> std::optional<Value> {
            std::optional<In> v = make(i);
            if (!v) {
                return std::nullopt;
            }
            return Traits::toValue(std::move(*v));
        });
    }
};

} // namespace morv
