// AuthState: construction, start-up, the "auth" box and the sellers box,
// the permission tests, the onboarding mark, the notification step and the
// count of wrong PINs typed on this device.

#include "core/state/auth_state.h"

#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state_support.h"
#include "core/state/books_shop.h"
#include "core/state/detached.h"
#include "core/util/clock.h"
#include "models/shop_id.h"
#include "store/morv.h"

#include <QCryptographicHash>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <exception>
#include <stdexcept>

namespace tendaro {

using namespace auth_detail;

namespace {

QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// Absent and empty both become nullopt, so the code after it knows one form only for the main
// shop.
std::optional<QString> normalisedShopId(const std::optional<QString>& id)
{
    if (!id || id->isEmpty()) {
        return std::nullopt;
    }
    return id;
}

// The record under an "auth" key, or nullptr for any other value.
std::shared_ptr<AppUser> storedUser(const morv::Value& v)
{
    if (const auto* record = v.getIf<morv::RecordValue>()) {
        return record->as<AppUser>();
    }
    return nullptr;
}

// Used in the member initialisers too, where a null pointer has to be caught before it is bound to
// a reference. The exception leaves the constructor, so no AuthState exists without these
// services.
template <class T> T& required(T* dependency, const char* what)
{
    if (dependency == nullptr) {
        throw std::invalid_argument(std::string("AuthState needs ") + what);
    }
    return *dependency;
}

// A missing key and a value of another type both read as 0, which the PIN lock code takes as no
// failures or no lock.
std::int64_t mapInt(const morv::Map& map, const char* key)
{
    const morv::Value* v = map.find(morv::Value(key));
    if (v == nullptr) {
        return 0;
    }
    if (const auto* i = v->getIf<std::int64_t>()) {
        return *i;
    }
    return 0;
}

} // namespace

// ---- SellerLoginResult ---------------------------------------------------------------------

SellerLoginResult SellerLoginResult::success(AppUser user)
{
    SellerLoginResult r;
    r.kind = SellerLoginKind::success;
    r.user = std::move(user);
    return r;
}

SellerLoginResult SellerLoginResult::locked(DateTime until)
{
    SellerLoginResult r;
    r.kind = SellerLoginKind::locked;
    r.lockedUntil = until;
    return r;
}

SellerLoginResult SellerLoginResult::wrongPin()
{
    return of(SellerLoginKind::wrongPin);
}

// For outcomes that carry neither a user nor a lock time; those fields keep their initial values.
SellerLoginResult SellerLoginResult::of(SellerLoginKind kind)
{
    SellerLoginResult r;
    r.kind = kind;
    return r;
}

// ---- construction --------------------------------------------------------------------------

AuthState::AuthState(Dependencies deps, QObject* parent)
    : QObject(parent)
    , m_deps(std::move(deps))
    , _cloud(required(m_deps.cloud, "the cloud data service"))
    , _functions(required(m_deps.functions, "the callable functions"))
{
    required(m_deps.store, "the record store");
    // _cloudReady() calls this function without testing it, so it must not stay empty.
    if (!m_deps.cloudReady) {
        m_deps.cloudReady = []() { return FirebaseInit::ready(); };
    }
    m_sessionCheckDone.resolve(true);
    // Each queued write names the account that made it, and only that
    // account's session sends it: a seller's sign-in never sends what the
    // owner changed about her (the cloud would refuse it for want of rights).
    QPointer<AuthState> self(this);
    FirestoreService* cloud = &_cloud;
    // Answers with the account's id and whether the cloud session belongs to that account. It
    // works this out at each call, so it follows every sign-in and sign-out. The guarded pointer
    // turns null once this state is destroyed, and the answer is then empty, as it is when nobody
    // is signed in.
    _cloud.setWriterSource([self, cloud]() -> FirestoreService::WriterAccount {
        if (!self || !self->currentUser()) {
            return {};
        }
        const AppUser& user = *self->currentUser();
        const std::optional<QString> uid = cloud->ownerUid();
        if (user.isAdmin()) {
            // An owner record of an old version takes the session's id later.
            if (user.id.isEmpty() || user.id == QLatin1String(kLegacyOwnerId)) {
                return {};
            }
            // Without a cloud session uid is empty and equals no id, so the second value is false.
            return {user.id, uid == user.id};
        }
        // A seller's session is never the owner's.
        const std::optional<AppUser>& owner = self->adminUser();
        // With no owner record on this device, any session that has an id passes as the seller's;
        // with one, the id must differ from the owner's.
        return {user.id, uid.has_value() && (!owner || *uid != owner->id)};
    });
    connect(&_cloud, &FirestoreService::writesRefused, this, &AuthState::_onWritesRefused);
    connect(&_cloud, &FirestoreService::olderCopyTold, this, &AuthState::_queueSellerRemovalsAgain);
}

// Shuts a seller out when the cloud refuses records she wrote, after ruling out the refusals that
// have another cause. It does nothing for the owner, or once access is already revoked, so
// repeated refusals do not emit the signals again.
void AuthState::_onWritesRefused(const QStringList& collections)
{
    if (!m_currentUser || m_currentUser->isAdmin() || m_accessRevoked) {
        return;
    }
    // Without its session this till is refused everything; that says
    // nothing of her.
    const cloud::CloudApi* api = _cloud.cloud();
    if (api == nullptr || api->sessionLost() || !api->currentUser()) {
        return;
    }
    // Only the owner writes sellers' documents and most of the shop's own,
    // and a write of another shop is not hers to make: those refusals say
    // nothing of her. Her own shop is the active one.
    const bool records = std::any_of(collections.cbegin(), collections.cend(), [this](const QString& c) {
        return !c.isEmpty() && c != QLatin1String("sellers") && !_cloud.refusedIds(c).isEmpty();
    });
    if (!records) {
        return;
    }
    debugLog(QStringLiteral("AuthState: the cloud refused seller %1's writes; she is kept out")
                 .arg(m_currentUser->id));
    // The suspension and the flag are set before the signals go out, so a slot that reads this
    // state already finds her kept out.
    _keepSuspended(m_currentUser->id, true);
    m_accessRevoked = true;
    emit changed();
    emit accessRevoked();
    // Her document is read afresh: should it still say she is active, the
    // refusal had another cause and she is let back in.
    _stopSellerWatch();
    ensureSellerWatch();
}

AuthState::~AuthState()
{
    // Cancelled in the destructor's body, while every member still exists.
    _sellersListWatch.cancel();
    _sellerWatch.cancel();
}

Clock& AuthState::_clock() const
{
    // Without an injected clock the current one is looked up at each call, so a later replacement
    // is noticed.
    return m_deps.clock != nullptr ? *m_deps.clock : Clock::current();
}

DateTime AuthState::_now() const
{
    // The count is taken as microseconds since the epoch, so the clock's time points must have
    // that resolution.
    return DateTime::fromMicrosecondsSinceEpoch(_clock().now().time_since_epoch().count());
}

bool AuthState::_cloudReady() const
{
    return m_deps.cloudReady();
}

// The main shop has the bare name and any other shop its id after two underscores: shop "a1" gives
// "sellers__a1".
QString AuthState::_sellersBoxName(const std::optional<QString>& shopId)
{
    if (!shopId || shopId->isEmpty()) {
        return QStringLiteral("sellers");
    }
    return QStringLiteral("sellers__") + *shopId;
}

// ---- start-up ----------------------------------------------------------------------------------

QCoro::Task<AuthResult> AuthState::init(std::optional<QString> activeShopId)
{
    // The bound box doubles as the mark that start-up has run, so a second call is turned away
    // before it changes anything. The order below matters: the auth box comes first, then the
    // shop's sellers and the owner, and last the saved current user, who is looked up among both.
    if (m_authBox) {
        co_return tl::unexpected(QStringLiteral("AuthState.init: already initialised"));
    }
    try {
        m_authBox = m_deps.store->box<morv::Value>(kAuthBoxName);
    } catch (const std::exception& e) {
        co_return tl::unexpected(errorText(e));
    }

    std::optional<QString> shop = normalisedShopId(activeShopId);
    // The id becomes part of a box name in _bindSellersBox, so an ill-formed one is dropped before
    // it gets there.
    if (shop && !isValidShopId(*shop)) {
        debugLog(QStringLiteral("AuthState.init: invalid shop id refused, using the main shop: ") + *shop);
        shop.reset();
    }
    // Start-up ends here on failure, because without the list a saved seller could not be found
    // again.
    if (AuthResult bound = _bindSellersBox(shop); !bound) {
        co_return bound;
    }

    try {
        const morv::Value seen = m_authBox->get(kHasSeenOnboarding);
        // Anything but a stored true, a missing key included, counts as not seen.
        m_hasSeenOnboarding = seen.is<bool>() && seen.as<bool>();
        const morv::Value admin = m_authBox->get(kAdminUser);
        // Registration follows from the owner's record itself; the kIsRegistered mark that
        // _saveAdmin writes beside it is not read here.
        if (const auto record = storedUser(admin)) {
            m_adminUser = *record;
            m_isRegistered = true;
        } else if (!admin.isNull()) {
            debugLog(QStringLiteral("AuthState.init: adminUser is not an account record; ignored"));
        }
    } catch (const std::exception& e) {
        co_return tl::unexpected(errorText(e));
    }

    // An id that fits neither the owner nor a listed seller leaves nobody signed in, and start-up
    // still succeeds.
    if (const std::optional<QString> id = _authText(kCurrentUserId)) {
        // The legacy id means the owner whatever id the record has by now, so an old saved sign-in
        // still works.
        if (m_adminUser && (*id == QLatin1String(kLegacyOwnerId) || *id == m_adminUser->id)) {
            m_currentUser = m_adminUser;
        } else {
            const auto it = std::find_if(
                m_sellers.cbegin(), m_sellers.cend(), [&](const AppUser& s) { return s.id == *id; });
            if (it != m_sellers.cend()) {
                // This is a copy: a later change to the entry in m_sellers does not reach the
                // current user by itself.
                m_currentUser = *it;
                // A seller the owner suspended or removed stays out after a
                // restart, whether or not the cloud can be asked.
                m_accessRevoked = isSellerSuspended(it->id);
            }
        }
    }
    co_return AuthResult{};
}

// Reads everything into locals and assigns the members only at the end, so a failure leaves the
// earlier shop's binding whole. Box, shop id and list must change together: _saveSellers deletes
// each key of the box that the list lacks, so a list from one shop with the box of another would
// wipe sellers.
AuthResult AuthState::_bindSellersBox(const std::optional<QString>& shopId)
{
    try {
        auto box = m_deps.store->openBox<AppUser>(utf8(_sellersBoxName(booksShopId(*m_deps.store, shopId))));
        QList<AppUser> loaded;
        loaded.reserve(static_cast<qsizetype>(box->length()));
        for (auto&& record : box->values()) {
            if (record) {
                loaded.append(*record);
            }
        }
        _sellersBox = std::move(box);
        // Keeps the id that was asked for, not the one booksShopId chose for the box name;
        // _sellerLockKey builds on it.
        m_sellersShopId = shopId;
        m_sellers = std::move(loaded);
    } catch (const std::exception& e) {
        return tl::unexpected(errorText(e));
    }
    return AuthResult{};
}

// ---- the "auth" box --------------------------------------------------------------------------------

std::optional<QString> AuthState::_authText(const char* key) const
{
    if (!m_authBox) {
        return std::nullopt;
    }
    try {
        const morv::Value v = m_authBox->get(key);
        // A value of another type gives nullopt, just as a missing box or a failed read does, so
        // callers cannot tell these apart.
        if (const auto* text = v.getIf<std::string>()) {
            return QString::fromStdString(*text);
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("auth ") + QString::fromLatin1(key) + QStringLiteral(": ") + errorText(e));
    }
    return std::nullopt;
}

// A store failure is logged and returned as false instead of thrown, so a caller that must not
// lose the value has to check the result.
bool AuthState::_authPut(const char* key, morv::Value value)
{
    const QString name = QString::fromUtf8(key);
    if (!m_authBox) {
        debugLog(QStringLiteral("auth ") + name + QStringLiteral(": the accounts state is not initialised"));
        return false;
    }
    try {
        m_authBox->put(key, std::move(value));
        return true;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("auth ") + name + QStringLiteral(": ") + errorText(e));
        return false;
    }
}

