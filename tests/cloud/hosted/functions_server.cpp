/*
 * Reads HTTP requests off loopback sockets, runs the callables one at a time and turns record
 * changes into feed rows. Bytes gather per socket in buffers_, complete requests move to queue_,
 * and pump hands the front one to serve, which answers and posts the next pump. Beside it, a
 * listener on the shops opens listeners on each shop's collections; these push paths onto
 * changed_, and writeFeed drains them one by one. Both halves reach the database through the same
 * EmulatorAdminStore. The constructor only wires the parts together: start has to be called before
 * calls arrive or changes are heard.
 */
#include "functions_server.h"

#include "cloud/async_support.h"
#include "cloud/custom_token.h"
#include "cloud/hosted/callable_client.h"
#include "cloud/hosted/hosted_cloud.h"
#include "cloud/hosted/id_token.h"

#include <QDateTime>
#include <QDebug>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace tendaro::cloud::test {

using hosted::HostedCloud;

namespace {

// Limit on what may pile up for a socket while the blank line ending the headers has not arrived.
constexpr qsizetype kMaxHeaderBytes = 64 * 1024;
// Compared with the announced Content-Length, so a call that is too large is refused before its
// body is waited for.
constexpr qsizetype kMaxBodyBytes = 16 * 1024 * 1024;
// Used for both the address given to clients and the prefix serve checks, so the two agree.
const QString kRegion = QStringLiteral("us-central1");

// Affects only the wording of the status line: a status not listed, such as 500, goes out as "500
// Error".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Error";
    }
}

// One answer for every refused token, so a caller does not learn whether it was malformed, expired
// or for another project.
CloudError unauthenticated()
{
    return CloudError{QString::fromLatin1(code::kUnauthenticated), QStringLiteral("Unauthenticated"), {}};
}

// The caller named by an "Authorization: Bearer <ID token>" header: an ID
// token of this project that has not run out. No header: nobody signed in.
CloudResult<AuthContext> callerOf(const QByteArray& authorization, const QString& projectId)
{
    // A missing header is a success with a default AuthContext, so the call still reaches the
    // handler.
    if (authorization.isEmpty()) {
        return AuthContext{};
    }
    if (!authorization.startsWith("Bearer ")) {
        return tl::make_unexpected(unauthenticated());
    }
    const QString token = QString::fromUtf8(authorization.mid(7)).trimmed();
    auto info = hosted::readIdToken(token);
    if (!info) {
        return tl::make_unexpected(unauthenticated());
    }
    // readIdToken has accepted the token by now but its result is not used for audience and
    // issuer, so the payload is decoded again here. A token is header.payload.signature, which
    // makes section 1 the payload.
    const auto payload = QByteArray::fromBase64Encoding(
        token.section(QLatin1Char('.'), 1, 1).toLatin1(), QByteArray::Base64UrlEncoding);
    const QJsonObject claims = QJsonDocument::fromJson(*payload).object();
    // Audience and issuer must both name this project: for demo-a the audience is demo-a and the
    // issuer ends in /demo-a. A token whose expiry equals the current second already counts as run
    // out.
    if (claims.value(QStringLiteral("aud")).toString() != projectId
        || claims.value(QStringLiteral("iss")).toString()
            != QStringLiteral("https://securetoken.google.com/") + projectId
        || info->expiresAtSeconds <= QDateTime::currentSecsSinceEpoch()) {
        return tl::make_unexpected(unauthenticated());
    }
    return AuthContext{true, info->uid, info->claims};
}

// The administrator's reads and writes on the emulator. The emulator may
// answer "cancelled" to a call that crossed a listener's closing; such a
// call is sent once more. Creating is a read and then a write: the server
// runs one function at a time and devices never write these collections,
// so nothing comes between the two.
class EmulatorAdminStore final : public server::AdminStore
{
public:
    EmulatorAdminStore(HostedCloud& admin, QByteArray tokenSecret)
        : admin_(admin)
        , secret_(std::move(tokenSecret))
    { }

