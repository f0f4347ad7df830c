/*
 * Addresses and prepares the writes of a shop's records, and tracks what the cloud is known to
 * hold of them. The save methods go through saveRecord to setDoc and the delete methods go to
 * deleteDoc, while the phone lookup and the seller status are written straight to the cloud. The
 * active shop, or the signed-in user's id without one, decides which business is meant, and
 * refForShop tells whether it can be reached. The queue keeps confirmations and removals; together
 * with compared_ they decide in mayPrune. replacedCloudCopy detects that those confirmations may
 * no longer hold, and recordCloudCopy stores the new reference point.
 */
#include "core/services/firestore_service.h"

#include "core/services/write_markers.h"
#include "core/util/clock.h"
#include "models/date_time.h"
#include "models/shop_id.h"
#include "store/box.h"
#include "store/morv.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>
#include <exception>
#include <memory>

namespace tendaro {

using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

void debugLog(const QString& line)
{
    qDebug().noquote() << line;
}

CloudError invalidArgument(const QString& message)
{
    return cloud::makeError(cloud::code::kInvalidArgument, message);
}

} // namespace

// Ids are made by the app, but a slash from anywhere else would move the
// write to another document.
bool firestore_detail::isPathSegment(const QString& s)
{
    if (s.isEmpty() || s.contains(QLatin1Char('/')) || s == QLatin1String(".") || s == QLatin1String("..")) {
        return false;
    }
    // Refuses names wrapped in double underscores, which Firestore reserves. The size test stops
    // the two pairs from overlapping: "___" passes, "____" does not.
    if (s.size() >= 4 && s.startsWith(QLatin1String("__")) && s.endsWith(QLatin1String("__"))) {
        return false;
    }
    // The limit counts UTF-8 bytes, not characters: 800 two-byte letters make 1600 bytes and are
    // refused.
    return s.toUtf8().size() <= 1500;
}

using firestore_detail::isPathSegment;

// ---- small types -----------------------------------------------------------------------

QString DocumentRef::collectionPath(const QString& collection) const
{
    return path + QLatin1Char('/') + collection;
}

QString DocumentRef::documentPath(const QString& collection, const QString& id) const
{
    return path + QLatin1Char('/') + collection + QLatin1Char('/') + id;
}

// ---- the queue's box -----------------------------------------------------------------------

FirestoreService::PendingBoxProvider FirestoreService::pendingBoxOf(morv::MorvImpl& store)
{
    // The box is looked up at each call, so one opened later is found and a closed one gives null.
    // The store is captured by reference and must outlive the provider. Exceptions stop here and
    // also become null.
    return [&store]() -> std::shared_ptr<PendingBox> {
        try {
            if (!store.isBoxOpen(kPendingBoxName)) {
                return nullptr;
            }
            return store.box<std::string>(kPendingBoxName);
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("pending_ops: ") + QString::fromStdString(e.what()));
            return nullptr;
        }
    };
}

Clock& FirestoreService::clock() const
{
    return deps_.clock != nullptr ? *deps_.clock : Clock::current();
}

DateTime FirestoreService::now() const
{
    // The clock's raw tick count is taken as microseconds, so its time point must count in that
    // unit.
    return DateTime::fromMicrosecondsSinceEpoch(clock().now().time_since_epoch().count());
}

// ---- active shop and gate -------------------------------------------------------------------

void FirestoreService::setActiveShop(std::optional<QString> id)
{
    // An empty id is made absent before the comparison below, so going from no shop to an empty id
    // is not a change and keeps held_.
    if (id && id->isEmpty()) {
        id.reset();
    }
    if (shopId_ != id) {
        held_.clear();
    }
    // The books' owner may be another since.
    booksShops_.clear();
    shopId_ = std::move(id);
}

// The user is asked for afresh at each call and not stored, so a sign-in or sign-out shows at the
// next call.
std::optional<QString> FirestoreService::ownerUid() const
{
    if (cloud_ == nullptr) {
        return std::nullopt;
    }
    const std::optional<cloud::CloudUser> user = cloud_->currentUser();
    if (!user) {
        return std::nullopt;
    }
    return user->uid;
}

