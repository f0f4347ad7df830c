/*
 * Lets sign-in tests drive the real pages against real account and ledger objects, with fakes only
 * for the services around them. SetUp builds the device, makes its clock the current one,
 * registers the shell route and installs the fakes; the test itself then calls device->init(),
 * opens a page and types a PIN. Pages reach the device through the raw pointers of a
 * ScreenContext, so the device has to outlive the window. The fakes share one ServiceLog through
 * s_log: a test sets the answers there before it acts and reads the counters afterwards. The PIN
 * check's delay passes by advancing the manual clock, while queued work is let through by the
 * settle and flush helpers.
 */
#pragma once
// A device for the sign-in screens: record store in a temporary folder with
// the boxes the entry point opens, a cloud client on a shared embedded cloud
// with the real server functions, the cloud data service, the callable
// functions, the accounts state and the ledger; and a window with the root
// navigator, a stand-in shell and the sign-in screen's services replaced by
// counting fakes. "Now" is a manual clock.

#include "../../core/state/auth_test_support.h"

#include "core/services/session_service.h"
#include "core/state/business_state.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "features/auth/login_page.h"
#include "features/auth/pin_entry_page.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace tendaro::test {

// Several rounds, because handling one event can post the next. Widgets given to deleteLater()
// need the explicit DeferredDelete pass: a plain processEvents() called outside an event loop
// leaves them alive.
inline void settleUi()
{
    for (int i = 0; i < 4; ++i) {
        QApplication::processEvents();
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

const QString kPhoneA = QStringLiteral("712345678");
const QString kPhoneB = QStringLiteral("788111222");

class SignInDevice
{
public:
    explicit SignInDevice(cloud::EmbeddedCloud& backend)
        : backend_(backend)
    {
        store = std::make_unique<morv::MorvImpl>();
        store->init(folder.path(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
        registerRecordAdapters(*store);
        EXPECT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt)).has_value());
        store->openBox<morv::Value>("auth");
        store->openBox<morv::Value>("pos");
        store->openBox<AppUser>("sellers");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
        client = backend_.attachClient(&session);

        FirestoreService::Dependencies cloudDeps;
        cloudDeps.cloud = client.get();
        // Read through `this` on each call, so a test can flip cloudReady at any time and the data
        // service, the functions and the accounts all see it. The captured pointer also means the
        // device must stay at one address.
        cloudDeps.cloudReady = [this] { return cloudReady; };
        cloudDeps.pendingBox = FirestoreService::pendingBoxOf(*store);
        cloudDeps.clock = &clock;
        service = std::make_unique<FirestoreService>(std::move(cloudDeps));

        CloudFunctions::Dependencies fnDeps;
        fnDeps.cloud = client.get();
        fnDeps.cloudReady = [this] { return cloudReady; };
        fnDeps.installedBuild = [] { return qint64{14}; };
        functions = std::make_unique<CloudFunctions>(fnDeps);

        AuthState::Dependencies deps;
        deps.store = store.get();
        deps.cloud = service.get();
        deps.functions = functions.get();
        deps.clock = &clock;
        deps.cloudReady = [this] { return cloudReady; };
        auth = std::make_unique<AuthState>(deps);
        ledger = std::make_unique<BusinessState>(*service, *store);
    }

    // The accounts and the ledger go first because they use the service, the functions and the
    // store. The events they leave behind are then run while those objects still exist.
    ~SignInDevice()
    {
        auth.reset();
        ledger.reset();
        QCoreApplication::processEvents();
    }

    // Not called by the constructor or by SetUp, so a test can prepare the boxes first. The ledger
    // comes before the accounts, whose init needs the active shop id. A failed ASSERT leaves only
    // this function; the calling test goes on.
    void init()
    {
        auto l = QCoro::waitFor(ledger->init());
        ASSERT_TRUE(l.has_value()) << l.error().toStdString();
        auto a = QCoro::waitFor(auth->init(ledger->activeShopId()));
        ASSERT_TRUE(a.has_value()) << a.error().toStdString();
    }

    // The owner's account in the cloud and on this device, as registration
    // leaves it; returns the owner's cloud user id. Signed out afterwards.
    QString registerOwner(const QString& phone, const QString& pin, bool staySignedIn = false)
    {
        EXPECT_EQ(QCoro::waitFor(functions->registerAccount(phone, pin)), std::nullopt);
        // Read while the new account is still signed in; without a current user the id is empty.
        const QString uid = client->currentUser() ? client->currentUser()->uid : QString();
        QCoro::waitFor(auth->registerAdmin(QStringLiteral("Mama Neema"), phone, pin, uid));
        // The registration's writes are sent before the logout, while the owner's session is still
        // there to send them with.
        flush();
        if (!staySignedIn) {
            QCoro::waitFor(auth->logout());
            settle();
        }
        return uid;
    }

    // Events run before the wait so that writes still queued in the event loop reach the service,
    // and after it so that their results are delivered. A sync that fails is recorded but does not
    // stop the test.
    void flush()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QCoro::waitFor(service->waitForCloudSync()));
        QCoreApplication::processEvents();
    }
    // Waits up to five seconds for the accounts' session check to end. A timeout marks the test as
    // failed and lets it continue.
    void settle()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !auth->sessionCheckRunning(); }, 5000));
        QCoreApplication::processEvents();
    }

    std::shared_ptr<morv::Box<morv::Value>> authBox() { return store->box<morv::Value>("auth"); }
    // A key that holds a null value counts as absent here.
    bool authHas(const char* key) { return !authBox()->get(key).isNull(); }

    // Members are destroyed in reverse order, so the folder stays until the store is gone, and the
    // session store and the clock outlast the client and the services that point to them.
    AuthTempFolder folder;
    ManualClock clock{ManualClock::defaultStart()};
    bool cloudReady = true;
    cloud::MemorySessionStore session;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    std::unique_ptr<BusinessState> ledger;

