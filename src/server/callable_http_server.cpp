/*
 * Answers callable functions over HTTP/1.1 on connections that may stay open. Bytes from a socket
 * gather in its Connection buffer, parse() cuts whole requests out of it into one queue shared by
 * the connections, and pump() hands them to serve() one at a time, guarded by busy_; finish() then
 * writes the answer. The connections_ table decides who is still served: once a socket is out of
 * it, an answer meant for it is dropped.
 */
#include "server/callable_http_server.h"

#include "cloud/async_support.h"
#include "cloud/hosted/callable_client.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>

namespace tendaro::server {

using cloud::CloudError;
using cloud::CloudResult;

namespace {

// Statuses not listed still need a phrase: 418 gives "Error", 500 gives "Server Error".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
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
    case 408:
        return "Request Timeout";
    case 409:
        return "Conflict";
    case 411:
        return "Length Required";
    case 413:
        return "Payload Too Large";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        return status < 500 ? "Error" : "Server Error";
    }
}

QByteArray response(int status, const QByteArray& body, bool close)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    if (!body.isEmpty()) {
        head += "Content-Type: application/json; charset=utf-8\r\n";
    }
    head += "Cache-Control: no-store\r\n";
    if (close) {
        head += "Connection: close\r\n";
    }
    // Sent for an empty body too: on a connection kept open, the length tells the client where
    // this answer ends.
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n";
    return head + body;
}

bool validName(const QString& name)
{
    // A slash does not pass, so a path with a foreign project or region ends as 404 in serve().
    static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,63}$"));
    return re.match(name).hasMatch();
}

bool digitsOnly(const QByteArray& text)
{
    // Eighteen digits stay below 10^18 and so fit a qint64, which lets parse() convert the text
    // without an overflow check. Signs, blanks and an empty value fail.
    return !text.isEmpty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

} // namespace

QByteArray protocolErrorBody(int status)
{
    // Statuses without a case below, such as 400, 405 and 411, keep this code.
    const char* code = cloud::code::kInvalidArgument;
    switch (status) {
    case 404:
        code = cloud::code::kNotFound;
        break;
    case 408:
        code = cloud::code::kDeadlineExceeded;
        break;
    case 413:
    case 431:
    case 429:
        code = cloud::code::kResourceExhausted;
        break;
    case 501:
        code = "unimplemented";
        break;
    case 503:
        code = cloud::code::kUnavailable;
        break;
    default:
        break;
    }
    return cloud::hosted::callableErrorBody(
        CloudError{QString::fromLatin1(code), QString::fromLatin1(reasonPhrase(status)), {}});
}

// The prefix is built from projectId_ and region_, not from the parameters, which have been moved
// out by then; both members must therefore stay declared before prefix_.
CallableHttpServer::CallableHttpServer(QString projectId, QString region, Authenticate authenticate,
    Handler handler, Limits limits, QObject* parent)
    : QObject(parent)
    , projectId_(std::move(projectId))
    , region_(std::move(region))
    , prefix_(QStringLiteral("/%1/%2/").arg(projectId_, region_))
    , authenticate_(std::move(authenticate))
    , handler_(std::move(handler))
    , limits_(std::move(limits))
{
    connect(&listener_, &QTcpServer::newConnection, this, &CallableHttpServer::onConnection);
}

CallableHttpServer::~CallableHttpServer()
{
    listener_.close();
    const auto sockets = connections_.keys();
    // The table is cleared and each socket disconnected from this object before abort(), whose
    // disconnected signal would otherwise run the handler that edits the table and schedules a
    // second deletion.
    connections_.clear();
    for (QTcpSocket* s : sockets) {
        s->disconnect(this);
        s->abort();
        delete s;
    }
}

bool CallableHttpServer::listen(const QHostAddress& address, quint16 port)
{
    listener_.setMaxPendingConnections(64);
    return listener_.listen(address, port);
}

