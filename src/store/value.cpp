/*
 * Implements the operations on keys and dynamic values: ordering, big integer parsing, map access,
 * type lookup and text for display. Strings are held as UTF-8 but ordered as their UTF-16 form
 * would be, which differs from byte order only for characters above U+FFFF against U+E000 to
 * U+FFFF. The Value methods each visit the stored variant and choose a branch at compile time.
 * adapterType gives the type that the adapter registry matches on, while typeName and toString
 * only produce text.
 */
#include "value.h"

#include "morv_error.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace morv {

namespace {

// Decodes the code point starting at s[i] leniently (used only for ordering).
char32_t decodeAt(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> char32_t {
        // Bytes past the end count as zero, so a truncated sequence still decodes without reading
        // outside the text.
        return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) & 0x3Fu : 0u;
    };
    if (b0 < 0x80) {
        return b0;
    }
    if (b0 >= 0xF0) {
        return ((b0 & 0x07u) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    }
    if (b0 >= 0xE0) {
        return ((b0 & 0x0Fu) << 12) | (cont(1) << 6) | cont(2);
    }
    if (b0 >= 0xC0) {
        return ((b0 & 0x1Fu) << 6) | cont(1);
    }
    return b0; // stray continuation byte
}

// In UTF-16, characters above U+FFFF begin with a surrogate (D800-DBFF) and so
// sort between U+D7FF and U+E000.
std::uint32_t utf16Rank(char32_t c)
{
    if (c >= 0xE000 && c <= 0xFFFF) {
        // The shift lifts this range above anything decodeAt can return, at most 0x1FFFFF. U+FFFD
        // becomes 0x20FFFD and so sorts after U+1F600, whose first UTF-16 unit is D83D.
        return static_cast<std::uint32_t>(c) + 0x200000u;
    }
    return static_cast<std::uint32_t>(c);
}

std::string formatDouble(double d)
{
    if (std::isnan(d)) {
        return "NaN";
    }
    if (std::isinf(d)) {
        return d > 0 ? "Infinity" : "-Infinity";
    }
    // Whole numbers keep one decimal so that they still read as doubles: 3 gives "3.0". Below 1e21
    // there are at most 21 digits before the point, which fits the buffer.
    if (d == std::trunc(d) && std::fabs(d) < 1e21) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.1f", d);
        return buf;
    }
    char buf[64];
    // Takes the fewest significant digits that parse back to the same double: 0.1 stops at one
    // digit, 0.25 at two. Seventeen digits are enough for every finite double, so the last round
    // always succeeds.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, d);
        if (std::strtod(buf, nullptr) == d) {
            break;
        }
    }
    return buf;
}

template <class L, class F> std::string joinList(const L& list, F&& each)
{
    std::string out = "[";
    bool first = true;
    for (const auto& e : list) {
        if (!first) {
            out += ", ";
        }
        first = false;
        out += each(e);
    }
    out += "]";
    return out;
}

} // namespace

std::string Key::toString() const
{
    // The text does not tell the kinds apart: the integer 5 and the string "5" look the same.
    return isInt() ? std::to_string(asInt()) : asString();
}

int compareUtf16(std::string_view a, std::string_view b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) {
        ++i;
    }
    // One text is a prefix of the other, or they are equal; the shorter sorts first.
    if (i == n) {
        return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
    }
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[i]);
    // Two ASCII bytes already have their UTF-16 order, so no decoding is needed.
    if (ca < 0x80 && cb < 0x80) {
        return ca < cb ? -1 : 1;
    }
    // Both differ inside a multi-byte character: back up to its first byte,
    // which the two texts share.
    std::size_t start = i;
    // For "é" (C3 A9) against "è" (C3 A8) the first difference is at byte 1; stepping back to byte
    // 0 decodes U+00E9 and U+00E8. When the difference is at a lead byte, the loop does not move.
    while (start > 0 && (static_cast<unsigned char>(a[start]) & 0xC0u) == 0x80u) {
        --start;
    }
    const auto ra = utf16Rank(decodeAt(a, start));
    const auto rb = utf16Rank(decodeAt(b, start));
    if (ra != rb) {
        return ra < rb ? -1 : 1;
    }
    return ca < cb ? -1 : 1; // malformed input: fall back to bytes
}

int compareKeys(const Key& a, const Key& b) noexcept
{
    if (a.isInt() && b.isInt()) {
        return a.asInt() < b.asInt() ? -1 : (a.asInt() > b.asInt() ? 1 : 0);
    }
    // Integer keys sort before string keys, whatever their contents: 10 comes before "1".
    if (a.isInt()) {
        return -1;
    }
    if (b.isInt()) {
        return 1;
    }
    return compareUtf16(a.asString(), b.asString());
}

BigInt BigInt::parse(std::string_view text)
{
    std::string_view t = text;
    bool negative = false;
    // One leading sign is allowed. A sign with no digits after it fails the check below, as empty
    // text does.
    if (!t.empty() && (t.front() == '-' || t.front() == '+')) {
        negative = t.front() == '-';
        t.remove_prefix(1);
    }
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        throw FormatError("Could not parse BigInt: " + std::string(text));
    }
    const auto firstNonZero = t.find_first_not_of('0');
    // Nothing but zeros gives a plain "0", so "-0" and "000" end up with the same text and no
    // negative zero exists.
    if (firstNonZero == std::string_view::npos) {
        return BigInt{"0"};
    }
    std::string digits(t.substr(firstNonZero));
    // Leading zeros and a plus sign are dropped, giving each number a single spelling: "-007"
    // becomes "-7" and "+5" becomes "5".
    return BigInt{negative ? "-" + digits : digits};
}

