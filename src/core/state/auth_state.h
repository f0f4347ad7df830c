#pragma once
// AuthState: the accounts of this device. It knows the owner record stored
// here, the sellers of the active shop and who is signed in now, answers
// every permission question the screens ask, signs the owner and the sellers
// in (on the device or through the cloud), keeps the cloud session in step
// with the signed-in user, manages the sellers and watches a signed-in
// seller's cloud document for a suspension or new permissions.
//
// PINs never rest in the clear: AppUser.pin holds the salted hash
// (AppUser::hashPin), local checks use pinMatches, and a legacy plain PIN is
// re-hashed at its first successful check. A typed PIN lives only in memory,
// for the one call it was typed for; it is never stored or logged.
//
// Wrong PINs typed on this device are counted per identity (the owner; a
// shop's seller by user name) in the device-wide "auth" box. After five in a
// row the local check is locked for a minute, doubling at each further
// failure up to 15 minutes; any successful sign-in of the identity, local or
// through the cloud, clears the count. The cloud judges PINs where it can
// be reached; its refusals set this count and lock too, so that a check
// made here offline agrees with it.
//
// State: the fields below are read by the screens and changed only by the
// operations. changed() is emitted once after each change (the notification
// step: it also clears accessRevoked when nobody is signed in and starts or
// stops the seller watch); reads never emit.
//
// The operations are spread over three files: auth_state.cpp (state, boxes,
// permissions, local lock-out), auth_state_sellers.cpp (seller management,
// the seller watch, the restore from the cloud) and auth_state_sign_in.cpp
// (sign-in, PIN change, sign-out, the cloud session). Everything runs on the
// UI thread.

#include "cloud/cloud_error.h"
#include "cloud/field_value.h"
#include "cloud/subscription.h"
#include "core/services/cloud_functions.h"
#include "core/services/shared_promise.h"
#include "models/account.h"
#include "models/date_time.h"
#include "store/box.h"
#include "store/value.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace morv {
class MorvImpl;
}

namespace tendaro {

class Clock;
class FirestoreService;
class UpdateService;

// The outcome of start-up: nothing, or the error text.
using AuthResult = tl::expected<void, QString>;

// The outcome of a seller's cloud sign-in.
enum class SellerLoginKind {
    success,
    wrongPin,
    locked,
    usernameNotFound,
    adminNotFound,
    deactivated,
    networkError,
    failed,
};

struct SellerLoginResult
{
    SellerLoginKind kind = SellerLoginKind::failed;
    // Set for success only.
    std::optional<AppUser> user{};
    // Set for locked only.
    std::optional<DateTime> lockedUntil{};

    static SellerLoginResult success(AppUser user);
    static SellerLoginResult locked(DateTime until);
    static SellerLoginResult wrongPin();
    // The fixed results of the other kinds.
    static SellerLoginResult of(SellerLoginKind kind);
};

// A check of a PIN on the device.
enum class LocalPinStatus {
    ok,
    wrong,
    // Too many wrong PINs: the check was not made (lockedUntil says until when).
    locked,
    // The owner suspended this seller: the check was not made.
    deactivated,
};

struct LocalPinCheck
{
    LocalPinStatus status = LocalPinStatus::wrong;
    std::optional<DateTime> lockedUntil{};

