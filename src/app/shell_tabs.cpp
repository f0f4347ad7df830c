/*
 * Works out the shell's five tabs from the user's permissions and keeps the selected index inside
 * what is shown. The full list is built each time with a visible flag on each tab, and
 * visibleShellTabs filters that list, so the order and the permission rules live in one place.
 */
#include "shell_tabs.h"

#include <algorithm>

namespace tendaro {

std::vector<ShellTab> shellTabs(bool isOwner, const SellerPermissions& p)
{
    const bool sales = isOwner || p.canRecordSales || p.canViewOtherSales;
    const bool stock = isOwner || p.canViewProducts;
    const bool expenses = isOwner || p.canRecordExpenses || p.canViewExpenseReport;
    const bool debts = isOwner || p.canViewAllDebts || p.canViewDebtReport;
    // The analytics tab shows for expenses or debts but has a single label: debts without expenses
    // gives "Madeni", while both together give "Matumizi".
    const QString analyticsLabel = debts && !expenses ? QStringLiteral("Madeni") : QStringLiteral("Matumizi");
    return {
        {QStringLiteral("dashboard"), QStringLiteral("Nyumbani"), QStringLiteral("home_outlined"),
            QStringLiteral("home"), QStringLiteral("/tab/dashboard"), true},
        {QStringLiteral("sales"), QStringLiteral("Mauzo"), QStringLiteral("receipt_long_outlined"),
            QStringLiteral("receipt_long"), QStringLiteral("/tab/sales"), sales},
        {QStringLiteral("stock"), QStringLiteral("Stock"), QStringLiteral("inventory_2_outlined"),
            QStringLiteral("inventory_2"), QStringLiteral("/tab/stock"), stock},
        {QStringLiteral("analytics"), analyticsLabel, QStringLiteral("account_balance_wallet_outlined"),
            QStringLiteral("account_balance_wallet"), QStringLiteral("/tab/analytics"), expenses || debts},
        {QStringLiteral("more"), QStringLiteral("Zaidi"), QStringLiteral("more_horiz"),
            QStringLiteral("more_horiz"), QStringLiteral("/tab/more"), true},
    };
}

std::vector<ShellTab> visibleShellTabs(bool isOwner, const SellerPermissions& permissions)
{
    std::vector<ShellTab> tabs = shellTabs(isOwner, permissions);
    std::erase_if(tabs, [](const ShellTab& tab) { return !tab.visible; });
    return tabs;
}

int clampedTabIndex(int selected, int visibleCount)
{
    // The inner max keeps the upper bound at 0 or more, because std::clamp needs low <= high. With
    // no tabs the result is 0; index 4 with three tabs gives 2.
    return std::clamp(selected, 0, std::max(0, visibleCount - 1));
}

} // namespace tendaro
