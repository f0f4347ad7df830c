#pragma once
// Pieces shared by the AuthState source files: the "auth" keys, text helpers
// and a time limit for awaited calls. Not part of the public interface.

#include "cloud/field_value.h"
#include "core/services/shared_promise.h"
#include "core/util/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <optional>
#include <string>
#include <utility>

namespace tendaro::auth_detail {

// Keys of the device-wide "auth" box.
inline constexpr const char* kHasSeenOnboarding = "hasSeenOnboarding";
inline constexpr const char* kAdminUser = "adminUser";
inline constexpr const char* kIsRegistered = "isRegistered";
inline constexpr const char* kCurrentUserId = "currentUserId";
inline constexpr const char* kRemoteBusinessId = "remoteBusinessId";
inline constexpr const char* kRemoteAdminPhone = "remoteAdminPhone";
inline constexpr const char* kSellerShopId = "sellerShopId";
// Wrong local PINs: "pinLock_owner", and "pinLock_seller_" followed by a
// digest of the shop and the user name (names are free text of any length).
inline constexpr const char* kOwnerLock = "pinLock_owner";
inline constexpr const char* kSellerLockPrefix = "pinLock_seller_";
// The suspended sellers of a shop: "suspendedSellers_" followed by the name
// of the shop's sellers box, a list of seller ids.
inline constexpr const char* kSuspendedSellersPrefix = "suspendedSellers_";
// Fields of a lock entry (a map).
inline constexpr const char* kLockFailures = "failures";
inline constexpr const char* kLockUntil = "lockedUntil"; // ms since the epoch, 0 = not locked

inline std::string utf8(const QString& s)
{
    return s.toStdString();
}

// A document field as text: a text value itself, nullopt for anything else
// (absent, null, or another kind).
inline std::optional<QString> fieldText(const cloud::FieldMap& map, const QString& key)
{
    const cloud::FieldValue* v = map.find(key);
    if (v == nullptr || !v->isString()) {
        return std::nullopt;
    }
    return v->toString();
}

namespace detail {
template <class T> QCoro::Task<void> forwardTo(QCoro::Task<T> task, SharedPromise<std::optional<T>> done)
{
    T value = co_await std::move(task);
    done.resolve(std::optional<T>(std::move(value)));
}
} // namespace detail

// The task's result, or nullopt when `limit` passed first (on `clock`).
// The task itself runs on; its late result is dropped.
template <class T> QCoro::Task<std::optional<T>> withinTime(QCoro::Task<T> task, Millis limit, Clock& clock)
{
    SharedPromise<std::optional<T>> done;
    const Clock::TimerId timer = clock.schedule(limit, [done]() { done.resolve(std::nullopt); });
    auto forwarding = detail::forwardTo(std::move(task), done);
    Q_UNUSED(forwarding);
    std::optional<T> result = co_await done;
    if (Clock::isAlive(&clock)) {
        clock.cancel(timer);
    }
    co_return result;
}

} // namespace tendaro::auth_detail
