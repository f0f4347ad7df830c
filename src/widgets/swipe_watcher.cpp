/*
 * Watches the whole application's events and turns sideways drags and wheel turns into swiped(). A
 * drag moves through three phases: a left press in the area makes it pressed, a far enough
 * sideways move makes it swiping, and the release returns it to idle. While pressed, events still
 * pass to the children; once swiping, moves and the left release are consumed here. Wheel turns
 * keep a running sum of their own and do not touch the phase.
 */
#include "widgets/swipe_watcher.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace tendaro::ui {

namespace {

// One notch of a wheel.
constexpr int kWheelStep = 120;

} // namespace

SwipeWatcher::SwipeWatcher(QWidget* area)
    : QObject(area)
    , m_area(area)
{
    // The children take the presses, so only the application sees them all.
    qApp->installEventFilter(this);
}

bool SwipeWatcher::inArea(QObject* watched) const
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // The application filter also sees objects that are no widgets; the cast rules those out. The
    // area is held by a QPointer, so it reads null once destroyed.
    return widget && m_area && m_area->isVisible() && (widget == m_area || m_area->isAncestorOf(widget));
}

void SwipeWatcher::cancelPress(QWidget* holder, const QPointF& global)
{
    // Far outside any widget: buttons let go without a click, lists without
    // a choice.
    const QPointF away(-100000, -100000);
    QMouseEvent release(
        QEvent::MouseButtonRelease, away, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent() brings this release straight back through eventFilter(). Without the flag it
    // would be taken for the user's own release, end the swipe and never reach the holder.
    m_cancelling = true;
    QCoreApplication::sendEvent(holder, &release);
    m_cancelling = false;
}

bool SwipeWatcher::eventFilter(QObject* watched, QEvent* event)
{
    if (m_cancelling) {
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* press = static_cast<QMouseEvent*>(event);
        // A press passed up from a child that ignored it is the same press.
        if (press->button() != Qt::LeftButton || !inArea(watched)
            || (m_phase == Phase::pressed && press->globalPosition() == m_pressGlobal)) {
            return false;
        }
        m_phase = Phase::pressed;
        m_pressGlobal = press->globalPosition();
        return false;
    }
    case QEvent::MouseMove: {
        if (m_phase == Phase::idle) {
            return false;
        }
        auto* move = static_cast<QMouseEvent*>(event);
        // The left button is already up, so its release was not seen here; the gesture is dropped.
        if (!(move->buttons() & Qt::LeftButton)) {
            m_phase = Phase::idle;
            return false;
        }
        if (m_phase == Phase::pressed) {
            const QPointF moved = move->globalPosition() - m_pressGlobal;
            // A move of 30 across and 10 down starts a swipe; 30 across and 16 down does not, as
            // 30 is less than 32. The phase then stays pressed, so a later move can still qualify.
            if (std::abs(moved.x()) < kStart || std::abs(moved.x()) < 2 * std::abs(moved.y())) {
                return false;
            }
            m_phase = Phase::swiping;
            if (auto* holder = qobject_cast<QWidget*>(watched)) {
                cancelPress(holder, move->globalPosition());
            }
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* release = static_cast<QMouseEvent*>(event);
        if (m_phase == Phase::idle || release->button() != Qt::LeftButton) {
            return false;
        }
        const bool swiping = m_phase == Phase::swiping;
        m_phase = Phase::idle;
        if (!swiping) {
            return false;
        }
        const qreal dx = release->globalPosition().x() - m_pressGlobal.x();
        // Only the distance between press and release counts: a drag out to 100 and back to 40
        // reports nothing, though its release is still consumed.
        if (std::abs(dx) >= kTurn) {
            emit swiped(dx < 0 ? 1 : -1);
        }
        return true;
    }
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const QPoint delta = wheel->angleDelta();
        if (delta.x() == 0 || std::abs(delta.x()) <= std::abs(delta.y()) || !inArea(watched)) {
            return false;
        }
        m_wheel += delta.x();
        // Small touchpad turns add up: four of 30 make one swipe. The sum then restarts at 0, so
        // three of 50 also give one swipe and the extra 30 is dropped.
        if (std::abs(m_wheel) >= kWheelStep) {
            const int direction = m_wheel < 0 ? 1 : -1;
            m_wheel = 0;
            emit swiped(direction);
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace tendaro::ui
