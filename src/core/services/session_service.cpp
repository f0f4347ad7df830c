#include "core/services/session_service.h"

#include "cloud/cloud_api.h"
#include "cloud/security_rules.h"
#include "core/services/fcm_service.h"
#include "core/services/firestore_service.h"
#include "core/services/shared_promise.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/util/clock.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/lifetime_guard.h"
#include "models/account.h"
#include "models/date_time.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

#include <stdexcept>
#include <tuple>

namespace tendaro {

namespace {

const QString kOut = QStringLiteral("out");
const QString kStay = QStringLiteral("stay");

QCoro::Task<void> flushInto(FirestoreService* cloud, SharedPromise<bool> done)
{
    auto flushing = cloud->flushPending();
    co_await std::move(flushing);
    done.resolve(true);
}

// Why a wipe would leave the shop unreachable: the reason shown before the
// sign-out, what to do, and the log's words.
struct Refusal
{
    QString reason;
    QString advice;
    QString log;
};

const QString kKeepAccount = QStringLiteral("Hakuna kilichofutwa; endelea kutumia akaunti iliyopo.");

Refusal ownerUnreachable(const QString& log)
{
    return {QStringLiteral("Akaunti ya duka hili haikupatikana kwenye nakala ya wingu iliyo kwenye kompyuta "
                           "hii: data ya kompyuta hii ikifutwa, duka litapotea."),
        kKeepAccount, log};
}

Refusal ownerUnknown(const QString& log)
{
    return {
        QStringLiteral("Haikuwezekana kuhakikisha kwenye nakala ya wingu iliyo kwenye kompyuta hii kwamba "
                       "akaunti hii itaweza kuingia tena."),
        kKeepAccount, log};
}

Refusal sellerUnreachable(const QString& log)
{
    return {QStringLiteral("PIN ya muuzaji huyu haikupatikana kwenye nakala ya wingu iliyo kwenye kompyuta "
                           "hii: akitoka, hataweza kuingia tena."),
        QStringLiteral("Hakuna kilichofutwa; mwenye duka amwekee muuzaji PIN mpya kwanza."), log};
}

// The cause a sign-out names. A seller the owner suspended or removed sends
// nothing more: where her sign-out wipes the books, what her till holds
// unsent is lost as a refusal is, whatever the network or the main till
// does (the disk aside).
UnsentCause causeToName(UnsentCause cause, const AuthState& auth, bool wipes)
{
    if (wipes && cause != UnsentCause::storage && auth.isAccessRevoked()) {
        return UnsentCause::refused;
    }
    return cause;
}

QString path(const char* collection, const QString& id)
{
    return QString::fromLatin1(collection) + QLatin1Char('/') + id;
}

QString textOf(const std::optional<cloud::FieldMap>& doc, const QString& field)
{
    if (!doc) {
        return {};
    }
    const cloud::FieldValue value = doc->value(field);
    return value.isString() ? value.toString() : QString();
}

// Who owns the books on this till, as the cloud hosted here names him: the
// owner's record stored here, else the account the phone the seller signed
// in with names (as the PIN sign-in found it, main shop or branch), else the
// shop's own id when it names an account (a main shop's id is its owner's),
// else the owner a branch's document names. Empty when nothing names him.
QString booksOwnerUid(const AuthState& auth, const BusinessState& ledger, const CloudDocumentRead& read)
{
    if (const std::optional<AppUser>& owner = auth.adminUser()) {
        return owner->id;
    }
    const QString typed = FirestoreService::normalizePhone(auth.sellerOwnerPhone());
    if (!typed.isEmpty()) {
        const QString uid
            = textOf(read(path(cloud::server_only::kAccountPhones, typed)), QStringLiteral("uid"));
        if (!uid.isEmpty()) {
            return uid;
        }
    }
    const QString shop = auth.sellerShopId().value_or(ledger.activeShopId().value_or(QString()));
    if (shop.isEmpty() || read(path(cloud::server_only::kAccountSecrets, shop))) {
        return shop;
    }
    const QString named = textOf(read(QStringLiteral("businesses/") + shop), QStringLiteral("ownerUid"));
    return named.isEmpty() ? shop : named;
}

// Whether the account the books belong to can sign in again from the cloud
// hosted here: the records the PIN sign-in reads.
std::optional<Refusal> accountCheck(
    const AuthState& auth, const BusinessState& ledger, const CloudDocumentRead& read)
{
    if (!read) {
        return std::nullopt;
    }
    const std::optional<AppUser>& owner = auth.adminUser();
    const std::optional<AppUser>& current = auth.currentUser();
    const bool sellerSignedIn = current && !current->isAdmin();
    if (!owner && !sellerSignedIn && !auth.holdsSellerSession()) {
        // No account's books on this device.
        return std::nullopt;
    }
    const QString shop = auth.sellerShopId().value_or(
        ledger.activeShopId().value_or(auth.businessUidForCurrentUser().value_or(QString())));
    const QString ownerUid = booksOwnerUid(auth, ledger, read);
    QString ownerPhone = owner ? owner->phone : auth.sellerOwnerPhone();
    if (ownerUid.isEmpty()) {
        return ownerUnknown(QStringLiteral("the owner of shop %1 is not known").arg(shop));
    }
    const std::optional<cloud::FieldMap> secret = read(path(cloud::server_only::kAccountSecrets, ownerUid));
    if (ownerPhone.isEmpty()) {
        ownerPhone = textOf(secret, QStringLiteral("phone"));
    }
    const QString phone = FirestoreService::normalizePhone(ownerPhone);
    if (phone.isEmpty()) {
        return ownerUnknown(QStringLiteral("the phone of owner %1 is not known").arg(ownerUid));
    }
    const QString lookup = path(cloud::server_only::kAccountPhones, phone);
    if (textOf(read(lookup), QStringLiteral("uid")) != ownerUid) {
        return ownerUnreachable(lookup + QStringLiteral(" does not name owner ") + ownerUid);
    }
    if (textOf(secret, QStringLiteral("pinHash")).isEmpty()) {
        return ownerUnreachable(
            path(cloud::server_only::kAccountSecrets, ownerUid) + QStringLiteral(" holds no PIN record"));
    }
    // A seller the owner suspended or removed is kept out on purpose.
    if (sellerSignedIn && !auth.isAccessRevoked()) {
        if (shop.isEmpty() || current->id.isEmpty()) {
            return ownerUnknown(QStringLiteral("the shop of seller %1 is not known").arg(current->id));
        }
        const QString sellerSecret = path(cloud::server_only::kSellerSecrets, shop + u'.' + current->id);
        if (textOf(read(sellerSecret), QStringLiteral("pinHash")).isEmpty()) {
            return sellerUnreachable(sellerSecret + QStringLiteral(" holds no PIN record"));
        }
    }
    return std::nullopt;
}

// flushPending for at most `limit`; false when the limit passed first (the
// flush goes on by itself).
QCoro::Task<bool> flushWithin(FirestoreService& cloud, std::chrono::milliseconds limit)
{
    SharedPromise<bool> done;
    Clock& clock = Clock::current();
    const Clock::TimerId timer = clock.schedule(limit, [done]() { done.resolve(false); });
    auto flushing = flushInto(&cloud, done);
    Q_UNUSED(flushing);
    const bool finished = co_await done;
    if (Clock::isAlive(&clock)) {
        clock.cancel(timer);
    }
    co_return finished;
}

} // namespace

SessionService::SessionService(Dependencies deps)
    : deps_(deps)
{
    if (deps_.auth == nullptr || deps_.ledger == nullptr) {
        throw std::invalid_argument("SessionService needs the accounts state and the ledger");
    }
}

const QString SessionService::kDataSafeText
    = QStringLiteral("Data yako iko salama cloud. Kuingia tena kunahitaji intaneti.");

QCoro::Task<LogoutResult> SessionService::logout(QWidget* context)
{
    auto flow = logoutChecked(context, *deps_.auth, *deps_.ledger, deps_.cloudHere);
    co_return co_await std::move(flow);
}

QCoro::Task<LogoutResult> SessionService::logout(QWidget* context, AuthState& auth, BusinessState& ledger)
{
    auto flow = logoutChecked(context, auth, ledger, {});
    co_return co_await std::move(flow);
}

QCoro::Task<WipeResult> SessionService::wipeDevice(bool flushFirst, bool keepCloudSession)
{
    if (const std::optional<QString> refused = wipeRefusal()) {
        co_return tl::unexpected(*refused);
    }
    auto wipe = wipeDevice(*deps_.auth, *deps_.ledger, flushFirst, keepCloudSession);
    co_return co_await std::move(wipe);
}

bool SessionService::keepBooksOwner() const
{
    AuthState& auth = *deps_.auth;
    if (auth.adminUser()) {
        return true;
    }
    const CloudDocumentRead& read = deps_.cloudHere;
    const std::optional<AppUser>& current = auth.currentUser();
    if (!read || !((current && !current->isAdmin()) || auth.holdsSellerSession())) {
        return false;
    }
    const QString uid = booksOwnerUid(auth, *deps_.ledger, read);
    const std::optional<cloud::FieldMap> secret
        = uid.isEmpty() ? std::nullopt : read(path(cloud::server_only::kAccountSecrets, uid));
    const QString pinHash = textOf(secret, QStringLiteral("pinHash"));
    QString phone = textOf(secret, QStringLiteral("phone"));
    if (phone.isEmpty()) {
        phone = FirestoreService::normalizePhone(auth.sellerOwnerPhone());
    }
    if (pinHash.isEmpty() || phone.isEmpty()) {
        qWarning().noquote() << QStringLiteral(
            "SessionService: the owner of the books is not stored: no account records of owner '%1' here")
                                    .arg(uid);
        return false;
    }
    const AppUser owner = AppUser::withRole({
        .id = uid,
        .ownerName = textOf(read(QStringLiteral("businesses/") + uid), QStringLiteral("ownerName")),
        .phone = phone,
        .username = QStringLiteral("admin"),
        .pin = pinHash,
        .role = UserRole::admin,
        .createdAt = DateTime::fromMicrosecondsSinceEpoch(Clock::current().now().time_since_epoch().count()),
        .permissions = SellerPermissions::none(),
        .mustChangePinOnFirstLogin = false,
    });
    return auth.keepOwnerRecord(owner);
}

std::optional<QString> SessionService::wipeRefusal() const
{
    return wipeRefusal(*deps_.auth, *deps_.ledger, deps_.cloudHere);
}

std::optional<QString> SessionService::wipeRefusal(
    const AuthState& auth, const BusinessState& ledger, const CloudDocumentRead& cloudHere)
{
    const std::optional<Refusal> refusal = accountCheck(auth, ledger, cloudHere);
    if (!refusal) {
        return std::nullopt;
    }
    qWarning().noquote() << QStringLiteral("SessionService: the books are kept, no wipe: ") + refusal->log;
    return refusal->reason + u' ' + refusal->advice;
}

QCoro::Task<void> SessionService::showWipeRefusal(QWidget* context, QString text)
{
    if (context == nullptr) {
        co_return;
    }
    ui::MessageDialogSpec spec;
    spec.title = QStringLiteral("Data haikufutwa");
    spec.text = std::move(text);
    spec.buttons = {{QStringLiteral("Sawa"), kStay, ui::ButtonVariant::Text}};
    auto showing = ui::showMessageDialog(context, spec);
    co_await std::move(showing);
}

QString SessionService::signOutDataText() const
{
    // On the till that hosts the cloud a sign-out keeps the books (and the
    // way back in); elsewhere it wipes what only this computer holds.
    const bool wipes = !deps_.cloudHere;
    FirestoreService& cloud = deps_.auth->cloudService();
    const UnsentCause cause = unsentCause(&cloud);
    const UnsentCause said = causeToName(cause, *deps_.auth, wipes);
    // A main till out of reach may have rebuilt its cloud without what this
    // till sent it: nothing here proves the records are there.
    // Where the books stay, another account's changes wait for it and are
    // not this sign-out's to send; a wipe would lose them.
    const int waiting = wipes ? cloud.pendingCount() : cloud.ownPendingCount();
    const bool safe = waiting == 0 && cloud.lastBatchStored() && !cloud.hasUnstoredWrites()
        && deps_.ledger->unconfirmedRecordCount() == 0 && cause != UnsentCause::mainTill;
    QString text = safe ? kDataSafeText : unsentWarning(said).second;
    // Writes the disk did not take wait in memory only.
    if (!wipes && waiting > 0 && cause != UnsentCause::storage) {
        text += u' ' + kOwnChangesWaitText;
    }
    if (!wipes && cloud.othersPendingCount() > 0) {
        text += u' ' + kOthersChangesWaitText;
    }
    if (ownerLockedHere()) {
        text += u' ' + kOwnerLockedText;
    }
    if (wipes && customerContactsHere(*deps_.ledger)) {
        text += u' ' + kCustomerContactsText;
    }
    return text;
}

const QString SessionService::kOwnerLockedText = QStringLiteral(
    "Akaunti ya mmiliki imefungwa kwa muda kwa sababu ya PIN zilizokosewa: hataweza kuingia tena hadi muda "
    "huo uishe.");

QString SessionService::customerContactsText(const QString& whenWiped)
{
    return QStringLiteral("Email na anwani za wateja zimehifadhiwa kwenye kompyuta hii tu: ") + whenWiped;
}

const QString SessionService::kOwnChangesWaitText = QStringLiteral(
    "Ukitoka, mabadiliko yako yatabaki kwenye kompyuta hii na yatatumwa utakapoingia tena kwa "
    "akaunti yako; hayatatumwa kwa akaunti nyingine.");

const QString SessionService::kOthersChangesWaitText
    = QStringLiteral("Mabadiliko ya akaunti nyingine yaliyo kwenye kompyuta hii yatatumwa akaunti hiyo "
                     "itakapoingia tena.");

const QString SessionService::kCustomerContactsText
    = customerContactsText(QStringLiteral("ukitoka zitafutwa."));

bool SessionService::ownerLockedHere() const
{
    if (!deps_.cloudHere) {
        return false;
    }
    const QString ownerUid = booksOwnerUid(*deps_.auth, *deps_.ledger, deps_.cloudHere);
    if (ownerUid.isEmpty()) {
        return false;
    }
    const std::optional<cloud::FieldMap> secret
        = deps_.cloudHere(path(cloud::server_only::kAccountSecrets, ownerUid));
    if (!secret) {
        return false;
    }
    const cloud::FieldValue until = secret->value(QStringLiteral("lockedUntil"));
    if (!until.isNumber()) {
        return false;
    }
    const qint64 nowMs
        = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::current().now().time_since_epoch())
              .count();
    return until.toInteger() > nowMs;
}

