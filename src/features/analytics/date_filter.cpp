/*
 * Maps each date filter to its key and label, and decides which dates it lets through, measured on
 * the local calendar.
 */
#include "features/analytics/date_filter.h"

#include <QDate>

namespace tendaro::analytics {

QString dateFilterKey(DateFilter filter)
{
    switch (filter) {
    case DateFilter::leo:
        return QStringLiteral("leo");
    case DateFilter::wiki:
        return QStringLiteral("wiki");
    case DateFilter::mwezi:
        return QStringLiteral("mwezi");
    case DateFilter::yote:
        break;
    }
    return QStringLiteral("yote");
}

// Tries each filter's key in turn, so the two directions cannot drift apart; the match is exact,
// and an unknown or empty key gives nullopt.
std::optional<DateFilter> dateFilterFromKey(const QString& key)
{
    for (DateFilter filter : kDateFilters) {
        if (dateFilterKey(filter) == key) {
            return filter;
        }
    }
    return std::nullopt;
}

QString dateFilterLabel(DateFilter filter)
{
    switch (filter) {
    case DateFilter::leo:
        return QStringLiteral("Leo");
    case DateFilter::wiki:
        return QStringLiteral("Wiki Hii");
    case DateFilter::mwezi:
        return QStringLiteral("Mwezi Huu");
    case DateFilter::yote:
        break;
    }
    return QStringLiteral("Zote");
}

// Steps back weekday - 1 days: Wednesday (3) gives -2, Sunday (7) gives -6, Monday stays. If that
// midnight cannot be built, `now` comes back unchanged.
DateTime weekStart(const DateTime& now)
{
    const DateTime::Fields f = now.toLocal().fields();
    // weekday: Monday 1 … Sunday 7. Days are counted on the calendar, not as
    // 24-hour steps, so a clock change in the week moves nothing.
    const QDate monday = QDate(static_cast<int>(f.year), f.month, f.day).addDays(1 - f.weekday);
    return DateTime::local(monday.year(), monday.month(), monday.day()).value_or(now);
}

bool passesDateFilter(const DateTime& date, DateFilter filter, const DateTime& now)
{
    switch (filter) {
    case DateFilter::leo: {
        const DateTime::Fields a = date.toLocal().fields();
        const DateTime::Fields b = now.toLocal().fields();
        return a.year == b.year && a.month == b.month && a.day == b.day;
    }
    // The week may reach into the previous month: with the 1st on a Wednesday, the day before
    // passes wiki but fails mwezi.
    case DateFilter::wiki:
        return date >= weekStart(now);
    case DateFilter::mwezi: {
        const DateTime::Fields a = date.toLocal().fields();
        const DateTime::Fields b = now.toLocal().fields();
        return a.year == b.year && a.month == b.month;
    }
    case DateFilter::yote:
        break;
    }
    return true;
}

} // namespace tendaro::analytics
