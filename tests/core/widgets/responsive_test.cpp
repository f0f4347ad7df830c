/*
 * Checks the layout rules that depend on window size. `MinHeightWrapper` lets its content fill it
 * until the height falls below what that width needs, then scrolls; `BreakpointWatcher` reports
 * when a resize moves the window's width into another band.
 */
#include "kit_test_support.h"

#include "core/widgets/responsive.h"

#include <QSignalSpy>

using namespace tendaro::ui;

TEST(ResponsiveTest, MinimumHeightRule)
{
    struct Case
    {
        int width;
        int height;
        bool scrolls;
        int contentHeight;
    };
    const Case cases[] = {
        {1200, 600, false, 600}, // wide: needs 540
        {800, 700, true, 720}, // narrow: needs 720
        {900, 540, false, 540}, // exactly 900 is wide; exactly the needed height does not scroll
        {899, 719, true, 720},
        {899, 720, false, 720},
        {900, 539, true, 540},
    };
    MinHeightWrapper wrapper;
    auto* content = new QWidget;
    wrapper.setContent(content);
    wrapper.show();
    // One wrapper goes through all the cases in turn, so scrolling is also seen switching on and
    // off again.
    for (const Case& c : cases) {
        wrapper.resize(c.width, c.height);
        EXPECT_EQ(wrapper.isScrolling(), c.scrolls) << c.width << "x" << c.height;
        EXPECT_EQ(content->height(), c.contentHeight) << c.width << "x" << c.height;
        // Checked only without scrolling, since a scroll bar can take some of the width.
        if (!c.scrolls) {
            EXPECT_EQ(content->width(), c.width);
        }
    }
    EXPECT_EQ(minimumContentHeight(900), 540);
    EXPECT_EQ(minimumContentHeight(899), 720);
}

TEST(ResponsiveTest, BreakpointsCountFromTheWindowWidth)
{
    QWidget window;
    auto* inner = new QWidget(&window);
    window.resize(999, 600);
    window.show();
    EXPECT_FALSE(isAtLeast(inner, breakpoint::kSideBar));
    EXPECT_TRUE(isDesktopWidth(inner));
    BreakpointWatcher watcher(inner, {breakpoint::kPanel, breakpoint::kDesktop, breakpoint::kSideBar});
    // The band is the number of breakpoints reached: 999 reaches two of the three, 1000 all three
    // and 899 only one.
    EXPECT_EQ(watcher.band(), 2);
    QSignalSpy spy(&watcher, &BreakpointWatcher::bandChanged);
    window.resize(1000, 600);
    EXPECT_TRUE(isAtLeast(inner, breakpoint::kSideBar));
    window.resize(1100, 600); // same band: no signal
    window.resize(899, 600);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toInt(), 3);
    EXPECT_EQ(spy[1][0].toInt(), 1);
    EXPECT_FALSE(isDesktopWidth(inner));
}