// Returns false without a log line when the box is not bound, unlike _authPut.
bool AuthState::_authRemove(const char* key)
{
    if (!m_authBox) {
        return false;
    }
    try {
        m_authBox->deleteKey(key);
        return true;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("auth ") + QString::fromUtf8(key) + QStringLiteral(": ") + errorText(e));
        return false;
    }
}

bool AuthState::_saveAdmin()
{
    if (!m_adminUser) {
        return false;
    }
    // The record goes first and && stops at a failure, so this call never sets the registered mark
    // without the record behind it. The stored object is a fresh copy, so later edits of
    // m_adminUser change nothing in the box until the next save.
    return _authPut(kAdminUser, morv::Value(std::make_shared<AppUser>(*m_adminUser)))
        && _authPut(kIsRegistered, morv::Value(true));
}

// Makes the bound box match m_sellers and writes only the differences. With A and a changed B in
// the list and B and C in the box, A and B are written and C is deleted.
bool AuthState::_saveSellers()
{
    if (!_sellersBox) {
        debugLog(QStringLiteral("_saveSellers: no sellers box is bound"));
        return false;
    }
    try {
        // The listed sellers first, in one write, then the removal of the
        // keys no longer listed: a crash between the two leaves a seller too
        // many, never one too few.
        std::vector<std::pair<morv::Key, std::shared_ptr<AppUser>>> changedEntries;
        QSet<QString> listed;
        for (const AppUser& seller : m_sellers) {
            listed.insert(seller.id);
            const std::shared_ptr<AppUser> stored = _sellersBox->get(utf8(seller.id));
            // An equal record is left alone, so saving an unchanged list writes nothing.
            if (!stored || !(*stored == seller)) {
                changedEntries.emplace_back(utf8(seller.id), std::make_shared<AppUser>(seller));
            }
        }
        std::vector<morv::Key> removed;
        for (const morv::Key& key : _sellersBox->keys().toVector()) {
            // Sellers are stored under their id as text, so a key of any other type belongs to
            // none of them and goes too.
            if (!key.isString() || !listed.contains(QString::fromStdString(key.asString()))) {
                removed.push_back(key);
            }
        }
        if (!changedEntries.empty()) {
            _sellersBox->putAll(std::move(changedEntries));
        }
        if (!removed.empty()) {
            _sellersBox->deleteAll(removed);
        }
        return true;
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("_saveSellers: ") + errorText(e));
        return false;
    }
}

