#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace morv {

// CRC-32 (ISO-HDLC / IEEE 802.3, as zlib's crc32): reflected polynomial
// 0xEDB88320, initial value and final xor 0xFFFFFFFF.
struct Crc32
{
    // Folds with carry-less multiplication where the processor has it,
    // otherwise the table walk; the result is the same.
    static std::uint32_t compute(const std::uint8_t* bytes, std::size_t offset, std::size_t length) noexcept;
    // The portable table walk, eight bytes per step.
    static std::uint32_t computeTable(
        const std::uint8_t* bytes, std::size_t offset, std::size_t length) noexcept;
    // The checksums of several independent inputs (out[i] for inputs[i]): the
    // replay checks every frame of a box this way.
    static void computeMany(
        const std::span<const std::uint8_t>* inputs, std::uint32_t* out, std::size_t count) noexcept;
    // computeMany without folding: four table walks at a time, their lookups overlapping.
    static void computeManyTable(
        const std::span<const std::uint8_t>* inputs, std::uint32_t* out, std::size_t count) noexcept;
};

} // namespace morv
