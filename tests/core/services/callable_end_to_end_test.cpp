// The app's calls against the embedded backend running the real server
// functions, with several devices on one cloud: an owner registers, signs
// in with the PIN on a second device, runs into the lock-out, sets up a
// seller who signs in on a third device, and the one-time codes are turned
// off and on.

#include "core/services/cloud_functions.h"
#include "core/services/otp_service.h"

#include "../../cloud/cloud_test_support.h"
#include "callable_test_support.h"
#include "cloud/functions/server_functions.h"

#include <QCoroTask>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace tendaro {
namespace {

using namespace std::chrono_literals;
using cloud::FieldMap;
using cloud::FieldValue;

// Stands in for message delivery: it keeps what the server sends in memory, so a test can read a
// code as the person holding the phone would.
class CodeRecorder final : public server::MessageSender
{
public:
    QCoro::Task<cloud::CloudResult<void>> send(server::OutgoingMessage message) override
    {
        sent.append(message);
        co_return {};
    }
    bool reachesAddressee(server::OutgoingMessage::Channel) const override { return true; }

    QString lastCode() const
    {
        // The word boundaries accept only a group of exactly six digits, so part of a longer
        // number cannot pass for a code. With no message, or none that matches, the result is
        // empty.
        static const QRegularExpression six(QStringLiteral("\\b([0-9]{6})\\b"));
        return sent.isEmpty() ? QString() : six.match(sent.last().body).captured(1);
    }

    QList<server::OutgoingMessage> sent;
};

// One app instance: its device on the shared cloud and its services.
struct App
{
    // The services are built in order of need: the functions get a raw pointer to the device, and
    // the code service one to the functions. Both readiness callbacks answer true at once, so no
    // call waits for a connection.
    explicit App(cloud::EmbeddedCloud& cloud)
        : device(cloud.attachClient())
    {
        CloudFunctions::Dependencies deps;
        deps.cloud = device.get();
        deps.cloudReady = []() { return true; };
        deps.installedBuild = []() { return qint64{14}; };
        functions = std::make_unique<CloudFunctions>(deps);
        OtpService::Dependencies otpDeps;
        otpDeps.functions = functions.get();
        otpDeps.ensureReady = [](std::chrono::milliseconds) -> QCoro::Task<bool> { return ready(); };
        otp = std::make_unique<OtpService>(otpDeps);
    }
    static QCoro::Task<bool> ready() { co_return true; }

    // The order matters: members are destroyed from the last up, so each service goes before the
    // object it points to.
    std::unique_ptr<cloud::EmbeddedClient> device;
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<OtpService> otp;
};

class CallableEndToEnd : public ::testing::Test
{
protected:
    // Each test gets a new cloud, sender and server, so accounts, failed tries and codes do not
    // carry over. The assertion stops the set-up before a failed open would be dereferenced.
    void SetUp() override
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        ASSERT_TRUE(opened.has_value());
        cloud_ = std::move(*opened);
        sender_ = std::make_shared<CodeRecorder>();
        server::FunctionsConfig config;
        config.pinHashRounds = 1000;
        server_ = server::ServerFunctions::installEmbedded(*cloud_, config, sender_);
    }

    // Declared first so that it is destroyed last, after the fixture has let go of the server
    // functions installed on it.
    std::unique_ptr<cloud::EmbeddedCloud> cloud_;
    std::shared_ptr<CodeRecorder> sender_;
    std::shared_ptr<server::ServerFunctions> server_;
};

