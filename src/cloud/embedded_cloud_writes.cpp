// EmbeddedCloud: documents, queries and the write path (commits and
// their observers).
#include "cloud/embedded_cloud.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud_internal.h"
#include "cloud/query_engine.h"
#include "cloud/sqlite_db.h"
#include "cloud/value_codec.h"
#include "cloud/write_ops.h"

#include <algorithm>
#include <exception>

namespace tendaro::cloud {

namespace {

using detail::lcCloud;

// Measured on the encoded fields in store(), so it limits the stored bytes, not the number of
// characters. Exactly 1048576 bytes still pass.
constexpr qsizetype kMaxDocumentBytes = 1048576;
// write() refuses once commitDepth_ is above this, so depths 0 to 16 may write and 17 may not. It
// stops observers that keep triggering each other.
constexpr int kMaxObserverDepth = 16;

// Whether a change of this document can change what the rules allow.
bool rulesRelevant(const ResourcePath& p)
{
    const QStringList& s = p.segments();
    // businesses/s1 and businesses/s1/sellers/u1 match; businesses/s1/products/p1 does not. The
    // flag travels with the Change to each client's noteCommitted().
    return !s.isEmpty() && s.at(0) == QLatin1String("businesses")
        && (s.size() == 2 || (s.size() == 4 && s.at(2) == QLatin1String("sellers")));
}

// The shop a document belongs to: the {shop} of businesses/{shop}/..., else "".
QString shopOf(const ResourcePath& p)
{
    const QStringList& s = p.segments();
    return s.size() >= 2 && s.at(0) == QLatin1String("businesses") ? s.at(1) : QString();
}

// Accepts 1 to 128 ASCII letters, digits, underscores and hyphens. The ranges are spelled out
// because QChar's own letter test would let other alphabets through.
bool isValidWriteId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128) {
        return false;
    }
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_'
            || c == u'-';
    });
}

} // namespace

// ---- documents ---------------------------------------------------------------------

const EmbeddedCloud::StoredDocument* EmbeddedCloud::find(const QString& parent, const QString& id) const
{
    // The staged state of an open transaction comes before memory. A staged entry without a value
    // is a deletion, so it must answer "missing" here and not fall through to the older document
    // in collections_.
    if (!stagedByPath_.empty()) {
        const auto st = stagedByPath_.find(parent + u'/' + id);
        if (st != stagedByPath_.end()) {
            return st->second ? &*st->second : nullptr;
        }
    }
    const auto c = collections_.constFind(parent);
    if (c == collections_.constEnd()) {
        return nullptr;
    }
    const auto d = c->find(id);
    return d == c->end() ? nullptr : &d->second;
}

// Splits at the last slash: businesses/s1/sellers/u1 is looked up as u1 in businesses/s1/sellers.
// The pointer refers to the stored fields themselves and must not be kept across a write.
const FieldMap* EmbeddedCloud::lookupFields(const QString& path) const
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) {
        return nullptr;
    }
    const StoredDocument* d = find(path.left(slash), path.mid(slash + 1));
    return d != nullptr ? &d->data : nullptr;
}

DocumentLookup EmbeddedCloud::lookup() const
{
    // Goes through find(), so access checks inside a transaction see what it has written so far.
    // The lambda holds this and must not outlive the cloud.
    return [this](const QString& path) { return lookupFields(path); };
}

DocumentSnapshot EmbeddedCloud::snapshotOf(const QString& path) const
{
    // A missing document still gets its path and id, with exists left unset by this method;
    // callers have to test exists.
    DocumentSnapshot s;
    s.path = path;
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    s.id = path.mid(slash + 1);
    if (slash <= 0) {
        return s;
    }
    if (!stagedByPath_.empty()) {
        // Inside a transaction: what it wrote so far.
        const auto st = stagedByPath_.find(path);
        if (st != stagedByPath_.end()) {
            if (st->second) {
                s.exists = true;
                s.data = st->second->data;
                s.createTime = st->second->createTime;
                s.updateTime = st->second->updateTime;
            }
            return s;
        }
    }
    const auto c = collections_.constFind(path.left(slash));
    if (c == collections_.constEnd()) {
        return s;
    }
    const auto d = c->find(s.id);
    if (d != c->end()) {
        // The stored id itself: caches and listeners keep a snapshot of every
        // document, and a copy each was 15 MB at 250,000 products.
        s.id = d->first;
        s.exists = true;
        s.data = d->second.data;
        s.createTime = d->second.createTime;
        s.updateTime = d->second.updateTime;
    }
    return s;
}

