#pragma once
// The box-write helpers of BusinessState, shared by the files that hold its
// operations. Not for use outside the ledger.

#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "models/record_schemas.h"

#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace tendaro {

// What an operation needs to undo itself: memory as it was, the contents of
// the records it changed in place, and how every box key it wrote was held.
struct BusinessState::WriteScope::Saved
{
    std::optional<FirestoreService::Batch> batch;
    bool ended = false;
    // An operation inside asked for changed(), emitted at the end.
    bool notifyPending = false;
    std::optional<QString> failure;

    ProductList products;
    QList<std::shared_ptr<SaleEntry>> sales;
    QList<std::shared_ptr<Expense>> expenses;
    QList<std::shared_ptr<Customer>> customers;
    QList<std::shared_ptr<Supplier>> suppliers;
    QList<std::shared_ptr<AppNote>> notes;
    QList<StockLoss> losses;
    QList<RefundEntry> refunds;
    QStringList customCategories;
    QStringList expenseCategories;
    QString businessName;
    QString businessPhone;
    QString businessAddress;
    QString businessEmail;
    QString tdrType;
    QString logoB64;
    QString businessTin;
    QString lastRecordedOrder;

    // The records changed in place, with their contents before.
    QHash<const Product*, std::pair<std::shared_ptr<Product>, Product>> touched;
    // One undo per box write that landed, in order.
    std::vector<std::function<void()>> boxUndo;
};

template <class Fn> void BusinessState::_boxWrite(const QString& what, Fn&& write)
{
    WriteScope::Saved* saved = m_scope != nullptr ? m_scope->saved_.get() : nullptr;
    const std::size_t mark = saved != nullptr ? saved->boxUndo.size() : 0;
    try {
        write();
    } catch (const std::exception& e) {
        // A failed write left its keys as they were: nothing to undo there.
        if (saved != nullptr) {
            saved->boxUndo.resize(mark);
        }
        _noteStorageFailure(what, QString::fromUtf8(e.what()));
    }
}

namespace detail {
// A stored value as put takes it back.
template <class R> std::shared_ptr<R> asPutValue(std::shared_ptr<R> v)
{
    return v;
}
inline std::string asPutValue(const std::optional<std::string>& v)
{
    return v.value_or(std::string());
}
inline morv::Value asPutValue(const morv::Value& v)
{
    return v;
}
} // namespace detail

template <class E>
void BusinessState::_rememberBoxKey(const std::shared_ptr<morv::Box<E>>& box, const std::string& key)
{
    if (m_scope == nullptr || !box) {
        return;
    }
    WriteScope::Saved& saved = *m_scope->saved_;
    if (!box->containsKey(key)) {
        saved.boxUndo.emplace_back([box, key] { box->deleteKey(key); });
        return;
    }
    try {
        auto prior = detail::asPutValue(box->get(key));
        saved.boxUndo.emplace_back([box, key, prior = std::move(prior)] { box->put(key, prior); });
    } catch (const std::exception&) {
        // A value the box cannot read back is not undone.
    }
}

// Date-times in cloud documents: ISO-8601 text of the local time, no zone.
inline cloud::FieldValue ledgerIsoText(const DateTime& d)
{
    return d.toLocal().toIso8601String();
}

namespace detail {
template <class E> QString boxWriteName(const std::shared_ptr<morv::Box<E>>& box, const QString& key)
{
    return (box ? QString::fromStdString(box->name()) : QStringLiteral("unbound")) + QLatin1Char('/') + key;
}
} // namespace detail

template <class E, class V>
void BusinessState::_boxPut(const std::shared_ptr<morv::Box<E>>& box, const QString& key, V value)
{
    _boxWrite(detail::boxWriteName(box, key), [&] {
        if (!box) {
            throw std::logic_error("the ledger's boxes are not bound (init has not run)");
        }
        const std::string k = key.toStdString();
        _rememberBoxKey(box, k);
        box->put(k, std::move(value));
    });
}

namespace detail {
// Whether the box already holds this very value (a record by its fields).
template <class R> bool sameStored(const std::shared_ptr<R>& stored, const std::shared_ptr<R>& value)
{
    return stored && value && schema::sameAsStored(*stored, *value);
}
inline bool sameStored(const std::optional<std::string>& stored, const std::string& value)
{
    return stored == value;
}
inline bool sameStored(const morv::Value& stored, const morv::Value& value)
{
    return !stored.isNull() && stored == value;
}
} // namespace detail

template <class E, class V>
bool BusinessState::_boxPutChanged(const std::shared_ptr<morv::Box<E>>& box, const QString& key, V value)
{
    bool wrote = false;
    _boxWrite(detail::boxWriteName(box, key), [&] {
        if (!box) {
            throw std::logic_error("the ledger's boxes are not bound (init has not run)");
        }
        const std::string k = key.toStdString();
        if (detail::sameStored(box->get(k), value)) {
            return;
        }
        _rememberBoxKey(box, k);
        box->put(k, std::move(value));
        wrote = true;
    });
    return wrote;
}

template <class E>
void BusinessState::_boxDelete(const std::shared_ptr<morv::Box<E>>& box, const QString& key)
{
    _boxWrite(detail::boxWriteName(box, key), [&] {
        if (!box) {
            throw std::logic_error("the ledger's boxes are not bound (init has not run)");
        }
        const std::string k = key.toStdString();
        _rememberBoxKey(box, k);
        box->deleteKey(k);
    });
}

} // namespace tendaro
