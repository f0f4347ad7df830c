// A first start to the shell on the embedded backend, the account set-up's
// order when the device holds an earlier owner, and a picture of each screen.

#include "registration_test_support.h"

#include "click_on_top.h"
#include "screenshots.h"

#include "models/customer.h"

#include "core/services/session_service.h"
#include "features/auth/business_type_page.h"
#include "features/auth/create_pin_page.h"
#include "features/auth/forgot_pin_page.h"
#include "features/auth/onboarding_page.h"
#include "features/auth/otp_verify_page.h"
#include "features/auth/register_page.h"
#include "features/auth/registration_parts.h"
#include "features/auth/welcome_page.h"
#include "widgets/pin_pad.h"

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace tendaro::test {
namespace {

void registerShellStandIn()
{
    ui::Navigator::registerRoute(QStringLiteral("/shell"), [] {
        auto* shell = new QWidget;
        shell->setObjectName(QStringLiteral("shell"));
        return shell;
    });
}

void typePin(auth::CreatePinPage* page, const QString& pin)
{
    for (const QChar d : pin) {
        QTest::mouseClick(page->keypad()->digitKey(d), Qt::LeftButton);
    }
}

std::string text(const morv::Value& value)
{
    const auto* s = value.getIf<std::string>();
    return s ? *s : std::string("<absent>");
}

TEST_F(RegistrationTest, FirstStartReachesTheShellWithARegisteredShop)
{
    registerShellStandIn();
    World world;
    world.show(new auth::WelcomePage(world.context));
    auto* welcome = world.top<auth::WelcomePage>();
    ASSERT_NE(welcome, nullptr);
    ASSERT_TRUE(welcome->isDesktopLayout());
    QTest::mouseClick(welcome->startButton(), Qt::LeftButton);
    settle();

    auto* form = world.top<auth::RegisterPage>();
    ASSERT_NE(form, nullptr);
    QTest::keyClicks(form->field(0)->edit(), "juma hassan");
    EXPECT_EQ(form->field(0)->text(), "Juma Hassan");
    QTest::keyClicks(form->field(1)->edit(), "0712345678");
    QTest::keyClicks(form->field(2)->edit(), "duka la Juma");
    // Enter in the address adds no line break; the address is handed on trimmed.
    QTest::keyClicks(form->field(3)->edit(), " Mtaa wa Uhuru,");
    QTest::keyClick(form->field(3)->edit(), Qt::Key_Return);
    QTest::keyClicks(form->field(3)->edit(), " Kariakoo ");
    QTest::keyClicks(form->field(4)->edit(), " Juma@Mail.COM");
    QTest::mouseClick(form->nextButton(), Qt::LeftButton);
    // Codes are off on this backend: the code screen closes by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.top<auth::BusinessTypePage>() != nullptr; }, 20000));
    auto* types = world.top<auth::BusinessTypePage>();
    QTest::mouseClick(types->tile(0), Qt::LeftButton);
    QTest::mouseClick(types->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.top<auth::CreatePinPage>() != nullptr; }, 5000));
    auto* pin = world.top<auth::CreatePinPage>();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !world.root->isTransitionRunning(); }, 5000));
    typePin(pin, "2580");
    ASSERT_TRUE(QTest::qWaitFor([&] { return pin->isConfirming(); }, 5000));
    typePin(pin, "2580");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return world.root->currentPage() && world.root->currentPage()->objectName() == "shell"; },
        30000))
        << pin->errorText().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return world.root->depth() == 1; }, 5000));

    // The owner in the "auth" box, signed in.
    const auto& owner = world.auth->adminUser();
    ASSERT_TRUE(owner.has_value());
    const QString uid = owner->id;
    ASSERT_FALSE(uid.isEmpty());
    EXPECT_EQ(world.client->currentUser()->uid, uid);
    EXPECT_TRUE(world.auth->isRegistered());
    EXPECT_TRUE(world.auth->hasSeenOnboarding());
    EXPECT_EQ(world.auth->currentUser()->id, uid);
    auto authBox = world.store->box<morv::Value>("auth");
    EXPECT_EQ(text(authBox->get("currentUserId")), uid.toStdString());
    EXPECT_TRUE(world.auth->adminUser()->pin != "2580"); // stored hashed
    // The new shop hears the cloud at once, not only after the next start.
    EXPECT_TRUE(world.business->isListening());

    // The profile stored on the device.
    EXPECT_EQ(world.business->businessName(), "Duka La Juma");
    EXPECT_EQ(world.business->businessPhone(), "255712345678"); // the ledger's stored form
    EXPECT_EQ(world.business->businessAddress(), "Mtaa wa Uhuru, Kariakoo");
    EXPECT_EQ(world.business->tdrType(), "Duka la Mangi & Supermarket");
    EXPECT_EQ(world.business->businessEmail(), "juma@mail.com");
    auto profile = world.store->box<morv::Value>("profile");
    EXPECT_EQ(text(profile->get("tdrType")), "Duka la Mangi & Supermarket");
    EXPECT_EQ(text(profile->get("businessName")), "Duka La Juma");

    // The shop document and the phone lookup in the cloud.
    QCoro::waitFor(world.firestore->waitForCloudSync());
    const cloud::FieldMap shop = world.doc(QStringLiteral("businesses/") + uid);
    EXPECT_EQ(shop.value("uid").toString(), uid);
    EXPECT_EQ(shop.value("ownerName").toString(), "Juma Hassan");
    EXPECT_EQ(shop.value("phone").toString(), "712345678");
    EXPECT_EQ(shop.value("businessName").toString(), "Duka La Juma");
    EXPECT_EQ(shop.value("businessPhone").toString(), "+255712345678");
    EXPECT_EQ(shop.value("tdrType").toString(), "Duka la Mangi & Supermarket");
    EXPECT_EQ(shop.value("email").toString(), "juma@mail.com");
    EXPECT_FALSE(shop.value("createdAt").toString().isEmpty());
    const cloud::FieldMap lookup = world.doc(QStringLiteral("business_lookup/712345678"));
    EXPECT_EQ(lookup.value("businessId").toString(), uid);
    EXPECT_EQ(lookup.value("phone").toString(), "712345678");
}

