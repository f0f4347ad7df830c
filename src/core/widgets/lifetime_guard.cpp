/*
 * Tells code resuming after a wait whether its screen still exists in a route not closed.
 */
#include "core/widgets/lifetime_guard.h"

#include "core/widgets/navigator.h"

namespace tendaro::ui {

LifetimeGuard::LifetimeGuard(const QWidget* screen)
    : m_screen(const_cast<QWidget*>(screen))
{ }

bool LifetimeGuard::isAlive() const
{
    return m_screen && !isRouteClosed(m_screen);
}

} // namespace tendaro::ui
