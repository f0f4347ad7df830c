#pragma once
// One HTTPS request to a REST service of the hosted project, awaited on the
// thread that sent it. Redirects are not followed: a bearer is only ever
// sent to the address it was meant for.

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>

class QNetworkAccessManager;

namespace tendaro::cloud::hosted {

struct RestReply
{
    // The HTTP status; 0 when no answer came (no connection, time-out, ...).
    int status = 0;
    QByteArray body;
    // Why no answer came, for the log.
    QString networkError;

    bool answered() const { return status != 0; }
    bool ok() const { return status >= 200 && status < 300; }
    // error.message of a JSON error body ({"error": {"message": "CODE : details"}}),
    // its first word only; empty when there is none.
    QString errorCode() const;
};

struct RestRequest
{
    QByteArray verb = "POST";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
};

// Calls back on the network manager's thread, later, exactly once.
void sendRest(
    QNetworkAccessManager& network, const RestRequest& request, std::function<void(RestReply)> done);

QCoro::Task<RestReply> awaitRest(QNetworkAccessManager& network, RestRequest request);

} // namespace tendaro::cloud::hosted
