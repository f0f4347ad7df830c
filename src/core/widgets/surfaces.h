// Widget surfaces in the theme's colours.
#pragma once

#include <QRgb>

class QWidget;

namespace tendaro::ui {

// Makes `widget` paint its whole background in `rgb` (a page, a pane).
void fillBackground(QWidget* widget, QRgb rgb);

} // namespace tendaro::ui
