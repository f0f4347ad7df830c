/*
 * Turns calls of named server functions into results and short failure texts. A call first passes
 * cloudReady, then goes through fn and Callable::call with the call time-out, and its reply must
 * be a map to be read. The PIN login and the account creation take a token from that map and wait
 * for signInWithin before they report success, while callAccount hands the map back as it is.
 * signInWithPin and callAccount read refusal details through the same static helpers. An instance
 * keeps only its dependencies; the reset-code flag is shared by the whole process.
 */
#include "core/services/cloud_functions.h"

#include "cloud/async_support.h"
#include "core/services/firebase_init.h"
#include "core/services/update_service.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

namespace tendaro {

using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

void debugLog(const QString& line)
{
    qDebug().noquote() << line;
}

// Callable::call answers kUnavailable when it has no cloud, so that case counts as a network
// failure too. For these two codes the callers drop the error's own message.
bool isNetworkCode(const CloudError& e)
{
    return e.is(cloud::code::kUnavailable) || e.is(cloud::code::kDeadlineExceeded);
}

// What the callers see of a refusal: its message, or its code without one.
QString reasonOf(const CloudError& e)
{
    return e.message.isEmpty() ? e.code : e.message;
}

// A reply value in text form, as the server's fields are read; absent for
// a missing or null value.
std::optional<QString> textForm(const FieldValue& v)
{
    switch (v.type()) {
    case FieldValue::Type::Null:
        return std::nullopt;
    case FieldValue::Type::String:
        return v.toString();
    case FieldValue::Type::Bool:
        return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case FieldValue::Type::Integer:
        return QString::number(v.toInteger());
    // A field of an unexpected kind, such as a double or a list, still gives its debug text rather
    // than nullopt.
    default:
        return v.debugText();
    }
}

// A whole number from a JSON-like number; nullopt for anything else or a
// value no 64-bit integer can hold.
std::optional<qint64> wholeNumber(const FieldValue& v)
{
    if (v.isInteger()) {
        return v.toInteger();
    }
    if (v.isDouble()) {
        // Truncation goes toward zero: 4.9 gives 4 and -4.9 gives -4. The limit lies just under
        // the largest qint64, about 9.22e18, because converting a double outside the range is
        // undefined. NaN and infinity fail the isfinite test.
        const double d = std::trunc(v.toDouble());
        if (std::isfinite(d) && std::fabs(d) < 9.2e18) {
            return static_cast<qint64>(d);
        }
    }
    return std::nullopt;
}

// Waits for the sign-in, at most `limit`; nullopt when the time ran out.
// The sign-in itself goes on and its late answer is dropped.
QCoro::Task<void> forwardSignIn(QCoro::Task<CloudResult<cloud::CloudUser>> signIn,
    cloud::detail::Completion<std::optional<CloudResult<cloud::CloudUser>>> done)
{
    // The task is a by-value parameter, so this coroutine owns it until the sign-in ends, even
    // when signInWithin has returned long before.
    CloudResult<cloud::CloudUser> r = co_await std::move(signIn);
    done.resolve(std::move(r));
}

// Lets the sign-in and a single-shot timer compete to resolve one completion. An empty outer
// optional means the time ran out; a filled one may still hold a sign-in error, so callers test
// both layers.
QCoro::Task<std::optional<CloudResult<cloud::CloudUser>>> signInWithin(
    cloud::CloudApi* api, QString token, std::chrono::milliseconds limit)
{
    cloud::detail::Completion<std::optional<CloudResult<cloud::CloudUser>>> done;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, [done]() { done.resolve(std::nullopt); });
    timer.start(limit);
    // Not awaited: awaiting this task would wait for the sign-in itself, and the timer could no
    // longer end the wait. The timer starts first so that the limit covers the whole sign-in.
    forwardSignIn(api->signInWithCustomToken(std::move(token)), done);
    std::optional<CloudResult<cloud::CloudUser>> r = co_await done;
    timer.stop();
    co_return r;
}

PinLoginResult loginFailure(const QString& error)
{
    PinLoginResult r;
    r.error = error;
    return r;
}

} // namespace

QString AccountError::toString() const
{
    return QStringLiteral("AccountError(") + code + QLatin1Char(')');
}

Callable::Callable(cloud::CloudApi* cloud, QString name, std::chrono::milliseconds timeout)
    : cloud_(cloud)
    , name_(std::move(name))
    , timeout_(timeout)
{ }

