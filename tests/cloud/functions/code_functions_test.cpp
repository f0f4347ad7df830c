// One-time codes on the server: off by default; when on, made here, sent
// through the sender, limited, expiring and single use; PIN reset refused
// while no sender reaches the person.

#include "functions_test_support.h"

#include <QDir>
#include <QTemporaryDir>

namespace tendaro::server::test {
namespace {

class CodeFunctions : public FunctionsTest
{
};

TEST_F(CodeFunctions, CodesAreOffByDefaultAndRegistrationNeedsNone)
{
    EXPECT_FALSE(FunctionsConfig{}.phoneCodesEnabled);
    auto r = call("requestPhoneOtp", FieldMap{{"phone", "0712 345 678"}});
    ASSERT_EQ(outcome(r), "ok");
    EXPECT_EQ(*r, FieldValue(FieldMap{{"status", "disabled"}}));
    EXPECT_TRUE(sender_->sent.isEmpty());
    EXPECT_EQ(outcome(call("registerAccount", FieldMap{{"phone", "712345678"}, {"pin", "1234"}})), "ok");
}

TEST_F(CodeFunctions, ACodeIsSentOnceAMinuteAndWorksOnce)
{
    functions_->setPhoneCodesEnabled(true);
    EXPECT_EQ(
        outcome(call("requestPhoneOtp", FieldMap{{"phone", "71234567"}})), "invalid-argument/invalid_phone");
    EXPECT_EQ(outcome(call("verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", "123456"}})),
        "not-found/no_request");

    auto sent = call("requestPhoneOtp", FieldMap{{"phone", "0712 345 678"}});
    ASSERT_EQ(outcome(sent), "ok");
    EXPECT_EQ(*sent, FieldValue(FieldMap{{"status", "sent"}}));
    ASSERT_EQ(sender_->sent.size(), 1);
    EXPECT_EQ(sender_->sent.first().to, "+255712345678");
    const QString code = sender_->lastCodeTo("+255712345678");
    ASSERT_EQ(code.size(), 6);
    // The server keeps a hash only.
    const FieldMap stored = serverDoc("one_time_codes/phone_712345678");
    EXPECT_FALSE(stored.value("codeHash").toString().contains(code));

    // Asked again at once: the first code stays the one to use.
    EXPECT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "712345678"}})), "resource-exhausted/wait");
    EXPECT_EQ(sender_->sent.size(), 1);

    const QString wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(outcome(call("verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", wrong}})),
        "permission-denied/wrong_code");
    auto ok = call("verifyPhoneOtp", FieldMap{{"phone", "+255712345678"}, {"code", " " + code + " "}});
    ASSERT_EQ(outcome(ok), "ok");
    EXPECT_EQ(*ok, FieldValue(FieldMap{{"registered", false}}));
    EXPECT_EQ(outcome(call("verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", code}})),
        "not-found/no_request");

    // The verified number may create one account.
    EXPECT_EQ(outcome(call("registerAccount", FieldMap{{"phone", "712345678"}, {"pin", "1234"}})), "ok");
    EXPECT_EQ(outcome(call("registerAccount", FieldMap{{"phone", "799000111"}, {"pin", "1234"}})),
        "failed-precondition/not_verified");
}

TEST_F(CodeFunctions, AVerificationTellsARegisteredNumberAndLapses)
{
    functions_->setPhoneCodesEnabled(false);
    registerOwner("712345678", "1234");
    functions_->setPhoneCodesEnabled(true);
    ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "712345678"}})), "ok");
    auto r = call(
        "verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", sender_->lastCodeTo("+255712345678")}});
    EXPECT_EQ(*r, FieldValue(FieldMap{{"registered", true}}));

    ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "755000111"}})), "ok");
    ASSERT_EQ(outcome(call("verifyPhoneOtp",
                  FieldMap{{"phone", "755000111"}, {"code", sender_->lastCodeTo("+255755000111")}})),
        "ok");
    advance(31min);
    EXPECT_EQ(outcome(call("registerAccount", FieldMap{{"phone", "755000111"}, {"pin", "1234"}})),
        "failed-precondition/not_verified");
}

