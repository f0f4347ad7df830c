// The home tab reachable by name.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::dashboard {

// Registers "/tab/dashboard" (the shell's home tab). The context is copied;
// its state objects must outlive every page opened.
void registerDashboardRoutes(const ScreenContext& context);

} // namespace tendaro::dashboard
