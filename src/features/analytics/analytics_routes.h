// The expenses-and-debts screens reachable by name.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::analytics {

// Registers "/tab/analytics" (the shell's expenses-and-debts tab) with the
// navigator. The context is copied; its state objects must outlive every
// page opened.
void registerAnalyticsRoutes(const ScreenContext& context);

} // namespace tendaro::analytics
