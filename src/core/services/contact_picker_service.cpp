/*
 * Completes without suspending and gives an empty optional to its awaiter.
 */
#include "core/services/contact_picker_service.h"

namespace tendaro {

QCoro::Task<std::optional<PickedContact>> ContactPickerService::pick()
{
    co_return std::nullopt;
}

} // namespace tendaro
