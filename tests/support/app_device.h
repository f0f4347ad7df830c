#pragma once
// A started app on a temporary folder (in-memory cloud) with an owner or a
// seller signed in, and a window whose root navigator holds the screen
// under test.

#include "app/app_services.h"
#include "app/start_up.h"
#include "cloud/cloud_api.h"
#include "cloud/embedded_cloud.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "models/account.h"
#include "sign_in_records.h"
#include "store/morv.h"

#include <QApplication>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace tendaro::test {

inline constexpr auto kOwnerUid = "uid-owner";
inline constexpr auto kOwnerPhone = "0712345678";
inline constexpr auto kSellerShop = "shop-seller";

inline AppUser makeSeller(const QString& name, SellerPermissions permissions)
{
    return AppUser::withRole({
        .id = QStringLiteral("seller_1"),
        .ownerName = name,
        .phone = QStringLiteral("0755000111"),
        .username = QStringLiteral("juma"),
        .pin = QStringLiteral("1111"),
        .role = UserRole::seller,
        .createdAt = DateTime::fromMillisecondsSinceEpoch(1700000000000),
        .permissions = permissions,
        .mustChangePinOnFirstLogin = false,
    });
}

class AppDevice
{
public:
    // Nobody signed in, nothing stored.
    AppDevice() = default;

    ~AppDevice()
    {
        window.reset();
        QCoreApplication::processEvents();
        // Routes registered with this device's services would outlive them.
        ui::Navigator::clearRoutes();
        services.reset();
        QCoreApplication::processEvents();
    }

    // Before start(): a seller of this device, signed in, working for kSellerShop.
    void seedSignedInSeller(const AppUser& seller)
    {
        morv::MorvImpl seed;
        openRecordStore(seed, folder.path());
        seed.box<AppUser>("sellers")->put(seller.id.toStdString(), std::make_shared<AppUser>(seller));
        seed.box<morv::Value>("auth")->put("currentUserId", morv::Value(seller.id.toStdString()));
        seed.box<morv::Value>("auth")->put("remoteBusinessId", morv::Value(std::string(kSellerShop)));
    }

    void start()
    {
        services = std::make_unique<AppServices>(store);
        AppServices::Options options;
        options.appFolder = folder.path();
        options.inMemoryCloud = true;
        const auto started = QCoro::waitFor(services->start(options));
        ASSERT_TRUE(started.has_value()) << started.error().toStdString();
        QCoreApplication::processEvents();
    }

    void signInOwner()
    {
        QCoro::waitFor(auth()->registerAdmin(QStringLiteral("Mama Neema"), QString::fromLatin1(kOwnerPhone),
            QStringLiteral("1234"), QString::fromLatin1(kOwnerUid)));
        ASSERT_TRUE(auth()->isAdmin());
    }

    // What lets the owner of signInOwner() sign in again from the cloud
    // held here, as a registration leaves it.
    void putOwnerSignInRecords()
    {
        test::putOwnerSignInRecords(*services->embeddedCloud(), QString::fromLatin1(kOwnerUid),
            FirestoreService::normalizePhone(QString::fromLatin1(kOwnerPhone)));
    }

    // The seller's cloud document, as the owner's device would write it,
    // and a cloud session in which the seller's watch can read it.
    void putSellerDoc(const QString& sellerId, const SellerPermissions& permissions, bool active)
    {
        const QString path
            = QStringLiteral("businesses/%1/sellers/%2").arg(QString::fromLatin1(kSellerShop), sellerId);
        const cloud::FieldMap doc{{"id", sellerId}, {"isActive", active},
            {"permissions", cloud::FieldValue(AuthState::_permissionsToMap(permissions))}};
        ASSERT_TRUE(services->embeddedCloud()->serverSet(path, doc, {}).has_value());
    }
    void openSellerWatch()
    {
        ASSERT_TRUE(QCoro::waitFor(FirebaseInit::ensureReady()));
        const auto token = services->embeddedCloud()->mintCustomToken(
            QString::fromLatin1(kSellerShop), cloud::FieldMap{{"role", "admin"}});
        ASSERT_TRUE(QCoro::waitFor(services->cloud()->signInWithCustomToken(token)).has_value());
        auth()->notifyListeners();
        QCoreApplication::processEvents();
    }

    AuthState* auth() const { return services->auth(); }
    BusinessState* business() const { return services->business(); }
    ScreenContext context() const { return services->screenContext(nullptr, folder.path()); }

    // A window of the given size whose root navigator shows `page` first.
    ui::Navigator* showInWindow(QWidget* page, QSize size)
    {
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* navigator = new ui::Navigator(window.get());
        layout->addWidget(navigator);
        navigator->setInitialPage(page, {.name = QStringLiteral("/first")});
        window->resize(size);
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window.get());
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents();
        return navigator;
    }

    QTemporaryDir folder;
    morv::MorvImpl store;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<QWidget> window;
};

// Lets queued calls and detached work run.
inline void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace tendaro::test
