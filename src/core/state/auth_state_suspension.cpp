// AuthState: what this device keeps of the owner's decisions about his
// sellers: the suspended sellers of each shop, and the changes about a
// seller the owner made here that the cloud has not taken yet, which hold
// over what the cloud still says until it has them.

#include "core/state/auth_state.h"

#include "core/services/firestore_service.h"
#include "core/state/auth_state_support.h"
#include "core/state/books_shop.h"
#include "core/state/detached.h"
#include "store/morv.h"

#include <QHash>
#include <QSet>
#include <QStringList>

#include <string>
#include <vector>

namespace tendaro {

using namespace auth_detail;

// ---- suspension kept on the device -------------------------------------------------------------

namespace {

// Named by the shop's sellers box (the main shop's whether named by its id
// or by nothing).
std::string suspendedKey(morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    return std::string(kSuspendedSellersPrefix)
        + utf8(AuthState::_sellersBoxName(booksShopId(store, shopId)));
}

QSet<QString> suspendedIn(
    morv::MorvImpl& store, morv::Box<morv::Value>& box, const std::optional<QString>& shopId)
{
    QSet<QString> out;
    const morv::Value v = box.get(suspendedKey(store, shopId));
    if (const auto* list = v.getIf<morv::StringList>()) {
        for (const std::string& id : *list) {
            out.insert(QString::fromStdString(id));
        }
    }
    return out;
}

// The owner's suspensions made here: [id, updatedAt, id, updatedAt, ...].
std::string ownSuspensionsKey(morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    return suspendedKey(store, shopId) + "#own";
}

QHash<QString, QString> ownSuspensionsIn(
    morv::MorvImpl& store, morv::Box<morv::Value>& box, const std::optional<QString>& shopId)
{
    QHash<QString, QString> out;
    const morv::Value v = box.get(ownSuspensionsKey(store, shopId));
    if (const auto* list = v.getIf<morv::StringList>()) {
        for (std::size_t i = 0; i + 1 < list->size(); i += 2) {
            out.insert(QString::fromStdString((*list)[i]), QString::fromStdString((*list)[i + 1]));
        }
    }
    return out;
}

} // namespace

QHash<QString, QString> AuthState::ownSuspensionsOf(
    morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    try {
        return ownSuspensionsIn(store, *store.box<morv::Value>(kAuthBoxName), shopId);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("ownSuspensionsOf: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

void AuthState::_keepOwnSuspension(const QString& sellerId, const std::optional<QString>& updatedAt)
{
    if (!m_authBox) {
        return;
    }
    try {
        QHash<QString, QString> own = ownSuspensionsIn(*m_deps.store, *m_authBox, m_sellersShopId);
        if (updatedAt) {
            own.insert(sellerId, *updatedAt);
        } else if (!own.remove(sellerId)) {
            return;
        }
        const std::string key = ownSuspensionsKey(*m_deps.store, m_sellersShopId);
        if (own.isEmpty()) {
            m_authBox->deleteKey(key);
            return;
        }
        QStringList ids = own.keys();
        ids.sort();
        morv::StringList list;
        for (const QString& id : std::as_const(ids)) {
            list.push_back(utf8(id));
            list.push_back(utf8(own.value(id)));
        }
        m_authBox->put(key, morv::Value(std::move(list)));
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("own suspensions: ") + QString::fromUtf8(e.what()));
    }
}

bool AuthState::_olderThanOwnSuspension(
    const std::optional<QString>& shop, const QString& sellerId, const cloud::FieldMap& doc)
{
    const QString made = ownSuspensionsOf(*m_deps.store, shop).value(sellerId);
    if (made.isEmpty()) {
        return false;
    }
    const QString changed = fieldText(doc, QStringLiteral("updatedAt")).value_or(QString());
    if (changed > made) {
        // Changed since by somebody: that holds, not the suspension.
        if (booksShopId(*m_deps.store, shop) == booksShopId(*m_deps.store, m_sellersShopId)) {
            _keepOwnSuspension(sellerId, std::nullopt);
        }
        return false;
    }
    const cloud::FieldValue active = doc.value(QStringLiteral("isActive"));
    return !(active.isBool() && !active.toBool()) && changed < made;
}

void AuthState::_suspendAgain(const QString& sellerId)
{
    const QString made = ownSuspensionsOf(*m_deps.store, m_sellersShopId).value(sellerId);
    if (made.isEmpty() || _cloud.pendingIds(QStringLiteral("sellers")).contains(sellerId)) {
        return;
    }
    // As it was made: the mark and the cloud's document stay alike.
    const cloud::FieldMap fields{
        {QStringLiteral("isActive"), false},
        {QStringLiteral("updatedAt"), made},
    };
    launchDetached(
        _cloud.setDoc(QStringLiteral("sellers"), sellerId, fields),
        [](const cloud::CloudResult<void>& sent) {
            if (!sent) {
                debugLog(QStringLiteral("suspension sent again: ") + sent.error().toString());
            }
        },
        QStringLiteral("suspension sent again"));
}

QSet<QString> AuthState::suspendedSellersOf(morv::MorvImpl& store, const std::optional<QString>& shopId)
{
    try {
        return suspendedIn(store, *store.box<morv::Value>(kAuthBoxName), shopId);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("suspendedSellersOf: ") + QString::fromUtf8(e.what()));
        return {};
    }
}

QSet<QString> AuthState::_suspendedHere() const
{
    return m_authBox ? suspendedIn(*m_deps.store, *m_authBox, m_sellersShopId) : QSet<QString>{};
}

bool AuthState::isSellerSuspended(const QString& sellerId) const
{
    if (!m_authBox) {
        return false;
    }
    try {
        return suspendedIn(*m_deps.store, *m_authBox, m_sellersShopId).contains(sellerId);
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("isSellerSuspended: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool AuthState::isKeptOut() const
{
    if (!m_currentUser || m_currentUser->isAdmin()) {
        return false;
    }
    return m_accessRevoked || isSellerSuspended(m_currentUser->id);
}

bool AuthState::_keepSuspended(const QSet<QString>& sellerIds)
{
    if (!m_authBox) {
        return false;
    }
    try {
        if (suspendedIn(*m_deps.store, *m_authBox, m_sellersShopId) == sellerIds) {
            return true;
        }
        const std::string key = suspendedKey(*m_deps.store, m_sellersShopId);
        if (sellerIds.isEmpty()) {
            m_authBox->deleteKey(key);
            return true;
        }
        QStringList sorted(sellerIds.cbegin(), sellerIds.cend());
        sorted.sort();
        morv::StringList list;
        for (const QString& id : std::as_const(sorted)) {
            list.push_back(utf8(id));
        }
        m_authBox->put(key, morv::Value(std::move(list)));
        return true;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("suspended sellers: ") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool AuthState::_keepSuspended(const QString& sellerId, bool suspended)
{
    QSet<QString> ids;
    try {
        ids = _suspendedHere();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("suspended sellers: ") + QString::fromUtf8(e.what()));
    }
    if (suspended) {
        ids.insert(sellerId);
    } else {
        ids.remove(sellerId);
    }
    return _keepSuspended(ids);
}

// ---- what the owner queued about a seller ------------------------------------------------------

namespace {

// The names the queue may give a shop's entries: the main shop's are named
// by nothing (the owner's session) or by its id (a seller of it).
std::vector<std::optional<QString>> queueNamesOf(morv::MorvImpl& store, const std::optional<QString>& shop)
{
    std::vector<std::optional<QString>> out{shop};
    if (shop && !booksShopId(store, shop)) {
        out.emplace_back(std::nullopt);
    }
    return out;
}

} // namespace

bool AuthState::_ownerChangeKeepsOut(const std::optional<QString>& shop, const QString& sellerId) const
{
    const QString sellers = QStringLiteral("sellers");
    for (const std::optional<QString>& name : queueNamesOf(*m_deps.store, shop)) {
        // Her removal made here, which the cloud once confirmed: a cloud that
        // holds her again is a copy from before it (ids are never reused).
        for (const auto& [collection, id] : _cloud.removalsOf(name)) {
            if (collection == sellers && id == sellerId) {
                return true;
            }
        }
        QSet<QString> accounts = _cloud.pendingAccountsOf(sellers, sellerId, name);
        accounts.remove(sellerId);
        if (accounts.isEmpty()) {
            continue;
        }
        const std::optional<PendingOp> newest = _cloud.newestPendingOf(sellers, sellerId, name);
        if (newest && newest->isDelete) {
            return true;
        }
        if (suspendedSellersOf(*m_deps.store, shop).contains(sellerId)) {
            return true;
        }
    }
    return false;
}

void AuthState::_queueSellerRemovalsAgain()
{
    // Only the owner of these books removes sellers here: his account sends
    // them again, whoever works on the till now.
    if (!m_adminUser || m_adminUser->id.isEmpty() || m_adminUser->id == QLatin1String(kLegacyOwnerId)) {
        return;
    }
    _cloud.queueRemovalsAgain(QStringLiteral("sellers"), m_adminUser->id);
}

} // namespace tendaro
