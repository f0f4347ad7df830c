#pragma once
// Whether the system can open links of a scheme: the handler registered for
// it ("sms", "whatsapp"). Plain C++ so the Windows part builds without Qt.

#include <optional>
#include <string>

namespace tendaro::host {

// Letters, digits, "+", "-" and "." after a first letter: what a scheme may
// hold, so nothing else reaches a registry query or a command's argument.
inline bool isPlainScheme(const std::string& scheme)
{
    if (scheme.empty() || scheme.size() > 64) {
        return false;
    }
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(scheme.front())) {
        return false;
    }
    for (const char c : scheme) {
        if (!(letter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) {
            return false;
        }
    }
    return true;
}

// Windows: AssocQueryString for the protocol's "open" command. None on other
// systems.
std::optional<bool> windowsSchemeHasHandler(const std::string& scheme);

} // namespace tendaro::host
