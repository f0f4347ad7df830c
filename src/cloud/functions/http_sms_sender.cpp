/*
 * Posts a text message to an SMS gateway and reduces whatever happens to sent or not sent. send
 * checks the channel, the settings and the number before it touches the network, then waits until
 * the reply finishes or a timer aborts it. Failures come back through notSent as one kind of error
 * with a short reason, and nothing is retried. After the wait only the coroutine's own copies are
 * used, so a send under way can outlast its sender.
 */
#include "cloud/functions/http_sms_sender.h"

#include <QCoro/QCoroNetworkReply>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

namespace tendaro::server {

namespace {

// Compares the literal addresses only; the name "localhost" doesn't count, as nothing is resolved
// here.
bool isLocalHost(const QString& host)
{
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("::1");
}

// An HTTP header name (RFC 9110 token).
bool isHeaderName(const QString& name)
{
    static const QRegularExpression token(QStringLiteral("^[!#$%&'*+.^_`|~0-9A-Za-z-]{1,100}$"));
    return token.match(name).hasMatch();
}

// A "+", a first digit other than 0 and 6 to 14 more, so 7 to 15 digits in all; "+255712345678"
// has twelve.
bool isE164(const QString& number)
{
    static const QRegularExpression e164(QStringLiteral("^\\+[1-9][0-9]{6,14}$"));
    return e164.match(number).hasMatch();
}

cloud::CloudError notSent(const QString& why)
{
    return cloud::makeError(cloud::code::kUnavailable, QStringLiteral("SMS not sent: ") + why);
}

} // namespace

// Redirects are not followed, so the header value and the message go to no host but the configured
// one. A 302 ends as an ordinary answer and send reports it as "HTTP 302".
HttpSmsSender::HttpSmsSender(Config config)
    : config_(std::move(config))
    , network_(std::make_shared<QNetworkAccessManager>())
{
    network_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpSmsSender::~HttpSmsSender() = default;

QString HttpSmsSender::host() const
{
    return QUrl(config_.url).host();
}

// The match is exact, so "JSON" gives nullopt.
std::optional<HttpSmsSender::Format> HttpSmsSender::formatNamed(const QString& name)
{
    if (name == QLatin1String("json")) {
        return Format::Json;
    }
    if (name == QLatin1String("form")) {
        return Format::Form;
    }
    return std::nullopt;
}

// Returns the first problem found. The texts are fixed and quote no setting, because send puts
// them both in the log and in its error.
QString HttpSmsSender::configProblem(const Config& config)
{
    const QUrl url(config.url, QUrl::StrictMode);
    const bool https = url.scheme() == QLatin1String("https");
    const bool localHttp = url.scheme() == QLatin1String("http") && isLocalHost(url.host());
    if (!url.isValid() || url.host().isEmpty() || !(https || localHttp)) {
        return QStringLiteral("the url must be https:// (plain http only to 127.0.0.1)");
    }
    if (!url.userInfo().isEmpty()) {
        return QStringLiteral("the url must hold no user or password (use authHeader= and authValue=)");
    }
    // True when exactly one of the two is set; both empty means that no such header is sent.
    if (config.authHeader.isEmpty() != config.authValue.isEmpty()) {
        return QStringLiteral("authHeader and authValue go together");
    }
    if (!config.authHeader.isEmpty() && !isHeaderName(config.authHeader)) {
        return QStringLiteral("authHeader is not a header name");
    }
    // oneHeaderLine turns line breaks into blanks, so a changed value must have held one. It would
    // end the header in the middle of the value.
    if (oneHeaderLine(config.authValue) != config.authValue) {
        return QStringLiteral("authValue holds a line break");
    }
    if (config.senderId.isEmpty() || config.senderId.size() > 20) {
        return QStringLiteral("senderId must be 1 to 20 characters");
    }
    return QString();
}

QByteArray HttpSmsSender::body(const Config& config, const QString& to, const QString& text)
{
    // QJsonDocument escapes quotes and line breaks in the text. The form below does its own
    // escaping: "+255712345678" is sent as "to=%2B255712345678".
    if (config.format == Format::Json) {
        const QJsonObject o{{QStringLiteral("to"), to}, {QStringLiteral("from"), config.senderId},
            {QStringLiteral("text"), text}};
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    }
    // Every reserved character escaped, "+" included: a form reads "+" as a
    // blank.
    return "to=" + QUrl::toPercentEncoding(to) + "&from=" + QUrl::toPercentEncoding(config.senderId)
        + "&text=" + QUrl::toPercentEncoding(text);
}

QCoro::Task<cloud::CloudResult<void>> HttpSmsSender::send(OutgoingMessage message)
{
    // Copied now because the log lines after the wait need it, when the sender may be gone.
    const QString host = this->host();
    if (message.channel != OutgoingMessage::Channel::Sms) {
        co_return tl::make_unexpected(notSent(QStringLiteral("not a text message")));
    }
    // Checked on each send because the constructor takes the settings unchecked.
    if (const QString problem = configProblem(config_); !problem.isEmpty()) {
        qWarning().noquote() << "SMS: not sent, settings unusable:" << problem;
        co_return tl::make_unexpected(notSent(problem));
    }
    if (!isE164(message.to)) {
        co_return tl::make_unexpected(notSent(QStringLiteral("the number cannot be used")));
    }

    QNetworkRequest request{QUrl(config_.url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader,
        config_.format == Format::Json ? QStringLiteral("application/json")
                                       : QStringLiteral("application/x-www-form-urlencoded"));
    if (!config_.authHeader.isEmpty()) {
        request.setRawHeader(config_.authHeader.toLatin1(), config_.authValue.toUtf8());
    }
    const int timeoutMs = static_cast<int>(config_.timeout.count());
    request.setTransferTimeout(timeoutMs);
    // The manager owns its replies, so losing its last reference in the middle of a send would
    // delete the reply being waited for.
    const std::shared_ptr<QNetworkAccessManager> network = network_;
    QPointer<QNetworkReply> reply = network->post(request, body(config_, message.to, message.body));
    // The whole exchange is bounded, not only each silence in it.
    auto timedOut = std::make_shared<bool>(false);
    // The reply is the timer's context, so the timer dies with it. The flag is shared because the
    // callback and this coroutine can end in either order.
    QTimer::singleShot(timeoutMs, reply.data(), [reply, timedOut] {
        // A reply that has already finished is left alone. The flag is set before abort because
        // abort emits the finished signal, which can resume the coroutine at once, and it must
        // then find the flag set.
        if (reply && reply->isRunning()) {
            *timedOut = true;
            reply->abort();
        }
    });
    QNetworkReply* running = reply.data();
    co_await running;
    // The QPointer is null if the reply was deleted during the wait; nothing may be read from it
    // then.
    if (!reply) {
        co_return tl::make_unexpected(notSent(QStringLiteral("stopped")));
    }
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    // Without any HTTP answer the attribute is missing and this is 0, which separates network
    // errors from gateway answers below.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QNetworkReply::NetworkError error = reply->error();
    QString outcome;
    // Tested before the status because an aborted exchange may already have received a 200. A 200
    // whose connection then broke isn't a success either: its error is set, so it ends as "HTTP
    // 200" among the failures.
    if (*timedOut || error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        outcome = QStringLiteral("no answer in time");
    } else if (error == QNetworkReply::SslHandshakeFailedError) {
        outcome = QStringLiteral("TLS error");
    } else if (status >= 200 && status < 300 && error == QNetworkReply::NoError) {
        qInfo().noquote() << "SMS: sent via" << host;
        co_return {};
    } else if (status != 0) {
        outcome = QStringLiteral("HTTP %1").arg(status);
    } else {
        // The error's text names the URL, which may carry a gateway key.
        outcome = QStringLiteral("network error %1").arg(static_cast<int>(error));
    }
    qWarning().noquote() << "SMS: not sent via" << host << "-" << outcome;
    co_return tl::make_unexpected(notSent(outcome));
}

} // namespace tendaro::server
