/*
 * Accepts loopback connections from other tills and runs their requests against the first till's
 * embedded backend. LinkServer::start begins listening, then publishes the port and a fresh secret
 * through the link file; accept() wraps each socket in a Connection. A Connection takes its first
 * frame as the greeting, attaches a client of its own to the backend, and passes later frames to
 * handle(), which sets up listeners itself and gives the remaining work to the serve() coroutine.
 * Replies, listener events and sign-in changes go back through Connection::send(), and finish() is
 * the shared way to end a connection. Everything hangs on the Qt object tree and event loop, so
 * closing marks a connection finished first and deletes it later.
 */
#include "cloud/link_server.h"

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/link_protocol.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <map>

namespace tendaro::cloud {

namespace {

Q_LOGGING_CATEGORY(lcLink, "tendaro.cloud.link")

constexpr int kHelloTimeoutMs = 5000;
// A peer that stops reading is dropped before its replies fill the memory.
constexpr qint64 kMaxUnsentBytes = 4 * link::kMaxFrameBytes;

// Fills 32 bytes from the operating system's random source and writes them as hex, so the secret
// is 64 characters long and fits into JSON as plain text.
QString randomSecret()
{
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(bytes.toHex());
}

// The connection's sign-in, kept by the second till: saves and clears are
// sent over, the session it had comes in with the hello.
class RelaySessionStore final : public SessionStore
{
public:
    std::optional<QString> load() override { return initial_; }
    void save(const QString& session) override
    {
        // Stored before the callback runs, so a load() made from within it already gets the new
        // session.
        initial_ = session;
        // The callback is empty until greet() sets it; a save before that is kept here but not
        // sent.
        if (onChange_) {
            onChange_(session);
        }
    }
    void clear() override
    {
        initial_.reset();
        if (onChange_) {
            // No value stands for a cleared session; greet()'s callback turns it into an event
            // without "text".
            onChange_(std::nullopt);
        }
    }

