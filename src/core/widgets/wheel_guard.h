// The application-wide wheel guard. A mouse wheel that turns over a
// drop-down, spin box, date edit, slider, dial or tab bar leaves its value
// alone and scrolls the page around it, so scrolling a long form never
// silently picks another category, unit or supplier, not even in the control
// the user has just used (it keeps the focus). Values change by a click, the
// keys or the open drop-down list, which still scrolls. These controls also
// no longer take the focus from a passing wheel.
#pragma once

class QWidget;

namespace tendaro::ui {

// Installs the guard on the running application; later calls do nothing.
// Every Navigator calls it, so every screen, sheet and dialog has it without
// asking.
void installWheelGuard();

// Whether `widget` is a control that the wheel would change: the kinds the
// guard holds back.
bool changesValueOnWheel(const QWidget& widget);

} // namespace tendaro::ui
