// On the till that hosts the cloud an owner who signs out keeps his books
// there. Another account's arrival wipes them: a new owner's registration,
// another owner's sign-in with his phone and PIN, or his new PIN from
// "Umesahau PIN?". Before each, when the books hold what only this computer
// keeps (customers' e-mails and addresses), the user is told so; "Rudi"
// leaves everything as it was.

#include "core/services/session_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "features/auth/business_type_page.h"
#include "features/auth/create_pin_page.h"
#include "features/auth/forgot_pin_page.h"
#include "features/auth/register_page.h"
#include "features/auth/registration_parts.h"
#include "models/customer.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "sign_in_records.h"
#include "sign_in_screens.h"
#include "sms_gateway_stand_in.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace tendaro {
namespace {

using test::Till;

// The owner who registers here.
const QString kNewPhone = QStringLiteral("0755123456");
// The owner who has an account already, and the PIN "Umesahau PIN?" gives him.
const QString kNeemaPhone = QStringLiteral("0766333444");
const QString kNeemaPin = QStringLiteral("1357");
const QString kNeemaNewPin = QStringLiteral("9753");

enum class Way { registration, signIn, pinReset };

struct Case
{
    const char* name;
    Way way;
    // The question's button pressed.
    const char* button;
    // Whether the earlier books are wiped.
    bool wipes;
    const char* title;
    // What wipes the books, before the sentence about customers' details.
    const char* lead;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

const char* const kRegistrationLead
    = "Usajili huu unafuta data ya akaunti iliyotangulia kwenye kompyuta hii; iliyo kwenye wingu inabaki.";
const char* const kSignInLead
    = "Kuingia huku kunafuta data ya akaunti iliyotangulia kwenye kompyuta hii; iliyo "
      "kwenye wingu inabaki.";
const char* const kPinResetLead = "Ukihifadhi PIN mpya utaingia, na data ya akaunti iliyotangulia kwenye "
                                  "kompyuta hii itafutwa; iliyo kwenye wingu inabaki.";

// The host with Juma's books and Neema's account, and the screens a user
// drives there.
class HostBooks : public ::testing::Test
{
protected:
    void TearDown() override { ui::Navigator::clearRoutes(); }

