// The shops area's entries: the "/shops" page, the profile panel's opener
// and the shop chip's factory, registered once from the app's root UI.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::shops {

void registerShopsRoutes(const ScreenContext& context);

} // namespace tendaro::shops