    bool ok() const { return status == LocalPinStatus::ok; }
};

// What became of a change of a seller's cloud document.
enum class SellerWrite {
    // The cloud confirmed it.
    sent,
    // Kept in the pending-write queue; sent at the next flush.
    queued,
    // Refused (or not accepted for sending); logged.
    failed,
    // Nothing to send: no such seller on this device.
    skipped,
};

// The failure text of an account operation the device could not store.
inline constexpr const char* kStorageError = "storage";
// The cloud ended this device's session (AppShell says how to sign in again).
inline constexpr const char* kSessionLostError = "session";
// The cloud refused the write.
inline constexpr const char* kRefusedError = "refused";

struct AddSellerResult
{
    SellerWrite document = SellerWrite::skipped;
    // Null when the seller's document was sent and its PIN set on the server;
    // else why not, the cause the device knows first: kStorageError (with
    // document failed the seller was not stored on the device and nothing
    // was added; else the queued write of its document was not), then
    // kSessionLostError, kRefusedError, "network" (the cloud not reached in
    // time), or the code of the PIN function.
    std::optional<QString> error{};
    // The PIN was set on the server, whatever became of the document.
    bool pinSet = false;
};

class AuthState : public QObject
{
    Q_OBJECT
public:
    struct Dependencies
    {
        // The record store with "auth" and the main shop's "sellers" open
        // (not owned; must outlive this object). Required.
        morv::MorvImpl* store = nullptr;
        // The cloud data service (not owned). Required.
        FirestoreService* cloud = nullptr;
        // The callable functions (not owned). Required.
        CloudFunctions* functions = nullptr;
        // Time for ids, dates, lock-outs and time limits; nullptr means Clock::current().
        Clock* clock = nullptr;
        // Whether the cloud app is up; empty means FirebaseInit::ready.
        std::function<bool()> cloudReady;
        // The installed version for the owner's cloud document; nullptr
        // means the compiled product version.
        UpdateService* updates = nullptr;
        // How long addSeller waits for the seller's document to reach the cloud.
        std::chrono::milliseconds sellerSaveTimeout{20000};
        // The limit of each read of isUsernameTakenInOtherShops.
        std::chrono::milliseconds usernameQueryTimeout{10000};
    };

    static constexpr const char* kAuthBoxName = "auth";
    // The id of the owner record of older installations.
    static constexpr const char* kLegacyOwnerId = "admin_001";
    // Wrong local PINs in a row before the local check locks.
    static constexpr int kLocalPinAttempts = 5;
    static constexpr std::chrono::minutes kFirstLocalLock{1};
    static constexpr std::chrono::minutes kMaxLocalLock{15};

    explicit AuthState(Dependencies deps, QObject* parent = nullptr);
    ~AuthState() override;

    // ---- start-up ------------------------------------------------------------------

    // Binds "auth" and the sellers box of the active shop (nullopt or "" = the
    // main shop; the ledger's activeShopId), loads the owner record, the
    // sellers, the onboarding mark and the user still signed in from the last
    // run; a seller this device keeps out as suspended comes back with her
    // access revoked. Does not emit. A second call fails, as does a box that cannot be
    // opened.
    QCoro::Task<AuthResult> init(std::optional<QString> activeShopId);

    // "sellers" for the main shop (nullopt or ""), else "sellers__<shop id>".
    static QString _sellersBoxName(const std::optional<QString>& shopId);

    // The sellers of a shop the owner suspended (their document's "isActive"
    // false), as this device last heard: kept in the "auth" box under
    // "suspendedSellers_<sellers box name>" so that a suspended seller is
    // refused here offline and stays suspended in a cloud rebuilt from the
    // books. Empty when none is kept or it cannot be read.
    static QSet<QString> suspendedSellersOf(morv::MorvImpl& store, const std::optional<QString>& shopId);
    // The suspensions the owner made on this device, of the shop's sellers:
    // each seller's id with the "updatedAt" written with it. Kept beside the
    // suspended sellers ("#own" after their key) until he lets her back in
    // here or her document changes later: a copy of the cloud from before
    // one (an older folder put back) has her active and older, and is not
    // taken. Empty when none is kept or it cannot be read.
    static QHash<QString, QString> ownSuspensionsOf(
        morv::MorvImpl& store, const std::optional<QString>& shopId);
    // Of the active shop. A signed-in seller whose document the cloud no
    // longer holds (removed by the owner) is kept in the same list.
    bool isSellerSuspended(const QString& sellerId) const;
    // Whether the signed-in user is a seller who may not work here: her
    // access was revoked, or this device keeps her out as suspended.
    bool isKeptOut() const;

    // ---- what the screens read -------------------------------------------------------

    const std::optional<AppUser>& currentUser() const { return m_currentUser; }
    bool isRegistered() const { return m_isRegistered; }
    bool hasSeenOnboarding() const { return m_hasSeenOnboarding; }
    const std::optional<AppUser>& adminUser() const { return m_adminUser; }
    const QList<AppUser>& sellers() const { return m_sellers; }
    // The signed-in seller's cloud document is gone or marked inactive.
    bool isAccessRevoked() const { return m_accessRevoked; }
    // The last cloud sign-in of a seller asked for a new PIN.
    bool mustChangePin() const { return m_mustChangePin; }
    // Seller id -> the masked phone number verified by SMS.
    const QMap<QString, QString>& verifiedPhones() const { return m_verifiedPhones; }
    bool sellerResetEnabled() const { return m_sellerResetEnabled; }
    bool sessionCheckRunning() const { return m_sessionCheckRunning; }
    // The seller id the watch follows; nullopt when no watch runs.
    const std::optional<QString>& watchedSellerId() const { return m_watchedSellerId; }

