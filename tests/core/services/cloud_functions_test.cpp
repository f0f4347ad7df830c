// The app's side of the callable functions against the embedded backend
// with scripted server functions: arguments sent, replies and refusals
// mapped to the short failure texts, and the custom-token sign-in.

#include "core/services/cloud_functions.h"

#include "callable_test_support.h"
#include "log_capture.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

using namespace std::chrono_literals;
using cloud::CloudError;
using cloud::CloudResult;
using cloud::FieldList;
using cloud::FieldMap;
using cloud::FieldValue;

// Drives CloudFunctions end to end: a test scripts a server function by name, calls the matching
// method, then checks the mapped result and what reached the backend. A call passes through the
// SlowSignInCloud wrapper to the embedded client and on to the scripted handler, which appends its
// arguments to calls_. A reply with a token leads to a custom-token sign-in on that same client,
// so device_->currentUser() shows whether it took place. Script a function before calling it;
// scripting the name again changes its reply, while calls_ keeps growing for the whole test.
class CloudFunctionsTest : public ::testing::Test
{
protected:
    // Built from the backend outwards, because each object is made from the one before it. When an
    // ASSERT fails here gtest skips the test body, so no test runs with a null cloud_.
    void SetUp() override
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        ASSERT_TRUE(opened.has_value());
        cloud_ = std::move(*opened);
        device_ = cloud_->attachClient();
        slow_ = std::make_unique<test::SlowSignInCloud>(*device_);
        functions_ = makeFunctions(0);
    }

    // A build of 0 stands for no build number and is left out of the arguments. The result keeps a
    // plain pointer to slow_, so it must not outlive the fixture.
    std::unique_ptr<CloudFunctions> makeFunctions(qint64 build)
    {
        CloudFunctions::Dependencies deps;
        deps.cloud = slow_.get();
        // Captures the fixture, not the value, so a test can change ready_ after the object is
        // built and the next call sees it.
        deps.cloudReady = [this]() { return ready_; };
        deps.installedBuild = [build]() { return build; };
        // Stands in for the 25 second default so that the time-out tests finish quickly. The
        // event-loop turns in a test that holds a sign-in have to fit inside it.
        deps.signInTimeout = 50ms;
        return std::make_unique<CloudFunctions>(deps);
    }

    // Scripts the named function: it records its arguments and answers with
    // the given reply.
    void script(const QString& name, CloudResult<FieldValue> reply)
    {
        // The reply is copied into the handler, so it outlives the caller's table row and is given
        // again on a repeated call.
        cloud_->registerFunction(name, [this, reply](const cloud::AuthContext&, const FieldMap& data) {
            calls_.append(data);
            return reply;
        });
    }

    // Minted by the backend the client is attached to, so the sign-in accepts it; a made-up text
    // such as "v1.abc.def" is refused.
    QString token(const QString& uid, const FieldMap& claims = {}) const
    {
        return cloud_->mintCustomToken(uid, claims);
    }

    // The code is the status and the message is the short reason, which are mapped separately.
    // Details may be of a kind other than a map, so that badly shaped ones can be scripted too.
    static CloudResult<FieldValue> refusal(const char* code, const QString& message, FieldValue details = {})
    {
        return tl::make_unexpected(cloud::makeError(code, message, std::move(details)));
    }

    bool ready_ = true;
    QList<FieldMap> calls_;
    // Declaration order matters: members are destroyed in reverse, so functions_ goes before the
    // wrapper it points to, and the wrapper before the client it refers to.
    std::unique_ptr<cloud::EmbeddedCloud> cloud_;
    std::unique_ptr<cloud::EmbeddedClient> device_;
    std::unique_ptr<test::SlowSignInCloud> slow_;
    std::unique_ptr<CloudFunctions> functions_;
};

// The fixture's own object has a shortened sign-in limit, so the defaults are read from the
// constants and from a second object built without any timing set.
TEST_F(CloudFunctionsTest, TheCommonCallHasThirtySecondsAndTheSignInTwentyFive)
{
    EXPECT_EQ(CloudFunctions::kCallTimeout, 30000ms);
    EXPECT_EQ(CloudFunctions::kSignInTimeout, 25000ms);
    CloudFunctions::Dependencies deps;
    deps.cloud = device_.get();
    const CloudFunctions plain(deps);
    EXPECT_EQ(plain.fn("pinLogin").timeout(), 30000ms);
    EXPECT_EQ(plain.fn("pinLogin").name(), "pinLogin");
}

