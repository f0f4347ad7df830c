#include "features/auth/create_pin_page.h"

#include "cloud/cloud_api.h"
#include "core/services/cloud_functions.h"
#include "core/services/fcm_service.h"
#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/services/update_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/overlay_host.h"
#include "core/widgets/progress_ring.h"
#include "features/auth/registration_parts.h"
#include "models/date_time.h"
#include "widgets/pin_pad.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <array>
#include <utility>

namespace tendaro::auth {

using namespace ui;

namespace {

CreatePinPage::SessionHooks& hooks()
{
    static CreatePinPage::SessionHooks h = CreatePinPage::defaultSessionHooks();
    return h;
}

// Takes every tap while saving, but is down while a question of the set-up
// is open. It lies over the whole window, not only over this screen: a wide
// window shows the screen inside a frame, and whatever lies beside it must
// not stay tappable or show through.
class SavingCover : public QWidget
{
public:
    using QWidget::QWidget;

    void coverAll(QWidget* host)
    {
        if (host != m_host) {
            if (m_host) {
                m_host->removeEventFilter(this);
            }
            m_host = host;
            setParent(host);
            host->installEventFilter(this);
        }
        setGeometry(host->rect());
        show();
        raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_host && event->type() == QEvent::Resize) {
            setGeometry(m_host->rect());
        }
        return false;
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    QPointer<QWidget> m_host;
};

QString joined(const QStringList& digits)
{
    return digits.join(QString());
}

} // namespace

// The title and the line under it. A change cross-fades: the new texts fade
// in over the old ones, which fade out, both laid in the same place. The fade
// is in the text colours, not a graphics effect: on a wide window the screen
// is drawn through a graphics view, which places widget effects wrongly.
class CrossFadeHeading : public QWidget
{
public:
    explicit CrossFadeHeading(QWidget* parent = nullptr)
        : QWidget(parent)
    {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(0, 0, 0, 0);
        for (Layer& layer : m_layers) {
            layer.block = new QWidget;
            auto* column = new QVBoxLayout(layer.block);
            column->setContentsMargins(0, 0, 0, 0);
            column->setSpacing(10);
            layer.title = makeText({}, 24, QFont::ExtraBold, color::kNavy);
            layer.title->setObjectName(QStringLiteral("title"));
            layer.title->setAlignment(Qt::AlignHCenter);
            column->addWidget(layer.title);
            layer.line = makeText({}, 14, QFont::Normal, color::kMutedInk);
            layer.line->setObjectName(QStringLiteral("subtitle"));
            layer.line->setAlignment(Qt::AlignHCenter);
            column->addWidget(layer.line);
            grid->addWidget(layer.block, 0, 0);
        }
        setOpacity(m_layers[1], 0);
        m_layers[1].block->hide();
    }

    QString title() const { return shown().title->text(); }
    qreal opacity() const { return shown().opacity; }

    // The first texts show at once; later ones cross-fade over `fade`.
    void setTexts(const QString& title, const QString& line, std::chrono::milliseconds fade)
    {
        if (holds(shown(), title, line)) {
            return;
        }
        if (m_running) {
            m_running->stop(); // deletes itself
        }
        Layer& out = shown();
        if (out.title->text().isEmpty()) {
            out.title->setText(title);
            out.line->setText(line);
            return;
        }
        m_shown = 1 - m_shown;
        Layer& in = shown();
        // Back to the texts still fading out: they return from where they are.
        const qreal inFrom = in.block->isVisibleTo(this) && holds(in, title, line) ? in.opacity : 0;
        const qreal outFrom = out.opacity;
        in.title->setText(title);
        in.line->setText(line);
        setOpacity(in, inFrom);
        in.block->show();
        m_running = animate(
            this, fade, Curve::EaseInOut,
            [&in, &out, inFrom, outFrom](qreal t) {
                setOpacity(in, inFrom + (1 - inFrom) * t);
                setOpacity(out, outFrom * (1 - t));
            },
            [&out] { out.block->hide(); });
    }

private:
    struct Layer
    {
        QWidget* block = nullptr;
        QLabel* title = nullptr;
        QLabel* line = nullptr;
        qreal opacity = 1;
    };
    static bool holds(const Layer& layer, const QString& title, const QString& line)
    {
        return layer.title->text() == title && layer.line->text() == line;
    }
    static void setOpacity(Layer& layer, qreal opacity)
    {
        layer.opacity = opacity;
        const std::pair<QLabel*, QRgb> inks[] = {{layer.title, color::kNavy}, {layer.line, color::kMutedInk}};
        for (const auto& [label, rgba] : inks) {
            QColor ink = QColor::fromRgba(rgba);
            ink.setAlphaF(ink.alphaF() * static_cast<float>(opacity));
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, ink);
            label->setPalette(palette);
        }
    }
    Layer& shown() { return m_layers[static_cast<std::size_t>(m_shown)]; }
    const Layer& shown() const { return m_layers[static_cast<std::size_t>(m_shown)]; }

