/*
 * Holds at most one signed-in session and keeps its ID token renewed through REST calls. A session
 * comes from signIn() or, read from the store, from restore(); each goes through setSession(),
 * which tells the listener, and a single-shot timer then leads back to refreshNow() before the
 * token expires. Callers of idToken() get the current token or wait in refreshWaiters_ for the one
 * exchange under way. generation_ ties a token exchange to the session it was started for, so it
 * must change whenever that session is replaced or ended.
 */
#include "cloud/hosted/identity_client.h"

#include "cloud/async_support.h"
#include "cloud/hosted/id_token.h"
#include "cloud/hosted/rest_call.h"
#include "cloud/value_codec.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>

namespace tendaro::cloud::hosted {

Q_LOGGING_CATEGORY(lcIdentity, "tendaro.cloud.hosted.identity")

namespace {

template <typename T> tl::unexpected<CloudError> fail(CloudError e)
{
    return tl::make_unexpected(std::move(e));
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Covers both a request without an answer and an answer that settles nothing: a 503 reads "HTTP
// 503" in the text, a failed connection gives the network error instead.
CloudError unreachable(const RestReply& reply)
{
    return makeError(code::kNetworkRequestFailed,
        QStringLiteral("A network error has occurred; the sign-in service cannot be reached (%1).")
            .arg(reply.answered() ? QStringLiteral("HTTP %1").arg(reply.status) : reply.networkError));
}

// The answers by which the token service ends a session for good (any other
// failure is tried again later).
bool endsSession(const RestReply& reply)
{
    static const QStringList codes{QStringLiteral("TOKEN_EXPIRED"), QStringLiteral("INVALID_REFRESH_TOKEN"),
        QStringLiteral("USER_DISABLED"), QStringLiteral("USER_NOT_FOUND"),
        QStringLiteral("MISSING_REFRESH_TOKEN"), QStringLiteral("INVALID_GRANT_TYPE")};
    // Both conditions must hold: a 5xx answer leaves the session alone whatever code it carries,
    // because ending it also wipes the stored refresh credential.
    return reply.status >= 400 && reply.status < 500 && codes.contains(reply.errorCode());
}

// "3600" (the services send it as text) or 3600.
qint64 secondsOf(const QJsonValue& v)
{
    // Text that is no number and a missing field both come out as 0, which the callers refuse with
    // their "> 0" checks.
    return v.isString() ? v.toString().toLongLong() : static_cast<qint64>(v.toDouble());
}

} // namespace

IdentityClient::IdentityClient(Options options, SessionStore* store, QObject* parent)
    : QObject(parent)
    , options_(std::move(options))
    , store_(store)
    , network_(new QNetworkAccessManager(this))
{
    refreshTimer_.setSingleShot(true);
    // The empty callback means nobody waits for this exchange; its result shows only through the
    // listener and the next scheduled refresh.
    connect(&refreshTimer_, &QTimer::timeout, this, [this]() { refreshNow({}); });
}

IdentityClient::~IdentityClient()
{
    // No answer is handled by an object on its way out.
    refreshTimer_.stop();
    const auto replies = network_->findChildren<QNetworkReply*>();
    for (QNetworkReply* reply : replies) {
        // Disconnected first because abort() emits finished(), which would otherwise run handlers
        // that use this half-destroyed object.
        reply->disconnect();
        reply->abort();
    }
}

void IdentityClient::setApiKey(const QString& apiKey)
{
    options_.apiKey = apiKey;
}

QUrl IdentityClient::withKey(const QString& address) const
{
    QUrl url(address);
    if (!options_.apiKey.isEmpty()) {
        // Starts from the query already in the address, so parameters configured there survive
        // next to the key.
        QUrlQuery query(url);
        query.addQueryItem(QStringLiteral("key"), options_.apiKey);
        url.setQuery(query);
    }
    return url;
}

void IdentityClient::restore()
{
    if (store_ == nullptr) {
        return;
    }
    const std::optional<QString> text = store_->load();
    if (!text) {
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(text->toUtf8()).object();
    Session s;
    s.uid = o.value(QLatin1String("uid")).toString();
    s.refreshToken = o.value(QLatin1String("refresh")).toString();
    const std::optional<FieldMap> claims = decodeFieldMap(QByteArray::fromBase64(
        o.value(QLatin1String("claims")).toString().toLatin1(), QByteArray::Base64UrlEncoding));
    // Text that is not JSON yields an empty object, so it fails here too through its missing
    // fields. The version must match the one save() writes.
    if (o.value(QLatin1String("v")).toInt() != 1 || s.uid.isEmpty() || s.refreshToken.isEmpty() || !claims) {
        qCWarning(lcIdentity) << "IdentityClient: the stored session cannot be read; signed out";
        store_->clear();
        return;
    }
    s.claims = *claims;
    ++generation_;
    // The session goes out with an empty idToken and expiresAtMs 0, so hasUsableToken() is false
    // and idToken() waits for the exchange started next.
    setSession(std::move(s));
    refreshNow({});
}

// Writes just what restore() reads back; the two must change together, with a new "v" if the
// layout does. Called after setSession(), and does nothing if the session is gone by then.
void IdentityClient::save()
{
    if (store_ == nullptr || !session_) {
        return;
    }
    QJsonObject o;
    o.insert(QLatin1String("v"), 1);
    o.insert(QLatin1String("uid"), session_->uid);
    o.insert(QLatin1String("refresh"), session_->refreshToken);
    // The encoded claims are bytes, so they travel through the JSON text as base64url.
    o.insert(QLatin1String("claims"),
        QString::fromLatin1(encodeFieldMap(session_->claims).toBase64(QByteArray::Base64UrlEncoding)));
    store_->save(QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact)));
}

// Replaces the session and reports it. Only the empty case touches the timer and the store; after
// setting a session, the caller does the saving and the scheduling.
void IdentityClient::setSession(std::optional<Session> session)
{
    session_ = std::move(session);
    if (!session_) {
        refreshTimer_.stop();
        if (store_ != nullptr) {
            store_->clear();
        }
    }
    if (listener_) {
        // Called through a copy, so a listener that calls setListener() does not destroy the
        // function that is running.
        const Listener listener = listener_;
        listener(session_);
    }
}

void IdentityClient::scheduleRefresh(std::chrono::milliseconds delay)
{
    // Starting the timer again replaces the pending timeout, so at most one refresh is scheduled.
    refreshTimer_.start(std::max(delay, std::chrono::milliseconds(0)));
}

QCoro::Task<CloudResult<IdentityClient::Session>> IdentityClient::signIn(QString customToken)
{
    RestRequest request;
    request.url = withKey(options_.signInUrl);
    request.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    request.body = QJsonDocument(
        QJsonObject{{QStringLiteral("token"), customToken},
            {QStringLiteral("returnSecureToken"),
                true}}).toJson(QJsonDocument::Compact);
    request.timeout = options_.timeout;
    // The object may be destroyed while the coroutine is suspended; no member may be touched after
    // the co_await until this pointer has been checked.
    QPointer<IdentityClient> self(this);
    auto call = awaitRest(*network_, std::move(request));
    const RestReply reply = co_await std::move(call);
    if (!self) {
        co_return fail<Session>(makeError(code::kCancelled, QStringLiteral("The app is closing.")));
    }
    // A 5xx answer counts as unreachable, not as a refusal, since it says nothing about the custom
    // token.
    if (!reply.answered() || reply.status >= 500) {
        co_return fail<Session>(unreachable(reply));
    }
    if (!reply.ok()) {
        static const QStringList refused{QStringLiteral("INVALID_CUSTOM_TOKEN"),
            QStringLiteral("CREDENTIAL_MISMATCH"), QStringLiteral("TOKEN_EXPIRED"),
            QStringLiteral("MISSING_CUSTOM_TOKEN"), QStringLiteral("USER_DISABLED")};
        const QString why = reply.errorCode();
        if (refused.contains(why)) {
            co_return fail<Session>(makeError(code::kInvalidCustomToken,
                QStringLiteral("The custom token was refused by the sign-in service (%1).").arg(why)));
        }
        co_return fail<Session>(makeError(code::kInternal,
            QStringLiteral("The sign-in service answered HTTP %1 (%2).").arg(reply.status).arg(why)));
    }
    const QJsonObject o = QJsonDocument::fromJson(reply.body).object();
    const QString idToken = o.value(QStringLiteral("idToken")).toString();
    const QString refreshToken = o.value(QStringLiteral("refreshToken")).toString();
    const qint64 expiresIn = secondsOf(o.value(QStringLiteral("expiresIn")));
    const auto info = readIdToken(idToken);
    // Checked before any member changes, so a failed sign-in leaves an earlier session, its timer
    // and its waiters as they were.
    if (!info || refreshToken.isEmpty() || expiresIn <= 0) {
        co_return fail<Session>(
            makeError(code::kInternal, QStringLiteral("The sign-in service's answer is malformed.")));
    }
    ++generation_;
    // The answer to an exchange of the earlier session is now dropped without clearing this flag;
    // left set, it would make refreshNow() return without ever sending a request.
    refreshing_ = false;
    Session s{info->uid, idToken, refreshToken, info->claims, nowMs() + expiresIn * 1000};
    setSession(s);
    save();
    // With "3600" and the default margin of 5 minutes the next exchange comes after 3,300 s. With
    // "120" the difference is negative (-180 s), so the minimum of 10 s applies.
    scheduleRefresh(std::max(
        options_.minRefreshDelay, std::chrono::milliseconds(expiresIn * 1000) - options_.refreshMargin));
    // Whoever waited for the earlier session's exchange gets this token.
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    for (auto& w : waiters) {
        w(CloudResult<void>{});
    }
    // Returns the local copy, because the listener or a waiter may have changed session_ by now.
    co_return s;
}

// Queues the callback, then sends a request only if none is under way, so any number of callers
// share one exchange and its outcome.
void IdentityClient::refreshNow(std::function<void(CloudResult<void>)> done)
{
    if (done) {
        refreshWaiters_.push_back(std::move(done));
    }
    if (!session_) {
        auto waiters = std::move(refreshWaiters_);
        refreshWaiters_.clear();
        for (auto& w : waiters) {
            w(fail<void>(makeError(code::kUnauthenticated, QStringLiteral("Nobody is signed in."))));
        }
        return;
    }
    // The callback queued above is answered together with the exchange already running.
    if (refreshing_) {
        return;
    }
    refreshing_ = true;
    refreshTimer_.stop();
    RestRequest request;
    request.url = withKey(options_.tokenUrl);
    request.headers.append(
        qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
    QUrlQuery form;
    // QUrlQuery takes its items as already encoded. Encoding the token first turns a "+" into
    // "%2B"; sent bare, it would be read as a space in a form body.
    form.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
    form.addQueryItem(QStringLiteral("refresh_token"),
        QString::fromLatin1(QUrl::toPercentEncoding(session_->refreshToken)));
    request.body = form.query(QUrl::FullyEncoded).toLatin1();
    request.timeout = options_.timeout;
    const quint64 generation = generation_;
    sendRest(*network_, request, [this, generation](RestReply reply) {
        // Neither refreshing_ nor the waiters may be touched for an old generation, as they may
        // already belong to a newer exchange. When the numbers match, session_ is still set, since
        // ending a session changes the number.
        if (generation != generation_) {
            // Signed out or in again meanwhile; that session has its own exchange.
            return;
        }
        refreshing_ = false;
        // Moved out before anyone is called: a waiter may call refreshNow() again, which appends
        // to refreshWaiters_.
        auto waiters = std::move(refreshWaiters_);
        refreshWaiters_.clear();
        CloudResult<void> outcome;
        if (reply.ok()) {
            const QJsonObject o = QJsonDocument::fromJson(reply.body).object();
            const QString idToken = o.value(QStringLiteral("id_token")).toString();
            const QString refreshToken = o.value(QStringLiteral("refresh_token")).toString();
            const qint64 expiresIn = secondsOf(o.value(QStringLiteral("expires_in")));
            const auto info = readIdToken(idToken);
            // The uid must be the same, so that a token for another user can never slip into this
            // session.
            if (info && info->uid == session_->uid && expiresIn > 0) {
                Session s = *session_;
                s.idToken = idToken;
                // An answer without a refresh token keeps the one in use; a new one replaces it
                // and is saved below.
                if (!refreshToken.isEmpty()) {
                    s.refreshToken = refreshToken;
                }
                s.claims = info->claims;
                s.expiresAtMs = nowMs() + expiresIn * 1000;
                setSession(std::move(s));
                save();
                scheduleRefresh(std::max(options_.minRefreshDelay,
                    std::chrono::milliseconds(expiresIn * 1000) - options_.refreshMargin));
            } else {
                qCWarning(lcIdentity) << "IdentityClient: the token service's answer is malformed";
                outcome = fail<void>(
                    makeError(code::kInternal, QStringLiteral("The token service's answer is malformed.")));
                // The session stays, and the present ID token with it; only the exchange is
                // repeated, after 30 s by default.
                scheduleRefresh(options_.retryDelay);
            }
        } else if (endsSession(reply)) {
            qCInfo(lcIdentity).noquote()
                << QStringLiteral("IdentityClient: the session has ended (%1); signed out")
                       .arg(reply.errorCode());
            // Any answer still to come for the ended session is thereby dropped; setSession() then
            // clears the store and stops the timer.
            ++generation_;
            setSession(std::nullopt);
            outcome = fail<void>(makeError(code::kUnauthenticated,
                QStringLiteral("The session has ended; sign in again (%1).").arg(reply.errorCode())));
        } else {
            qCInfo(lcIdentity).noquote()
                << "IdentityClient: the token could not be renewed now:"
                << (reply.answered() ? QString::number(reply.status) : reply.networkError);
            outcome = fail<void>(unreachable(reply));
            scheduleRefresh(options_.retryDelay);
        }
        for (auto& w : waiters) {
            w(outcome);
        }
    });
}

bool IdentityClient::hasUsableToken() const
{
    // A token with exactly 60,000 ms left is already refused. A restored session fails on its
    // empty token, a rejected one on its expiry of 0.
    return session_ && !session_->idToken.isEmpty() && session_->expiresAtMs - nowMs() > 60000;
}

void IdentityClient::tokenRejected(const QString& idToken)
{
    // The comparison keeps a late refusal of an older token from discarding the newer one that has
    // replaced it.
    if (session_ && !idToken.isEmpty() && session_->idToken == idToken) {
        session_->expiresAtMs = 0;
    }
}

QCoro::Task<CloudResult<QString>> IdentityClient::idToken()
{
    if (hasUsableToken()) {
        // Copied before the yield, since the session may change or this object vanish meanwhile.
        // Yielding makes this path suspend as well, like the one that waits for an exchange.
        const QString token = session_->idToken;
        co_await detail::yieldToEventLoop();
        co_return token;
    }
    QPointer<IdentityClient> self(this);
    detail::Completion<CloudResult<void>> done;
    refreshNow([done](CloudResult<void> r) { done.resolve(std::move(r)); });
    const CloudResult<void> refreshed = co_await done;
    if (!self) {
        co_return fail<QString>(makeError(code::kCancelled, QStringLiteral("The app is closing.")));
    }
    if (!refreshed) {
        co_return fail<QString>(refreshed.error());
    }
    // The session may have ended between the exchange's success and the resumption here.
    if (!session_) {
        co_return fail<QString>(makeError(code::kUnauthenticated, QStringLiteral("Nobody is signed in.")));
    }
    const QString token = session_->idToken;
    co_return token;
}

// Works on this side only, with no request to the service. Pending waiters fail with
// "unauthenticated", and the answer to a running exchange is ignored through the new generation.
void IdentityClient::signOut()
{
    ++generation_;
    refreshing_ = false;
    auto waiters = std::move(refreshWaiters_);
    refreshWaiters_.clear();
    if (session_) {
        setSession(std::nullopt);
    } else if (store_ != nullptr) {
        // Without a session in memory the store may still hold one that was never restored; it is
        // removed too, and the listener is not called as nothing changed for it.
        store_->clear();
    }
    for (auto& w : waiters) {
        w(fail<void>(makeError(code::kUnauthenticated, QStringLiteral("Signed out."))));
    }
}

} // namespace tendaro::cloud::hosted