// The account set-up's hooks, recorded.
struct HookSpy;
QCoro::Task<std::optional<QString>> spyWipe(HookSpy* spy, ScreenContext context);
QCoro::Task<bool> spyWarning(HookSpy* spy);

struct HookSpy
{
    HookSpy()
    {
        auth::CreatePinPage::setSessionHooksForTesting(
            {[this](const ScreenContext& context) { return spyWipe(this, context); },
                [this](QWidget*, const ScreenContext&) { return spyWarning(this); }});
    }
    ~HookSpy() { auth::CreatePinPage::setSessionHooksForTesting({}); }
    int wipes = 0;
    int warnings = 0;
    bool dropChanges = false;
    std::function<void()> onWarning;
};

QCoro::Task<std::optional<QString>> spyWipe(HookSpy* spy, ScreenContext context)
{
    ++spy->wipes;
    auto wiping = auth::CreatePinPage::defaultSessionHooks().wipeKeepingCloudSession(context);
    co_return co_await std::move(wiping);
}

QCoro::Task<bool> spyWarning(HookSpy* spy)
{
    ++spy->warnings;
    if (spy->onWarning) {
        spy->onWarning();
    }
    co_return spy->dropChanges;
}

qint64 fakeNowMs = 0;

QCoro::Task<> fakeSleep(std::chrono::milliseconds d)
{
    fakeNowMs += d.count();
    co_return;
}

// Opens the PIN screen for these details and types the PIN twice.
auth::CreatePinPage* createPin(World& world, const QString& phone)
{
    auto* page = new auth::CreatePinPage(
        world.context, {"Asha", phone, "Duka la Asha", "Mwanza", ""}, "Pharmacy & Dawa");
    pushAndRecord(world.root, page, std::make_shared<Outcome>());
    settle();
    for (QChar d : QStringLiteral("4321")) {
        page->_onKey(d);
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return page->isConfirming(); }, 5000));
    for (QChar d : QStringLiteral("4321")) {
        page->_onKey(d);
    }
    return page;
}