    std::array<Layer, 2> m_layers{};
    int m_shown = 0;
    QPointer<QVariantAnimation> m_running;
};

void CreatePinPage::setSessionHooksForTesting(SessionHooks h)
{
    hooks() = h.wipeKeepingCloudSession ? std::move(h) : defaultSessionHooks();
}

CreatePinPage::CreatePinPage(
    const ScreenContext& context, RegistrationDetails details, QString tdrType, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_details(std::move(details))
    , m_tdrType(std::move(tdrType))
{
    setObjectName(QStringLiteral("CreatePinPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeStepRow(3, [this] { back(); }));

    auto* middle = new QWidget;
    auto* layout = new QVBoxLayout(middle);
    layout->setContentsMargins(24, 8, 24, 24);
    layout->setSpacing(10);
    m_badge = new QWidget;
    m_badge->setFixedSize(76, 76);
    auto* badgeLayout = new QVBoxLayout(m_badge);
    m_lock = new IconView(QStringLiteral("lock_open"), 34, color::of(color::kNavy));
    badgeLayout->addWidget(m_lock, 0, Qt::AlignCenter);
    layout->addWidget(m_badge, 0, Qt::AlignHCenter);
    layout->addSpacing(6);
    m_heading = new CrossFadeHeading;
    layout->addWidget(m_heading);
    layout->addSpacing(18);
    m_dots = new PinDots(kPinLength);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);

    m_errorBox = new QWidget;
    m_errorBox->setObjectName(QStringLiteral("errorBox"));
    m_errorBox->setStyleSheet(QStringLiteral("#errorBox { background: %1; border-radius: 10px; }")
                                  .arg(color::css(color::kErrorTint)));
    auto* errorRow = new QHBoxLayout(m_errorBox);
    errorRow->setContentsMargins(12, 8, 12, 8);
    errorRow->addWidget(
        new IconView(QStringLiteral("error_outline"), 18, color::of(color::kRed)), 0, Qt::AlignTop);
    m_errorLabel = makeText({}, 13, QFont::Medium, color::kRed);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    errorRow->addWidget(m_errorLabel, 1);
    m_errorBox->hide();
    layout->addWidget(m_errorBox);
    layout->addStretch(1);

    m_keypad = new PinKeypad;
    connect(m_keypad, &PinKeypad::digitPressed, this, [this](QChar d) { _onKey(d); });
    connect(m_keypad, &PinKeypad::deletePressed, this, [this] { _onDelete(); });
    layout->addWidget(m_keypad);
    column->addWidget(middle, 1);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    BodyOptions options;
    options.desktopHeight = 820;
    options.onDigit = [this](QChar d) { _onKey(d); };
    options.onDelete = [this] { _onDelete(); };
    outer->addWidget(wrapInAuthBody(content, options));

    m_cover = new SavingCover(this);
    m_cover->setObjectName(QStringLiteral("savingCover"));
    m_cover->setAutoFillBackground(true);
    QPalette coverPal = m_cover->palette();
    coverPal.setColor(QPalette::Window, color::of(color::kWhite, 235));
    m_cover->setPalette(coverPal);
    auto* coverLayout = new QVBoxLayout(m_cover);
    coverLayout->addStretch(1);
    coverLayout->addWidget(new ProgressRing(40, 3, color::of(color::kNavy)), 0, Qt::AlignHCenter);
    coverLayout->addSpacing(16);
    m_statusLabel = makeText({}, 16, QFont::DemiBold, color::kNavy);
    m_statusLabel->setObjectName(QStringLiteral("statusText"));
    m_statusLabel->setAlignment(Qt::AlignHCenter);
    coverLayout->addWidget(m_statusLabel);
    auto* wait = makeText(QStringLiteral("Tafadhali subiri..."), 13, QFont::Normal, color::kMutedInk);
    wait->setAlignment(Qt::AlignHCenter);
    coverLayout->addWidget(wait);
    coverLayout->addStretch(1);
    m_cover->hide();
    // A question of the set-up opens over this screen: the cover steps
    // aside for it, so it can be answered, and comes back after it.
    connect(new CoverWatcher(this), &CoverWatcher::changed, this, [this] { refresh(); });

    // The system's back action does nothing while saving.
    QPointer<CreatePinPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self) {
            if (Navigator* navigator = Navigator::of(self)) {
                navigator->setPopGuard(self, [self] { return !self || !self->m_saving; });
            }
        }
    });
    refresh();
}