    // Open to the owner, because greet() puts the till's own session in here directly: going
    // through save() could echo it back as an event.
    std::optional<QString> initial_;
    std::function<void(const std::optional<QString>&)> onChange_;
};

// One till's connection. It waits for a greeting while client_ is null, serves requests once
// client_ is set, and does nothing more once finished_ is true. That last state can last until the
// event loop deletes the object, so code that may run late checks finished_ as well as the
// pointer.
class Connection : public QObject
{
public:
    Connection(QTcpSocket* socket, EmbeddedCloud* backend, QString secret, QObject* parent)
        : QObject(parent)
        , socket_(socket)
        , backend_(backend)
        , secret_(std::move(secret))
    {
        // The socket came as a child of the QTcpServer; as a child of this object it is deleted
        // together with the connection.
        socket_->setParent(this);
        connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
        // A lost peer can raise both this signal and the error signal; finish() acts on the first
        // and ignores the second.
        connect(socket_, &QTcpSocket::disconnected, this, [this] { finish(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this] { finish(); });
        helloTimer_.setSingleShot(true);
        connect(&helloTimer_, &QTimer::timeout, this, [this] {
            qCInfo(lcLink) << "Till link: a connection sent no greeting in time; closed";
            finish();
        });
        helloTimer_.start(kHelloTimeoutMs);
    }

    ~Connection() override
    {
        // Listeners go first, then the client they came from. The client in turn must go before
        // sessionStore_, which it was given by pointer.
        subscriptions_.clear();
        auth_.cancel();
        client_.reset();
    }

    // Writes one frame, adding the commit count once a client is attached. A count that cannot be
    // read does not hold the message back; it then goes out without "commits". The call may end
    // the connection, so callers must not count on it being open afterwards.
    void send(const QJsonObject& message)
    {
        if (finished_) {
            return;
        }
        if (client_ && backend_) {
            // How far the database went when this was sent: the till keeps
            // it with what it heard, to tell an older copy later.
            if (const CloudResult<qint64> count = backend_->commitCount()) {
                QJsonObject counted = message;
                counted.insert(QStringLiteral("commits"), *count);
                socket_->write(link::frame(counted));
            } else {
                socket_->write(link::frame(message));
            }
        } else {
            socket_->write(link::frame(message));
        }
        // The limit is 4 x 16 MiB = 64 MiB and includes the frame just written. Qt buffers writes
        // without a bound of its own, so a peer that does not read would otherwise let this grow.
        if (socket_->bytesToWrite() > kMaxUnsentBytes) {
            qCWarning(lcLink) << "Till link: a device stopped reading; closed";
            finish();
        }
    }

    // Ends the connection at once, dropping unsent bytes. It may be called repeatedly, and from
    // inside a socket signal or a listener, which is why the object is deleted later and not here.
    void finish()
    {
        if (finished_) {
            return;
        }
        // Set before abort(), because abort() can emit disconnected and so call finish() again
        // from within.
        finished_ = true;
        helloTimer_.stop();
        subscriptions_.clear();
        auth_.cancel();
        socket_->abort();
        deleteLater();
    }

    EmbeddedClient* client() const { return client_.get(); }
    bool isFinished() const { return finished_; }

    // Erasing a number that is already gone does nothing, so a delayed call after an "unsubscribe"
    // does no harm.
    void endSubscription(qint64 sub) { subscriptions_.erase(sub); }

private:
    void onReadyRead()
    {
        buffer_.append(socket_->readAll());
        QList<QJsonObject> frames;
        // TCP keeps no frame borders: one read may bring half a frame or several. An incomplete
        // rest stays in buffer_ for the next read.
        const bool intact = link::takeFrames(buffer_, frames);
        for (const QJsonObject& f : frames) {
            // Handling one frame can end the connection, and the frames that came with it must
            // then be left alone.
            if (finished_) {
                return;
            }
            // Checked for each frame, since a greeting and the first requests can arrive in one
            // read: the first goes to greet(), the next ones already find a client.
            if (client_) {
                handle(f);
            } else {
                greet(f);
            }
        }
        if (!intact) {
            qCWarning(lcLink) << "Till link: a broken frame; connection closed";
            finish();
        }
    }

    // Checks the greeting, attaches a client with the till's session and sends the welcome. The
    // order matters: the session must be in the store before attachClient() receives it, and the
    // welcome goes out before the sign-in listener is registered, so that listener cannot send an
    // event ahead of it.
    void greet(const QJsonObject& hello)
    {
        helloTimer_.stop();
        if (!hello.value(QLatin1String("hello")).isDouble()
            || !link::sameSecret(hello.value(QLatin1String("secret")).toString(), secret_) || !backend_) {
            qCWarning(lcLink) << "Till link: a connection without the right secret; refused";
            // Written directly: nothing but the refusal goes to an unknown peer.
            socket_->write(link::frame(
                QJsonObject{{QStringLiteral("refused"), QString::fromLatin1(code::kPermissionDenied)}}));
            // Pushes the refusal towards the system now, as the socket is deleted soon after.
            // finish() is not used here because its abort() would discard the unsent bytes.
            socket_->flush();
            // Set before disconnecting, so that the disconnected signal finds finish() with
            // nothing to do and further frames of the same read are skipped.
            finished_ = true;
            socket_->disconnectFromHost();
            deleteLater();
            return;
        }
        if (hello.value(QLatin1String("session")).isString()) {
            sessionStore_.initial_ = hello.value(QLatin1String("session")).toString();
        }
        // The callbacks below hold a QPointer, which turns null when the connection is destroyed,
        // in place of a bare this.
        QPointer<Connection> self(this);
        sessionStore_.onChange_ = [self](const std::optional<QString>& text) {
            if (!self) {
                return;
            }
            QJsonObject event{{QStringLiteral("event"), QStringLiteral("session")}};
            if (text && self->client_) {
                const auto user = self->client_->currentUser();
                event.insert(QStringLiteral("text"), *text);
                event.insert(
                    QStringLiteral("uid"), user ? QJsonValue(user->uid) : QJsonValue(QJsonValue::Null));
            }
            self->send(event);
        };
        // The till's claims come from the till: a database rebuilt since
        // it signed in does not take them back, the till signs in again.
        client_ = backend_->attachClient(&sessionStore_, EmbeddedCloud::SessionOrigin::LinkedTill);
        // Null unless the client is signed in at this point, for instance through the session that
        // came with the greeting.
        const auto user = client_->currentUser();
        QJsonObject welcome{{QStringLiteral("welcome"), 1},
            {QStringLiteral("user"), user ? QJsonValue(user->uid) : QJsonValue(QJsonValue::Null)}};
        // Which database answers: a till that finds another one than before
        // knows it was rebuilt and may lack what the earlier one confirmed.
        if (const CloudResult<EmbeddedCloud::Generation> copy = backend_->generation()) {
            welcome.insert(QStringLiteral("cloud"), copy->cloudId);
            // And how far it went: a till that heard more of a run than
            // this copy holds knows it for an older one.
            QJsonArray runs;
            // Each entry is a pair: a run with id "a" that began at count 120 becomes ["a", 120].
            // When the generation cannot be read, the welcome goes out with neither "cloud" nor
            // "runs".
            for (const EmbeddedCloud::Run& run : backend_->recentRuns(link::kToldRuns)) {
                runs.append(QJsonArray{run.id, run.first});
            }
            welcome.insert(QStringLiteral("runs"), runs);
        }
        // client_ is set by now, so send() adds the commit count to the welcome too.
        send(welcome);
        // The first call gives the state the welcome already told.
        // (The listener is copied for each call, so the flag lives outside it.)
        auto first = std::make_shared<bool>(true);
        auth_ = client_->onAuthStateChanged([self, first](const std::optional<CloudUser>& u) {
            if (std::exchange(*first, false) || !self) {
                return;
            }
            self->send(QJsonObject{{QStringLiteral("event"), QStringLiteral("auth")},
                {QStringLiteral("user"), u ? QJsonValue(u->uid) : QJsonValue(QJsonValue::Null)}});
        });
    }

    void handle(const QJsonObject& request);

    QTcpSocket* socket_;
    // Turns null if the backend is destroyed first; greet() then refuses and send() leaves the
    // count out.
    QPointer<EmbeddedCloud> backend_;
    QString secret_;
    QByteArray buffer_;
    QTimer helloTimer_;
    bool finished_ = false;
    // Declared before client_, so that it is destroyed after the client that holds a pointer to
    // it.
    RelaySessionStore sessionStore_;
    std::unique_ptr<EmbeddedClient> client_;
    // Live listeners under the numbers the till chose for them; those numbers go back in the
    // events.
    std::map<qint64, Subscription> subscriptions_;
    Subscription auth_;
};

QJsonObject replyOk(const QJsonValue& id, const QJsonValue& value)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("ok"), value}};
}

