// Report periods: presets, ranges, labels and the comparison period, with a
// fixed clock.

#include "core/reports/report_period.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace tendaro {
namespace {

// The result of local() is dereferenced unchecked, so pass only dates and times that exist. Hour
// and minute default to midnight, which is where a period starts.
DateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return *DateTime::local(y, m, d, h, min);
}

// The last microsecond of the day, 23:59:59.999999. Period ends are inclusive, so the tests
// compare with this value and not with the next midnight.
DateTime endOf(int y, int m, int d)
{
    return *DateTime::local(y, m, d, 23, 59, 59, 999, 999);
}

// Gives gtest a type that compares with plain literals by content and prints readably when a check
// fails.
std::string text(const QString& s)
{
    return s.toStdString();
}

TEST(ReportPeriod, DayCoversTheWholeCalendarDay)
{
    const auto p = ReportPeriod::day(at(2025, 3, 12, 15, 42));
    EXPECT_EQ(p.start(), at(2025, 3, 12));
    EXPECT_EQ(p.end(), endOf(2025, 3, 12));
    // A day has 86,400,000,000 microseconds; the inclusive end makes the difference one less.
    EXPECT_EQ(p.end().difference(p.start()).count(), 86'399'999'999LL);
    EXPECT_EQ(text(p.label()), "12/03/2025");
    EXPECT_EQ(p.dayCount(), 1);
    EXPECT_TRUE(p.isSingleDay());
    EXPECT_TRUE(p.contains(p.start()));
    EXPECT_TRUE(p.contains(p.end()));
    // Both bounds belong to the period, so the first moments outside it are one microsecond after
    // the end and one before the start.
    EXPECT_FALSE(p.contains(p.end().add(std::chrono::microseconds(1))));
    EXPECT_FALSE(p.contains(p.start().add(std::chrono::microseconds(-1))));
}

TEST(ReportPeriod, RangeLabelsAndBackwardsRange)
{
    // The hours must not matter: 18:00 goes back to midnight and 07:00 forward to the end of its
    // day. Counted as elapsed time, this would be only 12 days and 13 hours.
    const auto p = ReportPeriod::range(at(2025, 3, 5, 18), at(2025, 3, 18, 7));
    EXPECT_EQ(p.start(), at(2025, 3, 5));
    EXPECT_EQ(p.end(), endOf(2025, 3, 18));
    // Both end days count: 18 - 5 + 1 = 14.
    EXPECT_EQ(p.dayCount(), 14);
    EXPECT_EQ(text(p.label()), "05/03/2025 - 18/03/2025");
    EXPECT_EQ(text(ReportPeriod::range(at(2025, 3, 5), at(2025, 3, 6), QStringLiteral("Siku 2")).label()),
        "Siku 2");

    // Reversed dates are not swapped. The period is empty: its day count is zero or less, and it
    // holds neither a date between the two nor noon on its own start day.
    const auto backwards = ReportPeriod::range(at(2025, 3, 18), at(2025, 3, 5));
    EXPECT_LE(backwards.dayCount(), 0);
    EXPECT_FALSE(backwards.contains(at(2025, 3, 10)));
    EXPECT_FALSE(backwards.contains(at(2025, 3, 18, 12)));
}

TEST(ReportPeriod, PresetsReadTheClock)
{
    {
        // The week starts on Monday the 10th and stops at the end of today, not on Sunday, which
        // gives 3 days. Each block keeps its own fixed clock, so the dates of one cannot reach the
        // next.
        ScopedNow now(at(2025, 3, 12, 10)); // a Wednesday
        const auto week = ReportPeriod::thisWeek();
        EXPECT_EQ(week.start(), at(2025, 3, 10));
        EXPECT_EQ(week.end(), endOf(2025, 3, 12));
        EXPECT_EQ(week.dayCount(), 3);
        EXPECT_EQ(text(week.label()), "Wiki hii");

        const auto month = ReportPeriod::thisMonth();
        EXPECT_EQ(month.start(), at(2025, 3, 1));
        EXPECT_EQ(month.end(), endOf(2025, 3, 12));
        EXPECT_EQ(text(month.label()), "Mwezi huu");

        const auto y = ReportPeriod::yesterday();
        EXPECT_EQ(y.start(), at(2025, 3, 11));
        EXPECT_EQ(text(y.label()), "Jana");
    }
    {
        // Unlike this month, last month is a whole calendar month. From January it must also step
        // back a year, to December 2024.
        ScopedNow now(at(2025, 1, 15, 9));
        const auto last = ReportPeriod::lastMonth();
        EXPECT_EQ(last.start(), at(2024, 12, 1));
        EXPECT_EQ(last.end(), endOf(2024, 12, 31));
        EXPECT_EQ(text(last.label()), "Desemba");
    }
    {
        ScopedNow now(at(2025, 3, 10, 9)); // a Monday
        EXPECT_EQ(ReportPeriod::thisWeek().dayCount(), 1);
    }
}

// One comparison case: the period made under a fixed clock, and what
// previous() must give.
struct PreviousCase
{
    const char* name;
    DateTime now;
    // A function and not a finished period, because the presets read the clock and the parameters
    // are built before the test body fixes it.
    std::function<ReportPeriod()> make;
    DateTime start;
    DateTime end;
    const char* label;
};

class ReportPeriodPrevious : public testing::TestWithParam<PreviousCase>
{
};

// A period that starts on the 1st and stays within its month is compared with the same days of the
// month before, cut at that month's end: 1 to 13 March gives 1 to 13 February, but 1 to 31 March
// gives 1 to 28 February. A single day is compared with the day before, even on the 1st.
TEST_P(ReportPeriodPrevious, ComparesWithTheRightDays)
{
    const auto& c = GetParam();
    // Must come before make(), and lasts to the end of the test, so the period and its comparison
    // see the same date.
    ScopedNow now(c.now);
    const auto prev = c.make().previous();
    EXPECT_EQ(prev.start(), c.start) << text(prev.label());
    EXPECT_EQ(prev.end(), c.end) << text(prev.label());
    EXPECT_EQ(text(prev.label()), c.label);
}

// Other periods take the same number of days just before their start: 5 to 18 March is 14 days, so
// 19 February to 4 March (10 + 4). The week of 1 September 2025 starts on the 1st and so follows
// the month rule, giving 1 to 3 August. The last argument turns each case name into a test name,
// so names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ReportPeriodPrevious,
    testing::Values(PreviousCase{"Range14Days", at(2025, 3, 20),
                        [] { return ReportPeriod::range(at(2025, 3, 5), at(2025, 3, 18)); }, at(2025, 2, 19),
                        endOf(2025, 3, 4), "19/02/2025 - 04/03/2025"},
        PreviousCase{"ThisWeekWednesday", at(2025, 3, 12, 10), [] { return ReportPeriod::thisWeek(); },
            at(2025, 3, 7), endOf(2025, 3, 9), "Wiki iliyopita"},
        PreviousCase{"ThisWeekMonday", at(2025, 3, 10, 10), [] { return ReportPeriod::thisWeek(); },
            at(2025, 3, 9), endOf(2025, 3, 9), "09/03/2025"},
        PreviousCase{"WeekStartingOnTheFirst", at(2025, 9, 3, 10), [] { return ReportPeriod::thisWeek(); },
            at(2025, 8, 1), endOf(2025, 8, 3), "Agosti"},
        PreviousCase{"TodayGivesYesterday", at(2025, 3, 12, 10),
            [] { return ReportPeriod::day(DateTime::now(), QStringLiteral("Leo")); }, at(2025, 3, 11),
            endOf(2025, 3, 11), "Jana"},
        PreviousCase{"YesterdayGivesTheDayBefore", at(2025, 3, 12, 10),
            [] { return ReportPeriod::yesterday(); }, at(2025, 3, 10), endOf(2025, 3, 10), "10/03/2025"},
        PreviousCase{"ThisMonthLeapFebruary", at(2024, 3, 30, 10), [] { return ReportPeriod::thisMonth(); },
            at(2024, 2, 1), endOf(2024, 2, 29), "Februari"},
        PreviousCase{"ThisMonthLongerThanFebruary", at(2025, 3, 31, 10),
            [] { return ReportPeriod::thisMonth(); }, at(2025, 2, 1), endOf(2025, 2, 28), "Februari"},
        PreviousCase{"ThisMonthOnTheFirst", at(2025, 3, 1, 10), [] { return ReportPeriod::thisMonth(); },
            at(2025, 2, 28), endOf(2025, 2, 28), "28/02/2025"},
        PreviousCase{"ThisMonthThirteenDays", at(2025, 3, 13, 10), [] { return ReportPeriod::thisMonth(); },
            at(2025, 2, 1), endOf(2025, 2, 13), "Februari"},
        PreviousCase{"LastMonthInJanuary", at(2025, 1, 20, 10), [] { return ReportPeriod::lastMonth(); },
            at(2024, 11, 1), endOf(2024, 11, 30), "Novemba"},
        PreviousCase{"JanuaryComparesWithDecember", at(2025, 1, 20, 10),
            [] { return ReportPeriod::thisMonth(); }, at(2024, 12, 1), endOf(2024, 12, 20), "Desemba"},
        PreviousCase{"FortyDaysFromTheFirst", at(2025, 5, 1),
            [] { return ReportPeriod::range(at(2025, 3, 1), at(2025, 4, 9)); }, at(2025, 1, 20),
            endOf(2025, 2, 28), "20/01/2025 - 28/02/2025"},
        PreviousCase{"LabelledWeekRangeKeepsDefaultLabel", at(2025, 3, 20),
            [] { return ReportPeriod::range(at(2025, 3, 10), at(2025, 3, 16), QStringLiteral("Wiki 11")); },
            at(2025, 3, 3), endOf(2025, 3, 9), "03/03/2025 - 09/03/2025"}),
    [](const testing::TestParamInfo<PreviousCase>& c) { return std::string(c.param.name); });

