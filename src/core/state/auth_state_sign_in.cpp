// AuthState: sign-in on the device and through the cloud, registration of
// the owner, the PIN change, the plain sign-out and the cloud session.

#include "core/state/auth_state.h"

#include "core/services/firestore_service.h"
#include "core/services/update_service.h"
#include "core/state/auth_state_support.h"
#include "core/state/detached.h"
#include "models/shop_id.h"

#include <QPointer>

#include <algorithm>

namespace tendaro {

using namespace auth_detail;
using cloud::FieldMap;
using cloud::FieldValue;

namespace {

// Signs the owner and the sellers in and out, on the device alone or through the cloud, and brings
// the stored users, PIN hashes and wrong-PIN counts in line with the cloud's answers. A local
// sign-in checks the stored hash and then starts a detached session check; a cloud sign-in asks
// the server first and changes the device only after a yes. m_currentUser, m_adminUser and
// m_sellers are shared by these paths, and m_deferredKeys holds back a seller's sign-in until her
// temporary PIN is replaced. Session checks take turns through m_sessionCheckRunning and the
// promise in m_sessionCheckDone. The user can change or the object can go during a wait, so the
// sign-in and session code tests both again before it writes.
constexpr std::chrono::seconds kRemoteLockFallback{900};
// Sent by _appVersionInfo when the installed version reads as empty, and then without a build
// number, platform or time.
const QString kFallbackVersion = QStringLiteral("1.12.2");

// Codes on which _sessionRun ends the local sign-in too, because the cloud has judged the PIN or
// the account itself. Others, such as "network" or "locked", leave the user signed in on the
// device.
bool signsOut(const QString& code)
{
    return code == QLatin1String("wrong_pin") || code == QLatin1String("no_username")
        || code == QLatin1String("deactivated");
}

} // namespace

// ---- phone forms and result kinds -------------------------------------------------------------

QString AuthState::_normalizePhone(const QString& phone)
{
    // Reduces the ways of writing one number to a single form for comparing: "+255 712-345 678",
    // "255712345678" and "0712 345 678" all give "712345678". An empty input stays empty.
    QString out;
    out.reserve(phone.size());
    // Separators go first, so a prefix typed with a gap, such as "+2 55", is still recognised
    // below.
    for (const QChar c : phone) {
        if (c != u' ' && c != u'-') {
            out.append(c);
        }
    }
    // The prefix tests follow one another instead of excluding each other: "+2550712345678" loses
    // "+255" here and then its trunk zero, and ends as "712345678".
    if (out.startsWith(QLatin1String("+255"))) {
        out.remove(0, 4);
    }
    if (out.startsWith(QLatin1String("255"))) {
        out.remove(0, 3);
    }
    if (out.startsWith(u'0')) {
        out.remove(0, 1);
    }
    return out;
}

// Matches are exact and case-sensitive. A code without a branch here, the empty one included,
// becomes failed, so a new server code needs its own branch to be told apart.
SellerLoginKind AuthState::sellerLoginKindFor(const QString& code)
{
    if (code == QLatin1String("no_account")) {
        return SellerLoginKind::adminNotFound;
    }
    if (code == QLatin1String("no_username")) {
        return SellerLoginKind::usernameNotFound;
    }
    if (code == QLatin1String("deactivated")) {
        return SellerLoginKind::deactivated;
    }
    if (code == QLatin1String("locked")) {
        return SellerLoginKind::locked;
    }
    if (code == QLatin1String("wrong_pin")) {
        return SellerLoginKind::wrongPin;
    }
    if (code == QLatin1String("network")) {
        return SellerLoginKind::networkError;
    }
    return SellerLoginKind::failed;
}

// Both sides are normalised, so the stored number may be written differently from the typed one.
// Without an owner record on the device nothing matches.
bool AuthState::phoneMatchesLocalAdmin(const QString& phone) const
{
    return m_adminUser && _normalizePhone(phone) == _normalizePhone(m_adminUser->phone);
}

// ---- local sign-in -----------------------------------------------------------------------------------

LocalPinCheck AuthState::loginAdmin(const QString& phone, const QString& pin)
{
    // These refusals return before _recordWrongPin, so a foreign number or an empty PIN does not
    // use up one of the owner's attempts.
    if (!m_adminUser || pin.isEmpty() || !phoneMatchesLocalAdmin(phone)) {
        return LocalPinCheck{LocalPinStatus::wrong, std::nullopt};
    }
    const std::string lockKey = _ownerLockKey();
    // The lock is tested before the PIN: during a lock-out even the right PIN is refused, and a
    // further try does not raise the count.
    if (const std::optional<DateTime> until = _lockedUntil(lockKey)) {
        return LocalPinCheck{LocalPinStatus::locked, until};
    }
    if (!m_adminUser->pinMatches(pin)) {
        _recordWrongPin(lockKey);
        // The lock is read again after the count was raised, so the attempt that starts the
        // lock-out already carries its end time. loginOwner relies on this to answer "locked"
        // rather than "wrong_pin".
        return LocalPinCheck{LocalPinStatus::wrong, _lockedUntil(lockKey)};
    }
    _clearWrongPins(lockKey);
    // A new hash can be made only here, where the plain PIN is at hand and has just matched.
    if (const std::optional<QString> hash = _rehashed(*m_adminUser, pin)) {
        m_adminUser->pin = *hash;
        _saveAdmin();
    }
    // Copied after the rehash, so that the signed-in user and the owner record carry the same
    // hash.
    m_currentUser = m_adminUser;
    m_deferredKeys.reset();
    _authPut(kCurrentUserId, morv::Value(utf8(m_adminUser->id)));
    notifyListeners();
    // Started last, since ensureCloudSession returns at once while m_currentUser is empty. The
    // sign-in itself does not wait for the cloud.
    _startSessionCheck(pin);
    return LocalPinCheck{LocalPinStatus::ok, std::nullopt};
}

// Checks a seller against the device's own list. An unknown name is answered as a wrong PIN and
// nothing is counted; the name is compared without regard to case.
LocalPinCheck AuthState::loginSeller(const QString& username, const QString& pin)
{
    const auto it = std::find_if(m_sellers.cbegin(), m_sellers.cend(),
        [&](const AppUser& s) { return s.username.compare(username, Qt::CaseInsensitive) == 0; });
    if (it == m_sellers.cend() || pin.isEmpty()) {
        return LocalPinCheck{LocalPinStatus::wrong, std::nullopt};
    }
    // A copy, because the record may get a new hash, goes back into the list through _putSeller
    // and is still needed after that.
    AppUser seller = *it;
    // Suspension comes before the lock and the PIN, so a suspended seller hears "deactivated"
    // whatever she types, and her count stays as it is.
    if (isSellerSuspended(seller.id)) {
        return LocalPinCheck{LocalPinStatus::deactivated, std::nullopt};
    }
    // Built from the stored spelling, so the count read and raised here does not depend on the
    // case she typed.
    const std::string lockKey = _sellerLockKey(seller.username);
    if (const std::optional<DateTime> until = _lockedUntil(lockKey)) {
        return LocalPinCheck{LocalPinStatus::locked, until};
    }
    if (!seller.pinMatches(pin)) {
        _recordWrongPin(lockKey);
        return LocalPinCheck{LocalPinStatus::wrong, _lockedUntil(lockKey)};
    }
    _clearWrongPins(lockKey);
    if (const std::optional<QString> hash = _rehashed(seller, pin)) {
        seller.pin = *hash;
        _putSeller(seller);
        _saveSellers();
    }
    m_currentUser = seller;
    m_deferredKeys.reset();
    _authPut(kCurrentUserId, morv::Value(utf8(seller.id)));
    notifyListeners();
    _startSessionCheck(pin);
    return LocalPinCheck{LocalPinStatus::ok, std::nullopt};
}

// Hands the typed PIN on because the cloud sign-in needs it in plain form; the stored hash cannot
// serve for that. Nobody awaits the check, which reports through the state it changes.
void AuthState::_startSessionCheck(const QString& typedPin)
{
    launchDetached(
        ensureCloudSession(typedPin), []() {}, QStringLiteral("ensureCloudSession"));
}

// ---- cloud sign-in ----------------------------------------------------------------------------------

QCoro::Task<PinLoginResult> AuthState::loginAdminRemote(QString phone, QString pin)
{
    // The device is changed only once the server has accepted the PIN. A failed read of the
    // owner's document does not undo the sign-in: it is logged, and the typed number and stored
    // details stand in.
    QPointer<AuthState> self(this);
    auto signingIn = _functions.signInWithPin(phone, pin, std::nullopt);
    PinLoginResult result = co_await std::move(signingIn);
    if (!self || result.error) {
        co_return result;
    }
    // Read after the sign-in, because the id comes from the session just opened.
    const QString uid = _cloud.ownerUid().value_or(QString());
    std::optional<FieldMap> doc;
    auto fetching = _cloud.fetchOwnerDoc();
    auto fetched = co_await std::move(fetching);
    if (!self) {
        co_return result;
    }
    if (fetched) {
        doc = *fetched;
    } else {
        debugLog(QStringLiteral("loginAdminRemote fetch: ") + fetched.error().toString());
    }
    // An empty name is not final: _adoptOwner replaces it with the stored one when the same owner
    // is already on this device.
    const QString ownerName
        = doc ? fieldText(*doc, QStringLiteral("ownerName")).value_or(QString()) : QString();
    const QString ownerPhone = doc ? fieldText(*doc, QStringLiteral("phone")).value_or(phone) : phone;
    _adoptOwner(uid, ownerName, ownerPhone, pin);
    co_await _restoreSellersFromCloud();
    if (!self) {
        co_return result;
    }
    notifyListeners();
    co_return result;
}

// Asks the cloud first and turns to the device only when the cloud cannot decide: no network, no
// account for the number, or a refused wipe. Any other refusal stands and is copied into the local
// count, so that a later check on the device goes on from there.
QCoro::Task<PinLoginResult> AuthState::loginOwner(QString phone, QString pin)
{
    QPointer<AuthState> self(this);
    // His own sign-in never wipes his books: a cloud that names another
    // account for his number refuses the wipe, and cannot judge him.
    const OwnerWipe keepBooks = []() -> QCoro::Task<bool> { co_return false; };
    auto checking = loginOwnerReplacing(phone, pin, keepBooks);
    PinLoginResult result = co_await std::move(checking);
    if (!self || !result.error) {
        co_return result;
    }
    const QString code = *result.error;
    const bool cannotJudge = code == QLatin1String("network") || code == QLatin1String("no_account")
        || code == QLatin1String(kWipeFailed);
    // Falling through to loginAdmin after a clear refusal could let in a PIN the cloud has just
    // rejected, for example an old one this device still knows.
    if (!cannotJudge) {
        _followCloudRefusal(_ownerLockKey(), result);
        co_return result;
    }
    debugLog(QStringLiteral("loginOwner: the cloud cannot judge the PIN (") + code
        + QStringLiteral("); checked on the device"));
    // loginAdmin records a wrong PIN itself, so the count must not be raised again here. On
    // success the answer goes back without an error, which callers read as signed in.
    const LocalPinCheck local = loginAdmin(phone, pin);
    PinLoginResult answer;
    if (local.status == LocalPinStatus::ok) {
        co_return answer;
    }
    // A wrong PIN that starts the lock-out here says so at once.
    answer.error = local.lockedUntil ? QStringLiteral("locked") : QStringLiteral("wrong_pin");
    answer.lockedUntil = local.lockedUntil;
    co_return answer;
}

// Overwrites the local lock entry with what the cloud reported. Only "locked", and "wrong_pin"
// with a number of attempts left, say something about the count; any other code leaves the entry
// untouched.
void AuthState::_followCloudRefusal(const std::string& key, const PinLoginResult& refusal)
{
    const QString code = refusal.error.value_or(QString());
    std::int64_t failures = 0;
    std::int64_t until = 0;
    if (code == QLatin1String("locked")) {
        // A lock from the cloud is stored as a used-up count together with an end time. If the
        // cloud names no end, the lock runs 900 seconds from now, added here as 900000
        // milliseconds.
        failures = kLocalPinAttempts;
        until = refusal.lockedUntil
            ? refusal.lockedUntil->millisecondsSinceEpoch()
            : _now().millisecondsSinceEpoch() + std::chrono::milliseconds(kRemoteLockFallback).count();
    } else if (code == QLatin1String("wrong_pin") && refusal.attemptsLeft) {
        // Turns attempts left into failures: if the limit were 5 and the cloud left 3, 2 would be
        // stored. The lower bound of 1 keeps a wrong PIN from counting as none when the cloud
        // allows more attempts than the device. The end time stays 0, meaning no lock.
        failures = std::max<std::int64_t>(1, kLocalPinAttempts - *refusal.attemptsLeft);
    } else {
        return;
    }
    if (!m_authBox) {
        return;
    }
    // Both values go in as one entry, so a new count never stands beside the end time of an
    // earlier lock.
    morv::Map entry;
    entry.set(morv::Value(kLockFailures), morv::Value(failures));
    entry.set(morv::Value(kLockUntil), morv::Value(until));
    try {
        m_authBox->put(key, morv::Value(std::move(entry)));
    } catch (const std::exception& e) {
        // A failed write is only logged; the caller still passes on the cloud's refusal.
        debugLog(QStringLiteral("auth pin lock: ") + QString::fromUtf8(e.what()));
    }
}

// Takes over the PIN hash and the wrong-PIN state from the cloud's record, so that a PIN changed
// or locked elsewhere also holds for sign-in on this device. A record under another id than the
// stored owner's is ignored.
void AuthState::takeOwnerPinRecord(const QString& uid, const FieldMap& record)
{
    if (!m_adminUser || uid.isEmpty() || m_adminUser->id != uid) {
        return;
    }
    const QString hash = fieldText(record, QStringLiteral("pinHash")).value_or(QString());
    // An empty hash or one in another format must not replace a working one, and an unchanged hash
    // causes no write.
    if (hash.startsWith(QLatin1String("pbkdf2-sha256$")) && m_adminUser->pin != hash) {
        m_adminUser->pin = hash;
        // m_currentUser is a separate copy of the owner, so it needs the new hash as well.
        if (m_currentUser && m_currentUser->id == uid) {
            m_currentUser->pin = hash;
        }
        _saveAdmin();
    }
    const FieldValue lockedUntil = record.value(QStringLiteral("lockedUntil"));
    const FieldValue failed = record.value(QStringLiteral("failedAttempts"));
    // A missing or non-integer time counts as 0, which is always in the past and so never a lock.
    const qint64 until = lockedUntil.isInteger() ? lockedUntil.toInteger() : 0;
    PinLoginResult refusal;
    // A running lock outranks the failure count. One that has ended falls through, and the count
    // alone decides.
    if (until > _now().millisecondsSinceEpoch()) {
        refusal.error = QStringLiteral("locked");
        refusal.lockedUntil = DateTime::fromMillisecondsSinceEpoch(until);
    } else if (failed.isInteger() && failed.toInteger() > 0) {
        refusal.error = QStringLiteral("wrong_pin");
        // With a limit of 5, 2 failures leave 3 attempts, which _followCloudRefusal turns back
        // into 2. More failures than the limit are held at 0 left and so stored as the full limit.
        refusal.attemptsLeft = std::max<qint64>(0, kLocalPinAttempts - failed.toInteger());
    } else if (failed.isInteger()) {
        // A right PIN or a new one cleared the cloud's count.
        _clearWrongPins(_ownerLockKey());
        return;
    }
    // When the record has neither a running lock nor a count, the refusal carries no error and the
    // local entry stays as it is.
    _followCloudRefusal(_ownerLockKey(), refusal);
}

// Signs a seller in through the cloud and stores her on this device. The server judges the PIN;
// then her shop, her document and the owner's pending changes are checked, and only after that are
// the shop, the list and the current user switched.
QCoro::Task<SellerLoginResult> AuthState::loginSellerRemote(QString ownerPhone, QString pin, QString username)
{
    if (!_cloudReady()) {
        co_return SellerLoginResult::of(SellerLoginKind::networkError);
    }
    QPointer<AuthState> self(this);
    auto signingIn = _functions.signInWithPin(ownerPhone, pin, username);
    const PinLoginResult signedIn = co_await std::move(signingIn);
    if (!self) {
        co_return SellerLoginResult::of(SellerLoginKind::failed);
    }
    if (signedIn.error) {
        const SellerLoginKind kind = sellerLoginKindFor(*signedIn.error);
        // The device's copy of a seller listed here follows the cloud's count.
        const bool listed = std::any_of(m_sellers.cbegin(), m_sellers.cend(),
            [&](const AppUser& s) { return s.username.compare(username, Qt::CaseInsensitive) == 0; });
        // Only a listed seller can sign in on the device alone, so a count is not kept for names
        // this device does not hold.
        if (listed) {
            _followCloudRefusal(_sellerLockKey(username), signedIn);
        }
        if (kind == SellerLoginKind::locked) {
            // The caller always gets an end time with a lock: without one from the cloud it is 900
            // seconds from now, converted to the microseconds that add takes.
            co_return SellerLoginResult::locked(signedIn.lockedUntil.value_or(
                _now().add(std::chrono::duration_cast<std::chrono::microseconds>(kRemoteLockFallback))));
        }
        co_return SellerLoginResult::of(kind);
    }

    // Everything is checked before anything changes: a failure from here on
    // ends the cloud session again and leaves the device as it was.
    const std::optional<QString> namedShop
        = signedIn.shopId && !signedIn.shopId->isEmpty() ? signedIn.shopId : std::nullopt;
    // Must come before the id reaches setActiveShop and _bindSellersBox below. An empty id was
    // already treated as no shop named.
    if (namedShop && !isValidShopId(*namedShop)) {
        auto ending
            = _endSellerLogin(SellerLoginKind::failed, QStringLiteral("the reply names an invalid shop id"));
        co_return co_await std::move(ending);
    }
    // A reply without a shop falls back to the business id the cloud service holds. The document
    // is then read from there, but the device does not change shop, as only namedShop triggers
    // that.
    const std::optional<QString> shop = namedShop ? namedShop : _cloud.businessId();
    if (!shop || shop->isEmpty()) {
        auto ending = _endSellerLogin(SellerLoginKind::failed, QStringLiteral("no shop is known"));
        co_return co_await std::move(ending);
    }
    auto fetching = _cloud.fetchSellerByUsername(*shop, username);
    const std::optional<FieldMap> doc = co_await std::move(fetching);
    if (!self) {
        co_return SellerLoginResult::of(SellerLoginKind::failed);
    }
    if (!doc) {
        auto ending = _endSellerLogin(SellerLoginKind::usernameNotFound, QString());
        co_return co_await std::move(ending);
    }
    AppUser record = _sellerFromMap(*doc);
    // Compared only if the reply names a seller id; otherwise the document found by username is
    // accepted.
    if (signedIn.sellerId && !signedIn.sellerId->isEmpty() && record.id != *signedIn.sellerId) {
        auto ending = _endSellerLogin(
            SellerLoginKind::failed, QStringLiteral("the seller document found is not the one signed in"));
        co_return co_await std::move(ending);
    }
    // A suspension or removal of hers the owner made on this till holds until
    // the cloud has it, whatever the cloud still says, and over a copy of the
    // cloud from before it.
    if (_ownerChangeKeepsOut(shop, record.id) || _olderThanOwnSuspension(shop, record.id, *doc)) {
        auto ending = _endSellerLogin(
            SellerLoginKind::deactivated, QStringLiteral("the owner's change about this seller waits here"));
        co_return co_await std::move(ending);
    }
    // The PIN the server has just accepted is hashed for the device, so loginSeller can check her
    // later without a network.
    record.pin = AppUser::hashPin(pin);

    // Taken before the switch below. They serve to undo it if the box cannot be opened, and go
    // into the deferred keys so that logout can return to them.
    const std::optional<QString> previousShop = _cloud.shopId();
    const std::optional<QString> previousSellersShop = m_sellersShopId;
    if (namedShop) {
        _cloud.setActiveShop(namedShop);
        // The active shop and the sellers box must name the same shop, so a failed bind puts the
        // former back before the session is ended.
        if (AuthResult bound = _bindSellersBox(namedShop); !bound) {
            _cloud.setActiveShop(previousShop);
            auto ending = _endSellerLogin(SellerLoginKind::failed, bound.error());
            co_return co_await std::move(ending);
        }
    }
    m_mustChangePin = signedIn.mustChangePin;
    // Removed by id and not by name, so a seller whose username has changed does not end up listed
    // twice.
    m_sellers.removeIf([&](const AppUser& s) { return s.id == record.id; });
    m_sellers.append(record);
    _saveSellers();
    m_currentUser = record;
    _clearWrongPins(_sellerLockKey(record.username));
    // The business id is the shop actually used, while the seller's shop id stays empty unless the
    // reply named one. The flag after it tells logout whether a shop has to be put back.
    const DeferredSellerKeys keys{record.id, *shop, ownerPhone, namedShop.value_or(QString()),
        namedShop.has_value(), previousShop, previousSellersShop};
    if (m_mustChangePin || record.mustChangePinOnFirstLogin) {
        // Stored once the temporary PIN is replaced: closing the app during
        // the change must lead back to the sign-in screen.
        m_deferredKeys = keys;
    } else {
        m_deferredKeys.reset();
        _writeSellerSignInKeys(keys);
    }
    notifyListeners();
    co_return SellerLoginResult::success(record);
}

// The shared way out for refusals after the server accepted the PIN: it closes the session just
// opened, then returns the given kind. An empty reason is not logged.
QCoro::Task<SellerLoginResult> AuthState::_endSellerLogin(SellerLoginKind kind, QString why)
{
    if (!why.isEmpty()) {
        debugLog(QStringLiteral("loginSellerRemote: ") + why);
    }
    // The cloud data service outlives this object; nothing of it is used after the wait.
    co_await _cloud.signOut();
    co_return SellerLoginResult::of(kind);
}

bool AuthState::_writeSellerSignInKeys(const DeferredSellerKeys& keys)
{
    // Returns true only if all four values were stored. Each call stands to the left of && so that
    // it runs even after an earlier failure; the other way round, the first failed write would
    // skip the rest.
    bool stored = _authPut(kSellerShopId, morv::Value(utf8(keys.sellerShopId)));
    stored = _authPut(kCurrentUserId, morv::Value(utf8(keys.currentUserId))) && stored;
    stored = _authPut(kRemoteBusinessId, morv::Value(utf8(keys.remoteBusinessId))) && stored;
    return _authPut(kRemoteAdminPhone, morv::Value(utf8(keys.remoteAdminPhone))) && stored;
}

void AuthState::_removeSellerSignInKeys()
{
    // The current user's id is not among these keys, because logout removes it itself.
    for (const char* key : {kSellerShopId, kRemoteBusinessId, kRemoteAdminPhone}) {
        _authRemove(key);
    }
}

// Makes this account the owner and the signed-in user in one step, in memory and in the store. It
// expects the plain PIN and hashes it here, and clears earlier wrong attempts.
void AuthState::_adoptOwner(
    const QString& uid, const QString& ownerName, const QString& phone, const QString& pin)
{
    // The owner stored here keeps what the cloud's document did not give.
    const std::optional<AppUser> same
        = m_adminUser && m_adminUser->id == uid ? m_adminUser : std::optional<AppUser>();
    // For the same uid, an empty name or number and the creation time come from the stored record.
    // For a different uid nothing is carried over, and the creation time is now.
    const AppUser owner = AppUser::withRole({
        .id = uid,
        .ownerName = ownerName.isEmpty() && same ? same->ownerName : ownerName,
        .phone = phone.isEmpty() && same ? same->phone : phone,
        .username = QStringLiteral("admin"),
        .pin = AppUser::hashPin(pin),
        .role = UserRole::admin,
        .createdAt = same ? same->createdAt : _now(),
        .permissions = SellerPermissions::none(),
        .mustChangePinOnFirstLogin = false,
    });
    m_adminUser = owner;
    m_currentUser = owner;
    m_isRegistered = true;
    m_deferredKeys.reset();
    _authPut(kCurrentUserId, morv::Value(utf8(uid)));
    _saveAdmin();
    _clearWrongPins(_ownerLockKey());
}

// The owner is usable on the device as soon as this returns. The cloud writes run detached, so a
// slow or failed network does not hold up registration.
QCoro::Task<void> AuthState::registerAdmin(QString ownerName, QString phone, QString pin, QString cloudUserId)
{
    _adoptOwner(cloudUserId, ownerName, phone, pin);
    if (_cloudReady()) {
        // The number sent to the cloud goes through FirestoreService::normalizePhone, not through
        // _normalizePhone, which serves for comparisons on this device.
        const FieldMap profile{
            {QStringLiteral("uid"), cloudUserId},
            {QStringLiteral("ownerName"), ownerName},
            {QStringLiteral("phone"), FirestoreService::normalizePhone(phone)},
            {QStringLiteral("updatedAt"), _now().toIso8601String()},
        };
        launchDetached(
            _cloud.saveMainProfile(profile),
            [](const cloud::CloudResult<void>& r) {
                if (!r) {
                    debugLog(QStringLiteral("registerAdmin cloud push: ") + r.error().toString());
                }
            },
            QStringLiteral("registerAdmin cloud push"));
        launchDetached(
            _cloud.registerBusinessPhone(phone), []() {}, QStringLiteral("registerBusinessPhone"));
    }
    notifyListeners();
    co_return;
}

// ---- PIN change, sign-out ---------------------------------------------------------------------------

QCoro::Task<std::optional<AccountError>> AuthState::changePin(QString newPin, QString oldPin)
{
    // Returned whenever there is no user left to change a PIN for, including when the object or
    // the sign-in ended during a wait.
    const AccountError signin{QStringLiteral("signin"), {}, {}};
    if (!m_currentUser) {
        co_return signin;
    }
    // Both the user and the PIN must equal the remembered pair, so another new PIN takes the
    // normal way through the server.
    if (m_pinNotStored == std::pair(m_currentUser->id, newPin) && m_currentUser->pinMatches(newPin)) {
        // The server took it at the last press; only the device's copy is
        // missing (the old PIN would be refused there now).
        const std::optional<AccountError> kept = _keepChangedPin(*m_currentUser, newPin);
        notifyListeners();
        co_return kept;
    }
    QPointer<AuthState> self(this);
    // A check still running (started by a local sign-in) ends first; then
    // the session is renewed with the old PIN when it does not fit.
    while (self && m_sessionCheckRunning) {
        // A local handle, because the member may be replaced by a new check while this one is
        // awaited. The loop then tests the flag again.
        const SharedPromise<bool> running = m_sessionCheckDone;
        co_await running;
    }
    if (!self) {
        co_return signin;
    }
    // Its outcome is not reported here: it may leave the session as it was or even sign the user
    // out, hence the fresh test of m_currentUser. The old PIN is judged by the changeMyPin call.
    auto renewing = ensureCloudSession(oldPin);
    co_await std::move(renewing);
    if (!self || !m_currentUser) {
        co_return signin;
    }
    // Copied before the server call, so that the PIN is kept for the user who asked even if
    // someone else is signed in when the answer arrives.
    const AppUser user = *m_currentUser;
    const FieldMap arguments{{QStringLiteral("oldPin"), oldPin}, {QStringLiteral("newPin"), newPin}};
    auto call = _functions.callAccount(QStringLiteral("changeMyPin"), arguments);
    const AccountResult changed = co_await std::move(call);
    if (!self) {
        co_return signin;
    }
    if (!changed) {
        co_return changed.error();
    }

    const std::optional<AccountError> kept = _keepChangedPin(user, newPin);
    notifyListeners();
    co_return kept;
}

// Writes a PIN the server has accepted into the device's records. The stored record is updated
// even if the user has signed out meanwhile; m_currentUser is touched only if it is still the same
// person.
std::optional<AccountError> AuthState::_keepChangedPin(const AppUser& user, const QString& newPin)
{
    const QString hash = AppUser::hashPin(newPin);
    const bool stillSignedIn = m_currentUser && m_currentUser->id == user.id;
    // The server holds the new PIN; a device that could not store it says so
    // rather than report a change its next start would not know.
    bool stored = true;
    if (user.isAdmin()) {
        if (m_adminUser) {
            m_adminUser->pin = hash;
            if (stillSignedIn) {
                m_currentUser = m_adminUser;
            }
            stored = _saveAdmin();
        }
        _clearWrongPins(_ownerLockKey());
    } else {
        // Her own PIN replaces the temporary one, so the flag demanding a change is cleared in the
        // same copy.
        const AppUser updated = user.copyWith({.pin = hash, .mustChangePinOnFirstLogin = false});
        if (stillSignedIn) {
            m_currentUser = updated;
        }
        const auto it = std::find_if(
            m_sellers.begin(), m_sellers.end(), [&](const AppUser& s) { return s.id == updated.id; });
        if (it != m_sellers.end()) {
            *it = updated;
        }
        stored = _saveSellers();
        m_mustChangePin = false;
        _clearWrongPins(_sellerLockKey(updated.username));
        // Her sign-in is stored with her PIN, not before: a start meanwhile
        // leads back to the sign-in screen.
        if (stored && m_deferredKeys && m_deferredKeys->currentUserId == updated.id) {
            // If this write fails, m_deferredKeys stays set, and the next changePin with the same
            // PIN tries it again.
            stored = _writeSellerSignInKeys(*m_deferredKeys);
            if (stored) {
                m_deferredKeys.reset();
            }
        }
    }
    if (!stored) {
        // Lets the next changePin with this PIN repeat only the storing, without calling the
        // server. A successful store clears the note.
        m_pinNotStored = std::pair(user.id, newPin);
        return AccountError{.code = QString::fromLatin1(kStorageError)};
    }
    m_pinNotStored.reset();
    return std::nullopt;
}

QCoro::Task<void> AuthState::logout()
{
    // A seller's sign-in left before her own PIN was set leaves the device
    // on the shop it was on: its books never moved to hers.
    if (m_deferredKeys && m_deferredKeys->shopMoved) {
        // Has to run before m_deferredKeys is reset below, as the shops to return to are held
        // there.
        _cloud.setActiveShop(m_deferredKeys->cloudShopBefore);
        if (AuthResult bound = _bindSellersBox(m_deferredKeys->sellersShopBefore); !bound) {
            debugLog(
                QStringLiteral("logout: the sellers of the shop before cannot be read: ") + bound.error());
        }
    }
    m_currentUser.reset();
    m_mustChangePin = false;
    m_deferredKeys.reset();
    _authRemove(kCurrentUserId);
    notifyListeners();
    // Detached, so signing out on the device does not wait for the network.
    launchDetached(
        _cloud.signOut(), []() {}, QStringLiteral("logout signOut"));
    co_return;
}

QCoro::Task<void> AuthState::logoutKeepingBooks()
{
    // Without an owner record the seller's keys stay, so the owner's number can still be read by
    // sellerOwnerPhone after she signs out.
    if (m_adminUser) {
        _removeSellerSignInKeys();
    }
    auto signingOut = logout();
    co_await std::move(signingOut);
}

// Stores an owner record without signing him in: m_currentUser is not changed. It refuses when an
// owner is already present, when the id is empty or when the user is not an admin.
bool AuthState::keepOwnerRecord(const AppUser& owner)
{
    if (m_adminUser || owner.id.isEmpty() || !owner.isAdmin()) {
        return false;
    }
    m_adminUser = owner;
    // A failed save is rolled back in memory and in the store, so false always means that no owner
    // was taken over.
    if (!_saveAdmin()) {
        m_adminUser.reset();
        _authRemove(kAdminUser);
        return false;
    }
    m_isRegistered = true;
    notifyListeners();
    return true;
}

QString AuthState::sellerOwnerPhone() const
{
    // Until her temporary PIN is replaced the number exists only in the deferred keys. Unlike
    // _remoteAdminPhone, this does not fall back to the local owner's number.
    if (m_deferredKeys) {
        return m_deferredKeys->remoteAdminPhone;
    }
    return _authText(kRemoteAdminPhone).value_or(QString());
}

// ---- the cloud session ------------------------------------------------------------------------------

QCoro::Task<void> AuthState::ensureCloudSession(std::optional<QString> typedPin)
{
    // Returns at once if a check is already running and does not wait for it. Code that needs the
    // result waits with sessionCheckSettled first.
    if (!m_currentUser || !_cloudReady() || m_sessionCheckRunning) {
        co_return;
    }
    m_sessionCheckRunning = true;
    // The promise is held locally as well as in the member, so those waiting on it are released
    // below even if the object is gone.
    const SharedPromise<bool> done;
    m_sessionCheckDone = done;
    QPointer<AuthState> self(this);
    auto run = _sessionRun(std::move(typedPin));
    co_await std::move(run);
    if (self) {
        // Cleared before the promise is resolved; a waiter that wakes up tests this flag and would
        // otherwise find it still set.
        m_sessionCheckRunning = false;
    }
    done.resolve(true);
}

QCoro::Task<void> AuthState::sessionCheckSettled()
{
    QPointer<AuthState> self(this);
    // A loop, since another check may have started by the time this one resumes.
    while (self && m_sessionCheckRunning) {
        const SharedPromise<bool> running = m_sessionCheckDone;
        co_await running;
    }
}

// Signs in to the cloud again with a PIN typed by the user already at work. The cloud's answer is
// then applied to the device, unless another user has taken over meanwhile.
QCoro::Task<PinLoginResult> AuthState::renewCloudSession(QString pin)
{
    // Returned when the cloud was not asked at all, so the caller sees the same code as for a
    // missing connection.
    PinLoginResult unasked;
    unasked.error = QStringLiteral("network");
    QPointer<AuthState> self(this);
    auto settling = sessionCheckSettled();
    co_await std::move(settling);
    // The flag is tested again because a different waiter may have started its own check first.
    if (!self || !m_currentUser || !_cloudReady() || m_sessionCheckRunning) {
        co_return unasked;
    }
    const AppUser user = *m_currentUser;
    const QString phone = user.isAdmin() ? user.phone : _remoteAdminPhone();
    if (phone.isEmpty() || pin.isEmpty()) {
        co_return unasked;
    }
    // Takes the same flag and promise as ensureCloudSession, so the two do not sign in at the same
    // time.
    m_sessionCheckRunning = true;
    const SharedPromise<bool> done;
    m_sessionCheckDone = done;
    const std::optional<QString> username
        = user.isAdmin() ? std::nullopt : std::optional<QString>(user.username);
    auto signingIn = _functions.signInWithPin(phone, pin, username);
    const PinLoginResult result = co_await std::move(signingIn);
    if (self) {
        m_sessionCheckRunning = false;
    }
    done.resolve(true);
    // The answer belongs to the user it was asked for; applied to someone else it would change the
    // wrong PIN or count.
    if (!self || !m_currentUser || m_currentUser->id != user.id) {
        co_return result;
    }
    const std::string lockKey = user.isAdmin() ? _ownerLockKey() : _sellerLockKey(user.username);
    if (result.error) {
        debugLog(QStringLiteral("renewCloudSession: ") + *result.error);
        // Here a wrong PIN only moves the count and the user stays signed in, whereas _sessionRun
        // signs out on that code.
        if (*result.error == QLatin1String("no_username") || *result.error == QLatin1String("deactivated")) {
            co_await logout();
        } else {
            _followCloudRefusal(lockKey, result);
        }
        co_return result;
    }
    // The device's copy follows the cloud's answer.
    if (!user.pinMatches(pin)) {
        const AppUser updated = user.copyWith({.pin = AppUser::hashPin(pin)});
        m_currentUser = updated;
        if (user.isAdmin() && m_adminUser && m_adminUser->id == user.id) {
            m_adminUser = updated;
            _saveAdmin();
        } else if (!user.isAdmin()) {
            _putSeller(updated);
            _saveSellers();
        }
    }
    if (!user.isAdmin()) {
        m_mustChangePin = result.mustChangePin;
    }
    _clearWrongPins(lockKey);
    co_await _cloud.flushPending();
    if (!self) {
        co_return result;
    }
    notifyListeners();
    emit cloudSessionRenewed();
    co_return result;
}

// Checks the session for the current user and, if it is missing or does not fit, opens a new one
// with the typed PIN. Requires m_currentUser to be set, which ensureCloudSession tests before
// calling.
QCoro::Task<void> AuthState::_sessionRun(std::optional<QString> typedPin)
{
    QPointer<AuthState> self(this);
    const AppUser user = *m_currentUser;
    // The run belongs to the user it started for; a sign-out or another
    // sign-in meanwhile ends it.
    const auto stillFor = [&]() { return self && m_currentUser && m_currentUser->id == user.id; };

    const std::optional<FieldMap> claims = co_await _cloud.sessionClaims();
    if (!stillFor()) {
        co_return;
    }
    if (claims) {
        // A fitting session ends the run without a sign-in, so the typed PIN is not sent. One that
        // does not fit is closed first, and then the code goes on as if there were none.
        if (_sessionFits(user, *claims)) {
            co_return;
        }
        co_await _cloud.signOut();
        if (!stillFor()) {
            co_return;
        }
    }

    const QString phone = user.isAdmin() ? user.phone : _remoteAdminPhone();
    if (phone.isEmpty() || !typedPin || typedPin->isEmpty()) {
        // Nothing renews a session this till lacks without the PIN.
        if (_cloud.cloud() != nullptr) {
            _cloud.cloud()->noteSessionMissing();
        }
        co_return;
    }
    const std::optional<QString> username
        = user.isAdmin() ? std::nullopt : std::optional<QString>(user.username);
    auto signingIn = _functions.signInWithPin(phone, *typedPin, username);
    const PinLoginResult result = co_await std::move(signingIn);
    if (!stillFor()) {
        co_return;
    }
    if (!result.error) {
        if (!user.isAdmin()) {
            m_mustChangePin = result.mustChangePin;
        }
        _clearWrongPins(user.isAdmin() ? _ownerLockKey() : _sellerLockKey(user.username));
        co_await _cloud.flushPending();
        if (!self) {
            co_return;
        }
        notifyListeners();
        emit cloudSessionRenewed();
        co_return;
    }
    debugLog(QStringLiteral("ensureCloudSession: ") + *result.error);
    // Other codes are only logged, so a user without a connection can go on working on the device.
    if (signsOut(*result.error)) {
        co_await logout();
    }
}

// Tells whether the open session belongs to this user. An owner is refused only for the role
// "seller" or a different owner id, so claims without a role can still fit; a seller needs both
// the role and her own id.
bool AuthState::_sessionFits(const AppUser& user, const FieldMap& claims) const
{
    const QString role = fieldText(claims, QStringLiteral("role")).value_or(QString());
    if (user.isAdmin()) {
        if (role == QLatin1String("seller")) {
            return false;
        }
        // A session of another owner (kept from an earlier sign-in) is not this
        // owner's; an old or empty owner id takes the session's id later.
        if (user.id == QLatin1String(kLegacyOwnerId) || user.id.isEmpty()) {
            return true;
        }
        // Without a known owner id the comparison is false, and the session counts as not fitting.
        return _cloud.ownerUid() == user.id;
    }
    return role == QLatin1String("seller")
        && fieldText(claims, QStringLiteral("sellerId")).value_or(QString()) == user.id;
}

QString AuthState::_remoteAdminPhone() const
{
    if (m_deferredKeys) {
        return m_deferredKeys->remoteAdminPhone;
    }
    // The stored number comes before the local owner's, since the seller may work for a different
    // owner than the one whose record is on this device.
    if (const std::optional<QString> stored = _authText(kRemoteAdminPhone)) {
        return *stored;
    }
    return m_adminUser ? m_adminUser->phone : QString();
}

// Builds the version fields that postLoginCloudTasks merges into the owner's profile. Without an
// update service the version compiled into the program is used.
QCoro::Task<FieldMap> AuthState::_appVersionInfo()
{
    QString version;
    qint64 build = 0;
    if (m_deps.updates != nullptr) {
        UpdateService* updates = m_deps.updates;
        version = co_await updates->installedVersion();
        build = co_await updates->installedBuild();
    } else {
        const InstalledVersion installed
            = UpdateService::parseProductVersion(UpdateService::compiledProductVersion());
        version = installed.version;
        build = installed.build;
    }
    if (version.isEmpty()) {
        debugLog(QStringLiteral("appVersionInfo: the installed version is unknown"));
        co_return FieldMap{{QStringLiteral("appVersion"), kFallbackVersion}};
    }
    co_return FieldMap{
        {QStringLiteral("appVersion"), version},
        {QStringLiteral("appBuild"), build},
        {QStringLiteral("appPlatform"), QStringLiteral("windows")},
        {QStringLiteral("appSeenAt"), _now().toIso8601String()},
    };
}

// Runs the owner's cloud work after sign-in in a fixed order: check the session, align the owner
// id, save the profile, register the number, send what is pending. A failed profile save ends it
// before the number is registered.
QCoro::Task<void> AuthState::postLoginCloudTasks()
{
    if (!_cloudReady() || !m_adminUser || !isAdmin()) {
        co_return;
    }
    QPointer<AuthState> self(this);
    // No PIN is passed, so this can confirm a session or close an unfitting one, but not open a
    // new one.
    auto checking = ensureCloudSession();
    co_await std::move(checking);
    if (!self) {
        co_return;
    }
    const std::optional<QString> uid = _cloud.ownerUid();
    // Tested again because the check above may have ended the session or the sign-in.
    if (!uid || !m_adminUser || !isAdmin()) {
        co_return;
    }
    // The session's id wins over a legacy or differing one. The owner record, the current user and
    // both stored values move together; otherwise the stored user id would point to an owner that
    // no longer exists.
    if (m_adminUser->id == QLatin1String(kLegacyOwnerId) || m_adminUser->id != *uid) {
        AppUser moved = *m_adminUser;
        moved.id = *uid;
        m_adminUser = moved;
        m_currentUser = moved;
        _authPut(kCurrentUserId, morv::Value(utf8(*uid)));
        _saveAdmin();
    }
    const AppUser owner = *m_adminUser;

    FieldMap profile{
        {QStringLiteral("uid"), *uid},
        {QStringLiteral("ownerName"), owner.ownerName},
        {QStringLiteral("phone"), FirestoreService::normalizePhone(owner.phone)},
    };
    const FieldMap version = co_await _appVersionInfo();
    if (!self) {
        co_return;
    }
    for (const auto& [key, value] : version) {
        profile.insert(key, value);
    }
    profile.insert(QStringLiteral("updatedAt"), _now().toIso8601String());
    auto saving = _cloud.saveMainProfile(profile);
    const cloud::CloudResult<void> saved = co_await std::move(saving);
    if (!self) {
        co_return;
    }
    if (!saved) {
        debugLog(QStringLiteral("postLoginCloudTasks: ") + saved.error().toString());
        co_return;
    }
    auto registering = _cloud.registerBusinessPhone(owner.phone);
    co_await std::move(registering);
    if (!self) {
        co_return;
    }
    co_await _cloud.flushPending();
}

// Picks the business to work on, in this order: the active shop for an owner, the shop a seller
// signed in to, the local owner's id, then any stored business id. With none of these the result
// is empty.
std::optional<QString> AuthState::businessUidForCurrentUser() const
{
    if (isAdmin() && _cloud.shopId()) {
        return _cloud.shopId();
    }
    // The deferred value comes first because nothing has been stored yet while a seller still has
    // her temporary PIN.
    const std::optional<QString> remote = m_deferredKeys
        ? std::optional<QString>(m_deferredKeys->remoteBusinessId)
        : _authText(kRemoteBusinessId);
    // A seller works for the shop he signed in to, whoever owns the books.
    const bool sellerSignedIn = m_currentUser && !m_currentUser->isAdmin();
    if (sellerSignedIn && remote && !remote->isEmpty()) {
        return remote;
    }
    // Also reached by a signed-in seller without a business id, who then works on the books of the
    // owner stored here.
    if (m_adminUser) {
        return m_adminUser->id;
    }
    if (remote && !remote->isEmpty()) {
        return remote;
    }
    return std::nullopt;
}

} // namespace tendaro
