/*
 * Paints the animated start screen and, when its timer fires, replaces it with the page that fits
 * the sign-in state. The constructor fills in missing cloud steps, starts the animations and arms
 * the timer; the logo animation starts the text one, while the dots loop on their own. decide()
 * picks the target and, for the shell, first launches runSplashCloudWork, which can go on after
 * this widget is gone. That work therefore holds its own copy of the steps and guarded pointers to
 * the state objects. Painting reads the animation values afresh at each frame.
 */
#include "splash_screen.h"

#include "app/app_shell.h"
#include "core/services/fcm_service.h"
#include "core/services/firebase_init.h"
#include "core/services/main_shop_name.h"
#include "core/services/shop_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/assets.h"
#include "core/theme/colors.h"
#include "core/widgets/animation.h"
#include "core/widgets/navigator.h"
#include "features/common/named_pages.h"
#include "widgets/tendaro_logo.h"

#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <exception>

namespace tendaro {

using ui::color::of;
namespace color = ui::color;

namespace {

// With the default delay of 2800 ms, the logo (900) and then the text (700) are done after about
// 1600 ms, so the finished brand stands for some 1200 ms before the fade.
constexpr std::chrono::milliseconds kLogoDuration{900};
constexpr std::chrono::milliseconds kTextDuration{700};
constexpr std::chrono::milliseconds kDotsDuration{1200};
constexpr qreal kLogoSize = 112;
constexpr qreal kWordMarkSize = 38;
constexpr qreal kSloganSize = 14;
const QString kSlogan = QStringLiteral("Simamia biashara yako kwa urahisi");

const QString kShellRoute = QStringLiteral("/shell");
const QString kLoginRoute = QStringLiteral("/login");
const QString kWelcomeRoute = QStringLiteral("/welcome");

qreal curve(ui::Curve kind, qreal t)
{
    // Only the input is clamped. The result may leave 0 to 1, which the elastic and back curves
    // need for their overshoot.
    return ui::easing(kind).valueForProgress(std::clamp(t, 0.0, 1.0));
}

// t over [from, to] of a whole animation, as 0 to 1.
qreal interval(qreal t, qreal from, qreal to)
{
    // For example, 0.2 over [0, 0.4] gives 0.5 and 0.3 over [0.4, 1.0] gives 0. The two bounds
    // must differ, since their distance is the divisor.
    return std::clamp((t - from) / (to - from), 0.0, 1.0);
}

QVariantAnimation* makeController(QObject* owner, std::chrono::milliseconds duration)
{
    // The owner is the parent and deletes the controller. It is returned stopped at time 0, which
    // progressOf reads as 0.
    auto* controller = new QVariantAnimation(owner);
    controller->setStartValue(0.0);
    controller->setEndValue(1.0);
    controller->setDuration(static_cast<int>(duration.count()));
    return controller;
}

qreal progressOf(const QVariantAnimation* controller)
{
    if (controller == nullptr) {
        return 1.0;
    }
    // A stopped controller has either not begun or reached its end; its time tells which. This
    // also covers instant mode, where the controllers are moved to their end without ever running.
    if (controller->state() == QAbstractAnimation::Stopped) {
        return controller->currentTime() >= controller->duration() ? 1.0 : 0.0;
    }
    return controller->currentValue().toReal();
}

QCoro::Task<std::optional<QString>> ownerCloudTasks(QPointer<AuthState> auth)
{
    std::optional<QString> error;
    // A state object that is already gone counts as no error: there is no session left to renew
    // and nothing to log.
    if (!auth) {
        co_return error;
    }
    // Both the call and the wait are inside the try, so a failure in either becomes the returned
    // text and the caller can carry on with its next steps.
    try {
        auto tasks = auth->postLoginCloudTasks();
        co_await std::move(tasks);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    co_return error;
}

QCoro::Task<std::optional<QString>> sellerCloudSession(QPointer<AuthState> auth)
{
    std::optional<QString> error;
    if (!auth) {
        co_return error;
    }
    try {
        auto session = auth->ensureCloudSession();
        co_await std::move(session);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    co_return error;
}

QCoro::Task<QStringList> shopIds(ShopService* shops, QString mainName)
{
    QStringList ids;
    // Without a shop service the list is empty, which runSplashCloudWork treats like a single
    // shop: no second subscription call.
    if (shops == nullptr) {
        co_return ids;
    }
    auto listing = shops->listShops(mainName);
    const QList<ShopInfo> list = co_await std::move(listing);
    for (const ShopInfo& shop : list) {
        ids << shop.id;
    }
    co_return ids;
}

void logAdminSub(const std::optional<QString>& error)
{
    if (error) {
        debugLog(QStringLiteral("Splash admin sub: ") + *error);
    }
}

} // namespace

SplashTarget splashTarget(bool signedIn, bool isRegistered, bool hasSeenOnboarding)
{
    // Being signed in wins over the other two flags. Signed out, either flag is enough for the
    // sign-in screen: not registered but onboarding seen gives signIn, and only both false gives
    // welcome.
    if (signedIn) {
        return SplashTarget::shell;
    }
    return isRegistered || hasSeenOnboarding ? SplashTarget::signIn : SplashTarget::welcome;
}

QString splashRouteName(SplashTarget target)
{
    switch (target) {
    case SplashTarget::shell:
        return kShellRoute;
    case SplashTarget::signIn:
        return kLoginRoute;
    case SplashTarget::welcome:
        return kWelcomeRoute;
    }
    // Reached only by a value outside the enumerators; the switch has no default, so compilers can
    // warn when a new target is not handled.
    return kWelcomeRoute;
}

SplashCloudSteps SplashCloudSteps::defaults(const ScreenContext& context)
{
    // The steps may run long after this call, so the state objects are captured as QPointers,
    // which turn null when the object is deleted. The shop service is a plain pointer and must
    // outlive the work.
    QPointer<AuthState> authGuard(context.auth);
    QPointer<BusinessState> businessGuard(context.business);
    ShopService* shops = context.shops;
    SplashCloudSteps steps;
    steps.ensureReady = [](std::chrono::milliseconds timeout) { return FirebaseInit::ensureReady(timeout); };
    // The lambda is not a coroutine itself: it passes the guard by value to one, whose frame keeps
    // its own copy. The task therefore does not depend on the lambda's captures staying alive.
    steps.postLoginCloudTasks = [authGuard] { return ownerCloudTasks(authGuard); };
    steps.ensureCloudSession = [authGuard] { return sellerCloudSession(authGuard); };
    steps.startCloudListeners = [businessGuard] {
        if (businessGuard) {
            businessGuard->startCloudListeners();
        }
    };
    steps.listShopIds = [shops](QString name) { return shopIds(shops, std::move(name)); };
    // The qualification is needed: inside this struct the plain name finds the member
    // mainShopName, which hides the free function.
    steps.mainShopName = [] { return tendaro::mainShopName(); };
    steps.updateAdminSubscription = [](QStringList topics) {
        // One topic takes the single-string overload; an empty list or several topics take the
        // list overload. This default reports no error, so logAdminSub has nothing to write for
        // it.
        if (topics.size() == 1) {
            FcmService::instance().updateAdminSubscription(topics.constFirst());
        } else {
            FcmService::instance().updateAdminSubscription(topics);
        }
        return std::optional<QString>{};
    };
    steps.setBusinessAdmin = [](QString shop, bool canSeeTeam) {
        FcmService::instance().setBusinessAdmin(shop, canSeeTeam);
        return std::optional<QString>{};
    };
    return steps;
}

QCoro::Task<void> runSplashCloudWork(
    QPointer<AuthState> auth, QPointer<BusinessState> business, SplashCloudSteps steps)
{
    // The result does not matter: whatever needs the cloud checks it itself.
    auto ready = steps.ensureReady(kSplashCloudWait);
    co_await std::move(ready);
    // The wait can last up to a minute, in which the state object may be deleted. The same check
    // follows the later waits before auth is used again.
    if (!auth) {
        co_return;
    }
    // Read after the wait and kept for the whole run, so the sign-in step, the shop listing and
    // the phone topic all follow the same role.
    const bool isOwner = auth->isAdmin();
    std::optional<QString> sessionError;
    if (isOwner) {
        auto tasks = steps.postLoginCloudTasks();
        sessionError = co_await std::move(tasks);
    } else {
        auto session = steps.ensureCloudSession();
        sessionError = co_await std::move(session);
    }
    // A failed sign-in step is logged but does not end the run; the listeners and push settings
    // below are still attempted.
    if (sessionError) {
        debugLog(QStringLiteral("Splash sign-in: ") + *sessionError);
    }
    if (!auth) {
        co_return;
    }

    // Looked up only after the session step has finished. Without a shop the listeners, shop
    // topics and team setting are skipped, but an owner still gets the phone step below.
    const std::optional<QString> shop = auth->businessUidForCurrentUser();
    if (shop) {
        steps.startCloudListeners();
        // The session's shop is subscribed before the slower listing, so its topic does not depend
        // on the other shops being found.
        logAdminSub(steps.updateAdminSubscription({*shop}));
        if (isOwner) {
            auto listing = steps.listShopIds(steps.mainShopName());
            const QStringList ids = co_await std::move(listing);
            // A list of one adds nothing to the call above. With two ids, both are sent together
            // in one second call.
            if (ids.size() > 1) {
                logAdminSub(steps.updateAdminSubscription(ids));
            }
            if (!auth) {
                co_return;
            }
        }
        // An owner passes without a look at the user record. For anyone else a missing current
        // user means false, so the optional is never read while empty.
        const bool canSeeTeam
            = isOwner || (auth->currentUser() && auth->currentUser()->permissions.canViewTeamActivity);
        logAdminSub(steps.setBusinessAdmin(*shop, canSeeTeam));
    }

    if (isOwner) {
        QString phone;
        if (auth->adminUser()) {
            phone = auth->adminUser()->phone;
        }
        // The owner's own number comes first and the business number is only the fallback. The
        // business pointer is tested here because it too may have gone during the waits.
        if (phone.isEmpty() && business) {
            phone = business->businessPhone();
        }
        logAdminSub(steps.updateAdminSubscription({phone}));
    }
}

// ---- the screen ----------------------------------------------------------------------------------

SplashScreen::SplashScreen(const ScreenContext& context, QWidget* parent)
    : SplashScreen(context, Options{}, parent)
{ }

SplashScreen::SplashScreen(const ScreenContext& context, Options options, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("splashScreen"));
    // Only empty members are filled in, so a caller can replace a single step and keep the real
    // ones for the rest.
    const SplashCloudSteps real = SplashCloudSteps::defaults(context);
    SplashCloudSteps& steps = m_options.steps;
    if (!steps.ensureReady) {
        steps.ensureReady = real.ensureReady;
    }
    if (!steps.postLoginCloudTasks) {
        steps.postLoginCloudTasks = real.postLoginCloudTasks;
    }
    if (!steps.ensureCloudSession) {
        steps.ensureCloudSession = real.ensureCloudSession;
    }
    if (!steps.startCloudListeners) {
        steps.startCloudListeners = real.startCloudListeners;
    }
    if (!steps.listShopIds) {
        steps.listShopIds = real.listShopIds;
    }
    if (!steps.mainShopName) {
        steps.mainShopName = real.mainShopName;
    }
    if (!steps.updateAdminSubscription) {
        steps.updateAdminSubscription = real.updateAdminSubscription;
    }
    if (!steps.setBusinessAdmin) {
        steps.setBusinessAdmin = real.setBusinessAdmin;
    }

    m_logo = QImage(ui::assetPath(QStringLiteral("assets/logo.png")));

    m_logoCtrl = makeController(this, kLogoDuration);
    m_textCtrl = makeController(this, kTextDuration);
    m_dotsCtrl = makeController(this, kDotsDuration);
    // A loop count of -1 repeats without end, so this controller does not finish by itself; it
    // ends with the widget that owns it.
    m_dotsCtrl->setLoopCount(-1);
    for (QVariantAnimation* controller : {m_logoCtrl, m_textCtrl, m_dotsCtrl}) {
        // Each value change only schedules a repaint. Qt merges several update() calls into one
        // paint event, so animations running together do not multiply the drawing.
        connect(controller, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    }
    // The text begins when the logo has finished, so the two durations add up rather than overlap.
    connect(m_logoCtrl, &QAbstractAnimation::finished, m_textCtrl, [this] { m_textCtrl->start(); });
    if (ui::Animations::instant()) {
        // In instant mode nothing runs: logo and text are set to their end by hand, which
        // progressOf reads as 1, and the dots stay stopped, so dotsProgress gives 0 and no dot is
        // lit.
        m_logoCtrl->setCurrentTime(m_logoCtrl->duration());
        m_textCtrl->setCurrentTime(m_textCtrl->duration());
    } else {
        m_dotsCtrl->start();
        m_logoCtrl->start();
    }

    // The decision does not wait for the animations.
    QTimer::singleShot(m_options.delay, this, &SplashScreen::decide);
}

qreal SplashScreen::logoProgress() const
{
    return progressOf(m_logoCtrl);
}

qreal SplashScreen::textProgress() const
{
    return progressOf(m_textCtrl);
}

qreal SplashScreen::dotsProgress() const
{
    // Unlike the other two, a dots controller that is not running gives 0 and not its last value,
    // because a loop has no finished state to show.
    return m_dotsCtrl != nullptr && m_dotsCtrl->state() == QAbstractAnimation::Running
        ? m_dotsCtrl->currentValue().toReal()
        : 0.0;
}

bool SplashScreen::isDotLit(int index, qreal t)
{
    // Each dot runs 0.22 of a cycle behind the one before and is lit for the first 0.45 of its own
    // cycle. At t = 0.3 the phases are 0.3, 0.08 and 0.86 (from -0.14), so dots 0 and 1 are lit
    // and dot 2 is not. At t = 0 all are unlit, as phase 0 does not count.
    qreal phase = std::fmod(t - 0.22 * index, 1.0);
    if (phase < 0) {
        phase += 1.0;
    }
    phase = std::clamp(phase, 0.0, 1.0);
    return phase > 0 && phase < 0.45;
}

void SplashScreen::decide()
{
    // The timer and a direct call may both arrive here; the flag lets only the first one navigate,
    // and a closed route must not open a page.
    if (m_decided || ui::isRouteClosed(this)) {
        return;
    }
    ui::Navigator* navigator = ui::Navigator::of(this);
    if (navigator == nullptr) {
        return;
    }
    // Set only once a navigator is found, so a call made before the widget sits in one does not
    // use up the single decision.
    m_decided = true;
    AuthState* auth = m_context.auth;
    // Without an auth state all three answers are false, which leads to the welcome screen.
    const bool signedIn = auth != nullptr && auth->currentUser().has_value();
    const SplashTarget target = splashTarget(
        signedIn, auth != nullptr && auth->isRegistered(), auth != nullptr && auth->hasSeenOnboarding());
    const QString route = splashRouteName(target);

    QWidget* page = nullptr;
    if (target == SplashTarget::shell) {
        // The session's cloud work starts before the shell is opened.
        launchDetached(
            runSplashCloudWork(m_context.auth, m_context.business, m_options.steps), [] {},
            QStringLiteral("Splash cloud work"));
        // A QCoro task runs at once up to its first real suspension, so work done inside the
        // launch could already have closed this route. The check comes before a page is created
        // that nobody would take.
        if (ui::isRouteClosed(this)) {
            return;
        }
        page = createNamedPage(route);
        // A page registered under the route name takes precedence; the shell is built directly
        // only when there is none.
        if (page == nullptr) {
            page = new AppShell(m_context);
        }
    } else {
        page = namedPageOr(
            route, target == SplashTarget::signIn ? QStringLiteral("Ingia") : QStringLiteral("Karibu"));
    }
    // The replacement runs detached, so decide() returns without waiting for the fade. Its result
    // is not needed.
    launchDetached(
        navigator->replace(page, {.name = route, .transition = ui::RouteTransition::Fade, .duration = kFade}),
        [](const ui::RouteResult&) {}, QStringLiteral("SplashScreen"));
}

// ---- drawing ---------------------------------------------------------------------------------------

void SplashScreen::paintEvent(QPaintEvent*)
{
    // The background does not move: drawn once per size, the dots and the
    // brand over it at every frame.
    const qreal ratio = devicePixelRatioF();
    // The pixmap is measured in device pixels: a 400 x 800 widget at ratio 1.5 needs 600 x 1200. A
    // resize or a move to a screen with another ratio therefore both cause a redraw.
    if (m_background.size() != size() * ratio) {
        m_background = QPixmap(size() * ratio);
        // Must be set before the painter is created, so that paintBackground can draw in the
        // widget's logical coordinates.
        m_background.setDevicePixelRatio(ratio);
        QPainter backgroundPainter(&m_background);
        backgroundPainter.setRenderHint(QPainter::Antialiasing);
        paintBackground(backgroundPainter);
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, m_background);
    paintBrand(painter);
    paintDots(painter);
}

void SplashScreen::paintBackground(QPainter& painter)
{
    const QRectF box = QRectF(rect());
    // Has to come first and cover the whole box, because a new QPixmap starts with undefined
    // content.
    painter.fillRect(box, of(color::kNavy));

    // The faint dot grid.
    painter.setPen(Qt::NoPen);
    painter.setBrush(of(color::kWhite, 16));
    constexpr qreal kGrid = 26;
    // Half a step of margin, then every 26: a width of 60 gets columns at 13 and 39.
    for (qreal y = kGrid / 2; y < box.height(); y += kGrid) {
        for (qreal x = kGrid / 2; x < box.width(); x += kGrid) {
            painter.drawEllipse(QPointF(x, y), 1.2, 1.2);
        }
    }

    // Two faint diagonal bands.
    painter.save();
    painter.translate(box.center());
    painter.rotate(-32);
    // The diagonal is the longest line in the box, so a band reaching that far to both sides of
    // the centre crosses it fully even when turned. A 300 x 400 box has a reach of 500 and bands
    // 1000 long.
    const qreal reach = std::hypot(box.width(), box.height());
    painter.fillRect(QRectF(-reach, -box.height() * 0.32, reach * 2, 90), of(color::kWhite, 9));
    painter.fillRect(QRectF(-reach, box.height() * 0.2, reach * 2, 46), of(color::kWhite, 7));
    painter.restore();

    // Translucent circles.
    painter.setBrush(of(color::kWhite, 12));
    // No outline is drawn: the pen was switched off before the save, so the restore above brings
    // that state back.
    painter.drawEllipse(QPointF(box.width() * 0.08, box.height() * 0.86), 170, 170);
    painter.drawEllipse(QPointF(box.width() * 0.9, box.height() * 0.78), 96, 96);
    painter.setBrush(of(color::kWhite, 8));
    painter.drawEllipse(QPointF(box.width() * 0.18, box.height() * 0.14), 58, 58);

    // The amber block at the top right.
    painter.save();
    // The origin lies near the corner and the block reaches far above and to the right of it, so
    // the widget's edges cut it off and only its lower left part shows.
    painter.translate(box.width() - 70, 20);
    painter.rotate(18);
    QPainterPath block;
    block.addRoundedRect(QRectF(-90, -150, 220, 210), 36, 36);
    painter.fillPath(block, of(color::kAmber));
    painter.restore();
}

void SplashScreen::paintBrand(QPainter& painter)
{
    const QRectF box = QRectF(rect());
    const qreal logoT = logoProgress();
    const qreal textT = textProgress();

    // Raised by half the logo's size, so at full scale the logo's lower edge lies on the middle of
    // the screen and the text starts 28 below it.
    const QPointF logoCentre(box.center().x(), box.center().y() - 56);
    const qreal scale = curve(ui::Curve::ElasticOut, logoT);
    // The scale takes the whole 900 ms, but the opacity is complete at 0.4 of it, 360 ms, so the
    // elastic swing is seen at full strength.
    const qreal opacity = curve(ui::Curve::EaseIn, interval(logoT, 0, 0.4));
    // In radians: the logo starts about 4.6 degrees anticlockwise and ends upright. The conversion
    // to degrees follows at the rotate call.
    const qreal turn = -0.08 * (1 - curve(ui::Curve::EaseOutBack, logoT));

    painter.save();
    painter.setOpacity(opacity);
    painter.translate(logoCentre);
    painter.rotate(turn * 180 / M_PI);
    painter.scale(scale, scale);
    const QRectF logoRect(-kLogoSize / 2, -kLogoSize / 2, kLogoSize, kLogoSize);
    if (!m_logo.isNull()) {
        // Fits the picture into the square without distortion: 400 x 200 becomes 112 x 56, centred
        // on the origin. A logo that could not be loaded is replaced by the drawn tile below.
        const QSizeF fitted = QSizeF(m_logo.size()).scaled(logoRect.size(), Qt::KeepAspectRatio);
        painter.drawImage(
            QRectF(-fitted.width() / 2, -fitted.height() / 2, fitted.width(), fitted.height()), m_logo);
    } else {
        QPainterPath tile;
        tile.addRoundedRect(logoRect, 28, 28);
        painter.fillPath(tile, of(color::kWhite));
        QFont mark = font();
        mark.setPixelSize(64);
        mark.setWeight(QFont::Black);
        painter.setFont(mark);
        painter.setPen(of(color::kNavy));
        painter.drawText(logoRect, Qt::AlignCenter, QStringLiteral("T"));
    }
    painter.restore();

    // The word mark and the slogan.
    QFont wordFont = font();
    wordFont.setPixelSize(static_cast<int>(kWordMarkSize));
    wordFont.setWeight(QFont::Bold);
    wordFont.setLetterSpacing(QFont::AbsoluteSpacing, 2);
    QFont sloganFont = font();
    sloganFont.setPixelSize(static_cast<int>(kSloganSize));
    sloganFont.setWeight(QFont::Medium);
    // Metrics are a snapshot of the font, so they are taken after size, weight and letter spacing
    // are set; otherwise the centring would be off.
    const QFontMetricsF wordMetrics(wordFont);
    const QFontMetricsF sloganMetrics(sloganFont);
    const QString lead = QString::fromLatin1(ui::kWordMarkLead);
    const QString tail = QString::fromLatin1(ui::kWordMarkTail);
    const qreal leadWidth = wordMetrics.horizontalAdvance(lead);
    const qreal wordWidth = leadWidth + wordMetrics.horizontalAdvance(tail);
    const qreal blockHeight = wordMetrics.height() + 8 + sloganMetrics.height();
    // The text starts half its block height too low and rises to its place: a block 70 high begins
    // 35 down. Both lines use the same top, so they move together.
    const qreal slide = (1 - curve(ui::Curve::EaseOutCubic, textT)) * blockHeight * 0.5;
    const qreal top = logoCentre.y() + kLogoSize / 2 + 28 + slide;

    painter.save();
    painter.setOpacity(curve(ui::Curve::EaseIn, interval(textT, 0, 0.7)));
    painter.setFont(wordFont);
    const qreal left = box.center().x() - wordWidth / 2;
    const qreal baseline = top + wordMetrics.ascent();
    painter.setPen(of(color::kWhite));
    painter.drawText(QPointF(left, baseline), lead);
    painter.setPen(of(color::kAmber));
    painter.drawText(QPointF(left + leadWidth, baseline), tail);
    painter.restore();

    painter.save();
    // The slogan begins to appear at 0.4 of the text animation (280 ms), while the word mark is
    // still fading in until 0.7 (490 ms).
    painter.setOpacity(curve(ui::Curve::EaseIn, interval(textT, 0.4, 1.0)));
    painter.setFont(sloganFont);
    painter.setPen(of(color::kWhite, 150));
    painter.drawText(QRectF(0, top + wordMetrics.height() + 8, box.width(), sloganMetrics.height()),
        Qt::AlignHCenter | Qt::AlignTop, kSlogan);
    painter.restore();
}

void SplashScreen::paintDots(QPainter& painter)
{
    const QRectF box = QRectF(rect());
    const qreal t = dotsProgress();
    constexpr qreal kDot = 7;
    constexpr qreal kBar = 24;
    constexpr qreal kGap = 8;
    qreal total = 0;
    for (int i = 0; i < 3; ++i) {
        // The width is summed first because lit dots are wider, and the row must stay centred as
        // they change: 37 with none lit, 71 with two (24 + 8 + 24 + 8 + 7).
        total += (isDotLit(i, t) ? kBar : kDot) + (i < 2 ? kGap : 0);
    }
    qreal x = box.center().x() - total / 2;
    const qreal y = box.height() - 64;
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 3; ++i) {
        const bool lit = isDotLit(i, t);
        const qreal width = lit ? kBar : kDot;
        painter.setBrush(lit ? of(color::kAmber) : of(color::kWhite, 70));
        painter.drawRoundedRect(QRectF(x, y, width, kDot), kDot / 2, kDot / 2);
        x += width + kGap;
    }
}

} // namespace tendaro