    template <class Page> Page* top() const { return qobject_cast<Page*>(screens->root->topContent()); }
    template <class Page> Page* shownPage() const
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return top<Page>() != nullptr; }, 20000))
            << screens->root->routeNames().join(u',').toStdString();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screens->root->isTransitionRunning(); }, 5000));
        test::settleUi(5);
        return top<Page>();
    }
    QPushButton* dialogButton(const QString& text) const
    {
        return test::shownButton(screens->window.get(), text);
    }
    bool jumasCustomerHere() const
    {
        for (const auto& c : till->business()->customers()) {
            if (c->id == QStringLiteral("c1")) {
                return c->email == QStringLiteral("asha@duka.co.tz")
                    && c->address == QStringLiteral("Mtaa wa Uhuru, Kariakoo");
            }
        }
        return false;
    }
    QString neemasPinHash() const
    {
        const auto secret = till->cloud().serverGet(test::accountSecretDoc(neema));
        return secret ? secret->data.value(QStringLiteral("pinHash")).toString() : QString();
    }

    // A new owner's registration up to its last PIN.
    void registerNewOwner()
    {
        screens->click("registerLink");
        auto* form = shownPage<auth::RegisterPage>();
        ASSERT_NE(form, nullptr);
        QTest::keyClicks(form->field(0)->edit(), "neema mushi");
        QTest::keyClicks(form->field(1)->edit(), kNewPhone);
        QTest::keyClicks(form->field(2)->edit(), "duka la neema");
        QTest::keyClicks(form->field(3)->edit(), "Mwanza");
        screens->click(form->nextButton());
        auto* types = shownPage<auth::BusinessTypePage>();
        ASSERT_NE(types, nullptr);
        screens->click(types->tile(0));
        screens->click(types->nextButton());
        auto* pin = shownPage<auth::CreatePinPage>();
        ASSERT_NE(pin, nullptr);
        screens->typeKeys(QStringLiteral("2580"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pin->isConfirming(); }, 5000));
        screens->typeKeys(QStringLiteral("2580"));
    }
    // Neema's card and phone, up to her PIN screen.
    void toNeemasPin() { screens->ownerPhoneStep(kNeemaPhone); }
    // "Umesahau PIN?", the code from the SMS and the new PIN twice, saved.
    void resetNeemasPin()
    {
        toNeemasNewPin();
        ASSERT_FALSE(HasFatalFailure());
        screens->click(top<auth::ForgotPinPage>()->primaryButton());
    }
    // "Umesahau PIN?", the code from the SMS and the new PIN twice, not yet saved.
    void toNeemasNewPin()
    {
        toNeemasPin();
        ASSERT_FALSE(HasFatalFailure());
        screens->click("forgotPinLink");
        auto* forgot = shownPage<auth::ForgotPinPage>();
        ASSERT_NE(forgot, nullptr);
        screens->click(forgot->primaryButton());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return forgot->step() == auth::ForgotPinPage::Step::verify; }, 20000))
            << forgot->errorText().toStdString();
        ASSERT_FALSE(gateway.lastCode().isEmpty());
        QTest::keyClicks(forgot->codeField(), gateway.lastCode());
        QTest::keyClicks(forgot->pinField(), kNeemaNewPin);
        QTest::keyClicks(forgot->repeatField(), kNeemaNewPin);
    }

    // Neema's account (made on another till), Juma's shop with a customer
    // whose e-mail and address only this computer keeps, and his shell shown.
    void startWithJumasBooks()
    {
        ASSERT_TRUE(gateway.listening());
        test::writeTillSettings(folder, QByteArray("[embedded]\ntillLink=on\n") + gateway.settings());
        till = std::make_unique<Till>(folder.path());
        Till& host = *till;
        ASSERT_TRUE(host.started);
        ASSERT_FALSE(
            QCoro::waitFor(host.services->functions()->registerAccount(kNeemaPhone, kNeemaPin)).has_value());
        neema = host.services->cloud()->currentUser()->uid;
        ASSERT_TRUE(QCoro::waitFor(
            host.services->firestore()->saveProfile({{"uid", neema}, {"ownerName", "Neema Mushi"},
                {"phone", FirestoreService::normalizePhone(kNeemaPhone)}, {"businessName", "Duka la Neema"}}))
                        .has_value());
        QCoro::waitFor(host.services->firestore()->signOut());
        juma = test::registerShop(
            host, {.ownerName = QStringLiteral("Juma Hassan"), .shopName = QStringLiteral("Duka la Juma")});
        ASSERT_FALSE(juma.isEmpty());
        host.business()->addCustomer(Customer{.id = QStringLiteral("c1"),
            .name = QStringLiteral("Bi Asha"),
            .phone = QStringLiteral("0712000111"),
            .email = QStringLiteral("asha@duka.co.tz"),
            .address = QStringLiteral("Mtaa wa Uhuru, Kariakoo")});
        ASSERT_FALSE(host.business()->lastWriteFailed());
        host.sync();
        screens = std::make_unique<test::SignInScreens>(host, folder.path());
        screens->open(QStringLiteral("/shell"), QSize(1366, 768));
    }
    // Nothing of the earlier books gone, nobody signed in, Neema's PIN as it was.
    void expectEverythingKept(const QString& neemasOldPin)
    {
        EXPECT_TRUE(jumasCustomerHere()) << "nothing wiped";
        ASSERT_TRUE(till->auth()->adminUser().has_value());
        EXPECT_EQ(till->auth()->adminUser()->id, juma) << "Juma's books keep their owner";
        EXPECT_FALSE(till->auth()->currentUser().has_value());
        EXPECT_EQ(neemasPinHash(), neemasOldPin) << "Neema's PIN is as it was";
    }

    test::SmsGatewayStandIn gateway;
    QTemporaryDir folder;
    QString juma;
    QString neema;
    // Destroyed in reverse: the screens before the till they show.
    std::unique_ptr<Till> till;
    std::unique_ptr<test::SignInScreens> screens;
};

class EarlierBooksOnTheHost : public HostBooks, public ::testing::WithParamInterface<Case>
{
};

