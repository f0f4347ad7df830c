#pragma once
// What the crash-test writer puts for record i; the test checks it byte for byte.

#include <cstddef>
#include <string>

namespace morv::testing {

inline std::string crashKey(long i, long keys)
{
    // Appended rather than "k" + std::to_string(...), which g++ 12 at -O3
    // warns about falsely (-Wrestrict).
    std::string key = "k";
    key += std::to_string(i % keys);
    return key;
}

inline std::string crashValue(long i)
{
    return "sale-" + std::to_string(i) + "-" + std::string(static_cast<std::size_t>(i % 300), 'x');
}

} // namespace morv::testing