CreatePinPage::~CreatePinPage()
{
    // Parented to the window while shown.
    delete m_cover;
}

void CreatePinPage::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_cover) {
        m_cover->hide();
    }
}

QString CreatePinPage::title() const
{
    return m_heading->title();
}

qreal CreatePinPage::headingOpacity() const
{
    return m_heading->opacity();
}

void CreatePinPage::refresh()
{
    const QColor ink = m_confirming ? color::of(color::kAmber) : color::of(color::kNavy);
    m_lock->setName(m_confirming ? QStringLiteral("lock") : QStringLiteral("lock_open"));
    m_lock->setColor(ink);
    QColor badgeFill = ink;
    badgeFill.setAlpha(28);
    m_badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 38px;").arg(badgeFill.name(QColor::HexArgb)));
    m_heading->setTexts(
        m_confirming ? QStringLiteral("Thibitisha PIN Yako") : QStringLiteral("Tengeneza PIN Yako"),
        m_confirming ? QStringLiteral("Ingiza tena PIN uliyotengeneza")
                     : QStringLiteral("Hatua 3 ya 3 — PIN ya namba 4 itakayolinda akaunti yako"),
        kHeadingFade);
    m_dots->setColor(ink);
    m_dots->setFilled(m_confirming ? confirmLength() : firstLength());
    m_errorLabel->setText(m_error);
    m_errorBox->setVisible(m_errorShown);
    m_statusLabel->setText(m_status);
    if (m_saving && isVisible() && !isCovered(this)) {
        static_cast<SavingCover*>(m_cover.data())->coverAll(overlayHostFor(this));
    } else if (m_cover) {
        m_cover->hide();
    }
}

void CreatePinPage::_onKey(QChar digit)
{
    if (m_saving || m_switching) {
        return;
    }
    m_errorShown = false;
    QPointer<CreatePinPage> self(this);
    if (m_confirming) {
        if (m_confirm.size() < kPinLength) {
            m_confirm.append(QString(digit));
            if (m_confirm.size() == kPinLength) {
                m_switching = true;
                Timer::singleShot(kSwitchDelay, this, [self] {
                    if (!self || isRouteClosed(self)) {
                        return;
                    }
                    self->m_switching = false;
                    launchDetached(
                        self->_validateAndSave(), [] {}, QStringLiteral("CreatePinPage._validateAndSave"));
                });
            }
        }
    } else if (m_first.size() < kPinLength) {
        m_first.append(QString(digit));
        if (m_first.size() == kPinLength) {
            // Keys are ignored until the switch, so the confirmation always
            // compares four digits.
            m_switching = true;
            Timer::singleShot(kSwitchDelay, this, [self] {
                if (!self || isRouteClosed(self)) {
                    return;
                }
                self->m_switching = false;
                self->m_confirming = true;
                self->refresh();
            });
        }
    }
    refresh();
}

