/*
 * Copies the answers of AuthState into a plain struct of flags. The result is a snapshot: a later
 * change of permissions shows only after of() is called again.
 */
#include "features/inventory/stock_rights.h"

#include "core/state/auth_state.h"

namespace tendaro::inventory {

StockRights StockRights::of(const AuthState* auth)
{
    StockRights r;
    // Each flag starts as false in the struct, so returning r untouched denies everything.
    if (auth == nullptr) {
        return r;
    }
    // viewStockValue() reads this flag alone, so no seller permission opens the stock value.
    r.owner = auth->isAdmin();
    r.viewProducts = auth->hasPermission(&SellerPermissions::canViewProducts);
    r.addProducts = auth->hasPermission(&SellerPermissions::canAddProduct);
    r.viewBuyingPrice = auth->hasPermission(&SellerPermissions::canViewBuyingPrice);
    r.deleteProduct = auth->hasPermission(&SellerPermissions::canDeleteProduct);
    r.editInfo = auth->hasPermission(&SellerPermissions::canEditProductInfo);
    r.editPrice = auth->hasPermission(&SellerPermissions::canEditProductPrice);
    r.addStock = auth->hasPermission(&SellerPermissions::canAddStock);
    r.viewHistory = auth->hasPermission(&SellerPermissions::canViewProductHistory);
    r.viewOtherSales = auth->hasPermission(&SellerPermissions::canViewOtherSales);
    return r;
}

} // namespace tendaro::inventory