// Changes the list in memory only; _saveSellers brings it to the box. A known id keeps its place
// and a new one goes to the end, so ids stay unique as long as additions come through here.
void AuthState::_putSeller(const AppUser& record)
{
    const auto it = std::find_if(
        m_sellers.begin(), m_sellers.end(), [&](const AppUser& s) { return s.id == record.id; });
    if (it != m_sellers.end()) {
        *it = record;
    } else {
        m_sellers.append(record);
    }
}

// ---- permissions ----------------------------------------------------------------------------------------

bool AuthState::isAdmin() const
{
    return m_currentUser && m_currentUser->isAdmin();
}

// Takes a pointer to a member of SellerPermissions, so one test serves every permission. Nobody
// signed in means no; the owner gets yes without a look at the stored flags.
bool AuthState::hasPermission(bool SellerPermissions::*flag) const
{
    if (!m_currentUser) {
        return false;
    }
    if (m_currentUser->isAdmin()) {
        return true;
    }
    return m_currentUser->permissions.*flag;
}

bool AuthState::canRefund() const
{
    return hasPermission(&SellerPermissions::canRefund);
}

bool AuthState::canBackdateSales() const
{
    return hasPermission(&SellerPermissions::canBackdateSales);
}

// Names match without regard to case or outer spaces: " SELLER A" equals "seller a". A blank name
// of one's own matches nothing; otherwise records with a blank name would count as the user's own.
bool AuthState::_isMine(const QString& name) const
{
    const QString own = m_currentUser ? m_currentUser->ownerName.trimmed().toLower() : QString();
    return !own.isEmpty() && own == name.trimmed().toLower();
}

