/*
 * Carries the cloud calls of this process to the first till as framed JSON over a local socket. A
 * call goes through request, which connects when needed, gives the message an id and waits in
 * pending_ until onMessage finds the reply, the time runs out or the connection drops. Listeners
 * outlive a connection: dropConnection marks them unsent, and the next welcome sends them again.
 * Callbacks and resumed calls may destroy the client or change its maps, so entries are taken out
 * before they are resolved and a QPointer is checked before members are used again.
 */
#include "cloud/remote_embedded_client.h"

#include <QHash>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QTcpSocket>
#include <QTimer>

namespace tendaro::cloud {

namespace {

Q_LOGGING_CATEGORY(lcRemote, "tendaro.cloud.remote")

CloudError unavailable(const QString& why)
{
    return makeError(code::kUnavailable, QStringLiteral("The first till cannot be reached: %1.").arg(why));
}

CloudError clientGone()
{
    return makeError(code::kCancelled, QStringLiteral("The cloud client was closed."));
}

CloudError unreadable()
{
    return makeError(code::kInternal, QStringLiteral("The first till sent an answer that cannot be read."));
}

template <typename T> CloudResult<T> fail(CloudError e)
{
    return tl::make_unexpected(std::move(e));
}

// A value that is not text, or is empty, means that nobody is signed in.
std::optional<CloudUser> userOf(const QJsonValue& json)
{
    if (json.isString() && !json.toString().isEmpty()) {
        return CloudUser{json.toString()};
    }
    return std::nullopt;
}

QString sourceText(Source source)
{
    return source == Source::Cache ? QStringLiteral("cache") : QStringLiteral("server");
}

// The path is not compared, so the caller must already have paired the two by path or by listener.
bool sameDocument(const DocumentSnapshot& a, const DocumentSnapshot& b)
{
    return a.exists == b.exists && a.fromCache == b.fromCache && a.updateTime == b.updateTime
        && a.data == b.data;
}

// The first delivery of a listener started again on a new connection (every
// document added) told as the changes since `before`, the last delivery it
// gave: removals, then additions, then modifications. False when nothing
// changed.
bool tellChangesSince(const QuerySnapshot& before, QuerySnapshot& now)
{
    // With before = [A, B] and now = [B changed, C], the changes are A removed (0, -1), C added
    // (-1, 1) and B modified (1, 0). Removed entries carry the old document, the others the new
    // one.
    QHash<QString, int> newAt;
    newAt.reserve(now.documents.size());
    for (int i = 0; i < now.documents.size(); ++i) {
        newAt.insert(now.documents[i].path, i);
    }
    QHash<QString, int> oldAt;
    oldAt.reserve(before.documents.size());
    QList<DocumentChange> changes;
    for (int i = 0; i < before.documents.size(); ++i) {
        const DocumentSnapshot& d = before.documents[i];
        oldAt.insert(d.path, i);
        if (!newAt.contains(d.path)) {
            changes.append(DocumentChange{ChangeType::Removed, d, i, -1});
        }
    }
    QList<DocumentChange> modified;
    for (int i = 0; i < now.documents.size(); ++i) {
        const DocumentSnapshot& d = now.documents[i];
        const auto old = oldAt.constFind(d.path);
        if (old == oldAt.cend()) {
            changes.append(DocumentChange{ChangeType::Added, d, -1, i});
        } else if (!sameDocument(before.documents[*old], d)) {
            modified.append(DocumentChange{ChangeType::Modified, d, *old, i});
        }
    }
    changes.append(modified);
    now.changes = std::move(changes);
    // A switch between cache and server alone is still worth a delivery, which then carries an
    // empty change list.
    return !now.changes.isEmpty() || before.fromCache != now.fromCache;
}

} // namespace

// One request awaiting its reply. It is held by shared_ptr so that the completion survives being
// erased from pending_ while the request is still waiting on it.
struct RemoteEmbeddedClient::Pending
{
    detail::Completion<CloudResult<QJsonValue>> done;
};

RemoteEmbeddedClient::RemoteEmbeddedClient(Options options, QObject* parent)
    : CloudApi(parent)
    , options_(std::move(options))
{
    // The kept sign-in: {"uid", "server"}, the second being the first till's
    // own session text for this device.
    if (options_.sessionStore != nullptr) {
        if (const auto text = options_.sessionStore->load()) {
            const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
            // Both parts are needed: the uid lets currentUser answer before any connection, and
            // the server text goes into the first frame to resume the sign-in. With either
            // missing, the stored text is cleared.
            if (o.value(QLatin1String("uid")).isString() && o.value(QLatin1String("server")).isString()) {
                user_ = CloudUser{o.value(QLatin1String("uid")).toString()};
                serverSession_ = o.value(QLatin1String("server")).toString();
            } else {
                qCWarning(lcRemote) << "Remote cloud: the stored session cannot be read; signed out";
                options_.sessionStore->clear();
            }
        }
    }
}

RemoteEmbeddedClient::~RemoteEmbeddedClient()
{
    // Waiting calls end with the client; listeners hear nothing more.
    listeners_.clear();
    authListeners_.clear();
    // The map is emptied before anything is resolved, so whatever a resumed call does to pending_
    // cannot disturb this loop.
    for (auto& [id, p] : std::exchange(pending_, {})) {
        p->done.resolve(fail<QJsonValue>(clientGone()));
    }
    if (connecting_) {
        connecting_->resolve(fail<void>(clientGone()));
    }
    if (socket_ != nullptr) {
        // abort can emit disconnected, which would run dropConnection on a client that is being
        // destroyed; the signals are cut first.
        socket_->disconnect(this);
        socket_->abort();
    }
}

bool RemoteEmbeddedClient::isConnected() const
{
    return connected_;
}

// ---- the connection ------------------------------------------------------------

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::ensureConnected()
{
    // connected_ is set by the welcome, not by the socket, so success here means that the first
    // till has accepted the secret.
    if (connected_) {
        co_return CloudResult<void>{};
    }
    QPointer<RemoteEmbeddedClient> self(this);
    // Callers that arrive during an attempt share its outcome instead of opening a second socket.
    // The value is copied because connecting_ is emptied before it is resolved.
    if (connecting_) {
        const auto attempt = *connecting_;
        CloudResult<void> r = co_await attempt;
        co_return r;
    }
    // The file is read anew for each attempt, since a restarted first till has another port and
    // another secret. When it cannot be read there is no socket to fail later, so the retry is
    // scheduled here.
    const auto link = link::readLinkFile(options_.linkFile);
    if (!link) {
        noteReachable(false);
        scheduleReconnect();
        co_return fail<void>(link.error());
    }
    const detail::OnceValue<CloudResult<void>, true> attempt;
    connecting_ = attempt;
    socket_ = new QTcpSocket(this);
    QTcpSocket* socket = socket_;
    // The secret has to be in the first frame or the first till closes the connection. A kept
    // session goes with it, so that the welcome can already name the signed-in user.
    connect(socket, &QTcpSocket::connected, this, [this, secret = link->secret] {
        QJsonObject hello{{QStringLiteral("hello"), 1}, {QStringLiteral("secret"), secret}};
        if (serverSession_) {
            hello.insert(QStringLiteral("session"), *serverSession_);
        }
        sendFrame(hello);
    });
    connect(socket, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    connect(socket, &QTcpSocket::disconnected, this,
        [this] { dropConnection(QStringLiteral("the connection ended")); });
    // One failure may raise both errorOccurred and disconnected. The first to arrive cuts the
    // signals and clears socket_, so the failure is handled once.
    connect(socket, &QTcpSocket::errorOccurred, this,
        [this, socket] { dropConnection(QStringLiteral("connection error: ") + socket->errorString()); });
    // The time covers the welcome as well as the socket's connection, so a peer that accepts and
    // stays silent is dropped too. The timer belongs to the socket and goes with it, and so cannot
    // end a later attempt.
    QTimer::singleShot(options_.connectTimeout, socket, [this] {
        if (!connected_) {
            dropConnection(QStringLiteral("no answer in time"));
        }
    });
    socket->connectToHost(QHostAddress(QHostAddress::LocalHost), link->port);
    CloudResult<void> r = co_await attempt;
    if (!self) {
        co_return fail<void>(clientGone());
    }
    co_return r;
}

void RemoteEmbeddedClient::sendFrame(const QJsonObject& message)
{
    // Without a socket the message is dropped silently, so a caller that needs to know goes
    // through request instead.
    if (socket_ != nullptr) {
        socket_->write(link::frame(message));
    }
}

void RemoteEmbeddedClient::onReadyRead()
{
    if (socket_ == nullptr) {
        return;
    }
    // A read may end in the middle of a frame, so the bytes are gathered in buffer_ across reads.
    buffer_.append(socket_->readAll());
    QList<QJsonObject> frames;
    const bool intact = link::takeFrames(buffer_, frames);
    QPointer<RemoteEmbeddedClient> self(this);
    // The frames that were taken are handled before a broken one ends the connection, so replies
    // that arrived whole still reach their callers. Any of them may run a callback that destroys
    // the client.
    for (const QJsonObject& f : frames) {
        onMessage(f);
        if (!self) {
            return;
        }
    }
    if (!intact) {
        dropConnection(QStringLiteral("a broken frame"));
    }
}

void RemoteEmbeddedClient::onMessage(const QJsonObject& m)
{
    if (m.contains(QLatin1String("welcome"))) {
        connected_ = true;
        noteReachable(true);
        const std::optional<CloudUser> user = userOf(m.value(QLatin1String("user")));
        // The first till's view of the sign-in replaces the one kept here. Listeners are told only
        // when the two differ, so an ordinary reconnection causes no auth event.
        if (user != user_) {
            // The first till no longer knows the kept sign-in (a rebuilt
            // database takes none back from a linked till): signed out, and
            // told so, to sign in again.
            const bool lost = !user && user_;
            setUser(user, true);
            if (!user) {
                saveSession(std::nullopt);
            }
            if (lost) {
                noteSessionLost();
            }
        }
        // Told before any listener hears from this database.
        if (const QJsonValue copy = m.value(QLatin1String("cloud")); copy.isString()) {
            std::vector<CommitRun> runs;
            for (const QJsonValue& run : m.value(QLatin1String("runs")).toArray()) {
                const QJsonArray pair = run.toArray();
                // Entries that are not a pair of text and number are skipped; the others are still
                // passed on.
                if (pair.size() == 2 && pair.at(0).isString() && pair.at(1).isDouble()) {
                    runs.push_back(CommitRun{pair.at(0).toString(), pair.at(1).toInteger()});
                }
            }
            QPointer<RemoteEmbeddedClient> self(this);
            noteCloudCopy(copy.toString(), std::move(runs), m.value(QLatin1String("commits")).toInteger());
            if (!self) {
                return;
            }
        }
        // Listeners go out before the waiting calls are released, so on a new connection their
        // frames come ahead of those requests.
        sendListeners();
        // connecting_ is emptied before resolving, so a released caller sees a finished attempt
        // and not one still under way.
        if (auto attempt = std::exchange(connecting_, std::nullopt)) {
            attempt->resolve(CloudResult<void>{});
        }
        return;
    }
    // A refusal is handled as a lost connection: waiting calls fail, and with listeners present
    // another attempt follows, which reads the link file again.
    if (m.contains(QLatin1String("refused"))) {
        qCWarning(lcRemote) << "Remote cloud: the first till refused this till's secret";
        dropConnection(QStringLiteral("the first till refused the link's secret"));
        return;
    }
    if (const QJsonValue count = m.value(QLatin1String("commits")); count.isDouble()) {
        // Before the reply or delivery it came with is acted on.
        noteCommitCount(count.toInteger());
    }
    if (m.contains(QLatin1String("event"))) {
        onEvent(m);
        return;
    }
    // A reply that comes after its request timed out finds no entry and is ignored, as is a
    // message without an id.
    const auto it = pending_.find(m.value(QLatin1String("id")).toInteger(-1));
    if (it == pending_.end()) {
        return;
    }
    const std::shared_ptr<Pending> p = it->second;
    pending_.erase(it);
    if (m.contains(QLatin1String("error"))) {
        p->done.resolve(fail<QJsonValue>(link::decodeError(m.value(QLatin1String("error")))));
    } else {
        p->done.resolve(m.value(QLatin1String("ok")));
    }
}

// Handles what the first till sends unasked: a change of user, a new or ended session text, or a
// delivery for one listener. Auth and session events carry no listener number and are dealt with
// first.
void RemoteEmbeddedClient::onEvent(const QJsonObject& m)
{
    const QString kind = m.value(QLatin1String("event")).toString();
    if (kind == QLatin1String("auth")) {
        setUser(userOf(m.value(QLatin1String("user"))), true);
        return;
    }
    if (kind == QLatin1String("session")) {
        if (m.value(QLatin1String("text")).isString()) {
            // The user is set before saving because saveSession stores the uid from user_ and
            // clears the store when there is none. Listeners are not told here; the auth event
            // does that.
            user_ = userOf(m.value(QLatin1String("uid")));
            saveSession(m.value(QLatin1String("text")).toString());
        } else {
            saveSession(std::nullopt);
        }
        return;
    }
    const qint64 sub = m.value(QLatin1String("sub")).toInteger(-1);
    const auto it = listeners_.find(sub);
    // A delivery may already be on its way when its listener unsubscribes; it is dropped here.
    if (it == listeners_.end()) {
        return;
    }
    if (m.contains(QLatin1String("error"))) {
        failListener(sub, link::decodeError(m.value(QLatin1String("error"))));
        return;
    }
    Listener& l = it->second;
    // The mark is taken off at once, so only the first delivery after a reconnection is compared
    // with the last one; later ones already carry their own changes.
    const bool resumed = std::exchange(l.resumed, false);
    if (l.isQuery) {
        auto snap = link::decodeQuerySnapshot(m.value(QLatin1String("snap")));
        if (!snap) {
            failListener(sub, unreadable());
            return;
        }
        if (resumed && l.lastQuery && !tellChangesSince(*l.lastQuery, *snap)) {
            return;
        }
        // Stored before the callback runs, because the callback may end its own subscription and
        // leave l dangling. The changes are left out, as the comparison needs only the documents
        // and fromCache.
        l.lastQuery = QuerySnapshot{snap->documents, {}, snap->fromCache};
        // A copy is called so that erasing the listener from within the callback does not destroy
        // the function while it runs.
        const QueryListener cb = l.onQuery;
        cb(*snap);
    } else {
        auto snap = link::decodeSnapshot(m.value(QLatin1String("snap")));
        if (!snap) {
            failListener(sub, unreadable());
            return;
        }
        // A document listener has no change list, so after a reconnection an identical snapshot is
        // simply not repeated.
        if (resumed && l.lastDocument && sameDocument(*l.lastDocument, *snap)) {
            return;
        }
        l.lastDocument = *snap;
        const DocumentListener cb = l.onDocument;
        cb(*snap);
    }
}

// The single way down for a connection, whether it ended, failed, timed out, was refused or sent a
// broken frame. It resets the connection's state first and only then tells others, who may call
// back in. A second call finds no socket and does nothing.
void RemoteEmbeddedClient::dropConnection(const QString& why)
{
    if (socket_ == nullptr) {
        return;
    }
    qCInfo(lcRemote).noquote() << "Remote cloud:" << why;
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    socket->abort();
    // This may be running inside one of the socket's own signals, so the socket is deleted later
    // from the event loop.
    socket->deleteLater();
    connected_ = false;
    // Half a frame left from this connection would be read as the start of the next one's data.
    buffer_.clear();
    const CloudError error = unavailable(why);
    // Listeners wait for the next connection, which starts them again.
    for (auto& [sub, l] : listeners_) {
        // Only a listener that was sent is marked as resumed; one still waiting gets its first
        // delivery as it comes. A mark already set stays through failed attempts until a delivery
        // uses it up.
        if (std::exchange(l.sent, false)) {
            l.resumed = true;
        }
    }
    scheduleReconnect();
    QPointer<RemoteEmbeddedClient> self(this);
    noteReachable(false);
    if (!self) {
        return;
    }
    if (auto attempt = std::exchange(connecting_, std::nullopt)) {
        attempt->resolve(fail<void>(error));
    }
    // Requests are failed, not sent again. One already written may have been carried out, so the
    // error means that no answer came, not that nothing happened.
    for (auto& [id, p] : std::exchange(pending_, {})) {
        p->done.resolve(fail<QJsonValue>(error));
    }
}

// Only listeners keep the client trying; without them the next request connects when it needs to.
// The flag keeps it to one timer at a time.
void RemoteEmbeddedClient::scheduleReconnect()
{
    if (reconnectScheduled_ || listeners_.empty()) {
        return;
    }
    reconnectScheduled_ = true;
    QTimer::singleShot(options_.reconnectInterval, this, [this] {
        reconnectScheduled_ = false;
        // Things may have changed while the timer ran: a request may have connected or started an
        // attempt, or the last listener may have gone.
        if (connected_ || connecting_ || listeners_.empty()) {
            return;
        }
        // A failed attempt schedules the next one itself.
        [](QPointer<RemoteEmbeddedClient> client) -> QCoro::Task<> {
            // The client is passed as a parameter because parameters live in the coroutine's
            // frame, while captures would go with the temporary lambda at its first suspension.
            auto t = client->ensureConnected();
            (void)co_await std::move(t);
        }(QPointer<RemoteEmbeddedClient>(this));
    });
}

// ---- requests --------------------------------------------------------------------

QCoro::Task<CloudResult<QJsonValue>> RemoteEmbeddedClient::request(
    QJsonObject message, std::chrono::milliseconds timeout)
{
    QPointer<RemoteEmbeddedClient> self(this);
    // Never inside the caller's own call.
    co_await detail::yieldToEventLoop();
    if (!self) {
        co_return fail<QJsonValue>(clientGone());
    }
    auto connecting = self->ensureConnected();
    const CloudResult<void> up = co_await std::move(connecting);
    if (!self) {
        co_return fail<QJsonValue>(clientGone());
    }
    if (!up) {
        co_return fail<QJsonValue>(up.error());
    }
    // Requests, listeners and auth listeners draw from one counter, so no two of them share a
    // number.
    const qint64 id = self->nextId_++;
    message.insert(QStringLiteral("id"), id);
    const QByteArray bytes = link::frame(message);
    // The limit counts the message without its length prefix, and the id is already in it.
    // Checking before the entry is made leaves nothing to undo.
    if (bytes.size() - link::kLengthBytes > link::kMaxFrameBytes) {
        co_return fail<QJsonValue>(
            makeError(code::kInvalidArgument, QStringLiteral("The request is too large for the till link.")));
    }
    auto pending = std::make_shared<Pending>();
    // Registered before the bytes are written, so a reply always has an entry to find.
    self->pending_.emplace(id, pending);
    self->socket_->write(bytes);
    // The time starts once the connection is up, so a caller can wait for the connection and then
    // for the full timeout. The timer is not stopped by a reply; it then finds the id gone and
    // does nothing.
    QTimer::singleShot(timeout, self, [self, id] {
        const auto it = self->pending_.find(id);
        if (it == self->pending_.end()) {
            return;
        }
        const std::shared_ptr<Pending> p = it->second;
        self->pending_.erase(it);
        p->done.resolve(fail<QJsonValue>(
            makeError(code::kDeadlineExceeded, QStringLiteral("The first till did not answer in time."))));
    });
    CloudResult<QJsonValue> result = co_await pending->done;
    co_return result;
}

namespace {

CloudResult<void> asVoid(const CloudResult<QJsonValue>& r)
{
    if (!r) {
        return fail<void>(r.error());
    }
    return {};
}

} // namespace

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::setReachable(bool reachable)
{
    QPointer<RemoteEmbeddedClient> self(this);
    co_await detail::yieldToEventLoop();
    if (!self) {
        co_return fail<void>(clientGone());
    }
    auto connecting = self->ensureConnected();
    const CloudResult<void> up = co_await std::move(connecting);
    if (!self) {
        co_return fail<void>(clientGone());
    }
    if (!up) {
        co_return up;
    }
    // Sent without an id, so no reply can be matched to it and a refusal would go unnoticed; the
    // request that follows marks the point where it has been served.
    self->sendFrame(QJsonObject{
        {QStringLiteral("op"), QStringLiteral("setReachable")}, {QStringLiteral("on"), reachable}});
    // Served in order: once this answers, the switch is set.
    auto t = self->waitForPendingWrites();
    co_return co_await std::move(t);
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::initializeApp(CloudOptions options)
{
    QPointer<RemoteEmbeddedClient> self(this);
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("initializeApp")},
                         {QStringLiteral("options"), link::encodeOptions(options)}},
        options_.requestTimeout);
    const auto r = co_await std::move(t);
    // The flag is set only on success, and only if the client still exists after the wait.
    if (self && r) {
        self->appInitialized_ = true;
    }
    co_return asVoid(r);
}

