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

#include "core/services/write_markers.h"
#include "core/state/business_state_merging.h"

#include "models/record_schemas.h"

#include <QHash>
#include <QStringBuilder>

#include <exception>
#include <type_traits>

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using namespace merging;

namespace {

// The shop's refunds, kept as one text in the profile box: its name among
// the deliveries a full disk refused.
const QString kRefundsList = QStringLiteral("refunds");

// A record of a change-set merge that read cleanly, waiting to be applied.
template <class R> struct ReadRecord
{
    QString id;
    R record;
};

} // namespace

// ---- change-set merges --------------------------------------------------------------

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

void BusinessState::_noteWholeDelivery(const QString& collection, const QSet<QString>& cloudIds)
{
    _cloud.noteDelivered(collection, cloudIds);
    _cloud.noteCompared(collection);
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
                _storeDelivered(collection, id, [&] { _boxDelete(box, id); });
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
                    _storeDelivered(collection, in.id, [&] { _boxPutChanged(box, in.id, list[at]); });
                    continue;
                }
                list[at] = record;
            } else {
                index.insert(in.id, list.size());
                list.append(record);
            }
            _storeDelivered(collection, in.id, [&] { _boxPutChanged(box, in.id, record); });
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

void BusinessState::_mergeCloudProducts(const CloudDelta& delta)
{
    _mergeChangeSet(
        QStringLiteral("products"), kId, m_products, _productsBox,
        [](const FieldMap& doc, const Product*) { return documents::productFromMap(doc); }, delta);
}

void BusinessState::_mergeCloudSales(const CloudDelta& delta)
{
    QSet<QString> repeated;
    _mergeChangeSet(
        QStringLiteral("sales"), kOrderNumber, m_salesHistory, _salesBox,
        [&repeated](const FieldMap& doc, const SaleEntry*) {
            SaleEntry s = documents::saleFromMap(doc);
            if (entriesRepeat(doc, QStringLiteral("payments"), s.payments.size())) {
                repeated.insert(s.orderNumber);
            }
            return s;
        },
        delta);
    // The mend replaces the cloud's list: only from the cloud's own answer,
    // never from a cache that may lack what another till added since.
    if (delta.fromCache) {
        return;
    }
    for (const QString& order : std::as_const(repeated)) {
        if (const qsizetype at = _saleIndex(order); at >= 0) {
            _mendSalePayments(*m_salesHistory[at]);
        }
    }
}

void BusinessState::_mergeCloudCustomers(const CloudDelta& delta)
{
    _mergeChangeSet(
        QStringLiteral("customers"), kId, m_customers, _customersBox,
        [](const FieldMap& doc, const Customer* local) { return documents::customerFromMap(doc, local); },
        delta);
}

void BusinessState::_mergeCloudExpenses(const CloudDelta& delta)
{
    _mergeChangeSet(
        QStringLiteral("expenses"), kId, m_expenses, _expensesBox,
        [](const FieldMap& doc, const Expense*) { return documents::expenseFromMap(doc); }, delta);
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
            lines.append(documents::saleItemToMap(line));
        }
        heal.insert(QStringLiteral("items"), std::move(lines));
    }
    if (paymentsLost) {
        incoming.payments = local.payments;
        FieldList payments;
        for (const DebtPayment& p : local.payments) {
            payments.append(documents::debtPaymentToMap(p));
        }
        heal.insert(QStringLiteral("payments"), std::move(payments));
    }
    _sendCloud(_cloud.saveSale(std::move(heal)), QStringLiteral("heal sale error: "));
}

