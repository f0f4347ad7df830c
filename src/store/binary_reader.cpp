/*
 * Decodes frames and tagged values from a byte buffer. pos_ moves forward through the data and
 * limit_ marks where reading must stop; readFrame narrows limit_ to the body of one frame while
 * that frame is decoded. read() chooses a decoder by tag, and lists, maps and record adapters can
 * lead back into it, so DepthGuard bounds the recursion. readFrame returns nothing when no intact
 * frame starts at pos_, but contents that cannot be decoded make it throw. RecordFields gathers
 * the numbered fields that readRecordFields reads.
 */
#include "binary_reader.h"

#include "crc32.h"
#include "format.h"
#include "morv_error.h"
#include "type_registry.h"
#include "utf8.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace morv {

namespace {

// Combines the bytes lowest first, whatever the host's byte order or the pointer's alignment: 01
// 02 00 00 gives 513.
std::uint32_t loadU32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

// Truncates toward zero as the format's integers are read back. NaN and the
// infinities are not integers; finite values beyond 64 bits saturate.
std::int64_t truncateToInt(double d)
{
    if (std::isnan(d) || std::isinf(d)) {
        throw FormatError("Unsupported operation: Infinity or NaN toInt");
    }
    // As a double this constant rounds up to 2^63, the first value that no longer fits. Both range
    // tests must precede the cast, which is undefined for values out of range.
    if (d >= 9223372036854775807.0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (d <= -9223372036854775808.0) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return static_cast<std::int64_t>(d);
}

} // namespace

// The inline entries sit in raw storage and have to be moved one by one. The source keeps its
// count, so its destructor still destroys the moved-from entries.
RecordFields::RecordFields(RecordFields&& other) noexcept
    : inlineCount_(other.inlineCount_)
    , more_(std::move(other.more_))
{
    for (std::size_t i = 0; i < inlineCount_; ++i) {
        new (storage_ + i * sizeof(Entry)) Entry(std::move(*other.slot(i)));
    }
}

// storage_ is plain bytes, so only the slots that were built are destroyed, by hand; more_ cleans
// up after itself.
RecordFields::~RecordFields()
{
    for (std::size_t i = 0; i < inlineCount_; ++i) {
        slot(i)->~Entry();
    }
}

// Looks through both parts for the number before adding, so setting field 3 twice leaves one entry
// with the later value. New numbers fill the 20 inline slots first, and the 21st goes to more_.
void RecordFields::set(int fieldNumber, Value value)
{
    for (std::size_t i = 0; i < inlineCount_; ++i) {
        if (slot(i)->first == fieldNumber) {
            slot(i)->second = std::move(value);
            return;
        }
    }
    for (auto& f : more_) {
        if (f.first == fieldNumber) {
            f.second = std::move(value);
            return;
        }
    }
    if (inlineCount_ < kInline) {
        new (storage_ + inlineCount_ * sizeof(Entry)) Entry(fieldNumber, std::move(value));
        // Counted only after construction, so the destructor never touches a slot that was not
        // built.
        ++inlineCount_;
        return;
    }
    more_.emplace_back(fieldNumber, std::move(value));
}

// The pointer leads into the table itself, so a later set that replaces the value or grows more_
// can change or invalidate what it points to.
const Value* RecordFields::find(int fieldNumber) const
{
    for (std::size_t i = 0; i < inlineCount_; ++i) {
        if (slot(i)->first == fieldNumber) {
            return &slot(i)->second;
        }
    }
    for (const auto& f : more_) {
        if (f.first == fieldNumber) {
            return &f.second;
        }
    }
    return nullptr;
}

BinaryReaderImpl::DepthGuard::DepthGuard(int& depth)
    : depth_(depth)
{
    if (++depth_ > format::kMaxNesting) {
        // The destructor does not run when a constructor throws, so the increment is undone here.
        --depth_;
        throw MorvError("Value nested deeper than " + std::to_string(format::kMaxNesting)
            + " levels. Frame might be corrupted.");
    }
}

BinaryReaderImpl::BinaryReaderImpl(std::span<const std::uint8_t> bytes, const TypeRegistryImpl& registry)
    : data_(bytes.data())
    , length_(bytes.size())
    , registry_(registry)
    , limit_(bytes.size())
{ }

void BinaryReaderImpl::require(std::size_t count) const
{
    // pos_ never passes limit_, so this subtraction cannot wrap, whereas pos_ + count could for a
    // huge count.
    if (limit_ - pos_ < count) {
        throw RangeError(kNotEnoughBytes);
    }
}

void BinaryReaderImpl::skip(std::size_t count)
{
    require(count);
    pos_ += count;
}

std::uint8_t BinaryReaderImpl::readByte()
{
    require(1);
    return data_[pos_++];
}

std::uint32_t BinaryReaderImpl::readUint32()
{
    require(4);
    const auto v = loadU32(data_ + pos_);
    pos_ += 4;
    return v;
}

std::uint32_t BinaryReaderImpl::readCount(std::size_t minSize)
{
    const auto n = readUint32();
    // Multiplied in 64 bits: 0x20000000 elements of 8 bytes make 2^32, which would wrap to 0 in 32
    // bits and pass the test.
    if (static_cast<std::uint64_t>(n) * minSize > limit_ - pos_) {
        throw RangeError(kNotEnoughBytes);
    }
    return n;
}

double BinaryReaderImpl::readRawDouble()
{
    require(8);
    std::uint64_t bits = 0;
    // Starts at the last byte, the most significant one, so the stored order is little-endian on
    // every host.
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8) | data_[pos_ + static_cast<std::size_t>(i)];
    }
    pos_ += 8;
    return std::bit_cast<double>(bits);
}