CloudResult<void> RemoteEmbeddedClient::applyDatabaseSettings(DatabaseSettings settings)
{
    // The settings are checked and kept in this process, without asking the first till. The first
    // document call, query or listener closes the door, even if that call then fails.
    if (databaseUsed_) {
        return fail<void>(makeError(code::kFailedPrecondition,
            QStringLiteral("The database has already been used; settings can no longer be changed.")));
    }
    // -1 is let through as a special value; otherwise 1048575 is refused and 1048576 accepted.
    if (settings.cacheSizeBytes != -1 && settings.cacheSizeBytes < 1048576) {
        return fail<void>(
            makeError(code::kInvalidArgument, QStringLiteral("The cache size must be at least 1 MB.")));
    }
    settings_ = settings;
    return {};
}

QCoro::Task<CloudResult<DocumentSnapshot>> RemoteEmbeddedClient::getDocument(QString path, Source source)
{
    databaseUsed_ = true;
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("getDocument")},
                         {QStringLiteral("path"), path}, {QStringLiteral("source"), sourceText(source)}},
        options_.requestTimeout);
    const auto r = co_await std::move(t);
    if (!r) {
        co_return fail<DocumentSnapshot>(r.error());
    }
    // An answer that arrives but cannot be decoded becomes an internal error, distinct from an
    // error the first till reports itself.
    auto snap = link::decodeSnapshot(*r);
    if (!snap) {
        co_return fail<DocumentSnapshot>(unreadable());
    }
    co_return std::move(*snap);
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::setDocument(
    QString path, FieldMap data, SetOptions options)
{
    databaseUsed_ = true;
    auto t = request(
        QJsonObject{{QStringLiteral("op"), QStringLiteral("setDocument")}, {QStringLiteral("path"), path},
            {QStringLiteral("data"), link::encodeMap(data)}, {QStringLiteral("merge"), options.merge}},
        options_.requestTimeout);
    co_return asVoid(co_await std::move(t));
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::deleteDocument(QString path)
{
    databaseUsed_ = true;
    auto t = request(
        QJsonObject{{QStringLiteral("op"), QStringLiteral("deleteDocument")}, {QStringLiteral("path"), path}},
        options_.requestTimeout);
    co_return asVoid(co_await std::move(t));
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::setDocumentOnce(
    QString path, FieldMap data, SetOptions options, QString writeId)
{
    databaseUsed_ = true;
    // writeId is passed on unchanged. This client does not repeat the write itself after a lost
    // answer; a caller that does has to give the same id.
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("setDocumentOnce")},
                         {QStringLiteral("path"), path}, {QStringLiteral("data"), link::encodeMap(data)},
                         {QStringLiteral("merge"), options.merge}, {QStringLiteral("writeId"), writeId}},
        options_.requestTimeout);
    co_return asVoid(co_await std::move(t));
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::deleteDocumentOnce(QString path, QString writeId)
{
    databaseUsed_ = true;
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("deleteDocumentOnce")},
                         {QStringLiteral("path"), path}, {QStringLiteral("writeId"), writeId}},
        options_.requestTimeout);
    co_return asVoid(co_await std::move(t));
}