TEST_F(CallableEndToEnd, OwnerRegistersSignsInElsewhereAndGetsLockedOut)
{
    App first(*cloud_);
    // Codes are off: the registration goes on without one.
    EXPECT_EQ(QCoro::waitFor(first.otp->sendCode("0712 345 678")).status, OtpSendStatus::notSupportedOnWeb);
    // An empty optional means success; otherwise it holds an error code.
    EXPECT_EQ(QCoro::waitFor(first.functions->registerAccount("0712 345 678", "1234")), std::nullopt);
    // Registering also signs the device in. Its uid is kept to show that the second device reaches
    // the same account.
    ASSERT_TRUE(first.device->currentUser());
    const QString uid = first.device->currentUser()->uid;
    // The same number without the leading zero and spaces is still taken, so spellings are brought
    // to one form before accounts are compared. The +255 form below finds the account too.
    EXPECT_EQ(QCoro::waitFor(first.functions->registerAccount("712345678", "4321")), "exists");

    App second(*cloud_);
    const PinLoginResult ok = QCoro::waitFor(second.functions->signInWithPin("+255 712 345 678", "1234"));
    EXPECT_FALSE(ok.error);
    // No seller id marks this as the owner's own session.
    EXPECT_FALSE(ok.sellerId);
    ASSERT_TRUE(second.device->currentUser());
    EXPECT_EQ(second.device->currentUser()->uid, uid);

    App third(*cloud_);
    // Five tries are allowed: the first four failures leave 4, 3, 2 and 1, and report no lock. The
    // fifth, below, locks the account.
    for (qint64 left : {4, 3, 2, 1}) {
        const PinLoginResult r = QCoro::waitFor(third.functions->signInWithPin("712345678", "0000"));
        EXPECT_EQ(r.error, "wrong_pin");
        EXPECT_EQ(r.attemptsLeft, left);
        EXPECT_FALSE(r.lockedUntil);
    }
    // The clock is read before and after the call because the lock starts somewhere in between.
    // Adding 15 minutes (900,000 ms) to both readings gives bounds that hold however long the call
    // takes.
    const qint64 before = DateTime::now().millisecondsSinceEpoch();
    const PinLoginResult locked = QCoro::waitFor(third.functions->signInWithPin("712345678", "0000"));
    EXPECT_EQ(locked.error, "locked");
    ASSERT_TRUE(locked.lockedUntil);
    const qint64 until = locked.lockedUntil->millisecondsSinceEpoch();
    EXPECT_GE(until, before + 15 * 60 * 1000);
    EXPECT_LE(until, DateTime::now().millisecondsSinceEpoch() + 15 * 60 * 1000);
    // Even the right PIN is refused during the lock, and the device stays signed out.
    EXPECT_EQ(QCoro::waitFor(third.functions->signInWithPin("712345678", "1234")).error, "locked");
    EXPECT_FALSE(third.device->currentUser());
}

TEST_F(CallableEndToEnd, ASellerSetUpByTheOwnerSignsInOnAnotherDevice)
{
    App owner(*cloud_);
    ASSERT_EQ(QCoro::waitFor(owner.functions->registerAccount("712345678", "1234")), std::nullopt);
    // The shop's id is its owner's uid, so the owner has to be registered before any shop document
    // can be written.
    const QString shop = owner.device->currentUser()->uid;
    // What the accounts issue's addSeller writes, through the cloud interface.
    cloud::test::ok(QCoro::waitFor(owner.device->setDocument("businesses/" + shop,
        FieldMap{{"uid", shop}, {"ownerName", "Mama Neema"}, {"phone", "712345678"}},
        cloud::SetOptions::mergeFields())));
    cloud::test::ok(
        QCoro::waitFor(owner.device->setDocument(QStringLiteral("businesses/%1/sellers/seller_1").arg(shop),
            FieldMap{{"id", "seller_1"}, {"name", "Juma"}, {"username", "Juma"}, {"usernameLower", "juma"},
                {"role", "seller"}, {"isActive", true}},
            cloud::SetOptions::mergeFields())));
    // The PIN goes through a server call and is not among the fields of the seller document
    // written above.
    const AccountResult set = QCoro::waitFor(owner.functions->callAccount(
        "setSellerPin", FieldMap{{"shopId", shop}, {"sellerId", "seller_1"}, {"pin", "5678"}}));
    ASSERT_TRUE(set.has_value()) << set.error().toString().toStdString();

    App till(*cloud_);
    // A seller signs in with the shop's phone number, its own PIN and its user name; the name is
    // what sets this apart from an owner's sign-in.
    const PinLoginResult r
        = QCoro::waitFor(till.functions->signInWithPin("0712345678", "5678", QString("juma")));
    ASSERT_FALSE(r.error) << r.error->toStdString();
    EXPECT_EQ(r.sellerId, "seller_1");
    EXPECT_EQ(r.shopId, shop);
    // The owner chose this PIN, so the seller is told to replace it. The flag is gone after
    // changeMyPin succeeds, as the later sign-in shows.
    EXPECT_TRUE(r.mustChangePin);
    // The seller's session opens the shop's documents.
    EXPECT_EQ(cloud::test::errorCode(
                  QCoro::waitFor(till.device->getDocument("businesses/" + shop, cloud::Source::Server))),
        "ok");

    // The seller picks its own PIN; a wrong old PIN counts against it.
    const AccountResult wrong = QCoro::waitFor(
        till.functions->callAccount("changeMyPin", FieldMap{{"oldPin", "0000"}, {"newPin", "2468"}}));
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().code, "wrong_pin");
    // One of the five tries is used up: 5 - 1 = 4.
    EXPECT_EQ(wrong.error().attemptsLeft, 4);
    ASSERT_TRUE(QCoro::waitFor(
        till.functions->callAccount("changeMyPin", FieldMap{{"oldPin", "5678"}, {"newPin", "2468"}}))
                    .has_value());
    // Upper case finds the same seller, so user names are matched without regard to case.
    const PinLoginResult again
        = QCoro::waitFor(till.functions->signInWithPin("712345678", "2468", QString("JUMA")));
    EXPECT_FALSE(again.error);
    EXPECT_FALSE(again.mustChangePin);

    // Unknown user names and suspended sellers are told apart.
    EXPECT_EQ(QCoro::waitFor(till.functions->signInWithPin("712345678", "2468", QString("asha"))).error,
        "no_username");
    // The merge changes isActive and leaves the other fields alone; a plain write would replace
    // the whole document and lose the user name. The PIN used next is correct, so only the
    // suspension can explain the refusal.
    cloud::test::ok(
        QCoro::waitFor(owner.device->setDocument(QStringLiteral("businesses/%1/sellers/seller_1").arg(shop),
            FieldMap{{"isActive", false}}, cloud::SetOptions::mergeFields())));
    EXPECT_EQ(QCoro::waitFor(till.functions->signInWithPin("712345678", "2468", QString("juma"))).error,
        "deactivated");
}

