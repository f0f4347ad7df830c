#pragma once
// SessionService: the sign-out that leaves nothing of the account on the
// device, and the device wipe it ends with. The wipe is also used on its own
// before another owner signs in on this device and before a new
// registration. The lighter sign-out that keeps every record is
// AuthState::logout.
//
// On the till that hosts the cloud, the books may be the only full copy of
// the shop (a rebuilt cloud may lack the records that let anyone sign in):
// there no wipe runs unless the account can sign in again from that cloud.
//
// UI thread only. Failures of the ledger's or the accounts' part of the wipe
// come back as values; the steps after a failure do not run.

#include "cloud/field_value.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <tl/expected.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

class QWidget;

namespace tendaro {

class AuthState;
class BusinessState;
class FirestoreService;

// Nothing, or the error text of the step that failed.
using WipeResult = tl::expected<void, QString>;
// True when the device was wiped, false when the user stayed signed in; or
// the error text of a failed wipe.
using LogoutResult = tl::expected<bool, QString>;

// What keeps the last changes from the cloud, as far as the device knows.
enum class UnsentCause {
    // The cloud is not reached (or nothing else is known).
    network,
    // The device could not store its queue of cloud writes (a full disk).
    storage,
    // The cloud ended this device's session.
    session,
    // The main till whose cloud this till works through does not answer.
    mainTill,
    // The cloud refused writes of this till for want of rights (a seller the
    // owner suspended or removed): they will not be sent.
    refused,
};

enum class SignOutChoice {
    // "Toka hata hivyo"
    signOutAnyway,
    // "Sawa", or the dialog dismissed
    stay,
    // "Weka PIN": the session the cloud refused is renewed first
    renewSession,
};

// Opens the sheet that renews the signed-in account's cloud session with
// its PIN over `context`; true once renewed. The screens' layer sets it.
using SessionRenewal = std::function<QCoro::Task<bool>(QWidget* context, AuthState* auth)>;

// One document of the cloud hosted on this till as its server reads it, the
// server-only records included; nothing when it is missing or unreadable.
using CloudDocumentRead = std::function<std::optional<cloud::FieldMap>(const QString& path)>;

class SessionService
{
public:
    // The longest wait for the first flush of a wipe.
    static constexpr std::chrono::milliseconds kFlushLimit{8000};

    struct Dependencies
    {
        // Not owned; both outlive the service. Required.
        AuthState* auth = nullptr;
        BusinessState* ledger = nullptr;
        // Set only on the till that hosts the cloud. Elsewhere the cloud
        // keeps the accounts by itself and no wipe is checked.
        CloudDocumentRead cloudHere;
    };

    explicit SessionService(Dependencies deps);

    // The sign-out flow for the screen `context`: "Inamaliza kuhifadhi..."
    // (cannot be dismissed) while the queued cloud writes are confirmed;
    // when they are not, the "Washa intaneti" warning; then the wipe. On the
    // till that hosts the cloud nothing is wiped: the account is signed out
    // (AuthState::logoutKeepingBooks) and the books and the owner's record
    // stay for the owner or a seller of his shops. Elsewhere a refusal of
    // the check (wipeRefusal) is said in a dialog first. It does not
    // navigate; true when signed out.
    QCoro::Task<LogoutResult> logout(QWidget* context);
    // The same without the check of the till that hosts the cloud.
    static QCoro::Task<LogoutResult> logout(QWidget* context, AuthState& auth, BusinessState& ledger);

    // Why wiping the books now would leave a shop no account can reach, in
    // the user's words; nothing when the wipe may go on. On the
    // till that hosts the cloud the owner's phone lookup must name the
    // owner's account and its PIN record must be there; for a seller signed
    // in, the seller's PIN record too (not for one the owner suspended or
    // removed: that seller is kept out on purpose). A question the cloud
    // cannot answer refuses. Each refusal is logged.
    std::optional<QString> wipeRefusal() const;
    static std::optional<QString> wipeRefusal(
        const AuthState& auth, const BusinessState& ledger, const CloudDocumentRead& cloudHere);
    // On the till that hosts the cloud, with a seller's session held and no
    // owner's record stored: the record of the owner whose books these are
    // (id, phone, PIN record, name) from the cloud held here, so that he can
    // sign in on them again and a rebuild knows whose they are. True when an
    // owner's record is stored after it.
    bool keepBooksOwner() const;

