// PIN entry: the message tables and waiting texts, the cloud judging the
// owner's PIN (the device's copy where it cannot), the seller paths with
// the forced change of a temporary PIN, and the shell replacing the whole
// stack.

#include "screenshots.h"
#include "signin_test_support.h"

#include "models/customer.h"

#include "cloud/security_rules.h"
#include "core/services/shop_service.h"
#include "core/widgets/snack_bar.h"
#include "features/auth/forgot_pin_page.h"
#include "features/auth/new_pin_sheet.h"
#include "widgets/pin_pad.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace tendaro::test {
namespace {

using auth::PinEntryArgs;
using auth::PinEntryPage;
using namespace std::chrono_literals;

// The refusal without a count of remaining attempts. The cloud's early refusals and the device's
// own check share this text, so it alone does not tell which of the two judged the PIN.
const QString kPinError = QStringLiteral("PIN si sahihi. Jaribu tena.");
const QString kMustChange = QStringLiteral("Lazima uweke PIN yako mwenyewe ili kuendelea.");
// What a one-minute lock-out reads once some of that minute has passed. With 59 seconds left there
// are no whole minutes, plus the one under way, which gives 1; a full 60 seconds would read 2.
const QString kLockedOneMinute
    = QStringLiteral("Umekosea mara nyingi. Subiri dakika 1 au bonyeza \"Umesahau PIN?\".");
// The local lock-out just started: one whole minute left and the one under way.
const QString kLockStarted
    = QStringLiteral("Umekosea mara nyingi. Subiri dakika 2 au bonyeza \"Umesahau PIN?\".");

// Moments on a fixed time line, given in seconds from an arbitrary start. at(0) serves as "now"
// and at(40) is forty seconds later, so the text tests do not depend on the real clock.
DateTime at(qint64 seconds)
{
    return DateTime::fromMicrosecondsSinceEpoch(1'700'000'000'000'000 + seconds * 1'000'000);
}

// Below an hour the text shows the whole minutes left plus one: 870 seconds are 14 whole minutes,
// so it says 15. From an hour on it rounds the whole minutes up to hours: 3660 seconds are 61
// minutes, so it says 2 hours, while 3659 seconds still count as 60 minutes and say 1.
TEST(PinEntryTexts, TheWaitingTextCountsTheMinuteUnderWayThenWholeHoursRoundedUp)
{
    struct Case
    {
        // No value stands for a lock whose end is not known. It reads like a full fifteen minutes,
        // 16 in the text. Negative values are ends that have already passed and still read as one
        // minute.
        std::optional<qint64> secondsLeft;
        const char* text;
    };
    const Case cases[] = {
        {14 * 60 + 30, "dakika 15"},
        {40, "dakika 1"},
        {std::nullopt, "dakika 16"},
        {60 * 60, "saa 1"},
        {61 * 60, "saa 2"},
        {2 * 3600 + 5 * 60, "saa 3"},
        {30, "dakika 1"},
        // The edges around them.
        {15 * 60, "dakika 16"},
        {60, "dakika 2"},
        {59, "dakika 1"},
        {0, "dakika 1"},
        {-90, "dakika 1"},
        {59 * 60 + 59, "dakika 60"},
        {60 * 60 - 1, "dakika 60"},
        {60 * 60 + 59, "saa 1"},
    };
    for (const Case& c : cases) {
        const std::optional<DateTime> until
            = c.secondsLeft ? std::optional<DateTime>(at(*c.secondsLeft)) : std::nullopt;
        // The function takes the end and the present as two moments, so the seconds of each case
        // are turned into an end relative to at(0).
        EXPECT_EQ(PinEntryPage::waitingText(until, at(0)), QString::fromUtf8(c.text))
            << c.secondsLeft.value_or(-1);
    }
}

// Turns each error code into the text the user reads. The number of attempts left is mentioned
// from two downwards; with three left the message is the plain one. Codes without a text of their
// own, such as "internal", fall back to the general failure.
TEST(PinEntryTexts, EveryRefusalHasItsMessage)
{
    struct OwnerCase
    {
        PinLoginResult result;
        QString message;
    };
    const OwnerCase owner[] = {
        {{.error = "no_account"}, "Namba hii haijasajiliwa. Tafadhali sajili kwanza."},
        {{.error = "wrong_pin"}, kPinError},
        {{.error = "wrong_pin", .attemptsLeft = 3}, kPinError},
        {{.error = "wrong_pin", .attemptsLeft = 2}, "PIN si sahihi. Majaribio 2 yamebaki."},
        {{.error = "wrong_pin", .attemptsLeft = 1}, "PIN si sahihi. Majaribio 1 yamebaki."},
        {{.error = "locked", .lockedUntil = at(14 * 60 + 30)},
            "Umekosea mara nyingi. Subiri dakika 15 au bonyeza \"Umesahau PIN?\"."},
        {{.error = "locked"}, "Umekosea mara nyingi. Subiri dakika 16 au bonyeza \"Umesahau PIN?\"."},
        {{.error = "network"}, "Tatizo la mtandao. Jaribu tena."},
        {{.error = "failed"}, "Imeshindwa kuingia. Jaribu tena."},
        {{.error = "wipe_failed"}, "Imeshindwa kuingia. Jaribu tena."},
        {{.error = "internal"}, "Imeshindwa kuingia. Jaribu tena."},
    };
    for (const OwnerCase& c : owner) {
        EXPECT_EQ(PinEntryPage::ownerMessage(c.result, at(0)), c.message) << c.result.error->toStdString();
    }
    // An owner stored on this device but unknown to the cloud is never asked
    // to register; every other code reads the same.
    for (const OwnerCase& c : owner) {
        // The third argument says that the owner is stored on this device. It changes the answer
        // for "no_account" alone, which is why the same table can be run a second time with one
        // replacement.
        const QString expected
            = *c.result.error == QLatin1String("no_account") ? PinEntryPage::kUnknownToCloud : c.message;
        EXPECT_EQ(PinEntryPage::ownerMessage(c.result, at(0), true), expected)
            << c.result.error->toStdString();
    }
    // Being told to register would mislead an owner whose books are already here, so the text must
    // not contain the word for it.
    EXPECT_FALSE(PinEntryPage::kUnknownToCloud.contains(QStringLiteral("sajili")));

    const std::pair<SellerLoginKind, const char*> seller[] = {
        {SellerLoginKind::adminNotFound, "Namba ya admin haipo. Angalia namba."},
        {SellerLoginKind::usernameNotFound, "Username haipo. Muulize admin akusajili."},
        {SellerLoginKind::deactivated, "Akaunti yako imesimamishwa. Wasiliana na admin."},
        {SellerLoginKind::locked, "Umejaribu mara nyingi. Subiri kidogo."},
        {SellerLoginKind::networkError, "Tatizo la mtandao. Jaribu tena."},
        {SellerLoginKind::wrongPin, "Username au PIN si sahihi."},
        {SellerLoginKind::failed, "Imeshindwa kuingia. Jaribu tena."},
    };
    for (const auto& [kind, text] : seller) {
        // A seller's refusal is worded from its kind alone: a locked seller is told to wait,
        // without a number of minutes.
        EXPECT_EQ(PinEntryPage::sellerMessage(kind), QString::fromUtf8(text));
    }
}

// Adds nothing to SignInTest. GoogleTest names a suite after its fixture, so the class gives the
// PIN cases a suite of their own.
class PinEntryTest : public SignInTest
{
};

TEST_F(PinEntryTest, TheCloudJudgesTheStoredOwnersPinAndTheDeviceFollowsIt)
{
    // The cloud's lock-outs in the device's time.
    cloud.backend->setClockForTesting([this] { return device->clock.now().time_since_epoch().count(); });
    // The backend got its clock above, before the first attempt. Both sides must share one time
    // line, or advancing the device's clock would not run down the cloud's lock.
    device->init();
    device->registerOwner(kPhoneA, QStringLiteral("1234"));
    PinEntryPage* page = openPin({.phone = kPhoneA, .isAdmin = true, .remote = false});
    ASSERT_TRUE(page->hasForgotLink());
    // The server's own document for this owner. It holds the count of failed attempts and the end
    // of the lock, which lets the test compare the screen with what the cloud really stored.
    const QString secret
        = QString::fromLatin1(cloud::server_only::kAccountSecrets) + u'/' + device->auth->adminUser()->id;
    // Builds the expected text anew at each call from the stored end and the present time. It has
    // to be a function because the number of minutes changes as the clock moves.
    const auto cloudLock = [&] {
        const qint64 until = cloud.doc(secret).value(QStringLiteral("lockedUntil")).toInteger();
        return PinEntryPage::ownerMessage(
            {.error = "locked", .lockedUntil = DateTime::fromMillisecondsSinceEpoch(until)},
            DateTime::fromMicrosecondsSinceEpoch(device->clock.now().time_since_epoch().count()));
    };
    // The cloud's count and its fifteen minutes, not a minute here.
    const QString wrong[] = {kPinError, kPinError, QStringLiteral("PIN si sahihi. Majaribio 2 yamebaki."),
        QStringLiteral("PIN si sahihi. Majaribio 1 yamebaki.")};
    // Four wrong PINs: the first two bring the plain message, the next two count down from 2 to 1.
    // After each the digits are cleared and the dots show the error, so the next try starts empty.
    for (const QString& expected : wrong) {
        typePin(page, QStringLiteral("9999"));
        EXPECT_EQ(page->errorMessage(), expected);
        EXPECT_EQ(page->digitCount(), 0);
        EXPECT_TRUE(page->dots()->hasError());
    }
    typePin(page, QStringLiteral("9999"));
    // The fifth wrong PIN starts the cloud's lock of fifteen minutes, which reads 16 because the
    // minute under way is counted as well.
    EXPECT_TRUE(page->errorMessage().contains(QStringLiteral("Subiri dakika 16")))
        << page->errorMessage().toStdString();
    EXPECT_EQ(page->errorMessage(), cloudLock());
    // Nobody gets in while it runs, the right PIN included, here offline too.
    device->clock.advance(std::chrono::minutes(3));
    // The device has to remember the cloud's lock: with the cloud switched off, its own copy of
    // the PIN would otherwise let the owner in.
    for (const bool cloudUp : {true, false}) {
        device->cloudReady = cloudUp;
        typePin(page, QStringLiteral("1234"));
        EXPECT_EQ(page->errorMessage(), cloudLock()) << cloudUp;
        EXPECT_FALSE(device->auth->currentUser());
        EXPECT_FALSE(shellShown());
    }

    // The lock run out: the right PIN opens the shop and clears the count.
    device->cloudReady = true;
    // Together with the three minutes above this makes sixteen, past the end of the fifteen-minute
    // lock.
    device->clock.advance(std::chrono::minutes(13));
    typePin(page, QStringLiteral("1234"));
    EXPECT_TRUE(shellShown());
    EXPECT_EQ(services.wipes, 0);
    EXPECT_EQ(services.warnings, 0);
    ASSERT_TRUE(device->auth->isAdmin());
    // The accepted PIN resets the server's count, so earlier mistakes do not shorten the next
    // series of attempts.
    EXPECT_EQ(cloud.doc(secret).value(QStringLiteral("failedAttempts")).toInteger(), 0);
    QCoro::waitFor(device->auth->logout());
    // Asks the device's own check directly after signing out: neither the wrong PINs nor the
    // cloud's lock may have left a local lock-out behind.
    EXPECT_EQ(device->auth->loginAdmin(kPhoneA, QStringLiteral("1234")).status, LocalPinStatus::ok);
}

// Where the cloud cannot be reached (a linked till whose main till is off)
// the device's copy judges, with its own lock-out.
TEST_F(PinEntryTest, OfflineTheDevicesCopyJudgesTheStoredOwner)
{
    device->init();
    device->registerOwner(kPhoneA, QStringLiteral("1234"));
    // Switched off after the registration, so the owner exists in both places and just the way to
    // the cloud is cut.
    device->cloudReady = false;
    PinEntryPage* page = openPin({.phone = kPhoneA, .isAdmin = true, .remote = false});
    for (int i = 1; i <= AuthState::kLocalPinAttempts; ++i) {
        typePin(page, QStringLiteral("9999"));
        // The fifth wrong PIN starts the lock-out, and says so.
        EXPECT_EQ(page->errorMessage(), i < AuthState::kLocalPinAttempts ? kPinError : kLockStarted) << i;
    }
    typePin(page, QStringLiteral("1234"));
    // The right PIN is refused as well while the lock runs. Less than a full minute is left by
    // now, so the text has gone from 2 to 1.
    EXPECT_EQ(page->errorMessage(), kLockedOneMinute);
    EXPECT_FALSE(device->auth->currentUser());
    // More than the one minute that the local lock lasts, so the device's copy may judge again.
    device->clock.advance(std::chrono::minutes(2));
    typePin(page, QStringLiteral("1234"));
    EXPECT_TRUE(shellShown());
    EXPECT_TRUE(device->auth->isAdmin());
}

// The shop was copied from another computer (or its cloud data removed): the
// owner is stored here, the cloud has no account for the number.
TEST_F(PinEntryTest, ALockOutHoldsForTheRightPinAndAnOwnerUnknownToTheCloudIsNotSentToRegister)
{
    device->init();
    // Registered with a ready-made id on the device's own state, in place of the registerOwner
    // helper, so that the cloud has no account for the number.
    QCoro::waitFor(device->auth->registerAdmin(
        QStringLiteral("Mama Neema"), kPhoneA, QStringLiteral("1234"), QStringLiteral("copied-owner")));
    QCoro::waitFor(device->auth->logout());
    device->settle();
    PinEntryPage* page = openPin({.phone = kPhoneA, .isAdmin = true, .remote = false});
    // The cloud can be reached here but does not know the owner, so the device's copy judges and
    // its own attempts are counted, as they are offline.
    for (int i = 1; i <= AuthState::kLocalPinAttempts; ++i) {
        typePin(page, QStringLiteral("9999"));
    }
    EXPECT_EQ(page->errorMessage(), kLockStarted);
    if (screenshotsWanted()) {
        window->resize(1366, 768);
        settleUi();
        QTest::qWait(400);
        EXPECT_TRUE(keepScreenshot(window.get(), QStringLiteral("pin_lockout.png")));
    }

    // A PIN together with the state of the cloud, so that the lock is tried with the right and the
    // wrong PIN, and with the right one offline too.
    struct Try
    {
        const char* pin;
        bool cloudUp;
    };
    // While the lock lasts, every answer is the lock, the right PIN included.
    for (const Try t : {Try{"1234", true}, Try{"9999", true}, Try{"1234", false}}) {
        device->cloudReady = t.cloudUp;
        typePin(page, QString::fromLatin1(t.pin));
        // Neither the cloud's "no account" nor a plain "wrong PIN" may take the place of the lock
        // message here.
        EXPECT_EQ(page->errorMessage(), kLockedOneMinute) << t.pin << " " << t.cloudUp;
        EXPECT_FALSE(device->auth->currentUser());
    }
    device->cloudReady = true;

    // The owner straight to the cloud, which has no account for the number.
    root->pop();
    settleUi();
    // With remote set the page asks the cloud and does not fall back to the device's copy, so the
    // right PIN does not help. The message still takes into account that this owner is stored
    // here.
    auto* remote = new PinEntryPage(context(), {.phone = kPhoneA, .isAdmin = true, .remote = true});
    auto pushed = root->push(remote, {QString(), ui::RouteTransition::None});
    settleUi();
    typePin(remote, QStringLiteral("1234"));
    EXPECT_EQ(remote->errorMessage(), PinEntryPage::kUnknownToCloud);
    EXPECT_EQ(services.wipes, 0);
    ASSERT_TRUE(device->auth->adminUser());
    // The refusal must leave the stored owner as it was: the same id, and no wipe above.
    EXPECT_EQ(device->auth->adminUser()->id, QStringLiteral("copied-owner"));

    // Once the lock has run out, the right PIN opens the shop on the device.
    device->clock.advance(std::chrono::minutes(2));
    root->pop();
    settleUi();
    // A fresh page on the device's path. The cloud is up and still has no account for the number,
    // so it is the local copy that accepts the PIN.
    auto* local = new PinEntryPage(context(), {.phone = kPhoneA, .isAdmin = true, .remote = false});
    auto pushedLocal = root->push(local, {QString(), ui::RouteTransition::None});
    settleUi();
    typePin(local, QStringLiteral("1234"));
    EXPECT_TRUE(shellShown());
    EXPECT_TRUE(device->auth->isAdmin());
}

// A device the owner signs in on knows none of the owner's branches; the
// shop chip needs the list, which the sign-in asks for.
TEST_F(PinEntryTest, AnOwnersSignInCachesTheOwnersShops)
{
    device->init();
    const QString uid = device->registerOwner(kPhoneA, QStringLiteral("1234"));
    ASSERT_FALSE(uid.isEmpty());
    // The branch is written straight into the backend under the owner's id. The device has not
    // heard of it, so it can reach the list only by being fetched.
    ASSERT_TRUE(cloud.backend
                    ->serverSet(QStringLiteral("businesses/brancha0000000000001"),
                        cloud::FieldMap{{"ownerUid", uid}, {"businessName", QStringLiteral("Tawi la Mwanga")},
                            {"createdAt", QStringLiteral("2024-01-01T00:00:00")}},
                        {})
                    .has_value());
    ShopService shops(ShopService::Dependencies{.cloud = device->service.get(),
        .store = device->store.get(),
        .cloudReady = [this] { return device->cloudReady; }});
    // The list must be empty before the sign-in, or the check at the end would prove nothing.
    ASSERT_TRUE(shops.cached().isEmpty());
    // A copy of the fixture's context with the shop service added, so that the page finds a
    // service whose list it can fill.
    ScreenContext withShops = context();
    withShops.shops = &shops;

    showWindow(new QLabel(QStringLiteral("login")));
    auto* page = new PinEntryPage(withShops, {.phone = kPhoneA, .isAdmin = true, .remote = true});
    auto pushed = root->push(page, {QString(), ui::RouteTransition::None});
    settleUi();
    typePin(page, QStringLiteral("1234"));
    ASSERT_TRUE(shellShown());
    // The shell may open before the list has arrived, so the test waits up to five seconds for it.
    // Two entries are expected: the main shop first, then the branch.
    ASSERT_TRUE(QTest::qWaitFor([&] { return shops.cached().size() == 2; }, 5000))
        << shops.cached().size() << " shops cached";
    EXPECT_TRUE(shops.cached().at(0).isMain);
    EXPECT_EQ(shops.cached().at(1).name, QStringLiteral("Tawi la Mwanga"));
}

TEST_F(PinEntryTest, AFifthDigitIsIgnoredAndTheKeypadAndKeysFeedTheDots)
{
    device->init();
    PinEntryPage* page = openPin({.phone = kPhoneA, .isAdmin = true, .remote = true});
    // Digits can arrive by the on-screen keypad, by the keyboard or by typeDigit(), and all of
    // them feed the same row of dots. The clock is not advanced in this test, so no check starts
    // and clears the digits.
    page->keypad()->digitKey(u'1')->click();
    page->keypad()->digitKey(u'2')->click();
    EXPECT_EQ(page->dots()->filled(), 2);
    page->keypad()->deleteKey()->click();
    EXPECT_EQ(page->digitCount(), 1);
    // Key events go to the widget that has the focus, as they would from a real keyboard; the page
    // itself serves when nothing has it.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page;
    QTest::keyClick(target, Qt::Key_5);
    QTest::keyClick(target, Qt::Key_X);
    QTest::keyClick(target, Qt::Key_6);
    QTest::keyClick(target, Qt::Key_7);
    // One digit was left after the delete key, and 5, 6 and 7 make four. The X between them is
    // ignored.
    EXPECT_EQ(page->digitCount(), 4);
    page->typeDigit(u'8');
    EXPECT_EQ(page->digitCount(), 4);
}

TEST_F(PinEntryTest, NoPinOpensTheForgotScreenWithTheOwnersNumberAndNoMessage)
{
    device->init();
    // Replaces the server's sign-in function with one that refuses because the account has no PIN
    // yet. The page has to answer this refusal by opening another screen, not with an error text.
    cloud.backend->registerFunction("pinLogin", [](const cloud::AuthContext&, const cloud::FieldMap&) {
        return cloud::CloudResult<cloud::FieldValue>(
            tl::make_unexpected(cloud::makeError("failed-precondition", QStringLiteral("no_pin"))));
    });
    services.forgotPinSaved = true;
    PinEntryPage* page = openPin({.phone = kPhoneB, .isAdmin = true, .remote = true});
    typePin(page, QStringLiteral("1234"));
    EXPECT_EQ(services.forgotPin, QStringList{kPhoneB + QStringLiteral("|-")});
    EXPECT_FALSE(page->hasError());
    EXPECT_EQ(page->errorMessage(), QString());
    EXPECT_EQ(ui::currentSnackBarText(page), QStringLiteral("PIN mpya imehifadhiwa. Ingiza PIN yako mpya."));
}

TEST_F(PinEntryTest, TheForgotLinkNeedsANumber)
{
    device->init();
    // A seller's user name alone does not say which owner's shop is meant, so without the owner's
    // number the link is not offered.
    PinEntryPage* seller = openPin({.username = QStringLiteral("juma"), .isAdmin = false});
    EXPECT_FALSE(seller->hasForgotLink());
    window.reset();
    settleUi();
    PinEntryPage* withNumber
        = openPin({.username = QStringLiteral("juma"), .sellerOwnerPhone = kPhoneA, .isAdmin = false});
    EXPECT_TRUE(withNumber->hasForgotLink());
    withNumber->findChild<QAbstractButton*>(QStringLiteral("forgotPinLink"))->click();
    settleUi();
    // Here the user name follows the bar, so the screen knows that a seller's PIN is to be
    // replaced and not the owner's.
    EXPECT_EQ(services.forgotPin, QStringList{kPhoneA + QStringLiteral("|juma")});
}

TEST(NewPinSheetTest, BothFieldsMustHoldTheSameFourDigits)
{
    struct Case
    {
        const char* first;
        const char* second;
        const char* error;
    };
    // The length of the first field is checked before the two are compared: two empty fields bring
    // the four-digit message, while a full first field with an empty second one brings the
    // mismatch.
    const Case cases[] = {
        {"12", "12", "PIN lazima iwe tarakimu 4."},
        {"1234", "4321", "PIN hazifanani. Jaribu tena."},
        {"1234", "", "PIN hazifanani. Jaribu tena."},
        {"", "", "PIN lazima iwe tarakimu 4."},
        {"1234", "1234", ""},
    };
    for (const Case& c : cases) {
        // A new sheet for each case, so that an error text cannot carry over from the one before.
        auth::NewPinSheet sheet;
        sheet.firstField()->setText(QString::fromLatin1(c.first));
        sheet.secondField()->setText(QString::fromLatin1(c.second));
        const std::optional<QString> pin = sheet.check();
        EXPECT_EQ(sheet.errorText(), QString::fromUtf8(c.error)) << c.first << "/" << c.second;
        // check() returns a PIN exactly when there is no error text, so a caller can rely on
        // either sign.
        EXPECT_EQ(pin.has_value(), QString::fromUtf8(c.error).isEmpty());
    }
    // Digits only, at most four, shown as dots.
    auth::NewPinSheet sheet;
    // Sent as key events, as a user would type: the letter is dropped, 1 to 4 are kept and the 5
    // no longer fits.
    QTest::keyClicks(sheet.firstField(), QStringLiteral("1a2345"));
    EXPECT_EQ(sheet.firstField()->text(), QStringLiteral("1234"));
    EXPECT_EQ(sheet.firstField()->echoMode(), QLineEdit::Password);
}

// ---- sellers -------------------------------------------------------------------------------------

class SellerPinTest : public SignInTest
{
protected:
    // Owner A with a seller "juma" whose temporary PIN is 5678, made on
    // another device; this device knows nobody.
    void SetUp() override
    {
        // The base class has to go first, because the second device below connects to the backend
        // that it provides.
        SignInTest::SetUp();
        ownerDevice = std::make_unique<SignInDevice>(*cloud.backend);
        ownerDevice->init();
        ownerUid = ownerDevice->registerOwner(kPhoneA, QStringLiteral("1234"), true);
        // The record carries no PIN. The temporary one is handed to addSeller beside it, and the
        // flag at the end of the record is what forces the change at the first sign-in.
        AppUser juma = AppUser::withRole({
            .id = ownerDevice->auth->generateSellerId(),
            .ownerName = QStringLiteral("Juma"),
            .phone = QStringLiteral("0755000111"),
            .username = QStringLiteral("juma"),
            .pin = QString(),
            .role = UserRole::seller,
            .createdAt = DateTime::fromMillisecondsSinceEpoch(1700000000000),
            .permissions = SellerPermissions::none(),
            .mustChangePinOnFirstLogin = true,
        });
        ASSERT_EQ(
            QCoro::waitFor(ownerDevice->auth->addSeller(juma, QStringLiteral("5678"))).error, std::nullopt);
        // The seller must have reached the backend before the device under test tries to sign in,
        // as that device can learn about the seller from nowhere else.
        ownerDevice->flush();
        device->init();
    }
    void TearDown() override
    {
        SignInTest::TearDown();
        ownerDevice.reset();
    }

    // Giving the owner's number sends the check to the cloud. A seller opened without it is
    // checked against the records on the device.
    PinEntryPage* openSeller()
    {
        return openPin({.username = QStringLiteral("juma"), .sellerOwnerPhone = kPhoneA, .isAdmin = false});
    }

    auth::NewPinSheet* sheet() const
    {
        // The static_cast relies on hasSheet() having been asked first. Without a sheet the result
        // is null, so callers can test it.
        return hasSheet() ? static_cast<auth::NewPinSheet*>(root->topContent()) : nullptr;
    }

    // Types the PIN and waits until the new-PIN sheet is up.
    auth::NewPinSheet* typeUntilSheet(PinEntryPage* page, const QString& pin)
    {
        for (const QChar d : pin) {
            page->typeDigit(d);
        }
        // The check starts a short while after the fourth digit, measured on the test clock. From
        // there the wait is for the sheet and not for the end of the sign-in, which cannot finish
        // until the seller has chosen a PIN.
        device->clock.advance(PinEntryPage::kCheckDelay);
        // EXPECT and not ASSERT, because the function returns a value. After a time-out the result
        // is null, which the callers assert against.
        EXPECT_TRUE(QTest::qWaitFor([this] { return hasSheet(); }, 5000));
        settleUi();
        return sheet();
    }

    // Presses the button without expecting success: the sheet may refuse the PIN and stay open, so
    // what happened is for the caller to check.
    void save(auth::NewPinSheet* s, const QString& first, const QString& second)
    {
        s->firstField()->setText(first);
        s->secondField()->setText(second);
        qobject_cast<QAbstractButton*>(s->saveButton())->click();
        settleUi();
    }

    using NewPinSheet = auth::NewPinSheet;
    std::unique_ptr<SignInDevice> ownerDevice;
    QString ownerUid;
};

TEST_F(SellerPinTest, CloudRefusalsOfASellerAreExplained)
{
    PinEntryPage* page = openSeller();
    typePin(page, QStringLiteral("0000"));
    // A wrong PIN is answered without saying whether the name or the PIN was at fault. An unknown
    // user name has a message of its own, as the last case of this test shows.
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Username au PIN si sahihi."));
    device->cloudReady = false;
    typePin(page, QStringLiteral("5678"));
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Tatizo la mtandao. Jaribu tena."));
    EXPECT_FALSE(device->auth->currentUser());
    window.reset();
    settleUi();
    device->cloudReady = true;
    PinEntryPage* stranger
        = openPin({.username = QStringLiteral("hamisi"), .sellerOwnerPhone = kPhoneA, .isAdmin = false});
    typePin(stranger, QStringLiteral("5678"));
    EXPECT_EQ(stranger->errorMessage(), QStringLiteral("Username haipo. Muulize admin akusajili."));
}

TEST_F(SellerPinTest, ATemporaryPinMustBeReplacedBeforeTheShellOpens)
{
    PinEntryPage* page = openSeller();
    // The shell replaces the whole stack on success and the page goes with it. Waiting through a
    // QPointer keeps the test from touching a deleted page.
    QPointer<PinEntryPage> guard(page);

    // The temporary PIN again is refused and the sheet comes back; "Ghairi"
    // signs the seller out.
    NewPinSheet* s = typeUntilSheet(page, QStringLiteral("5678"));
    ASSERT_NE(s, nullptr);
    // The temporary PIN has already signed the seller in while the sheet is open. Cancelling must
    // therefore sign the seller out again, which is checked below.
    EXPECT_TRUE(device->auth->currentUser());
    save(s, QStringLiteral("5678"), QStringLiteral("5678"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return hasSheet(); }, 5000));
    EXPECT_EQ(ui::currentSnackBarText(page), QStringLiteral("Chagua PIN tofauti na ya muda."));
    // The same object and not a new sheet, so what was typed is still there after the refusal.
    EXPECT_EQ(sheet(), s) << "the sheet stays open as typed";
    EXPECT_EQ(s->firstField()->text(), QStringLiteral("5678"));
    EXPECT_EQ(s->errorText(), QStringLiteral("Chagua PIN tofauti na ya muda."));
    qobject_cast<QAbstractButton*>(sheet()->cancelButton())->click();
    waitIdle(guard);
    EXPECT_EQ(page->errorMessage(), kMustChange);
    EXPECT_FALSE(device->auth->currentUser());
    EXPECT_FALSE(shellShown());

    // Closing the app while the sheet is open: the next start shows nobody.
    s = typeUntilSheet(page, QStringLiteral("5678"));
    ASSERT_NE(s, nullptr);
    {
        // A second AuthState over the same store and clock stands for the app starting again. It
        // must find nobody signed in, or closing the app would be a way around the forced change.
        AuthState::Dependencies deps;
        deps.store = device->store.get();
        deps.cloud = device->service.get();
        deps.functions = device->functions.get();
        deps.clock = &device->clock;
        deps.cloudReady = [] { return true; };
        AuthState nextStart(deps);
        ASSERT_TRUE(QCoro::waitFor(nextStart.init(std::nullopt)).has_value());
        EXPECT_FALSE(nextStart.currentUser());
    }

    // Without the network the PIN stays typed and the next press tries
    // again; a PIN of the seller's own: signed in, and the shell replaces
    // everything.
    device->cloudReady = false;
    save(s, QStringLiteral("4321"), QStringLiteral("4321"));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return s->errorText() == QStringLiteral("Hakuna mtandao. Jaribu tena."); }, 5000));
    ASSERT_EQ(sheet(), s) << "the sheet stays open as typed";
    EXPECT_EQ(s->firstField()->text(), QStringLiteral("4321"));
    EXPECT_EQ(s->secondField()->text(), QStringLiteral("4321"));
    // A change that failed for lack of network does not count as done, so the seller still owes a
    // PIN of their own.
    EXPECT_TRUE(device->auth->mustChangePin());
    device->cloudReady = true;
    // Pressed again without typing anything, which proves that the kept fields are enough for the
    // second attempt.
    qobject_cast<QAbstractButton*>(s->saveButton())->click();
    settleUi();
    EXPECT_TRUE(QTest::qWaitFor([this] { return shellShown(); }, 5000));
    ASSERT_TRUE(device->auth->currentUser());
    EXPECT_EQ(device->auth->currentUser()->username, QStringLiteral("juma"));
    EXPECT_FALSE(device->auth->isAdmin());
    EXPECT_FALSE(device->auth->mustChangePin());
    EXPECT_EQ(services.listenerStarts, 1);
    // The shop the server named is the device's before the shell opens.
    ASSERT_TRUE(device->auth->sellerShopId());
    // The owner's main shop goes by the owner's id, so the seller's shop, the ledger's active shop
    // and ownerUid are all the same value.
    EXPECT_EQ(device->auth->sellerShopId(), ownerUid);
    EXPECT_EQ(device->ledger->activeShopId(), ownerUid);
}

} // namespace
} // namespace tendaro::test

