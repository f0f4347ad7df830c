/*
 * Checks the state pointer before asking it for a user, so null yields the fallback.
 */
#include "core/state/seller_name.h"

#include "core/state/auth_state.h"

namespace tendaro {

QString sellerName(const AuthState* auth)
{
    if (auth && auth->currentUser()) {
        return auth->currentUser()->ownerName;
    }
    return QStringLiteral("Admin");
}

} // namespace tendaro
