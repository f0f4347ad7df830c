// BusinessState: merging what other devices changed. The cloud listeners and
// the sync engine hand documents here; each merge brings memory and the boxes
// in step with them without waiting for anything.
//
// Two rules keep this device's own work safe:
// - A record whose write still waits in the pending-write queue is neither
//   overwritten nor removed. Its cloud change is held back and taken from a
//   later delivery, once the queue has let go of it.
// - Records the cloud lacks are removed only on a whole delivery that can be
//   trusted to be complete: the first one after data sync starts, or one
//   that reported removals. A partial delivery, or one in which a document
//   failed to read, removes nothing.

#include "core/state/business_state.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state_writes.h"
#include "core/state/detached.h"
#include "models/record_schemas.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <exception>
#include <type_traits>

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

const QString kId = QStringLiteral("id");
const QString kOrderNumber = QStringLiteral("orderNumber");

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Ids are compared as text: the text form of whatever value the id has.
QString idText(const FieldValue& v)
{
    switch (v.type()) {
    case FieldValue::Type::String:
        return v.toString();
    case FieldValue::Type::Integer:
        return QString::number(v.toInteger());
    case FieldValue::Type::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldValue::Type::Null:
        return QStringLiteral("null");
    default:
        return v.debugText();
    }
}

// The document's id under `key`; nullopt when it does not carry one.
std::optional<QString> docId(const FieldMap& doc, const QString& key)
{
    const FieldValue* v = doc.find(key);
    if (v == nullptr || v->isNull()) {
        return std::nullopt;
    }
    return idText(*v);
}

// A stock-loss document as the JSON map the loss reader takes. A timestamp
// or a server operation is not text, so a date of that kind reads as now.
nlohmann::ordered_json toJson(const FieldValue& v)
{
    using Json = nlohmann::ordered_json;
    switch (v.type()) {
    case FieldValue::Type::Null:
        return Json(nullptr);
    case FieldValue::Type::Bool:
        return Json(v.toBool());
    case FieldValue::Type::Integer:
        return Json(static_cast<std::int64_t>(v.toInteger()));
    case FieldValue::Type::Double:
        return std::isfinite(v.toDouble()) ? Json(v.toDouble()) : Json(nullptr);
    case FieldValue::Type::String:
        return Json(v.toString().toStdString());
    case FieldValue::Type::List: {
        Json out = Json::array();
        for (const FieldValue& e : v.toList()) {
            out.push_back(toJson(e));
        }
        return out;
    }
    case FieldValue::Type::Map: {
        Json out = Json::object();
        for (const auto& [k, e] : v.toMap()) {
            out[k.toStdString()] = toJson(e);
        }
        return out;
    }
    case FieldValue::Type::Timestamp:
        return Json{{"seconds", v.toTimestamp().seconds()}, {"nanoseconds", v.toTimestamp().nanos()}};
    case FieldValue::Type::ServerTimestamp:
    case FieldValue::Type::Increment:
    case FieldValue::Type::ArrayUnion:
        return Json::object();
    }
    return Json(nullptr);
}

morv::Value listValue(const QStringList& list)
{
    morv::StringList out;
    out.reserve(static_cast<std::size_t>(list.size()));
    for (const auto& s : list) {
        out.push_back(s.toStdString());
    }
    return morv::Value(std::move(out));
}

template <class T, class DateOf> void sortNewestFirst(QList<T>& list, DateOf dateOf)
{
    std::stable_sort(list.begin(), list.end(), [&](const T& a, const T& b) { return dateOf(b) < dateOf(a); });
}

QString recordId(const Product& r)
{
    return r.id;
}
QString recordId(const SaleEntry& r)
{
    return r.orderNumber;
}
QString recordId(const Customer& r)
{
    return r.id;
}
QString recordId(const Expense& r)
{
    return r.id;
}
QString recordId(const Supplier& r)
{
    return r.id;
}
QString recordId(const AppNote& r)
{
    return r.id;
}
QString recordId(const StockLoss& r)
{
    return r.id;
}

// A record of a change-set merge that read cleanly, waiting to be applied.
template <class R> struct ReadRecord
{
    QString id;
    R record;
};

// A box key as the id of its record.
QString keyId(const morv::Key& key)
{
    return key.isString() ? QString::fromStdString(key.asString()) : QString::number(key.asInt());
}

} // namespace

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

// ---- change-set merges --------------------------------------------------------------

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

