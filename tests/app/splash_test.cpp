/*
 * Checks where the splash screen sends the user and which cloud calls it makes on the way. Two
 * plain tests cover the pure functions behind routing and the dot animation. The fixture tests put
 * a real SplashScreen in a navigator on a simulated device, swap its cloud calls for a Recorder,
 * let the event loop run, then compare the route stack and the recorded events. Device state has
 * to be set up before the splash is shown, because the splash decides as soon as its zero delay
 * ends.
 */
#include "app/app_shell.h"
#include "app/root_ui.h"
#include "app/splash_screen.h"
#include "app_device.h"
#include "core/widgets/responsive.h"
#include "features/common/named_pages.h"
#include "log_capture.h"

namespace tendaro {
namespace {

using test::AppDevice;
using test::makeSeller;
using test::settle;

TEST(SplashRouting, SignedInGoesToTheShellAKnownDeviceToSignInElseWelcome)
{
    struct Case
    {
        bool signedIn, registered, seenOnboarding;
        SplashTarget target;
        const char* route;
    };
    // Being signed in wins over the other flags. Without it, either registered or seenOnboarding
    // is enough for sign-in, so welcome needs all three to be false.
    const std::vector<Case> cases = {
        {true, true, false, SplashTarget::shell, "/shell"},
        {true, false, false, SplashTarget::shell, "/shell"}, // a seller on a device without owner
        {false, true, false, SplashTarget::signIn, "/login"}, // owner stored, nobody signed in
        {false, false, true, SplashTarget::signIn, "/login"}, // wiped by a sign-out: onboarding kept
        {false, true, true, SplashTarget::signIn, "/login"},
        {false, false, false, SplashTarget::welcome, "/welcome"}, // first start
    };
    for (const Case& c : cases) {
        const SplashTarget target = splashTarget(c.signedIn, c.registered, c.seenOnboarding);
        // On failure the three flags print as digits, for example 010 for a stored owner with
        // nobody signed in, which identifies the row.
        EXPECT_EQ(target, c.target) << c.signedIn << c.registered << c.seenOnboarding;
        EXPECT_EQ(splashRouteName(target), QString::fromLatin1(c.route));
    }
}

TEST(SplashDots, EachDotIsLitForItsShareOfTheCycle)
{
    // Dot 0 is unlit at the very start of the cycle, lit at 0.2 and unlit again by 0.45, so its
    // lit share begins after 0 and ends before 0.45.
    EXPECT_FALSE(SplashScreen::isDotLit(0, 0.0));
    EXPECT_TRUE(SplashScreen::isDotLit(0, 0.2));
    EXPECT_FALSE(SplashScreen::isDotLit(0, 0.45));
    EXPECT_FALSE(SplashScreen::isDotLit(1, 0.2));
    EXPECT_TRUE(SplashScreen::isDotLit(1, 0.3));
    // With the offset of 0.44 used below, dot 2 is at 0.5 - 0.44 = 0.06 of its own cycle here,
    // already inside the lit share.
    EXPECT_TRUE(SplashScreen::isDotLit(2, 0.5));
    // Dot 2 at t = 0.1: (0.1 - 0.44) mod 1 = 0.66, unlit.
    EXPECT_FALSE(SplashScreen::isDotLit(2, 0.1));
}

// Fake cloud steps recording what ran, in order.
struct Recorder
{
    QStringList events;
    QStringList shops{QStringLiteral("main"), QStringLiteral("branch-1")};
    // Returned by both postLoginCloudTasks and ensureCloudSession, so one setting fails the
    // session step for an owner or a seller.
    std::optional<QString> sessionError;
    std::optional<QString> subscriptionError;

    // The answers come from static coroutines that take their values as parameters. The coroutine
    // frame keeps its own copy, so nothing dangles once the calling lambda has returned.
    static QCoro::Task<bool> yes() { co_return true; }
    static QCoro::Task<std::optional<QString>> answer(std::optional<QString> e) { co_return e; }
    static QCoro::Task<QStringList> list(QStringList l) { co_return l; }