// The device holds an earlier owner "Mzee", signed in, with the shop in the
// cloud: their id, or empty when the account could not be made.
QString earlierOwnerSignedIn(World& world)
{
    if (!QCoro::waitFor(FirebaseInit::ensureReady())
        || QCoro::waitFor(world.functions->registerAccount("766000222", "1111")).has_value()) {
        return {};
    }
    const QString uid = world.client->currentUser()->uid;
    QCoro::waitFor(world.auth->registerAdmin("Mzee", "766000222", "1111", uid));
    settle();
    QCoro::waitFor(world.firestore->waitForCloudSync());
    return uid;
}

TEST_F(RegistrationTest, ARefusedAccountLeavesTheEarlierOwnerOnTheDevice)
{
    registerShellStandIn();
    HookSpy spy;
    World world;
    world.show(new QWidget);
    ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
    // A number that already has an account.
    ASSERT_FALSE(QCoro::waitFor(world.functions->registerAccount("755000111", "9999")).has_value());
    QCoro::waitFor(world.firestore->signOut());
    // The device holds an earlier owner, signed in.
    ASSERT_FALSE(QCoro::waitFor(world.functions->registerAccount("766000222", "1111")).has_value());
    const QString earlier = world.client->currentUser()->uid;
    QCoro::waitFor(world.auth->registerAdmin("Mzee", "766000222", "1111", earlier));
    world.business->updateTdrType("Fashion & Nguo");

    auto* page = createPin(world, "755000111");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->errorText().isEmpty(); }, 20000));
    EXPECT_EQ(page->errorText(), "Namba hii tayari imesajiliwa. Rudi nyuma na tumia \"Ingia\".");
    EXPECT_FALSE(page->isSaving());
    EXPECT_FALSE(page->isConfirming());
    EXPECT_EQ(page->firstLength(), 0);
    EXPECT_EQ(spy.wipes, 0);
    ASSERT_TRUE(world.auth->adminUser().has_value());
    EXPECT_EQ(world.auth->adminUser()->id, earlier);
    EXPECT_EQ(world.business->tdrType(), "Fashion & Nguo");
}

// The saving cover as the window shows it: where it lies, none when down.
std::optional<QRect> shownCover(World& world)
{
    for (QWidget* cover : world.window->findChildren<QWidget*>(QStringLiteral("savingCover"))) {
        if (cover->isVisible()) {
            return QRect(cover->mapTo(world.window.get(), QPoint(0, 0)), cover->size());
        }
    }
    return std::nullopt;
}

struct CoverCase
{
    const char* name;
    // The button of the warning about the earlier owner's unsent changes.
    const char* button;
    // Whether the set-up goes on (and wipes) after it.
    bool goesOn;
};

void PrintTo(const CoverCase& c, std::ostream* out)
{
    *out << c.name;
}

class SavingCoverTest : public RegistrationTest, public ::testing::WithParamInterface<CoverCase>
{
};