bool FirestoreService::isSignedIn() const
{
    return ownerUid().has_value();
}

std::optional<QString> FirestoreService::businessId() const
{
    return shopId_ ? shopId_ : ownerUid();
}

// Gives an address only when a write or stream could go out now: a cloud that is ready, a
// signed-in user and a valid shop id. Without a shop id the user's own id is used, but a user is
// required even when a shop is named. Shop "abc" gives the path "businesses/abc".
std::optional<DocumentRef> FirestoreService::refForShop(const std::optional<QString>& shopId) const
{
    const std::optional<QString> uid = ownerUid();
    const std::optional<QString> shop = shopId ? shopId : uid;
    if (cloud_ == nullptr || !deps_.cloudReady() || !uid || !shop || !isValidShopId(*shop)) {
        return std::nullopt;
    }
    return DocumentRef{*shop, QStringLiteral("businesses/") + *shop};
}

bool FirestoreService::canStream() const
{
    return refForShop(shopId_).has_value();
}

// ---- markers and folding -----------------------------------------------------------------------

FieldValue FirestoreService::inc(qint64 n)
{
    // This and the next few methods only forward, so the form of a marker stays the concern of
    // write_markers.
    return write_markers::inc(n);
}

FieldValue FirestoreService::inc(double n)
{
    return write_markers::inc(n);
}

FieldValue FirestoreService::unionOf(FieldList elements)
{
    return write_markers::unionOf(std::move(elements));
}

bool FirestoreService::isIncMarker(const FieldValue& v)
{
    return write_markers::isInc(v);
}

bool FirestoreService::isUnionMarker(const FieldValue& v)
{
    return write_markers::isUnion(v);
}

FieldMap FirestoreService::mergeData(const std::optional<FieldMap>& old, const FieldMap& incoming)
{
    return write_markers::merge(old, incoming);
}

// docs is the full current content, while changed holds only what was added or modified since the
// last snapshot. Removed documents are not listed, only flagged: one modified and one removed
// change give one entry in changed and hasRemovals set.
CloudDelta FirestoreService::deltaOf(const cloud::QuerySnapshot& snapshot)
{
    CloudDelta delta;
    delta.fromCache = snapshot.fromCache;
    delta.docs.reserve(snapshot.documents.size());
    for (const cloud::DocumentSnapshot& d : snapshot.documents) {
        delta.docs.append(d.data);
    }
    // A first snapshot adds every document in order: its changes are the
    // documents, shared rather than copied.
    const bool allAdded = snapshot.changes.size() == snapshot.documents.size()
        && std::all_of(snapshot.changes.begin(), snapshot.changes.end(),
            [](const cloud::DocumentChange& c) { return c.type == cloud::ChangeType::Added; });
    // An empty snapshot without changes also ends here, with both lists empty. One that became
    // empty has a removal among its changes, so the sizes differ and the loop below sets the flag.
    if (allAdded) {
        delta.changed = delta.docs;
        return delta;
    }
    delta.changed.reserve(snapshot.changes.size());
    for (const cloud::DocumentChange& c : snapshot.changes) {
        if (c.type == cloud::ChangeType::Removed) {
            delta.hasRemovals = true;
        } else {
            delta.changed.append(c.document.data);
        }
    }
    return delta;
}

// ---- the shop's records ----------------------------------------------------------------------------

QCoro::Task<CloudResult<void>> FirestoreService::saveRecord(
    QString collection, QString idField, FieldMap data)
{
    // The id is taken out before data is moved into setDoc. Text is accepted in every collection;
    // the conversion below serves only order numbers and the activity log.
    const FieldValue id = data.value(idField);
    QString text;
    if (id.isString()) {
        text = id.toString();
    } else if (idField == QLatin1String("orderNumber") || collection == QLatin1String("activity_log")) {
        // Converted to text: integers as digits, anything else as its text form.
        if (id.isInteger()) {
            text = QString::number(id.toInteger());
        } else if (id.isDouble()) {
            // Seventeen significant digits keep any two different doubles apart, and a whole value
            // prints without a fraction: 12.0 gives "12".
            text = QString::number(id.toDouble(), 'g', 17);
        } else if (id.isBool()) {
            text = id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        }
    }
    // A missing or null id, or a number where only text is accepted, arrives here as empty text
    // and is refused before anything is written.
    if (text.isEmpty()) {
        co_return tl::make_unexpected(invalidArgument(
            QStringLiteral("The %1 of a %2 document must be text.").arg(idField, collection)));
    }
    co_return co_await setDoc(collection, text, std::move(data));
}

