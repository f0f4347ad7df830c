#pragma once

#include "frame.h"
#include "value.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace morv {

class TypeRegistryImpl;

// The (field number, value) table a record adapter reads; a later pair with
// the same number has replaced the earlier one. The first fields live inside
// the table itself: records are read by the hundred thousand when a box
// opens, and this spares each one a heap allocation.
class RecordFields
{
public:
    RecordFields() = default;
    RecordFields(RecordFields&& other) noexcept;
    RecordFields& operator=(RecordFields&&) = delete;
    RecordFields(const RecordFields&) = delete;
    RecordFields& operator=(const RecordFields&) = delete;
    ~RecordFields();

    void set(int fieldNumber, Value value);
    // The field's value, or nullptr when the field is absent.
    const Value* find(int fieldNumber) const;
    std::size_t size() const { return inlineCount_ + more_.size(); }
    void reserve(std::size_t count)
    {
        if (count > kInline) {
            more_.reserve(count - kInline);
        }
    }

private:
    using Entry = std::pair<int, Value>;
    static constexpr std::size_t kInline = 20;
    // Built only as fields arrive: most records use a few of the slots.
    Entry* slot(std::size_t i) { return std::launder(reinterpret_cast<Entry*>(storage_) + i); }
    const Entry* slot(std::size_t i) const
    {
        return std::launder(reinterpret_cast<const Entry*>(storage_) + i);
    }

    alignas(Entry) std::byte storage_[kInline * sizeof(Entry)];
    std::size_t inlineCount_ = 0;
    std::vector<Entry> more_;
};

// Decodes frames and tagged values from a byte array it does not own.
// A read past the current limit throws RangeError("Not enough bytes
// available."); malformed UTF-8 throws FormatError; an unknown tag or key kind
// throws MorvError.
class BinaryReaderImpl
{
public:
    BinaryReaderImpl(std::span<const std::uint8_t> bytes, const TypeRegistryImpl& registry);

    std::size_t availableBytes() const { return limit_ - pos_; }
    std::size_t usedBytes() const { return pos_; }
    void skip(std::size_t count);

    std::uint8_t readByte();
    std::uint32_t readUint32();
    std::int64_t readInt();
    double readDouble();
    bool readBool();
    std::string readString();
    std::string readString(std::size_t byteCount);
    Bytes readByteList();
    IntList readIntList();
    DoubleList readDoubleList();
    BoolList readBoolList();
    StringList readStringList();
    List readList();
    Map readMap();
    Value read();
    Key readKey();
    // The next frame stamped with frameOffset, or nothing when no valid frame
    // (enough bytes, sane length, matching checksum) starts here. A frame of
    // a write of several comes back as FramePart::InBatch, that write's end
    // mark as FramePart::BatchEnd.
    // checksumVerified: the caller has already compared the frame's checksum.
    std::optional<Frame> readFrame(std::int64_t frameOffset, bool checksumVerified = false);

    // For record adapters: the field count and the (number, value) pairs.
    RecordFields readRecordFields();

private:
    void require(std::size_t count) const;
    Key readKeyOfKind(std::uint8_t kind);
    // A count read from the data must fit in what is left, at minSize bytes
    // per element, before anything is allocated for it.
    std::uint32_t readCount(std::size_t minSize);
    double readRawDouble();
    ObjectLinkList readObjectLinkList();

    struct DepthGuard
    {
        explicit DepthGuard(int& depth);
        ~DepthGuard() { --depth_; }
        DepthGuard(const DepthGuard&) = delete;
        DepthGuard& operator=(const DepthGuard&) = delete;
        int& depth_;
    };

    const std::uint8_t* data_;
    std::size_t length_;
    const TypeRegistryImpl& registry_;
    std::size_t pos_ = 0;
    std::size_t limit_;
    int depth_ = 0;
};

} // namespace morv