namespace {

// A stored document as a query lists it.
template <class Stored>
DocumentSnapshot snapshotOfStored(const QString& collectionPrefix, const QString& id, const Stored& doc)
{
    return DocumentSnapshot{collectionPrefix + id, id, true, doc.data, doc.createTime, doc.updateTime, false};
}

} // namespace

// Looks at collections_ only, so writes still staged in an open transaction do not appear, unlike
// in snapshotOf(). The path and the query are not checked here; serverQuery() and checkQueryRead()
// do that first.
QList<DocumentSnapshot> EmbeddedCloud::runQuery(const Query& query) const
{
    const auto c = collections_.constFind(query.collectionPath());
    if (c == collections_.constEnd()) {
        return {};
    }
    // Two parallel lists: index i names the same document in both, which lets the hits of
    // executeQuery() address stored directly. Only pointers to the fields are gathered, and just
    // the hits become snapshots.
    std::vector<QueryCandidate> docs;
    std::vector<const StoredDocument*> stored;
    docs.reserve(c->size());
    stored.reserve(c->size());
    for (const auto& [id, doc] : *c) {
        docs.push_back(QueryCandidate{id, &doc.data});
        stored.push_back(&doc);
    }
    const std::vector<std::size_t> hits = executeQuery(query, docs);
    QList<DocumentSnapshot> out;
    out.reserve(static_cast<qsizetype>(hits.size()));
    const QString prefix = query.collectionPath() + QLatin1Char('/');
    for (std::size_t i : hits) {
        out.append(snapshotOfStored(prefix, docs[i].id, *stored[i]));
    }
    return out;
}

qsizetype EmbeddedCloud::collectionSize(const QString& collectionPath) const
{
    const auto c = collections_.constFind(collectionPath);
    return c == collections_.constEnd() ? 0 : static_cast<qsizetype>(c->size());
}

QList<DocumentSnapshot> EmbeddedCloud::collectionPage(
    const QString& collectionPath, const std::optional<QString>& after, qsizetype count) const
{
    const auto c = collections_.constFind(collectionPath);
    if (c == collections_.constEnd()) {
        return {};
    }
    QList<DocumentSnapshot> out;
    out.reserve(std::min(count, static_cast<qsizetype>(c->size())));
    const QString prefix = collectionPath + QLatin1Char('/');
    // The page starts strictly behind after: with ids a, b, c and after = b it holds only c. The
    // id in after need not exist any more, so paging goes on across a deletion.
    for (auto it = after ? c->upper_bound(*after) : c->begin(); it != c->end() && out.size() < count; ++it) {
        out.append(snapshotOfStored(prefix, it->first, it->second));
    }
    return out;
}

