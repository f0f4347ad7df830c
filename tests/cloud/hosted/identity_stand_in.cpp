/*
 * Answers sign-in, token refresh and object deletion over HTTP on the local machine, keeping all
 * state in memory. Each request passes through handle, which picks the operation. Sign-in and
 * refresh both end in issue, which records the new tokens with their user; refresh and
 * deleteObject later accept only tokens on record. Dropping a record, as reset and revokeSessions
 * do, is therefore enough to make a token fail, whatever its own content says.
 */
#include "identity_stand_in.h"

#include "../../support/http_stand_in.h"

#include "cloud/custom_token.h"
#include "cloud/hosted/id_token.h"
#include "server/service_account.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace tendaro::cloud::test {

namespace {

// The status is repeated inside the body, so a 400 reads {"error":{"code":400,"message":"..."}}.
// Callers pass the same number here and in the Answer.
QByteArray errorBody(int status, const QString& message)
{
    return QJsonDocument(
        QJsonObject{{QStringLiteral("error"),
            QJsonObject{{QStringLiteral("code"), status}, {QStringLiteral("message"), message}}}})
        .toJson(QJsonDocument::Compact);
}

// Only the phrase depends on this list. A status not in it, such as the 405 from handle, is sent
// with the phrase "Error" and its number unchanged.
QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    default:
        return "Error";
    }
}

} // namespace

IdentityStandIn::IdentityStandIn(QString projectId, QString apiKey, QByteArray secret)
    : projectId_(std::move(projectId))
    , apiKey_(std::move(apiKey))
    , secret_(std::move(secret))
{
    // Connected before listening starts, so no connection can arrive without a handler. Port 0
    // lets the system choose a free port, which baseUrl then reports.
    connect(&server_, &QTcpServer::newConnection, this, &IdentityStandIn::onConnection);
    server_.listen(QHostAddress::LocalHost, 0);
}

QString IdentityStandIn::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort());
}

// counter_ is left running and the server keeps its port, so baseUrl stays valid and a refresh
// token issued after a reset never repeats an earlier one.
void IdentityStandIn::reset()
{
    lifetimeSeconds_ = 3600;
    refreshTokens_.clear();
    idTokens_.clear();
    objects_.clear();
    signIns_ = 0;
    refreshes_ = 0;
    storageRequests_ = 0;
    lastIdToken_.clear();
}

// Ends both ways of going on: the user's next refresh gets 400 and a deletion with an old ID token
// gets 401. The loops continue from what erase returns, because the erased iterator can no longer
// be advanced.
void IdentityStandIn::revokeSessions(const QString& uid)
{
    for (auto it = refreshTokens_.begin(); it != refreshTokens_.end();) {
        it = it->uid == uid ? refreshTokens_.erase(it) : std::next(it);
    }
    for (auto it = idTokens_.begin(); it != idTokens_.end();) {
        it = it.value() == uid ? idTokens_.erase(it) : std::next(it);
    }
}

void IdentityStandIn::addObject(const QString& bucket, const QString& path, const QString& owner)
{
    // Bucket and path are joined in decoded form, so bucket b and path x/y.jpg give b/x/y.jpg.
    // deleteObject must build its key the same way. Adding an object again replaces its owner.
    objects_.insert(bucket + QLatin1Char('/') + path, owner);
}

bool IdentityStandIn::hasObject(const QString& bucket, const QString& path) const
{
    return objects_.contains(bucket + QLatin1Char('/') + path);
}

// One request per connection (the answer closes it), which is all the
// clients under test need.
void IdentityStandIn::onConnection()
{
    tendaro::test::answerPendingConnections(server_, this, [this](const tendaro::test::HttpRequest& request) {
        const Answer answer = handle(request.method, request.target, request.headers, request.body);
        return "HTTP/1.1 " + QByteArray::number(answer.status) + ' ' + reason(answer.status)
            + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(answer.body.size()) + "\r\nConnection: close\r\n\r\n" + answer.body;
    });
}

