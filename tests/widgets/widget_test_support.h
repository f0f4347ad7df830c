// Shared bits of the component tests.
#pragma once

#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"

#include <QApplication>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

namespace tendaro::ui::test {

// The members are built in this order and destroyed in reverse. The clock must stay declared
// before its scope, so that the scope is gone before the clock it refers to. A fixture with its
// own SetUpTestSuite has to call this one for the theme.
class WidgetTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { installRootTheme(*qApp); }

    ScopedInstantAnimations instant{true};
    ManualClock clock;
    ScopedClock clockScope{clock};
};

// Runs several rounds because one event can post the next. It does not wait for time to pass, so
// real timers need qWaitFor instead.
inline void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
    }
}

// Pixels in `rect` of `image` whose colour is clearly not grey.
inline int colourfulPixels(const QImage& image, const QRect& rect)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int spread
                = std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()});
            count += spread > 60;
        }
    }
    return count;
}

// Each channel must be within the tolerance on its own; alpha is ignored. For 0xEF4444 and 30, red
// may be 209 to 255 and green and blue 38 to 98.
inline int pixelsLike(const QImage& image, const QRect& rect, QRgb rgb, int tolerance = 12)
{
    int count = 0;
    const QRect area = rect.intersected(image.rect());
    const QColor want = QColor::fromRgb(rgb);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - want.red()) <= tolerance
                && std::abs(c.green() - want.green()) <= tolerance
                && std::abs(c.blue() - want.blue()) <= tolerance;
        }
    }
    return count;
}

} // namespace tendaro::ui::test
