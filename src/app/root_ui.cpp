#include "root_ui.h"

#include "app/app_services.h"
#include "app/app_shell.h"
#include "app/splash_screen.h"
#include "core/documents/document_fonts.h"
#include "core/services/session_service.h"
#include "core/state/detached.h"
#include "core/theme/theme.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "features/analytics/analytics_routes.h"
#include "features/auth/auth_routes.h"
#include "features/auth/session_pin_sheet.h"
#include "features/common/screen_context.h"
#include "features/dashboard/dashboard_routes.h"
#include "features/inventory/inventory_routes.h"
#include "features/more/more_routes.h"
#include "features/sales/sales_routes.h"
#include "features/shops/shops_routes.h"
#include "platform/app_info.h"

#include <QApplication>

namespace tendaro {

QWidget* createRootUi(AppServices& services, const QString& appFolder, platform::PluginRegistry* plugins)
{
    const ScreenContext context = services.screenContext(plugins, appFolder);
    // Named screens: the product form, the sign-in chain and the shell
    // (reached by name so that no area waits for another to compile).
    inventory::registerInventoryRoutes(context);
    sales::registerSalesRoutes(context);
    auth::registerAuthRoutes(context);
    more::registerMoreRoutes(context);
    analytics::registerAnalyticsRoutes(context);
    dashboard::registerDashboardRoutes(context);
    ui::Navigator::registerRoute(QStringLiteral("/shell"), [context] { return new AppShell(context); });
    // Where a change of shop starts the app again.
    ui::Navigator::registerRoute(QStringLiteral("/splash"), [context] { return new SplashScreen(context); });
    shops::registerShopsRoutes(context);
    // The sign-out question's "Weka PIN".
    SessionService::setSessionRenewal(&auth::showSessionPinSheet);

    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        ui::installRootTheme(*app);
    }
    // Printed documents use their own bundled fonts on every computer.
    docs::registerDocumentFonts();
    auto* wrapper = new ui::MinHeightWrapper;
    wrapper->setWindowTitle(QString::fromUtf8(app_info::kAppTitle));
    auto* navigator = new ui::Navigator;
    wrapper->setContent(navigator);
    // The first screen stays until it replaces itself; nobody waits for it.
    launchDetached(
        navigator->replaceAll(new SplashScreen(context)), [](const auto&) {}, QStringLiteral("MyApp"));
    return wrapper;
}

} // namespace tendaro
