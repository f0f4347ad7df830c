// Quick clicks at one spot, sent as the window system sends them: the press
// of every second click within the double-click time arrives as a
// double-click event, not as a press.
#pragma once

#include <QTest>
#include <QWidget>

namespace tendaro::test {

inline void quickClicks(QWidget* surface, QPoint at, int clicks)
{
    for (int i = 0; i < clicks; ++i) {
        if (i % 2 == 0) {
            QTest::mousePress(surface, Qt::LeftButton, {}, at);
        } else {
            QTest::mouseDClick(surface, Qt::LeftButton, {}, at);
        }
        QTest::mouseRelease(surface, Qt::LeftButton, {}, at);
    }
}

} // namespace tendaro::test