// The path of each document write: check, apply, ask the rules, then store. No data means delete,
// and a null auth means a server write, which skips the rules. Inside an open transaction the
// change is only staged; otherwise it gets a transaction of its own and is published before the
// return.
CloudResult<DocumentSnapshot> EmbeddedCloud::write(
    const AuthContext* auth, const QString& path, const std::optional<FieldMap>& data, SetOptions options)
{
    const auto p = ResourcePath::parseDocument(path);
    if (!p) {
        return tl::make_unexpected(p.error());
    }
    if (data) {
        if (auto v = validateWriteData(*data); !v) {
            return tl::make_unexpected(v.error());
        }
    }
    if (commitDepth_ > kMaxObserverDepth) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: write observers nest too deeply at" << path;
        return tl::make_unexpected(
            makeError(code::kResourceExhausted, QStringLiteral("Server-side writes nest too deeply.")));
    }
    const QString parent = p->parentText();
    const QString id = p->lastSegment();
    const StoredDocument* old = find(parent, id);
    // A copy, because the change keeps the old fields for the observers after the stored document
    // has been replaced.
    std::optional<FieldMap> before;
    if (old != nullptr) {
        before = old->data;
    }
    // Commit times rise strictly even when the clock stands still or runs back: with the last
    // commit at 5000 and the clock at 4990, this write gets 5001. A restored version keeps its own
    // time instead.
    const Timestamp commitTime{
        restoredVersionMicros_ > 0 ? restoredVersionMicros_ : std::max(nowMicros(), lastCommitMicros_ + 1)};
    std::optional<FieldMap> after;
    if (data) {
        after = applyWrite(before, *data, options, commitTime);
    }
    if (auth != nullptr) {
        AccessRequest request;
        // Existence before the write decides between create and update, whatever the options say,
        // because the rules may treat the two differently.
        request.access = !data ? Access::Delete : (old != nullptr ? Access::Update : Access::Create);
        request.path = *p;
        request.before = before ? &*before : nullptr;
        request.after = after ? &*after : nullptr;
        if (auto denied = checkAccess(*auth, request, lookup())) {
            return tl::make_unexpected(*denied);
        }
    }
    // Deleting a missing document or writing equal fields ends here: no transaction, no new update
    // time and no observer call. This comes after the access check, so a denied write is still
    // reported as denied.
    const bool unchanged = (!before && !after) || (before && after && *before == *after);
    if (unchanged) {
        return snapshotOf(p->text());
    }
    // Whoever opened the transaction commits it. The snapshot comes from the staged state, as
    // collections_ does not have the change yet.
    if (inTransaction_) {
        if (auto r = store(*p, before, after, commitTime, old); !r) {
            return tl::make_unexpected(r.error());
        }
        return snapshotOf(p->text());
    }
    // A write of its own: its own transaction, with the commit time kept.
    if (auto r = beginTransaction(); !r) {
        return tl::make_unexpected(r.error());
    }
    if (auto r = store(*p, before, after, commitTime, old); !r) {
        rollbackTransaction();
        return tl::make_unexpected(r.error());
    }
    // Read before the commit publishes it: an observer may write the
    // document again, and the caller is answered with its own write.
    DocumentSnapshot written = snapshotOf(p->text());
    if (auto r = commitTransaction(); !r) {
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: commit of" << p->text()
                                     << "failed:" << r.error().toString();
        return tl::make_unexpected(r.error());
    }
    // Only now is the id in collections_, since the commit above published it.
    shareStoredId(written);
    return written;
}

void EmbeddedCloud::shareStoredId(DocumentSnapshot& snapshot) const
{
    // Cuts the id and its slash off the path: businesses/s1 has 13 characters, less 2 and 1 leaves
    // the 10 of businesses.
    const auto c = collections_.constFind(snapshot.path.left(snapshot.path.size() - snapshot.id.size() - 1));
    if (c == collections_.constEnd()) {
        return;
    }
    const auto d = c->find(snapshot.id);
    // An observer may already have deleted the document again; the snapshot then keeps its own
    // copy of the id.
    if (d != c->end()) {
        snapshot.id = d->first;
    }
}
CloudResult<DocumentSnapshot> EmbeddedCloud::writeOnce(const AuthContext* auth, const QString& path,
    const std::optional<FieldMap>& data, SetOptions options, const QString& writeId)
{
    // A group of one. The list has one result for each write even when the whole group fails, so
    // front() is valid.
    std::vector<CloudResult<DocumentSnapshot>> results
        = writeEachOnce(auth, {OnceWrite{path, data, options, writeId}});
    return std::move(results.front());
}

