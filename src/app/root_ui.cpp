#include "root_ui.h"

#include "app/app_services.h"
#include "core/documents/document_fonts.h"
#include "core/state/detached.h"
#include "core/theme/theme.h"
#include "core/widgets/navigator.h"
#include "core/widgets/responsive.h"
#include "features/common/screen_context.h"
#include "features/inventory/inventory_routes.h"
#include "platform/app_info.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace tendaro {

namespace {

// Stands in for the splash screen until the screens exist.
QWidget* firstScreen()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    auto* title = new QLabel(QString::fromUtf8(app_info::kAppTitle), page);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    return page;
}

} // namespace

QWidget* createRootUi(AppServices& services, const QString& appFolder, platform::PluginRegistry* plugins)
{
    const ScreenContext context = services.screenContext(plugins, appFolder);
    // The one named route; every other screen is pushed directly.
    inventory::registerInventoryRoutes(context);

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
        navigator->replaceAll(firstScreen()), [](const auto&) {}, QStringLiteral("MyApp"));
    return wrapper;
}

} // namespace tendaro
