// The PIN screen's default services: the device wipe that keeps a new
// owner's cloud session and the warning before unsent changes are lost (both
// from the session service), the start of the cloud listeners and the
// forgot-PIN screen.

#include "core/services/session_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/widgets/navigator.h"
#include "features/auth/forgot_pin_page.h"
#include "features/auth/pin_entry_page.h"

namespace tendaro::auth {

namespace {

QCoro::Task<bool> sessionWipe(ScreenContext context)
{
    if (!context.auth || !context.business) {
        co_return false;
    }
    // The new owner's session is kept, and nothing is flushed under it.
    auto wiping = SessionService::wipeDevice(*context.auth, *context.business, false, true);
    const WipeResult wiped = co_await std::move(wiping);
    if (!wiped) {
        debugLog(QStringLiteral("PIN entry wipe: ") + wiped.error());
    }
    co_return wiped.has_value();
}

QCoro::Task<bool> sessionAsk(QWidget* context)
{
    auto asking = SessionService::askSignOutWithoutSync(context);
    const SignOutChoice choice = co_await std::move(asking);
    co_return choice == SignOutChoice::signOutAnyway;
}

// Opens the forgot-PIN screen on top of the PIN screen; true once it saved
// a new PIN.
QCoro::Task<bool> forgotPin(
    QWidget* context, ScreenContext screens, QString phone, std::optional<QString> username)
{
    ui::Navigator* nav = ui::Navigator::of(context);
    if (!nav) {
        co_return false;
    }
    auto opening = nav->push(new ForgotPinPage(screens, phone, username.value_or(QString())));
    const ui::RouteResult result = co_await std::move(opening);
    co_return result && result->toBool();
}

} // namespace

PinEntryServices PinEntryServices::defaults()
{
    return PinEntryServices{
        .wipeKeepingSession = sessionWipe,
        .confirmUnsentLoss = sessionAsk,
        .startCloudListeners =
            [](const ScreenContext& context) {
                if (context.business) {
                    context.business->startCloudListeners();
                }
            },
        .openForgotPin = forgotPin,
    };
}

} // namespace tendaro::auth