QList<FieldMap> BusinessState::_pickChanged(
    const QString& collection, const CloudDelta& delta, const QString& idKey)
{
    // Costs what the delivery changed, not what the collection holds: a
    // catalogue of many thousands arrives in many deliveries.
    QSet<QString> heldBack = _heldBackIds.take(collection);
    QList<FieldMap> picked;
    const auto pick = [&](const FieldMap& doc, const QString& id) {
        if (_cloud.isPending(collection, id)) {
            _heldBackIds[collection].insert(id);
        } else {
            picked.append(doc);
        }
    };
    for (const FieldMap& doc : delta.changed) {
        if (auto id = docId(doc, idKey)) {
            heldBack.remove(*id);
            pick(doc, *id);
        }
    }
    if (heldBack.isEmpty()) {
        return picked;
    }
    // Held back earlier and not changed since: their documents as delivered.
    for (const FieldMap& doc : delta.docs) {
        const auto id = docId(doc, idKey);
        if (id && heldBack.remove(*id)) {
            pick(doc, *id);
        }
    }
    // A partial delivery does not say that a document it lacks is gone.
    if ((delta.partial || delta.fromCache) && !heldBack.isEmpty()) {
        _heldBackIds[collection].unite(heldBack);
    }
    return picked;
}

bool BusinessState::_mayPrune(
    const QString& collection, const QString& id, const QSet<QString>& pendingIds) const
{
    return !pendingIds.contains(id) && _cloud.mayPrune(collection, id);
}

template <class R>
void BusinessState::_resendMissing(const QString& collection, const QList<R>& records,
    const QSet<QString>& cloudIds, const QSet<QString>& pendingIds)
{
    FirestoreService::Batch batch(_cloud);
    for (const auto& record : records) {
        const QString id = recordId(*record);
        if (cloudIds.contains(id) || pendingIds.contains(id) || _cloud.mayPrune(collection, id)) {
            continue;
        }
        debugLog(QStringLiteral("cloud lacks ") % collection % QLatin1Char('/') % id
            % QStringLiteral(", never confirmed: sent again"));
        _sendCloud(
            _cloud.setDoc(collection, id, _fullDocOf(*record)), QStringLiteral("Firestore resend error: "));
    }
}

void BusinessState::_noteWholeDelivery(const QString& collection, const QSet<QString>& cloudIds)
{
    _cloud.noteDelivered(collection, cloudIds);
    _cloud.noteCompared(collection);
}

template <class E>
void BusinessState::_pruneBox(const QString& collection, const std::shared_ptr<morv::Box<E>>& box,
    const QSet<QString>& cloudIds, const QSet<QString>& pendingIds)
{
    if (!box) {
        return;
    }
    for (const morv::Key& key : box->keys().toVector()) {
        const QString id = keyId(key);
        if (!cloudIds.contains(id) && _mayPrune(collection, id, pendingIds)) {
            _boxDelete(box, id);
        }
    }
}

template <class R>
bool BusinessState::_pruneGaps(const QString& collection, QList<std::shared_ptr<R>>& list,
    const std::shared_ptr<morv::Box<R>>& box, const DeliveryGaps& gaps, const QSet<QString>& pendingIds)
{
    // Usually nothing is lacking, and the list is not walked at all.
    const auto before = list.size();
    if (!gaps.lacking.isEmpty()) {
        const QSet<QString> lacking(gaps.lacking.cbegin(), gaps.lacking.cend());
        QList<std::shared_ptr<R>> held;
        for (const std::shared_ptr<R>& r : std::as_const(list)) {
            if (lacking.contains(recordId(*r))) {
                held.append(r);
            }
        }
        _resendMissing(collection, held, {}, pendingIds);
        if (!held.isEmpty()) {
            list.removeIf([&](const std::shared_ptr<R>& r) {
                const QString id = recordId(*r);
                return lacking.contains(id) && _mayPrune(collection, id, pendingIds);
            });
        }
    }
    if (box && !gaps.lackingInBox.isEmpty()) {
        // A held record stays in the box: it was kept above, or added after
        // the delivery came.
        QSet<QString> unheld(gaps.lackingInBox.cbegin(), gaps.lackingInBox.cend());
        for (const std::shared_ptr<R>& r : std::as_const(list)) {
            unheld.remove(recordId(*r));
        }
        for (const QString& id : gaps.lackingInBox) {
            if (unheld.contains(id) && _mayPrune(collection, id, pendingIds)) {
                _boxDelete(box, id);
            }
        }
    }
    return list.size() != before;
}

