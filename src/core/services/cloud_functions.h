#pragma once
// The app's calls of the server's callable functions: the PIN sign-in and
// the account creation (both also sign the app into the cloud with the
// custom token the server returns), and the account functions the accounts
// state uses. Every failure becomes a short text that the screens turn into
// Swahili: "network" when the cloud is not ready, unreachable or too slow,
// the server's message (or its code when it sends none) when it refused, and
// "failed" when a reply lacks what it must hold.
//
// Everything runs on the UI thread; calls may overlap.

#include "cloud/cloud_api.h"
#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "models/date_time.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <optional>

namespace tendaro {

// What signInWithPin found.
struct PinLoginResult
{
    // Absent on success; else "network", "failed" or the server's reason.
    std::optional<QString> error{};
    std::optional<QString> sellerId{};
    std::optional<QString> shopId{};
    bool mustChangePin = false;
    std::optional<qint64> attemptsLeft{};
    std::optional<DateTime> lockedUntil{}; // local
};

// The failure of callAccount.
struct AccountError
{
    QString code{};
    std::optional<qint64> attemptsLeft{};
    std::optional<DateTime> lockedUntil{}; // local

    // "AccountError(<code>)".
    QString toString() const;
};

using AccountResult = tl::expected<cloud::FieldMap, AccountError>;

// One named server function with its time-out: the common call.
class Callable
{
public:
    Callable(cloud::CloudApi* cloud, QString name, std::chrono::milliseconds timeout);

    const QString& name() const { return name_; }
    std::chrono::milliseconds timeout() const { return timeout_; }
    // The function's reply, or its refusal (code, message, details).
    QCoro::Task<cloud::CloudResult<cloud::FieldValue>> call(cloud::FieldMap data) const;

private:
    cloud::CloudApi* cloud_;
    QString name_;
    std::chrono::milliseconds timeout_;
};

class CloudFunctions
{
public:
    static constexpr std::chrono::milliseconds kCallTimeout{30000};
    static constexpr std::chrono::milliseconds kSignInTimeout{25000};

    struct Dependencies
    {
        // The device's cloud (not owned; must outlive this object). Required.
        cloud::CloudApi* cloud = nullptr;
        // Whether the cloud app is up; empty means FirebaseInit::ready.
        std::function<bool()> cloudReady;
        // The installed build number; empty means the compiled product version's.
        std::function<qint64()> installedBuild;
        std::chrono::milliseconds callTimeout = kCallTimeout;
        std::chrono::milliseconds signInTimeout = kSignInTimeout;
    };

    explicit CloudFunctions(Dependencies deps);

    // The named function with the 30-second time-out.
    Callable fn(const QString& name) const;

    // "pinLogin", then the custom-token sign-in (at most 25 seconds). Never
    // fails: every problem is in the result's error.
    QCoro::Task<PinLoginResult> signInWithPin(
        QString phone, QString pin, std::optional<QString> username = std::nullopt);
    // "registerAccount", then the sign-in. Absent on success, else the
    // short failure text.
    QCoro::Task<std::optional<QString>> registerAccount(QString phone, QString pin);
    // Any account function: the reply as a map, or an AccountError.
    QCoro::Task<AccountResult> callAccount(QString name, cloud::FieldMap arguments);

    // The refusal details a caller reads: "attemptsLeft" when it is a
    // number (made whole), "lockedUntil" when it is a number of milliseconds
    // since the epoch (as a local date-time). Anything else counts as absent.
    static std::optional<qint64> attemptsLeftOf(const cloud::FieldValue& details);
    static std::optional<DateTime> lockedUntilOf(const cloud::FieldValue& details);

    // Whether the cloud this till works through is known not to send PIN
    // reset codes: no SMS sender is set up, and the outbox, which anyone at
    // the computer can read, must not carry them. Known at start on the till
    // that hosts the cloud, learned from the cloud's refusal elsewhere.
    // Process-wide; false until known.
    static bool resetCodesUnsendable();
    static void setResetCodesUnsendable(bool unsendable);

private:
    bool cloudReady() const;

    Dependencies deps_;
};

} // namespace tendaro
