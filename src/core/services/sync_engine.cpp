/*
 * Brings the device's copy of one shop in line with the cloud and keeps it there. A first download
 * fetches each collection whole, after which the change feed is followed from a stored cursor, and
 * now and then the record counts of both sides are compared. These steps go through one queue and
 * never overlap, and each leaves its progress in the bookkeeping values of SyncLocal, so that an
 * interrupted run goes on where it was. Records are always flushed before a cursor that vouches
 * for them is stored. A failed start or feed signal arms a timer that starts the whole run again,
 * while a denied permission stops the engine for good.
 */
#include "core/services/sync_engine.h"

#include "cloud/async_support.h"

#include <QDebug>

#include <algorithm>
#include <deque>
#include <exception>

namespace tendaro {

using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Feed time, in microseconds, up to which the device holds every change. Its presence alone says
// that the first download was finished.
const QString kCursor = QStringLiteral("sync_cursor");
// Feed time read before the first download began; it becomes the cursor once that download is
// whole.
const QString kBoot = QStringLiteral("sync_boot");
// Names of the collections the first download has already finished.
const QString kBootDone = QStringLiteral("sync_boot_done");
// Listing position inside the collection that the first download is working on.
const QString kBootAfter = QStringLiteral("sync_boot_after");
const QString kCheckedAt = QStringLiteral("sync_checked_at");
// Followed by the collection's name; holds the two counts that still stood after the last download
// made because they differed.
const QString kMismatchPrefix = QStringLiteral("sync_mismatch_");
const QString kRefill = QStringLiteral("sync_refill");

using Step = CloudResult<void>;

CloudResult<void> ok()
{
    return {};
}

// An integer bookkeeping value; nullopt when absent or of another kind.
std::optional<qint64> integerOf(const FieldValue& v)
{
    if (v.isInteger()) {
        return v.toInteger();
    }
    return std::nullopt;
}

// Anything but a list gives an empty result, so an absent key reads as "nothing done" or "nothing
// wanted".
QStringList textsOf(const FieldValue& v)
{
    QStringList out;
    if (v.isList()) {
        for (const FieldValue& e : v.toList()) {
            out.append(e.toString());
        }
    }
    return out;
}

FieldValue listOfTexts(const QStringList& texts)
{
    FieldList out;
    for (const QString& t : texts) {
        out.append(FieldValue(t));
    }
    return FieldValue(out);
}

// 120 documents in the cloud and 118 on the device give "120/118".
QString mismatchText(qint64 cloudCount, qint64 localCount)
{
    return QString::number(cloudCount) + QLatin1Char('/') + QString::number(localCount);
}

// A QSet has no dependable order; sorting makes requests and merges repeatable.
QStringList sortedIds(const QSet<QString>& ids)
{
    QStringList out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Held by shared_ptr because its coroutines outlive a call: each keeps a `self` so that the object
// survives its suspensions, even when SyncEngine is already gone. Timer and watch callbacks hold
// only weak pointers, otherwise Core would keep itself alive.
class SyncEngine::Core : public std::enable_shared_from_this<SyncEngine::Core>
{
public:
    Core(std::shared_ptr<SyncCloud> cloud, std::shared_ptr<SyncLocal> local, BusyHandler onBusy,
        DeniedHandler onDenied, Millis retryInterval, Clock* clock)
        : cloud_(std::move(cloud))
        , local_(std::move(local))
        , onBusy_(std::move(onBusy))
        , onDenied_(std::move(onDenied))
        , retryInterval_(retryInterval)
        , clock_(clock != nullptr ? clock : &Clock::current())
    { }

    ~Core() { cancelRetry(); }

    // May be called again at any time, as the retry timer does: finished steps find their
    // bookkeeping and return at once. The dropped task runs on by itself.
    void start()
    {
        if (stopped_) {
            return;
        }
        auto running = runStart();
        Q_UNUSED(running);
    }

    // Final, since nothing clears stopped_ again. Queued pieces are answered with success without
    // running, and the running one ends at its next look at stopped_. The new generation number
    // makes a watch error that is already posted go unheard.
    void stop()
    {
        stopped_ = true;
        cancelRetry();
        ++watchGeneration_;
        watch_.cancel();
    }

    bool stopped() const { return stopped_; }
    bool retryArmed() const { return retryTimer_ != 0; }
    bool watching() const { return watch_.isActive(); }

    // Answers success without doing anything once the engine is stopped. An error goes to the
    // caller only; it is tickRun() that passes it on to failed() and so to the retry.
    QCoro::Task<Step> syncNow()
    {
        auto self = shared_from_this();
        // A first download that was cut short goes on here: without it the
        // catch-up has no cursor, does nothing, and would answer "done" for a
        // shop that was never downloaded whole.
        auto booting = serial([self] { return self->bootIfNeeded(); });
        if (Step r = co_await std::move(booting); !r) {
            co_return r;
        }
        auto refilling = serial([self] { return self->refillIfNeeded(); });
        if (Step r = co_await std::move(refilling); !r) {
            co_return r;
        }
        auto queued = serial([self] { return self->catchUp(); });
        auto result = co_await std::move(queued);
        co_return result;
    }

private:
    // `done` shares its state with the copy that serial() waits on, so resolving it here wakes the
    // caller.
    struct Piece
    {
        std::function<QCoro::Task<Step>()> run;
        cloud::detail::Completion<Step> done;
    };

    // ---- the serial chain ----

    QCoro::Task<Step> serial(std::function<QCoro::Task<Step>()> run)
    {
        // Queues the step and waits for its result. A step must not call serial() itself: it would
        // wait for a piece that stands behind it in the queue, and neither would ever finish.
        auto self = shared_from_this();
        cloud::detail::Completion<Step> done;
        chain_.push_back(Piece{std::move(run), done});
        // Only the first caller starts the loop; later ones just add to the queue that is being
        // worked through.
        if (!draining_) {
            auto draining = drain();
            Q_UNUSED(draining);
        }
        auto waiting = done;
        Step result = co_await waiting;
        co_return result;
    }

    QCoro::Task<> drain()
    {
        auto self = shared_from_this();
        draining_ = true;
        while (!chain_.empty()) {
            Piece piece = std::move(chain_.front());
            chain_.pop_front();
            // Waiting callers still get an answer after a stop, so their coroutines can end.
            if (stopped_) {
                piece.done.resolve(ok());
                continue;
            }
            Step result = ok();
            // An exception becomes an ordinary error of this piece. If it left the loop, draining_
            // would stay true and no later piece would ever run.
            try {
                auto running = piece.run();
                result = co_await std::move(running);
            } catch (const std::exception& e) {
                result = tl::make_unexpected(
                    cloud::makeError(cloud::code::kInternal, QString::fromUtf8(e.what())));
            }
            piece.done.resolve(std::move(result));
        }
        draining_ = false;
    }

    // ---- start, failures and the retry ----

    QCoro::Task<> runStart()
    {
        auto self = shared_from_this();
        auto body = startBody();
        Step result = co_await std::move(body);
        if (!result) {
            failed(result.error());
        }
    }

    QCoro::Task<Step> startBody()
    {
        // Queues the steps in the order they depend on each other: the download gives the cursor,
        // the watch and the catch-up need it, and the count comparison makes sense only after the
        // catch-up. The first error ends the run.
        auto self = shared_from_this();
        auto boot = serial([self] { return self->bootIfNeeded(); });
        if (Step r = co_await std::move(boot); !r) {
            co_return r;
        }
        auto refilling = serial([self] { return self->refillIfNeeded(); });
        if (Step r = co_await std::move(refilling); !r) {
            co_return r;
        }
        // serial() also answers success after a stop, so without this look a stopped engine would
        // open a new watch.
        if (stopped_) {
            co_return ok();
        }
        // The watch opens before the catch-up, so a change made while that runs is still
        // signalled. A retry that finds the watch alive keeps it.
        if (!watch_.isActive()) {
            auto cursor = local_->meta(kCursor);
            if (!cursor) {
                co_return tl::make_unexpected(cursor.error());
            }
            subscribe(sinceOf(integerOf(*cursor)));
        }
        auto catching = serial([self] { return self->catchUp(); });
        if (Step r = co_await std::move(catching); !r) {
            co_return r;
        }
        auto checking = serial([self] { return self->dailyCheck(); });
        Step r = co_await std::move(checking);
        co_return r;
    }

    void subscribe(qint64 since)
    {
        // Marks this watch; a later subscribe() or stop() raises the number, and a late error of
        // the old watch is then ignored instead of ending the new one.
        const quint64 generation = ++watchGeneration_;
        std::weak_ptr<Core> weak = weak_from_this();
        watch_ = cloud_->watchChanges(
            since,
            [weak]() {
                if (auto self = weak.lock()) {
                    self->tick();
                }
            },
            [weak, generation](const CloudError& error) {
                // The watch ends itself; its handle is dropped from the event
                // loop, never inside its own callback.
                cloud::detail::post([weak, generation, error]() {
                    auto self = weak.lock();
                    if (!self || self->watchGeneration_ != generation) {
                        return;
                    }
                    cloud::Subscription ended = std::move(self->watch_);
                    Q_UNUSED(ended);
                    self->failed(error);
                });
            });
    }

    // Signals may come while a step is running; each queues its own pass, which reads whatever the
    // cursor does not yet cover.
    void tick()
    {
        if (stopped_) {
            return;
        }
        auto running = tickRun();
        Q_UNUSED(running);
    }

    QCoro::Task<> tickRun()
    {
        auto self = shared_from_this();
        auto catching = syncNow();
        Step result = co_await std::move(catching);
        if (!result) {
            failed(result.error());
        }
    }

    void failed(const CloudError& error)
    {
        // Keeps Core alive should the denied handler let go of the engine.
        auto self = shared_from_this();
        if (stopped_) {
            return;
        }
        const QString text = error.toString();
        qDebug().noquote() << QStringLiteral("sync: ") + text;
        if (text.contains(QLatin1String(cloud::code::kPermissionDenied))) {
            // Stopping comes before the handler, which therefore finds the engine stopped and no
            // retry armed.
            stop();
            if (onDenied_) {
                onDenied_(error);
            }
            return;
        }
        scheduleRetry();
    }

    void scheduleRetry()
    {
        if (stopped_) {
            return;
        }
        // At most one timer is armed; a new failure starts the full interval afresh.
        cancelRetry();
        std::weak_ptr<Core> weak = weak_from_this();
        retryTimer_ = clock_->schedule(retryInterval_, [weak]() {
            if (auto self = weak.lock()) {
                // The timer is spent, so its id is forgotten first; otherwise retryArmed() would
                // go on answering true and a later cancel would name a dead timer.
                self->retryTimer_ = 0;
                self->start();
            }
        });
    }

    void cancelRetry()
    {
        // The clock is not owned and may be gone before Core is, hence the test before it is used.
        if (retryTimer_ != 0 && Clock::isAlive(clock_)) {
            clock_->cancel(retryTimer_);
        }
        retryTimer_ = 0;
    }

    void busy(bool value)
    {
        if (onBusy_) {
            onBusy_(value);
        }
    }

    // ---- bootstrap ----

    QCoro::Task<Step> bootIfNeeded()
    {
        auto self = shared_from_this();
        auto cursor = local_->meta(kCursor);
        if (!cursor) {
            co_return tl::make_unexpected(cursor.error());
        }
        // A cursor of 0, left by a shop whose feed was empty, is also an integer and counts as
        // finished.
        if (integerOf(*cursor)) {
            co_return ok();
        }
        busy(true);
        auto body = bootstrap();
        Step result = co_await std::move(body);
        // Also reached when the download failed or was stopped, so the handler's true is followed
        // by its false.
        busy(false);
        co_return result;
    }

    QCoro::Task<Step> bootstrap()
    {
        auto self = shared_from_this();
        auto storedBoot = local_->meta(kBoot);
        if (!storedBoot) {
            co_return tl::make_unexpected(storedBoot.error());
        }
        // The feed position is taken before the first page and kept across interruptions. If it is
        // 5000 and a document changes at 5200 during the download, the page may hold the old
        // state, but the catch-up from 5000 reads that document again. A position taken afterwards
        // would skip it.
        qint64 boot = 0;
        if (auto b = integerOf(*storedBoot)) {
            boot = *b;
        } else {
            auto latest = cloud_->latestChange();
            auto got = co_await std::move(latest);
            if (!got) {
                co_return tl::make_unexpected(got.error());
            }
            boot = *got;
            if (auto r = local_->setMeta(kBoot, FieldValue(boot)); !r) {
                co_return r;
            }
        }
        auto storedDone = local_->meta(kBootDone);
        if (!storedDone) {
            co_return tl::make_unexpected(storedDone.error());
        }
        QStringList done = textsOf(*storedDone);
        for (const QString& collection : collections()) {
            if (stopped_) {
                co_return ok();
            }
            if (done.contains(collection)) {
                continue;
            }
            auto downloading = download(collection, true);
            if (Step r = co_await std::move(downloading); !r) {
                co_return r;
            }
            // download() answers success when it was stopped halfway; without this look a partly
            // loaded collection would be marked as done.
            if (stopped_) {
                co_return ok();
            }
            done.append(collection);
            // The position is cleared before the name is noted. A cut between the two merely
            // downloads this collection again; in the reverse order the next collection would
            // start from this one's position and miss its first pages.
            if (auto r = local_->setMeta(kBootAfter, FieldValue()); !r) {
                co_return r;
            }
            if (auto r = local_->setMeta(kBootDone, listOfTexts(done)); !r) {
                co_return r;
            }
        }
        // The cursor claims that all records are on the device, so they must be on disk before it
        // is stored.
        if (auto r = local_->flush(); !r) {
            co_return r;
        }
        if (auto r = local_->setMeta(kCursor, FieldValue(boot)); !r) {
            co_return r;
        }
        // Once the cursor stands, a cut here leaves only values that are not read while there is a
        // cursor.
        if (auto r = local_->setMeta(kBoot, FieldValue()); !r) {
            co_return r;
        }
        co_return local_->setMeta(kBootDone, FieldValue());
    }

    // ---- refilling recovered collections ----

    // A collection whose box lost records to damage is downloaded whole once,
    // merged as at the first download: records with queued local writes are
    // left alone. Each is struck off the list once done.
    QCoro::Task<Step> refillIfNeeded()
    {
        auto self = shared_from_this();
        auto stored = local_->meta(kRefill);
        if (!stored) {
            co_return tl::make_unexpected(stored.error());
        }
        QStringList wanted = textsOf(*stored);
        if (wanted.isEmpty()) {
            co_return ok();
        }
        busy(true);
        auto body = refill(wanted);
        Step result = co_await std::move(body);
        busy(false);
        co_return result;
    }

    QCoro::Task<Step> refill(QStringList wanted)
    {
        auto self = shared_from_this();
        // The loop walks a copy because `wanted` shrinks as collections are finished.
        const QStringList all = wanted;
        for (const QString& collection : all) {
            if (stopped_) {
                co_return ok();
            }
            // A name that is not one of the engine's collections is struck off without a download,
            // so it cannot keep the list from emptying.
            if (collections().contains(collection)) {
                qDebug().noquote() << QStringLiteral("sync: downloading %1 again after its box was recovered")
                                          .arg(collection);
                // Not resumable, so the first download's stored position is neither read nor
                // changed; an interrupted refill starts this collection over.
                auto downloading = download(collection, false);
                if (Step r = co_await std::move(downloading); !r) {
                    co_return r;
                }
                if (stopped_) {
                    co_return ok();
                }
                if (auto r = local_->flush(); !r) {
                    co_return r;
                }
            }
            wanted.removeAll(collection);
            // An empty list is stored as null, which removes the key.
            if (auto r = local_->setMeta(kRefill, wanted.isEmpty() ? FieldValue() : listOfTexts(wanted));
                !r) {
                co_return r;
            }
        }
        co_return ok();
    }

    // ---- downloads ----

    QCoro::Task<Step> download(QString collection, bool resumable)
    {
        // Merges the whole collection page by page, lists it again by id if the count shows gaps,
        // and finally settles the records that only the device has. A `resumable` download notes
        // its position after each page but the last.
        auto self = shared_from_this();
        // Taken before the first page, so a record created on the device during the download is
        // not mistaken for one the cloud lost.
        auto before = local_->ids(collection);
        if (!before) {
            co_return tl::make_unexpected(before.error());
        }
        QSet<QString> seen;
        // Asked before listing: while writes are unconfirmed, a record missing from the listing
        // may simply not have arrived yet, so nothing is then treated as vanished.
        auto draining = cloud_->drained();
        const bool drained = co_await std::move(draining);
        std::optional<FieldList> after;
        if (resumable) {
            auto stored = local_->meta(kBootAfter);
            if (!stored) {
                co_return tl::make_unexpected(stored.error());
            }
            if (stored->isList()) {
                after = stored->toList();
            }
        }
        // A resumed run saw only the later pages. With 1200 documents and a cut after the first
        // 500, `seen` ends at 700, and the other 500 would look vanished; both the count test and
        // the clean-up are therefore left out.
        const bool resumed = after.has_value();
        do {
            auto paging = cloud_->page(collection, after, false);
            auto page = co_await std::move(paging);
            if (!page) {
                co_return tl::make_unexpected(page.error());
            }
            if (stopped_) {
                co_return ok();
            }
            applyPage(collection, *page, seen);
            after = page->next;
            if (resumable && after) {
                // The page goes to disk before the position behind it is noted, or a crash could
                // skip records that were never written.
                if (auto r = local_->flush(); !r) {
                    co_return r;
                }
                if (auto r = local_->setMeta(kBootAfter, FieldValue(*after)); !r) {
                    co_return r;
                }
            }
        } while (after);

        if (!resumed) {
            auto counting = cloud_->count(collection);
            auto cloudCount = co_await std::move(counting);
            if (!cloudCount) {
                co_return tl::make_unexpected(cloudCount.error());
            }
            // With 300 documents of which 4 have no "date", the first listing sees 296, and 296 <
            // 300 starts the listing by id. That one covers the whole collection, so documents
            // seen before are merged again.
            if (seen.size() < *cloudCount) {
                // The dated listing leaves out documents without a "date".
                std::optional<FieldList> byIdAfter;
                do {
                    auto paging = cloud_->page(collection, byIdAfter, true);
                    auto page = co_await std::move(paging);
                    if (!page) {
                        co_return tl::make_unexpected(page.error());
                    }
                    if (stopped_) {
                        co_return ok();
                    }
                    applyPage(collection, *page, seen);
                    byIdAfter = page->next;
                } while (byIdAfter);
            }
        }

        if (drained && !resumed) {
            const QSet<QString> vanished = *before - seen;
            if (!vanished.isEmpty() && !stopped_) {
                // Missing from the listing is not yet proof of deletion, so these ids are read
                // singly: those still found are merged, and only the rest are handed over as
                // vanished.
                auto refreshing = refresh(collection, vanished, true);
                auto refreshed = co_await std::move(refreshing);
                if (!refreshed) {
                    co_return tl::make_unexpected(refreshed.error());
                }
            }
        }
        co_return ok();
    }

    void applyPage(const QString& collection, const SyncPage& page, QSet<QString>& seen)
    {
        // Asked anew for each page, since writes can be queued while pages load. A document with a
        // queued write is not merged, which would overwrite the local edit, but it still counts as
        // seen and so never looks vanished.
        const QSet<QString> pending = local_->pendingIds(collection);
        QList<FieldMap> docs;
        docs.reserve(page.docs.size());
        for (const auto& [id, data] : page.docs) {
            seen.insert(id);
            if (!pending.contains(id)) {
                docs.append(data);
            }
        }
        local_->apply(collection, docs);
    }

    // Re-reads the ids; true when none of them has a queued local write.
    // `vanished`: the ids a whole download missed, not ids the feed named.
    QCoro::Task<CloudResult<bool>> refresh(QString collection, QSet<QString> ids, bool vanished = false)
    {
        auto self = shared_from_this();
        const QStringList ordered = sortedIds(ids);
        auto reading = cloud_->getDocs(collection, ordered);
        auto found = co_await std::move(reading);
        if (!found) {
            co_return tl::make_unexpected(found.error());
        }
        if (stopped_) {
            co_return false;
        }
        // Looked up after the read, so that an edit made while it ran is respected. For ids a, b,
        // c with b queued, a found and c missing, a is merged, c removed, b left alone, and the
        // answer is false.
        const QSet<QString> pending = local_->pendingIds(collection);
        QList<FieldMap> docs;
        QSet<QString> gone;
        bool anyPending = false;
        for (const QString& id : ordered) {
            if (pending.contains(id)) {
                anyPending = true;
                continue;
            }
            auto it = found->constFind(id);
            if (it != found->constEnd()) {
                docs.append(it.value());
            } else {
                gone.insert(id);
            }
        }
        local_->apply(collection, docs);
        if (!gone.isEmpty() && vanished) {
            local_->removeVanished(collection, gone);
        } else if (!gone.isEmpty()) {
            local_->remove(collection, gone);
        }
        co_return !anyPending;
    }

    // ---- following the feed ----

    QCoro::Task<Step> catchUp()
    {
        auto self = shared_from_this();
        auto stored = local_->meta(kCursor);
        if (!stored) {
            co_return tl::make_unexpected(stored.error());
        }
        const std::optional<qint64> cursor = integerOf(*stored);
        if (!cursor) {
            co_return ok();
        }
        // Reading starts a little before the cursor, so a row that appeared late with a slightly
        // earlier time is still found. Rows met twice do no harm, as the document's present state
        // is read, not a difference.
        auto fetching = cloud_->fetchChanges(sinceOf(cursor));
        auto changes = co_await std::move(fetching);
        if (!changes) {
            co_return tl::make_unexpected(changes.error());
        }
        if (stopped_ || changes->isEmpty()) {
            co_return ok();
        }
        qint64 newCursor = *cursor;
        QHash<QString, QSet<QString>> byCollection;
        for (const SyncChange& change : *changes) {
            // Never moves back: with a cursor of 1000 and rows at 990 and 1020 it becomes 1020,
            // with 990 alone it stays 1000. Rows of other collections move it too, though their
            // documents are not read.
            newCursor = std::max(newCursor, change.at);
            if (collections().contains(change.collection)) {
                // Several rows for one document fall together into a single read.
                byCollection[change.collection].insert(change.id);
            }
        }
        bool incomplete = false;
        for (const QString& collection : collections()) {
            auto it = byCollection.constFind(collection);
            if (it == byCollection.constEnd() || it->isEmpty()) {
                continue;
            }
            auto refreshing = refresh(collection, *it);
            auto complete = co_await std::move(refreshing);
            if (!complete) {
                co_return tl::make_unexpected(complete.error());
            }
            if (!*complete) {
                incomplete = true;
            }
            if (stopped_) {
                co_return ok();
            }
        }
        // The cursor stays where it was, so the next pass fetches the same rows again; moving it
        // would lose the cloud's changes to the ids held back.
        if (incomplete) {
            // Held-back ids are read again once their queued writes went out.
            scheduleRetry();
            co_return ok();
        }
        if (auto r = local_->flush(); !r) {
            co_return r;
        }
        if (stopped_) {
            co_return ok();
        }
        co_return local_->setMeta(kCursor, FieldValue(newCursor));
    }

    QCoro::Task<Step> dailyCheck()
    {
        auto self = shared_from_this();
        auto stored = local_->meta(kCursor);
        if (!stored) {
            co_return tl::make_unexpected(stored.error());
        }
        if (!integerOf(*stored)) {
            co_return ok();
        }
        const qint64 now = std::chrono::duration_cast<Millis>(clock_->now().time_since_epoch()).count();
        auto storedLast = local_->meta(kCheckedAt);
        if (!storedLast) {
            co_return tl::make_unexpected(storedLast.error());
        }
        // With no earlier check this is 0, so the first comparison is due at once.
        const qint64 last = integerOf(*storedLast).value_or(0);
        if (now - last < kDailyCheckMs) {
            co_return ok();
        }
        auto draining = cloud_->drained();
        // Unconfirmed writes would make the counts differ for no lasting reason. The check time is
        // not stored, so the next start tries again.
        if (!co_await std::move(draining)) {
            co_return ok();
        }
        for (const QString& collection : collections()) {
            if (stopped_) {
                co_return ok();
            }
            if (!local_->pendingIds(collection).isEmpty()) {
                continue;
            }
            auto counting = cloud_->count(collection);
            auto cloudCount = co_await std::move(counting);
            if (!cloudCount) {
                co_return tl::make_unexpected(cloudCount.error());
            }
            auto localIds = local_->ids(collection);
            if (!localIds) {
                co_return tl::make_unexpected(localIds.error());
            }
            const qint64 localCount = localIds->size();
            if (*cloudCount == localCount) {
                continue;
            }
            const QString memoKey = kMismatchPrefix + collection;
            auto memo = local_->meta(memoKey);
            if (!memo) {
                co_return tl::make_unexpected(memo.error());
            }
            // A difference that a full download could not remove is not downloaded for again.
            // After "120/118" was noted, the same counts are passed over, while 121 against 118
            // starts a new download.
            if (memo->isString() && memo->toString() == mismatchText(*cloudCount, localCount)) {
                continue;
            }
            auto downloading = download(collection, false);
            if (Step r = co_await std::move(downloading); !r) {
                co_return r;
            }
            if (stopped_) {
                co_return ok();
            }
            auto after = local_->ids(collection);
            if (!after) {
                co_return tl::make_unexpected(after.error());
            }
            // Pairs the cloud count from before the download with the device count after it, the
            // form in which the next check meets an unchanged difference.
            if (auto r = local_->setMeta(memoKey, FieldValue(mismatchText(*cloudCount, after->size()))); !r) {
                co_return r;
            }
        }
        if (auto r = local_->flush(); !r) {
            co_return r;
        }
        // Stored last, so a check that failed or was stopped is due again at the next start.
        co_return local_->setMeta(kCheckedAt, FieldValue(now));
    }

    std::shared_ptr<SyncCloud> cloud_;
    std::shared_ptr<SyncLocal> local_;
    BusyHandler onBusy_;
    DeniedHandler onDenied_;
    Millis retryInterval_;
    Clock* clock_;
    cloud::Subscription watch_;
    quint64 watchGeneration_ = 0;
    // 0 means that no retry is armed.
    Clock::TimerId retryTimer_ = 0;
    bool stopped_ = false;
    // Pieces still waiting; the running one has already been taken out, so an empty queue does not
    // mean that nothing runs.
    std::deque<Piece> chain_;
    bool draining_ = false;
};

// ---- SyncEngine ----

const QStringList& SyncEngine::collections()
{
    // Downloads and catch-ups go in this order. The names are also stored in the bookkeeping
    // values, so renaming one would orphan what a device has noted under it.
    static const QStringList kCollections{QStringLiteral("products"), QStringLiteral("customers"),
        QStringLiteral("expenses"), QStringLiteral("sales")};
    return kCollections;
}

// Steps back from the cursor by the overlap without going below 0: a cursor 5 past the overlap
// gives 5, one equal to it gives 0. No cursor means the whole feed.
qint64 SyncEngine::sinceOf(std::optional<qint64> cursor)
{
    if (!cursor || *cursor <= kOverlapMicros) {
        return 0;
    }
    return *cursor - kOverlapMicros;
}

SyncEngine::SyncEngine(std::shared_ptr<SyncCloud> cloud, std::shared_ptr<SyncLocal> local, BusyHandler onBusy,
    DeniedHandler onPermissionDenied, Millis retryInterval, Clock* clock)
    : core_(std::make_shared<Core>(std::move(cloud), std::move(local), std::move(onBusy),
        std::move(onPermissionDenied), retryInterval, clock))
{ }

// Core may live on until its running coroutine reaches the next look at stopped_.
SyncEngine::~SyncEngine()
{
    core_->stop();
}

void SyncEngine::start()
{
    core_->start();
}

void SyncEngine::stop()
{
    core_->stop();
}

bool SyncEngine::isStopped() const
{
    return core_->stopped();
}

QCoro::Task<CloudResult<void>> SyncEngine::syncNow()
{
    return core_->syncNow();
}

bool SyncEngine::retryArmed() const
{
    return core_->retryArmed();
}

bool SyncEngine::watching() const
{
    return core_->watching();
}

} // namespace tendaro
