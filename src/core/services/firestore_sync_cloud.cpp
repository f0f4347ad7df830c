/*
 * Lists, counts and fetches one shop's documents and follows its change feed, the "sync_changes"
 * collection under the shop's path. Listings and feed reads build a query and send it through
 * query(), which adds the server source and the deadline; count(), drained() and getDocs() apply
 * the deadline themselves. Feed times are whole microseconds throughout: latestChange() and
 * fetchChanges() return them, and watchChanges() and fetchChanges() take one as since. The cloud
 * object may vanish between calls, so its pointer is tested before it is used.
 */
#include "core/services/firestore_sync_cloud.h"

#include <vector>

namespace tendaro {

using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;
using cloud::Query;

namespace {

const QString kFeed = QStringLiteral("sync_changes");
const QString kAt = QStringLiteral("at");
const QString kDate = QStringLiteral("date");

cloud::CloudError gone()
{
    return cloud::makeError(cloud::code::kUnavailable, QStringLiteral("The cloud is not available."));
}

// The text form of a feed field; a missing field reads as "null".
QString feedText(const FieldMap& row, const QString& key)
{
    const FieldValue* v = row.find(key);
    if (v == nullptr || v->isNull()) {
        return QStringLiteral("null");
    }
    if (v->isString()) {
        return v->toString();
    }
    // A value of some other type, such as a number, still yields text and does not fail the row.
    return v->debugText();
}

// Gives the row's "at" in microseconds. A missing or wrongly typed time is an error and not zero,
// because latestChange() answers zero for an empty feed.
CloudResult<qint64> rowTime(const cloud::DocumentSnapshot& row)
{
    const FieldValue* at = row.data.find(kAt);
    if (at == nullptr || !at->isTimestamp()) {
        return tl::make_unexpected(cloud::makeError(
            cloud::code::kInternal, QStringLiteral("The change-feed row %1 has no time.").arg(row.id)));
    }
    return sync::toMicros(at->toTimestamp());
}

// Reads one run of documents side by side: a QCoro task starts when it is called, so all requests
// are under way before the first is awaited. The arguments are taken by value because the
// coroutine can outlive the caller's temporaries.
QCoro::Task<CloudResult<QHash<QString, FieldMap>>> readRun(
    QPointer<cloud::CloudApi> api, QString collectionPath, QStringList ids)
{
    if (!api) {
        co_return tl::make_unexpected(gone());
    }
    std::vector<QCoro::Task<CloudResult<cloud::DocumentSnapshot>>> reads;
    reads.reserve(static_cast<std::size_t>(ids.size()));
    for (const QString& id : ids) {
        reads.push_back(api->getDocument(collectionPath + QLatin1Char('/') + id, cloud::Source::Server));
    }
    QHash<QString, FieldMap> found;
    std::optional<cloud::CloudError> failure;
    for (std::size_t i = 0; i < reads.size(); ++i) {
        // reads[i] belongs to ids[i]. The loop goes on after a failure so that every started read
        // is awaited; the error kept is the first in id order, not in time.
        auto snapshot = co_await std::move(reads[i]);
        if (!snapshot) {
            if (!failure) {
                failure = snapshot.error();
            }
            continue;
        }
        // A document that does not exist is simply absent from the map, while one failed read
        // fails the whole run.
        if (snapshot->exists) {
            found.insert(ids[static_cast<qsizetype>(i)], snapshot->data);
        }
    }
    if (failure) {
        co_return tl::make_unexpected(*failure);
    }
    co_return found;
}

} // namespace

FirestoreSyncCloud::FirestoreSyncCloud(cloud::CloudApi* api, QString shopPath, Clock* clock)
    : api_(api)
    , shop_(std::move(shopPath))
    , clock_(clock != nullptr ? clock : &Clock::current())
{ }

// byId wins over the collection: "sales" with byId true is listed by document id. That matters
// because Firestore leaves documents without the ordering field out of a result, so only the
// listing by id reaches a sale that has no "date".
bool FirestoreSyncCloud::isDated(const QString& collection, bool byId)
{
    return !byId && (collection == QStringLiteral("sales") || collection == QStringLiteral("expenses"));
}

QString FirestoreSyncCloud::collectionPath(const QString& collection) const
{
    return shop_ + QLatin1Char('/') + collection;
}

QString FirestoreSyncCloud::feedPath() const
{
    return collectionPath(kFeed);
}

QCoro::Task<CloudResult<cloud::QuerySnapshot>> FirestoreSyncCloud::query(Query q, QString what)
{
    if (!api_) {
        co_return tl::make_unexpected(gone());
    }
    auto reading = api_->getQuery(std::move(q), cloud::Source::Server);
    auto bounded = sync::withDeadline(std::move(reading), kReadTimeout, clock_, std::move(what));
    auto result = co_await std::move(bounded);
    co_return result;
}

// Reads one page; after is the next of the page before. The cursor holds one value per ordering
// key, so it fits only the same collection and the same byId.
QCoro::Task<CloudResult<SyncPage>> FirestoreSyncCloud::page(
    QString collection, std::optional<FieldList> after, bool byId)
{
    const bool dated = isDated(collection, byId);
    Query q(collectionPath(collection));
    if (dated) {
        // The id as second key settles the order of documents with equal dates; without it a page
        // that ends among them could not be continued exactly.
        q = q.orderBy(kDate, cloud::Direction::Descending)
                .orderBy(cloud::documentIdField(), cloud::Direction::Descending);
    } else {
        q = q.orderBy(cloud::documentIdField(), cloud::Direction::Ascending);
    }
    if (after) {
        q = q.startAfter(*after);
    }
    q = q.limit(kPageSize);
    auto reading = query(std::move(q), QStringLiteral("The listing of ") + collection);
    auto snapshot = co_await std::move(reading);
    if (!snapshot) {
        co_return tl::make_unexpected(snapshot.error());
    }
    SyncPage out;
    out.docs.reserve(snapshot->documents.size());
    for (const cloud::DocumentSnapshot& d : snapshot->documents) {
        out.docs.append({d.id, d.data});
    }
    // Only a full page gets a cursor. With 1200 documents the pages hold 500, 500 and 200, and the
    // third has no next; with exactly 1000 the second page still has one, and the third comes back
    // empty.
    if (snapshot->documents.size() >= kPageSize) {
        const cloud::DocumentSnapshot& last = snapshot->documents.last();
        out.next
            = dated ? FieldList{last.data.value(kDate), FieldValue(last.id)} : FieldList{FieldValue(last.id)};
    }
    co_return out;
}

QCoro::Task<CloudResult<qint64>> FirestoreSyncCloud::count(QString collection)
{
    if (!api_) {
        co_return tl::make_unexpected(gone());
    }
    auto counting = api_->count(Query(collectionPath(collection)));
    auto bounded = sync::withDeadline(
        std::move(counting), kReadTimeout, clock_, QStringLiteral("The count of ") + collection);
    auto result = co_await std::move(bounded);
    co_return result;
}

QCoro::Task<bool> FirestoreSyncCloud::drained()
{
    if (!api_) {
        co_return false;
    }
    auto waiting = api_->waitForPendingWrites();
    auto bounded = sync::withDeadline(
        std::move(waiting), kDrainTimeout, clock_, QStringLiteral("The wait for confirmed writes"));
    auto result = co_await std::move(bounded);
    // A failed wait and one that ran out of time both read as false, which means not confirmed,
    // not that the writes are lost.
    co_return result.has_value();
}

QCoro::Task<CloudResult<qint64>> FirestoreSyncCloud::latestChange()
{
    Query q = Query(feedPath()).orderBy(kAt, cloud::Direction::Descending).limit(1);
    auto reading = query(std::move(q), QStringLiteral("The newest change"));
    auto snapshot = co_await std::move(reading);
    if (!snapshot) {
        co_return tl::make_unexpected(snapshot.error());
    }
    if (snapshot->documents.isEmpty()) {
        // An empty feed is a success with time zero, unlike a failed read.
        co_return qint64{0};
    }
    co_return rowTime(snapshot->documents.first());
}

// Signals that the feed holds something later than since, without handing over the rows;
// fetchChanges() reads those. since stays fixed for the life of the subscription. When the cloud
// is gone the subscription is empty and onError is not called.
cloud::Subscription FirestoreSyncCloud::watchChanges(
    qint64 since, ChangeHandler onChange, ErrorHandler onError)
{
    if (!api_) {
        return {};
    }
    // Newest first with a limit of one keeps the result small, yet each later row still changes
    // it.
    Query q = Query(feedPath())
                  .where(kAt, cloud::FilterOp::GreaterThan, FieldValue(sync::fromMicros(since)))
                  .orderBy(kAt, cloud::Direction::Descending)
                  .limit(1);
    // The handlers move into the callback, which does not capture this, so it does not depend on
    // this object staying alive.
    return api_->listenQuery(std::move(q),
        [onChange = std::move(onChange), onError = std::move(onError)](
            const CloudResult<cloud::QuerySnapshot>& result) {
            if (!result) {
                if (onError) {
                    onError(result.error());
                }
                return;
            }
            // A cached result is passed over, so onChange runs only for rows the server has
            // delivered.
            if (result->fromCache || result->documents.isEmpty()) {
                return;
            }
            if (onChange) {
                onChange();
            }
        });
}

QCoro::Task<CloudResult<QList<SyncChange>>> FirestoreSyncCloud::fetchChanges(qint64 since)
{
    // The comparison is strict, so a row timed exactly at since is not returned. Oldest first puts
    // the highest time in the last element.
    Query q = Query(feedPath())
                  .where(kAt, cloud::FilterOp::GreaterThan, FieldValue(sync::fromMicros(since)))
                  .orderBy(kAt, cloud::Direction::Ascending);
    auto reading = query(std::move(q), QStringLiteral("The change feed"));
    auto snapshot = co_await std::move(reading);
    if (!snapshot) {
        co_return tl::make_unexpected(snapshot.error());
    }
    QList<SyncChange> out;
    out.reserve(snapshot->documents.size());
    for (const cloud::DocumentSnapshot& row : snapshot->documents) {
        auto at = rowTime(row);
        if (!at) {
            // One row without a time fails the whole call, so no change is dropped silently.
            co_return tl::make_unexpected(at.error());
        }
        out.append(SyncChange{
            feedText(row.data, QStringLiteral("c")), feedText(row.data, QStringLiteral("id")), *at});
    }
    co_return out;
}

QCoro::Task<CloudResult<QHash<QString, FieldMap>>> FirestoreSyncCloud::getDocs(
    QString collection, QStringList ids)
{
    QHash<QString, FieldMap> found;
    const QString path = collectionPath(collection);
    // Runs follow one another, each with its own deadline: 45 ids make runs of 20, 20 and 5, so
    // the call may take up to three times 60 seconds. The first failed run ends the call and
    // discards what was found. No ids give an empty map without asking the cloud.
    for (qsizetype start = 0; start < ids.size(); start += kReadRun) {
        const QStringList run = ids.mid(start, kReadRun);
        auto reading = readRun(api_, path, run);
        auto bounded = sync::withDeadline(
            std::move(reading), kReadTimeout, clock_, QStringLiteral("The reading of ") + collection);
        auto result = co_await std::move(bounded);
        if (!result) {
            co_return tl::make_unexpected(result.error());
        }
        found.insert(*result);
    }
    co_return found;
}

} // namespace tendaro