// The screen may run inside a frame (the shell's tab bar beside it): while
// the set-up works the saving cover lies over the whole window all the same,
// and it is down while a question of the set-up is open, which the user
// answers with a click.
TEST_P(SavingCoverTest, LiesOverTheWholeWindowWhileTheSetUpWorksAndNeverOverItsQuestions)
{
    const CoverCase& c = GetParam();
    registerShellStandIn();
    World world;
    auto* tabBar = new QWidget;
    tabBar->setFixedHeight(56);
    world.window->layout()->addWidget(tabBar);
    world.show(new QWidget);
    const QString earlier = earlierOwnerSignedIn(world);
    ASSERT_FALSE(earlier.isEmpty());
    // Offline, the earlier owner changes the shop: the write stays queued.
    world.backend->setReachable(false);
    world.business->updateTdrType("Fashion & Nguo");
    settle();
    ASSERT_GT(world.firestore->pendingCount(), 0);
    // Where the cover lay while the earlier books were wiped.
    std::optional<QRect> coverWhileWiping;
    int wipes = 0;
    auth::CreatePinPage::setSessionHooksForTesting(
        {[&](const ScreenContext& context) {
             ++wipes;
             coverWhileWiping = shownCover(world);
             return auth::CreatePinPage::defaultSessionHooks().wipeKeepingCloudSession(context);
         },
            auth::CreatePinPage::defaultSessionHooks().confirmUnsentChanges});

    auto* page = createPin(world, "788000333");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownButton(world.window.get(), QStringLiteral("Sawa")) != nullptr; }, 40000))
        << page->errorText().toStdString();
    auto* title = world.window->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(),
        SessionService::unsentWarning(SessionService::unsentCause(world.firestore.get())).first);
    EXPECT_TRUE(page->isSaving());
    EXPECT_EQ(shownCover(world), std::nullopt) << "the cover is down while the question is open";
    QTest::qWait(400); // the dialog opens over 300 ms
    keepScreenshotsAtBothSizes(world.window.get(), QStringLiteral("registration_unsent_question"));
    if (c.goesOn) {
        // The network is back: the account can be made.
        world.backend->setReachable(true);
    }
    ASSERT_TRUE(test::clickOnTop(shownButton(world.window.get(), QString::fromLatin1(c.button))));
    if (c.goesOn) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return world.root->currentPage() && world.root->currentPage()->objectName() == "shell"; },
            30000))
            << page->errorText().toStdString();
        EXPECT_EQ(wipes, 1);
        EXPECT_EQ(coverWhileWiping, world.window->rect()) << "the tab bar beside the screen is covered too";
        EXPECT_NE(world.auth->adminUser()->id, earlier);
    } else {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSaving(); }, 20000));
        settle();
        EXPECT_EQ(wipes, 0);
        EXPECT_EQ(world.auth->adminUser()->id, earlier);
        EXPECT_GT(world.firestore->pendingCount(), 0) << "kept";
        EXPECT_EQ(shownCover(world), std::nullopt);
    }
    auth::CreatePinPage::setSessionHooksForTesting({});
    world.backend->setReachable(true);
}

const CoverCase kCoverCases[] = {
    {"DropsTheChanges", "Toka hata hivyo", true},
    {"KeepsThem", "Sawa", false},
};

INSTANTIATE_TEST_SUITE_P(UnsentChangesAnswers, SavingCoverTest, ::testing::ValuesIn(kCoverCases),
    [](const ::testing::TestParamInfo<CoverCase>& c) { return std::string(c.param.name); });

TEST_F(RegistrationTest, UnsentChangesOfTheEarlierOwnerStopTheSetUpWhenTheOwnerSaysSawa)
{
    registerShellStandIn();
    HookSpy spy;
    World world;
    world.show(new QWidget);
    const QString earlier = earlierOwnerSignedIn(world);
    ASSERT_FALSE(earlier.isEmpty());
    // Offline, the earlier owner changes the shop: the write stays queued.
    world.backend->setReachable(false);
    world.business->updateTdrType("Fashion & Nguo");
    settle();
    ASSERT_GT(world.firestore->pendingCount(), 0);

    auto* page = createPin(world, "788000333");
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.warnings == 1 && !page->isSaving(); }, 40000));
    EXPECT_EQ(spy.wipes, 0);
    EXPECT_GT(world.firestore->pendingCount(), 0); // kept
    EXPECT_EQ(world.auth->adminUser()->id, earlier);
    EXPECT_EQ(world.client->currentUser()->uid, earlier); // no account was made
    world.backend->setReachable(true);
    EXPECT_FALSE(world.backend->serverGet(QStringLiteral("business_lookup/788000333"))
                     .value_or(cloud::DocumentSnapshot{})
                     .exists);
}

