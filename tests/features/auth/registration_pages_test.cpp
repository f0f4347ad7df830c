// The registration screens one by one: field checks, code messages and
// cooldown, business types, PIN creation, welcome and onboarding, and the
// forgot-PIN screen's messages and steps.

#include "log_capture.h"
#include "registration_test_support.h"
#include "screenshots.h"

#include "core/services/cloud_functions.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "features/auth/business_type_page.h"
#include "features/auth/create_pin_page.h"
#include "features/auth/forgot_pin_page.h"
#include "features/auth/onboarding_page.h"
#include "features/auth/otp_verify_page.h"
#include "features/auth/pin_entry_page.h"
#include "features/auth/register_page.h"
#include "features/auth/registration_parts.h"
#include "features/auth/welcome_page.h"
#include "widgets/page_view.h"
#include "widgets/pin_pad.h"

#include <QAbstractButton>
#include <QAnimationDriver>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>

namespace tendaro::test {
namespace {

using auth::RegisterPage;
using auth::RegistrationDetails;

// The animation clock, stepped by hand while it is installed: animations move
// only when the test advances it.
class SteppedAnimations : public QAnimationDriver
{
public:
    // Passing false asks for animations that run over time; the fade tests read values halfway
    // through, which an instant animation would never show.
    SteppedAnimations()
        : m_live(false)
    {
        // Once installed, this object replaces Qt's own timer as the source of time for the
        // animations of this thread, so real waiting no longer moves them.
        install();
    }
    // The driver is taken out in the destructor body, before m_live is destroyed and its setting
    // ends, so the two are undone in the reverse order of the constructor.
    ~SteppedAnimations() override { uninstall(); }

    void advanceBy(std::chrono::milliseconds step)
    {
        settle(); // animations just started join the clock
        // The time has to move before advance(), because advance() makes Qt read elapsed() and
        // place each running animation there. Two steps of 150 ms are read as 150 and then 300.
        m_elapsed += step.count();
        advance();
    }
    // Milliseconds since the last start(), not since the object was made. Qt adds them to the
    // animation time it had reached when the driver started.
    qint64 elapsed() const override { return m_elapsed; }

protected:
    // Qt starts the driver when a first animation begins and stops it when none is left, so this
    // can run several times in one test. Each run has to count from zero, or a second fade would
    // begin with the time of the first already used up.
    void start() override
    {
        m_elapsed = 0;
        QAnimationDriver::start();
    }

private:
    ui::ScopedInstantAnimations m_live;
    qint64 m_elapsed = 0;
};

// The labels showing `text` that are still drawn.
int shownLabels(QWidget* page, const QString& text)
{
    int count = 0;
    for (QLabel* label : page->findChildren<QLabel*>()) {
        // isVisibleTo(page) asks whether the label would show if the page did, so the page itself
        // need not be on screen. A label counts until it is hidden; one that is merely transparent
        // still counts, since opacity is not looked at.
        count += label->text() == text && label->isVisibleTo(page) ? 1 : 0;
    }
    return count;
}

// ---- registration fields --------------------------------------------------------------

TEST(RegisterFields, EachFieldHasItsCheck)
{
    // Messages left out of `expected` stay empty. Each row therefore also checks that a bad field
    // puts no message on the other four.
    struct Case
    {
        RegistrationDetails typed;
        auth::RegisterErrors expected;
    };
    // The order is owner name, phone, business name, address, e-mail. The e-mail is empty here and
    // the first row still expects no message, so it is the one optional field.
    const RegistrationDetails good{"Juma Hassan", "712345678", "Duka la Juma", "Kariakoo", ""};
    // Each call changes a fresh copy of `good`, so a row has one altered field and a failure
    // points at that field's check.
    auto with = [&](auto change) {
        RegistrationDetails d = good;
        change(d);
        return d;
    };
    const std::vector<Case> cases{
        {good, {}},
        {with([](auto& d) { d.phone = "71234567"; }), {.phone = "Namba si sahihi"}},
        {with([](auto& d) { d.phone = "0712345678"; }), {}},
        {with([](auto& d) { d.phone = ""; }), {.phone = "Simu inahitajika"}},
        {with([](auto& d) { d.ownerName = "   "; }), {.ownerName = "Jina linahitajika"}},
        {with([](auto& d) { d.businessName = "  "; }), {.businessName = "Jina la biashara linahitajika"}},
        {with([](auto& d) { d.businessAddress = " "; }), {.businessAddress = "Anuani inahitajika"}},
        {with([](auto& d) { d.email = "Juma@Mail.COM "; }), {}},
        {with([](auto& d) { d.email = "juma@mailcom"; }), {.email = "Email si sahihi"}},
        {with([](auto& d) { d.email = "ju@ma@mail.com"; }), {.email = "Email si sahihi"}},
        {with([](auto& d) { d.email = "ju ma@mail.com"; }), {.email = "Email si sahihi"}},
    };
    for (const Case& c : cases) {
        const auth::RegisterErrors e = RegisterPage::validate(c.typed);
        // Phone and e-mail name the row in a failure. The rows that change a name or the address
        // share the label "712345678|", so there the field that failed tells them apart.
        const std::string label = (c.typed.phone + "|" + c.typed.email).toStdString();
        EXPECT_EQ(e.ownerName, c.expected.ownerName) << label;
        EXPECT_EQ(e.phone, c.expected.phone) << label;
        EXPECT_EQ(e.businessName, c.expected.businessName) << label;
        EXPECT_EQ(e.businessAddress, c.expected.businessAddress) << label;
        EXPECT_EQ(e.email, c.expected.email) << label;
    }
    // Handed on trimmed, the e-mail in lower case, the phone as typed.
    const RegistrationDetails out
        = RegisterPage::cleaned({" Juma ", " 0712345678 ", " Duka ", " Mtaa ", " Juma@Mail.COM "});
    EXPECT_EQ(out.ownerName, "Juma");
    EXPECT_EQ(out.phone, "0712345678");
    EXPECT_EQ(out.email, "juma@mail.com");
    // An e-mail that was not given stays an empty string through the cleaning.
    EXPECT_EQ(RegisterPage::cleaned(good).email, "");
    // cleaned() keeps the leading 0, so the conversion has to drop it. Both ways of typing the
    // number must end in the same international form, or one shop could appear under two numbers.
    EXPECT_EQ(auth::businessPhoneOf("0712345678"), "+255712345678");
    EXPECT_EQ(auth::businessPhoneOf("712345678"), "+255712345678");
}

// The fields are numbered from the top: 0 owner name, 1 phone, 2 business name, 3 address, 4
// e-mail.
TEST_F(RegistrationTest, RegisterFormShowsMessagesOnlyOnEndeleaAndTakesDigitsOnlyForThePhone)
{
    World world;
    auto* page = new RegisterPage(world.context);
    world.show(page);
    QTest::keyClicks(page->field(1)->edit(), "7a1-2 b3");
    // Letters, the dash and the space are dropped as they are typed, so the eight keys of "7a1-2
    // b3" leave four digits.
    EXPECT_EQ(page->field(1)->text(), "7123");
    EXPECT_TRUE(page->field(0)->error().isEmpty()); // nothing while typing
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->field(0)->error(), "Jina linahitajika");
    EXPECT_EQ(page->field(1)->error(), "Namba si sahihi");
    // The empty e-mail gets no message even on the press that marks the other fields, since it may
    // be left out.
    EXPECT_EQ(page->field(4)->error(), "");
    EXPECT_EQ(world.root->depth(), 1); // no code screen

