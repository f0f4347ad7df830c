// Pull-to-refresh around a scrolling list: pulled down at its top (mouse
// drag, or the wheel past the top), or asked by a refresh action (F5 or a
// button), it shows a ring below the top and runs the refresh; the ring
// stays until the refresh has finished.
#pragma once

#include <QAbstractScrollArea>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace tendaro {
class Timer;
}

namespace tendaro::ui {

class RefreshControl : public QWidget
{
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<>()>;

    // Takes `scrollArea` into itself; it can always be pulled, even when its
    // content is shorter than the view.
    RefreshControl(QAbstractScrollArea* scrollArea, Action onRefresh, QWidget* parent = nullptr);

    QAbstractScrollArea* scrollArea() const { return m_scroll; }
    void setIndicatorColor(const QColor& color);
    // The ring's distance from the top while refreshing (20 by default).
    void setIndicatorOffset(int offset);

    bool isRefreshing() const { return m_refreshing; }
    qreal pullDistance() const { return m_pull; }

    // The refresh action: shows the ring and runs the refresh; while one runs
    // another is not started (it completes when the running one does).
    QCoro::Task<> refresh();

    // The gesture, as the mouse and the wheel drive it.
    void pullBy(qreal distance);
    void release();

signals:
    void refreshStarted();
    void refreshFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    class Indicator;
    bool atTop() const;
    void placeIndicator();
    void finish();

    QAbstractScrollArea* m_scroll;
    Action m_action;
    Indicator* m_indicator;
    int m_offset;
    qreal m_pull = 0;
    bool m_refreshing = false;
    bool m_dragging = false;
    qreal m_dragStartY = 0;
    Timer* m_wheelRest = nullptr;
    std::vector<std::coroutine_handle<>> m_waiting;
};

} // namespace tendaro::ui