namespace tendaro::test {
namespace {

TEST_F(SellerPinTest, ANetworkFailureOfTheChangeAsksForTheNewPinAgain)
{
    PinEntryPage* page = openSeller();
    auth::NewPinSheet* s = typeUntilSheet(page, QStringLiteral("5678"));
    ASSERT_NE(s, nullptr);
    // Cut off after the temporary PIN was accepted, so that the sign-in has gone through and it is
    // the change of the PIN that fails.
    device->cloudReady = false;
    save(s, QStringLiteral("4321"), QStringLiteral("4321"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return hasSheet() && sheet() != nullptr; }, 5000));
    EXPECT_EQ(ui::currentSnackBarText(page), QStringLiteral("Hakuna mtandao. Jaribu tena."));
    EXPECT_TRUE(device->auth->currentUser()); // a network problem signs nobody out
    device->cloudReady = true;
    // Saves through the sheet that is open now, with the same new PIN, and this time the change
    // goes through and opens the shell.
    save(sheet(), QStringLiteral("4321"), QStringLiteral("4321"));
    EXPECT_TRUE(QTest::qWaitFor([this] { return shellShown(); }, 5000));
    EXPECT_EQ(device->auth->currentUser()->username, QStringLiteral("juma"));
}

// A seller of owner A's shop is still signed in on this till when the owner
// of another business signs in here: the till is theirs alone afterwards.
TEST_F(SellerPinTest, AnotherBusinesssOwnerSigningInAfterASellerSeesNothingOfTheSellersShop)
{
    PinEntryPage* page = openSeller();
    auth::NewPinSheet* s = typeUntilSheet(page, QStringLiteral("5678"));
    ASSERT_NE(s, nullptr);
    save(s, QStringLiteral("4321"), QStringLiteral("4321"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shellShown(); }, 5000));
    // The seller's last change is still queued when the other owner comes.
    device->cloudReady = false;
    // Added while the cloud is away, so the change lands in the queue; handling the pending events
    // lets it get there before the cloud returns.
    device->ledger->addCustomer(Customer{.id = QStringLiteral("c1"), .name = QStringLiteral("Bi Asha")});
    QCoreApplication::processEvents();
    device->cloudReady = true;
    // Without something queued, a customer and an active shop at this point, the checks at the end
    // would pass without proving anything.
    ASSERT_GT(device->service->pendingCount(), 0);
    ASSERT_EQ(device->ledger->customers().size(), 1);
    ASSERT_EQ(device->ledger->activeShopId(), ownerUid);

