#include "core/services/firestore_service.h"

#include "core/services/firebase_init.h"
#include "core/services/pending_json.h"
#include "core/util/clock.h"
#include "models/date_time.h"
#include "models/shop_id.h"
#include "store/box.h"
#include "store/morv.h"

#include "cloud/async_support.h"

#include <QDebug>
#include <QHash>
#include <QPointer>
#include <QRandomGenerator>

#include <exception>
#include <list>
#include <vector>

namespace tendaro {

using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

const QString kOpKey = QStringLiteral("__op");
const QString kIncOp = QStringLiteral("inc");
const QString kUnionOp = QStringLiteral("union");
const QString kValueKey = QStringLiteral("v");
const QString kNextSuffix = QStringLiteral("#next");
const QString kDeadSuffix = QStringLiteral("#dead");
constexpr qint64 kActivityWindowMicros = 604800LL * 1000000;

FirestoreService* g_instance = nullptr;

void debugLog(const QString& line)
{
    qDebug().noquote() << line;
}

CloudError invalidArgument(const QString& message)
{
    return cloud::makeError(cloud::code::kInvalidArgument, message);
}

CloudError cancelled()
{
    return cloud::makeError(cloud::code::kCancelled, QStringLiteral("The pending write was discarded."));
}

// 128 random bits as 32 hex digits.
QString newWriteId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words, 4);
    QString out;
    out.reserve(32);
    for (quint32 w : words) {
        out += QStringLiteral("%1").arg(w, 8, 16, QLatin1Char('0'));
    }
    return out;
}

// A document id or collection name that stays one path segment: not empty,
// no "/", not "." or "..", not reserved ("__x__"). Ids are made by the app,
// but a slash from anywhere else would move the write to another document.
bool isPathSegment(const QString& s)
{
    if (s.isEmpty() || s.contains(QLatin1Char('/')) || s == QLatin1String(".") || s == QLatin1String("..")) {
        return false;
    }
    if (s.size() >= 4 && s.startsWith(QLatin1String("__")) && s.endsWith(QLatin1String("__"))) {
        return false;
    }
    return s.toUtf8().size() <= 1500;
}

bool isRefusal(const CloudError& e)
{
    return e.is(cloud::code::kPermissionDenied) || e.is(cloud::code::kInvalidArgument);
}

// Number addition that keeps integers integral.
FieldValue addNumbers(const FieldValue& a, const FieldValue& b)
{
    if (a.isInteger() && b.isInteger()) {
        return FieldValue(a.toInteger() + b.toInteger());
    }
    return FieldValue(a.toDouble() + b.toDouble());
}

// The value a marker of that operation carries; null when v is no such
// marker or carries none.
const FieldValue* markedValue(const FieldValue& v, const QString& op)
{
    if (!v.isMap()) {
        return nullptr;
    }
    const FieldValue* found = v.toMap().find(kOpKey);
    if (found == nullptr || *found != FieldValue(op)) {
        return nullptr;
    }
    return v.toMap().find(kValueKey);
}

const FieldValue& markerValue(const FieldValue& marker)
{
    static const FieldValue kNull;
    const FieldValue* v = marker.toMap().find(kValueKey);
    return v != nullptr ? *v : kNull;
}

// Top-level markers become the server's operations; everything else,
// nested markers included, is written as it is.
FieldMap resolveMarkers(const FieldMap& data)
{
    FieldMap out;
    for (const auto& [k, v] : data) {
        if (FirestoreService::isIncMarker(v)) {
            const FieldValue& n = markerValue(v);
            out.insert(k,
                n.isInteger() ? FieldValue::increment(n.toInteger()) : FieldValue::increment(n.toDouble()));
        } else if (FirestoreService::isUnionMarker(v)) {
            out.insert(k, FieldValue::arrayUnion(markerValue(v).toList()));
        } else {
            out.insert(k, v);
        }
    }
    return out;
}

QString logName(const PendingOp& op)
{
    return (op.collection ? *op.collection : QStringLiteral("null")) + QLatin1Char('/') + op.id;
}

// A newer write of the same document folded into an older one.
PendingOp fold(const PendingOp& older, const PendingOp& newer)
{
    if (older.isDelete || newer.isDelete) {
        return newer;
    }
    PendingOp out = newer;
    out.data = FirestoreService::mergeData(older.data, newer.data.value_or(FieldMap{}));
    return out;
}

// Keys in the order of their last insertion, with stable addresses.
template <class V> class OrderedMap
{
public:
    using Item = std::pair<QString, V>;

    V* find(const QString& key)
    {
        const auto it = index_.find(key);
        return it == index_.end() ? nullptr : &(*it)->second;
    }
    V& putBack(const QString& key, V value)
    {
        remove(key);
        items_.emplace_back(key, std::move(value));
        index_.insert(key, std::prev(items_.end()));
        return items_.back().second;
    }
    bool remove(const QString& key)
    {
        const auto it = index_.find(key);
        if (it == index_.end()) {
            return false;
        }
        items_.erase(*it);
        index_.erase(it);
        return true;
    }
    // Gives the entry another key, keeping its place.
    void rename(const QString& from, const QString& to)
    {
        const auto it = index_.find(from);
        if (it == index_.end()) {
            return;
        }
        remove(to);
        auto pos = *it;
        index_.erase(index_.find(from));
        pos->first = to;
        index_.insert(to, pos);
    }
    std::vector<QString> keys() const
    {
        std::vector<QString> out;
        out.reserve(items_.size());
        for (const Item& i : items_) {
            out.push_back(i.first);
        }
        return out;
    }
    std::size_t size() const { return items_.size(); }
    void clear()
    {
        items_.clear();
        index_.clear();
    }
    typename std::list<Item>::iterator begin() { return items_.begin(); }
    typename std::list<Item>::iterator end() { return items_.end(); }

private:
    std::list<Item> items_;
    QHash<QString, typename std::list<Item>::iterator> index_;
};

} // namespace

