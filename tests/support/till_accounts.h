// The accounts of a test till on the ledger fixture's Device: its owner, a
// seller, and an accounts state with one of them signed in.
#pragma once

#include "../core/state/ledger_test_support.h"
#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"

#include <QCoroTask>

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

} // namespace tendaro::test
