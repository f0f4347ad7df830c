// AuthState: the change of shop and the removal of the account from the
// device (the accounts' part of the device wipe).

#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/auth_state_support.h"
#include "core/state/detached.h"
#include "models/shop_id.h"
#include "store/morv.h"

#include <QPointer>

#include <exception>
#include <string>
#include <vector>

namespace tendaro {

using namespace auth_detail;

namespace {

// The shops list the shop switcher caches (written by the shop service).
constexpr const char* kShopsCache = "shopsCache";

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

QCoro::Task<AuthResult> AuthState::switchShop(std::optional<QString> shopId)
{
    if (shopId && shopId->isEmpty()) {
        shopId.reset();
    }
    if (shopId && !isValidShopId(*shopId)) {
        co_return tl::unexpected(QStringLiteral("AuthState.switchShop: invalid shop id ") + *shopId);
    }
    if (AuthResult bound = _bindSellersBox(shopId); !bound) {
        co_return bound;
    }
    notifyListeners();

    if (_cloudReady() && isAdmin()) {
        QPointer<AuthState> self(this);
        auto restore = _restoreSellersFromCloud();
        co_await std::move(restore);
        if (!self) {
            co_return AuthResult{};
        }
        notifyListeners();
    }
    co_return AuthResult{};
}

QCoro::Task<AuthResult> AuthState::removeAdminFromDevice(bool keepCloudSession)
{
    m_currentUser.reset();
    m_adminUser.reset();
    m_isRegistered = false;
    m_sellers.clear();
    m_deferredKeys.reset();

    try {
        if (m_authBox && m_authBox->isOpen()) {
            for (const char* key : {kAdminUser, kIsRegistered, kCurrentUserId, kRemoteBusinessId,
                     kRemoteAdminPhone, kSellerShopId, kShopsCache}) {
                m_authBox->deleteKey(key);
            }
            // The wrong-PIN counts of the owner and of every seller, and the
            // suspended sellers of every shop.
            std::vector<morv::Key> locks;
            for (const morv::Key& key : m_authBox->keys().toVector()) {
                if (key.isString()
                    && (key.asString().starts_with("pinLock_")
                        || key.asString().starts_with(kSuspendedSellersPrefix))) {
                    locks.push_back(key);
                }
            }
            if (!locks.empty()) {
                m_authBox->deleteAll(locks);
            }
        }
        // A branch's sellers box has been deleted with the branch by the
        // ledger's wipe; a closed box has nothing left to empty.
        if (_sellersBox && _sellersBox->isOpen()) {
            _sellersBox->clear();
        }
        // The main shop's sellers go too, even after a wipe from a branch, and
        // the accounts end on the box the ledger returns to.
        auto mainSellers = m_deps.store->openBox<AppUser>(utf8(_sellersBoxName(std::nullopt)));
        mainSellers->clear();
        _sellersBox = std::move(mainSellers);
        m_sellersShopId.reset();
    } catch (const std::exception& e) {
        co_return tl::unexpected(errorText(e));
    }

    if (!keepCloudSession) {
        QPointer<AuthState> self(this);
        auto signOut = _cloud.signOut();
        co_await std::move(signOut);
        if (!self) {
            co_return AuthResult{};
        }
    }
    notifyListeners();
    co_return AuthResult{};
}

} // namespace tendaro
