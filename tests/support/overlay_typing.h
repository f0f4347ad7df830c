// Typing into a sheet or dialog as a person does: wait until it has finished
// opening (its enter animation, when animations run, included), then send
// the keys to whatever widget of the window holds the keyboard focus.
#pragma once

#include "event_loop.h"

#include "core/widgets/overlay_route.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

#include <functional>

#include <gtest/gtest.h>

namespace tendaro::test {

// Whether `window` shows at least one sheet or dialog and every one of them
// that is not closing has finished opening.
inline bool overlaysOpened(const QWidget* window)
{
    bool any = false;
    for (const ui::OverlayRoute* route : window->findChildren<ui::OverlayRoute*>()) {
        if (route->isClosing() || !route->isVisible()) {
            continue;
        }
        if (!route->isOpened()) {
            return false;
        }
        any = true;
    }
    return any;
}

// Runs the event loop, its timers and animations included, until `done`
// holds; false when it still does not after a generous bound.
[[nodiscard]] inline bool waitWithTimers(const std::function<bool()>& done)
{
    return QTest::qWaitFor(done, 30000);
}

// Runs the event loop until the window's sheets and dialogs have opened and
// the work queued meanwhile has run (as before a person's first key);
// false when none opens.
[[nodiscard]] inline bool waitForOverlayOpened(const QWidget* window)
{
    if (!waitWithTimers([window] { return overlaysOpened(window); })) {
        return false;
    }
    settle(20);
    return overlaysOpened(window);
}

// The keys of `text` to the focus widget, read anew for each key.
inline void typeIntoFocus(const QString& text)
{
    for (const QChar c : text) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            ADD_FAILURE() << "no widget has the keyboard focus";
            return;
        }
        QTest::keyClicks(focus, QString(c));
    }
}

// One key (Enter, Tab…) to the focus widget, then the queued work it started.
inline void pressInFocus(Qt::Key key)
{
    QWidget* focus = QApplication::focusWidget();
    if (!focus) {
        ADD_FAILURE() << "no widget has the keyboard focus";
        return;
    }
    QTest::keyClick(focus, key);
    settle(20);
}

// Waits for the sheet or dialog to open, types `text` into the focus widget
// and presses Enter there: a fatal failure when nothing opened.
inline void typeAndEnter(const QWidget* window, const QString& text)
{
    ASSERT_TRUE(waitForOverlayOpened(window)) << "no sheet or dialog finished opening";
    typeIntoFocus(text);
    pressInFocus(Qt::Key_Return);
}

} // namespace tendaro::test
