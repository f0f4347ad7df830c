// BusinessState: merging the collections the cloud delivers whole
// (suppliers, notes, stock losses), the whole documents sent again when the
// cloud lacks them, and the shop document.

#include "core/state/business_state_merging.h"

#include "models/record_schemas.h"

#include <nlohmann/json.hpp>

#include <QStringBuilder>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tendaro {

using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using namespace merging;

namespace {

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
        // JSON has no form for infinity or not-a-number, so these become null.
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
    // Every listed kind returns above; this serves only a value outside the enum.
    return Json(nullptr);
}

} // namespace

// ---- whole-list merges ----------------------------------------------------------------

namespace {

// One whole-list delivery worked out before anything changes: the ids the
// cloud holds and the documents to apply in order.
struct WholeList
{
    // Also holds the ids of documents left out of toApply, so the two can differ in length.
    QSet<QString> cloudIds;
    QList<std::pair<QString, FieldMap>> toApply;
};

// A document without an id cannot be matched and is dropped. One whose local write still waits is
// not applied, as it would put the cloud's older state over the newer local one, yet its id is
// noted so the record does not pass for missing. Documents a, b and c with b pending give the ids
// a, b, c and apply a and c.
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

// Removes the box entries the cloud no longer holds. It goes by the box's own keys and not by the
// list in memory, so an entry that stands only in the box is found too. An entry goes only if the
// delivery lacks it and _mayPrune agrees.
template <class E>
void BusinessState::_pruneBox(const QString& collection, const std::shared_ptr<morv::Box<E>>& box,
    const QSet<QString>& cloudIds, const QSet<QString>& pendingIds)
{
    if (!box) {
        return;
    }
    // The keys are gathered before the loop starts, because the loop deletes from the same box.
    for (const morv::Key& key : box->keys().toVector()) {
        const QString id = keyId(key);
        if (!cloudIds.contains(id) && _mayPrune(collection, id, pendingIds)) {
            _storeDelivered(collection, id, [&] { _boxDelete(box, id); });
        }
    }
}

// Applies a delivery to a list of shared records and to its box. If the answer came from the cloud
// itself and every document could be read, records the cloud lacks are handed to _resendMissing,
// and those that may go are removed from list and box. Returns false when a document failed.
template <class R, class Read>
bool BusinessState::_mergeWholeList(const QString& collection, QList<std::shared_ptr<R>>& list,
    const std::shared_ptr<morv::Box<R>>& box, const QList<FieldMap>& docs, bool fromCache, Read read)
{
    // Makes "_mergeCloudSuppliers error: " out of "suppliers".
    const QString failurePrefix = QStringLiteral("_mergeCloud") % collection.left(1).toUpper()
        % collection.mid(1) % QStringLiteral(" error: ");
    // Read once, so that sorting, sending again and both removals judge by the same set of waiting
    // writes.
    const QSet<QString> pending = _cloud.pendingIds(collection);
    const WholeList delivery = sortWholeList(docs, pending);
    bool readFailed = false;
    for (const auto& [id, doc] : delivery.toApply) {
        const auto at = std::find_if(
            list.begin(), list.end(), [&](const std::shared_ptr<R>& r) { return r->id == id; });
        try {
            // The reader gets the local record beside the document, or null for a new id, so it
            // can draw on what is already held.
            auto record = std::make_shared<R>(read(doc, at == list.end() ? nullptr : at->get()));
            if (at == list.end()) {
                list.append(record);
            } else if (schema::sameAsStored(**at, *record)) {
                // Nothing changed, so the object already in the list stays and the box is handed
                // that same object. Pointers held elsewhere remain the ledger's own record.
                record = *at;
            } else {
                *at = record;
            }
            _storeDelivered(collection, id, [&] { _boxPutChanged(box, id, record); });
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
    // Done even if a document failed to read: the ids were collected before any reading and are
    // complete.
    _cloud.noteDelivered(collection, delivery.cloudIds);
    if (!readFailed) {
        // Must come before the removal below, which may take out of the list the very records this
        // call looks through.
        _resendMissing(collection, list, delivery.cloudIds, pending);
        list.removeIf([&](const std::shared_ptr<R>& r) {
            return !delivery.cloudIds.contains(r->id) && _mayPrune(collection, r->id, pending);
        });
        // The same rule as for the list, so that list and box end up with the same records.
        _pruneBox(collection, box, delivery.cloudIds, pending);
        _noteWholeDelivery(collection, delivery.cloudIds);
    }
    return !readFailed;
}

// The reader only notes which suppliers have repeated payments in the cloud. Sending waits until
// the merge is done, when m_suppliers holds the merged record.
void BusinessState::_mergeCloudSuppliers(const QList<FieldMap>& docs, bool fromCache)
{
    QStringList repeated;
    _mergeWholeList(QStringLiteral("suppliers"), m_suppliers, _suppliersBox, docs, fromCache,
        [&repeated](const FieldMap& doc, const Supplier* local) {
            Supplier s = documents::supplierFromMap(doc, local);
            if (entriesRepeat(doc, QStringLiteral("payments"), s.payments.size())) {
                repeated.append(s.id);
            }
            return s;
        });
    // The mend replaces the cloud's list: only from the cloud's own answer,
    // never from a cache that may lack what another till added since.
    for (const auto& s : std::as_const(m_suppliers)) {
        if (!fromCache && repeated.contains(s->id)) {
            _mendSupplierEntries(*s);
        }
    }
    _notify();
}

// Sends the id and the full payment list and nothing else, so no other field of the supplier is
// written from this copy.
void BusinessState::_mendSupplierEntries(const Supplier& supplier)
{
    FieldList payments;
    for (const SupplierPayment& p : supplier.payments) {
        payments.append(documents::supplierPaymentToMap(p));
    }
    debugLog(QStringLiteral("suppliers/") % supplier.id % QStringLiteral(": an entry held twice, sent once"));
    _sendCloud(_cloud.saveSupplier(FieldMap{{kId, supplier.id}, {QStringLiteral("payments"), payments}}),
        QStringLiteral("Firestore supplier error: "));
}

// The same mend for a sale, which is addressed by its order number instead of an id.
void BusinessState::_mendSalePayments(const SaleEntry& sale)
{
    FieldList payments;
    for (const DebtPayment& p : sale.payments) {
        payments.append(documents::debtPaymentToMap(p));
    }
    debugLog(
        QStringLiteral("sales/") % sale.orderNumber % QStringLiteral(": a payment held twice, sent once"));
    _sendCloud(
        _cloud.saveSale(FieldMap{{kOrderNumber, sale.orderNumber}, {QStringLiteral("payments"), payments}}),
        QStringLiteral("Firestore payment error: "));
}

void BusinessState::_mergeCloudNotes(const QList<FieldMap>& docs, bool fromCache)
{
    // The local note is not looked at: the record is read from the cloud document alone.
    _mergeWholeList(QStringLiteral("notes"), _notes, _notesBox, docs, fromCache,
        [](const FieldMap& doc, const AppNote*) { return documents::noteFromMap(doc); });
    _notify();
}

// Takes the same steps as _mergeWholeList, written out separately because losses are held by value
// and not by shared pointer, and their box holds JSON text. A loss already known is overwritten
// where it stands.
void BusinessState::_mergeCloudStockLosses(const QList<FieldMap>& docs, bool fromCache)
{
    const QString failurePrefix = QStringLiteral("_mergeCloudStockLosses error: ");
    const QString collection = QStringLiteral("stock_losses");
    const QSet<QString> pending = _cloud.pendingIds(collection);
    const WholeList delivery = sortWholeList(docs, pending);
    bool readFailed = false;
    for (const auto& [id, doc] : delivery.toApply) {
        try {
            // Read before anything is touched: if this throws, the list and the box keep what they
            // had for this id.
            const StockLoss loss = StockLoss::fromMap(toJson(FieldValue(doc)));
            const auto at = std::find_if(
                m_stockLosses.begin(), m_stockLosses.end(), [&](const StockLoss& l) { return l.id == id; });
            if (at != m_stockLosses.end()) {
                *at = loss;
            } else {
                m_stockLosses.append(loss);
            }
            _storeDelivered(
                collection, id, [&] { _boxPutChanged(_lossesBox, id, loss.toJsonText().toStdString()); });
        } catch (const std::exception& e) {
            readFailed = true;
            debugLog(failurePrefix + errorText(e));
        }
    }
    if (!fromCache) {
        _cloud.noteDelivered(collection, delivery.cloudIds);
    }
    if (!readFailed && !fromCache) {
        // Pointers into m_stockLosses, gathered for _resendMissing. They are good only until
        // removeIf below, which moves the entries.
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
    // New losses were appended at the end whatever their date, while _addLossEntries puts fresh
    // ones at the front. Sorting brings the list back to newest first.
    sortNewestFirst(m_stockLosses, [](const StockLoss& l) { return l.date; });
    _notify();
}

// ---- whole documents, sent again ----------------------------------------------------------

FieldMap BusinessState::_fullDocOf(const Product& product) const
{
    // The stock goes in as the plain number now held, not as a difference like the moves of a
    // loss.
    return _productToMap(product, FieldValue(product.stock));
}

// Completes the map of saleToMap with the refund state and the two lists of payments and refunds.
// The refunds are kept in m_refunds and not in the sale, so they are picked out by order number.
FieldMap BusinessState::_fullDocOf(const SaleEntry& sale) const
{
    FieldMap doc = documents::saleToMap(sale);
    doc.insert(QStringLiteral("isRefunded"), sale.isRefunded);
    doc.insert(QStringLiteral("refundAmount"), sale.refundAmount);
    // Lists the cloud joins entry by entry exist once an entry was sent.
    FieldList payments;
    for (const DebtPayment& p : sale.payments) {
        payments.append(documents::debtPaymentToMap(p));
    }
    if (!payments.isEmpty()) {
        doc.insert(QStringLiteral("payments"), std::move(payments));
    }
    // Oldest first, as the cloud's unions appended them (the ledger's list
    // is newest first).
    FieldList refunds;
    for (auto r = m_refunds.crbegin(); r != m_refunds.crend(); ++r) {
        if (r->orderNumber == sale.orderNumber) {
            refunds.append(documents::refundToMap(*r));
        }
    }
    // A whole document holds plain values: the list itself, never the
    // queue's marker of a union (that is for a write of one more entry).
    if (!refunds.isEmpty()) {
        doc.insert(QStringLiteral("refunds"), std::move(refunds));
    }
    return doc;
}

FieldMap BusinessState::_fullDocOf(const Customer& customer) const
{
    return documents::customerToMap(customer);
}

FieldMap BusinessState::_fullDocOf(const Expense& expense) const
{
    return documents::expenseToMap(expense);
}

FieldMap BusinessState::_fullDocOf(const Supplier& supplier) const
{
    return documents::supplierToMap(supplier);
}

FieldMap BusinessState::_fullDocOf(const AppNote& note) const
{
    return documents::noteToMap(note);
}

// The same map _addLossEntries sends, so a loss sent again has the fields it had the first time.
FieldMap BusinessState::_fullDocOf(const StockLoss& loss) const
{
    return documents::lossToMap(loss);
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
        // Caught in _mergeCloudProfile: the steps after the bad field are skipped for this
        // delivery, while the fields before it stay applied.
        throw DocumentReadError(
            QStringLiteral("field \"%1\" is not text: %2").arg(key, v->debugText()).toStdString());
    }
    return v->toString();
}

} // namespace

// Takes the sync switch first, then the profile fields one by one, then the two category lists.
// Without a document nothing changes. Listeners are told at most once, at the end.
void BusinessState::_mergeCloudProfile(const std::optional<FieldMap>& data)
{
    if (!data) {
        return;
    }
    try {
        const FieldValue* sync = data->find(QStringLiteral("syncV2"));
        // A switch that is absent or not a true/false value counts as off.
        const bool syncOn = sync != nullptr && sync->isBool() && sync->toBool();
        const morv::Value stored = _profileBox->get("syncV2");
        const auto* storedBool = stored.getIf<bool>();
        // A box without a stored switch counts as different, so the first delivery stores it even
        // when it is off.
        if (storedBool == nullptr || *storedBool != syncOn) {
            _boxPut(_profileBox, QStringLiteral("syncV2"), morv::Value(syncOn));
            // The new value is in the box by now, so whatever the restart sets going can read it.
            // Without a running listener there is nothing to restart.
            if (_listening && _restartDataSync) {
                _restartDataSync();
            }
        }

        bool changedAny = false;
        // Moves one text field from the document into its member and its box entry. `after` runs
        // only on a real change.
        const auto take = [&](const QString& docKey, const QString& profileKey, QString& field,
                              bool needsText, auto transform, auto after) {
            auto value = profileText(*data, docKey);
            // With needsText a blank value is ignored, so the cloud cannot empty the shop's name,
            // phone or type. Address, email, logo and TIN may be cleared this way.
            if (!value || (needsText && value->trimmed().isEmpty())) {
                return;
            }
            // Transformed before the comparison, so a phone number that is only written
            // differently but normalizes to the stored one is no change.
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
        // The one field with two names: "email" in the document, "businessEmail" in the box.
        take(QStringLiteral("email"), QStringLiteral("businessEmail"), m_businessEmail, false, same, nothing);
        // _logoBytes goes with the old logo text, so it is dropped when that text changes.
        take(QStringLiteral("logoB64"), QStringLiteral("logoB64"), m_logoB64, false, same,
            [this] { _logoBytes.reset(); });
        take(QStringLiteral("businessTin"), QStringLiteral("businessTin"), m_businessTin, false, same,
            nothing);
        take(QStringLiteral("tdrType"), QStringLiteral("tdrType"), m_tdrType, true, same, nothing);
        // When the shop was made is shown nowhere, but a cloud rebuilt from
        // the books must keep it.
        if (const FieldValue* made = data->find(QStringLiteral("createdAt"));
            made != nullptr && made->isString() && !made->toString().isEmpty()) {
            const morv::Value kept = _profileBox->get("createdAt");
            const auto* keptText = kept.getIf<std::string>();
            // Written only when it differs. changedAny is left alone, since no screen depends on
            // this value.
            if (keptText == nullptr || QString::fromStdString(*keptText) != made->toString()) {
                _boxPut(
                    _profileBox, QStringLiteral("createdAt"), morv::Value(made->toString().toStdString()));
            }
        }

        // Both lists are merged in statements of their own: inside the condition below, a true
        // changedAny would cut the calls short.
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

// Joins the names of both sides and removes none. Local A, B and cloud B, C give A, B, C here,
// while A goes to _pushCategories. Returns whether the local list grew, so names that only the
// cloud lacked do not count.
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
        // Checked against the growing list, so a name the cloud holds twice is added once.
        if (!local.contains(name)) {
            local.append(name);
            grew = true;
        }
    }
    if (grew) {
        _boxPut(_profileBox, key, listValue(local));
    }
    // `local` already includes the cloud's names, so what is left over here are the names that
    // stood only on this side.
    QStringList missing;
    for (const QString& name : local) {
        if (!cloudNames.contains(name)) {
            missing.append(name);
        }
    }
    // Also reached when the cloud value is no list at all: cloudNames is then empty and all local
    // names are passed on as missing.
    _pushCategories(key, missing);
    return grew;
}

} // namespace tendaro
