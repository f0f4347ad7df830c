// The charts' geometry: the short money text, where the trend's lines,
// labels and fill lie, the ranked bars and the ring's slices.
#include "core/reports/report_charts.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <numbers>

namespace tendaro::reports {
namespace {

// The value is a double because axis labels can fall between whole shillings, as 999.5 does.
struct CompactCase
{
    double value;
    const char* text;
};

class CompactTzs : public ::testing::TestWithParam<CompactCase>
{
};

TEST_P(CompactTzs, ReadsAsThePartShows)
{
    EXPECT_EQ(compactTzs(GetParam().value), QString::fromUtf8(GetParam().text));
}

// The unit is chosen before rounding, so 999,999 stays in thousands as "1000K" and 999.5 gets no
// unit and reads "1000". One decimal is kept below ten of the unit, also when rounding reaches
// ten: 9,960 is 9.96 thousand and reads "10.0K", while 12,345 drops the decimal. Negative amounts
// follow their size, so -4,200 reads "-4.2K".
INSTANTIATE_TEST_SUITE_P(Amounts, CompactTzs,
    ::testing::Values(CompactCase{1500, "1.5K"}, CompactCase{12345, "12K"}, CompactCase{9960, "10.0K"},
        CompactCase{999999, "1000K"}, CompactCase{2500000, "2.5M"}, CompactCase{-4200, "-4.2K"},
        CompactCase{999, "999"}, CompactCase{999.5, "1000"}, CompactCase{0, "0"}));

// Puts the pairs on consecutive days from 1 December 2026, with all sales received as cash. The
// tests of date texts count on that first day.
QList<DayPoint> days(const QList<std::pair<qint64, qint64>>& salesProfit)
{
    QList<DayPoint> out;
    DateTime d = *DateTime::local(2026, 12, 1);
    for (const auto& [s, p] : salesProfit) {
        out.append(DayPoint{.date = d, .sales = s, .cashIn = s, .profit = p});
        d = ReportPeriod::addDays(d, 1);
    }
    return out;
}

// For tests where only the number of points matters; the sales of 100 and profit of 10 have no
// bearing on the labels.
QList<DayPoint> flat(int n)
{
    QList<std::pair<qint64, qint64>> v(n, {100, 10});
    return days(v);
}

// The margins take 46 of the width and 28 of the height: 40 on the left and 6 on the right, 8
// above and 20 below. The expected coordinates further down are built from these.
const QSizeF kArea(446, 190); // plot 400 x 162

TEST(TrendGeometry, AllZerosGetZeroZeroOneOneAndFlatLinesOnTheBottom)
{
    const auto g = trendGeometry(days({{0, 0}, {0, 0}, {0, 0}}), true, kArea);
    ASSERT_FALSE(g.empty);
    QStringList labels;
    for (const auto& line : g.grid) {
        labels << line.text;
    }
    // With no amounts the scale still runs from 0 to 1, which avoids a range of nothing. The four
    // grid values 0, 1/3, 2/3 and 1 then round to 0, 0, 1 and 1.
    EXPECT_EQ(labels, QStringList({"0", "0", "1", "1"}));
    for (const QPointF& p : g.sales + g.profit) {
        EXPECT_DOUBLE_EQ(p.y(), g.plot.bottom());
    }
    EXPECT_FALSE(g.zeroLineY.has_value());
}

TEST(TrendGeometry, NegativeProfitDrawsTheZeroLineAndTheFillEndsAtIt)
{
    // The range is -150 to 600, so zero lies 150/750, a fifth of the plot's height, above the
    // bottom. The fill has to stop there and not at the plot's edge.
    const auto g = trendGeometry(days({{300, -150}, {600, 100}}), true, kArea);
    ASSERT_TRUE(g.zeroLineY.has_value());
    EXPECT_DOUBLE_EQ(g.bottom, -150);
    EXPECT_DOUBLE_EQ(g.top, 600);
    EXPECT_DOUBLE_EQ(g.baselineY, *g.zeroLineY);
    EXPECT_LT(g.baselineY, g.plot.bottom());
    EXPECT_TRUE(g.fill);
    // Without profit the range starts at 0 and there is no zero line.
    const auto salesOnly = trendGeometry(days({{300, -150}, {600, 100}}), false, kArea);
    EXPECT_FALSE(salesOnly.zeroLineY.has_value());
    EXPECT_TRUE(salesOnly.profit.isEmpty());
    EXPECT_DOUBLE_EQ(salesOnly.baselineY, salesOnly.plot.bottom());
}

TEST(TrendGeometry, OnePointIsCentredWithoutFill)
{
    const auto g = trendGeometry(days({{500, 0}}), false, kArea);
    ASSERT_EQ(g.sales.size(), 1);
    // A single point has no span to be spread over, so it goes to the middle of the plot: 40 for
    // the left margin plus half of 400.
    EXPECT_DOUBLE_EQ(g.sales.first().x(), 40 + 400.0 / 2);
    EXPECT_FALSE(g.fill);
}

struct DateCase
{
    int points;
    // Indexes into the points, not days of the month.
    QList<int> labelled; // 0-based
};

class TrendDates : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(TrendDates, AreSpreadOverAtMostSixLabels)
{
    const auto g = trendGeometry(flat(GetParam().points), false, kArea);
    QList<int> got;
    for (const auto& d : g.dates) {
        got << d.index;
    }
    EXPECT_EQ(got, GetParam().labelled);
    // Centred on the point in a 32-wide box under the plot.
    EXPECT_DOUBLE_EQ(g.dates.first().box.center().x(), g.sales.first().x());
    EXPECT_DOUBLE_EQ(g.dates.first().box.top(), 8 + 162 + 5);
}

// The step is the number of points divided by six and rounded up: 7 points give 2, 30 give 5 and
// 31 give 6. The last point gets a label only where the step lands on it, so 30 points end at
// index 25.
INSTANTIATE_TEST_SUITE_P(Counts, TrendDates,
    ::testing::Values(DateCase{7, {0, 2, 4, 6}}, DateCase{30, {0, 5, 10, 15, 20, 25}},
        DateCase{31, {0, 6, 12, 18, 24, 30}}));

TEST(TrendGeometry, DateTextsAreDayAndMonthWithoutZeros)
{
    const auto g = trendGeometry(flat(7), false, kArea);
    EXPECT_EQ(g.dates.first().text, "1/12");
    // Seven points are labelled in steps of two, so the second label is the third day.
    EXPECT_EQ(g.dates.at(1).text, "3/12");
}

TEST(TrendGeometry, NoPointsOrNoRoomPaintNothing)
{
    EXPECT_TRUE(trendGeometry({}, true, kArea).empty);
    // The size equals the margins exactly, 46 wide here and 28 high in the next check. A plot of
    // width or height 0 already counts as no room.
    EXPECT_TRUE(trendGeometry(flat(3), true, QSizeF(46, 190)).empty);
    EXPECT_TRUE(trendGeometry(flat(3), true, QSizeF(300, 28)).empty);
}

// Makes varied amounts through days() and then replaces its December dates. The first date is
// count - 1 days before the given one: 7 days ending on the 17th start on the 11th.
QList<DayPoint> daysEndingOn(int count, int year, int month, int day)
{
    QList<std::pair<qint64, qint64>> v;
    for (int i = 0; i < count; ++i) {
        v.append({1'000 * (i % 4 + 1), 200 * (i % 3)});
    }
    QList<DayPoint> out = days(v);
    DateTime d = ReportPeriod::addDays(*DateTime::local(year, month, day), 1 - count);
    for (DayPoint& p : out) {
        p.date = d;
        d = ReportPeriod::addDays(d, 1);
    }
    return out;
}

TEST(TrendGeometry, EveryDateBoxLiesInsideTheChart)
{
    struct Series
    {
        QList<DayPoint> points;
        const char* last; // the last label
    };
    // The third series ends on 31 December but its last label is 27/12: 30 days start on 2
    // December and the last labelled index is 25.
    const Series series[] = {
        {daysEndingOn(7, 2026, 12, 17), "17/12"},
        {daysEndingOn(31, 2026, 3, 31), "31/3"},
        {daysEndingOn(30, 2026, 12, 31), "27/12"},
        {daysEndingOn(1, 2026, 12, 31), "31/12"},
    };
    for (const int width : {320, 360, 1000, 1366}) {
        for (const Series& s : series) {
            SCOPED_TRACE(std::to_string(width) + " wide, last " + s.last);
            const QRectF area(0, 0, width, 190);
            const TrendGeometry g = trendGeometry(s.points, true, area.size());
            ASSERT_FALSE(g.dates.isEmpty());
            EXPECT_EQ(g.dates.last().text, QString::fromLatin1(s.last));
            // Carries the right edge of the previous box from label to label. Boxes may touch but
            // not overlap.
            double rightOfPrevious = 0;
            for (const auto& d : g.dates) {
                EXPECT_GE(d.box.left(), 0) << d.text.toStdString();
                EXPECT_LE(d.box.right(), width) << d.text.toStdString();
                EXPECT_DOUBLE_EQ(d.box.width(), 32) << d.text.toStdString();
                EXPECT_GE(d.box.left(), rightOfPrevious)
                    << d.text.toStdString() << " runs into the one before";
                rightOfPrevious = d.box.right();
            }
            // Only a date at an edge leaves its point's centre.
            const QPointF lastPoint = g.sales.at(g.dates.last().index);
            // A last point at the plot's right end lies 6 from the chart's edge, too near for half
            // of a 32-wide box, so the box moves left. At width 320 the point is at 314 and the
            // box is centred on 304. With 30 points the labelled point lies further in and the box
            // stays centred on it.
            EXPECT_NEAR(g.dates.last().box.center().x(), std::min(lastPoint.x(), width - 16.0), 1e-9);
        }
    }
}

TEST(SmoothPath, BendsAtTheHorizontalMidpoints)
{
    const QPainterPath path = smoothPath({QPointF(0, 10), QPointF(20, 30)});
    // One move and one cubic curve, which Qt stores as three elements: two control points and the
    // end. Both control points have the middle x of 10 but keep the y of their own end, so the
    // curve leaves and arrives level.
    ASSERT_EQ(path.elementCount(), 4);
    EXPECT_EQ(QPointF(path.elementAt(1)), QPointF(10, 10));
    EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(10, 30));
    EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(20, 30));
}

TEST(BarRows, TwelveItemsShowEightAsSharesOfAllTwelve)
{
    QList<BarItem> items;
    for (int i = 0; i < 12; ++i) {
        items.append({QString::number(i), 100});
    }
    const auto rows = barRows(items, {}, 8);
    // The limit cuts the rows but not the total. Shares taken of the eight shown would read 13%
    // and not 8%.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.first().caption, "8% ya jumla"); // 100 of 1,200
    EXPECT_TRUE(rows.first().first);
    EXPECT_FALSE(rows.at(1).first);
}

TEST(BarRows, AZeroAmountStillDrawsFourPixels)
{
    const auto rows = barRows({{"a", 500}, {"b", 0}}, {}, 8);
    // The fraction is measured against the largest amount, so 500 fills all 300 pixels. The 0 has
    // fraction 0 and is raised to the minimum of four.
    EXPECT_DOUBLE_EQ(barFillWidth(300, rows.at(1).fraction), 4);
    EXPECT_DOUBLE_EQ(barFillWidth(300, rows.at(0).fraction), 300);
    // All zero: the scale is 1 and every share 0.
    const auto zeros = barRows({{"a", 0}}, {}, 8);
    EXPECT_EQ(zeros.first().caption, "0% ya jumla");
}

TEST(BarRows, ACaptionFunctionThatGivesNoneFallsBackToTheShare)
{
    // The callback decides row by row: "b" gets no caption from it and falls back to its share, 3
    // of 4 or 75%.
    const auto rows = barRows(
        {{"a", 1}, {"b", 3}},
        [](const BarItem& i) -> std::optional<QString> {
            return i.first == "a" ? std::optional<QString>("mine") : std::nullopt;
        },
        8);
    EXPECT_EQ(rows.at(0).caption, "mine");
    EXPECT_EQ(rows.at(1).caption, "75% ya jumla");
}

TEST(DonutGeometry, OneSliceIsAFullRingWithoutGap)
{
    const auto g = donutGeometry({{Qt::red, 5}}, QSizeF(130, 130));
    ASSERT_EQ(g.arcs.size(), 1);
    // A gap separates neighbours, and a lone slice has none, so it sweeps the whole circle from
    // the top, which is -pi/2.
    EXPECT_DOUBLE_EQ(g.gap, 0);
    EXPECT_DOUBLE_EQ(g.radius, 130.0 / 2 - 9);
    EXPECT_DOUBLE_EQ(g.arcs.first().startRadians, -std::numbers::pi / 2);
    EXPECT_DOUBLE_EQ(g.arcs.first().sweepRadians, 2 * std::numbers::pi);
}

TEST(DonutGeometry, SlicesLeaveAGapAndFollowEachOther)
{
    // The shares are a quarter and three quarters. Each slice gives up half of the 0.03 gap at
    // both ends: the first starts 0.015 after the top and sweeps pi/2 - 0.03. The second would
    // begin at angle 0 and so starts at 0.015.
    const auto g = donutGeometry({{Qt::red, 1}, {Qt::blue, 3}}, QSizeF(200, 130));
    ASSERT_EQ(g.arcs.size(), 2);
    EXPECT_DOUBLE_EQ(g.gap, 0.03);
    EXPECT_DOUBLE_EQ(g.arcs.at(0).startRadians, -std::numbers::pi / 2 + 0.015);
    EXPECT_DOUBLE_EQ(g.arcs.at(0).sweepRadians, std::numbers::pi / 2 - 0.03);
    EXPECT_DOUBLE_EQ(g.arcs.at(1).startRadians, 0.015);
    // A total of 0 has no shares to divide by, so the ring is reported as empty.
    EXPECT_TRUE(donutGeometry({{Qt::red, 0}}, QSizeF(130, 130)).empty);
}

// Gathers the text of labels at any depth below the widget, so the tests don't depend on how a
// chart nests its layouts.
QStringList labelTexts(const QWidget& w)
{
    QStringList out;
    for (const QLabel* l : w.findChildren<QLabel*>()) {
        out << l->text();
    }
    return out;
}

// Entries of 0 or less don't count as data, so a ring with only such entries reads the same as a
// bar list with no items at all.
TEST(ChartWidgets, NothingToShowReadsTheEmptyText)
{
    const DonutChart donut(
        {{"a", 0}, {"b", -3}}, [](const auto& e) { return e.first; },
        [](const auto&, int) { return QColor(Qt::red); }, "Jumla");
    EXPECT_TRUE(labelTexts(donut).contains("Hakuna data kwa kipindi hiki"));
    const HBarList bars({}, {}, Qt::blue, 8);
    EXPECT_TRUE(labelTexts(bars).contains("Hakuna data kwa kipindi hiki"));
}

TEST(ChartWidgets, DonutShowsPositiveEntriesWithTheirShares)
{
    const DonutChart donut(
        {{"cash", 3000}, {"bank", 0}, {"mobile", 1000}}, [](const auto& e) { return e.first; },
        [](const auto&, int) { return QColor(Qt::red); }, "Jumla");
    ASSERT_NE(donut.painter(), nullptr);
    // "bank" has nothing and is dropped, which leaves 3,000 and 1,000. Their sum of 4,000 is the
    // base of both shares and appears in the short form as "4.0K".
    EXPECT_EQ(donut.painter()->slices().size(), 2);
    const QStringList texts = labelTexts(donut);
    EXPECT_TRUE(texts.contains("3,000 TZS · 75%"));
    EXPECT_TRUE(texts.contains("1,000 TZS · 25%"));
    EXPECT_TRUE(texts.contains("4.0K"));
}

// The charts get no points here: the legend depends on the profit flag and not on the data.
TEST(ChartWidgets, TrendLegendShowsProfitOnlyWhenAsked)
{
    const TrendChart withProfit({}, true, 190);
    const TrendChart salesOnly({}, false, 190);
    EXPECT_TRUE(labelTexts(withProfit).contains("Faida halisi"));
    EXPECT_TRUE(labelTexts(withProfit).contains("Mauzo"));
    EXPECT_FALSE(labelTexts(salesOnly).contains("Faida halisi"));
}

} // namespace
} // namespace tendaro::reports
