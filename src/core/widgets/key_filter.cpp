/*
 * Watches the application's key events and offers presses to registered handlers through
 * dispatch(). Qt sends a press to the focus widget as ShortcutOverride before KeyPress: the first
 * runs the handlers and keeps their answer with the press's stamp in m_offered, the second takes
 * that answer instead of running them twice. A press with no matching answer is dispatched on the
 * spot.
 */
#include "core/widgets/key_filter.h"

#include "core/theme/widget_tree.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"

#include <QApplication>

#include <algorithm>

namespace tendaro::ui {

KeyFilter::KeyFilter() = default;

KeyFilter& KeyFilter::instance()
{
    // The first call needs an existing application object, which becomes the filter's parent and
    // so its owner.
    static KeyFilter* filter = [] {
        auto* f = new KeyFilter;
        f->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(f);
        return f;
    }();
    return *filter;
}

int KeyFilter::add(QWidget* screen, KeyHandler handler, KeyHandlerOptions options)
{
    const int id = m_nextId++;
    m_registrations.push_back(Registration{id, screen, std::move(handler), options});
    if (screen) {
        // Removal goes by id because QPointers to the screen are already null when destroyed() is
        // emitted. If remove() was called before, nothing matches and nothing happens.
        connect(screen, &QObject::destroyed, this, [this, id]() { remove(id); });
    }
    return id;
}

void KeyFilter::remove(int id)
{
    std::erase_if(m_registrations, [id](const Registration& r) { return r.id == id; });
}

void KeyFilter::removeAll(const QWidget* screen)
{
    std::erase_if(m_registrations, [screen](const Registration& r) { return r.screen == screen; });
}

KeyFilter::Stamp KeyFilter::stampOf(const QKeyEvent& event)
{
    return Stamp{event.timestamp(), event.key(), static_cast<int>(event.modifiers()), event.nativeScanCode(),
        event.text(), event.isAutoRepeat()};
}

bool KeyFilter::isFirstDelivery(QObject* receiver)
{
    // A key travels from the window to the focus widget and then up its
    // parents; only the arrival at the focus widget counts.
    if (QWidget* focus = QApplication::focusWidget()) {
        return receiver == focus;
    }
    auto* widget = qobject_cast<QWidget*>(receiver);
    // With no focus widget, the window itself is where the key counts.
    return widget && widget->isWindow();
}

bool KeyFilter::eventFilter(QObject* receiver, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyRelease) {
        if (isFirstDelivery(receiver)) {
            m_offered.reset();
        }
        return false;
    }
    if ((type != QEvent::KeyPress && type != QEvent::ShortcutOverride) || m_registrations.empty()) {
        return false;
    }
    if (!isFirstDelivery(receiver)) {
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const Stamp stamp = stampOf(*key);
    if (type == QEvent::ShortcutOverride) {
        // Offered here, before any shortcut; the press that follows is not
        // offered again. A handled key overrides the shortcuts and is then
        // swallowed when it is pressed.
        if (m_offered && m_offered->first == stamp) {
            return m_offered->second;
        }
        const bool handled = dispatch(receiver, *key);
        m_offered = std::make_pair(stamp, handled);
        if (handled) {
            // Accepting the override tells Qt that no shortcut may take the key, so it comes back
            // as a KeyPress, which is then swallowed.
            key->accept();
            return true;
        }
        return false;
    }
    if (m_offered && m_offered->first == stamp) {
        const bool handled = m_offered->second;
        m_offered.reset();
        return handled;
    }
    // An answer left from a different press must not be used for this one.
    m_offered.reset();
    return dispatch(receiver, *key);
}

bool KeyFilter::dispatch(QObject* receiver, const QKeyEvent& event)
{
    auto* receiverWidget = qobject_cast<QWidget*>(receiver);
    QWidget* window = receiverWidget ? logicalWindow(receiverWidget) : nullptr;
    // Handlers may add or remove registrations; work on a copy.
    const std::vector<Registration> registrations = m_registrations;
    bool handled = false;
    for (const Registration& registration : registrations) {
        // Checked for each entry in turn, since an earlier handler may have destroyed this screen;
        // the copy's QPointer is then null. A registration merely removed during the round is
        // still called in it.
        if (!registration.screen || !registration.handler) {
            continue;
        }
        if (event.isAutoRepeat() && !registration.options.acceptRepeats) {
            continue;
        }
        if (!LifetimeGuard(registration.screen).isAlive() || isCovered(registration.screen)) {
            continue;
        }
        // When no window is known, screens of all windows are eligible.
        if (window && logicalWindow(registration.screen) != window) {
            continue;
        }
        if (registration.handler(event)) {
            handled = true;
        }
    }
    return handled;
}

} // namespace tendaro::ui
