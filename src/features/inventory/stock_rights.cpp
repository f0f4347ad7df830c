#include "features/inventory/stock_rights.h"

#include "core/state/auth_state.h"

namespace tendaro::inventory {

StockRights StockRights::of(const AuthState* auth)
{
    StockRights r;
    if (auth == nullptr) {
        return r;
    }
    r.owner = auth->isAdmin();
    r.viewProducts = auth->hasPermission(&SellerPermissions::canViewProducts);
    r.addProducts = auth->hasPermission(&SellerPermissions::canAddProduct);
    r.viewBuyingPrice = auth->hasPermission(&SellerPermissions::canViewBuyingPrice);
    return r;
}

} // namespace tendaro::inventory