template <class R, class Read>
void BusinessState::_mergeChangeSet(const QString& collection, const QString& idKey,
    QList<std::shared_ptr<R>>& list, const std::shared_ptr<morv::Box<R>>& box, Read read,
    const CloudDelta& delta)
{
    const QString name = collection.left(1).toUpper() + collection.mid(1);
    const QString failurePrefix = QStringLiteral("_mergeCloud") % name % QStringLiteral(" error: ");
    // "products" -> "product": the per-record log names one record.
    const QString singular = collection.chopped(1);
    try {
        const QList<FieldMap> picked = _pickChanged(collection, delta, idKey);

        // Where each picked record is held (-1: not held). One pass over the
        // list with lookups of the picked ids only: a large delivery merged
        // in slices does not index the whole list for every slice. Products
        // all found by the ledger's own index need no pass.
        QHash<QString, qsizetype> index;
        const auto findPicked = [&] {
            index.clear();
            bool missed = false;
            for (const FieldMap& doc : picked) {
                const QString id = docId(doc, idKey).value_or(QString());
                qsizetype at = -1;
                if constexpr (std::is_same_v<R, Product>) {
                    at = _productSlot(id);
                }
                index.insert(id, at);
                missed = missed || at < 0;
            }
            if (!missed) {
                return;
            }
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (const auto at = index.find(recordId(*list[i])); at != index.end()) {
                    *at = i;
                }
            }
        };
        const auto heldAt = [&](const QString& id) -> qsizetype { return index.value(id, -1); };
        if (!picked.isEmpty()) {
            findPicked();
        }

        // Read everything first: a delivery with an unreadable document is
        // not trusted to be whole, so it must not prune. Each reader sees the
        // record it will replace, for the fields a document does not carry.
        QList<ReadRecord<R>> incoming;
        bool readFailed = false;
        for (const FieldMap& doc : picked) {
            const QString id = docId(doc, idKey).value_or(QString());
            const qsizetype at = heldAt(id);
            const R* local = at < 0 ? nullptr : list[at].get();
            try {
                incoming.append(ReadRecord<R>{id, read(doc, local)});
            } catch (const std::exception& e) {
                readFailed = true;
                if (collection == QStringLiteral("products")) {
                    debugLog(
                        QStringLiteral("Error merging product ") % id % QStringLiteral(": ") % errorText(e));
                } else {
                    debugLog(
                        QStringLiteral("Error merging ") % singular % QStringLiteral(": ") % errorText(e));
                }
            }
        }

        bool prune = false;
        if (delta.fromCache) {
            // A cache answers for what it holds: the next delivery from the
            // cloud itself is compared with the books as a first one is.
            _prunedCollections.remove(collection);
        } else if (!delta.partial && !readFailed) {
            if (delta.hasRemovals) {
                prune = true;
            } else if (!_prunedCollections.contains(collection)) {
                prune = true;
                _prunedCollections.insert(collection);
            }
        }

        bool changedAny = false;
        // The whole delivery and the queue are read only to prune. A sliced
        // delivery was compared with the books in the turns before; another
        // is compared here.
        DeliveryGaps here;
        if (prune) {
            QSet<QString> pending = _cloud.pendingIds(collection);
            const DeliveryGaps* gaps = &here;
            if (_gapsOfDelivery && _gapsOfDelivery->collection == collection) {
                gaps = _gapsOfDelivery.get();
                pending.unite(gaps->queuedOnArrival);
            } else {
                for (const FieldMap& doc : delta.docs) {
                    if (auto id = docId(doc, idKey)) {
                        here.cloudIds.insert(*id);
                    }
                }
                for (const std::shared_ptr<R>& r : std::as_const(list)) {
                    if (QString id = recordId(*r); !here.cloudIds.contains(id)) {
                        here.lacking.append(std::move(id));
                    }
                }
                if (box) {
                    for (const morv::Key& key : box->keys()) {
                        if (QString id = keyId(key); !here.cloudIds.contains(id)) {
                            here.lackingInBox.append(std::move(id));
                        }
                    }
                }
            }
            changedAny = _pruneGaps(collection, list, box, *gaps, pending);
            if (changedAny && !picked.isEmpty()) {
                findPicked();
            }
        }

        for (ReadRecord<R>& in : incoming) {
            auto record = std::make_shared<R>(std::move(in.record));
            if (const qsizetype at = heldAt(in.id); at >= 0) {
                if constexpr (std::is_same_v<R, SaleEntry>) {
                    _healSale(*record, *list[at]);
                }
                if (schema::sameAsStored(*list[at], *record)) {
                    // A repeat of what is held: the box is written only if
                    // it somehow differs from memory.
                    _boxPutChanged(box, in.id, list[at]);
                    continue;
                }
                list[at] = record;
            } else {
                index.insert(in.id, list.size());
                list.append(record);
            }
            _boxPutChanged(box, in.id, record);
            changedAny = true;
        }

        if constexpr (std::is_same_v<R, SaleEntry>) {
            if (changedAny) {
                _sortSalesHistory();
            }
        } else if constexpr (std::is_same_v<R, Expense>) {
            if (changedAny) {
                sortNewestFirst(list, [](const std::shared_ptr<R>& r) { return r->date; });
            }
        }
        if constexpr (std::is_same_v<R, SaleEntry>) {
            _forgetOrderNumberIndex();
            _mergeCloudRefunds(picked);
        }
        if (prune) {
            // A sliced delivery noted the ids it carries a piece at a time.
            _noteWholeDelivery(collection, here.cloudIds);
        } else if (!delta.fromCache) {
            QSet<QString> delivered;
            for (const ReadRecord<R>& in : incoming) {
                delivered.insert(in.id);
            }
            _cloud.noteDelivered(collection, delivered);
        }
        if (changedAny) {
            _notify();
        }
    } catch (const std::exception& e) {
        debugLog(failurePrefix + errorText(e));
    }
}

