// The check every screen makes after a co_await: is it still shown? A screen
// that was closed meanwhile (its route popped, replaced, or the widget
// destroyed) opens nothing and shows nothing more.
//
//   LifetimeGuard guard(this);
//   const auto pin = co_await showBottomSheet(this, sheet);
//   if (!guard) co_return;
#pragma once

#include <QPointer>
#include <QWidget>

namespace tendaro::ui {

class LifetimeGuard
{
public:
    explicit LifetimeGuard(const QWidget* screen);

    // The screen still exists and no route holding it has closed.
    bool isAlive() const;
    explicit operator bool() const { return isAlive(); }
    // The screen while alive, else nullptr.
    QWidget* get() const { return isAlive() ? m_screen.data() : nullptr; }

private:
    QPointer<QWidget> m_screen;
};

} // namespace tendaro::ui
