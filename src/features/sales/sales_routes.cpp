#include "features/sales/sales_routes.h"

#include "core/widgets/navigator.h"
#include "features/sales/order_page.h"

namespace tendaro::sales {

void registerSalesRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        OrderPage::routeName(), [context]() -> QWidget* { return new OrderPage(context); });
}

} // namespace tendaro::sales