    // An edit takes its own field's message away at once; the others stay
    // until the next press.
    QTest::keyClicks(page->field(1)->edit(), "45678");
    EXPECT_EQ(page->field(1)->error(), "");
    // The label is looked up by its object name and must be hidden as well; an empty but visible
    // label would still take up room under the field.
    EXPECT_FALSE(page->field(1)->findChild<QLabel*>(QStringLiteral("fieldError"))->isVisible());
    EXPECT_EQ(page->field(0)->error(), "Jina linahitajika");
    // 7123 and 45678 made the valid number 712345678, so the missing message proved little so far.
    // Deleting one digit leaves eight, which the check on a press would refuse, and still no
    // message may come.
    QTest::keyClick(page->field(1)->edit(), Qt::Key_Backspace);
    EXPECT_EQ(page->field(1)->error(), "") << "nothing is checked while typing";
}

TEST_F(RegistrationTest, TheAddressTakesTwoWrappedLinesWithoutLineBreaks)
{
    World world;
    // The window gets its narrow width before the page is shown, because wrapping and the height
    // of the field depend on it.
    world.window->resize(420, 860);
    auto* page = new RegisterPage(world.context);
    world.show(page);
    // qobject_cast gives null when the field is some other kind of edit, and the assertion below
    // then ends the test before the pointer is used.
    auto* address = qobject_cast<auth::TwoLineEdit*>(page->field(3)->edit());
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->placeholderText(), "Mf. Mtaa wa Uhuru, Kariakoo, Dar es Salaam");
    const int line = address->fontMetrics().lineSpacing();
    // The text area must hold two full lines, while the whole widget, frame and margins included,
    // stays below three. Together the two limits fix the field at two lines without naming a pixel
    // size that would change with the font.
    EXPECT_GE(address->viewport()->height(), 2 * line);
    EXPECT_LT(address->height(), 3 * line);

    // Enter, with or without Shift, adds no line break; pasted breaks become spaces.
    QTest::keyClicks(address, "mtaa wa Uhuru,");
    QTest::keyClick(address, Qt::Key_Return);
    QTest::keyClick(address, Qt::Key_Enter, Qt::ShiftModifier);
    // The pasted text holds a Windows line ending. Its two characters have to become one space,
    // not two.
    QApplication::clipboard()->setText(QStringLiteral(" Kariakoo\r\nDar"));
    QTest::keyClick(address, Qt::Key_V, Qt::ControlModifier);
    // The text was typed with a small m, so this also checks that the first letter is made a
    // capital. The typed part ends in a comma and the pasted part brings its own leading space.
    EXPECT_EQ(page->field(3)->text(), "Mtaa wa Uhuru, Kariakoo Dar");

    // A long address wraps inside the same two lines.
    const int height = address->height();
    QTest::keyClicks(address, QStringLiteral(" es Salaam, karibu na soko kuu la Kariakoo").repeated(3));
    settle();
    EXPECT_EQ(address->height(), height);
    // A scroll range above zero shows that the text really needs more than two lines; without it
    // the unchanged height would prove nothing.
    EXPECT_GT(address->verticalScrollBar()->maximum(), 0); // more than the two lines shown
    EXPECT_FALSE(page->field(3)->text().contains(u'\n'));

    // The name and phone are still empty, so this press cannot leave the form, and the address can
    // be judged on its own.
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->field(3)->error(), "");
    address->clear();
    // Two spaces are typed instead of leaving the field empty, so the check has to look at the
    // trimmed text.
    QTest::keyClicks(address, "  ");
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    settle();
    EXPECT_EQ(page->field(3)->error(), "Anuani inahitajika");
}

// ---- one-time code screen ---------------------------------------------------------------

TEST(OtpMessages, EveryStatusAndKeyHasItsText)
{
    using auth::OtpVerifyPage;
    EXPECT_EQ(OtpVerifyPage::sendMessage(OtpSendStatus::sent), "Code imetumwa kwa SMS.");
    EXPECT_EQ(OtpVerifyPage::sendMessage(OtpSendStatus::invalidPhone),
        "Namba ya simu si sahihi. Angalia kisha jaribu tena.");
    EXPECT_EQ(OtpVerifyPage::sendMessage(OtpSendStatus::tooManyRequests),
        "Umeomba code mara nyingi mno. Subiri kidogo kisha jaribu tena.");
    EXPECT_EQ(OtpVerifyPage::sendMessage(OtpSendStatus::networkError),
        "Hakuna mtandao. Uthibitisho unahitaji intaneti.");
    EXPECT_EQ(OtpVerifyPage::sendMessage(OtpSendStatus::failed), "Imeshindikana kutuma code. Jaribu tena.");
    // These statuses come from the screen's own check of a code. The keys further down come from a
    // verifier passed in by the caller, and the same case is worded differently there, so the two
    // tables cannot be merged.
    const std::vector<std::pair<OtpVerifyStatus, QString>> verify{
        {OtpVerifyStatus::wrongCode, "Code si sahihi. Angalia SMS kisha jaribu tena."},
        {OtpVerifyStatus::expired, "Code imeisha muda. Omba code mpya."},
        {OtpVerifyStatus::tooManyRequests, "Majaribio mengi mno. Subiri kidogo kisha jaribu tena."},
        {OtpVerifyStatus::noSession, "Ombi la code limeisha. Omba code mpya."},
        {OtpVerifyStatus::networkError, "Hakuna mtandao. Jaribu tena."},
        {OtpVerifyStatus::failed, "Imeshindikana kuthibitisha. Jaribu tena."},
    };
    for (const auto& [status, text] : verify) {
        EXPECT_EQ(OtpVerifyPage::verifyMessage(status), text);
    }
    // "something" is not a known key. It shows that an unknown key from a verifier falls back to
    // the general text instead of leaving the user with no message.
    const std::vector<std::pair<QString, QString>> keys{
        {"wrong_code", "Code si sahihi. Angalia SMS tena."},
        {"expired", "Code imeisha muda wake. Tuma code tena."},
        {"locked", "Umekosea mara nyingi. Tuma code mpya."},
        {"no_request", "Hakuna code inayosubiri. Tuma code tena."},
        {"network", "Tatizo la mtandao. Jaribu tena."},
        {"something", "Imeshindikana kuthibitisha. Jaribu tena."},
    };
    for (const auto& [key, text] : keys) {
        EXPECT_EQ(OtpVerifyPage::_verifierMessage(key), text);
    }
    // Zero seconds left gives the plain button text, not a count of 0. The number appears only
    // while there is something to wait for.
    EXPECT_EQ(OtpVerifyPage::resendLabel(0), "Tuma code tena");
    EXPECT_EQ(OtpVerifyPage::resendLabel(60), "Tuma code tena baada ya sekunde 60");
}

// A verifier answers with an error key, or with nullopt when the code is accepted.
QCoro::Task<std::optional<QString>> acceptAnyCode(QString)
{
    co_return std::nullopt;
}

