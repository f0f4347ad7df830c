#include "server/id_token_verifier.h"

#include "cloud/async_support.h"
#include "cloud/hosted/id_token.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>

namespace tendaro::server {

using cloud::AuthContext;
using cloud::CloudResult;

namespace {

CloudResult<AuthContext> refuse(const char* why)
{
    qInfo().noquote() << "ID token refused:" << why;
    return tl::make_unexpected(
        cloud::makeError(cloud::code::kUnauthenticated, QStringLiteral("Unauthenticated")));
}

// "max-age=<seconds>" of a Cache-Control value; 0 when there is none.
qint64 maxAgeSeconds(const QByteArray& cacheControl)
{
    static const QRegularExpression re(QStringLiteral("max-age=(\\d+)"));
    const auto m = re.match(QString::fromLatin1(cacheControl));
    return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

} // namespace

IdTokenVerifier::IdTokenVerifier(Options options, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , network_(std::make_unique<QNetworkAccessManager>())
    , now_([] { return QDateTime::currentSecsSinceEpoch(); })
{ }

IdTokenVerifier::~IdTokenVerifier() = default;

QCoro::Task<CloudResult<void>> IdTokenVerifier::fetchKeys()
{
    ++fetches_;
    fetchedAtMs_ = QDateTime::currentMSecsSinceEpoch();
    // Through the manager itself: the reply's Cache-Control is needed.
    QPointer<IdTokenVerifier> self(this);
    QNetworkRequest r(options_.keysUrl);
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setTransferTimeout(static_cast<int>(options_.fetchTimeout.count()));
    QNetworkReply* reply = network_->get(r);
    cloud::detail::Completion<int> done;
    connect(reply, &QNetworkReply::finished, reply, [done]() { done.resolve(0); });
    co_await done;
    reply->deleteLater();
    if (!self) {
        co_return tl::make_unexpected(cloud::makeError(cloud::code::kCancelled, QStringLiteral("Stopped.")));
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
    if (status != 200 || !doc.isObject()) {
        co_return tl::make_unexpected(cloud::makeError(cloud::code::kUnavailable,
            QStringLiteral("The identity service's keys could not be fetched (HTTP %1).").arg(status)));
    }
    QHash<QString, RsaKey> keys;
    const QJsonObject o = doc.object();
    for (auto it = o.begin(); it != o.end(); ++it) {
        auto key = RsaKey::fromPublicPem(it.value().toString().toUtf8());
        if (key) {
            keys.insert(it.key(), *key);
        }
    }
    keys_ = std::move(keys);
    const qint64 maxAge = maxAgeSeconds(reply->rawHeader("Cache-Control"));
    keysExpireAtMs_ = fetchedAtMs_ + maxAge * 1000;
    co_return CloudResult<void>{};
}

QCoro::Task<CloudResult<AuthContext>> IdTokenVerifier::verify(QByteArray authorization)
{
    if (authorization.isEmpty()) {
        co_return AuthContext{};
    }
    if (!authorization.startsWith("Bearer ")) {
        co_return refuse("not a bearer");
    }
    const QByteArray token = authorization.mid(7).trimmed();
    const auto jwt = parseJwt(token);
    if (!jwt) {
        co_return refuse("not a JWT");
    }
    if (options_.checkSignatures) {
        if (jwt->header.value(QStringLiteral("alg")).toString() != QLatin1String("RS256")) {
            co_return refuse("not RS256");
        }
        const QString kid = jwt->header.value(QStringLiteral("kid")).toString();
        const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
        const bool stale = nowMs >= keysExpireAtMs_;
        const bool unknownMayRefetch
            = !keys_.contains(kid) && nowMs - fetchedAtMs_ >= options_.refetchAfter.count();
        if (stale || unknownMayRefetch) {
            QPointer<IdTokenVerifier> self(this);
            auto fetching = fetchKeys();
            const CloudResult<void> fetched = co_await std::move(fetching);
            if (!self) {
                co_return refuse("stopped");
            }
            if (!fetched) {
                qWarning().noquote() << fetched.error().toString();
            }
        }
        const auto key = keys_.constFind(kid);
        if (key == keys_.constEnd()) {
            co_return refuse("key id not published");
        }
        if (!key->verifySha256(jwt->signingInput, jwt->signature)) {
            co_return refuse("bad signature");
        }
    }
    const QJsonObject& p = jwt->payload;
    const qint64 now = now_();
    const qint64 exp = static_cast<qint64>(p.value(QStringLiteral("exp")).toDouble());
    const qint64 iat = static_cast<qint64>(p.value(QStringLiteral("iat")).toDouble());
    if (p.value(QStringLiteral("aud")).toString() != options_.projectId) {
        co_return refuse("wrong audience");
    }
    if (p.value(QStringLiteral("iss")).toString()
        != QStringLiteral("https://securetoken.google.com/") + options_.projectId) {
        co_return refuse("wrong issuer");
    }
    if (exp <= now) {
        co_return refuse("expired");
    }
    if (iat > now + options_.clockSkewSeconds) {
        co_return refuse("issued in the future");
    }
    if (p.value(QStringLiteral("sub")).toString().isEmpty()) {
        co_return refuse("no subject");
    }
    const auto info = cloud::hosted::readIdToken(QString::fromLatin1(token));
    if (!info) {
        co_return refuse("no user");
    }
    co_return AuthContext{true, info->uid, info->claims};
}

} // namespace tendaro::server
