// EmbeddedClient's listeners: what each was last told, and what changed since.
#include "cloud/embedded_client.h"

#include "cloud/async_support.h"
#include "cloud/query_engine.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace tendaro::cloud {

namespace {

// Documents of a whole collection's first snapshot read in one turn; a
// larger collection is read in pieces of this many over several.
constexpr qsizetype kFirstSnapshotPiece = 10000;

// Position of a document in an ordered list (by the listener's ordering).
qsizetype positionOf(
    const QList<DocumentSnapshot>& docs, const QList<Order>& order, const QString& id, const FieldMap& data)
{
    const auto it = std::lower_bound(docs.begin(), docs.end(), 0,
        [&](const DocumentSnapshot& a, int) { return compareByOrder(order, a.id, a.data, id, data) < 0; });
    return it - docs.begin();
}

} // namespace

Subscription EmbeddedClient::listenDocument(QString path, DocumentListener listener)
{
    auto l = std::make_unique<Listener>();
    l->docPath = path;
    l->onDocument = std::move(listener);
    return addListener(std::move(l));
}

Subscription EmbeddedClient::listenQuery(Query query, QueryListener listener)
{
    auto l = std::make_unique<Listener>();
    l->isQuery = true;
    l->order = query.effectiveOrder();
    l->query = std::move(query);
    l->onQuery = std::move(listener);
    return addListener(std::move(l));
}

Subscription EmbeddedClient::addListener(std::unique_ptr<Listener> listener)
{
    const quint64 id = nextId_++;
    listener->id = id;
    databaseUsed_ = true;
    listeners_.emplace(id, std::move(listener));
    scheduleFlush();
    QPointer<EmbeddedClient> self(this);
    return Subscription([self, id]() {
        if (self) {
            self->removeListener(id);
        }
    });
}

void EmbeddedClient::removeListener(quint64 id)
{
    listeners_.erase(id);
}

void EmbeddedClient::scheduleFlush()
{
    if (flushScheduled_) {
        return;
    }
    flushScheduled_ = true;
    QPointer<EmbeddedClient> self(this);
    detail::post([self]() {
        if (self) {
            self->flushListeners();
        }
    });
}

void EmbeddedClient::noteCommitted(
    const QString& collection, const QString& id, const QString& path, bool rulesRelevant)
{
    bool any = false;
    for (auto& [lid, l] : listeners_) {
        if (l->isQuery) {
            if (l->query->collectionPath() == collection) {
                l->pendingIds.insert(id);
                l->dirty = true;
            }
        } else if (l->docPath == path) {
            l->dirty = true;
        }
        if (rulesRelevant) {
            l->dirty = true;
        }
        any = any || l->dirty;
    }
    if (any) {
        scheduleFlush();
    }
}

void EmbeddedClient::noteReachabilityChanged()
{
    if (!isOnline()) {
        return; // listeners pause; what they miss is caught up on resume
    }
    ensureSessionValid();
    for (auto& [id, l] : listeners_) {
        l->dirty = true;
    }
    scheduleFlush();
}

void EmbeddedClient::noteBackendGone()
{
    backend_ = nullptr;
}

void EmbeddedClient::flushListeners()
{
    flushScheduled_ = false;
    if (!isOnline()) {
        // Paused. A listener that has said nothing yet answers from the
        // cache, as the hosted service's clients do offline.
        std::vector<quint64> ids;
        for (const auto& [id, l] : listeners_) {
            if (l->dirty && !l->delivered) {
                ids.push_back(id);
            }
        }
        QPointer<EmbeddedClient> self(this);
        for (quint64 id : ids) {
            if (!self) {
                return;
            }
            if (listeners_.contains(id)) {
                deliverFromCache(id);
            }
        }
        return;
    }
    // One listener a turn, taken in turn: the first snapshot of a large
    // collection is a turn of its own, not the sum of every listener's.
    const auto dirty = [](const auto& entry) { return entry.second->dirty; };
    auto it = std::find_if(listeners_.upper_bound(lastFlushed_), listeners_.end(), dirty);
    if (it == listeners_.end()) {
        it = std::find_if(listeners_.begin(), listeners_.end(), dirty);
    }
    if (it == listeners_.end()) {
        return;
    }
    const quint64 id = it->first;
    lastFlushed_ = id;
    it->second->dirty = false;
    QPointer<EmbeddedClient> self(this);
    ensureSessionValid();
    if (!self || !listeners_.contains(id)) {
        return;
    }
    if (listeners_.at(id)->isQuery) {
        processQueryListener(id);
    } else {
        processDocumentListener(id);
    }
    if (self && std::any_of(listeners_.begin(), listeners_.end(), dirty)) {
        scheduleFlush();
    }
}

