// A product's picture painted into a rounded box (list rows and grid tiles
// that are painted, not built from widgets): the picture from its file or
// the network image cache, else the tinted box or tool tile.
#pragma once

#include "models/product.h"

#include <QFont>
#include <QRectF>

class QPainter;
class QWidget;

namespace tendaro::sales {

// `view` is repainted when a network picture arrives later.
void paintProductPicture(
    QPainter& painter, const QRectF& box, const Product& product, QWidget* view, qreal radius);

// Where the placeholder's symbol and initials go in `box`, for badges that
// must not cover them; `base` is the painter's font.
QRectF productPictureMark(const QRectF& box, const Product& product, const QFont& base);

} // namespace tendaro::sales
