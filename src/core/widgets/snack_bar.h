// Snack bars: a short message at the bottom of the window, one at a time;
// later ones wait their turn.
#pragma once

#include "core/theme/metrics.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tendaro::ui {

struct SnackBarOptions
{
    QColor background = QColor::fromRgba(0xFF323232);
    QColor foreground = QColor::fromRgba(0xFFFFFFFF);
    std::chrono::milliseconds duration = duration::kSnackBar;
    QString actionLabel;
    std::function<void()> onAction;

    // The red snack bar of forms and sheets.
    static SnackBarOptions error();
    // On navy (confirmations).
    static SnackBarOptions navy();
    // On a given colour.
    static SnackBarOptions on(const QColor& background);
};

void showSnackBar(QWidget* context, const QString& text, SnackBarOptions options = {});
// Removes the shown snack bar at once; the next waiting one follows.
void hideCurrentSnackBar(QWidget* context);
// The text of the snack bar shown now for `context`, "" when none.
QString currentSnackBarText(const QWidget* context);
// How many snack bars wait behind the shown one.
int queuedSnackBarCount(const QWidget* context);

} // namespace tendaro::ui