void EmbeddedClient::failListener(quint64 id, const CloudError& error)
{
    const auto it = listeners_.find(id);
    if (it == listeners_.end()) {
        return;
    }
    std::unique_ptr<Listener> l = std::move(it->second);
    listeners_.erase(it);
    if (l->isQuery) {
        l->onQuery(tl::make_unexpected(error));
    } else {
        l->onDocument(tl::make_unexpected(error));
    }
}

void EmbeddedClient::deliverFromCache(quint64 id)
{
    Listener& l = *listeners_.at(id);
    l.delivered = true;
    l.lastFromCache = true;
    l.needsFull = true;
    if (!l.isQuery) {
        const auto p = ResourcePath::parseDocument(l.docPath);
        if (!p) {
            failListener(id, p.error());
            return;
        }
        DocumentSnapshot snap;
        if (auto c = cached(p->text())) {
            snap = *c;
        } else {
            snap.path = p->text();
            snap.id = p->lastSegment();
        }
        snap.fromCache = true;
        l.lastDocument = snap;
        const DocumentListener cb = l.onDocument;
        cb(snap);
        return;
    }
    if (auto v = l.query->validate(); !v) {
        failListener(id, v.error());
        return;
    }
    QuerySnapshot out;
    out.fromCache = true;
    out.documents = cachedQuery(*l.query);
    l.staging = false;
    l.stagedChanges.clear();
    l.docs = out.documents;
    l.byId.clear();
    for (qsizetype i = 0; i < out.documents.size(); ++i) {
        const DocumentSnapshot& d = out.documents.at(i);
        l.byId.insert(d.id, Listener::Seen{d.data, d.updateTime});
        out.changes.append(DocumentChange{ChangeType::Added, out.documents.at(i), -1, static_cast<int>(i)});
    }
    l.pendingIds.clear();
    const QueryListener cb = l.onQuery;
    cb(out);
}

void EmbeddedClient::processDocumentListener(quint64 id)
{
    Listener& l = *listeners_.at(id);
    const auto p = ResourcePath::parseDocument(l.docPath);
    if (!p) {
        failListener(id, p.error());
        return;
    }
    if (auto denied = backend_->checkDocumentRead(authContext(), *p)) {
        failListener(id, *denied);
        return;
    }
    DocumentSnapshot snap = backend_->snapshotOf(p->text());
    const bool changed = !l.delivered || l.lastFromCache || snap.exists != l.lastDocument.exists
        || snap.updateTime != l.lastDocument.updateTime;
    if (!changed) {
        return;
    }
    l.delivered = true;
    l.lastFromCache = false;
    l.lastDocument = snap;
    remember(snap);
    const DocumentListener cb = l.onDocument;
    cb(snap);
}