QCoro::Task<CloudResult<QuerySnapshot>> RemoteEmbeddedClient::getQuery(Query query, Source source)
{
    databaseUsed_ = true;
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("getQuery")},
                         {QStringLiteral("query"), link::encodeQuery(query)},
                         {QStringLiteral("source"), sourceText(source)}},
        options_.requestTimeout);
    const auto r = co_await std::move(t);
    if (!r) {
        co_return fail<QuerySnapshot>(r.error());
    }
    auto snap = link::decodeQuerySnapshot(*r);
    if (!snap) {
        co_return fail<QuerySnapshot>(unreadable());
    }
    co_return std::move(*snap);
}

QCoro::Task<CloudResult<qint64>> RemoteEmbeddedClient::count(Query query)
{
    databaseUsed_ = true;
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("count")},
                         {QStringLiteral("query"), link::encodeQuery(query)}},
        options_.requestTimeout);
    const auto r = co_await std::move(t);
    if (!r) {
        co_return fail<qint64>(r.error());
    }
    const auto n = link::decodeValue(*r);
    // The number travels as an encoded field value, so a value of another kind is refused rather
    // than converted.
    if (!n || !n->isInteger()) {
        co_return fail<qint64>(unreadable());
    }
    co_return n->toInteger();
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::waitForPendingWrites()
{
    // Writes are confirmed when their calls complete and calls are served in
    // order, so the answer to this one comes after every earlier write's.
    auto t = request(
        QJsonObject{{QStringLiteral("op"), QStringLiteral("waitForPendingWrites")}}, options_.requestTimeout);
    co_return asVoid(co_await std::move(t));
}