IdentityStandIn::Answer IdentityStandIn::handle(const QByteArray& method, const QByteArray& target,
    const QHash<QByteArray, QByteArray>& headers, const QByteArray& body)
{
    const QUrl url(QString::fromLatin1(target));
    const QString path = url.path(QUrl::FullyEncoded);
    // Storage requests are split off first because they carry a token in a header and no API key,
    // so the checks below would refuse them. They are counted even when the method is then
    // rejected.
    if (path.startsWith(QLatin1String("/v0/b/"))) {
        ++storageRequests_;
        if (method != "DELETE") {
            return {405, errorBody(405, QStringLiteral("METHOD_NOT_ALLOWED"))};
        }
        return deleteObject(target, headers);
    }
    if (method != "POST") {
        return {405, errorBody(405, QStringLiteral("METHOD_NOT_ALLOWED"))};
    }
    // The key is checked before the path, so a wrong key gives 400 even for an address that does
    // not exist.
    if (QUrlQuery(url).queryItemValue(QStringLiteral("key")) != apiKey_) {
        return {400, errorBody(400, QStringLiteral("API key not valid. Please pass a valid API key."))};
    }
    if (path == QLatin1String("/v1/accounts:signInWithCustomToken")) {
        return signIn(body);
    }
    if (path == QLatin1String("/v1/token")) {
        return refresh(body);
    }
    return {404, errorBody(404, QStringLiteral("NOT_FOUND"))};
}

void IdentityStandIn::issue(const Grant& grant, QString* idToken, QString* refreshToken)
{
    // Tokens issued in the same second would be equal: each gets an
    // authentication time of its own (a standard field, no claim).
    const QStringList parts
        = hosted::emulatorIdToken(projectId_, grant.uid, grant.claims).split(QLatin1Char('.'));
    constexpr auto kB64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;
    // Only the payload is opened and encoded again; the header is kept and the signature stays
    // empty. Both directions use the URL alphabet without padding, as tokens of this form require.
    QJsonObject payload
        = QJsonDocument::fromJson(QByteArray::fromBase64(parts.at(1).toLatin1(), kB64)).object();
    // counter_ goes up twice per call: the first call subtracts 1 here and ends its refresh token
    // in 2, the next uses 3 and 4.
    payload.insert(QStringLiteral("auth_time"),
        static_cast<double>(QDateTime::currentSecsSinceEpoch() - static_cast<qint64>(++counter_)));
    *idToken = parts.at(0) + QLatin1Char('.')
        + QString::fromLatin1(QJsonDocument(payload).toJson(QJsonDocument::Compact).toBase64(kB64))
        + QLatin1Char('.');
    *refreshToken = QStringLiteral("refresh-%1-%2").arg(grant.uid).arg(++counter_);
    idTokens_.insert(*idToken, grant.uid);
    refreshTokens_.insert(*refreshToken, grant);
    lastIdToken_ = *idToken;
}

// With an account key set, the custom token is checked against that key, otherwise against the
// shared secret. Both ways end in a Grant, so the rest does not depend on which was used. The two
// checks take the current time in different units, seconds for the first and milliseconds for the
// second.
IdentityStandIn::Answer IdentityStandIn::signIn(const QByteArray& body)
{
    // Counted before any check, so failed attempts are included; refresh counts the same way.
    ++signIns_;
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    const QString token = request.value(QStringLiteral("token")).toString();
    Grant grant;
    if (!accountKey_.isNull()) {
        const auto read = server::readCustomToken(token, accountKey_, QDateTime::currentSecsSinceEpoch());
        if (!read) {
            return {400, errorBody(400, QStringLiteral("INVALID_CUSTOM_TOKEN : ") + read.error().message)};
        }
        grant = Grant{read->first, read->second};
    } else {
        const auto payload = verifyCustomToken(secret_, token, QDateTime::currentMSecsSinceEpoch());
        if (!payload) {
            return {400, errorBody(400, QStringLiteral("INVALID_CUSTOM_TOKEN : ") + payload.error().message)};
        }
        grant = Grant{payload->uid, payload->claims};
    }
    QString idToken;
    QString refreshToken;
    issue(grant, &idToken, &refreshToken);
    // expiresIn is a string holding a number. The lifetime is only announced here: issue does not
    // put it into the token, and deleteObject does not look at it.
    const QJsonObject answer{
        {QStringLiteral("kind"), QStringLiteral("identitytoolkit#VerifyCustomTokenResponse")},
        {QStringLiteral("idToken"), idToken}, {QStringLiteral("refreshToken"), refreshToken},
        {QStringLiteral("expiresIn"), QString::number(lifetimeSeconds_)},
        {QStringLiteral("isNewUser"), false}};
    return {200, QJsonDocument(answer).toJson(QJsonDocument::Compact)};
}

