// `PinEntryPage`: completes every sign-in. It takes a four-digit PIN from the
// keypad or the keyboard and has the cloud check it, the owner's and the
// sellers' alike; the device's copy checks the owner stored here only where
// the cloud cannot (AuthState::loginOwner). No shell opens before the
// answer. It
// turns refusals into Swahili messages, makes a seller with a temporary PIN
// choose a new one, moves the device to a seller's shop, starts the cloud
// listeners and replaces the whole stack with the shell.
//
// A PIN is never shown, logged or put into a message: only dots.
#pragma once

#include "core/services/cloud_functions.h"
#include "core/state/auth_state.h"
#include "features/common/screen_context.h"
#include "models/date_time.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QLabel;

namespace tendaro::ui {
class PinDots;
class PinKeypad;
} // namespace tendaro::ui

namespace tendaro::auth {

class AuthBody;
class ErrorBox;
class LinkButton;

struct PinEntryArgs
{
    // The owner's number as typed, without "+255" (owner sign-in).
    std::optional<QString> phone{};
    // The seller's user name (seller sign-in).
    std::optional<QString> username{};
    // The owner's number for a seller, without "+255".
    std::optional<QString> sellerOwnerPhone{};
    bool isAdmin = true;
    // Owner only: not the owner stored here (another owner, or none), whose
    // sign-in may replace what the device holds.
    bool remote = false;
};

// What the PIN screen uses beyond the state objects. Process-wide; the app's
// start-up (or a test) may replace any of them.
struct PinEntryServices
{
    // Erases the previous owner's data and account, keeping the cloud session
    // of the owner just accepted. True when done.
    std::function<QCoro::Task<bool>(ScreenContext)> wipeKeepingSession;
    // The warning that queued changes have not reached the cloud ("Washa
    // intaneti"): true for "Toka hata hivyo", false for "Sawa".
    std::function<QCoro::Task<bool>(QWidget*)> confirmUnsentLoss;
    // Starts the active shop's cloud listeners without waiting.
    std::function<void(const ScreenContext&)> startCloudListeners;
    // Opens the forgot-PIN screen over `context` and waits: true when a new
    // PIN was saved. Username absent for the owner.
    std::function<QCoro::Task<bool>(QWidget*, ScreenContext, QString, std::optional<QString>)> openForgotPin;

    static PinEntryServices defaults();
    static const PinEntryServices& current();
    // Replaces the services; nullopt restores the defaults.
    static void set(std::optional<PinEntryServices> services);
};

class PinEntryPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPinLength = 4;
    static constexpr std::chrono::milliseconds kCheckDelay{200};
    static constexpr std::chrono::milliseconds kSnackBarTime{4000};
    static constexpr std::chrono::milliseconds kShellFade{500};
    static constexpr const char* kShellRoute = "/shell";

    PinEntryPage(ScreenContext context, PinEntryArgs args, QWidget* parent = nullptr);
    ~PinEntryPage() override;

    // ---- the message tables --------------------------------------------------------------
    // The waiting text of a lock-out: the whole minutes left plus the one
    // under way ("dakika 15" for 14:30, at least "dakika 1"), from 60 whole
    // minutes on hours rounded up ("saa 2" for 61). No time: 15 minutes.
    static QString waitingText(const std::optional<DateTime>& lockedUntil, const DateTime& now);
    // The owner's cloud refusal; `now` for a lock-out's waiting text.
    // `ownerStoredHere`: this device holds the owner of that number, so a
    // cloud that does not know it never invites a new registration.
    static QString ownerMessage(
        const PinLoginResult& result, const DateTime& now, bool ownerStoredHere = false);
    static const QString kUnknownToCloud;
    static QString sellerMessage(SellerLoginKind kind);
    // "Umekosea mara nyingi. Subiri " + waiting text + " au bonyeza "Umesahau PIN?".";
    // without the pointer while reset codes cannot be sent
    // (CloudFunctions::resetCodesUnsendable).
    static QString lockedMessage(const QString& waiting);

    // ---- what tests read and drive ---------------------------------------------------------
    const PinEntryArgs& args() const { return m_args; }
    int digitCount() const { return static_cast<int>(m_digits.size()); }
    bool hasError() const { return m_error; }
    QString errorMessage() const { return m_errorMessage; }
    bool isBusy() const { return m_busy; }
    bool hasForgotLink() const;
    ui::PinDots* dots() const { return m_dots; }
    ui::PinKeypad* keypad() const { return m_keypad; }
    AuthBody* body() const { return m_body; }

    void typeDigit(QChar digit);
    void deleteDigit();

private:
    QCoro::Task<> tryLogin();
    QCoro::Task<bool> forcePinChange(QString temporaryPin);
    // The new-PIN sheet's save step: nothing once the seller's own PIN is
    // stored, else the reason (also shown as a snack bar on `page`).
    static QCoro::Task<std::optional<QString>> replaceTemporaryPin(
        QPointer<PinEntryPage> page, AuthState* auth, QString temporaryPin, QString newPin);
    QCoro::Task<> openForgotPin();
    QCoro::Task<> finishSignIn();
    void fail(const QString& message);
    void clearDigits();
    void setBusy(bool busy);
    void refresh();
    DateTime now() const;

    ScreenContext m_context;
    PinEntryArgs m_args;
    QStringList m_digits;
    bool m_error = false;
    QString m_errorMessage;
    bool m_busy = false;

    AuthBody* m_body = nullptr;
    ui::PinDots* m_dots = nullptr;
    ui::PinKeypad* m_keypad = nullptr;
    QLabel* m_message = nullptr;
    QWidget* m_messageArea = nullptr;
    LinkButton* m_forgot = nullptr;
    QWidget* m_ring = nullptr;
};

} // namespace tendaro::auth
