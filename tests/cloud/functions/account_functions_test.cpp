// Accounts on the server: creation, PIN sign-in with lock-out, sellers and
// their PINs, and the account settings, through real devices.

#include "functions_test_support.h"

#include "cloud/functions/pin_hash.h"

namespace tendaro::server::test {
namespace {

// Drives the account functions from registration to phone verification and checks their answers as
// short status/reason texts. Calls go out either without a session or through a signed-in device,
// which is how the tests tell who may do what. A seller takes several steps in order: the owner
// registers and signs in, writes the shop and seller documents, then sets a PIN, and only then can
// the seller sign in. Results are checked in the replies and, where it matters, in the stored
// documents.
const QString kOwnerPhone = QStringLiteral("0712 345-678");

// Holds the owner's session for one test; googletest builds a new fixture for each test, so
// nothing carries over between them.
class AccountFunctions : public FunctionsTest
{
protected:
    // An owner with a main shop document and one seller document, as the
    // app writes them through the cloud interface.
    void makeShopWithSeller(const QString& sellerId, const QString& username, bool active = true)
    {
        // Only the first call registers the owner and creates the shop. Later calls find owner_
        // set and just add sellers to the same shop.
        if (owner_.isEmpty()) {
            owner_ = registerOwner(kOwnerPhone, "1234");
            auto login = call("pinLogin", FieldMap{{"phone", kOwnerPhone}, {"pin", "1234"}});
            // A failed ASSERT here leaves only this helper; the calling test carries on.
            ASSERT_TRUE(login.has_value());
            ownerDevice_ = signedInClient(login->toMap().value("token").toString());
            cloud::test::ok(QCoro::waitFor(ownerDevice_->setDocument(
                "businesses/" + owner_, FieldMap{{"businessName", "Duka"}, {"uid", owner_}}, {})));
        }
        // No PIN is written here. A seller made this way cannot sign in until setSellerPin has
        // been called for it.
        cloud::test::ok(QCoro::waitFor(
            ownerDevice_->setDocument(QStringLiteral("businesses/%1/sellers/%2").arg(owner_, sellerId),
                FieldMap{{"id", sellerId}, {"username", username}, {"usernameLower", username.toLower()},
                    {"role", "seller"}, {"isActive", active}},
                cloud::SetOptions::mergeFields())));
    }

    // Calls as the owner whatever shop is named, so makeShopWithSeller must have run first:
    // ownerDevice_ is null until then.
    CloudResult<FieldValue> setSellerPin(const QString& shop, const QString& sellerId, const QString& pin)
    {
        return call(
            *ownerDevice_, "setSellerPin", FieldMap{{"shopId", shop}, {"sellerId", sellerId}, {"pin", pin}});
    }