// Both macros define plain functions that return the inner task. The names and data are passed on
// by value, so the task does not depend on this call's locals.
#define TENDARO_SAVE(Name, collection, idField)                                                              \
    QCoro::Task<CloudResult<void>> FirestoreService::Name(FieldMap data)                                     \
    {                                                                                                        \
        return saveRecord(QStringLiteral(collection), QStringLiteral(idField), std::move(data));             \
    }
#define TENDARO_DELETE(Name, collection)                                                                     \
    QCoro::Task<CloudResult<void>> FirestoreService::Name(QString id)                                        \
    {                                                                                                        \
        return deleteDoc(QStringLiteral(collection), std::move(id));                                         \
    }

TENDARO_SAVE(saveProduct, "products", "id")

void FirestoreService::queueProduct(FieldMap data)
{
    // Puts a product in the queue without giving the caller a task or a result. An id that is not
    // text becomes empty, and a refusal by prepare is only logged.
    PendingOp op;
    op.collection = QStringLiteral("products");
    const FieldValue id = data.value(QStringLiteral("id"));
    op.id = id.isString() ? id.toString() : QString();
    op.data = std::move(data);
    if (std::optional<CloudError> invalid = prepare(op, WriteOptions{})) {
        debugLog(QStringLiteral("Firestore queueProduct error: ") + invalid->toString());
        return;
    }
    // Worked out before op is moved into the queue. The shop and account read here are not set
    // above, so prepare has to run first.
    const bool gateOpen = refForShop(op.shopId).has_value() && sessionOf(op.account);
    queue_->beginBatch();
    queue_->add(std::move(op), gateOpen);
    queue_->endBatch();
}
TENDARO_SAVE(saveSale, "sales", "orderNumber")
TENDARO_SAVE(saveCustomer, "customers", "id")
TENDARO_SAVE(saveExpense, "expenses", "id")
TENDARO_SAVE(saveSupplier, "suppliers", "id")
TENDARO_SAVE(saveNote, "notes", "id")
TENDARO_SAVE(saveStockLoss, "stock_losses", "id")
TENDARO_SAVE(saveActivity, "activity_log", "id")
TENDARO_SAVE(saveSeller, "sellers", "id")
TENDARO_DELETE(deleteProduct, "products")
TENDARO_DELETE(deleteSale, "sales")
TENDARO_DELETE(deleteCustomer, "customers")
TENDARO_DELETE(deleteExpense, "expenses")
TENDARO_DELETE(deleteSupplier, "suppliers")
TENDARO_DELETE(deleteNote, "notes")
TENDARO_DELETE(deleteStockLoss, "stock_losses")
TENDARO_DELETE(deleteSeller, "sellers")

#undef TENDARO_SAVE
#undef TENDARO_DELETE

// ---- shop document and phone lookup ----------------------------------------------------------------

QCoro::Task<CloudResult<void>> FirestoreService::saveProfile(FieldMap data)
{
    // Writes the business document itself, so no collection is named. With neither an active shop
    // nor a user the id is "_", which keeps it from being empty.
    return setDoc(std::nullopt, businessId().value_or(QStringLiteral("_")), std::move(data));
}

QCoro::Task<CloudResult<void>> FirestoreService::saveMainProfile(FieldMap data)
{
    WriteOptions options;
    options.useShopId = true;
    // Uses the signed-in user's id even while another shop is active: with user A and active shop
    // B, saveProfile passes B and this passes A.
    return setDoc(std::nullopt, ownerUid().value_or(QStringLiteral("_")), std::move(data), options);
}

