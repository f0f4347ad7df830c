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

// A stored list of texts.
inline morv::Value listValue(const QStringList& list)
{
    morv::StringList out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& s : list) {
        out.push_back(s.toStdString());
    }
    return morv::Value(std::move(out));
}

// Opened at the start of every changing operation, before anything changes;
// _notify() ends it. When a box write of the operation failed, the end puts
// memory and the written box keys back, takes back the operation's queued
// cloud writes and emits nothing. A scope opened inside another does nothing.
class BusinessState::WriteScope
{
public:
    explicit WriteScope(BusinessState& state);
    ~WriteScope();
    WriteScope(const WriteScope&) = delete;
    WriteScope& operator=(const WriteScope&) = delete;

private:
    friend class BusinessState;
    struct Saved;
    BusinessState& state_;
    std::unique_ptr<Saved> saved_;
    bool nested_ = false;
};

// What an operation needs to undo itself: memory as it was, the contents of
// the records it changed in place, and a mark on every box it wrote.
struct BusinessState::WriteScope::Saved
{
    Saved() = default;
    Saved(const Saved&) = delete;
    Saved& operator=(const Saved&) = delete;
    // A stored operation keeps its writes: the marks still held go.
    ~Saved()
    {
        for (const auto& [box, mark] : marks) {
            box->release(mark);
        }
    }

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
    // Each box the operation wrote, with the mark taken before its first
    // write, in the order of those first writes. A failed operation cuts
    // every box back to its mark, which needs no free space.
    std::vector<std::pair<std::shared_ptr<morv::BoxBaseImpl>, std::uint64_t>> marks;
};

template <class Fn> void BusinessState::_boxWrite(const QString& what, Fn&& write)
{
    try {
        write();
    } catch (const std::exception& e) {
        // A failed write left its box as it was; the operation's end cuts
        // back what its earlier writes stored.
        _noteStorageFailure(what, QString::fromUtf8(e.what()));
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
        _markBox(box);
        box->put(key.toStdString(), std::move(value));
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
        _markBox(box);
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
        _markBox(box);
        box->deleteKey(key.toStdString());
    });
}

} // namespace tendaro
