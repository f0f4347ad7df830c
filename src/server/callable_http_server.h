#pragma once
// The callable protocol over HTTP/1.1, as CallableClient speaks it: a POST
// of {"data": ...} to <prefix>/<name>, where the prefix is
// "/<project>/<region>" (or none), answered with {"result": ...} or
// {"error": ...}.
// TLS ends in front of this server (the hosting platform or a reverse
// proxy). "GET /health" answers how the server is doing, for monitors.
//
// A public server: a request's head and body have size limits (413), a
// request must arrive whole within a time-out (408, then the connection is
// closed), an idle connection is closed, and the number of connections and
// of calls waiting is bounded (503). Bodies come with Content-Length only.
//
// The caller's bearer is checked (authenticate) before the handler runs;
// calls run one at a time, in the order they arrived, so a handler's reads
// and writes are never interleaved with another call's. One log line per
// call: the function, the caller's uid, the address and the outcome; never
// the data or the bearer.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/security_rules.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <chrono>
#include <deque>
#include <functional>

class QTcpSocket;
class QTimer;

namespace tendaro::server {

class CallableHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Limits
    {
        qsizetype maxHeadBytes = 16 * 1024;
        // The largest report a caller may send, in base64, and the rest of its call.
        qsizetype maxBodyBytes = 16 * 1024 * 1024;
        // From a request's first byte to its last.
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(30);
        // A connection with no request under way.
        std::chrono::milliseconds idleTimeout = std::chrono::seconds(60);
        int maxConnections = 512;
        int maxWaitingCalls = 256;
        // Reverse proxies whose X-Forwarded-For names the caller's address.
        QList<QHostAddress> trustedProxies;
    };
    struct Call
    {
        QString name;
        cloud::AuthContext caller;
        cloud::FieldMap data;
        QString address; // the caller's, for limits and the log
    };
    using Handler = std::function<QCoro::Task<cloud::CloudResult<cloud::FieldValue>>(Call call)>;
    using Authenticate = std::function<QCoro::Task<cloud::CloudResult<cloud::AuthContext>>(QByteArray)>;
    using Health = std::function<QByteArray()>;

    CallableHttpServer(QString projectId, QString region, Authenticate authenticate, Handler handler,
        Limits limits, QObject* parent = nullptr);
    ~CallableHttpServer() override;

    // Listens on the address and port (0: a free one); false when it cannot.
    bool listen(const QHostAddress& address, quint16 port);
    quint16 port() const { return listener_.serverPort(); }
    // http://<address>:<port>/<project>/<region>
    QString baseUrl() const;
    // The JSON body of GET /health; {"status":"ok"} when unset.
    void setHealth(Health health) { health_ = std::move(health); }

    // Calls handed to the handler so far.
    int callsServed() const { return served_; }
    int openConnections() const { return static_cast<int>(connections_.size()); }

private:
    struct Connection
    {
        QTcpSocket* socket = nullptr;
        QTimer* deadline = nullptr;
        QByteArray buffer;
        QString address;
        int waiting = 0; // its requests queued or under way
        bool continued = false; // "100 Continue" sent for the request in the buffer
    };
    struct Request
    {
        QPointer<QTcpSocket> socket;
        QByteArray method;
        QByteArray target;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
        QString address;
        bool close = false;
    };

    void onConnection();
    void onReadable(QTcpSocket* socket);
    void onDeadline(QTcpSocket* socket);
    // Parses whole requests off the buffer; false when the connection was refused.
    bool parse(Connection& c);
    void refuse(Connection& c, int status);
    void armDeadline(Connection& c);
    void pump();
    QCoro::Task<> serve(Request request);
    void finish(const Request& request, int status, const QByteArray& body);
    QString clientAddress(const QTcpSocket& socket, const QHash<QByteArray, QByteArray>& headers) const;

    QString projectId_;
    QString region_;
    QString prefix_;
    Authenticate authenticate_;
    Handler handler_;
    Health health_;
    Limits limits_;
    QTcpServer listener_;
    QHash<QTcpSocket*, Connection> connections_;
    std::deque<Request> queue_;
    bool busy_ = false;
    int served_ = 0;
};

// The body of a 4xx/5xx the protocol itself answers (not a function's).
QByteArray protocolErrorBody(int status);

} // namespace tendaro::server
