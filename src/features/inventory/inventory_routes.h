// The inventory screens reachable by name.
#pragma once

#include "features/common/screen_context.h"
#include "features/inventory/stock_filters.h"

namespace tendaro::inventory {

// Registers with the navigator "/add-product" (the product form), "/tab/stock"
// (the stock list with the filter `available`, the shell's stock tab) and
// "/bulk-import" (the CSV import), one route per stock filter
// ("/stock/lowStock", …: stockRouteName) for other areas to open the list
// filtered, and the stock-loss sheet as the shared opener. The context is
// copied; its
// state objects must outlive every page opened.
void registerInventoryRoutes(const ScreenContext& context);

// "/stock/" and the filter's name, e.g. "/stock/lowStock".
QString stockRouteName(InventoryFilter filter);

} // namespace tendaro::inventory