    // Owner B is registered from another device, so this till meets the account for the first time
    // at the sign-in.
    SignInDevice elsewhere(*cloud.backend);
    elsewhere.init();
    const QString uidB = elsewhere.registerOwner(kPhoneB, QStringLiteral("2468"));
    window.reset();
    settleUi();
    PinEntryPage* owner = openPin({.phone = kPhoneB, .isAdmin = true, .remote = true});
    typePin(owner, QStringLiteral("2468"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shellShown(); }, 5000));
    ASSERT_TRUE(device->auth->isAdmin());
    EXPECT_EQ(device->auth->adminUser()->id, uidB);
    // No active shop id means the owner's own main shop: the seller's shop is no longer selected.
    EXPECT_EQ(device->ledger->activeShopId(), std::nullopt);
    EXPECT_TRUE(device->ledger->customers().isEmpty());
    EXPECT_FALSE(device->authHas("sellerShopId"));
    EXPECT_EQ(device->auth->businessUidForCurrentUser(), uidB);
    // The seller's change went out under the seller's own session first.
    EXPECT_EQ(device->service->pendingCount(), 0);
    // The customer must be found under owner A and not under B. Had the queue been sent after the
    // change of session, A's record could have ended up in B's books.
    EXPECT_TRUE(cloud.exists(QStringLiteral("businesses/%1/customers/c1").arg(ownerUid)));
    EXPECT_FALSE(cloud.exists(QStringLiteral("businesses/%1/customers/c1").arg(uidB)));
}

