/*
 * Reads a shop's cloud data in two ways, as live streams and as one-off coroutine reads, and also
 * handles cloud sign-out and the session's claims. Most methods first have refForShop turn a shop
 * id into a document reference and stop early when there is none. The stream methods fix their
 * path at that moment, then pass it to snapshotStream, which attaches a listener and converts its
 * snapshots to field maps or deltas. The one-off reads ask for the server's answer and differ in
 * how they report a missing shop: as an empty success, an error or no value.
 */
#include "core/services/firestore_service.h"

#include "cloud/async_support.h"
#include "models/date_time.h"
#include "models/shop_id.h"

#include <QDebug>
#include <QPointer>

namespace tendaro {

using cloud::CloudResult;
using cloud::FieldMap;
using firestore_detail::isPathSegment;

namespace {

// Seven days: 604800 seconds times 1000000 is 604800000000 microseconds, too large for 32 bits, so
// the LL suffix makes the product 64-bit.
constexpr qint64 kActivityWindowMicros = 604800LL * 1000000;

void debugLog(const QString& line)
{
    qDebug().noquote() << line;
}

} // namespace

// ---- streams ------------------------------------------------------------------------------------------

namespace {

// Hands the error to post instead of calling the handler from here. The lambda captures a copy of
// the handler, because the reference may no longer be valid when the posted call runs.
template <class T> void postError(const typename CloudStream<T>::ErrorHandler& onError)
{
    if (onError) {
        cloud::detail::post([onError]() {
            onError(cloud::makeError(cloud::code::kCancelled, QStringLiteral("The cloud client is gone.")));
        });
    }
}

// This overload and the next let snapshotStream stay a single template: the type of its target, a
// query or a path string, picks the matching listen call.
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
        // Checked when the stream's function runs, not when the stream is made: the client may be
        // destroyed in between, which turns the QPointer null. No listener exists then, so the
        // subscription returned is empty.
        if (!api) {
            postError<T>(onError);
            return {};
        }
        return listenTo(*api, target, [onData, onError, convert](const CloudResult<Snapshot>& r) {
            // An error skips the data handler but cancels nothing here; the listener stays as it
            // is, and later results come through the same path.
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

// Hands over the query's whole result for each snapshot, not just what changed. Only the fields
// are kept, so a receiver that needs a document's id must find it among them.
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
            // A document that does not exist becomes nullopt, which keeps it apart from an
            // existing document without fields, an empty map.
            return snapshot.exists ? std::optional<FieldMap>(snapshot.data) : std::nullopt;
        });
}

} // namespace

// The two optionals differ in meaning: the outer one is empty when there is no shop to listen to,
// the inner one when the shop's document does not exist. The path is taken from shopId_ now, so a
// stream already made does not follow a later change of shop.
std::optional<CloudStream<std::optional<FieldMap>>> FirestoreService::streamProfile()
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref) {
        return std::nullopt;
    }
    return documentStream(cloud_, ref->path);
}

// Makes no check of its own on the collection name. The callers here pass literals, except
// streamDelta, which tests the name first.
std::optional<CloudStream<CloudDelta>> FirestoreService::collectionStream(const QString& collection)
{
    const std::optional<DocumentRef> ref = refForShop(shopId_);
    if (!ref) {
        return std::nullopt;
    }
    return snapshotStream<CloudDelta, cloud::QuerySnapshot>(QPointer<cloud::CloudApi>(cloud_),
        cloud::Query(ref->collectionPath(collection)),
        [](const cloud::QuerySnapshot& snapshot) { return deltaOf(snapshot); });
}

std::optional<CloudStream<CloudDelta>> FirestoreService::streamStockLosses()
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
    // The bound is ISO 8601 text, so the match relies on stored dates being text that sorts in
    // time order. With a clock at 8 March 12:00, entries from 1 March 12:00 on are included, that
    // instant too.
    return listStream(cloud_,
        cloud::Query(ref->collectionPath(QStringLiteral("activity_log")))
            .where(QStringLiteral("date"), cloud::FilterOp::GreaterThanOrEqual, since));
}

