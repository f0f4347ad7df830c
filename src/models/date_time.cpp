#include "date_time.h"

#include "local_time.h"
#include "numbers.h"

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>

namespace tendaro {

namespace {

constexpr qint64 kMicrosPerSecond = 1000000;
constexpr qint64 kMicrosPerDay = 86400 * kMicrosPerSecond;
// Years beyond this cannot hold an in-range date whatever the other fields
// say (the range ends in the years -271821 and 275760), and keep the day count
// small.
constexpr qint64 kYearLimit = 300000;

NowFunction& nowFunction()
{
    static NowFunction fn;
    return fn;
}

qint64 systemNowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

bool inRange(qint64 micros)
{
    return micros >= -DateTime::kMaxMicroseconds && micros <= DateTime::kMaxMicroseconds;
}

// Microseconds of the wall-clock fields read as UTC, or nullopt when far
// outside the range. Fields carry over as in DateTime::local. Every input is
// at most an int (or a parsed field of a few digits), so the sums below stay
// far inside 64 bits until the range check.
std::optional<qint64> wallClockMicros(
    qint64 year, qint64 month, qint64 day, qint64 hour, qint64 minute, qint64 second, qint64 micro)
{
    if (year > kYearLimit || year < -kYearLimit) {
        return std::nullopt;
    }
    year += floorDiv(month - 1, 12);
    const int m = static_cast<int>(mod(month - 1, 12)) + 1;
    const qint64 days = calendar::daysFromCivil(year, m, 1) + (day - 1);
    const qint64 seconds = days * 86400 + hour * 3600 + minute * 60 + second;
    // Two days of slack either side for the zone offset and the fraction.
    constexpr qint64 kSecondsLimit = DateTime::kMaxMicroseconds / kMicrosPerSecond + 2 * 86400;
    if (seconds > kSecondsLimit || seconds < -kSecondsLimit) {
        return std::nullopt;
    }
    return seconds * kMicrosPerSecond + micro;
}

qint64 offsetMicrosAt(qint64 utcMicros)
{
    return calendar::localOffsetSeconds(floorDiv(utcMicros, kMicrosPerSecond)) * kMicrosPerSecond;
}

// The instant whose local wall clock shows `wall` (wall-clock microseconds
// read as UTC).
qint64 localWallToInstant(qint64 wall)
{
    const qint64 firstGuess = wall - offsetMicrosAt(wall);
    const qint64 offset = offsetMicrosAt(firstGuess);
    const qint64 second = wall - offset;
    if (offsetMicrosAt(second) == offset) {
        return second;
    }
    // The wall time falls into the gap of a clock change: move forward by the
    // gap, as clocks do.
    return std::max(firstGuess, second);
}

std::optional<DateTime> fromWall(std::optional<qint64> wall, bool isUtc)
{
    if (!wall) {
        return std::nullopt;
    }
    const qint64 micros = isUtc ? *wall : localWallToInstant(*wall);
    if (!inRange(micros)) {
        return std::nullopt;
    }
    return DateTime::fromMicrosecondsSinceEpoch(micros, isUtc);
}

// Writes n (not negative) with at least `width` digits, zero-padded.
char* putPadded(char* at, qint64 n, int width)
{
    char digits[20];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (int i = count; i < width; ++i) {
        *at++ = '0';
    }
    while (count > 0) {
        *at++ = digits[--count];
    }
    return at;
}

} // namespace

std::optional<DateTime> DateTime::local(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    return fromWall(wallClockMicros(year, month, day, hour, minute, second,
                        static_cast<qint64>(millisecond) * 1000 + microsecond),
        false);
}

std::optional<DateTime> DateTime::utc(
    int year, int month, int day, int hour, int minute, int second, int millisecond, int microsecond)
{
    return fromWall(wallClockMicros(year, month, day, hour, minute, second,
                        static_cast<qint64>(millisecond) * 1000 + microsecond),
        true);
}

DateTime DateTime::now()
{
    const auto& fn = nowFunction();
    return DateTime(fn ? fn() : systemNowMicros(), false);
}

qint64 DateTime::millisecondsSinceEpoch() const
{
    return floorDiv(micros_, 1000);
}

qint64 DateTime::offsetFromUtcSeconds() const
{
    return utc_ ? 0 : calendar::localOffsetSeconds(floorDiv(micros_, kMicrosPerSecond));
}

DateTime::Fields DateTime::fields() const
{
    const qint64 wall = micros_ + offsetFromUtcSeconds() * kMicrosPerSecond;
    const qint64 days = floorDiv(wall, kMicrosPerDay);
    const qint64 inDay = mod(wall, kMicrosPerDay);
    const auto date = calendar::civilFromDays(days);
    Fields f{};
    f.year = date.year;
    f.month = date.month;
    f.day = date.day;
    f.hour = static_cast<int>(inDay / (3600 * kMicrosPerSecond));
    f.minute = static_cast<int>(inDay / (60 * kMicrosPerSecond) % 60);
    f.second = static_cast<int>(inDay / kMicrosPerSecond % 60);
    f.millisecond = static_cast<int>(inDay / 1000 % 1000);
    f.microsecond = static_cast<int>(inDay % 1000);
    // 1970-01-01 was a Thursday (4).
    f.weekday = static_cast<int>(mod(days + 3, 7)) + 1;
    return f;
}

QDateTime DateTime::toQDateTime() const
{
    return QDateTime::fromMSecsSinceEpoch(millisecondsSinceEpoch(), utc_ ? Qt::UTC : Qt::LocalTime);
}

std::optional<DateTime> DateTime::fromQDateTime(const QDateTime& dt)
{
    if (!dt.isValid()) {
        return std::nullopt;
    }
    const qint64 micros = dt.toMSecsSinceEpoch() * 1000;
    if (!inRange(micros)) {
        return std::nullopt;
    }
    const bool isUtc = dt.timeSpec() == Qt::UTC || dt.timeSpec() == Qt::OffsetFromUTC;
    return DateTime(micros, isUtc);
}

QString DateTime::toIso8601String() const
{
    // Written into one buffer: a ledger writes one or two of these for each
    // record it sends, hundreds of thousands in a large import.
    const Fields f = fields();
    char text[64];
    char* at = text;
    if (f.year >= 0 && f.year <= 9999) {
        at = putPadded(at, f.year, 4);
    } else {
        *at++ = f.year < 0 ? '-' : '+';
        at = putPadded(at, f.year < 0 ? -f.year : f.year, 6);
    }
    const auto put = [&](char separator, qint64 n, int width) {
        *at++ = separator;
        at = putPadded(at, n, width);
    };
    put('-', f.month, 2);
    put('-', f.day, 2);
    put('T', f.hour, 2);
    put(':', f.minute, 2);
    put(':', f.second, 2);
    put('.', f.millisecond, 3);
    if (f.microsecond != 0) {
        at = putPadded(at, f.microsecond, 3);
    }
    if (utc_) {
        *at++ = 'Z';
    }
    return QString::fromLatin1(text, at - text);
}

std::optional<DateTime> DateTime::tryParse(QStringView text)
{
    // Groups: 1 year, 2 month, 3 day, 4 hour, 5 minute, 6 second, 7 fraction,
    // 8 zone, 9 zone sign, 10 zone hours, 11 zone minutes.
    static const QRegularExpression pattern(
        QStringLiteral(R"(\A([+-]?\d{4,6})-?(\d\d)-?(\d\d))"
                       R"((?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
                       R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?\z)"));
    const auto match = pattern.match(text);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    const auto number = [&](int group) -> qint64 {
        const auto captured = match.capturedView(group);
        return captured.isEmpty() ? 0 : captured.toLongLong();
    };
    const qint64 year = number(1);
    const qint64 month = number(2);
    const qint64 day = number(3);
    const qint64 hour = number(4);
    qint64 minute = number(5);
    const qint64 second = number(6);

    qint64 micro = 0;
    const auto fraction = match.capturedView(7);
    for (int i = 0; i < 6; ++i) {
        micro = micro * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
    }

    const bool isUtc = match.capturedLength(8) > 0;
    if (match.capturedLength(9) > 0) {
        const qint64 sign = match.capturedView(9) == u"-" ? -1 : 1;
        minute -= sign * (number(10) * 60 + number(11));
    }
    return fromWall(wallClockMicros(year, month, day, hour, minute, second, micro), isUtc);
}

NowFunction setNowFunction(NowFunction fn)
{
    return std::exchange(nowFunction(), std::move(fn));
}

ScopedNow::ScopedNow(DateTime fixed)
    : ScopedNow(NowFunction([micros = fixed.microsecondsSinceEpoch()] { return micros; }))
{ }

ScopedNow::ScopedNow(NowFunction fn)
    : previous_(setNowFunction(std::move(fn)))
{ }

ScopedNow::~ScopedNow()
{
    setNowFunction(std::move(previous_));
}

} // namespace tendaro
