/*
 * Ties the route names of the More pages to functions that create them. The navigator keeps these
 * functions and builds a page only when its name is pushed, so registration has to come before
 * MorePage::go() uses a name.
 */
#include "features/more/more_routes.h"

#include "core/widgets/navigator.h"
#include "features/more/customers_page.h"
#include "features/more/desktop_more.h"
#include "features/more/more_page.h"
#include "features/more/notes_page.h"
#include "features/more/pos_devices_page.h"
#include "features/more/reports_page.h"
#include "features/more/sellers_page.h"
#include "features/more/stock_losses_page.h"
#include "features/more/suppliers_page.h"
#include "features/more/update_page.h"

namespace tendaro::more {

void registerMoreRoutes(const ScreenContext& context)
{
    // Each function captures the context by value, because it runs long after the reference passed
    // in here may have ended. The page is returned without a parent, and whoever calls the
    // function has to take it over.
    ui::Navigator::registerRoute(
        MorePage::routeName(), [context]() -> QWidget* { return new MorePage(context); });
    ui::Navigator::registerRoute(
        PosDevicesPage::routeName(), [context]() -> QWidget* { return new PosDevicesPage(context); });
    ui::Navigator::registerRoute(
        ReportsPage::routeName(), [context]() -> QWidget* { return new ReportsPage(context); });
    ui::Navigator::registerRoute(
        NotesPage::routeName(), [context]() -> QWidget* { return new NotesPage(context); });
    ui::Navigator::registerRoute(
        StockLossesPage::routeName(), [context]() -> QWidget* { return new StockLossesPage(context); });
    // Takes the same arguments as MorePage::showAbout(), so the page is the same whether reached
    // by name or directly.
    ui::Navigator::registerRoute(UpdatePage::routeName(),
        [context]() -> QWidget* { return new UpdatePage(context, std::nullopt, false); });
    ui::Navigator::registerRoute(
        SellersPage::routeName(), [context]() -> QWidget* { return new SellersPage(context); });
    ui::Navigator::registerRoute(
        CustomersPage::routeName(), [context]() -> QWidget* { return new CustomersPage(context); });
    ui::Navigator::registerRoute(
        SuppliersPage::routeName(), [context]() -> QWidget* { return new SuppliersPage(context); });
}

} // namespace tendaro::more