    // Keeps two outcomes apart: a missing document is a success holding an empty optional, while a
    // failed read is an error. create depends on the difference.
    QCoro::Task<CloudResult<std::optional<FieldMap>>> get(QString path) override
    {
        auto reading = admin_.getDocument(path, Source::Server);
        auto r = co_await std::move(reading);
        // Only "cancelled" is tried again, and only once; whatever the second answer is, it
        // becomes the result.
        if (!r && r.error().is(code::kCancelled)) {
            auto again = admin_.getDocument(path, Source::Server);
            r = co_await std::move(again);
        }
        if (!r) {
            co_return tl::make_unexpected(r.error());
        }
        if (!r->exists) {
            co_return std::optional<FieldMap>{};
        }
        FieldMap data = r->data;
        co_return std::optional<FieldMap>(std::move(data));
    }

    QCoro::Task<CloudResult<void>> set(QString path, FieldMap data, SetOptions options) override
    {
        // data is passed without being moved, because the second attempt needs it again.
        auto writing = admin_.setDocument(path, data, options);
        auto r = co_await std::move(writing);
        if (!r && r.error().is(code::kCancelled)) {
            auto again = admin_.setDocument(path, data, options);
            r = co_await std::move(again);
        }
        co_return r;
    }

    // Built on get and set, so each of its two steps has its own second attempt.
    QCoro::Task<CloudResult<void>> create(QString path, FieldMap data) override
    {
        auto reading = get(path);
        auto existing = co_await std::move(reading);
        if (!existing) {
            co_return tl::make_unexpected(existing.error());
        }
        // *existing is the optional, not the document: it is true when a document was found, even
        // one with no fields.
        if (*existing) {
            co_return tl::make_unexpected(CloudError{QString::fromLatin1(code::kAlreadyExists),
                QStringLiteral("Document already exists: ") + path, {}});
        }
        auto writing = set(path, std::move(data), SetOptions::replace());
        auto r = co_await std::move(writing);
        co_return r;
    }

    QCoro::Task<CloudResult<void>> remove(QString path) override
    {
        auto deleting = admin_.deleteDocument(path);
        auto r = co_await std::move(deleting);
        if (!r && r.error().is(code::kCancelled)) {
            auto again = admin_.deleteDocument(path);
            r = co_await std::move(again);
        }
        co_return r;
    }

    QCoro::Task<CloudResult<QList<DocumentSnapshot>>> query(Query q) override
    {
        auto reading = admin_.getQuery(q, Source::Server);
        auto r = co_await std::move(reading);
        if (!r && r.error().is(code::kCancelled)) {
            auto again = admin_.getQuery(q, Source::Server);
            r = co_await std::move(again);
        }
        if (!r) {
            co_return tl::make_unexpected(r.error());
        }
        // Only the documents are handed on; the snapshot's changes are left out.
        QList<DocumentSnapshot> docs = r->documents;
        co_return docs;
    }

    CloudResult<QString> mintCustomToken(const QString& uid, const FieldMap& claims) override
    {
        // The cloud:: is needed: inside this class the plain name finds this method first. The
        // time comes from nowMs, the same clock the store offers its users.
        return cloud::mintCustomToken(secret_, uid, claims, nowMs());
    }

    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

private:
    // Not owned. FunctionsServer declares admin_ ahead of the members that share this store, so
    // they are destroyed before the client.
    HostedCloud& admin_;
    QByteArray secret_;
};

// Messages the functions send are kept here; tests read none yet.
class KeptMessages final : public server::MessageSender
{
public:
    QCoro::Task<CloudResult<void>> send(server::OutgoingMessage message) override
    {
        kept_.push_back(message);
        co_return {};
    }
    // True for every channel, in line with send, which succeeds whichever channel a message names.
    bool reachesAddressee(server::OutgoingMessage::Channel) const override { return true; }

private:
    std::vector<server::OutgoingMessage> kept_;
};

} // namespace