// Makes the signed-in user's business findable by phone. The document belongs to the user's id,
// not to the active shop, and a failed write is logged without telling the caller.
QCoro::Task<void> FirestoreService::registerBusinessPhone(QString phone)
{
    const std::optional<QString> uid = ownerUid();
    if (cloud_ == nullptr || !deps_.cloudReady() || !uid) {
        co_return;
    }
    const QString key = normalizePhone(phone);
    // A number with nothing left after normalizing, such as "+255", is refused here, as is one
    // containing a slash.
    if (!isPathSegment(key)) {
        debugLog(QStringLiteral("registerBusinessPhone: invalid phone number"));
        co_return;
    }
    const FieldMap doc{{"businessId", *uid}, {"phone", key}, {"updatedAt", now().toIso8601String()}};
    QPointer<cloud::CloudApi> api(cloud_);
    // The normalized number is the document's name, so different spellings of one number replace
    // the same document.
    const CloudResult<void> r = co_await api->setDocument(
        QStringLiteral("business_lookup/") + key, doc, cloud::SetOptions::replace());
    if (!r) {
        debugLog(QStringLiteral("registerBusinessPhone: ") + r.error().toString());
    }
}

QCoro::Task<CloudResult<void>> FirestoreService::setSellerActiveStatus(
    QString shopId, QString sellerId, bool active)
{
    if (cloud_ == nullptr || !deps_.cloudReady()) {
        co_return CloudResult<void>{};
    }
    // Both ids become parts of the path below, so they are checked before it is built.
    if (!isValidShopId(shopId) || !isPathSegment(sellerId)) {
        co_return tl::make_unexpected(invalidArgument(QStringLiteral("Invalid shop or seller id.")));
    }
    FieldMap data{{"isActive", active}, {"updatedAt", now().toIso8601String()}};
    // Activating a seller also lifts a PIN lock by resetting the counter and writing null over the
    // lock time. Deactivating leaves both fields as they are, since the write merges.
    if (active) {
        data.insert(QStringLiteral("failedAttempts"), 0);
        data.insert(QStringLiteral("lockedUntil"), nullptr);
    }
    QPointer<cloud::CloudApi> api(cloud_);
    // The two-argument arg() fills both places in one pass, so an id that itself contains "%2" is
    // not filled again.
    co_return co_await api->setDocument(QStringLiteral("businesses/%1/sellers/%2").arg(shopId, sellerId),
        data, cloud::SetOptions::mergeFields());
}

// Brings the spellings of one number to a common key: "+255 712-345 678" and "0712 345 678" both
// give "712345678". Characters other than spaces, hyphens and round brackets are kept.
QString FirestoreService::normalizePhone(const QString& phone)
{
    QString out;
    const QString trimmed = phone.trimmed();
    out.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        if (c.isSpace() || c == u'-' || c == u'(' || c == u')') {
            continue;
        }
        out.append(c);
    }
    // The order matters: the plus hides the country code, and the code can hide a zero. "+255
    // (0)712" becomes "2550712", then "0712", then "712". At most one leading zero is removed.
    if (out.startsWith(QLatin1Char('+'))) {
        out.remove(0, 1);
    }
    if (out.startsWith(QLatin1String("255"))) {
        out.remove(0, 3);
    }
    if (out.startsWith(QLatin1Char('0'))) {
        out.remove(0, 1);
    }
    return out;
}

// ---- what the cloud is known to hold ----------------------------------------------------------

namespace {
QString comparedKey(const std::optional<QString>& shopId, const QString& collection)
{
    // Sales of shop "s1" give "s1::sales"; with no active shop the key is "::sales".
    return shopId.value_or(QString()) + QStringLiteral("::") + collection;
}
} // namespace

// Tells whether a local record may be dropped for being absent from the cloud. The cloud must have
// confirmed it for the active shop, and where the cloud runs on this machine the collection must
// also have been compared since the last forgetConfirmed.
bool FirestoreService::mayPrune(const QString& collection, const QString& id)
{
    if (deps_.cloudHostedHere && !compared_.contains(comparedKey(shopId_, collection))) {
        return false;
    }
    return queue_->isConfirmed(collection, id, shopId_);
}