// Applies the writes in order within one transaction and answers with one result for each, at the
// same index. A write that fails by itself is undone alone and the others still commit; a failure
// of the transaction fails them all. It needs to open that transaction itself, so it fails inside
// another one.
std::vector<CloudResult<DocumentSnapshot>> EmbeddedCloud::writeEachOnce(
    const AuthContext* auth, const std::vector<OnceWrite>& writes)
{
    std::vector<CloudResult<DocumentSnapshot>> results;
    results.reserve(writes.size());
    // Overwrites results already gathered, because writes that succeeded are lost with the
    // transaction too.
    auto failAll = [&](const CloudError& e) {
        results.assign(writes.size(), tl::make_unexpected(e));
        return std::move(results);
    };
    if (auto r = beginTransaction(); !r) {
        return failAll(r.error());
    }
    bool anyApplied = false;
    for (const OnceWrite& w : writes) {
        results.push_back(applyOnce(auth, w));
        if (!db_->inTransaction()) {
            // SQLite rolled the whole group back on that error (a full disk
            // can): what came before is gone too, and what comes after
            // would be committed on its own, outside the group.
            const CloudError why = results.back()
                ? makeError(code::kInternal, QStringLiteral("The cloud transaction ended early."))
                : results.back().error();
            // Clears the flag and the staged changes, which do not notice that SQLite has ended
            // the transaction.
            rollbackTransaction();
            return failAll(why);
        }
        // A repeated write counts as applied too, since applyOnce() answers it with a snapshot.
        anyApplied = anyApplied || results.back().has_value();
    }
    // Nothing is left to commit, and each write keeps its own error. An empty list also leaves
    // here.
    if (!anyApplied) {
        rollbackTransaction();
        return results;
    }
    if (auto r = commitTransaction(); !r) {
        // Rolled back before memory, a client or an observer saw any of it.
        qCWarning(lcCloud).noquote() << "EmbeddedCloud: commit of" << writes.size()
                                     << "writes failed:" << r.error().toString();
        return failAll(r.error());
    }
    for (auto& result : results) {
        if (result) {
            shareStoredId(*result);
        }
    }
    return results;
}

// One write of a group, inside the group's transaction: undone alone (to
// its savepoint) when it fails.
CloudResult<DocumentSnapshot> EmbeddedCloud::applyOnce(const AuthContext* auth, const OnceWrite& w)
{
    if (!isValidWriteId(w.writeId)) {
        return tl::make_unexpected(makeError(code::kInvalidArgument, QStringLiteral("Invalid write id.")));
    }
    const auto p = ResourcePath::parseDocument(w.path);
    if (!p) {
        return tl::make_unexpected(p.error());
    }
    const QString shop = shopOf(*p);
    // A repeat is answered with the document as it is now, which may differ from what the first
    // call returned. Writes earlier in the same group count as well, since their markers are
    // already visible in this transaction.
    if (hasAppliedWrite(shop, w.writeId)) {
        return snapshotOf(p->text());
    }
    if (auto r = db_->run("SAVEPOINT once"); !r) {
        return tl::make_unexpected(r.error());
    }
    // The savepoint covers the database only; this count marks the same point in the staged
    // changes, so undo can bring both back together.
    const std::size_t stagedBefore = staged_.size();
    auto undo = [&](CloudError e) -> CloudResult<DocumentSnapshot> {
        db_->run("ROLLBACK TO once");
        // ROLLBACK TO leaves the savepoint open, so it has to be released as well.
        db_->run("RELEASE once");
        dropStagedAfter(stagedBefore);
        return tl::make_unexpected(std::move(e));
    };
    // The marker shares the savepoint with the change. Were it stored apart, a failure between the
    // two could lose the write or let it be applied twice.
    detail::SqliteStatement* s = db_->statement("INSERT INTO applied_writes(shop, write_id) VALUES(?1, ?2)");
    if (s == nullptr) {
        return undo(db_->lastError(QStringLiteral("Cloud write")));
    }
    s->bind(1, shop);
    s->bind(2, w.writeId);
    s->step();
    if (!s->ok()) {
        return undo(db_->lastError(QStringLiteral("Cloud write")));
    }
    // write() stages its change only once its own statement has succeeded.
    auto result = write(auth, w.path, w.data, w.options);
    if (!result) {
        return undo(result.error());
    }
    if (auto r = db_->run("RELEASE once"); !r) {
        return undo(r.error());
    }
    return result;
}

// Ids are kept apart by shop, so the same id in two shops means two writes. Documents outside
// businesses/{shop} share the empty shop name.
bool EmbeddedCloud::hasAppliedWrite(const QString& shopId, const QString& writeId) const
{
    detail::SqliteStatement* s
        = db_->statement("SELECT 1 FROM applied_writes WHERE shop = ?1 AND write_id = ?2");
    if (s == nullptr) {
        return false;
    }
    s->bind(1, shopId);
    s->bind(2, writeId);
    const bool found = s->step();
    s->reset();
    return found;
}

