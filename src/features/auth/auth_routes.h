// The sign-in and registration screens reachable by name.
#pragma once

#include "features/common/screen_context.h"

namespace tendaro::auth {

// Registers the sign-in chain's named screens ("/login", "/welcome") with
// the navigator, and the opener of the one-time-code page
// (features/common/otp_verify_opener.h). The context is copied; what it points to must outlive
// every page opened.
void registerAuthRoutes(const ScreenContext& context);

} // namespace tendaro::auth
