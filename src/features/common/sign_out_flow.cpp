/*
 * Runs a sign-out as a chain of coroutines: the confirmation, the session's logout, then the move
 * to the sign-in screen. The screen can close during each wait, so the context is a QPointer that
 * is checked again after it.
 */
#include "features/common/sign_out_flow.h"

#include "core/services/notification_service.h"
#include "core/services/session_service.h"
#include "core/state/detached.h"
#include "core/widgets/navigator.h"
#include "features/common/named_pages.h"

namespace tendaro {

QCoro::Task<bool> signOutWithSession(SessionService* session, QPointer<QWidget> context)
{
    if (session == nullptr || !context) {
        co_return false;
    }
    auto flow = session->logout(context);
    const LogoutResult result = co_await std::move(flow);
    if (!result) {
        debugLog(QStringLiteral("SessionService.logout: ") + result.error());
        // The failure is logged in any case, but the toast needs a screen whose route is still
        // open.
        if (context && !ui::isRouteClosed(context)) {
            NotificationService::show(
                context, QStringLiteral("Imeshindikana kutoka. Jaribu tena."), NotificationType::error);
        }
        co_return false;
    }
    // A logout without an error can still hold false, which is passed on with no toast.
    co_return *result;
}

QCoro::Task<bool> signOutAndLeave(
    QPointer<QWidget> context, SessionService* session, SignOutConfirmation confirm)
{
    if (!context) {
        co_return false;
    }
    if (confirm) {
        auto asking = confirm(context);
        const bool confirmed = co_await std::move(asking);
        if (!confirmed || !context) {
            co_return false;
        }
    }
    auto flow = signOutWithSession(session, context);
    const bool signedOut = co_await std::move(flow);
    // The result stays true when the screen has closed meanwhile; only the navigation is left out.
    if (signedOut && context && !ui::isRouteClosed(context)) {
        replaceAllWithSignIn(context);
    }
    co_return signedOut;
}

} // namespace tendaro
