// The write path of the cloud data service: writes join the pending-write
// queue, which this side sends in groups with a time-out each, settles and
// flushes.

#include "core/services/firestore_service.h"

#include "core/services/firebase_init.h"
#include "core/services/write_markers.h"
#include "core/util/clock.h"
#include "core/util/hash_room.h"
#include "models/shop_id.h"

#include <QDebug>
#include <QHash>
#include <QPointer>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace tendaro {

using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldMap;
using firestore_detail::isPathSegment;

namespace {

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

CloudError notStored()
{
    return cloud::makeError(cloud::code::kResourceExhausted,
        QStringLiteral("The write could not be stored on the device; it was taken back."));
}

} // namespace

// ---- the sending's state ---------------------------------------------------------------------

// Entries go out in groups: one cloud call and one time-out each, so that
// the embedded cloud stores a group with one disk flush, its listeners
// deliver it at once, and the queue settles it with one box write. Few
// groups are out at once, so a catalogue of many thousands is stored over
// many event-loop turns; a large backlog goes in larger groups (each
// delivery costs what the whole collection holds).
constexpr std::size_t kSendGroupSize = 500;
constexpr std::size_t kLargestSendGroup = 10000;
constexpr std::size_t kGroupsPerBacklog = 25;
constexpr std::size_t kGroupsAtOnce = 2;
// How long the queue waits before it tries again to store what a full disk
// kept in memory and to send what the cloud did not take (a write of the
// till's own, a sign-in or a listener's start tries sooner).
constexpr std::chrono::milliseconds kRetryAfter{15000};

struct FirestoreService::SendGroup
{
    quint64 attempt = 0;
    std::vector<QString> keys;
    Clock* timerClock = nullptr;
    Clock::TimerId timer = 0;
    // Keys not answered yet.
    std::size_t unanswered = 0;
    // Answered in full, given up on, or cancelled.
    bool over = false;
};

// One attempt at sending the entry under a key.
struct FirestoreService::Flight
{
    quint64 attempt = 0;
    // Made only when someone waits for the outcome: nobody waits for the
    // writes of an import, a quarter of a million of them.
    std::optional<SharedPromise<CloudResult<void>>> done;

    const SharedPromise<CloudResult<void>>& promise()
    {
        if (!done) {
            done.emplace();
        }
        return *done;
    }
};

struct FirestoreService::BatchRound
{
    // Resolved when the outermost batch has ended and started its sends.
    SharedPromise<bool> ended;
    // Keys whose writers wait for their send, or every key of the round.
    QSet<QString> awaited;
    bool awaitAll = false;
    // The send each awaited key's entry went out with.
    QHash<QString, SharedPromise<CloudResult<void>>> sends;
    // False when the batch's writes could not be stored and were taken back.
    bool stored = true;
};

struct FirestoreService::SendState
{
    QHash<QString, Flight> flights;
    // Groups waiting for their turn, and those out.
    std::deque<std::shared_ptr<SendGroup>> waiting;
    std::vector<std::shared_ptr<SendGroup>> out;
    // The sends the open batch starts when it ends, by key; its writers
    // await their own send's outcome through it.
    std::shared_ptr<BatchRound> round = std::make_shared<BatchRound>();
    quint64 nextAttempt = 0;
    bool authSeen = false;
    // The queue's next try at storing and sending what failed.
    Clock::TimerId retry = 0;
    Clock* retryClock = nullptr;
};

namespace {

// Sends one group and reports its results; owned by nobody, ends by itself.
QCoro::Task<void> runGroup(
    QPointer<cloud::CloudApi> api, std::vector<cloud::OnceWrite> writes, cloud::CloudApi::OnceResults report)
{
    if (!api) {
        std::vector<std::pair<std::size_t, CloudResult<void>>> failed;
        for (std::size_t i = 0; i < writes.size(); ++i) {
            failed.emplace_back(i,
                tl::make_unexpected(cloud::makeError(
                    cloud::code::kUnavailable, QStringLiteral("The cloud is not available."))));
        }
        report(std::move(failed));
        co_return;
    }
    co_await api->writeEachOnce(std::move(writes), std::move(report));
}

} // namespace

