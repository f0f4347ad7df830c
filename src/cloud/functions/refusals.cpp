/*
 * Looks up how a server function says no: a constant table pairs function and reason word with an
 * error code, findRefusal() searches it, and refusal() builds the error from the row found. The
 * reason word becomes the error's message and the code comes from the row, so a handler names only
 * the function, the reason and any details. A pair without a row still ends in an error, never in
 * success. The table is fixed at compile time, so there is no shared state to guard and no order
 * of calls to keep.
 */
#include "cloud/functions/refusals.h"

#include <QDebug>

#include <array>

namespace tendaro::server {

namespace {

// Plain C strings, because RefusalRule holds const char* and the table is built at compile time.
// The text itself is what travels to the caller, so changing one here changes the answer of each
// row that uses it.
constexpr const char* kInvalid = "invalid-argument";
constexpr const char* kNotFound = "not-found";
constexpr const char* kExists = "already-exists";
constexpr const char* kDenied = "permission-denied";
constexpr const char* kExhausted = "resource-exhausted";
constexpr const char* kPrecondition = "failed-precondition";
constexpr const char* kUnauthenticated = "unauthenticated";
constexpr const char* kInternal = "internal";
constexpr const char* kDeadline = "deadline-exceeded";

// Function and reason together are the key of a row, as one word can travel with different codes:
// "expired" is kDeadline for verifyPhoneOtp but kPrecondition for confirmPinReset. The search
// stops at the first match, so a second row for the same pair would have no effect. The array's
// size is deduced from the rows, so a new one needs no count. The last column only records which
// field goes with the refusal; refusal() does not fill it in, so the handler has to pass that
// field itself.
constexpr std::array kTable{
    // Sign-in with a PIN.
    RefusalRule{"pinLogin", "invalid_argument", kInvalid, ""},
    RefusalRule{"pinLogin", "no_account", kNotFound, ""},
    RefusalRule{"pinLogin", "no_username", kNotFound, ""},
    RefusalRule{"pinLogin", "no_pin", kPrecondition, ""},
    RefusalRule{"pinLogin", "deactivated", kDenied, ""},
    RefusalRule{"pinLogin", "wrong_pin", kDenied, "attemptsLeft"},
    RefusalRule{"pinLogin", "locked", kExhausted, "lockedUntil"},
    // Creating an owner account.
    RefusalRule{"registerAccount", "invalid_argument", kInvalid, ""},
    RefusalRule{"registerAccount", "exists", kExists, ""},
    RefusalRule{"registerAccount", "not_verified", kPrecondition, ""},
    // The account functions of the signed-in user.
    RefusalRule{"getSellerSecurity", "signin", kUnauthenticated, ""},
    RefusalRule{"getSellerSecurity", "not_owner", kDenied, ""},
    RefusalRule{"changeMyPin", "signin", kUnauthenticated, ""},
    RefusalRule{"changeMyPin", "invalid_pin", kInvalid, ""},
    RefusalRule{"changeMyPin", "no_account", kNotFound, ""},
    RefusalRule{"changeMyPin", "no_pin", kPrecondition, ""},
    RefusalRule{"changeMyPin", "deactivated", kDenied, ""},
    RefusalRule{"changeMyPin", "wrong_pin", kDenied, "attemptsLeft"},
    RefusalRule{"changeMyPin", "locked", kExhausted, "lockedUntil"},
    RefusalRule{"setSellerPin", "signin", kUnauthenticated, ""},
    RefusalRule{"setSellerPin", "invalid_argument", kInvalid, ""},
    RefusalRule{"setSellerPin", "invalid_pin", kInvalid, ""},
    RefusalRule{"setSellerPin", "not_owner", kDenied, ""},
    RefusalRule{"setSellerResetEnabled", "signin", kUnauthenticated, ""},
    RefusalRule{"setSellerResetEnabled", "invalid_argument", kInvalid, ""},
    RefusalRule{"setSellerResetEnabled", "not_owner", kDenied, ""},
    RefusalRule{"setSellerResetEnabled", "no_account", kNotFound, ""},
    RefusalRule{"verifySellerPhone", "signin", kUnauthenticated, ""},
    RefusalRule{"verifySellerPhone", "invalid_argument", kInvalid, ""},
    RefusalRule{"verifySellerPhone", "not_owner", kDenied, ""},
    RefusalRule{"verifySellerPhone", "disabled", kPrecondition, ""},
    RefusalRule{"verifySellerPhone", "no_request", kNotFound, ""},
    RefusalRule{"verifySellerPhone", "expired", kPrecondition, ""},
    RefusalRule{"verifySellerPhone", "locked", kExhausted, ""},
    RefusalRule{"verifySellerPhone", "wrong_code", kDenied, ""},
    // One-time codes for a phone number.
    RefusalRule{"requestPhoneOtp", "invalid_phone", kInvalid, ""},
    RefusalRule{"requestPhoneOtp", "wait", kExhausted, ""},
    RefusalRule{"requestPhoneOtp", "too_many_requests", kExhausted, ""},
    RefusalRule{"requestPhoneOtp", "sms_failed", kInternal, ""},
    RefusalRule{"verifyPhoneOtp", "invalid_argument", kInvalid, ""},
    RefusalRule{"verifyPhoneOtp", "no_request", kNotFound, ""},
    RefusalRule{"verifyPhoneOtp", "expired", kDeadline, ""},
    RefusalRule{"verifyPhoneOtp", "locked", kExhausted, ""},
    RefusalRule{"verifyPhoneOtp", "wrong_code", kDenied, ""},
    // PIN reset with a code. "failed": no sender reaches the person.
    RefusalRule{"requestPinReset", "failed", kPrecondition, ""},
    RefusalRule{"requestPinReset", "invalid_argument", kInvalid, ""},
    RefusalRule{"requestPinReset", "no_account", kNotFound, ""},
    RefusalRule{"requestPinReset", "too_many_requests", kExhausted, ""},
    RefusalRule{"requestPinReset", "sms_failed", kInternal, ""},
    RefusalRule{"requestSellerPinReset", "failed", kPrecondition, ""},
    RefusalRule{"requestSellerPinReset", "invalid_argument", kInvalid, ""},
    RefusalRule{"requestSellerPinReset", "no_account", kNotFound, ""},
    RefusalRule{"requestSellerPinReset", "no_username", kNotFound, ""},
    RefusalRule{"requestSellerPinReset", "deactivated", kDenied, ""},
    RefusalRule{"requestSellerPinReset", "disabled", kPrecondition, ""},
    RefusalRule{"requestSellerPinReset", "no_phone", kPrecondition, ""},
    RefusalRule{"requestSellerPinReset", "too_many_requests", kExhausted, ""},
    RefusalRule{"requestSellerPinReset", "sms_failed", kInternal, ""},
    RefusalRule{"confirmPinReset", "failed", kPrecondition, ""},
    RefusalRule{"confirmPinReset", "invalid_argument", kInvalid, ""},
    RefusalRule{"confirmPinReset", "invalid_pin", kInvalid, ""},
    RefusalRule{"confirmPinReset", "no_account", kNotFound, ""},
    RefusalRule{"confirmPinReset", "no_request", kNotFound, ""},
    RefusalRule{"confirmPinReset", "expired", kPrecondition, ""},
    RefusalRule{"confirmPinReset", "locked", kExhausted, ""},
    RefusalRule{"confirmPinReset", "wrong_code", kDenied, ""},
    RefusalRule{"confirmSellerPinReset", "failed", kPrecondition, ""},
    RefusalRule{"confirmSellerPinReset", "invalid_argument", kInvalid, ""},
    RefusalRule{"confirmSellerPinReset", "invalid_pin", kInvalid, ""},
    RefusalRule{"confirmSellerPinReset", "no_account", kNotFound, ""},
    RefusalRule{"confirmSellerPinReset", "no_username", kNotFound, ""},
    RefusalRule{"confirmSellerPinReset", "deactivated", kDenied, ""},
    RefusalRule{"confirmSellerPinReset", "no_request", kNotFound, ""},
    RefusalRule{"confirmSellerPinReset", "expired", kPrecondition, ""},
    RefusalRule{"confirmSellerPinReset", "locked", kExhausted, ""},
    RefusalRule{"confirmSellerPinReset", "wrong_code", kDenied, ""},
    // Branches.
    RefusalRule{"createBranch", "invalid_argument", kInvalid, ""},
    RefusalRule{"createBranch", "not_owner", kDenied, ""},
    RefusalRule{"createBranch", "no_business", kPrecondition, ""},
    RefusalRule{"createBranch", "name", kInvalid, ""},
    RefusalRule{"createBranch", "limit", kExhausted, ""},
    // Report e-mail. "no_sender": only the outbox would carry it.
    RefusalRule{"emailReport", "signin", kUnauthenticated, ""},
    RefusalRule{"emailReport", "not_member", kDenied, ""},
    RefusalRule{"emailReport", "no_sender", kPrecondition, ""},
    RefusalRule{"emailReport", "invalid_argument", kInvalid, ""},
    RefusalRule{"emailReport", "limit", kExhausted, ""},
    RefusalRule{"emailReport", "email_failed", kInternal, ""},
};

} // namespace

// The span points into the constant table, which lives as long as the program, so a caller may
// keep it. It owns nothing.
std::span<const RefusalRule> refusalTable()
{
    return kTable;
}

// A linear search from the top, enough for a table of this size. The arguments are only read
// during the call.
const RefusalRule* findRefusal(QStringView function, QStringView reason)
{
    for (const RefusalRule& r : kTable) {
        // Both words must match exactly, case included: "pinLogin" with "locked" finds its row,
        // "pinlogin" with "locked" finds none.
        if (function == QLatin1String(r.function) && reason == QLatin1String(r.reason)) {
            // Points at the table's own row, hence the reference in the loop; a pointer to a copy
            // would dangle after the return. The caller must not delete it.
            return &r;
        }
    }
    return nullptr;
}

// For example, "pinLogin" with "wrong_pin" and attemptsLeft 2 gives the code "permission-denied",
// the message "wrong_pin" and a map holding attemptsLeft.
cloud::CloudError refusal(QStringView function, QStringView reason, cloud::FieldMap details)
{
    const RefusalRule* rule = findRefusal(function, reason);
    // This check has to come before rule is used below, since an unknown pair yields nullptr.
    if (rule == nullptr) {
        qDebug().noquote() << "Server function" << function << ": no refusal rule for" << reason;
        // The unknown reason goes to the log only, and the caller reads "failed". Some functions
        // also have a "failed" row, such as requestPinReset, but that one travels as
        // "failed-precondition", so the code tells the two apart.
        return cloud::makeError(cloud::code::kInternal, QStringLiteral("failed"));
    }
    // With no details the error gets a default FieldValue instead of an empty map, so a refusal
    // such as "no_pin" carries no map at all.
    return cloud::makeError(
        rule->code, reason.toString(), details.isEmpty() ? cloud::FieldValue() : cloud::FieldValue(details));
}

} // namespace tendaro::server
