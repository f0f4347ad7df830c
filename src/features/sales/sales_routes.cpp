/*
 * Ties route names and the shared sale-detail opener to the pages of this feature. The two route
 * builders create a new page on each call. The opener serves callers that know only an order
 * number: it looks the sale up in the business state's history, then pushes its page on the
 * caller's navigator.
 */
#include "features/sales/sales_routes.h"

#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/widgets/navigator.h"
#include "features/common/sale_detail_opener.h"
#include "features/sales/order_detail_page.h"
#include "features/sales/order_page.h"
#include "features/sales/sales_page.h"

namespace tendaro::sales {

void registerSalesRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(
        OrderPage::routeName(), [context]() -> QWidget* { return new OrderPage(context); });
    ui::Navigator::registerRoute(
        SalesPage::tabRouteName(), [context]() -> QWidget* { return new SalesPage(context); });
    setSaleDetailOpener([context](QWidget* from, const QString& orderNumber) {
        ui::Navigator* navigator = from ? ui::Navigator::of(from) : nullptr;
        if (navigator == nullptr || context.business == nullptr) {
            return;
        }
        // The first sale with this number wins; an unknown number opens nothing.
        for (const auto& sale : context.business->salesHistory()) {
            if (sale->orderNumber == orderNumber) {
                launchDetached(
                    navigator->push(new OrderDetailPage(context, *sale)), [](const auto&) {},
                    QStringLiteral("Order detail"));
                return;
            }
        }
    });
}

} // namespace tendaro::sales
