#pragma once
// Failures of cloud calls, as values. The codes are the hosted service's own
// ("permission-denied", "unavailable", ...), so that callers can apply their
// failure rules by code.

#include "cloud/field_value.h"

#include <QString>
#include <tl/expected.hpp>

namespace tendaro::cloud {

namespace code {
inline constexpr const char* kCancelled = "cancelled";
inline constexpr const char* kUnknown = "unknown";
inline constexpr const char* kInvalidArgument = "invalid-argument";
inline constexpr const char* kDeadlineExceeded = "deadline-exceeded";
inline constexpr const char* kNotFound = "not-found";
inline constexpr const char* kAlreadyExists = "already-exists";
inline constexpr const char* kPermissionDenied = "permission-denied";
inline constexpr const char* kResourceExhausted = "resource-exhausted";
inline constexpr const char* kFailedPrecondition = "failed-precondition";
inline constexpr const char* kInternal = "internal";
inline constexpr const char* kUnavailable = "unavailable";
inline constexpr const char* kUnauthenticated = "unauthenticated";
// Authentication.
inline constexpr const char* kInvalidCustomToken = "invalid-custom-token";
inline constexpr const char* kNetworkRequestFailed = "network-request-failed";
// Storage.
inline constexpr const char* kObjectNotFound = "object-not-found";
inline constexpr const char* kUnauthorized = "unauthorized";
inline constexpr const char* kInvalidUrl = "invalid-url";
} // namespace code

struct CloudError
{
    QString code;
    QString message;
    // Extra data a server function attaches to a refusal (any value; a map
    // as a rule). Null when none.
    FieldValue details;

    // "[code] message", the form written to logs; callers test for a code
    // with contains().
    QString toString() const;
    bool is(const char* c) const { return code == QLatin1String(c); }
    // The embedded cloud's store could not grow (its disk is full).
    bool storeFull() const;
};

CloudError makeError(const char* code, QString message, FieldValue details = {});

template <typename T> using CloudResult = tl::expected<T, CloudError>;

} // namespace tendaro::cloud