    // The lambdas capture this, so the Recorder must stay in place and outlive the splash's use of
    // the steps. Each event is appended when the step is called, not when its result is awaited.
    SplashCloudSteps steps()
    {
        SplashCloudSteps s;
        s.ensureReady = [this](std::chrono::milliseconds t) {
            events << QStringLiteral("ensureReady %1").arg(t.count());
            return yes();
        };
        s.postLoginCloudTasks = [this] {
            events << QStringLiteral("postLoginCloudTasks");
            return answer(sessionError);
        };
        s.ensureCloudSession = [this] {
            events << QStringLiteral("ensureCloudSession");
            return answer(sessionError);
        };
        s.startCloudListeners = [this] { events << QStringLiteral("startCloudListeners"); };
        s.mainShopName = [] { return QStringLiteral("Duka Kuu"); };
        s.listShopIds = [this](QString name) {
            events << QStringLiteral("listShops ") + name;
            return list(shops);
        };
        s.updateAdminSubscription = [this](QStringList topics) {
            events << QStringLiteral("subscribe ") + topics.join(QLatin1Char(','));
            // Only the subscription to the owner's phone as sole topic can fail; the uid and shop
            // subscriptions succeed. A test can therefore tie the logged error to that one call.
            return topics.size() == 1 && topics.first() == QLatin1String(test::kOwnerPhone)
                ? subscriptionError
                : std::nullopt;
        };
        s.setBusinessAdmin = [this](QString shop, bool team) {
            events << QStringLiteral("setBusinessAdmin %1 %2").arg(shop, team ? "true" : "false");
            return std::optional<QString>{};
        };
        return s;
    }
};

class SplashTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Instant animations are a global switch, so TearDown turns it back off for tests that run
        // later.
        ui::Animations::setInstant(true);
        AppShell::setUpdateCheckDoneForTesting(true);
    }
    void TearDown() override { ui::Animations::setInstant(false); }

    // A splash that decides at once, in a window of its own.
    ui::Navigator* runSplash(AppDevice& d, Recorder& recorder)
    {
        SplashScreen::Options options;
        options.delay = std::chrono::milliseconds(0);
        options.steps = recorder.steps();
        auto* splash = new SplashScreen(d.context(), options);
        ui::Navigator* navigator = d.showInWindow(splash, {1366, 768});
        settle(10);
        return navigator;
    }
};

TEST_F(SplashTest, ASignedInOwnerGetsTheShellAndTheCloudWorkInOrder)
{
    AppDevice d;
    d.start();
    d.signInOwner();
    Recorder recorder;
    test::LogCapture log;
    // Both errors are set to show that a failure is logged but stops nothing: the shell still
    // opens and every later step still runs.
    recorder.sessionError = QStringLiteral("offline");
    recorder.subscriptionError = QStringLiteral("no push");
    ui::Navigator* navigator = runSplash(d, recorder);
    EXPECT_EQ(navigator->routeNames(), QStringList({"/shell"}));
    EXPECT_NE(qobject_cast<AppShell*>(navigator->currentPage()), nullptr);
    // The comparison is exact, so an extra, missing or reordered call fails. The shop name passed
    // to listShops comes from mainShopName, and the ids it returns become the topics of the next
    // subscription.
    EXPECT_EQ(recorder.events,
        QStringList({
            "ensureReady 60000",
            "postLoginCloudTasks",
            "startCloudListeners",
            "subscribe uid-owner",
            "listShops Duka Kuu",
            "subscribe main,branch-1",
            "setBusinessAdmin uid-owner true",
            "subscribe 0712345678",
        }));
    EXPECT_TRUE(log.contains(QStringLiteral("Splash sign-in: offline")));
    EXPECT_TRUE(log.contains(QStringLiteral("Splash admin sub: no push")));
}