    // ---- permissions (never wait, never fail; false with nobody signed in) ----------

    bool isAdmin() const;
    // The owner passes every test; a seller has the flag its record grants.
    bool hasPermission(bool SellerPermissions::*flag) const;
    bool canRefund() const;
    bool canBackdateSales() const;
    // date: the sale's date-time; sellerName: the seller the sale records.
    bool canDeleteSale(const DateTime& date, const QString& sellerName) const;
    // date: the expense's date-time; recorderName: who recorded it.
    bool canDeleteExpense(const DateTime& date, const QString& recorderName) const;

    // ---- onboarding, notification ----------------------------------------------------

    void completeOnboarding();
    // The shop id kept from a seller's cloud sign-in; nullopt when none or "".
    std::optional<QString> sellerShopId() const;
    // The notification step: clears accessRevoked with nobody signed in, brings
    // the seller watch in line with the signed-in user, then emits changed().
    void notifyListeners();

    // ---- sign-in ----------------------------------------------------------------------

    // The local phone form: blanks and "-" removed, then a leading "+255",
    // "255" and "0" dropped, in that order. Brackets stay.
    static QString _normalizePhone(const QString& phone);
    // The outcome a code of the PIN sign-in gives a seller.
    static SellerLoginKind sellerLoginKindFor(const QString& code);

    // Whether the phone is the stored owner's (local forms); false without an owner.
    bool phoneMatchesLocalAdmin(const QString& phone) const;
    // The owner's PIN checked on the device. On success the owner is signed
    // in and a cloud session check runs in the background with the typed PIN
    // (ensureCloudSession(pin)); the screen need not start another.
    LocalPinCheck loginAdmin(const QString& phone, const QString& pin);
    // The same for the active shop's seller with that user name (any case).
    LocalPinCheck loginSeller(const QString& username, const QString& pin);
    // The sign-in of the owner stored here (phoneMatchesLocalAdmin). The
    // cloud judges the PIN and any lock-out (loginOwnerReplacing, wiping
    // nothing); the device's copy (loginAdmin) only where the cloud cannot
    // judge this owner: it is not reached ("network"), or it knows no
    // account, or another one, for his number. The device follows each of
    // the cloud's answers: a success stores the PIN's hash, a wrong PIN or a
    // lock-out sets the wrong-PIN count and lock kept here. A local refusal
    // comes back as "wrong_pin" or "locked" (with lockedUntil).
    QCoro::Task<PinLoginResult> loginOwner(QString phone, QString pin);
    // The owner's PIN record as the cloud held here wrote it (its hash and
    // lock-out): taken into the owner stored here when it is his (`uid`),
    // so that the device's copy is the cloud's. Anything else is left.
    void takeOwnerPinRecord(const QString& uid, const cloud::FieldMap& record);
    // The owner's PIN checked by the cloud; on success the owner record is
    // written from the shop's cloud document and the sellers restored from
    // the cloud. The sign-in's result, unchanged.
    QCoro::Task<PinLoginResult> loginAdminRemote(QString phone, QString pin);
    // A seller's PIN checked by the cloud. On success the shop the server
    // names becomes active (cloud data service, sellers box) and the seller
    // is signed in; a seller who must change a temporary PIN is signed in in
    // memory only until changePin succeeds. On failure nothing changes.
    QCoro::Task<SellerLoginResult> loginSellerRemote(QString ownerPhone, QString pin, QString username);
    // Stores the new owner (after the cloud account was created) and signs it in.
    QCoro::Task<void> registerAdmin(QString ownerName, QString phone, QString pin, QString cloudUserId);
    // The signed-in user's PIN change on the server, then on the device.
    // Nothing on success; else the account error ("signin" with nobody
    // signed in, "network", the server's code, or the storage code when the
    // server took the PIN and this device could not keep it: the same call
    // again then only stores it).
    QCoro::Task<std::optional<AccountError>> changePin(QString newPin, QString oldPin);
    // Signs the user out on this device (keeping every record) and of the cloud.
    QCoro::Task<void> logout();
    // The sign-out of the till that hosts the cloud: logout, and with the
    // owner's record stored, the keys of a seller's sign-in go too, so that
    // the books are the owner's again for whoever signs in next.
    QCoro::Task<void> logoutKeepingBooks();
    // The owner's phone a seller signed in with; "" when none is kept.
    QString sellerOwnerPhone() const;
    // Stores `owner` as the device's owner (the books' owner) without
    // signing anybody in or out; emits. False when it could not be stored
    // (nothing changes then) or an owner is stored already.
    bool keepOwnerRecord(const AppUser& owner);
    // Makes the cloud session belong to the signed-in user: a fitting session
    // (the persisted one included) is kept; one that does not fit is ended
    // and, with a typed PIN, replaced by a new PIN sign-in. A refusal of that
    // PIN ("wrong_pin", "no_username", "deactivated") signs the user out.
    // Returns at once while another run is under way.
    QCoro::Task<void> ensureCloudSession(std::optional<QString> typedPin = std::nullopt);
    // Completes once no session check runs (at once when none does).
    QCoro::Task<void> sessionCheckSettled();
    // Renews the signed-in account's cloud session with its PIN, the cloud
    // judging it: the cloud's answer, followed here. A right PIN becomes
    // the device's copy (it may be older than the one kept: a copy of the
    // cloud put back); a wrong one or a lock-out counts here too and keeps
    // the account signed in; a removed or suspended seller is signed out.
    // "network" when the cloud could not be asked.
    QCoro::Task<PinLoginResult> renewCloudSession(QString pin);
    // The owner's tasks after sign-in: the session check, the move of an old
    // owner id to the cloud user id, the owner's cloud document with the app
    // version, the phone lookup and a flush of the queued writes.
    QCoro::Task<void> postLoginCloudTasks();
    // The shop under which cloud work is done; nullopt when none is known.
    std::optional<QString> businessUidForCurrentUser() const;

