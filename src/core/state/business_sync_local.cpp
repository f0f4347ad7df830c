/*
 * Lets a sync engine read and change the ledger of one shop. Bookkeeping values pass between the
 * profile box and the cloud's value type through fromStored() and toStored(), while downloaded
 * documents and removals go on to routines of BusinessState. The box pointers are copied once, at
 * construction, and the calls that change the ledger or its bookkeeping first ask _current()
 * whether the ledger still holds that same profile box. Store exceptions raised in the
 * bookkeeping, id and flush calls are caught here and come back as error results.
 */
#include "core/state/business_sync_local.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state.h"

#include <exception>

namespace tendaro {

using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Turns a store exception into an internal cloud error whose text names the step first, as in
// "sync flush sales: " followed by the exception's own message.
cloud::CloudError localError(const QString& what, const std::exception& e)
{
    return cloud::makeError(
        cloud::code::kInternal, what + QStringLiteral(": ") + QString::fromUtf8(e.what()));
}

} // namespace

BusinessSyncLocal::BusinessSyncLocal(BusinessState& state)
    : state_(&state)
    , profileBox_(state._profileBox)
{
    // The names are the collection names that ids() compares with. The shared pointers keep these
    // boxes alive even after the ledger has let go of them.
    boxes_.emplace_back(QStringLiteral("products"), state._productsBox);
    boxes_.emplace_back(QStringLiteral("sales"), state._salesBox);
    boxes_.emplace_back(QStringLiteral("customers"), state._customersBox);
    boxes_.emplace_back(QStringLiteral("expenses"), state._expensesBox);
}

bool BusinessSyncLocal::_current() const
{
    // state_ turns null by itself when the ledger is destroyed. The check of profileBox_ matters
    // too: without it, a side built before the boxes were bound would compare null with null and
    // count as current.
    return state_ && profileBox_ && state_->_profileBox == profileBox_;
}

// Tries the held types one after the other. Text lists, integer lists and mixed lists all become
// the same kind of cloud list, so toStored() gives a mixed list back for each of them.
FieldValue BusinessSyncLocal::fromStored(const morv::Value& value)
{
    if (const auto* i = value.getIf<std::int64_t>()) {
        return FieldValue(static_cast<qint64>(*i));
    }
    if (const auto* s = value.getIf<std::string>()) {
        return FieldValue(QString::fromStdString(*s));
    }
    if (const auto* b = value.getIf<bool>()) {
        return FieldValue(*b);
    }
    if (const auto* d = value.getIf<double>()) {
        return FieldValue(*d);
    }
    if (const auto* texts = value.getIf<morv::StringList>()) {
        FieldList out;
        for (const auto& t : *texts) {
            out.append(FieldValue(QString::fromStdString(t)));
        }
        return FieldValue(out);
    }
    if (const auto* ints = value.getIf<morv::IntList>()) {
        FieldList out;
        for (const auto i : *ints) {
            out.append(FieldValue(static_cast<qint64>(i)));
        }
        return FieldValue(out);
    }
    if (const auto* list = value.getIf<morv::List>()) {
        FieldList out;
        for (const auto& e : *list) {
            out.append(fromStored(e));
        }
        return FieldValue(out);
    }
    // An empty value, or one of a type not tried above, reads as null.
    return FieldValue();
}

morv::Value BusinessSyncLocal::toStored(const FieldValue& value)
{
    switch (value.type()) {
    case FieldValue::Type::Bool:
        return morv::Value(value.toBool());
    case FieldValue::Type::Integer:
        return morv::Value(static_cast<std::int64_t>(value.toInteger()));
    case FieldValue::Type::Double:
        return morv::Value(value.toDouble());
    case FieldValue::Type::String:
        return morv::Value(value.toString().toStdString());
    case FieldValue::Type::List: {
        morv::List out;
        for (const FieldValue& e : value.toList()) {
            out.push_back(toStored(e));
        }
        return morv::Value(std::move(out));
    }
    default:
        // Cursors hold texts and numbers only; anything else is kept as its
        // readable text rather than lost.
        return value.isNull() ? morv::Value() : morv::Value(value.debugText().toStdString());
    }
}

CloudResult<FieldValue> BusinessSyncLocal::meta(const QString& key)
{
    // A missing box is an error when reading, whereas setMeta() reports success for it.
    if (!profileBox_) {
        return tl::make_unexpected(
            cloud::makeError(cloud::code::kInternal, QStringLiteral("No profile box.")));
    }
    try {
        return fromStored(profileBox_->get(key.toStdString()));
    } catch (const std::exception& e) {
        return tl::make_unexpected(localError(QStringLiteral("sync meta ") + key, e));
    }
}

