/*
 * Signs an owner or a seller in with a PIN and then opens the shell. Digits from the keypad and
 * from AuthBody gather in m_digits, and the last one schedules tryLogin(), which picks the check
 * by m_args and by whose account the device holds. A refusal goes to fail(); success passes
 * through forcePinChange() where a seller must replace a temporary PIN, then through
 * finishSignIn(), which settles the open shop before the shell appears. refresh() draws the dots,
 * message and ring from m_digits, m_error, m_errorMessage and m_busy. Several outside steps come
 * from PinEntryServices, which set() can replace.
 */
#include "features/auth/pin_entry_page.h"

#include "core/services/cloud_functions.h"
#include "core/services/fcm_service.h"
#include "core/services/firestore_service.h"
#include "core/services/main_shop_name.h"
#include "core/services/session_service.h"
#include "core/services/shop_service.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/snack_bar.h"
#include "features/auth/auth_frame.h"
#include "features/auth/auth_frame_parts.h"
#include "features/auth/forgot_pin_page.h"
#include "features/auth/new_pin_sheet.h"
#include "features/auth/registration_parts.h"
#include "widgets/pin_pad.h"

#include <QBoxLayout>
#include <QLabel>

namespace tendaro::auth {

using namespace ui;

namespace {

// Used when a lock-out arrives without its end time.
constexpr qint64 kDefaultLockMinutes = 15;
constexpr qint64 kMinutesPerHour = 60;
constexpr qint64 kFewTries = 2;

// The static is built on first use, so set() may be called at any point of start-up. While it is
// empty, current() answers with the defaults.
std::optional<PinEntryServices>& servicesOverride()
{
    static std::optional<PinEntryServices> services;
    return services;
}

SnackBarOptions redSnackBar()
{
    SnackBarOptions options = SnackBarOptions::error();
    options.duration = PinEntryPage::kSnackBarTime;
    return options;
}

SnackBarOptions navySnackBar()
{
    SnackBarOptions options = SnackBarOptions::navy();
    options.duration = PinEntryPage::kSnackBarTime;
    return options;
}

} // namespace

// ---- services ---------------------------------------------------------------------------------

const PinEntryServices& PinEntryServices::current()
{
    // The reference may point into storage that set() overwrites, so a caller that suspends has to
    // take a copy first, as tryLogin() and openForgotPin() do.
    static const PinEntryServices fallback = defaults();
    return servicesOverride() ? *servicesOverride() : fallback;
}

void PinEntryServices::set(std::optional<PinEntryServices> services)
{
    // Passing std::nullopt brings the defaults back.
    servicesOverride() = std::move(services);
}

// ---- message tables -----------------------------------------------------------------------------

QString PinEntryPage::waitingText(const std::optional<DateTime>& lockedUntil, const DateTime& now)
{
    // With 14 min 30 s left the division gives 14 and the text reads "dakika 15"; 20 s left, or an
    // end already past, gives "dakika 1". From 60 whole minutes on it counts hours, rounded up: 90
    // gives (90 + 59) / 60 = 2, so "saa 2".
    qint64 minutes = kDefaultLockMinutes;
    if (lockedUntil) {
        const qint64 micros = lockedUntil->microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
        constexpr qint64 kMicrosPerMinute = 60'000'000;
        // Whole minutes, the started one dropped (toward zero).
        minutes = micros / kMicrosPerMinute;
    }
    if (minutes < kMinutesPerHour) {
        // The minute under way counts as one more.
        return QStringLiteral("dakika ") + QString::number(minutes >= 1 ? minutes + 1 : 1);
    }
    return QStringLiteral("saa ") + QString::number((minutes + kMinutesPerHour - 1) / kMinutesPerHour);
}

QString PinEntryPage::lockedMessage(const QString& waiting)
{
    // "Umesahau PIN?" needs a reset code this cloud cannot send.
    if (CloudFunctions::resetCodesUnsendable()) {
        return QStringLiteral("Umekosea mara nyingi. Subiri ") + waiting + u'.';
    }
    return QStringLiteral("Umekosea mara nyingi. Subiri ") + waiting
        + QStringLiteral(" au bonyeza \"Umesahau PIN?\".");
}

const QString PinEntryPage::kUnknownToCloud = QStringLiteral(
    "Akaunti ya namba hii haipo mtandaoni (imefutwa, au duka limehamishwa kutoka kompyuta nyingine). "
    "Data ya duka kwenye kompyuta hii iko salama.");

// Matches the error code against the known ones; an unknown code, or a result without an error,
// gets the general line at the end. ownerStoredHere changes only the no_account text.
QString PinEntryPage::ownerMessage(const PinLoginResult& result, const DateTime& now, bool ownerStoredHere)
{
    const QString code = result.error.value_or(QString());
    if (code == QLatin1String("no_account")) {
        // Registering again would start a new shop over this one's data.
        return ownerStoredHere ? kUnknownToCloud
                               : QStringLiteral("Namba hii haijasajiliwa. Tafadhali sajili kwanza.");
    }
    if (code == QLatin1String("wrong_pin")) {
        // The count is named only when it is known and low: 2 left gives "Majaribio 2 yamebaki.",
        // while 3 left or no count gives the plain wording.
        if (result.attemptsLeft && *result.attemptsLeft <= kFewTries) {
            return QStringLiteral("PIN si sahihi. Majaribio ") + QString::number(*result.attemptsLeft)
                + QStringLiteral(" yamebaki.");
        }
        return QStringLiteral("PIN si sahihi. Jaribu tena.");
    }
    if (code == QLatin1String("locked")) {
        return lockedMessage(waitingText(result.lockedUntil, now));
    }
    if (code == QLatin1String("network")) {
        return QStringLiteral("Tatizo la mtandao. Jaribu tena.");
    }
    return QStringLiteral("Imeshindwa kuingia. Jaribu tena.");
}

// Covers the cloud's answers, and tryLogin() also borrows the deactivated text for the device's
// own check. The success entry only completes the switch, since a text is asked for after a
// failure.
QString PinEntryPage::sellerMessage(SellerLoginKind kind)
{
    switch (kind) {
    case SellerLoginKind::adminNotFound:
        return QStringLiteral("Namba ya admin haipo. Angalia namba.");
    case SellerLoginKind::usernameNotFound:
        return QStringLiteral("Username haipo. Muulize admin akusajili.");
    case SellerLoginKind::deactivated:
        return QStringLiteral("Akaunti yako imesimamishwa. Wasiliana na admin.");
    case SellerLoginKind::locked:
        return QStringLiteral("Umejaribu mara nyingi. Subiri kidogo.");
    case SellerLoginKind::networkError:
        return QStringLiteral("Tatizo la mtandao. Jaribu tena.");
    case SellerLoginKind::wrongPin:
        return QStringLiteral("Username au PIN si sahihi.");
    case SellerLoginKind::success:
    case SellerLoginKind::failed:
        break;
    }
    return QStringLiteral("Imeshindwa kuingia. Jaribu tena.");
}

// ---- the page ---------------------------------------------------------------------------------------

PinEntryPage::PinEntryPage(ScreenContext context, PinEntryArgs args, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_args(std::move(args))
{
    setObjectName(QStringLiteral("pinEntryPage"));
    // The role's colour goes to the badge, identity line, dots, link, ring and keys, so owner and
    // seller logins can be told apart.
    const QColor role = m_args.isAdmin ? color::of(color::kNavy) : color::of(color::kSellerPurple);

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("pinColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* back = new IconButton(QStringLiteral("arrow_back"), color::of(color::kNavy));
    back->setObjectName(QStringLiteral("pinBack"));
    connect(back, &QAbstractButton::clicked, this, [this]() { closeRoute(this); });
    header->addWidget(back);
    header->addStretch(1);
    layout->addLayout(header);

    layout->addWidget(
        new IconBadge(m_args.isAdmin ? QStringLiteral("admin_panel_settings") : QStringLiteral("person"),
            role, 72, true),
        0, Qt::AlignHCenter);
    layout->addSpacing(6);
    QFont titleFont = styleFont(TextStyle::Headline);
    titleFont.setWeight(QFont::ExtraBold);
    layout->addWidget(makeLabel(
        QStringLiteral("Ingiza PIN Yako"), titleFont, color::of(color::kNavy), false, Qt::AlignCenter));
    const QString identity = m_args.isAdmin ? QStringLiteral("+255 ") + m_args.phone.value_or(QString())
                                            : QStringLiteral("@") + m_args.username.value_or(QString());
    auto* identityLabel = makeLabel(identity, styleFont(TextStyle::BodyStrong), role, false, Qt::AlignCenter);
    identityLabel->setObjectName(QStringLiteral("pinIdentity"));
    layout->addWidget(identityLabel);
    layout->addSpacing(18);

    m_dots = new PinDots(kPinLength);
    m_dots->setColor(role);
    layout->addWidget(m_dots, 0, Qt::AlignHCenter);

    m_messageArea = new QWidget;
    auto* messageLayout = new QVBoxLayout(m_messageArea);
    messageLayout->setContentsMargins(0, 6, 0, 0);
    m_message
        = makeLabel(QString(), styleFont(TextStyle::Small), color::of(color::kRed), true, Qt::AlignCenter);
    m_message->setObjectName(QStringLiteral("pinMessage"));
    messageLayout->addWidget(m_message);
    // The area is closed by its height rather than hidden. typeDigit(), deleteDigit() and
    // openForgotPin() close it the same way and fail() opens it, so old text may stay in m_message
    // out of sight.
    m_messageArea->setMaximumHeight(0);
    layout->addWidget(m_messageArea);

    m_forgot = new LinkButton(QStringLiteral("Umesahau PIN?"), role, false);
    m_forgot->setObjectName(QStringLiteral("forgotPinLink"));
    connect(m_forgot, &QAbstractButton::clicked, this, [this]() {
        launchDetached(
            openForgotPin(), [] {}, QStringLiteral("forgot PIN"));
    });
    layout->addWidget(m_forgot, 0, Qt::AlignHCenter);
    // Resetting a PIN needs a phone number: the owner's own, or for a seller the owner's number
    // given in m_args. The stored owner's number that tryLogin() may fall back on does not make
    // the link appear.
    const bool forgotShown = m_args.isAdmin
        ? m_args.phone.has_value()
        : (m_args.sellerOwnerPhone && !m_args.sellerOwnerPhone->isEmpty());
    m_forgot->setVisible(forgotShown);

    m_ring = new ProgressRing(22, 2, role);
    m_ring->setObjectName(QStringLiteral("pinBusy"));
    m_ring->hide();
    layout->addWidget(m_ring, 0, Qt::AlignHCenter);
    layout->addStretch(1);

    m_keypad = new PinKeypad;
    m_keypad->setKeyColor(role);
    connect(m_keypad, &PinKeypad::digitPressed, this, [this](QChar d) { typeDigit(d); });
    connect(m_keypad, &PinKeypad::deletePressed, this, [this]() { deleteDigit(); });
    layout->addWidget(m_keypad);

    // AuthBody's keys call the same typeDigit() and deleteDigit() as the keypad, so one length
    // limit covers both. keysPaused reads m_busy at the moment it is asked, not at construction.
    m_body = new AuthBody(column,
        {.desktopHeight = kPinEntryDesignHeight,
            .onDigit = [this](QChar d) { typeDigit(d); },
            .onDelete = [this]() { deleteDigit(); },
            .keysPaused = [this]() { return m_busy; }});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_body);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, color::of(color::kWhite));
    setPalette(white);
    refresh();
}

PinEntryPage::~PinEntryPage() = default;

bool PinEntryPage::hasForgotLink() const
{
    // isHidden() tells whether the link itself was hidden, whereas isVisible() would also be false
    // while the page as a whole is not on screen.
    return !m_forgot->isHidden();
}

DateTime PinEntryPage::now() const
{
    // The count is passed on as microseconds, so the clock's time point has to be in that unit.
    return DateTime::fromMicrosecondsSinceEpoch(Clock::current().now().time_since_epoch().count());
}

void PinEntryPage::refresh()
{
    m_dots->setFilled(digitCount());
    m_dots->setError(m_error);
    m_message->setText(m_errorMessage);
    m_ring->setVisible(m_busy);
}

void PinEntryPage::typeDigit(QChar digit)
{
    // Digits beyond the full length are dropped, which also covers presses made while a complete
    // PIN is being checked.
    if (digitCount() >= kPinLength) {
        return;
    }
    m_error = false;
    m_messageArea->setMaximumHeight(0);
    m_digits.append(QString(digit));
    refresh();
    if (digitCount() == kPinLength) {
        // The last dot is already filled during this delay. If a digit is deleted meanwhile,
        // tryLogin() finds the count short and returns; if the page has been closed, the check is
        // not started.
        Timer::singleShot(kCheckDelay, this, [this]() {
            if (!isRouteClosed(this)) {
                launchDetached(
                    tryLogin(), [] {}, QStringLiteral("PIN check"));
            }
        });
    }
}

void PinEntryPage::deleteDigit()
{
    if (m_digits.isEmpty()) {
        return;
    }
    m_error = false;
    m_messageArea->setMaximumHeight(0);
    m_digits.removeLast();
    refresh();
}

void PinEntryPage::clearDigits()
{
    m_digits.clear();
    refresh();
}

void PinEntryPage::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

void PinEntryPage::fail(const QString& message)
{
    // An empty message selects the wrong-PIN wording for the role, which tryLogin() relies on when
    // the device's own check gives no text. Clearing the digits lets the next attempt start from
    // none.
    m_dots->shake();
    m_error = true;
    m_errorMessage = message.isEmpty() ? (m_args.isAdmin ? QStringLiteral("PIN si sahihi. Jaribu tena.")
                                                         : QStringLiteral("Username au PIN si sahihi."))
                                       : message;
    m_digits.clear();
    refresh();
    // The message area opens over 300 ms.
    const int target = m_messageArea->sizeHint().height();
    QPointer<QWidget> area(m_messageArea);
    animate(m_messageArea, std::chrono::milliseconds(300), Curve::EaseOut, [area, target](qreal t) {
        if (area) {
            area->setMaximumHeight(static_cast<int>(target * t));
        }
    });
    m_messageArea->setMaximumHeight(QWIDGETSIZE_MAX);
}

// A seller is checked by the cloud if an owner's number is known, otherwise by the device. An
// owner goes through loginOwner() when the number matches the one stored here, otherwise through
// loginOwnerReplacing(). The branches that do not return early leave only ok and message behind,
// and the common tail then handles the forced PIN change, the refusal and the success.
QCoro::Task<> PinEntryPage::tryLogin()
{
    // A call during a running check, or with a digit deleted since it was scheduled, ends here
    // without a message.
    if (m_busy || digitCount() != kPinLength) {
        co_return;
    }
    AuthState* auth = m_context.auth;
    if (!auth) {
        co_return;
    }
    LifetimeGuard guard(this);
    // Joined before the first wait, since m_digits can change while the coroutine is suspended and
    // forcePinChange() later needs exactly the PIN that was accepted.
    const QString pin = m_digits.join(QString());
    QString message;
    bool ok = false;

    if (!m_args.isAdmin) {
        // The cloud judges every seller's PIN; without the owner's number
        // typed, asked with the one of the owner stored here.
        QString ownerPhone = m_args.sellerOwnerPhone.value_or(QString()).trimmed();
        if (ownerPhone.isEmpty() && auth->adminUser()) {
            ownerPhone = auth->adminUser()->phone;
        }
        const QString username = m_args.username.value_or(QString());
        if (!ownerPhone.isEmpty()) {
            setBusy(true);
            auto checking = auth->loginSellerRemote(ownerPhone, pin, username);
            const SellerLoginResult result = co_await std::move(checking);
            if (!guard) {
                co_return;
            }
            setBusy(false);
            ok = result.kind == SellerLoginKind::success;
            if (!ok) {
                message = sellerMessage(result.kind);
            }
        } else {
            // No owner's number to ask the cloud with: the device's copy is
            // the only judge.
            const LocalPinCheck local = auth->loginSeller(username, pin);
            ok = local.ok();
            if (local.status == LocalPinStatus::deactivated) {
                message = sellerMessage(SellerLoginKind::deactivated);
            }
        }
    } else {
        const QString phone = m_args.phone.value_or(QString());
        // The owner stored here: the cloud judges his PIN and lock-out, the
        // device's copy only where the cloud cannot.
        const bool storedOwner = !m_args.remote && auth->phoneMatchesLocalAdmin(phone);
        if (storedOwner) {
            setBusy(true);
            auto checking = auth->loginOwner(phone, pin);
            const PinLoginResult result = co_await std::move(checking);
            if (!guard) {
                co_return;
            }
            setBusy(false);
            if (!result.error) {
                ok = true;
            } else if (*result.error == QLatin1String("no_pin")) {
                clearDigits();
                launchDetached(
                    openForgotPin(), [] {}, QStringLiteral("forgot PIN"));
                co_return;
            } else {
                message = ownerMessage(result, now(), true);
            }
        } else {
            // A copy: the services may be replaced while this waits.
            const PinEntryServices services = PinEntryServices::current();
            // Another owner (or a seller's session) is held here: their unsent
            // changes go out first under their own session, or the user is
            // warned before they are lost.
            if (replacesAnotherAccount(*auth, phone)) {
                // This step reports its own busy state through the callback, so setBusy(true)
                // comes only after it. If the answer is no, the digits are cleared and the login
                // is never tried.
                auto guarding = guardEarlierBooksWipe(this, m_context, EarlierBooksWipe::signIn,
                    services.confirmUnsentLoss, [this](bool busy) { setBusy(busy); });
                const bool goOn = co_await std::move(guarding);
                if (!guard) {
                    co_return;
                }
                if (!goOn) {
                    clearDigits();
                    co_return;
                }
            }
            setBusy(true);
            const ScreenContext context = m_context;
            // wipe stays empty when the service is not set. The lambda holds its own copies of the
            // function and the context, so it does not depend on this page still existing when it
            // runs.
            AuthState::OwnerWipe wipe;
            if (services.wipeKeepingSession) {
                wipe = [wipeFn = services.wipeKeepingSession, context]() { return wipeFn(context); };
            }
            auto checking = auth->loginOwnerReplacing(phone, pin, wipe);
            const PinLoginResult result = co_await std::move(checking);
            if (!guard) {
                co_return;
            }
            setBusy(false);
            if (!result.error) {
                ok = true;
            } else if (*result.error == QLatin1String("no_pin")) {
                clearDigits();
                launchDetached(
                    openForgotPin(), [] {}, QStringLiteral("forgot PIN"));
                co_return;
            } else {
                // The number can still be the stored owner's here when m_args.remote is set, and a
                // no_account answer must then not tell him to register again.
                message = ownerMessage(result, now(), auth->phoneMatchesLocalAdmin(phone));
            }
        }
    }

    // Either flag is enough to demand a new PIN, and an owner is not asked. The PIN just accepted
    // is the temporary one, so it is passed on as the current PIN for the change.
    if (ok && !auth->isAdmin()) {
        const bool mustChange = auth->mustChangePin()
            || (auth->currentUser() && auth->currentUser()->mustChangePinOnFirstLogin);
        if (mustChange) {
            auto changing = forcePinChange(pin);
            const bool changed = co_await std::move(changing);
            if (!guard) {
                co_return;
            }
            // The seller has been signed out again by now, so the login counts as failed although
            // the PIN was right.
            if (!changed) {
                ok = false;
                message = QStringLiteral("Lazima uweke PIN yako mwenyewe ili kuendelea.");
            }
        }
    }
    if (!ok) {
        fail(message);
        co_return;
    }
    auto finishing = finishSignIn();
    co_await std::move(finishing);
}

QCoro::Task<bool> PinEntryPage::forcePinChange(QString temporaryPin)
{
    LifetimeGuard guard(this);
    AuthState* auth = m_context.auth;
    // The sheet stays open as typed until the PIN is stored: a refusal or a
    // lost network is said and the next press tries again; "Ghairi" signs
    // the seller out.
    auto asking = showNewPinBottomSheet(this, [page = QPointer(this), auth, temporaryPin](QString newPin) {
        return replaceTemporaryPin(page, auth, temporaryPin, std::move(newPin));
    });
    const std::optional<QString> newPin = co_await std::move(asking);
    if (!guard) {
        co_return false;
    }
    if (newPin) {
        co_return true;
    }
    // The login with the temporary PIN had already succeeded, so without this a seller who cancels
    // would remain signed in.
    auto signingOut = auth->logout();
    co_await std::move(signingOut);
    co_return false;
}

// Returns std::nullopt once the new PIN is stored and a string while it is not. If the page has
// vanished the answer is also a string, so that case is not taken for success.
QCoro::Task<std::optional<QString>> PinEntryPage::replaceTemporaryPin(
    QPointer<PinEntryPage> page, AuthState* auth, QString temporaryPin, QString newPin)
{
    const auto refuse = [&page](const QString& why) {
        if (page) {
            showSnackBar(page, why, redSnackBar());
        }
        return std::optional<QString>(why);
    };
    if (!page) {
        co_return QString();
    }
    if (newPin == temporaryPin) {
        co_return refuse(QStringLiteral("Chagua PIN tofauti na ya muda."));
    }
    page->setBusy(true);
    auto changing = auth->changePin(newPin, temporaryPin);
    const std::optional<AccountError> error = co_await std::move(changing);
    if (!page) {
        co_return QString();
    }
    page->setBusy(false);
    if (!error) {
        co_return std::nullopt;
    }
    const bool network = error->code == QLatin1String("network");
    // The server has the new PIN but the device could not keep it: the
    // storage is the cause, not the network.
    const bool storage = error->code == QLatin1String(kStorageError);
    co_return refuse(network ? QStringLiteral("Hakuna mtandao. Jaribu tena.")
            : storage        ? BusinessState::storageErrorText()
                             : QStringLiteral("Imeshindikana kubadilisha PIN. Jaribu tena."));
}

// The order matters: the shop is switched first, and the listeners, the push service and the shell
// come after it, so they start with the shop settled. Each wait is followed by a guard test before
// the page is used again.
QCoro::Task<> PinEntryPage::finishSignIn()
{
    LifetimeGuard guard(this);
    AuthState* auth = m_context.auth;
    BusinessState* business = m_context.business;
    if (!auth->isAdmin() && m_context.session != nullptr) {
        // On the till that hosts the cloud the books keep their owner's
        // record whoever works on them.
        m_context.session->keepBooksOwner();
    }
    // This case shows when the active shop's id equals the owner's own id. std::nullopt stands for
    // the device's main shop, and both business and auth are switched so that they agree on it.
    if (business && auth->isAdmin() && auth->adminUser()
        && business->activeShopId() == auth->adminUser()->id) {
        // A seller of the main shop worked under its id; the owner's main
        // shop is the device's own.
        auto switching = business->switchShop(std::nullopt);
        const LedgerResult switched = co_await std::move(switching);
        if (!guard) {
            co_return;
        }
        auto binding = auth->switchShop(std::nullopt);
        const AuthResult bound = co_await std::move(binding);
        if (!guard) {
            co_return;
        }
        // Unlike the seller's case below, a failure is only logged and the sign-in goes on. If
        // both switches failed, the error from business is the one written.
        if (!switched || !bound) {
            debugLog(QStringLiteral("PIN entry: the main shop could not be opened: ")
                + (switched ? bound.error() : switched.error()));
        }
    }
    if (business && !auth->isAdmin()) {
        // The seller's shop becomes the device's before the shell opens.
        const std::optional<QString> sellerShop = auth->sellerShopId();
        // Two empty optionals compare equal, so a seller without a shop id needs no switch when
        // the main shop is already open.
        if (sellerShop != business->activeShopId()) {
            auto switching = business->switchShop(sellerShop);
            const LedgerResult switched = co_await std::move(switching);
            if (!guard) {
                co_return;
            }
            if (!switched) {
                // Her shop cannot be opened (a full disk): rather than a
                // shell on the shop the device had open, she is signed out
                // again, the books left as they were, and told why.
                debugLog(QStringLiteral("PIN entry switchShop: ") + switched.error());
                auto signingOut = auth->logoutKeepingBooks();
                co_await std::move(signingOut);
                // The page may have gone during the sign-out, so the message depends on the guard.
                // Either way the method ends before the shell is opened.
                if (guard) {
                    fail(BusinessState::storageErrorText());
                }
                co_return;
            }
        }
    }
    if (const std::optional<QString> shop = auth->businessUidForCurrentUser()) {
        // A reference is enough here, unlike in tryLogin(), because nothing in this block waits.
        const PinEntryServices& services = PinEntryServices::current();
        if (services.startCloudListeners) {
            services.startCloudListeners(m_context);
        }
        // Push messages: nothing arrives on a desktop, the calls only keep the
        // service informed.
        FcmService::instance().setBusinessAdmin(*shop, auth->isAdmin());
        if (auth->isAdmin()) {
            FcmService::instance().updateAdminSubscription(*shop);
        }
    }
    if (auth->isAdmin() && m_context.shops != nullptr) {
        // A device the owner has just signed in on knows no branches yet;
        // the shop chip shows once their list is cached.
        launchDetached(
            m_context.shops->listShops(mainShopName()), [](const QList<ShopInfo>&) {},
            QStringLiteral("PIN entry listShops"));
    }
    if (!guard) {
        co_return;
    }
    // If no shell opens the page stays, with its dots emptied for another attempt.
    if (!openShell(this, kShellFade)) {
        debugLog(QStringLiteral("PIN entry: no shell to open"));
        clearDigits();
    }
}

QCoro::Task<> PinEntryPage::openForgotPin()
{
    // A copy: the services may be replaced while this waits.
    const PinEntryServices services = PinEntryServices::current();
    // Without this service the link does nothing, and neither does the no_pin case of tryLogin()
    // beyond clearing the digits.
    if (!services.openForgotPin) {
        co_return;
    }
    LifetimeGuard guard(this);
    // For a seller the number is the owner's and the username goes along to say whose PIN is
    // meant; for an owner the number is enough.
    const QString phone
        = m_args.isAdmin ? m_args.phone.value_or(QString()) : m_args.sellerOwnerPhone.value_or(QString());
    const std::optional<QString> username = m_args.isAdmin ? std::nullopt : m_args.username;
    auto opening = services.openForgotPin(this, m_context, phone, username);
    const bool saved = co_await std::move(opening);
    // Leaving the screen without saving keeps the digits and the message as they were. After a
    // save they belong to the old PIN, so the page is reset before the user is asked for the new
    // one.
    if (!guard || !saved) {
        co_return;
    }
    m_digits.clear();
    m_error = false;
    m_errorMessage.clear();
    m_messageArea->setMaximumHeight(0);
    refresh();
    showSnackBar(this, QStringLiteral("PIN mpya imehifadhiwa. Ingiza PIN yako mpya."), navySnackBar());
}

// ---- default services ----------------------------------------------------------------------
// The device wipe that keeps a new owner's cloud session and the warning
// before unsent changes are lost (both from the session service), the start
// of the cloud listeners and the forgot-PIN screen.

namespace {

QCoro::Task<bool> sessionAsk(QWidget* context)
{
    auto asking = SessionService::askSignOutWithoutSync(
        context, SessionService::unsentCause(FirestoreService::instance()));
    const SignOutChoice choice = co_await std::move(asking);
    // Only signOutAnyway counts as consent; any other choice is a no.
    co_return choice == SignOutChoice::signOutAnyway;
}

// Opens the forgot-PIN screen on top of the PIN screen; true once it saved
// a new PIN.
QCoro::Task<bool> forgotPin(
    QWidget* context, ScreenContext screens, QString phone, std::optional<QString> username)
{
    ui::Navigator* nav = ui::Navigator::of(context);
    if (!nav) {
        co_return false;
    }
    auto opening = nav->push(new ForgotPinPage(screens, phone, username.value_or(QString())));
    const ui::RouteResult result = co_await std::move(opening);
    // A route closed without a value gives false, the same as one closed with false, so going back
    // does not count as a saved PIN.
    co_return result && result->toBool();
}

} // namespace

PinEntryServices PinEntryServices::defaults()
{
    return PinEntryServices{
        .wipeKeepingSession =
            [](ScreenContext context) {
                return wipeKeepingOwnerSession(std::move(context), QStringLiteral("PIN entry wipe: "));
            },
        .confirmUnsentLoss = sessionAsk,
        .startCloudListeners =
            [](const ScreenContext& context) {
                // finishSignIn() calls this without looking at the business state, which may be
                // null, so the test belongs here.
                if (context.business) {
                    context.business->startCloudListeners();
                }
            },
        .openForgotPin = forgotPin,
    };
}

} // namespace tendaro::auth
