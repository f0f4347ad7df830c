#pragma once

#include <cstddef>
#include <string_view>

namespace morv {

// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view bytes) noexcept;

// Throws FormatError naming the offending offset when the bytes are not UTF-8.
void requireUtf8(std::string_view bytes);

} // namespace morv
