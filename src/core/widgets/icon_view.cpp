/*
 * Paints one glyph of the icon font, as a widget or through paintIcon on any painter. IconView
 * holds just a name, size and colour and hands them over at each paint, so its setters need only
 * ask for a repaint.
 */
#include "core/widgets/icon_view.h"

#include "core/theme/fonts.h"

#include <QPainter>

namespace tendaro::ui {

IconView::IconView(const QString& name, int pixelSize, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
    , m_pixelSize(pixelSize)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Clicks go to the widget beneath, so an icon does not block what it lies on.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconView::setName(const QString& name)
{
    m_name = name;
    update();
}

void IconView::setPixelSize(int pixelSize)
{
    m_pixelSize = pixelSize;
    // The size hint follows the pixel size, so the layout must be told as well.
    updateGeometry();
    update();
}

void IconView::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QSize IconView::sizeHint() const
{
    return QSize(m_pixelSize, m_pixelSize);
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintIcon(painter, rect(), m_name, m_pixelSize, m_color);
}

void paintIcon(
    QPainter& painter, const QRectF& rect, const QString& name, qreal pixelSize, const QColor& color)
{
    const QString glyph = iconGlyph(name);
    // Leaves before save(), so save and restore stay paired.
    if (glyph.isEmpty()) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(iconFont(pixelSize));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyph);
    painter.restore();
}

} // namespace tendaro::ui