namespace {

// Changed documents a delivery may bring to be merged at once; a larger one
// is merged in slices of this many.
constexpr qsizetype kMergeSlice = 2000;
// Slices are merged in one event-loop turn until this much time went by.
constexpr qint64 kMergeTurnMs = 20;
// Ids a step of comparing a sliced delivery with the books goes through.
constexpr qsizetype kGapStep = 10000;

// The number of slices of its changed documents a delivery is cut into.
qsizetype sliceCount(const CloudDelta& delta)
{
    return std::max<qsizetype>(1, (delta.changed.size() + kMergeSlice - 1) / kMergeSlice);
}

// Slice `i` of a delivery, cut when its turn comes. All but the last are
// partial: they remove nothing and keep what is held back. The last carries
// the whole delivery (its documents and flags), as an unsliced one would.
CloudDelta sliceOf(const CloudDelta& delta, qsizetype i)
{
    if (i < sliceCount(delta) - 1) {
        return CloudDelta{
            .docs = {}, .changed = delta.changed.mid(i * kMergeSlice, kMergeSlice), .partial = true};
    }
    CloudDelta slice = delta;
    slice.changed = delta.changed.mid(i * kMergeSlice, kMergeSlice);
    return slice;
}

} // namespace

void BusinessState::_mergeInTurn(
    const QString& collection, void (BusinessState::*merge)(const CloudDelta&), const CloudDelta& delta)
{
    // Only the first whole delivery is sliced: it brings the whole
    // collection. Later ones bring what changed and are merged at once, the
    // way a large import's echoes cost least.
    const bool first = !_prunedCollections.contains(collection);
    const bool waiting = !_slicesToMerge.empty();
    if (!waiting && (!first || delta.changed.size() <= kMergeSlice)) {
        (this->*merge)(delta);
        return;
    }
    const QString idKey = collection == QStringLiteral("sales") ? kOrderNumber : kId;
    // This delivery is newer than the slices before it: what it brings again
    // is left to it, or a slice would put back a document a write of this
    // till has since changed.
    QStringList comingAgain;
    if (waiting) {
        QHash<QString, int>& counts = _idsComingAgain[collection];
        for (const FieldMap& doc : delta.changed) {
            if (auto id = docId(doc, idKey)) {
                ++counts[*id];
                comingAgain.append(*id);
            }
        }
    }
    // One that may remove records is compared with the books as they stood
    // when it came, in steps before its last slice, which then removes and
    // resends what it lacks.
    std::shared_ptr<DeliveryGaps> gaps;
    if (!delta.partial && !delta.fromCache && (first || delta.hasRemovals)) {
        gaps = std::make_shared<DeliveryGaps>();
        gaps->collection = collection;
        gaps->queuedOnArrival = _cloud.pendingIds(collection);
        _withChangeSet(collection, [&](const auto& list, const auto&) {
            gaps->heldOnArrival.reserve(list.size());
            for (const auto& r : list) {
                gaps->heldOnArrival.append(recordId(*r));
            }
        });
    }
    const auto mergeLast = [this, merge, gaps](const CloudDelta& slice) {
        _gapsOfDelivery = gaps;
        (this->*merge)(slice);
        _gapsOfDelivery.reset();
    };
    const qsizetype count = sliceCount(delta);
    for (qsizetype i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        if (last && gaps) {
            _queueGapSteps(collection, delta.docs, gaps);
        }
        _slicesToMerge.push_back([this, collection, idKey, merge, last, mergeLast, delta, i,
                                     release = i == 0 ? comingAgain : QStringList()] {
            CloudDelta slice = sliceOf(delta, i);
            const auto mergeSlice = [&] {
                if (last) {
                    mergeLast(slice);
                } else {
                    (this->*merge)(slice);
                }
            };
            auto counts = _idsComingAgain.find(collection);
            if (counts == _idsComingAgain.end()) {
                mergeSlice();
                return;
            }
            for (const QString& id : release) {
                if (auto at = counts->find(id); at != counts->end() && --*at <= 0) {
                    counts->erase(at);
                }
            }
            slice.changed.removeIf([&](const FieldMap& doc) {
                const auto id = docId(doc, idKey);
                return id && counts->contains(*id);
            });
            if (counts->isEmpty()) {
                _idsComingAgain.erase(counts);
            }
            mergeSlice();
        });
    }
    _postMergeTurn();
}

