/*
 * Trades a signed assertion for a bearer token over HTTP and keeps that token fresh. start() makes
 * the first exchange and, once it succeeds, arms a timer; from then on each renew() arms it again,
 * after success and failure alike. Both go through exchange(), which stores no token itself: they
 * keep the result, set the pause and call the listener.
 */
#include "server/access_token_source.h"

#include "cloud/hosted/rest_call.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrlQuery>

#include <algorithm>

namespace tendaro::server {

using cloud::CloudResult;
using namespace std::chrono_literals;

AccessTokenSource::AccessTokenSource(ServiceAccount account, Options options, QObject* parent)
    : QObject(parent)
    , account_(std::move(account))
    , options_(std::move(options))
    , network_(std::make_unique<QNetworkAccessManager>())
{
    if (options_.tokenUrl.isEmpty()) {
        options_.tokenUrl = QUrl(account_.tokenUri);
    }
    // Single-shot, since the pause differs each time: renew() sets the next one when its exchange
    // has ended.
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, [this]() {
        auto renewing = renew();
        Q_UNUSED(renewing);
    });
}

AccessTokenSource::~AccessTokenSource() = default;

std::chrono::milliseconds AccessTokenSource::renewalDelay(qint64 lifetimeSeconds)
{
    // A token of 3600 s is renewed after 3300 s, one of 400 s after 200 s; the two rules meet at
    // 600 s. A lifetime of 1 s gives 0 here, and the half-second floor keeps the timer from
    // spinning.
    const qint64 seconds = std::max(lifetimeSeconds - 300, lifetimeSeconds / 2);
    return std::max(std::chrono::milliseconds(seconds * 1000), std::chrono::milliseconds(500));
}

QCoro::Task<CloudResult<AccessToken>> AccessTokenSource::exchange()
{
    QUrlQuery form;
    form.addQueryItem(
        QStringLiteral("grant_type"), QStringLiteral("urn:ietf:params:oauth:grant-type:jwt-bearer"));
    form.addQueryItem(QStringLiteral("assertion"),
        account_.tokenAssertion(
            options_.scope, options_.tokenUrl.toString(), QDateTime::currentSecsSinceEpoch()));
    cloud::hosted::RestRequest request;
    request.url = options_.tokenUrl;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = form.toString(QUrl::FullyEncoded).toLatin1();
    request.timeout = options_.requestTimeout;
    // Counted before sending, so failed attempts are included.
    ++exchanges_;
    auto sending = cloud::hosted::awaitRest(*network_, std::move(request));
    // Past this await only locals are read; whether the object still exists is for start() and
    // renew() to test.
    const cloud::hosted::RestReply reply = co_await std::move(sending);
    if (!reply.answered()) {
        co_return tl::make_unexpected(cloud::makeError(cloud::code::kUnavailable,
            QStringLiteral("The token service cannot be reached: ") + reply.networkError));
    }
    // A body that is not a JSON object becomes an empty one here, and the checks below turn it
    // into an error.
    const QJsonObject answer = QJsonDocument::fromJson(reply.body).object();
    if (!reply.ok()) {
        // The service's error word only ("invalid_grant"); never the assertion.
        const QString why = answer.value(QStringLiteral("error")).toString();
        co_return tl::make_unexpected(
            cloud::makeError(reply.status == 400 || reply.status == 401 ? cloud::code::kUnauthenticated
                                                                        : cloud::code::kUnavailable,
                QStringLiteral("The token service refused the service account (HTTP %1 %2).")
                    .arg(reply.status)
                    .arg(why.left(64))));
    }
    AccessToken token;
    token.token = answer.value(QStringLiteral("access_token")).toString();
    token.lifetimeSeconds = answer.value(QStringLiteral("expires_in")).toInteger();
    // A missing or non-numeric expires_in reads as 0 and is refused, as no renewal could be timed
    // from it.
    if (token.token.isEmpty() || token.lifetimeSeconds <= 0) {
        co_return tl::make_unexpected(cloud::makeError(
            cloud::code::kUnavailable, QStringLiteral("The token service answered without a token.")));
    }
    co_return token;
}

QCoro::Task<CloudResult<void>> AccessTokenSource::start(Listener listener)
{
    listener_ = std::move(listener);
    QPointer<AccessTokenSource> self(this);
    auto exchanging = exchange();
    const CloudResult<AccessToken> first = co_await std::move(exchanging);
    if (!self) {
        co_return tl::make_unexpected(cloud::makeError(cloud::code::kCancelled, QStringLiteral("Stopped.")));
    }
    if (!first) {
        // Nothing is scheduled after a failed first exchange: retries belong to renew(), so the
        // caller has to start again.
        co_return tl::make_unexpected(first.error());
    }
    // Token and timer are set before the listener runs, so token() already gives the new value
    // inside it.
    token_ = first->token;
    retryDelay_ = 0ms;
    schedule(renewalDelay(first->lifetimeSeconds));
    if (listener_) {
        listener_(token_);
    }
    co_return CloudResult<void>{};
}

QCoro::Task<> AccessTokenSource::renew()
{
    QPointer<AccessTokenSource> self(this);
    auto exchanging = exchange();
    const CloudResult<AccessToken> next = co_await std::move(exchanging);
    if (!self) {
        co_return;
    }
    if (!next) {
        // Doubling 0 gives 0, which the clamp lifts to the first delay; with the defaults the
        // pauses run 5, 10, 20, 40, 80, 160 and then 300 s.
        retryDelay_ = std::clamp(retryDelay_ * 2, options_.firstRetryDelay, options_.maxRetryDelay);
        qWarning().noquote() << "Access token not renewed, trying again in"
                             << std::chrono::duration_cast<std::chrono::seconds>(retryDelay_).count()
                             << "s:" << next.error().toString();
        schedule(retryDelay_);
        co_return;
    }
    retryDelay_ = 0ms;
    token_ = next->token;
    schedule(renewalDelay(next->lifetimeSeconds));
    qInfo().noquote() << "Access token renewed; it lives" << next->lifetimeSeconds << "s";
    if (listener_) {
        listener_(token_);
    }
}

void AccessTokenSource::schedule(std::chrono::milliseconds delay)
{
    timer_.start(delay);
}

} // namespace tendaro::server