TEST_F(CodeFunctions, CodesExpireAndAllowFewTries)
{
    functions_->setPhoneCodesEnabled(true);
    ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "712345678"}})), "ok");
    const QString code = sender_->lastCodeTo("+255712345678");
    const QString wrong = code == "000000" ? "111111" : "000000";
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(outcome(call("verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", wrong}})),
            "permission-denied/wrong_code");
    }
    // Used up by guessing: even the right code is refused now.
    EXPECT_EQ(outcome(call("verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", code}})),
        "resource-exhausted/locked");

    advance(1min);
    ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "712345678"}})), "ok");
    const QString second = sender_->lastCodeTo("+255712345678");
    advance(10min);
    EXPECT_EQ(outcome(call("verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", second}})),
        "deadline-exceeded/expired");
}

TEST_F(CodeFunctions, APhoneGetsAFewCodesAnHourAndAFailedSendLeavesNoCode)
{
    functions_->setPhoneCodesEnabled(true);
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "712345678"}})), "ok") << i;
        advance(61s);
    }
    EXPECT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "712345678"}})),
        "resource-exhausted/too_many_requests");
    advance(1h);
    sender_->failing = true;
    EXPECT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "712345678"}})), "internal/sms_failed");
    EXPECT_EQ(outcome(call("verifyPhoneOtp", FieldMap{{"phone", "712345678"}, {"code", "123456"}})),
        "not-found/no_request");
}

TEST_F(CodeFunctions, PinResetIsRefusedWhileOnlyTheOutboxWouldCarryTheCode)
{
    QTemporaryDir dir;
    auto outbox = std::make_shared<OutboxSender>(dir.filePath("outbox"));
    FunctionsConfig config;
    config.pinHashRounds = 1000;
    auto local = ServerFunctions(std::make_shared<EmbeddedAdminStore>(*cloud_), outbox, config);
    registerOwner("712345678", "1234");
    const cloud::AuthContext nobody;
    for (const auto& [name, args] : std::vector<std::pair<QString, FieldMap>>{
             {"requestPinReset", {{"phone", "712345678"}}},
             {"requestSellerPinReset", {{"phone", "712345678"}, {"username", "juma"}}},
             {"confirmPinReset", {{"phone", "712345678"}, {"code", "123456"}, {"newPin", "1111"}}},
             {"confirmSellerPinReset",
                 {{"phone", "712345678"}, {"username", "juma"}, {"code", "123456"}, {"newPin", "1111"}}},
         }) {
        auto r = QCoro::waitFor(local.call(name, nobody, args));
        EXPECT_EQ(outcome(r), "failed-precondition/failed") << name.toStdString();
    }
    EXPECT_FALSE(QDir(dir.filePath("outbox")).exists());
}

TEST_F(CodeFunctions, AnOwnerResetsAForgottenPinWithACodeSentToItsPhone)
{
    registerOwner("712345678", "1234");
    EXPECT_EQ(outcome(call("requestPinReset", FieldMap{{"phone", "799999999"}})), "not-found/no_account");
    auto r = call("requestPinReset", FieldMap{{"phone", "0712345678"}});
    ASSERT_EQ(outcome(r), "ok");
    EXPECT_EQ(*r,
        FieldValue(FieldMap{{"status", "sent"}, {"channel", "sms"}, {"maskedPhone", "+255 7** *** 678"}}));
    const QString code = sender_->lastCodeTo("+255712345678");
    ASSERT_EQ(code.size(), 6);

    const QString wrong = code == "000000" ? "111111" : "000000";
    EXPECT_EQ(
        outcome(call("confirmPinReset", FieldMap{{"phone", "712345678"}, {"code", code}, {"newPin", "99"}})),
        "invalid-argument/invalid_pin");
    EXPECT_EQ(outcome(call(
                  "confirmPinReset", FieldMap{{"phone", "712345678"}, {"code", wrong}, {"newPin", "9876"}})),
        "permission-denied/wrong_code");
    EXPECT_EQ(outcome(call(
                  "confirmPinReset", FieldMap{{"phone", "712345678"}, {"code", code}, {"newPin", "9876"}})),
        "ok");
    EXPECT_EQ(outcome(call(
                  "confirmPinReset", FieldMap{{"phone", "712345678"}, {"code", code}, {"newPin", "1111"}})),
        "not-found/no_request");
    EXPECT_EQ(outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "9876"}})), "ok");
    EXPECT_EQ(outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}})),
        "permission-denied/wrong_pin");
}