double BinaryReaderImpl::readDouble()
{
    return readRawDouble();
}

std::int64_t BinaryReaderImpl::readInt()
{
    // Integers are stored as doubles, so they are exact only up to 2^53 in magnitude.
    return truncateToInt(readRawDouble());
}

bool BinaryReaderImpl::readBool()
{
    return readByte() != 0;
}

std::string BinaryReaderImpl::readString(std::size_t byteCount)
{
    require(byteCount);
    std::string_view view(reinterpret_cast<const char*>(data_ + pos_), byteCount);
    // Checked before pos_ advances, so malformed text leaves the position at the start of the
    // string's bytes.
    requireUtf8(view);
    pos_ += byteCount;
    return std::string(view);
}

std::string BinaryReaderImpl::readString()
{
    const auto n = readUint32();
    return readString(n);
}

Bytes BinaryReaderImpl::readByteList()
{
    const auto n = readCount(1);
    Bytes out(data_ + pos_, data_ + pos_ + n);
    pos_ += n;
    return out;
}

IntList BinaryReaderImpl::readIntList()
{
    const auto n = readCount(8);
    IntList out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(readInt());
    }
    return out;
}

DoubleList BinaryReaderImpl::readDoubleList()
{
    const auto n = readCount(8);
    DoubleList out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(readRawDouble());
    }
    return out;
}

BoolList BinaryReaderImpl::readBoolList()
{
    const auto n = readCount(1);
    BoolList out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(readBool());
    }
    return out;
}

StringList BinaryReaderImpl::readStringList()
{
    // Even an empty string occupies its 4-byte length.
    const auto n = readCount(4);
    StringList out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(readString());
    }
    return out;
}

List BinaryReaderImpl::readList()
{
    DepthGuard guard(depth_);
    // The smallest element is a lone tag byte, such as null.
    const auto n = readCount(1);
    List out;
    out.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out.push_back(read());
    }
    return out;
}

Map BinaryReaderImpl::readMap()
{
    DepthGuard guard(depth_);
    const auto n = readCount(2);
    Map out;
    out.entries.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        // Key and value are read in separate statements because the evaluation order of two
        // arguments in one call is not fixed.
        Value k = read();
        Value v = read();
        out.set(std::move(k), std::move(v));
    }
    return out;
}