QString CallableHttpServer::baseUrl() const
{
    QHostAddress a = listener_.serverAddress();
    // A listener bound to any address has none a client could connect to, so the loopback address
    // stands in. IPv6 addresses need brackets to keep their colons apart from the port's.
    if (a == QHostAddress::Any || a == QHostAddress::AnyIPv4 || a == QHostAddress::AnyIPv6) {
        a = QHostAddress::LocalHost;
    }
    const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
        ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
        : a.toString();
    return QStringLiteral("http://%1:%2/%3/%4")
        .arg(host)
        .arg(listener_.serverPort())
        .arg(projectId_, region_);
}

void CallableHttpServer::onConnection()
{
    while (QTcpSocket* socket = listener_.nextPendingConnection()) {
        // A socket over the limit never enters the table: it gets a 503 and is deleted once
        // closed.
        if (connections_.size() >= limits_.maxConnections) {
            socket->write(response(503, protocolErrorBody(503), true));
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        socket->setParent(this);
        Connection c;
        c.socket = socket;
        // A child of the socket, so the timer is destroyed with it and cannot fire for a deleted
        // one.
        c.deadline = new QTimer(socket);
        c.deadline->setSingleShot(true);
        c.address = clientAddress(*socket, {});
        connections_.insert(socket, c);
        connect(c.deadline, &QTimer::timeout, this, [this, socket]() { onDeadline(socket); });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket]() { onReadable(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket]() {
            connections_.remove(socket);
            socket->deleteLater();
        });
        armDeadline(connections_[socket]);
    }
}

// Picks the deadline from the connection's state: none while its calls wait for an answer, the
// idle limit when nothing is buffered, the request limit once part of a request is. Comparing the
// interval tells a running idle timer, which must be replaced, from a request timer, which must
// not be restarted, or a sender of single bytes could stretch its time without end.
void CallableHttpServer::armDeadline(Connection& c)
{
    if (c.waiting > 0) {
        c.deadline->stop();
    } else if (c.buffer.isEmpty()) {
        c.deadline->start(limits_.idleTimeout);
    } else if (!c.deadline->isActive() || c.deadline->interval() != limits_.requestTimeout.count()) {
        // A request under way keeps the deadline its first byte set.
        c.deadline->start(limits_.requestTimeout);
    }
}

void CallableHttpServer::onDeadline(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end() || it->waiting > 0) {
        return;
    }
    if (!it->buffer.isEmpty()) {
        qInfo().noquote() << "http: request from" << it->address << "not complete in time; connection closed";
        refuse(*it, 408);
    } else {
        // Nothing was asked, so an idle connection closes without an answer; the disconnected
        // handler takes it out of the table.
        socket->disconnectFromHost();
    }
}

// The reference c points into connections_ and dies with the remove() below, which is why the
// socket is copied first and why callers must return without touching c. Calls of this connection
// still in the queue run, but finish() no longer finds where to answer.
void CallableHttpServer::refuse(Connection& c, int status)
{
    c.buffer.clear();
    c.deadline->stop();
    QTcpSocket* socket = c.socket;
    socket->disconnect(this);
    connections_.remove(socket);
    socket->write(response(status, protocolErrorBody(status), true));
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // A peer that stops reading must not keep the socket for ever.
    QTimer::singleShot(limits_.requestTimeout, socket, [socket]() { socket->abort(); });
}

void CallableHttpServer::onReadable(QTcpSocket* socket)
{
    auto it = connections_.find(socket);
    if (it == connections_.end()) {
        socket->readAll();
        return;
    }
    it->buffer += socket->readAll();
    // False means the connection has left the table, so `it` must not be used.
    if (parse(*it)) {
        armDeadline(*it);
    }
}

