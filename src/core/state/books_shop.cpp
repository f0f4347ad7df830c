/*
 * Turns the name a shop is asked for by into the one its boxes are stored under: nothing, an empty
 * id and the id of the owner recorded in the auth box give nullopt, and another id comes back
 * unchanged.
 */
#include "core/state/books_shop.h"

#include "core/state/auth_state.h"
#include "core/state/auth_state_support.h"
#include "core/state/detached.h"
#include "models/account.h"
#include "store/morv.h"

#include <exception>

namespace tendaro {

std::optional<QString> booksShopId(morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    if (!shopId || shopId->isEmpty()) {
        return std::nullopt;
    }
    try {
        const morv::Value owner
            = store.box<morv::Value>(AuthState::kAuthBoxName)->get(auth_detail::kAdminUser);
        if (const auto* record = owner.getIf<morv::RecordValue>()) {
            if (const auto user = record->as<AppUser>(); user && user->id == *shopId) {
                return std::nullopt;
            }
        }
    } catch (const std::exception& e) {
        // An unreadable record is treated like a missing one.
        debugLog(
            QStringLiteral("booksShopId: the owner's record cannot be read: ") + QString::fromUtf8(e.what()));
    }
    return shopId;
}

} // namespace tendaro
