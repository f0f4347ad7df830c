/*
 * Loads a whole file into memory through the virtual size and readAt, so the same code serves
 * every File implementation.
 */
#include "file_system.h"

#include <stdexcept>

namespace morv {

std::vector<std::uint8_t> File::readAll()
{
    const std::uint64_t length = size();
    // Keeps the cast to size_t below lossless where size_t has 32 bits.
    if (length > SIZE_MAX / 2) {
        throw std::length_error("Box file too large to load.");
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const std::size_t n = readAt(got, std::span<std::uint8_t>(bytes).subspan(got));
        if (n == 0) {
            break; // shrank under us: keep what is there
        }
        got += n;
    }
    bytes.resize(got);
    return bytes;
}

} // namespace morv