// The counter comes in as a parameter because a coroutine keeps its parameters in its own frame,
// while the captures of a lambda stay in the lambda object. The int behind the pointer must still
// outlive the call.
QCoro::Task<std::optional<QString>> expiredCode(int* asked, QString)
{
    ++*asked;
    co_return QStringLiteral("expired");
}

// Phone and PIN are joined by a slash, so a test can compare the whole sign-in with one string
// such as "712345678/1234". The list belongs to the test and must outlive the task.
QCoro::Task<void> recordSignIn(QStringList* signIns, QString phone, QString pin)
{
    signIns->append(phone + "/" + pin);
    co_return;
}

// A backend whose code functions answer as a test says.
struct CodeWorld : World
{
    // World(false) leaves out the server's own functions, so the two registered here are the ones
    // that answer. The handlers hold `this`, so a CodeWorld must stay where it was built and not
    // be copied or moved.
    CodeWorld()
        : World(false)
    {
        backend->registerFunction(
            QStringLiteral("requestPhoneOtp"), [this](const auto&, const cloud::FieldMap&) {
                ++sends;
                // sendStatus is read at each call, not when the function is registered, so a test
                // can set it after building the world and before the screen opens.
                return cloud::CloudResult<cloud::FieldValue>(
                    cloud::FieldValue(cloud::FieldMap{{QStringLiteral("status"), sendStatus}}));
            });
        backend->registerFunction(
            QStringLiteral("verifyPhoneOtp"), [this](const auto&, const cloud::FieldMap& data) {
                ++verifies;
                // One code is right, 123456. Any other gives a permission error whose message is
                // the reason word "wrong_code", and the call is counted in both cases.
                if (data.value(QStringLiteral("code")).toString() != QLatin1String("123456")) {
                    return cloud::CloudResult<cloud::FieldValue>(tl::make_unexpected(
                        cloud::makeError(cloud::code::kPermissionDenied, QStringLiteral("wrong_code"))));
                }
                // A right code also tells whether the number already has an account. This is what
                // lets the form refuse a registered number after the code step.
                return cloud::CloudResult<cloud::FieldValue>(
                    cloud::FieldValue(cloud::FieldMap{{QStringLiteral("registered"), registered}}));
            });
    }
    QString sendStatus = QStringLiteral("sent");
    bool registered = false;
    int sends = 0;
    int verifies = 0;
};

TEST_F(RegistrationTest, CodeScreenCountsDownAndVerifiesAtTheSixthDigit)
{
    // The clock is installed before the page exists, so its countdown runs on it from the start.
    // It is also declared before the world, and so is destroyed after the page that uses it.
    ManualClock clock;
    ScopedClock scoped(clock);
    CodeWorld world;
    world.show(new QWidget);
    // The outcome is shared because the recorder fills it in when the page closes, which may be
    // after this function has gone on.
    auto outcome = std::make_shared<Outcome>();
    auto* page = new auth::OtpVerifyPage(world.context, "0712345678", "Sub");
    pushAndRecord(world.root, page, outcome);
    // The wait uses real time while the manual clock stands still. The cooldown therefore stays at
    // exactly 60 however long the send takes.
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->cooldown() == 60; }, 10000));
    EXPECT_EQ(page->_phoneDisplay(), "+255712345678");
    EXPECT_EQ(page->infoText(), "Code imetumwa kwa SMS.");
    EXPECT_EQ(page->resendButton()->text(), "Tuma code tena baada ya sekunde 60");
    EXPECT_FALSE(page->resendButton()->isEnabled());
    clock.advance(1s);
    EXPECT_EQ(page->resendButton()->text(), "Tuma code tena baada ya sekunde 59");
    // 1 s and 59 s make the full 60, the first moment at which another code may be asked for.
    clock.advance(59s);
    EXPECT_EQ(page->resendButton()->text(), "Tuma code tena");
    EXPECT_TRUE(page->resendButton()->isEnabled());

    // A wrong code empties the field; typing clears the message.
    QTest::keyClicks(page->codeField(), "111111");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->errorText().isEmpty(); }, 5000));
    EXPECT_EQ(page->errorText(), "Code si sahihi. Angalia SMS kisha jaribu tena.");
    EXPECT_EQ(page->codeField()->text(), "");
    // This digit is also the first of the right code; the five typed next complete 123456.
    QTest::keyClicks(page->codeField(), "1");
    EXPECT_EQ(page->errorText(), "");
    // The sixth digit verifies without a press.
    QTest::keyClicks(page->codeField(), "23456");
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->closed; }, 5000));
    ASSERT_TRUE(outcome->result.has_value());
    EXPECT_TRUE(outcome->result->toBool());
    // One call for 111111 and one for 123456. Emptying the field after the wrong code and typing
    // the digits in between must not ask the backend.
    EXPECT_EQ(world.verifies, 2);
    // The backend's answer is kept outside the page, so it can still be read after the screen has
    // closed. The optional must hold false; an empty one would mean that no answer was stored.
    EXPECT_EQ(world.otp->registered(), std::optional<bool>(false));
}

TEST_F(RegistrationTest, CodesTurnedOffCloseTheScreenAtOnce)
{
    // The same reply is tried both ways, because what it means for the caller depends on whether a
    // verifier was given.
    for (const bool withVerifier : {false, true}) {
        CodeWorld world;
        world.sendStatus = QStringLiteral("disabled");
        world.show(new QWidget);
        auto outcome = std::make_shared<Outcome>();
        auth::OtpVerifyPage::Verifier verifier;
        if (withVerifier) {
            verifier = &acceptAnyCode;
        }
        auto* page = new auth::OtpVerifyPage(world.context, "712345678", "Sub", verifier, "Ruka");
        pushAndRecord(world.root, page, outcome);
        ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->closed; }, 10000)) << withVerifier;
        ASSERT_TRUE(outcome->result.has_value());
        // Without a verifier the screen closes with true, the same result as a verified code, so
        // registration can go on. With a verifier it closes with false, since no code was sent
        // that could prove anything to it.
        EXPECT_EQ(outcome->result->toBool(), !withVerifier);
    }
}

TEST_F(RegistrationTest, AVerifierIsNotAskedAboutAShortCode)
{
    CodeWorld world;
    world.show(new QWidget);
    int asked = 0;
    // The lambda is an ordinary function that passes the pointer on; the coroutine is expiredCode,
    // which keeps its own copy of the arguments.
    auto* page = new auth::OtpVerifyPage(world.context, "712345678", "Sub",
        [counter = &asked](QString code) { return expiredCode(counter, code); });
    pushAndRecord(world.root, page, std::make_shared<Outcome>());
    // The page asks for a code as soon as it opens. The test waits for that to end, so the
    // messages read below come from verifying and not from sending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSending(); }, 10000));
    QTest::keyClicks(page->codeField(), "123");
    // Three digits do not start a check by themselves, so the button is pressed. The screen
    // answers with its wrong-code text on its own, and the counter shows that the verifier was not
    // called.
    QTest::mouseClick(page->verifyButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->errorText().isEmpty(); }, 5000));
    EXPECT_EQ(page->errorText(), "Code si sahihi. Angalia SMS tena.");
    EXPECT_EQ(asked, 0);
    QTest::keyClicks(page->codeField(), "123456");
    // Six digits start the check without a press. Waiting for the counter alone would be too
    // early: the verifier counts before the page has its answer, so isVerifying() must be false as
    // well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1 && !page->isVerifying(); }, 5000));
    EXPECT_EQ(page->errorText(), "Code imeisha muda wake. Tuma code tena.");
}

