#pragma once

#include "value.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace morv {

// One entry of a box file: a key holding a value, or a deletion of the key.
struct Frame
{
    Key key;
    Value value; // Null for a deletion
    bool deleted = false;
    // The value was left in the box file (a box that keeps its values on
    // disk): `value` is Null here and is read from `offset` when asked for.
    bool onDisk = false;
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
