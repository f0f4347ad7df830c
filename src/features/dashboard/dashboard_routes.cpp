/*
 * Ties the home tab's route name to a factory that builds a fresh page without a parent on each
 * call.
 */
#include "features/dashboard/dashboard_routes.h"

#include "core/widgets/navigator.h"
#include "features/dashboard/dashboard_page.h"

namespace tendaro::dashboard {

void registerDashboardRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        DashboardPage::tabRouteName(), [context]() -> QWidget* { return new DashboardPage(context); });
}

} // namespace tendaro::dashboard