TEST_F(RegistrationTest, ARegisteredNumberIsRefusedWithTheDialogAndTheFormStays)
{
    CodeWorld world;
    // The code will be right, but the number already has an account. The refusal therefore comes
    // after the code step, not from the form's checks.
    world.registered = true;
    auto* page = new RegisterPage(world.context);
    world.show(page);
    QTest::keyClicks(page->field(0)->edit(), "Juma");
    QTest::keyClicks(page->field(1)->edit(), "712345678");
    QTest::keyClicks(page->field(2)->edit(), "Duka");
    QTest::keyClicks(page->field(3)->edit(), "Mtaa");
    // Two quick presses open one code screen.
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    // The second press comes before the first has been worked through. Without a guard it would
    // stack a second code screen and send a second message; one send and a depth of two show that
    // it did neither.
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.top<auth::OtpVerifyPage>() != nullptr; }, 10000));
    auto* code = world.top<auth::OtpVerifyPage>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !code->isSending(); }, 10000));
    EXPECT_EQ(world.sends, 1);
    EXPECT_EQ(world.root->depth(), 2);
    QTest::keyClicks(code->codeField(), "123456");
    // The dialog is recognised by its heading among the labels of whatever lies on top. `code` is
    // used here as an address to compare with, because that screen may have closed by then.
    auto dialogShown = [&] {
        QWidget* top = world.root->topContent();
        if (!top || top == code) {
            return false;
        }
        const QList<QLabel*> labels = top->findChildren<QLabel*>();
        return std::any_of(
            labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Namba Imesajiliwa"; });
    };
    ASSERT_TRUE(QTest::qWaitFor(dialogShown, 10000));
    // "Sawa" leaves the filled form.
    QPushButton* sawa = nullptr;
    for (auto* b : world.root->topContent()->findChildren<QPushButton*>()) {
        if (b->text() == "Sawa") {
            sawa = b;
        }
    }
    // The button is found by its text, so a changed wording ends the test here instead of clicking
    // a null pointer.
    ASSERT_NE(sawa, nullptr);
    QTest::mouseClick(sawa, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.root->topContent() == page; }, 5000));
    EXPECT_EQ(page->field(0)->text(), "Juma");
    // The button that ignored the second press has to work again, so the user can correct the
    // number and retry.
    EXPECT_TRUE(page->nextButton()->isEnabled());
}

// ---- business type ----------------------------------------------------------------------

TEST(BusinessTypes, NineteenOneLineNamesInOrder)
{
    const QList<auth::TdrTypeOption> options = auth::kTdrTypeOptions();
    // The size is an assertion that ends the test, because the fixed positions 6 and 12 below
    // would read past the end of a shorter list.
    ASSERT_EQ(options.size(), 19);
    EXPECT_EQ(options.first().name, "Duka la Mangi & Supermarket");
    EXPECT_EQ(options.first().emoji, QString::fromUcs4(U"\U0001F6D2"));
    // The second code point is the variation selector that asks for the coloured emoji form. It is
    // part of the stored string, and comparing without it would fail.
    EXPECT_EQ(options[6].emoji, QString::fromUcs4(U"\U0001F37D\uFE0F"));
    EXPECT_EQ(options[12].name, "Stationary & Vifaa vya Ofisi");
    EXPECT_EQ(options.last().name, "Biashara Nyingine");
    for (const auto& option : options) {
        EXPECT_FALSE(option.name.contains(u'\n')) << option.name.toStdString();
    }
    // Accents alternate, navy first.
    const auto& types = auth::tdrTypes();
    for (std::size_t i = 0; i < types.size(); ++i) {
        // Even positions get the first colour and odd ones the second. With 19 types, numbered 0
        // to 18, the list both begins and ends in navy.
        EXPECT_EQ(types[i].accent, i % 2 == 0 ? 0xFF1B2E6Bu : 0xFFE8890Cu) << i;
    }
    // A new list each call, with equal contents.
    QList<auth::TdrTypeOption> again = auth::kTdrTypeOptions();
    // Writing to one list must not reach the next caller's, so the names are asked for again after
    // the change.
    again[0].name = "changed";
    EXPECT_EQ(auth::kTdrTypeOptions().first().name, "Duka la Mangi & Supermarket");
}

TEST_F(RegistrationTest, BusinessTypeNeedsAChoiceAndHandsOnItsStoredName)
{
    World world;
    // The details from the form are handed in by the constructor and travel on with the chosen
    // type to the PIN page.
    auto* page = new auth::BusinessTypePage(world.context, {"Juma", "712345678", "Duka", "Mtaa", ""});
    world.show(page);
    EXPECT_FALSE(page->nextButton()->isEnabled());
    EXPECT_EQ(page->nextButton()->text(), "Chagua Aina ya Biashara");
    // Tile 18 is the last of the 19 types, so the tiles follow the order of the list.
    QTest::mouseClick(page->tile(18), Qt::LeftButton);
    EXPECT_EQ(page->selectedType(), "Biashara Nyingine");
    EXPECT_TRUE(page->nextButton()->isEnabled());
    EXPECT_EQ(page->nextButton()->text(), "Endelea");
    QTest::mouseClick(page->tile(0), Qt::LeftButton);
    // A second press on the chosen tile must not clear it, or the button would be disabled again
    // under the user's finger.
    QTest::mouseClick(page->tile(0), Qt::LeftButton); // stays selected
    EXPECT_EQ(page->selectedType(), "Duka la Mangi & Supermarket");
    QTest::mouseClick(page->nextButton(), Qt::LeftButton);
    settle();
    auto* pin = world.top<auth::CreatePinPage>();
    ASSERT_NE(pin, nullptr);
    // Back from the PIN screen keeps the choice.
    world.root->pop();
    settle();
    // The page stayed on the stack below the PIN screen, so it is the same object and its choice
    // needs no restoring.
    EXPECT_EQ(page->selectedType(), "Duka la Mangi & Supermarket");
}

// ---- PIN creation -----------------------------------------------------------------------