    // ---- sellers ------------------------------------------------------------------------

    // "seller_" and the clock's milliseconds (moved on past an id in use here).
    QString generateSellerId() const;
    // False for "admin" (any case) and for a user name a seller of the active
    // shop uses (any case).
    bool isUsernameAvailable(const QString& username) const;
    // Whether a seller of another of the owner's shops uses the name; false
    // unless the owner is signed in with the cloud ready; failures give false.
    QCoro::Task<bool> isUsernameTakenInOtherShops(QString username);
    // Adds the seller as the sellers screen built it, storing the hash of
    // temporaryPin, queues its cloud document and, once the document reached
    // the cloud, sets the typed PIN on the server.
    QCoro::Task<AddSellerResult> addSeller(AppUser record, QString temporaryPin);
    // A new temporary PIN on the server. Null, or the account error's code.
    QCoro::Task<std::optional<QString>> setSellerPin(QString sellerId, QString pin);
    QCoro::Task<std::optional<QString>> verifySellerPhone(QString sellerId, QString phone, QString code);
    QCoro::Task<std::optional<QString>> setSellerResetEnabled(bool enabled);
    QCoro::Task<void> refreshSellerSecurity();
    // Restores (activate) or suspends (deactivate) the seller's cloud
    // document, through the pending-write queue. deactivateSeller skips a
    // seller this device does not hold.
    QCoro::Task<SellerWrite> activateSeller(QString sellerId);
    QCoro::Task<SellerWrite> deactivateSeller(QString sellerId);
    // Removes the seller here at once (and emits), then the cloud document
    // through the queue.
    QCoro::Task<SellerWrite> deleteSeller(QString sellerId);
    // New permissions here at once (and emits), then in the cloud document
    // through the queue. Skipped for an unknown seller.
    QCoro::Task<SellerWrite> updateSellerPermissions(QString sellerId, SellerPermissions permissions);
    // Starts the watch of the signed-in seller's cloud document, or stops it
    // for the owner or nobody.
    void ensureSellerWatch();
    // The PIN record the cloud's functions wrote for a seller (a hash as the
    // device makes them): taken into his record when he is of the shop whose
    // sellers are listed, so that this device checks the PIN the cloud
    // checks. Anything else is left.
    void takeSellerPinHash(const QString& shopId, const QString& sellerId, const QString& pinHash);
    // Replaces the sellers by the active shop's cloud documents, keeping the
    // local PIN hashes, the sellers with writes still queued, and leaving out
    // those whose delete is queued. Without a cloud session nothing changes.
    // Does not emit.
    QCoro::Task<void> _restoreSellersFromCloud();