// The scripted replies would all succeed, so the "network" answers can come only from the
// readiness check. The empty calls_ shows that the check comes before anything is sent.
TEST_F(CloudFunctionsTest, WithTheCloudNotReadyNothingIsCalled)
{
    script("pinLogin", FieldValue(FieldMap{{"token", token("u1")}}));
    script("registerAccount", FieldValue(FieldMap{{"token", token("u1")}}));
    script("setSellerPin", FieldValue(FieldMap{}));
    ready_ = false;

    const PinLoginResult login = QCoro::waitFor(functions_->signInWithPin("712345678", "1234"));
    EXPECT_EQ(login.error, "network");
    EXPECT_FALSE(login.mustChangePin);
    EXPECT_EQ(QCoro::waitFor(functions_->registerAccount("712345678", "1234")), "network");
    test::LogCapture log;
    const AccountResult account = QCoro::waitFor(functions_->callAccount("setSellerPin", FieldMap{}));
    ASSERT_FALSE(account.has_value());
    EXPECT_EQ(account.error().code, "network");
    EXPECT_EQ(account.error().toString(), "AccountError(network)");
    EXPECT_TRUE(log.lines().isEmpty());
    EXPECT_TRUE(calls_.isEmpty());
    EXPECT_FALSE(device_->currentUser());
}

// The message becomes the error when it is not empty, else the code does. Two codes override the
// message: deadline-exceeded with "wrong_pin" still gives "network".
TEST_F(CloudFunctionsTest, PinLoginRepliesAndRefusalsMapToTheirTexts)
{
    struct Case
    {
        const char* name;
        CloudResult<FieldValue> reply;
        std::optional<QString> error;
        std::optional<qint64> attemptsLeft;
        std::optional<qint64> lockedUntilMs;
    };
    // Ends in 123 so that a conversion cutting the time to whole seconds would give 1714558500000
    // and fail the comparison.
    const qint64 lockedMs = 1714558500123;
    // Fractions are cut, not rounded: 2.9 tries left gives 2. Details of the wrong shape leave the
    // optional fields empty and keep the error text. A map without a usable token is "failed",
    // while a reply that is no map at all counts as "network".
    const std::vector<Case> cases{
        {"wrong PIN with tries left",
            refusal("permission-denied", "wrong_pin", FieldMap{{"attemptsLeft", 2}}), "wrong_pin", 2,
            std::nullopt},
        {"tries left as a decimal",
            refusal("permission-denied", "wrong_pin", FieldMap{{"attemptsLeft", 2.9}}), "wrong_pin", 2,
            std::nullopt},
        {"lock-out time in milliseconds",
            refusal("resource-exhausted", "locked", FieldMap{{"lockedUntil", lockedMs}}), "locked",
            std::nullopt, lockedMs},
        {"details of the wrong kind", refusal("resource-exhausted", "locked", FieldList{1, 2}), "locked",
            std::nullopt, std::nullopt},
        {"lock-out as text", refusal("resource-exhausted", "locked", FieldMap{{"lockedUntil", "soon"}}),
            "locked", std::nullopt, std::nullopt},
        {"no message gives the code", refusal("not-found", ""), "not-found", std::nullopt, std::nullopt},
        {"deadline-exceeded is network", refusal("deadline-exceeded", "wrong_pin"), "network", std::nullopt,
            std::nullopt},
        {"unavailable is network", refusal("unavailable", "down"), "network", std::nullopt, std::nullopt},
        {"a reply without a token", FieldValue(FieldMap{{"sellerId", "s1"}}), "failed", std::nullopt,
            std::nullopt},
        {"an empty token", FieldValue(FieldMap{{"token", ""}}), "failed", std::nullopt, std::nullopt},
        {"a reply that is not a map", FieldValue("token"), "network", std::nullopt, std::nullopt},
        {"a forged token", FieldValue(FieldMap{{"token", "v1.abc.def"}}), "failed", std::nullopt,
            std::nullopt},
    };
    for (const Case& c : cases) {
        script("pinLogin", c.reply);
        const PinLoginResult r = QCoro::waitFor(functions_->signInWithPin("712345678", "1234"));
        EXPECT_EQ(r.error, c.error) << c.name;
        EXPECT_EQ(r.attemptsLeft, c.attemptsLeft) << c.name;
        EXPECT_EQ(r.lockedUntil.has_value(), c.lockedUntilMs.has_value()) << c.name;
        // Both sides are checked before they are read, since a mismatch was only reported by the
        // EXPECT above and the loop goes on.
        if (r.lockedUntil && c.lockedUntilMs) {
            EXPECT_EQ(r.lockedUntil->millisecondsSinceEpoch(), *c.lockedUntilMs) << c.name;
            // The instant is the server's, but it is held as a non-UTC time.
            EXPECT_FALSE(r.lockedUntil->isUtc()) << c.name;
        }
        EXPECT_FALSE(r.mustChangePin) << c.name;
        // No case here ends signed in, so the loop needs no sign-out between rounds.
        EXPECT_FALSE(device_->currentUser()) << c.name;
    }
}

