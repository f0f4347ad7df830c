/*
 * Hooks the shops area into the app by handing over three callbacks, each with its own copy of the
 * context; pages, panel and chip are built only when a callback runs.
 */
#include "features/shops/shops_routes.h"

#include "core/widgets/navigator.h"
#include "features/common/profile_sheet_opener.h"
#include "features/common/shop_switcher_chip.h"
#include "features/shops/profile_panel.h"
#include "features/shops/shop_switcher.h"
#include "features/shops/shops_page.h"

namespace tendaro::shops {

void registerShopsRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(QStringLiteral("/shops"), [context] { return new ShopsPage(context); });
    setProfileSheetOpener([context](QWidget* where) { showProfileSheet(where, context); });
    setShopSwitcherChipFactory([context](QWidget* parent) -> QWidget* {
        // Tested at each call rather than at registration, so the answer follows the owner's
        // present shops.
        if (!shopChipWanted(context)) {
            return nullptr;
        }
        return new ShopSwitcherChip(context, parent);
    });
}

} // namespace tendaro::shops
