// Modal bottom sheets. A sheet belongs to the navigator nearest to the
// context that opens it (inside a shell tab: that tab's area).
#pragma once

#include "core/theme/metrics.h"
#include "core/widgets/navigator.h"

#include <QColor>

#include <optional>

namespace tendaro::ui {

// A draggable sheet's heights, as fractions of the navigator's height.
struct SheetExtent
{
    qreal initial = 0.5;
    qreal min = 0.25;
    qreal max = 1.0;
};

struct SheetOptions
{
    // May take the navigator's full height; otherwise at most 9/16 of it.
    bool scrollControlled = false;
    // A sheet the user drags between min and max; it opens at initial and its
    // content fills it (the content scrolls itself). Dragged below min it closes.
    std::optional<SheetExtent> draggable;
    int topRadius = radius::kSheet;
    QColor background = QColor::fromRgba(0xFFFFFFFF);
    // A tap outside, Escape and dragging it down close it with no result.
    bool dismissible = true;
    bool enableDrag = true;
    // A small grey grab handle above the content.
    bool showHandle = false;
    // Centred at most this wide; 0 = the whole width.
    int maxWidth = size::kSheetMaxWidth;
};

// Shows `content` in a sheet rising from the bottom. The content closes it
// with closeRoute(widgetInside, value); the task completes after the sheet
// closed, with that value or none. Desktop form: no on-screen keyboard is
// allowed for. Enter in the last field the content shows presses its
// confirm: the push button marked default, else the last button after that
// field, so a filled form saves from the keyboard, refused as a click is.
// A field whose returnPressed the content handles keeps its own Enter.
QCoro::Task<RouteResult> showBottomSheet(QWidget* context, QWidget* content, SheetOptions options = {});

// A picking sheet with a handle over `screen`: the value a row of `content`
// closed it with; none when it was dismissed or `screen` went meanwhile.
QCoro::Task<RouteResult> pickInSheet(QWidget* screen, QWidget* content);

} // namespace tendaro::ui
