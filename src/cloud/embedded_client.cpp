/*
 * Answers cloud calls from an EmbeddedCloud object in the same process while keeping the manners
 * of a remote service. An asynchronous call first yields to the event loop, then checks that the
 * client still exists, that its arguments hold and that the backend can be reached, and only then
 * runs a synchronous step on the backend. Documents that come back are kept in the device's cache,
 * which serves cache reads while offline. The session is shared by these calls: it is checked with
 * the backend before it is used, and a change of user is announced through posted events.
 */
#include "cloud/embedded_client.h"

#include "cloud/async_support.h"
#include "cloud/query_engine.h"
#include "cloud/value_codec.h"
#include "cloud/write_ops.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QTimer>

#include <algorithm>
#include <functional>

namespace tendaro::cloud {

namespace {

Q_LOGGING_CATEGORY(lcClient, "tendaro.cloud.client")

CloudError offline()
{
    return makeError(code::kUnavailable,
        QStringLiteral("The service is currently unavailable; the device cannot reach the cloud."));
}

CloudError clientGone()
{
    return makeError(code::kCancelled, QStringLiteral("The cloud client was closed."));
}

template <typename T> tl::unexpected<CloudError> fail(CloudError e)
{
    return tl::make_unexpected(std::move(e));
}

// Runs a synchronous step of a call on the client in the call's turn: once
// the event loop has run, and only if the client still exists by then.
template <typename T, typename Step>
QCoro::Task<CloudResult<T>> inTurn(QPointer<EmbeddedClient> client, Step step)
{
    // A QCoro task starts running when it is called, so the event is posted inside the caller's
    // call and calls take their turns in call order. The client pointer and the step are by-value
    // parameters, so the coroutine keeps them while it waits.
    co_await detail::yieldToEventLoop();
    if (!client) {
        co_return fail<T>(clientGone());
    }
    co_return step(*client);
}

QString parentOf(const QString& path)
{
    // "businesses/abc/products/p1" gives "businesses/abc/products"; a path without a slash, or
    // with its only slash in front, gives an empty text.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash > 0 ? path.left(slash) : QString();
}

QString idOf(const QString& path)
{
    // Without a slash lastIndexOf() gives -1, so the cut starts at 0 and the whole text is the id.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

// A document of the device's cache as a read hands it back.
template <class Cached>
DocumentSnapshot snapshotOfCached(const QString& collectionPath, const QString& id, const Cached& doc)
{
    return DocumentSnapshot{
        collectionPath + u'/' + id, id, doc.exists, doc.data, doc.createTime, doc.updateTime, true};
}

// Runs a server function to its end and hands its result over.
QCoro::Task<> runFunction(AsyncFunctionHandler handler, AuthContext caller, FieldMap data,
    detail::Completion<CloudResult<FieldValue>> done)
{
    // The parameters are held by value because callFunction() may have returned on its time-out
    // while the handler still runs. The late result then meets a Completion that is already
    // resolved and is dropped.
    CloudResult<FieldValue> result = co_await handler(std::move(caller), std::move(data));
    done.resolve(std::move(result));
}

} // namespace

// Only stores its arguments. A kept session is not read before restoreSession() is called.
EmbeddedClient::EmbeddedClient(
    EmbeddedCloud* backend, SessionStore* sessionStore, EmbeddedCloud::SessionOrigin origin)
    : backend_(backend)
    , sessionStore_(sessionStore)
    , sessionOrigin_(origin)
{ }

EmbeddedClient::~EmbeddedClient()
{
    if (backend_) {
        backend_->detach(this);
    }
}

bool EmbeddedClient::isOnline() const
{
    // True also means that backend_ is not null, and the calls below rely on that when they use it
    // without a test of their own. Keep the online check ahead of any use of the backend.
    return reachable_ && backend_ && backend_->isReachable();
}

void EmbeddedClient::setReachable(bool reachable)
{
    if (reachable_ == reachable) {
        return;
    }
    reachable_ = reachable;
    noteReachabilityChanged();
}

// ---- the app ---------------------------------------------------------------------

QCoro::Task<CloudResult<void>> EmbeddedClient::initializeApp(CloudOptions options)
{
    // After the wait only self may be used: the client can be destroyed before the event loop
    // resumes this call, and a plain this would then dangle.
    QPointer<EmbeddedClient> self(this);
    co_await detail::yieldToEventLoop();
    if (!self) {
        co_return fail<void>(clientGone());
    }
    if (self->appInitialized_) {
        co_return fail<void>(makeError(
            code::kFailedPrecondition, QStringLiteral("The default app has already been initialised.")));
    }
    // Only the presence of the backend counts here, not isOnline(), so the app can be initialised
    // while the device is set unreachable.
    if (!self->backend_) {
        co_return fail<void>(offline());
    }
    if (options.apiKey.isEmpty() || options.appId.isEmpty() || options.projectId.isEmpty()) {
        co_return fail<void>(makeError(code::kInvalidArgument,
            QStringLiteral("The app options need an API key, an app id and a project id.")));
    }
    if (options.projectId != self->backend_->options().projectId) {
        co_return fail<void>(makeError(code::kInvalidArgument,
            QStringLiteral("The project \"%1\" is not served by this backend.").arg(options.projectId)));
    }
    self->appInitialized_ = true;
    co_return CloudResult<void>{};
}

CloudResult<void> EmbeddedClient::applyDatabaseSettings(DatabaseSettings settings)
{
    // The flag is raised by reads, writes, queries and counts before their online check, so even a
    // call that then fails offline closes the settings.
    if (databaseUsed_) {
        return fail<void>(makeError(code::kFailedPrecondition,
            QStringLiteral("The database has already been used; settings can no longer be changed.")));
    }
    // -1 is let through as a special value. Otherwise 1048576 is the smallest size accepted and
    // 1048575 is refused.
    if (settings.cacheSizeBytes != -1 && settings.cacheSizeBytes < 1048576) {
        return fail<void>(
            makeError(code::kInvalidArgument, QStringLiteral("The cache size must be at least 1 MB.")));
    }
    settings_ = settings;
    return {};
}

// ---- sessions ----------------------------------------------------------------------

AuthContext EmbeddedClient::authContext() const
{
    // The result is a copy that does not follow the session. Take it after ensureSessionValid(),
    // which may replace the claims or end the session; a context taken earlier would still carry
    // the old user.
    AuthContext auth;
    if (session_) {
        auth.signedIn = true;
        auth.uid = session_->uid;
        auth.claims = session_->claims;
    }
    return auth;
}

void EmbeddedClient::restoreSession()
{
    if (sessionStore_ == nullptr) {
        return;
    }
    const std::optional<QString> text = sessionStore_->load();
    if (!text) {
        return;
    }
    // Text that is not JSON gives an empty object, whose "v" reads as 0, so the check below
    // handles broken text and a wrong version alike.
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    const QString uid = o.value(QLatin1String("uid")).toString();
    const QString credential = o.value(QLatin1String("refresh")).toString();
    const std::optional<FieldMap> claims = decodeFieldMap(QByteArray::fromBase64(
        o.value(QLatin1String("claims")).toString().toLatin1(), QByteArray::Base64UrlEncoding));
    if (o.value(QLatin1String("v")).toInt() != 1 || uid.isEmpty() || credential.isEmpty() || !claims) {
        qCWarning(lcClient) << "EmbeddedClient: the stored session cannot be read; signed out";
        // The unreadable text is removed, so the next start finds no session instead of failing on
        // it again.
        sessionStore_->clear();
        return;
    }
    // The session counts as signed in at once, also offline, but is marked as not validated. The
    // call below checks it now if the backend can be reached; otherwise a later call does.
    session_ = Session{uid, *claims, credential, false};
    ensureSessionValid();
}

void EmbeddedClient::saveSession()
{
    if (sessionStore_ == nullptr || !session_) {
        return;
    }
    // These keys and the claims encoding are what restoreSession() reads back. A change to the
    // layout has to be made in both, since a session it cannot read is cleared and the user is
    // signed out.
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("uid"), session_->uid);
    o.insert(QLatin1String("refresh"), session_->refreshCredential);
    o.insert(QLatin1String("claims"),
        QString::fromLatin1(encodeFieldMap(session_->claims).toBase64(QByteArray::Base64UrlEncoding)));
    sessionStore_->save(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// A restored session is checked with the server once it can be reached, the
// way a refresh of the ID token would: a credential the server no longer
// knows signs the device out.
void EmbeddedClient::ensureSessionValid()
{
    // Calls put this in front of their backend work; once a session is validated it returns here
    // at no cost. Offline it leaves the session as it is, so a lost connection does not sign
    // anyone out.
    if (!session_ || session_->validated || !isOnline()) {
        return;
    }
    // A credential the backend does not know is final unless the session's origin is ThisDevice.
    // In that case the backend is offered the uid and claims kept here, and if it adopts them the
    // refresh is repeated, so that the grant used below comes from the backend either way.
    auto grant = backend_->refreshSession(session_->refreshCredential);
    if (!grant && sessionOrigin_ == EmbeddedCloud::SessionOrigin::ThisDevice
        && backend_->adoptLostSession(
            session_->refreshCredential, EmbeddedCloud::SessionGrant{session_->uid, session_->claims})) {
        grant = backend_->refreshSession(session_->refreshCredential);
    }
    if (!grant || grant->uid != session_->uid) {
        qCWarning(lcClient) << "EmbeddedClient: the stored session is no longer valid; signed out";
        // The session is ended before the loss is noted, so a receiver of sessionWasLost() already
        // finds currentUser() empty. Callers must look at session_ again after this method, as it
        // may be gone.
        endSession(false);
        noteSessionLost();
        return;
    }
    // The backend's claims replace the restored ones, so rights changed since the last run take
    // effect from here on.
    session_->claims = grant->claims;
    session_->validated = true;
}

void EmbeddedClient::endSession(bool revoke)
{
    if (!session_) {
        return;
    }
    // Offline the credential cannot be revoked, but the device still forgets it below, so signing
    // out works without a connection.
    if (revoke && isOnline()) {
        backend_->revokeSession(session_->refreshCredential);
    }
    session_.reset();
    if (sessionStore_ != nullptr) {
        sessionStore_->clear();
    }
    // Announced only after session_ is reset, because announceAuthState() reads the user straight
    // away. With nobody signed in the method has returned earlier and nothing is announced.
    announceAuthState();
}

void EmbeddedClient::announceAuthState()
{
    // What a listener may read changes with the user.
    for (auto& [id, l] : listeners_) {
        l->dirty = true;
    }
    scheduleFlush();
    QPointer<EmbeddedClient> self(this);
    // The user is fixed now, not when the event runs. A sign-in followed at once by a sign-out is
    // therefore heard as two states, first the user and then none, instead of none twice.
    const std::optional<CloudUser> user = currentUser();
    detail::post([self, user]() {
        if (!self) {
            return;
        }
        // The ids are collected first because a callback may add or remove listeners, which could
        // invalidate an iterator over the map. Each id is looked up again before its call, so a
        // listener removed by an earlier callback is not called.
        std::vector<quint64> ids;
        for (const auto& [id, cb] : self->authListeners_) {
            ids.push_back(id);
        }
        for (quint64 id : ids) {
            // The callback before this one may have destroyed the client.
            if (!self) {
                return;
            }
            const auto it = self->authListeners_.find(id);
            if (it != self->authListeners_.end()) {
                // The callback is copied because it may cancel its own subscription; erasing the
                // map entry would otherwise destroy the function while it runs.
                const AuthListener cb = it->second;
                cb(user);
            }
        }
    });
}

std::optional<CloudUser> EmbeddedClient::currentUser() const
{
    if (!session_) {
        return std::nullopt;
    }
    return CloudUser{session_->uid};
}

CloudResult<CloudUser> EmbeddedClient::signInNow(const QString& token)
{
    // Sign-in reports being offline with its own code, "network-request-failed", where the
    // database calls use "unavailable".
    if (!isOnline()) {
        return fail<CloudUser>(makeError(code::kNetworkRequestFailed,
            QStringLiteral("A network error has occurred; the device cannot reach the sign-in service.")));
    }
    auto grant = backend_->signIn(token);
    if (!grant) {
        return fail<CloudUser>(grant.error());
    }
    // The earlier session is revoked only once the new sign-in has succeeded, so a refused token
    // leaves the present user signed in.
    if (session_) {
        backend_->revokeSession(session_->refreshCredential);
    }
    // Marked as validated, since the backend has just granted it. It is saved before the change is
    // announced, so listeners run with the new session already stored.
    session_ = Session{grant->uid, grant->claims, grant->refreshCredential, true};
    saveSession();
    noteSessionFound();
    announceAuthState();
    return CloudUser{grant->uid};
}

QCoro::Task<CloudResult<CloudUser>> EmbeddedClient::signInWithCustomToken(QString token)
{
    return inTurn<CloudUser>(
        this, [token](EmbeddedClient& client) -> CloudResult<CloudUser> { return client.signInNow(token); });
}

QCoro::Task<CloudResult<FieldMap>> EmbeddedClient::idTokenClaims()
{
    return inTurn<FieldMap>(this, [](EmbeddedClient& client) -> CloudResult<FieldMap> {
        // Offline this changes nothing, and the claims held on the device are handed out.
        client.ensureSessionValid();
        if (!client.session_) {
            return fail<FieldMap>(makeError(code::kUnauthenticated, QStringLiteral("Nobody is signed in.")));
        }
        return client.session_->claims;
    });
}

Subscription EmbeddedClient::onAuthStateChanged(AuthListener listener)
{
    const quint64 id = nextId_++;
    authListeners_.emplace(id, std::move(listener));
    QPointer<EmbeddedClient> self(this);
    // The first callback is posted and reads the user when it runs, so it gives the state of that
    // moment and not that of the registration. If the listener is removed before then, the lookup
    // fails and it is never called.
    detail::post([self, id]() {
        if (!self) {
            return;
        }
        const auto it = self->authListeners_.find(id);
        if (it != self->authListeners_.end()) {
            const AuthListener cb = it->second;
            cb(self->currentUser());
        }
    });
    // The subscription may outlive the client; the guarded pointer then makes cancelling do
    // nothing.
    return Subscription([self, id]() {
        if (self) {
            self->authListeners_.erase(id);
        }
    });
}

QCoro::Task<CloudResult<void>> EmbeddedClient::signOut()
{
    return inTurn<void>(this, [](EmbeddedClient& client) -> CloudResult<void> {
        client.endSession(true);
        return {};
    });
}

// ---- documents ---------------------------------------------------------------------

void EmbeddedClient::remember(const DocumentSnapshot& snapshot)
{
    // Missing documents are stored too, with exists false. A later cache read can then answer that
    // the document does not exist, where one never read fails with "unavailable".
    cache_[parentOf(snapshot.path)].insert_or_assign(snapshot.id,
        CachedDocument{snapshot.data, snapshot.createTime, snapshot.updateTime, snapshot.exists});
}

void EmbeddedClient::rememberChanges(const QList<DocumentChange>& changes)
{
    std::map<QString, CachedDocument>* docs = nullptr;
    QString parent;
    for (const DocumentChange& c : changes) {
        // Left the query; it may still exist.
        const DocumentSnapshot s
            = c.type == ChangeType::Removed ? backend_->snapshotOf(c.document.path) : c.document;
        // Neighbouring changes mostly share a collection, so its map is looked up again only when
        // the path does not fit the parent. For parent "businesses/abc/products" (23 characters)
        // and id "p1" the path must be 23 + 2 + 1 = 26 long; the length rules out deeper paths
        // that merely begin the same. The pointer is renewed with every lookup that may insert
        // into cache_, so it does not go stale.
        if (docs == nullptr || !s.path.startsWith(parent)
            || s.path.size() != parent.size() + s.id.size() + 1) {
            parent = parentOf(s.path);
            docs = &cache_[parent];
        }
        // A query's changes come mostly in id order: the end is the hint.
        docs->insert_or_assign(
            docs->end(), s.id, CachedDocument{s.data, s.createTime, s.updateTime, s.exists});
    }
}

std::optional<DocumentSnapshot> EmbeddedClient::cached(const QString& path) const
{
    const QString parent = parentOf(path);
    const auto c = cache_.constFind(parent);
    if (c == cache_.constEnd()) {
        return std::nullopt;
    }
    const auto d = c->find(idOf(path));
    if (d == c->end()) {
        return std::nullopt;
    }
    return snapshotOfCached(parent, d->first, d->second);
}

QList<DocumentSnapshot> EmbeddedClient::cachedQuery(const Query& query) const
{
    QList<DocumentSnapshot> out;
    const auto c = cache_.constFind(query.collectionPath());
    if (c == cache_.constEnd()) {
        return out;
    }
    // The two lists run in parallel: executeQuery() answers with positions in candidates, and the
    // same position in found leads to the id and the times. Both must be filled under the same
    // condition. Documents known to be missing are left out of both.
    std::vector<QueryCandidate> candidates;
    std::vector<const std::pair<const QString, CachedDocument>*> found;
    for (const auto& entry : *c) {
        if (entry.second.exists) {
            candidates.push_back(QueryCandidate{entry.first, &entry.second.data});
            found.push_back(&entry);
        }
    }
    for (std::size_t i : executeQuery(query, candidates)) {
        out.append(snapshotOfCached(query.collectionPath(), found[i]->first, found[i]->second));
    }
    return out;
}

CloudResult<DocumentSnapshot> EmbeddedClient::getNow(const QString& path, Source source)
{
    const auto p = ResourcePath::parseDocument(path);
    if (!p) {
        return fail<DocumentSnapshot>(p.error());
    }
    // Set after the path check, so a malformed path does not close the database settings.
    databaseUsed_ = true;
    if (source == Source::Cache) {
        if (auto c = cached(p->text())) {
            return *c;
        }
        return fail<DocumentSnapshot>(makeError(code::kUnavailable,
            QStringLiteral(
                "Failed to get the document from the cache; it has not been read on this device.")));
    }
    if (!isOnline()) {
        return fail<DocumentSnapshot>(offline());
    }
    ensureSessionValid();
    auto snap = backend_->clientGet(authContext(), p->text());
    // A refused or failed read leaves the cached document as it was.
    if (snap) {
        remember(*snap);
    }
    return snap;
}

QCoro::Task<CloudResult<DocumentSnapshot>> EmbeddedClient::getDocument(QString path, Source source)
{
    return inTurn<DocumentSnapshot>(
        this, [path, source](EmbeddedClient& client) -> CloudResult<DocumentSnapshot> {
            return client.getNow(path, source);
        });
}

CloudResult<void> EmbeddedClient::writeNow(
    const QString& path, const std::optional<FieldMap>& data, SetOptions options, const QString& writeId)
{
    // Sets and deletes share this method: absent data means a delete. An empty writeId selects the
    // plain write, any other the one applied once.
    const auto p = ResourcePath::parseDocument(path);
    if (!p) {
        return fail<void>(p.error());
    }
    if (data) {
        if (auto v = validateWriteData(*data); !v) {
            return v;
        }
    }
    databaseUsed_ = true;
    if (!isOnline()) {
        return fail<void>(offline());
    }
    ensureSessionValid();
    const AuthContext auth = authContext();
    auto result = writeId.isEmpty() ? backend_->write(&auth, p->text(), data, options)
                                    : backend_->writeOnce(&auth, p->text(), data, options, writeId);
    if (!result) {
        return fail<void>(result.error());
    }
    // Only a write the backend accepted reaches the cache. It is remembered even when the reply
    // then counts as lost: the document has changed, although the caller hears "unavailable" and
    // may send the write again.
    remember(*result);
    if (backend_->takeLostReply()) {
        return fail<void>(offline());
    }
    return {};
}

QCoro::Task<CloudResult<void>> EmbeddedClient::setDocument(QString path, FieldMap data, SetOptions options)
{
    return inTurn<void>(this, [path, data, options](EmbeddedClient& client) -> CloudResult<void> {
        return client.writeNow(path, data, options);
    });
}

QCoro::Task<CloudResult<void>> EmbeddedClient::deleteDocument(QString path)
{
    return inTurn<void>(this, [path](EmbeddedClient& client) -> CloudResult<void> {
        return client.writeNow(path, std::nullopt, SetOptions{});
    });
}

QCoro::Task<CloudResult<void>> EmbeddedClient::setDocumentOnce(
    QString path, FieldMap data, SetOptions options, QString writeId)
{
    return inTurn<void>(this, [path, data, options, writeId](EmbeddedClient& client) -> CloudResult<void> {
        // Refused here because writeNow() takes an empty id for a plain write, which would be
        // applied again at each repeat.
        if (writeId.isEmpty()) {
            return fail<void>(makeError(code::kInvalidArgument, QStringLiteral("Invalid write id.")));
        }
        return client.writeNow(path, data, options, writeId);
    });
}

QCoro::Task<CloudResult<void>> EmbeddedClient::deleteDocumentOnce(QString path, QString writeId)
{
    return inTurn<void>(this, [path, writeId](EmbeddedClient& client) -> CloudResult<void> {
        if (writeId.isEmpty()) {
            return fail<void>(makeError(code::kInvalidArgument, QStringLiteral("Invalid write id.")));
        }
        return client.writeNow(path, std::nullopt, SetOptions{}, writeId);
    });
}

QCoro::Task<void> EmbeddedClient::writeEachOnce(std::vector<OnceWrite> writes, OnceResults report)
{
    QPointer<EmbeddedClient> self(this);
    co_await detail::yieldToEventLoop();
    std::vector<std::pair<std::size_t, CloudResult<void>>> out;
    out.reserve(writes.size());
    if (!self) {
        // Each write gets its outcome even when the client is gone, so the caller is not left
        // waiting for an index.
        for (std::size_t i = 0; i < writes.size(); ++i) {
            out.emplace_back(i, fail<void>(clientGone()));
        }
        report(std::move(out));
        co_return;
    }
    self->databaseUsed_ = true;
    // What the backend is handed: the writes this device lets through.
    std::vector<OnceWrite> checked;
    std::vector<std::size_t> checkedIndex;
    checked.reserve(writes.size());
    // Read once, so the whole batch is treated as online or offline alike.
    const bool online = self->isOnline();
    if (online) {
        self->ensureSessionValid();
    }
    for (std::size_t i = 0; i < writes.size(); ++i) {
        OnceWrite& w = writes[i];
        if (w.writeId.isEmpty()) {
            out.emplace_back(
                i, fail<void>(makeError(code::kInvalidArgument, QStringLiteral("Invalid write id."))));
            continue;
        }
        const auto p = ResourcePath::parseDocument(w.path);
        if (!p) {
            out.emplace_back(i, fail<void>(p.error()));
            continue;
        }
        if (w.data) {
            if (auto v = validateWriteData(*w.data); !v) {
                out.emplace_back(i, fail<void>(v.error()));
                continue;
            }
        }
        if (!online) {
            out.emplace_back(i, fail<void>(offline()));
            continue;
        }
        // checkedIndex keeps the write's place in the caller's list. If the second of three writes
        // has no id, the backend gets writes 0 and 2, and its result 1 is reported under index 2.
        // Outcomes refused on the device come first in out, so the caller must go by index and not
        // by order.
        checked.push_back(std::move(w));
        checkedIndex.push_back(i);
    }
    if (!checked.empty()) {
        const AuthContext auth = self->authContext();
        std::vector<CloudResult<DocumentSnapshot>> results = self->backend_->writeEachOnce(&auth, checked);
        for (std::size_t k = 0; k < results.size(); ++k) {
            if (!results[k]) {
                out.emplace_back(checkedIndex[k], fail<void>(results[k].error()));
                continue;
            }
            self->remember(*results[k]);
            // Asked after each stored write, so a lost reply is reported for that write while the
            // others keep their success.
            out.emplace_back(checkedIndex[k],
                self->backend_->takeLostReply() ? fail<void>(offline()) : CloudResult<void>{});
        }
    }
    report(std::move(out));
}

CloudResult<QuerySnapshot> EmbeddedClient::queryNow(const Query& query, Source source)
{
    if (auto p = ResourcePath::parseCollection(query.collectionPath()); !p) {
        return fail<QuerySnapshot>(p.error());
    }
    if (auto v = query.validate(); !v) {
        return fail<QuerySnapshot>(v.error());
    }
    databaseUsed_ = true;
    QuerySnapshot out;
    if (source == Source::Cache) {
        // A collection this device has never read gives an empty list here, not a failure as a
        // single document does.
        out.documents = cachedQuery(query);
        out.fromCache = true;
    } else {
        if (!isOnline()) {
            return fail<QuerySnapshot>(offline());
        }
        ensureSessionValid();
        auto docs = backend_->clientQuery(authContext(), query);
        if (!docs) {
            return fail<QuerySnapshot>(docs.error());
        }
        out.documents = std::move(*docs);
        for (const DocumentSnapshot& d : out.documents) {
            remember(d);
        }
    }
    // A single read has no earlier snapshot to compare with, so each document is listed as added,
    // with old index -1 and its place in the result as the new one.
    for (qsizetype i = 0; i < out.documents.size(); ++i) {
        out.changes.append(DocumentChange{ChangeType::Added, out.documents.at(i), -1, static_cast<int>(i)});
    }
    return out;
}

QCoro::Task<CloudResult<QuerySnapshot>> EmbeddedClient::getQuery(Query query, Source source)
{
    return inTurn<QuerySnapshot>(this, [query, source](EmbeddedClient& client) -> CloudResult<QuerySnapshot> {
        return client.queryNow(query, source);
    });
}

CloudResult<qint64> EmbeddedClient::countNow(const Query& query)
{
    databaseUsed_ = true;
    if (!isOnline()) {
        return fail<qint64>(offline());
    }
    ensureSessionValid();
    // runQuery() takes no user, so the right to read is checked separately first; without this the
    // count would be told to someone who may not read the documents. The matches are only counted
    // and do not enter the cache.
    if (auto denied = backend_->checkQueryRead(authContext(), query)) {
        return fail<qint64>(*denied);
    }
    return static_cast<qint64>(backend_->runQuery(query).size());
}

QCoro::Task<CloudResult<qint64>> EmbeddedClient::count(Query query)
{
    return inTurn<qint64>(
        this, [query](EmbeddedClient& client) -> CloudResult<qint64> { return client.countNow(query); });
}

QCoro::Task<CloudResult<void>> EmbeddedClient::waitForPendingWrites()
{
    // Calls run in order and a write is confirmed when its call completes,
    // so once this call's turn comes every earlier write is confirmed.
    return inTurn<void>(this, [](EmbeddedClient&) -> CloudResult<void> { return {}; });
}

// ---- functions and storage ---------------------------------------------------------

QCoro::Task<CloudResult<FieldValue>> EmbeddedClient::callFunction(
    QString name, FieldMap data, std::chrono::milliseconds timeout)
{
    QPointer<EmbeddedClient> self(this);
    co_await detail::yieldToEventLoop();
    if (!self) {
        co_return fail<FieldValue>(clientGone());
    }
    if (!self->isOnline()) {
        co_return fail<FieldValue>(offline());
    }
    self->ensureSessionValid();
    const std::optional<AsyncFunctionHandler> handler = self->backend_->function(name);
    if (!handler) {
        co_return fail<FieldValue>(
            makeError(code::kNotFound, QStringLiteral("No function named \"%1\" exists.").arg(name)));
    }
    // The timer and the function both hold a copy of this value, and whichever resolves it first
    // decides the result.
    detail::Completion<CloudResult<FieldValue>> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done]() {
        done.resolve(fail<FieldValue>(
            makeError(code::kDeadlineExceeded, QStringLiteral("The function did not answer in time."))));
    });
    // Started before the handler, whose first part runs inside the runFunction() call. The task is
    // not awaited: a time-out ends the wait but does not stop the function.
    timer.start(timeout);
    runFunction(*handler, self->authContext(), std::move(data), done);
    // From here on only the coroutine's own variables are used, so the client may be destroyed
    // while the function runs. A handler that finished without suspending has resolved the value
    // already, and the wait is skipped.
    CloudResult<FieldValue> result = co_await done;
    timer.stop();
    co_return result;
}

QCoro::Task<CloudResult<void>> EmbeddedClient::deleteStorageObject(QString downloadUrl)
{
    return inTurn<void>(this, [downloadUrl](EmbeddedClient& client) -> CloudResult<void> {
        if (!client.isOnline()) {
            return fail<void>(offline());
        }
        client.ensureSessionValid();
        // The context is passed on even when nobody is signed in; whether the deletion is allowed
        // is left to the backend.
        return client.backend_->deleteStorageObject(client.authContext(), downloadUrl);
    });
}

} // namespace tendaro::cloud