TEST_P(EarlierBooksOnTheHost, SaysWhatLeavesThisComputerBeforeTheWipe)
{
    const Case& c = GetParam();
    startWithJumasBooks();
    ASSERT_FALSE(HasFatalFailure());
    Till& host = *till;
    screens->signOutFromTheMoreTab();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(jumasCustomerHere()) << "a sign-out on the host keeps the books";
    const QString neemasOldPin = neemasPinHash();
    ASSERT_FALSE(neemasOldPin.isEmpty());

    switch (c.way) {
    case Way::registration:
        registerNewOwner();
        break;
    case Way::signIn:
        toNeemasPin();
        ASSERT_FALSE(HasFatalFailure());
        screens->keyPin(kNeemaPin);
        break;
    case Way::pinReset:
        resetNeemasPin();
        break;
    }
    ASSERT_FALSE(HasFatalFailure());

    // The question, before anything is wiped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Rudi")) != nullptr; }, 20000))
        << screens->pinError().toStdString();
    auto* title = qobject_cast<QLabel*>(screens->named("dialogTitle"));
    auto* text = qobject_cast<QLabel*>(screens->named("dialogText"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(title->text(), QString::fromUtf8(c.title));
    EXPECT_EQ(text->text(),
        QString::fromUtf8(c.lead)
            + QStringLiteral(" Email na anwani za wateja zimehifadhiwa kwenye kompyuta hii tu: ukiendelea "
                             "zitafutwa."));
    EXPECT_NE(dialogButton(QStringLiteral("Endelea")), nullptr);
    EXPECT_TRUE(jumasCustomerHere()) << "nothing wiped while the question is open";
    QTest::qWait(400); // the dialog opens over 300 ms
    if (!c.wipes) {
        test::keepScreenshotsAtBothSizes(screens->window.get(), QStringLiteral("earlier_books_") + c.name);
    }
    ASSERT_TRUE(test::clickOnTop(dialogButton(QString::fromLatin1(c.button))));
    test::settleUi(5);

    if (c.wipes) {
        if (c.way == Way::pinReset) {
            // The new PIN is saved and signs Neema in; the PIN screen takes it.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    const auto& owner = host.auth()->adminUser();
                    return screens->pinPage() != nullptr && owner && owner->id == neema;
                },
                30000));
            screens->keyPin(kNeemaNewPin);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens->onlyRoute("/shell"); }, 30000))
            << screens->root->routeNames().join(u',').toStdString() << " "
            << screens->pinError().toStdString();
        ASSERT_TRUE(host.auth()->isAdmin());
        EXPECT_NE(host.auth()->adminUser()->id, juma);
        EXPECT_FALSE(jumasCustomerHere());
        EXPECT_TRUE(host.business()->customers().isEmpty()) << "the earlier books are wiped";
        if (c.way == Way::registration) {
            const auto lookup
                = host.cloud().serverGet(test::accountPhoneDoc(FirestoreService::normalizePhone(kNewPhone)));
            EXPECT_TRUE(lookup && lookup->exists) << "the new account";
        } else {
            EXPECT_EQ(host.auth()->adminUser()->id, neema);
        }
        return;
    }
    // "Rudi": the same screen, nothing wiped, nobody signed in, no new PIN.
    test::settleUi(5);
    switch (c.way) {
    case Way::registration: {
        auto* pin = top<auth::CreatePinPage>();
        ASSERT_NE(pin, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pin->isSaving(); }, 20000));
        EXPECT_FALSE(pin->isConfirming());
        const auto lookup
            = host.cloud().serverGet(test::accountPhoneDoc(FirestoreService::normalizePhone(kNewPhone)));
        EXPECT_FALSE(lookup && lookup->exists) << "no account was made";
        break;
    }
    case Way::signIn:
        ASSERT_NE(screens->pinPage(), nullptr);
        EXPECT_EQ(screens->pinPage()->digitCount(), 0);
        break;
    case Way::pinReset: {
        auto* forgot = top<auth::ForgotPinPage>();
        ASSERT_NE(forgot, nullptr);
        EXPECT_FALSE(forgot->isBusy());
        EXPECT_EQ(forgot->codeField()->text(), gateway.lastCode()) << "as typed";
        break;
    }
    }
    expectEverythingKept(neemasOldPin);
}