QCoro::Task<CloudResult<FieldValue>> Callable::call(FieldMap data) const
{
    if (cloud_ == nullptr) {
        co_return tl::make_unexpected(
            cloud::makeError(cloud::code::kUnavailable, QStringLiteral("No cloud is configured.")));
    }
    co_return co_await cloud_->callFunction(name_, std::move(data), timeout_);
}

CloudFunctions::CloudFunctions(Dependencies deps)
    : deps_(std::move(deps))
{ }

bool CloudFunctions::cloudReady() const
{
    // The null test comes before a supplied cloudReady is asked, so after a true answer the
    // sign-in code can use deps_.cloud without testing it again.
    if (deps_.cloud == nullptr) {
        return false;
    }
    return deps_.cloudReady ? deps_.cloudReady() : FirebaseInit::ready();
}

Callable CloudFunctions::fn(const QString& name) const
{
    return Callable(deps_.cloud, name, deps_.callTimeout);
}

std::optional<qint64> CloudFunctions::attemptsLeftOf(const FieldValue& details)
{
    return details.isMap() ? wholeNumber(details.toMap().value(QStringLiteral("attemptsLeft")))
                           : std::nullopt;
}

namespace {

// The getter and the setter share this one static through the returned reference.
bool& resetCodesUnsendableFlag()
{
    static bool unsendable = false;
    return unsendable;
}

} // namespace

bool CloudFunctions::resetCodesUnsendable()
{
    return resetCodesUnsendableFlag();
}

void CloudFunctions::setResetCodesUnsendable(bool unsendable)
{
    resetCodesUnsendableFlag() = unsendable;
}

std::optional<DateTime> CloudFunctions::lockedUntilOf(const FieldValue& details)
{
    if (!details.isMap()) {
        return std::nullopt;
    }
    const std::optional<qint64> ms = wholeNumber(details.toMap().value(QStringLiteral("lockedUntil")));
    // The limit is divided by 1000 so that the comparison stays in milliseconds; multiplying the
    // server's number into microseconds first could overflow.
    if (!ms || std::abs(*ms) > DateTime::kMaxMicroseconds / 1000) {
        return std::nullopt;
    }
    return DateTime::fromMillisecondsSinceEpoch(*ms);
}

QCoro::Task<PinLoginResult> CloudFunctions::signInWithPin(
    QString phone, QString pin, std::optional<QString> username)
{
    if (!cloudReady()) {
        co_return loginFailure(QStringLiteral("network"));
    }
    const qint64 build = deps_.installedBuild
        ? deps_.installedBuild()
        : UpdateService::parseProductVersion(UpdateService::compiledProductVersion()).build;
    FieldMap args;
    args.insert(QStringLiteral("phone"), phone);
    args.insert(QStringLiteral("pin"), pin);
    if (username && !username->isEmpty()) {
        args.insert(QStringLiteral("username"), *username);
    }
    // An unknown build, zero or less, is left out of the call rather than sent as a number.
    if (build > 0) {
        args.insert(QStringLiteral("appBuild"), build);
    }
    // call is a coroutine that reads the Callable's members. The temporary Callable lives until
    // the end of this full expression, so the task must be awaited here and not stored for later.
    const CloudResult<FieldValue> reply = co_await fn(QStringLiteral("pinLogin")).call(args);
    if (!reply) {
        const CloudError& e = reply.error();
        if (isNetworkCode(e)) {
            co_return loginFailure(QStringLiteral("network"));
        }
        // Only a refusal by the server fills attemptsLeft and lockedUntil; the other failures
        // leave both absent.
        PinLoginResult r = loginFailure(reasonOf(e));
        r.attemptsLeft = attemptsLeftOf(e.details);
        r.lockedUntil = lockedUntilOf(e.details);
        co_return r;
    }
    if (!reply->isMap()) {
        debugLog(QStringLiteral("signInWithPin call: the reply is not a map: ") + reply->debugText());
        co_return loginFailure(QStringLiteral("network"));
    }
    const FieldMap& data = reply->toMap();
    // A missing, null or empty token all become empty text, so the one test below covers them.
    const QString token = textForm(data.value(QStringLiteral("token"))).value_or(QString());
    const FieldValue mustChange = data.value(QStringLiteral("mustChangePin"));
    if (token.isEmpty()) {
        co_return loginFailure(QStringLiteral("failed"));
    }
    // Neither id is required: a login without them still succeeds and leaves them absent in the
    // result.
    const std::optional<QString> sellerId = textForm(data.value(QStringLiteral("sellerId")));
    const std::optional<QString> shopId = textForm(data.value(QStringLiteral("shopId")));

    // The server has accepted the PIN by now, but success is reported only once the app is also
    // signed in to the cloud with the token.
    const std::optional<CloudResult<cloud::CloudUser>> signedIn
        = co_await signInWithin(deps_.cloud, token, deps_.signInTimeout);
    if (!signedIn) {
        debugLog(QStringLiteral("signInWithPin auth: the sign-in did not finish in time"));
        co_return loginFailure(QStringLiteral("network"));
    }
    if (!*signedIn) {
        const CloudError& e = signedIn->error();
        debugLog(QStringLiteral("signInWithPin auth: ") + e.code + QStringLiteral(" — ") + e.message);
        // The code is searched for the word, not compared with the two codes of isNetworkCode, so
        // any sign-in code containing "network" gives that text.
        co_return loginFailure(
            e.code.contains(QLatin1String("network")) ? QStringLiteral("network") : QStringLiteral("failed"));
    }
    PinLoginResult ok;
    ok.sellerId = sellerId;
    ok.shopId = shopId;
    // Only a real boolean counts: the text "true" or the number 1 leaves the flag false.
    ok.mustChangePin = mustChange.isBool() && mustChange.toBool();
    co_return ok;
}

