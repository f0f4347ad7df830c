#include "auth_routes.h"

namespace tendaro::auth {

void registerAuthRoutes(const ScreenContext& context)
{
    // The screens register themselves here as they arrive.
    (void)context;
}

} // namespace tendaro::auth
