// The inventory screens reachable by name.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::inventory {

// Registers "/add-product" (the product form) with the navigator. The
// context is copied; its state objects must outlive every page opened.
void registerInventoryRoutes(const ScreenContext& context);

} // namespace tendaro::inventory