TEST_F(CodeFunctions, ASellerResetNeedsAVerifiedPhoneAndTheOwnersConsent)
{
    const QString owner = registerOwner("712345678", "1234");
    auto login = call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}});
    auto ownerDevice = signedInClient(login->toMap().value("token").toString());
    cloud::test::ok(QCoro::waitFor(ownerDevice->setDocument(
        QStringLiteral("businesses/%1/sellers/s1").arg(owner),
        FieldMap{{"id", "s1"}, {"username", "juma"}, {"usernameLower", "juma"}, {"isActive", true}}, {})));
    ASSERT_EQ(outcome(call(*ownerDevice, "setSellerPin",
                  FieldMap{{"shopId", owner}, {"sellerId", "s1"}, {"pin", "5555"}})),
        "ok");
    const FieldMap request{{"phone", "712345678"}, {"username", "Juma"}};
    EXPECT_EQ(outcome(call("requestSellerPinReset", FieldMap{{"phone", "712345678"}, {"username", "asha"}})),
        "not-found/no_username");
    EXPECT_EQ(outcome(call("requestSellerPinReset", request)), "failed-precondition/no_phone");

    functions_->setPhoneCodesEnabled(true);
    ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "754111222"}})), "ok");
    ASSERT_EQ(outcome(call(*ownerDevice, "verifySellerPhone",
                  FieldMap{{"shopId", owner}, {"sellerId", "s1"}, {"phone", "754111222"},
                      {"code", sender_->lastCodeTo("+255754111222")}})),
        "ok");
    ASSERT_EQ(outcome(call(*ownerDevice, "setSellerResetEnabled", FieldMap{{"enabled", false}})), "ok");
    EXPECT_EQ(outcome(call("requestSellerPinReset", request)), "failed-precondition/disabled");
    ASSERT_EQ(outcome(call(*ownerDevice, "setSellerResetEnabled", FieldMap{{"enabled", true}})), "ok");

    auto sent = call("requestSellerPinReset", request);
    ASSERT_EQ(outcome(sent), "ok");
    EXPECT_EQ(sent->toMap().value("maskedPhone"), FieldValue("+255 7** *** 222"));
    const QString code = sender_->lastCodeTo("+255754111222");
    const int before = static_cast<int>(sender_->sent.size());
    ASSERT_EQ(
        outcome(call("confirmSellerPinReset",
            FieldMap{{"phone", "712345678"}, {"username", "juma"}, {"code", code}, {"newPin", "8642"}})),
        "ok");
    // The owner is told.
    ASSERT_EQ(sender_->sent.size(), before + 1);
    EXPECT_EQ(sender_->sent.last().to, "+255712345678");
    auto r = call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "8642"}, {"username", "juma"}});
    ASSERT_EQ(outcome(r), "ok");
    EXPECT_EQ(r->toMap().value("mustChangePin"), FieldValue(false));

    cloud::test::ok(
        QCoro::waitFor(ownerDevice->setDocument(QStringLiteral("businesses/%1/sellers/s1").arg(owner),
            FieldMap{{"isActive", false}}, cloud::SetOptions::mergeFields())));
    EXPECT_EQ(outcome(call("requestSellerPinReset", request)), "permission-denied/deactivated");
}

} // namespace
} // namespace tendaro::server::test
