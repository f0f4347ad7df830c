// A mouse wheel turned over a widget, delivered the way the window system
// delivers it: to the widget that is under the cursor at that point, as a
// spontaneous event, so that the application's focus rules and its passing
// of an unhandled turn to the parents apply.
#pragma once

#include <QApplication>
#include <QSpontaneKeyEvent>
#include <QWheelEvent>
#include <QWidget>

namespace tendaro::test {

// One notch is 120; a negative turn scrolls down. Returns the widget that
// received the turn (null when nothing of the window lies there).
inline QWidget* turnWheel(QWidget* over, int angle = -120, QPoint at = QPoint(-1, -1))
{
    const QPoint local = at.x() < 0 ? over->rect().center() : at;
    const QPoint global = over->mapToGlobal(local);
    QWidget* window = over->window();
    QWidget* target = window->childAt(window->mapFromGlobal(global));
    if (!target) {
        target = window;
    }
    QWheelEvent turn(QPointF(target->mapFromGlobal(global)), QPointF(global), QPoint(), QPoint(0, angle),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&turn);
    qApp->notify(target, &turn);
    return target;
}

} // namespace tendaro::test
