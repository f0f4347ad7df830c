#include "core/widgets/wheel_guard.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QWidget>

namespace tendaro::ui {

namespace {

// A control with wheel focus would take the focus from the very turn the
// guard holds back, and the next turns would change it.
void keepFocusFromWheel(QWidget& widget)
{
    if (widget.focusPolicy() == Qt::WheelFocus && changesValueOnWheel(widget)) {
        widget.setFocusPolicy(Qt::StrongFocus);
    }
}

class WheelGuard final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType()) {
            return false;
        }
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Polish:
            keepFocusFromWheel(*widget);
            return false;
        case QEvent::Wheel:
            // Focused or not: a drop-down the user has just chosen from keeps
            // the focus, and the next turn meant for the page would choose
            // again. Its open list is another widget and still scrolls.
            if (!changesValueOnWheel(*widget)) {
                return false;
            }
            // Unhandled: the application offers the turn to the parents, up
            // to the scrolling page.
            event->ignore();
            return true;
        default:
            return false;
        }
    }
};

} // namespace

bool changesValueOnWheel(const QWidget& widget)
{
    if (qobject_cast<const QComboBox*>(&widget) || qobject_cast<const QAbstractSpinBox*>(&widget)
        || qobject_cast<const QTabBar*>(&widget)) {
        return true;
    }
    // Scroll bars are what the page scrolls with.
    return qobject_cast<const QAbstractSlider*>(&widget) && !qobject_cast<const QScrollBar*>(&widget);
}

void installWheelGuard()
{
    static QPointer<WheelGuard> guard;
    QCoreApplication* app = QCoreApplication::instance();
    if (guard || !app) {
        return;
    }
    guard = new WheelGuard(app);
    app->installEventFilter(guard);
    // Controls polished before the guard came.
    for (QWidget* widget : QApplication::allWidgets()) {
        keepFocusFromWheel(*widget);
    }
}

} // namespace tendaro::ui
