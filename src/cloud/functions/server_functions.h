#pragma once
// The server's callable functions: PIN sign-in and account creation, the
// account settings of owners and sellers, one-time codes, PIN reset, branch
// creation and the report e-mail. They read and write the cloud through an
// AdminStore only, so they run unchanged inside the embedded backend and
// against a hosted backend.
//
// Secrets never leave the server-only collections (security_rules.h):
//   account_phones/{national phone}      {"uid"}
//   account_secrets/{uid}                {"phone", "pinHash", "failedAttempts",
//                                         "lockedUntil" (ms or null), "resetEnabled", ...}
//   seller_secrets/{shop}.{seller}       {"ownerUid", "shopId", "sellerId", "pinHash",
//                                         "failedAttempts", "lockedUntil", "mustChangePin",
//                                         "verifiedPhone"}
//   one_time_codes/{server-made key}     {"codeHash", "expiresAt", "tries", "sentAt", ...}
//   function_quotas/{server-made key}    {"day", "count"}
// PINs and codes are kept only as salted slow hashes (pin_hash.h). Seller
// documents, which every member of a shop reads, never hold a PIN.
//
// Refusals come from refusals.h; every other failure is "internal" with the
// message "failed" and a log line.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/functions/admin_store.h"
#include "cloud/functions/message_sender.h"
#include "cloud/security_rules.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace tendaro::cloud {
class EmbeddedCloud;
}

namespace tendaro::server {

struct FunctionsConfig
{
    // One-time SMS codes for phone numbers. Off: "requestPhoneOtp" answers
    // {"status": "disabled"} and registration needs no verified number.
    bool phoneCodesEnabled = false;
    // PBKDF2 rounds of a new PIN hash (tests lower it).
    int pinHashRounds = 100000;
    // Rounds for one-time codes, which live minutes and allow few tries.
    int codeHashRounds = 1000;
    // Wrong PINs in a row before the account is locked, and for how long.
    int maxPinAttempts = 5;
    qint64 lockoutMs = 15 * 60 * 1000;
    // One-time codes: lifetime, wrong tries allowed, the wait before another
    // code may be sent, and codes per phone per hour.
    qint64 codeLifetimeMs = 10 * 60 * 1000;
    int maxCodeTries = 5;
    qint64 resendCooldownMs = 60 * 1000;
    int maxCodesPerHour = 5;
    // How long a verified number may be used to create an account.
    qint64 verifiedPhoneValidityMs = 30 * 60 * 1000;
    int maxBranches = 10;
    int maxReportEmailsPerDay = 20;
    qint64 maxReportBytes = 10 * 1024 * 1024;
};

class ServerFunctions
{
public:
    using Reply = QCoro::Task<cloud::CloudResult<cloud::FieldValue>>;
    using Caller = cloud::AuthContext;
    using Args = cloud::FieldMap;

    ServerFunctions(
        std::shared_ptr<AdminStore> store, std::shared_ptr<MessageSender> sender, FunctionsConfig config);

    // Registers every function with the embedded backend, over its admin
    // access, and installs the change feed (change_feed.h). The backend keeps
    // the functions (and so this object) alive.
    static std::shared_ptr<ServerFunctions> installEmbedded(
        cloud::EmbeddedCloud& cloud, FunctionsConfig config, std::shared_ptr<MessageSender> sender);
    // Registers this object's functions with the backend.
    static void registerWith(cloud::EmbeddedCloud& cloud, const std::shared_ptr<ServerFunctions>& functions);

    // The names of every function, as callers call them.
    static QStringList functionNames();

    const FunctionsConfig& config() const { return config_; }
    void setPhoneCodesEnabled(bool enabled) { config_.phoneCodesEnabled = enabled; }

    // Dispatches by name; "not-found" for an unknown one.
    Reply call(const QString& name, Caller caller, Args data);

