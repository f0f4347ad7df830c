#pragma once
// Stand-ins for the hosted project's key services on 127.0.0.1, for tests:
// the token service's JWT-bearer grant (it checks the assertion with the
// service account's public key and issues access tokens "access-<n>") and
// the identity service's published keys (certificates by key id, with a
// Cache-Control max-age). One request per connection.
//
// Also the files a test hands tendaro-server: a service-account key file
// for a key made at test time, and ID tokens signed as the identity service
// signs them.

#include "server/jwt.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTcpServer>

namespace tendaro::server::test {

class KeyServiceStandIn : public QObject
{
    Q_OBJECT
public:
    explicit KeyServiceStandIn(RsaKey accountKey);

    bool isListening() const { return server_.isListening(); }
    QString tokenUrl() const;
    QString keysUrl() const;

    void setTokenLifetimeSeconds(qint64 seconds) { lifetime_ = seconds; }
    // Every grant refused (400 "invalid_grant") while set.
    void setRefuseGrants(bool refuse) { refuse_ = refuse; }
    void publish(const QString& kid, const QByteArray& certificatePem)
    {
        published_.insert(kid, certificatePem);
    }
    void setKeysMaxAgeSeconds(int seconds) { maxAge_ = seconds; }

    int exchanges() const { return exchanges_; }
    int keyFetches() const { return keyFetches_; }
    // The claims of the last assertion that passed.
    QJsonObject lastAssertion() const { return lastAssertion_; }

private:
    void onConnection();
    QByteArray answer(const QByteArray& method, const QByteArray& path, const QByteArray& body);

    QTcpServer server_;
    RsaKey accountKey_;
    qint64 lifetime_ = 3600;
    bool refuse_ = false;
    QHash<QString, QByteArray> published_;
    int maxAge_ = 3600;
    int exchanges_ = 0;
    int keyFetches_ = 0;
    QJsonObject lastAssertion_;
};

// Writes a service-account key file (owner-only) for key; true on success.
bool writeServiceAccountKey(
    const QString& path, const RsaKey& key, const QString& projectId, const QString& tokenUri);

// An ID token as the identity service issues it, signed with key under kid.
// The standard claims may be overridden through `overrides`.
QString signedIdToken(const RsaKey& key, const QString& kid, const QString& projectId, const QString& uid,
    const QJsonObject& overrides = {});

} // namespace tendaro::server::test