// ---- listeners -------------------------------------------------------------------

Subscription RemoteEmbeddedClient::listenDocument(QString path, DocumentListener listener)
{
    Listener l;
    // The request is kept without a listener number, ready to be sent again on each new
    // connection.
    l.request = QJsonObject{
        {QStringLiteral("op"), QStringLiteral("listenDocument")}, {QStringLiteral("path"), path}};
    l.onDocument = std::move(listener);
    return addListener(std::move(l));
}

Subscription RemoteEmbeddedClient::listenQuery(Query query, QueryListener listener)
{
    Listener l;
    l.isQuery = true;
    l.request = QJsonObject{{QStringLiteral("op"), QStringLiteral("listenQuery")},
        {QStringLiteral("query"), link::encodeQuery(query)}};
    l.onQuery = std::move(listener);
    return addListener(std::move(l));
}

Subscription RemoteEmbeddedClient::addListener(Listener listener)
{
    databaseUsed_ = true;
    const qint64 sub = nextId_++;
    listeners_.emplace(sub, std::move(listener));
    QPointer<RemoteEmbeddedClient> self(this);
    // Sent from the event loop once connected; while the first till cannot
    // be reached it waits for the connection that comes back.
    detail::post([self, sub] {
        // The listener may have been unsubscribed, or the client destroyed, before the event loop
        // came round.
        if (!self || self->listeners_.count(sub) == 0) {
            return;
        }
        if (self->connected_) {
            self->sendListeners();
            return;
        }
        // The outcome is not needed: a welcome sends every unsent listener, and a failure
        // schedules the next attempt while listeners remain.
        [](QPointer<RemoteEmbeddedClient> client) -> QCoro::Task<> {
            auto t = client->ensureConnected();
            (void)co_await std::move(t);
        }(self);
    });
    return Subscription([self, sub] {
        if (!self) {
            return;
        }
        const auto it = self->listeners_.find(sub);
        if (it == self->listeners_.end()) {
            return;
        }
        // The first till has to be told only if it got this listener on the present connection.
        // dropConnection takes the sent mark off, so one that ended while offline is just
        // forgotten.
        const bool sent = it->second.sent;
        self->listeners_.erase(it);
        if (sent && self->connected_) {
            self->sendFrame(QJsonObject{
                {QStringLiteral("op"), QStringLiteral("unsubscribe")}, {QStringLiteral("sub"), sub}});
        }
    });
}

