// The one table of refusals: the codes the callers map are there with the
// error codes and details the callers read, and no refusal travels with a
// code that an account call would take for a network failure.

#include "cloud/functions/refusals.h"
#include "cloud/functions/server_functions.h"

#include <gtest/gtest.h>

#include <set>

namespace tendaro::server {
namespace {

// Checks the shared refusal table from three sides. Expected pairs of function and reason are
// looked up with findRefusal, the rows of refusalTable() are compared in both directions with the
// names ServerFunctions reports, and refusal() is called to see what error a row turns into. The
// rows hold C strings while the lookups take Qt strings, so the tests convert between the two. The
// tests share no state and can run in any order.
TEST(RefusalTable, HoldsTheCodesTheCallersMap)
{
    // An empty detail still has to match an empty string in the rule, since EXPECT_STREQ treats a
    // null pointer as different from "".
    struct Expected
    {
        const char* function;
        const char* reason;
        const char* code;
        const char* detail;
    };
    // A required subset: a table row that is absent here does not fail this test. The same reason
    // may map differently by function, as expired does: deadline-exceeded for verifyPhoneOtp,
    // failed-precondition for verifySellerPhone.
    const Expected rows[] = {
        {"pinLogin", "no_account", "not-found", ""},
        {"pinLogin", "no_pin", "failed-precondition", ""},
        {"pinLogin", "no_username", "not-found", ""},
        {"pinLogin", "wrong_pin", "permission-denied", "attemptsLeft"},
        {"pinLogin", "locked", "resource-exhausted", "lockedUntil"},
        {"pinLogin", "deactivated", "permission-denied", ""},
        {"registerAccount", "exists", "already-exists", ""},
        {"registerAccount", "not_verified", "failed-precondition", ""},
        {"changeMyPin", "wrong_pin", "permission-denied", "attemptsLeft"},
        {"changeMyPin", "locked", "resource-exhausted", "lockedUntil"},
        // The one-time code service maps these by error code.
        {"requestPhoneOtp", "invalid_phone", "invalid-argument", ""},
        {"requestPhoneOtp", "wait", "resource-exhausted", ""},
        {"requestPhoneOtp", "too_many_requests", "resource-exhausted", ""},
        {"verifyPhoneOtp", "wrong_code", "permission-denied", ""},
        {"verifyPhoneOtp", "expired", "deadline-exceeded", ""},
        {"verifyPhoneOtp", "locked", "resource-exhausted", ""},
        {"verifyPhoneOtp", "no_request", "not-found", ""},
        {"verifyPhoneOtp", "invalid_argument", "invalid-argument", ""},
        // The seller-phone verifier reads the message words.
        {"verifySellerPhone", "wrong_code", "permission-denied", ""},
        {"verifySellerPhone", "expired", "failed-precondition", ""},
        {"verifySellerPhone", "locked", "resource-exhausted", ""},
        {"verifySellerPhone", "no_request", "not-found", ""},
        // Reset without a sender that reaches the person.
        {"requestPinReset", "failed", "failed-precondition", ""},
        {"confirmSellerPinReset", "failed", "failed-precondition", ""},
        {"createBranch", "limit", "resource-exhausted", ""},
        {"createBranch", "not_owner", "permission-denied", ""},
        {"createBranch", "no_business", "failed-precondition", ""},
        {"createBranch", "name", "invalid-argument", ""},
        {"emailReport", "limit", "resource-exhausted", ""},
        {"emailReport", "no_sender", "failed-precondition", ""},
    };
    for (const Expected& e : rows) {
        const RefusalRule* rule = findRefusal(QString::fromLatin1(e.function), QString::fromLatin1(e.reason));
        // Stops at the first missing pair because the next lines dereference rule. A wrong code or
        // detail only records a failure and lets the loop go on.
        ASSERT_NE(rule, nullptr) << e.function << ' ' << e.reason;
        EXPECT_STREQ(rule->code, e.code) << e.function << ' ' << e.reason;
        EXPECT_STREQ(rule->detail, e.detail) << e.function << ' ' << e.reason;
    }
}

TEST(RefusalTable, EveryRowBelongsToAFunctionAndNoneLooksLikeANetworkFailure)
{
    const QStringList functions = ServerFunctions::functionNames();
    // Holds std::string copies so that pairs compare by their text; const char* members would
    // compare by address and could miss a repeated row.
    std::set<std::pair<std::string, std::string>> seen;
    for (const RefusalRule& r : refusalTable()) {
        EXPECT_TRUE(functions.contains(QLatin1String(r.function))) << r.function;
        EXPECT_TRUE(seen.emplace(r.function, r.reason).second) << "twice: " << r.function << ' ' << r.reason;
        EXPECT_STRNE(r.code, "unavailable") << r.function << ' ' << r.reason;
        if (std::string(r.code) == "deadline-exceeded") {
            EXPECT_STREQ(r.function, "verifyPhoneOtp");
            EXPECT_STREQ(r.reason, "expired");
        }
    }
    // The opposite direction: a function name without a single row fails, so a newly added
    // function needs at least one refusal.
    for (const QString& f : functions) {
        const bool hasRows = std::any_of(refusalTable().begin(), refusalTable().end(),
            [&](const RefusalRule& r) { return f == QLatin1String(r.function); });
        EXPECT_TRUE(hasRows) << f.toStdString();
    }
}

TEST(RefusalTable, BuildsTheErrorWithItsDetailsAndTurnsAnUnknownPairIntoInternal)
{
    // The reason travels as the message, the code comes from the row, and the map passed in
    // becomes the details. Without a map the details are null, not an empty map.
    const cloud::CloudError e = refusal(u"pinLogin", u"wrong_pin", cloud::FieldMap{{"attemptsLeft", 2}});
    EXPECT_EQ(e.code, "permission-denied");
    EXPECT_EQ(e.message, "wrong_pin");
    EXPECT_EQ(e.details, cloud::FieldValue(cloud::FieldMap{{"attemptsLeft", 2}}));
    EXPECT_TRUE(refusal(u"pinLogin", u"no_account").details.isNull());

    // The unknown reason is not passed on: made_up comes out as internal with the message failed.
    const cloud::CloudError unknown = refusal(u"pinLogin", u"made_up");
    EXPECT_EQ(unknown.code, "internal");
    EXPECT_EQ(unknown.message, "failed");
}

} // namespace
} // namespace tendaro::server