QJsonObject replyError(const QJsonValue& id, const CloudError& error)
{
    return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("error"), link::encodeError(error)}};
}

// Turns a result into a reply frame. The encoder runs on success alone, so it may rely on having a
// value.
template <typename T, typename Encode>
QJsonObject reply(const QJsonValue& id, const CloudResult<T>& result, Encode encode)
{
    if (!result) {
        return replyError(id, result.error());
    }
    return replyOk(id, encode(*result));
}

// Success without a value is told as "ok": true, so the reply still has an "ok" field.
QJsonObject replyVoid(const QJsonValue& id, const CloudResult<void>& result)
{
    return result ? replyOk(id, true) : replyError(id, result.error());
}

CloudError badRequest(const QString& why)
{
    return makeError(code::kInvalidArgument, QStringLiteral("Till link: %1.").arg(why));
}

// Reads from the server unless the request says exactly "cache"; a missing or unknown source
// counts as the server.
Source sourceOf(const QJsonObject& r)
{
    return r.value(QLatin1String("source")).toString() == QLatin1String("cache") ? Source::Cache
                                                                                 : Source::Server;
}

// A missing "merge" reads as false, so the write replaces the document.
SetOptions setOptionsOf(const QJsonObject& r)
{
    return r.value(QLatin1String("merge")).toBool() ? SetOptions::mergeFields() : SetOptions::replace();
}