void RemoteEmbeddedClient::sendListeners()
{
    for (auto& [sub, l] : listeners_) {
        // The mark makes repeated calls harmless: those already sent on this connection are passed
        // over.
        if (!l.sent) {
            QJsonObject m = l.request;
            m.insert(QStringLiteral("sub"), sub);
            sendFrame(m);
            l.sent = true;
        }
    }
}

void RemoteEmbeddedClient::failListener(qint64 sub, const CloudError& error)
{
    const auto it = listeners_.find(sub);
    if (it == listeners_.end()) {
        return;
    }
    // Taken out before it is told, so an error is the last thing a listener hears. It is not
    // started again after a reconnection, and unsubscribing from within the callback finds nothing
    // to do.
    Listener l = std::move(it->second);
    listeners_.erase(it);
    if (l.isQuery) {
        l.onQuery(fail<QuerySnapshot>(error));
    } else {
        l.onDocument(fail<DocumentSnapshot>(error));
    }
}

// ---- authentication ----------------------------------------------------------------

void RemoteEmbeddedClient::setUser(std::optional<CloudUser> user, bool announceIt)
{
    user_ = std::move(user);
    if (announceIt) {
        announce();
    }
}

void RemoteEmbeddedClient::announce()
{
    QPointer<RemoteEmbeddedClient> self(this);
    // The user is fixed at the time of the change, so a sign-out followed quickly by a sign-in is
    // told as two events, each with its own value.
    const std::optional<CloudUser> user = user_;
    detail::post([self, user] {
        if (!self) {
            return;
        }
        // Callbacks may add or remove listeners, so the ids are listed first and each is looked up
        // again before its call. One added during the round is not called in it.
        std::vector<qint64> ids;
        for (const auto& [id, cb] : self->authListeners_) {
            ids.push_back(id);
        }
        for (qint64 id : ids) {
            if (!self) {
                return;
            }
            const auto it = self->authListeners_.find(id);
            if (it != self->authListeners_.end()) {
                const AuthListener cb = it->second;
                cb(user);
            }
        }
    });
}