void BusinessState::_queueGapSteps(
    const QString& collection, const QList<FieldMap>& docs, const std::shared_ptr<DeliveryGaps>& gaps)
{
    const QString idKey = collection == QStringLiteral("sales") ? kOrderNumber : kId;
    const auto piece = [](qsizetype at, qsizetype size) { return std::min(size, at + kGapStep); };
    // The ids it carries: the cloud holds them.
    for (qsizetype at = 0; at < docs.size(); at += kGapStep) {
        _slicesToMerge.push_back([this, collection, idKey, docs, gaps, at, piece] {
            QSet<QString> carried;
            for (qsizetype i = at; i < piece(at, docs.size()); ++i) {
                if (auto id = docId(docs[i], idKey)) {
                    carried.insert(*id);
                }
            }
            _cloud.noteDelivered(collection, carried);
            gaps->cloudIds.unite(carried);
        });
    }
    // The records held when it came that it lacks.
    for (qsizetype at = 0; at < gaps->heldOnArrival.size(); at += kGapStep) {
        _slicesToMerge.push_back([gaps, at, piece] {
            const QStringList& held = gaps->heldOnArrival;
            for (qsizetype i = at; i < piece(at, held.size()); ++i) {
                if (!gaps->cloudIds.contains(held[i])) {
                    gaps->lacking.append(held[i]);
                }
            }
        });
    }
    // The box entries it lacks.
    _slicesToMerge.push_back([this, collection, gaps] { _gapsInBox(collection, gaps, std::nullopt); });
}

// The box entries a delivery lacks, read in key order a step at a time from
// where the last step stopped, each next step ahead of everything queued
// after this one. (Copying all the keys at once was a turn of its own.) An
// entry written meanwhile may be read or not: only unheld entries are ever
// removed.
void BusinessState::_gapsInBox(const QString& collection, const std::shared_ptr<DeliveryGaps>& gaps,
    const std::optional<morv::Key>& after)
{
    std::optional<morv::Key> last;
    bool more = false;
    _withChangeSet(collection, [&](const auto&, const auto& box) {
        if (!box) {
            return;
        }
        const morv::KeysView keys = box->keys();
        auto it = after ? keys.from(*after) : keys.begin();
        if (after && it != keys.end() && *it == *after) {
            ++it;
        }
        for (qsizetype n = 0; it != keys.end() && n < kGapStep; ++it, ++n) {
            if (QString id = keyId(*it); !gaps->cloudIds.contains(id)) {
                gaps->lackingInBox.append(std::move(id));
            }
            last = *it;
        }
        more = it != keys.end();
    });
    if (more) {
        _slicesToMerge.push_front([this, collection, gaps, last] { _gapsInBox(collection, gaps, last); });
    }
}

void BusinessState::_postMergeTurn()
{
    if (_mergeTurnPosted) {
        return;
    }
    _mergeTurnPosted = true;
    QMetaObject::invokeMethod(this, &BusinessState::_mergeWaitingSlices, Qt::QueuedConnection);
}

void BusinessState::_mergeWaitingSlices()
{
    _mergeTurnPosted = false;
    QElapsedTimer turn;
    turn.start();
    while (!_slicesToMerge.empty() && !turn.hasExpired(kMergeTurnMs)) {
        const std::function<void()> slice = std::move(_slicesToMerge.front());
        _slicesToMerge.pop_front();
        slice();
    }
    if (!_slicesToMerge.empty()) {
        _postMergeTurn();
    }
}

void BusinessState::_mergeCloudProducts(const CloudDelta& delta)
{
    _mergeChangeSet(
        QStringLiteral("products"), kId, m_products, _productsBox,
        [](const FieldMap& doc, const Product*) { return _productFromMap(doc); }, delta);
}

void BusinessState::_mergeCloudSales(const CloudDelta& delta)
{
    _mergeChangeSet(
        QStringLiteral("sales"), kOrderNumber, m_salesHistory, _salesBox,
        [](const FieldMap& doc, const SaleEntry*) { return _saleFromMap(doc); }, delta);
}

void BusinessState::_mergeCloudCustomers(const CloudDelta& delta)
{
    _mergeChangeSet(
        QStringLiteral("customers"), kId, m_customers, _customersBox,
        [](const FieldMap& doc, const Customer* local) { return _customerFromMap(doc, local); }, delta);
}

void BusinessState::_mergeCloudExpenses(const CloudDelta& delta)
{
    _mergeChangeSet(
        QStringLiteral("expenses"), kId, m_expenses, _expensesBox,
        [](const FieldMap& doc, const Expense*) { return _expenseFromMap(doc); }, delta);
}

