// What the debts tab lists: who sees which sales, the open debts under a
// date chip and the later payments with what each sale still owed after
// them. Plain values over the ledger's list, so the tab, its tests and the
// benchmark share one rule set; the reminder's text is here too.
#pragma once

#include "features/analytics/date_filter.h"
#include "models/date_time.h"
#include "models/sale.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace tendaro {
class AuthState;
}

namespace tendaro::analytics {

using SalePtr = std::shared_ptr<const SaleEntry>;

// Who sees which sales: everything, or the sales recorded under the user's
// name exactly (case and blanks count).
struct DebtScope
{
    bool seesAll = false;
    QString userName; // the signed-in user's name, "Admin" with nobody

    bool sees(const SaleEntry& sale) const { return seesAll || sale.sellerName == userName; }
};

// `isOwner` and `canViewAllDebts` as the screen resolved them; the name from
// the signed-in user of `auth` (may be null).
DebtScope debtScope(const AuthState* auth, bool isOwner, bool canViewAllDebts);

// A sale still owing at least 1 TZS that was not refunded.
bool isOpenDebt(const SaleEntry& sale);

struct OpenDebts
{
    std::vector<SalePtr> sales; // in the ledger's order (newest first)
    qint64 total = 0; // the sum of their remainders
};

// The open debts the user sees whose sale date passes the filter.
OpenDebts openDebts(const QList<std::shared_ptr<SaleEntry>>& history, const DebtScope& scope,
    DateFilter filter, const DateTime& now);

// One later payment with what its sale still owed right after it.
struct DebtTxn
{
    SalePtr sale;
    DebtPayment payment;
    qint64 remainingAfter = 0; // never below 0
};

// Every later payment of the sales the user sees (refunded and settled
// sales included), newest payment first. The running total starts at the
// part paid at the counter: paidAmount less all payments, held within
// [0, max(amount, 0)].
std::vector<DebtTxn> paymentHistory(const QList<std::shared_ptr<SaleEntry>>& history, const DebtScope& scope);

struct DebtHistory
{
    std::vector<DebtTxn> rows;
    qint64 total = 0; // the sum of their payment amounts
};

// The payment history narrowed to payments whose own date passes the filter.
DebtHistory filteredHistory(std::vector<DebtTxn> all, DateFilter filter, const DateTime& now);

// "<n> order haijalipiwa kikamilifu" for 1, "… hazijalipwa kikamilifu" else.
QString debtCountLine(qsizetype count);
// The empty card of the open debts under a chip: its title and its line.
QString emptyDebtsTitle(DateFilter filter);
QString emptyDebtsLine(DateFilter filter);
// The history row's status: "Deni limekwisha ✓" or "Baki: <rest> TZS".
QString txnStatus(const DebtTxn& txn);
// "<method label> · d/m/yyyy hh:mm".
QString txnLine(const DebtTxn& txn);

// The customer's name in a reminder: the stored one, "Mteja" without one.
QString reminderName(const SaleEntry& sale);
// The reminder message, byte for byte as the customer receives it.
QString debtReminderText(const SaleEntry& sale);

} // namespace tendaro::analytics