TEST_F(RegistrationTest, PinCreationConfirmsFourDigitsAndKeepsTheFirstPinOnAMismatch)
{
    // The short pauses after the fourth digit run on this clock, so the test can stop inside a
    // pause and look.
    ManualClock clock;
    ScopedClock scoped(clock);
    World world;
    auto* page = new auth::CreatePinPage(
        world.context, {"Juma", "712345678", "Duka", "Mtaa", ""}, "Pharmacy & Dawa");
    world.show(page);
    EXPECT_EQ(page->title(), "Tengeneza PIN Yako");
    for (QChar d : QStringLiteral("1234")) {
        page->_onKey(d);
    }
    // Keys during the pause are ignored, delete included.
    page->_onKey(u'9');
    page->_onDelete();
    EXPECT_EQ(page->firstLength(), 4);
    EXPECT_FALSE(page->isConfirming());
    clock.advance(300ms);
    ASSERT_TRUE(page->isConfirming());
    EXPECT_EQ(page->title(), "Thibitisha PIN Yako");
    EXPECT_EQ(page->confirmLength(), 0);
    // The last digit differs from the first PIN, 1235 against 1234, so the comparison has to look
    // at all four.
    for (QChar d : QStringLiteral("1235")) {
        page->_onKey(d);
    }
    // The repeated PIN is compared after a pause as well, which lets the fourth dot be seen before
    // the row is emptied.
    clock.advance(300ms);
    settle();
    EXPECT_EQ(page->errorText(), "PIN hazilingani — jaribu tena");
    EXPECT_TRUE(page->isConfirming());
    // Just the repeat is emptied. The first PIN keeps its four digits and the page stays on the
    // confirm step, so the user can try again without choosing a new PIN.
    EXPECT_EQ(page->confirmLength(), 0);
    EXPECT_EQ(page->firstLength(), 4);
    EXPECT_FALSE(page->isSaving());
    // Typing hides the error; back returns to the first PIN with its dots.
    page->_onKey(u'1');
    EXPECT_EQ(page->errorText(), "");
    // One digit of the repeat has been typed at this point. Going back leaves the first PIN whole,
    // and the dots must show its four digits, not the one.
    page->back();
    EXPECT_FALSE(page->isConfirming());
    EXPECT_EQ(page->firstLength(), 4);
    EXPECT_EQ(page->dots()->filled(), 4);
    // Delete was ignored during the pause and works again here, so the lock does not outlast the
    // step change.
    page->_onDelete();
    EXPECT_EQ(page->firstLength(), 3);
}

TEST_F(RegistrationTest, PinCreationTitleAndLineCrossFadeBetweenTheSteps)
{
    ManualClock clock;
    ScopedClock scoped(clock);
    World world;
    world.window->resize(420, 860);
    auto* page = new auth::CreatePinPage(world.context, {"Juma", "712345678", "Duka", "Mtaa", ""}, "Duka");
    world.show(page);
    // Two clocks are at work: `clock` ends the pause after the fourth digit, and `frames` moves
    // the fade that follows. The driver is made last and so is removed first, before the page
    // whose animations it runs.
    SteppedAnimations frames;
    const QString createLine = QStringLiteral("Hatua 3 ya 3 — PIN ya namba 4 itakayolinda akaunti yako");
    const QString confirmLine = QStringLiteral("Ingiza tena PIN uliyotengeneza");
    EXPECT_EQ(page->headingOpacity(), 1.0);
    EXPECT_EQ(shownLabels(page, createLine), 1);
    for (QChar d : QStringLiteral("1234")) {
        page->_onKey(d);
    }
    clock.advance(auth::CreatePinPage::kSwitchDelay);
    ASSERT_TRUE(page->isConfirming());
    // The title is already the new one although no frame has passed. title() follows the step,
    // while the labels drawn on the page follow the fade.
    EXPECT_EQ(page->title(), "Thibitisha PIN Yako");

    // This is partway into the fade, so the opacity must lie strictly between its ends. A fade
    // that jumps, or one that has not started, fails here.
    frames.advanceBy(150ms);
    EXPECT_GT(page->headingOpacity(), 0.0);
    EXPECT_LT(page->headingOpacity(), 1.0);
    EXPECT_EQ(shownLabels(page, createLine), 1); // still fading out
    // The steps add up to 300 ms, by which time the fade must be finished and the old title and
    // line no longer drawn.
    frames.advanceBy(150ms);
    EXPECT_EQ(page->headingOpacity(), 1.0);
    EXPECT_EQ(shownLabels(page, confirmLine), 1);
    EXPECT_EQ(shownLabels(page, createLine), 0);
    EXPECT_EQ(shownLabels(page, QStringLiteral("Tengeneza PIN Yako")), 0);

    // Back to the first PIN; a key typed meanwhile does not restart the fade.
    page->back();
    frames.advanceBy(100ms);
    page->_onKey(u'1');
    // 100 ms before the key and 200 ms after it make the 300 ms of a whole fade. Had the key
    // restarted it, only 200 ms would have passed since then and the opacity would still be below
    // 1.
    frames.advanceBy(200ms);
    EXPECT_EQ(page->title(), "Tengeneza PIN Yako");
    EXPECT_EQ(page->headingOpacity(), 1.0);
    EXPECT_EQ(shownLabels(page, createLine), 1);
    EXPECT_EQ(shownLabels(page, confirmLine), 0);
}

TEST(PinCreationTexts, RefusalsAndTheCloudErrors)
{
    using auth::CreatePinPage;
    EXPECT_EQ(CreatePinPage::accountErrorText(QStringLiteral("exists")),
        "Namba hii tayari imesajiliwa. Rudi nyuma na tumia \"Ingia\".");
    EXPECT_EQ(CreatePinPage::accountErrorText(QStringLiteral("not_verified")),
        "Uthibitisho wa namba umeisha muda. Rudi nyuma uthibitishe tena.");
    EXPECT_EQ(CreatePinPage::accountErrorText(QStringLiteral("network")), "Hakuna mtandao. Jaribu tena.");
    EXPECT_EQ(CreatePinPage::accountErrorText(QStringLiteral("failed")),
        "Imeshindikana kuunda akaunti. Jaribu tena.");
    // No key at all is treated like "failed", so the user gets a message in either case.
    EXPECT_EQ(CreatePinPage::accountErrorText(std::nullopt), "Imeshindikana kuunda akaunti. Jaribu tena.");
    // The configuration text follows the explicit mark, not words in the message.
    EXPECT_EQ(CreatePinPage::cloudErrorText(true, "[invalid-argument] bad"),
        "Tatizo la usanidi wa Firebase. [[invalid-argument] bad]");
    // The message mentions options and configuration, yet the mark is false, so the network text
    // must come. Choosing by the words of the message would give the wrong one.
    EXPECT_EQ(CreatePinPage::cloudErrorText(false, "the options of the configuration"),
        "Hakuna mtandao. Usajili unahitaji intaneti — unganisha kisha jaribu tena.");
    // The preview builds the document without writing it, so its fields can be checked without a
    // backend. The phone is given with a leading 0 to show both stored forms: nine digits in
    // "phone" and the international number in "businessPhone".
    const QVariantMap doc = CreatePinPage::shopDocumentPreview({"Juma", "0712345678", "Duka", "Mtaa", ""},
        "Pharmacy & Dawa", "u1", "2025-03-01T12:00:00.000000", "1.12.2");
    EXPECT_EQ(doc.value("phone"), "712345678");
    EXPECT_EQ(doc.value("businessPhone"), "+255712345678");
    // An e-mail that was not given leaves the key out altogether, instead of storing an empty
    // string. The next check shows the key present when there is one.
    EXPECT_FALSE(doc.contains("email"));
    EXPECT_EQ(CreatePinPage::shopDocumentPreview({"J", "712345678", "D", "M", "a@b.co"}, "T", "u", "c", "v")
                  .value("email"),
        "a@b.co");
}

