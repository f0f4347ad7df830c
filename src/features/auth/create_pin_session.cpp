// The account set-up's use of the session service: the device wipe that
// keeps the new owner's cloud session and the warning about changes of an
// earlier account that have not reached the cloud.
#include "core/services/session_service.h"
#include "core/state/detached.h"
#include "features/auth/create_pin_page.h"

namespace tendaro::auth {

namespace {

QCoro::Task<void> wipeKeepingCloudSession(ScreenContext context)
{
    if (!context.auth || !context.business) {
        co_return;
    }
    // Earlier changes were delivered (or given up) before the account was
    // made; nothing is sent under the new owner's session.
    auto wiping = SessionService::wipeDevice(*context.auth, *context.business, false, true);
    const WipeResult wiped = co_await std::move(wiping);
    if (!wiped) {
        debugLog(QStringLiteral("registration wipe error: ") + wiped.error());
    }
}

QCoro::Task<bool> confirmUnsentChanges(QWidget* page, ScreenContext)
{
    auto asking = SessionService::askSignOutWithoutSync(page);
    const SignOutChoice choice = co_await std::move(asking);
    co_return choice == SignOutChoice::signOutAnyway;
}

} // namespace

CreatePinPage::SessionHooks CreatePinPage::defaultSessionHooks()
{
    return SessionHooks{&wipeKeepingCloudSession, &confirmUnsentChanges};
}

} // namespace tendaro::auth