// ---- construction -----------------------------------------------------------------------

FirestoreService::FirestoreService(Dependencies deps, QObject* parent)
    : QObject(parent)
    , deps_(std::move(deps))
    , cloud_(deps_.cloud)
    , sends_(std::make_unique<SendState>())
    , queue_(std::make_unique<PendingWriteQueue>(
          deps_.pendingBox, static_cast<PendingWriteQueue::Sender&>(*this)))
{
    if (!deps_.cloudReady) {
        deps_.cloudReady = []() { return FirebaseInit::ready(); };
    }
    if (deps_.booksShop) {
        // Asked for every record a delivery is compared with: the books'
        // answer is kept until the active shop changes.
        queue_->setMarksShop([this](const std::optional<QString>& shop) -> std::optional<QString> {
            if (!shop) {
                return shop;
            }
            const auto known = booksShops_.constFind(*shop);
            if (known != booksShops_.cend()) {
                return *known;
            }
            const std::optional<QString> named = deps_.booksShop(shop);
            booksShops_.insert(*shop, named);
            return named;
        });
    }
    if (cloud_ != nullptr) {
        // A sign-in gives refused writes their one more try; the state
        // reported when the watch starts is not a sign-in.
        authWatch_ = cloud_->onAuthStateChanged([this](const std::optional<cloud::CloudUser>& user) {
            if (!sends_->authSeen) {
                sends_->authSeen = true;
                return;
            }
            if (user) {
                queue_->reviveDead();
                // A copy that could not be compared with the books for want
                // of a session (a refused one, renewed now) is compared now.
                if (cloud_->cloudCopy()) {
                    emit cloudCopyChanged();
                }
            }
        });
        connect(cloud_, &cloud::CloudApi::cloudCopyChanged, this, &FirestoreService::cloudCopyChanged);
        // What the marks are stored with; held while the copy answering is
        // behind the one heard, until the books were compared with it.
        queue_->setHeardSource(
            [cloud = cloud_](const std::optional<QString>& stored) -> std::optional<QString> {
                if (stored && cloud->isBehind(*stored)) {
                    return std::nullopt;
                }
                return cloud->commitsHeard();
            });
    }
}

FirestoreService::~FirestoreService()
{
    authWatch_.cancel();
    if (sends_->retry != 0 && Clock::isAlive(sends_->retryClock)) {
        sends_->retryClock->cancel(sends_->retry);
    }
    if (g_instance == this) {
        g_instance = nullptr;
    }
    // Waiters resume and find the service gone.
    cancelFlights();
    sends_->round->ended.resolve(true);
}

FirestoreService* FirestoreService::instance()
{
    return g_instance;
}