    // ---- the seller document ---------------------------------------------------------------

    // "id", "name", "phone", "username", "usernameLower", "role",
    // "permissions", "createdAt", "updatedAt" (the clock's local time).
    cloud::FieldMap _sellerToMap(const AppUser& record) const;
    // A seller record from a document; any "pin" in it is ignored.
    AppUser _sellerFromMap(const cloud::FieldMap& doc) const;
    static cloud::FieldMap _permissionsToMap(const SellerPermissions& permissions);
    // A flag is set only by exactly the boolean true.
    static SellerPermissions _permissionsFromMap(const cloud::FieldValue& map);
    static bool _samePermissions(const SellerPermissions& a, const SellerPermissions& b);

    // ---- shops and the device wipe (auth_state_shops.cpp) ---------------------------------

    // Moves the accounts to another shop's sellers (nullopt or "" = the main
    // shop): binds that shop's sellers box, loads it and emits; with the
    // cloud ready and the owner signed in, then restores the sellers from the
    // cloud and emits again. An invalid shop id or a box that cannot be
    // opened fails before anything changes.
    QCoro::Task<AuthResult> switchShop(std::optional<QString> shopId);
    // Removes every trace of the account from the device: the owner, the
    // signed-in user and the sellers in memory; the sign-in keys, the seller's
    // shop id, the cached shops and the wrong-PIN counts in "auth"; the held
    // sellers box and the main shop's "sellers" box (emptied; the main one is
    // bound afterwards); then ends the cloud session unless keepCloudSession
    // (a new owner's session that must survive) and emits. The onboarding
    // mark, mustChangePin, verifiedPhones and sellerResetEnabled stay. A
    // failing box write stops the removal with its error.
    QCoro::Task<AuthResult> removeAdminFromDevice(bool keepCloudSession = false);
    // The cloud data service this state works with.
    FirestoreService& cloudService() const { return _cloud; }

    // ---- another owner signs in here (auth_state_owner.cpp) -------------------------------

    // Erases the previous owner's shop data and account from the device while
    // keeping the cloud session of the owner just accepted; true when done.
    using OwnerWipe = std::function<QCoro::Task<bool>()>;
    // The code loginOwnerReplacing gives when the previous owner's data could
    // not be erased (the cloud session is then ended and nothing stored).
    static constexpr const char* kWipeFailed = "wipe_failed";
    // Whether a seller's shop is bound here with no owner stored: a seller
    // signed in on this device and was not signed out. An owner signing in
    // replaces that session as it replaces another owner's.
    bool holdsSellerSession() const;
    // holdsSellerSession, of a seller who did not sign in with this owner's
    // phone: that owner's sign-in replaces the session (a wipe) rather than
    // taking back his own books.
    bool holdsAnotherOwnersSellerSession(const QString& phone) const;
    // Before another owner's PIN goes to the cloud: the queued writes of the
    // account stored here (the owner, or the seller of holdsSellerSession) are
    // sent when the cloud session is that account's own (never under another
    // user). Gives how many writes remain queued.
    QCoro::Task<int> flushStoredOwnerWrites();
    // The owner's PIN checked by the cloud ("pinLogin" and the token) on a
    // device that may hold another owner. A refusal changes nothing on the
    // device. On success, when the owner stored here is not the session's
    // user, or a seller's session is held here, `wipe` runs first; then the owner record comes from the
    // shop's cloud document (PIN hashed), the sellers are restored from the cloud and the listeners are
    // notified.
    QCoro::Task<PinLoginResult> loginOwnerReplacing(QString phone, QString pin, OwnerWipe wipe);
    // Whether the stored owner (if any) is the cloud user `uid`: the same id,
    // or an owner of an older installation (no cloud id yet) with this phone.
    bool storedOwnerIs(const QString& uid, const QString& phone) const;

signals:
    // Once after each change.
    void changed();
    // The signed-in seller's access was revoked (after changed()).
    void accessRevoked();
    // The owner let the signed-in seller back in (after changed()): what the
    // cloud refused her meanwhile may be asked again.
    void accessRestored();
    // The cloud took the typed PIN for a new session (after changed()):
    // what was refused under the session before may be asked again.
    void cloudSessionRenewed();

private:
    using ValueBox = morv::Box<morv::Value>;
    using SellersBox = morv::Box<AppUser>;

