#pragma once
// The people who may use a shop on this device: the owner (role admin) and
// the sellers, each with the permission flags the owner granted.
//
// AppUser.pin never holds a PIN in clear once written by this code: it holds
// "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>" made by hashPin.
// Records written by older versions may still hold a plain four-digit PIN;
// pinMatches accepts it and pinNeedsRehash tells the accounts layer to
// replace it with a hash at that sign-in.

#include "models/date_time.h"
#include "models/seller_permissions.h"

#include <QString>

#include <optional>
#include <string_view>

namespace tendaro {

enum class UserRole { admin, seller };

// "UserRole.admin" or "UserRole.seller".
QString toString(UserRole role);

// The named arguments of AppUser::withRole; use designated initialisers.
struct AppUserRoleArgs
{
    QString id{};
    QString ownerName{};
    QString phone{};
    QString username{};
    // The stored form: callers make it with hashPin.
    QString pin{};
    UserRole role = UserRole::seller;
    DateTime createdAt{};
    SellerPermissions permissions = SellerPermissions::none();
    bool mustChangePinOnFirstLogin = false;
};

// The changes AppUser::copyWith applies: each field that is set replaces the
// original's.
struct AppUserChanges
{
    // The stored form: callers make it with hashPin.
    std::optional<QString> pin{};
    std::optional<SellerPermissions> permissions{};
    std::optional<bool> mustChangePinOnFirstLogin{};
};

struct AppUser
{
    static constexpr std::string_view kTypeName = "AppUser";

    QString id{};
    QString ownerName{};
    QString phone{};
    QString username{};
    // The stored form of the PIN (see above), never the PIN itself.
    QString pin{};
    // "admin" or "seller".
    QString roleName{};
    SellerPermissions permissions{};
    bool mustChangePinOnFirstLogin = false;
    DateTime createdAt{};

    // PBKDF2 rounds of a new hash. Verification accepts stored counts from
    // kMinPinHashIterations to kMaxPinHashIterations.
    static constexpr int kPinHashIterations = 100000;
    static constexpr int kMinPinHashIterations = 100000;
    static constexpr int kMaxPinHashIterations = 10000000;

    using RoleArgs = AppUserRoleArgs;
    // A user whose roleName is "admin" for UserRole::admin and "seller" otherwise.
    static AppUser withRole(const RoleArgs& args);

    using Changes = AppUserChanges;
    // A new user with the given fields replaced and every other field copied.
    AppUser copyWith(const Changes& changes = {}) const;

    // admin exactly when roleName is "admin".
    UserRole role() const;
    bool isAdmin() const { return role() == UserRole::admin; }

    // The salted slow hash of a PIN in the stored form above, with a fresh
    // 16-byte salt from the system's secure random source.
    static QString hashPin(const QString& pin);
    // Whether `typed` is this user's PIN, compared in constant time. False for
    // an empty stored PIN and for stored text that is neither the hash form
    // nor a legacy PIN of exactly four digits.
    bool pinMatches(const QString& typed) const;
    // True when the stored PIN is a legacy plain PIN or a hash weaker than
    // today's: the accounts layer re-hashes it after a successful sign-in.
    bool pinNeedsRehash() const;

    friend bool operator==(const AppUser&, const AppUser&) = default;
};

} // namespace tendaro
