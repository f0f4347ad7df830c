// The accounts of a test till on the ledger fixture's Device: its owner, a
// seller, and an accounts state with one of them signed in.
#pragma once

#include "../core/state/ledger_test_support.h"
#include "cloud/embedded_cloud.h"
#include "core/services/cloud_functions.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"

#include <QCoroTask>
#include <QTest>

#include <memory>
#include <optional>

namespace tendaro::test {

inline AppUser tillOwner()
{
    AppUser u;
    u.id = QStringLiteral("owner-1");
    u.ownerName = QStringLiteral("Mama Neema");
    u.phone = QStringLiteral("255712345678");
    u.roleName = QStringLiteral("admin");
    return u;
}

inline AppUser tillSeller(const SellerPermissions& permissions)
{
    AppUser u;
    u.id = QStringLiteral("seller_1");
    u.ownerName = QStringLiteral("Juma");
    u.username = QStringLiteral("juma");
    u.roleName = QStringLiteral("seller");
    u.permissions = permissions;
    return u;
}

// The callable functions on `device`'s cloud client, the cloud never ready
// (build 1 installed).
inline std::unique_ptr<CloudFunctions> tillFunctions(Device& device)
{
    CloudFunctions::Dependencies fn;
    fn.cloud = device.client.get();
    fn.cloudReady = [] { return false; };
    fn.installedBuild = [] { return qint64{1}; };
    return std::make_unique<CloudFunctions>(fn);
}

// A fresh accounts state on `device` with the owner stored and `signedIn`
// (an id, or "" for nobody) signed in; `extra` is stored as a seller. Null
// when it does not start.
inline std::unique_ptr<AuthState> signInOnTill(
    Device& device, CloudFunctions* functions, const QString& signedIn, std::optional<AppUser> extra)
{
    auto box = device.auth();
    box->put("adminUser", morv::Value(std::make_shared<AppUser>(tillOwner())));
    if (extra) {
        device.store->openBox<AppUser>("sellers")->put(
            extra->id.toStdString(), std::make_shared<AppUser>(*extra));
    }
    box->put("currentUserId", morv::Value(signedIn.toStdString()));
    AuthState::Dependencies deps;
    deps.store = device.store.get();
    deps.cloud = device.service.get();
    deps.functions = functions;
    deps.cloudReady = [] { return false; };
    auto auth = std::make_unique<AuthState>(deps);
    if (!QCoro::waitFor(auth->init(std::nullopt)).has_value()) {
        return nullptr;
    }
    return auth;
}

// The owner's change of a seller's rights made on his own till: the cloud
// holds it and her till hears it through the watch of her document (her own
// session never sends what the owner changes). Whether her till took it.
inline bool ownerSetsRights(
    cloud::EmbeddedCloud& cloud, AuthState& auth, const QString& sellerId, const SellerPermissions& rights)
{
    const std::optional<AppUser> user = auth.currentUser();
    if (!user || user->id != sellerId) {
        return false;
    }
    const QString shop = auth.cloudService().businessId().value_or(QString());
    const auto set = cloud.serverSet(QStringLiteral("businesses/%1/sellers/%2").arg(shop, sellerId),
        auth._sellerToMap(user->copyWith({.permissions = rights})), cloud::SetOptions::mergeFields());
    if (!set) {
        return false;
    }
    auth.ensureSellerWatch();
    const cloud::FieldMap wanted = AuthState::_permissionsToMap(rights);
    return QTest::qWaitFor(
        [&] {
            return auth.currentUser()
                && AuthState::_permissionsToMap(auth.currentUser()->permissions) == wanted;
        },
        5000);
}

} // namespace tendaro::test
