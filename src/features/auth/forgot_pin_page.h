// Lets an owner or a seller who forgot the PIN set a new one with a six-digit
// code the server sends by SMS or e-mail. Closes with true after a new PIN
// was saved, false from the back arrow. For the owner, the new PIN then signs
// the owner in through the cloud, replacing another owner's data on this
// device, so the PIN entry screen's check on the device accepts it.
#pragma once

#include "cloud/cloud_error.h"
#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro::ui {
class IconView;
class TopBar;
} // namespace tendaro::ui

namespace tendaro::auth {

class ForgotPinPage : public QWidget
{
    Q_OBJECT
public:
    // noSender: the cloud sends no codes (no SMS sender set up here).
    enum class Step { send, verify, noEmail, noSender };

    static constexpr std::chrono::milliseconds kCloudWait{20000};
    static constexpr std::chrono::milliseconds kCallTimeout{60000};

    // What the screen needs beyond the cloud functions: the owner's cloud
    // sign-in with the new PIN (replacing another owner's data here) and the
    // WhatsApp chat with support. Tests may replace them.
    struct Hooks
    {
        std::function<QCoro::Task<void>(ScreenContext, QString phone, QString pin)> ownerSignIn;
        std::function<QCoro::Task<bool>(ScreenContext, QString text)> openWhatsApp;
    };
    static void setHooksForTesting(Hooks hooks);
    static Hooks defaultHooks();

    ForgotPinPage(
        const ScreenContext& context, QString phone, QString username = {}, QWidget* parent = nullptr);

    // The Swahili text for a failed call: by the reason word in the message,
    // else by the error code.
    static QString _messageFor(const cloud::CloudError& error, bool sms);
    // The cloud's refusal of a reset code because no SMS sender is set up
    // (its outbox must not carry one).
    static bool _noSenderRefusal(const cloud::CloudError& error);
    // Why no code can be sent and what to do instead, for the owner or a
    // seller.
    static QString noSenderText(bool seller);

    bool _seller() const { return !m_username.isEmpty(); }
    // Whether the owner's new PIN, signing him in here, wipes the books of
    // another account (another owner's, or a seller's of another owner).
    bool _replacesAnotherAccount() const;
    Step step() const { return m_step; }
    bool isBusy() const { return m_busy; }
    QString errorText() const { return m_error; }
    bool sentBySms() const { return m_sms; }
    QString maskedDestination() const { return m_masked; }
    QLineEdit* codeField() const { return m_code; }
    QLineEdit* pinField() const { return m_pin; }
    QLineEdit* repeatField() const { return m_repeat; }
    QPushButton* primaryButton() const { return m_primary; }
    QPushButton* resendButton() const { return m_resend; }
    QPushButton* whatsAppButton() const { return m_whatsApp; }
    QLabel* explanation() const { return m_text; }

    QCoro::Task<void> _sendCode();
    QCoro::Task<void> _confirm();
    QCoro::Task<bool> _ensureFirebase();
    void goBack();

private:
    void refresh();
    void setError(const QString& error);
    // The main till, whose cloud this till works through, does not answer.
    bool mainTillAway() const;
    // _messageFor, naming the main till where it is the one not answering.
    QString failureText(const cloud::CloudError& error, bool sms) const;

    ScreenContext m_context;
    QString m_phone;
    QString m_username;
    Step m_step = Step::send;
    bool m_busy = false;
    QString m_error;
    QString m_masked;
    bool m_sms = false;

    ui::TopBar* m_topBar = nullptr;
    ui::IconView* m_badgeIcon = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_subject = nullptr;
    QWidget* m_verifyBox = nullptr;
    QLabel* m_codeLabel = nullptr;
    QLineEdit* m_code = nullptr;
    QLineEdit* m_pin = nullptr;
    QLineEdit* m_repeat = nullptr;
    QPushButton* m_primary = nullptr;
    QWidget* m_primarySpinner = nullptr;
    QPushButton* m_resend = nullptr;
    QPushButton* m_whatsApp = nullptr;
    QLabel* m_errorLabel = nullptr;
};

} // namespace tendaro::auth