bool SessionService::customerContactsHere(const BusinessState& ledger)
{
    const auto filled = [](const std::optional<QString>& v) { return v && !v->trimmed().isEmpty(); };
    return std::any_of(ledger.customers().cbegin(), ledger.customers().cend(),
        [&](const std::shared_ptr<Customer>& c) { return c && (filled(c->email) || filled(c->address)); });
}

std::pair<QString, QString> SessionService::unsentWarning(UnsentCause cause)
{
    switch (cause) {
    case UnsentCause::storage:
        return {QStringLiteral("Hifadhi ya kifaa"),
            QStringLiteral("Mabadiliko ya mwisho bado hayajatumwa. ") + BusinessState::storageErrorText()};
    case UnsentCause::session:
        return {QStringLiteral("Weka PIN yako"),
            QStringLiteral(
                "Mabadiliko ya mwisho bado hayajatumwa: kompyuta hii imetolewa kwenye wingu. Weka PIN "
                "yako ili yatumwe bila kufuta chochote.")};
    case UnsentCause::mainTill:
        return {QStringLiteral("Kaunta kuu haipatikani"),
            QStringLiteral(
                "Kaunta kuu haipatikani, kwa hiyo haijathibitishwa kwamba mabadiliko ya kaunta hii "
                "yamefika huko. Washa kaunta kuu kisha ujaribu kutoka tena.")};
    case UnsentCause::refused:
        return {QStringLiteral("Hayakukubaliwa"),
            QStringLiteral(
                "Mabadiliko ya mwisho ya kaunta hii hayakukubaliwa na wingu: huna ruhusa tena, kwa hiyo "
                "hayatatumwa. Ukitoka yatafutwa kwenye kompyuta hii. Wasiliana na Admin wako.")};
    case UnsentCause::network:
        break;
    }
    return {QStringLiteral("Washa intaneti"),
        QStringLiteral("Mabadiliko ya mwisho bado yanatumwa. Washa intaneti kisha ujaribu kutoka tena.")};
}

