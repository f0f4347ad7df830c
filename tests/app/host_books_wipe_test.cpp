// On the till that hosts the cloud an owner who signs out keeps his books
// there. Another account's arrival wipes them: a new owner's registration,
// another owner's sign-in with his phone and PIN, or his new PIN from
// "Umesahau PIN?". Before each, when the books hold what only this computer
// keeps (customers' e-mails and addresses), the user is told so; "Rudi"
// leaves everything as it was.

#include "app/root_ui.h"
#include "click_on_top.h"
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
#include "route_sign_in_screens.h"
#include "screenshots.h"
#include "sign_in_records.h"
#include "sms_gateway_stand_in.h"

#include <QApplication>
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

class EarlierBooksOnTheHost : public ::testing::TestWithParam<Case>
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
    // The PIN's digits as key presses on the widget that has the focus.
    static void typeKeys(QWidget* page, const QString& digits)
    {
        for (const QChar d : digits) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page;
            QTest::keyClick(target, d.toLatin1());
        }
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
        screens->click(screens->shown("registerLink"));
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
        typeKeys(pin, QStringLiteral("2580"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return pin->isConfirming(); }, 5000));
        typeKeys(pin, QStringLiteral("2580"));
    }
    // Neema's card and phone, up to her PIN screen.
    void toNeemasPin()
    {
        screens->toSignIn();
        ASSERT_FALSE(HasFatalFailure());
        screens->click(screens->shown("ownerCard"));
        screens->type("ownerPhone", kNeemaPhone);
        screens->click(screens->shown("ownerContinue"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens->pinPage() != nullptr; }, 20000));
    }
    // "Umesahau PIN?", the code from the SMS and the new PIN twice, saved.
    void resetNeemasPin()
    {
        toNeemasPin();
        ASSERT_FALSE(HasFatalFailure());
        screens->click(screens->shown("forgotPinLink"));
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
        screens->click(forgot->primaryButton());
    }

    test::SmsGatewayStandIn gateway;
    QTemporaryDir folder;
    QString juma;
    QString neema;
    // Destroyed in reverse: the screens before the till they show.
    std::unique_ptr<Till> till;
    std::unique_ptr<QWidget> rootUi;
    std::unique_ptr<test::RouteSignInScreens> screens;
};

TEST_P(EarlierBooksOnTheHost, SaysWhatLeavesThisComputerBeforeTheWipe)
{
    const Case& c = GetParam();
    ASSERT_TRUE(gateway.listening());
    test::writeTillSettings(folder, QByteArray("[embedded]\ntillLink=on\n") + gateway.settings());
    till = std::make_unique<Till>(folder.path());
    Till& host = *till;
    ASSERT_TRUE(host.started);
    // Neema has an account of her own (made on another till).
    ASSERT_FALSE(
        QCoro::waitFor(host.services->functions()->registerAccount(kNeemaPhone, kNeemaPin)).has_value());
    neema = host.services->cloud()->currentUser()->uid;
    ASSERT_TRUE(QCoro::waitFor(
        host.services->firestore()->saveProfile({{"uid", neema}, {"ownerName", "Neema Mushi"},
            {"phone", FirestoreService::normalizePhone(kNeemaPhone)}, {"businessName", "Duka la Neema"}}))
                    .has_value());
    QCoro::waitFor(host.services->firestore()->signOut());
    // Juma's shop, a customer with an e-mail and an address (kept on this
    // computer only), and his "Toka", which keeps his books.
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
    rootUi.reset(createRootUi(*host.services, folder.path(), nullptr));
    screens = std::make_unique<test::RouteSignInScreens>(*host.services);
    screens->show(QStringLiteral("/shell"), QSize(1366, 768));
    ASSERT_FALSE(HasFatalFailure());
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
        screens->typePin(kNeemaPin);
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
            screens->typePin(kNeemaNewPin);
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
    EXPECT_TRUE(jumasCustomerHere()) << "nothing wiped";
    ASSERT_TRUE(host.auth()->adminUser().has_value());
    EXPECT_EQ(host.auth()->adminUser()->id, juma) << "Juma's books keep their owner";
    EXPECT_FALSE(host.auth()->currentUser().has_value());
    EXPECT_EQ(neemasPinHash(), neemasOldPin) << "Neema's PIN is as it was";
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

} // namespace
} // namespace tendaro