QCoro::Task<std::optional<QString>> CloudFunctions::registerAccount(QString phone, QString pin)
{
    if (!cloudReady()) {
        co_return QStringLiteral("network");
    }
    FieldMap args;
    args.insert(QStringLiteral("phone"), phone);
    args.insert(QStringLiteral("pin"), pin);
    const CloudResult<FieldValue> reply = co_await fn(QStringLiteral("registerAccount")).call(args);
    if (!reply) {
        const CloudError& e = reply.error();
        debugLog(QStringLiteral("registerAccount: ") + e.code + QLatin1Char(' ') + e.message);
        co_return isNetworkCode(e) ? QStringLiteral("network") : reasonOf(e);
    }
    if (!reply->isMap()) {
        debugLog(QStringLiteral("registerAccount: the reply is not a map: ") + reply->debugText());
        co_return QStringLiteral("network");
    }
    const QString token = textForm(reply->toMap().value(QStringLiteral("token"))).value_or(QString());
    if (token.isEmpty()) {
        co_return QStringLiteral("failed");
    }
    const std::optional<CloudResult<cloud::CloudUser>> signedIn
        = co_await signInWithin(deps_.cloud, token, deps_.signInTimeout);
    if (!signedIn) {
        debugLog(QStringLiteral("registerAccount: the sign-in did not finish in time"));
        co_return QStringLiteral("network");
    }
    // Unlike signInWithPin, every sign-in error ends as "network" here; "failed" is kept for a
    // reply without a token.
    if (!*signedIn) {
        debugLog(QStringLiteral("registerAccount: ") + signedIn->error().toString());
        co_return QStringLiteral("network");
    }
    co_return std::nullopt;
}

QCoro::Task<AccountResult> CloudFunctions::callAccount(QString name, FieldMap arguments)
{
    if (!cloudReady()) {
        co_return tl::make_unexpected(AccountError{QStringLiteral("network"), {}, {}});
    }
    // The name is needed again for the log lines below, so it is not moved; the arguments are not
    // read again and are.
    const CloudResult<FieldValue> reply = co_await fn(name).call(std::move(arguments));
    if (!reply) {
        const CloudError& e = reply.error();
        debugLog(name + QStringLiteral(": ") + e.code + QLatin1Char(' ') + e.message);
        if (isNetworkCode(e)) {
            co_return tl::make_unexpected(AccountError{QStringLiteral("network"), {}, {}});
        }
        co_return tl::make_unexpected(
            AccountError{reasonOf(e), attemptsLeftOf(e.details), lockedUntilOf(e.details)});
    }
    if (!reply->isMap()) {
        debugLog(name + QStringLiteral(": the reply is not a map: ") + reply->debugText());
        co_return tl::make_unexpected(AccountError{QStringLiteral("network"), {}, {}});
    }
    // No field of the map is checked here, so the caller must test for what it needs.
    co_return reply->toMap();
}

} // namespace tendaro
