// The name a record carries for the person who made it.
#pragma once

#include <QString>

namespace tendaro {

class AuthState;

// The signed-in user's `ownerName`; "Admin" with nobody signed in or no
// accounts state.
QString sellerName(const AuthState* auth);

} // namespace tendaro
