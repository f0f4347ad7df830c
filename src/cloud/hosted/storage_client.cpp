/*
 * Deletes an object of the storage service, given its download address and the user's token.
 * parseDownloadUrl reduces the address to a bucket and an object path, and deleteObject builds a
 * fresh URL on the configured endpoint from those two, sends it through awaitRest and maps the
 * HTTP status to a CloudError. Requests run on a network manager owned by the client, whose
 * destructor cancels those still open.
 */
#include "cloud/hosted/storage_client.h"

#include "cloud/async_support.h"
#include "cloud/hosted/rest_call.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

namespace tendaro::cloud::hosted {

namespace {

tl::unexpected<CloudError> fail(const char* code, const QString& message)
{
    return tl::make_unexpected(makeError(code, message));
}

} // namespace

StorageClient::StorageClient(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , network_(new QNetworkAccessManager(this))
{ }

StorageClient::~StorageClient()
{
    const auto replies = network_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        // abort() emits finished, so the signals are cut first; otherwise the callbacks would run
        // while the client is being destroyed.
        reply->disconnect();
        reply->abort();
    }
}

std::optional<StorageObjectName> StorageClient::parseDownloadUrl(const QString& downloadUrl) const
{
    const QUrl url(downloadUrl, QUrl::StrictMode);
    if (!url.isValid() || !url.userInfo().isEmpty()) {
        return std::nullopt;
    }
    StorageObjectName name;
    if (url.scheme() == QLatin1String("gs")) {
        name.bucket = url.host();
        // Drops the slash that separates host and object path.
        name.path = url.path().mid(1);
    } else {
        // Scheme, host and port must all match the endpoint. Filling in the default ports makes an
        // address with an explicit :443 equal to an https endpoint without one.
        const QUrl service(options_.endpoint);
        if (url.scheme() != service.scheme() || url.host() != service.host()
            || url.port(url.scheme() == QLatin1String("https") ? 443 : 80)
                != service.port(service.scheme() == QLatin1String("https") ? 443 : 80)) {
            return std::nullopt;
        }
        // /v0/b/{bucket}/o/{object}: the object's slashes are encoded, so it is one segment.
        const QStringList parts = url.path(QUrl::FullyEncoded).split(QLatin1Char('/'));
        // "/v0/b/shop/o/img%2F1.png" splits into six parts, the first one empty, and yields the
        // bucket "shop" and the path "img/1.png". Decoding before the split would turn %2F into a
        // separator and change the count.
        if (parts.size() != 6 || !parts.at(0).isEmpty() || parts.at(1) != QLatin1String("v0")
            || parts.at(2) != QLatin1String("b") || parts.at(4) != QLatin1String("o")) {
            return std::nullopt;
        }
        name.bucket = QUrl::fromPercentEncoding(parts.at(3).toLatin1());
        name.path = QUrl::fromPercentEncoding(parts.at(5).toLatin1());
    }
    if (name.bucket.isEmpty() || name.path.isEmpty() || name.bucket.contains(QLatin1Char('/'))) {
        return std::nullopt;
    }
    return name;
}

QCoro::Task<CloudResult<void>> StorageClient::deleteObject(QString downloadUrl, QString idToken)
{
    const std::optional<StorageObjectName> name = parseDownloadUrl(downloadUrl);
    if (!name) {
        co_await detail::yieldToEventLoop();
        co_return fail(code::kInvalidUrl, QStringLiteral("The address does not name a storage object."));
    }
    // A missing token is reported as unauthenticated without a request, whereas a token the
    // service refuses ends below as unauthorized.
    if (idToken.isEmpty()) {
        co_await detail::yieldToEventLoop();
        co_return fail(code::kUnauthenticated, QStringLiteral("Sign in to delete storage objects."));
    }
    RestRequest request;
    request.verb = "DELETE";
    // Both parts encoded whole: an object's "/" and ".." stay inside its name.
    request.url = QUrl(options_.endpoint + QStringLiteral("/v0/b/")
            + QString::fromLatin1(QUrl::toPercentEncoding(name->bucket)) + QStringLiteral("/o/")
            + QString::fromLatin1(QUrl::toPercentEncoding(name->path)),
        QUrl::StrictMode);
    request.headers.append(qMakePair(QByteArray("Authorization"), "Firebase " + idToken.toLatin1()));
    request.timeout = options_.timeout;
    auto call = awaitRest(*network_, std::move(request));
    const RestReply reply = co_await std::move(call);
    if (reply.ok()) {
        co_return CloudResult<void>{};
    }
    const QString where = name->path;
    switch (reply.status) {
    case 0:
        co_return fail(code::kUnavailable,
            QStringLiteral("The storage service cannot be reached (%1).").arg(reply.networkError));
    case 404:
        co_return fail(code::kObjectNotFound, QStringLiteral("No object exists at ") + where);
    case 401:
    case 403:
        co_return fail(
            code::kUnauthorized, QStringLiteral("The user is not allowed to delete the object at ") + where);
    default:
        // Server errors share the code of an unreachable service. Other answers, such as a
        // redirect, which is not followed, end as unknown.
        if (reply.status >= 500) {
            co_return fail(code::kUnavailable,
                QStringLiteral("The storage service is unavailable (HTTP %1).").arg(reply.status));
        }
        co_return fail(code::kUnknown,
            QStringLiteral("The storage service answered HTTP %1 for %2").arg(reply.status).arg(where));
    }
}

} // namespace tendaro::cloud::hosted