CloudResult<void> BusinessSyncLocal::setMeta(const QString& key, const FieldValue& value)
{
    // Success is returned although nothing is stored, so an engine still running for a shop that
    // has been switched away is not stopped by an error.
    if (!profileBox_ || !profileBox_->isOpen() || !_current()) {
        return {};
    }
    try {
        // Null means "forget this key". The key is looked up first so that deleting an absent one
        // does not touch the box.
        if (value.isNull()) {
            if (profileBox_->containsKey(key.toStdString())) {
                profileBox_->deleteKey(key.toStdString());
            }
        } else {
            // The cursor often comes back unchanged: no frame for that.
            morv::Value stored = toStored(value);
            if (profileBox_->get(key.toStdString()) != stored) {
                profileBox_->put(key.toStdString(), std::move(stored));
            }
        }
    } catch (const std::exception& e) {
        return tl::make_unexpected(localError(QStringLiteral("sync setMeta ") + key, e));
    }
    return {};
}

CloudResult<QSet<QString>> BusinessSyncLocal::ids(const QString& collection)
{
    for (const auto& [name, box] : boxes_) {
        if (name != collection) {
            continue;
        }
        // A known collection whose box is null leaves the loop and ends in the same error as an
        // unknown name, so an unbound box is never mistaken for an empty one.
        if (!box) {
            break;
        }
        try {
            QSet<QString> out;
            const morv::KeysView keys = box->keys();
            out.reserve(static_cast<qsizetype>(keys.size()));
            for (const morv::Key& k : keys) {
                // Record ids are texts on the cloud side, so an integer key 12 is returned as
                // "12".
                out.insert(k.isString() ? QString::fromStdString(k.asString()) : QString::number(k.asInt()));
            }
            return out;
        } catch (const std::exception& e) {
            return tl::make_unexpected(localError(QStringLiteral("sync ids ") + collection, e));
        }
    }
    return tl::make_unexpected(cloud::makeError(
        cloud::code::kInvalidArgument, QStringLiteral("Not a synced collection: ") + collection));
}

QSet<QString> BusinessSyncLocal::pendingIds(const QString& collection)
{
    if (!state_) {
        return {};
    }
    // Asked of the ledger's live queue, not of a box, so there is no answer but the empty set once
    // the ledger is gone.
    return state_->_cloud.pendingIds(collection);
}

void BusinessSyncLocal::apply(const QString& collection, const QList<FieldMap>& docs)
{
    if (docs.isEmpty() || !_current()) {
        return;
    }
    CloudDelta delta;
    // The same list fills docs and changed, and hasRemovals stays off because removals arrive
    // separately, through remove() and removeVanished().
    delta.docs = docs;
    delta.changed = docs;
    delta.hasRemovals = false;
    delta.partial = true;
    // A collection name outside these four is ignored without an error.
    if (collection == QStringLiteral("products")) {
        state_->_mergeCloudProducts(delta);
    } else if (collection == QStringLiteral("sales")) {
        state_->_mergeCloudSales(delta);
    } else if (collection == QStringLiteral("customers")) {
        state_->_mergeCloudCustomers(delta);
    } else if (collection == QStringLiteral("expenses")) {
        state_->_mergeCloudExpenses(delta);
    }
}

void BusinessSyncLocal::remove(const QString& collection, const QSet<QString>& ids)
{
    if (ids.isEmpty() || !_current()) {
        return;
    }
    state_->_removeSynced(collection, ids);
}

void BusinessSyncLocal::removeVanished(const QString& collection, const QSet<QString>& ids)
{
    if (ids.isEmpty() || !_current()) {
        return;
    }
    state_->_removeVanished(collection, ids);
}

CloudResult<void> BusinessSyncLocal::flush()
{
    // Closed or missing boxes are skipped and do not count as failures. The first box that throws
    // ends the loop, so the boxes after it are not flushed by this call.
    for (const auto& [name, box] : boxes_) {
        if (!box || !box->isOpen()) {
            continue;
        }
        try {
            box->flush();
        } catch (const std::exception& e) {
            return tl::make_unexpected(localError(QStringLiteral("sync flush ") + name, e));
        }
    }
    return {};
}

} // namespace tendaro
