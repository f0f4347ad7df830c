#pragma once
// A stand-in for the hosted project's REST services on 127.0.0.1, for tests:
// the identity service's custom-token sign-in, the token service's renewal
// and the storage service's delete. It accepts the custom tokens our
// custom_token code mints with its secret (or, once told the public key,
// the RS256 custom tokens a service account signs) and answers with ID tokens the
// document-database emulator accepts (unsigned, see emulatorIdToken).

#include "cloud/field_value.h"
#include "server/jwt.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTcpServer>

namespace tendaro::cloud::test {

class IdentityStandIn : public QObject
{
    Q_OBJECT
public:
    IdentityStandIn(QString projectId, QString apiKey, QByteArray secret);

    bool isListening() const { return server_.isListening(); }
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    QString signInUrl() const { return baseUrl() + QStringLiteral("/v1/accounts:signInWithCustomToken"); }
    QString tokenUrl() const { return baseUrl() + QStringLiteral("/v1/token"); }

    // From now on custom tokens are RS256 tokens of the service account
    // whose public key this is, as tendaro-server mints them.
    void acceptServiceAccountTokens(server::RsaKey publicKey) { accountKey_ = std::move(publicKey); }

    // Forgets every session, token and object; the lifetime goes back to an hour.
    void reset();
    // How long the ID tokens it issues from now on live.
    void setTokenLifetimeSeconds(qint64 seconds) { lifetimeSeconds_ = seconds; }
    // Ends the user's sessions: their refresh credentials are refused from now on.
    void revokeSessions(const QString& uid);

    // An object only `owner` may delete.
    void addObject(const QString& bucket, const QString& path, const QString& owner);
    bool hasObject(const QString& bucket, const QString& path) const;

    int signIns() const { return signIns_; }
    int refreshes() const { return refreshes_; }
    int storageRequests() const { return storageRequests_; }
    // The ID token it issued last.
    QString lastIdToken() const { return lastIdToken_; }

private:
    struct Answer
    {
        int status = 200;
        QByteArray body;
    };
    struct Grant
    {
        QString uid;
        FieldMap claims;
    };

    void onConnection();
    Answer handle(const QByteArray& method, const QByteArray& target,
        const QHash<QByteArray, QByteArray>& headers, const QByteArray& body);
    Answer signIn(const QByteArray& body);
    Answer refresh(const QByteArray& body);
    Answer deleteObject(const QByteArray& target, const QHash<QByteArray, QByteArray>& headers);
    // Issues an ID token and a new refresh credential for the grant.
    void issue(const Grant& grant, QString* idToken, QString* refreshToken);

    QTcpServer server_;
    QString projectId_;
    QString apiKey_;
    QByteArray secret_;
    server::RsaKey accountKey_;
    qint64 lifetimeSeconds_ = 3600;
    QHash<QString, Grant> refreshTokens_;
    // Issued ID token -> uid (only these are accepted as bearers).
    QHash<QString, QString> idTokens_;
    QHash<QString, QString> objects_; // "bucket/path" -> owner
    int signIns_ = 0;
    int refreshes_ = 0;
    int storageRequests_ = 0;
    QString lastIdToken_;
    quint64 counter_ = 0;
};

} // namespace tendaro::cloud::test
