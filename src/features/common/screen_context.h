#pragma once
// What every screen receives at construction: the two state objects, the
// services and the platform, and the per-user folder. Screens keep no
// records of their own; they read these and call their operations. Any
// pointer may be null in a test that does not need it.

#include <QString>

#include <functional>

namespace tendaro {

class AuthState;
class BusinessState;
class CloudFunctions;
class FirestoreService;
class NotificationService;
class OtpService;
class SessionService;
class Settings;
class ShopService;
class UpdateService;
namespace cloud {
class CloudApi;
}
namespace platform {
struct PluginRegistry;
}

struct ScreenContext
{
    BusinessState* business = nullptr; // the active shop's ledger
    AuthState* auth = nullptr; // accounts; may be null until set up
    platform::PluginRegistry* platform = nullptr; // printing, files, links, sounds
    QString appFolder; // the per-user application folder

    // Services (owned by the app's start-up).
    const Settings* settings = nullptr;
    cloud::CloudApi* cloud = nullptr;
    FirestoreService* firestore = nullptr;
    CloudFunctions* functions = nullptr;
    OtpService* otp = nullptr;
    UpdateService* updates = nullptr;
    SessionService* session = nullptr; // sign-out and device wipe
    ShopService* shops = nullptr; // the owner's shops and branches
    NotificationService* notifications = nullptr; // toasts and sounds
    // What the start-up has to tell the owner once (a damaged cloud copy
    // set aside and rebuilt); empty as a rule.
    QString startUpNotice;
    // Called once startUpNotice was shown: a rebuild's notice is kept on
    // the device until the owner has seen it, through restarts.
    std::function<void()> startUpNoticeShown;
};

} // namespace tendaro