UnsentCause SessionService::unsentCause(const FirestoreService* cloud)
{
    if (cloud == nullptr) {
        return UnsentCause::network;
    }
    // The last batch refused, or writes still waiting for the disk (a retry
    // that failed again takes nothing back, so it leaves the first true).
    if (!cloud->lastBatchStored() || cloud->hasUnstoredWrites()) {
        return UnsentCause::storage;
    }
    // A lost session is refused everything: that is the cause then.
    if (cloud->cloud() != nullptr && cloud->cloud()->sessionLost()) {
        return UnsentCause::session;
    }
    // Waiting for the network sends none of them again.
    if (cloud->refusedCount() > 0) {
        return UnsentCause::refused;
    }
    if (cloud->cloud() != nullptr && cloud->cloud()->cloudUnreachable()) {
        return UnsentCause::mainTill;
    }
    return UnsentCause::network;
}

namespace {

SessionRenewal& sessionRenewal()
{
    static SessionRenewal renewal;
    return renewal;
}

const QString kRenew = QStringLiteral("renew");

} // namespace

void SessionService::setSessionRenewal(SessionRenewal renewal)
{
    sessionRenewal() = std::move(renewal);
}

QString SessionService::erasedSalesText(int erasedSales)
{
    if (erasedSales <= 0) {
        return {};
    }
    return QStringLiteral("Ukitoka hata hivyo, mauzo %1 ambayo hayajatumwa yatafutwa kwenye kompyuta hii.")
        .arg(erasedSales);
}

