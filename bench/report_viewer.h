// The reports' benchmark shop (report_shop.h) with its owner signed in, and
// the screen context over ledger and accounts, for the screens' benchmarks.
#pragma once

#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "features/common/screen_context.h"
#include "models/account.h"
#include "report_shop.h"

#include <memory>
#include <optional>
#include <string>

namespace tendaro::bench::report {

class Viewer
{
public:
    Viewer()
    {
        auto& s = shop();
        if (!s.ok()) {
            return;
        }
        auto box = s.store().box<morv::Value>("auth");
        const AppUser owner = AppUser::withRole({.id = QStringLiteral("owner-1"),
            .ownerName = QStringLiteral("Mama Neema"),
            .phone = QStringLiteral("0712345678"),
            .username = QStringLiteral("admin"),
            .pin = QStringLiteral("x"),
            .role = UserRole::admin});
        box->put("adminUser", morv::Value(std::make_shared<AppUser>(owner)));
        box->put("isRegistered", morv::Value(true));
        box->put("currentUserId", morv::Value(std::string("owner-1")));
        s.store().openBox<AppUser>("sellers");
        CloudFunctions::Dependencies fn;
        fn.cloud = &s.client();
        fn.cloudReady = [] { return false; };
        functions = std::make_unique<CloudFunctions>(fn);
        AuthState::Dependencies deps;
        deps.store = &s.store();
        deps.cloud = &s.service();
        deps.functions = functions.get();
        deps.cloudReady = [] { return false; };
        auth = std::make_unique<AuthState>(deps);
        ok = QCoro::waitFor(auth->init(std::nullopt)).has_value() && auth->isAdmin();
        context.business = &s.ledger();
        context.auth = auth.get();
        context.functions = functions.get();
    }

    std::unique_ptr<CloudFunctions> functions;
    std::unique_ptr<AuthState> auth;
    ScreenContext context;
    bool ok = false;
};

// One per program, built when first asked for.
inline Viewer& viewer()
{
    static Viewer v;
    return v;
}

} // namespace tendaro::bench::report