// Uses up one of the replies set to be lost: with lostReplies_ at 2, two calls give true and the
// third false.
bool EmbeddedCloud::takeLostReply()
{
    if (lostReplies_ <= 0) {
        return false;
    }
    --lostReplies_;
    return true;
}

// Writes the row first and stages the change only after the statement has succeeded, so an early
// return leaves nothing staged. It needs an open transaction and does not touch collections_;
// publish() does that after the commit.
CloudResult<void> EmbeddedCloud::store(const ResourcePath& path, const std::optional<FieldMap>& before,
    const std::optional<FieldMap>& after, Timestamp commitTime, const StoredDocument* old)
{
    const QString parent = path.parentText();
    const QString id = path.lastSegment();
    // An update keeps the creation time, which the upsert below also leaves out of its update
    // list. A document deleted and written again starts with a new one.
    const Timestamp created = old != nullptr ? old->createTime : commitTime;
    if (after) {
        const QByteArray bytes = encodeFieldMap(*after);
        if (bytes.size() > kMaxDocumentBytes) {
            return tl::make_unexpected(makeError(
                code::kInvalidArgument, QStringLiteral("The document exceeds the size limit of 1 MB.")));
        }
        detail::SqliteStatement* s = db_->statement("INSERT INTO documents(collection, id, data, "
                                                    "create_time, update_time) VALUES(?1, ?2, ?3, ?4, ?5) "
                                                    "ON CONFLICT(collection, id) DO UPDATE SET data = "
                                                    "excluded.data, update_time = excluded.update_time");
        if (s == nullptr) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud write")));
        }
        s->bind(1, parent);
        s->bind(2, id);
        s->bind(3, bytes);
        s->bind(4, created.micros);
        s->bind(5, commitTime.micros);
        s->step();
        if (!s->ok()) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud write")));
        }
    } else {
        detail::SqliteStatement* s
            = db_->statement("DELETE FROM documents WHERE collection = ?1 AND id = ?2");
        if (s == nullptr) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud delete")));
        }
        s->bind(1, parent);
        s->bind(2, id);
        s->step();
        if (!s->ok()) {
            return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud delete")));
        }
    }
    // A restored older version leaves the clock where it is.
    lastCommitMicros_ = std::max(lastCommitMicros_, commitTime.micros);

    Change change{parent, id, path.text(), rulesRelevant(path), before, std::nullopt, commitTime};
    if (after) {
        change.after = StoredDocument{withSharedNames(*after, storedNames_), created, commitTime};
    }
    // stagedByPath_ holds the latest state of each path for reads, while staged_ keeps each change
    // in order. A document written twice in one transaction therefore reaches the observers twice,
    // the second time with the first result as its before.
    stagedByPath_.insert_or_assign(change.path, change.after);
    staged_.push_back(std::move(change));
    return {};
}

// ---- transactions ------------------------------------------------------------------

CloudResult<void> EmbeddedCloud::beginTransaction()
{
    // Transactions do not nest. The flag also tells write() to stage its change and leave the
    // commit to the opener.
    if (inTransaction_) {
        return tl::make_unexpected(
            makeError(code::kInternal, QStringLiteral("A cloud transaction is already open.")));
    }
    if (auto r = db_->exec("BEGIN"); !r) {
        return r;
    }
    inTransaction_ = true;
    return {};
}

