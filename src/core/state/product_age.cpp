/*
 * Reads a creation time out of a product id, trying the whole id as a number first and the
 * prefixed form second; both end in the same digit and range check.
 */
#include "core/state/product_age.h"

#include "models/date_time.h"

#include <algorithm>

namespace tendaro {

namespace {

// Plain ASCII digits as milliseconds within the date range.
std::optional<qint64> millisOf(QStringView digits)
{
    constexpr qint64 kMaxMillis = DateTime::kMaxMicroseconds / 1000;
    // Sixteen digits stay below 10^16, so the loop below cannot overflow 64 bits.
    if (digits.isEmpty() || digits.size() > 16) {
        return std::nullopt;
    }
    qint64 value = 0;
    for (const QChar c : digits) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    if (value > kMaxMillis) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<qint64> productCreatedAtMs(const QString& id)
{
    if (auto plain = millisOf(id)) {
        return plain;
    }
    // "p_<ms>_<n>" with n a number too.
    const QStringView view(id);
    if (!view.startsWith(u"p_")) {
        return std::nullopt;
    }
    const QStringView rest = view.mid(2);
    const qsizetype cut = rest.indexOf(u'_');
    if (cut < 0) {
        return std::nullopt;
    }
    // "p_1500_2" gives 1500. The cut is at the first underscore, so a further one lands in n and
    // fails the digit check.
    const QStringView n = rest.mid(cut + 1);
    if (n.isEmpty() || !std::all_of(n.begin(), n.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    return millisOf(rest.left(cut));
}

} // namespace tendaro