// March gives 31 days and April 9. Starting on the 1st is not enough for the month rule once the
// range crosses into another month; February alone would give at most 28 days to compare with.
TEST(ReportPeriod, ComparisonOfFortyDaysHasFortyDays)
{
    const auto p = ReportPeriod::range(at(2025, 3, 1), at(2025, 4, 9));
    EXPECT_EQ(p.dayCount(), 40);
    EXPECT_EQ(p.previous().dayCount(), 40);
}

TEST(ReportPeriod, NamesAndDateText)
{
    EXPECT_EQ(text(ReportPeriod::fmtDate(at(2025, 3, 5, 23, 59))), "05/03/2025");
    EXPECT_EQ(text(ReportPeriod::monthName(1)), "Januari");
    EXPECT_EQ(text(ReportPeriod::monthName(3)), "Machi");
    EXPECT_EQ(text(ReportPeriod::monthName(12)), "Desemba");
    // A number past December gives an empty string, not a failure.
    EXPECT_TRUE(ReportPeriod::monthName(13).isEmpty());
    // Weekdays count from Monday as 1 to Sunday as 7, in step with weeks that start on Monday.
    EXPECT_EQ(text(ReportPeriod::weekdayName(1)), "Jumatatu");
    EXPECT_EQ(text(ReportPeriod::weekdayName(7)), "Jumapili");
}

} // namespace
} // namespace tendaro
