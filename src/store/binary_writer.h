#pragma once

#include "value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

namespace morv {

class TypeRegistryImpl;
struct Frame;

// Builds frames in one growing memory buffer (a power of two of at least
// 4096 bytes), so a whole batch reaches the file in one write.
// Writes throw MorvError (no adapter, key out of range, too deep) or
// FormatError (text that is not UTF-8); on a throw the buffer holds a partial
// frame and the writer must be dropped.
class BinaryWriterImpl
{
public:
    explicit BinaryWriterImpl(const TypeRegistryImpl& registry);

    void writeByte(int byte);
    void writeUint32(std::uint32_t value);
    void writeInt(std::int64_t value);
    void writeDouble(double value);
    void writeBool(bool value);
    void writeString(std::string_view utf8, bool writeByteCount = true);
    void writeByteList(std::span<const std::uint8_t> bytes);
    void writeIntList(const IntList& list);
    void writeDoubleList(const DoubleList& list);
    void writeBoolList(const BoolList& list);
    void writeStringList(const StringList& list);
    void writeList(const List& list);
    void writeMap(const Map& map);
    void write(const Value& value);
    void writeKey(const Key& key);
    // Appends one frame and returns its length in bytes. A frame of a write
    // of several is marked as such (inBatch); writeBatchEnd closes that write.
    std::uint32_t writeFrame(const Frame& frame, bool inBatch = false);
    // The end mark of a write of `count` marked frames; returns its length.
    std::uint32_t writeBatchEnd(std::uint32_t count);

    // For record adapters: the field count, then (field number, value) pairs.
    void writeFieldCount(int count) { writeByte(count); }
    void writeField(int fieldNumber, const Value& value)
    {
        writeByte(fieldNumber);
        write(value);
    }

    // The bytes written so far: a view of the buffer, valid until the next write.
    std::span<const std::uint8_t> toBytes() const { return {buffer_.get(), pos_}; }
    std::size_t position() const { return pos_; }
    // Starts again at the beginning, keeping the buffer.
    void rewind() { pos_ = 0; }

private:
    void reserve(std::size_t count);
    void putRaw(const void* data, std::size_t count);

    const TypeRegistryImpl& registry_;
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t capacity_;
    std::size_t pos_ = 0;
    int depth_ = 0;
};

} // namespace morv
