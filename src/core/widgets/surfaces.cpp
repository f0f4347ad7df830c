/*
 * Gives a widget a solid background by setting its palette's Window colour and switching on auto
 * fill.
 */
#include "core/widgets/surfaces.h"

#include "core/theme/colors.h"

#include <QPalette>
#include <QWidget>

namespace tendaro::ui {

void fillBackground(QWidget* widget, QRgb rgb)
{
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color::of(rgb));
    widget->setPalette(palette);
}

} // namespace tendaro::ui
