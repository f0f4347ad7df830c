/*
 * Turns the ledger's failed-write flag into a toast and a result; with a null screen the result is
 * still true, just without the toast.
 */
#include "features/common/storage_refusal.h"

#include "core/services/notification_service.h"
#include "core/state/business_state.h"

namespace tendaro {

bool refusedByStorage(QWidget* screen, const BusinessState& business)
{
    if (!business.lastWriteFailed()) {
        return false;
    }
    if (screen != nullptr) {
        NotificationService::show(screen, BusinessState::storageErrorText(), NotificationType::error);
    }
    return true;
}

} // namespace tendaro