// A sale whose lines or payments went missing in the cloud keeps the local
// ones, and the cloud gets them back.
void BusinessState::_healSale(SaleEntry& incoming, const SaleEntry& local)
{
    const bool linesLost = incoming.items.isEmpty() && !local.items.isEmpty();
    const bool paymentsLost = incoming.payments.isEmpty() && !local.payments.isEmpty();
    if (!linesLost && !paymentsLost) {
        return;
    }
    FieldMap heal{{kOrderNumber, local.orderNumber}};
    if (linesLost) {
        incoming.items = local.items;
        FieldList lines;
        for (const SaleItemEntry& line : local.items) {
            lines.append(_saleItemToMap(line));
        }
        heal.insert(QStringLiteral("items"), std::move(lines));
    }
    if (paymentsLost) {
        incoming.payments = local.payments;
        FieldList payments;
        for (const DebtPayment& p : local.payments) {
            payments.append(_debtPaymentToMap(p));
        }
        heal.insert(QStringLiteral("payments"), std::move(payments));
    }
    _sendCloud(_cloud.saveSale(std::move(heal)), QStringLiteral("heal sale error: "));
}

void BusinessState::_mergeCloudRefunds(const QList<FieldMap>& saleDocs)
{
    QSet<QString> held;
    for (const RefundEntry& r : m_refunds) {
        held.insert(r.id);
    }
    bool added = false;
    for (const FieldMap& doc : saleDocs) {
        const FieldValue* refunds = doc.find(QStringLiteral("refunds"));
        if (refunds == nullptr || !refunds->isList()) {
            continue;
        }
        const QString orderNumber = docId(doc, kOrderNumber).value_or(QString());
        for (const FieldValue& element : refunds->toList()) {
            if (!element.isMap()) {
                continue;
            }
            RefundEntry refund = _refundFromMap(orderNumber, element.toMap());
            if (refund.id.isEmpty() || held.contains(refund.id)) {
                continue;
            }
            held.insert(refund.id);
            m_refunds.append(std::move(refund));
            added = true;
        }
    }
    if (added) {
        sortNewestFirst(m_refunds, [](const RefundEntry& r) { return r.date; });
        _saveRefunds();
    }
}

void BusinessState::_removeSynced(const QString& collection, const QSet<QString>& ids)
{
    _withChangeSet(collection, [&](auto& list, const auto& box) {
        list.removeIf([&](const auto& r) { return ids.contains(recordId(*r)); });
        for (const QString& id : ids) {
            _boxDelete(box, id);
        }
    });
    if (collection == QStringLiteral("sales")) {
        _forgetOrderNumberIndex();
    }
    _notify();
}

void BusinessState::_removeVanished(const QString& collection, const QSet<QString>& ids)
{
    QSet<QString> confirmed;
    for (const QString& id : ids) {
        if (_cloud.mayPrune(collection, id)) {
            confirmed.insert(id);
        }
    }
    const QSet<QString> none;
    const QSet<QString> kept = ids - confirmed;
    // _resendMissing sends what is neither in the cloud nor confirmed; here
    // the "cloud ids" are every held id but the kept ones.
    _withChangeSet(collection, [&](const auto& list, const auto&) {
        QSet<QString> others;
        for (const auto& r : list) {
            if (!kept.contains(recordId(*r))) {
                others.insert(recordId(*r));
            }
        }
        _resendMissing(collection, list, others, none);
    });
    if (!confirmed.isEmpty()) {
        _removeSynced(collection, confirmed);
    }
}

void BusinessState::_forgetMergeState()
{
    _heldBackIds.clear();
    _prunedCollections.clear();
    // Deliveries of listeners that stopped are not merged any more.
    _slicesToMerge.clear();
    _idsComingAgain.clear();
    _gapsOfDelivery.reset();
}

// ---- whole-list merges ----------------------------------------------------------------

namespace {

// One whole-list delivery worked out before anything changes: the ids the
// cloud holds and the documents to apply in order.
struct WholeList
{
    QSet<QString> cloudIds;
    QList<std::pair<QString, FieldMap>> toApply;
};

WholeList sortWholeList(const QList<FieldMap>& docs, const QSet<QString>& pending)
{
    WholeList out;
    for (const FieldMap& doc : docs) {
        const QString id = docId(doc, kId).value_or(QString());
        if (id.isEmpty()) {
            continue;
        }
        out.cloudIds.insert(id);
        if (!pending.contains(id)) {
            out.toApply.append({id, doc});
        }
    }
    return out;
}

} // namespace