// ---- small types -----------------------------------------------------------------------

QString PendingOp::key() const
{
    QString k = (collection ? *collection : QStringLiteral("_profile")) + QLatin1Char('/') + id;
    if (shopId) {
        k = *shopId + QStringLiteral("::") + k;
    }
    return k;
}

QString DocumentRef::collectionPath(const QString& collection) const
{
    return path + QLatin1Char('/') + collection;
}

QString DocumentRef::documentPath(const QString& collection, const QString& id) const
{
    return path + QLatin1Char('/') + collection + QLatin1Char('/') + id;
}

// ---- the queue's state ---------------------------------------------------------------------

struct FirestoreService::Entry
{
    pending_json::StoredOp stored;
    // Stored under "<key>#next": waits for the entry under "<key>".
    bool isNext = false;
    // Runtime only.
    bool inFlight = false;
    quint64 attempt = 0;
    Clock* timerClock = nullptr;
    Clock::TimerId timer = 0;
    SharedPromise<CloudResult<void>> done;

    const PendingOp& op() const { return stored.op; }
};

struct FirestoreService::BatchRound
{
    // Resolved when the outermost batch has ended and started its sends.
    SharedPromise<bool> ended;
    // The send each key's entry went out with.
    QHash<QString, SharedPromise<CloudResult<void>>> sends;
};

struct FirestoreService::Queue
{
    bool loaded = false;
    // Under "<key>" the entry next to be sent (or on its way), under
    // "<key>#next" the newer writes waiting for it.
    OrderedMap<Entry> live;
    // Refused entries, by "<key>"; stored under "<key>#dead".
    OrderedMap<Entry> dead;
    // Dead keys to revive once the entry of their key has settled.
    QSet<QString> armed;

    int batchDepth = 0;
    // Box changes of the open batch: text to put, or nullopt to delete.
    std::vector<QString> stagedOrder;
    QHash<QString, std::optional<std::string>> staged;
    std::vector<QString> sendRequests;
    bool changed = false;
    // The sends the open batch starts when it ends, by key; its writers
    // await their own send's outcome through it.
    std::shared_ptr<BatchRound> round = std::make_shared<BatchRound>();

    quint64 nextAttempt = 0;
    quint64 confirmedCount = 0;
    bool authSeen = false;
};

namespace {

// Starts one send and reports its result; owned by nobody, ends by itself.
QCoro::Task<void> runSend(QPointer<cloud::CloudApi> api, QString path, PendingOp op, QString writeId,
    std::function<void(CloudResult<void>)> settle)
{
    CloudResult<void> result = tl::make_unexpected(
        cloud::makeError(cloud::code::kUnavailable, QStringLiteral("The cloud is not available.")));
    if (api) {
        if (op.isDelete) {
            result = co_await api->deleteDocumentOnce(path, writeId);
        } else {
            result = co_await api->setDocumentOnce(path, resolveMarkers(op.data.value_or(FieldMap{})),
                cloud::SetOptions::mergeFields(), writeId);
        }
    }
    settle(std::move(result));
}

} // namespace

// ---- construction -----------------------------------------------------------------------

