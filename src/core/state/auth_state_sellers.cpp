// AuthState: the sellers of the active shop: their cloud documents, user
// names, temporary PINs, phone checks, suspension, removal and permissions,
// the restore of the list from the cloud, and the watch of a signed-in
// seller's own document. What this device keeps of suspensions is in
// auth_state_suspension.cpp.

#include "core/state/auth_state.h"

#include "cloud/cloud_api.h"
#include "cloud/query.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state_support.h"
#include "core/state/books_shop.h"
#include "core/state/detached.h"
#include "models/shop_id.h"
#include "store/morv.h"

#include <QHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <memory>
#include <utility>

namespace tendaro {

using namespace auth_detail;
using cloud::CloudResult;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

const QString kSellers = QStringLiteral("sellers");

// A refusal stays refused whenever it is sent again; anything else (the
// cloud unreachable or slow) leaves the write queued for the next flush.
bool isRefusal(const cloud::CloudError& e)
{
    return e.is(cloud::code::kPermissionDenied) || e.is(cloud::code::kInvalidArgument)
        || e.is(cloud::code::kFailedPrecondition) || e.is(cloud::code::kUnauthenticated);
}

} // namespace

// ---- the seller document ----------------------------------------------------------------------

FieldMap AuthState::_permissionsToMap(const SellerPermissions& permissions)
{
    FieldMap map;
    for (const PermissionFlag& flag : kPermissionFlags) {
        map.insert(QString::fromLatin1(flag.name.data(), static_cast<qsizetype>(flag.name.size())),
            permissions.*(flag.member));
    }
    return map;
}

SellerPermissions AuthState::_permissionsFromMap(const FieldValue& value)
{
    SellerPermissions out = SellerPermissions::none();
    if (!value.isMap()) {
        return out;
    }
    const FieldMap& map = value.toMap();
    for (const PermissionFlag& flag : kPermissionFlags) {
        const FieldValue* v
            = map.find(QString::fromLatin1(flag.name.data(), static_cast<qsizetype>(flag.name.size())));
        out.*(flag.member) = v != nullptr && v->isBool() && v->toBool();
    }
    return out;
}

bool AuthState::_samePermissions(const SellerPermissions& a, const SellerPermissions& b)
{
    return a == b;
}

FieldMap AuthState::_sellerToMap(const AppUser& record) const
{
    return FieldMap{
        {QStringLiteral("id"), record.id},
        {QStringLiteral("name"), record.ownerName},
        {QStringLiteral("phone"), record.phone},
        {QStringLiteral("username"), record.username},
        {QStringLiteral("usernameLower"), record.username.toLower()},
        {QStringLiteral("role"), QStringLiteral("seller")},
        {QStringLiteral("permissions"), _permissionsToMap(record.permissions)},
        {QStringLiteral("createdAt"), record.createdAt.toLocal().toIso8601String()},
        {QStringLiteral("updatedAt"), _now().toIso8601String()},
    };
}

AppUser AuthState::_sellerFromMap(const FieldMap& doc) const
{
    QString id = fieldText(doc, QStringLiteral("id")).value_or(QString());
    if (id.isEmpty()) {
        id = generateSellerId();
    }
    std::optional<DateTime> createdAt;
    if (const std::optional<QString> text = fieldText(doc, QStringLiteral("createdAt"))) {
        createdAt = DateTime::tryParse(*text);
    }
    const FieldValue mustChange = doc.value(QStringLiteral("mustChangePinOnFirstLogin"));
    // The document's "pin", if any, is never taken: PINs live on the server
    // and, hashed, in the local record.
    return AppUser::withRole({
        .id = id,
        .ownerName = fieldText(doc, QStringLiteral("name")).value_or(QString()),
        .phone = fieldText(doc, QStringLiteral("phone")).value_or(QString()),
        .username = fieldText(doc, QStringLiteral("username")).value_or(QString()),
        .pin = QString(),
        .role = UserRole::seller,
        .createdAt = createdAt.value_or(_now()),
        .permissions = _permissionsFromMap(doc.value(QStringLiteral("permissions"))),
        .mustChangePinOnFirstLogin = mustChange.isBool() && mustChange.toBool(),
    });
}

// ---- user names and ids ------------------------------------------------------------------------------

