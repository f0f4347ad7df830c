/*
 * Replaces a double-click event with a newly built press, sent to the same widget at once, and
 * stops the original there. Position, button, modifiers, device and timestamp are carried over.
 */
#include "core/widgets/double_click_taps.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

namespace tendaro::ui {

namespace {

class DoubleClickTaps final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::MouseButtonDblClick) {
            return false;
        }
        const auto* click = static_cast<QMouseEvent*>(event);
        QMouseEvent press(QEvent::MouseButtonPress, click->position(), click->scenePosition(),
            click->globalPosition(), click->button(), click->buttons(), click->modifiers(),
            click->pointingDevice());
        press.setTimestamp(click->timestamp());
        // The new press passes through this filter too, but its type is not MouseButtonDblClick,
        // so it goes on to the widget and starts no loop.
        QCoreApplication::sendEvent(watched, &press);
        return true;
    }
};

} // namespace

void countDoubleClicksAsTaps(QWidget* surface)
{
    if (surface && !surface->findChild<DoubleClickTaps*>(QString(), Qt::FindDirectChildrenOnly)) {
        surface->installEventFilter(new DoubleClickTaps(surface));
    }
}

} // namespace tendaro::ui
