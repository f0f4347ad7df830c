/*
 * Ties the sign-in pages to the navigator: two are made by route name, the code page by an opener
 * function. The factories and the opener hold their own copy of the context.
 */
#include "auth_routes.h"

#include "core/widgets/navigator.h"
#include "features/auth/login_page.h"
#include "features/auth/otp_verify_page.h"
#include "features/auth/welcome_page.h"
#include "features/common/otp_verify_opener.h"

namespace tendaro::auth {

namespace {

// Gives nullopt without a navigator or when the route ends without a result, and otherwise that
// result as a bool. Parameters are taken by value so the coroutine owns them while it waits.
QCoro::Task<std::optional<bool>> pushCodePage(ScreenContext context, QWidget* from, OtpVerifyRequest request)
{
    ui::Navigator* navigator = ui::Navigator::of(from);
    if (navigator == nullptr) {
        co_return std::nullopt;
    }
    auto* page = new OtpVerifyPage(
        context, request.phone, request.subtitle, std::move(request.verifier), request.skipLabel);
    auto pushing = navigator->push(page);
    const ui::RouteResult result = co_await std::move(pushing);
    if (!result) {
        co_return std::nullopt;
    }
    co_return result->toBool();
}

} // namespace

void registerAuthRoutes(const ScreenContext& context)
{
    ui::Navigator::registerRoute(QStringLiteral("/login"), [context]() { return new LoginPage(context); });
    ui::Navigator::registerRoute(
        QStringLiteral("/welcome"), [context]() { return new WelcomePage(context); });
    setOtpVerifyOpener([context](QWidget* from, OtpVerifyRequest request) {
        return pushCodePage(context, from, std::move(request));
    });
}

} // namespace tendaro::auth