FirestoreService::PendingBoxProvider FirestoreService::pendingBoxOf(morv::MorvImpl& store)
{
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

FirestoreService::FirestoreService(Dependencies deps, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , cloud_(deps_.cloud)
    , q_(std::make_unique<Queue>())
{
    if (!deps_.cloudReady) {
        deps_.cloudReady = []() { return FirebaseInit::ready(); };
    }
    if (cloud_ != nullptr) {
        // A sign-in gives refused writes their one more try; the state
        // reported when the watch starts is not a sign-in.
        authWatch_ = cloud_->onAuthStateChanged([this](const std::optional<cloud::CloudUser>& user) {
            if (!q_->authSeen) {
                q_->authSeen = true;
                return;
            }
            if (user) {
                reviveDead();
            }
        });
    }
}

FirestoreService::~FirestoreService()
{
    authWatch_.cancel();
    if (g_instance == this) {
        g_instance = nullptr;
    }
    // Waiters resume and find the service gone.
    for (auto& [key, e] : q_->live) {
        cancelTimer(e);
        e.done.resolve(tl::make_unexpected(cancelled()));
    }
    q_->round->ended.resolve(true);
}

FirestoreService* FirestoreService::instance()
{
    return g_instance;
}

void FirestoreService::setInstance(FirestoreService* service)
{
    g_instance = service;
}

Clock& FirestoreService::clock() const
{
    return deps_.clock != nullptr ? *deps_.clock : Clock::current();
}

DateTime FirestoreService::now() const
{
    return DateTime::fromMicrosecondsSinceEpoch(clock().now().time_since_epoch().count());
}

// ---- active shop and gate -------------------------------------------------------------------

void FirestoreService::setActiveShop(std::optional<QString> id)
{
    if (id && id->isEmpty()) {
        id.reset();
    }
    shopId_ = std::move(id);
}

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
    return FieldValue(FieldMap{{kOpKey, kIncOp}, {kValueKey, n}});
}

FieldValue FirestoreService::inc(double n)
{
    return FieldValue(FieldMap{{kOpKey, kIncOp}, {kValueKey, n}});
}

FieldValue FirestoreService::unionOf(FieldList elements)
{
    return FieldValue(FieldMap{{kOpKey, kUnionOp}, {kValueKey, std::move(elements)}});
}

bool FirestoreService::isIncMarker(const FieldValue& v)
{
    const FieldValue* n = markedValue(v, kIncOp);
    return n != nullptr && n->isNumber();
}

bool FirestoreService::isUnionMarker(const FieldValue& v)
{
    const FieldValue* list = markedValue(v, kUnionOp);
    return list != nullptr && list->isList();
}

FieldMap FirestoreService::mergeData(const std::optional<FieldMap>& old, const FieldMap& incoming)
{
    FieldMap out = old.value_or(FieldMap{});
    for (const auto& [k, v] : incoming) {
        const FieldValue* held = out.find(k);
        if (held != nullptr && isIncMarker(*held) && isIncMarker(v)) {
            out.insert(k,
                FieldValue(
                    FieldMap{{kOpKey, kIncOp}, {kValueKey, addNumbers(markerValue(*held), markerValue(v))}}));
        } else if (held != nullptr && isUnionMarker(*held) && isUnionMarker(v)) {
            FieldList joined = markerValue(*held).toList();
            joined.append(markerValue(v).toList());
            out.insert(k, unionOf(std::move(joined)));
        } else if (held != nullptr && held->isNumber() && isIncMarker(v)) {
            out.insert(k, addNumbers(*held, markerValue(v)));
        } else {
            out.insert(k, v);
        }
    }
    return out;
}

CloudDelta FirestoreService::deltaOf(const cloud::QuerySnapshot& snapshot)
{
    CloudDelta delta;
    for (const cloud::DocumentChange& c : snapshot.changes) {
        if (c.type == cloud::ChangeType::Removed) {
            delta.hasRemovals = true;
        } else {
            delta.changed.append(c.document.data);
        }
    }
    delta.docs.reserve(snapshot.documents.size());
    for (const cloud::DocumentSnapshot& d : snapshot.documents) {
        delta.docs.append(d.data);
    }
    return delta;
}

// ---- write path ------------------------------------------------------------------------------------

QCoro::Task<CloudResult<void>> FirestoreService::setDoc(
    std::optional<QString> collection, QString id, FieldMap data, WriteOptions options)
{
    PendingOp op;
    op.collection = std::move(collection);
    op.id = std::move(id);
    op.data = std::move(data);
    return write(std::move(op), std::move(options));
}

QCoro::Task<CloudResult<void>> FirestoreService::deleteDoc(
    QString collection, QString id, WriteOptions options)
{
    PendingOp op;
    op.collection = std::move(collection);
    op.id = std::move(id);
    op.isDelete = true;
    return write(std::move(op), std::move(options));
}

QCoro::Task<CloudResult<void>> FirestoreService::write(PendingOp op, WriteOptions options)
{
    op.shopId = options.useShopId ? options.shopId : shopId_;
    if (op.shopId && op.shopId->isEmpty()) {
        op.shopId.reset();
    }
    if ((op.collection && !isPathSegment(*op.collection)) || (op.collection && !isPathSegment(op.id))
        || op.id.isEmpty()) {
        co_return tl::make_unexpected(
            invalidArgument(QStringLiteral("Invalid document path: ") + logName(op)));
    }
    if (op.shopId && !isValidShopId(*op.shopId)) {
        co_return tl::make_unexpected(invalidArgument(QStringLiteral("Invalid shop id: ") + *op.shopId));
    }
    if (!options.queueOnFail) {
        co_return co_await writeDirect(std::move(op));
    }

    QPointer<FirestoreService> self(this);
    const QString key = op.key();
    const bool gateOpen = refForShop(op.shopId).has_value();
    // The round is taken before the write joins it: the send it gets is
    // looked up there, not in the queue, where a fast reply may already have
    // removed the entry (a refusal would then read as success).
    const std::shared_ptr<BatchRound> round = q_->round;
    beginBatch();
    const bool outermost = q_->batchDepth == 1;
    const bool inPrimary = queueOp(std::move(op), gateOpen);
    endBatch();
    if (!gateOpen || !inPrimary) {
        co_return CloudResult<void>{};
    }
    if (!outermost) {
        co_await round->ended;
        if (!self) {
            co_return tl::make_unexpected(cancelled());
        }
    }
    const auto sent = round->sends.constFind(key);
    if (sent == round->sends.cend()) {
        // Not sent (the gate closed before the batch ended): it stays queued.
        co_return CloudResult<void>{};
    }
    const SharedPromise<CloudResult<void>> done = *sent;
    co_return co_await done;
}

QCoro::Task<CloudResult<void>> FirestoreService::writeDirect(PendingOp op)
{
    const std::optional<DocumentRef> ref = refForShop(op.shopId);
    if (!ref) {
        co_return CloudResult<void>{};
    }
    const QString path = op.collection ? ref->documentPath(*op.collection, op.id) : ref->path;
    QPointer<cloud::CloudApi> api(cloud_);
    if (op.isDelete) {
        co_return co_await api->deleteDocument(path);
    }
    co_return co_await api->setDocument(
        path, resolveMarkers(op.data.value_or(FieldMap{})), cloud::SetOptions::mergeFields());
}

// ---- the shop's records ----------------------------------------------------------------------------

QCoro::Task<CloudResult<void>> FirestoreService::saveRecord(
    QString collection, QString idField, FieldMap data)
{
    const FieldValue id = data.value(idField);
    QString text;
    if (id.isString()) {
        text = id.toString();
    } else if (idField == QLatin1String("orderNumber") || collection == QLatin1String("activity_log")) {
        // Converted to text: integers as digits, anything else as its text form.
        if (id.isInteger()) {
            text = QString::number(id.toInteger());
        } else if (id.isDouble()) {
            text = QString::number(id.toDouble(), 'g', 17);
        } else if (id.isBool()) {
            text = id.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        }
    }
    if (text.isEmpty()) {
        co_return tl::make_unexpected(invalidArgument(
            QStringLiteral("The %1 of a %2 document must be text.").arg(idField, collection)));
    }
    co_return co_await setDoc(collection, text, std::move(data));
}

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
    return setDoc(std::nullopt, businessId().value_or(QStringLiteral("_")), std::move(data));
}

QCoro::Task<CloudResult<void>> FirestoreService::saveMainProfile(FieldMap data)
{
    WriteOptions options;
    options.useShopId = true;
    return setDoc(std::nullopt, ownerUid().value_or(QStringLiteral("_")), std::move(data), options);
}

