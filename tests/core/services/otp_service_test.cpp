// One-time codes on the app's side: the number checks made before any
// call, what is sent, the code session, and the mapping of the server's
// answers to statuses, with scripted server functions.

#include "core/services/otp_service.h"

#include "callable_test_support.h"
#include "log_capture.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

using namespace std::chrono_literals;
using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;

// A whole call path inside the test process: otp_ calls functions_, which goes through device_ to
// cloud_, where script() has put the answer. The members are declared from the cloud upwards, so
// destruction takes the service first and the cloud last, and the raw pointers handed over in
// SetUp stay valid until their users are gone.
class OtpServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        ASSERT_TRUE(opened.has_value());
        cloud_ = std::move(*opened);
        device_ = cloud_->attachClient();
        CloudFunctions::Dependencies deps;
        deps.cloud = device_.get();
        deps.cloudReady = []() { return true; };
        functions_ = std::make_unique<CloudFunctions>(deps);
        OtpService::Dependencies otpDeps;
        otpDeps.functions = functions_.get();
        // The lambda is no coroutine itself. It notes the limit and reads ready_ at the call, then
        // hands the value to readyAnswer, so the returned task holds a copy and does not depend on
        // the lambda's captures.
        otpDeps.ensureReady = [this](std::chrono::milliseconds limit) -> QCoro::Task<bool> {
            readyWaits_.append(limit);
            return readyAnswer(ready_);
        };
        otp_ = std::make_unique<OtpService>(otpDeps);
        script("requestPhoneOtp", FieldValue(FieldMap{{"status", "sent"}}));
        script("verifyPhoneOtp", FieldValue(FieldMap{{"registered", false}}));
    }

    static QCoro::Task<bool> readyAnswer(bool ready) { co_return ready; }

    void script(const QString& name, CloudResult<FieldValue> reply)
    {
        // Registering a name again replaces its earlier answer, which the tests use to change the
        // server midway. The call is noted before the reply is returned, so refused calls are in
        // calls_ too.
        cloud_->registerFunction(name, [this, name, reply](const cloud::AuthContext&, const FieldMap& data) {
            calls_.append({name, data});
            return reply;
        });
    }

    static CloudResult<FieldValue> refusal(const char* code, const QString& message = QStringLiteral("m"))
    {
        return tl::make_unexpected(cloud::makeError(code, message));
    }

    bool ready_ = true;
    QList<std::chrono::milliseconds> readyWaits_;
    QList<std::pair<QString, FieldMap>> calls_;
    std::unique_ptr<cloud::EmbeddedCloud> cloud_;
    std::unique_ptr<cloud::EmbeddedClient> device_;
    std::unique_ptr<CloudFunctions> functions_;
    std::unique_ptr<OtpService> otp_;
};

TEST(OtpE164, TheNationalFormAfterTheCountryCode)
{
    // Spaces, dashes, brackets and the plus go, then a leading 0 or 255, and +255 is put in front:
    // "(0712) 345-678" becomes 712345678 and then +255712345678. The last case is a digit short
    // and is still converted, so the length is not judged here.
    const std::pair<const char*, const char*> cases[] = {
        {"0712345678", "+255712345678"},
        {"+255 712-345 678", "+255712345678"},
        {" 255712345678 ", "+255712345678"},
        {"712345678", "+255712345678"},
        {"(0712) 345-678", "+255712345678"},
        {"071234567", "+25571234567"},
    };
    for (const auto& [typed, e164] : cases) {
        EXPECT_EQ(OtpService::toE164(QString::fromUtf8(typed)), QString::fromUtf8(e164)) << typed;
    }
}

TEST_F(OtpServiceTest, TheLengthCheckComesBeforeAnyCall)
{
    // Nine digits must remain after the prefix is taken off. These leave 8, 10, 10 and 0:
    // "0712345678 9" loses its zero and its space and keeps 7123456789. The empty readyWaits_
    // shows that the check comes even before the wait for the cloud.
    for (const char* phone : {"71234567", "0712345678 9", "7123456789", ""}) {
        const OtpSendResult r = QCoro::waitFor(otp_->sendCode(QString::fromUtf8(phone)));
        EXPECT_EQ(r.status, OtpSendStatus::invalidPhone) << phone;
    }
    EXPECT_TRUE(calls_.isEmpty());
    EXPECT_TRUE(readyWaits_.isEmpty());
    EXPECT_FALSE(otp_->pendingPhone());
}

