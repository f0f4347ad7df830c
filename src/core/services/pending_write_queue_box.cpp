#include "core/services/pending_write_queue.h"

#include "cloud/value_codec.h"
#include "core/services/pending_json.h"
#include "core/services/pending_write_queue_state.h"
#include "store/box.h"

#include <QDebug>
#include <QHash>

#include <exception>
#include <map>
#include <utility>
#include <vector>

namespace tendaro {

using namespace pending_queue;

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
        if (text == kCloudCopyKey || text == kHeardKey) {
            continue;
        }
        if (text.ends_with(kRemovedMark)) {
            const QString base = boxKey.chopped(kRemovedSuffix.size());
            if (s_->removed.contains(base)) {
                marked.insert(boxKey);
            } else {
                stage(boxKey, nullptr);
            }
        } else if (text.ends_with(kConfirmedMark)) {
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
    for (const QString& base : std::as_const(s_->removed)) {
        if (!marked.contains(base + kRemovedSuffix)) {
            stageText(base + kRemovedSuffix, Staged::mark);
        }
    }
    if (s_->cloudCopy) {
        stageText(keyText(kCloudCopyKey), Staged::cloudCopy);
    }
    if (s_->heard) {
        stageText(keyText(kHeardKey), Staged::heard);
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
    // The texts of the puts that are neither an entry nor a mark (whose
    // text is empty), by their place.
    std::map<std::size_t, std::string> texts;
    std::vector<morv::Key> deletes;
    for (const QString& k : order) {
        const Staged what = staged.value(k);
        if (what == Staged::remove) {
            deletes.emplace_back(k.toStdString());
            continue;
        }
        const Entry* entry = nullptr;
        if (what == Staged::cloudCopy || what == Staged::heard) {
            const std::optional<QString>& text = what == Staged::cloudCopy ? s_->cloudCopy : s_->heard;
            if (!text) {
                continue;
            }
            texts.emplace(putKeys.size(), text->toStdString());
        } else if (what == Staged::entry) {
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
            box->putMade(
                std::move(putKeys), [&putEntries, &texts](std::size_t i) -> std::optional<std::string> {
                    const Entry* entry = putEntries[i];
                    if (entry == nullptr) {
                        const auto text = texts.find(i);
                        return text != texts.end() ? text->second : std::string();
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
        if (!sender_.canSend(p->op().shopId) || !sessionMaySend(*p)) {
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
        if (k.isString() && k.asString() == kCloudCopyKey) {
            try {
                if (const std::optional<std::string> text = box->get(k)) {
                    s_->cloudCopy = QString::fromStdString(*text);
                }
            } catch (const std::exception& e) {
                // Read as none: the next identity told is taken as the first.
                debugLog(QStringLiteral("pending_ops: the cloud's identity cannot be read: ")
                    + QString::fromStdString(e.what()));
            }
            continue;
        }
        if (k.isString() && k.asString() == kHeardKey) {
            try {
                if (const std::optional<std::string> text = box->get(k)) {
                    s_->heard = QString::fromStdString(*text);
                }
            } catch (const std::exception& e) {
                // Read as none: the next count heard is taken as the first.
                debugLog(QStringLiteral("pending_ops: how far the cloud went cannot be read: ")
                    + QString::fromStdString(e.what()));
            }
            continue;
        }
        if (k.isString() && k.asString().ends_with(kRemovedMark)) {
            const std::string& mark = k.asString();
            s_->removed.insert(
                QString::fromUtf8(mark.data(), static_cast<qsizetype>(mark.size() - kRemovedMark.size())));
            continue;
        }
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

} // namespace tendaro