// One request, run to its end; the reply goes out if the connection is still there.
QCoro::Task<> serve(QPointer<Connection> conn, QJsonObject r)
{
    // The connection exists here, since handle() calls this directly, but may be gone after a
    // co_await. The request and the QPointer are taken by value because the coroutine outlives
    // that call. Requests can overlap, so replies may come in another order than the requests; the
    // till matches them by "id".
    EmbeddedClient* client = conn->client();
    const QJsonValue id = r.value(QLatin1String("id"));
    const QString op = r.value(QLatin1String("op")).toString();
    const QString path = r.value(QLatin1String("path")).toString();
    QJsonObject out;
    if (op == QLatin1String("initializeApp")) {
        auto t = client->initializeApp(link::decodeOptions(r.value(QLatin1String("options"))));
        out = replyVoid(id, co_await std::move(t));
    } else if (op == QLatin1String("getDocument")) {
        auto t = client->getDocument(path, sourceOf(r));
        auto result = co_await std::move(t);
        out = reply(
            id, result, [](const DocumentSnapshot& s) { return QJsonValue(link::encodeSnapshot(s)); });
    } else if (op == QLatin1String("setDocument") || op == QLatin1String("setDocumentOnce")) {
        auto data = link::decodeMap(r.value(QLatin1String("data")));
        // Data is decoded before the client is called, so an unreadable map gets an error reply
        // and nothing is written.
        if (!data) {
            out = replyError(id, badRequest(QStringLiteral("unreadable data")));
        } else if (op == QLatin1String("setDocument")) {
            auto t = client->setDocument(path, std::move(*data), setOptionsOf(r));
            out = replyVoid(id, co_await std::move(t));
        } else {
            auto t = client->setDocumentOnce(
                path, std::move(*data), setOptionsOf(r), r.value(QLatin1String("writeId")).toString());
            out = replyVoid(id, co_await std::move(t));
        }
    } else if (op == QLatin1String("deleteDocument")) {
        auto t = client->deleteDocument(path);
        out = replyVoid(id, co_await std::move(t));
    } else if (op == QLatin1String("deleteDocumentOnce")) {
        auto t = client->deleteDocumentOnce(path, r.value(QLatin1String("writeId")).toString());
        out = replyVoid(id, co_await std::move(t));
    } else if (op == QLatin1String("getQuery") || op == QLatin1String("count")) {
        auto query = link::decodeQuery(r.value(QLatin1String("query")));
        if (!query) {
            out = replyError(id, badRequest(QStringLiteral("unreadable query")));
        } else if (op == QLatin1String("getQuery")) {
            auto t = client->getQuery(*query, sourceOf(r));
            auto result = co_await std::move(t);
            out = reply(
                id, result, [](const QuerySnapshot& s) { return QJsonValue(link::encodeQuerySnapshot(s)); });
        } else {
            auto t = client->count(*query);
            auto result = co_await std::move(t);
            // Goes out in the tagged form, so a count of 12 is sent as {"i": "12"} and large
            // numbers do not pass through a JSON double.
            out = reply(id, result, [](qint64 n) { return link::encodeValue(FieldValue(n)); });
        }
    } else if (op == QLatin1String("waitForPendingWrites")) {
        auto t = client->waitForPendingWrites();
        out = replyVoid(id, co_await std::move(t));
    } else if (op == QLatin1String("signIn")) {
        auto t = client->signInWithCustomToken(r.value(QLatin1String("token")).toString());
        auto result = co_await std::move(t);
        // The reply carries the uid alone; a session the client saves travels separately, as a
        // "session" event from the store.
        out = reply(id, result, [](const CloudUser& u) { return QJsonValue(u.uid); });
    } else if (op == QLatin1String("idTokenClaims")) {
        auto t = client->idTokenClaims();
        auto result = co_await std::move(t);
        out = reply(id, result, [](const FieldMap& m) { return link::encodeMap(m); });
    } else if (op == QLatin1String("signOut")) {
        auto t = client->signOut();
        out = replyVoid(id, co_await std::move(t));
    } else if (op == QLatin1String("callFunction")) {
        auto data = link::decodeMap(r.value(QLatin1String("data")));
        // Without a readable number the call gets 70000 ms. The value is then held between 1 ms
        // and 600000 ms (ten minutes): 0 becomes 1, and 900000 becomes 600000.
        const qint64 timeoutMs = r.value(QLatin1String("timeoutMs")).toInteger(70000);
        if (!data) {
            out = replyError(id, badRequest(QStringLiteral("unreadable data")));
        } else {
            auto t = client->callFunction(r.value(QLatin1String("name")).toString(), std::move(*data),
                std::chrono::milliseconds(std::clamp<qint64>(timeoutMs, 1, 600000)));
            auto result = co_await std::move(t);
            out = reply(id, result, [](const FieldValue& v) { return link::encodeValue(v); });
        }
    } else if (op == QLatin1String("deleteStorageObject")) {
        auto t = client->deleteStorageObject(r.value(QLatin1String("url")).toString());
        out = replyVoid(id, co_await std::move(t));
    } else {
        // An unknown operation with an "id" costs the till an error reply, not the connection.
        out = replyError(id, badRequest(QStringLiteral("unknown operation \"%1\"").arg(op)));
    }
    // While the work was waiting, the connection may have been deleted, or finished and not yet
    // deleted; both cases drop the reply.
    if (conn && !conn->isFinished()) {
        conn->send(out);
    }
}