// ---- the protocol ---------------------------------------------------------------------

CallableHttpServer::CallableHttpServer(QString projectId, Handler handler, QObject* parent)
    : QObject(parent)
    , projectId_(std::move(projectId))
    , handler_(std::move(handler))
{
    connect(&listener_, &QTcpServer::newConnection, this, &CallableHttpServer::onConnection);
}

CallableHttpServer::~CallableHttpServer() = default;

bool CallableHttpServer::start()
{
    // Port 0 lets the system choose a free port. baseUrl is useful only after this has succeeded,
    // since serverPort is 0 until then.
    return listener_.listen(QHostAddress::LocalHost, 0);
}

QString CallableHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/%2/%3").arg(listener_.serverPort()).arg(projectId_, kRegion);
}

void CallableHttpServer::onConnection()
{
    // One newConnection signal can stand for several waiting sockets, so all of them are taken.
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        // The socket would otherwise belong to listener_, which created it.
        socket->setParent(this);
        buffers_.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            buffers_.remove(socket);
            // Deleted later because this runs inside the socket's own signal. Requests still
            // queued hold a QPointer, which then becomes null.
            socket->deleteLater();
        });
    }
}

// TCP keeps no message boundaries: one call may bring half a request or several. The loop takes
// out each complete request and leaves the rest in the buffer for the next readyRead.
void CallableHttpServer::onReadable(QTcpSocket* socket)
{
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    for (;;) {
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0) {
            if (buffer.size() > kMaxHeaderBytes) {
                respond(socket, 413, {});
                socket->disconnectFromHost();
            }
            return;
        }
        // Splitting at the line feed leaves a carriage return on each line, which trimmed()
        // removes. value() gives an empty array for a missing part, so a broken first line ends as
        // a refusal in serve and not as an index out of range.
        const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        Request request;
        request.socket = socket;
        request.method = start.value(0);
        request.path = start.value(1);
        // Names are lowered so that look-ups match however the client wrote them. Only the first
        // colon divides, so a value such as "localhost:80" stays whole; a repeated header keeps
        // its last value.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0) {
                request.headers.insert(
                    lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
        }
        bool ok = true;
        // No Content-Length counts as 0. Without a usable length the start of the next request
        // cannot be found, so the connection is closed after the answer.
        const qsizetype length = request.headers.value("content-length", "0").toLongLong(&ok);
        if (!ok || length < 0 || length > kMaxBodyBytes) {
            respond(socket, 413, {});
            socket->disconnectFromHost();
            return;
        }
        // The 4 is the blank line's "\r\n\r\n": with 100 header bytes and a length of 20, the
        // request is complete at 124 bytes.
        if (buffer.size() < headerEnd + 4 + length) {
            return;
        }
        request.body = buffer.mid(headerEnd + 4, length);
        // Removes exactly one request, so one sent right behind it now starts the buffer.
        buffer.remove(0, headerEnd + 4 + length);
        queue_.push_back(std::move(request));
        pump();
    }
}

void CallableHttpServer::pump()
{
    if (busy_ || queue_.empty()) {
        return;
    }
    // Set before serve is called, because serve can run to its end, and clear the flag, before it
    // returns.
    busy_ = true;
    Request next = std::move(queue_.front());
    queue_.pop_front();
    // A QCoro task starts when called and goes on after its handle is dropped, so nobody has to
    // wait for it.
    auto serving = serve(std::move(next));
    Q_UNUSED(serving);
}

