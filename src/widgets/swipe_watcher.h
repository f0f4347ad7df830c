// Sideways swipes over an area, whatever child the press lands on: a mostly
// horizontal drag with the left button (or a sideways wheel turn, as a
// touchpad gives) reports its direction. Once a drag reads as a swipe, the
// child that took the press gets a release far outside itself, so a button
// under the pointer is not clicked, and the rest of the drag reaches no one.
#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <QWidget>

namespace tendaro::ui {

class SwipeWatcher : public QObject
{
    Q_OBJECT
public:
    // Sideways pixels before a drag reads as a swipe (taps and vertical
    // drags stay with the children).
    static constexpr int kStart = 24;
    // Sideways pixels at the release for the swipe to count.
    static constexpr int kTurn = 64;

    // Watches the application's events for presses inside `area` while it is
    // shown; `area` also owns the watcher.
    explicit SwipeWatcher(QWidget* area);

signals:
    // +1: the pointer moved left (towards the next page); -1: right.
    void swiped(int direction);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Phase { idle, pressed, swiping };

    bool inArea(QObject* watched) const;
    void cancelPress(QWidget* holder, const QPointF& global);

    QPointer<QWidget> m_area;
    Phase m_phase = Phase::idle;
    QPointF m_pressGlobal;
    bool m_cancelling = false;
    int m_wheel = 0;
};

} // namespace tendaro::ui