QCoro::Task<void> FirestoreService::registerBusinessPhone(QString phone)
{
    const std::optional<QString> uid = ownerUid();
    if (cloud_ == nullptr || !deps_.cloudReady() || !uid) {
        co_return;
    }
    const QString key = normalizePhone(phone);
    if (!isPathSegment(key)) {
        debugLog(QStringLiteral("registerBusinessPhone: invalid phone number"));
        co_return;
    }
    const FieldMap doc{{"businessId", *uid}, {"phone", key}, {"updatedAt", now().toIso8601String()}};
    QPointer<cloud::CloudApi> api(cloud_);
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
    if (!isValidShopId(shopId) || !isPathSegment(sellerId)) {
        co_return tl::make_unexpected(invalidArgument(QStringLiteral("Invalid shop or seller id.")));
    }
    FieldMap data{{"isActive", active}, {"updatedAt", now().toIso8601String()}};
    if (active) {
        data.insert(QStringLiteral("failedAttempts"), 0);
        data.insert(QStringLiteral("lockedUntil"), nullptr);
    }
    QPointer<cloud::CloudApi> api(cloud_);
    co_return co_await api->setDocument(QStringLiteral("businesses/%1/sellers/%2").arg(shopId, sellerId),
        data, cloud::SetOptions::mergeFields());
}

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

// ---- streams ------------------------------------------------------------------------------------------

namespace {

template <class T> void postError(const typename CloudStream<T>::ErrorHandler& onError)
{
    if (onError) {
        cloud::detail::post([onError]() {
            onError(cloud::makeError(cloud::code::kCancelled, QStringLiteral("The cloud client is gone.")));
        });
    }
}

cloud::Subscription listenTo(
    cloud::CloudApi& api, const cloud::Query& query, cloud::CloudApi::QueryListener listener)
{
    return api.listenQuery(query, std::move(listener));
}

cloud::Subscription listenTo(
    cloud::CloudApi& api, const QString& path, cloud::CloudApi::DocumentListener listener)
{
    return api.listenDocument(path, std::move(listener));
}

// A stream over one listener on target (a query or a document path): each
// snapshot reaches the data handler as convert makes it, each error the
// error handler; a cloud client already gone is an error.
template <class T, class Snapshot, class Target, class Convert>
CloudStream<T> snapshotStream(QPointer<cloud::CloudApi> api, Target target, Convert convert)
{
    using S = CloudStream<T>;
    return S([api, target, convert](
                 typename S::DataHandler onData, typename S::ErrorHandler onError) -> cloud::Subscription {
        if (!api) {
            postError<T>(onError);
            return {};
        }
        return listenTo(*api, target, [onData, onError, convert](const CloudResult<Snapshot>& r) {
            if (!r) {
                if (onError) {
                    onError(r.error());
                }
                return;
            }
            if (onData) {
                onData(convert(*r));
            }
        });
    });
}

CloudStream<QList<FieldMap>> listStream(QPointer<cloud::CloudApi> api, cloud::Query query)
{
    return snapshotStream<QList<FieldMap>, cloud::QuerySnapshot>(
        api, std::move(query), [](const cloud::QuerySnapshot& snapshot) {
            QList<FieldMap> docs;
            docs.reserve(snapshot.documents.size());
            for (const cloud::DocumentSnapshot& d : snapshot.documents) {
                docs.append(d.data);
            }
            return docs;
        });
}

CloudStream<std::optional<FieldMap>> documentStream(QPointer<cloud::CloudApi> api, QString path)
{
    return snapshotStream<std::optional<FieldMap>, cloud::DocumentSnapshot>(
        api, std::move(path), [](const cloud::DocumentSnapshot& snapshot) {
            return snapshot.exists ? std::optional<FieldMap>(snapshot.data) : std::nullopt;
        });
}

} // namespace

std::optional<CloudStream<std::optional<FieldMap>>> FirestoreService::streamProfile()
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref) {
        return std::nullopt;
    }
    return documentStream(cloud_, ref->path);
}

std::optional<CloudStream<QList<FieldMap>>> FirestoreService::collectionStream(const QString& collection)
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref) {
        return std::nullopt;
    }
    return listStream(cloud_, cloud::Query(ref->collectionPath(collection)));
}

std::optional<CloudStream<QList<FieldMap>>> FirestoreService::streamStockLosses()
{
    return collectionStream(QStringLiteral("stock_losses"));
}

std::optional<CloudStream<QList<FieldMap>>> FirestoreService::streamActivity()
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref) {
        return std::nullopt;
    }
    // The window's start is fixed when the stream is made.
    const QString since
        = DateTime::fromMicrosecondsSinceEpoch(now().microsecondsSinceEpoch() - kActivityWindowMicros)
              .toIso8601String();
    return listStream(cloud_,
        cloud::Query(ref->collectionPath(QStringLiteral("activity_log")))
            .where(QStringLiteral("date"), cloud::FilterOp::GreaterThanOrEqual, since));
}

std::optional<CloudStream<QList<FieldMap>>> FirestoreService::streamSuppliers()
{
    return collectionStream(QStringLiteral("suppliers"));
}

std::optional<CloudStream<QList<FieldMap>>> FirestoreService::streamNotes()
{
    return collectionStream(QStringLiteral("notes"));
}

std::optional<CloudStream<CloudDelta>> FirestoreService::streamDelta(QString collection)
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref || !isPathSegment(collection)) {
        return std::nullopt;
    }
    return snapshotStream<CloudDelta, cloud::QuerySnapshot>(QPointer<cloud::CloudApi>(cloud_),
        cloud::Query(ref->collectionPath(collection)),
        [](const cloud::QuerySnapshot& snapshot) { return deltaOf(snapshot); });
}

std::optional<CloudStream<std::optional<FieldMap>>> FirestoreService::streamSeller(QString sellerId)
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref || sellerId.isEmpty() || !isPathSegment(sellerId)) {
        return std::nullopt;
    }
    return documentStream(cloud_, ref->documentPath(QStringLiteral("sellers"), sellerId));
}

