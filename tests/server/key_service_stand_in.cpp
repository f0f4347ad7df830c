/*
 * Answers HTTP requests on a loopback port with key lists and access tokens, and builds the key
 * file and signed ID tokens that go with them. A new connection leads through onConnection to
 * answer, which picks the reply by method and path and updates the counters and the last accepted
 * assertion that tests read back. Lifetime, refusal, published keys and max-age are read while a
 * reply is built, so a changed setting applies from the next request on. The two free functions
 * share no state with the server: the token URL written to a key file and the certificate
 * published under a key id are what tie them together.
 */
#include "key_service_stand_in.h"

#include "../support/http_stand_in.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QUrlQuery>

#include <memory>

namespace tendaro::server::test {

KeyServiceStandIn::KeyServiceStandIn(RsaKey accountKey)
    : accountKey_(std::move(accountKey))
{
    connect(&server_, &QTcpServer::newConnection, this, &KeyServiceStandIn::onConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

QString KeyServiceStandIn::tokenUrl() const
{
    // The same string is the audience that answer demands, so an assertion must name this URL
    // exactly, port included.
    return QStringLiteral("http://127.0.0.1:%1/token").arg(server_.serverPort());
}

QString KeyServiceStandIn::keysUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1/keys").arg(server_.serverPort());
}

void KeyServiceStandIn::onConnection()
{
    tendaro::test::answerPendingConnections(server_, this, [this](const tendaro::test::HttpRequest& request) {
        return answer(request.method, request.target, request.body);
    });
}

// The path is compared whole: "/keys?x=1" matches neither route and gets the 404.
QByteArray KeyServiceStandIn::answer(const QByteArray& method, const QByteArray& path, const QByteArray& body)
{
    // The extra text goes between two header lines, so it must be whole lines that end in CRLF.
    // Content-Length counts the bytes of the JSON body alone.
    auto reply = [](int status, const QByteArray& json, const QByteArray& extra = {}) {
        return "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Bad Request")
            + "\r\nContent-Type: application/json\r\n" + extra
            + "Content-Length: " + QByteArray::number(json.size()) + "\r\nConnection: close\r\n\r\n" + json;
    };
    if (method == "GET" && path == "/keys") {
        // Counted per request, so a test can tell keys kept by the client from keys fetched again.
        ++keyFetches_;
        QJsonObject keys;
        for (auto it = published_.begin(); it != published_.end(); ++it) {
            keys.insert(it.key(), QString::fromLatin1(it.value()));
        }
        return reply(200, QJsonDocument(keys).toJson(QJsonDocument::Compact),
            "Cache-Control: public, max-age=" + QByteArray::number(maxAge_) + ", must-revalidate\r\n");
    }
    if (method == "POST" && path == "/token") {
        // Counted before the checks, so a refused request uses up a number too: after one refusal
        // the first token granted is "access-2".
        ++exchanges_;
        const QUrlQuery form(QString::fromLatin1(body));
        const auto claims = verifiedPayload(
            form.queryItemValue(QStringLiteral("assertion"), QUrl::FullyDecoded).toLatin1(), accountKey_);
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        // The order matters: claims is dereferenced only once !claims has been ruled out. A
        // missing exp reads as 0 and an exp equal to now counts as run out, so both are refused.
        if (refuse_
            || form.queryItemValue(QStringLiteral("grant_type"), QUrl::FullyDecoded)
                != QLatin1String("urn:ietf:params:oauth:grant-type:jwt-bearer")
            || !claims || claims->value(QStringLiteral("aud")).toString() != tokenUrl()
            || claims->value(QStringLiteral("exp")).toDouble() <= static_cast<double>(now)) {
            return reply(400, R"({"error":"invalid_grant","error_description":"Invalid JWT"})");
        }
        // Reached by accepted assertions only; a refusal leaves the claims of the one before.
        lastAssertion_ = *claims;
        const QJsonObject token{{QStringLiteral("access_token"), QStringLiteral("access-%1").arg(exchanges_)},
            {QStringLiteral("expires_in"), static_cast<double>(lifetime_)},
            {QStringLiteral("token_type"), QStringLiteral("Bearer")}};
        return reply(200, QJsonDocument(token).toJson(QJsonDocument::Compact));
    }
    return reply(404, "{}");
}

bool writeServiceAccountKey(
    const QString& path, const RsaKey& key, const QString& projectId, const QString& tokenUri)
{
    const QJsonObject file{{QStringLiteral("type"), QStringLiteral("service_account")},
        {QStringLiteral("project_id"), projectId},
        {QStringLiteral("private_key_id"), QStringLiteral("test-key-1")},
        {QStringLiteral("private_key"), QString::fromLatin1(key.privatePem())},
        {QStringLiteral("client_email"),
            QStringLiteral("tendaro-server@%1.iam.gserviceaccount.com").arg(projectId)},
        {QStringLiteral("token_uri"), tokenUri}};
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Narrowed while the file is still empty, so the private key is not written under wider
    // permissions.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return out.write(QJsonDocument(file).toJson()) > 0;
}

QString signedIdToken(const RsaKey& key, const QString& kid, const QString& projectId, const QString& uid,
    const QJsonObject& overrides)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QJsonObject payload{
        {QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/") + projectId},
        {QStringLiteral("aud"), projectId}, {QStringLiteral("auth_time"), static_cast<double>(now)},
        {QStringLiteral("user_id"), uid}, {QStringLiteral("sub"), uid},
        {QStringLiteral("iat"), static_cast<double>(now)},
        {QStringLiteral("exp"), static_cast<double>(now + 3600)},
        {QStringLiteral("role"), QStringLiteral("owner")}};
    // The overrides go in before signing and replace claims of the same name, so a token with a
    // changed exp still has a good signature and differs in that claim alone.
    for (auto it = overrides.begin(); it != overrides.end(); ++it) {
        payload.insert(it.key(), it.value());
    }
    return signJwt(QJsonObject{{QStringLiteral("kid"), kid}}, payload, key);
}

} // namespace tendaro::server::test
