#pragma once
// What every screen receives at construction: the two state objects, the
// platform services and the per-user folder. Screens keep no records of
// their own; they read these and call their operations.

#include <QString>

namespace tendaro {

class AuthState;
class BusinessState;
namespace platform {
struct PluginRegistry;
}

struct ScreenContext
{
    BusinessState* business = nullptr; // the active shop's ledger
    AuthState* auth = nullptr; // accounts; may be null until set up
    platform::PluginRegistry* platform = nullptr; // printing, files, links, sounds
    QString appFolder; // the per-user application folder
};

} // namespace tendaro