TEST_F(SplashTest, ASignedInSellerRenewsTheSessionAndNeverListsShops)
{
    AppDevice d;
    SellerPermissions team;
    team.canViewTeamActivity = true;
    d.seedSignedInSeller(makeSeller(QStringLiteral("Juma"), team));
    d.start();
    Recorder recorder;
    // Two shops are on offer, so a wrong listing would show up both as a listShops event and as a
    // subscription to a,b.
    recorder.shops = {QStringLiteral("a"), QStringLiteral("b")};
    ui::Navigator* navigator = runSplash(d, recorder);
    EXPECT_EQ(navigator->routeNames(), QStringList({"/shell"}));
    // Unlike the owner, a seller goes through ensureCloudSession, uses the shop id as topic and
    // gets no phone subscription.
    EXPECT_EQ(recorder.events,
        QStringList({
            "ensureReady 60000",
            "ensureCloudSession",
            "startCloudListeners",
            "subscribe shop-seller",
            "setBusinessAdmin shop-seller true",
        }));
}

TEST_F(SplashTest, NobodySignedInLeadsToSignInOrWelcomeWithoutCloudWork)
{
    {
        AppDevice d;
        d.start();
        Recorder recorder;
        ui::Navigator* navigator = runSplash(d, recorder);
        EXPECT_EQ(navigator->routeNames(), QStringList({"/welcome"}));
        // The title is checked only while no real page is registered under this name, since a
        // placeholder stands in just for that case.
        if (!ui::Navigator::hasRoute(QStringLiteral("/welcome"))) {
            auto* page = qobject_cast<PlaceholderPage*>(navigator->currentPage());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->title(), "Karibu");
        }
        EXPECT_TRUE(recorder.events.isEmpty());
    }
    {
        AppDevice d;
        d.start();
        d.signInOwner();
        // Signing in and out again leaves a device that has been used before, which is why it
        // leads to /login and not /welcome. The wait finishes the logout before the splash reads
        // the state.
        QCoro::waitFor(d.auth()->logout());
        Recorder recorder;
        ui::Navigator* navigator = runSplash(d, recorder);
        EXPECT_EQ(navigator->routeNames(), QStringList({"/login"}));
        if (!ui::Navigator::hasRoute(QStringLiteral("/login"))) {
            auto* page = qobject_cast<PlaceholderPage*>(navigator->currentPage());
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->title(), "Ingia");
        }
        EXPECT_TRUE(recorder.events.isEmpty());
    }
}

TEST_F(SplashTest, TheRootUiOpensOnTheSplashWithTheShellReachableByName)
{
    AppDevice d;
    d.start();
    std::unique_ptr<QWidget> root(createRootUi(*d.services, d.folder.path()));
    auto* wrapper = qobject_cast<ui::MinHeightWrapper*>(root.get());
    ASSERT_NE(wrapper, nullptr);
    auto* navigator = qobject_cast<ui::Navigator*>(wrapper->content());
    ASSERT_NE(navigator, nullptr);
    settle();
    // The root UI uses the splash's own delay, not zero, so the splash is still the current page
    // after settling.
    EXPECT_NE(qobject_cast<SplashScreen*>(navigator->currentPage()), nullptr);
    EXPECT_TRUE(ui::Navigator::hasRoute(QStringLiteral("/shell")));
    std::unique_ptr<QWidget> shell(createNamedPage(QStringLiteral("/shell")));
    EXPECT_NE(qobject_cast<AppShell*>(shell.get()), nullptr);
}

TEST_F(SplashTest, ASplashRemovedBeforeItsTimerOpensNothing)
{
    AppDevice d;
    d.start();
    // With an owner signed in, a timer that still fired would open /shell and record cloud events,
    // so the two checks at the end would catch it.
    d.signInOwner();
    Recorder recorder;
    SplashScreen::Options options;
    options.delay = std::chrono::milliseconds(0);
    options.steps = recorder.steps();
    // The splash leaves before its timer had a chance to fire.
    ui::Navigator navigator;
    navigator.setInitialPage(new SplashScreen(d.context(), options), {.name = QStringLiteral("/first")});
    // The replacement starts before the event loop gets to run, so even a zero delay cannot fire
    // first.
    launchDetached(
        navigator.replace(new QWidget, {.name = QStringLiteral("/other")}), [](const ui::RouteResult&) {},
        QStringLiteral("test"));
    settle(10);
    EXPECT_EQ(navigator.routeNames(), QStringList({"/other"}));
    EXPECT_TRUE(recorder.events.isEmpty());
}

} // namespace
} // namespace tendaro
