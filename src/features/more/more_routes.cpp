#include "features/more/more_routes.h"

#include "core/widgets/navigator.h"
#include "features/more/pos_devices_page.h"

namespace tendaro::more {

void registerMoreRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        PosDevicesPage::routeName(), [context]() -> QWidget* { return new PosDevicesPage(context); });
}

} // namespace tendaro::more
