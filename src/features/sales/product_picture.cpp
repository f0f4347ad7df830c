/*
 * Paints a product's image, or a tinted placeholder, clipped to a rounded box, and tells where the
 * placeholder's mark lands. Both entry points take their spec from placeholderSpec, so a badge
 * placed by the mark matches what is painted. Painting does not wait for the network: a missing
 * picture starts a fetch and the placeholder stands in.
 */
#include "features/sales/product_picture.h"

#include "core/theme/metrics.h"
#include "widgets/image_cache.h"
#include "widgets/initials_tile.h"
#include "widgets/product_image.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

namespace tendaro::sales {

namespace {

ui::InitialsTile::Spec placeholderSpec(const QRectF& box, const Product& product, qreal radius)
{
    ui::InitialsTile::Spec spec;
    spec.name = product.name;
    spec.isService = product.isService();
    spec.radius = radius;
    const qreal side = std::min(box.width(), box.height());
    if (side < ui::size::kInitialsTileFullMin) {
        spec.size = side; // the symbol alone: the box or tool tile
    }
    return spec;
}

} // namespace

void paintProductPicture(
    QPainter& painter, const QRectF& box, const Product& product, QWidget* view, qreal radius)
{
    const bool service = product.isService();
    QPainterPath clip;
    clip.addRoundedRect(box, radius, radius);
    painter.save();
    painter.setClipPath(clip);
    // The tint goes down first and shows through where an image is transparent.
    painter.fillRect(box, ui::InitialsTile::tint(service));
    QImage image;
    const QString path = product.imagePath.value_or(QString());
    if (!path.isEmpty()) {
        if (ui::ProductImage::isNetworkImage(path)) {
            image = ui::ImageCache::instance().cached(path);
            if (image.isNull() && view) {
                QPointer<QWidget> target = view;
                ui::ImageCache::instance().fetch(path, view, [target](const QImage& fetched) {
                    // A failed fetch must not repaint: the next paint would find nothing cached
                    // and fetch again. The QPointer covers a view destroyed in the meantime.
                    if (target && !fetched.isNull()) {
                        target->update();
                    }
                });
            }
        } else {
            image = ui::ImageCache::instance().file(path);
        }
    }
    if (!image.isNull()) {
        ui::drawImageCovering(painter, image, box);
    } else {
        ui::InitialsTile::paint(painter, box, placeholderSpec(box, product, radius));
    }
    painter.restore();
}

QRectF productPictureMark(const QRectF& box, const Product& product, const QFont& base)
{
    return ui::InitialsTile::markRect(box, placeholderSpec(box, product, 0), base);
}

} // namespace tendaro::sales
