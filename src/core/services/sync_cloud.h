#pragma once
// The two sides the sync engine works between. SyncCloud reads one shop's
// record collections and its server-written change feed
// ("businesses/<shop>/sync_changes", one row {"c", "id", "at"} per changed
// record document); SyncLocal is the device's copy of the shop plus the
// engine's bookkeeping values. Both report failures as values: a failed read
// or a failed box access ends the engine's running step.

#include "cloud/async_support.h"
#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/subscription.h"
#include "core/util/clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

namespace tendaro {

// One row of the change feed.
struct SyncChange
{
    QString collection; // the row's "c"
    QString id; // the row's "id"
    qint64 at = 0; // the row's server time, microseconds since the epoch

    friend bool operator==(const SyncChange&, const SyncChange&) = default;
};

// One page of a collection listing.
struct SyncPage
{
    // Document id and fields, in listing order.
    QList<std::pair<QString, cloud::FieldMap>> docs;
    // Where the listing goes on: [date, id] for a dated listing, [id] for one
    // by id; absent once the listing has ended.
    std::optional<cloud::FieldList> next;
};

class SyncCloud
{
public:
    using ChangeHandler = std::function<void()>;
    using ErrorHandler = std::function<void(const cloud::CloudError&)>;

    virtual ~SyncCloud() = default;

    // At most 500 documents of the collection from the server, after the
    // cursor. Sales and expenses are listed newest "date" first unless byId.
    virtual QCoro::Task<cloud::CloudResult<SyncPage>> page(
        QString collection, std::optional<cloud::FieldList> after, bool byId)
        = 0;
    // The number of the collection's documents on the server.
    virtual QCoro::Task<cloud::CloudResult<qint64>> count(QString collection) = 0;
    // Whether the database confirmed every write this device made; false on
    // any failure or time-out.
    virtual QCoro::Task<bool> drained() = 0;
    // The newest feed row's time in microseconds; 0 for an empty feed.
    virtual QCoro::Task<cloud::CloudResult<qint64>> latestChange() = 0;
    // Calls onChange each time the server has a newer feed row after since;
    // onError once when the watch fails (it then ends).
    virtual cloud::Subscription watchChanges(qint64 since, ChangeHandler onChange, ErrorHandler onError) = 0;
    // Every feed row after since, oldest first.
    virtual QCoro::Task<cloud::CloudResult<QList<SyncChange>>> fetchChanges(qint64 since) = 0;
    // The documents of these ids that exist on the server, by id.
    virtual QCoro::Task<cloud::CloudResult<QHash<QString, cloud::FieldMap>>> getDocs(
        QString collection, QStringList ids)
        = 0;
};

class SyncLocal
{
public:
    virtual ~SyncLocal() = default;

    // The stored bookkeeping value; null when absent.
    virtual cloud::CloudResult<cloud::FieldValue> meta(const QString& key) = 0;
    // Stores the value; null removes the key.
    virtual cloud::CloudResult<void> setMeta(const QString& key, const cloud::FieldValue& value) = 0;
    // The ids of the collection's records on the device.
    virtual cloud::CloudResult<QSet<QString>> ids(const QString& collection) = 0;
    // The ids with local writes still queued for the cloud.
    virtual QSet<QString> pendingIds(const QString& collection) = 0;
    // Merges cloud documents as a partial delivery; an empty list changes
    // nothing.
    virtual void apply(const QString& collection, const QList<cloud::FieldMap>& docs) = 0;
    // Removes records the cloud no longer has.
    virtual void remove(const QString& collection, const QSet<QString>& ids) = 0;
    // Records a whole download no longer found, with no change of the feed
    // telling why: they go only as remove() says, unless the device knows
    // better (a record the cloud never confirmed is sent again instead).
    virtual void removeVanished(const QString& collection, const QSet<QString>& ids)
    {
        remove(collection, ids);
    }
    // Writes the four collections' boxes to disk.
    virtual cloud::CloudResult<void> flush() = 0;
};

namespace sync {

// Timestamp <-> microseconds as the feed uses them.
inline qint64 toMicros(const cloud::Timestamp& t)
{
    return t.micros;
}
inline cloud::Timestamp fromMicros(qint64 micros)
{
    return cloud::Timestamp::fromMicros(micros);
}

namespace detail {

template <class T>
QCoro::Task<> settleInto(
    QCoro::Task<cloud::CloudResult<T>> task, cloud::detail::Completion<cloud::CloudResult<T>> done)
{
    auto result = co_await std::move(task);
    done.resolve(std::move(result));
}

} // namespace detail

// The task's result, or "deadline-exceeded" once `limit` has passed on the
// clock. A task that runs late is not cancelled: it goes on by itself and its
// result is dropped.
template <class T>
QCoro::Task<cloud::CloudResult<T>> withDeadline(
    QCoro::Task<cloud::CloudResult<T>> task, Millis limit, Clock* clock, QString what)
{
    cloud::detail::Completion<cloud::CloudResult<T>> done;
    auto running = detail::settleInto<T>(std::move(task), done);
    Q_UNUSED(running);
    Clock::TimerId timer = 0;
    if (!done.isResolved()) {
        timer = clock->schedule(limit, [done, what]() {
            done.resolve(tl::make_unexpected(
                cloud::makeError(cloud::code::kDeadlineExceeded, what + QStringLiteral(" took too long."))));
        });
    }
    auto waiting = done;
    cloud::CloudResult<T> result = co_await waiting;
    if (timer != 0 && Clock::isAlive(clock)) {
        clock->cancel(timer);
    }
    co_return result;
}

} // namespace sync

} // namespace tendaro