const Case kCases[] = {
    {"RegistrationGoesOn", Way::registration, "Endelea", true, "Sajili biashara mpya?", kRegistrationLead},
    {"RegistrationBack", Way::registration, "Rudi", false, "Sajili biashara mpya?", kRegistrationLead},
    {"SignInGoesOn", Way::signIn, "Endelea", true, "Ingia kwenye akaunti nyingine?", kSignInLead},
    {"SignInBack", Way::signIn, "Rudi", false, "Ingia kwenye akaunti nyingine?", kSignInLead},
    {"PinResetGoesOn", Way::pinReset, "Endelea", true, "Hifadhi PIN mpya?", kPinResetLead},
    {"PinResetBack", Way::pinReset, "Rudi", false, "Hifadhi PIN mpya?", kPinResetLead},
};

INSTANTIATE_TEST_SUITE_P(Ways, EarlierBooksOnTheHost, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.name); });

// What keeps Neema's arrival from wiping Juma's books before anything of
// hers reaches the cloud.
enum class Stop {
    // A change of Juma's the cloud never took: the warning, and its "Sawa".
    unsentChange,
    // Juma's account could not be reached again: the refusal said.
    refusedWipe,
};

struct GuardCase
{
    const char* name;
    Way way;
    Stop stop;
    // The warning's "Toka hata hivyo" pressed, then the question of what
    // leaves this computer answered "Rudi"; else the warning's "Sawa".
    bool anyway = false;
};

void PrintTo(const GuardCase& c, std::ostream* out)
{
    *out << c.name;
}

class EarlierAccountFirst : public HostBooks, public ::testing::WithParamInterface<GuardCase>
{
};