void CreatePinPage::_onDelete()
{
    if (m_saving || m_switching) {
        return;
    }
    m_errorShown = false;
    QStringList& pin = m_confirming ? m_confirm : m_first;
    if (!pin.isEmpty()) {
        pin.removeLast();
    }
    refresh();
}

void CreatePinPage::back()
{
    if (m_saving) {
        return;
    }
    if (m_confirming) {
        m_confirming = false;
        m_switching = false;
        m_confirm.clear();
        m_errorShown = false;
        refresh();
        return;
    }
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->maybePop();
    }
}

void CreatePinPage::fail(const QString& error)
{
    m_saving = false;
    m_status.clear();
    m_error = error;
    m_errorShown = !error.isEmpty();
    m_first.clear();
    m_confirm.clear();
    m_confirming = false;
    refresh();
    if (m_errorShown) {
        m_dots->shake();
    }
}

QString CreatePinPage::accountErrorText(const std::optional<QString>& reason)
{
    if (reason == QStringLiteral("exists")) {
        return QStringLiteral("Namba hii tayari imesajiliwa. Rudi nyuma na tumia \"Ingia\".");
    }
    if (reason == QStringLiteral("not_verified")) {
        return QStringLiteral("Uthibitisho wa namba umeisha muda. Rudi nyuma uthibitishe tena.");
    }
    if (reason == QStringLiteral("network")) {
        return QStringLiteral("Hakuna mtandao. Jaribu tena.");
    }
    return QStringLiteral("Imeshindikana kuunda akaunti. Jaribu tena.");
}

QString CreatePinPage::cloudErrorText(bool configuration, const QString& lastError)
{
    if (configuration) {
        return QStringLiteral("Tatizo la usanidi wa Firebase. [") + lastError + QStringLiteral("]");
    }
    return QStringLiteral("Hakuna mtandao. Usajili unahitaji intaneti — unganisha kisha jaribu tena.");
}

QVariantMap CreatePinPage::shopDocumentPreview(const RegistrationDetails& details, const QString& tdrType,
    const QString& uid, const QString& createdAt, const QString& appVersion)
{
    QVariantMap doc{
        {QStringLiteral("uid"), uid},
        {QStringLiteral("ownerName"), details.ownerName},
        {QStringLiteral("phone"), FirestoreService::normalizePhone(details.phone)},
        {QStringLiteral("businessName"), details.businessName},
        {QStringLiteral("businessPhone"), businessPhoneOf(details.phone)},
        {QStringLiteral("businessAddress"), details.businessAddress},
        {QStringLiteral("tdrType"), tdrType},
        {QStringLiteral("createdAt"), createdAt},
        {QStringLiteral("appVersion"), appVersion},
    };
    if (!details.email.isEmpty()) {
        doc.insert(QStringLiteral("email"), details.email);
    }
    return doc;
}