QCoro::Task<> CallableHttpServer::serve(Request request)
{
    // The server may be destroyed while the handler is suspended; self tells afterwards.
    QPointer<CallableHttpServer> self(this);
    const QString prefix = QStringLiteral("/%1/%2/").arg(projectId_, kRegion);
    const QString path = QString::fromUtf8(request.path);
    int status = 200;
    QByteArray body;
    if (request.method != "POST") {
        status = 405;
    } else if (!path.startsWith(prefix) || path.mid(prefix.size()).contains(QLatin1Char('/'))) {
        // Exactly one segment may follow the prefix: /demo-a/us-central1/f passes,
        // /demo-a/us-central1/f/g does not. This answer and the 405 have no body.
        status = 404;
    } else {
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parse);
        auto caller = callerOf(request.headers.value("authorization"), projectId_);
        // A malformed body is reported before a bad token, so a call with both gets 400, not 401.
        if (parse.error != QJsonParseError::NoError || !doc.isObject()
            || !doc.object().value(QStringLiteral("data")).isObject()) {
            const CloudError bad{
                QString::fromLatin1(code::kInvalidArgument), QStringLiteral("Bad Request"), {}};
            status = 400;
            body = hosted::callableErrorBody(bad);
        } else if (!caller) {
            status = 401;
            body = hosted::callableErrorBody(caller.error());
        } else {
            const FieldMap data
                = hosted::fromCallableJson(doc.object().value(QStringLiteral("data"))).toMap();
            auto calling = handler_(path.mid(prefix.size()), *caller, data);
            auto result = co_await std::move(calling);
            // Nothing of this object may be touched any more, and there is no one left to answer.
            if (!self) {
                co_return;
            }
            // Counts calls the handler finished, with a result or an error; requests refused above
            // are not counted.
            ++served_;
            if (result) {
                body = hosted::callableResultBody(*result);
            } else {
                status = hosted::httpStatusOfCode(result.error().code);
                body = hosted::callableErrorBody(result.error());
            }
        }
    }
    // The client may have hung up while the handler ran; the call has still been made.
    if (request.socket) {
        respond(request.socket, status, body);
        if (request.headers.value("connection").toLower() == "close") {
            // disconnectFromHost first sends what is waiting to be written, so the answer still
            // goes out.
            request.socket->disconnectFromHost();
        }
    }
    // Cleared only after the answer is written, which keeps answers in the order the requests
    // arrived.
    busy_ = false;
    // The next call starts from the event loop, not inside this one.
    detail::post([self]() {
        if (self) {
            self->pump();
        }
    });
}

void CallableHttpServer::respond(QTcpSocket* socket, int status, const QByteArray& body)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!body.isEmpty()) {
        head += "Content-Type: application/json; charset=utf-8\r\n";
    }
    // Sent even when it is 0, so that a client keeping the connection open knows where the answer
    // ends.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    socket->write(head + body);
}

// ---- the functions and the change feed --------------------------------------------------

FunctionsServer::FunctionsServer(QString projectId, QString firestoreEndpoint, QByteArray tokenSecret,
    server::FunctionsConfig config, QObject* parent)
    : QObject(parent)
    , projectId_(std::move(projectId))
    , tokenSecret_(std::move(tokenSecret))
{
    HostedCloud::Options options;
    options.projectId = projectId_;
    options.endpoint = std::move(firestoreEndpoint);
    options.emulator = true;
    options.maxRetryDelay = std::chrono::milliseconds(1000);
    // The order matters from here: the store needs the client, the functions and the feed need the
    // store, and the HTTP server needs the functions.
    admin_ = std::make_unique<HostedCloud>(options);
    (void)admin_->useEmulatorAdmin();
    store_ = std::make_shared<EmulatorAdminStore>(*admin_, tokenSecret_);
    functions_ = std::make_shared<server::ServerFunctions>(store_, std::make_shared<KeptMessages>(), config);
    feed_ = std::make_unique<server::ChangeFeedWriter>(store_);
    http_ = std::make_unique<CallableHttpServer>(
        projectId_, [functions = functions_](QString name, AuthContext caller, FieldMap data) {
            return functions->call(name, std::move(caller), std::move(data));
        });
}

