// Who looks at the reports and what each may see: the owner sees all; a
// seller what the named permission allows; nobody signed in, nothing but
// the name "Admin".
#pragma once

#include <QString>

namespace tendaro {
class AuthState;
}

namespace tendaro::more {

struct ReportViewer
{
    bool isOwner = false;
    QString name = QStringLiteral("Admin");
    bool canViewOtherExpenses = false; // the raw flag, owner or not

    bool reportTab = false;
    bool stockTab = false;
    bool showProfit = false;
    bool showExpenses = false;
    bool showSellers = false;
    bool showSalesAnalytics = false;
    bool showProducts = false;
    bool showExpenseAnalytics = false;
    bool showCustomers = false;
    bool showStock = false;
    bool showBuyingValue = false; // stock tab
    bool showSellingValue = false; // stock tab

    // Read from the signed-in user; a null state counts as nobody.
    static ReportViewer of(const AuthState* auth);
};

} // namespace tendaro::more
