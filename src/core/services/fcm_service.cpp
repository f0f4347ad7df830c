/*
 * Hands out one function-local static instance whose operations have empty bodies, ignoring their
 * arguments and keeping no state.
 */
#include "core/services/fcm_service.h"

namespace tendaro {

FcmService& FcmService::instance()
{
    static FcmService service;
    return service;
}

void FcmService::setBusinessAdmin(const QString&, bool)
{ }

void FcmService::updateAdminSubscription(const std::variant<std::monostate, QString, QStringList>&)
{ }

void FcmService::clearSession()
{ }

} // namespace tendaro