QString AuthState::generateSellerId() const
{
    qint64 ms = _now().millisecondsSinceEpoch();
    const auto taken = [&](const QString& id) {
        return std::any_of(
            m_sellers.cbegin(), m_sellers.cend(), [&](const AppUser& s) { return s.id == id; });
    };
    // Two sellers made within one millisecond must not share a key.
    while (taken(QStringLiteral("seller_") + QString::number(ms))) {
        ++ms;
    }
    return QStringLiteral("seller_") + QString::number(ms);
}

bool AuthState::isUsernameAvailable(const QString& username) const
{
    if (username.toLower() == QLatin1String("admin")) {
        return false;
    }
    return std::none_of(m_sellers.cbegin(), m_sellers.cend(),
        [&](const AppUser& s) { return s.username.compare(username, Qt::CaseInsensitive) == 0; });
}

QCoro::Task<bool> AuthState::isUsernameTakenInOtherShops(QString username)
{
    const std::optional<QString> uid = _cloud.ownerUid();
    if (!isAdmin() || !_cloudReady() || !uid || _cloud.cloud() == nullptr) {
        co_return false;
    }
    QPointer<AuthState> self(this);
    QPointer<cloud::CloudApi> api(_cloud.cloud());
    Clock& clock = _clock();
    const auto fail = [](const QString& error) {
        debugLog(QStringLiteral("isUsernameTakenInOtherShops: ") + error);
        return false;
    };

    QStringList shops{*uid};
    {
        const cloud::Query branches = cloud::Query(QStringLiteral("businesses"))
                                          .where(QStringLiteral("ownerUid"), cloud::FilterOp::Equal, *uid);
        auto reading
            = withinTime(api->getQuery(branches, cloud::Source::Server), m_deps.usernameQueryTimeout, clock);
        auto read = co_await std::move(reading);
        if (!self || !api) {
            co_return false;
        }
        if (!read) {
            co_return fail(QStringLiteral("the list of shops did not come within the time limit"));
        }
        if (!*read) {
            co_return fail(read->error().toString());
        }
        for (const cloud::DocumentSnapshot& doc : (*read)->documents) {
            if (!shops.contains(doc.id)) {
                shops.append(doc.id);
            }
        }
    }
    const QString active = _cloud.shopId().value_or(*uid);
    for (const QString& shop : shops) {
        if (shop == active || !isValidShopId(shop)) {
            continue;
        }
        const cloud::Query sameName
            = cloud::Query(QStringLiteral("businesses/%1/sellers").arg(shop))
                  .where(QStringLiteral("usernameLower"), cloud::FilterOp::Equal, username.toLower())
                  .limit(1);
        auto reading
            = withinTime(api->getQuery(sameName, cloud::Source::Server), m_deps.usernameQueryTimeout, clock);
        auto read = co_await std::move(reading);
        if (!self || !api) {
            co_return false;
        }
        if (!read) {
            co_return fail(QStringLiteral("the sellers of a shop did not come within the time limit"));
        }
        if (!*read) {
            co_return fail(read->error().toString());
        }
        if (!(*read)->documents.isEmpty()) {
            co_return true;
        }
    }
    co_return false;
}

// ---- writes of seller documents ------------------------------------------------------------------------

QCoro::Task<SellerWrite> AuthState::_sellerWriteResult(
    QCoro::Task<CloudResult<void>> write, bool gateOpen, QString sellerId, QString failurePrefix)
{
    QPointer<AuthState> self(this);
    const CloudResult<void> result = co_await std::move(write);
    if (!result) {
        debugLog(failurePrefix + result.error().toString());
        co_return isRefusal(result.error()) ? SellerWrite::failed : SellerWrite::queued;
    }
    if (!gateOpen || !self) {
        co_return SellerWrite::queued;
    }
    // Written beside an older write of the same document still on its way,
    // it waits in the queue.
    co_return _cloud.pendingIds(kSellers).contains(sellerId) ? SellerWrite::queued : SellerWrite::sent;
}

QString AuthState::_accountShopId() const
{
    return _cloud.businessId().value_or(QString());
}

