/*
 * Hashes and prints frames; the hash covers the same four fields that equality compares, so the
 * offset changes the text but not the hash.
 */
#include "frame.h"

#include <functional>

namespace morv {

std::size_t Frame::hash() const
{
    std::size_t h
        = key.isInt() ? std::hash<std::int64_t>{}(key.asInt()) : std::hash<std::string>{}(key.asString());
    auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<std::string>{}(value.toString()));
    // An unset length hashes as -1, which no real byte count equals.
    mix(std::hash<std::int64_t>{}(length.value_or(-1)));
    mix(std::hash<bool>{}(deleted));
    return h;
}

std::string Frame::toString() const
{
    const std::string len = length ? std::to_string(*length) : "null";
    if (deleted) {
        return "Frame.deleted(key: " + key.toString() + ", length: " + len + ")";
    }
    return "Frame(key: " + key.toString() + ", value: " + value.toString() + ", length: " + len
        + ", offset: " + std::to_string(offset) + ")";
}

} // namespace morv