void RemoteEmbeddedClient::saveSession(const std::optional<QString>& serverText)
{
    // The text in memory is replaced even without a store, since the next connection's first frame
    // takes it from here.
    serverSession_ = serverText;
    if (options_.sessionStore == nullptr) {
        return;
    }
    // A session without a user could not be restored by the constructor, so nothing is stored for
    // it.
    if (!serverText || !user_) {
        options_.sessionStore->clear();
        return;
    }
    const QJsonObject o{{QStringLiteral("uid"), user_->uid}, {QStringLiteral("server"), *serverText}};
    options_.sessionStore->save(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

QCoro::Task<CloudResult<CloudUser>> RemoteEmbeddedClient::signInWithCustomToken(QString token)
{
    QPointer<RemoteEmbeddedClient> self(this);
    auto t = request(
        QJsonObject{{QStringLiteral("op"), QStringLiteral("signIn")}, {QStringLiteral("token"), token}},
        options_.requestTimeout);
    const auto r = co_await std::move(t);
    if (!r) {
        // For a sign-in, an unreachable first till is reported under the code for a failed network
        // request, with the message unchanged.
        if (r.error().is(code::kUnavailable)) {
            co_return fail<CloudUser>(makeError(code::kNetworkRequestFailed, r.error().message));
        }
        co_return fail<CloudUser>(r.error());
    }
    const auto user = userOf(*r);
    if (!user) {
        co_return fail<CloudUser>(unreadable());
    }
    if (self) {
        // The auth event that follows tells the listeners.
        self->user_ = user;
        self->noteSessionFound();
    }
    co_return *user;
}

std::optional<CloudUser> RemoteEmbeddedClient::currentUser() const
{
    return user_;
}

QCoro::Task<CloudResult<FieldMap>> RemoteEmbeddedClient::idTokenClaims()
{
    auto t = request(
        QJsonObject{{QStringLiteral("op"), QStringLiteral("idTokenClaims")}}, options_.requestTimeout);
    const auto r = co_await std::move(t);
    if (!r) {
        co_return fail<FieldMap>(r.error());
    }
    auto claims = link::decodeMap(*r);
    if (!claims) {
        co_return fail<FieldMap>(unreadable());
    }
    co_return std::move(*claims);
}

Subscription RemoteEmbeddedClient::onAuthStateChanged(AuthListener listener)
{
    const qint64 id = nextId_++;
    authListeners_.emplace(id, std::move(listener));
    QPointer<RemoteEmbeddedClient> self(this);
    detail::post([self, id] {
        if (!self) {
            return;
        }
        const auto it = self->authListeners_.find(id);
        if (it != self->authListeners_.end()) {
            const AuthListener cb = it->second;
            // The first call gives the user as it is when the event loop runs it, not as it was at
            // registration.
            cb(self->user_);
        }
    });
    return Subscription([self, id] {
        if (self) {
            self->authListeners_.erase(id);
        }
    });
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::signOut()
{
    QPointer<RemoteEmbeddedClient> self(this);
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("signOut")}}, options_.requestTimeout);
    const auto r = co_await std::move(t);
    if (!self) {
        co_return fail<void>(clientGone());
    }
    if (!r) {
        // Signed out here even when the first till cannot be told, as a
        // device that is offline signs out.
        qCInfo(lcRemote).noquote() << "Remote cloud: signed out without the first till:"
                                   << r.error().toString();
        // Read before the reset, so listeners are told only when somebody was in fact signed in.
        const bool wasSignedIn = self->user_.has_value();
        self->user_.reset();
        self->saveSession(std::nullopt);
        if (wasSignedIn) {
            self->announce();
        }
        co_return CloudResult<void>{};
    }
    // Here only the user is reset; telling the listeners and clearing the stored session are left
    // to the auth and session events in onEvent.
    self->user_.reset();
    co_return CloudResult<void>{};
}

