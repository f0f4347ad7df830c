/*
 * Pins down how DateTime writes and parses ISO text, splits an instant into calendar fields,
 * converts to and from the store and Qt, compares, and reads the clock. A value is an instant in
 * microseconds plus a flag for UTC or local, so many checks look at both parts. Local results
 * depend on the process time zone, which is why tests that read local fields first create a
 * ZoneScope. Tables of cases compare against literal text or against instants built by utcMicros.
 */
#include "models/date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>

using namespace tendaro;

namespace {

// Runs a test in a fixed local time zone (POSIX TZ text, needs no zone files).
class ZoneScope
{
public:
    // The old value is copied into a string before setenv runs, since the pointer from getenv may
    // stop being valid once the environment changes. tzset then makes the C library take up the
    // new zone.
    explicit ZoneScope(const char* tz)
    {
        if (const char* old = std::getenv("TZ")) {
            previous_ = old;
        }
        setenv("TZ", tz, 1);
        tzset();
    }
    // Puts the zone back even when an ASSERT leaves the test early, so later tests don't inherit
    // it.
    ~ZoneScope()
    {
        if (previous_) {
            setenv("TZ", previous_->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty means TZ was not set at all, which has to be restored with unsetenv; an empty TZ text
    // would be a different setting.
    std::optional<std::string> previous_;
};

// POSIX counts offsets westward, so the minus sign here means ahead of UTC.
constexpr const char* kDarEsSalaam = "EAT-3"; // UTC+3 all year
// One hour ahead in winter and two in summer. Summer time starts on the last Sunday of March at
// 02:00, the default hour, and ends on the last Sunday of October at 03:00. In 2025 those days are
// 30 March and 26 October.
constexpr const char* kBerlin = "CET-1CEST,M3.5.0,M10.5.0/3";

// Dereferences the result without a check, so pass it fields that give a date inside the supported
// range. Fields may still overflow into the next unit.
qint64 utcMicros(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0, int us = 0)
{
    return DateTime::utc(y, mo, d, h, mi, s, ms, us)->microsecondsSinceEpoch();
}

} // namespace

TEST(DateTimeIso, WritesMillisecondsAlwaysMicrosecondsWhenSetZOnlyForUtc)
{
    // Has to exist before the table below, because DateTime::local turns wall-clock fields into an
    // instant at the moment it is called.
    ZoneScope zone(kDarEsSalaam);
    struct Case
    {
        std::optional<DateTime> value;
        const char* text;
    };
    // Three fraction digits are written even when they are zero, and six once the microseconds are
    // not zero. Years outside 0 to 9999 get a sign and six digits. The 1969 case is the instant -1
    // and checks that a negative count still gives fields in their normal range.
    const Case cases[] = {
        {DateTime::local(2025, 3, 5, 14, 3, 9, 123, 456), "2025-03-05T14:03:09.123456"},
        {DateTime::local(2025, 3, 7, 14, 5, 9, 120), "2025-03-07T14:05:09.120"},
        {DateTime::local(2025, 3, 7, 14, 5, 9, 120, 350), "2025-03-07T14:05:09.120350"},
        {DateTime::local(2025, 1, 1), "2025-01-01T00:00:00.000"},
        {DateTime::utc(2025, 3, 5, 11, 3, 9, 123, 456), "2025-03-05T11:03:09.123456Z"},
        {DateTime::utc(1970, 1, 1), "1970-01-01T00:00:00.000Z"},
        {DateTime::utc(1969, 12, 31, 23, 59, 59, 999, 999), "1969-12-31T23:59:59.999999Z"},
        {DateTime::utc(0, 1, 1), "0000-01-01T00:00:00.000Z"},
        {DateTime::utc(-1, 1, 1), "-000001-01-01T00:00:00.000Z"},
        {DateTime::utc(10000, 1, 1), "+010000-01-01T00:00:00.000Z"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.value.has_value()) << c.text;
        EXPECT_EQ(c.value->toIso8601String().toStdString(), c.text);
    }
    // The same instant in UTC and in local time.
    const auto local = DateTime::local(2025, 3, 5, 14, 3, 9, 123, 456);
    // 14:03 in a zone three hours ahead is 11:03 in UTC; the microseconds are untouched.
    EXPECT_EQ(local->toUtc().toIso8601String(), QStringLiteral("2025-03-05T11:03:09.123456Z"));
    EXPECT_EQ(local->microsecondsSinceEpoch(), utcMicros(2025, 3, 5, 11, 3, 9, 123, 456));
}

TEST(DateTimeIso, LocalTextRoundTripsToTheMicrosecond)
{
    for (const char* tz : {kDarEsSalaam, "UTC0", kBerlin}) {
        // Created inside the loop, so each zone is undone before the next one is set.
        ZoneScope zone(tz);
        const auto parsed = DateTime::tryParse(u"2025-03-05T14:03:09.123456");
        ASSERT_TRUE(parsed) << tz;
        EXPECT_FALSE(parsed->isUtc());
        const auto f = parsed->fields();
        EXPECT_EQ(f.year, 2025);
        EXPECT_EQ(f.month, 3);
        EXPECT_EQ(f.day, 5);
        EXPECT_EQ(f.hour, 14);
        EXPECT_EQ(f.minute, 3);
        EXPECT_EQ(f.second, 9);
        EXPECT_EQ(f.millisecond, 123);
        EXPECT_EQ(f.microsecond, 456);
        // The instant differs from zone to zone, but the local text has to come back unchanged and
        // without a Z.
        EXPECT_EQ(parsed->toIso8601String(), QStringLiteral("2025-03-05T14:03:09.123456")) << tz;
        // Compares optionals, so this also fails when the second parse gives nothing or returns a
        // different UTC flag.
        EXPECT_EQ(DateTime::tryParse(parsed->toIso8601String()), parsed);
    }
}

TEST(DateTimeIso, ParsesTheIsoVariants)
{
    ZoneScope zone(kDarEsSalaam);
    // The local offset in microseconds. Text without a zone is local, so its instant is the same
    // fields read as UTC minus three hours.
    constexpr qint64 kEat = 3LL * 3600 * 1000000;
    struct Case
    {
        const char16_t* text;
        qint64 micros; // the instant
        bool utc;
    };
    // A Z or an offset makes the result UTC, and the offset is subtracted: 14:03:09+03:00 is
    // 11:03:09, and 14:03:09-0130 is 15:33:09. Digits after the sixth are cut off, not rounded, so
    // .1234567 gives 456 microseconds and not 457. A short fraction is filled up on the right: .1
    // is 100 milliseconds.
    const Case cases[] = {
        {u"2025-03-05", utcMicros(2025, 3, 5) - kEat, false},
        {u"20250305", utcMicros(2025, 3, 5) - kEat, false},
        {u"2025-03-05T14", utcMicros(2025, 3, 5, 14) - kEat, false},
        {u"2025-03-05 14:03", utcMicros(2025, 3, 5, 14, 3) - kEat, false},
        {u"2025-03-05T140309", utcMicros(2025, 3, 5, 14, 3, 9) - kEat, false},
        {u"20250305T14:03:09,5", utcMicros(2025, 3, 5, 14, 3, 9, 500) - kEat, false},
        {u"2025-03-05T14:03:09.1234567", utcMicros(2025, 3, 5, 14, 3, 9, 123, 456) - kEat, false},
        {u"2025-03-05T14:03:09.1", utcMicros(2025, 3, 5, 14, 3, 9, 100) - kEat, false},
        {u"2025-03-05T14:03:09Z", utcMicros(2025, 3, 5, 14, 3, 9), true},
        {u"2025-03-05T14:03:09z", utcMicros(2025, 3, 5, 14, 3, 9), true},
        {u"2025-03-05T14:03:09 Z", utcMicros(2025, 3, 5, 14, 3, 9), true},
        {u"2025-03-05T14:03:09.123456Z", utcMicros(2025, 3, 5, 14, 3, 9, 123, 456), true},
        {u"2025-03-05T14:03:09+03:00", utcMicros(2025, 3, 5, 11, 3, 9), true},
        {u"2025-03-05T14:03:09+03", utcMicros(2025, 3, 5, 11, 3, 9), true},
        {u"2025-03-05T14:03:09-0130", utcMicros(2025, 3, 5, 15, 33, 9), true},
        {u"2025-03-05T14:03 +0300", utcMicros(2025, 3, 5, 11, 3), true},
        {u"+002025-03-05T00:00:00Z", utcMicros(2025, 3, 5), true},
        {u"-0001-01-01T00:00:00Z", utcMicros(-1, 1, 1), true},
        // Fields past their range carry over.
        {u"2025-13-01T00:00:00Z", utcMicros(2026, 1, 1), true},
        {u"2025-02-30T00:00:00Z", utcMicros(2025, 3, 2), true},
        {u"2025-03-05T24:00:00Z", utcMicros(2025, 3, 6), true},
        {u"+275760-09-13T00:00:00Z", DateTime::kMaxMicroseconds, true},
    };
    for (const auto& c : cases) {
        const auto text = QString::fromUtf16(c.text);
        const auto parsed = DateTime::tryParse(text);
        ASSERT_TRUE(parsed) << text.toStdString();
        EXPECT_EQ(parsed->microsecondsSinceEpoch(), c.micros) << text.toStdString();
        EXPECT_EQ(parsed->isUtc(), c.utc) << text.toStdString();
    }
}

TEST(DateTimeIso, RefusesOtherTexts)
{
    // Near misses that must not be read leniently: parts with too few digits, a T with no time
    // after it, a zone without a time, an empty fraction, an incomplete offset, blanks or a line
    // break around the text, and digits that are not ASCII. The last two are well formed but fall
    // outside the range, the first of them by one millisecond.
    const char16_t* texts[] = {u"", u"jana", u"2025-3-5", u"25-03-05", u"2025-03-05T", u"2025-03-05Z",
        u"2025-03-05T14:03:09.", u"2025-03-05T14:03:09+3", u"2025-03-05T14:03:09+03:0", u" 2025-03-05",
        u"2025-03-05 ", u"2025-03-05\n", u"2025-03-05T14:3", u"1234567-01-01", u"２０２５-03-05",
        u"+275760-09-13T00:00:00.001Z", u"-300000-01-01T00:00:00Z"};
    for (const auto* t : texts) {
        const auto text = QString::fromUtf16(t);
        EXPECT_FALSE(DateTime::tryParse(text)) << text.toStdString();
    }
}

TEST(DateTime, FieldsOutsideTheRangeGiveNothing)
{
    constexpr int kIntMax = std::numeric_limits<int>::max();
    constexpr int kIntMin = std::numeric_limits<int>::min();
    // The range is the same length on both sides of 1970 and includes its ends: 100 million days,
    // or 8.64 x 10^18 microseconds, which still fits in 64 bits. The next two checks step one
    // microsecond beyond each end.
    EXPECT_EQ(DateTime::utc(275760, 9, 13)->microsecondsSinceEpoch(), DateTime::kMaxMicroseconds);
    EXPECT_EQ(DateTime::utc(-271821, 4, 20)->microsecondsSinceEpoch(), -DateTime::kMaxMicroseconds);
    EXPECT_FALSE(DateTime::utc(275760, 9, 13, 0, 0, 0, 0, 1));
    EXPECT_FALSE(DateTime::utc(-271821, 4, 19, 23, 59, 59, 999, 999));
    // Extreme fields have to be refused and must not wrap round into a date that looks valid.
    // About 2.1 billion days is some 5.9 million years, far beyond the limit.
    EXPECT_FALSE(DateTime::local(2025, 1, kIntMax));
    EXPECT_FALSE(DateTime::local(2025, kIntMin));
    EXPECT_FALSE(DateTime::local(kIntMax));
    // Huge hours still land inside the range (some 245,000 years on).
    const auto far = DateTime::utc(2025, 1, 1, kIntMax, kIntMax, kIntMax, kIntMax, kIntMax);
    // The minutes add about 4,083 years and the seconds 68 to those hours, so the year ends near
    // 251,000, still below 275760.
    ASSERT_TRUE(far);
    EXPECT_GT(far->year(), 240000);
    EXPECT_TRUE(DateTime::utc(2025, 1, 1, 0, 0, 0, kIntMax)); // about 25 days of milliseconds
}

TEST(DateTime, CalendarFieldsAndWeekdayInEachZone)
{
    ZoneScope zone(kDarEsSalaam);
    const auto epoch = DateTime::fromMicrosecondsSinceEpoch(0, true).fields();
    EXPECT_EQ(epoch.year, 1970);
    EXPECT_EQ(epoch.weekday, 4); // Thursday
    // One microsecond before the epoch belongs to the previous day. Division that truncates toward
    // zero would leave it on 1 January 1970 with negative fields. Weekdays count from Monday as 1,
    // so this Wednesday is 3.
    const auto before = DateTime::fromMicrosecondsSinceEpoch(-1, true).fields();
    EXPECT_EQ(before.year, 1969);
    EXPECT_EQ(before.month, 12);
    EXPECT_EQ(before.day, 31);
    EXPECT_EQ(before.hour, 23);
    EXPECT_EQ(before.millisecond, 999);
    EXPECT_EQ(before.microsecond, 999);
    EXPECT_EQ(before.weekday, 3);
    // 22:30 UTC on a Tuesday is 01:30 Wednesday in Dar es Salaam.
    const auto instant = DateTime::utc(2025, 3, 4, 22, 30);
    EXPECT_EQ(instant->weekday(), 2);
    EXPECT_EQ(instant->toLocal().day(), 5);
    EXPECT_EQ(instant->toLocal().hour(), 1);
    EXPECT_EQ(instant->toLocal().weekday(), 3);
    EXPECT_EQ(instant->toLocal().offsetFromUtcSeconds(), 3 * 3600);
    EXPECT_EQ(instant->offsetFromUtcSeconds(), 0);
}

TEST(DateTime, LocalFieldsSurviveDaylightSavingChanges)
{
    ZoneScope zone(kBerlin);
    // Every wall-clock hour of the spring-forward day reads back as built;
    // the skipped hour moves forward by the gap.
    for (int hour = 0; hour < 24; ++hour) {
        const auto t = DateTime::local(2025, 3, 30, hour, 15);
        ASSERT_TRUE(t);
        // 02:15 does not exist on this day, so it is read as 03:15. The minute stays the same
        // because the gap is a whole hour.
        EXPECT_EQ(t->hour(), hour == 2 ? 3 : hour) << hour;
        EXPECT_EQ(t->minute(), 15);
    }
    // An hour that happens twice in autumn reads back as built.
    EXPECT_EQ(DateTime::local(2025, 10, 26, 2, 30)->hour(), 2);
    const auto summer = DateTime::local(2025, 7, 1, 12);
    EXPECT_EQ(summer->offsetFromUtcSeconds(), 7200);
    EXPECT_EQ(summer->toIso8601String(), QStringLiteral("2025-07-01T12:00:00.000"));
    const auto winter = DateTime::local(2025, 1, 1, 12);
    EXPECT_EQ(winter->offsetFromUtcSeconds(), 3600);
    EXPECT_EQ(winter->toUtc().hour(), 11);
}

TEST(DateTime, StoreAndQtConversions)
{
    ZoneScope zone(kDarEsSalaam);
    // Milliseconds round toward minus infinity.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(-500).millisecondsSinceEpoch(), -1);
    // 1234 microseconds round down to 1; together with the negative case above this tells floor
    // from truncation.
    EXPECT_EQ(DateTime::fromMicrosecondsSinceEpoch(1234).millisecondsSinceEpoch(), 1);

    const auto d = DateTime::fromMicrosecondsSinceEpoch(1741172589123456, true);
    const morv::DateTime stored = d.toStore();
    EXPECT_EQ(stored.micros, 1741172589123456);
    EXPECT_TRUE(stored.utc);
    EXPECT_EQ(DateTime::fromStore(stored), d);

    // QDateTime holds milliseconds, so the last 456 microseconds are lost on this path. That is
    // why the value that comes back ends in 123000, while the store conversion above returns an
    // equal one.
    const QDateTime q = d.toLocal().toQDateTime();
    EXPECT_EQ(q.toMSecsSinceEpoch(), 1741172589123);
    EXPECT_EQ(q.timeSpec(), Qt::LocalTime);
    const auto back = DateTime::fromQDateTime(q);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->isUtc());
    EXPECT_EQ(back->microsecondsSinceEpoch(), 1741172589123000);
    EXPECT_TRUE(DateTime::fromQDateTime(d.toQDateTime())->isUtc());
    // A default QDateTime is invalid and converts to nothing.
    EXPECT_FALSE(DateTime::fromQDateTime(QDateTime()));
}

TEST(DateTime, EqualityNeedsTheSameZoneFlagOrderingOnlyTheInstant)
{
    // Built without the flag, so it is local; toUtc changes the flag and keeps the instant. The
    // two are unequal, yet neither is earlier.
    const auto local = DateTime::fromMicrosecondsSinceEpoch(1000);
    const auto utc = local.toUtc();
    EXPECT_NE(local, utc);
    EXPECT_TRUE(local.isAtSameMomentAs(utc));
    EXPECT_FALSE(local < utc);
    EXPECT_TRUE(local < local.add(std::chrono::microseconds(1)));
    EXPECT_EQ(local.add(std::chrono::seconds(2)).difference(local), std::chrono::microseconds(2000000));
}

TEST(DateTime, NowComesFromTheReplaceableClock)
{
    const auto fixed = DateTime::fromMicrosecondsSinceEpoch(1741172589123456);
    {
        ScopedNow outer(fixed);
        EXPECT_EQ(DateTime::now(), fixed);
        EXPECT_FALSE(DateTime::now().isUtc());
        {
            // The inner clock is a function that returns microseconds. When its block ends, the
            // outer fixed time has to be back, not the system clock, so overrides can be nested.
            ScopedNow inner(NowFunction([] { return qint64(42); }));
            EXPECT_EQ(DateTime::now().microsecondsSinceEpoch(), 42);
        }
        EXPECT_EQ(DateTime::now(), fixed);
    }
    // Back on the system clock: somewhere after 2024.
    EXPECT_GT(DateTime::now().microsecondsSinceEpoch(), 1704067200LL * 1000000);
}
