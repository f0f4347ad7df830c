// The forgot-PIN screen's use of the accounts and the support chat.
#include "features/auth/forgot_pin_page.h"

#include "core/state/auth_state.h"
#include "core/state/detached.h"

namespace tendaro::auth {

namespace {

QCoro::Task<void> ownerSignInAfterReset(ScreenContext context, QString phone, QString pin)
{
    if (!context.auth) {
        co_return;
    }
    // Seam: the owner-replacing sign-in takes over here once it is shared.
    auto signingIn = context.auth->loginAdminRemote(phone, pin);
    const PinLoginResult result = co_await std::move(signingIn);
    if (result.error) {
        debugLog(QStringLiteral("forgot-PIN sign-in: ") + *result.error);
    }
}

QCoro::Task<bool> openSupportChat(ScreenContext, QString text)
{
    debugLog(QStringLiteral("WhatsApp help not available: ") + text);
    co_return false;
}

} // namespace

ForgotPinPage::Hooks ForgotPinPage::defaultHooks()
{
    return Hooks{&ownerSignInAfterReset, &openSupportChat};
}

} // namespace tendaro::auth