TEST_F(RegistrationTest, CloudStartMarksConfigurationErrorsExplicitly)
{
    World world;
    cloud::CloudOptions wrong;
    wrong.apiKey = QStringLiteral("key");
    wrong.appId = QStringLiteral("app");
    // The project differs from the one the world was set up for. That is a mistake in the settings
    // which no retry can mend, and so it needs its own mark apart from a lost network.
    wrong.projectId = QStringLiteral("another-project");
    FirebaseInit::configure(world.client.get(), wrong);
    EXPECT_FALSE(QCoro::waitFor(FirebaseInit::ensureReady(300ms)));
    EXPECT_TRUE(FirebaseInit::lastErrorIsConfiguration());

    // A later success clears the mark with the error.
    World fine;
    // The error state is static and outlives the first world. Building the second one is the
    // single step between the failure and this success, so the mark must not survive it.
    EXPECT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady(300ms)));
    EXPECT_FALSE(FirebaseInit::lastError().has_value());
    EXPECT_FALSE(FirebaseInit::lastErrorIsConfiguration());
}

// ---- welcome and onboarding ----------------------------------------------------------

TEST_F(RegistrationTest, WelcomeStartFollowsTheWindowWidth)
{
    struct Case
    {
        int width;
        bool desktop;
    };
    // 899 and 900 are the two sides of the limit: the wide layout begins at exactly 900.
    for (const Case c : {Case{899, false}, Case{900, true}}) {
        World world;
        // The width is set before the page is built and shown, so the layout is chosen from it.
        world.window->resize(c.width, 768);
        auto* page = new auth::WelcomePage(world.context);
        world.show(page);
        EXPECT_EQ(page->isDesktopLayout(), c.desktop) << c.width;
        QTest::mouseClick(page->startButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(world.root->depth(), 1) << c.width; // replaced, not pushed
        if (c.desktop) {
            EXPECT_NE(world.top<auth::RegisterPage>(), nullptr);
            // The wide layout goes straight to registration and has no slides to show, so the mark
            // is set on the press. On a narrow window the slides come next and the mark must wait
            // until they are finished.
            EXPECT_TRUE(world.auth->hasSeenOnboarding());
        } else {
            EXPECT_NE(world.top<auth::OnboardingPage>(), nullptr);
            EXPECT_FALSE(world.auth->hasSeenOnboarding());
        }
    }
}

TEST_F(RegistrationTest, WelcomeHaveAccountSetsTheMarkAndOpensSignIn)
{
    World world;
    // The sign-in page is opened by its route name, so a builder has to be registered before the
    // press. The plain widget is recognised later by its object name.
    ui::Navigator::registerRoute(QStringLiteral("/login"), [] {
        auto* w = new QWidget;
        w->setObjectName(QStringLiteral("login"));
        return w;
    });
    world.window->resize(600, 800);
    auto* page = new auth::WelcomePage(world.context);
    world.show(page);
    EXPECT_EQ(page->featured(), 0);
    QTest::mouseClick(page->haveAccountButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(world.auth->hasSeenOnboarding());
    ASSERT_NE(world.root->currentPage(), nullptr);
    EXPECT_EQ(world.root->currentPage()->objectName(), "login");
    // Sign-in takes the place of the welcome page, so there is no way back to it.
    EXPECT_EQ(world.root->depth(), 1);
}

TEST_F(RegistrationTest, OnboardingHidesRukaOnTheLastSlide)
{
    World world;
    world.window->resize(420, 860);
    auto* page = new auth::OnboardingPage(world.context);
    world.show(page);
    EXPECT_TRUE(page->skipButton()->isEnabled());
    EXPECT_EQ(page->nextButton()->text(), "Endelea");
    // The slides are numbered 0 to 2, so this goes to the last one without passing through the
    // middle.
    page->pager()->jumpToPage(2);
    settle();
    EXPECT_TRUE(page->_isLast());
    EXPECT_FALSE(page->skipButton()->isEnabled());
    EXPECT_EQ(page->nextButton()->text(), "Anza Sasa");
    // Going back from the last slide has to bring both buttons back. A page that changed them once
    // and left them so would pass the checks above.
    page->pager()->jumpToPage(1);
    settle();
    EXPECT_TRUE(page->skipButton()->isEnabled());
    EXPECT_EQ(page->nextButton()->text(), "Endelea");
    // The height is held between 160 and 560: 100 is raised to the lower limit, 2000 is cut to the
    // upper one, and 400 falls in between and gives 372.
    EXPECT_EQ(auth::OnboardingPage::phoneHeightFor(100), 160);
    EXPECT_EQ(auth::OnboardingPage::phoneHeightFor(2000), 560);
    EXPECT_EQ(auth::OnboardingPage::phoneHeightFor(400), 372);
    // "Ruka" finishes: the mark is stored and registration takes the place.
    page->pager()->jumpToPage(0);
    settle();
    // Skipping works from the first slide and must end like finishing does, with the mark stored,
    // or the slides would come again.
    QTest::mouseClick(page->skipButton(), Qt::LeftButton);
    settle();
    EXPECT_TRUE(world.auth->hasSeenOnboarding());
    EXPECT_NE(world.top<auth::RegisterPage>(), nullptr);
    EXPECT_EQ(world.root->depth(), 1);
}

TEST_F(RegistrationTest, OnboardingTextRisesAndFadesInOnASlideChange)
{
    World world;
    world.window->resize(420, 860);
    auto* page = new auth::OnboardingPage(world.context);
    world.show(page);
    // Made after the page is shown, so the checks start from a page at rest: full opacity and no
    // offset.
    SteppedAnimations frames;
    EXPECT_EQ(page->textOpacity(), 1.0);
    EXPECT_EQ(page->textOffset(), 0.0);

    page->pager()->jumpToPage(1);
    // The rise is a share of the text block's height and not a fixed length. It is worked out
    // after the jump, when the block holds the text of the new slide. The assertion on it matters,
    // since with a rise of zero the offset checks would say nothing.
    const qreal rise = auth::OnboardingPage::kTextRise * page->textBlock()->height();
    ASSERT_GT(rise, 0.0);
    // No frame has passed since the jump. The new text must already be transparent and moved down,
    // or it would flash in its final place before the animation begins.
    EXPECT_EQ(page->textOpacity(), 0.0);
    EXPECT_DOUBLE_EQ(page->textOffset(), rise);
    frames.advanceBy(140ms);
    EXPECT_GT(page->textOpacity(), 0.0);
    EXPECT_LT(page->textOpacity(), 1.0);
    EXPECT_GT(page->textOffset(), 0.0);
    EXPECT_LT(page->textOffset(), rise);
    // Two steps of 140 ms make 280, enough for the animation to end. The exact values 1 and 0 show
    // that it lands on them and does not stop just short.
    frames.advanceBy(140ms);
    EXPECT_EQ(page->textOpacity(), 1.0);
    EXPECT_EQ(page->textOffset(), 0.0);
    // The body of the new slide is drawn once, so the animation leaves no second copy behind.
    EXPECT_EQ(shownLabels(page, auth::OnboardingPage::slides()[1].body), 1);
}

// ---- forgot PIN ------------------------------------------------------------------------------

TEST(ForgotPinMessages, ReasonWordsFirstThenTheCode)
{
    using auth::ForgotPinPage;
    // The code is the general class of an error, and the message carries the reason word the
    // server adds.
    auto err = [](const char* code, const char* message) {
        return cloud::makeError(code, QString::fromLatin1(message));
    };
    // The flag says whether the code went by SMS, which changes the wording for "wrong_code". The
    // reason has to be looked at before the code: "failed-precondition" alone stands for disabled,
    // no_phone, failed and expired here, each with its own text. "down" is no known reason, so
    // there the code "unavailable" decides and gives the network text.
    const std::vector<std::tuple<cloud::CloudError, bool, QString>> cases{
        {err("failed-precondition", "disabled"), true,
            "Mmiliki amezima kubadilisha PIN kwa SMS. Mwombe akuwekee PIN mpya."},
        {err("failed-precondition", "no_phone"), true,
            "Namba yako haijathibitishwa na mmiliki. Mwombe akuwekee PIN mpya."},
        {err("not-found", "no_username"), true, "Username haipo. Angalia tena au muulize mmiliki."},
        {err("not-found", "no_account"), true, "Namba ya mmiliki haipo. Angalia namba."},
        {err("permission-denied", "deactivated"), true, "Akaunti yako imesimamishwa. Wasiliana na mmiliki."},
        {err("resource-exhausted", "too_many_requests"), true,
            "Umeomba code mara nyingi. Subiri saa moja kisha jaribu tena."},
        {err("internal", "email_failed"), false, "Imeshindwa kutuma email. Jaribu tena baada ya muda mfupi."},
        {err("internal", "sms_failed"), true, "Imeshindwa kutuma SMS. Jaribu tena baada ya muda mfupi."},
        {err("failed-precondition", "failed"), true,
            "Kompyuta hii haina huduma ya kutuma SMS iliyowekwa, kwa hiyo code haiwezi kutumwa. Wasiliana "
            "nasi "
            "WhatsApp tukusaidie kuweka PIN mpya."},
        {err("permission-denied", "wrong_code"), true, "Code si sahihi. Angalia SMS tena."},
        {err("permission-denied", "wrong_code"), false, "Code si sahihi. Angalia email yako tena."},
        {err("resource-exhausted", "locked"), true, "Umekosea mara nyingi. Omba code mpya."},
        {err("failed-precondition", "expired"), true, "Code imeisha muda wake. Omba code mpya."},
        {err("not-found", "no_request"), true, "Hakuna ombi la code. Omba code mpya."},
        {err("invalid-argument", "invalid_pin"), true, "PIN lazima iwe tarakimu 4."},
        {err("unavailable", "down"), true, "Tatizo la mtandao. Hakikisha una intaneti kisha jaribu tena."},
        {err("deadline-exceeded", ""), true, "Tatizo la mtandao. Hakikisha una intaneti kisha jaribu tena."},
        // A function the backend does not have, or any other code.
        {err("not-found", "No function named requestPinReset"), true, "Imeshindikana. Jaribu tena."},
        {err("internal", "boom"), true, "Imeshindikana. Jaribu tena."},
    };
    for (const auto& [error, sms, text] : cases) {
        // The printed error names the row, since several rows share a code or a text.
        EXPECT_EQ(ForgotPinPage::_messageFor(error, sms), text) << error.toString().toStdString();
    }
}

// A backend whose reset functions answer as a test says.
struct ResetWorld : World
{
    // As in CodeWorld, the handlers hold `this` and read the fields at each call, so a test can
    // change the reply between two presses. The object must stay where it was built.
    ResetWorld()
        : World(false)
    {
        backend->registerFunction(
            QStringLiteral("requestPinReset"), [this](const auto&, const cloud::FieldMap&) {
                return cloud::CloudResult<cloud::FieldValue>(cloud::FieldValue(requestReply));
            });
        backend->registerFunction(
            QStringLiteral("requestSellerPinReset"), [this](const auto&, const cloud::FieldMap& data) {
                // The arguments are kept so that a test can see which seller was asked about, not
                // merely that a request came.
                lastSellerArgs = data;
                return cloud::CloudResult<cloud::FieldValue>(cloud::FieldValue(requestReply));
            });
        backend->registerFunction(
            QStringLiteral("confirmPinReset"), [this](const auto&, const cloud::FieldMap& data) {
                // Refused calls are counted too, so a test can tell a check made on the page from
                // a refusal by the backend.
                ++confirms;
                lastConfirmArgs = data;
                // While an error is set, every confirmation fails with it; resetting the optional
                // makes the next one succeed.
                if (confirmError) {
                    return cloud::CloudResult<cloud::FieldValue>(tl::make_unexpected(*confirmError));
                }
                return cloud::CloudResult<cloud::FieldValue>(cloud::FieldValue(cloud::FieldMap{}));
            });
    }
    cloud::FieldMap requestReply;
    std::optional<cloud::CloudError> confirmError;
    cloud::FieldMap lastSellerArgs;
    cloud::FieldMap lastConfirmArgs;
    int confirms = 0;
};

TEST_F(RegistrationTest, ForgotPinOwnerResetsByEmailAndSignsInWithTheNewPin)
{
    ResetWorld world;
    QStringList signIns;
    // The hook replaces the sign-in that follows a reset, so the test sees which phone and PIN
    // would be used. It holds the address of signIns, which has to stay alive while the hook is
    // set.
    auth::ForgotPinPage::setHooksForTesting({[list = &signIns](ScreenContext, QString phone, QString pin) {
                                                 return recordSignIn(list, phone, pin);
                                             },
        {}});
    world.requestReply = {{"status", "sent"}, {"channel", "email"}, {"maskedEmail", "j***@mail.com"}};
    world.show(new QWidget);
    auto* page = new auth::ForgotPinPage(world.context, "712345678");
    auto outcome = std::make_shared<Outcome>();
    pushAndRecord(world.root, page, outcome);
    settle();
    // Opening the page sends nothing; unlike the code screen, it waits for a press.
    EXPECT_EQ(page->step(), auth::ForgotPinPage::Step::send);
    QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->step() == auth::ForgotPinPage::Step::verify; }, 10000));
    EXPECT_FALSE(page->sentBySms());
    // The address shown is the masked one from the reply, so the page never needs the full
    // address.
    EXPECT_EQ(page->explanation()->text(), "Code imetumwa kwa j***@mail.com. Angalia pia Spam/Promotions.");

    // The checks run in order and send nothing.
    struct Check
    {
        const char* code;
        const char* pin;
        const char* repeat;
        const char* error;
    };
    // In the first row all three inputs are wrong and the message about the code wins. The second
    // row has a good code and a PIN that is too short, and the third fails on the repeat alone.
    // This fixes the order as code, PIN, repeat.
    for (const Check c : {Check{"12345", "12", "34", "Weka code ya tarakimu 6 kutoka email."},
             Check{"123456", "123", "123", "PIN mpya lazima iwe tarakimu 4."},
             Check{"123456", "1234", "4321", "PIN hazilingani. Andika tena."}}) {
        page->codeField()->setText(c.code);
        page->pinField()->setText(c.pin);
        page->repeatField()->setText(c.repeat);
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        settle();
        EXPECT_EQ(page->errorText(), c.error);
    }
    EXPECT_EQ(world.confirms, 0);

    world.confirmError = cloud::makeError(cloud::code::kPermissionDenied, QStringLiteral("wrong_code"));
    // The third row left 123456, 1234 and 4321 in the fields, so correcting the repeat is enough
    // for the inputs to pass the page's checks.
    page->repeatField()->setText("1234");
    QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
    // The backend counts the call before its answer reaches the page, so the count alone would be
    // too early to read the message.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.confirms == 1 && !page->isBusy(); }, 10000));
    EXPECT_EQ(page->errorText(), "Code si sahihi. Angalia email yako tena.");
    EXPECT_EQ(page->codeField()->text(), "123456"); // inputs keep their text

    world.confirmError.reset();
    // The same press again, with nothing retyped: the inputs kept after the refusal are enough for
    // a second try.
    QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome->closed; }, 10000));
    ASSERT_TRUE(outcome->result.has_value());
    EXPECT_TRUE(outcome->result->toBool());
    EXPECT_EQ(signIns, QStringList{"712345678/1234"});
    EXPECT_EQ(world.lastConfirmArgs.value("newPin").toString(), "1234");
    // The hooks are static and would stay for later tests, pointing at a list that ends with this
    // one.
    auth::ForgotPinPage::setHooksForTesting({});
}