int SessionService::unsentSaleCount(AuthState& auth, const BusinessState& ledger)
{
    FirestoreService& cloud = auth.cloudService();
    const QString sales = QStringLiteral("sales");
    return static_cast<int>(std::count_if(ledger.salesHistory().cbegin(), ledger.salesHistory().cend(),
        [&](const std::shared_ptr<SaleEntry>& sale) {
            return sale
                && (cloud.isPending(sales, sale->orderNumber)
                    || !cloud.isConfirmed(sales, sale->orderNumber));
        }));
}

QCoro::Task<SignOutChoice> SessionService::askSignOutWithoutSync(
    QWidget* context, UnsentCause cause, bool booksKept, int erasedSales, bool canRenew)
{
    ui::MessageDialogSpec spec;
    std::tie(spec.title, spec.text) = unsentWarning(cause);
    if (booksKept && cause != UnsentCause::storage) {
        spec.text += u' ' + kOwnChangesWaitText;
    }
    if (const QString erased = erasedSalesText(erasedSales); !erased.isEmpty()) {
        spec.text += u' ' + erased;
    }
    spec.buttons = {{QStringLiteral("Toka hata hivyo"), kOut, ui::ButtonVariant::Text}};
    if (canRenew && cause == UnsentCause::session && sessionRenewal()) {
        spec.buttons.push_back({QStringLiteral("Weka PIN"), kRenew, ui::ButtonVariant::Text});
    }
    spec.buttons.push_back({QStringLiteral("Sawa"), kStay, ui::ButtonVariant::Text});
    spec.dismissible = true;
    auto asking = ui::showMessageDialog(context, spec);
    const ui::RouteResult answer = co_await std::move(asking);
    if (answer && answer->toString() == kOut) {
        co_return SignOutChoice::signOutAnyway;
    }
    if (answer && answer->toString() == kRenew) {
        co_return SignOutChoice::renewSession;
    }
    co_return SignOutChoice::stay;
}

