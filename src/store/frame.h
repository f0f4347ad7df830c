#pragma once

#include "value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace morv {

// Where a frame read from a box file stands in the write that made it.
enum class FramePart : std::uint8_t {
    Alone, // a write of one frame (or a compacted file): it counts by itself
    InBatch, // one frame of a write of several: counts once the write's end mark follows
    BatchEnd, // the end mark of such a write; not an entry (see Frame::batchCount)
};

// One entry of a box file: a key holding a value, or a deletion of the key.
struct Frame
{
    Key key;
    Value value; // Null for a deletion
    bool deleted = false;
    // The value was left in the box file (a box that keeps its values on
    // disk): `value` is Null here and is read from `offset` when asked for.
    bool onDisk = false;
    // Set by the reader only; the index holds Alone and InBatch frames.
    FramePart part = FramePart::Alone;
    std::optional<std::int64_t> length; // bytes in the file; unset until written or read
    std::int64_t offset = -1; // position in the box file; -1 until known

    Frame(Key k, Value v)
        : key(std::move(k))
        , value(std::move(v))
    { }
    static Frame deletedFrame(Key k)
    {
        Frame f(std::move(k), Value{});
        f.deleted = true;
        return f;
    }
    // The end mark of a write of `count` frames, as the reader gives it: a
    // deletion whose integer key is the count.
    static Frame batchEnd(std::uint32_t count)
    {
        Frame f = deletedFrame(Key(static_cast<std::int64_t>(count)));
        f.part = FramePart::BatchEnd;
        return f;
    }
    std::uint32_t batchCount() const { return static_cast<std::uint32_t>(key.asInt()); }

    // Equal keys, values, lengths and deletion flags (the offset does not count).
    friend bool operator==(const Frame& a, const Frame& b)
    {
        return a.key == b.key && a.value == b.value && a.length == b.length && a.deleted == b.deleted;
    }
    std::size_t hash() const;
    std::string toString() const;
};

// Makes the value of the i-th frame of a write; nothing leaves the frame out.
using ValueMaker = std::function<std::optional<Value>(std::size_t)>;

} // namespace morv
