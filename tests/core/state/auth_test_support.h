#pragma once
// A device for the accounts tests: a record store in a temporary folder with
// the boxes the entry point opens, a cloud client on a shared embedded cloud,
// the cloud data service, the callable functions and the accounts state on
// top. Several devices may share one cloud; a device can be "restarted" (a
// new accounts state over the same store) to see what survives.

#include "cloud/embedded_client.h"
#include "cloud/embedded_cloud.h"
#include "cloud/functions/server_functions.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/util/clock.h"
#include "fast_server_functions.h"
#include "faulty_file_system.h"
#include "models/record_adapters.h"
#include "store/morv.h"

#include <QCoreApplication>
#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <string>

namespace tendaro::test {

using namespace std::chrono_literals;

class AuthTempFolder
{
public:
    AuthTempFolder()
    {
        std::random_device seed;
        path_ = std::filesystem::temp_directory_path() / ("tendaro-auth-" + std::to_string(seed()));
        std::filesystem::create_directories(path_);
    }
    ~AuthTempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    AuthTempFolder(const AuthTempFolder&) = delete;
    AuthTempFolder& operator=(const AuthTempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// One shared cloud with the real server functions (fast PIN hashes).
struct SharedCloud
{
    SharedCloud()
    {
        auto opened = cloud::EmbeddedCloud::open(cloud::EmbeddedCloud::Options{});
        EXPECT_TRUE(opened.has_value());
        backend = std::move(*opened);
        functions = test::installFastFunctions(*backend);
    }

    cloud::FieldMap doc(const QString& path) const
    {
        auto snap = backend->serverGet(path);
        return snap && snap->exists ? snap->data : cloud::FieldMap{};
    }
    bool exists(const QString& path) const
    {
        auto snap = backend->serverGet(path);
        return snap && snap->exists;
    }

    std::unique_ptr<cloud::EmbeddedCloud> backend;
    std::shared_ptr<server::ServerFunctions> functions;
};

class AuthDevice
{
public:
    // `files`: the store's file system (null: `disk`).
    explicit AuthDevice(cloud::EmbeddedCloud& backend, std::shared_ptr<morv::FileSystem> files = nullptr)
        : backend_(backend)
    {
        store = std::make_unique<morv::MorvImpl>();
        store->init(folder.path(),
            morv::MorvOptions{.durable = false, .fileSystem = files ? std::move(files) : disk});
        registerRecordAdapters(*store);
        store->openBox<morv::Value>("auth");
        store->openBox<AppUser>("sellers");
        store->openBox<std::string>(FirestoreService::kPendingBoxName);
        attach();
    }

    // A new cloud client (with the same persisted session), cloud data
    // service, functions and accounts state, as at the next start of the app.
    void reattach()
    {
        auth.reset();
        functions.reset();
        service.reset();
        client.reset();
        QCoreApplication::processEvents();
        attach();
    }

    ~AuthDevice()
    {
        auth.reset();
        // Let detached work (session checks, sign-outs) find its objects gone.
        QCoreApplication::processEvents();
    }

    void attach()
    {
        client = backend_.attachClient(&session);

        FirestoreService::Dependencies cloudDeps;
        cloudDeps.cloud = client.get();
        cloudDeps.cloudReady = [this] { return cloudReady; };
        cloudDeps.pendingBox = FirestoreService::pendingBoxOf(*store);
        cloudDeps.clock = &clock;
        service = std::make_unique<FirestoreService>(std::move(cloudDeps));

        CloudFunctions::Dependencies fnDeps;
        fnDeps.cloud = client.get();
        fnDeps.cloudReady = [this] { return cloudReady; };
        fnDeps.installedBuild = [] { return qint64{14}; };
        functions = std::make_unique<CloudFunctions>(fnDeps);
        makeAuth();
    }

    void makeAuth()
    {
        AuthState::Dependencies deps;
        deps.store = store.get();
        deps.cloud = service.get();
        deps.functions = functions.get();
        deps.clock = &clock;
        deps.cloudReady = [this] { return cloudReady; };
        auth = std::make_unique<AuthState>(deps);
    }

    void init(std::optional<QString> shop = std::nullopt)
    {
        auto r = QCoro::waitFor(auth->init(shop));
        ASSERT_TRUE(r.has_value()) << r.error().toStdString();
    }

    // A new accounts state over the same store, as at the next start.
    void restart(std::optional<QString> shop = std::nullopt)
    {
        auth.reset();
        QCoreApplication::processEvents();
        makeAuth();
        init(shop);
    }

    std::shared_ptr<morv::Box<morv::Value>> authBox() { return store->box<morv::Value>("auth"); }
    std::shared_ptr<morv::Box<AppUser>> sellersBox(const std::string& name = "sellers")
    {
        return store->openBox<AppUser>(name);
    }
    QString authText(const char* key)
    {
        const morv::Value v = authBox()->get(key);
        const auto* s = v.getIf<std::string>();
        return s ? QString::fromStdString(*s) : QStringLiteral("<absent>");
    }
    bool signInAs(const QString& uid, const cloud::FieldMap& claims = {})
    {
        auto r = QCoro::waitFor(client->signInWithCustomToken(backend_.mintCustomToken(uid, claims)));
        return r.has_value();
    }
    // Lets every queued cloud write reach the cloud.
    void flush()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QCoro::waitFor(service->waitForCloudSync()));
        QCoreApplication::processEvents();
    }
    // Waits until no session check runs and every posted event has run.
    void settle()
    {
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor([this] { return !auth->sessionCheckRunning(); }, 5000));
        QCoreApplication::processEvents();
    }

    AuthTempFolder folder;
    // The store's disk: fill() it to see what a full disk does.
    std::shared_ptr<FaultyFileSystem> disk = std::make_shared<FaultyFileSystem>();
    ManualClock clock{ManualClock::defaultStart()};
    bool cloudReady = true;
    cloud::MemorySessionStore session;
    std::unique_ptr<morv::MorvImpl> store;
    std::unique_ptr<cloud::EmbeddedClient> client;
    std::unique_ptr<FirestoreService> service;
    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;

private:
    cloud::EmbeddedCloud& backend_;
};

inline AppUser plainSeller(const QString& id, const QString& name, const QString& username,
    const QString& pin, SellerPermissions permissions = SellerPermissions::none())
{
    return AppUser::withRole({
        .id = id,
        .ownerName = name,
        .phone = QStringLiteral("0755000111"),
        .username = username,
        .pin = pin,
        .role = UserRole::seller,
        .createdAt = DateTime::fromMillisecondsSinceEpoch(1700000000000),
        .permissions = permissions,
        .mustChangePinOnFirstLogin = false,
    });
}

inline AppUser plainOwner(const QString& id, const QString& phone, const QString& pin)
{
    return AppUser::withRole({
        .id = id,
        .ownerName = QStringLiteral("Mama Neema"),
        .phone = phone,
        .username = QStringLiteral("admin"),
        .pin = pin,
        .role = UserRole::admin,
        .createdAt = DateTime::fromMillisecondsSinceEpoch(1700000000000),
        .permissions = SellerPermissions::none(),
        .mustChangePinOnFirstLogin = false,
    });
}

inline bool isHashed(const QString& stored)
{
    return stored.startsWith(QLatin1String("pbkdf2-sha256$"));
}

} // namespace tendaro::test

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
QT_END_NAMESPACE
