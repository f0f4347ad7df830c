#pragma once
// The box-write helpers of BusinessState, shared by the files that hold its
// operations. Not for use outside the ledger.

#include "core/state/business_state.h"

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

namespace tendaro {

template <class Fn> void BusinessState::_boxWrite(const QString& what, Fn&& write)
{
    try {
        write();
    } catch (const std::exception& e) {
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
        box->put(key.toStdString(), std::move(value));
    });
}

namespace detail {
// Whether the box already holds this very value (a record by its fields).
template <class R> bool sameStored(const std::shared_ptr<R>& stored, const std::shared_ptr<R>& value)
{
    return stored && value && *stored == *value;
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
        box->deleteKey(key.toStdString());
    });
}

} // namespace tendaro
