// Step 3 of 3 of a new owner's registration, and the step that creates the
// account: the owner types a four-digit PIN twice; when both agree the cloud
// creates the account and signs in, the device is cleared of any earlier
// account (its queued changes delivered first, or kept when they cannot be),
// the shop document, the phone lookup, the owner and the shop's profile are
// stored, and the shell replaces the whole registration chain. The PIN is
// never shown.
#pragma once

#include "features/auth/business_type_page.h"
#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>

class QLabel;

namespace tendaro::ui {
class IconButton;
class IconView;
class PinDots;
class PinKeypad;
} // namespace tendaro::ui

namespace tendaro::auth {

class CrossFadeHeading;

class CreatePinPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kSwitchDelay{300};
    static constexpr std::chrono::milliseconds kHeadingFade{300};
    static constexpr std::chrono::milliseconds kCloudWait{15000};
    static constexpr int kPinLength = 4;

    // What the account set-up needs of the session service: the device wipe
    // that keeps the new cloud session (nothing, or why it did not run, in
    // the user's words), and the warning shown when earlier changes could
    // not be delivered (true: go on and drop them). Tests and the app may
    // replace them; by default they use the app's session service.
    struct SessionHooks
    {
        std::function<QCoro::Task<std::optional<QString>>(const ScreenContext&)> wipeKeepingCloudSession;
        std::function<QCoro::Task<bool>(QWidget*, const ScreenContext&)> confirmUnsentChanges;
    };
    static void setSessionHooksForTesting(SessionHooks hooks);
    static SessionHooks defaultSessionHooks();

    CreatePinPage(const ScreenContext& context, RegistrationDetails details, QString tdrType,
        QWidget* parent = nullptr);
    ~CreatePinPage() override;

protected:
    void hideEvent(QHideEvent* event) override;

public:
    // The messages of a refused account ("exists", "not_verified", "network", other).
    static QString accountErrorText(const std::optional<QString>& reason);
    // The error when the cloud could not be reached: the configuration text
    // for a set-up error, else the network text.
    static QString cloudErrorText(bool configuration, const QString& lastError);
    // The shop document written at registration.
    static QVariantMap shopDocumentPreview(const RegistrationDetails& details, const QString& tdrType,
        const QString& uid, const QString& createdAt, const QString& appVersion);

    void _onKey(QChar digit);
    void _onDelete();
    // The back arrow: from the confirmation back to the first PIN, else close.
    void back();

    bool isConfirming() const { return m_confirming; }
    bool isSaving() const { return m_saving; }
    int firstLength() const { return static_cast<int>(m_first.size()); }
    int confirmLength() const { return static_cast<int>(m_confirm.size()); }
    QString errorText() const { return m_errorShown ? m_error : QString(); }
    QString statusText() const { return m_status; }
    QString title() const;
    // The opacity of the title and line shown (below 1 while they cross-fade).
    qreal headingOpacity() const;
    ui::PinKeypad* keypad() const { return m_keypad; }
    ui::PinDots* dots() const { return m_dots; }

    QCoro::Task<void> _validateAndSave();

private:
    void refresh();
    void fail(const QString& error);
    QCoro::Task<bool> _deliverEarlierChanges();
    QCoro::Task<void> _storeAccount(QString uid, QString pin);

    ScreenContext m_context;
    RegistrationDetails m_details;
    QString m_tdrType;

    QStringList m_first;
    QStringList m_confirm;
    bool m_confirming = false;
    bool m_switching = false; // the pause after the fourth digit of the first PIN
    bool m_errorShown = false;
    QString m_error;
    bool m_saving = false;
    QString m_status;

    QWidget* m_badge = nullptr;
    ui::IconView* m_lock = nullptr;
    CrossFadeHeading* m_heading = nullptr;
    ui::PinDots* m_dots = nullptr;
    QWidget* m_errorBox = nullptr;
    QLabel* m_errorLabel = nullptr;
    ui::PinKeypad* m_keypad = nullptr;
    QPointer<QWidget> m_cover;
    QLabel* m_statusLabel = nullptr;
};

} // namespace tendaro::auth