// On the till that hosts the cloud, the earlier owner's books are not wiped
// for a new account while that owner could not sign in again: the screen
// says why before any account is made.
TEST_F(RegistrationTest, OnTheHostTheSetUpStopsWhileTheEarlierOwnerCouldNotSignInAgain)
{
    registerShellStandIn();
    HookSpy spy;
    World world;
    world.show(new QWidget);
    const QString earlier = earlierOwnerSignedIn(world);
    ASSERT_FALSE(earlier.isEmpty());
    SessionService session({world.auth.get(), world.business.get(), [&world](const QString& path) {
                                auto doc = world.backend->serverGet(path);
                                return doc ? std::optional<cloud::FieldMap>(doc->data) : std::nullopt;
                            }});
    world.context.session = &session;
    // A rebuilt cloud without the earlier owner's phone lookup.
    ASSERT_TRUE(world.backend->serverDelete(QStringLiteral("account_phones/766000222")).has_value());

    auto* page = createPin(world, "788000333");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return shownButton(world.window.get(), QStringLiteral("Sawa")) != nullptr; }, 20000));
    auto* title = world.window->findChild<QLabel*>(QStringLiteral("dialogTitle"));
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->text(), QStringLiteral("Data haikufutwa"));
    ASSERT_TRUE(test::clickOnTop(shownButton(world.window.get(), QStringLiteral("Sawa"))));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->isSaving(); }, 5000));
    settle();
    EXPECT_EQ(spy.wipes, 0);
    EXPECT_EQ(spy.warnings, 0);
    ASSERT_TRUE(world.auth->adminUser().has_value());
    EXPECT_EQ(world.auth->adminUser()->id, earlier);
    EXPECT_EQ(world.client->currentUser()->uid, earlier) << "no account was made";
    EXPECT_FALSE(world.backend->serverGet(QStringLiteral("account_phones/788000333")).has_value());
    world.context.session = nullptr;
}

// The earlier owner's records go from the cloud held here while the new
// account is made: the wipe is refused, and the set-up stops with the reason
// rather than write the new shop into the earlier owner's books.
TEST_F(RegistrationTest, OnTheHostARefusedWipeStopsTheSetUpWithTheReason)
{
    registerShellStandIn();
    World world;
    world.show(new QWidget);
    const QString earlier = earlierOwnerSignedIn(world);
    ASSERT_FALSE(earlier.isEmpty());
    world.business->updateTdrType("Fashion & Nguo");
    settle();
    QCoro::waitFor(world.firestore->waitForCloudSync());
    SessionService session({world.auth.get(), world.business.get(), [&world](const QString& path) {
                                auto doc = world.backend->serverGet(path);
                                return doc ? std::optional<cloud::FieldMap>(doc->data) : std::nullopt;
                            }});
    world.context.session = &session;
    int wipes = 0;
    auth::CreatePinPage::setSessionHooksForTesting(
        {[&](const ScreenContext& context) {
             ++wipes;
             EXPECT_TRUE(world.backend->serverDelete(QStringLiteral("account_phones/766000222")).has_value());
             return auth::CreatePinPage::defaultSessionHooks().wipeKeepingCloudSession(context);
         },
            [](QWidget*, const ScreenContext&) -> QCoro::Task<bool> { co_return false; }});

    auto* page = createPin(world, "788000333");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->errorText().isEmpty(); }, 20000));
    EXPECT_EQ(wipes, 1);
    EXPECT_EQ(page->errorText(),
        QStringLiteral("Akaunti ya duka hili haikupatikana kwenye nakala ya wingu iliyo kwenye kompyuta hii: "
                       "data ya kompyuta hii ikifutwa, duka litapotea. Hakuna kilichofutwa; endelea kutumia "
                       "akaunti iliyopo."));
    EXPECT_FALSE(page->isSaving());
    settle();
    ASSERT_TRUE(world.auth->adminUser().has_value());
    EXPECT_EQ(world.auth->adminUser()->id, earlier);
    EXPECT_EQ(world.auth->adminUser()->ownerName, "Mzee");
    EXPECT_EQ(world.business->tdrType(), "Fashion & Nguo") << "nothing of the new shop in the books";
    EXPECT_NE(world.business->businessName(), "Duka la Asha");
    EXPECT_FALSE(world.client->currentUser().has_value()) << "the new account's session ended";
    auth::CreatePinPage::setSessionHooksForTesting({});
    world.context.session = nullptr;
}