void BusinessState::_mergeCloudRefunds(const QList<FieldMap>& saleDocs)
{
    QHash<QString, qsizetype> held;
    for (qsizetype i = 0; i < m_refunds.size(); ++i) {
        held.insert(m_refunds[i].id, i);
    }
    bool added = false;
    for (const FieldMap& doc : saleDocs) {
        const FieldValue* refunds = doc.find(QStringLiteral("refunds"));
        if (refunds != nullptr && write_markers::isUnion(*refunds)) {
            // An earlier rebuild stored the queue's marker itself, which no
            // till reads: the entries held here go back as a union, which
            // over the stored map makes the list and over a list another
            // till already mended adds nothing.
            const QString orderNumber = docId(doc, kOrderNumber).value_or(QString());
            FieldList entries;
            for (auto r = m_refunds.crbegin(); r != m_refunds.crend(); ++r) {
                if (r->orderNumber == orderNumber) {
                    entries.append(documents::refundToMap(*r));
                }
            }
            if (!orderNumber.isEmpty() && !entries.isEmpty()) {
                _sendCloud(_cloud.saveSale(FieldMap{{kOrderNumber, orderNumber},
                               {QStringLiteral("refunds"), FirestoreService::unionOf(std::move(entries))}}),
                    QStringLiteral("heal sale error: "));
            }
            continue;
        }
        if (refunds == nullptr || !refunds->isList()) {
            continue;
        }
        const QString orderNumber = docId(doc, kOrderNumber).value_or(QString());
        for (const FieldValue& element : refunds->toList()) {
            if (!element.isMap()) {
                continue;
            }
            RefundEntry refund = documents::refundFromMap(orderNumber, element.toMap());
            if (refund.id.isEmpty()) {
                continue;
            }
            if (const auto at = held.constFind(refund.id); at != held.cend()) {
                // An entry held without the cloud entry's other fields (kept
                // before they were) takes them: a rebuilt cloud gets it whole.
                RefundEntry& mine = m_refunds[*at];
                if (!mine.recordedBy && refund.recordedBy) {
                    mine.cashBack = refund.cashBack;
                    mine.restock = refund.restock;
                    mine.recordedBy = refund.recordedBy;
                    added = true;
                }
                continue;
            }
            held.insert(refund.id, m_refunds.size());
            m_refunds.append(std::move(refund));
            added = true;
        }
    }
    if (added) {
        sortNewestFirst(m_refunds, [](const RefundEntry& r) { return r.date; });
        // Kept as one text: a disk that refuses it gets the whole list again
        // once there is room.
        _storeDelivered(kRefundsList, kRefundsList, [&] { _saveRefunds(); });
    }
}

void BusinessState::_removeSynced(const QString& collection, const QSet<QString>& ids)
{
    _withChangeSet(collection, [&](auto& list, const auto& box) {
        list.removeIf([&](const auto& r) { return ids.contains(recordId(*r)); });
        for (const QString& id : ids) {
            _storeDelivered(collection, id, [&] { _boxDelete(box, id); });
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

void BusinessState::_storeUnstored()
{
    if (_unstored.isEmpty()) {
        return;
    }
    const QHash<QString, QSet<QString>> waiting = std::exchange(_unstored, {});
    // A write still refused was told when the delivery came.
    const std::optional<QString> told = m_storageFailure;
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it) {
        const QString& collection = it.key();
        if (collection == kRefundsList) {
            _storeDelivered(collection, collection, [&] { _saveRefunds(); });
            continue;
        }
        if (collection == QStringLiteral("stock_losses")) {
            // Kept as their JSON text.
            for (const QString& id : it.value()) {
                const auto at = std::find_if(m_stockLosses.cbegin(), m_stockLosses.cend(),
                    [&](const StockLoss& l) { return l.id == id; });
                _storeDelivered(collection, id, [&] {
                    if (at != m_stockLosses.cend()) {
                        _boxPutChanged(_lossesBox, id, at->toJsonText().toStdString());
                    } else if (_lossesBox && _lossesBox->containsKey(id.toStdString())) {
                        _boxDelete(_lossesBox, id);
                    }
                });
            }
            continue;
        }
        _withDeliveredList(collection, [&](const auto& list, const auto& box) {
            for (const QString& id : it.value()) {
                const auto at = std::find_if(
                    list.cbegin(), list.cend(), [&](const auto& r) { return recordId(*r) == id; });
                _storeDelivered(collection, id, [&] {
                    if (at != list.cend()) {
                        _boxPutChanged(box, id, *at);
                    } else if (box && box->containsKey(id.toStdString())) {
                        _boxDelete(box, id);
                    }
                });
            }
        });
    }
    m_storageFailure = told;
    if (_unstored.isEmpty()) {
        _unstoredRetry.settled();
        debugLog(QStringLiteral("The records the disk refused at their delivery are stored"));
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

} // namespace tendaro