IdentityStandIn::Answer IdentityStandIn::refresh(const QByteArray& body)
{
    ++refreshes_;
    const QUrlQuery form(QString::fromLatin1(body));
    if (form.queryItemValue(QStringLiteral("grant_type")) != QLatin1String("refresh_token")) {
        return {400, errorBody(400, QStringLiteral("INVALID_GRANT_TYPE"))};
    }
    // The form body is percent-encoded, while the map is keyed by the plain token, so the value
    // must be fully decoded before the lookup.
    const QString presented = form.queryItemValue(QStringLiteral("refresh_token"), QUrl::FullyDecoded);
    const auto it = refreshTokens_.find(presented);
    if (it == refreshTokens_.end()) {
        return {400, errorBody(400, QStringLiteral("INVALID_REFRESH_TOKEN"))};
    }
    // Copied, not referenced, because the entry is erased next and issue still needs the user and
    // the claims.
    const Grant grant = it.value();
    // Each credential is good for one exchange: the answer carries the next.
    refreshTokens_.erase(it);
    QString idToken;
    QString refreshToken;
    issue(grant, &idToken, &refreshToken);
    // This answer spells its fields with underscores, unlike the one from signIn, and gives the
    // same ID token under two names.
    const QJsonObject answer{{QStringLiteral("id_token"), idToken}, {QStringLiteral("access_token"), idToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("expires_in"), QString::number(lifetimeSeconds_)},
        {QStringLiteral("token_type"), QStringLiteral("Bearer")}, {QStringLiteral("user_id"), grant.uid},
        {QStringLiteral("project_id"), projectId_}};
    return {200, QJsonDocument(answer).toJson(QJsonDocument::Compact)};
}

IdentityStandIn::Answer IdentityStandIn::deleteObject(
    const QByteArray& target, const QHash<QByteArray, QByteArray>& headers)
{
    // /v0/b/{bucket}/o/{object}
    const QList<QByteArray> parts
        = QUrl(QString::fromLatin1(target)).path(QUrl::FullyEncoded).toLatin1().split('/');
    // The leading slash yields an empty first part, so /v0/b/B/o/x%2Fy splits into six: "", v0, b,
    // B, o, x%2Fy. The path has to stay encoded until after the split, since a decoded slash in
    // the object name would make a seventh part.
    if (parts.size() != 6 || parts.at(4) != "o") {
        return {400, errorBody(400, QStringLiteral("Invalid object address"))};
    }
    const QString key
        = QUrl::fromPercentEncoding(parts.at(3)) + QLatin1Char('/') + QUrl::fromPercentEncoding(parts.at(5));
    const QByteArray authorization = headers.value("authorization");
    // The 9 is the length of "Firebase " with its space. Any other scheme leaves the token empty,
    // and as issue never records an empty one, the answer is 401.
    const QString bearer
        = authorization.startsWith("Firebase ") ? QString::fromLatin1(authorization.mid(9)) : QString();
    if (!idTokens_.contains(bearer)) {
        return {401, errorBody(401, QStringLiteral("Invalid HTTP method/URL pair or missing credentials."))};
    }
    // The checks run in the order token, object, owner, so a signed-in user gets 404 for a missing
    // object and 403 only for one that belongs to someone else.
    const auto it = objects_.find(key);
    if (it == objects_.end()) {
        return {404, errorBody(404, QStringLiteral("Not Found."))};
    }
    if (it.value() != idTokens_.value(bearer)) {
        return {403, errorBody(403, QStringLiteral("Permission denied."))};
    }
    // The object is gone after this, so deleting it a second time gives 404.
    objects_.erase(it);
    return {204, {}};
}

} // namespace tendaro::cloud::test