// ---- one-off reads -------------------------------------------------------------------------------------

QCoro::Task<CloudResult<std::optional<FieldMap>>> FirestoreService::fetchBusinessDoc()
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref) {
        co_return std::optional<FieldMap>{};
    }
    QPointer<cloud::CloudApi> api(cloud_);
    const CloudResult<cloud::DocumentSnapshot> snap
        = co_await api->getDocument(ref->path, cloud::Source::Server);
    if (!snap) {
        co_return tl::make_unexpected(snap.error());
    }
    co_return snap->exists ? std::optional<FieldMap>(snap->data) : std::nullopt;
}

QCoro::Task<CloudResult<QList<FieldMap>>> FirestoreService::fetchCollection()
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref) {
        co_return QList<FieldMap>{};
    }
    QPointer<cloud::CloudApi> api(cloud_);
    const CloudResult<cloud::QuerySnapshot> snap = co_await api->getQuery(
        cloud::Query(ref->collectionPath(QStringLiteral("sellers"))), cloud::Source::Server);
    if (!snap) {
        co_return tl::make_unexpected(snap.error());
    }
    QList<FieldMap> out;
    out.reserve(snap->documents.size());
    for (const cloud::DocumentSnapshot& d : snap->documents) {
        out.append(d.data);
    }
    co_return out;
}

QCoro::Task<std::optional<FieldMap>> FirestoreService::fetchSellerByUsername(QString shopId, QString username)
{
    if (cloud_ == nullptr || !deps_.cloudReady()) {
        co_return std::nullopt;
    }
    if (!isValidShopId(shopId)) {
        debugLog(QStringLiteral("fetchSellerByUsername: invalid shop id"));
        co_return std::nullopt;
    }
    QPointer<cloud::CloudApi> api(cloud_);
    const cloud::Query query
        = cloud::Query(QStringLiteral("businesses/%1/sellers").arg(shopId))
              .where(QStringLiteral("usernameLower"), cloud::FilterOp::Equal, username.toLower())
              .limit(1);
    const CloudResult<cloud::QuerySnapshot> snap = co_await api->getQuery(query, cloud::Source::Server);
    if (!snap) {
        debugLog(QStringLiteral("fetchSellerByUsername: ") + snap.error().toString());
        co_return std::nullopt;
    }
    if (snap->documents.isEmpty()) {
        co_return std::nullopt;
    }
    co_return snap->documents.first().data;
}

// ---- cloud sign-in -------------------------------------------------------------------------------------

QCoro::Task<void> FirestoreService::signOut()
{
    if (cloud_ == nullptr) {
        co_return;
    }
    QPointer<cloud::CloudApi> api(cloud_);
    (void)co_await api->signOut();
}

QCoro::Task<std::optional<FieldMap>> FirestoreService::sessionClaims()
{
    if (!isSignedIn()) {
        co_return std::nullopt;
    }
    QPointer<cloud::CloudApi> api(cloud_);
    const CloudResult<FieldMap> claims = co_await api->idTokenClaims();
    if (!claims) {
        debugLog(QStringLiteral("sessionClaims: ") + claims.error().toString());
        co_return FieldMap{};
    }
    co_return *claims;
}

// ---- the queue: box ---------------------------------------------------------------------------------------

void FirestoreService::stage(const QString& boxKey, const Entry* entry)
{
    std::optional<std::string> text;
    if (entry != nullptr) {
        auto encoded = pending_json::encode(entry->stored);
        if (!encoded) {
            // Kept in memory only; whatever the box held for the key stays.
            debugLog(QStringLiteral("pending_ops persist error: ") + encoded.error());
            return;
        }
        text = std::move(*encoded);
    }
    if (!q_->staged.contains(boxKey)) {
        q_->stagedOrder.push_back(boxKey);
    }
    q_->staged.insert(boxKey, std::move(text));
    q_->changed = true;
}

void FirestoreService::writeStaged()
{
    std::vector<QString> order = std::exchange(q_->stagedOrder, {});
    QHash<QString, std::optional<std::string>> staged = std::exchange(q_->staged, {});
    if (order.empty() || !deps_.pendingBox) {
        return;
    }
    std::shared_ptr<PendingBox> box = deps_.pendingBox();
    if (!box) {
        return;
    }
    // Puts first, in one write, then deletes: an interruption in between
    // leaves an entry twice (recognised by its write id on load), never lost.
    std::vector<std::pair<morv::Key, std::string>> puts;
    std::vector<morv::Key> deletes;
    for (const QString& k : order) {
        std::optional<std::string>& text = staged[k];
        if (text) {
            puts.emplace_back(std::piecewise_construct, std::forward_as_tuple(k.toStdString()),
                std::forward_as_tuple(std::move(*text)));
        } else {
            deletes.emplace_back(k.toStdString());
        }
    }
    try {
        if (!puts.empty()) {
            box->putAll(std::move(puts));
        }
        if (!deletes.empty()) {
            box->deleteAll(deletes);
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("pending_ops persist error: ") + QString::fromStdString(e.what()));
    }
}

void FirestoreService::beginBatch()
{
    ++q_->batchDepth;
}

