#include "features/inventory/inventory_routes.h"

#include "core/widgets/navigator.h"
#include "features/inventory/add_product_page.h"
#include "features/inventory/bulk_import_placeholder.h"
#include "features/inventory/inventory_page.h"

namespace tendaro::inventory {

void registerInventoryRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        AddProductPage::routeName(), [context]() -> QWidget* { return new AddProductPage(context); });
    ui::Navigator::registerRoute(InventoryPage::tabRouteName(),
        [context]() -> QWidget* { return new InventoryPage(context, InventoryFilter::available); });
    // The CSV import screen will take this name over.
    if (!ui::Navigator::hasRoute(BulkImportPlaceholder::routeName())) {
        ui::Navigator::registerRoute(
            BulkImportPlaceholder::routeName(), []() -> QWidget* { return new BulkImportPlaceholder; });
    }
}

} // namespace tendaro::inventory