ObjectLinkList BinaryReaderImpl::readObjectLinkList()
{
    // The key count is stored ahead of the box name, so it can be checked against the remaining
    // bytes only after the name has been passed.
    const auto n = readUint32();
    const auto nameLength = readByte();
    require(nameLength);
    ObjectLinkList out;
    // One byte per character: the box name is Latin-1, so widen each byte.
    for (std::size_t i = 0; i < nameLength; ++i) {
        const auto c = data_[pos_ + i];
        if (c < 0x80) {
            out.boxName.push_back(static_cast<char>(c));
        } else {
            // Two UTF-8 bytes cover the rest of Latin-1: 0xE9 becomes 0xC3 0xA9.
            out.boxName.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.boxName.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    pos_ += nameLength;
    // Each key takes at least two bytes.
    if (static_cast<std::uint64_t>(n) * 2 > limit_ - pos_) {
        throw RangeError(kNotEnoughBytes);
    }
    out.keys.reserve(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        out.keys.push_back(readKey());
    }
    return out;
}

Value BinaryReaderImpl::read()
{
    using namespace format;
    const auto tag = readByte();
    switch (tag) {
    case kNull:
        return Value{};
    case kInt:
        return Value(readInt());
    case kDouble:
        return Value(readRawDouble());
    case kBool:
        return Value(readBool());
    case kString:
        return Value(readString());
    case kByteList:
        return Value(readByteList());
    case kIntList:
        return Value(readIntList());
    case kDoubleList:
        return Value(readDoubleList());
    case kBoolList:
        return Value(readBoolList());
    case kStringList:
        return Value(readStringList());
    case kList:
        return Value(readList());
    case kMap:
        return Value(readMap());
    case kObjectLinkList:
        return Value(readObjectLinkList());
    default:
        break;
    }
    // Any tag that is not built in is taken as the type id of a registered adapter.
    const ResolvedAdapter* resolved = registry_.findAdapterForTypeId(tag);
    if (resolved == nullptr) {
        throw MorvError("Cannot read, unknown typeId: " + std::to_string(tag)
            + ". Did you forget to register an adapter?");
    }
    // Adapters may call read() for nested values, so each record counts as a level, just as a list
    // or map does.
    DepthGuard guard(depth_);
    return resolved->adapter->read(*this);
}

Key BinaryReaderImpl::readKey()
{
    return readKeyOfKind(readByte());
}

Key BinaryReaderImpl::readKeyOfKind(std::uint8_t kind)
{
    if (kind == format::kKeyKindInt) {
        // The stored number is unsigned, so integer keys read back as 0 to 4294967295.
        return Key(static_cast<std::int64_t>(readUint32()));
    }
    if (kind == format::kKeyKindString) {
        // A string key has a one-byte length and so at most 255 bytes, unlike string values with
        // their 4-byte length.
        const auto n = readByte();
        return Key(readString(n));
    }
    throw MorvError("Unsupported key type. Frame might be corrupted.");
}

RecordFields BinaryReaderImpl::readRecordFields()
{
    RecordFields fields;
    const auto count = readByte();
    // Each pair takes at least a field byte and a tag byte.
    if (static_cast<std::size_t>(count) * 2 > limit_ - pos_) {
        throw RangeError(kNotEnoughBytes);
    }
    fields.reserve(count);
    for (int i = 0; i < count; ++i) {
        // The field number precedes its value, so it is read in a statement of its own.
        const int field = readByte();
        fields.set(field, read());
    }
    return fields;
}

std::optional<Frame> BinaryReaderImpl::readFrame(std::int64_t frameOffset, bool checksumVerified)
{
    // Each return without a frame happens before pos_ is changed, so usedBytes() still tells where
    // the last good frame ended.
    if (limit_ - pos_ < 4) {
        return std::nullopt;
    }
    const std::size_t start = pos_;
    const std::uint32_t length = loadU32(data_ + start);
    // Must come before the tests below, where length - 4 would wrap for a tiny length.
    if (length < format::kMinFrameLength) {
        return std::nullopt;
    }
    // length counts its own 4 bytes and the checksum: a length of 20 with 19 bytes left compares
    // 15 with 16 and yields nothing.
    if (limit_ - start - 4 < length - 4) {
        return std::nullopt;
    }
    const std::uint32_t stored = loadU32(data_ + start + length - 4);
    // The checksum covers the length field and the body, but not its own 4 bytes at the end.
    if (!checksumVerified && Crc32::compute(data_, start, length - 4) != stored) {
        return std::nullopt;
    }
    pos_ = start + 4;
    // Keeps a damaged value from reading into the checksum or the next frame. With start 100 and
    // length 30, the body runs from 104 up to 126.
    limit_ = start + length - 4;

    // Restore the limit however the decoding ends.
    struct LimitReset
    {
        std::size_t& limit;
        std::size_t full;
        // Goes back to the whole buffer, not to an earlier narrower limit, so readFrame must not
        // be called while another frame is being decoded.
        ~LimitReset() { limit = full; }
    } reset{limit_, length_};

    const std::uint8_t kind = readByte();
    std::optional<Frame> frame;
    // The whole byte is compared before the batch bit is masked off below, so an end mark is never
    // taken for a key.
    if (kind == format::kKeyKindBatchEnd) {
        const std::uint32_t count = readUint32();
        // The count has to fill the body exactly, and a batch of no frames is refused.
        if (pos_ != limit_ || count == 0) {
            throw MorvError("Malformed batch end mark. Frame might be corrupted.");
        }
        frame.emplace(Frame::batchEnd(count));
    } else {
        Key key = readKeyOfKind(static_cast<std::uint8_t>(kind & ~format::kKeyKindInBatch));
        // A stored value has at least a tag byte, even null, so nothing after the key can only
        // mean a deletion.
        if (pos_ == limit_) {
            frame.emplace(Frame::deletedFrame(std::move(key)));
        } else {
            frame.emplace(std::move(key), read());
        }
        if ((kind & format::kKeyKindInBatch) != 0) {
            frame->part = FramePart::InBatch;
        }
    }
    frame->length = length;
    frame->offset = frameOffset;
    pos_ = start + length; // skips bytes the value did not use, and the checksum
    return frame;
}

} // namespace morv
