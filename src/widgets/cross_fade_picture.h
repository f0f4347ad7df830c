// A picture panel that cross-fades to the next picture (the sign-in frame's
// photos, the welcome screen's featured card). The picture covers the panel,
// cropped; child widgets lie over it.
#pragma once

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <chrono>
#include <functional>

namespace tendaro::ui {

class CrossFadePicture : public QWidget
{
    Q_OBJECT
public:
    explicit CrossFadePicture(QWidget* parent = nullptr);

    // Shows `picture`, fading from the one shown before over `fade`.
    void setPicture(const QImage& picture, std::chrono::milliseconds fade = std::chrono::milliseconds(900));
    QImage picture() const { return m_current; }
    // 1 once the last change has finished.
    qreal fadeProgress() const { return m_progress; }

    void setRadius(qreal radius);
    void setBackground(const QColor& background);
    // Which part stays when the picture is cropped.
    void setAlignment(Qt::Alignment alignment);
    // Drawn instead of a null picture (a picture that could not be loaded).
    void setFallback(std::function<void(QPainter&, const QRectF&)> paint);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void drawOne(QPainter& painter, const QImage& image, qreal opacity);

    QImage m_previous;
    QImage m_current;
    qreal m_progress = 1;
    qreal m_radius = 0;
    QColor m_background = QColor::fromRgba(0xFF1B2E6B);
    Qt::Alignment m_alignment = Qt::AlignCenter;
    std::function<void(QPainter&, const QRectF&)> m_fallback;
    QPointer<QVariantAnimation> m_fade;
};

} // namespace tendaro::ui