// ---- functions and storage ---------------------------------------------------------

QCoro::Task<CloudResult<FieldValue>> RemoteEmbeddedClient::callFunction(
    QString name, FieldMap data, std::chrono::milliseconds timeout)
{
    // The first till keeps the function's own time-out; this one covers the way there and back.
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("callFunction")},
                         {QStringLiteral("name"), name}, {QStringLiteral("data"), link::encodeMap(data)},
                         {QStringLiteral("timeoutMs"), static_cast<qint64>(timeout.count())}},
        timeout + options_.connectTimeout);
    // With a timeout of 60 s and a connectTimeout of 5 s, the first till is given 60000 ms and
    // this request waits 65 s, so the function's own time-out can still be reported back.
    const auto r = co_await std::move(t);
    if (!r) {
        co_return fail<FieldValue>(r.error());
    }
    auto value = link::decodeValue(*r);
    if (!value) {
        co_return fail<FieldValue>(unreadable());
    }
    co_return std::move(*value);
}

QCoro::Task<CloudResult<void>> RemoteEmbeddedClient::deleteStorageObject(QString downloadUrl)
{
    auto t = request(QJsonObject{{QStringLiteral("op"), QStringLiteral("deleteStorageObject")},
                         {QStringLiteral("url"), downloadUrl}},
        options_.requestTimeout);
    co_return asVoid(co_await std::move(t));
}

} // namespace tendaro::cloud
