// BusinessState: customers, suppliers (with the shop's debt to each),
// expenses, notes, and the activity log that shows the owner what sellers
// deleted, refunded or collected.

#include "core/state/business_state.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state_writes.h"
#include "models/numbers.h"
#include "models/value_limits.h"

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Finds the position of the first record with this id by a linear scan, or -1 when none has it.
// Each entry is dereferenced, so the list must hold no null pointers. The position is good only
// until the list is next changed, which is why the callers look it up and use it within one
// method.
template <class T> qsizetype indexById(const QList<std::shared_ptr<T>>& list, const QString& id)
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i]->id == id) {
            return i;
        }
    }
    return -1;
}

} // namespace

// ---- customers ------------------------------------------------------------------------

void BusinessState::addCustomer(const Customer& customer)
{
    WriteScope scope(*this);
    // The list and the box are handed the same shared copy, so the caller's object can change
    // afterwards without touching the ledger. No check is made for an id already held: the caller
    // must bring a new one, since updateCustomer replaces only the first match.
    auto c = std::make_shared<Customer>(customer);
    m_customers.append(c);
    _boxPut(_customersBox, c->id, c);
    FieldMap fields = documents::customerToMap(*c);
    // The creation time goes into the outgoing map only; the held record is not given it here.
    fields.insert(QStringLiteral("createdAt"), ledgerIsoText(DateTime::now()));
    _sendCloud(_cloud.saveCustomer(fields), QStringLiteral("Firestore customer error: "));
    _notify();
}

// Replaces the whole record, so the caller must fill in every field, including those it did not
// change. An unknown id is dropped without any write or notification.
void BusinessState::updateCustomer(const Customer& customer)
{
    WriteScope scope(*this);
    const qsizetype index = indexById(m_customers, customer.id);
    if (index < 0) {
        return;
    }
    // A new object takes the old one's place instead of being edited, so whoever still holds the
    // old pointer keeps seeing the old values.
    auto c = std::make_shared<Customer>(customer);
    m_customers[index] = c;
    _boxPut(_customersBox, c->id, c);
    FieldMap fields = documents::customerToMap(*c);
    fields.insert(QStringLiteral("updatedAt"), ledgerIsoText(DateTime::now()));
    _sendCloud(_cloud.saveCustomer(fields), QStringLiteral("Firestore customer update error: "));
    _notify();
}

void BusinessState::deleteCustomer(const QString& id)
{
    WriteScope scope(*this);
    // Removes every entry with the id. Nothing depends on a match: the box and cloud deletes below
    // go out even when the list held no such customer.
    m_customers.removeIf([&](const std::shared_ptr<Customer>& c) { return c->id == id; });
    _boxDelete(_customersBox, id);
    _sendCloud(_cloud.deleteCustomer(id), QStringLiteral("Firestore delete customer error: "));
    _notify();
}

// ---- suppliers ------------------------------------------------------------------------

void BusinessState::addSupplier(const Supplier& supplier)
{
    WriteScope scope(*this);
    auto s = std::make_shared<Supplier>(supplier);
    m_suppliers.append(s);
    _boxPut(_suppliersBox, s->id, s);
    FieldMap fields = documents::supplierToMap(*s);
    fields.insert(QStringLiteral("createdAt"), ledgerIsoText(DateTime::now()));
    _sendCloud(_cloud.saveSupplier(fields), QStringLiteral("Firestore supplier error: "));
    _notify();
}

// Changes only the contact details. Debt, paid amount and payment history are carried over from
// the held record.
void BusinessState::updateSupplierInfo(
    const QString& businessName, const QString& name, const QString& phone, const QString& supplierId)
{
    WriteScope scope(*this);
    const qsizetype index = indexById(m_suppliers, supplierId);
    if (index < 0) {
        return;
    }
    const Supplier& old = *m_suppliers[index];
    auto s = std::make_shared<Supplier>(Supplier{
        .id = old.id,
        .name = name,
        .phone = phone,
        .businessName = businessName,
        .totalDebt = old.totalDebt,
        .paidAmount = old.paidAmount,
        .payments = old.payments,
    });
    // The map leaves out totalDebt, paidAmount and payments on purpose: sending this device's
    // totals as plain values would defeat the increments that _supplierDelta uses for them.
    _saveSupplier(index, s,
        FieldMap{
            {QStringLiteral("id"), s->id},
            {QStringLiteral("name"), s->name},
            {QStringLiteral("phone"), s->phone},
            {QStringLiteral("businessName"), s->businessName},
            {QStringLiteral("updatedAt"), ledgerIsoText(DateTime::now())},
        });
}

