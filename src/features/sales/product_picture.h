// A product's picture painted into a rounded box (list rows and grid tiles
// that are painted, not built from widgets): the picture from its file or
// the network image cache, else the tinted box or tool tile.
#pragma once

#include "models/product.h"

#include <QRectF>

class QPainter;
class QWidget;

namespace tendaro::sales {

// `view` is repainted when a network picture arrives later.
void paintProductPicture(
    QPainter& painter, const QRectF& box, const Product& product, QWidget* view, qreal radius);

} // namespace tendaro::sales
