#include "core/reports/report_period.h"

#include "models/local_time.h"

#include <QStringList>

#include <array>
#include <chrono>
#include <utility>

namespace tendaro {

namespace {

// Local midnight of a civil day number. A date-time the store cannot hold
// does not arise from the shop's dates; the epoch stands in for it.
DateTime midnightOfDayNumber(qint64 dayNumber)
{
    const auto c = calendar::civilFromDays(dayNumber);
    return DateTime::local(static_cast<int>(c.year), c.month, c.day).value_or(DateTime{});
}

// The last microsecond before the next day's midnight: 23:59:59.999999 on
// an ordinary day.
DateTime endOfDayNumber(qint64 dayNumber)
{
    return midnightOfDayNumber(dayNumber + 1).add(std::chrono::microseconds(-1));
}

int daysInMonth(qint64 year, int month)
{
    const int nextMonth = month == 12 ? 1 : month + 1;
    const qint64 nextYear = month == 12 ? year + 1 : year;
    return static_cast<int>(
        calendar::daysFromCivil(nextYear, nextMonth, 1) - calendar::daysFromCivil(year, month, 1));
}

// The month before year-month: December of the year before for January.
std::pair<qint64, int> monthBefore(qint64 year, int month)
{
    return month == 1 ? std::pair<qint64, int>{year - 1, 12} : std::pair<qint64, int>{year, month - 1};
}

} // namespace

ReportPeriod::ReportPeriod(DateTime start, DateTime end, QString label)
    : m_start(start)
    , m_end(end)
    , m_label(std::move(label))
{ }

qint64 ReportPeriod::dayNumber(const DateTime& t)
{
    const auto f = t.toLocal().fields();
    return calendar::daysFromCivil(f.year, f.month, f.day);
}

DateTime ReportPeriod::dayOf(const DateTime& t)
{
    return midnightOfDayNumber(dayNumber(t));
}

DateTime ReportPeriod::addDays(const DateTime& t, qint64 days)
{
    return midnightOfDayNumber(dayNumber(t) + days);
}

QString ReportPeriod::fmtDate(const DateTime& date)
{
    const auto f = date.toLocal().fields();
    return QStringLiteral("%1/%2/%3")
        .arg(f.day, 2, 10, QLatin1Char('0'))
        .arg(f.month, 2, 10, QLatin1Char('0'))
        .arg(f.year);
}

QString ReportPeriod::monthName(int month)
{
    static const std::array<QString, 12> names = {QStringLiteral("Januari"), QStringLiteral("Februari"),
        QStringLiteral("Machi"), QStringLiteral("Aprili"), QStringLiteral("Mei"), QStringLiteral("Juni"),
        QStringLiteral("Julai"), QStringLiteral("Agosti"), QStringLiteral("Septemba"),
        QStringLiteral("Oktoba"), QStringLiteral("Novemba"), QStringLiteral("Desemba")};
    return month >= 1 && month <= 12 ? names[static_cast<size_t>(month - 1)] : QString();
}

QString ReportPeriod::weekdayName(int weekday)
{
    static const std::array<QString, 7> names = {QStringLiteral("Jumatatu"), QStringLiteral("Jumanne"),
        QStringLiteral("Jumatano"), QStringLiteral("Alhamisi"), QStringLiteral("Ijumaa"),
        QStringLiteral("Jumamosi"), QStringLiteral("Jumapili")};
    return weekday >= 1 && weekday <= 7 ? names[static_cast<size_t>(weekday - 1)] : QString();
}

ReportPeriod ReportPeriod::day(const DateTime& date, std::optional<QString> label)
{
    const qint64 n = dayNumber(date);
    const DateTime start = midnightOfDayNumber(n);
    return ReportPeriod(start, endOfDayNumber(n), label ? std::move(*label) : fmtDate(start));
}

ReportPeriod ReportPeriod::range(const DateTime& from, const DateTime& to, std::optional<QString> label)
{
    const DateTime start = dayOf(from);
    const qint64 last = dayNumber(to);
    if (!label) {
        label = fmtDate(start) + QStringLiteral(" - ") + fmtDate(midnightOfDayNumber(last));
    }
    return ReportPeriod(start, endOfDayNumber(last), std::move(*label));
}

ReportPeriod ReportPeriod::yesterday()
{
    return day(addDays(DateTime::now(), -1), QStringView(kYesterday).toString());
}

ReportPeriod ReportPeriod::thisWeek()
{
    const DateTime now = DateTime::now();
    return range(addDays(now, -(now.weekday() - 1)), now, QStringView(kThisWeek).toString());
}

ReportPeriod ReportPeriod::thisMonth()
{
    const DateTime now = DateTime::now();
    const auto f = now.fields();
    return range(midnightOfDayNumber(calendar::daysFromCivil(f.year, f.month, 1)), now,
        QStringView(kThisMonth).toString());
}

ReportPeriod ReportPeriod::lastMonth()
{
    const auto f = DateTime::now().fields();
    const auto [year, month] = monthBefore(f.year, f.month);
    const qint64 first = calendar::daysFromCivil(year, month, 1);
    return range(midnightOfDayNumber(first), midnightOfDayNumber(first + daysInMonth(year, month) - 1),
        monthName(month));
}

qint64 ReportPeriod::dayCount() const
{
    return dayNumber(m_end) - dayNumber(m_start) + 1;
}

ReportPeriod ReportPeriod::previous() const
{
    const qint64 n = dayCount();
    const auto f = m_start.toLocal().fields();
    if (f.day == 1 && n >= 2 && n <= 31) {
        const auto [year, month] = monthBefore(f.year, f.month);
        const qint64 first = calendar::daysFromCivil(year, month, 1);
        const qint64 length = std::min<qint64>(daysInMonth(year, month), n);
        return range(midnightOfDayNumber(first), midnightOfDayNumber(first + length - 1), monthName(month));
    }
    const qint64 startDay = dayNumber(m_start);
    const DateTime from = midnightOfDayNumber(startDay - n);
    const DateTime to = midnightOfDayNumber(startDay - 1);
    if (n == 1) {
        return day(from,
            m_label == QStringView(kToday) ? std::optional<QString>(QStringView(kYesterday).toString())
                                           : std::nullopt);
    }
    return range(from, to,
        m_label == QStringView(kThisWeek) ? std::optional<QString>(QStringView(kLastWeek).toString())
                                          : std::nullopt);
}

} // namespace tendaro