QCoro::Task<LogoutResult> SessionService::logoutChecked(
    QWidget* context, AuthState& auth, BusinessState& ledger, CloudDocumentRead cloudHere)
{
    FirestoreService& cloud = auth.cloudService();
    ui::LifetimeGuard guard(context);
    // On the till that hosts the cloud the books stay: the owner signs in
    // again on them, or hands the till to a seller of his shops; only
    // another owner's sign-in or a new registration wipes them, checked then.
    const bool keepBooks = static_cast<bool>(cloudHere);
    if (const std::optional<QString> refused
        = keepBooks ? std::nullopt : wipeRefusal(auth, ledger, cloudHere)) {
        auto telling = showWipeRefusal(context, *refused);
        co_await std::move(telling);
        co_return false;
    }
    ui::ProgressDialogHandle progress;
    if (context != nullptr) {
        progress = ui::showProgressDialog(context, QStringLiteral("Inamaliza kuhifadhi..."));
    }
    QPointer<FirestoreService> service(&cloud);
    QPointer<BusinessState> ledgerAlive(&ledger);
    QPointer<AuthState> authAlive(&auth);
    auto syncing = cloud.waitForCloudSync();
    bool synced = co_await std::move(syncing);
    progress.close();
    if (!service || !ledgerAlive) {
        co_return tl::unexpected(QStringLiteral("SessionService.logout: the cloud data service is gone"));
    }
    // A record the cloud never confirmed is not sent either, though nothing
    // is queued for it (the cloud lost it, or its queued write never landed).
    if (const int unconfirmed = ledger.unconfirmedRecordCount(); synced && unconfirmed > 0) {
        qDebug().noquote()
            << QStringLiteral("SessionService.logout: %1 records the cloud never confirmed").arg(unconfirmed);
        synced = false;
    }
    // Another account's changes wait for its own session; a wipe would lose them.
    if (synced && !keepBooks && service->othersPendingCount() > 0) {
        synced = false;
    }
    // The main till out of reach cannot say what its cloud holds.
    if (synced && unsentCause(service) == UnsentCause::mainTill) {
        qDebug().noquote() << QStringLiteral("SessionService.logout: the main till is out of reach");
        synced = false;
    }

    if (!synced) {
        if (!guard || !authAlive) {
            co_return false;
        }
        // A wipe erases what was never sent: said, with how many sales.
        const int erased = keepBooks ? 0 : unsentSaleCount(auth, ledger);
        const UnsentCause cause = causeToName(unsentCause(service), auth, !keepBooks);
        auto asking = askSignOutWithoutSync(guard.get(), cause, keepBooks, erased, true);
        const SignOutChoice choice = co_await std::move(asking);
        if (choice == SignOutChoice::renewSession && guard && authAlive && sessionRenewal()) {
            auto renewing = sessionRenewal()(guard.get(), &auth);
            const bool renewed = co_await std::move(renewing);
            if (!renewed || !guard || !authAlive || !service || !ledgerAlive) {
                co_return false;
            }
            // The writes go under the renewed session: asked from the start.
            auto again = logoutChecked(guard.get(), auth, ledger, std::move(cloudHere));
            co_return co_await std::move(again);
        }
        if (choice != SignOutChoice::signOutAnyway) {
            co_return false;
        }
    }
    if (!authAlive) {
        co_return tl::unexpected(QStringLiteral("SessionService.logout: the accounts are gone"));
    }
    if (keepBooks) {
        // A seller's device learns whose books these are before he leaves.
        SessionService(Dependencies{&auth, &ledger, cloudHere}).keepBooksOwner();
        // The books stop hearing before anybody is out: a stop between the
        // two still finds them noted as followed until then, and a rebuild
        // dates them by it.
        if (ledgerAlive) {
            ledger.stopCloudListeners();
        }
        auto signingOut = auth.logoutKeepingBooks();
        co_await std::move(signingOut);
        co_return true;
    }
    // The accounts in the cloud may have changed while the user was asked.
    if (const std::optional<QString> refused = wipeRefusal(auth, ledger, cloudHere)) {
        if (guard) {
            auto telling = showWipeRefusal(guard.get(), *refused);
            co_await std::move(telling);
        }
        co_return false;
    }
    auto wiping = wipeDevice(auth, ledger, false, false);
    const WipeResult wiped = co_await std::move(wiping);
    if (!wiped) {
        co_return tl::unexpected(wiped.error());
    }
    co_return true;
}

