#pragma once

#include <QString>

#include <optional>

namespace morv {
class MorvImpl;
}

namespace tendaro {

// The shop whose boxes hold a shop's books. The main shop's books are the
// unnamed boxes whether the shop is named by nothing (the owner's session)
// or by its id (a seller of the main shop), wherever this device keeps the
// owner's record: on the till that hosts the cloud, a seller signed in there
// works in the owner's books, not in a second set the owner's sign-in would
// no longer follow.
std::optional<QString> booksShopId(morv::MorvImpl& store, const std::optional<QString>& shopId);

} // namespace tendaro