std::vector<SharedPromise<CloudResult<void>>> FirestoreService::endBatch()
{
    std::vector<SharedPromise<CloudResult<void>>> started;
    if (--q_->batchDepth > 0) {
        return started;
    }
    // Entries about to be sent are frozen in the same box write that queued
    // them, so that a restart never folds newer writes into a write that may
    // have reached the cloud.
    std::vector<QString> toStart;
    for (const QString& key : std::exchange(q_->sendRequests, {})) {
        Entry* p = q_->live.find(key);
        if (p == nullptr || p->isNext || p->inFlight) {
            continue;
        }
        if (p->op().isDelete && !p->op().collection) {
            // A delete of the shop document is never sent.
            q_->live.remove(key);
            stage(key, nullptr);
            continue;
        }
        if (!refForShop(p->op().shopId)) {
            continue;
        }
        if (std::find(toStart.begin(), toStart.end(), key) != toStart.end()) {
            continue;
        }
        if (!p->stored.sent) {
            p->stored.sent = true;
            stage(key, p);
        }
        toStart.push_back(key);
    }
    writeStaged();
    const std::shared_ptr<BatchRound> round = std::exchange(q_->round, std::make_shared<BatchRound>());
    for (const QString& key : toStart) {
        if (auto done = startSend(key)) {
            started.push_back(*done);
            round->sends.insert(key, *done);
        }
    }
    round->ended.resolve(true);
    if (std::exchange(q_->changed, false)) {
        emit pendingChanged();
    }
    return started;
}

FirestoreService::Batch::Batch(FirestoreService& service)
    : service_(&service)
{
    service_->beginBatch();
}

FirestoreService::Batch::~Batch()
{
    service_->endBatch();
}

// ---- the queue: loading -----------------------------------------------------------------------------------

void FirestoreService::ensurePendingLoaded()
{
    if (q_->loaded || !deps_.pendingBox) {
        return;
    }
    std::shared_ptr<PendingBox> box = deps_.pendingBox();
    if (!box) {
        return;
    }
    q_->loaded = true;
    beginBatch();

    OrderedMap<Entry> live;
    OrderedMap<Entry> dead;
    std::vector<morv::Key> keys;
    try {
        keys = box->keys().toVector();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("pending_ops persist error: ") + QString::fromStdString(e.what()));
    }
    for (const morv::Key& k : keys) {
        const QString boxKey = QString::fromStdString(k.toString());
        auto bad = [&](const QString& error) {
            debugLog(QStringLiteral("pending_ops: rekodi mbovu ") + boxKey + QStringLiteral(" imerukwa (")
                + error + QLatin1Char(')'));
        };
        if (!k.isString()) {
            bad(QStringLiteral("the key is not text"));
            continue;
        }
        std::optional<std::string> text;
        try {
            text = box->get(k);
        } catch (const std::exception& e) {
            bad(QString::fromStdString(e.what()));
            continue;
        }
        if (!text) {
            bad(QStringLiteral("no text"));
            continue;
        }
        auto decoded = pending_json::decode(*text);
        if (!decoded) {
            bad(decoded.error());
            continue;
        }
        Entry e;
        e.stored = std::move(*decoded);
        const QString base = e.op().key();
        if (e.stored.writeId.isEmpty()) {
            e.stored.writeId = newWriteId();
        }
        if (boxKey == base) {
            live.putBack(base, std::move(e));
        } else if (boxKey == base + kNextSuffix) {
            e.isNext = true;
            e.stored.sent = false;
            live.putBack(boxKey, std::move(e));
        } else if (boxKey == base + kDeadSuffix) {
            dead.putBack(base, std::move(e));
        } else {
            bad(QStringLiteral("the key does not match the entry"));
        }
    }
    // Repair what an interrupted box write can leave: a second slot whose
    // first is gone, or the same entry in both slots.
    for (const QString& boxKey : live.keys()) {
        Entry* n = live.find(boxKey);
        if (n == nullptr || !n->isNext) {
            continue;
        }
        const QString base = boxKey.chopped(kNextSuffix.size());
        Entry* p = live.find(base);
        if (p != nullptr && p->stored.writeId == n->stored.writeId) {
            live.remove(boxKey);
            stage(boxKey, nullptr);
        } else if (p == nullptr) {
            n->isNext = false;
            live.rename(boxKey, base);
            stage(base, live.find(base));
            stage(boxKey, nullptr);
        } else if (!p->stored.sent) {
            // Keeps the order: the first slot goes out before the second.
            p->stored.sent = true;
            stage(base, p);
        }
    }

    // Entries queued before the box could be read are newer than the box's.
    OrderedMap<Entry> earlierLive = std::exchange(q_->live, std::move(live));
    OrderedMap<Entry> earlierDead = std::exchange(q_->dead, std::move(dead));
    for (auto& [boxKey, e] : earlierLive) {
        const QString base = e.op().key();
        if (q_->live.find(base) == nullptr && q_->live.find(base + kNextSuffix) == nullptr) {
            const QString key = e.isNext ? base + kNextSuffix : base;
            stage(key, &q_->live.putBack(key, std::move(e)));
        } else if (!e.stored.sent && !e.inFlight) {
            queueOp(e.op(), false);
        } else {
            debugLog(
                QStringLiteral("pending_ops: ") + base + QStringLiteral(" replaced by the write on its way"));
            stage(base, &q_->live.putBack(base, std::move(e)));
        }
    }
    for (auto& [base, e] : earlierDead) {
        Entry* d = q_->dead.find(base);
        if (d != nullptr) {
            d->stored.op = fold(d->op(), e.op());
            d->stored.writeId = newWriteId();
        } else {
            d = &q_->dead.putBack(base, std::move(e));
        }
        stage(base + kDeadSuffix, d);
    }
    endBatch();
}

// ---- the queue: queueing --------------------------------------------------------------------------------

bool FirestoreService::queueOp(PendingOp op, bool requestSend)
{
    ensurePendingLoaded();
    const QString key = op.key();
    Entry* p = q_->live.find(key);
    if (p == nullptr || !p->stored.sent) {
        Entry e;
        e.stored.op = p != nullptr ? fold(p->op(), op) : std::move(op);
        e.stored.writeId = newWriteId();
        stage(key, &q_->live.putBack(key, std::move(e)));
        if (requestSend) {
            q_->sendRequests.push_back(key);
        }
        return true;
    }
    // The entry under the key may have reached the cloud: newer writes wait
    // beside it.
    const QString nextKey = key + kNextSuffix;
    Entry* n = q_->live.find(nextKey);
    Entry e;
    e.isNext = true;
    e.stored.op = n != nullptr ? fold(n->op(), op) : std::move(op);
    e.stored.writeId = newWriteId();
    stage(nextKey, &q_->live.putBack(nextKey, std::move(e)));
    return false;
}