// Takes complete requests out of the buffer in a loop, since a client may send several without
// waiting. True asks for more bytes; false says c no longer exists. An incomplete request is
// parsed again from its first byte at the next read, and c.continued keeps that from sending a
// second 100 Continue.
bool CallableHttpServer::parse(Connection& c)
{
    for (;;) {
        const qsizetype headEnd = c.buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            if (c.buffer.size() > limits_.maxHeadBytes) {
                refuse(c, 431);
                return false;
            }
            return true;
        }
        // An overlong head may arrive together with its end, so the limit is tested here as well.
        if (headEnd > limits_.maxHeadBytes) {
            refuse(c, 431);
            return false;
        }
        const QList<QByteArray> lines = c.buffer.left(headEnd).split('\n');
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        if (start.size() != 3 || (start[2] != "HTTP/1.1" && start[2] != "HTTP/1.0")) {
            refuse(c, 400);
            return false;
        }
        Request request;
        request.socket = c.socket;
        request.method = start[0];
        request.target = start[1];
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || line.startsWith(' ') || line.startsWith('\t')) {
                refuse(c, 400);
                return false;
            }
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            // Two different lengths would leave it open where the body ends; the same value twice
            // is accepted.
            if (name == "content-length" && request.headers.contains(name)
                && request.headers.value(name) != value) {
                refuse(c, 400);
                return false;
            }
            // A repeated name keeps its last value.
            request.headers.insert(name, value);
        }
        // Bodies are measured by Content-Length alone; the chunks of a chunked one would be taken
        // for the next request.
        if (request.headers.contains("transfer-encoding")) {
            refuse(c, 501);
            return false;
        }
        qsizetype length = 0;
        if (request.headers.contains("content-length")) {
            const QByteArray text = request.headers.value("content-length");
            if (!digitsOnly(text)) {
                refuse(c, 400);
                return false;
            }
            length = text.toLongLong();
        } else if (request.method == "POST") {
            refuse(c, 411);
            return false;
        }
        if (length > limits_.maxBodyBytes) {
            qInfo().noquote() << "http: body of" << length << "bytes from" << c.address << "refused";
            refuse(c, 413);
            return false;
        }
        // The 4 is the length of the blank line's CR LF CR LF: a head of 120 bytes and a body of
        // 30 need 154, and what follows belongs to the next request.
        if (c.buffer.size() < headEnd + 4 + length) {
            if (!c.continued && request.headers.value("expect").toLower() == "100-continue") {
                c.continued = true;
                c.socket->write("HTTP/1.1 100 Continue\r\n\r\n");
            }
            return true;
        }
        // The call being served has already left the queue, so the limit counts only those behind
        // it.
        if (queue_.size() >= static_cast<size_t>(limits_.maxWaitingCalls)) {
            refuse(c, 503);
            return false;
        }
        request.body = c.buffer.mid(headEnd + 4, length);
        c.buffer.remove(0, headEnd + 4 + length);
        c.continued = false;
        const QByteArray connection = request.headers.value("connection").toLower();
        // HTTP/1.1 stays open unless told to close, HTTP/1.0 closes unless told to stay open.
        request.close = connection == "close" || (start[2] == "HTTP/1.0" && connection != "keep-alive");
        request.address = clientAddress(*c.socket, request.headers);
        ++c.waiting;
        QTcpSocket* socket = c.socket;
        queue_.push_back(std::move(request));
        // The call may be answered (and the connection closed) right here.
        pump();
        if (!connections_.contains(socket)) {
            return false;
        }
    }
}

QString CallableHttpServer::clientAddress(
    const QTcpSocket& socket, const QHash<QByteArray, QByteArray>& headers) const
{
    const QHostAddress peer = socket.peerAddress();
    if (limits_.trustedProxies.contains(peer)) {
        // The proxy appends the address it heard from; earlier entries are the caller's word.
        const QByteArray forwarded = headers.value("x-forwarded-for").split(',').last().trimmed();
        QHostAddress named;
        if (!forwarded.isEmpty() && named.setAddress(QString::fromLatin1(forwarded))) {
            return named.toString();
        }
    }
    bool ok = false;
    // A listener for both IP families reports IPv4 callers as mapped IPv6 addresses; this gives
    // them their plain IPv4 form.
    const QHostAddress v4(peer.toIPv4Address(&ok));
    return ok ? v4.toString() : peer.toString();
}

void CallableHttpServer::pump()
{
    if (busy_ || queue_.empty()) {
        return;
    }
    // Set before serve(), which runs at once up to its first real wait. The task object may be
    // dropped: the coroutine runs on without it.
    busy_ = true;
    Request next = std::move(queue_.front());
    queue_.pop_front();
    auto serving = serve(std::move(next));
    Q_UNUSED(serving);
}