    // The owner's uid, which also serves as the shop's document id; empty means that no shop has
    // been made yet.
    QString owner_;
    std::unique_ptr<EmbeddedClient> ownerDevice_;
};

TEST_F(AccountFunctions, RegistrationKeepsOnlyASaltedHashWhereNoClientCanRead)
{
    const QString uid = registerOwner(kOwnerPhone, "4821");
    ASSERT_EQ(uid.size(), 28);
    EXPECT_EQ(uid, uid.toLower());

    const FieldMap secret = serverDoc("account_secrets/" + uid);
    const QString hash = secret.value("pinHash").toString();
    EXPECT_TRUE(hash.startsWith("pbkdf2-sha256$1000$")) << hash.toStdString();
    EXPECT_FALSE(hash.contains("4821"));
    // The stored text is not the PIN, so a candidate is checked with secretMatches and not by
    // comparing strings.
    EXPECT_TRUE(secretMatches(hash, "4821"));
    // The phone document is named by the nine digits left after the leading 0, the space and the
    // dash are dropped: "0712 345-678" becomes 712345678.
    EXPECT_EQ(serverDoc("account_phones/712345678").value("uid"), FieldValue(uid));

    // Not even the account itself reads its secrets.
    auto login = call("pinLogin", FieldMap{{"phone", "+255712345678"}, {"pin", "4821"}});
    ASSERT_TRUE(login.has_value());
    auto owner = signedInClient(login->toMap().value("token").toString());
    EXPECT_EQ(cloud::test::errorCode(
                  QCoro::waitFor(owner->getDocument("account_secrets/" + uid, cloud::Source::Server))),
        "permission-denied");
    auto claims = QCoro::waitFor(owner->idTokenClaims());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(claims->value("role"), FieldValue("admin"));

    // The same number in another form is the same account.
    EXPECT_EQ(outcome(call("registerAccount", FieldMap{{"phone", "255712345678"}, {"pin", "1111"}})),
        "already-exists/exists");
}

TEST_F(AccountFunctions, RefusesMalformedArguments)
{
    struct Case
    {
        const char* function;
        FieldMap data;
        const char* expected;
    };
    // The malformed rows are a phone with eight digits, a PIN with a letter, a PIN sent as a
    // number, a phone with a slash and a missing PIN. The last row is well formed but unknown, so
    // it passes the argument checks and fails at the lookup with another reason.
    const std::vector<Case> cases{
        {"registerAccount", {{"phone", "71234567"}, {"pin", "1234"}}, "invalid-argument/invalid_argument"},
        {"registerAccount", {{"phone", "712345678"}, {"pin", "12a4"}}, "invalid-argument/invalid_argument"},
        {"registerAccount", {{"phone", "712345678"}, {"pin", 1234}}, "invalid-argument/invalid_argument"},
        {"pinLogin", {{"phone", "712/345678"}, {"pin", "1234"}}, "invalid-argument/invalid_argument"},
        {"pinLogin", {{"phone", "712345678"}}, "invalid-argument/invalid_argument"},
        {"pinLogin", {{"phone", "799999999"}, {"pin", "1234"}}, "not-found/no_account"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(call(c.function, c.data)), c.expected)
            << c.function << ' ' << c.data.value("phone").debugText().toStdString();
    }
}

TEST_F(AccountFunctions, WrongPinsCountDownThenLockForFifteenMinutes)
{
    const QString uid = registerOwner(kOwnerPhone, "1234");
    const FieldMap wrong{{"phone", "712345678"}, {"pin", "9999"}};
    // Five wrong PINs lock the account: the first four report 4, 3, 2 and 1 attempts left, and the
    // fifth reports the lock instead.
    for (int left : {4, 3, 2, 1}) {
        auto r = call("pinLogin", wrong);
        ASSERT_EQ(outcome(r), "permission-denied/wrong_pin");
        EXPECT_EQ(r.error().details, FieldValue(FieldMap{{"attemptsLeft", left}}));
    }
    auto locked = call("pinLogin", wrong);
    ASSERT_EQ(outcome(locked), "resource-exhausted/locked");
    // The exact comparison below relies on the test clock standing still between the call and this
    // line; the test moves it with advance.
    const qint64 until = nowMs() + 15 * 60 * 1000;
    EXPECT_EQ(locked.error().details, FieldValue(FieldMap{{"lockedUntil", until}}));

    // While locked even the right PIN is refused, with the same end.
    advance(14min);
    auto still = call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}});
    ASSERT_EQ(outcome(still), "resource-exhausted/locked");
    EXPECT_EQ(still.error().details, FieldValue(FieldMap{{"lockedUntil", until}}));

    // Afterwards the count starts afresh, and a success clears it.
    advance(1min);
    // The full fifteen minutes have now passed. Four attempts left, and not an immediate new lock,
    // shows that the old five failures no longer count.
    EXPECT_EQ(call("pinLogin", wrong).error().details, FieldValue(FieldMap{{"attemptsLeft", 4}}));
    EXPECT_EQ(
        outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}, {"appBuild", 14}})), "ok");
    const FieldMap secret = serverDoc("account_secrets/" + uid);
    EXPECT_EQ(secret.value("failedAttempts"), FieldValue(0));
    EXPECT_TRUE(secret.value("lockedUntil").isNull());
    // The optional appBuild argument of the successful sign-in is stored with the secrets.
    EXPECT_EQ(secret.value("lastAppBuild"), FieldValue(14));
}