// ---- the queue: sending ---------------------------------------------------------------------------------

std::optional<SharedPromise<CloudResult<void>>> FirestoreService::startSend(const QString& key)
{
    Entry* p = q_->live.find(key);
    const std::optional<DocumentRef> ref = p != nullptr ? refForShop(p->op().shopId) : std::nullopt;
    if (p == nullptr || !ref) {
        return std::nullopt;
    }
    const PendingOp& op = p->op();
    const QString path = op.collection ? ref->documentPath(*op.collection, op.id) : ref->path;
    const quint64 attempt = ++q_->nextAttempt;
    p->inFlight = true;
    p->attempt = attempt;
    p->done = SharedPromise<CloudResult<void>>();
    QPointer<FirestoreService> self(this);
    p->timerClock = &clock();
    p->timer = p->timerClock->schedule(deps_.sendTimeout, [self, key, attempt]() {
        if (self) {
            self->settle(key, attempt,
                tl::make_unexpected(cloud::makeError(
                    cloud::code::kDeadlineExceeded, QStringLiteral("No reply from the cloud in time."))));
        }
    });
    const SharedPromise<CloudResult<void>> done = p->done;
    runSend(cloud_, path, op, p->stored.writeId, [self, key, attempt](CloudResult<void> result) {
        if (self) {
            self->settle(key, attempt, std::move(result));
        }
    });
    return done;
}

void FirestoreService::cancelTimer(Entry& e)
{
    if (e.timer != 0 && e.timerClock != nullptr && Clock::isAlive(e.timerClock)) {
        e.timerClock->cancel(e.timer);
    }
    e.timer = 0;
    e.timerClock = nullptr;
}

void FirestoreService::settle(const QString& key, quint64 attempt, CloudResult<void> result)
{
    Entry* p = q_->live.find(key);
    if (p == nullptr || !p->inFlight || p->attempt != attempt) {
        // A late reply of an attempt given up on: the entry is still queued
        // and its next send is confirmed by its write id.
        return;
    }
    cancelTimer(*p);
    p->inFlight = false;
    const SharedPromise<CloudResult<void>> done = p->done;
    beginBatch();
    if (result) {
        ++q_->confirmedCount;
        const PendingOp confirmed = p->op();
        q_->live.remove(key);
        stage(key, nullptr);
        supersedeDead(key, confirmed);
        promoteNext(key);
    } else if (isRefusal(result.error())) {
        debugLog(QStringLiteral("flushPending: ") + logName(p->op()) + QStringLiteral(" — ")
            + result.error().toString());
        Entry refused = std::move(*p);
        q_->live.remove(key);
        stage(key, nullptr);
        refused.stored.sent = false;
        Entry* d = q_->dead.find(key);
        if (d != nullptr) {
            d->stored.op = fold(d->op(), refused.op());
            d->stored.writeId = newWriteId();
        } else {
            d = &q_->dead.putBack(key, std::move(refused));
        }
        stage(key + kDeadSuffix, d);
        promoteNext(key);
    } else {
        debugLog(QStringLiteral("flushPending: ") + logName(p->op()) + QStringLiteral(" — ")
            + result.error().toString());
    }
    if (q_->armed.contains(key)) {
        tryRevive(key);
    }
    endBatch();
    done.resolve(std::move(result));
}

void FirestoreService::promoteNext(const QString& key)
{
    const QString nextKey = key + kNextSuffix;
    Entry* n = q_->live.find(nextKey);
    if (n == nullptr) {
        return;
    }
    n->isNext = false;
    q_->live.rename(nextKey, key);
    stage(key, q_->live.find(key));
    stage(nextKey, nullptr);
    q_->sendRequests.push_back(key);
}

// A refused write is older than any write of its document that the cloud
// confirmed after it: what the newer write set wins over it, while its
// increments and unions still count.
void FirestoreService::supersedeDead(const QString& key, const PendingOp& confirmed)
{
    Entry* d = q_->dead.find(key);
    if (d == nullptr) {
        return;
    }
    auto drop = [&]() {
        debugLog(
            QStringLiteral("pending_ops: ") + key + QStringLiteral(" refused write replaced by a later one"));
        q_->dead.remove(key);
        stage(key + kDeadSuffix, nullptr);
    };
    if (confirmed.isDelete || d->op().isDelete) {
        drop();
        return;
    }
    FieldMap data = d->op().data.value_or(FieldMap{});
    bool changed = false;
    for (const auto& [field, newer] : confirmed.data.value_or(FieldMap{})) {
        const FieldValue* older = data.find(field);
        if (older == nullptr) {
            continue;
        }
        if (!isIncMarker(newer) && !isUnionMarker(newer)) {
            data.remove(field);
        } else if (isIncMarker(newer) && older->isNumber()) {
            data.insert(field, addNumbers(*older, markerValue(newer)));
        } else if (isUnionMarker(newer) && older->isList()) {
            FieldList joined = older->toList();
            for (const FieldValue& v : markerValue(newer).toList()) {
                if (!joined.contains(v)) {
                    joined.append(v);
                }
            }
            data.insert(field, FieldValue(std::move(joined)));
        } else {
            continue;
        }
        changed = true;
    }
    if (!changed) {
        return;
    }
    if (data.isEmpty()) {
        drop();
        return;
    }
    d->stored.op.data = std::move(data);
    d->stored.writeId = newWriteId();
    stage(key + kDeadSuffix, d);
}

void FirestoreService::reviveDead()
{
    ensurePendingLoaded();
    beginBatch();
    for (const QString& key : q_->dead.keys()) {
        tryRevive(key);
    }
    endBatch();
}