std::optional<CloudStream<CloudDelta>> FirestoreService::streamSuppliers()
{
    return collectionStream(QStringLiteral("suppliers"));
}

std::optional<CloudStream<CloudDelta>> FirestoreService::streamNotes()
{
    return collectionStream(QStringLiteral("notes"));
}

std::optional<CloudStream<CloudDelta>> FirestoreService::streamDelta(QString collection)
{
    // The name comes from the caller and becomes part of a path, so one that is not a single
    // segment gives no stream, the same answer as a missing shop.
    if (!isPathSegment(collection)) {
        return std::nullopt;
    }
    return collectionStream(collection);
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
    return fetchShopDoc(shopId_);
}

QCoro::Task<CloudResult<std::optional<FieldMap>>> FirestoreService::fetchOwnerDoc()
{
    return fetchShopDoc(std::nullopt);
}

// An error comes back only when the read itself fails. No reference for the shop and a document
// that does not exist both give a successful empty optional, so callers cannot tell these two
// apart.
QCoro::Task<CloudResult<std::optional<FieldMap>>> FirestoreService::fetchShopDoc(
    std::optional<QString> shopId)
{
    const std::optional<DocumentRef> ref = refForShop(shopId);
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

// Reads the sellers collection only. Without a shop the result is a successful empty list, just as
// for a shop with no sellers.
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

// Maps document ids to their update times in microseconds. Unlike fetchCollection, it reports a
// missing shop as an error, so that an empty map means the collection was read and held nothing.
QCoro::Task<CloudResult<QHash<QString, qint64>>> FirestoreService::updateTimesOf(
    std::optional<QString> shopId, QString collection)
{
    const std::optional<DocumentRef> ref = refForShop(shopId);
    if (!ref) {
        co_return tl::make_unexpected(cloud::makeError(
            cloud::code::kUnauthenticated, QStringLiteral("No shop of a signed-in account to read.")));
    }
    QPointer<cloud::CloudApi> api(cloud_);
    const CloudResult<cloud::QuerySnapshot> snap
        = co_await api->getQuery(cloud::Query(ref->collectionPath(collection)), cloud::Source::Server);
    if (!snap) {
        co_return tl::make_unexpected(snap.error());
    }
    QHash<QString, qint64> out;
    out.reserve(snap->documents.size());
    for (const cloud::DocumentSnapshot& d : snap->documents) {
        out.insert(d.id, d.updateTime.micros);
    }
    co_return out;
}

QCoro::Task<std::optional<FieldMap>> FirestoreService::fetchSellerByUsername(QString shopId, QString username)
{
    // This lookup takes its shop from the caller and does not go through refForShop, so it makes
    // its own checks for the client, its readiness and the shop id. The null test comes first and
    // spares the readiness call.
    if (cloud_ == nullptr || !deps_.cloudReady()) {
        co_return std::nullopt;
    }
    if (!isValidShopId(shopId)) {
        debugLog(QStringLiteral("fetchSellerByUsername: invalid shop id"));
        co_return std::nullopt;
    }
    QPointer<cloud::CloudApi> api(cloud_);
    // The name is lowered to match the usernameLower field: "Anna" looks for "anna". With the
    // limit of 1, a name held by several sellers yields just one of them.
    const cloud::Query query
        = cloud::Query(QStringLiteral("businesses/%1/sellers").arg(shopId))
              .where(QStringLiteral("usernameLower"), cloud::FilterOp::Equal, username.toLower())
              .limit(1);
    const CloudResult<cloud::QuerySnapshot> snap = co_await api->getQuery(query, cloud::Source::Server);
    // A failed read gives the same nullopt as an unknown username; only the log line tells them
    // apart.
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
    // The outcome of the sign-out is dropped, so a caller that awaits this learns that the attempt
    // ended, not whether it succeeded.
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
        // An empty map, not nullopt: the caller can tell a signed-in session whose claims could
        // not be read from having no session at all.
        co_return FieldMap{};
    }
    co_return *claims;
}

} // namespace tendaro