TEST_F(PinEntryTest, ASellerWithoutTheOwnersNumberIsCheckedOnTheDevice)
{
    AppUser seller = plainSeller(QStringLiteral("seller_1"), QStringLiteral("Neema"), QStringLiteral("neema"),
        AppUser::hashPin(QStringLiteral("2580")));
    // Stored before init(), so the device comes up with the seller already known and no cloud
    // account is involved.
    device->store->box<AppUser>("sellers")->put("seller_1", std::make_shared<AppUser>(seller));
    device->init();
    // The name is typed with a capital letter and the seller is still found, as the accepted PIN
    // below shows. No owner's number is given, which keeps the check on the device.
    PinEntryPage* page = openPin({.username = QStringLiteral("Neema"), .isAdmin = false});
    typePin(page, QStringLiteral("1111"));
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Username au PIN si sahihi."));
    EXPECT_FALSE(shellShown());
    typePin(page, QStringLiteral("2580"));
    EXPECT_TRUE(shellShown());
    ASSERT_TRUE(device->auth->currentUser());
    EXPECT_EQ(device->auth->currentUser()->id, QStringLiteral("seller_1"));
}

// The owner suspended the seller (kept on the device): the right PIN is
// refused here with the deactivated-account text.
TEST_F(PinEntryTest, ASuspendedSellerIsRefusedOnTheDeviceWithTheRightPin)
{
    AppUser seller = plainSeller(QStringLiteral("seller_1"), QStringLiteral("Neema"), QStringLiteral("neema"),
        AppUser::hashPin(QStringLiteral("2580")));
    device->store->box<AppUser>("sellers")->put("seller_1", std::make_shared<AppUser>(seller));
    // The suspension is kept as a list of ids beside the sellers and not in the seller's record.
    // The record itself is intact and its PIN would match.
    device->store->box<morv::Value>("auth")->put(
        "suspendedSellers_sellers", morv::Value(morv::StringList{"seller_1"}));
    device->init();
    PinEntryPage* page = openPin({.username = QStringLiteral("Neema"), .isAdmin = false});
    typePin(page, QStringLiteral("2580"));
    // The right PIN is answered with the suspension and not with "wrong PIN", so the seller knows
    // to turn to the owner.
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Akaunti yako imesimamishwa. Wasiliana na admin."));
    EXPECT_FALSE(shellShown());
    EXPECT_FALSE(device->auth->currentUser());
    EXPECT_TRUE(keepScreenshotsAtBothSizes(window.get(), QStringLiteral("pin_suspended_seller")));
}

} // namespace
} // namespace tendaro::test

