/*
 * Keeps one opener for the whole program and forwards each request to it.
 */
#include "features/common/otp_verify_opener.h"

#include "core/state/detached.h"

namespace tendaro {

namespace {

OtpVerifyOpener& slot()
{
    // Created on first use, so setting it does not depend on the order in which static objects are
    // initialised.
    static OtpVerifyOpener opener;
    return opener;
}

} // namespace

void setOtpVerifyOpener(OtpVerifyOpener opener)
{
    slot() = std::move(opener);
}

QCoro::Task<std::optional<bool>> openOtpVerify(QWidget* context, OtpVerifyRequest request)
{
    if (!slot()) {
        debugLog(QStringLiteral("openOtpVerify: no code page registered"));
        co_return std::nullopt;
    }
    auto opening = slot()(context, std::move(request));
    co_return co_await std::move(opening);
}

} // namespace tendaro
