// The hosted backend's listeners: one listen stream each, deliveries from the
// server or, while offline, from the cache.

#include "cloud/async_support.h"
#include "cloud/hosted/channel.h"
#include "cloud/hosted/document_cache.h"
#include "cloud/hosted/hosted_cloud_listener.h"
#include "cloud/hosted/id_token.h"
#include "cloud/hosted/proto_convert.h"
#include "cloud/query_engine.h"
#include "cloud/resource_path.h"

#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

#include <algorithm>

namespace tendaro::cloud::hosted {

// A path that does not parse, or a cloud that is not ready, is reported through the listener
// itself in a posted call, so a caller is not called back while still inside this function. The
// Subscription returned then is an empty one, with nothing to remove.
Subscription HostedCloud::listenDocument(QString path, DocumentListener listener)
{
    const auto parsed = ResourcePath::parseDocument(path);
    // ready() runs only once the path has parsed. It has to succeed before addListener, which
    // dereferences names_ and channel_ without checking them.
    auto r = !parsed ? CloudResult<void>(tl::make_unexpected(parsed.error())) : ready();
    if (!r) {
        detail::post([listener, e = r.error()]() { listener(tl::make_unexpected(e)); });
        return Subscription();
    }
    auto l = std::make_unique<Listener>();
    l->docPath = parsed->text();
    l->onDocument = std::move(listener);
    return addListener(std::move(l));
}

Subscription HostedCloud::listenQuery(Query query, QueryListener listener)
{
    const auto parsed = ResourcePath::parseCollection(query.collectionPath());
    CloudResult<void> r = !parsed ? CloudResult<void>(tl::make_unexpected(parsed.error())) : query.validate();
    if (r) {
        r = ready();
    }
    if (!r) {
        detail::post([listener, e = r.error()]() { listener(tl::make_unexpected(e)); });
        return Subscription();
    }
    auto l = std::make_unique<Listener>();
    l->isQuery = true;
    // The order is taken before the query is moved from on the next line. It is kept because each
    // update is sorted and compared by it.
    l->order = query.effectiveOrder();
    l->query = std::move(query);
    l->onQuery = std::move(listener);
    return addListener(std::move(l));
}

// Registers the listener under a fresh id and starts its stream. Later steps pass the id around
// rather than a pointer, so an update or a cancellation that comes late finds no entry instead of
// a destroyed listener.
Subscription HostedCloud::addListener(std::unique_ptr<Listener> listener)
{
    const DatabaseNames names = *names_;
    v1::Target target;
    if (listener->isQuery) {
        auto* q = target.mutable_query();
        q->set_parent(names.queryParent(listener->query->collectionPath()));
        *q->mutable_structured_query() = structuredQuery(names, *listener->query);
    } else {
        target.mutable_documents()->add_documents(names.document(listener->docPath));
    }
    const quint64 id = nextId_++;
    listener->id = id;
    // The map takes over the pointer, not the object, so this reference stays valid after the move
    // below.
    Listener& l = *listener;
    listeners_.emplace(id, std::move(listener));
    // The stream's thread hands each update over to this object's thread; the
    // stream is stopped (joined) before this object goes.
    l.stream = std::make_unique<ListenStream>(channel_->channel, headers_, names, std::move(target),
        options_.maxRetryDelay, [this, id](ListenStream::Update update) {
            // The update moves into a shared block, so copying the queued functor copies a pointer
            // and not the whole document list.
            auto shared = std::make_shared<ListenStream::Update>(std::move(update));
            QMetaObject::invokeMethod(
                this,
                [this, id, shared]() {
                    onListenUpdate(id, shared->documents, shared->current, shared->offline, shared->error,
                        shared->rejectedBearer);
                },
                Qt::QueuedConnection);
        });
    // A Subscription can outlive this object; the guarded pointer is then null and cancelling does
    // nothing.
    QPointer<HostedCloud> self(this);
    return Subscription([self, id]() {
        if (self) {
            self->removeListener(id);
        }
    });
}

// Runs on cancellation and when a stream ends with an error. A second call for the same id finds
// nothing and returns, so cancelling after an error is harmless.
void HostedCloud::removeListener(quint64 id)
{
    auto it = listeners_.find(id);
    if (it == listeners_.end()) {
        return;
    }
    // The entry leaves the map before the stream stops, so updates already queued are dropped by
    // the lookup in onListenUpdate. The local pointer keeps the listener alive until stop() has
    // returned.
    std::unique_ptr<Listener> l = std::move(it->second);
    listeners_.erase(it);
    l->stream->stop();
}

namespace {

// The changes from one ordered list to the next: removals (in the old order),
// then additions and modifications (in the new order), each with its position
// in the list as changed so far.
QList<DocumentChange> changesBetween(const std::vector<DocumentSnapshot>& before,
    const std::vector<DocumentSnapshot>& after, const QList<Order>& order)
{
    // The pointers refer into before, which stays untouched; the edits go to the copy named
    // current.
    QHash<QString, const DocumentSnapshot*> oldByPath;
    for (const DocumentSnapshot& d : before) {
        oldByPath.insert(d.path, &d);
    }
    QSet<QString> newPaths;
    for (const DocumentSnapshot& d : after) {
        newPaths.insert(d.path);
    }
    std::vector<DocumentSnapshot> current = before;
    auto positionOf = [&](const QString& path) {
        return static_cast<int>(std::find_if(current.begin(), current.end(), [&](const DocumentSnapshot& d) {
            return d.path == path;
        }) - current.begin());
    };
    // The binary search needs current sorted by order at each step. That holds because a modified
    // document keeps its old data in the list until it is taken out and put back with the new.
    auto insertSorted = [&](const DocumentSnapshot& doc) {
        const auto it = std::lower_bound(
            current.begin(), current.end(), doc, [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
                return compareByOrder(order, a.id, a.data, b.id, b.data) < 0;
            });
        const int at = static_cast<int>(it - current.begin());
        current.insert(it, doc);
        return at;
    };
    QList<DocumentChange> out;
    // Example with sort values: from A1 B2 C3 to C3 D4 B5. A is removed at 0, leaving B2 C3; D is
    // added at 2; B then moves from 0 to 2. Removing both A and B would give 0 twice, as the list
    // has shrunk in between.
    for (const DocumentSnapshot& d : before) {
        if (!newPaths.contains(d.path)) {
            const int at = positionOf(d.path);
            current.erase(current.begin() + at);
            out.append(DocumentChange{ChangeType::Removed, d, at, -1});
        }
    }
    for (const DocumentSnapshot& d : after) {
        if (!oldByPath.contains(d.path)) {
            out.append(DocumentChange{ChangeType::Added, d, -1, insertSorted(d)});
        }
    }
    for (const DocumentSnapshot& d : after) {
        const DocumentSnapshot* old = oldByPath.value(d.path);
        // Only data counts as a modification; a snapshot that differs just in fromCache yields no
        // change.
        if (old != nullptr && !(old->data == d.data)) {
            const int from = positionOf(d.path);
            current.erase(current.begin() + from);
            out.append(DocumentChange{ChangeType::Modified, d, from, insertSorted(d)});
        }
    }
    return out;
}

} // namespace

void HostedCloud::onListenUpdate(quint64 id, const std::vector<DocumentSnapshot>& documents, bool current,
    bool offline, const std::optional<CloudError>& error, const std::string& rejectedBearer)
{
    const auto it = listeners_.find(id);
    if (it == listeners_.end()) {
        return;
    }
    Listener& l = *it->second;
    if (error) {
        qCInfo(lcHosted).noquote() << "HostedCloud: a listener ended:" << error->toString();
        // removeListener destroys l, so the kind and both callbacks are copied out first.
        const bool isQuery = l.isQuery;
        const DocumentListener onDocument = l.onDocument;
        const QueryListener onQuery = l.onQuery;
        removeListener(id);
        if (isQuery) {
            onQuery(tl::make_unexpected(*error));
        } else {
            onDocument(tl::make_unexpected(*error));
        }
        return;
    }
    // The refusal counts only if that token is still the session's. A late refusal of an older
    // token must not discard one that has since been renewed.
    if (!rejectedBearer.empty() && session_
        && "Bearer " + session_->idToken.toStdString() == rejectedBearer) {
        // The stream waits for the new token (new headers open it again).
        identity_->tokenRejected(session_->idToken);
        identity_->requestToken({});
    }
    if (offline) {
        // Going offline after a delivery changes nothing for the listener. Before one, each
        // offline update tries the cache again until something has been delivered.
        if (!l.delivered) {
            deliverFromCache(l);
        }
        return;
    }
    if (!l.isQuery) {
        DocumentSnapshot snap = documents.empty() ? missingSnapshot(l.docPath) : documents.front();
        remember(snap);
        snap.fromCache = !current;
        // An unchanged document is still delivered when fromCache flips: after X from the cache,
        // the server's confirmation of the same X goes out once more, with fromCache false.
        const bool same
            = l.lastDocument && l.lastDocument->exists == snap.exists && l.lastDocument->data == snap.data;
        if (l.delivered && l.lastFromCache == snap.fromCache && same) {
            return;
        }
        l.delivered = true;
        l.lastFromCache = snap.fromCache;
        l.lastDocument = snap;
        // The callback may cancel its own subscription and so destroy l. Hence the local copy, and
        // hence the state is written before the call.
        const DocumentListener onDocument = l.onDocument;
        onDocument(snap);
        return;
    }
    std::vector<DocumentSnapshot> sorted = documents;
    // The same comparison as in changesBetween, so the positions in the changes agree with the
    // order of the delivered list.
    std::sort(sorted.begin(), sorted.end(), [&](const DocumentSnapshot& a, const DocumentSnapshot& b) {
        return compareByOrder(l.order, a.id, a.data, b.id, b.data) < 0;
    });
    for (DocumentSnapshot& d : sorted) {
        remember(d);
        d.fromCache = !current;
    }
    QuerySnapshot snap;
    snap.fromCache = !current;
    snap.changes = changesBetween(l.docs, sorted, l.order);
    // A first result with no documents has no changes either, but is delivered because delivered
    // is still false.
    if (l.delivered && l.lastFromCache == snap.fromCache && snap.changes.isEmpty()) {
        return;
    }
    snap.documents = QList<DocumentSnapshot>(sorted.begin(), sorted.end());
    l.delivered = true;
    l.lastFromCache = snap.fromCache;
    l.docs = std::move(sorted);
    const QueryListener onQuery = l.onQuery;
    onQuery(snap);
}

// A document the cache does not hold delivers nothing and leaves delivered false. A query is
// delivered even when its cached list is empty.
void HostedCloud::deliverFromCache(Listener& l)
{
    if (!l.isQuery) {
        std::optional<DocumentSnapshot> snap = cached(l.docPath);
        if (!snap) {
            return;
        }
        l.delivered = true;
        l.lastFromCache = true;
        l.lastDocument = snap;
        const DocumentListener onDocument = l.onDocument;
        onDocument(*snap);
        return;
    }
    QuerySnapshot snap;
    snap.documents = cachedQuery(*l.query);
    snap.fromCache = true;
    // This list is the base for the server's next update: after A B from the cache, a server list
    // of A C reports B removed at 1 and C added at 1.
    l.docs.assign(snap.documents.begin(), snap.documents.end());
    for (int i = 0; i < snap.documents.size(); ++i) {
        snap.changes.append(DocumentChange{ChangeType::Added, snap.documents.at(i), -1, i});
    }
    l.delivered = true;
    l.lastFromCache = true;
    const QueryListener onQuery = l.onQuery;
    onQuery(snap);
}

} // namespace tendaro::cloud::hosted
