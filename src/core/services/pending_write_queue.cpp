/*
 * Keeps the writes that still have to reach the cloud, by document: a live entry under the
 * document's key, a newer one waiting beside it under the key with kNextSuffix, and refused ones
 * as dead letters. add folds or parks a write, markSending flags it, and settle takes the result
 * and moves the entries on. Changes to the maps are staged for the box, mostly between beginBatch
 * and endBatch, and send requests are collected in the shared state. Marks of confirmed writes and
 * removals are kept as well, to be compared with a copy of the cloud.
 */
#include "core/services/pending_write_queue.h"

#include "cloud/value_codec.h"
#include "core/services/pending_json.h"
#include "core/services/pending_write_queue_state.h"
#include "core/services/write_markers.h"
#include "store/box.h"

#include <QDebug>
#include <QHash>
#include <QRandomGenerator>

#include <exception>
#include <utility>
#include <vector>

namespace tendaro {

using namespace pending_queue;

// Four random words of eight hex digits each give 32 characters. The padding keeps the length
// fixed: the word 0x1A becomes 0000001a.
QString pending_queue::newWriteId()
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

namespace {

// These two errors count as the cloud's final answer, and settle moves the write to the dead
// letters. After any other error the entry stays live and can be sent again.
bool isRefusal(const cloud::CloudError& e)
{
    return e.is(cloud::code::kPermissionDenied) || e.is(cloud::code::kInvalidArgument);
}

// A newer write of the same document folded into an older one.
PendingOp fold(const PendingOp& older, const PendingOp& newer)
{
    // With a delete on either side there is nothing to merge: the newer operation stands alone.
    if (older.isDelete || newer.isDelete) {
        return newer;
    }
    // Starting from the newer op keeps its account and other fields; only the data is combined.
    PendingOp out = newer;
    out.data = write_markers::merge(older.data, newer.data.value_or(cloud::FieldMap{}));
    return out;
}

} // namespace

// ---- small types -----------------------------------------------------------------------

QString PendingOp::key() const
{
    // Sized once: a key grown by appending kept spare room, and the queue
    // holds one a write (32 MB at an import of 250,000 products).
    static const QString kProfile = QStringLiteral("_profile");
    static const QString kShopMark = QStringLiteral("::");
    // A write without a collection gets a name of its own in the key. Examples: shop s1, products
    // and p9 give "s1::products/p9"; without a shop it is "products/p9"; without a collection it
    // is "_profile/p9".
    const QString& kind = collection ? *collection : kProfile;
    QString k;
    k.reserve((shopId ? shopId->size() + kShopMark.size() : 0) + kind.size() + 1 + id.size());
    if (shopId) {
        k += *shopId;
        k += kShopMark;
    }
    k += kind;
    k += QLatin1Char('/');
    k += id;
    return k;
}

QString PendingOp::logName() const
{
    return (collection ? *collection : QStringLiteral("null")) + QLatin1Char('/') + id;
}

// An op without data, as a delete may be, passes unchanged.
void PendingWriteQueue::shareNames(PendingOp& op)
{
    if (op.data) {
        op.data = cloud::withSharedNames(*op.data, s_->names);
    }
}

// The box is not asked for here; the provider is only kept until the box is needed.
PendingWriteQueue::PendingWriteQueue(BoxProvider box, Sender& sender)
    : box_(std::move(box))
    , sender_(sender)
    , s_(std::make_unique<State>())
{ }

// Defined here, where State is a complete type, which deleting s_ requires.
PendingWriteQueue::~PendingWriteQueue() = default;

// ---- queueing ----------------------------------------------------------------------------------

bool PendingWriteQueue::add(PendingOp op, bool requestSend)
{
    load();
    shareNames(op);
    // Taken before the op may be moved into an entry below.
    const QString key = op.key();
    remember(key);
    Entry* p = s_->live.find(key);
    // Another account's write waits for that account's session: this one
    // waits beside it rather than be folded into what another session sends.
    if (p == nullptr || (!p->stored.sent && sameAccount(p->op(), op))) {
        Entry e;
        // The entry found is replaced by one that holds both writes. For example, a waiting write
        // of a name and a new one of a price become one write of both.
        e.stored.op = p != nullptr ? fold(p->op(), op) : std::move(op);
        // The data has changed, so the old id must not be reused: the backend applies an id at
        // most once and could pass over the new content.
        e.stored.writeId = newWriteId();
        stage(key, &s_->live.putBack(key, std::move(e)));
        if (requestSend) {
            // Requested only for an entry under the plain key. One that waits beside another is
            // requested by promoteNext when its turn comes.
            s_->sendRequests.push_back(key);
        }
        return true;
    }
    // The entry under the key may have reached the cloud, or waits for
    // another account's session: newer writes wait beside it.
    const QString nextKey = key + kNextSuffix;
    // At most one entry waits beside the first: a third write of the document is folded into the
    // second, not queued as another.
    remember(nextKey);
    Entry* n = s_->live.find(nextKey);
    Entry e;
    e.isNext = true;
    e.stored.op = n != nullptr ? fold(n->op(), op) : std::move(op);
    e.stored.writeId = newWriteId();
    stage(nextKey, &s_->live.putBack(nextKey, std::move(e)));
    // Tells the caller that the write is queued but must wait for the entry before it.
    return false;
}

void PendingWriteQueue::sendWaiting()
{
    beginBatch();
    for (auto& [key, e] : s_->live) {
        // Waiting entries are left out because they must not overtake the older write of their
        // document, and those in flight because their result is still to come.
        if (!e.isNext && !e.inFlight) {
            s_->sendRequests.push_back(key);
        }
    }
    endBatch();
}

// ---- sending and settling ------------------------------------------------------------------------

bool PendingWriteQueue::sameAccount(const PendingOp& a, const PendingOp& b)
{
    // Two writes without an account count as the same account; one with and one without do not.
    return a.account == b.account;
}

bool PendingWriteQueue::sessionMaySend(const Entry& entry) const
{
    return sender_.sessionOf(entry.op().account);
}

std::optional<PendingWriteQueue::Outgoing> PendingWriteQueue::outgoing(const QString& key) const
{
    const Entry* p = s_->live.find(key);
    // The entry may be gone by the time its request is served, for instance after discard.
    if (p == nullptr) {
        return std::nullopt;
    }
    return Outgoing{p->op(), p->stored.writeId};
}

// settle accepts a result only for an entry flagged here, so this has to come before the result
// does.
void PendingWriteQueue::markSending(const QString& key)
{
    if (Entry* p = s_->live.find(key)) {
        p->inFlight = true;
    }
}

// Takes the cloud's answer for the entry under the key. Success removes it, a refusal moves it to
// the dead letters, and in both cases the write waiting beside it takes its place. Any other error
// leaves it where it is, with the same write id, so that a repeat of a write that did arrive is
// not applied twice.
void PendingWriteQueue::settle(const QString& key, const cloud::CloudResult<void>& result)
{
    Entry* p = s_->live.find(key);
    // A late answer, for example to a write that discard has dropped, finds no entry or one that
    // is not in flight, and is ignored.
    if (p == nullptr || !p->inFlight) {
        return;
    }
    p->inFlight = false;
    beginBatch();
    if (result) {
        ++s_->confirmedCount;
        // A copy, because the entry that p points to goes with the next line, while the calls
        // below still need the operation.
        const PendingOp confirmed = p->op();
        s_->live.remove(key);
        stage(key, nullptr);
        noteConfirmed(confirmed);
        supersedeDead(key, confirmed);
        promoteNext(key);
    } else if (isRefusal(result.error())) {
        debugLog(QStringLiteral("flushPending: ") + p->op().logName() + QStringLiteral(" — ")
            + result.error().toString());
        // Moved out before the removal, which ends the life of the entry behind p.
        Entry refused = std::move(*p);
        s_->live.remove(key);
        stage(key, nullptr);
        // A refused write did not take effect, so its data may change again: a later refusal can
        // be folded into it.
        refused.stored.sent = false;
        addDead(key, std::move(refused));
        promoteNext(key);
    } else {
        debugLog(QStringLiteral("flushPending: ") + p->op().logName() + QStringLiteral(" — ")
            + result.error().toString());
    }
    // The key was armed because a refused write could not come back, or might be refused, while
    // this entry was on its way. Now that it has settled, the revival is tried, and whatever
    // stands under the key is requested again unless it is in flight.
    if (s_->armed.contains(key)) {
        tryRevive(key);
        if (const Entry* revived = s_->live.find(key); revived != nullptr && !revived->inFlight) {
            s_->sendRequests.push_back(key);
        }
    }
    endBatch();
}

// Moves the waiting write to the plain key once the one before it is gone, and asks for it to be
// sent. Does nothing if no write waits.
void PendingWriteQueue::promoteNext(const QString& key)
{
    const QString nextKey = key + kNextSuffix;
    Entry* n = s_->live.find(nextKey);
    if (n == nullptr) {
        return;
    }
    n->isNext = false;
    s_->live.rename(nextKey, key);
    // Looked up again after the rename instead of going on with the old pointer.
    stage(key, s_->live.find(key));
    stage(nextKey, nullptr);
    s_->sendRequests.push_back(key);
}

// ---- dead letters --------------------------------------------------------------------------------

// A refused entry joins the dead letters of its key, folded into an older
// refused one (with a new write id, as its data changed).
void PendingWriteQueue::addDead(const QString& key, Entry entry)
{
    Entry* d = s_->dead.find(key);
    if (d != nullptr) {
        // The one already there was refused earlier, so it goes in as the older side and the new
        // refusal wins where both set a field.
        d->stored.op = fold(d->op(), entry.op());
        d->stored.writeId = newWriteId();
    } else {
        d = &s_->dead.putBack(key, std::move(entry));
    }
    // In memory a dead letter stands under the plain key, in its own map; in the box it shares the
    // space with the live entries and needs the suffix.
    stage(key + kDeadSuffix, d);
}

// A refused write is older than any write of its document that the cloud
// confirmed after it: what the newer write set wins over it, while its
// increments and unions still count.
void PendingWriteQueue::supersedeDead(const QString& key, const PendingOp& confirmed)
{
    Entry* d = s_->dead.find(key);
    if (d == nullptr) {
        return;
    }
    // Ends the life of the entry behind d, so each use is followed by a return.
    auto drop = [&]() {
        debugLog(
            QStringLiteral("pending_ops: ") + key + QStringLiteral(" refused write replaced by a later one"));
        s_->dead.remove(key);
        stage(key + kDeadSuffix, nullptr);
    };
    // After a confirmed delete the older write has nothing left to change, and an older delete
    // must not remove what was written after it.
    if (confirmed.isDelete || d->op().isDelete) {
        drop();
        return;
    }
    // A copy to work on: if no field is touched, the dead letter keeps its data and its write id.
    cloud::FieldMap data = d->op().data.value_or(cloud::FieldMap{});
    bool changed = false;
    for (const auto& [field, newer] : confirmed.data.value_or(cloud::FieldMap{})) {
        const cloud::FieldValue* older = data.find(field);
        if (older == nullptr) {
            continue;
        }
        // The newer write set the field outright, so the older value, even an increment, must not
        // come back over it.
        if (!write_markers::isInc(newer) && !write_markers::isUnion(newer)) {
            data.remove(field);
        } else if (write_markers::isInc(newer) && older->isNumber()) {
            // The refused write sets a number and the newer one has already added to it in the
            // cloud. Refused 10 and confirmed +3 make 13, so that sending the refused write later
            // does not undo the addition.
            data.insert(field, write_markers::addNumbers(*older, write_markers::carried(newer)));
        } else if (write_markers::isUnion(newer) && older->isList()) {
            // The same for lists: refused [a] and a confirmed union of [a, b] make [a, b], without
            // repeating a.
            cloud::FieldList joined = older->toList();
            for (const cloud::FieldValue& v : write_markers::carried(newer).toList()) {
                if (!joined.contains(v)) {
                    joined.append(v);
                }
            }
            data.insert(field, cloud::FieldValue(std::move(joined)));
        } else {
            // The older value is no plain number or list to match, for instance an increment
            // itself. It still counts beside the newer one and stays as it is.
            continue;
        }
        changed = true;
    }
    if (!changed) {
        return;
    }
    // Every field was overtaken, so there is nothing left to send.
    if (data.isEmpty()) {
        drop();
        return;
    }
    d->stored.op.data = std::move(data);
    d->stored.writeId = newWriteId();
    stage(key + kDeadSuffix, d);
}

// Gives every refused write another try, for example under a new session. It only puts the entries
// back in the live map and requests no send; sendWaiting can do that.
void PendingWriteQueue::reviveDead()
{
    load();
    beginBatch();
    // Goes over the keys and not the entries, because tryRevive takes entries out of the map.
    for (const QString& key : s_->dead.keys()) {
        tryRevive(key);
    }
    // A write on its way may be refused for the session before this one
    // (a till whose sign-in the cloud lost): it gets its one more try too.
    for (const auto& [key, e] : s_->live) {
        if (e.inFlight && !e.isNext) {
            s_->armed.insert(key);
        }
    }
    endBatch();
}

// Puts the dead letter of the key back as its live entry, ahead of any newer write. If a sent
// entry holds the key, the key is armed instead and settle calls this again.
void PendingWriteQueue::tryRevive(const QString& key)
{
    Entry* d = s_->dead.find(key);
    if (d == nullptr) {
        // Nothing to revive, so the key must not stay armed and trigger another try at a later
        // result.
        s_->armed.remove(key);
        return;
    }
    Entry* p = s_->live.find(key);
    if (p != nullptr && p->stored.sent) {
        // The entry under the key may already be in the cloud: the refused
        // one, being older, waits until it has settled.
        s_->armed.insert(key);
        return;
    }
    s_->armed.remove(key);
    Entry revived = std::move(*d);
    s_->dead.remove(key);
    stage(key + kDeadSuffix, nullptr);
    // Frozen, so that newer writes wait behind it.
    revived.stored.sent = true;
    revived.isNext = false;
    if (p != nullptr) {
        const QString nextKey = key + kNextSuffix;
        // The live write is newer and not sent yet, so it steps aside. With R refused and L live,
        // R ends under the key and L under the key with kNextSuffix, and promoteNext brings L back
        // once R has settled.
        p->isNext = true;
        s_->live.rename(key, nextKey);
        stage(nextKey, s_->live.find(nextKey));
    }
    stage(key, &s_->live.putBack(key, std::move(revived)));
}

// ---- queries and discarding ------------------------------------------------------------------------

QSet<QString> PendingWriteQueue::idsOf(const QString& collection, const std::optional<QString>& shopId)
{
    load();
    QSet<QString> out;
    auto collect = [&](const Entry& e) {
        if (e.op().collection == collection && e.op().shopId == shopId) {
            out.insert(e.op().id);
        }
    };
    for (auto& [key, e] : s_->live) {
        collect(e);
    }
    for (auto& [key, e] : s_->dead) {
        collect(e);
    }
    return out;
}

QSet<QString> PendingWriteQueue::refusedIdsOf(const QString& collection, const std::optional<QString>& shopId)
{
    load();
    QSet<QString> out;
    for (auto& [key, e] : s_->dead) {
        if (e.op().collection == collection && e.op().shopId == shopId) {
            out.insert(e.op().id);
        }
    }
    return out;
}

QSet<QString> PendingWriteQueue::accountsOf(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    load();
    PendingOp op;
    op.collection = collection;
    op.id = id;
    op.shopId = shopId;
    const QString key = op.key();
    QSet<QString> out;
    // A document can have up to three entries, and they may belong to different accounts. One
    // without an account adds an empty name to the set.
    for (const Entry* e : {s_->live.find(key), s_->live.find(key + kNextSuffix), s_->dead.find(key)}) {
        if (e != nullptr) {
            out.insert(e->op().account.value_or(QString()));
        }
    }
    return out;
}

int PendingWriteQueue::refusedCount()
{
    load();
    return static_cast<int>(s_->dead.size());
}

std::optional<PendingOp> PendingWriteQueue::newestOf(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    load();
    PendingOp op;
    op.collection = collection;
    op.id = id;
    op.shopId = shopId;
    const QString key = op.key();
    // The waiting entry is looked up first because it is newer than the one under the plain key.
    // Refused writes are not considered.
    for (const Entry* e : {s_->live.find(key + kNextSuffix), s_->live.find(key)}) {
        if (e != nullptr) {
            return e->op();
        }
    }
    return std::nullopt;
}

int PendingWriteQueue::sizeFor(const std::optional<QString>& account)
{
    load();
    int n = 0;
    const auto count = [&](const Entry& e) {
        // A write without an account counts for every account. With one entry of A, one of B and
        // one of none, the size for A is 2.
        if (!e.op().account || e.op().account == account) {
            ++n;
        }
    };
    for (auto& [key, e] : s_->live) {
        count(e);
    }
    for (auto& [key, e] : s_->dead) {
        count(e);
    }
    return n;
}

bool PendingWriteQueue::hasEntry(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    load();
    // Saves building the keys when the queue is empty.
    if (s_->live.size() == 0 && s_->dead.size() == 0) {
        return false;
    }
    PendingOp op;
    op.collection = collection;
    op.id = id;
    op.shopId = shopId;
    const QString key = op.key();
    return s_->live.find(key) != nullptr || s_->live.find(key + kNextSuffix) != nullptr
        || s_->dead.find(key) != nullptr;
}

// Counts entries, not documents: one document with a live, a waiting and a refused write counts
// three times.
int PendingWriteQueue::size()
{
    load();
    return static_cast<int>(s_->live.size() + s_->dead.size());
}

// Grows by one for each write the cloud accepts; discard does not reset it.
quint64 PendingWriteQueue::confirmedCount() const
{
    return s_->confirmedCount;
}

// Drops every queued write and every mark, in memory first, so the queue is empty even if the box
// cannot be cleared. Results still on their way are then ignored by settle.
void PendingWriteQueue::discard()
{
    s_->confirmed.clear();
    s_->cloudCopy.reset();
    s_->removed.clear();
    s_->heard.reset();
    s_->before.clear();
    s_->live.clear();
    s_->dead.clear();
    s_->armed.clear();
    s_->sendRequests.clear();
    s_->stagedOrder.clear();
    s_->staged.clear();
    // An empty queue is now the true state, so nothing is left to be read from the box.
    s_->loaded = true;
    s_->unreadable.clear();
    s_->unstored = false;
    if (box_) {
        // The provider may have no box to give; then only the memory is emptied.
        if (std::shared_ptr<Box> box = box_()) {
            try {
                box->clear();
            } catch (const std::exception& e) {
                debugLog(QStringLiteral("pending_ops persist error: ") + QString::fromStdString(e.what()));
                // Emptied at the next write that lands.
                s_->unstored = true;
                sender_.storeFailed(true);
            }
        }
    }
    sender_.queueChanged();
}

// ---- confirmed marks ---------------------------------------------------------------------------------

bool PendingWriteQueue::tracksConfirmed(const QString& collection)
{
    // The sellers too: a removal of one must outlast a copy of the cloud
    // put back from before it.
    static const QSet<QString> tracked{QStringLiteral("products"), QStringLiteral("sales"),
        QStringLiteral("customers"), QStringLiteral("expenses"), QStringLiteral("suppliers"),
        QStringLiteral("notes"), QStringLiteral("stock_losses"), QStringLiteral("sellers")};
    return tracked.contains(collection);
}

// Marks may name the shop differently from the queue: marksShop, when set, translates it. So the
// key of a mark need not equal the key of the entry it came from, and marks have to be looked up
// through here.
QString PendingWriteQueue::markKey(
    const QString& collection, const QString& id, const std::optional<QString>& shopId) const
{
    PendingOp op;
    op.collection = collection;
    op.id = id;
    op.shopId = shopId && s_->marksShop ? s_->marksShop(shopId) : shopId;
    return op.key();
}

// Only affects keys built from now on; marks already held keep the name they were stored under.
void PendingWriteQueue::setMarksShop(MarksShop naming)
{
    s_->marksShop = std::move(naming);
}

bool PendingWriteQueue::isConfirmed(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    load();
    return s_->confirmed.contains(markKey(collection, id, shopId));
}

// A key staged twice keeps its first place in the order and takes the latest content, so it is
// listed only once.
void PendingWriteQueue::stageText(const QString& boxKey, Staged what)
{
    if (!s_->staged.contains(boxKey)) {
        s_->stagedOrder.push_back(boxKey);
    }
    s_->staged.insert(boxKey, what);
}

// Every mark is stored with how far the cloud was heard to go, so that a
// copy that did not get as far is known for an older one.
void PendingWriteQueue::noteHeard()
{
    if (!s_->heardNow) {
        return;
    }
    const std::optional<QString> now = s_->heardNow(s_->heard);
    // No news, or the same as before, stages nothing, which spares the box a write at each
    // confirmation.
    if (now && now != s_->heard) {
        s_->heard = now;
        stageText(keyText(kHeardKey), Staged::heard);
    }
}

// Moves the document's mark to the side that fits the confirmed operation: a delete turns a
// confirmed mark into a removed one, any other write does the reverse. So a call never leaves the
// key in both sets, and a repeated confirmation stages no mark again.
void PendingWriteQueue::noteConfirmed(const PendingOp& op)
{
    if (!op.collection || !tracksConfirmed(*op.collection)) {
        return;
    }
    noteHeard();
    const QString key = markKey(*op.collection, op.id, op.shopId);
    if (op.isDelete) {
        if (s_->confirmed.remove(key)) {
            stage(key + kConfirmedSuffix, nullptr);
        }
        // Kept after the confirmation: a copy of the cloud put back or
        // rebuilt may lack the removal, and only this device knows of it.
        if (!s_->removed.contains(key)) {
            s_->removed.insert(key);
            stageText(key + kRemovedSuffix, Staged::mark);
        }
        return;
    }
    // The document exists again, so the removal must no longer be held against a copy of the cloud
    // that has it.
    if (s_->removed.remove(key)) {
        stage(key + kRemovedSuffix, nullptr);
    }
    if (!s_->confirmed.contains(key)) {
        s_->confirmed.insert(key);
        stageText(key + kConfirmedSuffix, Staged::mark);
    }
}

void PendingWriteQueue::markConfirmed(
    const QString& collection, const QSet<QString>& ids, const std::optional<QString>& shopId)
{
    if (!tracksConfirmed(collection) || ids.isEmpty()) {
        return;
    }
    // Loaded only after the cheap tests, so a call with nothing to mark costs little.
    load();
    beginBatch();
    PendingOp op;
    op.collection = collection;
    op.shopId = shopId;
    for (const QString& id : ids) {
        op.id = id;
        noteConfirmed(op);
    }
    endBatch();
}

// Drops the confirmed marks only; the removals stay.
void PendingWriteQueue::forgetConfirmed()
{
    load();
    beginBatch();
    // Staged before the set is cleared, since the loop needs its keys. as_const keeps the loop
    // from detaching the shared set.
    for (const QString& key : std::as_const(s_->confirmed)) {
        stage(key + kConfirmedSuffix, nullptr);
    }
    s_->confirmed.clear();
    endBatch();
}

std::optional<QString> PendingWriteQueue::cloudCopy()
{
    load();
    return s_->cloudCopy;
}

void PendingWriteQueue::setCloudCopy(const QString& identity)
{
    load();
    // An identity not yet set equals no text, so the first call always stores.
    if (s_->cloudCopy == identity) {
        return;
    }
    s_->cloudCopy = identity;
    beginBatch();
    stageText(keyText(kCloudCopyKey), Staged::cloudCopy);
    endBatch();
}

std::optional<QString> PendingWriteQueue::commitsHeard()
{
    load();
    return s_->heard;
}

void PendingWriteQueue::setHeardSource(HeardSource source)
{
    s_->heardNow = std::move(source);
}

// Replaces the stored value with any different one, without judging which of the two is further
// on.
void PendingWriteQueue::setCommitsHeard(const QString& heard)
{
    load();
    if (s_->heard == heard) {
        return;
    }
    s_->heard = heard;
    beginBatch();
    stageText(keyText(kHeardKey), Staged::heard);
    endBatch();
}

// Recognises the box key of a removal mark and returns it without the ending; for any other key it
// returns nothing.
std::optional<QString> PendingWriteQueue::removedRecordKey(const std::string& boxKey)
{
    if (!boxKey.ends_with(kRemovedMark)) {
        return std::nullopt;
    }
    return QString::fromStdString(boxKey.substr(0, boxKey.size() - kRemovedMark.size()));
}

std::vector<PendingOp> PendingWriteQueue::removalsIn(const QString& collection)
{
    load();
    static const QString kShopMark = QStringLiteral("::");
    std::vector<PendingOp> out;
    for (const QString& key : std::as_const(s_->removed)) {
        PendingOp op;
        op.isDelete = true;
        QString path = key;
        // Takes the key apart again: "s1::products/p9" gives shop s1 and the path products/p9. The
        // shop is the name used for marks, which marksShop may have translated.
        if (const qsizetype at = key.indexOf(kShopMark); at >= 0) {
            op.shopId = key.left(at);
            path = key.mid(at + kShopMark.size());
        }
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        if (slash <= 0 || path.left(slash) != collection) {
            continue;
        }
        op.collection = collection;
        // Only the first slash separates, so an id may itself contain slashes.
        op.id = path.mid(slash + 1);
        out.push_back(std::move(op));
    }
    return out;
}

std::vector<std::pair<QString, QString>> PendingWriteQueue::removalsOf(const std::optional<QString>& shopId)
{
    load();
    // The same translation as in markKey; otherwise the prefix would not match the stored keys.
    const std::optional<QString> named = shopId && s_->marksShop ? s_->marksShop(shopId) : shopId;
    // Empty for the main shop, which every key starts with; the keys of other shops are then
    // sorted out below by the "::" before the slash. For "s1::products/p9" that part is
    // "s1::products", so the key is skipped.
    const QString prefix = named ? *named + QStringLiteral("::") : QString();
    std::vector<std::pair<QString, QString>> out;
    for (const QString& key : std::as_const(s_->removed)) {
        if (!key.startsWith(prefix)) {
            continue;
        }
        const QString path = key.mid(prefix.size());
        const qsizetype slash = path.indexOf(QLatin1Char('/'));
        // Another shop's key, or the main shop's read with a shop's prefix.
        if (slash <= 0 || (!named && path.left(slash).contains(QStringLiteral("::")))) {
            continue;
        }
        out.emplace_back(path.left(slash), path.mid(slash + 1));
    }
    return out;
}

} // namespace tendaro
