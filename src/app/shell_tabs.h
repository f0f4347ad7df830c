// The shell's tabs and who sees them.
#pragma once

#include "models/seller_permissions.h"

#include <QString>

#include <vector>

namespace tendaro {

struct ShellTab
{
    QString key; // "dashboard", "sales", "stock", "analytics", "more"
    QString label;
    QString icon; // outlined, while not selected
    QString selectedIcon; // filled, while selected
    QString route; // the named first page ("/tab/<key>")
    bool visible = false;
};

// The five tabs in their order with their visibility. The owner sees every
// tab; anyone else is judged by `permissions` (all false for nobody).
std::vector<ShellTab> shellTabs(bool isOwner, const SellerPermissions& permissions);
// Only the visible ones, in the same order.
std::vector<ShellTab> visibleShellTabs(bool isOwner, const SellerPermissions& permissions);

// The index to show: `selected` clamped to the visible tabs.
int clampedTabIndex(int selected, int visibleCount);

} // namespace tendaro
