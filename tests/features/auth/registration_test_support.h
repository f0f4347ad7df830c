// A first start for the registration screens: a record store in a temporary
// folder with the boxes the entry point opens, an embedded cloud (with the
// server's functions, or only the ones a test registers), the cloud data
// service, the callable functions, the code service, the ledger and the
// accounts, and a window with a root navigator.
#pragma once

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/message_sender.h"
#include "cloud/functions/server_functions.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/otp_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/theme/theme.h"
#include "core/widgets/navigator.h"
#include "features/common/screen_context.h"
#include "models/account.h"
#include "models/record_adapters.h"
#include "navigator_window.h"
#include "store/morv.h"

#include <QApplication>
#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tendaro::test {

using namespace std::chrono_literals;

inline void settle()
{
    settleUi(5);
}

// The server's messages go nowhere.
class DropMessages final : public server::MessageSender
{
public:
    // Completes without ever suspending and drops the message, so a server function that awaits a
    // send carries on at once with a default result.
    QCoro::Task<cloud::CloudResult<void>> send(server::OutgoingMessage) override { co_return {}; }
    bool reachesAddressee(server::OutgoingMessage::Channel) const override { return false; }
};

// What a route handed back, kept on the heap so a late completion finds it.
struct Outcome
{
    ui::RouteResult result;
    bool closed = false;
};

// The outcome is taken by value, so the coroutine holds its own share and can still write to it
// after the test has let go of its copy. A QCoro task starts running when called, so `push` has
// already been made by the time the caller gets the task back.
inline QCoro::Task<void> pushAndRecord(
    ui::Navigator* navigator, QWidget* page, std::shared_ptr<Outcome> outcome)
{
    auto pushing = navigator->push(page, ui::RouteSettings{QString(), ui::RouteTransition::None});
    outcome->result = co_await std::move(pushing);
    // Set after the result, so a test that sees `closed` as true can read `result`.
    outcome->closed = true;
}

// Services hold plain pointers or references to one another, so each is built after the ones it
// uses, and the destructor takes them down by hand in the opposite direction.
struct World : NavigatorWindow
{
    // With `serverFunctions` false, `server` stays null and the test registers what it needs on
    // `backend`.
    explicit World(bool serverFunctions = true)
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        EXPECT_TRUE(opened.has_value());
        backend = std::move(*opened);
        if (serverFunctions) {
            server::FunctionsConfig config;
            config.pinHashRounds = 1000;
            config.codeHashRounds = 10;
            server = server::ServerFunctions::installEmbedded(
                *backend, config, std::make_shared<DropMessages>());
        }
        store = std::make_unique<morv::MorvImpl>();
        store->init(folder.path().toStdString(), morv::MorvOptions{.durable = false, .fileSystem = nullptr});
        registerRecordAdapters(*store);
        // `waitFor` runs a nested event loop until the task is done, so the constructor can finish
        // asynchronous work before going on.
        EXPECT_TRUE(QCoro::waitFor(BusinessState::openShopBoxes(*store, std::nullopt)).has_value());
        store->openBox<morv::Value>("auth");
        store->openBox<morv::Value>("pos");
        store->openBox<AppUser>("sellers");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
        // The client gets the address of `session`, which is declared before `client` and so is
        // destroyed after it.
        client = backend->attachClient(&session);

        // This state is static and shared by the whole process, so it is cleared before this
        // world's client is put in.
        FirebaseInit::resetForTesting();
        cloud::CloudOptions options;
        options.apiKey = QStringLiteral("key");
        options.appId = QStringLiteral("app");
        options.projectId = QStringLiteral("tendaro-app");
        FirebaseInit::configure(client.get(), options);

        FirestoreService::Dependencies cloudDeps;
        cloudDeps.cloud = client.get();
        cloudDeps.pendingBox = FirestoreService::pendingBoxOf(*store);
        firestore = std::make_unique<FirestoreService>(std::move(cloudDeps));
        // The instance is global too: a second `World` built while this one is alive takes its
        // place.
        FirestoreService::setInstance(firestore.get());
        CloudFunctions::Dependencies fnDeps;
        fnDeps.cloud = client.get();
        functions = std::make_unique<CloudFunctions>(fnDeps);
        OtpService::Dependencies otpDeps;
        otpDeps.functions = functions.get();
        otp = std::make_unique<OtpService>(otpDeps);
        business = std::make_unique<BusinessState>(*firestore, *store);
        EXPECT_TRUE(QCoro::waitFor(business->init()).has_value());
        AuthState::Dependencies authDeps;
        authDeps.store = store.get();
        authDeps.cloud = firestore.get();
        authDeps.functions = functions.get();
        auth = std::make_unique<AuthState>(authDeps);
        EXPECT_TRUE(QCoro::waitFor(auth->init(std::nullopt)).has_value());

        context.business = business.get();
        context.auth = auth.get();
        context.appFolder = folder.path();
        context.cloud = client.get();
        context.firestore = firestore.get();
        context.functions = functions.get();
        context.otp = otp.get();

        buildWindow();
    }

    ~World()
    {
        // The window goes first, while the services its pages point to through `context` still
        // exist. The `settle` after it lets pending events run before those services go.
        window.reset();
        settle();
        auth.reset();
        business.reset();
        otp.reset();
        functions.reset();
        // Clears the global only if it still points to this world's service, so a later world's
        // instance is left alone.
        if (FirestoreService::instance() == firestore.get()) {
            FirestoreService::setInstance(nullptr);
        }
        firestore.reset();
        // The static configuration holds a raw pointer to the client, so it is dropped before the
        // client is destroyed.
        FirebaseInit::configure(nullptr, {});
        FirebaseInit::resetForTesting();
        client.reset();
        settle();
    }

    void show(QWidget* first)
    {
        showWindow(first);
        settle();
    }

    // Gives null when the current page is of another type, so a test can use it to check which
    // screen is showing.
    template <class Page> Page* top() const { return qobject_cast<Page*>(root->currentPage()); }

    // Reads from the embedded server directly, not through the client. A failed read, a missing
    // document and a document without fields all come back as an empty map, so a test can't tell
    // them apart here.
    cloud::FieldMap doc(const QString& path) const
    {
        auto snap = backend->serverGet(path);
        return snap && snap->exists ? snap->data : cloud::FieldMap{};
    }

    // Declared ahead of `store`, so it is destroyed after it: the store closes before the
    // temporary folder is removed.
    QTemporaryDir folder;
    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::shared_ptr<server::ServerFunctions> server;
    cloud::MemorySessionStore session;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> firestore;
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<OtpService> otp;
    std::unique_ptr<BusinessState> business;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
};

class RegistrationTest : public ::testing::Test
{
protected:
    // Runs once before the first test of a suite and uses `qApp`, so the test program must have
    // created its `QApplication` by then. A derived fixture that declares its own `SetUpTestSuite`
    // hides this one and has to call it itself.
    static void SetUpTestSuite() { ui::installRootTheme(*qApp); }
};

} // namespace tendaro::test
