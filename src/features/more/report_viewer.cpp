/*
 * Boils the signed-in user down to plain flags that say which tabs and sections of the reports may
 * be drawn, starting from no rights and a default name, then adding the owner's or the seller's
 * own.
 */
#include "features/more/report_viewer.h"

#include "core/state/auth_state.h"

namespace tendaro::more {

ReportViewer ReportViewer::of(const AuthState* auth)
{
    ReportViewer v;
    SellerPermissions p = SellerPermissions::none();
    if (auth) {
        v.isOwner = auth->isAdmin();
        if (const auto& user = auth->currentUser()) {
            v.name = user->ownerName;
            p = user->permissions;
        }
    }
    const bool o = v.isOwner;
    // Taken without the owner's override, so a caller has to test isOwner beside it.
    v.canViewOtherExpenses = p.canViewOtherExpenses;
    v.reportTab = o || p.canViewDailyReport || p.canViewSalesReport;
    v.stockTab = o || p.canViewProductReport;
    v.showProfit = o || p.canViewProfitReport;
    v.showExpenses = o || p.canViewExpenseReport;
    v.showSellers = o || p.canViewOtherSales;
    v.showSalesAnalytics = o || p.canViewSalesAnalytics;
    v.showProducts = o || p.canViewProductAnalytics;
    v.showExpenseAnalytics = o || p.canViewExpenseAnalytics;
    v.showCustomers = o || p.canViewCustomerReport;
    v.showStock = o || p.canViewProductReport;
    v.showBuyingValue = o || p.canViewBuyingPrice;
    // Shares its permission with showProfit; granting one grants both.
    v.showSellingValue = o || p.canViewProfitReport;
    return v;
}

} // namespace tendaro::more
