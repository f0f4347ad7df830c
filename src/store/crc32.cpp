#include "crc32.h"

#include <algorithm>
#include <array>

namespace morv {

namespace {

// Slicing-by-8 tables: the same checksum as the byte-at-a-time table walk,
// eight bytes per step on the replay's hot path.
struct Tables
{
    std::array<std::array<std::uint32_t, 256>, 8> t{};
    constexpr Tables()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[0][i] = c;
        }
        for (std::uint32_t i = 0; i < 256; ++i) {
            for (int s = 1; s < 8; ++s) {
                t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFFu];
            }
        }
    }
};

constexpr Tables kTables;

} // namespace

std::uint32_t Crc32::compute(const std::uint8_t* bytes, std::size_t offset, std::size_t length) noexcept
{
    const auto& t = kTables.t;
    std::uint32_t c = 0xFFFFFFFFu;
    const std::uint8_t* p = bytes + offset;
    while (length >= 8) {
        const std::uint32_t lo = c
            ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
                | std::uint32_t(p[3]) << 24);
        c = t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24]
            ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        length -= 8;
    }
    while (length-- > 0) {
        c = t[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

namespace {

inline std::uint32_t step8(std::uint32_t c, const std::uint8_t* p) noexcept
{
    const auto& t = kTables.t;
    const std::uint32_t lo = c
        ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
            | std::uint32_t(p[3]) << 24);
    return t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^ t[3][p[4]]
        ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
}

inline std::uint32_t finish(std::uint32_t c, const std::uint8_t* p, std::size_t length) noexcept
{
    const auto& t = kTables.t;
    while (length >= 8) {
        c = step8(c, p);
        p += 8;
        length -= 8;
    }
    while (length-- > 0) {
        c = t[0][(c ^ *p++) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

} // namespace

void Crc32::computeMany(
    const std::span<const std::uint8_t>* inputs, std::uint32_t* out, std::size_t count) noexcept
{
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const std::uint8_t* p0 = inputs[i].data();
        const std::uint8_t* p1 = inputs[i + 1].data();
        const std::uint8_t* p2 = inputs[i + 2].data();
        const std::uint8_t* p3 = inputs[i + 3].data();
        const std::size_t shared = std::min(std::min(inputs[i].size(), inputs[i + 1].size()),
                                       std::min(inputs[i + 2].size(), inputs[i + 3].size()))
            & ~std::size_t(7);
        std::uint32_t c0 = 0xFFFFFFFFu, c1 = 0xFFFFFFFFu, c2 = 0xFFFFFFFFu, c3 = 0xFFFFFFFFu;
        for (std::size_t done = 0; done < shared; done += 8) {
            c0 = step8(c0, p0 + done);
            c1 = step8(c1, p1 + done);
            c2 = step8(c2, p2 + done);
            c3 = step8(c3, p3 + done);
        }
        out[i] = finish(c0, p0 + shared, inputs[i].size() - shared);
        out[i + 1] = finish(c1, p1 + shared, inputs[i + 1].size() - shared);
        out[i + 2] = finish(c2, p2 + shared, inputs[i + 2].size() - shared);
        out[i + 3] = finish(c3, p3 + shared, inputs[i + 3].size() - shared);
    }
    for (; i < count; ++i) {
        out[i] = compute(inputs[i].data(), 0, inputs[i].size());
    }
}

} // namespace morv