// Sorts a request by how it is answered: "unsubscribe" and "setReachable" get nothing back, the
// two listen operations answer through events, and the rest need a numeric "id" and go to serve().
void Connection::handle(const QJsonObject& r)
{
    const QString op = r.value(QLatin1String("op")).toString();
    // A missing number becomes -1, which the listen operations reject below and which matches no
    // stored listener.
    const qint64 sub = r.value(QLatin1String("sub")).toInteger(-1);
    QPointer<Connection> self(this);
    if (op == QLatin1String("unsubscribe")) {
        subscriptions_.erase(sub);
        return;
    }
    if (op == QLatin1String("setReachable")) {
        client_->setReachable(r.value(QLatin1String("on")).toBool());
        return;
    }
    if (op == QLatin1String("listenDocument") || op == QLatin1String("listenQuery")) {
        // A number must be zero or more and not in use, as events are told apart by it alone.
        // Asking for 3 while 3 is still listed ends the connection.
        if (sub < 0 || subscriptions_.count(sub) != 0) {
            finish();
            return;
        }
        // Captures by value, because the listeners keep a copy and call it long after handle() has
        // returned.
        const auto event = [self, sub](const char* kind, const QJsonObject& body) {
            if (!self) {
                return;
            }
            QJsonObject e = body;
            e.insert(QStringLiteral("event"), QString::fromLatin1(kind));
            e.insert(QStringLiteral("sub"), sub);
            self->send(e);
        };
        if (op == QLatin1String("listenDocument")) {
            subscriptions_.emplace(sub,
                client_->listenDocument(r.value(QLatin1String("path")).toString(),
                    [self, sub, event](const CloudResult<DocumentSnapshot>& s) {
                        if (s) {
                            event("doc", QJsonObject{{QStringLiteral("snap"), link::encodeSnapshot(*s)}});
                            return;
                        }
                        event("doc", QJsonObject{{QStringLiteral("error"), link::encodeError(s.error())}});
                        if (self) {
                            // An error ends the listener; the handle goes later, not inside its own call.
                            QTimer::singleShot(0, self, [self, sub] { self->endSubscription(sub); });
                        }
                    }));
            return;
        }
        auto query = link::decodeQuery(r.value(QLatin1String("query")));
        if (!query) {
            // A listen request is answered under its "sub", so the error goes out as an event. No
            // listener is stored, and the number stays free.
            event("query",
                QJsonObject{{QStringLiteral("error"),
                    link::encodeError(badRequest(QStringLiteral("unreadable query")))}});
            return;
        }
        subscriptions_.emplace(
            sub, client_->listenQuery(*query, [self, sub, event](const CloudResult<QuerySnapshot>& s) {
                if (s) {
                    event("query", QJsonObject{{QStringLiteral("snap"), link::encodeQuerySnapshot(*s)}});
                    return;
                }
                event("query", QJsonObject{{QStringLiteral("error"), link::encodeError(s.error())}});
                if (self) {
                    // Delayed as for documents: erasing the handle here would destroy the listener
                    // while it is running.
                    QTimer::singleShot(0, self, [self, sub] { self->endSubscription(sub); });
                }
            }));
        return;
    }
    // Without an "id" a reply could not be matched to its request, so such a frame ends the
    // connection.
    if (!r.value(QLatin1String("id")).isDouble()) {
        finish();
        return;
    }
    // The returned task is not awaited: the coroutine runs until its first wait, then continues
    // from the event loop while further frames are handled.
    serve(self, r);
}

} // namespace