namespace tendaro::test {
namespace {

TEST_F(PinEntryTest, TheLinkOpensTheForgotPinScreenAndATrueResultConfirms)
{
    device->init();
    auth::PinEntryServices withScreen = auth::PinEntryServices::current();
    withScreen.openForgotPin = auth::PinEntryServices::defaults().openForgotPin;
    auth::PinEntryServices::set(withScreen);
    PinEntryPage* page = openPin({.phone = kPhoneA, .isAdmin = true, .remote = false});
    // One digit is typed first, so that the empty row after the return proves the page was
    // cleared.
    page->typeDigit(u'1');
    page->findChild<QAbstractButton*>(QStringLiteral("forgotPinLink"))->click();
    settleUi();
    auto* forgot = qobject_cast<auth::ForgotPinPage*>(root->currentPage());
    ASSERT_NE(forgot, nullptr);
    // The screen was opened for the owner, as the arguments of the PIN page say, and not for a
    // seller.
    EXPECT_FALSE(forgot->_seller());
    // Closing with true is how the forgot-PIN screen reports a saved PIN. The PIN page answers by
    // clearing its digits and showing the confirmation.
    root->pop(QVariant(true));
    settleUi();
    EXPECT_EQ(root->currentPage(), page);
    EXPECT_EQ(page->digitCount(), 0);
    EXPECT_EQ(ui::currentSnackBarText(page), QStringLiteral("PIN mpya imehifadhiwa. Ingiza PIN yako mpya."));
}

} // namespace
} // namespace tendaro::test

