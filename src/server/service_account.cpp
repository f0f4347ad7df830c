/*
 * Loads a service account from its JSON key file and signs two kinds of JWT with its RSA key: the
 * assertion exchanged for an access token, and the custom sign-in token. fromFile reads the bytes
 * and leaves every check of their content to fromJson, which returns an account only once the
 * members it requires and the key itself are usable. readCustomToken is the counterpart of
 * customToken and verifies the signature before it looks at the audience, times and uid. The
 * current time is a parameter, in seconds, wherever a token is made or read.
 */
#include "server/service_account.h"

#include "cloud/hosted/callable_client.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace tendaro::server {

using cloud::CloudResult;

namespace {

cloud::CloudError badKeyFile(const QString& what)
{
    return cloud::makeError(
        cloud::code::kInvalidArgument, QStringLiteral("Service-account key file: ") + what);
}

cloud::CloudError badCustomToken(const QString& what)
{
    return cloud::makeError(cloud::code::kInvalidCustomToken, what);
}

} // namespace

CloudResult<ServiceAccount> ServiceAccount::fromJson(const QByteArray& json)
{
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    if (parse.error != QJsonParseError::NoError || !doc.isObject()) {
        return tl::make_unexpected(badKeyFile(QStringLiteral("not a JSON object")));
    }
    const QJsonObject o = doc.object();
    if (o.value(QStringLiteral("type")).toString() != QLatin1String("service_account")) {
        return tl::make_unexpected(badKeyFile(QStringLiteral("\"type\" is not \"service_account\"")));
    }
    ServiceAccount account;
    account.clientEmail = o.value(QStringLiteral("client_email")).toString();
    account.privateKeyId = o.value(QStringLiteral("private_key_id")).toString();
    account.tokenUri = o.value(QStringLiteral("token_uri")).toString();
    // This member is not in the required list below, so an account can come back with an empty
    // projectId.
    account.projectId = o.value(QStringLiteral("project_id")).toString();
    // toString() gives an empty string for an absent member and for one that is not a string, so a
    // numeric "token_uri" is also reported as missing.
    for (const auto& [name, value] : {std::pair{"client_email", account.clientEmail},
             std::pair{"private_key_id", account.privateKeyId}, std::pair{"token_uri", account.tokenUri}}) {
        if (value.isEmpty()) {
            return tl::make_unexpected(
                badKeyFile(QStringLiteral("\"%1\" is missing").arg(QLatin1String(name))));
        }
    }
    // Parsing the JSON has already turned its escaped line breaks into real ones, which the PEM
    // format needs.
    auto key = RsaKey::fromPrivatePem(o.value(QStringLiteral("private_key")).toString().toUtf8());
    if (!key) {
        return tl::make_unexpected(badKeyFile(QStringLiteral("\"private_key\" is not an RSA private key")));
    }
    account.key = std::move(*key);
    return account;
}

CloudResult<ServiceAccount> ServiceAccount::fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return tl::make_unexpected(badKeyFile(QStringLiteral("%1 cannot be read").arg(path)));
    }
    // A file over 1 MiB is cut off here, so its JSON is normally incomplete and fails in fromJson.
    return fromJson(file.read(1024 * 1024));
}

QString ServiceAccount::tokenAssertion(const QString& scope, const QString& audience, qint64 nowSeconds) const
{
    // JSON numbers are doubles, which hold whole seconds exactly up to 2^53. With nowSeconds
    // 1700000000 the assertion expires at 1700003600.
    const QJsonObject payload{{QStringLiteral("iss"), clientEmail}, {QStringLiteral("scope"), scope},
        {QStringLiteral("aud"), audience}, {QStringLiteral("iat"), static_cast<double>(nowSeconds)},
        {QStringLiteral("exp"), static_cast<double>(nowSeconds + 3600)}};
    return signJwt(QJsonObject{{QStringLiteral("kid"), privateKeyId}}, payload, key);
}

CloudResult<QString> ServiceAccount::customToken(
    const QString& uid, const cloud::FieldMap& claims, qint64 nowSeconds) const
{
    // Claims that cannot be expressed as JSON leave this empty, and the test below then rejects
    // them together with a bad uid.
    const auto claimsJson = cloud::hosted::toCallableJson(cloud::FieldValue(claims));
    if (uid.isEmpty() || uid.size() > 128 || !claimsJson) {
        return tl::make_unexpected(cloud::makeError(cloud::code::kInvalidArgument,
            QStringLiteral("A custom token needs a uid of 1 to 128 characters and plain claims.")));
    }
    QJsonObject payload{{QStringLiteral("iss"), clientEmail}, {QStringLiteral("sub"), clientEmail},
        {QStringLiteral("aud"), QLatin1String(kCustomTokenAudience)},
        {QStringLiteral("iat"), static_cast<double>(nowSeconds)},
        {QStringLiteral("exp"), static_cast<double>(nowSeconds + kCustomTokenLifetimeSeconds)},
        {QStringLiteral("uid"), uid}};
    // Without claims the member is left out altogether instead of being written as an empty
    // object.
    if (!claims.isEmpty()) {
        payload.insert(QStringLiteral("claims"), *claimsJson);
    }
    const QString token = signJwt(QJsonObject{{QStringLiteral("kid"), privateKeyId}}, payload, key);
    // An empty string from signJwt is turned into an error, so a successful result always holds a
    // token.
    if (token.isEmpty()) {
        return tl::make_unexpected(cloud::makeError(
            cloud::code::kInternal, QStringLiteral("The custom token could not be signed.")));
    }
    return token;
}

CloudResult<std::pair<QString, cloud::FieldMap>> readCustomToken(
    const QString& token, const RsaKey& publicKey, qint64 nowSeconds)
{
    const auto payload = verifiedPayload(token.toLatin1(), publicKey);
    if (!payload) {
        return tl::make_unexpected(
            badCustomToken(QStringLiteral("The custom token's signature is not valid.")));
    }
    // A missing or non-numeric time reads as 0 and is refused below: exp 0 lies in the past, and
    // iat 0 makes exp - iat far longer than the allowed lifetime.
    const qint64 iat = static_cast<qint64>(payload->value(QStringLiteral("iat")).toDouble());
    const qint64 exp = static_cast<qint64>(payload->value(QStringLiteral("exp")).toDouble());
    if (payload->value(QStringLiteral("aud")).toString() != QLatin1String(kCustomTokenAudience)) {
        return tl::make_unexpected(badCustomToken(QStringLiteral("The custom token's audience is wrong.")));
    }
    // A token is already expired in the second named by exp. iat may lie up to 300 seconds ahead,
    // which tolerates clocks that differ: at nowSeconds 1000, an iat of 1300 passes and 1301
    // fails. The last test refuses a token issued for longer than customToken would grant.
    if (exp <= nowSeconds || iat > nowSeconds + 300 || exp - iat > kCustomTokenLifetimeSeconds) {
        return tl::make_unexpected(badCustomToken(QStringLiteral("The custom token has expired.")));
    }
    const QString uid = payload->value(QStringLiteral("uid")).toString();
    if (uid.isEmpty()) {
        return tl::make_unexpected(badCustomToken(QStringLiteral("The custom token names no uid.")));
    }
    const cloud::FieldMap claims
        = cloud::hosted::fromCallableJson(payload->value(QStringLiteral("claims"))).toMap();
    return std::pair{uid, claims};
}

} // namespace tendaro::server