TEST_F(AccountFunctions, ASellerSignsInWithTheOwnersPhoneItsUserNameAndItsPin)
{
    makeShopWithSeller("seller_1", "Juma");
    ASSERT_EQ(outcome(setSellerPin(owner_, "seller_1", "5678")), "ok");

    // Seller documents, which every member reads, carry no PIN.
    const FieldMap doc = serverDoc(QStringLiteral("businesses/%1/sellers/seller_1").arg(owner_));
    EXPECT_FALSE(doc.contains("pin"));
    EXPECT_FALSE(doc.contains("pinHash"));
    // makeShopWithSeller does not write this field, so the mark comes from setSellerPin.
    EXPECT_EQ(doc.value("mustChangePinOnFirstLogin"), FieldValue(true));

    // The user name is matched without its outer spaces and in lower case: " JUMA " finds "juma".
    // The phone again reduces to 712345678.
    auto r
        = call("pinLogin", FieldMap{{"phone", "+255 712 345 678"}, {"pin", "5678"}, {"username", " JUMA "}});
    ASSERT_EQ(outcome(r), "ok");
    const FieldMap reply = r->toMap();
    EXPECT_EQ(reply.value("sellerId"), FieldValue("seller_1"));
    EXPECT_EQ(reply.value("shopId"), FieldValue(owner_));
    EXPECT_EQ(reply.value("mustChangePin"), FieldValue(true));
    auto seller = signedInClient(reply.value("token").toString());
    // The session works in the shop as the rules see it.
    EXPECT_EQ(cloud::test::errorCode(
                  QCoro::waitFor(seller->getDocument("businesses/" + owner_, cloud::Source::Server))),
        "ok");
    // Signs a second client in with the same token, then compares its claims as a whole, so an
    // extra claim would fail as well as a missing one.
    auto claims = QCoro::waitFor(signedInClient(reply.value("token").toString())->idTokenClaims());
    ASSERT_TRUE(claims.has_value());
    EXPECT_EQ(*claims, cloud::test::sellerClaims(owner_, "seller_1"));

    // The seller picks its own PIN; the must-change mark goes.
    EXPECT_EQ(outcome(call(*seller, "changeMyPin", FieldMap{{"oldPin", "0000"}, {"newPin", "2468"}})),
        "permission-denied/wrong_pin");
    EXPECT_EQ(outcome(call(*seller, "changeMyPin", FieldMap{{"oldPin", "5678"}, {"newPin", "2468"}})), "ok");
    auto again = call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "2468"}, {"username", "juma"}});
    ASSERT_EQ(outcome(again), "ok");
    EXPECT_EQ(again->toMap().value("mustChangePin"), FieldValue(false));
    // The mark must go from the seller document too, not just from the sign-in reply.
    EXPECT_EQ(serverDoc(QStringLiteral("businesses/%1/sellers/seller_1").arg(owner_))
                  .value("mustChangePinOnFirstLogin"),
        FieldValue(false));
}

