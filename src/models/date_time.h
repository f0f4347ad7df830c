#pragma once
// DateTime: an instant with microsecond precision that reads as local time or
// as UTC. QDateTime stops at milliseconds, and record ids, ISO texts and the
// stock-loss JSON need microseconds, so this type carries the shop's dates and
// QDateTime appears only at the UI edge.
//
// Equality follows the value semantics the records rely on: two date-times
// are equal when they are the same instant AND both are local or both UTC.
// Ordering compares instants only.

#include "store/value.h"

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <optional>

namespace tendaro {

class DateTime
{
public:
    // Microseconds either side of the epoch that a DateTime may hold
    // (100,000,000 days, as the record store's date-time range).
    static constexpr qint64 kMaxMicroseconds = 8640000000000000LL * 1000;

    // The epoch, local.
    constexpr DateTime() = default;

    // The instant `micros` microseconds after 1970-01-01T00:00:00Z.
    static constexpr DateTime fromMicrosecondsSinceEpoch(qint64 micros, bool isUtc = false)
    {
        return DateTime(micros, isUtc);
    }
    static constexpr DateTime fromMillisecondsSinceEpoch(qint64 millis, bool isUtc = false)
    {
        return DateTime(millis * 1000, isUtc);
    }

    // A local date-time from calendar fields. Fields outside their range carry
    // over (month 13 is January of the next year, day 0 the last day of the
    // month before). A local time that a clock change skips moves forward by
    // the gap (02:15 on the night clocks jump from 02:00 to 03:00 is 03:15).
    // Returns nullopt outside the range.
    static std::optional<DateTime> local(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
        int second = 0, int millisecond = 0, int microsecond = 0);
    // The same for UTC.
    static std::optional<DateTime> utc(int year, int month = 1, int day = 1, int hour = 0, int minute = 0,
        int second = 0, int millisecond = 0, int microsecond = 0);

    // The current local time, read through the replaceable clock (setNowFunction).
    static DateTime now();

    constexpr qint64 microsecondsSinceEpoch() const { return micros_; }
    // Rounded toward minus infinity (500 microseconds before the epoch is -1).
    qint64 millisecondsSinceEpoch() const;
    constexpr bool isUtc() const { return utc_; }

    constexpr DateTime toUtc() const { return DateTime(micros_, true); }
    constexpr DateTime toLocal() const { return DateTime(micros_, false); }

    // Calendar fields in the date-time's own zone (local or UTC).
    struct Fields
    {
        qint64 year;
        int month; // 1..12
        int day; // 1..31
        int hour;
        int minute;
        int second;
        int millisecond; // 0..999
        int microsecond; // 0..999, below the millisecond
        int weekday; // 1 = Monday .. 7 = Sunday
    };
    Fields fields() const;
    qint64 year() const { return fields().year; }
    int month() const { return fields().month; }
    int day() const { return fields().day; }
    int hour() const { return fields().hour; }
    int minute() const { return fields().minute; }
    int second() const { return fields().second; }
    int millisecond() const { return fields().millisecond; }
    int microsecond() const { return fields().microsecond; }
    int weekday() const { return fields().weekday; }
    // Seconds east of UTC in force at this instant: 0 for a UTC date-time.
    qint64 offsetFromUtcSeconds() const;

    constexpr DateTime add(std::chrono::microseconds d) const { return DateTime(micros_ + d.count(), utc_); }
    constexpr std::chrono::microseconds difference(const DateTime& other) const
    {
        return std::chrono::microseconds(micros_ - other.micros_);
    }
    constexpr bool isBefore(const DateTime& o) const { return micros_ < o.micros_; }
    constexpr bool isAfter(const DateTime& o) const { return micros_ > o.micros_; }
    constexpr bool isAtSameMomentAs(const DateTime& o) const { return micros_ == o.micros_; }

    friend constexpr bool operator==(const DateTime&, const DateTime&) = default;
    friend constexpr bool operator<(const DateTime& a, const DateTime& b) { return a.micros_ < b.micros_; }
    friend constexpr bool operator>(const DateTime& a, const DateTime& b) { return a.micros_ > b.micros_; }
    friend constexpr bool operator<=(const DateTime& a, const DateTime& b) { return a.micros_ <= b.micros_; }
    friend constexpr bool operator>=(const DateTime& a, const DateTime& b) { return a.micros_ >= b.micros_; }

    // The record store's form and back (same instant, same zone flag).
    constexpr morv::DateTime toStore() const { return morv::DateTime{micros_, utc_}; }
    static constexpr DateTime fromStore(const morv::DateTime& d) { return DateTime(d.micros, d.utc); }

    // QDateTime at the UI edge: the microseconds below the millisecond are
    // dropped. A QDateTime in UTC or at a fixed offset gives a UTC DateTime, any
    // other a local one; an invalid QDateTime gives nullopt.
    QDateTime toQDateTime() const;
    static std::optional<DateTime> fromQDateTime(const QDateTime& dt);

    // ISO-8601 text: YYYY-MM-DDTHH:MM:SS.mmm, three more digits of
    // microseconds when they are not zero, and "Z" only for UTC. A year
    // outside 0..9999 is written with a sign and six digits.
    QString toIso8601String() const;

    // Lenient ISO-8601 reading: a year of four to six digits (optionally
    // signed), month and day with or without "-"; optionally "T" or a space and
    // hours, then optionally minutes and seconds with or without ":", and a
    // fraction after "." or "," (digits past the sixth dropped); after a time
    // optionally "Z"/"z" or +hh, +hhmm, +hh:mm (a space before it allowed).
    // Without a zone the result is local, with one it is that instant in UTC.
    // nullopt for any other text or a date outside the range.
    static std::optional<DateTime> tryParse(QStringView text);

private:
    constexpr DateTime(qint64 micros, bool isUtc)
        : micros_(micros)
        , utc_(isUtc)
    { }
    qint64 micros_ = 0;
    bool utc_ = false;
};

// The clock behind DateTime::now(): microseconds since the epoch. An empty
// function restores the system clock. Returns the previous function.
using NowFunction = std::function<qint64()>;
NowFunction setNowFunction(NowFunction fn);

// Fixes "now" for the lifetime of the object (tests).
class ScopedNow
{
public:
    explicit ScopedNow(DateTime fixed);
    explicit ScopedNow(NowFunction fn);
    ~ScopedNow();
    ScopedNow(const ScopedNow&) = delete;
    ScopedNow& operator=(const ScopedNow&) = delete;

private:
    NowFunction previous_;
};

} // namespace tendaro