private:
    cloud::EmbeddedCloud& backend_;
};

// What the screens' fake services saw.
struct ServiceLog
{
    // Counted before the answer is chosen, so a wipe told to fail is included.
    int wipes = 0;
    // An input, like warningAnswer, cloudUp, cloudError and forgotPinSaved: the test sets it and
    // the fakes obey it.
    bool wipeFails = false;
    int warnings = 0;
    bool warningAnswer = true;
    int listenerStarts = 0;
    int cloudStarts = 0;
    int cloudWaits = 0;
    // The timeout of the latest wait only; each call overwrites it.
    std::chrono::milliseconds cloudWaitLimit{0};
    bool cloudUp = true;
    std::optional<QString> cloudError;
    QStringList forgotPin; // "phone|username"
    bool forgotPinSaved = false;
};

class SignInTest : public ::testing::Test
{
protected:
    // Runs once for the suite and dereferences qApp, so the test program must have created its
    // QApplication before.
    static void SetUpTestSuite() { ui::installRootTheme(*qApp); }

    void SetUp() override
    {
        device = std::make_unique<SignInDevice>(*cloud.backend);
        Clock::setCurrent(&device->clock);
        // Takes the place of the real shell, so a successful sign-in can be seen without building
        // it. shellShown() recognises the label by its object name.
        ui::Navigator::registerRoute(QStringLiteral("/shell"), [] {
            auto* shell = new QLabel(QStringLiteral("shell"));
            shell->setObjectName(QStringLiteral("stubShell"));
            return shell;
        });
        installServices();
    }

    // The window goes first because its pages hold pointers to the session and the device;
    // settleUi() then finishes their deferred deletes. The fakes are taken out before the device
    // is destroyed.
    void TearDown() override
    {
        window.reset();
        settleUi();
        session.reset();
        auth::PinEntryServices::set(std::nullopt);
        auth::LoginPage::setCloudStartup(std::nullopt);
        device.reset();
        Clock::setCurrent(nullptr);
    }

    // The fakes read the log of the running test (lambdas without captures:
    // coroutine lambdas must not depend on a closure).
    static inline ServiceLog* s_log = nullptr;

    // Counts the call, then either answers false without wiping anything or runs the real wipe and
    // passes on its result. The data is therefore really gone after a successful call.
    static QCoro::Task<bool> fakeWipe(ScreenContext context)
    {
        ++s_log->wipes;
        if (s_log->wipeFails) {
            co_return false;
        }
        // The screen's own default: the session service's wipe.
        auto wiping = auth::PinEntryServices::defaults().wipeKeepingSession(context);
        co_return co_await std::move(wiping);
    }
    static QCoro::Task<bool> fakeWarning(QWidget*)
    {
        ++s_log->warnings;
        co_return s_log->warningAnswer;
    }
    // The strings are taken by value so that they live in the coroutine's frame. A missing
    // username is logged as "-", which keeps it apart from an empty one.
    static QCoro::Task<bool> fakeForgotPin(
        QWidget*, ScreenContext, QString phone, std::optional<QString> username)
    {
        s_log->forgotPin.append(phone + QStringLiteral("|") + username.value_or(QStringLiteral("-")));
        co_return s_log->forgotPinSaved;
    }
    // Does not wait at all: it notes the limit the page asked for and answers at once.
    static QCoro::Task<bool> fakeEnsureReady(std::chrono::milliseconds timeout)
    {
        ++s_log->cloudWaits;
        s_log->cloudWaitLimit = timeout;
        co_return s_log->cloudUp;
    }

