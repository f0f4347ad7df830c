// A horizontal pager: one page at a time, swiped or moved with an animation,
// optionally turning by itself; and the row of dots that goes with it.
#pragma once

#include "core/widgets/animation.h"

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace tendaro {
class Timer;
}

namespace tendaro::ui {

class PageView : public QWidget
{
    Q_OBJECT
public:
    // Makes the widget of page `index`; the pager owns it and drops pages
    // that are out of sight.
    using Builder = std::function<QWidget*(int index)>;

    explicit PageView(QWidget* parent = nullptr);

    // `count` none: pages from 0 upwards without a last page.
    void setBuilder(Builder builder, std::optional<int> count);
    std::optional<int> count() const { return m_count; }
    // Rebuilds the pages (after the data behind them changed).
    void rebuild();

    int currentPage() const { return m_current; }
    QWidget* currentWidget() const;
    // The position in pages (fractional while moving).
    qreal position() const { return m_position; }
    bool isMoving() const { return m_animation || m_dragging; }

    void jumpToPage(int page);
    void animateToPage(int page, std::chrono::milliseconds duration, Curve curve = Curve::EaseInOut);
    void nextPage(std::chrono::milliseconds duration, Curve curve = Curve::EaseInOut);
    void previousPage(std::chrono::milliseconds duration, Curve curve = Curve::EaseInOut);

    // Turns to the next page every `interval` while the pager is shown and not
    // being dragged (a bounded pager starts over after its last page); none
    // stops it.
    void setAutoAdvance(std::optional<std::chrono::milliseconds> interval,
        std::chrono::milliseconds duration = std::chrono::milliseconds(500), Curve curve = Curve::EaseInOut);
    // Whether the user may swipe between pages.
    void setSwipeEnabled(bool enabled) { m_swipe = enabled; }

signals:
    // The page that counts as current changed (during a swipe it changes when
    // the move passes half way).
    void pageChanged(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    int clampPage(int page) const;
    void setPosition(qreal position);
    void layoutPages();
    QWidget* pageWidget(int index);
    void stopAnimation();
    void tick();

    Builder m_builder;
    std::optional<int> m_count;
    std::map<int, QPointer<QWidget>> m_pages;
    qreal m_position = 0;
    int m_current = 0;
    QPointer<QVariantAnimation> m_animation;
    bool m_swipe = true;
    bool m_dragging = false;
    bool m_pressed = false;
    QPointF m_pressPos;
    qreal m_pressPosition = 0;
    qint64 m_pressTime = 0;
    Timer* m_autoTimer = nullptr;
    std::chrono::milliseconds m_autoDuration{500};
    Curve m_autoCurve = Curve::EaseInOut;
    qreal m_wheelAccumulated = 0;
};

// One dot per page; the current one is wider and coloured. Changes animate.
class PageDots : public QWidget
{
    Q_OBJECT
public:
    struct Style
    {
        qreal activeWidth = 18;
        qreal inactiveWidth = 6;
        qreal height = 6;
        qreal radius = 3;
        qreal spacing = 6; // between two dots
        QColor active = QColor::fromRgba(0xFF1B2E6B);
        QColor inactive = QColor::fromRgba(0xFFC7D2EA);
        std::chrono::milliseconds duration{300};
    };

    explicit PageDots(Style style, QWidget* parent = nullptr);
    explicit PageDots(QWidget* parent = nullptr);

    void setCount(int count);
    int count() const { return static_cast<int>(m_weights.size()); }
    void setCurrent(int index);
    int current() const { return m_current; }
    // How far dot `index` is drawn as the current one (0 to 1).
    qreal weight(int index) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Style m_style;
    int m_current = 0;
    std::vector<AnimatedValue*> m_weights;
};

} // namespace tendaro::ui