bool AuthState::_isBeforeToday(const DateTime& date) const
{
    // The day is the local calendar day, not the last 24 hours: at 00:01 a record of 23:59 is
    // already before today, while one of exactly 00:00 is not. If no midnight can be formed, the
    // date counts as not before today.
    const DateTime::Fields today = _now().toLocal().fields();
    const std::optional<DateTime> midnight
        = DateTime::local(static_cast<int>(today.year), today.month, today.day);
    return midnight && date.isBefore(*midnight);
}

// A seller has to pass two tests: the permission for own or for others' sales, and for an earlier
// day the backdating one as well. Her own sale of yesterday needs both canDeleteOwnSales and
// canDeleteBackdatedSales.
bool AuthState::canDeleteSale(const DateTime& date, const QString& sellerName) const
{
    if (isAdmin()) {
        return true;
    }
    const bool allowed = _isMine(sellerName) ? hasPermission(&SellerPermissions::canDeleteOwnSales)
                                             : hasPermission(&SellerPermissions::canDeleteOtherSales);
    if (!allowed) {
        return false;
    }
    return !_isBeforeToday(date) || hasPermission(&SellerPermissions::canDeleteBackdatedSales);
}

// Follows the rule of canDeleteSale with the expense permissions; the recorder's name decides
// whose expense it is.
bool AuthState::canDeleteExpense(const DateTime& date, const QString& recorderName) const
{
    if (isAdmin()) {
        return true;
    }
    const bool allowed = _isMine(recorderName) ? hasPermission(&SellerPermissions::canDeleteOwnExpenses)
                                               : hasPermission(&SellerPermissions::canDeleteOtherExpenses);
    if (!allowed) {
        return false;
    }
    return !_isBeforeToday(date) || hasPermission(&SellerPermissions::canDeleteBackdatedExpenses);
}

