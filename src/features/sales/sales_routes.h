// The sales screens reachable by name.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::sales {

// Registers with the navigator "/order" (the phone-style order screen; no
// arguments, no result) and "/tab/sales" (the narrow shell's sales history). The dashboard opens it under the
// route name "full". The context is copied; its state objects must outlive every page opened.
void registerSalesRoutes(const ScreenContext& context);

} // namespace tendaro::sales