    // The sign-in keys a seller who must change a temporary PIN has not
    // stored yet.
    struct DeferredSellerKeys
    {
        QString currentUserId;
        QString remoteBusinessId;
        QString remoteAdminPhone;
        QString sellerShopId;
        // Her sign-in moved the cloud data service and the sellers to her
        // shop from these; a sign-in she leaves unfinished moves them back.
        bool shopMoved = false;
        std::optional<QString> cloudShopBefore{};
        std::optional<QString> sellersShopBefore{};
    };

    // ---- auth_state.cpp ----
    Clock& _clock() const;
    DateTime _now() const;
    bool _cloudReady() const;
    // A text value of "auth"; nullopt when absent, null or of another kind.
    std::optional<QString> _authText(const char* key) const;
    // Writes (or with a null value removes) an "auth" key; a failure is
    // logged. Returns whether it worked.
    bool _authPut(const char* key, morv::Value value);
    bool _authRemove(const char* key);
    bool _saveAdmin();
    // Makes the sellers box hold exactly `sellers`: one write of every
    // seller, one removal of the keys no longer listed. A failure is logged;
    // memory keeps the change.
    bool _saveSellers();
    // The sellers as listed now go to their box and `write`'s entry to the
    // queue of cloud writes, as one: when either cannot be stored on the
    // device the list goes back to `before` (its box too) and nullopt comes
    // back; otherwise the write's task.
    std::optional<QCoro::Task<cloud::CloudResult<void>>> _storeSellersWith(
        const QList<AppUser>& before, const std::function<QCoro::Task<cloud::CloudResult<void>>()>& write);
    // Opens (or finds open) and binds the shop's sellers box and loads it.
    AuthResult _bindSellersBox(const std::optional<QString>& shopId);
    bool _isMine(const QString& name) const;
    bool _isBeforeToday(const DateTime& date) const;
    bool _flag(bool SellerPermissions::*flag) const;
    // Replaces the seller with the record's id in `sellers`, or appends it.
    void _putSeller(const AppUser& record);

    // Local lock-out.
    std::string _ownerLockKey() const;
    std::string _sellerLockKey(const QString& username) const;
    std::optional<DateTime> _lockedUntil(const std::string& key) const;
    void _recordWrongPin(const std::string& key);
    void _clearWrongPins(const std::string& key);
    // The wrong-PIN count and lock kept here after the cloud's refusal of
    // the identity's PIN ("wrong_pin" with the tries left, or "locked"), so
    // that a check made here offline agrees with it. Other answers are left.
    void _followCloudRefusal(const std::string& key, const PinLoginResult& refusal);
    // Makes the owner with this cloud id the device's signed-in owner,
    // storing the hash of the PIN, and clears the owner's wrong-PIN count.
    void _adoptOwner(const QString& uid, const QString& ownerName, const QString& phone, const QString& pin);
    // Re-hashes a legacy or weak stored PIN after a successful check.
    static std::optional<QString> _rehashed(const AppUser& user, const QString& typed);

    // ---- auth_state_sign_in.cpp ----
    QCoro::Task<void> _sessionRun(std::optional<QString> typedPin);
    bool _sessionFits(const AppUser& user, const cloud::FieldMap& claims) const;
    QString _remoteAdminPhone() const;
    QCoro::Task<cloud::FieldMap> _appVersionInfo();
    bool _writeSellerSignInKeys(const DeferredSellerKeys& keys);
    // The device's copy of a PIN the server has just taken: the storage
    // error when it could not be stored (kept for the next press).
    std::optional<AccountError> _keepChangedPin(const AppUser& user, const QString& newPin);
    // The books are the owner's again: the seller's keys would take them for
    // another account's.
    void _removeSellerSignInKeys();
    // A cloud sign-in of a seller that cannot be completed: signs the cloud
    // out again (logging why, when given) and gives the kind.
    QCoro::Task<SellerLoginResult> _endSellerLogin(SellerLoginKind kind, QString why);
    // Starts ensureCloudSession with the typed PIN without waiting.
    void _startSessionCheck(const QString& typedPin);

