// On the till that hosts the cloud, a new owner registers over the books an
// earlier owner left here when he signed out: before they are wiped the
// registration says what only this computer keeps of them (customers'
// e-mails and addresses), and "Rudi" leaves everything as it was.

#include "app/root_ui.h"
#include "core/services/session_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/widgets/navigator.h"
#include "embedded_till.h"
#include "features/auth/business_type_page.h"
#include "features/auth/create_pin_page.h"
#include "features/auth/register_page.h"
#include "features/auth/registration_parts.h"
#include "models/customer.h"
#include "registered_shop.h"
#include "screenshots.h"
#include "sign_in_records.h"
#include "sign_in_screens.h"

#include <QApplication>
#include <QLabel>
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

// Typed into the form as it stands and normalized again for the cloud lookup at the end, so one
// number both makes the account and proves whether it was made.
const QString kNewPhone = QStringLiteral("0755123456");

struct Answer
{
    // Becomes the end of the test's name, so googletest needs it unique in the list and made of
    // letters, digits or underscores only.
    const char* name;
    // The question's button pressed.
    const char* button;
    // Whether the registration goes on and wipes the earlier books.
    bool wipes;
};

// googletest finds this by the argument's namespace, so it has to stay in the one that holds
// Answer; otherwise a failure prints the struct's raw bytes.
void PrintTo(const Answer& a, std::ostream* out)
{
    *out << a.name;
}

class HostRegistration : public ::testing::TestWithParam<Answer>
{
protected:
    // Routes are static and outlive the fixture: left in place, those of the first answer would
    // still be there for the second. This runs while the screens and the till still exist.
    void TearDown() override { ui::Navigator::clearRoutes(); }

    template <class Page> Page* top() const { return qobject_cast<Page*>(screens->root->topContent()); }
    // Waits for the page to be on top and then for the transition to end, so a click does not land
    // on a page still moving. A timeout only records a failure, since ASSERT cannot be used in a
    // function that returns a value; the result may then be null and callers check it.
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
            // The focus is read again for each digit because a key press may move it. With no
            // focused widget the page itself gets the key.
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : page;
            QTest::keyClick(target, d.toLatin1());
        }
    }
    // Looks through the whole window, not just a dialog, and gives the first visible button with
    // exactly this text. Null while there is none, so it can be polled until the question opens.
    QPushButton* dialogButton(const QString& text) const
    {
        for (QPushButton* b : screens->window->findChildren<QPushButton*>()) {
            if (b->text() == text && b->isVisible()) {
                return b;
            }
        }
        return nullptr;
    }
    // True only if the customer is still here with both fields intact: a record that came back
    // without its e-mail or address counts as lost.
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

    // Declared first so that it is deleted last, after the till that works in it has gone. Each
    // answer gets a fresh folder.
    QTemporaryDir folder;
    // Destroyed in reverse: the screens before the till they show.
    std::unique_ptr<Till> till;
    std::unique_ptr<QWidget> rootUi;
    std::unique_ptr<test::SignInScreens> screens;
};

