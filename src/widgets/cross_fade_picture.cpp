/*
 * Blends two images inside a rounded clip. setPicture() moves the current image to m_previous and
 * starts an animation that drives m_progress from 0 to 1; paintEvent() reads these to draw the new
 * image over the old. The other setters store a value and schedule a repaint.
 */
#include "widgets/cross_fade_picture.h"

#include "core/widgets/animation.h"
#include "widgets/image_cache.h"

#include <QPainter>
#include <QPainterPath>

namespace tendaro::ui {

CrossFadePicture::CrossFadePicture(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("crossFadePicture"));
    setAttribute(Qt::WA_NoSystemBackground);
}

void CrossFadePicture::setPicture(const QImage& picture, std::chrono::milliseconds fade)
{
    if (m_fade) {
        m_fade->stop();
    }
    // Must come before m_current is overwritten, or the outgoing picture is lost.
    m_previous = m_current;
    m_current = picture;
    m_progress = 0;
    m_fade = animate(
        this, fade, Curve::EaseInOut,
        [this](qreal t) {
            m_progress = t;
            update();
        },
        [this]() {
            // By now the new picture is opaque, so the old image can be released.
            m_previous = QImage();
            m_progress = 1;
            update();
        });
}

void CrossFadePicture::setRadius(qreal radius)
{
    m_radius = radius;
    update();
}

void CrossFadePicture::setBackground(const QColor& background)
{
    m_background = background;
    update();
}

void CrossFadePicture::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void CrossFadePicture::setFallback(std::function<void(QPainter&, const QRectF&)> paint)
{
    m_fallback = std::move(paint);
    update();
}

void CrossFadePicture::drawOne(QPainter& painter, const QImage& image, qreal opacity)
{
    painter.save();
    painter.setOpacity(opacity);
    if (image.isNull()) {
        if (m_fallback) {
            m_fallback(painter, rect());
        }
    } else {
        drawImageCovering(painter, image, rect(), m_alignment);
    }
    painter.restore();
}

void CrossFadePicture::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect(), m_radius, m_radius);
    painter.setClipPath(clip);
    painter.fillRect(rect(), m_background);
    // The old picture stays opaque underneath: at 0.5 the new one covers it by half, and the
    // background does not shine through as it would if both faded.
    if (m_progress < 1) {
        drawOne(painter, m_previous, 1.0);
    }
    drawOne(painter, m_current, m_progress);
}

} // namespace tendaro::ui
