#include "features/more/more_routes.h"

#include "core/widgets/navigator.h"
#include "features/more/customers_page.h"
#include "features/more/pos_devices_page.h"
#include "features/more/reports_page.h"
#include "features/more/sellers_page.h"
#include "features/more/suppliers_page.h"

namespace tendaro::more {

void registerMoreRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        PosDevicesPage::routeName(), [context]() -> QWidget* { return new PosDevicesPage(context); });
    ui::Navigator::registerRoute(
        ReportsPage::routeName(), [context]() -> QWidget* { return new ReportsPage(context); });
    ui::Navigator::registerRoute(
        SellersPage::routeName(), [context]() -> QWidget* { return new SellersPage(context); });
    ui::Navigator::registerRoute(
        CustomersPage::routeName(), [context]() -> QWidget* { return new CustomersPage(context); });
    ui::Navigator::registerRoute(
        SuppliersPage::routeName(), [context]() -> QWidget* { return new SuppliersPage(context); });
}

} // namespace tendaro::more