QCoro::Task<> CallableHttpServer::serve(Request request)
{
    // The server may be destroyed while a call waits, so each co_await below is followed by a test
    // of this pointer before a member is touched.
    QPointer<CallableHttpServer> self(this);
    QElapsedTimer took;
    took.start();
    const QString target = QString::fromUtf8(request.target);
    // "/<project>/<region>/<name>", or "/<name>" behind a proxy that serves only the functions.
    const QString name = target.startsWith(prefix_) ? target.mid(prefix_.size()) : target.mid(1);
    int status = 200;
    QByteArray body;
    QString outcome;
    QString uid = QStringLiteral("-");
    bool logged = false;
    // Only a GET is matched here; a POST to the same path calls a function of that name.
    if (request.method == "GET" && target == QLatin1String("/health")) {
        body = health_ ? health_() : QByteArrayLiteral(R"({"status":"ok"})");
    } else if (request.method != "POST") {
        status = 405;
        body = protocolErrorBody(status);
    } else if (!validName(name)) {
        status = 404;
        body = protocolErrorBody(status);
    } else {
        logged = true;
        QJsonParseError parse{};
        const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parse);
        // The body must be an object whose "data" is an object too; a missing, null or array value
        // gives 400.
        if (parse.error != QJsonParseError::NoError || !doc.isObject()
            || !doc.object().value(QStringLiteral("data")).isObject()) {
            status = 400;
            body = cloud::hosted::callableErrorBody(CloudError{
                QString::fromLatin1(cloud::code::kInvalidArgument), QStringLiteral("Bad Request"), {}});
            outcome = QString::fromLatin1(cloud::code::kInvalidArgument);
        } else {
            auto checking = authenticate_(request.headers.value("authorization"));
            const CloudResult<cloud::AuthContext> caller = co_await std::move(checking);
            if (!self) {
                co_return;
            }
            if (!caller) {
                status = cloud::hosted::httpStatusOfCode(caller.error().code);
                body = cloud::hosted::callableErrorBody(caller.error());
                outcome = caller.error().code;
            } else {
                // A caller who is not signed in still goes on to the handler, which finds this in
                // the AuthContext; the log then shows "-".
                if (caller->signedIn) {
                    uid = caller->uid;
                }
                Call call{name, *caller,
                    cloud::hosted::fromCallableJson(doc.object().value(QStringLiteral("data"))).toMap(),
                    request.address};
                ++served_;
                auto calling = handler_(std::move(call));
                const CloudResult<cloud::FieldValue> result = co_await std::move(calling);
                if (!self) {
                    co_return;
                }
                if (result) {
                    body = cloud::hosted::callableResultBody(*result);
                    outcome = QStringLiteral("ok");
                } else {
                    status = cloud::hosted::httpStatusOfCode(result.error().code);
                    body = cloud::hosted::callableErrorBody(result.error());
                    // The refusal's reason word is the protocol's, never the caller's data.
                    outcome = result.error().code + QLatin1Char(' ') + result.error().message.left(40);
                }
            }
        }
    }
    if (logged) {
        qInfo().noquote() << "call" << name << "caller" << uid << "from" << request.address << "->" << outcome
                          << took.elapsed() << "ms";
    }
    finish(request, status, body);
    // Data read before the posted pump() runs may start the next call itself; the posted one then
    // finds busy_ set or the queue empty and does nothing.
    busy_ = false;
    // The next call starts from the event loop, not inside this one.
    cloud::detail::post([self]() {
        if (self) {
            self->pump();
        }
    });
}

void CallableHttpServer::finish(const Request& request, int status, const QByteArray& body)
{
    QTcpSocket* socket = request.socket;
    if (socket == nullptr) {
        return;
    }
    auto it = connections_.find(socket);
    // The client left or was refused while the call ran: its work stands, only the answer is
    // dropped.
    if (it == connections_.end()) {
        return;
    }
    --it->waiting;
    socket->write(response(status, body, request.close));
    if (request.close) {
        it->deadline->stop();
        // Out of the table before closing, so later requests of this connection get no answer and
        // parse() sees that it must stop.
        connections_.erase(it);
        socket->disconnect(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->disconnectFromHost();
        return;
    }
    armDeadline(*it);
}

} // namespace tendaro::server