// Nothing is queued, yet a customer of the earlier owner never reached the
// cloud: the wipe would lose it, so the owner is asked first.
TEST_F(RegistrationTest, ARecordTheCloudNeverConfirmedStopsTheSetUpWhenTheOwnerSaysSawa)
{
    registerShellStandIn();
    HookSpy spy;
    World world;
    world.show(new QWidget);
    const QString earlier = earlierOwnerSignedIn(world);
    ASSERT_FALSE(earlier.isEmpty());
    world.backend->setReachable(false);
    world.business->addCustomer(Customer{.id = QStringLiteral("c1"), .name = QStringLiteral("Bi Asha")});
    settle();
    world.firestore->discardPending();
    world.backend->setReachable(true);
    ASSERT_EQ(world.firestore->pendingCount(), 0);
    ASSERT_GT(world.business->unconfirmedRecordCount(), 0);

    auto* page = createPin(world, "788000333");
    ASSERT_TRUE(QTest::qWaitFor([&] { return spy.warnings == 1 && !page->isSaving(); }, 40000));
    EXPECT_EQ(spy.wipes, 0);
    EXPECT_EQ(world.business->customers().size(), 1);
    EXPECT_EQ(world.auth->adminUser()->id, earlier);
    EXPECT_EQ(world.client->currentUser()->uid, earlier); // no account was made
}

TEST_F(RegistrationTest, ASellerStillSignedInHereHasTheirChangesSentFirstUnderTheirOwnSession)
{
    registerShellStandIn();
    HookSpy spy;
    World world;
    world.show(new QWidget);
    ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
    // Owner A (on another till) has a seller "juma" with a PIN.
    ASSERT_FALSE(QCoro::waitFor(world.functions->registerAccount("766000222", "1111")).has_value());
    const QString shop = world.client->currentUser()->uid;
    ASSERT_TRUE(
        QCoro::waitFor(world.client->setDocument("businesses/" + shop,
                           {{"ownerUid", shop}, {"businessName", "Duka"}}, cloud::SetOptions::mergeFields()))
            .has_value());
    ASSERT_TRUE(QCoro::waitFor(world.client->setDocument(QStringLiteral("businesses/%1/sellers/s1").arg(shop),
                                   {{"username", "Juma"}, {"usernameLower", "juma"}, {"isActive", true}},
                                   cloud::SetOptions::replace()))
                    .has_value());
    ASSERT_TRUE(QCoro::waitFor(
        world.functions->callAccount("setSellerPin", {{"shopId", shop}, {"sellerId", "s1"}, {"pin", "4321"}}))
                    .has_value());
    QCoro::waitFor(world.firestore->signOut());
    // The seller signed in on this till and was never signed out; a change
    // of theirs waits in the queue.
    ASSERT_FALSE(
        QCoro::waitFor(world.functions->signInWithPin("0766000222", "4321", "juma")).error.has_value());
    world.store->box<morv::Value>("auth")->put("sellerShopId", morv::Value(shop.toStdString()));
    ASSERT_TRUE(QCoro::waitFor(world.business->switchShop(shop)).has_value());
    ASSERT_TRUE(world.auth->holdsSellerSession());
    world.backend->setReachable(false);
    world.business->addCustomer(Customer{.id = QStringLiteral("c1"), .name = QStringLiteral("Bi Asha")});
    settle();
    ASSERT_GT(world.firestore->pendingCount(), 0);
    world.backend->setReachable(true);

    QPointer<auth::CreatePinPage> page = createPin(world, "788000333");
    const bool done = QTest::qWaitFor([&] { return spy.wipes == 1 && (!page || !page->isSaving()); }, 40000);
    ASSERT_TRUE(done) << spy.warnings << " " << world.firestore->pendingCount() << " "
                      << (page ? page->errorText().toStdString() + (page->isSaving() ? " saving" : " idle")
                               : "gone");
    EXPECT_EQ(spy.warnings, 0);
    EXPECT_TRUE(world.backend->serverGet(QStringLiteral("businesses/%1/customers/c1").arg(shop))
                    .value_or(cloud::DocumentSnapshot{})
                    .exists);
    ASSERT_TRUE(world.client->currentUser().has_value());
    EXPECT_NE(world.client->currentUser()->uid, shop);
}