TEST_F(OtpServiceTest, ACodeIsAskedForTheNumberAsTypedAndOpensASession)
{
    const OtpSendResult r = QCoro::waitFor(otp_->sendCode("+255 712-345 678"));
    EXPECT_EQ(r.status, OtpSendStatus::sent);
    EXPECT_FALSE(r.code);
    ASSERT_EQ(calls_.size(), 1);
    EXPECT_EQ(calls_.first().first, "requestPhoneOtp");
    // The number goes out as typed, not in its +255 form, and the same text is kept as
    // pendingPhone and sent again with the code.
    EXPECT_EQ(calls_.first().second, (FieldMap{{"phone", "+255 712-345 678"}}));
    EXPECT_EQ(readyWaits_, QList<std::chrono::milliseconds>{12000ms});
    EXPECT_EQ(otp_->pendingPhone(), "+255 712-345 678");

    // The spaces round the code are trimmed before it is sent. registered() is an optional: here
    // it holds false, the server's answer, which is not the same as holding nothing.
    const OtpVerifyResult v = QCoro::waitFor(otp_->verify(QString(" 123456 ")));
    EXPECT_EQ(v.status, OtpVerifyStatus::success);
    EXPECT_EQ(otp_->registered(), false);
    EXPECT_EQ(calls_.last().second, (FieldMap{{"phone", "+255 712-345 678"}, {"code", "123456"}}));
    // The session lasts until clear.
    EXPECT_EQ(otp_->pendingPhone(), "+255 712-345 678");
    otp_->clear();
    EXPECT_EQ(QCoro::waitFor(otp_->verify(QString("123456"))).status, OtpVerifyStatus::noSession);
}

TEST_F(OtpServiceTest, CodesTurnedOffOnTheServerOpenNoSession)
{
    // The server call itself succeeds; the status text in its answer is what turns the result into
    // notSupportedOnWeb.
    script("requestPhoneOtp", FieldValue(FieldMap{{"status", "disabled"}}));
    EXPECT_EQ(QCoro::waitFor(otp_->sendCode("712345678")).status, OtpSendStatus::notSupportedOnWeb);
    EXPECT_FALSE(otp_->pendingPhone());
    EXPECT_FALSE(otp_->registered());
}

TEST_F(OtpServiceTest, VerifyChecksTheCodeBeforeAnyCall)
{
    EXPECT_EQ(QCoro::waitFor(otp_->verify(QString("123456"))).status, OtpVerifyStatus::noSession);
    ASSERT_EQ(QCoro::waitFor(otp_->sendCode("712345678")).status, OtpSendStatus::sent);
    const int before = static_cast<int>(calls_.size());
    // With a session open, a malformed code ends as wrongCode and not as an error of its own kind:
    // five digits, a letter after six digits, no value, and four digits left after trimming.
    for (const std::optional<QString>& code :
        {std::optional<QString>("12345"), std::optional<QString>("123456a"), std::optional<QString>(),
            std::optional<QString>("  1234  ")}) {
        EXPECT_EQ(QCoro::waitFor(otp_->verify(code)).status, OtpVerifyStatus::wrongCode)
            << code.value_or("null").toStdString();
    }
    EXPECT_EQ(calls_.size(), before);
}

TEST_F(OtpServiceTest, SendAnswersMapToStatuses)
{
    struct Case
    {
        CloudResult<FieldValue> reply;
        OtpSendStatus status;
        std::optional<QString> code;
        bool keepsSession;
    };
    const std::vector<Case> cases{
        {refusal("invalid-argument"), OtpSendStatus::invalidPhone, std::nullopt, false},
        {refusal("resource-exhausted", "too_many_requests"), OtpSendStatus::tooManyRequests, std::nullopt,
            false},
        {refusal("resource-exhausted", "wait"), OtpSendStatus::tooManyRequests, std::nullopt, true},
        {refusal("unavailable"), OtpSendStatus::networkError, std::nullopt, false},
        {refusal("deadline-exceeded"), OtpSendStatus::networkError, std::nullopt, false},
        {refusal("internal", "sms_failed"), OtpSendStatus::failed, QString("internal"), false},
        {FieldValue("sent"), OtpSendStatus::networkError, std::nullopt, false},
    };
    for (const Case& c : cases) {
        // Cleared in each round, so a session found afterwards was opened by this very send. The
        // refusal "wait" opens one, since a code sent earlier can still be entered;
        // too_many_requests, the same error code with another message, does not.
        otp_->clear();
        script("requestPhoneOtp", c.reply);
        test::LogCapture log;
        const OtpSendResult r = QCoro::waitFor(otp_->sendCode("0754 111 222"));
        EXPECT_EQ(r.status, c.status) << static_cast<int>(c.status);
        // The code is filled for the status failed alone, where it carries the server's error
        // code, here "internal".
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(otp_->pendingPhone().has_value(), c.keepsSession) << static_cast<int>(c.status);
        EXPECT_EQ(log.count("OTP request"), 1);
    }
    ready_ = false;
    EXPECT_EQ(QCoro::waitFor(otp_->sendCode("0754 111 222")).status, OtpSendStatus::networkError);
}