// Records a payment to the supplier: it joins the history and raises paidAmount, while totalDebt
// stays as it was. An unknown supplier, or an amount of zero or less, changes nothing.
void BusinessState::paySupplier(
    qint64 amount, const DateTime& date, const QString& method, const QString& supplierId)
{
    WriteScope scope(*this);
    const qsizetype index = indexById(m_suppliers, supplierId);
    if (index < 0 || amount <= 0) {
        return;
    }
    const Supplier& old = *m_suppliers[index];
    auto payments = old.payments;
    // The id is drawn from the present time, while the date is the caller's, so a back-dated
    // payment still gets a current id.
    payments.append(SupplierPayment{
        .id = _nextMillisId(DateTime::now()), .amount = amount, .method = method, .date = date});
    auto s = std::make_shared<Supplier>(Supplier{
        .id = old.id,
        .name = old.name,
        .phone = old.phone,
        .businessName = old.businessName,
        .totalDebt = old.totalDebt,
        .paidAmount = figureAdd(old.paidAmount, amount),
        .payments = payments,
    });
    // With 300 already paid and a payment of 50, the held record says 350 but the cloud is sent an
    // increment of 50, so a payment made meanwhile on another device is not overwritten.
    _saveSupplier(index, s, _supplierDelta(*s, 0, amount));
}

// Records goods taken on credit: totalDebt grows and paidAmount stays.
void BusinessState::addSupplierCredit(qint64 amount, const DateTime& date, const QString& supplierId)
{
    WriteScope scope(*this);
    const qsizetype index = indexById(m_suppliers, supplierId);
    // A balance past the money bound is refused unchanged.
    if (index < 0 || amount <= 0 || !sumFitsMoney(m_suppliers[index]->balance(), amount)) {
        return;
    }
    const Supplier& old = *m_suppliers[index];
    auto payments = old.payments;
    // Credits share the payments list with real payments and are told apart by their method alone,
    // so code that adds up the list has to look at it.
    payments.append(SupplierPayment{.id = _nextMillisId(DateTime::now()),
        .amount = amount,
        .method = QString::fromUtf16(kSupplierCreditMethod),
        .date = date});
    auto s = std::make_shared<Supplier>(Supplier{
        .id = old.id,
        .name = old.name,
        .phone = old.phone,
        .businessName = old.businessName,
        .totalDebt = figureAdd(old.totalDebt, amount),
        .paidAmount = old.paidAmount,
        .payments = payments,
    });
    _saveSupplier(index, s, _supplierDelta(*s, amount, 0));
}

void BusinessState::deleteSupplier(const QString& id)
{
    WriteScope scope(*this);
    m_suppliers.removeIf([&](const std::shared_ptr<Supplier>& s) { return s->id == id; });
    _boxDelete(_suppliersBox, id);
    _sendCloud(_cloud.deleteSupplier(id), QStringLiteral("Firestore delete supplier error: "));
    _notify();
}

// The common end of the supplier edits: list, box, cloud, then the notification, so callers need
// not notify themselves. The position must come from the current list. Once the entry is replaced,
// a reference to the old supplier may dangle, so callers build the new record and its fields
// beforehand.
void BusinessState::_saveSupplier(qsizetype position, std::shared_ptr<Supplier> supplier, FieldMap fields)
{
    m_suppliers[position] = supplier;
    _boxPut(_suppliersBox, supplier->id, supplier);
    _sendCloud(_cloud.saveSupplier(std::move(fields)), QStringLiteral("Firestore supplier error: "));
    _notify();
}

// Builds the cloud write for a changed balance. The supplier passed must be the new record, with
// the latest payment already in its list, or that entry would not be sent. A change of zero leaves
// its field out of the map.
FieldMap BusinessState::_supplierDelta(const Supplier& supplier, qint64 debtChange, qint64 paidChange) const
{
    FieldMap m{{QStringLiteral("id"), supplier.id}};
    if (paidChange != 0) {
        m.insert(QStringLiteral("paidAmount"), FirestoreService::inc(paidChange));
    }
    if (debtChange != 0) {
        m.insert(QStringLiteral("totalDebt"), FirestoreService::inc(debtChange));
    }
    // A union compares whole elements, so supplierPaymentToMap has to give the same map for the
    // same payment each time; an entry mapped differently would be added a second time.
    FieldList payments;
    for (const auto& p : supplier.payments) {
        payments.append(documents::supplierPaymentToMap(p));
    }
    // The union adds only the entries the cloud list does not hold yet, so
    // payments made on two devices both survive.
    m.insert(QStringLiteral("payments"), FirestoreService::unionOf(payments));
    m.insert(QStringLiteral("updatedAt"), ledgerIsoText(DateTime::now()));
    return m;
}

// ---- expenses --------------------------------------------------------------------------