namespace tendaro::test {
namespace {

TEST_F(PinEntryTest, WhileTheOwnersCloudCheckRunsTheKeyboardIsIgnoredButTheKeypadIsNot)
{
    device->init();
    PinEntryPage* page = openPin({.phone = kPhoneB, .isAdmin = true, .remote = true});
    QPointer<PinEntryPage> guard(page);
    for (const QChar d : QStringLiteral("1234")) {
        page->typeDigit(d);
    }
    // Starts the check of the four digits. No waiting follows, so the cloud's answer has not come
    // in and the page can be seen while busy.
    device->clock.advance(PinEntryPage::kCheckDelay);
    ASSERT_TRUE(page->isBusy());
    EXPECT_TRUE(page->findChild<QWidget*>(QStringLiteral("pinBusy"))->isVisibleTo(page));
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page;
    QTest::keyClick(target, Qt::Key_Backspace);
    // Backspace from the keyboard was ignored, so all four digits are still there; the delete key
    // of the keypad then takes one away even though the check is running.
    EXPECT_EQ(page->digitCount(), 4);
    page->keypad()->deleteKey()->click();
    EXPECT_EQ(page->digitCount(), 3);
    // The refusal ("no_account") arrives and ends the busy state.
    waitIdle(guard);
    EXPECT_FALSE(page->isBusy());
    // Nobody registered this number in the test, neither here nor in the cloud, so the answer is
    // the one that asks the user to register. The digit deleted meanwhile did not stop the check.
    EXPECT_EQ(page->errorMessage(), QStringLiteral("Namba hii haijasajiliwa. Tafadhali sajili kwanza."));
}

} // namespace
} // namespace tendaro::test
