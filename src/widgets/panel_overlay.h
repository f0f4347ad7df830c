// A floating card over a dimmed window (the profile panel): the barrier fades
// in while the card fades and grows from a corner.
#pragma once

#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"

#include <QColor>
#include <QMargins>
#include <QPointF>

#include <chrono>
#include <functional>

namespace tendaro::ui {

struct PanelOverlayOptions
{
    QColor barrier = QColor::fromRgba(0x73000000); // black at 45 %
    bool dismissible = true; // a tap on the barrier closes it
    // The point the card grows from, as a fraction of the card (1, 0 = top right).
    QPointF scaleOrigin{1.0, 0.0};
    qreal scaleFrom = 0.92;
    std::chrono::milliseconds duration{220};
    Curve curve = Curve::EaseOutCubic;
    // Where the card goes in the window's area, given the height its content
    // asks for at a width; none = centred at its preferred size.
    std::function<QRect(const QRect& area, const std::function<int(int width)>& heightFor)> placement;
    int radius = 22;
    QColor background = QColor::fromRgba(0xFFFFFFFF);
    QMargins padding{18, 18, 18, 18};
    // On the window's root navigator (true) or the nearest one.
    bool root = true;
};

QCoro::Task<RouteResult> showPanelOverlay(
    QWidget* context, QWidget* content, PanelOverlayOptions options = {});

// The profile panel's placement: `width` wide (the window's width minus 2 ×
// `sideMargin` on windows narrower than `breakpoint`, where the top is
// `narrowTop`), `sideMargin` from the right edge, `wideTop` from the top, at
// most the height left minus `bottomMargin`.
std::function<QRect(const QRect&, const std::function<int(int)>&)> topRightPlacement(
    int width, int wideTop, int narrowTop, int sideMargin, int bottomMargin, int breakpoint);

} // namespace tendaro::ui
