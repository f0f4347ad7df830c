#pragma once
// Every refusal the server functions give, in one table: the function, the
// reason word the callers read (the error's message), the error code it
// travels with and the detail it carries. Handlers refuse only through
// refusal(), which takes the code from this table, so the table is the
// whole truth about what a caller can be told.
//
// The codes are chosen for the callers' mapping: none is "unavailable" or
// "deadline-exceeded" (which the account calls read as a network failure)
// except the expired one-time code of "verifyPhoneOtp", whose caller reads
// that code as "expired".

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"

#include <QString>

#include <span>

namespace tendaro::server {

struct RefusalRule
{
    const char* function;
    const char* reason; // the message
    const char* code;
    const char* detail; // "attemptsLeft", "lockedUntil" or ""
};

std::span<const RefusalRule> refusalTable();

// The rule for (function, reason); nullptr when there is none.
const RefusalRule* findRefusal(QStringView function, QStringView reason);

// The error for (function, reason) with the given details. A pair missing
// from the table is a programming error: it gives "internal" and a log line.
cloud::CloudError refusal(QStringView function, QStringView reason, cloud::FieldMap details = {});

} // namespace tendaro::server
