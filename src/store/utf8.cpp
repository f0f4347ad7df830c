/*
 * Checks UTF-8 in one forward pass that stops at the first malformed sequence; one entry point
 * turns the result into a bool, the other into an exception. Empty input is valid.
 */
#include "utf8.h"

#include "morv_error.h"

#include <string>

namespace morv {

namespace {

// Offset of the first malformed sequence, or npos.
std::size_t firstInvalid(std::string_view s) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        // ASCII runs, eight bytes at a time where aligned reads are not needed.
        while (i + 8 <= n) {
            unsigned char any = 0;
            for (int k = 0; k < 8; ++k) {
                any |= p[i + k];
            }
            // A high bit somewhere in the block hands it to the single-byte path, which walks to
            // the non-ASCII byte.
            if (any & 0x80u) {
                break;
            }
            i += 8;
        }
        if (i >= n) {
            break;
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Only the second byte ever has a narrower range: after E0 it starts at A0, so the
        // overlong E0 80 80 fails, and after F4 it ends at 8F, which caps the code point.
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c == 0xE0) {
            len = 3;
            lo = 0xA0;
        } else if (c >= 0xE1 && c <= 0xEC) {
            len = 3;
        } else if (c == 0xED) {
            len = 3;
            hi = 0x9F; // no surrogates
        } else if (c >= 0xEE && c <= 0xEF) {
            len = 3;
        } else if (c == 0xF0) {
            len = 4;
            lo = 0x90;
        } else if (c >= 0xF1 && c <= 0xF3) {
            len = 4;
        } else if (c == 0xF4) {
            len = 4;
            hi = 0x8F;
        } else {
            return i;
        }
        // A sequence cut off by the end is reported at its lead byte. This check also keeps the
        // reads below in bounds.
        if (i + len > n) {
            return i;
        }
        if (p[i + 1] < lo || p[i + 1] > hi) {
            return i;
        }
        for (std::size_t k = 2; k < len; ++k) {
            if ((p[i + k] & 0xC0u) != 0x80u) {
                return i;
            }
        }
        i += len;
    }
    return std::string_view::npos;
}

} // namespace

bool isValidUtf8(std::string_view bytes) noexcept
{
    return firstInvalid(bytes) == std::string_view::npos;
}

void requireUtf8(std::string_view bytes)
{
    const auto at = firstInvalid(bytes);
    if (at != std::string_view::npos) {
        throw FormatError("Invalid UTF-8 byte (at offset " + std::to_string(at) + ")");
    }
}

} // namespace morv
