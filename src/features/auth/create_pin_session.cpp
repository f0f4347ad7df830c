// The account set-up's use of the session service: the device wipe that
// keeps the new cloud session and the warning about undelivered changes.
#include "features/auth/create_pin_page.h"

#include "core/services/firestore_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/widgets/dialogs.h"

namespace tendaro::auth {

namespace {

QCoro::Task<void> wipeKeepingCloudSession(ScreenContext context)
{
    // Seam until the session service's wipe is shared.
    FirestoreService* firestore = context.firestore ? context.firestore : FirestoreService::instance();
    if (firestore) {
        firestore->discardPending();
    }
    if (context.business) {
        auto clearing = context.business->clearLocalData();
        const auto cleared = co_await std::move(clearing);
        if (!cleared) {
            debugLog(QStringLiteral("registration wipe error: ") + cleared.error());
        }
    }
}

QCoro::Task<bool> confirmUnsentChanges(QWidget* page, ScreenContext)
{
    ui::MessageDialogSpec spec;
    spec.title = QStringLiteral("Washa intaneti");
    spec.text
        = QStringLiteral("Mabadiliko ya mwisho bado yanatumwa. Washa intaneti kisha ujaribu kutoka tena.");
    spec.buttons = {ui::DialogButton{QStringLiteral("Toka hata hivyo"), 1, ui::ButtonVariant::Text},
        ui::DialogButton{QStringLiteral("Sawa"), 0, ui::ButtonVariant::Filled}};
    auto showing = ui::showMessageDialog(page, spec);
    const ui::RouteResult choice = co_await std::move(showing);
    co_return choice && choice->toInt() == 1;
}

} // namespace

CreatePinPage::SessionHooks CreatePinPage::defaultSessionHooks()
{
    return SessionHooks{&wipeKeepingCloudSession, &confirmUnsentChanges};
}

} // namespace tendaro::auth