// ---- onboarding, notification ------------------------------------------------------------------------

void AuthState::completeOnboarding()
{
    // The result of the write is not used: onboarding is over for this run even if the mark could
    // not be stored, and init would then read the old value at the next start.
    m_hasSeenOnboarding = true;
    _authPut(kHasSeenOnboarding, morv::Value(true));
    notifyListeners();
}

std::optional<QString> AuthState::sellerShopId() const
{
    // While m_deferredKeys is present its value takes the place of the stored one. An empty value
    // there means no shop, and the box is not asked instead.
    const std::optional<QString> value
        = m_deferredKeys ? std::optional<QString>(m_deferredKeys->sellerShopId) : _authText(kSellerShopId);
    if (!value || value->isEmpty()) {
        return std::nullopt;
    }
    return value;
}

void AuthState::notifyListeners()
{
    // The revocation belongs to the user who was signed in. Left standing after a sign-out, it
    // would pass to the next user and make _onWritesRefused ignore her refusals.
    if (!m_currentUser) {
        m_accessRevoked = false;
    }
    ensureSellerWatch();
    emit changed();
}

// ---- wrong PINs typed on this device ------------------------------------------------------------------

std::string AuthState::_ownerLockKey() const
{
    return kOwnerLock;
}

// Gives one key per shop and username, in any letter case, so "Till" and "till" share a count. The
// newline keeps the parts distinct: shop "a" with "bc" differs from shop "ab" with "c". Hashing
// yields 64 hex digits after the prefix, whatever characters or length the name has.
std::string AuthState::_sellerLockKey(const QString& username) const
{
    const QByteArray identity
        = (m_sellersShopId.value_or(QString()) + QLatin1Char('\n') + username.toLower()).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(identity, QCryptographicHash::Sha256).toHex();
    return std::string(kSellerLockPrefix) + digest.toStdString();
}

