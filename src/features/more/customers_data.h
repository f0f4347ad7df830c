// What the customers page derives from the ledger: the debt and the latest
// activity of every customer name, and the customers in the page's order.
// A sale belongs to every customer whose name equals its customerName
// exactly (same characters and case, no trimming); an empty name belongs to
// nobody, so a customer saved without a name never collects the sales that
// name no customer.
#pragma once

#include "models/customer.h"
#include "models/date_time.h"
#include "models/sale.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace tendaro::more {

struct CustomerDebts
{
    // The unpaid rests of the credit sales still open (not refunded, rest
    // above 0), by customer name.
    QHash<QString, qint64> debt;
    // For the same names: the latest of those sales' dates and their
    // payments' dates.
    QHash<QString, DateTime> lastActivity;

    static CustomerDebts of(const QList<std::shared_ptr<SaleEntry>>& sales);
    qint64 debtOf(const QString& name) const { return debt.value(name, 0); }
};

struct CustomerRow
{
    std::shared_ptr<const Customer> customer;
    qint64 debt = 0;
    QString lowerName;
    // Copies from the maps, for the ordering.
    bool owes = false;
    DateTime lastActivity{};
};

// The customers sorted once per ledger change; a search keystroke only
// filters that order.
class CustomerDirectory
{
public:
    void rebuild(
        const QList<std::shared_ptr<Customer>>& customers, const QList<std::shared_ptr<SaleEntry>>& sales);

    const CustomerDebts& debts() const { return m_debts; }
    // Owing customers first, the later last activity first among them; the
    // rest (and equal activities) by the lower-cased name.
    const std::vector<CustomerRow>& sorted() const { return m_sorted; }

    // The sorted customers whose lower-cased name contains the lower-cased
    // search, or whose phone contains it as typed; with `debtorsOnly` only
    // names in the debt map.
    std::vector<CustomerRow> visible(const QString& search, bool debtorsOnly) const;

private:
    CustomerDebts m_debts;
    std::vector<CustomerRow> m_sorted;
};

// The sales of the customer called `name`, refunded and paid ones included,
// in the ledger's order (newest first); none for an empty name.
QList<std::shared_ptr<const SaleEntry>> salesOfCustomer(
    const QString& name, const QList<std::shared_ptr<SaleEntry>>& sales);

} // namespace tendaro::more