std::optional<QCoro::Task<CloudResult<void>>> AuthState::_storeSellersWith(
    const QList<AppUser>& before, const std::function<QCoro::Task<CloudResult<void>>()>& write)
{
    // A refusal is undone by cutting the box back to this mark: that needs
    // no free space, where writing the old list again would.
    std::uint64_t mark = 0;
    try {
        mark = _sellersBox ? _sellersBox->setMark() : 0;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("_storeSellersWith: ") + QString::fromUtf8(e.what()));
    }
    const auto undo = [&] {
        m_sellers = before;
        try {
            if (mark != 0) {
                _sellersBox->rollBack(mark);
            }
        } catch (const std::exception& e) {
            debugLog(QStringLiteral("Sellers undo error: ") + QString::fromUtf8(e.what()));
        }
    };
    FirestoreService::Batch batch(_cloud);
    if (!_saveSellers()) {
        batch.abandon();
        undo();
        return std::nullopt;
    }
    QCoro::Task<CloudResult<void>> queued = write();
    if (!batch.end()) {
        // The queue took its entry back: a seller the cloud would never
        // hear of is not kept in the box either.
        undo();
        launchDetached(
            std::move(queued), [](const CloudResult<void>&) {}, QStringLiteral("seller write taken back"));
        return std::nullopt;
    }
    if (mark != 0) {
        _sellersBox->release(mark);
    }
    return queued;
}

QCoro::Task<AddSellerResult> AuthState::addSeller(AppUser record, QString temporaryPin)
{
    QPointer<AuthState> self(this);
    // The PIN record first: a cloud that cannot store it refuses the seller
    // as a whole, before anything of him is kept, so that the owner tries
    // again with what he typed rather than a seller without a PIN. Without
    // an answer the seller is kept and his PIN set once the owner tries again.
    const FieldMap pinArguments{{QStringLiteral("shopId"), _accountShopId()},
        {QStringLiteral("sellerId"), record.id}, {QStringLiteral("pin"), temporaryPin}};
    auto pinCall = _functions.callAccount(QStringLiteral("setSellerPin"), pinArguments);
    const AccountResult pinSet = co_await std::move(pinCall);
    if (!self) {
        co_return AddSellerResult{.document = SellerWrite::failed, .error = QStringLiteral("network")};
    }
    if (!pinSet && pinSet.error().code == QLatin1String(kStorageError)) {
        co_return AddSellerResult{
            .document = SellerWrite::failed, .error = QString::fromLatin1(kStorageError)};
    }
    record.pin = AppUser::hashPin(temporaryPin);
    if (pinSet) {
        record.mustChangePinOnFirstLogin = true;
    }
    const QList<AppUser> before = m_sellers;
    m_sellers.append(record);
    FieldMap doc = _sellerToMap(record);
    doc.insert(QStringLiteral("isActive"), true);
    if (pinSet) {
        doc.insert(QStringLiteral("mustChangePinOnFirstLogin"), true);
    }
    const bool gateOpen = _cloud.canStream();
    std::optional<QCoro::Task<CloudResult<void>>> queued
        = _storeSellersWith(before, [&] { return _cloud.saveSeller(doc); });
    if (!queued) {
        // Not on the device: the seller is not added at all.
        co_return AddSellerResult{
            .document = SellerWrite::failed, .error = QString::fromLatin1(kStorageError)};
    }
    notifyListeners();

    const QString prefix = QStringLiteral("Firestore addSeller error: ");
    // Whether the cloud's store was full when the document came: it stays
    // queued beside the PIN record already set, and goes once there is room.
    const auto cloudFull = std::make_shared<bool>(false);
    auto noting = [](QCoro::Task<CloudResult<void>> write,
                      std::shared_ptr<bool> full) -> QCoro::Task<CloudResult<void>> {
        CloudResult<void> result = co_await std::move(write);
        *full = !result && result.error().storeFull();
        co_return result;
    }(std::move(*queued), cloudFull);
    auto writing = withinTime(_sellerWriteResult(std::move(noting), gateOpen, record.id, prefix),
        m_deps.sellerSaveTimeout, _clock());
    std::optional<SellerWrite> written = co_await std::move(writing);
    AddSellerResult out;
    out.pinSet = static_cast<bool>(pinSet);
    if (!written) {
        debugLog(prefix + QStringLiteral("no answer within the time limit"));
    }
    out.document = written.value_or(SellerWrite::queued);
    if (!self || out.document != SellerWrite::sent) {
        // Without its document in the cloud the seller cannot sign in there
        // yet; the PIN is set once the owner tries again. The owner is told
        // the cause the device knows: the network only when it is the network.
        if (self && _cloud.cloud() != nullptr && _cloud.cloud()->sessionLost()) {
            out.error = QString::fromLatin1(kSessionLostError);
        } else if (*cloudFull && out.document == SellerWrite::queued) {
            out.error = QString::fromLatin1(kStorageError);
        } else if (out.document == SellerWrite::failed) {
            out.error = QString::fromLatin1(kRefusedError);
        } else {
            out.error = QStringLiteral("network");
        }
        co_return out;
    }
    if (pinSet) {
        co_return out;
    }
    auto setting = setSellerPin(record.id, temporaryPin);
    out.error = co_await std::move(setting);
    co_return out;
}

