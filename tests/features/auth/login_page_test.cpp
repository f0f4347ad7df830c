// The sign-in screen: its three steps, the owner's two paths (the owner
// stored here checks the PIN on the device; any other owner goes through the
// cloud, with nothing erased first), the cloud start-up messages and the
// seller step's checks.

#include "signin_test_support.h"

#include "screenshots.h"

#include "features/auth/auth_frame.h"
#include "features/auth/auth_frame_parts.h"
#include "features/auth/register_page.h"
#include "widgets/phone_field.h"
#include "widgets/scale_box.h"

#include <QAbstractButton>
#include <QLineEdit>

namespace tendaro::test {
namespace {

using auth::LoginPage;
using auth::PinEntryPage;

// Fixture for the sign-in page. The window, the page stack, the counting services and the device
// come from SignInTest; this class adds ways to open the page, find its parts by object name and
// drive them as a user would. The tests read the outcome from three places: the page's step, the
// PIN screen's arguments and the service counters.
class LoginPageTest : public SignInTest
{
protected:
    // A placeholder label is shown first and the sign-in page is pushed above it, so the stack is
    // two deep while the page is open. Tests use that number to prove that nothing else was
    // pushed. The returned pointer belongs to the page stack.
    LoginPage* openLogin(QSize size = QSize(600, 900))
    {
        showWindow(new QLabel(QStringLiteral("welcome")), size);
        auto* page = new LoginPage(context());
        auto pushed = root->push(page, {QString(), ui::RouteTransition::None});
        Q_UNUSED(pushed);
        settleUi();
        return page;
    }