QCoro::Task<void> CreatePinPage::_validateAndSave()
{
    if (m_saving) {
        co_return;
    }
    // (1) The two PINs must agree.
    if (m_first != m_confirm) {
        m_error = QStringLiteral("PIN hazilingani — jaribu tena");
        m_errorShown = true;
        m_confirm.clear();
        refresh();
        m_dots->shake();
        co_return;
    }
    const QString pin = joined(m_first);
    LifetimeGuard guard(this);
    m_saving = true;
    m_status = QStringLiteral("Inaunganisha na mtandao...");
    refresh();

    // (2) The cloud must be up.
    launchDetached(
        FirebaseInit::start(), [] {}, QStringLiteral("FirebaseInit.start"));
    auto readying = FirebaseInit::ensureReady(kCloudWait);
    const bool ready = co_await std::move(readying);
    if (!guard) {
        co_return;
    }
    if (!ready) {
        fail(cloudErrorText(
            FirebaseInit::lastErrorIsConfiguration(), FirebaseInit::lastError().value_or(QString())));
        co_return;
    }

    // (3) Changes an earlier account made on this device go out first, or
    // stay when the owner says so.
    auto delivering = _deliverEarlierChanges();
    const bool goOn = co_await std::move(delivering);
    if (!guard) {
        co_return;
    }
    if (!goOn) {
        fail(QString());
        co_return;
    }

    // (4) The account; a refusal leaves the device as it was.
    m_status = QStringLiteral("Inaunda akaunti yako...");
    refresh();
    CloudFunctions* functions = m_context.functions;
    std::optional<QString> refusal = QStringLiteral("network");
    if (functions) {
        auto creating = functions->registerAccount(m_details.phone, pin);
        refusal = co_await std::move(creating);
    }
    // (5) The new owner's cloud user id.
    QString uid;
    if (m_context.cloud) {
        if (const auto user = m_context.cloud->currentUser()) {
            uid = user->uid;
        }
    }
    if (!guard) {
        co_return;
    }
    if (refusal || uid.isEmpty()) {
        fail(accountErrorText(refusal ? refusal : std::optional<QString>(QStringLiteral("failed"))));
        co_return;
    }

    // (6) The earlier account and shop leave the device; the new session
    // stays. Nothing of the new shop goes into books that were not wiped.
    auto wiping = hooks().wipeKeepingCloudSession(m_context);
    const std::optional<QString> notWiped = co_await std::move(wiping);
    if (!guard) {
        co_return;
    }
    if (notWiped) {
        if (m_context.firestore) {
            // The session is the new account's, not the books' owner's.
            auto ending = m_context.firestore->signOut();
            co_await std::move(ending);
            if (!guard) {
                co_return;
            }
        }
        fail(*notWiped);
        co_return;
    }

    // (7) The new shop and owner.
    m_status = QStringLiteral("Inahifadhi taarifa za biashara...");
    refresh();
    auto storing = _storeAccount(uid, pin);
    co_await std::move(storing);
    if (!guard) {
        co_return;
    }

    // (8) The shell, once the owner is stored. The new shop listens to the
    // cloud from now on, as after a PIN sign-in: another till's sales must not
    // wait for the next start of the app.
    AuthState* auth = m_context.auth;
    const bool stored = auth && auth->adminUser() && auth->adminUser()->id == uid && auth->isRegistered();
    if (stored && m_context.business) {
        m_context.business->startCloudListeners();
    }
    if (!stored || !openShell(this)) {
        fail(QStringLiteral("Imeshindikana kuhifadhi akaunti kwenye kifaa. Jaribu tena."));
        co_return;
    }
}

QCoro::Task<bool> CreatePinPage::_deliverEarlierChanges()
{
    AuthState* auth = m_context.auth;
    FirestoreService* firestore = m_context.firestore;
    if (!firestore) {
        co_return true;
    }
    // What a wipe would lose: queued writes, and records the cloud never
    // confirmed though nothing is queued for them.
    BusinessState* business = m_context.business;
    const auto nothingUnsent = [firestore, business] {
        return firestore->pendingCount() == 0 && (!business || business->unconfirmedRecordCount() == 0);
    };
    const bool earlierOwner = auth && auth->adminUser();
    LifetimeGuard guard(this);
    // The earlier account's books are wiped for the new one: never when that
    // account could not sign in again.
    if (const std::optional<QString> refused
        = m_context.session != nullptr ? m_context.session->wipeRefusal() : std::nullopt) {
        auto telling = SessionService::showWipeRefusal(this, *refused);
        co_await std::move(telling);
        co_return false;
    }
    // What only this computer keeps leaves with those books: said before
    // anything is made or wiped, and "Rudi" leaves both as they are.
    auto sayingLoss = confirmDeviceOnlyLoss(this, m_context, EarlierBooksWipe::registration);
    const bool goOn = co_await std::move(sayingLoss);
    if (!guard || !goOn) {
        co_return false;
    }
    if (!earlierOwner && nothingUnsent()) {
        co_return true;
    }
    // Queued writes may only be sent under the session of the owner who made
    // them; under any other session they would land in the wrong shop.
    const auto sessionUid = firestore->ownerUid();
    if (earlierOwner && sessionUid && *sessionUid == auth->adminUser()->id) {
        auto syncing = firestore->waitForCloudSync();
        co_await std::move(syncing);
        if (!guard) {
            co_return false;
        }
    } else if (auth && auth->holdsSellerSession()) {
        // A seller still signed in here: their changes go out under their own session.
        auto flushing = auth->flushStoredOwnerWrites();
        co_await std::move(flushing);
        if (!guard) {
            co_return false;
        }
    }
    if (nothingUnsent()) {
        co_return true;
    }
    auto asking = hooks().confirmUnsentChanges(this, m_context);
    const bool dropThem = co_await std::move(asking);
    co_return dropThem&& static_cast<bool>(guard);
}

