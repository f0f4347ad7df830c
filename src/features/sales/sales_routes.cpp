#include "features/sales/sales_routes.h"

#include "core/widgets/navigator.h"
#include "features/sales/order_page.h"
#include "features/sales/sales_page.h"

namespace tendaro::sales {

void registerSalesRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        OrderPage::routeName(), [context]() -> QWidget* { return new OrderPage(context); });
    ui::Navigator::registerRoute(
        SalesPage::tabRouteName(), [context]() -> QWidget* { return new SalesPage(context); });
}

} // namespace tendaro::sales