void FirestoreService::setInstance(FirestoreService* service)
{
    g_instance = service;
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

std::optional<CloudError> FirestoreService::prepare(PendingOp& op, const WriteOptions& options) const
{
    op.shopId = options.useShopId ? options.shopId : shopId_;
    if (op.shopId && op.shopId->isEmpty()) {
        op.shopId.reset();
    }
    op.account = writer().id;
    if ((op.collection && !isPathSegment(*op.collection)) || (op.collection && !isPathSegment(op.id))
        || op.id.isEmpty()) {
        return invalidArgument(QStringLiteral("Invalid document path: ") + op.logName());
    }
    if (op.shopId && !isValidShopId(*op.shopId)) {
        return invalidArgument(QStringLiteral("Invalid shop id: ") + *op.shopId);
    }
    return std::nullopt;
}

QCoro::Task<CloudResult<void>> FirestoreService::write(PendingOp op, WriteOptions options)
{
    if (std::optional<CloudError> invalid = prepare(op, options)) {
        co_return tl::make_unexpected(std::move(*invalid));
    }
    if (!options.queueOnFail) {
        co_return co_await writeDirect(std::move(op));
    }

    QPointer<FirestoreService> self(this);
    const QString key = op.key();
    const bool gateOpen = refForShop(op.shopId).has_value() && sessionOf(op.account);
    // The round is taken before the write joins it: the send it gets is
    // looked up there, not in the queue, where a fast reply may already have
    // removed the entry (a refusal would then read as success).
    const std::shared_ptr<BatchRound> round = sends_->round;
    queue_->beginBatch();
    const bool outermost = queue_->batchDepth() == 1;
    const bool inPrimary = queue_->add(std::move(op), gateOpen);
    if (gateOpen && inPrimary) {
        round->awaited.insert(key);
    }
    queue_->endBatch();
    if (outermost && !queue_->lastBatchStored()) {
        co_return tl::make_unexpected(notStored());
    }
    if (!gateOpen || !inPrimary) {
        co_return CloudResult<void>{};
    }
    if (!outermost) {
        co_await round->ended;
        if (!self) {
            co_return tl::make_unexpected(cancelled());
        }
        if (!round->stored) {
            co_return tl::make_unexpected(notStored());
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
        path, write_markers::resolve(op.data.value_or(FieldMap{})), cloud::SetOptions::mergeFields());
}

// ---- sending -------------------------------------------------------------------------------------------

bool FirestoreService::canSend(const std::optional<QString>& shopId) const
{
    return refForShop(shopId).has_value();
}

bool FirestoreService::sessionOf(const std::optional<QString>& account) const
{
    if (!account) {
        return true;
    }
    const WriterAccount now = writer();
    return now.holdsSession && now.id == account;
}

void FirestoreService::startSends(const std::vector<QString>& keys)
{
    const std::shared_ptr<BatchRound> round = std::exchange(sends_->round, std::make_shared<BatchRound>());
    const std::size_t groupSize
        = std::clamp(keys.size() / kGroupsPerBacklog, kSendGroupSize, kLargestSendGroup);
    std::shared_ptr<SendGroup> group;
    for (const QString& key : keys) {
        const std::optional<PendingWriteQueue::Outgoing> out = queue_->outgoing(key);
        if (!out || !refForShop(out->op.shopId) || !sessionOf(out->op.account)) {
            continue;
        }
        if (!group || group->keys.size() == groupSize) {
            group = std::make_shared<SendGroup>();
            group->attempt = ++sends_->nextAttempt;
            sends_->waiting.push_back(group);
        }
        group->keys.push_back(key);
        queue_->markSending(key);
        // A key sent again while its earlier send is out keeps its promise:
        // the earlier send's waiters hear how the new one ends.
        Flight& flight = sends_->flights[key];
        flight.attempt = group->attempt;
        if (round->awaitAll || round->awaited.contains(key)) {
            round->sends.insert(key, flight.promise());
        }
    }
    sendGroups();
    round->ended.resolve(true);
    tellHeldRefusals();
}

void FirestoreService::queueChanged()
{
    emit pendingChanged();
}

void FirestoreService::sendGroups()
{
    while (sends_->out.size() < kGroupsAtOnce && !sends_->waiting.empty()) {
        std::shared_ptr<SendGroup> group = std::move(sends_->waiting.front());
        sends_->waiting.pop_front();
        // Keys settled or sent again meanwhile have left the group. The
        // entries were frozen when they were marked sent, so their data is
        // what it was then.
        std::vector<QString> keys;
        std::vector<cloud::OnceWrite> writes;
        // Keys of this attempt that can no longer go (their shop closed
        // while they waited): answered as a transient failure, so that they
        // are sent again later rather than left on their way for ever.
        SendGroup stale;
        stale.attempt = group->attempt;
        for (const QString& key : group->keys) {
            const auto it = sends_->flights.constFind(key);
            if (it == sends_->flights.cend() || it->attempt != group->attempt) {
                continue;
            }
            const std::optional<PendingWriteQueue::Outgoing> out = queue_->outgoing(key);
            // Another session took over while it waited: it waits for its own.
            const std::optional<DocumentRef> ref
                = out && sessionOf(out->op.account) ? refForShop(out->op.shopId) : std::nullopt;
            if (!ref) {
                stale.keys.push_back(key);
                continue;
            }
            const PendingOp& op = out->op;
            cloud::OnceWrite w;
            w.path = op.collection ? ref->documentPath(*op.collection, op.id) : ref->path;
            if (!op.isDelete) {
                w.data = write_markers::resolve(op.data.value_or(FieldMap{}));
                w.options = cloud::SetOptions::mergeFields();
            }
            w.writeId = out->writeId;
            writes.push_back(std::move(w));
            keys.push_back(key);
        }
        if (!stale.keys.empty()) {
            std::vector<std::pair<std::size_t, CloudResult<void>>> unavailable;
            for (std::size_t i = 0; i < stale.keys.size(); ++i) {
                unavailable.emplace_back(i,
                    tl::make_unexpected(cloud::makeError(
                        cloud::code::kUnavailable, QStringLiteral("The shop is not open for sending."))));
            }
            settleGroup(stale, std::move(unavailable));
        }
        if (keys.empty()) {
            continue;
        }
        group->keys = std::move(keys);
        group->unanswered = group->keys.size();
        sends_->out.push_back(group);
        QPointer<FirestoreService> self(this);
        const std::weak_ptr<SendGroup> weak = group;
        group->timerClock = &clock();
        group->timer = group->timerClock->schedule(deps_.sendTimeout, [self, weak]() {
            const std::shared_ptr<SendGroup> g = weak.lock();
            if (!self || !g) {
                return;
            }
            g->timer = 0;
            std::vector<std::pair<std::size_t, CloudResult<void>>> late;
            for (std::size_t i = 0; i < g->keys.size(); ++i) {
                late.emplace_back(i,
                    tl::make_unexpected(cloud::makeError(
                        cloud::code::kDeadlineExceeded, QStringLiteral("No reply from the cloud in time."))));
            }
            self->settleGroup(*g, std::move(late));
            self->endGroup(g);
        });
        runGroup(cloud_, std::move(writes),
            [self, weak](std::vector<std::pair<std::size_t, CloudResult<void>>> results) {
                const std::shared_ptr<SendGroup> g = weak.lock();
                if (!self || !g || g->over) {
                    // A late reply of a group given up on: its entries are
                    // still queued and their next send is confirmed by its
                    // write id.
                    return;
                }
                g->unanswered -= std::min(g->unanswered, results.size());
                self->settleGroup(*g, std::move(results));
                if (g->unanswered == 0) {
                    self->endGroup(g);
                }
            });
    }
}

// One box write for every answer that came together.
void FirestoreService::settleGroup(
    const SendGroup& group, std::vector<std::pair<std::size_t, CloudResult<void>>> results)
{
    std::vector<std::pair<SharedPromise<CloudResult<void>>, CloudResult<void>>> resolved;
    QStringList refused;
    bool retrySends = false;
    queue_->beginBatch();
    for (auto& [index, result] : results) {
        if (index >= group.keys.size()) {
            continue;
        }
        const QString& key = group.keys[index];
        const auto it = sends_->flights.find(key);
        if (it == sends_->flights.end() || it->attempt != group.attempt) {
            continue;
        }
        const bool waited = it->done.has_value();
        if (waited) {
            resolved.emplace_back(*it->done, CloudResult<void>{});
        }
        // The cloud ended this till's session (it told so before it
        // answered): refused for want of the session, not of rights, the
        // write waits for the PIN to renew it.
        if (!result && result.error().is(cloud::code::kPermissionDenied) && cloud_ != nullptr
            && cloud_->sessionLost()) {
            result = tl::make_unexpected(
                cloud::makeError(cloud::code::kUnauthenticated, QStringLiteral("The session was ended.")));
        }
        // Not taken and not refused: it goes again in a while.
        retrySends = retrySends
            || (!result && !result.error().is(cloud::code::kPermissionDenied)
                && !result.error().is(cloud::code::kInvalidArgument));
        sends_->flights.erase(it);
        if (!result && result.error().is(cloud::code::kPermissionDenied)) {
            if (const std::optional<PendingWriteQueue::Outgoing> out = queue_->outgoing(key)) {
                debugLog(QStringLiteral("FirestoreService: the cloud refused %1 for want of rights")
                             .arg(out->op.logName()));
                if (!refusalsTold_.contains(out->writeId)) {
                    refusalsTold_.insert(out->writeId);
                    const QString collection = out->op.collection.value_or(QString());
                    // Said to the account that made the write, when it is back.
                    if (out->op.account && out->op.account != writer().id) {
                        refusalsHeld_[*out->op.account] << collection;
                    } else {
                        refused << collection;
                    }
                }
            }
        }
        queue_->settle(key, result);
        if (waited) {
            resolved.back().second = std::move(result);
        }
    }
    giveBackRoom(sends_->flights);
    queue_->endBatch();
    if (retrySends) {
        armRetry();
    }
    // Said before the waiters resume: a screen may close once its write ends.
    if (!refused.isEmpty()) {
        emit writesRefused(refused);
    }
    // Waiters resume once the queue is written.
    for (auto& [done, result] : resolved) {
        done.resolve(std::move(result));
    }
}

void FirestoreService::endGroup(const std::shared_ptr<SendGroup>& group)
{
    if (group->over) {
        return;
    }
    group->over = true;
    cancelTimer(*group);
    std::erase(sends_->out, group);
    sendGroups();
}

void FirestoreService::cancelTimer(SendGroup& group)
{
    if (group.timer != 0 && group.timerClock != nullptr && Clock::isAlive(group.timerClock)) {
        group.timerClock->cancel(group.timer);
    }
    group.timer = 0;
    group.timerClock = nullptr;
}

// Waiters of every send on its way resume with "cancelled".
void FirestoreService::cancelFlights()
{
    QHash<QString, Flight> flights = std::exchange(sends_->flights, {});
    std::vector<std::shared_ptr<SendGroup>> out = std::exchange(sends_->out, {});
    sends_->waiting.clear();
    for (const std::shared_ptr<SendGroup>& group : out) {
        group->over = true;
        cancelTimer(*group);
    }
    for (Flight& flight : flights) {
        if (flight.done) {
            flight.done->resolve(tl::make_unexpected(cancelled()));
        }
    }
}

std::vector<SharedPromise<CloudResult<void>>> FirestoreService::inFlightSends()
{
    std::vector<SharedPromise<CloudResult<void>>> out;
    for (Flight& flight : sends_->flights) {
        out.push_back(flight.promise());
    }
    return out;
}

void FirestoreService::beginBatch()
{
    queue_->beginBatch();
}

void FirestoreService::endBatch()
{
    queue_->endBatch();
}

FirestoreService::Batch::Batch(FirestoreService& service)
    : service_(&service)
{
    service_->beginBatch();
}

FirestoreService::Batch::~Batch()
{
    if (!ended_) {
        service_->endBatch();
    }
}

void FirestoreService::Batch::abandon()
{
    if (!ended_) {
        service_->queue_->abandonBatch();
    }
}

bool FirestoreService::Batch::end()
{
    if (ended_) {
        return true;
    }
    ended_ = true;
    const bool outermost = service_->queue_->batchDepth() == 1;
    service_->endBatch();
    return !outermost || service_->queue_->lastBatchStored();
}

bool FirestoreService::lastBatchStored() const
{
    return queue_->lastBatchStored();
}

bool FirestoreService::hasUnstoredWrites() const
{
    return queue_->hasUnstored();
}

void FirestoreService::storeFailed(bool tell)
{
    sends_->round->stored = false;
    if (tell) {
        emit storageFailed();
    }
    armRetry();
}

void FirestoreService::tellHeldRefusals()
{
    const WriterAccount now = writer();
    if (refusalsHeld_.isEmpty() || !now.id || !now.holdsSession) {
        return;
    }
    const QStringList held = refusalsHeld_.take(*now.id);
    if (!held.isEmpty()) {
        emit writesRefused(held);
    }
}

void FirestoreService::armRetry()
{
    if (sends_->retry != 0) {
        return;
    }
    QPointer<FirestoreService> self(this);
    sends_->retryClock = &clock();
    sends_->retry = sends_->retryClock->schedule(kRetryAfter, [self] {
        if (!self) {
            return;
        }
        self->sends_->retry = 0;
        if (self->queue_->hasUnstored()) {
            self->queue_->retryStore();
        } else if (self->refForShop(std::nullopt)) {
            debugLog(
                QStringLiteral("pending_ops: sending the %1 waiting writes again").arg(self->queue_->size()));
            self->queue_->sendWaiting();
        }
    });
}

// ---- the queue: public operations ---------------------------------------------------------------------

void FirestoreService::ensurePendingLoaded()
{
    queue_->load();
}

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
    // Inside an open batch nothing starts here: the round is not over.
    const std::shared_ptr<BatchRound> round = sends_->round;
    round->awaitAll = true;
    queue_->sendWaiting();
    std::vector<SharedPromise<CloudResult<void>>> started;
    for (const SharedPromise<CloudResult<void>>& done : std::as_const(round->sends)) {
        started.push_back(done);
    }
    for (const SharedPromise<CloudResult<void>>& done : started) {
        (void)co_await done;
    }
}

QSet<QString> FirestoreService::pendingIds(const QString& collection)
{
    QSet<QString> ids = queue_->idsOf(collection, shopId_);
    if (const auto held = held_.constFind(collection); held != held_.cend()) {
        ids.unite(*held);
    }
    return ids;
}

QSet<QString> FirestoreService::refusedIds(const QString& collection)
{
    return queue_->refusedIdsOf(collection, shopId_);
}

int FirestoreService::refusedCount() const
{
    return queue_->refusedCount();
}

bool FirestoreService::isPending(const QString& collection, const QString& id)
{
    return queue_->hasEntry(collection, id, shopId_) || held_.value(collection).contains(id);
}

void FirestoreService::holdFromCloud(const QString& collection, const QSet<QString>& ids)
{
    held_[collection].unite(ids);
}

void FirestoreService::releaseHeld()
{
    held_.clear();
}

bool FirestoreService::isPendingIn(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    return queue_->hasEntry(collection, id, shopId);
}

int FirestoreService::pendingCount()
{
    return queue_->size();
}

int FirestoreService::ownPendingCount()
{
    return queue_->sizeFor(writer().id);
}

int FirestoreService::othersPendingCount()
{
    return queue_->size() - queue_->sizeFor(writer().id);
}

QSet<QString> FirestoreService::pendingAccountsOf(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    return queue_->accountsOf(collection, id, shopId);
}

std::optional<PendingOp> FirestoreService::newestPendingOf(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    return queue_->newestOf(collection, id, shopId);
}

void FirestoreService::discardPending()
{
    cancelFlights();
    queue_->discard();
    booksShops_.clear();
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

QCoro::Task<bool> FirestoreService::waitForCloudSync()
{
    if (!deps_.cloudReady()) {
        ensurePendingLoaded();
        co_return ownPendingCount() == 0;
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
        // What waits for another account's session is not this one's to send.
        if (self->ownPendingCount() == 0) {
            co_return finish(true);
        }
        if (!self->refForShop(std::nullopt)) {
            co_return finish(false);
        }
        const quint64 confirmedBefore = self->queue_->confirmedCount();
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
        if (self->queue_->confirmedCount() == confirmedBefore && self->ownPendingCount() > 0) {
            debugLog(QStringLiteral("waitForCloudSync: ")
                + QStringLiteral("%1 writes not confirmed").arg(self->ownPendingCount()));
            co_return finish(false);
        }
    }
}

} // namespace tendaro