    void installServices()
    {
        // Set before the fakes are installed, since each of them dereferences it.
        s_log = &services;
        auth::PinEntryServices fakes;
        fakes.wipeKeepingSession = fakeWipe;
        fakes.confirmUnsentLoss = fakeWarning;
        fakes.startCloudListeners = [](const ScreenContext&) { ++s_log->listenerStarts; };
        fakes.openForgotPin = fakeForgotPin;
        auth::PinEntryServices::set(fakes);
        auth::LoginPage::setCloudStartup(auth::CloudStartup{
            .start = [] { ++s_log->cloudStarts; },
            .ensureReady = fakeEnsureReady,
            .lastError = [] { return s_log->cloudError; },
        });
    }

    ScreenContext context()
    {
        ScreenContext c;
        c.auth = device->auth.get();
        c.business = device->ledger.get();
        c.firestore = device->service.get();
        c.functions = device->functions.get();
        // Copied as it is now, so a test that wants a session service must set it before openPin()
        // or any other call to this method.
        c.session = session.get();
        return c;
    }

    // A window of the given size with the root navigator showing `first`.
    void showWindow(QWidget* first, QSize size = QSize(600, 900))
    {
        window = std::make_unique<QWidget>();
        window->resize(size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        root = new ui::Navigator;
        layout->addWidget(root);
        root->setInitialPage(first);
        window->show();
        QApplication::setActiveWindow(window.get());
        // Leaves only showWindow() when the window does not appear, so the caller carries on
        // without the settling below.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        settleUi();
    }

    auth::PinEntryPage* openPin(auth::PinEntryArgs args)
    {
        // A plain label stands under the PIN page as the page to go back to, so the stack is two
        // deep until the PIN page leaves or is replaced.
        auto* home = new QLabel(QStringLiteral("login"));
        showWindow(home);
        auto* page = new auth::PinEntryPage(context(), std::move(args));
        auto pushed = root->push(page, {QString(), ui::RouteTransition::None});
        Q_UNUSED(pushed);
        settleUi();
        return page;
    }

    // Types the PIN on the keypad and lets the check run to its end.
    void typePin(auth::PinEntryPage* page, const QString& pin)
    {
        // A correct PIN can close and delete the page during the wait, so waitIdle() gets a
        // guarded pointer that turns null instead of dangling.
        QPointer<auth::PinEntryPage> guard(page);
        for (const QChar d : pin) {
            page->typeDigit(d);
        }
        // The page's delay runs on the manual clock, so it is moved on by exactly that delay.
        device->clock.advance(auth::PinEntryPage::kCheckDelay);
        waitIdle(guard);
    }

    // Until the page is gone or neither busy nor holding digits.
    void waitIdle(const QPointer<auth::PinEntryPage>& page)
    {
        // A page that is gone counts as idle straight away. One that is still there must also have
        // no new-PIN sheet above it, so a sheet left open runs into the five-second limit and
        // fails.
        const bool idle = QTest::qWaitFor(
            [&] {
                QCoreApplication::processEvents();
                return !page || (!page->isBusy() && page->digitCount() == 0 && !hasSheet());
            },
            5000);
        EXPECT_TRUE(idle);
        settleUi();
    }

    bool hasSheet() const
    {
        return root && root->topContent() && root->topContent()->objectName() == QLatin1String("newPinSheet");
    }

    bool shellShown() const
    {
        // A depth of one shows that the shell replaced the whole stack rather than being pushed on
        // top of the login page.
        return root && root->depth() == 1 && root->currentPage()
            && root->currentPage()->objectName() == QLatin1String("stubShell");
    }

    // Declared before the device, which keeps a reference to its backend and so has to be
    // destroyed first.
    SharedCloud cloud;
    std::unique_ptr<SignInDevice> device;
    // The screens' session service; none unless a test sets one.
    std::unique_ptr<SessionService> session;
    ServiceLog services;
    ui::ScopedInstantAnimations instant;
    std::unique_ptr<QWidget> window;
    ui::Navigator* root = nullptr;
};

} // namespace tendaro::test
