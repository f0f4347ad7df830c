/*
 * Works out the figures and texts of the debts tab from the ledger's sales without changing them.
 * `debtScope` settles whose sales count, and that scope is then applied by both `openDebts` and
 * `paymentHistory`. The payment history is built in full first, because each row's remainder
 * depends on the earlier payments of its sale; `filteredHistory` narrows it by date afterwards.
 * The remaining functions turn counts, rows and sales into the Swahili texts shown or sent.
 */
#include "features/analytics/debts.h"

#include "core/reports/report_data.h"
#include "core/reports/report_figures.h"
#include "core/state/auth_state.h"
#include "features/common/day_format.h"
#include "models/value_limits.h"

#include <algorithm>

namespace tendaro::analytics {

// The name is filled in even when `seesAll` is set, though `sees` then never compares it.
DebtScope debtScope(const AuthState* auth, bool isOwner, bool canViewAllDebts)
{
    DebtScope scope;
    scope.seesAll = isOwner || canViewAllDebts;
    scope.userName = QStringLiteral("Admin");
    if (auth && auth->currentUser()) {
        scope.userName = auth->currentUser()->ownerName;
    }
    return scope;
}

bool isOpenDebt(const SaleEntry& sale)
{
    return !sale.isRefunded && sale.remainingAmount() >= 1;
}

// The date tested is that of the sale, not of its payments. The result shares the ledger's entries
// instead of copying them.
OpenDebts openDebts(const QList<std::shared_ptr<SaleEntry>>& history, const DebtScope& scope,
    DateFilter filter, const DateTime& now)
{
    OpenDebts out;
    for (const auto& sale : history) {
        if (isOpenDebt(*sale) && scope.sees(*sale) && passesDateFilter(sale->date, filter, now)) {
            out.total = figureAdd(out.total, sale->remainingAmount());
            out.sales.push_back(sale);
        }
    }
    return out;
}

// Replays each sale's payments from oldest to newest. With amount 10000, paidAmount 7000 and later
// payments of 2000 and 3000, the counter part is 2000, and the rows show 6000 and then 3000 still
// owed.
std::vector<DebtTxn> paymentHistory(const QList<std::shared_ptr<SaleEntry>>& history, const DebtScope& scope)
{
    std::vector<DebtTxn> rows;
    for (const auto& sale : history) {
        if (sale->payments.isEmpty() || !scope.sees(*sale)) {
            continue;
        }
        // Sorts a copy, so the sale keeps its own order; payments with equal dates stay in the
        // order they were stored.
        QList<DebtPayment> sorted = sale->payments;
        std::stable_sort(sorted.begin(), sorted.end(),
            [](const DebtPayment& a, const DebtPayment& b) { return a.date < b.date; });
        // Held at 0 or more because `std::clamp` requires an upper bound not below the lower one.
        const qint64 ceiling = std::max<qint64>(sale->amount, 0);
        qint64 paidLater = 0;
        for (const DebtPayment& p : sorted) {
            paidLater = figureAdd(paidLater, p.amount);
        }
        // Payments adding up to more than paidAmount would give a negative start: 1000 less 3000
        // becomes 0.
        qint64 running = std::clamp<qint64>(figureSub(sale->paidAmount, paidLater), 0, ceiling);
        for (const DebtPayment& p : sorted) {
            running = figureAdd(running, p.amount);
            // A refund lowers what is owed. With amount 10000, refund 4000 and 7000 paid so far,
            // the result of -1000 is shown as 0.
            rows.push_back(DebtTxn{sale, p,
                std::clamp<qint64>(
                    figureSub(figureSub(sale->amount, sale->refundAmount), running), 0, ceiling)});
        }
    }
    // Swapping the operands puts the newest first. Equal dates keep the order in which the rows
    // were added.
    std::stable_sort(rows.begin(), rows.end(),
        [](const DebtTxn& a, const DebtTxn& b) { return b.payment.date < a.payment.date; });
    return rows;
}

// Takes the rows by value and moves them out, keeping their order. The total is summed after
// filtering, so it covers just the rows returned.
DebtHistory filteredHistory(std::vector<DebtTxn> all, DateFilter filter, const DateTime& now)
{
    DebtHistory out;
    if (filter == DateFilter::yote) {
        out.rows = std::move(all);
    } else {
        for (DebtTxn& txn : all) {
            if (passesDateFilter(txn.payment.date, filter, now)) {
                out.rows.push_back(std::move(txn));
            }
        }
    }
    for (const DebtTxn& txn : out.rows) {
        out.total = figureAdd(out.total, txn.payment.amount);
    }
    return out;
}

// Only 1 takes the singular; 0 uses the plural form.
QString debtCountLine(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" order ")
        + (count == 1 ? QStringLiteral("haijalipiwa") : QStringLiteral("hazijalipwa"))
        + QStringLiteral(" kikamilifu");
}

QString emptyDebtsTitle(DateFilter filter)
{
    switch (filter) {
    case DateFilter::leo:
        return QStringLiteral("Hakuna madeni leo");
    case DateFilter::wiki:
        return QStringLiteral("Hakuna madeni wiki hii");
    case DateFilter::mwezi:
        return QStringLiteral("Hakuna madeni mwezi huu");
    case DateFilter::yote:
        break;
    }
    // Reached by `yote`, which names no period.
    return QStringLiteral("Hakuna madeni! 🎉");
}

QString emptyDebtsLine(DateFilter filter)
{
    return filter == DateFilter::yote ? QStringLiteral("Mauzo yote yameshalipwa")
                                      : QStringLiteral("Bofya \"Zote\" kuona madeni yote yaliyopo");
}

QString txnStatus(const DebtTxn& txn)
{
    // Uses the same limit of 1 as `isOpenDebt`.
    return txn.remainingAfter < 1
        ? QStringLiteral("Deni limekwisha ✓")
        : QStringLiteral("Baki: ") + fmtTzs(txn.remainingAfter) + QStringLiteral(" TZS");
}

QString txnLine(const DebtTxn& txn)
{
    // Converted once, so the day and the time come from the same local moment. Hour and minute are
    // padded to two digits, as in 09:05.
    const DateTime local = txn.payment.date.toLocal();
    const DateTime::Fields f = local.fields();
    return ReportData::methodLabel(txn.payment.paymentMethod) + QStringLiteral(" · ") + fmtDay(local)
        + QStringLiteral(" %1:%2")
              .arg(f.hour, 2, 10, QLatin1Char('0'))
              .arg(f.minute, 2, 10, QLatin1Char('0'));
}

QString reminderName(const SaleEntry& sale)
{
    return sale.customerName ? *sale.customerName : QStringLiteral("Mteja");
}

// The remainder is read from the sale passed in, so the text is only as current as that entry. The
// date is the local day of the sale.
QString debtReminderText(const SaleEntry& sale)
{
    return QStringLiteral("Habari ") + reminderName(sale)
        + QStringLiteral(",\n\nTunakukumbusha kuhusu deni lako:\n\n\U0001F9FE Order: ") + sale.orderNumber
        + QStringLiteral("\n\U0001F4C5 Tarehe: ") + fmtDay(sale.date.toLocal())
        + QStringLiteral("\n\U0001F4B0 Kiasi Kilichobaki: TZS ") + fmtTzs(sale.remainingAmount())
        + QStringLiteral("\n\nTafadhali lipa ili kuendelea kupata huduma zetu.\n\nAsante sana! \U0001F64F");
}

} // namespace tendaro::analytics