// The user id comes out of the token, while sellerId, shopId and mustChangePin are read from the
// reply map next to it.
TEST_F(CloudFunctionsTest, ASuccessfulPinLoginSignsInWithTheServersToken)
{
    const FieldMap claims{{"role", "seller"}, {"shopId", "shop1"}, {"sellerId", "s1"}};
    script("pinLogin",
        FieldValue(FieldMap{{"token", token("seller-shop1-s1", claims)}, {"sellerId", "s1"},
            {"shopId", "shop1"}, {"mustChangePin", true}}));
    // The spaces in the phone number are deliberate: the check on calls_ below shows that the
    // client does not tidy the number before sending it.
    const PinLoginResult r
        = QCoro::waitFor(functions_->signInWithPin("0712 345 678", "1234", QString("juma")));
    EXPECT_FALSE(r.error);
    EXPECT_EQ(r.sellerId, "s1");
    EXPECT_EQ(r.shopId, "shop1");
    EXPECT_TRUE(r.mustChangePin);
    ASSERT_TRUE(device_->currentUser());
    EXPECT_EQ(device_->currentUser()->uid, "seller-shop1-s1");
    // Sent as typed, with the user name; no build number when it is 0.
    ASSERT_EQ(calls_.size(), 1);
    EXPECT_EQ(calls_.first(), (FieldMap{{"phone", "0712 345 678"}, {"pin", "1234"}, {"username", "juma"}}));

    // "mustChangePin" counts only when it is exactly true.
    script("pinLogin", FieldValue(FieldMap{{"token", token("u1")}, {"mustChangePin", "true"}}));
    EXPECT_FALSE(QCoro::waitFor(functions_->signInWithPin("712345678", "1234")).mustChangePin);
}

// Both objects share one cloud and one script, so calls_ holds the two argument maps in call
// order: the first without the optional fields, the second with both.
TEST_F(CloudFunctionsTest, AnEmptyUserNameAndABuildOfZeroAreNotSent)
{
    script("pinLogin", FieldValue(FieldMap{{"token", token("u1")}}));
    (void)QCoro::waitFor(functions_->signInWithPin("712345678", "1234", QString()));
    auto withBuild = makeFunctions(14);
    (void)QCoro::waitFor(withBuild->signInWithPin("712345678", "1234", QString("asha")));
    ASSERT_EQ(calls_.size(), 2);
    EXPECT_EQ(calls_.at(0), (FieldMap{{"phone", "712345678"}, {"pin", "1234"}}));
    EXPECT_EQ(calls_.at(1),
        (FieldMap{{"phone", "712345678"}, {"pin", "1234"}, {"username", "asha"}, {"appBuild", 14}}));
}

TEST_F(CloudFunctionsTest, ASignInSlowerThanItsLimitIsANetworkFailure)
{
    script("pinLogin", FieldValue(FieldMap{{"token", token("u1")}}));
    script("registerAccount", FieldValue(FieldMap{{"token", token("u2")}}));
    // Nothing releases the sign-in in this test, so the server function answers normally and the
    // 50 ms limit is what ends each call.
    slow_->holdSignIn = true;
    test::LogCapture log;
    const PinLoginResult r = QCoro::waitFor(functions_->signInWithPin("712345678", "1234"));
    EXPECT_EQ(r.error, "network");
    // The result alone does not tell which step failed. The "auth" in the log line places the
    // failure at the token sign-in, after the function's own reply.
    EXPECT_EQ(log.count("signInWithPin auth: "), 1);
    EXPECT_EQ(QCoro::waitFor(functions_->registerAccount("712345678", "1234")), "network");
    EXPECT_EQ(log.count("registerAccount: "), 1);
}

TEST_F(CloudFunctionsTest, ASignInThatCannotReachTheServerIsANetworkFailure)
{
    script("pinLogin", FieldValue(FieldMap{{"token", token("u1")}}));
    // The reply arrives, then the connection drops before the sign-in.
    slow_->holdSignIn = true;
    // A QCoro task starts running when it is created, so the call is already on its way before
    // anything waits for it.
    auto task = functions_->signInWithPin("712345678", "1234");
    // Turns the event loop until the handler has recorded its arguments, which proves the call got
    // through before the connection is cut. Ten turns at most, so a call that does not arrive
    // cannot hang the test.
    for (int i = 0; i < 10 && calls_.isEmpty(); ++i) {
        QCoreApplication::processEvents();
    }
    // The cut must come before the release: a sign-in let go first could still reach the server
    // and succeed.
    device_->setReachable(false);
    slow_->release();
    test::LogCapture log;
    const PinLoginResult r = QCoro::waitFor(std::move(task));
    EXPECT_EQ(r.error, "network");
    // A time-out would also give "network". The code in the log line shows that the sign-in was
    // really tried and refused for lack of a connection.
    ASSERT_EQ(log.count("signInWithPin auth: network-request-failed — "), 1)
        << log.lines().join('\n').toStdString();
}