TEST_P(HostRegistration, SaysWhatLeavesThisComputerBeforeTheWipe)
{
    // Has to come before the till is built on this folder, which starts it in its constructor.
    test::writeHostSettings(folder);
    till = std::make_unique<Till>(folder.path());
    Till& host = *till;
    ASSERT_TRUE(host.started);
    // Juma's shop, a customer with an e-mail and an address (kept on this
    // computer only), and his "Toka", which keeps his books.
    const QString juma = test::registerShop(
        host, {.ownerName = QStringLiteral("Juma Hassan"), .shopName = QStringLiteral("Duka la Juma")});
    ASSERT_FALSE(juma.isEmpty());
    host.business()->addCustomer(Customer{.id = QStringLiteral("c1"),
        .name = QStringLiteral("Bi Asha"),
        .phone = QStringLiteral("0712000111"),
        .email = QStringLiteral("asha@duka.co.tz"),
        .address = QStringLiteral("Mtaa wa Uhuru, Kariakoo")});
    // addCustomer's result is not looked at here; a failed write shows through this flag.
    ASSERT_FALSE(host.business()->lastWriteFailed());
    host.sync();
    rootUi.reset(createRootUi(*host.services, folder.path(), nullptr));
    screens = std::make_unique<test::SignInScreens>(*host.services);
    screens->show(QStringLiteral("/shell"), QSize(1366, 768));
    // A failed ASSERT inside a helper leaves only that helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    screens->signOutFromTheMoreTab();
    ASSERT_FALSE(HasFatalFailure());
    // The starting point for both answers: without it, a customer lost at the sign-out would later
    // pass for one wiped by the registration.
    ASSERT_TRUE(jumasCustomerHere()) << "a sign-out on the host keeps the books";

    // A new owner registers on the same till.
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
    // The second entry waits until the page asks for it; digits typed earlier could still count
    // towards the first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return pin->isConfirming(); }, 5000));
    typeKeys(pin, QStringLiteral("2580"));

    // The question, before anything is made or wiped.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogButton(QStringLiteral("Rudi")) != nullptr; }, 20000))
        << pin->errorText().toStdString();
    auto* title = qobject_cast<QLabel*>(screens->named("dialogTitle"));
    auto* text = qobject_cast<QLabel*>(screens->named("dialogText"));
    ASSERT_NE(title, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Sajili biashara mpya?"));
    EXPECT_EQ(text->text(),
        QStringLiteral("Usajili huu unafuta data ya akaunti iliyotangulia kwenye kompyuta hii; iliyo kwenye "
                       "wingu inabaki. Email na anwani za wateja zimehifadhiwa kwenye kompyuta hii tu: "
                       "ukiendelea zitafutwa."));
    EXPECT_NE(dialogButton(QStringLiteral("Endelea")), nullptr);
    EXPECT_TRUE(jumasCustomerHere()) << "nothing wiped while the question is open";
    QTest::qWait(400); // the dialog opens over 300 ms
    test::keepScreenshotsAtBothSizes(screens->window.get(), QStringLiteral("host_registration_question"));

    // Clicked where the user clicks: nothing lies over the button.
    QPushButton* answer = dialogButton(QString::fromLatin1(GetParam().button));
    ASSERT_NE(answer, nullptr);
    // The button's centre in window coordinates. childAt gives the deepest widget there, which may
    // be a child of the button, so that is accepted too. With nothing there both tests are false
    // and the check stops before hit is used.
    const QPoint at = answer->mapTo(screens->window.get(), answer->rect().center());
    QWidget* hit = screens->window->childAt(at);
    ASSERT_TRUE(hit == answer || answer->isAncestorOf(hit))
        << (hit ? hit->objectName().toStdString() : std::string("nothing")) << " lies over the button";
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(screens->window.get(), at));
    test::settleUi(5);
    const QString newLookup = test::accountPhoneDoc(FirestoreService::normalizePhone(kNewPhone));
    if (GetParam().wipes) {
        ASSERT_TRUE(QTest::qWaitFor([&] { return screens->onlyRoute("/shell"); }, 30000))
            << pin->errorText().toStdString();
        // Checked with ASSERT because the next line reads the owner's record without testing that
        // there is one.
        ASSERT_TRUE(host.auth()->isAdmin());
        EXPECT_NE(host.auth()->adminUser()->id, juma) << "the new owner";
        EXPECT_FALSE(jumasCustomerHere());
        EXPECT_TRUE(host.business()->customers().isEmpty()) << "the earlier books are wiped";
        const auto lookup = host.cloud().serverGet(newLookup);
        EXPECT_TRUE(lookup && lookup->exists) << "the new account";
    } else {
        // The answer has to be worked through before the page is judged: until saving ends,
        // unchanged books would prove nothing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !pin->isSaving(); }, 20000));
        test::settleUi(5);
        EXPECT_EQ(top<auth::CreatePinPage>(), pin) << "back on the PIN page";
        EXPECT_FALSE(pin->isConfirming());
        EXPECT_TRUE(jumasCustomerHere()) << "nothing wiped";
        ASSERT_TRUE(host.auth()->adminUser().has_value());
        EXPECT_EQ(host.auth()->adminUser()->id, juma) << "Juma's books keep their owner";
        // The owner's record and the signed-in user are separate: Juma still owns the books
        // although nobody is signed in.
        EXPECT_FALSE(host.auth()->currentUser().has_value());
        const auto lookup = host.cloud().serverGet(newLookup);
        EXPECT_FALSE(lookup && lookup->exists) << "no account was made";
    }
}

// "Endelea" has to end on the shell with no customers and the new phone in the cloud; "Rudi" on
// the same PIN page, at its first entry, with customer c1 whole and no such phone there.
const Answer kAnswers[] = {
    {"GoOn", "Endelea", true},
    {"Back", "Rudi", false},
};

INSTANTIATE_TEST_SUITE_P(Answers, HostRegistration, ::testing::ValuesIn(kAnswers),
    [](const ::testing::TestParamInfo<Answer>& a) { return std::string(a.param.name); });

} // namespace
} // namespace tendaro