void BusinessState::addExpense(const Expense& expense)
{
    WriteScope scope(*this);
    auto e = std::make_shared<Expense>(expense);
    // Expenses go to the front of the list, unlike customers, suppliers and notes, which are
    // appended.
    m_expenses.prepend(e);
    _boxPut(_expensesBox, e->id, e);
    _sendCloud(_cloud.saveExpense(documents::expenseToMap(*e)), QStringLiteral("Firestore expense error: "));
    _notify();
}

// Unlike the other deletes here, an id that is not held ends the call before anything is sent,
// since the activity entry needs the expense's category and amount.
void BusinessState::deleteExpense(const QString& id)
{
    WriteScope scope(*this);
    const qsizetype index = indexById(m_expenses, id);
    if (index < 0) {
        return;
    }
    {
        // The activity entry and the delete are both issued while this batch is alive; the inner
        // block ends it before the notification.
        FirestoreService::Batch batch(_cloud);
        const auto expense = m_expenses[index];
        _logSellerActivity(QStringLiteral("expense_deleted"), expense->category, expense->amount);
        m_expenses.removeAt(index);
        _boxDelete(_expensesBox, id);
        _sendCloud(_cloud.deleteExpense(id), QStringLiteral("Firestore delete expense error: "));
    }
    _notify();
}

// The owner gets the full list. Anyone else never sees a private expense, not even one they
// recorded themselves; canSeeOthers only widens the view to other people's non-private ones. The
// order of the list is kept, and the result shares the held records rather than copying them.
QList<std::shared_ptr<Expense>> BusinessState::expensesVisibleTo(
    bool canSeeOthers, bool isOwner, const QString& userName) const
{
    if (isOwner) {
        return m_expenses;
    }
    QList<std::shared_ptr<Expense>> out;
    for (const auto& e : m_expenses) {
        if (!e->isPrivate && (canSeeOthers || e->recordedBy == userName)) {
            out.append(e);
        }
    }
    return out;
}

// ---- notes -------------------------------------------------------------------------------

void BusinessState::addNote(const AppNote& note)
{
    WriteScope scope(*this);
    auto n = std::make_shared<AppNote>(note);
    _notes.append(n);
    _boxPut(_notesBox, n->id, n);
    _sendCloud(_cloud.saveNote(documents::noteToMap(*n)), QStringLiteral("Firestore addNote error: "));
    _notify();
}

void BusinessState::updateNote(const AppNote& note)
{
    WriteScope scope(*this);
    const qsizetype index = indexById(_notes, note.id);
    if (index < 0) {
        return;
    }
    // The note is replaced whole, so the caller passes its complete new state.
    auto n = std::make_shared<AppNote>(note);
    _notes[index] = n;
    _boxPut(_notesBox, n->id, n);
    _sendCloud(_cloud.saveNote(documents::noteToMap(*n)), QStringLiteral("Firestore updateNote error: "));
    _notify();
}

void BusinessState::deleteNote(const QString& id)
{
    WriteScope scope(*this);
    _notes.removeIf([&](const std::shared_ptr<AppNote>& n) { return n->id == id; });
    _boxDelete(_notesBox, id);
    _sendCloud(_cloud.deleteNote(id), QStringLiteral("Firestore deleteNote error: "));
    _notify();
}

// ---- activity and sellers --------------------------------------------------------------------

void BusinessState::_logSellerActivity(const QString& type, const QString& detail, qint64 amount)
{
    // Only what sellers do is logged; the owner sees the log.
    if (_actorIsAdmin) {
        return;
    }
    // One clock reading serves both the id, in microseconds, and the date, so the two agree. The
    // entry is only sent to the cloud; no list or box here keeps it.
    const DateTime now = DateTime::now();
    _sendCloud(_cloud.saveActivity(FieldMap{
                   {QStringLiteral("id"), QString::number(now.microsecondsSinceEpoch())},
                   {QStringLiteral("type"), type},
                   {QStringLiteral("by"), _actorName},
                   {QStringLiteral("amount"), amount},
                   {QStringLiteral("detail"), detail},
                   {QStringLiteral("date"), ledgerIsoText(now)},
               }),
        QStringLiteral("Firestore activity error: "));
}

// Tells whether a sale or an expense carries this seller's name, stopping at the first hit. The
// match is on the exact text, case included, so records kept under another spelling do not count.
bool BusinessState::sellerHasRecords(const QString& name) const
{
    for (const auto& s : m_salesHistory) {
        if (s->sellerName == name) {
            return true;
        }
    }
    for (const auto& e : m_expenses) {
        if (e->recordedBy == name) {
            return true;
        }
    }
    return false;
}

} // namespace tendaro
