#pragma once
// The administrator's access token: the service account's signed assertion
// exchanged at its token address (the JWT-bearer grant), and exchanged again
// before the token runs out. Every new token is handed to the listener,
// which makes it the bearer of the database calls. A failed exchange is
// tried again after a pause that grows to a few minutes; the old token
// stays in use while it lasts.

#include "cloud/cloud_error.h"
#include "server/service_account.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>

class QNetworkAccessManager;

namespace tendaro::server {

struct AccessToken
{
    QString token;
    qint64 lifetimeSeconds = 0;
};

class AccessTokenSource : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        // Where the assertion is exchanged; the key file's "token_uri" when empty.
        QUrl tokenUrl;
        QString scope = QString::fromLatin1(kDatabaseScope);
        std::chrono::milliseconds requestTimeout = std::chrono::seconds(20);
        std::chrono::milliseconds firstRetryDelay = std::chrono::seconds(5);
        std::chrono::milliseconds maxRetryDelay = std::chrono::minutes(5);
    };
    using Listener = std::function<void(const QString& accessToken)>;

    AccessTokenSource(ServiceAccount account, Options options, QObject* parent = nullptr);
    ~AccessTokenSource() override;

    // One exchange. Fails with "unauthenticated" when the token service
    // refuses the assertion, "unavailable" when it cannot be reached or
    // answers what is not a token.
    QCoro::Task<cloud::CloudResult<AccessToken>> exchange();

    // The first exchange, then renewals, each new token to the listener.
    // The first result (a token or why none came) is the task's.
    QCoro::Task<cloud::CloudResult<void>> start(Listener listener);

    const QString& token() const { return token_; }
    int exchanges() const { return exchanges_; }

    // When a token that lives this long is renewed: five minutes before its
    // end, or halfway through for a short-lived one.
    static std::chrono::milliseconds renewalDelay(qint64 lifetimeSeconds);

private:
    QCoro::Task<> renew();
    void schedule(std::chrono::milliseconds delay);

    ServiceAccount account_;
    Options options_;
    std::unique_ptr<QNetworkAccessManager> network_;
    Listener listener_;
    QTimer timer_;
    QString token_;
    std::chrono::milliseconds retryDelay_{0};
    int exchanges_ = 0;
};

} // namespace tendaro::server
