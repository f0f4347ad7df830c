// A quick second click is a second tap. The window system hands the second
// press of a quick pair to the widget as a double-click instead of a press:
// a plain widget takes it as a press, but a scroll area drops it and an item
// view takes it as no click, so a cashier's third quick tap on a tile or a
// row counted once less.
#pragma once

class QWidget;

namespace tendaro::ui {

// Hands every double-click on `surface` (a scroll area's or item view's
// viewport) on as the press it replaced, so its press and release handling,
// and an item view's clicked(), see each tap. For surfaces whose taps count
// or open something; text fields keep their double-click.
void countDoubleClicksAsTaps(QWidget* surface);

} // namespace tendaro::ui
