// Opens the one-time-code page of the sign-in area from another area. The
// sign-in area's registration sets the opener; until then a call only logs.
#pragma once

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace tendaro {

struct OtpVerifyRequest
{
    // The number the code goes to.
    QString phone;
    QString subtitle;
    // Checks the six-digit code typed: nothing when accepted, else an error
    // key. Empty: the page's own check of the caller's number.
    std::function<QCoro::Task<std::optional<QString>>(QString code)> verifier;
    // The skip button's label; none when empty.
    QString skipLabel;
};

// Pushes the page on the navigator nearest `context` and completes when it
// closes: true when verified, false when skipped, none when closed otherwise.
using OtpVerifyOpener = std::function<QCoro::Task<std::optional<bool>>(QWidget* context, OtpVerifyRequest)>;

void setOtpVerifyOpener(OtpVerifyOpener opener);

// Completes with none at once (and logs one line) when no opener is set.
QCoro::Task<std::optional<bool>> openOtpVerify(QWidget* context, OtpVerifyRequest request);

} // namespace tendaro