// Returns the cloud copy's identity when earlier confirmations can't be relied on for it, else
// none. With A known, being told B returns B; being told A returns A only if that copy is behind
// the commits already heard. Nothing is stored in those cases, so the answer repeats until
// recordCloudCopy is called.
std::optional<QString> FirestoreService::replacedCloudCopy()
{
    const std::optional<QString> told = cloud_ != nullptr ? cloud_->cloudCopy() : std::nullopt;
    if (!told) {
        return std::nullopt;
    }
    const std::optional<QString> known = queue_->cloudCopy();
    if (!known) {
        // The marks held now were made with this copy, or before any copy
        // said which it was: they are taken as its own.
        queue_->setCloudCopy(*told);
        return std::nullopt;
    }
    if (*known != *told) {
        return told;
    }
    const std::optional<QString> heard = queue_->commitsHeard();
    // cloud_ is not null here, because without a cloud told is absent and the method has already
    // returned.
    if (heard && cloud_->isBehind(*heard)) {
        debugLog(QStringLiteral("The cloud answers from a copy older than the one heard (") + *heard
            + QStringLiteral("); it may lack what it confirmed"));
        return told;
    }
    return std::nullopt;
}

void FirestoreService::forgetConfirmed()
{
    // Both grounds that mayPrune relies on are dropped before the signal, so directly connected
    // slots already see them gone.
    queue_->forgetConfirmed();
    compared_.clear();
    emit olderCopyTold();
}

// Puts the known removals of a collection back in the queue as one batch under the given account.
// True means the batch was stored, even if there was nothing to queue; false tells the caller that
// the removals are not secured.
bool FirestoreService::queueRemovalsAgain(const QString& collection, const QString& account)
{
    queue_->beginBatch();
    int queued = 0;
    for (PendingOp& op : queue_->removalsIn(collection)) {
        // A write of it made since is the newer.
        if (queue_->hasEntry(collection, op.id, op.shopId)) {
            continue;
        }
        // The account is replaced before the gate is checked, because sessionOf must judge the
        // account that will now send the removal. The gate in turn is read before op is moved
        // away.
        op.account = account;
        const bool gateOpen = refForShop(op.shopId).has_value() && sessionOf(op.account);
        queue_->add(std::move(op), gateOpen);
        ++queued;
    }
    queue_->endBatch();
    // Read after endBatch, as it reports on the batch just closed.
    if (!queue_->lastBatchStored()) {
        debugLog(QStringLiteral("The removals of %1 are not queued again: the queue cannot be stored")
                     .arg(collection));
        return false;
    }
    if (queued > 0) {
        debugLog(QStringLiteral("%1 removals of %2 queued again for a copy that may lack them")
                     .arg(queued)
                     .arg(collection));
    }
    return true;
}

// Stores what replacedCloudCopy compares against next time. When the cloud reports no commits
// heard, the queue keeps its earlier value.
void FirestoreService::recordCloudCopy(const QString& identity)
{
    queue_->setCloudCopy(identity);
    if (const std::optional<QString> heard = cloud_ != nullptr ? cloud_->commitsHeard() : std::nullopt) {
        queue_->setCommitsHeard(*heard);
    }
}

std::vector<std::pair<QString, QString>> FirestoreService::removalsOf(const std::optional<QString>& shopId)
{
    return queue_->removalsOf(shopId);
}

void FirestoreService::noteDelivered(const QString& collection, const QSet<QString>& ids)
{
    // Marks the ids for the shop active at the moment of the call. When the ids may belong to
    // another shop, noteHeld takes the shop explicitly.
    queue_->markConfirmed(collection, ids, shopId_);
}

void FirestoreService::noteHeld(
    const std::optional<QString>& shopId, const QString& collection, const QSet<QString>& ids)
{
    queue_->markConfirmed(collection, ids, shopId);
}

void FirestoreService::noteCompared(const QString& collection)
{
    // From now on mayPrune can agree for this collection on the machine hosting the cloud, but
    // only under the shop active now, since the key includes it.
    compared_.insert(comparedKey(shopId_, collection));
}

} // namespace tendaro