void Map::set(Value key, Value value)
{
    // A linear search keeps keys unique and entries in insertion order. Setting an existing key
    // replaces its value but leaves its position and its stored key as they were.
    for (auto& e : entries) {
        if (e.key == key) {
            e.value = std::move(value);
            return;
        }
    }
    entries.push_back(MapEntry{std::move(key), std::move(value)});
}

const Value* Map::find(const Value& key) const
{
    for (const auto& e : entries) {
        if (e.key == key) {
            // The pointer refers to the value inside the entry, so it must not be used once the
            // entries are changed.
            return &e.value;
        }
    }
    return nullptr;
}

std::type_index Value::adapterType() const
{
    return std::visit(
        [](const auto& x) -> std::type_index {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, RecordValue>) {
                return x.type();
            } else if constexpr (
                std::is_same_v<T,
                    DateTime> || std::is_same_v<T, DateTimeWithoutTZ> || std::is_same_v<T, BigInt>) {
                return typeid(T);
            } else {
                // Everything without a type of its own, lists and maps included, reports Value,
                // the type that TypeKey::dynamic() uses. The registry therefore offers such values
                // only to dynamic adapters.
                return typeid(Value);
            }
        },
        v_);
}

std::string Value::typeName() const
{
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>) {
                return "Null";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return "int";
            } else if constexpr (std::is_same_v<T, double>) {
                return "double";
            } else if constexpr (std::is_same_v<T, bool>) {
                return "bool";
            } else if constexpr (std::is_same_v<T, std::string>) {
                return "String";
            } else if constexpr (std::is_same_v<T, Bytes>) {
                return "Uint8List";
            } else if constexpr (std::is_same_v<T, IntList>) {
                return "List<int>";
            } else if constexpr (std::is_same_v<T, DoubleList>) {
                return "List<double>";
            } else if constexpr (std::is_same_v<T, BoolList>) {
                return "List<bool>";
            } else if constexpr (std::is_same_v<T, StringList>) {
                return "List<String>";
            } else if constexpr (std::is_same_v<T, List>) {
                return "List<dynamic>";
            } else if constexpr (std::is_same_v<T, Map>) {
                return "Map<dynamic, dynamic>";
            } else if constexpr (std::is_same_v<T, ObjectLinkList>) {
                return "MorvList";
            } else if constexpr (std::is_same_v<T, DateTime>) {
                return "DateTime";
            } else if constexpr (std::is_same_v<T, DateTimeWithoutTZ>) {
                return "DateTimeWithoutTZ";
            } else if constexpr (std::is_same_v<T, BigInt>) {
                return "BigInt";
            } else {
                // Only the alternatives not named above get here, and they must supply typeName()
                // themselves for this to compile.
                return std::string(x.typeName());
            }
        },
        v_);
}

std::string Value::toString() const
{
    return std::visit(
        [](const auto& x) -> std::string {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, Null>) {
                return "null";
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return std::to_string(x);
            } else if constexpr (std::is_same_v<T, double>) {
                return formatDouble(x);
            } else if constexpr (std::is_same_v<T, bool>) {
                return x ? "true" : "false";
            } else if constexpr (std::is_same_v<T, std::string>) {
                // Strings come out without quotes or escapes, also inside lists and maps, so the
                // result is for display and cannot be parsed back: a list holding "a, b" looks
                // like one holding "a" and "b".
                return x;
            } else if constexpr (std::is_same_v<T, Bytes> || std::is_same_v<T, IntList>) {
                return joinList(x, [](auto e) { return std::to_string(e); });
            } else if constexpr (std::is_same_v<T, DoubleList>) {
                return joinList(x, [](double e) { return formatDouble(e); });
            } else if constexpr (std::is_same_v<T, BoolList>) {
                return joinList(x, [](bool e) { return std::string(e ? "true" : "false"); });
            } else if constexpr (std::is_same_v<T, StringList>) {
                return joinList(x, [](const std::string& e) { return e; });
            } else if constexpr (std::is_same_v<T, List>) {
                return joinList(x, [](const Value& e) { return e.toString(); });
            } else if constexpr (std::is_same_v<T, Map>) {
                std::string out = "{";
                bool first = true;
                for (const auto& e : x.entries) {
                    if (!first) {
                        out += ", ";
                    }
                    first = false;
                    // Nested keys and values go through toString again, so containers are written
                    // out to their full depth.
                    out += e.key.toString() + ": " + e.value.toString();
                }
                return out + "}";
            } else if constexpr (std::is_same_v<T, ObjectLinkList>) {
                // Shows just the keys of the linked objects, without fetching the objects.
                return joinList(x.keys, [](const Key& k) { return k.toString(); });
            } else if constexpr (std::is_same_v<T, DateTime>) {
                // The number is the raw microsecond count, not a calendar date; a trailing Z marks
                // UTC.
                return "DateTime(" + std::to_string(x.micros) + (x.utc ? "Z" : "") + ")";
            } else if constexpr (std::is_same_v<T, DateTimeWithoutTZ>) {
                return "DateTimeWithoutTZ(" + std::to_string(x.micros) + ")";
            } else if constexpr (std::is_same_v<T, BigInt>) {
                return x.decimal;
            } else {
                return "Instance of '" + std::string(x.typeName()) + "'";
            }
        },
        v_);
}

} // namespace morv
