#pragma once

#include <cstddef>
#include <cstdint>

namespace morv {

// CRC-32 (ISO-HDLC / IEEE 802.3, as zlib's crc32): reflected polynomial
// 0xEDB88320, initial value and final xor 0xFFFFFFFF.
struct Crc32
{
    static std::uint32_t compute(const std::uint8_t* bytes, std::size_t offset, std::size_t length) noexcept;
};

} // namespace morv