// Ends the transaction in a fixed order: record the commit time, commit, clear the staged state,
// publish. On failure it has already rolled back, so callers only pass the error on.
CloudResult<void> EmbeddedCloud::commitTransaction()
{
    // The commit time is written inside the transaction, so it lands together with the documents
    // or not at all. A transaction without document changes, such as one storing sessions, skips
    // it.
    CloudResult<void> committed = staged_.empty() ? CloudResult<void>{} : recordCommitTime(lastCommitMicros_);
    if (committed) {
        committed = db_->exec("COMMIT");
    }
    if (!committed) {
        rollbackTransaction();
        return committed;
    }
    // Cleared before publish(), whose observers may write and need to open transactions of their
    // own.
    inTransaction_ = false;
    if (!staged_.empty()) {
        storedCommitMicros_ = lastCommitMicros_;
        // A timer already running is left alone, so steady writes cannot keep pushing it back. An
        // in-memory database does not start it.
        if (!checkpointTimer_.isActive() && options_.databasePath != QLatin1String(":memory:")) {
            checkpointTimer_.start();
        }
    }
    std::vector<Change> changes = std::move(staged_);
    staged_.clear();
    // Must be empty before publish(): stale entries would hide what the observers write from later
    // reads.
    stagedByPath_.clear();
    publish(std::move(changes));
    return {};
}

void EmbeddedCloud::rollbackTransaction()
{
    // SQLite may have rolled back already (a failed commit): then this
    // finds no transaction, which is as good.
    db_->exec("ROLLBACK");
    inTransaction_ = false;
    staged_.clear();
    stagedByPath_.clear();
}

void EmbeddedCloud::dropStagedAfter(std::size_t count)
{
    if (staged_.size() <= count) {
        return;
    }
    staged_.resize(count);
    // Rebuilt, not trimmed, because a dropped change may have covered an earlier one to the same
    // path. With A=1, B=1, A=2 cut back to two changes, A has to read 1 again.
    stagedByPath_.clear();
    for (const Change& c : staged_) {
        stagedByPath_.insert_or_assign(c.path, c.after);
    }
}

// Has to run inside the open transaction, before COMMIT. The fixed key keeps a single value,
// replaced each time.
CloudResult<void> EmbeddedCloud::recordCommitTime(qint64 micros)
{
    detail::SqliteStatement* s = db_->statement("INSERT OR REPLACE INTO meta(key, value) VALUES(?1, ?2)");
    if (s == nullptr) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud write")));
    }
    s->bind(1, QStringLiteral("last_commit"));
    s->bind(2, micros);
    s->step();
    if (!s->ok()) {
        return tl::make_unexpected(db_->lastError(QStringLiteral("Cloud write")));
    }
    return {};
}

// Makes committed changes visible in three passes: memory, then clients, then observers. Each pass
// finishes for all changes before the next begins, so an observer called for the first change
// already finds the last one in memory.
void EmbeddedCloud::publish(std::vector<Change> changes)
{
    for (const Change& c : changes) {
        if (c.after) {
            collections_[c.parent][c.id] = *c.after;
        } else {
            auto collection = collections_.find(c.parent);
            if (collection != collections_.end()) {
                collection->erase(c.id);
                // An emptied collection is removed, so collections_ does not collect empty
                // entries.
                if (collection->empty()) {
                    collections_.erase(collection);
                }
            }
        }
    }
    const std::vector<EmbeddedClient*> clients = clients_;
    for (const Change& c : changes) {
        for (EmbeddedClient* client : clients) {
            client->noteCommitted(c.parent, c.id, c.path, c.rulesRelevant);
        }
    }
    if (observers_.empty()) {
        return;
    }
    // A copy, since observers may add or remove observers while running. One added meanwhile is
    // not called for these changes, and one removed still is.
    const std::map<int, WriteObserver> observers = observers_;
    ++commitDepth_;
    // What the observers write for these changes commits once, as the
    // changes did (an import's feed rows are one flush, not one each).
    const bool grouped = changes.size() > 1 && beginTransaction().has_value();
    for (Change& c : changes) {
        std::optional<FieldMap> after;
        if (c.after) {
            after = std::move(c.after->data);
        }
        const WriteEvent event{c.path, std::move(c.before), std::move(after), c.commitTime};
        for (const auto& [observerId, observer] : observers) {
            // A throwing observer is logged and the rest still run. An exception escaping here
            // would also skip the decrement of commitDepth_ and leave a grouped transaction open.
            try {
                observer(event);
            } catch (const std::exception& e) {
                qCWarning(lcCloud).noquote() << "EmbeddedCloud: write observer failed:" << e.what();
            } catch (...) {
                qCWarning(lcCloud).noquote() << "EmbeddedCloud: write observer failed";
            }
        }
    }
    if (grouped) {
        // Commits while commitDepth_ is still raised, so the publish() inside it counts one level
        // deeper and the nesting limit also holds for grouped writes.
        if (auto r = commitTransaction(); !r) {
            qCWarning(lcCloud).noquote()
                << "EmbeddedCloud: the write observers' writes were not stored:" << r.error().toString();
        }
    }
    --commitDepth_;
}

