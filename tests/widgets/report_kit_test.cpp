// The kit pieces the reports screen brought: the underlined tab bar and the
// day-change timer.
#include "core/widgets/day_watcher.h"
#include "models/date_time.h"
#include "widgets/tab_bar.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace tendaro;

TEST(UnderlineTabBar, ATapSelectsTheTabUnderIt)
{
    ui::UnderlineTabBar bar({QStringLiteral("Ripoti"), QStringLiteral("Stock")});
    bar.resize(400, bar.sizeHint().height());
    bar.show();
    QSignalSpy changed(&bar, &ui::UnderlineTabBar::currentChanged);
    EXPECT_EQ(bar.currentIndex(), 0);
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(1).center());
    EXPECT_EQ(bar.currentIndex(), 1);
    // The selected tab again: no change to report.
    QTest::mouseClick(&bar, Qt::LeftButton, {}, bar.tabRect(1).center());
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.first().first().toInt(), 1);
    // The amber underline sits under the selected tab only.
    const QImage picture = bar.grab().toImage();
    const QPoint under(bar.tabRect(1).center().x(), bar.height() - 2);
    const QPoint notUnder(bar.tabRect(0).center().x(), bar.height() - 2);
    EXPECT_EQ(picture.pixelColor(under * picture.devicePixelRatio()), QColor::fromRgba(0xFFF5A623));
    EXPECT_NE(picture.pixelColor(notUnder * picture.devicePixelRatio()), QColor::fromRgba(0xFFF5A623));
}

TEST(DayWatcher, ReportsANewDayOfTheAppsClockOnce)
{
    ScopedNow evening(*DateTime::local(2026, 12, 13, 23, 59));
    ui::DayWatcher timer;
    QSignalSpy changed(&timer, &ui::DayWatcher::dayChanged);
    timer.recheck();
    EXPECT_EQ(changed.size(), 0);
    ScopedNow morning(*DateTime::local(2026, 12, 14, 0, 0, 30));
    timer.recheck();
    timer.recheck();
    EXPECT_EQ(changed.size(), 1);
}
