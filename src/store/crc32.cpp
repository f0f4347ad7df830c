#include "crc32.h"

#include <algorithm>
#include <array>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MORV_CRC_CLMUL 1
#endif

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

inline std::uint32_t step8(std::uint32_t c, const std::uint8_t* p) noexcept
{
    const auto& t = kTables.t;
    const std::uint32_t lo = c
        ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
            | std::uint32_t(p[3]) << 24);
    return t[7][lo & 0xFFu] ^ t[6][(lo >> 8) & 0xFFu] ^ t[5][(lo >> 16) & 0xFFu] ^ t[4][lo >> 24] ^ t[3][p[4]]
        ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
}

// The register after the bytes, without the final inversion.
inline std::uint32_t update(std::uint32_t c, const std::uint8_t* p, std::size_t length) noexcept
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
    return c;
}

#ifdef MORV_CRC_CLMUL

// Carry-less multiplication folds 16-byte blocks. A block A (its first 8
// bytes the high half Ah of the polynomial, the next 8 the low half Al) that
// stands n bits before the block it is folded into contributes
// Ah * x^(n+64) + Al * x^n, reduced modulo the CRC polynomial before the
// multiplication; a product of two bit-reflected 64-bit operands comes out
// one bit short of the 128-bit reflected form, hence the exponents less one.
// Each constant is x^e mod P, bit-reflected in 64 bits.
constexpr std::uint64_t kFold1Hi = 0x65673b4600000000ULL; // e = 191: Ah across 128 bits
constexpr std::uint64_t kFold1Lo = 0x9ba54c6f00000000ULL; // e = 127: Al across 128 bits
constexpr std::uint64_t kFold4Hi = 0x653d982200000000ULL; // e = 575: Ah across 512 bits
constexpr std::uint64_t kFold4Lo = 0xcad38e8f00000000ULL; // e = 511: Al across 512 bits

__attribute__((target("pclmul,sse2"))) inline __m128i fold(__m128i x, __m128i next, __m128i k)
{
    return _mm_xor_si128(
        next, _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)));
}

__attribute__((target("pclmul,sse2"))) std::uint32_t updateClmul(
    std::uint32_t c, const std::uint8_t* p, std::size_t length) noexcept
{
    auto load = [](const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i k1 = _mm_set_epi64x(static_cast<long long>(kFold1Lo), static_cast<long long>(kFold1Hi));
    const __m128i k4 = _mm_set_epi64x(static_cast<long long>(kFold4Lo), static_cast<long long>(kFold4Hi));
    const std::size_t blocks = length / 16;
    // The running register enters as the first four message bytes' mask.
    __m128i x = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    std::size_t i = 1;
    if (blocks >= 4) {
        __m128i x1 = load(p + 16);
        __m128i x2 = load(p + 32);
        __m128i x3 = load(p + 48);
        for (i = 4; i + 4 <= blocks; i += 4) {
            const std::uint8_t* q = p + 16 * i;
            x = fold(x, load(q), k4);
            x1 = fold(x1, load(q + 16), k4);
            x2 = fold(x2, load(q + 32), k4);
            x3 = fold(x3, load(q + 48), k4);
        }
        x = fold(fold(fold(x, x1, k1), x2, k1), x3, k1);
    }
    for (; i < blocks; ++i) {
        x = fold(x, load(p + 16 * i), k1);
    }
    // What is left of the folded prefix is one 16-byte block: its own
    // checksum from a zero register continues into the tail.
    alignas(16) std::uint8_t folded[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(folded), x);
    return update(update(0, folded, 16), p + 16 * blocks, length - 16 * blocks);
}

bool haveClmul() noexcept
{
    static const bool have = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("pclmul") != 0;
    }();
    return have;
}

#endif

// Below this the folding set-up costs more than it saves.
constexpr std::size_t kFoldFrom = 64;

} // namespace

std::uint32_t Crc32::compute(const std::uint8_t* bytes, std::size_t offset, std::size_t length) noexcept
{
    const std::uint8_t* p = bytes + offset;
#ifdef MORV_CRC_CLMUL
    if (length >= kFoldFrom && haveClmul()) {
        return updateClmul(0xFFFFFFFFu, p, length) ^ 0xFFFFFFFFu;
    }
#endif
    return update(0xFFFFFFFFu, p, length) ^ 0xFFFFFFFFu;
}

std::uint32_t Crc32::computeTable(const std::uint8_t* bytes, std::size_t offset, std::size_t length) noexcept
{
    return update(0xFFFFFFFFu, bytes + offset, length) ^ 0xFFFFFFFFu;
}

void Crc32::computeMany(
    const std::span<const std::uint8_t>* inputs, std::uint32_t* out, std::size_t count) noexcept
{
#ifdef MORV_CRC_CLMUL
    if (haveClmul()) {
        for (std::size_t i = 0; i < count; ++i) {
            out[i] = compute(inputs[i].data(), 0, inputs[i].size());
        }
        return;
    }
#endif
    computeManyTable(inputs, out, count);
}

void Crc32::computeManyTable(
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
        out[i] = update(c0, p0 + shared, inputs[i].size() - shared) ^ 0xFFFFFFFFu;
        out[i + 1] = update(c1, p1 + shared, inputs[i + 1].size() - shared) ^ 0xFFFFFFFFu;
        out[i + 2] = update(c2, p2 + shared, inputs[i + 2].size() - shared) ^ 0xFFFFFFFFu;
        out[i + 3] = update(c3, p3 + shared, inputs[i + 3].size() - shared) ^ 0xFFFFFFFFu;
    }
    for (; i < count; ++i) {
        out[i] = computeTable(inputs[i].data(), 0, inputs[i].size());
    }
}

} // namespace morv
