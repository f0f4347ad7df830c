#include "core/services/pending_write_queue.h"

#include "cloud/value_codec.h"
#include "core/services/pending_json.h"
#include "core/services/write_markers.h"
#include "core/util/hash_room.h"
#include "store/box.h"

#include <QDebug>
#include <QHash>
#include <QRandomGenerator>

#include <exception>
#include <list>
#include <string_view>
#include <utility>
#include <vector>

namespace tendaro {

namespace {

const QString kNextSuffix = QStringLiteral("#next");
const QString kDeadSuffix = QStringLiteral("#dead");
// A record the cloud confirmed is marked by its key and this.
constexpr std::string_view kConfirmedMark = "#ok";
const QString kConfirmedSuffix
    = QString::fromLatin1(kConfirmedMark.data(), static_cast<qsizetype>(kConfirmedMark.size()));

void debugLog(const QString& line)
{
    qDebug().noquote() << line;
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

bool isRefusal(const cloud::CloudError& e)
{
    return e.is(cloud::code::kPermissionDenied) || e.is(cloud::code::kInvalidArgument);
}

// A newer write of the same document folded into an older one.
PendingOp fold(const PendingOp& older, const PendingOp& newer)
{
    if (older.isDelete || newer.isDelete) {
        return newer;
    }
    PendingOp out = newer;
    out.data = write_markers::merge(older.data, newer.data.value_or(cloud::FieldMap{}));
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
    const V* find(const QString& key) const
    {
        const auto it = index_.constFind(key);
        return it == index_.cend() ? nullptr : &(*it)->second;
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
        giveBackRoom(index_);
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

// A box change of the open batch. Entries are encoded when the batch is
// written, once, however often the batch changed them (an import queues
// thousands of entries and marks each sent in the same batch).
enum class Staged {
    entry, // the entry now under the box key
    remove,
    mark, // a confirmed mark (empty text)
};

} // namespace

// ---- small types -----------------------------------------------------------------------

QString PendingOp::key() const
{
    // Sized once: a key grown by appending kept spare room, and the queue
    // holds one a write (32 MB at an import of 250,000 products).
    static const QString kProfile = QStringLiteral("_profile");
    static const QString kShopMark = QStringLiteral("::");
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

struct PendingWriteQueue::Entry
{
    pending_json::StoredOp stored;
    // Stored under "<key>#next": waits for the entry under "<key>".
    bool isNext = false;
    // Runtime only: handed to the sender and not settled yet.
    bool inFlight = false;

    const PendingOp& op() const { return stored.op; }
};

struct PendingWriteQueue::State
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
    QHash<QString, Staged> staged;
    std::vector<QString> sendRequests;
    bool changed = false;
    // The live slots as they were before the outermost batch first touched
    // them (nullopt: empty), for abandonBatch.
    QHash<QString, std::optional<Entry>> before;
    bool lastStored = true;
    // A box write failed: the box lags behind memory until the whole queue
    // is stored again (stageWhole).
    bool unstored = false;
    // Keys load() could not read: they stay in the box.
    QSet<QString> unreadable;
    // "<key>" of each record the cloud confirmed.
    QSet<QString> confirmed;
    // Of the waiting writes' fields: an import waits with one write a product.
    cloud::FieldNames names;

    quint64 confirmedCount = 0;
};

void PendingWriteQueue::shareNames(PendingOp& op)
{
    if (op.data) {
        op.data = cloud::withSharedNames(*op.data, s_->names);
    }
}

PendingWriteQueue::PendingWriteQueue(BoxProvider box, Sender& sender)
    : box_(std::move(box))
    , sender_(sender)
    , s_(std::make_unique<State>())
{ }

PendingWriteQueue::~PendingWriteQueue() = default;

// ---- box ---------------------------------------------------------------------------------------

void PendingWriteQueue::stage(const QString& boxKey, const Entry* entry)
{
    if (!s_->staged.contains(boxKey)) {
        s_->stagedOrder.push_back(boxKey);
    }
    s_->staged.insert(boxKey, entry != nullptr ? Staged::entry : Staged::remove);
    s_->changed = true;
}

const PendingWriteQueue::Entry* PendingWriteQueue::entryAt(const QString& boxKey) const
{
    if (boxKey.endsWith(kDeadSuffix)) {
        return s_->dead.find(boxKey.chopped(kDeadSuffix.size()));
    }
    return s_->live.find(boxKey);
}

std::shared_ptr<PendingWriteQueue::Box> PendingWriteQueue::openBox() const
{
    std::shared_ptr<Box> box = box_ ? box_() : nullptr;
    if (box && box->isOpen()) {
        // Every waiting write is in memory here already, and the box is read
        // only at start: its copy of a large import need not be held too.
        box->keepValuesOnDisk();
    }
    return box;
}

// Stages every entry and mark held in memory, and the removal of every key
// the box holds beyond them: after a failed write, the box is made to match
// memory again.
void PendingWriteQueue::stageWhole(Box& box)
{
    std::vector<morv::Key> keys;
    try {
        keys = box.keys().toVector();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("pending_ops persist error: ") + QString::fromStdString(e.what()));
    }
    QSet<QString> marked;
    for (const morv::Key& k : keys) {
        if (!k.isString()) {
            continue;
        }
        const std::string& text = k.asString();
        const QString boxKey = QString::fromStdString(text);
        if (text.ends_with(kConfirmedMark)) {
            const QString base = boxKey.chopped(kConfirmedSuffix.size());
            if (s_->confirmed.contains(base)) {
                marked.insert(base);
            } else {
                stage(boxKey, nullptr);
            }
        } else if (entryAt(boxKey) == nullptr && !s_->unreadable.contains(boxKey)) {
            stage(boxKey, nullptr);
        }
    }
    for (auto& [key, e] : s_->live) {
        stage(key, &e);
    }
    for (auto& [key, e] : s_->dead) {
        stage(key + kDeadSuffix, &e);
    }
    for (const QString& base : std::as_const(s_->confirmed)) {
        if (!marked.contains(base)) {
            const QString boxKey = base + kConfirmedSuffix;
            if (!s_->staged.contains(boxKey)) {
                s_->stagedOrder.push_back(boxKey);
            }
            s_->staged.insert(boxKey, Staged::mark);
        }
    }
}

PendingWriteQueue::Written PendingWriteQueue::writeStaged()
{
    std::shared_ptr<Box> box = openBox();
    if (!box) {
        s_->stagedOrder.clear();
        s_->staged.clear();
        return Written::whole;
    }
    if (s_->unstored) {
        stageWhole(*box);
    }
    std::vector<QString> order = std::exchange(s_->stagedOrder, {});
    QHash<QString, Staged> staged = std::exchange(s_->staged, {});
    if (order.empty()) {
        return Written::whole;
    }
    // Puts first, in one write, then deletes: an interruption in between
    // leaves an entry twice (recognised by its write id on load), never lost.
    std::vector<morv::Key> putKeys;
    // What each put holds: the entry, or none for a confirmed mark.
    std::vector<const Entry*> putEntries;
    putKeys.reserve(order.size());
    putEntries.reserve(order.size());
    std::vector<morv::Key> deletes;
    for (const QString& k : order) {
        const Staged what = staged.value(k);
        if (what == Staged::remove) {
            deletes.emplace_back(k.toStdString());
            continue;
        }
        const Entry* entry = nullptr;
        if (what == Staged::entry) {
            entry = entryAt(k);
            if (entry == nullptr) {
                continue;
            }
        }
        putKeys.emplace_back(k.toStdString());
        putEntries.push_back(entry);
    }
    // Gone before the write: a large batch's box index grows while it runs.
    order = {};
    staged = {};
    try {
        if (!putKeys.empty()) {
            // Each text is made as the write reaches it and goes to the file
            // only: an import's texts are never all in memory at once.
            box->putMade(std::move(putKeys), [&putEntries](std::size_t i) -> std::optional<std::string> {
                const Entry* entry = putEntries[i];
                if (entry == nullptr) {
                    return std::string();
                }
                auto encoded = pending_json::encode(entry->stored);
                if (!encoded) {
                    // Kept in memory only; whatever the box held for the key stays.
                    debugLog(QStringLiteral("pending_ops persist error: ") + encoded.error());
                    return std::nullopt;
                }
                return std::move(*encoded);
            });
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("pending_ops persist error: ") + QString::fromStdString(e.what()));
        return Written::nothing;
    }
    try {
        if (!deletes.empty()) {
            box->deleteAll(deletes);
        }
    } catch (const std::exception& e) {
        // What should have left stays in the box a while: an entry twice is
        // known by its write id, a confirmed one is confirmed again.
        debugLog(
            QStringLiteral("pending_ops persist error (removals wait): ") + QString::fromStdString(e.what()));
        return Written::putsOnly;
    }
    return Written::whole;
}

void PendingWriteQueue::beginBatch()
{
    ++s_->batchDepth;
}

int PendingWriteQueue::batchDepth() const
{
    return s_->batchDepth;
}

bool PendingWriteQueue::lastBatchStored() const
{
    return s_->lastStored;
}

bool PendingWriteQueue::hasUnstored() const
{
    return s_->unstored;
}

void PendingWriteQueue::retryStore()
{
    if (!s_->unstored) {
        return;
    }
    debugLog(QStringLiteral("pending_ops: storing the %1 waiting writes again").arg(s_->live.size()));
    beginBatch();
    endBatch();
}

void PendingWriteQueue::remember(const QString& boxKey)
{
    if (s_->batchDepth == 0 || s_->before.contains(boxKey)) {
        return;
    }
    const Entry* e = s_->live.find(boxKey);
    s_->before.insert(boxKey, e != nullptr ? std::optional<Entry>(*e) : std::nullopt);
}

// The entries the batch's writes changed are as they were before it.
void PendingWriteQueue::takeBack()
{
    for (auto it = s_->before.begin(); it != s_->before.end(); ++it) {
        if (it.value()) {
            s_->live.putBack(it.key(), std::move(*it.value()));
        } else {
            s_->live.remove(it.key());
        }
    }
    s_->before.clear();
}

void PendingWriteQueue::abandonBatch()
{
    QSet<QString> touched;
    for (auto it = s_->before.cbegin(); it != s_->before.cend(); ++it) {
        touched.insert(it.key());
        // The box still holds what it held before the batch.
        s_->staged.remove(it.key());
    }
    takeBack();
    std::erase_if(s_->stagedOrder, [&](const QString& k) { return touched.contains(k); });
    std::erase_if(s_->sendRequests, [&](const QString& k) { return touched.contains(k); });
}

void PendingWriteQueue::endBatch()
{
    if (--s_->batchDepth > 0) {
        return;
    }
    const bool wasUnstored = s_->unstored;
    if (wasUnstored) {
        // What failed writes kept from going out goes once this one lands.
        for (auto& [key, e] : s_->live) {
            if (!e.isNext && !e.inFlight) {
                s_->sendRequests.push_back(key);
            }
        }
    }
    // Entries about to be sent are frozen in the same box write that queued
    // them, so that a restart never folds newer writes into a write that may
    // have reached the cloud; nothing is sent before its write landed.
    std::vector<QString> toStart;
    QSet<QString> starting;
    for (const QString& key : std::exchange(s_->sendRequests, {})) {
        Entry* p = s_->live.find(key);
        if (p == nullptr || p->isNext || p->inFlight) {
            continue;
        }
        if (p->op().isDelete && !p->op().collection) {
            // A delete of the shop document is never sent.
            s_->live.remove(key);
            stage(key, nullptr);
            continue;
        }
        if (!sender_.canSend(p->op().shopId)) {
            continue;
        }
        // A batch of thousands of writes asks for thousands of sends: a
        // linear look-up here made the batch quadratic.
        if (starting.contains(key)) {
            continue;
        }
        if (!p->stored.sent) {
            p->stored.sent = true;
            stage(key, p);
        }
        starting.insert(key);
        toStart.push_back(key);
    }
    starting = {};
    const Written written = writeStaged();
    if (written == Written::nothing) {
        // The callers' writes are taken back (their operations fail); the
        // rest waits in memory for the next write or retryStore.
        const bool tookBack = !s_->before.empty();
        s_->lastStored = !tookBack;
        takeBack();
        s_->unstored = true;
        toStart.clear();
        sender_.storeFailed(!tookBack && !wasUnstored);
    } else {
        s_->before.clear();
        s_->lastStored = true;
        s_->unstored = written == Written::putsOnly;
        if (wasUnstored) {
            debugLog(QStringLiteral("pending_ops: stored again; %1 waiting writes sent").arg(toStart.size()));
        }
    }
    sender_.startSends(toStart);
    if (std::exchange(s_->changed, false)) {
        sender_.queueChanged();
    }
}

// ---- loading -----------------------------------------------------------------------------------

void PendingWriteQueue::load()
{
    if (s_->loaded || !box_) {
        return;
    }
    std::shared_ptr<Box> box = openBox();
    if (!box) {
        return;
    }
    s_->loaded = true;
    beginBatch();

    OrderedMap<Entry> live;
    OrderedMap<Entry> dead;
    std::vector<morv::Key> keys;
    try {
        keys = box->keys().toVector();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("pending_ops persist error: ") + QString::fromStdString(e.what()));
    }
    // Most keys of a large shop's box are marks of what the cloud confirmed,
    // one per record: they are told apart before any text is converted, into
    // a set with room for them all.
    s_->confirmed.reserve(s_->confirmed.size() + static_cast<qsizetype>(keys.size()));
    for (const morv::Key& k : keys) {
        if (k.isString() && k.asString().ends_with(kConfirmedMark)) {
            const std::string& mark = k.asString();
            s_->confirmed.insert(
                QString::fromUtf8(mark.data(), static_cast<qsizetype>(mark.size() - kConfirmedMark.size())));
            continue;
        }
        const QString boxKey = QString::fromStdString(k.toString());
        auto bad = [&](const QString& error) {
            s_->unreadable.insert(boxKey);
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
        shareNames(e.stored.op);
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
    OrderedMap<Entry> earlierLive = std::exchange(s_->live, std::move(live));
    OrderedMap<Entry> earlierDead = std::exchange(s_->dead, std::move(dead));
    for (auto& [boxKey, e] : earlierLive) {
        const QString base = e.op().key();
        if (s_->live.find(base) == nullptr && s_->live.find(base + kNextSuffix) == nullptr) {
            const QString key = e.isNext ? base + kNextSuffix : base;
            stage(key, &s_->live.putBack(key, std::move(e)));
        } else if (!e.stored.sent && !e.inFlight) {
            add(e.op(), false);
        } else {
            debugLog(
                QStringLiteral("pending_ops: ") + base + QStringLiteral(" replaced by the write on its way"));
            stage(base, &s_->live.putBack(base, std::move(e)));
        }
    }
    for (auto& [base, e] : earlierDead) {
        addDead(base, std::move(e));
    }
    endBatch();
}

// ---- queueing ----------------------------------------------------------------------------------

bool PendingWriteQueue::add(PendingOp op, bool requestSend)
{
    load();
    shareNames(op);
    const QString key = op.key();
    remember(key);
    Entry* p = s_->live.find(key);
    if (p == nullptr || !p->stored.sent) {
        Entry e;
        e.stored.op = p != nullptr ? fold(p->op(), op) : std::move(op);
        e.stored.writeId = newWriteId();
        stage(key, &s_->live.putBack(key, std::move(e)));
        if (requestSend) {
            s_->sendRequests.push_back(key);
        }
        return true;
    }
    // The entry under the key may have reached the cloud: newer writes wait
    // beside it.
    const QString nextKey = key + kNextSuffix;
    remember(nextKey);
    Entry* n = s_->live.find(nextKey);
    Entry e;
    e.isNext = true;
    e.stored.op = n != nullptr ? fold(n->op(), op) : std::move(op);
    e.stored.writeId = newWriteId();
    stage(nextKey, &s_->live.putBack(nextKey, std::move(e)));
    return false;
}

void PendingWriteQueue::sendWaiting()
{
    beginBatch();
    for (auto& [key, e] : s_->live) {
        if (!e.isNext && !e.inFlight) {
            s_->sendRequests.push_back(key);
        }
    }
    endBatch();
}

// ---- sending and settling ------------------------------------------------------------------------

std::optional<PendingWriteQueue::Outgoing> PendingWriteQueue::outgoing(const QString& key) const
{
    const Entry* p = s_->live.find(key);
    if (p == nullptr) {
        return std::nullopt;
    }
    return Outgoing{p->op(), p->stored.writeId};
}

void PendingWriteQueue::markSending(const QString& key)
{
    if (Entry* p = s_->live.find(key)) {
        p->inFlight = true;
    }
}

void PendingWriteQueue::settle(const QString& key, const cloud::CloudResult<void>& result)
{
    Entry* p = s_->live.find(key);
    if (p == nullptr || !p->inFlight) {
        return;
    }
    p->inFlight = false;
    beginBatch();
    if (result) {
        ++s_->confirmedCount;
        const PendingOp confirmed = p->op();
        s_->live.remove(key);
        stage(key, nullptr);
        noteConfirmed(confirmed);
        supersedeDead(key, confirmed);
        promoteNext(key);
    } else if (isRefusal(result.error())) {
        debugLog(QStringLiteral("flushPending: ") + p->op().logName() + QStringLiteral(" — ")
            + result.error().toString());
        Entry refused = std::move(*p);
        s_->live.remove(key);
        stage(key, nullptr);
        refused.stored.sent = false;
        addDead(key, std::move(refused));
        promoteNext(key);
    } else {
        debugLog(QStringLiteral("flushPending: ") + p->op().logName() + QStringLiteral(" — ")
            + result.error().toString());
    }
    if (s_->armed.contains(key)) {
        tryRevive(key);
    }
    endBatch();
}

void PendingWriteQueue::promoteNext(const QString& key)
{
    const QString nextKey = key + kNextSuffix;
    Entry* n = s_->live.find(nextKey);
    if (n == nullptr) {
        return;
    }
    n->isNext = false;
    s_->live.rename(nextKey, key);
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
        d->stored.op = fold(d->op(), entry.op());
        d->stored.writeId = newWriteId();
    } else {
        d = &s_->dead.putBack(key, std::move(entry));
    }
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
    auto drop = [&]() {
        debugLog(
            QStringLiteral("pending_ops: ") + key + QStringLiteral(" refused write replaced by a later one"));
        s_->dead.remove(key);
        stage(key + kDeadSuffix, nullptr);
    };
    if (confirmed.isDelete || d->op().isDelete) {
        drop();
        return;
    }
    cloud::FieldMap data = d->op().data.value_or(cloud::FieldMap{});
    bool changed = false;
    for (const auto& [field, newer] : confirmed.data.value_or(cloud::FieldMap{})) {
        const cloud::FieldValue* older = data.find(field);
        if (older == nullptr) {
            continue;
        }
        if (!write_markers::isInc(newer) && !write_markers::isUnion(newer)) {
            data.remove(field);
        } else if (write_markers::isInc(newer) && older->isNumber()) {
            data.insert(field, write_markers::addNumbers(*older, write_markers::carried(newer)));
        } else if (write_markers::isUnion(newer) && older->isList()) {
            cloud::FieldList joined = older->toList();
            for (const cloud::FieldValue& v : write_markers::carried(newer).toList()) {
                if (!joined.contains(v)) {
                    joined.append(v);
                }
            }
            data.insert(field, cloud::FieldValue(std::move(joined)));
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

void PendingWriteQueue::reviveDead()
{
    load();
    beginBatch();
    for (const QString& key : s_->dead.keys()) {
        tryRevive(key);
    }
    endBatch();
}

void PendingWriteQueue::tryRevive(const QString& key)
{
    Entry* d = s_->dead.find(key);
    if (d == nullptr) {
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

bool PendingWriteQueue::hasEntry(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    load();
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

int PendingWriteQueue::size()
{
    load();
    return static_cast<int>(s_->live.size() + s_->dead.size());
}

quint64 PendingWriteQueue::confirmedCount() const
{
    return s_->confirmedCount;
}

void PendingWriteQueue::discard()
{
    s_->confirmed.clear();
    s_->before.clear();
    s_->live.clear();
    s_->dead.clear();
    s_->armed.clear();
    s_->sendRequests.clear();
    s_->stagedOrder.clear();
    s_->staged.clear();
    s_->loaded = true;
    s_->unreadable.clear();
    s_->unstored = false;
    if (box_) {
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
    static const QSet<QString> tracked{QStringLiteral("products"), QStringLiteral("sales"),
        QStringLiteral("customers"), QStringLiteral("expenses"), QStringLiteral("suppliers"),
        QStringLiteral("notes"), QStringLiteral("stock_losses")};
    return tracked.contains(collection);
}

bool PendingWriteQueue::isConfirmed(
    const QString& collection, const QString& id, const std::optional<QString>& shopId)
{
    load();
    PendingOp op;
    op.collection = collection;
    op.id = id;
    op.shopId = shopId;
    return s_->confirmed.contains(op.key());
}

void PendingWriteQueue::noteConfirmed(const PendingOp& op)
{
    if (!op.collection || !tracksConfirmed(*op.collection)) {
        return;
    }
    const QString key = op.key();
    if (op.isDelete) {
        if (s_->confirmed.remove(key)) {
            stage(key + kConfirmedSuffix, nullptr);
        }
    } else if (!s_->confirmed.contains(key)) {
        s_->confirmed.insert(key);
        const QString boxKey = key + kConfirmedSuffix;
        if (!s_->staged.contains(boxKey)) {
            s_->stagedOrder.push_back(boxKey);
        }
        s_->staged.insert(boxKey, Staged::mark);
    }
}

void PendingWriteQueue::markConfirmed(
    const QString& collection, const QSet<QString>& ids, const std::optional<QString>& shopId)
{
    if (!tracksConfirmed(collection) || ids.isEmpty()) {
        return;
    }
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

} // namespace tendaro
