#include "auth_routes.h"

#include "core/widgets/navigator.h"
#include "features/auth/login_page.h"
#include "features/auth/welcome_page.h"

namespace tendaro::auth {

void registerAuthRoutes(const ScreenContext& context)
{
    // The screens register themselves here as they arrive.
    (void)context;
    ui::Navigator::registerRoute(QStringLiteral("/login"), [context]() { return new LoginPage(context); });
    ui::Navigator::registerRoute(
        QStringLiteral("/welcome"), [context]() { return new WelcomePage(context); });
}

} // namespace tendaro::auth