TEST_F(RegistrationTest, WithoutTheCloudTheSetUpShowsTheNetworkTextAndChangesNothing)
{
    HookSpy spy;
    World world;
    world.backend->setReachable(false);
    // The 15 seconds of waiting for the cloud pass at once.
    FirebaseInit::Timing timing;
    timing.nowMs = [] { return fakeNowMs; };
    timing.sleep = [](std::chrono::milliseconds d) { return fakeSleep(d); };
    FirebaseInit::setTimingForTesting(timing);
    world.show(new QWidget);
    auto* page = createPin(world, "788000333");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !page->errorText().isEmpty(); }, 20000));
    EXPECT_EQ(page->errorText(), "Hakuna mtandao. Usajili unahitaji intaneti — unganisha kisha jaribu tena.");
    EXPECT_EQ(page->firstLength(), 0);
    EXPECT_FALSE(page->isConfirming());
    EXPECT_EQ(spy.wipes, 0);
    EXPECT_FALSE(world.auth->adminUser().has_value());
}

// ---- pictures of each screen at 1366 x 768 ------------------------------------------------

// The window as shown: a painted screen of the window's size, unlike the
// screen before it; kept as a file only when asked for.
void savePicture(QWidget* window, const QString& name, int waitMs = 350)
{
    static QImage previous;
    settle();
    QTest::qWait(waitMs);
    settle();
    const QImage picture = window->grab().toImage();
    EXPECT_EQ(picture.size(), window->size() * picture.devicePixelRatio()) << name.toStdString();
    EXPECT_GT(distinctColours(picture), 8) << name.toStdString() << " looks blank";
    EXPECT_NE(picture, previous) << name.toStdString() << " shows the screen before it";
    previous = picture;
    EXPECT_TRUE(keepScreenshot(picture, name + QStringLiteral(".png")));
}

TEST_F(RegistrationTest, PicturesOfEachScreen)
{
    World world;
    world.show(new auth::WelcomePage(world.context));
    savePicture(world.window.get(), "welcome_desktop");
    auto* form = new auth::RegisterPage(world.context);
    world.root->setInitialPage(form);
    form->field(0)->setError(QStringLiteral("Jina linahitajika"));
    savePicture(world.window.get(), "register");
    world.root->setInitialPage(new auth::BusinessTypePage(world.context, {"J", "712345678", "D", "M", ""}));
    world.top<auth::BusinessTypePage>()->select(3);
    savePicture(world.window.get(), "business_type");
    auto* pin = new auth::CreatePinPage(world.context, {"J", "712345678", "D", "M", ""}, "Pharmacy & Dawa");
    world.root->setInitialPage(pin);
    pin->_onKey(u'1');
    pin->_onKey(u'2');
    savePicture(world.window.get(), "create_pin");
    world.root->setInitialPage(new auth::ForgotPinPage(world.context, "712345678"));
    savePicture(world.window.get(), "forgot_pin");
    world.root->setInitialPage(new auth::OtpVerifyPage(
        world.context, "0712345678", "Namba inathibitishwa kabla ya kufungua akaunti."));
    savePicture(world.window.get(), "otp_verify");
    world.root->setInitialPage(new QWidget);
    world.window->resize(420, 860);
    settle();
    world.root->setInitialPage(new auth::WelcomePage(world.context));
    savePicture(world.window.get(), "welcome_narrow", 1600);
    world.root->setInitialPage(new auth::OnboardingPage(world.context));
    savePicture(world.window.get(), "onboarding");
    world.window->resize(1366, 768);
    settle();
    world.root->setInitialPage(new auth::OnboardingPage(world.context));
    savePicture(world.window.get(), "onboarding_wide");
}

} // namespace
} // namespace tendaro::test
