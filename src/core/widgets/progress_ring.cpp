/*
 * Paints an arc that turns and breathes, both read from one phase. Showing the ring starts the
 * endless animation that writes the phase, unless animations are instant, and hiding it stops that
 * animation.
 */
#include "core/widgets/progress_ring.h"

#include "core/theme/metrics.h"
#include "core/widgets/animation.h"

#include <QPainter>
#include <QtMath>

namespace tendaro::ui {

QVariantAnimation* startSpinnerTurn(QWidget* widget, qreal* phase)
{
    auto* spin = new QVariantAnimation(widget);
    spin->setStartValue(0.0);
    spin->setEndValue(1.0);
    spin->setDuration(static_cast<int>(duration::kSpinnerTurn.count()));
    spin->setLoopCount(-1);
    // The widget is the connection's context as well, so the callback ends with it.
    QObject::connect(spin, &QVariantAnimation::valueChanged, widget, [widget, phase](const QVariant& v) {
        *phase = v.toReal();
        widget->update();
    });
    spin->start();
    return spin;
}

void stopSpinnerTurn(QVariantAnimation* spin)
{
    if (spin) {
        spin->stop();
        spin->deleteLater();
    }
}

ProgressRing::ProgressRing(int diameter, qreal stroke, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_stroke(stroke)
    , m_color(color)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ProgressRing::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void ProgressRing::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (Animations::instant() || m_spin) {
        return;
    }
    m_spin = startSpinnerTurn(this, &m_phase);
}

void ProgressRing::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    stopSpinnerTurn(m_spin);
}

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(width(), height());
    // Inset by half the stroke, because the pen straddles the outline: side 20 and stroke 2 give
    // an 18-wide box whose stroke just touches the edges.
    const QRectF box((width() - side) / 2 + m_stroke / 2, (height() - side) / 2 + m_stroke / 2,
        side - m_stroke, side - m_stroke);
    QPen pen(m_color, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // The arc grows and shrinks while the whole ring turns.
    // Standing still (instant animations) it shows a three-quarter ring.
    const qreal sweep = m_spin ? 40 + 230 * (0.5 - 0.5 * qCos(m_phase * 2 * M_PI)) : 270;
    // One phase cycle is two whole turns, and the sweep goes from 40 to 270 degrees and back, so
    // the loop restarts without a jump. At phase 0.25 the sweep is 155 and the start -180.
    // Negative angles run clockwise, and drawArc() counts in sixteenths of a degree.
    const qreal start = -m_phase * 720;
    painter.drawArc(box, qRound(start * 16), qRound(-sweep * 16));
}

} // namespace tendaro::ui