QCoro::Task<std::optional<QString>> AuthState::setSellerPin(QString sellerId, QString pin)
{
    QPointer<AuthState> self(this);
    const FieldMap arguments{{QStringLiteral("shopId"), _accountShopId()},
        {QStringLiteral("sellerId"), sellerId}, {QStringLiteral("pin"), pin}};
    auto call = _functions.callAccount(QStringLiteral("setSellerPin"), arguments);
    const AccountResult set = co_await std::move(call);
    if (!set) {
        co_return set.error().code;
    }
    if (!self) {
        co_return std::nullopt;
    }
    const auto it = std::find_if(
        m_sellers.begin(), m_sellers.end(), [&](const AppUser& s) { return s.id == sellerId; });
    if (it != m_sellers.end()) {
        // The PIN it replaces must not open this till again, offline either.
        it->pin = AppUser::hashPin(pin);
        it->mustChangePinOnFirstLogin = true;
        _saveSellers();
        notifyListeners();
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthState::verifySellerPhone(
    QString sellerId, QString phone, QString code)
{
    QPointer<AuthState> self(this);
    const FieldMap arguments{{QStringLiteral("shopId"), _accountShopId()},
        {QStringLiteral("sellerId"), sellerId}, {QStringLiteral("phone"), phone},
        {QStringLiteral("code"), code}};
    auto call = _functions.callAccount(QStringLiteral("verifySellerPhone"), arguments);
    const AccountResult verified = co_await std::move(call);
    if (!verified) {
        co_return verified.error().code;
    }
    if (!self) {
        co_return std::nullopt;
    }
    QMap<QString, QString> phones = m_verifiedPhones;
    phones.insert(sellerId, fieldText(*verified, QStringLiteral("maskedPhone")).value_or(QString()));
    m_verifiedPhones = phones;
    notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> AuthState::setSellerResetEnabled(bool enabled)
{
    QPointer<AuthState> self(this);
    const FieldMap arguments{{QStringLiteral("enabled"), enabled}};
    auto call = _functions.callAccount(QStringLiteral("setSellerResetEnabled"), arguments);
    const AccountResult set = co_await std::move(call);
    if (!set) {
        co_return set.error().code;
    }
    if (!self) {
        co_return std::nullopt;
    }
    m_sellerResetEnabled = enabled;
    notifyListeners();
    co_return std::nullopt;
}

QCoro::Task<void> AuthState::refreshSellerSecurity()
{
    if (!isAdmin() || !_cloudReady()) {
        co_return;
    }
    QPointer<AuthState> self(this);
    const FieldMap noArguments;
    auto call = _functions.callAccount(QStringLiteral("getSellerSecurity"), noArguments);
    const AccountResult security = co_await std::move(call);
    if (!self) {
        co_return;
    }
    if (!security) {
        debugLog(QStringLiteral("refreshSellerSecurity: ") + security.error().code);
        co_return;
    }
    QMap<QString, QString> phones;
    const FieldValue verified = security->value(QStringLiteral("verified"));
    if (verified.isMap()) {
        for (const auto& [sellerId, masked] : verified.toMap()) {
            phones.insert(sellerId, masked.isString() ? masked.toString() : masked.debugText());
        }
    }
    const FieldValue reset = security->value(QStringLiteral("resetEnabled"));
    m_verifiedPhones = phones;
    m_sellerResetEnabled = !(reset.isBool() && !reset.toBool());
    notifyListeners();
}

QCoro::Task<SellerWrite> AuthState::activateSeller(QString sellerId)
{
    QPointer<AuthState> self(this);
    const std::optional<QString> shop = m_sellersShopId;
    const FieldMap fields{
        {QStringLiteral("isActive"), true},
        {QStringLiteral("updatedAt"), _now().toIso8601String()},
        {QStringLiteral("failedAttempts"), 0},
        {QStringLiteral("lockedUntil"), nullptr},
    };
    const bool gateOpen = _cloud.canStream();
    auto writing = _sellerWriteResult(
        _cloud.setDoc(kSellers, sellerId, fields), gateOpen, sellerId, QStringLiteral("activateSeller: "));
    const SellerWrite result = co_await std::move(writing);
    if (self) {
        // Let in here too once the cloud has it or will.
        if (result != SellerWrite::failed && m_sellersShopId == shop) {
            _keepSuspended(sellerId, false);
            _keepOwnSuspension(sellerId, std::nullopt);
        }
        notifyListeners();
    }
    co_return result;
}

QCoro::Task<SellerWrite> AuthState::deactivateSeller(QString sellerId)
{
    const bool held = std::any_of(
        m_sellers.cbegin(), m_sellers.cend(), [&](const AppUser& s) { return s.id == sellerId; });
    if (!held) {
        co_return SellerWrite::skipped;
    }
    QPointer<AuthState> self(this);
    // Kept out of this till at once, whatever the cloud answers.
    _keepSuspended(sellerId, true);
    const QString updatedAt = _now().toIso8601String();
    _keepOwnSuspension(sellerId, updatedAt);
    const FieldMap fields{
        {QStringLiteral("isActive"), false},
        {QStringLiteral("updatedAt"), updatedAt},
    };
    const bool gateOpen = _cloud.canStream();
    auto writing = _sellerWriteResult(
        _cloud.setDoc(kSellers, sellerId, fields), gateOpen, sellerId, QStringLiteral("deactivateSeller: "));
    const SellerWrite result = co_await std::move(writing);
    if (self) {
        notifyListeners();
    }
    co_return result;
}

QCoro::Task<SellerWrite> AuthState::deleteSeller(QString sellerId)
{
    const QList<AppUser> before = m_sellers;
    m_sellers.removeIf([&](const AppUser& s) { return s.id == sellerId; });
    const bool gateOpen = _cloud.canStream();
    std::optional<QCoro::Task<CloudResult<void>>> write
        = _storeSellersWith(before, [&] { return _cloud.deleteSeller(sellerId); });
    if (!write) {
        co_return SellerWrite::failed;
    }
    notifyListeners();
    auto writing = _sellerWriteResult(
        std::move(*write), gateOpen, sellerId, QStringLiteral("Firestore deleteSeller error: "));
    const SellerWrite result = co_await std::move(writing);
    co_return result;
}

QCoro::Task<SellerWrite> AuthState::updateSellerPermissions(QString sellerId, SellerPermissions permissions)
{
    const auto it = std::find_if(
        m_sellers.cbegin(), m_sellers.cend(), [&](const AppUser& s) { return s.id == sellerId; });
    if (it == m_sellers.cend()) {
        co_return SellerWrite::skipped;
    }
    const AppUser updated = it->copyWith({.permissions = permissions});
    const QList<AppUser> before = m_sellers;
    m_sellers[std::distance(m_sellers.cbegin(), it)] = updated;
    const bool gateOpen = _cloud.canStream();
    std::optional<QCoro::Task<CloudResult<void>>> write
        = _storeSellersWith(before, [&] { return _cloud.saveSeller(_sellerToMap(updated)); });
    if (!write) {
        co_return SellerWrite::failed;
    }
    notifyListeners();
    auto writing = _sellerWriteResult(
        std::move(*write), gateOpen, sellerId, QStringLiteral("Firestore permissions error: "));
    const SellerWrite result = co_await std::move(writing);
    co_return result;
}

// ---- the restore from the cloud -------------------------------------------------------------------------

QCoro::Task<void> AuthState::_restoreSellersFromCloud()
{
    if (!_cloud.canStream()) {
        co_return;
    }
    QPointer<AuthState> self(this);
    const CloudResult<QList<FieldMap>> docs = co_await _cloud.fetchCollection();
    if (!self) {
        co_return;
    }
    if (!docs) {
        debugLog(QStringLiteral("_restoreSellersFromCloud: ") + docs.error().toString());
        co_return;
    }
    _takeSellerDocs(*docs, true);
}

bool AuthState::_takeSellerDocs(const QList<FieldMap>& docs, bool whole)
{
    // A seller with a write still queued keeps its local record (a queued
    // delete: none); the cloud has not heard of that change yet.
    const QSet<QString> pending = _cloud.pendingIds(kSellers);
    QHash<QString, AppUser> local;
    for (const AppUser& s : m_sellers) {
        if (!local.contains(s.id)) {
            local.insert(s.id, s);
        }
    }
    QSet<QString> keptSuspended;
    try {
        keptSuspended = _suspendedHere();
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("_takeSellerDocs: ") + QString::fromUtf8(e.what()));
    }
    QList<AppUser> heard;
    QSet<QString> placed;
    QSet<QString> suspended = whole ? QSet<QString>{} : keptSuspended;
    for (const FieldMap& doc : docs) {
        AppUser record = _sellerFromMap(doc);
        if (placed.contains(record.id)) {
            continue;
        }
        const auto held = local.constFind(record.id);
        if (pending.contains(record.id)) {
            // A suspension (or its end) still queued stays as this device has it.
            if (keptSuspended.contains(record.id)) {
                suspended.insert(record.id);
            }
            if (held != local.cend()) {
                heard.append(*held);
                placed.insert(record.id);
            }
            continue;
        }
        const FieldValue active = doc.value(QStringLiteral("isActive"));
        if (_olderThanOwnSuspension(m_sellersShopId, record.id, doc)) {
            // A copy of the cloud from before the owner suspended her here
            // (an older folder put back): his suspension goes again.
            suspended.insert(record.id);
            _suspendAgain(record.id);
        } else if (active.isBool() && !active.toBool()) {
            suspended.insert(record.id);
        } else {
            suspended.remove(record.id);
        }
        if (held != local.cend()) {
            record.pin = held->pin;
        }
        heard.append(record);
        placed.insert(record.id);
    }
    QList<AppUser> taken;
    if (whole) {
        taken = heard;
        for (const AppUser& s : std::as_const(m_sellers)) {
            if (pending.contains(s.id) && !placed.contains(s.id)) {
                taken.append(s);
                placed.insert(s.id);
                if (keptSuspended.contains(s.id)) {
                    suspended.insert(s.id);
                }
            }
        }
    } else {
        // In the order this device lists them; new ones at the end.
        QHash<QString, AppUser> byId;
        for (const AppUser& s : std::as_const(heard)) {
            byId.insert(s.id, s);
        }
        for (const AppUser& s : std::as_const(m_sellers)) {
            const auto it = byId.find(s.id);
            if (it == byId.end()) {
                taken.append(s);
                continue;
            }
            taken.append(*it);
            byId.erase(it);
        }
        for (const AppUser& s : std::as_const(heard)) {
            if (byId.contains(s.id)) {
                taken.append(s);
            }
        }
    }
    if (taken == m_sellers && suspended == keptSuspended) {
        return false;
    }
    m_sellers = taken;
    _saveSellers();
    _keepSuspended(suspended);
    return true;
}

void AuthState::takeSellerPinHash(const QString& shopId, const QString& sellerId, const QString& pinHash)
{
    const QString listed = m_sellersShopId.value_or(m_adminUser ? m_adminUser->id : QString());
    if (listed.isEmpty() || shopId != listed || !pinHash.startsWith(QLatin1String("pbkdf2-sha256$"))) {
        return;
    }
    const auto it = std::find_if(
        m_sellers.begin(), m_sellers.end(), [&](const AppUser& s) { return s.id == sellerId; });
    if (it == m_sellers.end() || it->pin == pinHash) {
        return;
    }
    it->pin = pinHash;
    _saveSellers();
}

// ---- the owner's watch of the sellers ------------------------------------------------------------

void AuthState::_ensureSellersListWatch()
{
    const QString shop = _cloud.shopId().value_or(QString());
    if (!m_currentUser || !m_currentUser->isAdmin() || !_sellersBox
        || m_sellersShopId.value_or(QString()) != shop) {
        _stopSellersListWatch();
        return;
    }
    // Marked before it starts: a first delivery may come at once.
    if (m_watchedSellersShop == shop) {
        return;
    }
    _stopSellersListWatch();
    const std::optional<CloudStream<CloudDelta>> stream = _cloud.streamDelta(kSellers);
    if (!stream) {
        return;
    }
    m_watchedSellersShop = shop;
    QPointer<AuthState> self(this);
    _sellersListWatch = stream->listen(
        [self, shop](const CloudDelta& delta) {
            // Only into the books of the shop it follows, by the owner.
            if (!self || self->m_watchedSellersShop != shop || !self->isAdmin()
                || self->m_sellersShopId.value_or(QString()) != shop) {
                return;
            }
            if (self->_takeSellerDocs(delta.docs, !delta.fromCache && !delta.partial)) {
                self->notifyListeners();
            }
        },
        [self, shop](const cloud::CloudError& e) {
            debugLog(QStringLiteral("sellers stream error: ") + e.toString());
            if (self && self->m_watchedSellersShop == shop) {
                self->m_watchedSellersShop.reset();
            }
        });
}

void AuthState::_stopSellersListWatch()
{
    _sellersListWatch.cancel();
    m_watchedSellersShop.reset();
}

// ---- the watch of the signed-in seller's document
// ----------------------------------------------------------

void AuthState::ensureSellerWatch()
{
    _ensureSellersListWatch();
    if (!m_currentUser || m_currentUser->isAdmin()) {
        _stopSellerWatch();
        return;
    }
    const QString sellerId = m_currentUser->id;
    if (m_watchedSellerId == sellerId && _sellerWatch.isActive()) {
        return;
    }
    _stopSellerWatch();
    const std::optional<CloudStream<std::optional<FieldMap>>> stream = _cloud.streamSeller(sellerId);
    if (!stream) {
        return;
    }
    m_watchedSellerId = sellerId;
    QPointer<AuthState> self(this);
    _sellerWatch = stream->listen(
        [self](const std::optional<FieldMap>& doc) {
            if (self) {
                self->_onSellerDoc(doc);
            }
        },
        [self, sellerId](const cloud::CloudError& e) {
            debugLog(QStringLiteral("seller stream error: ") + e.toString());
            // The listener has ended: the next notification starts a new one.
            if (self && self->m_watchedSellerId == sellerId) {
                self->m_watchedSellerId.reset();
            }
        });
}

void AuthState::_stopSellerWatch()
{
    _sellerWatch.cancel();
    m_watchedSellerId.reset();
}

void AuthState::_onSellerDoc(const std::optional<FieldMap>& doc)
{
    if (!m_currentUser || m_currentUser->isAdmin() || m_watchedSellerId != m_currentUser->id) {
        return;
    }
    const FieldValue active = doc ? doc->value(QStringLiteral("isActive")) : FieldValue();
    const bool suspendedThere = active.isBool() && !active.toBool();
    // A suspension or removal of hers the owner made here and the cloud has
    // not taken yet holds over what the cloud still says.
    const bool ownerChangeWaits = _ownerChangeKeepsOut(m_sellersShopId, m_currentUser->id)
        || (doc && _olderThanOwnSuspension(m_sellersShopId, m_currentUser->id, *doc));
    if (doc) {
        if (suspendedThere || !ownerChangeWaits) {
            // What the owner decided holds on this till offline too.
            _keepSuspended(m_currentUser->id, suspendedThere);
        }
    } else if (!_cloud.pendingIds(kSellers).contains(m_currentUser->id)) {
        // Removed by the owner: kept out here as a suspended seller is, so
        // that a restart without the cloud does not let her back in. A
        // document of hers still queued here has not reached the cloud yet.
        _keepSuspended(m_currentUser->id, true);
    }
    if (!doc || suspendedThere || ownerChangeWaits) {
        if (m_accessRevoked) {
            return;
        }
        m_accessRevoked = true;
        emit changed();
        emit accessRevoked();
        return;
    }
    const SellerPermissions permissions = _permissionsFromMap(doc->value(QStringLiteral("permissions")));
    if (_samePermissions(permissions, m_currentUser->permissions) && !m_accessRevoked) {
        return;
    }
    const bool restored = std::exchange(m_accessRevoked, false);
    const AppUser updated = m_currentUser->copyWith({.permissions = permissions});
    m_currentUser = updated;
    _putSeller(updated);
    _saveSellers();
    emit changed();
    if (restored) {
        emit accessRestored();
    }
}

} // namespace tendaro
