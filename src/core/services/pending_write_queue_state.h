#pragma once
// The pending-write queue's private parts, shared by its two source files:
// pending_write_queue.cpp (queueing, sending, dead letters, queries and
// confirmed marks) and pending_write_queue_box.cpp (the box: staging,
// batches, the write and loading).

#include "core/services/pending_json.h"
#include "core/services/pending_write_queue.h"
#include "core/util/hash_room.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QString>

#include <list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tendaro {

namespace pending_queue {

inline const QString kNextSuffix = QStringLiteral("#next");
inline const QString kDeadSuffix = QStringLiteral("#dead");
// A record the cloud confirmed is marked by its key and this.
inline constexpr std::string_view kConfirmedMark = "#ok";
inline const QString kConfirmedSuffix
    = QString::fromLatin1(kConfirmedMark.data(), static_cast<qsizetype>(kConfirmedMark.size()));
// The key of the identity of the database the marks speak for.
inline constexpr std::string_view kCloudCopyKey = "#cloud";
// The key of how far that database was heard to go (CloudApi::commitsHeard).
inline constexpr std::string_view kHeardKey = "#heard";
// A record whose removal the cloud confirmed is marked by its key and this.
inline constexpr std::string_view kRemovedMark = "#gone";
inline const QString kRemovedSuffix
    = QString::fromLatin1(kRemovedMark.data(), static_cast<qsizetype>(kRemovedMark.size()));

inline QString keyText(std::string_view key)
{
    return QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
}

inline void debugLog(const QString& line)
{
    qDebug().noquote() << line;
}

// 128 random bits as 32 hex digits.
QString newWriteId();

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
    mark, // a confirmed mark or a removal's (empty text)
    cloudCopy, // the database the marks speak for
    heard, // how far it was heard to go
};

} // namespace pending_queue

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
    pending_queue::OrderedMap<Entry> live;
    // Refused entries, by "<key>"; stored under "<key>#dead".
    pending_queue::OrderedMap<Entry> dead;
    // Dead keys to revive once the entry of their key has settled.
    QSet<QString> armed;

    int batchDepth = 0;
    // Box changes of the open batch: text to put, or nullopt to delete.
    std::vector<QString> stagedOrder;
    QHash<QString, pending_queue::Staged> staged;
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
    std::optional<QString> cloudCopy;
    // "<key>" of each record whose removal by this device the cloud
    // confirmed: sent again to a copy that may lack it.
    QSet<QString> removed;
    std::optional<QString> heard;
    HeardSource heardNow;
    MarksShop marksShop;
    // Of the waiting writes' fields: an import waits with one write a product.
    cloud::FieldNames names;

    quint64 confirmedCount = 0;
};

} // namespace tendaro