void EmbeddedClient::processQueryListener(quint64 id)
{
    Listener& l = *listeners_.at(id);
    const Query& query = *l.query;
    if (auto denied = backend_->checkQueryRead(authContext(), query)) {
        failListener(id, *denied);
        return;
    }

    QList<DocumentChange> removed;
    QList<DocumentChange> added;
    QList<DocumentChange> modified;
    const bool full = l.needsFull || query.cursor().has_value() || query.limitValue().has_value();
    // A first snapshot read in pieces: its changes are in the cache already.
    bool readInPieces = false;
    const bool wholeCollection
        = query.filters().isEmpty() && query.orders().isEmpty() && !query.cursor() && !query.limitValue();

    if (l.staging || (full && wholeCollection && l.docs.empty())) {
        // A first snapshot: nothing to compare with. Writes committed while
        // it is read are in pendingIds; the next delivery brings them.
        if (!l.staging) {
            l.staging = true;
            l.needsFull = false;
            l.pendingIds.clear();
            // Room for all at once: growing the index of a large
            // collection on the way would take a turn of its own.
            const qsizetype size = backend_->collectionSize(query.collectionPath());
            l.byId.clear();
            l.byId.reserve(size);
            l.docs.clear();
            l.docs.reserve(size);
            l.stagedChanges.clear();
            l.stagedChanges.reserve(size);
        }
        const QList<DocumentSnapshot> piece = backend_->collectionPage(query.collectionPath(),
            l.docs.empty() ? std::nullopt : std::optional<QString>(l.docs.back().id), kFirstSnapshotPiece);
        QList<DocumentChange> changes;
        changes.reserve(piece.size());
        for (const DocumentSnapshot& d : piece) {
            changes.append(DocumentChange{ChangeType::Added, d, -1, static_cast<int>(l.docs.size())});
            l.docs.push_back(d);
            l.byId.insert(d.id, Listener::Seen{d.data, d.updateTime});
        }
        rememberChanges(changes);
        l.stagedChanges.append(std::move(changes));
        // One read in pieces is delivered in a turn of its own, after the
        // last piece.
        if (!piece.isEmpty() && l.docs.size() >= kFirstSnapshotPiece) {
            l.dirty = true;
            return;
        }
        l.staging = false;
        added = std::move(l.stagedChanges);
        l.stagedChanges.clear();
        readInPieces = true;
        l.dirty = l.dirty || !l.pendingIds.isEmpty();
    } else if (full) {
        const QList<DocumentSnapshot> now = backend_->runQuery(query);
        // Nothing to remove or modify in a first snapshot: no indexes then.
        QHash<QString, int> newIndex;
        QHash<QString, int> oldIndex;
        if (!l.docs.empty()) {
            newIndex.reserve(now.size());
            for (qsizetype i = 0; i < now.size(); ++i) {
                newIndex.insert(now.at(i).id, static_cast<int>(i));
            }
            oldIndex.reserve(l.docs.size());
            for (qsizetype i = 0; i < l.docs.size(); ++i) {
                oldIndex.insert(l.docs.at(i).id, static_cast<int>(i));
            }
        }
        for (qsizetype i = 0; i < l.docs.size(); ++i) {
            const DocumentSnapshot& old = l.docs.at(i);
            if (!newIndex.contains(old.id)) {
                removed.append(DocumentChange{ChangeType::Removed, old, static_cast<int>(i), -1});
            }
        }
        added.reserve(l.docs.empty() ? now.size() : 0);
        for (qsizetype i = 0; i < now.size(); ++i) {
            const DocumentSnapshot& d = now.at(i);
            const auto old = l.byId.constFind(d.id);
            if (old == l.byId.constEnd()) {
                added.append(DocumentChange{ChangeType::Added, d, -1, static_cast<int>(i)});
            } else if (old->updateTime != d.updateTime) {
                modified.append(
                    DocumentChange{ChangeType::Modified, d, oldIndex.value(d.id), static_cast<int>(i)});
            }
        }
        l.docs = now;
        l.byId.clear();
        l.byId.reserve(now.size());
        for (const DocumentSnapshot& d : now) {
            l.byId.insert(d.id, Listener::Seen{d.data, d.updateTime});
        }
        l.needsFull = false;
        l.pendingIds.clear();
    } else if (!l.pendingIds.isEmpty()) {
        // Only the documents written since the last delivery can have changed.
        const QString prefix = query.collectionPath() + QLatin1Char('/');
        struct Pending
        {
            std::optional<DocumentSnapshot> before;
            std::optional<DocumentSnapshot> after;
            int oldIndex = -1;
        };
        std::vector<Pending> changes;
        for (const QString& docId : std::as_const(l.pendingIds)) {
            Pending c;
            const auto old = l.byId.constFind(docId);
            if (old != l.byId.constEnd()) {
                c.oldIndex = static_cast<int>(positionOf(l.docs, l.order, docId, old->data));
                c.before = l.docs.at(c.oldIndex);
                Q_ASSERT(c.before->id == docId);
            }
            DocumentSnapshot now = backend_->snapshotOf(prefix + docId);
            if (now.exists && queryMatches(query, now.id, now.data)) {
                c.after = std::move(now);
            }
            if (c.before && c.after && c.before->updateTime == c.after->updateTime) {
                continue;
            }
            if (!c.before && !c.after) {
                continue;
            }
            changes.push_back(std::move(c));
        }
        l.pendingIds.clear();
        // Take out the old positions, then merge in the new ones, in one pass
        // over the list: erasing and inserting one at a time made a delivery
        // of many writes (an import) quadratic.
        std::vector<bool> leaving(static_cast<std::size_t>(l.docs.size()), false);
        std::vector<DocumentSnapshot> arriving;
        for (const Pending& c : changes) {
            if (c.before) {
                leaving[static_cast<std::size_t>(c.oldIndex)] = true;
            }
            if (c.after) {
                arriving.push_back(*c.after);
                l.byId.insert(c.after->id, Listener::Seen{c.after->data, c.after->updateTime});
            } else {
                l.byId.remove(c.before->id);
            }
        }
        const auto less = [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
            return compareByOrder(l.order, a.id, a.data, b.id, b.data) < 0;
        };
        std::sort(arriving.begin(), arriving.end(), less);
        // In place: a large collection's list is not held twice while it
        // changes. (Copied first when a delivery still holds it.)
        qsizetype kept = 0;
        for (qsizetype i = 0; i < l.docs.size(); ++i) {
            if (!leaving[static_cast<std::size_t>(i)]) {
                if (kept != i) {
                    l.docs[kept] = std::move(l.docs[i]);
                }
                ++kept;
            }
        }
        l.docs.resize(kept);
        // Appended, not reserved: reserving copies into a new block, while
        // growing a list of relocatable snapshots can extend the block.
        for (DocumentSnapshot& d : arriving) {
            l.docs.emplace_back(std::move(d));
        }
        arriving = {};
        std::inplace_merge(l.docs.begin(), l.docs.begin() + kept, l.docs.end(), less);
        for (const Pending& c : changes) {
            if (!c.after) {
                removed.append(DocumentChange{ChangeType::Removed, *c.before, c.oldIndex, -1});
                continue;
            }
            const int at = static_cast<int>(positionOf(l.docs, l.order, c.after->id, c.after->data));
            if (!c.before) {
                added.append(DocumentChange{ChangeType::Added, *c.after, -1, at});
            } else {
                modified.append(DocumentChange{ChangeType::Modified, *c.after, c.oldIndex, at});
            }
        }
        auto byOld = [](const DocumentChange& a, const DocumentChange& b) { return a.oldIndex < b.oldIndex; };
        auto byNew = [](const DocumentChange& a, const DocumentChange& b) { return a.newIndex < b.newIndex; };
        std::sort(removed.begin(), removed.end(), byOld);
        std::sort(added.begin(), added.end(), byNew);
        std::sort(modified.begin(), modified.end(), byNew);
    }

    const bool changed = !removed.isEmpty() || !added.isEmpty() || !modified.isEmpty();
    if (l.delivered && !l.lastFromCache && !changed) {
        return;
    }
    QuerySnapshot out;
    out.documents = l.docs;
    out.changes = removed.isEmpty() && modified.isEmpty() ? std::move(added) : removed + added + modified;
    out.fromCache = false;
    l.delivered = true;
    l.lastFromCache = false;
    if (!readInPieces) {
        rememberChanges(out.changes);
    }
    const QueryListener cb = l.onQuery;
    cb(out);
}

} // namespace tendaro::cloud