    Reply pinLogin(Caller caller, Args data);
    Reply registerAccount(Caller caller, Args data);
    Reply getSellerSecurity(Caller caller, Args data);
    Reply changeMyPin(Caller caller, Args data);
    Reply verifySellerPhone(Caller caller, Args data);
    Reply setSellerPin(Caller caller, Args data);
    Reply setSellerResetEnabled(Caller caller, Args data);
    Reply requestPhoneOtp(Caller caller, Args data);
    Reply verifyPhoneOtp(Caller caller, Args data);
    Reply requestPinReset(Caller caller, Args data);
    Reply requestSellerPinReset(Caller caller, Args data);
    Reply confirmPinReset(Caller caller, Args data);
    Reply confirmSellerPinReset(Caller caller, Args data);
    Reply createBranch(Caller caller, Args data);
    Reply emailReport(Caller caller, Args data);

private:
    struct SellerMatch
    {
        QString shopId;
        QString sellerId;
        cloud::FieldMap doc;
    };
    enum class CodeSend {
        Sent,
        Wait,
        TooMany,
        SendFailed,
    };
    enum class CodeCheck {
        Ok,
        NoRequest,
        Expired,
        Locked,
        Wrong,
    };
    // What a PIN check found; refusal is set when it did not pass.
    struct PinCheck
    {
        std::optional<QString> reason;
        cloud::FieldMap details;
    };

    QCoro::Task<cloud::CloudResult<std::optional<QString>>> uidForPhone(QString nationalPhone);
    QCoro::Task<cloud::CloudResult<QStringList>> shopsOf(QString ownerUid);
    QCoro::Task<cloud::CloudResult<bool>> ownsShop(QString ownerUid, QString shopId);
    QCoro::Task<cloud::CloudResult<std::optional<SellerMatch>>> findSeller(
        QString ownerUid, QString username);
    // Checks the PIN against the secret document at path and records the
    // outcome there (failed attempts, lock-out, or a reset on success).
    QCoro::Task<cloud::CloudResult<PinCheck>> checkPin(QString path, cloud::FieldMap secret, QString pin);
    QCoro::Task<cloud::CloudResult<CodeSend>> sendCode(QString key, QString toE164, QString text);
    // A successful check uses the code up; keepVerified records when, for a
    // later account creation.
    QCoro::Task<cloud::CloudResult<CodeCheck>> checkCode(QString key, QString code, bool keepVerified);
    QCoro::Task<cloud::CloudResult<void>> setPin(QString path, QString pin, cloud::FieldMap extra);

    // The arguments of the PIN-reset functions, checked.
    struct ResetArgs
    {
        QString phone;
        QString username;
        QString code;
        QString newPin;
    };
    // Refuses "failed" when no code can reach anyone, "invalid_argument"
    // when the phone (the username for a seller, the code when confirming)
    // is missing and, when confirming, "invalid_pin" for a bad new PIN.
    cloud::CloudResult<ResetArgs> resetArgs(
        QStringView function, const Args& data, bool forSeller, bool confirming) const;

    // The helpers below answer with the function's own reply error: a
    // refusal, or an internal failure logged under the function's name.
    // The uid of the account of a phone; refuses "no_account".
    QCoro::Task<cloud::CloudResult<QString>> accountOf(QString function, QString nationalPhone);
    // The owner's active seller with that username; refuses "no_username"
    // or "deactivated".
    QCoro::Task<cloud::CloudResult<SellerMatch>> activeSeller(
        QString function, QString ownerUid, QString username);
    // Checks and uses up a one-time code (checkCode); refuses "no_request",
    // "expired", "locked" or "wrong_code".
    QCoro::Task<cloud::CloudResult<void>> passCode(
        QString function, QString key, QString code, bool keepVerified);
    // Checks a PIN against the secret document at path and, when it passes
    // and appBuild is positive, records the app's build there; answers the
    // secret as read. Refuses with the PIN check's reason.
    QCoro::Task<cloud::CloudResult<cloud::FieldMap>> passPin(
        QString function, QString path, QString pin, qint64 appBuild);
    // Refuses "not_owner" unless the caller is an owner who owns the shop.
    QCoro::Task<cloud::CloudResult<void>> ownerOf(QString function, Caller caller, QString shopId);
    // A seller's PIN reset: the checked arguments, the owner's account and
    // the active seller they name.
    struct SellerReset
    {
        ResetArgs args;
        QString uid;
        SellerMatch match;
    };
    QCoro::Task<cloud::CloudResult<SellerReset>> sellerForReset(QString function, Args data, bool confirming);
    // Sends a PIN-reset code to a phone and answers that it was sent.
    Reply sendResetCode(QString function, QString key, QString nationalPhone);

    std::shared_ptr<AdminStore> store_;
    std::shared_ptr<MessageSender> sender_;
    FunctionsConfig config_;
};

} // namespace tendaro::server
