// The PIN screen's default services: the device wipe that keeps a new
// owner's cloud session, the warning before unsent changes are lost, the
// start of the cloud listeners and the forgot-PIN screen.

#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/dialogs.h"
#include "features/auth/pin_entry_page.h"

#ifdef TENDARO_WITH_SESSION_SERVICE
#include "core/services/session_service.h"
#endif

namespace tendaro::auth {

namespace {

QCoro::Task<bool> askUnsentLoss(QWidget* context)
{
    ui::MessageDialogSpec spec;
    spec.title = QStringLiteral("Washa intaneti");
    spec.text
        = QStringLiteral("Mabadiliko ya mwisho bado yanatumwa. Washa intaneti kisha ujaribu kutoka tena.");
    spec.buttons = {
        ui::DialogButton{QStringLiteral("Toka hata hivyo"), QVariant(true), ui::ButtonVariant::Text},
        ui::DialogButton{QStringLiteral("Sawa"), QVariant(false), ui::ButtonVariant::Filled},
    };
    auto showing = ui::showMessageDialog(context, spec);
    const ui::RouteResult answer = co_await std::move(showing);
    co_return answer && answer->toBool();
}

#ifdef TENDARO_WITH_SESSION_SERVICE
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
#else
QCoro::Task<bool> sessionWipe(ScreenContext)
{
    // Without the session service nothing may be erased: the sign-in fails
    // and the previous owner's data stays.
    debugLog(QStringLiteral("PIN entry: no device wipe is available"));
    co_return false;
}

QCoro::Task<bool> sessionAsk(QWidget* context)
{
    auto asking = askUnsentLoss(context);
    co_return co_await std::move(asking);
}
#endif

// Started once the ledger can start its listeners.
template <class Ledger> void startListeners(Ledger* ledger)
{
    if constexpr (requires(Ledger & l) { l.startCloudListeners(); }) {
        ledger->startCloudListeners();
    } else {
        debugLog(QStringLiteral("PIN entry: cloud listeners not started"));
    }
}

QCoro::Task<bool> noForgotPin(QWidget*, ScreenContext, QString, std::optional<QString>)
{
    debugLog(QStringLiteral("PIN entry: the forgot-PIN screen is not available"));
    co_return false;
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
                    startListeners(context.business);
                }
            },
        .openForgotPin = noForgotPin,
    };
}

} // namespace tendaro::auth
