/*
 * Draws random order numbers through one replaceable 32-bit source, and builds fallback numbers
 * and record ids from a clock value the caller passes in.
 */
#include "core/state/order_numbers.h"

#include <QRandomGenerator>

#include <algorithm>
#include <utility>

namespace tendaro {

namespace {

SecureRandomSource& source()
{
    static SecureRandomSource current;
    return current;
}

} // namespace

quint32 secureRandom32()
{
    const SecureRandomSource& s = source();
    return s ? s() : QRandomGenerator::system()->generate();
}

SecureRandomSource setSecureRandomSource(SecureRandomSource replacement)
{
    return std::exchange(source(), std::move(replacement));
}

QString drawOrderNumber()
{
    // sizeof counts the closing null character, hence the minus one.
    static_assert(sizeof(kOrderNumberAlphabet) - 1 == 32, "five bits per character");
    QString out = QStringLiteral("TDR");
    out.reserve(3 + kOrderNumberLength);
    for (int i = 0; i < kOrderNumberLength; ++i) {
        // 32 divides 2^32, so the low five bits are uniform.
        out += QLatin1Char(kOrderNumberAlphabet[secureRandom32() & 31U]);
    }
    return out;
}

QString fallbackOrderNumber(qint64 millis)
{
    // Qt writes base 36 in small letters, so 35 becomes "TDRZ" only through toUpper.
    return QStringLiteral("TDR") + QString::number(millis, 36).toUpper();
}

QString nextMillisId(qint64 nowMillis, qint64& last)
{
    // With last at 1000, a clock at 900 or 1000 gives 1001.
    last = std::max(nowMillis, last + 1);
    return QString::number(last);
}

} // namespace tendaro