// The PIN screen and "Umesahau PIN?" guard the earlier account alike, before
// the PIN or the new PIN is sent.
TEST_P(EarlierAccountFirst, StopsBeforeNeemasPinIsSent)
{
    const GuardCase& c = GetParam();
    startWithJumasBooks();
    ASSERT_FALSE(HasFatalFailure());
    Till& host = *till;
    FirestoreService* firestore = host.services->firestore();
    if (c.stop == Stop::unsentChange) {
        // A customer added while the cloud is off, and Juma's "Toka hata hivyo".
        host.cloud().setReachable(false);
        host.business()->addCustomer(Customer{.id = QStringLiteral("c2"),
            .name = QStringLiteral("Bw Ali"),
            .phone = QStringLiteral("0712000222")});
        test::settleUi(5);
        ASSERT_GT(firestore->pendingCount(), 0);
        screens->openTab("more");
        screens->click("desktopSignOut");
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Toka")) != nullptr; }, 5000));
        dialogButton(QStringLiteral("Toka"))->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return dialogButton(QStringLiteral("Toka hata hivyo")) != nullptr; }, 5000));
        dialogButton(QStringLiteral("Toka hata hivyo"))->click();
        ASSERT_TRUE(screens->signedOut()) << screens->routes();
        host.cloud().setReachable(true);
    } else {
        screens->signOutFromTheMoreTab();
        ASSERT_FALSE(HasFatalFailure());
        // Juma's number no longer leads to his account.
        ASSERT_TRUE(
            host.cloud()
                .serverDelete(test::accountPhoneDoc(FirestoreService::normalizePhone(test::kShopOwnerPhone)))
                .has_value());
    }
    ASSERT_TRUE(jumasCustomerHere());
    const QString neemasOldPin = neemasPinHash();
    ASSERT_FALSE(neemasOldPin.isEmpty());

    // Up to Neema's last key, the cloud off again for the unsent change.
    c.way == Way::signIn ? toNeemasPin() : toNeemasNewPin();
    ASSERT_FALSE(HasFatalFailure());
    if (c.stop == Stop::unsentChange) {
        host.cloud().setReachable(false);
    }
    const int queued = firestore->pendingCount();
    if (c.stop == Stop::unsentChange) {
        ASSERT_GT(queued, 0) << "Juma's change is still queued";
    }
    if (c.way == Way::signIn) {
        screens->keyPin(kNeemaPin);
    } else {
        screens->click(top<auth::ForgotPinPage>()->primaryButton());
    }

    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Sawa")) != nullptr; }, 20000))
        << screens->pinError().toStdString();
    EXPECT_EQ(dialogButton(QStringLiteral("Rudi")), nullptr) << "the warning comes first";
    auto* title = qobject_cast<QLabel*>(screens->named("dialogTitle"));
    ASSERT_NE(title, nullptr);
    if (c.stop == Stop::unsentChange) {
        EXPECT_EQ(title->text(), QStringLiteral("Washa intaneti"));
        EXPECT_NE(dialogButton(QStringLiteral("Toka hata hivyo")), nullptr);
    } else {
        EXPECT_EQ(title->text(), QStringLiteral("Data haikufutwa"));
        auto* text = qobject_cast<QLabel*>(screens->named("dialogText"));
        ASSERT_NE(text, nullptr);
        const std::optional<QString> refusal = host.services->session()->wipeRefusal();
        ASSERT_TRUE(refusal.has_value());
        EXPECT_EQ(text->text(), *refusal);
    }
    QTest::qWait(400); // the dialog opens over 300 ms
    if (c.way == Way::pinReset) {
        test::keepScreenshotsAtBothSizes(screens->window.get(), QStringLiteral("earlier_account_") + c.name);
    }
    if (c.anyway) {
        // Going on leads to the question of what leaves this computer, and
        // its "Rudi" still leaves everything.
        ASSERT_TRUE(test::clickOnTop(dialogButton(QStringLiteral("Toka hata hivyo"))));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return dialogButton(QStringLiteral("Rudi")) != nullptr
                    && dialogButton(QStringLiteral("Toka hata hivyo")) == nullptr;
            },
            5000));
        auto* question = qobject_cast<QLabel*>(screens->named("dialogTitle"));
        ASSERT_NE(question, nullptr);
        EXPECT_EQ(question->text(),
            c.way == Way::signIn ? QStringLiteral("Ingia kwenye akaunti nyingine?")
                                 : QStringLiteral("Hifadhi PIN mpya?"));
        QTest::qWait(400); // the dialog opens over 300 ms
        ASSERT_TRUE(test::clickOnTop(dialogButton(QStringLiteral("Rudi"))));
    } else {
        ASSERT_TRUE(test::clickOnTop(dialogButton(QStringLiteral("Sawa"))));
    }
    test::settleUi(5);

    // The same screen, as it was; nothing sent, nothing wiped.
    if (c.way == Way::signIn) {
        ASSERT_NE(screens->pinPage(), nullptr);
        EXPECT_EQ(screens->pinPage()->digitCount(), 0);
    } else {
        auto* forgot = top<auth::ForgotPinPage>();
        ASSERT_NE(forgot, nullptr);
        EXPECT_FALSE(forgot->isBusy());
        EXPECT_EQ(forgot->codeField()->text(), gateway.lastCode()) << "as typed";
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Rudi")) == nullptr; }, 5000))
        << "no question after the way back";
    expectEverythingKept(neemasOldPin);
    EXPECT_EQ(firestore->pendingCount(), queued) << "Juma's queue is kept";
}

const GuardCase kGuardCases[] = {
    {"SignInUnsentChange", Way::signIn, Stop::unsentChange},
    {"SignInUnsentChangeAnyway", Way::signIn, Stop::unsentChange, true},
    {"SignInRefusedWipe", Way::signIn, Stop::refusedWipe},
    {"PinResetUnsentChange", Way::pinReset, Stop::unsentChange},
    {"PinResetUnsentChangeAnyway", Way::pinReset, Stop::unsentChange, true},
    {"PinResetRefusedWipe", Way::pinReset, Stop::refusedWipe},
};

INSTANTIATE_TEST_SUITE_P(Ways, EarlierAccountFirst, ::testing::ValuesIn(kGuardCases),
    [](const ::testing::TestParamInfo<GuardCase>& c) { return std::string(c.param.name); });

} // namespace
} // namespace tendaro