// Opens the server and publishes it. Listening must come first: port 0 lets the system pick a free
// port, and the link file needs the number picked. If either step fails, the caller gets the error
// and the half-started server is destroyed without removing a link file.
CloudResult<std::unique_ptr<LinkServer>> LinkServer::start(
    EmbeddedCloud* backend, const QString& linkFilePath, const LinkFileWriter& write)
{
    std::unique_ptr<LinkServer> server(new LinkServer(backend, linkFilePath, randomSecret()));
    if (!server->server_->listen(QHostAddress::LocalHost, 0)) {
        return tl::make_unexpected(makeError(code::kUnavailable,
            QStringLiteral("Till link: cannot listen on 127.0.0.1: %1").arg(server->server_->errorString())));
    }
    if (auto written = write(linkFilePath, link::LinkFile{server->port(), server->secret_}); !written) {
        // Closed first: the link file it could not replace is not its own to remove.
        server->server_->close();
        return tl::make_unexpected(written.error());
    }
    qCInfo(lcLink).noquote() << "Till link: open on 127.0.0.1 port" << server->port();
    return server;
}

QString LinkServer::defaultLinkFilePath(const QString& appFolder)
{
    return QDir(appFolder).filePath(QStringLiteral("cloud/till-link.json"));
}

LinkServer::LinkServer(EmbeddedCloud* backend, QString linkFilePath, QString secret)
    : backend_(backend)
    , linkFilePath_(std::move(linkFilePath))
    , secret_(std::move(secret))
    , server_(new QTcpServer(this))
{
    // Limits the connections waiting inside QTcpServer; accept() applies the same number to the
    // live ones.
    server_->setMaxPendingConnections(kMaxConnections);
    connect(server_, &QTcpServer::newConnection, this, [this] { accept(); });
}

LinkServer::~LinkServer()
{
    // Still listening means start() got its link file written, so the file is this server's to
    // remove. After a failed start the server is not listening, and a file left by another one
    // stays.
    if (server_->isListening()) {
        QFile::remove(linkFilePath_);
    }
    dropConnections();
}

quint16 LinkServer::port() const
{
    return server_->serverPort();
}

// Counts the connections among the child objects, leaving out finished ones that still wait for
// deletion, so a closed till frees its place at once. Connection has no Q_OBJECT macro, hence
// dynamic_cast and not qobject_cast.
int LinkServer::connectionCount() const
{
    int n = 0;
    for (QObject* child : children()) {
        if (auto* c = dynamic_cast<Connection*>(child); c != nullptr && !c->isFinished()) {
            ++n;
        }
    }
    return n;
}

void LinkServer::dropConnections()
{
    for (QObject* child : children()) {
        if (auto* c = dynamic_cast<Connection*>(child)) {
            // finish() defers the deletion, so the child list does not change during this loop.
            c->finish();
        }
    }
}

void LinkServer::accept()
{
    // Takes sockets until none is waiting, since several may have queued up by the time this runs.
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        if (connectionCount() >= kMaxConnections) {
            qCWarning(lcLink) << "Till link: too many devices; a connection closed";
            // Closed without a refusal frame; the till sees just the connection end. Connections
            // that have not greeted yet count towards the limit too.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Owned by this server as its child, and deleted earlier through its own deleteLater()
        // when it ends.
        new Connection(socket, backend_, secret_, this);
    }
}

} // namespace tendaro::cloud
