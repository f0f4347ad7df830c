#pragma once
// Shop ids arrive from the cloud and become box names and cloud document
// paths, so every entry point checks them with isValidShopId before use.

#include <QStringView>

namespace tendaro {

// The longest shop id accepted; with the longest box prefix ("stock_losses__")
// a shop's box names stay well inside the store's 200-character limit.
inline constexpr qsizetype kMaxShopIdLength = 128;

// True for 1 to 128 characters, each an ASCII letter, a digit, "_" or "-".
// Anything else ("", "..", "a/b", spaces, non-ASCII letters) is refused.
inline bool isValidShopId(QStringView id) noexcept
{
    if (id.isEmpty() || id.size() > kMaxShopIdLength) {
        return false;
    }
    for (const QChar c : id) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9')
            || u == u'_' || u == u'-';
        if (!ok) {
            return false;
        }
    }
    return true;
}

} // namespace tendaro
