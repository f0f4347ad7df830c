// The forgot-PIN screen's use of the accounts, the session service and the
// support chat.
#include "core/services/session_service.h"
#include "core/services/whatsapp_service.h"
#include "core/state/auth_state.h"
#include "core/state/detached.h"
#include "features/auth/forgot_pin_page.h"

namespace tendaro::auth {

namespace {

QCoro::Task<bool> wipeForNewOwner(ScreenContext context)
{
    if (!context.auth || !context.business) {
        co_return false;
    }
    auto wiping = SessionService::wipeDevice(*context.auth, *context.business, false, true);
    const WipeResult wiped = co_await std::move(wiping);
    if (!wiped) {
        debugLog(QStringLiteral("forgot-PIN wipe: ") + wiped.error());
    }
    co_return wiped.has_value();
}

QCoro::Task<void> ownerSignInAfterReset(ScreenContext context, QString phone, QString pin)
{
    if (!context.auth) {
        co_return;
    }
    // Another owner's data never stays under the owner who signs in here.
    auto signingIn
        = context.auth->loginOwnerReplacing(phone, pin, [context] { return wipeForNewOwner(context); });
    const PinLoginResult result = co_await std::move(signingIn);
    if (result.error) {
        debugLog(QStringLiteral("forgot-PIN sign-in: ") + *result.error);
    }
}

QCoro::Task<bool> openSupportChat(ScreenContext, QString text)
{
    auto opening = WhatsAppService::open(text);
    co_return co_await std::move(opening);
}

} // namespace

ForgotPinPage::Hooks ForgotPinPage::defaultHooks()
{
    return Hooks{&ownerSignInAfterReset, &openSupportChat};
}

} // namespace tendaro::auth
