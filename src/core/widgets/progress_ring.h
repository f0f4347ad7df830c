// An indeterminate circular progress indicator.
#pragma once

#include <QColor>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

namespace tendaro::ui {

// Starts an endless spinner turn owned by `widget`: each frame stores the
// turn's phase (0 to 1) in `*phase` and repaints the widget. `phase` must
// live as long as the widget.
QVariantAnimation* startSpinnerTurn(QWidget* widget, qreal* phase);

// Stops a turn started above and lets it go; null is ignored.
void stopSpinnerTurn(QVariantAnimation* spin);

class ProgressRing : public QWidget
{
    Q_OBJECT
public:
    explicit ProgressRing(int diameter = 20, qreal stroke = 2, const QColor& color = QColor(0xFF1B2E6B),
        QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    int diameter() const { return m_diameter; }
    QSize sizeHint() const override { return QSize(m_diameter, m_diameter); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    qreal m_stroke;
    QColor m_color;
    qreal m_phase = 0;
    QPointer<QVariantAnimation> m_spin;
};

} // namespace tendaro::ui