QCoro::Task<WipeResult> SessionService::wipeDevice(
    AuthState& auth, BusinessState& ledger, bool flushFirst, bool keepCloudSession)
{
    QPointer<AuthState> authAlive(&auth);
    QPointer<BusinessState> ledgerAlive(&ledger);
    FirestoreService& cloud = auth.cloudService();
    QPointer<FirestoreService> cloudAlive(&cloud);

    // The previous owner's writes go out only under that owner's own
    // session: after a new owner's sign-in the session is no longer theirs.
    if (flushFirst && !keepCloudSession) {
        auto flushing = flushWithin(cloud, kFlushLimit);
        const bool finished = co_await std::move(flushing);
        if (!finished) {
            qDebug().noquote() << QStringLiteral("SessionService flush: timed out after 8 seconds");
        }
        if (!cloudAlive || !authAlive || !ledgerAlive) {
            co_return tl::unexpected(QStringLiteral("SessionService.wipeDevice: the app is closing"));
        }
    }

    cloud.discardPending();
    FcmService::instance().clearSession();

    auto clearing = ledger.clearLocalData();
    const LedgerResult cleared = co_await std::move(clearing);
    if (!cleared) {
        co_return tl::unexpected(cleared.error());
    }
    if (!authAlive) {
        co_return tl::unexpected(QStringLiteral("SessionService.wipeDevice: the accounts are gone"));
    }

    auto removing = auth.removeAdminFromDevice(keepCloudSession);
    const AuthResult removed = co_await std::move(removing);
    if (!removed) {
        co_return tl::unexpected(removed.error());
    }
    co_return WipeResult{};
}

} // namespace tendaro
