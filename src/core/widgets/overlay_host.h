// Where floating messages (snack bars, toasts) of a context are shown: the
// nearest widget marked as their host, else the window.
#pragma once

#include <QWidget>

namespace tendaro::ui {

// Marks `widget` as the host of the snack bars and toasts of the screens
// inside it (the gallery's demo frames; the window is the host otherwise).
void setOverlayHost(QWidget* widget, bool host = true);
QWidget* overlayHostFor(const QWidget* context);

} // namespace tendaro::ui