QCoro::Task<void> CreatePinPage::_storeAccount(QString uid, QString pin)
{
    FirestoreService* firestore = m_context.firestore;
    AuthState* auth = m_context.auth;
    BusinessState* business = m_context.business;
    const QString createdAt = DateTime::now().toIso8601String();
    const QString version
        = UpdateService::parseProductVersion(UpdateService::compiledProductVersion()).version;

    // Cloud steps: the first failure ends them (logged); the local steps run anyway.
    bool cloudOk = true;
    if (firestore) {
        const QVariantMap preview = shopDocumentPreview(m_details, m_tdrType, uid, createdAt, version);
        cloud::FieldMap doc;
        for (auto it = preview.cbegin(); it != preview.cend(); ++it) {
            doc.insert(it.key(), it.value().toString());
        }
        auto saving = firestore->saveProfile(doc);
        const auto saved = co_await std::move(saving);
        if (!saved) {
            debugLog(QStringLiteral("registration save error: ") + saved.error().toString());
            cloudOk = false;
        }
        if (cloudOk) {
            // Never queued; the owner's start-up tasks write it again later.
            auto lookup = firestore->registerBusinessPhone(m_details.phone);
            co_await std::move(lookup);
        }
    }
    if (auth) {
        auto registering = auth->registerAdmin(m_details.ownerName, m_details.phone, pin, uid);
        co_await std::move(registering);
    }
    FcmService::instance().updateAdminSubscription(m_details.phone);
    FcmService::instance().updateAdminSubscription(uid);
    if (business) {
        business->updateBusinessProfile(
            m_details.businessAddress, m_details.businessName, businessPhoneOf(m_details.phone));
        business->updateTdrType(m_tdrType);
        if (!m_details.email.isEmpty()) {
            business->setLocalEmail(m_details.email);
        }
        if (firestore) {
            // The ledger sends the number in its own stored form; the shop
            // document carries "+255" and the national digits.
            auto phoneFix = firestore->saveProfile(
                cloud::FieldMap{{QStringLiteral("businessPhone"), businessPhoneOf(m_details.phone)}});
            const auto fixed = co_await std::move(phoneFix);
            if (!fixed) {
                debugLog(QStringLiteral("registration save error: ") + fixed.error().toString());
            }
        }
    }
    FirebaseInit::logUserRegistered(m_tdrType);
}

// ---- session hooks -------------------------------------------------------------------------
// The account set-up's use of the session service: the device wipe that
// keeps the new owner's cloud session and the warning about changes of an
// earlier account that have not reached the cloud.

namespace {

QCoro::Task<std::optional<QString>> wipeKeepingCloudSession(ScreenContext context)
{
    // Earlier changes were delivered (or given up) before the account was
    // made; nothing is sent under the new owner's session.
    auto wiping = wipeForNewOwner(std::move(context), QStringLiteral("registration wipe error: "));
    co_return co_await std::move(wiping);
}

QCoro::Task<bool> confirmUnsentChanges(QWidget* page, ScreenContext context)
{
    auto asking = SessionService::askSignOutWithoutSync(page, SessionService::unsentCause(context.firestore));
    const SignOutChoice choice = co_await std::move(asking);
    co_return choice == SignOutChoice::signOutAnyway;
}

} // namespace

CreatePinPage::SessionHooks CreatePinPage::defaultSessionHooks()
{
    return SessionHooks{&wipeKeepingCloudSession, &confirmUnsentChanges};
}

} // namespace tendaro::auth
