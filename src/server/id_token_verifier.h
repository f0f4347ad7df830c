#pragma once
// Who is calling: the ID token a caller sends as its bearer, checked before
// any function runs. The token must be an RS256 JWT signed with one of the
// identity service's published keys (fetched from keysUrl and kept until
// the expiry the answer names), issued for this project ("iss" and "aud")
// to a user ("sub"), and not expired. Its claims become the caller.
//
// Only against the local emulator, whose identity stand-ins sign nothing,
// may signatures go unchecked; everything else is still checked.

#include "cloud/cloud_error.h"
#include "cloud/security_rules.h"
#include "server/jwt.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace tendaro::server {

// The identity service's keys, as X.509 certificates by key id.
inline constexpr const char* kPublishedKeysUrl
    = "https://www.googleapis.com/robot/v1/metadata/x509/securetoken@system.gserviceaccount.com";

class IdTokenVerifier : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString projectId;
        QUrl keysUrl = QUrl(QString::fromLatin1(kPublishedKeysUrl));
        // False only for the local emulator (see above).
        bool checkSignatures = true;
        std::chrono::milliseconds fetchTimeout = std::chrono::seconds(10);
        // An unknown key id fetches the keys again, at most this often.
        std::chrono::milliseconds refetchAfter = std::chrono::seconds(60);
        // How far the issuer's clock may be ahead of ours.
        qint64 clockSkewSeconds = 60;
    };

    explicit IdTokenVerifier(Options options, QObject* parent = nullptr);
    ~IdTokenVerifier() override;

    // The caller of an "Authorization" header: nobody signed in when it is
    // empty, else the checked token's user. Fails with "unauthenticated"
    // (the reason goes to the log, never the token).
    QCoro::Task<cloud::CloudResult<cloud::AuthContext>> verify(QByteArray authorization);

    // For tests: the clock, seconds since the epoch.
    void setClock(std::function<qint64()> nowSeconds) { now_ = std::move(nowSeconds); }
    int keyFetches() const { return fetches_; }

private:
    QCoro::Task<cloud::CloudResult<void>> fetchKeys();

    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QHash<QString, RsaKey> keys_;
    qint64 keysExpireAtMs_ = 0;
    qint64 fetchedAtMs_ = 0;
    int fetches_ = 0;
    std::function<qint64()> now_;
};

} // namespace tendaro::server
