/*
 * Sends one HTTP request through Qt's network manager and hands back status and body, by callback
 * from sendRest or as an awaitable from awaitRest, which wraps it.
 */
#include "cloud/hosted/rest_call.h"

#include "cloud/async_support.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>

namespace tendaro::cloud::hosted {

QString RestReply::errorCode() const
{
    // A body that is not JSON or lacks these keys falls through as empty objects and ends as an
    // empty string.
    const QJsonObject error
        = QJsonDocument::fromJson(body).object().value(QStringLiteral("error")).toObject();
    // "TOKEN_EXPIRED : details" on some services, the code alone on others.
    return error.value(QStringLiteral("message")).toString().section(QLatin1Char(' '), 0, 0).trimmed();
}

void sendRest(QNetworkAccessManager& network, const RestRequest& request, std::function<void(RestReply)> done)
{
    QNetworkRequest r(request.url);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setTransferTimeout(static_cast<int>(request.timeout.count()));
    for (const auto& [name, value] : request.headers) {
        r.setRawHeader(name, value);
    }
    // A POST takes the overload with a body even when that body is empty.
    QNetworkReply* reply = request.body.isEmpty() && request.verb != "POST"
        ? network.sendCustomRequest(r, request.verb)
        : network.sendCustomRequest(r, request.verb, request.body);
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)]() {
        RestReply out;
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.body = reply->readAll();
        // An HTTP error such as 404 has a status, so networkError stays empty for it.
        if (out.status == 0) {
            out.networkError = reply->errorString();
        }
        reply->deleteLater();
        done(std::move(out));
    });
}

// The request is taken by value, so the coroutine owns it across the suspension.
QCoro::Task<RestReply> awaitRest(QNetworkAccessManager& network, RestRequest request)
{
    detail::Completion<RestReply> done;
    sendRest(network, request, [done](RestReply reply) { done.resolve(std::move(reply)); });
    RestReply reply = co_await done;
    co_return reply;
}

} // namespace tendaro::cloud::hosted