template <class R, class Read>
bool BusinessState::_mergeWholeList(const QString& collection, QList<std::shared_ptr<R>>& list,
    const std::shared_ptr<morv::Box<R>>& box, const QList<FieldMap>& docs, bool fromCache, Read read)
{
    const QString failurePrefix = QStringLiteral("_mergeCloud") % collection.left(1).toUpper()
        % collection.mid(1) % QStringLiteral(" error: ");
    const QSet<QString> pending = _cloud.pendingIds(collection);
    const WholeList delivery = sortWholeList(docs, pending);
    bool readFailed = false;
    for (const auto& [id, doc] : delivery.toApply) {
        const auto at = std::find_if(
            list.begin(), list.end(), [&](const std::shared_ptr<R>& r) { return r->id == id; });
        try {
            auto record = std::make_shared<R>(read(doc, at == list.end() ? nullptr : at->get()));
            if (at == list.end()) {
                list.append(record);
            } else if (schema::sameAsStored(**at, *record)) {
                record = *at;
            } else {
                *at = record;
            }
            _boxPutChanged(box, id, record);
        } catch (const std::exception& e) {
            // One bad document must not keep the others out; it only makes
            // the delivery untrustworthy for removals.
            readFailed = true;
            debugLog(failurePrefix + errorText(e));
        }
    }
    // What the cloud carried it holds, even in a delivery not whole enough
    // to remove anything; a cache answer removes nothing.
    if (fromCache) {
        return !readFailed;
    }
    _cloud.noteDelivered(collection, delivery.cloudIds);
    if (!readFailed) {
        _resendMissing(collection, list, delivery.cloudIds, pending);
        list.removeIf([&](const std::shared_ptr<R>& r) {
            return !delivery.cloudIds.contains(r->id) && _mayPrune(collection, r->id, pending);
        });
        _pruneBox(collection, box, delivery.cloudIds, pending);
        _noteWholeDelivery(collection, delivery.cloudIds);
    }
    return !readFailed;
}

void BusinessState::_mergeCloudSuppliers(const QList<FieldMap>& docs, bool fromCache)
{
    _mergeWholeList(QStringLiteral("suppliers"), m_suppliers, _suppliersBox, docs, fromCache,
        [](const FieldMap& doc, const Supplier* local) { return _supplierFromMap(doc, local); });
    _notify();
}

void BusinessState::_mergeCloudNotes(const QList<FieldMap>& docs, bool fromCache)
{
    _mergeWholeList(QStringLiteral("notes"), _notes, _notesBox, docs, fromCache,
        [](const FieldMap& doc, const AppNote*) { return _noteFromMap(doc); });
    _notify();
}

void BusinessState::_mergeCloudStockLosses(const QList<FieldMap>& docs, bool fromCache)
{
    const QString failurePrefix = QStringLiteral("_mergeCloudStockLosses error: ");
    const QSet<QString> pending = _cloud.pendingIds(QStringLiteral("stock_losses"));
    const WholeList delivery = sortWholeList(docs, pending);
    bool readFailed = false;
    for (const auto& [id, doc] : delivery.toApply) {
        try {
            const StockLoss loss = StockLoss::fromMap(toJson(FieldValue(doc)));
            const auto at = std::find_if(
                m_stockLosses.begin(), m_stockLosses.end(), [&](const StockLoss& l) { return l.id == id; });
            if (at != m_stockLosses.end()) {
                *at = loss;
            } else {
                m_stockLosses.append(loss);
            }
            _boxPutChanged(_lossesBox, id, loss.toJsonText().toStdString());
        } catch (const std::exception& e) {
            readFailed = true;
            debugLog(failurePrefix + errorText(e));
        }
    }
    const QString collection = QStringLiteral("stock_losses");
    if (!fromCache) {
        _cloud.noteDelivered(collection, delivery.cloudIds);
    }
    if (!readFailed && !fromCache) {
        QList<const StockLoss*> held;
        for (const StockLoss& l : m_stockLosses) {
            held.append(&l);
        }
        _resendMissing(collection, held, delivery.cloudIds, pending);
        m_stockLosses.removeIf([&](const StockLoss& l) {
            return !delivery.cloudIds.contains(l.id) && _mayPrune(collection, l.id, pending);
        });
        _pruneBox(collection, _lossesBox, delivery.cloudIds, pending);
        _noteWholeDelivery(collection, delivery.cloudIds);
    }
    sortNewestFirst(m_stockLosses, [](const StockLoss& l) { return l.date; });
    _notify();
}

// ---- whole documents, sent again ----------------------------------------------------------

FieldMap BusinessState::_fullDocOf(const Product& product) const
{
    return _productToMap(product, FieldValue(product.stock));
}

FieldMap BusinessState::_fullDocOf(const SaleEntry& sale) const
{
    FieldMap doc = _saleToMap(sale);
    doc.insert(QStringLiteral("isRefunded"), sale.isRefunded);
    doc.insert(QStringLiteral("refundAmount"), sale.refundAmount);
    FieldList payments;
    for (const DebtPayment& p : sale.payments) {
        payments.append(_debtPaymentToMap(p));
    }
    doc.insert(QStringLiteral("payments"), std::move(payments));
    FieldList refunds;
    for (const RefundEntry& r : m_refunds) {
        if (r.orderNumber == sale.orderNumber) {
            refunds.append(_refundToMap(r));
        }
    }
    if (!refunds.isEmpty()) {
        doc.insert(QStringLiteral("refunds"), FirestoreService::unionOf(std::move(refunds)));
    }
    return doc;
}