TEST_F(AccountFunctions, SellerRefusalsByCase)
{
    makeShopWithSeller("seller_1", "juma");
    makeShopWithSeller("seller_2", "asha", false);
    makeShopWithSeller("seller_3", "neema");
    // Only seller_1 and seller_2 get a PIN. The third is left without one to reach the no_pin
    // case.
    ASSERT_EQ(outcome(setSellerPin(owner_, "seller_1", "5678")), "ok");
    ASSERT_EQ(outcome(setSellerPin(owner_, "seller_2", "5678")), "ok");
    struct Case
    {
        const char* username;
        const char* pin;
        const char* expected;
    };
    // The row for asha uses her right PIN, so the refusal comes from the inactive account and not
    // from the PIN. Each row has its own reason, which lets a caller tell the cases apart.
    const Case cases[] = {
        {"zawadi", "5678", "not-found/no_username"},
        {"asha", "5678", "permission-denied/deactivated"},
        {"neema", "5678", "failed-precondition/no_pin"},
        {"juma", "1111", "permission-denied/wrong_pin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(outcome(call("pinLogin",
                      FieldMap{{"phone", "712345678"}, {"pin", c.pin}, {"username", c.username}})),
            c.expected)
            << c.username;
    }
}

TEST_F(AccountFunctions, OnlyTheShopsOwnerSetsASellersPin)
{
    makeShopWithSeller("seller_1", "juma");
    ASSERT_EQ(outcome(setSellerPin(owner_, "seller_1", "5678")), "ok");
    auto sellerLogin
        = call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "5678"}, {"username", "juma"}});
    ASSERT_TRUE(sellerLogin.has_value());
    auto seller = signedInClient(sellerLogin->toMap().value("token").toString());
    auto stranger = signedInClient(cloud_->mintCustomToken("stranger", {}));
    // The PIN 0000 differs from the real 5678, so the sign-in at the end would fail if one of
    // these calls had taken effect.
    const FieldMap args{{"shopId", owner_}, {"sellerId", "seller_1"}, {"pin", "0000"}};

    // Belonging to the shop is not enough: its own seller gets the same refusal as a stranger,
    // while a call without a session is stopped earlier as unauthenticated.
    EXPECT_EQ(outcome(call(*seller, "setSellerPin", args)), "permission-denied/not_owner");
    EXPECT_EQ(outcome(call(*stranger, "setSellerPin", args)), "permission-denied/not_owner");
    EXPECT_EQ(outcome(call("setSellerPin", args)), "unauthenticated/signin");
    // The slash would turn the shop id into a longer document path, so the argument is refused
    // even though the owner is calling.
    EXPECT_EQ(outcome(call(*ownerDevice_, "setSellerPin",
                  FieldMap{{"shopId", owner_ + "/sellers"}, {"sellerId", "seller_1"}, {"pin", "0000"}})),
        "invalid-argument/invalid_argument");
    // Five digits are refused, with the reason invalid_pin and not the general invalid_argument.
    EXPECT_EQ(outcome(setSellerPin(owner_, "seller_1", "12345")), "invalid-argument/invalid_pin");
    // The seller's PIN is unchanged by the refused calls.
    EXPECT_EQ(
        outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "5678"}, {"username", "juma"}})),
        "ok");
}

TEST_F(AccountFunctions, ANewTemporaryPinLiftsASellersLockOut)
{
    makeShopWithSeller("seller_1", "juma");
    ASSERT_EQ(outcome(setSellerPin(owner_, "seller_1", "5678")), "ok");
    const FieldMap wrong{{"phone", "712345678"}, {"pin", "0000"}, {"username", "juma"}};
    // Four failures stay below the limit; the fifth, after the loop, brings the lock.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(outcome(call("pinLogin", wrong)), "permission-denied/wrong_pin");
    }
    ASSERT_EQ(outcome(call("pinLogin", wrong)), "resource-exhausted/locked");
    // The clock is not moved after this, so the sign-in below can succeed only if setting a PIN
    // also ends the lock.
    ASSERT_EQ(outcome(setSellerPin(owner_, "seller_1", "1357")), "ok");
    EXPECT_EQ(
        outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1357"}, {"username", "juma"}})),
        "ok");
}

