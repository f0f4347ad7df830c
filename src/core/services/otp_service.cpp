/*
 * Runs the two steps of a phone check: sendCode has the cloud function requestPhoneOtp text a
 * code, and verify passes the typed code to verifyPhoneOtp. The number in pendingPhone_ links
 * them: sendCode sets it once a code is usable, and verify makes no call without it. Cloud errors
 * are logged and turned into statuses; an error code travels in the result only when no status
 * fits it. registered_ keeps the answer of the last successful check until the next sendCode or
 * successful check.
 */
#include "core/services/otp_service.h"

#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"

#include <QDebug>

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

} // namespace

OtpService::OtpService(Dependencies deps)
    : deps_(std::move(deps))
{ }

QString OtpService::toE164(const QString& phone)
{
    return QStringLiteral("+255") + FirestoreService::normalizePhone(phone);
}

QCoro::Task<OtpSendResult> OtpService::sendCode(QString phone)
{
    // An answer about an earlier number must not be read as one about this number, so it goes even
    // if the request then fails.
    registered_.reset();
    // "+255" takes four characters, so 13 leaves nine for the national form: 712345678 gives
    // +255712345678 and passes. Only the length is checked here.
    if (toE164(phone).size() != 13) {
        co_return OtpSendResult{OtpSendStatus::invalidPhone, std::nullopt};
    }
    bool ready = false;
    if (deps_.ensureReady) {
        ready = co_await deps_.ensureReady(kReadyTimeout);
    } else {
        ready = co_await FirebaseInit::ensureReady(kReadyTimeout);
    }
    if (!ready || deps_.functions == nullptr) {
        co_return OtpSendResult{OtpSendStatus::networkError, std::nullopt};
    }
    FieldMap args;
    args.insert(QStringLiteral("phone"), phone);
    const CloudResult<FieldValue> reply
        = co_await deps_.functions->fn(QStringLiteral("requestPhoneOtp")).call(args);
    if (!reply) {
        const CloudError& e = reply.error();
        debugLog(QStringLiteral("OTP request: ") + e.code + QLatin1Char(' ') + e.message);
        if (e.is(cloud::code::kInvalidArgument)) {
            co_return OtpSendResult{OtpSendStatus::invalidPhone, std::nullopt};
        }
        if (e.is(cloud::code::kResourceExhausted)) {
            // The code sent before stays usable.
            if (e.message == QLatin1String("wait")) {
                pendingPhone_ = phone;
            }
            co_return OtpSendResult{OtpSendStatus::tooManyRequests, std::nullopt};
        }
        if (e.is(cloud::code::kUnavailable) || e.is(cloud::code::kDeadlineExceeded)) {
            co_return OtpSendResult{OtpSendStatus::networkError, std::nullopt};
        }
        co_return OtpSendResult{OtpSendStatus::failed, e.code};
    }
    if (!reply->isMap()) {
        debugLog(QStringLiteral("OTP request error: the reply is not a map: ") + reply->debugText());
        co_return OtpSendResult{OtpSendStatus::networkError, std::nullopt};
    }
    const FieldValue status = reply->toMap().value(QStringLiteral("status"));
    // "disabled" arrives as a successful reply, not as an error, and opens no code session.
    if (status.isString() && status.toString() == QLatin1String("disabled")) {
        co_return OtpSendResult{OtpSendStatus::notSupportedOnWeb, std::nullopt};
    }
    // Kept as the caller gave it, so that verify sends the same text the code was requested with.
    pendingPhone_ = phone;
    co_return OtpSendResult{OtpSendStatus::sent, std::nullopt};
}

QCoro::Task<OtpVerifyResult> OtpService::verify(std::optional<QString> code)
{
    // The number stays after a wrong code, so the user can try again, and after a success too;
    // clear() is what ends the session.
    if (!pendingPhone_) {
        co_return OtpVerifyResult{OtpVerifyStatus::noSession, std::nullopt};
    }
    const QString trimmed = code.value_or(QString()).trimmed();
    // Only the length is judged here: " 123456 " passes once trimmed, while "12345" or no code at
    // all is wrong without a call to the server.
    if (trimmed.size() != 6) {
        co_return OtpVerifyResult{OtpVerifyStatus::wrongCode, std::nullopt};
    }
    if (deps_.functions == nullptr) {
        co_return OtpVerifyResult{OtpVerifyStatus::networkError, std::nullopt};
    }
    FieldMap args;
    args.insert(QStringLiteral("phone"), *pendingPhone_);
    args.insert(QStringLiteral("code"), trimmed);
    const CloudResult<FieldValue> reply
        = co_await deps_.functions->fn(QStringLiteral("verifyPhoneOtp")).call(args);
    if (!reply) {
        const CloudError& e = reply.error();
        debugLog(QStringLiteral("OTP verify: ") + e.code + QLatin1Char(' ') + e.message);
        if (e.is(cloud::code::kPermissionDenied)) {
            co_return OtpVerifyResult{OtpVerifyStatus::wrongCode, std::nullopt};
        }
        // Here this error means that the code has expired, whereas sendCode takes the same error
        // for network trouble.
        if (e.is(cloud::code::kDeadlineExceeded)) {
            co_return OtpVerifyResult{OtpVerifyStatus::expired, std::nullopt};
        }
        if (e.is(cloud::code::kResourceExhausted)) {
            co_return OtpVerifyResult{OtpVerifyStatus::tooManyRequests, std::nullopt};
        }
        if (e.is(cloud::code::kNotFound)) {
            co_return OtpVerifyResult{OtpVerifyStatus::noSession, std::nullopt};
        }
        if (e.is(cloud::code::kUnavailable)) {
            co_return OtpVerifyResult{OtpVerifyStatus::networkError, std::nullopt};
        }
        co_return OtpVerifyResult{OtpVerifyStatus::failed, e.code};
    }
    const FieldValue registered
        = reply->isMap() ? reply->toMap().value(QStringLiteral("registered")) : FieldValue();
    // A reply without a true or false under "registered" is still a success; the answer is then
    // unknown, not false.
    registered_ = registered.isBool() ? std::optional<bool>(registered.toBool()) : std::nullopt;
    co_return OtpVerifyResult{OtpVerifyStatus::success, std::nullopt};
}

} // namespace tendaro