// ---- server side -----------------------------------------------------------------

std::optional<DocumentSnapshot> EmbeddedCloud::serverGet(const QString& path) const
{
    // An invalid path and a missing document give the same nullopt.
    if (!ResourcePath::parseDocument(path)) {
        return std::nullopt;
    }
    DocumentSnapshot s = snapshotOf(path);
    if (!s.exists) {
        return std::nullopt;
    }
    return s;
}

CloudResult<void> EmbeddedCloud::serverSet(const QString& path, const FieldMap& data, SetOptions options)
{
    // The null auth makes this a server write: the rules are skipped, but validation, size limit
    // and observers apply as for clients.
    auto r = write(nullptr, path, data, options);
    if (!r) {
        return tl::make_unexpected(r.error());
    }
    return {};
}

CloudResult<void> EmbeddedCloud::serverDelete(const QString& path)
{
    // Deleting a document that does not exist succeeds, because write() treats it as unchanged.
    auto r = write(nullptr, path, std::nullopt, SetOptions{});
    if (!r) {
        return tl::make_unexpected(r.error());
    }
    return {};
}

CloudResult<QList<DocumentSnapshot>> EmbeddedCloud::serverQuery(const Query& query) const
{
    if (auto p = ResourcePath::parseCollection(query.collectionPath()); !p) {
        return tl::make_unexpected(p.error());
    }
    if (auto v = query.validate(); !v) {
        return tl::make_unexpected(v.error());
    }
    return runQuery(query);
}
int EmbeddedCloud::addWriteObserver(WriteObserver observer)
{
    // Ids count upwards, and observers_ is ordered by id, so observers run in the order they were
    // added.
    const int id = nextObserverId_++;
    observers_.emplace(id, std::move(observer));
    return id;
}

void EmbeddedCloud::removeWriteObserver(int id)
{
    observers_.erase(id);
}

// ---- client reads ------------------------------------------------------------------

std::optional<CloudError> EmbeddedCloud::checkDocumentRead(
    const AuthContext& auth, const ResourcePath& path) const
{
    AccessRequest request;
    request.access = Access::Get;
    request.path = path;
    // Null for a missing document; the rules are asked all the same and decide whether the caller
    // may learn that it is missing.
    request.before = lookupFields(path.text());
    return checkAccess(auth, request, lookup());
}

// Judges the query itself, before any document is read. Like checkDocumentRead(), it returns
// nullopt when the read is allowed.
std::optional<CloudError> EmbeddedCloud::checkQueryRead(const AuthContext& auth, const Query& query) const
{
    const auto p = ResourcePath::parseCollection(query.collectionPath());
    if (!p) {
        return p.error();
    }
    if (auto v = query.validate(); !v) {
        return v.error();
    }
    AccessRequest request;
    request.access = Access::List;
    request.path = *p;
    request.query = &query;
    return checkAccess(auth, request, lookup());
}

CloudResult<DocumentSnapshot> EmbeddedCloud::clientGet(const AuthContext& auth, const QString& path) const
{
    const auto p = ResourcePath::parseDocument(path);
    if (!p) {
        return tl::make_unexpected(p.error());
    }
    // Checked before the snapshot is taken, so only a permitted caller can get one with exists
    // unset.
    if (auto denied = checkDocumentRead(auth, *p)) {
        return tl::make_unexpected(*denied);
    }
    return snapshotOf(p->text());
}

CloudResult<QList<DocumentSnapshot>> EmbeddedCloud::clientQuery(
    const AuthContext& auth, const Query& query) const
{
    // This also validates the path and the query, which runQuery() expects to have been done.
    if (auto denied = checkQueryRead(auth, query)) {
        return tl::make_unexpected(*denied);
    }
    return runQuery(query);
}
} // namespace tendaro::cloud