TEST_F(AccountFunctions, TheOwnerChangesItsPinAndSellerSecuritySettings)
{
    makeShopWithSeller("seller_1", "juma");
    // The old PIN is right here, so the two-digit new one is the cause of the refusal, and 1234
    // remains valid for the next call.
    EXPECT_EQ(outcome(call(*ownerDevice_, "changeMyPin", FieldMap{{"oldPin", "1234"}, {"newPin", "12"}})),
        "invalid-argument/invalid_pin");
    EXPECT_EQ(
        outcome(call(*ownerDevice_, "changeMyPin", FieldMap{{"oldPin", "1234"}, {"newPin", "4321"}})), "ok");
    EXPECT_EQ(outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "1234"}})),
        "permission-denied/wrong_pin");
    EXPECT_EQ(outcome(call("pinLogin", FieldMap{{"phone", "712345678"}, {"pin", "4321"}})), "ok");

    auto security = call(*ownerDevice_, "getSellerSecurity", FieldMap{});
    ASSERT_TRUE(security.has_value());
    // These are the settings before anything was stored: no verified sellers, and resets allowed.
    EXPECT_EQ(*security, FieldValue(FieldMap{{"verified", FieldMap{}}, {"resetEnabled", true}}));
    // The text "no" is not converted to a bool; the argument has to be one.
    EXPECT_EQ(outcome(call(*ownerDevice_, "setSellerResetEnabled", FieldMap{{"enabled", "no"}})),
        "invalid-argument/invalid_argument");
    EXPECT_EQ(outcome(call(*ownerDevice_, "setSellerResetEnabled", FieldMap{{"enabled", false}})), "ok");
    EXPECT_EQ(call(*ownerDevice_, "getSellerSecurity", FieldMap{})->toMap().value("resetEnabled"),
        FieldValue(false));
    EXPECT_EQ(outcome(call("getSellerSecurity", FieldMap{})), "unauthenticated/signin");
}

TEST_F(AccountFunctions, AVerifiedSellerPhoneIsListedMasked)
{
    makeShopWithSeller("seller_1", "juma");
    functions_->setPhoneCodesEnabled(true);
    const FieldMap verify{
        {"shopId", owner_}, {"sellerId", "seller_1"}, {"phone", "0754 111 222"}, {"code", "000000"}};
    // Codes are switched on, but none was requested for this phone, which is reported differently
    // from a wrong code.
    EXPECT_EQ(outcome(call(*ownerDevice_, "verifySellerPhone", verify)), "not-found/no_request");

    ASSERT_EQ(outcome(call("requestPhoneOtp", FieldMap{{"phone", "0754 111 222"}})), "ok");
    // The sender files the code under the full international number, so "0754 111 222" is looked
    // up as +255754111222.
    const QString code = sender_->lastCodeTo("+255754111222");
    ASSERT_EQ(code.size(), 6);
    // Picks a code sure to differ from the real one: 000000, or 111111 if the real one happens to
    // be 000000.
    const QString wrongCode = code == "000000" ? "111111" : "000000";
    FieldMap wrong = verify;
    wrong.insert("code", wrongCode);
    EXPECT_EQ(outcome(call(*ownerDevice_, "verifySellerPhone", wrong)), "permission-denied/wrong_code");
    // The same request is used again: one wrong code does not use it up.
    FieldMap right = verify;
    right.insert("code", code);
    auto r = call(*ownerDevice_, "verifySellerPhone", right);
    ASSERT_EQ(outcome(r), "ok");
    // The mask keeps the country code, the first digit and the last three: +255754111222 shows as
    // +255 7** *** 222.
    EXPECT_EQ(r->toMap().value("maskedPhone"), FieldValue("+255 7** *** 222"));
    EXPECT_EQ(call(*ownerDevice_, "getSellerSecurity", FieldMap{})->toMap().value("verified"),
        FieldValue(FieldMap{{"seller_1", "+255 7** *** 222"}}));

    // With codes switched off, the arguments that worked a moment ago are refused as disabled.
    functions_->setPhoneCodesEnabled(false);
    EXPECT_EQ(outcome(call(*ownerDevice_, "verifySellerPhone", right)), "failed-precondition/disabled");
}

} // namespace
} // namespace tendaro::server::test