TEST_F(CallableEndToEnd, WithCodesOnANumberIsVerifiedBeforeItsAccountIsMade)
{
    // Codes are off after set-up. Once they are on, registering a number that has not been checked
    // is refused.
    server_->setPhoneCodesEnabled(true);
    App app(*cloud_);
    EXPECT_EQ(QCoro::waitFor(app.functions->registerAccount("0754 000 111", "1234")), "not_verified");

    ASSERT_EQ(QCoro::waitFor(app.otp->sendCode("0754 000 111")).status, OtpSendStatus::sent);
    ASSERT_EQ(sender_->sent.size(), 1);
    EXPECT_EQ(sender_->sent.last().to, "+255754000111");
    // A repeat straight after the first request is turned down, so the code read below is still
    // the one from the first message.
    EXPECT_EQ(QCoro::waitFor(app.otp->sendCode("0754 000 111")).status, OtpSendStatus::tooManyRequests);
    const QString code = sender_->lastCode();
    // Picks a different value should the real code happen to be 000000, so this try is always
    // wrong.
    const QString wrong = code == "000000" ? "111111" : "000000";
    // A wrong try does not end the session: the right code still works after it.
    EXPECT_EQ(QCoro::waitFor(app.otp->verify(wrong)).status, OtpVerifyStatus::wrongCode);
    EXPECT_EQ(QCoro::waitFor(app.otp->verify(code)).status, OtpVerifyStatus::success);
    EXPECT_EQ(app.otp->registered(), false);
    EXPECT_EQ(QCoro::waitFor(app.otp->verify(code)).status, OtpVerifyStatus::noSession); // single use
    // Registration succeeds even after the code service is cleared, so the proof that the number
    // was checked does not depend on what that service holds.
    app.otp->clear();
    EXPECT_EQ(QCoro::waitFor(app.functions->registerAccount("0754 000 111", "1234")), std::nullopt);

    // The same number checked again is now known.
    App other(*cloud_);
    // This request goes through, unlike the repeat above, which came while the first code was
    // still unused.
    ASSERT_EQ(QCoro::waitFor(other.otp->sendCode("754000111")).status, OtpSendStatus::sent);
    EXPECT_EQ(QCoro::waitFor(other.otp->verify(sender_->lastCode())).status, OtpVerifyStatus::success);
    EXPECT_EQ(other.otp->registered(), true);

    // The switch takes effect on an app that is already running; it need not be built again.
    server_->setPhoneCodesEnabled(false);
    EXPECT_EQ(QCoro::waitFor(other.otp->sendCode("754000111")).status, OtpSendStatus::notSupportedOnWeb);
}

} // namespace
} // namespace tendaro
