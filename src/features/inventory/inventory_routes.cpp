#include "features/inventory/inventory_routes.h"

#include "core/widgets/navigator.h"
#include "features/inventory/add_product_page.h"

namespace tendaro::inventory {

void registerInventoryRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        AddProductPage::routeName(), [context]() -> QWidget* { return new AddProductPage(context); });
}

} // namespace tendaro::inventory
