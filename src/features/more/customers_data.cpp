/*
 * Matches sales to customers by name and keeps the customers in a ready order. rebuild() first
 * walks the sales once to collect debt and latest activity per name, then copies each customer's
 * figures into a row and sorts the rows. visible() only filters that order, so its answers are as
 * fresh as the last rebuild().
 */
#include "features/more/customers_data.h"

#include "models/numbers.h"

#include "models/value_limits.h"

#include <algorithm>

namespace tendaro::more {

CustomerDebts CustomerDebts::of(const QList<std::shared_ptr<SaleEntry>>& sales)
{
    CustomerDebts out;
    for (const auto& sale : sales) {
        if (!sale || sale->isRefunded || !sale->customerName || sale->customerName->isEmpty()) {
            continue;
        }
        const qint64 rest = sale->remainingAmount();
        if (rest <= 0) {
            continue;
        }
        const QString& name = *sale->customerName;
        // Indexing adds a new name with a debt of 0. Only sales with a positive rest get this far,
        // so a name found in the map is a name that owes.
        qint64& debt = out.debt[name];
        debt = figureAdd(debt, rest);
        // A payment can move the activity forward but not back: a sale on day 3 with a payment on
        // day 9 counts as day 9.
        DateTime activity = sale->date;
        for (const DebtPayment& payment : sale->payments) {
            activity = std::max(activity, payment.date);
        }
        const auto known = out.lastActivity.find(name);
        if (known == out.lastActivity.end()) {
            out.lastActivity.insert(name, activity);
        } else if (activity > *known) {
            *known = activity;
        }
    }
    return out;
}

void CustomerDirectory::rebuild(
    const QList<std::shared_ptr<Customer>>& customers, const QList<std::shared_ptr<SaleEntry>>& sales)
{
    m_debts = CustomerDebts::of(sales);
    m_sorted.clear();
    m_sorted.reserve(static_cast<size_t>(customers.size()));
    for (const auto& customer : customers) {
        if (!customer) {
            continue;
        }
        CustomerRow row;
        row.customer = customer;
        row.lowerName = customer->name.toLower();
        // A customer without a name keeps the defaults: no debt, not owing.
        if (!customer->name.isEmpty()) {
            row.debt = m_debts.debtOf(customer->name);
            row.owes = row.debt > 0;
            row.lastActivity = m_debts.lastActivity.value(customer->name);
        }
        m_sorted.push_back(std::move(row));
    }
    std::stable_sort(m_sorted.begin(), m_sorted.end(), [](const CustomerRow& a, const CustomerRow& b) {
        if (a.owes != b.owes) {
            return a.owes;
        }
        // Both rows have the same owes value here, so dates are compared only between two debtors.
        // Rows equal in everything keep the order of the customer list, as the sort is stable.
        if (a.owes && a.lastActivity != b.lastActivity) {
            return a.lastActivity > b.lastActivity;
        }
        return a.lowerName < b.lowerName;
    });
}

std::vector<CustomerRow> CustomerDirectory::visible(const QString& search, bool debtorsOnly) const
{
    const QString lowerSearch = search.toLower();
    std::vector<CustomerRow> out;
    out.reserve(m_sorted.size());
    for (const CustomerRow& row : m_sorted) {
        if (!search.isEmpty() && !row.lowerName.contains(lowerSearch)
            && !row.customer->phone.contains(search)) {
            continue;
        }
        if (debtorsOnly && (row.customer->name.isEmpty() || !m_debts.debt.contains(row.customer->name))) {
            continue;
        }
        out.push_back(row);
    }
    return out;
}

QList<std::shared_ptr<const SaleEntry>> salesOfCustomer(
    const QString& name, const QList<std::shared_ptr<SaleEntry>>& sales)
{
    QList<std::shared_ptr<const SaleEntry>> out;
    if (name.isEmpty()) {
        return out;
    }
    for (const auto& sale : sales) {
        if (sale && sale->customerName && *sale->customerName == name) {
            // Shares the ledger's entry as const; the sale itself is not copied.
            out.push_back(sale);
        }
    }
    return out;
}

} // namespace tendaro::more
