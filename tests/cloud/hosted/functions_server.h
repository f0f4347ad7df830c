#pragma once
// The server side of the hosted backend, for tests: our callable functions
// served over HTTP on 127.0.0.1 with the callable protocol, working on the
// document-database emulator as its administrator, and the change feed
// written from an administrator's listeners on every shop's records.
//
// CallableHttpServer is the protocol alone (any handler); FunctionsServer
// puts the server functions and the change feed behind it.

#include "cloud/cloud_api.h"
#include "cloud/cloud_error.h"
#include "cloud/document.h"
#include "cloud/field_value.h"
#include "cloud/functions/change_feed.h"
#include "cloud/functions/server_functions.h"
#include "cloud/query.h"
#include "cloud/security_rules.h"
#include "cloud/subscription.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpSocket;

namespace tendaro::cloud::hosted {
class HostedCloud;
}

namespace tendaro::cloud::test {

class CallableHttpServer : public QObject
{
    Q_OBJECT
public:
    using Handler = std::function<QCoro::Task<CloudResult<FieldValue>>(
        QString name, AuthContext caller, FieldMap data)>;

    // Serves POST /<projectId>/<region>/<name>. Callers' bearers must be ID
    // tokens of this project that have not run out; the emulator's tokens
    // are unsigned, so no signature is checked. Calls run one at a time, in
    // the order they arrived.
    CallableHttpServer(QString projectId, Handler handler, QObject* parent = nullptr);
    ~CallableHttpServer() override;

    // Listens on a free port of 127.0.0.1; false when it cannot.
    bool start();
    // http://127.0.0.1:<port>/<projectId>/us-central1
    QString baseUrl() const;
    int callsServed() const { return served_; }

private:
    struct Request
    {
        QPointer<QTcpSocket> socket;
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };

    void onConnection();
    void onReadable(QTcpSocket* socket);
    void pump();
    QCoro::Task<> serve(Request request);
    static void respond(QTcpSocket* socket, int status, const QByteArray& body);

    QString projectId_;
    Handler handler_;
    QTcpServer listener_;
    QHash<QTcpSocket*, QByteArray> buffers_;
    std::deque<Request> queue_;
    bool busy_ = false;
    int served_ = 0;
};

class FunctionsServer : public QObject
{
    Q_OBJECT
public:
    // firestoreEndpoint: "127.0.0.1:<port>" of the emulator; tokenSecret:
    // the key the identity service (its stand-in) checks custom tokens with.
    FunctionsServer(QString projectId, QString firestoreEndpoint, QByteArray tokenSecret,
        server::FunctionsConfig config, QObject* parent = nullptr);
    ~FunctionsServer() override;

    // Listens, and starts following the shops for the change feed. Empty on
    // success, else what went wrong.
    QString start();
    QString baseUrl() const { return http_->baseUrl(); }
    server::ServerFunctions& functions() { return *functions_; }
    int callsServed() const { return http_->callsServed(); }

    // Whether every change heard so far is in the feed.
    bool feedIdle() const { return changed_.empty() && !writing_; }

private:
    void followShops(const QuerySnapshot& shops);
    void onRecordsChanged(const QString& shopId, const QuerySnapshot& snapshot);
    QCoro::Task<> writeFeed();

    QString projectId_;
    std::unique_ptr<hosted::HostedCloud> admin_;
    QByteArray tokenSecret_;
    std::shared_ptr<server::AdminStore> store_;
    std::shared_ptr<server::ServerFunctions> functions_;
    std::unique_ptr<server::ChangeFeedWriter> feed_;
    std::unique_ptr<CallableHttpServer> http_;
    Subscription shopsListener_;
    std::map<QString, std::vector<Subscription>> followed_;
    std::deque<QString> changed_; // paths waiting for their feed row
    bool writing_ = false;
    qint64 lastAtMicros_ = 0;
};

} // namespace tendaro::cloud::test
