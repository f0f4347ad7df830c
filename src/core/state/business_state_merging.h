#pragma once
// What the files merging cloud deliveries into BusinessState share: the ids
// of documents and records, and the member templates more than one of them
// uses. Not for use outside the ledger.

#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "core/state/business_state_writes.h"
#include "core/state/detached.h"

#include <QStringBuilder>

#include <algorithm>
#include <exception>
#include <optional>

namespace tendaro::merging {

inline const QString kId = QStringLiteral("id");
inline const QString kOrderNumber = QStringLiteral("orderNumber");

inline QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Ids are compared as text: the text form of whatever value the id has.
inline QString idText(const cloud::FieldValue& v)
{
    switch (v.type()) {
    case cloud::FieldValue::Type::String:
        return v.toString();
    case cloud::FieldValue::Type::Integer:
        return QString::number(v.toInteger());
    case cloud::FieldValue::Type::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case cloud::FieldValue::Type::Null:
        return QStringLiteral("null");
    default:
        return v.debugText();
    }
}

// The document's id under `key`; nullopt when it does not carry one.
inline std::optional<QString> docId(const cloud::FieldMap& doc, const QString& key)
{
    const cloud::FieldValue* v = doc.find(key);
    if (v == nullptr || v->isNull()) {
        return std::nullopt;
    }
    return idText(*v);
}

template <class T, class DateOf> void sortNewestFirst(QList<T>& list, DateOf dateOf)
{
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return dateOf(b) < dateOf(a); });
}

inline QString recordId(const Product& r)
{
    return r.id;
}
inline QString recordId(const SaleEntry& r)
{
    return r.orderNumber;
}
inline QString recordId(const Customer& r)
{
    return r.id;
}
inline QString recordId(const Expense& r)
{
    return r.id;
}
inline QString recordId(const Supplier& r)
{
    return r.id;
}
inline QString recordId(const AppNote& r)
{
    return r.id;
}
inline QString recordId(const StockLoss& r)
{
    return r.id;
}

// Whether the list under `key` of a document read into `kept` entries held
// more: an entry was there twice and the cloud's copy wants mending.
inline bool entriesRepeat(const cloud::FieldMap& doc, const QString& key, qsizetype kept)
{
    const cloud::FieldValue* list = doc.find(key);
    if (list == nullptr || !list->isList()) {
        return false;
    }
    qsizetype maps = 0;
    for (const cloud::FieldValue& e : list->toList()) {
        maps += e.isMap() ? 1 : 0;
    }
    return maps > kept;
}

// A box key as the id of its record.
inline QString keyId(const morv::Key& key)
{
    return key.isString() ? QString::fromStdString(key.asString()) : QString::number(key.asInt());
}

} // namespace tendaro::merging

namespace tendaro {

struct BusinessState::DeliveryGaps
{
    QString collection;
    // As the books stood when the delivery came: it may not have seen a
    // record added or queued since.
    QStringList heldOnArrival;
    QSet<QString> queuedOnArrival;
    // The ids it carries.
    QSet<QString> cloudIds;
    // Held on arrival, or in the box, and not carried.
    QStringList lacking;
    QStringList lackingInBox;
};

template <class F> void BusinessState::_withChangeSet(const QString& collection, F&& f)
{
    if (collection == QStringLiteral("products")) {
        f(m_products, _productsBox);
    } else if (collection == QStringLiteral("sales")) {
        f(m_salesHistory, _salesBox);
    } else if (collection == QStringLiteral("customers")) {
        f(m_customers, _customersBox);
    } else if (collection == QStringLiteral("expenses")) {
        f(m_expenses, _expensesBox);
    }
}

template <class F> void BusinessState::_withDeliveredList(const QString& collection, F&& f)
{
    if (collection == QStringLiteral("suppliers")) {
        f(m_suppliers, _suppliersBox);
    } else if (collection == QStringLiteral("notes")) {
        f(_notes, _notesBox);
    } else {
        _withChangeSet(collection, std::forward<F>(f));
    }
}

template <class Fn>
void BusinessState::_storeDelivered(const QString& collection, const QString& id, Fn&& write)
{
    const quint64 failures = _boxWriteFailures;
    write();
    if (_boxWriteFailures == failures) {
        return;
    }
    _unstored[collection].insert(id);
    _unstoredRetry.arm();
}

template <class R>
void BusinessState::_resendMissing(const QString& collection, const QList<R>& records,
    const QSet<QString>& cloudIds, const QSet<QString>& pendingIds)
{
    FirestoreService::Batch batch(_cloud);
    for (const auto& record : records) {
        const QString id = merging::recordId(*record);
        if (cloudIds.contains(id) || pendingIds.contains(id) || _cloud.mayPrune(collection, id)) {
            continue;
        }
        debugLog(QStringLiteral("cloud lacks ") % collection % QLatin1Char('/') % id
            % QStringLiteral(", never confirmed: sent again"));
        _sendCloud(
            _cloud.setDoc(collection, id, _fullDocOf(*record)), QStringLiteral("Firestore resend error: "));
    }
}

} // namespace tendaro
