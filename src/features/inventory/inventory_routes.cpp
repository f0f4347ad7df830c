#include "features/inventory/inventory_routes.h"

#include "core/widgets/navigator.h"
#include "features/common/stock_loss_opener.h"
#include "features/inventory/add_product_page.h"
#include "features/inventory/bulk_import_page.h"
#include "features/inventory/inventory_page.h"
#include "features/inventory/stock_loss_sheet.h"

namespace tendaro::inventory {

void registerInventoryRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        AddProductPage::routeName(), [context]() -> QWidget* { return new AddProductPage(context); });
    ui::Navigator::registerRoute(InventoryPage::tabRouteName(),
        [context]() -> QWidget* { return new InventoryPage(context, InventoryFilter::available); });
    ui::Navigator::registerRoute(
        BulkImportPage::routeName(), [context]() -> QWidget* { return new BulkImportPage(context); });
    setStockLossOpener(&showStockLossSheet);
}

} // namespace tendaro::inventory