    template <class T> T* find(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    // The same, also inside the desktop frame's scale box.
    template <class T> T* findIn(QWidget* page, const char* name) const
    {
        // In the phone form the part is an ordinary descendant and the search ends here. A part
        // with the right name but another type does not count as a hit.
        if (T* hit = page->findChild<T*>(QString::fromLatin1(name))) {
            return hit;
        }
        // Inside the desktop frame the form is shown through the scale box.
        for (auto* box : page->findChildren<ui::ScaleBox*>()) {
            // The scaled form has to be searched through content(), because looking from the page
            // alone does not reach it. The first box that holds the name wins.
            if (T* hit = box->content()->findChild<T*>(QString::fromLatin1(name))) {
                return hit;
            }
        }
        return nullptr;
    }

    // ASSERT_NE needs a void function and leaves just this helper when it fails, so the calling
    // test still runs on. QAbstractButton::click() does nothing on a disabled button, so a
    // sleeping button shows up as a step that did not change.
    void click(QWidget* page, const char* name)
    {
        auto* button = findIn<QAbstractButton>(page, name);
        ASSERT_NE(button, nullptr) << name;
        button->click();
        settleUi();
    }

    // The field is emptied first, so each call states the whole content. The text then goes in as
    // key events rather than through setText, which lets the field filter characters and the page
    // react as they do under a user's hands.
    void type(QWidget* page, const char* field, const QString& text)
    {
        auto* edit = findIn<QLineEdit>(page, field);
        ASSERT_NE(edit, nullptr) << field;
        edit->clear();
        QTest::keyClicks(edit, text);
        settleUi();
    }

    // Null when another page is on top, so a test that asserts a non-null result proves that the
    // PIN screen was opened.
    PinEntryPage* topPin() const { return qobject_cast<PinEntryPage*>(root->currentPage()); }

    QString errorOf(QWidget* page, const char* name)
    {
        auto* box = findIn<auth::ErrorBox>(page, name);
        return box ? box->message() : QStringLiteral("<none>");
    }
};

TEST_F(LoginPageTest, TheOwnersButtonWakesAtTheNinthDigit)
{
    device->init();
    LoginPage* page = openLogin();
    EXPECT_EQ(page->step(), LoginPage::ChoiceStep);
    click(page, "ownerCard");
    ASSERT_EQ(page->step(), LoginPage::OwnerStep);
    auto* button = findIn<auth::RoleButton>(page, "ownerContinue");
    // Eight digits, one short of a full number: the button must both look inactive and refuse
    // clicks.
    type(page, "ownerPhone", QStringLiteral("71234567"));
    EXPECT_FALSE(button->isActive());
    EXPECT_FALSE(button->isEnabled());
    // Letters are dropped as typed.
    type(page, "ownerPhone", QStringLiteral("7a12345678"));
    // The letter is dropped and the other nine characters stay, so "7a12345678" becomes 712345678,
    // which is long enough to wake the button.
    EXPECT_EQ(findIn<ui::PhoneField>(page, "ownerPhone")->digits(), QStringLiteral("712345678"));
    EXPECT_TRUE(button->isActive());
    // The same nine digits behind the country code 255, twelve in all, are accepted as a full
    // number too.
    type(page, "ownerPhone", QStringLiteral("255712345678"));
    EXPECT_TRUE(button->isActive());
}

TEST_F(LoginPageTest, TheStoredOwnerTypedWithALeadingZeroSignsInOnTheDeviceWithoutAWipe)
{
    device->init();
    device->registerOwner(kPhoneA, QStringLiteral("1234"));
    LoginPage* page = openLogin();
    click(page, "ownerCard");
    type(page, "ownerPhone", QStringLiteral("0") + kPhoneA);
    click(page, "ownerContinue");

    PinEntryPage* pin = topPin();
    ASSERT_NE(pin, nullptr);
    // The PIN screen gets the number as it was typed, zero included. That remote is false below
    // shows that the match with the stored owner looks past the zero.
    EXPECT_EQ(pin->args().phone, QStringLiteral("0") + kPhoneA);
    EXPECT_TRUE(pin->args().isAdmin);
    EXPECT_FALSE(pin->args().remote);
    EXPECT_EQ(services.cloudStarts, 1); // started, not waited for
    EXPECT_EQ(services.cloudWaits, 0);

    typePin(pin, QStringLiteral("1234"));
    EXPECT_TRUE(shellShown());
    EXPECT_EQ(services.wipes, 0);
    EXPECT_EQ(services.listenerStarts, 1);
    ASSERT_TRUE(device->auth->isAdmin());
    // The stored record keeps its own form of the number; the typed zero is not written back.
    EXPECT_EQ(device->auth->currentUser()->phone, kPhoneA);
}

TEST_F(LoginPageTest, AnotherOwnersNumberGoesThroughTheCloudAndErasesNothing)
{
    device->init();
    // Owner A's id is kept so that the test can show later that the same record is still stored,
    // not just some owner.
    const QString uidA = device->registerOwner(kPhoneA, QStringLiteral("1234"));
    LoginPage* page = openLogin();
    click(page, "ownerCard");
    type(page, "ownerPhone", kPhoneB);
    click(page, "ownerContinue");

    PinEntryPage* pin = topPin();
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->args().phone, kPhoneB);
    EXPECT_TRUE(pin->args().remote);
    EXPECT_EQ(services.cloudWaits, 1);
    // For an unknown owner the page waits for the cloud before it opens the PIN screen, and gives
    // up after fifteen seconds. The stored owner's path above does not wait at all.
    EXPECT_EQ(services.cloudWaitLimit, std::chrono::milliseconds(15000));
    EXPECT_EQ(services.wipes, 0);
    ASSERT_TRUE(device->auth->adminUser());
    EXPECT_EQ(device->auth->adminUser()->id, uidA);
    EXPECT_TRUE(device->auth->isRegistered());

