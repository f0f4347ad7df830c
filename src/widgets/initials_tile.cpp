/*
 * Draws a square placeholder picture: a tinted rounded tile with either a lone symbol or a symbol
 * in a white circle above initials. layoutFor turns a spec and the available space into sizes, and
 * markGeometry turns those sizes into rectangles. Both paint and markRect go through these two
 * steps, so the area reported for the mark matches what is drawn. Painting is static and works on
 * a caller's painter; the widget itself only keeps a spec and paints it over its own rectangle.
 */
#include "widgets/initials_tile.h"

#include "core/theme/colors.h"
#include "core/theme/dui.h"
#include "core/theme/metrics.h"
#include "core/widgets/icon_view.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace tendaro::ui {

InitialsTile::InitialsTile(Spec spec, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("initialsTile"));
    if (m_spec.size) {
        // Rounding up keeps a fractional size from being cut: 40.5 gives a widget of 41 pixels,
        // with the 40.5 square centred in it.
        setFixedSize(qCeil(*m_spec.size), qCeil(*m_spec.size));
    } else {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // The flag makes a layout ask heightForWidth, which answers with the width itself, so a
        // tile that fills its space stays square.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
}

void InitialsTile::setSpec(Spec spec)
{
    m_spec = std::move(spec);
    update();
}

QColor InitialsTile::tint(bool isService)
{
    return color::of(isService ? color::kServiceTint : color::kProductTint);
}

QColor InitialsTile::ink(bool isService)
{
    return color::of(isService ? color::kServiceInk : color::kNavy);
}

QString InitialsTile::symbol(bool isService)
{
    return isService ? QStringLiteral("forum") : QStringLiteral("inventory_2");
}

InitialsTile::Layout InitialsTile::layoutFor(const Spec& spec, const QSizeF& available)
{
    Layout layout;
    layout.side = spec.size ? *spec.size : std::min(available.width(), available.height());
    // Only an explicit size can lead to the lone symbol; a tile that fills its space keeps the
    // full layout however small it gets.
    if (spec.size && *spec.size < size::kInitialsTileFullMin) {
        layout.symbolOnly = true;
        layout.symbolSize = *spec.size / 2;
        return layout;
    }
    // The circle and the symbols follow the side, the initials follow the font size. A side of 100
    // with font size 24 gives a circle of 36, a symbol of 18.72 inside it, initials of 13.2 and a
    // faint symbol of 80.
    layout.circleDiameter = layout.side * 0.36;
    layout.symbolSize = layout.circleDiameter * 0.52;
    layout.initialsSize = spec.fontSize * 0.55;
    layout.faintSymbolSize = layout.side * 0.8;
    return layout;
}

namespace {

struct MarkGeometry
{
    QRectF square;
    QRectF circle;
    QRectF initials;
    QFont initialsFont;
};

MarkGeometry markGeometry(const InitialsTile::Layout& layout, const QRectF& area, const QFont& base)
{
    MarkGeometry g;
    g.square = QRectF(
        area.center().x() - layout.side / 2, area.center().y() - layout.side / 2, layout.side, layout.side);
    g.initialsFont = base;
    // A symbol-only layout leaves initialsSize at 0, and QFont refuses a pixel size below 1.
    g.initialsFont.setPixelSize(std::max(1, qRound(layout.initialsSize)));
    g.initialsFont.setWeight(QFont::ExtraBold);
    g.initialsFont.setLetterSpacing(QFont::AbsoluteSpacing, layout.initialsSize * 0.18);
    const QFontMetricsF metrics(g.initialsFont);
    const qreal gap = layout.side * 0.05;
    const qreal columnHeight = layout.circleDiameter + gap + metrics.height();
    const qreal top = g.square.center().y() - columnHeight / 2;
    g.circle = QRectF(
        g.square.center().x() - layout.circleDiameter / 2, top, layout.circleDiameter, layout.circleDiameter);
    g.initials = QRectF(g.square.left(), g.circle.bottom() + gap, g.square.width(), metrics.height());
    return g;
}

} // namespace

QRectF InitialsTile::markRect(const QRectF& box, const Spec& spec, const QFont& base)
{
    const Layout layout = layoutFor(spec, box.size());
    const MarkGeometry g = markGeometry(layout, box, base);
    if (layout.symbolOnly) {
        const qreal s = layout.symbolSize;
        return QRectF(g.square.center().x() - s / 2, g.square.center().y() - s / 2, s, s);
    }
    // The text row spans the whole square, so the width of the letters is measured to get a tight
    // rectangle, capped at the square for long initials.
    const qreal textWidth = std::min(
        g.square.width(), QFontMetricsF(g.initialsFont).horizontalAdvance(DUI::initials(spec.name)));
    const QRectF text(
        g.square.center().x() - textWidth / 2, g.initials.top(), textWidth, g.initials.height());
    return g.circle.united(text);
}

void InitialsTile::paint(QPainter& painter, const QRectF& area, const Spec& spec)
{
    const Layout layout = layoutFor(spec, area.size());
    const MarkGeometry g = markGeometry(layout, area, painter.font());
    const QRectF& box = g.square;
    const QColor inkColor = ink(spec.isService);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, spec.radius, spec.radius);
    painter.fillPath(shape, tint(spec.isService));
    if (layout.symbolOnly) {
        paintIcon(painter, box, symbol(spec.isService), layout.symbolSize, inkColor);
        painter.restore();
        return;
    }
    // The faint symbol hangs over the corner and must be cut to the rounded shape: at side 100 it
    // is 80 wide and starts 49.6 before the right edge, so 30.4 would stick out.
    painter.setClipPath(shape);
    // The large faint symbol, set off the lower right corner.
    QColor faint = inkColor;
    faint.setAlphaF(0.07f);
    const qreal f = layout.faintSymbolSize;
    paintIcon(painter, QRectF(box.right() - f * 0.62, box.bottom() - f * 0.62, f, f), symbol(spec.isService),
        f, faint);

    // The white circle with the symbol, and the initials under it.
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(color::kWhite));
    painter.drawEllipse(g.circle);
    paintIcon(painter, g.circle, symbol(spec.isService), layout.symbolSize, inkColor);
    painter.setFont(g.initialsFont);
    painter.setPen(inkColor);
    painter.drawText(g.initials, Qt::AlignHCenter | Qt::AlignTop, DUI::initials(spec.name));
    painter.restore();
}

QSize InitialsTile::sizeHint() const
{
    const int side = m_spec.size ? qCeil(*m_spec.size) : 120;
    return QSize(side, side);
}

void InitialsTile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    paint(painter, rect(), m_spec);
}

} // namespace tendaro::ui
