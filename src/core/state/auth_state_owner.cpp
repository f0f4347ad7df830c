// AuthState: the cloud sign-in of an owner on a device that may still hold
// another owner. Nothing is erased before the cloud accepts the new owner's
// PIN, and nothing of the previous owner survives that acceptance.

#include "core/state/auth_state.h"

#include "core/services/firestore_service.h"
#include "core/state/auth_state_support.h"
#include "core/state/detached.h"

#include <QPointer>

namespace tendaro {

using namespace auth_detail;
using cloud::FieldMap;

bool AuthState::storedOwnerIs(const QString& uid, const QString& phone) const
{
    if (!m_adminUser) {
        return false;
    }
    if (m_adminUser->id == uid) {
        return true;
    }
    // An owner record from before cloud ids takes the session's id later.
    const bool legacy = m_adminUser->id.isEmpty() || m_adminUser->id == QLatin1String(kLegacyOwnerId);
    return legacy && phoneMatchesLocalAdmin(phone);
}

bool AuthState::holdsSellerSession() const
{
    return !m_adminUser && sellerShopId().has_value();
}

bool AuthState::holdsAnotherOwnersSellerSession(const QString& phone) const
{
    if (!holdsSellerSession()) {
        return false;
    }
    const QString ownerPhone = sellerOwnerPhone();
    return ownerPhone.isEmpty() || _normalizePhone(ownerPhone) != _normalizePhone(phone);
}

QCoro::Task<int> AuthState::flushStoredOwnerWrites()
{
    if (_cloud.pendingCount() == 0) {
        co_return 0;
    }
    const bool seller = holdsSellerSession();
    if ((!m_adminUser && !seller) || !_cloudReady()) {
        co_return _cloud.pendingCount();
    }
    QPointer<AuthState> self(this);
    const QString ownerId = m_adminUser ? m_adminUser->id : QString();
    const QString sellerShop = seller ? sellerShopId().value_or(QString()) : QString();
    auto reading = _cloud.sessionClaims();
    const std::optional<FieldMap> claims = co_await std::move(reading);
    if (!self) {
        co_return 0;
    }
    const bool sellerSession
        = claims && fieldText(*claims, QStringLiteral("role")).value_or(QString()) == QLatin1String("seller");
    // Sent only under the stored account's own session: under anybody else's
    // the writes would land in the wrong shop or be refused.
    const bool own = seller
        ? sellerSession && fieldText(*claims, QStringLiteral("shopId")).value_or(QString()) == sellerShop
        : claims && !sellerSession && _cloud.ownerUid() == ownerId;
    if (own) {
        auto flushing = _cloud.flushPending();
        co_await std::move(flushing);
        if (!self) {
            co_return 0;
        }
    }
    co_return _cloud.pendingCount();
}

QCoro::Task<PinLoginResult> AuthState::loginOwnerReplacing(QString phone, QString pin, OwnerWipe wipe)
{
    QPointer<AuthState> self(this);
    auto signingIn = _functions.signInWithPin(phone, pin, std::nullopt);
    PinLoginResult result = co_await std::move(signingIn);
    if (!self || result.error) {
        co_return result;
    }
    const QString uid = _cloud.ownerUid().value_or(QString());
    if (uid.isEmpty()) {
        debugLog(QStringLiteral("loginOwnerReplacing: no cloud user after the sign-in"));
        auto ending = _cloud.signOut();
        co_await std::move(ending);
        result.error = QStringLiteral("failed");
        co_return result;
    }

    // A seller's session of this owner's own shop is handed back, not wiped:
    // the seller signed in with this owner's phone, or to his main shop.
    const bool ownSellerSession
        = holdsSellerSession() && (sellerShopId() == uid || !holdsAnotherOwnersSellerSession(phone));
    if ((m_adminUser && !storedOwnerIs(uid, phone)) || (holdsSellerSession() && !ownSellerSession)) {
        bool wiped = false;
        if (wipe) {
            auto wiping = wipe();
            wiped = co_await std::move(wiping);
        }
        if (!self) {
            co_return result;
        }
        // What the wipe must leave: no owner of the previous account, no seller's shop.
        if (wiped && ((m_adminUser && m_adminUser->id != uid) || sellerShopId())) {
            wiped = false;
        }
        if (!wiped) {
            debugLog(QStringLiteral("loginOwnerReplacing: the previous owner's data could not be erased"));
            auto ending = _cloud.signOut();
            co_await std::move(ending);
            result.error = QString::fromLatin1(kWipeFailed);
            co_return result;
        }
    }

    std::optional<FieldMap> doc;
    // His own shop's document names him, whichever shop the device is on.
    auto fetching = _cloud.fetchOwnerDoc();
    auto fetched = co_await std::move(fetching);
    if (!self) {
        co_return result;
    }
    if (fetched) {
        doc = *fetched;
    } else {
        debugLog(QStringLiteral("loginOwnerReplacing fetch: ") + fetched.error().toString());
    }
    const QString ownerName
        = doc ? fieldText(*doc, QStringLiteral("ownerName")).value_or(QString()) : QString();
    const QString ownerPhone = doc ? fieldText(*doc, QStringLiteral("phone")).value_or(phone) : phone;
    _adoptOwner(uid, ownerName, ownerPhone, pin);
    if (ownSellerSession) {
        _removeSellerSignInKeys();
    }
    auto restoring = _restoreSellersFromCloud();
    co_await std::move(restoring);
    if (!self) {
        co_return result;
    }
    notifyListeners();
    co_return result;
}

} // namespace tendaro
