// The inventory screens reachable by name.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::inventory {

// Registers with the navigator "/add-product" (the product form), "/tab/stock"
// (the stock list with the filter `available`, the shell's stock tab) and
// "/bulk-import" (the CSV import), and the stock-loss sheet as the shared
// opener. The context is copied; its
// state objects must outlive every page opened.
void registerInventoryRoutes(const ScreenContext& context);

} // namespace tendaro::inventory