TEST_F(OtpServiceTest, ARefusedResendKeepsTheEarlierSessionAndWaitKeepsTheCodeUsable)
{
    ASSERT_EQ(QCoro::waitFor(otp_->sendCode("0712345678")).status, OtpSendStatus::sent);
    script("requestPhoneOtp", refusal("unavailable"));
    // This send for another number fails on the way, and the session stays with 0712345678, whose
    // code can still be entered.
    EXPECT_EQ(QCoro::waitFor(otp_->sendCode("0754111222")).status, OtpSendStatus::networkError);
    EXPECT_EQ(otp_->pendingPhone(), "0712345678");

    script("requestPhoneOtp", refusal("resource-exhausted", "wait"));
    EXPECT_EQ(QCoro::waitFor(otp_->sendCode("0712345678")).status, OtpSendStatus::tooManyRequests);
    EXPECT_EQ(otp_->pendingPhone(), "0712345678");
    EXPECT_EQ(QCoro::waitFor(otp_->verify(QString("654321"))).status, OtpVerifyStatus::success);
}

TEST_F(OtpServiceTest, VerifyAnswersMapToStatuses)
{
    // One session serves all the cases. Neither a refusal, not even not-found, nor a success
    // closes it, or the next verify would end as noSession without reaching the script.
    ASSERT_EQ(QCoro::waitFor(otp_->sendCode("712345678")).status, OtpSendStatus::sent);
    struct Case
    {
        CloudResult<FieldValue> reply;
        OtpVerifyStatus status;
        std::optional<QString> code;
        // An answer without the field, or one that is not a map at all, still counts as success.
        // registered() then holds nothing, although the case before it had left true.
        std::optional<bool> registered;
    };
    const std::vector<Case> cases{
        {refusal("permission-denied"), OtpVerifyStatus::wrongCode, std::nullopt, std::nullopt},
        {refusal("deadline-exceeded"), OtpVerifyStatus::expired, std::nullopt, std::nullopt},
        {refusal("resource-exhausted"), OtpVerifyStatus::tooManyRequests, std::nullopt, std::nullopt},
        {refusal("not-found"), OtpVerifyStatus::noSession, std::nullopt, std::nullopt},
        {refusal("unavailable"), OtpVerifyStatus::networkError, std::nullopt, std::nullopt},
        {refusal("invalid-argument"), OtpVerifyStatus::failed, QString("invalid-argument"), std::nullopt},
        {FieldValue(FieldMap{{"registered", true}}), OtpVerifyStatus::success, std::nullopt, true},
        {FieldValue(FieldMap{}), OtpVerifyStatus::success, std::nullopt, std::nullopt},
        {FieldValue("yes"), OtpVerifyStatus::success, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        script("verifyPhoneOtp", c.reply);
        const OtpVerifyResult r = QCoro::waitFor(otp_->verify(QString("123456")));
        EXPECT_EQ(r.status, c.status) << static_cast<int>(c.status);
        EXPECT_EQ(r.code, c.code);
        if (c.status == OtpVerifyStatus::success) {
            EXPECT_EQ(otp_->registered(), c.registered);
        }
    }
    // A new send forgets the last answer.
    script("requestPhoneOtp", refusal("unavailable"));
    (void)QCoro::waitFor(otp_->sendCode("712345678"));
    EXPECT_FALSE(otp_->registered());
}

TEST(OtpStatuses, KeepTheirOrder)
{
    // These numbers are fixed: a new status put anywhere but at the end would shift those after
    // it. Each enum counts from 0 on its own, so networkError is 5 in both, while 1 is
    // autoVerified in one and wrongCode in the other.
    EXPECT_EQ(static_cast<int>(OtpSendStatus::sent), 0);
    EXPECT_EQ(static_cast<int>(OtpSendStatus::autoVerified), 1);
    EXPECT_EQ(static_cast<int>(OtpSendStatus::invalidPhone), 2);
    EXPECT_EQ(static_cast<int>(OtpSendStatus::tooManyRequests), 3);
    EXPECT_EQ(static_cast<int>(OtpSendStatus::notSupportedOnWeb), 4);
    EXPECT_EQ(static_cast<int>(OtpSendStatus::networkError), 5);
    EXPECT_EQ(static_cast<int>(OtpSendStatus::failed), 6);
    EXPECT_EQ(static_cast<int>(OtpVerifyStatus::success), 0);
    EXPECT_EQ(static_cast<int>(OtpVerifyStatus::wrongCode), 1);
    EXPECT_EQ(static_cast<int>(OtpVerifyStatus::expired), 2);
    EXPECT_EQ(static_cast<int>(OtpVerifyStatus::tooManyRequests), 3);
    EXPECT_EQ(static_cast<int>(OtpVerifyStatus::noSession), 4);
    EXPECT_EQ(static_cast<int>(OtpVerifyStatus::networkError), 5);
    EXPECT_EQ(static_cast<int>(OtpVerifyStatus::failed), 6);
}

} // namespace
} // namespace tendaro
