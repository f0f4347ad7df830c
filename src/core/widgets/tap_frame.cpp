/*
 * Turns a plain frame into a click target: a left-button release inside its bounds runs the
 * callback, if one was given.
 */
#include "core/widgets/tap_frame.h"

#include <QMouseEvent>

namespace tendaro::ui {

TapFrame::TapFrame(std::function<void()> onTap, QWidget* parent)
    : QFrame(parent)
    , m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
}

void TapFrame::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap) {
        m_onTap();
    }
}

} // namespace tendaro::ui
