// Proves that the user holds a phone number: sends a six-digit code by SMS
// as soon as it opens and verifies the code typed. Closes with true when the
// number is verified (or, without a verifier, when the cloud has codes
// turned off), false from the skip button or when codes are off for a
// caller with a verifier, and nothing from the back arrow.
#pragma once

#include "core/services/otp_service.h"
#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tendaro {
class Timer;
}
namespace tendaro::ui {
class TopBar;
}

namespace tendaro::auth {

class OtpVerifyPage : public QWidget
{
    Q_OBJECT
public:
    // Given the six-digit code: nothing when accepted, else an error key
    // ("wrong_code", "expired", "locked", "no_request", "network", ...).
    using Verifier = std::function<QCoro::Task<std::optional<QString>>(QString code)>;

    static constexpr int kCooldownSeconds = 60;

    OtpVerifyPage(const ScreenContext& context, QString phone, QString subtitle, Verifier verifier = {},
        QString skipLabel = {}, QWidget* parent = nullptr);
    ~OtpVerifyPage() override;

    // The messages, by status and key.
    static QString sendMessage(OtpSendStatus status);
    static QString verifyMessage(OtpVerifyStatus status);
    static QString _verifierMessage(const QString& key);
    // The resend button's label for the seconds left.
    static QString resendLabel(int cooldown);

    QString _phoneDisplay() const;
    QLineEdit* codeField() const { return m_code; }
    QPushButton* verifyButton() const { return m_verify; }
    QPushButton* resendButton() const { return m_resend; }
    QPushButton* skipButton() const { return m_skip; }
    QString errorText() const { return m_error; }
    QString infoText() const { return m_info; }
    int cooldown() const { return m_cooldown; }
    bool isSending() const { return m_sending; }
    bool isVerifying() const { return m_verifying; }

    QCoro::Task<void> _send();
    QCoro::Task<void> _verify();

protected:
    void showEvent(QShowEvent* event) override;

private:
    OtpService* otp() const;
    void _startCooldown();
    void refresh();
    void closeWith(bool value);

    ScreenContext m_context;
    QString m_phone;
    QString m_subtitle;
    Verifier m_verifier;
    QString m_skipLabel;

    bool m_sending = true;
    bool m_verifying = false;
    bool m_started = false;
    QString m_error;
    QString m_info;
    int m_cooldown = 0;
    QPointer<Timer> m_timer;

    ui::TopBar* m_topBar = nullptr;
    QLineEdit* m_code = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_verify = nullptr;
    QWidget* m_verifySpinner = nullptr;
    QPushButton* m_resend = nullptr;
    QPushButton* m_skip = nullptr;
};

} // namespace tendaro::auth
