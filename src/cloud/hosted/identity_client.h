#pragma once
// Sign-in with a custom token over the identity service's REST API, and the
// ID token kept fresh: it is exchanged for a new one through the token
// service before it expires. The session (user, claims and refresh
// credential; never the ID token itself) is kept in the SessionStore, read
// back at start and removed at sign-out.

#include "cloud/cloud_api.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tendaro::cloud::hosted {

class IdentityClient : public QObject
{
    Q_OBJECT
public:
    struct Options
    {
        QString signInUrl
            = QStringLiteral("https://identitytoolkit.googleapis.com/v1/accounts:signInWithCustomToken");
        QString tokenUrl = QStringLiteral("https://securetoken.googleapis.com/v1/token");
        // The project's web API key, sent with every request (may also come
        // later, see setApiKey).
        QString apiKey;
        std::chrono::milliseconds timeout = std::chrono::seconds(30);
        // A token is exchanged this long before it expires ...
        std::chrono::milliseconds refreshMargin = std::chrono::minutes(5);
        // ... but never sooner than this after the last exchange.
        std::chrono::milliseconds minRefreshDelay = std::chrono::seconds(10);
        // After an exchange that did not reach the service.
        std::chrono::milliseconds retryDelay = std::chrono::seconds(30);
    };

    struct Session
    {
        QString uid;
        // Empty for a session read back from the store until its first exchange.
        QString idToken;
        QString refreshToken;
        FieldMap claims;
        qint64 expiresAtMs = 0;
    };
    // Told of every change of the session: a sign-in, a new ID token, a
    // sign-out (none).
    using Listener = std::function<void(const std::optional<Session>&)>;

    IdentityClient(Options options, SessionStore* store, QObject* parent = nullptr);
    ~IdentityClient() override;

    void setApiKey(const QString& apiKey);
    QString apiKey() const { return options_.apiKey; }
    void setListener(Listener listener) { listener_ = std::move(listener); }

    // Reads the stored session back (the listener hears of it at once) and
    // exchanges its refresh credential for an ID token. An unreadable stored
    // session is removed.
    void restore();
    const std::optional<Session>& session() const { return session_; }

    // Fails with "invalid-custom-token" for a token the service refuses,
    // "network-request-failed" when it cannot be reached.
    QCoro::Task<CloudResult<Session>> signIn(QString customToken);
    // A valid ID token of the signed-in user: the current one, or a new one
    // when it is missing or about to expire. Fails with "unauthenticated"
    // when nobody is signed in (or the service has ended the session).
    QCoro::Task<CloudResult<QString>> idToken();
    // Ends the session here and removes it from the store.
    void signOut();

    // Whether the session's ID token can be sent now: present, and valid for
    // at least another minute (the request must still reach the server in time).
    bool hasUsableToken() const;
    // Exchanges the refresh credential (or joins the exchange under way);
    // done gets the outcome, later, on this object's thread.
    void requestToken(std::function<void(CloudResult<void>)> done) { refreshNow(std::move(done)); }
    // The service refused this ID token before its time (revoked, or the
    // clock is off): it is exchanged at the next need.
    void tokenRejected(const QString& idToken);

private:
    // Exchanges the refresh credential now; done gets the outcome.
    void refreshNow(std::function<void(CloudResult<void>)> done);
    void scheduleRefresh(std::chrono::milliseconds delay);
    void setSession(std::optional<Session> session);
    void save();
    QUrl withKey(const QString& url) const;

    Options options_;
    SessionStore* store_;
    QNetworkAccessManager* network_;
    QTimer refreshTimer_;
    std::optional<Session> session_;
    // Changes at every sign-in and sign-out: an answer for an earlier
    // session is dropped.
    quint64 generation_ = 0;
    bool refreshing_ = false;
    std::vector<std::function<void(CloudResult<void>)>> refreshWaiters_;
    Listener listener_;
};

} // namespace tendaro::cloud::hosted
