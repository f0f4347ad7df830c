#pragma once
// One-time SMS codes that prove a phone number belongs to the person at
// hand: sendCode asks the server to text a six-digit code, verify checks the
// code typed. The server may answer that codes are turned off
// (notSupportedOnWeb); registration then goes on without a code. One
// instance serves the app and remembers the number of the code session
// under way.
//
// Both operations never fail: every problem is a status. Everything runs on
// the UI thread.

#include "core/services/cloud_functions.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

namespace tendaro {

// In this order: the screens pick their message by position.
enum class OtpSendStatus {
    sent,
    autoVerified,
    invalidPhone,
    tooManyRequests,
    notSupportedOnWeb,
    networkError,
    failed,
};

enum class OtpVerifyStatus {
    success,
    wrongCode,
    expired,
    tooManyRequests,
    noSession,
    networkError,
    failed,
};

struct OtpSendResult
{
    OtpSendStatus status = OtpSendStatus::failed;
    // The function's error code, with failed only.
    std::optional<QString> code;
};

struct OtpVerifyResult
{
    OtpVerifyStatus status = OtpVerifyStatus::failed;
    std::optional<QString> code;
};

class OtpService
{
public:
    static constexpr std::chrono::milliseconds kReadyTimeout{12000};

    struct Dependencies
    {
        // The common call (not owned). Required.
        CloudFunctions* functions = nullptr;
        // Waits for the cloud at most the given time; empty means
        // FirebaseInit::ensureReady.
        std::function<QCoro::Task<bool>(std::chrono::milliseconds)> ensureReady;
    };

    explicit OtpService(Dependencies deps);

    // The number, as the caller gave it, for which a code was sent.
    const std::optional<QString>& pendingPhone() const { return pendingPhone_; }
    // What the last successful check reported: whether the number already
    // belongs to an account.
    const std::optional<bool>& registered() const { return registered_; }

    QCoro::Task<OtpSendResult> sendCode(QString phone);
    QCoro::Task<OtpVerifyResult> verify(std::optional<QString> code);
    // Ends the code session.
    void clear() { pendingPhone_.reset(); }

    // "+255" and the national form of the number.
    static QString toE164(const QString& phone);

private:
    Dependencies deps_;
    std::optional<QString> pendingPhone_;
    std::optional<bool> registered_;
};

} // namespace tendaro
