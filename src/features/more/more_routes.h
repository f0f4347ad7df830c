// The "More" area's screens reachable by name.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::more {

// Registers with the navigator "/pos-devices" (the counter devices screen,
// open to every user), "/reports" (the reports screen), "/sellers" (the
// owner's sellers), "/customers" and "/suppliers". The context is copied; its
// state objects must
// outlive every page opened.
void registerMoreRoutes(const ScreenContext& context);

} // namespace tendaro::more