    // ---- auth_state_sellers.cpp ----
    void _stopSellerWatch();
    void _onSellerDoc(const std::optional<cloud::FieldMap>& doc);
    // The owner's watch of the active shop's sellers, so that what another
    // till changes reaches this device's books.
    void _ensureSellersListWatch();
    void _stopSellersListWatch();
    // Takes the sellers' documents into the list, its box and the suspended
    // sellers: `whole` when they are every seller the cloud holds (a seller
    // it lacks goes), else only added or changed. A seller with a write
    // still queued keeps what this device has. Whether anything changed.
    bool _takeSellerDocs(const QList<cloud::FieldMap>& docs, bool whole);
    // The cloud refused queued writes for want of rights. A seller's record
    // writes are refused only when she is no longer an active seller of the
    // shop (suspended or removed): she is kept out at once, as when her
    // document says so, until her document says otherwise.
    void _onWritesRefused(const QStringList& collections);
    // Keeps the active shop's suspended sellers (see suspendedSellersOf);
    // false when it could not be written (logged).
    bool _keepSuspended(const QSet<QString>& sellerIds);
    bool _keepSuspended(const QString& sellerId, bool suspended);
    // ---- auth_state_suspension.cpp ----
    // The active shop's kept suspended sellers (throws what the box throws).
    QSet<QString> _suspendedHere() const;
    // Whether a change about the seller of the shop that another account
    // (the owner) made on this device still waits to be sent and keeps her
    // out: a removal, or a suspension this device keeps. Until the cloud has
    // it, it holds over what the cloud says about her.
    bool _ownerChangeKeepsOut(const std::optional<QString>& shop, const QString& sellerId) const;
    // Whether her document, as a cloud gives it, is older than a suspension
    // the owner made of her here (see ownSuspensionsOf): it has her active
    // and changed last before it. A later change of it ends that
    // suspension's hold (forgotten here).
    bool _olderThanOwnSuspension(
        const std::optional<QString>& shop, const QString& sellerId, const cloud::FieldMap& doc);
    // Notes (with its "updatedAt") or forgets a suspension the owner made
    // here, of the active shop's seller.
    void _keepOwnSuspension(const QString& sellerId, const std::optional<QString>& updatedAt);
    // Sends again, as the owner made it here, his suspension of the active
    // shop's seller (unless a write of her waits already).
    void _suspendAgain(const QString& sellerId);
    // The cloud answering may be a copy from before the sellers this device
    // removed: their removals are queued again under the owner's account,
    // and keep them out here until it sends them.
    void _queueSellerRemovalsAgain();
    // The seller's shop for the account functions: the active shop, else the
    // signed-in cloud user's id, else "".
    QString _accountShopId() const;
    // Waits for a queued write of a seller document and names its fate.
    QCoro::Task<SellerWrite> _sellerWriteResult(
        QCoro::Task<cloud::CloudResult<void>> write, bool gateOpen, QString sellerId, QString failurePrefix);

    Dependencies m_deps;
    FirestoreService& _cloud;
    CloudFunctions& _functions;

    std::optional<AppUser> m_currentUser;
    bool m_isRegistered = false;
    bool m_hasSeenOnboarding = false;
    std::optional<AppUser> m_adminUser;
    QList<AppUser> m_sellers;
    std::shared_ptr<ValueBox> m_authBox;
    std::shared_ptr<SellersBox> _sellersBox;
    // The shop whose sellers `sellers` holds (nullopt: the main shop).
    std::optional<QString> m_sellersShopId;
    cloud::Subscription _sellerWatch;
    std::optional<QString> m_watchedSellerId;
    cloud::Subscription _sellersListWatch;
    // The shop whose sellers _sellersListWatch follows ("" for the main shop).
    std::optional<QString> m_watchedSellersShop;
    bool m_accessRevoked = false;
    bool m_mustChangePin = false;
    bool m_sessionCheckRunning = false;
    // Resolved when the running session check ends.
    SharedPromise<bool> m_sessionCheckDone;
    QMap<QString, QString> m_verifiedPhones;
    bool m_sellerResetEnabled = true;
    std::optional<DeferredSellerKeys> m_deferredKeys;
    // A PIN the server took that this device could not store: (user id, PIN).
    std::optional<std::pair<QString, QString>> m_pinNotStored;
};

} // namespace tendaro