TEST_F(RegistrationTest, ForgotPinSellerAlwaysUsesSmsAndNoEmailPointsToWhatsApp)
{
    ResetWorld world;
    // The reply names e-mail as the channel on purpose. For a seller the page must still speak of
    // SMS and use the masked phone.
    world.requestReply = {{"status", "sent"}, {"channel", "email"}, {"maskedPhone", "07******78"}};
    world.show(new QWidget);
    // The third argument, a username, is what makes this a seller's reset; the phone is then the
    // owner's.
    auto* page = new auth::ForgotPinPage(world.context, "712345678", "amina");
    pushAndRecord(world.root, page, std::make_shared<Outcome>());
    settle();
    EXPECT_TRUE(page->_seller());
    QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->step() == auth::ForgotPinPage::Step::verify; }, 10000));
    EXPECT_TRUE(page->sentBySms());
    EXPECT_EQ(page->explanation()->text(), "Code imetumwa kwa SMS kwenye 07******78.");
    EXPECT_EQ(world.lastSellerArgs.value("username").toString(), "amina");

    // This reply reaches a page that already waits for a code. It must leave that step, since no
    // new code is on its way.
    world.requestReply = {{"status", "no_email"}};
    QTest::mouseClick(page->resendButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->step() == auth::ForgotPinPage::Step::noEmail; }, 10000));

    world.requestReply = {{"status", "unknown"}};
    // A new page without a username, so this is an owner's reset again, opened on top of the
    // seller's.
    auto* other = new auth::ForgotPinPage(world.context, "799999999");
    pushAndRecord(world.root, other, std::make_shared<Outcome>());
    settle();
    QTest::mouseClick(other->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !other->errorText().isEmpty(); }, 10000));
    EXPECT_EQ(other->errorText(), "Namba hii haijasajiliwa Tendaro.");
    // An unknown number keeps the page at its first step, where a press can be repeated; there is
    // no code to enter.
    EXPECT_EQ(other->step(), auth::ForgotPinPage::Step::send);
}