FunctionsServer::~FunctionsServer()
{
    // This body runs before any member is destroyed, so the subscriptions are dropped while admin_
    // still exists.
    followed_.clear();
    shopsListener_.cancel();
}

QString FunctionsServer::start()
{
    // Listening comes first, so a failure returns before any database listener is opened.
    if (!http_->start()) {
        return QStringLiteral("The functions server cannot listen on 127.0.0.1.");
    }
    // Every shop's records, as shops appear.
    QPointer<FunctionsServer> self(this);
    shopsListener_ = admin_->listenQuery(Query(QStringLiteral("businesses")), [self](const auto& snapshot) {
        if (!self) {
            return;
        }
        if (!snapshot) {
            qWarning().noquote() << "FunctionsServer: the shops' listener ended:"
                                 << snapshot.error().toString();
            return;
        }
        self->followShops(*snapshot);
    });
    return {};
}

void FunctionsServer::followShops(const QuerySnapshot& shops)
{
    QPointer<FunctionsServer> self(this);
    for (const DocumentSnapshot& shop : shops.documents) {
        // Every snapshot lists all the shops, not only new ones. Without this check a shop would
        // be listened to again each time, and each of its changes would be queued several times.
        if (followed_.count(shop.id) != 0) {
            continue;
        }
        // Creates the entry at once, which marks the shop as followed. The reference stays valid
        // because a std::map does not move its elements.
        std::vector<Subscription>& subs = followed_[shop.id];
        for (const QString& collection : server::ChangeFeedWriter::followedCollections()) {
            const QString path = QStringLiteral("businesses/%1/%2").arg(shop.id, collection);
            subs.push_back(admin_->listenQuery(Query(path), [self, id = shop.id](const auto& snapshot) {
                if (!self) {
                    return;
                }
                if (!snapshot) {
                    qWarning().noquote()
                        << "FunctionsServer: a records listener ended:" << snapshot.error().toString();
                    return;
                }
                self->onRecordsChanged(id, *snapshot);
            }));
        }
    }
}

void FunctionsServer::onRecordsChanged(const QString&, const QuerySnapshot& snapshot)
{
    // Only paths are queued, whatever the type of change, so a removed record passes through the
    // feed too.
    for (const DocumentChange& change : snapshot.changes) {
        changed_.push_back(change.document.path);
    }
    // One writer at a time keeps the rows in order; paths added while it is suspended are picked
    // up by its loop.
    if (!writing_ && !changed_.empty()) {
        writing_ = true;
        auto writing = writeFeed();
        Q_UNUSED(writing);
    }
}

QCoro::Task<> FunctionsServer::writeFeed()
{
    QPointer<FunctionsServer> self(this);
    while (self && !changed_.empty()) {
        const QString path = changed_.front();
        // Taken off before the row is written, so an empty queue alone does not mean the feed is
        // done; feedIdle also looks at writing_.
        changed_.pop_front();
        // The time the row is written, not the record's commit time: rows
        // then become visible in the order of their "at", which readers
        // following the feed from a cursor rely on.
        const qint64 at = std::max(QDateTime::currentMSecsSinceEpoch() * 1000, lastAtMicros_ + 1);
        // Two changes handled in millisecond 5000 get 5000000 and 5000001. If the clock steps
        // back, the value still grows by one.
        lastAtMicros_ = at;
        auto recording = feed_->record(path, Timestamp::fromMicros(at));
        auto recorded = co_await std::move(recording);
        if (!self) {
            co_return;
        }
        // A row that fails is logged and the loop goes on to the next path.
        if (!recorded) {
            qWarning().noquote() << "FunctionsServer: no feed row for" << path << recorded.error().toString();
        }
    }
    // Nothing suspends between the loop's last look at the queue and this line, so no change can
    // slip in unseen.
    if (self) {
        writing_ = false;
    }
}

} // namespace tendaro::cloud::test