// An empty optional means success, so the same column also predicts whether a user is signed in
// afterwards.
TEST_F(CloudFunctionsTest, RegisterAccountAnswersNothingOnSuccessElseItsReason)
{
    struct Case
    {
        const char* name;
        CloudResult<FieldValue> reply;
        std::optional<QString> expected;
    };
    const std::vector<Case> cases{
        {"success", FieldValue(FieldMap{{"token", token("owner7")}}), std::nullopt},
        {"exists", refusal("already-exists", "exists"), "exists"},
        {"code only", refusal("failed-precondition", ""), "failed-precondition"},
        {"network", refusal("deadline-exceeded", "exists"), "network"},
        {"no token", FieldValue(FieldMap{}), "failed"},
        {"not a map", FieldValue(FieldList{}), "network"},
    };
    for (const Case& c : cases) {
        (void)QCoro::waitFor(device_->signOut());
        // The sign-out before this clears the user left by the success row, which would otherwise
        // make the later refusals look signed in.
        script("registerAccount", c.reply);
        EXPECT_EQ(QCoro::waitFor(functions_->registerAccount("712345678", "1234")), c.expected) << c.name;
        EXPECT_EQ(device_->currentUser().has_value(), !c.expected.has_value()) << c.name;
    }
    // All rows send the same two arguments, so looking at the last call is enough. The build of 0
    // is left out here as well.
    EXPECT_EQ(calls_.last(), (FieldMap{{"phone", "712345678"}, {"pin", "1234"}}));
}

// Covers the general call: a map comes back as it is, nested maps included, and anything else
// becomes an AccountError and one log line.
TEST_F(CloudFunctionsTest, CallAccountGivesTheReplyOrAnAccountError)
{
    script("getSellerSecurity", FieldValue(FieldMap{{"verified", FieldMap{{"s1", "+255 7** *** 678"}}}}));
    const AccountResult ok = QCoro::waitFor(functions_->callAccount("getSellerSecurity", FieldMap{}));
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->value("verified"), FieldValue(FieldMap{{"s1", "+255 7** *** 678"}}));

    struct Case
    {
        CloudResult<FieldValue> reply;
        QString code;
        std::optional<qint64> attemptsLeft;
        bool locked;
        const char* logLine;
    };
    // The log keeps the server's own code and message even where the caller gets a shorter text:
    // "unavailable offline" is logged while the error is "network". An empty message leaves the
    // trailing space after "unknown".
    const std::vector<Case> cases{
        {refusal("permission-denied", "wrong_pin", FieldMap{{"attemptsLeft", 1}}), "wrong_pin", 1, false,
            "changeMyPin: permission-denied wrong_pin"},
        {refusal("resource-exhausted", "locked", FieldMap{{"lockedUntil", 1714558500000}}), "locked",
            std::nullopt, true, "changeMyPin: resource-exhausted locked"},
        {refusal("unknown", ""), "unknown", std::nullopt, false, "changeMyPin: unknown "},
        {refusal("unavailable", "offline"), "network", std::nullopt, false,
            "changeMyPin: unavailable offline"},
        {FieldValue(true), "network", std::nullopt, false, "changeMyPin: the reply is not a map"},
    };
    for (const Case& c : cases) {
        script("changeMyPin", c.reply);
        // A new capture for each row, so the count of 1 belongs to this call alone.
        test::LogCapture log;
        const AccountResult r
            = QCoro::waitFor(functions_->callAccount("changeMyPin", FieldMap{{"oldPin", "1"}}));
        ASSERT_FALSE(r.has_value()) << c.code.toStdString();
        EXPECT_EQ(r.error().code, c.code);
        EXPECT_EQ(r.error().attemptsLeft, c.attemptsLeft) << c.code.toStdString();
        EXPECT_EQ(r.error().lockedUntil.has_value(), c.locked) << c.code.toStdString();
        EXPECT_EQ(log.count(QString::fromUtf8(c.logLine)), 1) << log.lines().join('\n').toStdString();
    }
}

// Nothing is scripted, so the backend itself refuses. Its message is not empty and therefore takes
// the place of the code, as with scripted refusals.
TEST_F(CloudFunctionsTest, AnUnknownFunctionIsARefusalWithItsMessage)
{
    const AccountResult r = QCoro::waitFor(functions_->callAccount("noSuchFunction", FieldMap{}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, "No function named \"noSuchFunction\" exists.");
    EXPECT_EQ((AccountError{"signin", {}, {}}.toString()), "AccountError(signin)");
}

} // namespace
} // namespace tendaro