std::optional<DateTime> AuthState::_lockedUntil(const std::string& key) const
{
    if (!m_authBox) {
        return std::nullopt;
    }
    try {
        const morv::Value v = m_authBox->get(key);
        const auto* map = v.getIf<morv::Map>();
        if (map == nullptr) {
            return std::nullopt;
        }
        const std::int64_t until = mapInt(*map, kLockUntil);
        // A stored 0 means failures were counted but no lock was set. A lock whose time has passed
        // also reads as none, though its count stays in the entry.
        if (until > 0 && _now().millisecondsSinceEpoch() < until) {
            return DateTime::fromMillisecondsSinceEpoch(until);
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("auth pin lock: ") + errorText(e));
    }
    return std::nullopt;
}

// Adds one failure and stores the count and the end of the lock together. The count goes on after
// a lock has ended, so the next wrong PIN brings a longer one; _clearWrongPins starts it afresh.
void AuthState::_recordWrongPin(const std::string& key)
{
    if (!m_authBox) {
        return;
    }
    std::int64_t failures = 0;
    try {
        const morv::Value v = m_authBox->get(key);
        if (const auto* map = v.getIf<morv::Map>()) {
            // A negative stored count is raised to zero, since it would put off the lock.
            failures = std::max<std::int64_t>(0, mapInt(*map, kLockFailures));
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("auth pin lock: ") + errorText(e));
    }
    failures += 1;
    std::int64_t until = 0;
    if (failures >= kLocalPinAttempts) {
        // One minute at the fifth failure, doubling with each further one.
        const std::int64_t beyond = failures - kLocalPinAttempts;
        std::chrono::minutes lock = kMaxLocalLock;
        // The longest lock stands unless beyond is below 8, which also keeps the shift small
        // enough not to overflow however high the count climbs. At the seventh failure beyond is
        // 2, the factor 1 << 2 = 4, and the lock four minutes, if the maximum allows it.
        if (beyond < 8) {
            lock = std::min<std::chrono::minutes>(
                kFirstLocalLock * (std::int64_t{1} << beyond), kMaxLocalLock);
        }
        // Stored as milliseconds since the epoch, the unit _lockedUntil compares with. It is a
        // wall-clock time, so the lock holds across a restart.
        until = _now().millisecondsSinceEpoch() + std::chrono::milliseconds(lock).count();
    }
    morv::Map entry;
    entry.set(morv::Value(kLockFailures), morv::Value(failures));
    entry.set(morv::Value(kLockUntil), morv::Value(until));
    try {
        m_authBox->put(key, morv::Value(std::move(entry)));
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("auth pin lock: ") + errorText(e));
    }
}

void AuthState::_clearWrongPins(const std::string& key)
{
    if (!m_authBox) {
        return;
    }
    try {
        // Without an entry there is nothing to delete, so a sign-in with no earlier failure leaves
        // the box untouched.
        if (m_authBox->containsKey(key)) {
            m_authBox->deleteKey(key);
        }
    } catch (const std::exception& e) {
        debugLog(QStringLiteral("auth pin lock: ") + errorText(e));
    }
}

// Gives a new hash when the stored one is out of date, else nullopt. The typed PIN must already
// have been checked against this user, for nothing here does so and a wrong one would be hashed
// just the same. The caller has to put the hash into the record and save it.
std::optional<QString> AuthState::_rehashed(const AppUser& user, const QString& typed)
{
    if (!user.pinNeedsRehash()) {
        return std::nullopt;
    }
    return AppUser::hashPin(typed);
}

} // namespace tendaro