    // Closing the PIN screen returns to the same step with the same number.
    root->pop();
    settleUi();
    EXPECT_EQ(page->step(), LoginPage::OwnerStep);
    EXPECT_EQ(findIn<ui::PhoneField>(page, "ownerPhone")->digits(), kPhoneB);
}

TEST_F(LoginPageTest, ACloudThatDoesNotComeUpInTimeIsExplained)
{
    device->init();
    struct Case
    {
        // No value means that the cloud reported no error while starting, which the page explains
        // as a lack of network. A value is shown in square brackets behind the general text.
        std::optional<QString> startupError;
        QString message;
    };
    // Longer than the page will show: of these 200 characters the expected message keeps the first
    // 80.
    const QString longError = QString(200, QLatin1Char('x'));
    const Case cases[] = {
        {std::nullopt, QStringLiteral("Hakuna mtandao. Kuingia kwa mara ya kwanza kunahitaji intaneti.")},
        {longError,
            QStringLiteral("Imeshindwa kuunganisha na Tendaro. Jaribu tena, au fungua kwa Chrome bila "
                           "\"private mode\". [")
                + QString(80, QLatin1Char('x')) + QStringLiteral("]")},
        {QStringLiteral("app/no-options"),
            QStringLiteral("Imeshindwa kuunganisha na Tendaro. Jaribu tena, au fungua kwa Chrome bila "
                           "\"private mode\". [app/no-options]")},
    };
    LoginPage* page = openLogin();
    click(page, "ownerCard");
    type(page, "ownerPhone", kPhoneB);
    services.cloudUp = false;
    for (const Case& c : cases) {
        services.cloudError = c.startupError;
        click(page, "ownerContinue");
        EXPECT_EQ(errorOf(page, "ownerError"), c.message);
        // Still the placeholder and the sign-in page: a failed start must not open the PIN screen.
        EXPECT_EQ(root->depth(), 2);
        // Usable again: the button reacts and the field takes input.
        EXPECT_TRUE(findIn<auth::RoleButton>(page, "ownerContinue")->isEnabled());
        EXPECT_TRUE(findIn<ui::PhoneField>(page, "ownerPhone")->isEnabled());
        EXPECT_EQ(findIn<auth::LoadingRow>(page, "ownerLoading")->text(), QString());
    }
    // One wait for each of the three cases, so a failed start is not remembered and the next press
    // asks again.
    EXPECT_EQ(services.cloudWaits, 3);
    // Typing clears the message.
    type(page, "ownerPhone", kPhoneA);
    EXPECT_EQ(errorOf(page, "ownerError"), QString());
}

TEST_F(LoginPageTest, TheSellerStepChecksTheNumberThenTheUserName)
{
    device->init();
    LoginPage* page = openLogin();
    click(page, "sellerCard");
    ASSERT_EQ(page->step(), LoginPage::SellerStep);

    // Unlike the owner's button, this one can be pressed with eight digits and answers with a
    // message. The next change of the field clears it.
    type(page, "seller_admin_phone", QStringLiteral("71234567"));
    click(page, "sellerContinue");
    EXPECT_EQ(errorOf(page, "sellerError"), QStringLiteral("Ingiza namba kamili ya Admin."));
    type(page, "seller_admin_phone", QStringLiteral("0712345678"));
    EXPECT_EQ(errorOf(page, "sellerError"), QString());
    click(page, "sellerContinue");
    auto* username = findIn<QLineEdit>(page, "seller_username");
    // The user name is a second half of the same step: the page swaps the two fields instead of
    // pushing another page.
    ASSERT_TRUE(username->isVisible());
    EXPECT_FALSE(findIn<QLineEdit>(page, "seller_admin_phone")->isVisible());
    EXPECT_EQ(
        findIn<QLabel>(page, "ownerNumberNote")->text(), QStringLiteral("Namba ya Admin: +255 0712345678"));
    EXPECT_EQ(findIn<QLabel>(page, "stepLine")->text(), QStringLiteral("Ingiza username uliyopewa na Admin"));
    // The focus moves to the user name 150 ms later.
    device->clock.advance(LoginPage::kFocusDelay);
    settleUi();
    EXPECT_TRUE(username->hasFocus());

    type(page, "seller_username", QStringLiteral("ab"));
    click(page, "sellerContinue");
    EXPECT_EQ(errorOf(page, "sellerError"), QStringLiteral("Ingiza username sahihi."));
    EXPECT_EQ(root->depth(), 2);
    // The spaces around the name are trimmed before it reaches the PIN screen, which gets "juma".
    type(page, "seller_username", QStringLiteral("  juma  "));
    click(page, "sellerContinue");
    PinEntryPage* pin = topPin();
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(pin->args().username, QStringLiteral("juma"));
    EXPECT_EQ(pin->args().sellerOwnerPhone, QStringLiteral("0712345678"));
    EXPECT_FALSE(pin->args().isAdmin);
    EXPECT_FALSE(pin->args().remote);
    // Nothing on the seller's way to the PIN screen starts the cloud, in contrast to the owner's
    // step.
    EXPECT_EQ(services.cloudStarts, 0);

    // Back from the user-name sub-step leads to the choice; the seller step
    // starts empty again.
    root->pop();
    settleUi();
    // maybePop() answers false because the page uses the request to go back to its own choice
    // step. The depth stays at two, which shows that the page was not closed.
    EXPECT_FALSE(root->maybePop());
    settleUi();
    EXPECT_EQ(page->step(), LoginPage::ChoiceStep);
    EXPECT_EQ(root->depth(), 2);
    click(page, "sellerCard");
    EXPECT_EQ(findIn<ui::PhoneField>(page, "seller_admin_phone")->digits(), QString());
    EXPECT_TRUE(findIn<ui::PhoneField>(page, "seller_admin_phone")->isVisible());
}

TEST_F(LoginPageTest, TheRegisterLinkOpensTheRegistrationOnTop)
{
    device->init();
    LoginPage* page = openLogin();
    click(page, "registerLink");
    EXPECT_NE(qobject_cast<auth::RegisterPage*>(root->currentPage()), nullptr);
    // Placeholder, sign-in page and registration: the sign-in page stays underneath.
    EXPECT_EQ(root->depth(), 3);
}

TEST_F(LoginPageTest, OnAWideWindowThePageSitsInTheFrameAtSixHundredSixty)
{
    device->init();
    // Wide enough for the desktop form. The parts now sit in a scale box, so the clicks and typing
    // below go through the second search in findIn.
    LoginPage* page = openLogin(QSize(1366, 768));
    ASSERT_TRUE(page->body()->isDesktopForm());
    EXPECT_EQ(page->body()->frame()->designHeight(), auth::kLoginDesignHeight);
    // The steps work the same inside the scaled frame; the header's back
    // button returns to the choice, and on the choice the page may close.
    click(page, "ownerCard");
    EXPECT_EQ(page->step(), LoginPage::OwnerStep);
    click(page, "loginBack");
    EXPECT_EQ(page->step(), LoginPage::ChoiceStep);
    click(page, "ownerCard");
    type(page, "ownerPhone", kPhoneA);
    EXPECT_TRUE(findIn<auth::RoleButton>(page, "ownerContinue")->isActive());
}

} // namespace
} // namespace tendaro::test

