/*
 * Ties route names to factories that build the inventory screens. Each factory holds its own copy
 * of the context and makes a new page at every call. The per-filter routes take their names from
 * stockRouteName, so a caller that uses the same function gets a name registered here.
 */
#include "features/inventory/inventory_routes.h"

#include "core/widgets/navigator.h"
#include "features/common/stock_loss_opener.h"
#include "features/inventory/add_product_page.h"
#include "features/inventory/bulk_import_page.h"
#include "features/inventory/inventory_page.h"
#include "features/inventory/stock_loss_sheet.h"

namespace tendaro::inventory {

QString stockRouteName(InventoryFilter filter)
{
    switch (filter) {
    case InventoryFilter::available:
        return QStringLiteral("/stock/available");
    case InventoryFilter::lowStock:
        return QStringLiteral("/stock/lowStock");
    case InventoryFilter::outOfStock:
        return QStringLiteral("/stock/outOfStock");
    case InventoryFilter::expiringSoon:
        return QStringLiteral("/stock/expiringSoon");
    case InventoryFilter::fastMoving:
        return QStringLiteral("/stock/fastMoving");
    }
    // Reached only by a value outside the enumerators above. A new filter without its own case
    // would land here too, and the loop in registerInventoryRoutes would then register
    // "/stock/available" a second time.
    return QStringLiteral("/stock/available");
}

void registerInventoryRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        AddProductPage::routeName(), [context]() -> QWidget* { return new AddProductPage(context); });
    ui::Navigator::registerRoute(InventoryPage::tabRouteName(),
        [context]() -> QWidget* { return new InventoryPage(context, InventoryFilter::available); });
    ui::Navigator::registerRoute(
        BulkImportPage::routeName(), [context]() -> QWidget* { return new BulkImportPage(context); });
    setStockLossOpener(&showStockLossSheet);
    for (int i = 0; i < kInventoryFilterCount; ++i) {
        const auto filter = static_cast<InventoryFilter>(i);
        ui::Navigator::registerRoute(stockRouteName(filter),
            [context, filter]() -> QWidget* { return new InventoryPage(context, filter); });
    }
}

} // namespace tendaro::inventory