void FirestoreService::tryRevive(const QString& key)
{
    Entry* d = q_->dead.find(key);
    if (d == nullptr) {
        q_->armed.remove(key);
        return;
    }
    Entry* p = q_->live.find(key);
    if (p != nullptr && p->stored.sent) {
        // The entry under the key may already be in the cloud: the refused
        // one, being older, waits until it has settled.
        q_->armed.insert(key);
        return;
    }
    q_->armed.remove(key);
    Entry revived = std::move(*d);
    q_->dead.remove(key);
    stage(key + kDeadSuffix, nullptr);
    // Frozen, so that newer writes wait behind it.
    revived.stored.sent = true;
    revived.isNext = false;
    if (p != nullptr) {
        const QString nextKey = key + kNextSuffix;
        p->isNext = true;
        q_->live.rename(key, nextKey);
        stage(nextKey, q_->live.find(nextKey));
    }
    stage(key, &q_->live.putBack(key, std::move(revived)));
}

// ---- the queue: public operations ---------------------------------------------------------------------

QCoro::Task<void> FirestoreService::flushPending()
{
    ensurePendingLoaded();
    if (!refForShop(std::nullopt)) {
        co_return;
    }
    const int count = pendingCount();
    if (count > kQueueWarningSize) {
        qWarning().noquote() << QStringLiteral("pending_ops: %1 writes queued (more than %2)")
                                    .arg(count)
                                    .arg(kQueueWarningSize);
    }
    beginBatch();
    for (auto& [key, e] : q_->live) {
        if (!e.isNext && !e.inFlight) {
            q_->sendRequests.push_back(key);
        }
    }
    const std::vector<SharedPromise<CloudResult<void>>> started = endBatch();
    for (const SharedPromise<CloudResult<void>>& done : started) {
        (void)co_await done;
    }
}

QSet<QString> FirestoreService::pendingIds(const QString& collection)
{
    ensurePendingLoaded();
    QSet<QString> out;
    auto collect = [&](const Entry& e) {
        if (e.op().collection == collection && e.op().shopId == shopId_) {
            out.insert(e.op().id);
        }
    };
    for (auto& [key, e] : q_->live) {
        collect(e);
    }
    for (auto& [key, e] : q_->dead) {
        collect(e);
    }
    return out;
}

int FirestoreService::pendingCount()
{
    ensurePendingLoaded();
    return static_cast<int>(q_->live.size() + q_->dead.size());
}

void FirestoreService::discardPending()
{
    for (auto& [key, e] : q_->live) {
        cancelTimer(e);
        e.done.resolve(tl::make_unexpected(cancelled()));
    }
    q_->live.clear();
    q_->dead.clear();
    q_->armed.clear();
    q_->sendRequests.clear();
    q_->stagedOrder.clear();
    q_->staged.clear();
    q_->loaded = true;
    if (deps_.pendingBox) {
        if (std::shared_ptr<PendingBox> box = deps_.pendingBox()) {
            try {
                box->clear();
            } catch (const std::exception& e) {
                debugLog(QStringLiteral("pending_ops persist error: ") + QString::fromStdString(e.what()));
            }
        }
    }
    emit pendingChanged();
}

namespace {

struct SyncWait
{
    bool timedOut = false;
    SharedPromise<bool> wake;
};

QCoro::Task<void> flushAndSettle(QPointer<FirestoreService> self, SharedPromise<bool> finished,
    std::function<std::vector<SharedPromise<CloudResult<void>>>()> inFlight)
{
    if (self) {
        co_await self->flushPending();
    }
    if (self) {
        for (const SharedPromise<CloudResult<void>>& done : inFlight()) {
            (void)co_await done;
        }
    }
    finished.resolve(true);
}

} // namespace

std::vector<SharedPromise<CloudResult<void>>> FirestoreService::inFlightSends()
{
    std::vector<SharedPromise<CloudResult<void>>> out;
    for (auto& [key, e] : q_->live) {
        if (e.inFlight) {
            out.push_back(e.done);
        }
    }
    return out;
}

QCoro::Task<bool> FirestoreService::waitForCloudSync()
{
    if (!deps_.cloudReady()) {
        ensurePendingLoaded();
        co_return pendingCount() == 0;
    }
    QPointer<FirestoreService> self(this);
    auto wait = std::make_shared<SyncWait>();
    Clock* timerClock = &clock();
    const Clock::TimerId timer = timerClock->schedule(kCloudSyncTimeout, [wait]() {
        wait->timedOut = true;
        wait->wake.resolve(false);
    });
    auto finish = [timerClock, timer](bool result) {
        if (Clock::isAlive(timerClock)) {
            timerClock->cancel(timer);
        }
        return result;
    };
    for (;;) {
        if (!self) {
            co_return finish(false);
        }
        self->ensurePendingLoaded();
        if (self->pendingCount() == 0) {
            co_return finish(true);
        }
        if (!self->refForShop(std::nullopt)) {
            co_return finish(false);
        }
        const quint64 confirmedBefore = self->q_->confirmedCount;
        const SharedPromise<bool> round = wait->wake;
        flushAndSettle(self, round, [self]() {
            return self ? self->inFlightSends() : std::vector<SharedPromise<CloudResult<void>>>{};
        });
        co_await round;
        if (!self) {
            co_return finish(false);
        }
        if (wait->timedOut) {
            debugLog(QStringLiteral("waitForCloudSync: ")
                + QStringLiteral("%1 writes not confirmed within %2 s")
                      .arg(self->pendingCount())
                      .arg(kCloudSyncTimeout.count() / 1000));
            co_return finish(false);
        }
        wait->wake = SharedPromise<bool>();
        if (self->q_->confirmedCount == confirmedBefore && self->pendingCount() > 0) {
            debugLog(QStringLiteral("waitForCloudSync: ")
                + QStringLiteral("%1 writes not confirmed").arg(self->pendingCount()));
            co_return finish(false);
        }
    }
}

} // namespace tendaro
