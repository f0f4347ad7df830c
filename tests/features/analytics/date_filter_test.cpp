/*
 * Checks the date rules behind the chips: whether a date passes a filter, where a week starts, and
 * how filters turn into keys and labels. Now is passed in as a fixed moment, so the results do not
 * depend on the machine's clock. The week filter has a lower bound only, while today's also shuts
 * out later days.
 */
#include "features/analytics/date_filter.h"

#include <gtest/gtest.h>

using namespace tendaro;
using namespace tendaro::analytics;

namespace {

// The date must exist, as the result is dereferenced without a check.
DateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0)
{
    return *DateTime::local(year, month, day, hour, minute, second, ms);
}

} // namespace

TEST(DateFilter, KeepsWhatEachChipNames)
{
    // Wednesday 5 March 2025, midday.
    const DateTime now = at(2025, 3, 5, 12);
    struct Case
    {
        const char* what;
        DateTime date;
        DateFilter filter;
        bool kept;
    };
    // The week of Wednesday 5 March opens on Monday 3 March at 00:00; Sunday 23:59:59.500 misses
    // it by half a second.
    const Case cases[] = {
        {"today's first moment", at(2025, 3, 5), DateFilter::leo, true},
        {"yesterday's last moment", at(2025, 3, 4, 23, 59, 59, 999), DateFilter::leo, false},
        {"Monday 00:00", at(2025, 3, 3), DateFilter::wiki, true},
        {"Sunday 23:59:59.5 before it", at(2025, 3, 2, 23, 59, 59, 500), DateFilter::wiki, false},
        {"a future date", at(2025, 3, 9, 10), DateFilter::wiki, true},
        {"a future date is not today", at(2025, 3, 9, 10), DateFilter::leo, false},
        {"the first of the month", at(2025, 3, 1), DateFilter::mwezi, true},
        {"the same month a year before", at(2024, 3, 10), DateFilter::mwezi, false},
        {"anything", at(2001, 1, 1), DateFilter::yote, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(passesDateFilter(c.date, c.filter, now), c.kept) << c.what;
    }
}

TEST(DateFilter, TheWeekStartsOnMondayEvenOnSunday)
{
    EXPECT_EQ(weekStart(at(2025, 3, 3, 0, 0, 0, 1)), at(2025, 3, 3)); // Monday
    EXPECT_EQ(weekStart(at(2025, 3, 9, 23, 59)), at(2025, 3, 3)); // Sunday
    for (DateFilter filter : kDateFilters) {
        EXPECT_EQ(dateFilterFromKey(dateFilterKey(filter)), filter);
    }
    EXPECT_EQ(dateFilterLabel(DateFilter::wiki), "Wiki Hii");
    // An unknown key yields no value instead of a default filter.
    EXPECT_FALSE(dateFilterFromKey(QStringLiteral("Leo")).has_value());
}
