/*
 * Checks serial port names and picks them out of a registry listing, working on text alone without
 * touching a device. The two checks accept a fixed prefix followed by digits; the parser gathers
 * COM names from free text, drops repeats and sorts them by number.
 */
#include "serial_port.h"

#include <algorithm>

namespace tendaro {

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool allDigits(std::string_view s)
{
    // An empty text fails, so a bare prefix such as /dev/ttyS is not a port path.
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

// Orders decimal digit texts by value without converting (they may be long).
bool numberLess(std::string_view a, std::string_view b)
{
    const auto strip = [](std::string_view s) {
        const auto first = s.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : s.substr(first);
    };
    a = strip(a);
    b = strip(b);
    // With leading zeros gone, the longer text is the larger number: 9 sorts before 10, which
    // plain text order would reverse.
    if (a.size() != b.size()) {
        return a.size() < b.size();
    }
    return a < b;
}

} // namespace

bool isWindowsPortName(std::string_view name)
{
    return name.size() >= 4 && name.size() <= 6 && name.substr(0, 3) == "COM" && allDigits(name.substr(3));
}

bool isLinuxPortPath(std::string_view path)
{
    for (std::string_view prefix :
        {std::string_view("/dev/ttyUSB"), std::string_view("/dev/ttyACM"), std::string_view("/dev/ttyS")}) {
        if (path.substr(0, prefix.size()) == prefix && allDigits(path.substr(prefix.size()))) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> parseSerialCommListing(std::string_view output)
{
    std::vector<std::string> names;
    std::size_t at = 0;
    while ((at = output.find("COM", at)) != std::string_view::npos) {
        std::size_t end = at + 3;
        while (end < output.size() && isDigit(output[end])) {
            ++end;
        }
        if (end > at + 3) {
            std::string name(output.substr(at, end - at));
            if (std::find(names.begin(), names.end(), name) == names.end()) {
                names.push_back(std::move(name));
            }
        }
        // Resumes after the digits, or after a bare COM, so the search moves forward on each pass.
        at = std::max(end, at + 3);
    }
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return numberLess(std::string_view(a).substr(3), std::string_view(b).substr(3));
    });
    return names;
}

} // namespace tendaro