    // The refusal in a dialog ("Sawa"); completes when it closed.
    static QCoro::Task<void> showWipeRefusal(QWidget* context, QString text);

    // What the sign-out question says of the shop's data: that it is safe in
    // the cloud only when nothing waits to be sent or confirmed, the main
    // till (if this till works through one) answers and (on the till that
    // hosts the cloud) the account can sign in again; otherwise why it is
    // not. Then, when they hold: that the owner is locked out for now
    // (kOwnerLockedText), that customers' e-mails or addresses, kept only on
    // this computer, go (kCustomerContactsText).
    QString signOutDataText() const;
    static const QString kOwnerLockedText;
    static const QString kCustomerContactsText;
    // Whether a customer of the active shop has an e-mail or an address.
    static bool customerContactsHere(const BusinessState& ledger);
    // That customers' e-mails and addresses are kept on this computer only,
    // followed by `whenWiped`, what takes them ("ukitoka zitafutwa." in the
    // sign-out question).
    static QString customerContactsText(const QString& whenWiped);

    // The warning that the last changes have not reached the cloud, naming
    // the cause ("Washa intaneti" only for the network). The sign-in and
    // registration screens ask it too before they wipe.
    // `booksKept`: a sign-out on the till that hosts the cloud, which keeps
    // the unsent changes for the account's next sign-in (kOwnChangesWaitText).
    // With `erasedSales` it says how many unsent sales "Toka hata hivyo"
    // erases; with `canRenew` and the cloud's session refused it offers
    // "Weka PIN" too (setSessionRenewal).
    static QCoro::Task<SignOutChoice> askSignOutWithoutSync(QWidget* context,
        UnsentCause cause = UnsentCause::network, bool booksKept = false, int erasedSales = 0,
        bool canRenew = false);
    // Where the books stay, what an account changed goes only under its own
    // session: its unsent changes wait for its next sign-in, and another
    // account's wait for that account.
    static const QString kOwnChangesWaitText;
    static const QString kOthersChangesWaitText;
    // The sentence that names them; empty for none.
    static QString erasedSalesText(int erasedSales);
    // The active shop's sales the cloud has not confirmed (queued or not).
    static int unsentSaleCount(AuthState& auth, const BusinessState& ledger);
    // What "Weka PIN" opens; unset, the button is not offered.
    static void setSessionRenewal(SessionRenewal renewal);
    // The warning's title and text for the cause.
    static std::pair<QString, QString> unsentWarning(UnsentCause cause);
    // The cause the cloud data service knows: its last queued writes were
    // not stored on the device, else the cloud ended the session, else it
    // refused some, else the main till is out of reach, else the network.
    // A null service: the network.
    static UnsentCause unsentCause(const FirestoreService* cloud);

    // Wipes the device: with flushFirst (and not keepCloudSession) delivers
    // the queued cloud writes for at most 8 seconds; discards the queue;
    // clears the push session; has the ledger erase the shop data and the
    // accounts remove the account. keepCloudSession: the cloud session now
    // belongs to a new owner, so nothing is flushed under it and it is not
    // ended. The static one does not check; the service's own refuses first
    // as wipeRefusal says, wiping nothing and keeping the queue.
    static QCoro::Task<WipeResult> wipeDevice(
        AuthState& auth, BusinessState& ledger, bool flushFirst = true, bool keepCloudSession = false);
    QCoro::Task<WipeResult> wipeDevice(bool flushFirst = true, bool keepCloudSession = false);

    // The sign-out question's words while the data is safe in the cloud.
    static const QString kDataSafeText;

private:
    // On the till that hosts the cloud: the owner's PIN record holds a
    // lock-out after wrong PINs that has not run out.
    bool ownerLockedHere() const;

    static QCoro::Task<LogoutResult> logoutChecked(
        QWidget* context, AuthState& auth, BusinessState& ledger, CloudDocumentRead cloudHere);

    Dependencies deps_;
};

} // namespace tendaro
