/*
 * Turns values, keys and frames into little-endian bytes, appended at pos_ in one buffer. write
 * picks a branch by the value's type, puts a type byte and hands on to the matching writer; lists,
 * maps and record adapters can come back into write, and depth_ counts how deep that goes.
 * writeFrame sets a key and value between a length and a checksum, and writeBatchEnd closes a run
 * of marked frames. Each append reserves room first, which may move the buffer, so positions are
 * held as offsets, not pointers.
 */
#include "binary_writer.h"

#include "crc32.h"
#include "format.h"
#include "frame.h"
#include "morv_error.h"
#include "type_registry.h"
#include "utf8.h"

#include <bit>
#include <cstring>

namespace morv {

namespace {

// writeDouble has one branch for little-endian and one for big-endian; a mixed byte order would
// fit neither.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);

// Low byte first whatever the machine's order: 0x01020304 becomes 04 03 02 01. The caller has
// reserved the four bytes.
void storeU32(std::uint8_t* p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Counts one level of nesting for as long as it lives, so depth_ falls again on a normal return
// and on a throw from deeper down.
struct NestingGuard
{
    explicit NestingGuard(int& d)
        : depth(d)
    {
        if (++depth > format::kMaxNesting) {
            // A constructor that throws gets no destructor call, so the level is taken back here.
            --depth;
            throw MorvError(
                "Cannot write, value nested deeper than " + std::to_string(format::kMaxNesting) + " levels.");
        }
    }
    ~NestingGuard() { --depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    int& depth;
};

// Counts are stored in four bytes: 4294967295 still passes, one more throws instead of being cut
// to 0.
std::uint32_t checkedCount(std::size_t n)
{
    if (n > 0xFFFFFFFFu) {
        throw MorvError("Cannot write, list or text too large.");
    }
    return static_cast<std::uint32_t>(n);
}

} // namespace

// The registry is held by reference and must outlive the writer. The new buffer is not zeroed; its
// first pos_ bytes are the ones with meaning.
BinaryWriterImpl::BinaryWriterImpl(const TypeRegistryImpl& registry)
    : registry_(registry)
    , buffer_(new std::uint8_t[format::kInitialWriterBuffer])
    , capacity_(format::kInitialWriterBuffer)
{ }

void BinaryWriterImpl::reserve(std::size_t count)
{
    // pos_ is at most capacity_, so the subtraction cannot wrap.
    if (capacity_ - pos_ >= count) {
        return;
    }
    // Doubling the need before rounding up keeps growth rare. With 4096 bytes, 4000 used and 200
    // wanted, 96 are free, so 2 * 4200 = 8400 rounds up to 16384.
    const std::size_t newSize = std::bit_ceil(2 * (pos_ + count));
    std::unique_ptr<std::uint8_t[]> bigger(new std::uint8_t[newSize]);
    std::memcpy(bigger.get(), buffer_.get(), pos_);
    buffer_ = std::move(bigger);
    capacity_ = newSize;
}

void BinaryWriterImpl::putRaw(const void* data, std::size_t count)
{
    reserve(count);
    // An empty span or view may have a null data pointer, which memcpy must not be given even for
    // zero bytes.
    if (count > 0) {
        std::memcpy(buffer_.get() + pos_, data, count);
    }
    pos_ += count;
}

void BinaryWriterImpl::writeByte(int byte)
{
    reserve(1);
    buffer_[pos_++] = static_cast<std::uint8_t>(byte);
}

void BinaryWriterImpl::writeUint32(std::uint32_t value)
{
    reserve(4);
    storeU32(buffer_.get() + pos_, value);
    pos_ += 4;
}

void BinaryWriterImpl::writeDouble(double value)
{
    // Works on the bit pattern, so NaN payloads and the sign of -0.0 are kept.
    auto bits = std::bit_cast<std::uint64_t>(value);
    reserve(8);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(buffer_.get() + pos_, &bits, 8);
        pos_ += 8;
    } else {
        // Low byte first, giving the same bytes as the memcpy above: 1.0 is 00 00 00 00 00 00 F0
        // 3F on either machine.
        for (int i = 0; i < 8; ++i) {
            buffer_[pos_++] = static_cast<std::uint8_t>(bits >> (8 * i));
        }
    }
}

// Integers are stored as doubles, eight bytes each. That is exact up to 2^53 in magnitude; beyond
// it the nearest double is stored, so 9007199254740993 goes out as 9007199254740992.
void BinaryWriterImpl::writeInt(std::int64_t value)
{
    writeDouble(static_cast<double>(value));
}

void BinaryWriterImpl::writeBool(bool value)
{
    writeByte(value ? 1 : 0);
}

void BinaryWriterImpl::writeString(std::string_view utf8, bool writeByteCount)
{
    // A frame with bad UTF-8 would keep its whole box from opening.
    requireUtf8(utf8);
    // The count is in bytes, not characters: "é" counts 2. Without it a reader has to know the
    // length from elsewhere.
    if (writeByteCount) {
        writeUint32(checkedCount(utf8.size()));
    }
    putRaw(utf8.data(), utf8.size());
}

void BinaryWriterImpl::writeByteList(std::span<const std::uint8_t> bytes)
{
    writeUint32(checkedCount(bytes.size()));
    putRaw(bytes.data(), bytes.size());
}

void BinaryWriterImpl::writeIntList(const IntList& list)
{
    writeUint32(checkedCount(list.size()));
    // Room for all elements at once, so the buffer grows at most once here and the reserve calls
    // in writeDouble find it ready.
    reserve(list.size() * 8);
    for (auto v : list) {
        writeInt(v);
    }
}

void BinaryWriterImpl::writeDoubleList(const DoubleList& list)
{
    writeUint32(checkedCount(list.size()));
    reserve(list.size() * 8);
    for (auto v : list) {
        writeDouble(v);
    }
}

void BinaryWriterImpl::writeBoolList(const BoolList& list)
{
    writeUint32(checkedCount(list.size()));
    reserve(list.size());
    for (bool v : list) {
        writeBool(v);
    }
}

// Elements carry their own byte count but no type byte, as the list's type already tells what they
// are.
void BinaryWriterImpl::writeStringList(const StringList& list)
{
    writeUint32(checkedCount(list.size()));
    for (const auto& s : list) {
        writeString(s);
    }
}

// Unlike the typed lists, elements go through write and each brings its own type byte, so they may
// be of mixed types or lists themselves.
void BinaryWriterImpl::writeList(const List& list)
{
    NestingGuard guard(depth_);
    writeUint32(checkedCount(list.size()));
    for (const auto& v : list) {
        write(v);
    }
}

void BinaryWriterImpl::writeMap(const Map& map)
{
    NestingGuard guard(depth_);
    // Counts pairs, so twice as many values follow. Map keys are written as full values with a
    // type byte, not in the form writeKey uses for a frame's key.
    writeUint32(checkedCount(map.entries.size()));
    for (const auto& e : map.entries) {
        write(e.key);
        write(e.value);
    }
}

void BinaryWriterImpl::write(const Value& value)
{
    using namespace format;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // The tests compare exact types, so a bool or a double is not taken for an integer by
            // conversion.
            if constexpr (std::is_same_v<T, Null>) {
                writeByte(kNull);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                writeByte(kInt);
                writeInt(x);
            } else if constexpr (std::is_same_v<T, double>) {
                writeByte(kDouble);
                writeDouble(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                writeByte(kBool);
                writeBool(x);
            } else if constexpr (std::is_same_v<T, std::string>) {
                writeByte(kString);
                writeString(x);
            } else if constexpr (std::is_same_v<T, Bytes>) {
                writeByte(kByteList);
                writeByteList(x);
            } else if constexpr (std::is_same_v<T, IntList>) {
                writeByte(kIntList);
                writeIntList(x);
            } else if constexpr (std::is_same_v<T, DoubleList>) {
                writeByte(kDoubleList);
                writeDoubleList(x);
            } else if constexpr (std::is_same_v<T, BoolList>) {
                writeByte(kBoolList);
                writeBoolList(x);
            } else if constexpr (std::is_same_v<T, StringList>) {
                writeByte(kStringList);
                writeStringList(x);
            } else if constexpr (std::is_same_v<T, List>) {
                writeByte(kList);
                writeList(x);
            } else if constexpr (std::is_same_v<T, Map>) {
                writeByte(kMap);
                writeMap(x);
            } else if constexpr (std::is_same_v<T, ObjectLinkList>) {
                // The name's length goes into a single byte below. The check comes before the type
                // byte, so a refused list adds nothing.
                if (x.boxName.size() > 255) {
                    throw MorvError("Cannot write, box name of a link list is too long.");
                }
                writeByte(kObjectLinkList);
                writeUint32(checkedCount(x.keys.size()));
                writeByte(static_cast<int>(x.boxName.size()));
                putRaw(x.boxName.data(), x.boxName.size());
                for (const auto& k : x.keys) {
                    writeKey(k);
                }
            } else {
                // What has no branch above is left to a registered adapter.
                const ResolvedAdapter* resolved = registry_.findAdapterForValue(value);
                if (resolved == nullptr) {
                    throw MorvError("Cannot write, unknown type: " + value.typeName()
                        + ". Did you forget to register an adapter?");
                }
                // An adapter may write its fields through write again, so a record counts as a
                // level just like a list or map.
                NestingGuard guard(depth_);
                writeByte(resolved->storedTypeId);
                resolved->adapter->write(*this, value);
            }
        },
        value.variant());
}

// A kind byte, then either one length byte and the text, or four bytes of integer. Integer keys
// are stored as unsigned 32-bit numbers, not as the doubles writeInt makes.
void BinaryWriterImpl::writeKey(const Key& key)
{
    if (key.isString()) {
        const auto& s = key.asString();
        if (s.size() > format::kMaxStringKeyBytes) {
            throw MorvError("String key is too long: " + std::to_string(s.size()) + " bytes (at most 255).");
        }
        requireUtf8(s);
        writeByte(format::kKeyKindString);
        writeByte(static_cast<int>(s.size()));
        putRaw(s.data(), s.size());
        return;
    }
    const auto i = key.asInt();
    // Checked before the cast, which would turn -1 into 4294967295 and so into another valid key.
    if (i < 0 || i > format::kMaxIntKey) {
        throw MorvError("Integer key out of range: " + std::to_string(i) + " (0 to 4294967295).");
    }
    writeByte(format::kKeyKindInt);
    writeUint32(static_cast<std::uint32_t>(i));
}

// Layout: length (4), key, value unless deleted, checksum (4). The length counts the whole frame,
// itself and the checksum included: integer key 7 with a Null value takes 4 + 5 + 1 + 4 = 14
// bytes, its deletion 13.
std::uint32_t BinaryWriterImpl::writeFrame(const Frame& frame, bool inBatch)
{
    const std::size_t start = pos_;
    writeUint32(0); // length, stamped below
    writeKey(frame.key);
    if (inBatch) {
        // The key's kind byte follows the four length bytes. The flag has to be set before the
        // checksum is taken, which covers this byte.
        buffer_.get()[start + 4] |= format::kKeyKindInBatch;
    }
    if (!frame.deleted) {
        write(frame.value);
    }
    // The 4 added is the checksum, not yet written at this point.
    const std::size_t length = pos_ - start + 4;
    if (length > 0xFFFFFFFFu) {
        throw MorvError("Cannot write, frame too large.");
    }
    // Stamped before the checksum, which covers the length too. The address is worked out afresh,
    // as writing the value may have moved the buffer.
    storeU32(buffer_.get() + start, static_cast<std::uint32_t>(length));
    const std::uint32_t crc = Crc32::compute(buffer_.get(), start, pos_ - start);
    writeUint32(crc);
    return static_cast<std::uint32_t>(length);
}

// Laid out like a frame, with a kind byte and a count in place of key and value. It comes to 4 + 1
// + 4 + 4 = 13 bytes, which kBatchEndLength has to match.
std::uint32_t BinaryWriterImpl::writeBatchEnd(std::uint32_t count)
{
    const std::size_t start = pos_;
    writeUint32(format::kBatchEndLength);
    writeByte(format::kKeyKindBatchEnd);
    writeUint32(count);
    const std::uint32_t crc = Crc32::compute(buffer_.get(), start, pos_ - start);
    writeUint32(crc);
    return format::kBatchEndLength;
}

} // namespace morv
