/*
 * Binds the name given by AnalyticsPage::tabRouteName() to a factory that builds a new
 * AnalyticsPage on each call.
 */
#include "features/analytics/analytics_routes.h"

#include "core/widgets/navigator.h"
#include "features/analytics/analytics_page.h"

namespace tendaro::analytics {

void registerAnalyticsRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        AnalyticsPage::tabRouteName(), [context]() -> QWidget* { return new AnalyticsPage(context); });
}

} // namespace tendaro::analytics
