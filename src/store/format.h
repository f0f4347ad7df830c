#pragma once
// Constants of the box file format (described in FORMAT.md).

#include <cstddef>
#include <cstdint>

namespace morv::format {

// Tags of the tagged value encoding.
enum Tag : std::uint8_t {
    kNull = 0,
    kInt = 1,
    kDouble = 2,
    kBool = 3,
    kString = 4,
    kByteList = 5,
    kIntList = 6,
    kDoubleList = 7,
    kBoolList = 8,
    kStringList = 9,
    kList = 10,
    kMap = 11,
    kObjectLinkList = 12,
    kDateTimeWithoutTZ = 16,
    kBigInt = 17,
    kDateTime = 18,
};

inline constexpr std::uint8_t kKeyKindInt = 0;
inline constexpr std::uint8_t kKeyKindString = 1;
// Set on the key kind of every frame of a write of several frames: the
// frame counts only once the write's closing mark follows it.
inline constexpr std::uint8_t kKeyKindInBatch = 0x80;
// The closing mark of such a write: this kind, then a u32 count of the
// write's frames, and nothing else.
inline constexpr std::uint8_t kKeyKindBatchEnd = 2;
inline constexpr std::uint32_t kBatchEndLength = 4 + 1 + 4 + 4;

// Application type ids 0..223 are stored under tag = id + 32.
inline constexpr int kFirstAppTag = 32;
inline constexpr int kMaxAppTypeId = 223;

// length (4) + checksum (4)
inline constexpr std::uint32_t kMinFrameLength = 8;
inline constexpr std::size_t kMaxStringKeyBytes = 255;
inline constexpr std::int64_t kMaxIntKey = 4294967295LL;

inline constexpr std::size_t kInitialWriterBuffer = 4096;

// Lists, maps and records nest at most this deep, so a damaged or hostile
// frame cannot exhaust the stack.
inline constexpr int kMaxNesting = 64;

// Date-time range of the built-in adapters, in milliseconds either side of the epoch.
inline constexpr std::int64_t kMaxDateTimeMillis = 8640000000000000LL;

} // namespace morv::format
