// `SplashScreen`: the first screen of every start, and where the app starts
// again after a change of shop. It shows the brand for 2.8 seconds, then
// replaces itself (a 600 ms fade) with the shell when someone is signed in,
// the sign-in screen when the device knows an owner or has seen the
// onboarding, and the welcome screen otherwise. For a signed-in user it
// also starts the session's cloud work in the background.
#pragma once

#include "features/common/screen_context.h"

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace tendaro {

enum class SplashTarget { shell, signIn, welcome };

// Where the splash leads.
SplashTarget splashTarget(bool signedIn, bool isRegistered, bool hasSeenOnboarding);
// "/shell", "/login" or "/welcome".
QString splashRouteName(SplashTarget target);

// The background cloud work of a signed-in user, one step after another.
// Each member has a default that reaches the real service.
struct SplashCloudSteps
{
    // FirebaseInit::ensureReady.
    std::function<QCoro::Task<bool>(std::chrono::milliseconds timeout)> ensureReady;
    // AuthState::postLoginCloudTasks (owner) / ensureCloudSession (seller):
    // none, or the error to log.
    std::function<QCoro::Task<std::optional<QString>>()> postLoginCloudTasks;
    std::function<QCoro::Task<std::optional<QString>>()> ensureCloudSession;
    // BusinessState::startCloudListeners; returns at once.
    std::function<void()> startCloudListeners;
    // The owner's shop ids, the main shop first (ShopService::listShops,
    // given the main shop's name).
    std::function<QCoro::Task<QStringList>(QString mainShopName)> listShopIds;
    std::function<QString()> mainShopName;
    // The push-message settings: none, or the error to log.
    std::function<std::optional<QString>(QStringList topics)> updateAdminSubscription;
    std::function<std::optional<QString>(QString shopId, bool canSeeTeam)> setBusinessAdmin;

    // The real steps for the context's state objects and services (not
    // owned; they outlive the task).
    static SplashCloudSteps defaults(const ScreenContext& context);
};

inline constexpr std::chrono::milliseconds kSplashCloudWait{60000};

// The background task: waits for the cloud (60 s at most), renews the
// session, then starts the listeners and the push-message settings for the
// session's shop. Failures are logged ("Splash sign-in: ", "Splash admin
// sub: "), never reported.
QCoro::Task<void> runSplashCloudWork(
    QPointer<AuthState> auth, QPointer<BusinessState> business, SplashCloudSteps steps);

class SplashScreen : public QWidget
{
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kDelay{2800};
    static constexpr std::chrono::milliseconds kFade{600};

    struct Options
    {
        std::chrono::milliseconds delay = kDelay;
        // Filled with SplashCloudSteps::defaults where left empty.
        SplashCloudSteps steps;
    };

    explicit SplashScreen(const ScreenContext& context, QWidget* parent = nullptr);
    SplashScreen(const ScreenContext& context, Options options, QWidget* parent = nullptr);

    // The routing decision (the timer calls it; tests may call it sooner).
    void decide();

    // Animation values, 0 to 1 (tests and painting).
    qreal logoProgress() const;
    qreal textProgress() const;
    qreal dotsProgress() const;
    // Whether loading dot i (0, 1, 2) is lit at dots progress t.
    static bool isDotLit(int index, qreal t);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void paintBackground(QPainter& painter);
    void paintBrand(QPainter& painter);
    void paintDots(QPainter& painter);

    ScreenContext m_context;
    Options m_options;
    QVariantAnimation* m_logoCtrl = nullptr;
    QVariantAnimation* m_textCtrl = nullptr;
    QVariantAnimation* m_dotsCtrl = nullptr;
    QImage m_logo;
    QPixmap m_background;
    bool m_decided = false;
};

} // namespace tendaro
