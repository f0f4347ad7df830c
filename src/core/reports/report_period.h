#pragma once
// ReportPeriod: the span of whole local calendar days a report covers, with
// the Swahili text that names it, and the period it is compared with. A plain
// immutable value that knows nothing of the shop's data.

#include "models/date_time.h"

#include <QString>
#include <QtGlobal>

#include <optional>

namespace tendaro {

class ReportPeriod
{
public:
    // Labels the screens use and previous() recognises.
    static constexpr char16_t kToday[] = u"Leo";
    static constexpr char16_t kYesterday[] = u"Jana";
    static constexpr char16_t kThisWeek[] = u"Wiki hii";
    static constexpr char16_t kLastWeek[] = u"Wiki iliyopita";
    static constexpr char16_t kThisMonth[] = u"Mwezi huu";

    // The one day of `date`: its local midnight to the last microsecond of
    // that day; labelled with the date text unless a label is given.
    static ReportPeriod day(const DateTime& date, std::optional<QString> label = std::nullopt);
    // The day of `from` to the end of the day of `to`, labelled
    // "dd/MM/yyyy - dd/MM/yyyy" unless a label is given. Nothing orders the
    // two: a `to` before `from` gives a period that holds no date.
    static ReportPeriod range(
        const DateTime& from, const DateTime& to, std::optional<QString> label = std::nullopt);
    // The presets, read from DateTime::now(). Today's period is
    // day(DateTime::now(), kToday); there is no preset for it.
    static ReportPeriod yesterday();
    static ReportPeriod thisWeek(); // Monday to today
    static ReportPeriod thisMonth(); // the 1st to today
    static ReportPeriod lastMonth(); // the whole previous month, named by the month

    // The comparison period. One starting on a 1st and lasting 2 to 31 days
    // compares with the start of the month before (as many days as it has,
    // at most the whole month), named by that month; any other compares with
    // the same number of days just before it.
    ReportPeriod previous() const;

    const DateTime& start() const { return m_start; }
    const DateTime& end() const { return m_end; }
    const QString& label() const { return m_label; }

    // Calendar days from the first to the last, both counted; zero or less
    // for a range given backwards.
    qint64 dayCount() const;
    bool isSingleDay() const { return dayCount() == 1; }
    // Neither before start nor after end.
    bool contains(const DateTime& t) const { return !(t < m_start) && !(t > m_end); }

    // "05/03/2025": two-digit day and month, the year in full.
    static QString fmtDate(const DateTime& date);
    // "Januari" .. "Desemba" for 1 .. 12; "" outside.
    static QString monthName(int month);
    // "Jumatatu" (1, Monday) .. "Jumapili" (7); "" outside.
    static QString weekdayName(int weekday);

    // Local midnight of the calendar day of `t`.
    static DateTime dayOf(const DateTime& t);
    // Local midnight `days` calendar days after the day of `t` (before it
    // when negative). Calendar days, not 24-hour steps, so a clock change
    // never lands on the wrong date.
    static DateTime addDays(const DateTime& t, qint64 days);
    // The number of the calendar day of `t` counted from 1970-01-01 (local).
    static qint64 dayNumber(const DateTime& t);

    friend bool operator==(const ReportPeriod&, const ReportPeriod&) = default;

private:
    ReportPeriod(DateTime start, DateTime end, QString label);

    DateTime m_start;
    DateTime m_end;
    QString m_label;
};

} // namespace tendaro
