// `LoginPage`: the screen of a device on which nobody is signed in. It asks
// who signs in (owner or seller), collects the phone number (and a seller's
// user name) and opens the PIN entry on top of itself; a new business goes to
// the registration screen.
#pragma once

#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;

namespace tendaro::auth {

class AuthBody;

// How the owner step brings the cloud up; the default is FirebaseInit.
struct CloudStartup
{
    // Starts an attempt without waiting.
    std::function<void()> start;
    // Waits until the cloud is ready or the time-out has passed.
    std::function<QCoro::Task<bool>(std::chrono::milliseconds)> ensureReady;
    // The error of the latest failed attempt, if any.
    std::function<std::optional<QString>()> lastError;

    static CloudStartup firebase();
};

class LoginPage : public QWidget
{
    Q_OBJECT
public:
    enum Step { ChoiceStep = 0, OwnerStep = 1, SellerStep = 2 };

    static constexpr std::chrono::milliseconds kCloudWait{15000};
    static constexpr std::chrono::milliseconds kStepAnimation{400};
    static constexpr std::chrono::milliseconds kFocusDelay{150};
    // The start-up error is cut to this many characters in the message.
    static constexpr int kErrorCut = 80;

    explicit LoginPage(ScreenContext context, QWidget* parent = nullptr);
    ~LoginPage() override;

    // Replaces FirebaseInit for every sign-in screen (tests); nullopt restores it.
    static void setCloudStartup(std::optional<CloudStartup> startup);

    // The owner step's message when the cloud did not come up in time.
    static QString cloudFailureText(const std::optional<QString>& lastError);

    int step() const { return m_step; }
    void goTo(int step);
    AuthBody* body() const { return m_body; }
    // The current step's content.
    QWidget* stepContent() const { return m_content; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildChoice();
    QWidget* buildOwner();
    QWidget* buildSeller();
    QCoro::Task<> ownerContinue();
    void sellerNext();
    void openPinEntry(std::optional<QString> phone, std::optional<QString> username,
        std::optional<QString> sellerOwnerPhone, bool isAdmin, bool remote);
    void openRegister();

    ScreenContext m_context;
    AuthBody* m_body = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_backButton = nullptr;
    QWidget* m_headerGap = nullptr;
    QWidget* m_stepHost = nullptr;
    QPointer<QWidget> m_content;
    int m_step = ChoiceStep;
    bool m_guardSet = false;
};

} // namespace tendaro::auth
