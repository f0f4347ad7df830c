// The one application-wide key filter. Screens register key handlers with
// it (the scanner detector, F2, Ctrl+Enter, the digits of PIN pads); each
// key press is offered once, at its first delivery, before shortcuts and
// before the focused widget, to the handlers of screens that are not covered
// by another page or a modal overlay.
#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tendaro::ui {

// Returns true when it handled the key: the key then reaches no shortcut and
// no widget.
using KeyHandler = std::function<bool(const QKeyEvent& event)>;

struct KeyHandlerOptions
{
    // Also offer the repeats of a held key (F2 repeats while held).
    bool acceptRepeats = false;
};

class KeyFilter : public QObject
{
    Q_OBJECT
public:
    // The filter, installed on the application at first use.
    static KeyFilter& instance();

    // Offers key presses to `handler` while `screen` lives, is in the window
    // that has the keyboard and is not covered. Handlers run in the order
    // they were added; every eligible one is called. The registration ends
    // with remove() or when the screen is destroyed.
    int add(QWidget* screen, KeyHandler handler, KeyHandlerOptions options = {});
    void remove(int id);
    void removeAll(const QWidget* screen);
    int count() const { return static_cast<int>(m_registrations.size()); }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override;

private:
    KeyFilter();

    struct Registration
    {
        int id;
        QPointer<QWidget> screen;
        KeyHandler handler;
        KeyHandlerOptions options;
    };
    // What identifies one key press across its shortcut-override and press deliveries.
    struct Stamp
    {
        quint64 timestamp;
        int key;
        int modifiers;
        quint32 scanCode;
        QString text;
        bool autoRepeat;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const QKeyEvent& event);
    static bool isFirstDelivery(QObject* receiver);
    bool dispatch(QObject* receiver, const QKeyEvent& event);

    std::vector<Registration> m_registrations;
    int m_nextId = 1;
    // The press whose shortcut override was already offered, and the answer.
    std::optional<std::pair<Stamp, bool>> m_offered;
};

// Convenience: registers for the lifetime of `screen`.
inline int addKeyHandler(QWidget* screen, KeyHandler handler, KeyHandlerOptions options = {})
{
    return KeyFilter::instance().add(screen, std::move(handler), options);
}

} // namespace tendaro::ui