namespace tendaro::test {
namespace {

// A part of the page by name, also inside the desktop frame's scale box.
QWidget* partOf(QWidget* page, const char* name)
{
    // The same search in two stages as findIn, as a free function because the picture test runs on
    // the plain SignInTest fixture.
    if (auto* hit = page->findChild<QWidget*>(QString::fromLatin1(name))) {
        return hit;
    }
    for (auto* box : page->findChildren<ui::ScaleBox*>()) {
        if (auto* hit = box->content()->findChild<QWidget*>(QString::fromLatin1(name))) {
            return hit;
        }
    }
    return nullptr;
}

// Pictures of the sign-in screen for the record: the desktop frame and the
// phone form, kept only when asked for (TENDARO_SCREENSHOTS).
TEST_F(SignInTest, PicturesOfTheSignInScreen)
{
    device->init();
    struct Shot
    {
        QSize size;
        const char* file;
    };
    const Shot shots[] = {{QSize(1366, 768), "signin_1366x768.png"}, {QSize(800, 700), "signin_800x700.png"}};
    for (const Shot& shot : shots) {
        auto* page = new auth::LoginPage(context());
        showWindow(page, shot.size);
        settleUi();
        const QImage picture = window->grab().toImage();
        // A grabbed picture is measured in device pixels: at a ratio of 2, the 1366x768 window
        // gives 2732x1536.
        EXPECT_EQ(picture.size(), shot.size * picture.devicePixelRatio());
        // A blank or half-painted window would have just a few colours, so this catches a page
        // that was laid out but not drawn.
        EXPECT_GT(distinctColours(picture), 8) << shot.file;
        // The choice of who signs in, both ways shown.
        EXPECT_EQ(page->step(), LoginPage::ChoiceStep);
        ASSERT_NE(partOf(page, "ownerCard"), nullptr);
        // isHidden() tells whether the card itself was hidden, whatever the state of the widgets
        // around it.
        EXPECT_FALSE(partOf(page, "ownerCard")->isHidden()) << shot.file;
        ASSERT_NE(partOf(page, "sellerCard"), nullptr);
        EXPECT_FALSE(partOf(page, "sellerCard")->isHidden()) << shot.file;
        EXPECT_TRUE(keepScreenshot(picture, QString::fromLatin1(shot.file)));
        // The window goes with its page before the next size is shown, so that each picture starts
        // from a fresh page.
        window.reset();
        settleUi();
    }
    auto* pin = new auth::PinEntryPage(context(), {.phone = kPhoneA, .isAdmin = true, .remote = false});
    showWindow(pin, QSize(1366, 768));
    // Two digits of four: the dots are partly filled and no check of the PIN begins.
    pin->typeDigit(u'1');
    pin->typeDigit(u'2');
    settleUi();
    EXPECT_EQ(pin->digitCount(), 2);
    const QImage picture = window->grab().toImage();
    EXPECT_GT(distinctColours(picture), 8);
    EXPECT_TRUE(keepScreenshot(picture, QStringLiteral("pin_1366x768.png")));
}

} // namespace
} // namespace tendaro::test