// The server refuses reset codes on purpose when no SMS sender is set up
// (its outbox is readable by anyone at the computer): "Tuma code" says so
// and what to do instead, once, and the PIN screen's lock message no longer
// points to "Umesahau PIN?".
TEST_F(RegistrationTest, ForgotPinWithoutAnSmsSenderSaysWhyAndWhatToDo)
{
    // An empty username means the owner and "amina" a seller. The owner has nobody else to ask and
    // is sent to WhatsApp, while a seller can get a new PIN from the owner.
    const struct
    {
        const char* name;
        QString username;
        QString text;
        bool whatsApp;
    } cases[] = {
        {"owner", QString(),
            "Kompyuta hii haina huduma ya kutuma SMS iliyowekwa, kwa hiyo code haiwezi kutumwa. Wasiliana "
            "nasi "
            "WhatsApp tukusaidie kuweka PIN mpya.",
            true},
        {"seller", QStringLiteral("amina"),
            "Kompyuta hii haina huduma ya kutuma SMS iliyowekwa, kwa hiyo code haiwezi kutumwa. Mwombe "
            "mmiliki "
            "akuwekee PIN mpya.",
            false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag is static, so the first round would otherwise leave it set for the second and
        // the lock message below would already be the short one.
        CloudFunctions::setResetCodesUnsendable(false);
        EXPECT_EQ(auth::PinEntryPage::lockedMessage(QStringLiteral("dakika 15")),
            "Umekosea mara nyingi. Subiri dakika 15 au bonyeza \"Umesahau PIN?\".");
        // With no argument the world has the server's functions, so the refusal comes from them
        // and not from a reply written in the test.
        World world; // the server's functions; no message reaches a phone
        world.show(new QWidget);
        world.window->resize(420, 860);
        auto* page = new auth::ForgotPinPage(world.context, "712345678", c.username);
        pushAndRecord(world.root, page, std::make_shared<Outcome>());
        settle();
        // The capture starts just before the press, so the line found later was written because of
        // it.
        LogCapture log;
        QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy(); }, 10000));
        settle();
        EXPECT_EQ(page->step(), auth::ForgotPinPage::Step::noSender);
        EXPECT_EQ(page->explanation()->text(), c.text);
        // The explanation carries the reason. An error line as well would say the same thing
        // twice.
        EXPECT_EQ(page->errorText(), QString());
        EXPECT_FALSE(page->primaryButton()->isVisible()) << "a retry cannot work";
        EXPECT_EQ(page->whatsAppButton()->isVisible(), c.whatsApp);
        EXPECT_TRUE(keepScreenshot(
            world.window.get(), QStringLiteral("forgot-pin-no-sender-%1_420x860.png").arg(c.name)));
        EXPECT_TRUE(log.mentions(QStringLiteral("no SMS sender")));
        // The refusal sets the flag for the whole program. This is how the PIN screen learns of it
        // and stops naming a button that cannot help.
        EXPECT_TRUE(CloudFunctions::resetCodesUnsendable());
        EXPECT_EQ(auth::PinEntryPage::lockedMessage(QStringLiteral("dakika 15")),
            "Umekosea mara nyingi. Subiri dakika 15.");
    }
    // Cleared once more, so tests that run later get the usual lock message.
    CloudFunctions::setResetCodesUnsendable(false);
}

TEST_F(RegistrationTest, ForgotPinWithoutTheFunctionOrTheNetwork)
{
    World world(false); // no reset functions on this backend
    world.show(new QWidget);
    auto* page = new auth::ForgotPinPage(world.context, "712345678");
    pushAndRecord(world.root, page, std::make_shared<Outcome>());
    settle();
    QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy() && !page->errorText().isEmpty(); }, 10000));
    // The backend's message about a function it does not have is not a known reason word, and
    // "not-found" by itself has no text, so the general one is shown.
    EXPECT_EQ(page->errorText(), "Imeshindikana. Jaribu tena.");
    EXPECT_EQ(page->step(), auth::ForgotPinPage::Step::send);

    // The same page is used again, so the network text has to replace the general message left
    // from the first try.
    world.backend->setReachable(false);
    QTest::mouseClick(page->primaryButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isBusy(); }, 10000));
    EXPECT_EQ(page->errorText(), "Tatizo la mtandao. Hakikisha una intaneti kisha jaribu tena.");
}

} // namespace
} // namespace tendaro::test