FieldMap BusinessState::_fullDocOf(const Customer& customer) const
{
    return _customerToMap(customer);
}

FieldMap BusinessState::_fullDocOf(const Expense& expense) const
{
    return _expenseToMap(expense);
}

FieldMap BusinessState::_fullDocOf(const Supplier& supplier) const
{
    return _supplierToMap(supplier);
}

FieldMap BusinessState::_fullDocOf(const AppNote& note) const
{
    return _noteToMap(note);
}

FieldMap BusinessState::_fullDocOf(const StockLoss& loss) const
{
    return _lossToMap(loss);
}

// ---- the shop document ------------------------------------------------------------------

namespace {

// A profile value of the shop document: nullopt when absent or null; a value
// of another kind than text is refused.
std::optional<QString> profileText(const FieldMap& data, const QString& key)
{
    const FieldValue* v = data.find(key);
    if (v == nullptr || v->isNull()) {
        return std::nullopt;
    }
    if (!v->isString()) {
        throw DocumentReadError(
            QStringLiteral("field \"%1\" is not text: %2").arg(key, v->debugText()).toStdString());
    }
    return v->toString();
}

} // namespace

void BusinessState::_mergeCloudProfile(const std::optional<FieldMap>& data)
{
    if (!data) {
        return;
    }
    try {
        const FieldValue* sync = data->find(QStringLiteral("syncV2"));
        const bool syncOn = sync != nullptr && sync->isBool() && sync->toBool();
        const morv::Value stored = _profileBox->get("syncV2");
        const auto* storedBool = stored.getIf<bool>();
        if (storedBool == nullptr || *storedBool != syncOn) {
            _boxPut(_profileBox, QStringLiteral("syncV2"), morv::Value(syncOn));
            if (_listening && _restartDataSync) {
                _restartDataSync();
            }
        }

        bool changedAny = false;
        const auto take = [&](const QString& docKey, const QString& profileKey, QString& field,
                              bool needsText, auto transform, auto after) {
            auto value = profileText(*data, docKey);
            if (!value || (needsText && value->trimmed().isEmpty())) {
                return;
            }
            const QString next = transform(*value);
            if (next == field) {
                return;
            }
            field = next;
            _boxPut(_profileBox, profileKey, morv::Value(next.toStdString()));
            after();
            changedAny = true;
        };
        const auto same = [](const QString& s) { return s; };
        const auto nothing = [] {};
        take(QStringLiteral("businessName"), QStringLiteral("businessName"), m_businessName, true, same,
            nothing);
        take(
            QStringLiteral("businessPhone"), QStringLiteral("businessPhone"), m_businessPhone, true,
            [](const QString& s) { return _normalizePhone(s); }, nothing);
        take(QStringLiteral("businessAddress"), QStringLiteral("businessAddress"), m_businessAddress, false,
            same, nothing);
        take(QStringLiteral("email"), QStringLiteral("businessEmail"), m_businessEmail, false, same, nothing);
        take(QStringLiteral("logoB64"), QStringLiteral("logoB64"), m_logoB64, false, same,
            [this] { _logoBytes.reset(); });
        take(QStringLiteral("businessTin"), QStringLiteral("businessTin"), m_businessTin, false, same,
            nothing);
        take(QStringLiteral("tdrType"), QStringLiteral("tdrType"), m_tdrType, true, same, nothing);

        const bool customGrew = _mergeCategoryList(data->value(QStringLiteral("customCategories")),
            m_customCategories, QStringLiteral("customCategories"));
        const bool expenseGrew = _mergeCategoryList(data->value(QStringLiteral("expenseCategories")),
            m_expenseCategories, QStringLiteral("expenseCategories"));
        if (changedAny || customGrew || expenseGrew) {
            _notify();
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("_mergeCloudProfile error: ") + errorText(e));
    }
}

bool BusinessState::_mergeCategoryList(const FieldValue& cloudValue, QStringList& local, const QString& key)
{
    QStringList cloudNames;
    if (cloudValue.isList()) {
        for (const FieldValue& element : cloudValue.toList()) {
            const QString name = idText(element).trimmed();
            if (!name.isEmpty()) {
                cloudNames.append(name);
            }
        }
    }
    bool grew = false;
    for (const QString& name : cloudNames) {
        if (!local.contains(name)) {
            local.append(name);
            grew = true;
        }
    }
    if (grew) {
        _boxPut(_profileBox, key, listValue(local));
    }
    QStringList missing;
    for (const QString& name : local) {
        if (!cloudNames.contains(name)) {
            missing.append(name);
        }
    }
    _pushCategories(key, missing);
    return grew;
}

} // namespace tendaro
