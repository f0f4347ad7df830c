/*
 * Asks for the current account's PIN in a bottom sheet and uses it to renew the computer's cloud
 * session. Digits from the keypad and the keyboard both go through typeDigit(), and the last one
 * starts renew(). That asks the cloud first where it can be reached, else checks the PIN on the
 * device and waits for the session to settle. A failure ends in fail(), which empties the entry
 * for another try; success closes the route with true, which showSessionPinSheet() hands to its
 * caller. While m_busy is set, typing, deleting and the cancel button do nothing.
 */
#include "features/auth/session_pin_sheet.h"

#include "cloud/cloud_api.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/util/clock.h"
#include "core/widgets/bottom_sheet.h"
#include "core/widgets/buttons.h"
#include "core/widgets/navigator.h"
#include "features/auth/auth_frame_parts.h"
#include "features/auth/pin_entry_page.h"
#include "features/common/main_till_notice.h"
#include "models/account.h"
#include "models/date_time.h"
#include "widgets/pin_pad.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QLabel>
#include <QPointer>

namespace tendaro::auth {

using namespace ui;

namespace {

// The trimmed owner name if there is one, else "mmiliki" for an owner and the user name for a
// seller: a blank name with the user name "duka1" gives "@duka1".
QString accountName(const AppUser& user)
{
    if (!user.ownerName.trimmed().isEmpty()) {
        return user.ownerName.trimmed();
    }
    return user.isAdmin() ? QStringLiteral("mmiliki") : QStringLiteral("@") + user.username;
}

} // namespace

QString SessionPinSheet::bodyText(const QString& name)
{
    return QStringLiteral("Kompyuta hii imetolewa kwenye wingu. Weka PIN ya %1 ili mauzo na mabadiliko "
                          "yaliyohifadhiwa hapa yatumwe. Hakuna kitakachofutwa.")
        .arg(name);
}

SessionPinSheet::SessionPinSheet(AuthState& auth, QWidget* parent)
    : QWidget(parent)
    , m_auth(auth)
{
    setObjectName(QStringLiteral("sessionPinSheet"));
    const std::optional<AppUser>& user = m_auth.currentUser();
    // With no current user the sheet takes the owner's colour, matching the "mmiliki" that the
    // text below falls back to.
    const bool owner = !user || user->isAdmin();
    const QColor role = color::of(owner ? color::kNavy : color::kSellerPurple);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 8, 24, 16);
    column->setSpacing(10);
    QFont titleFont = styleFont(TextStyle::Title);
    titleFont.setWeight(QFont::Bold);
    column->addWidget(makeLabel(QStringLiteral("Weka PIN Yako"), titleFont, role));
    auto* body = makeLabel(bodyText(user ? accountName(*user) : QStringLiteral("mmiliki")),
        styleFont(TextStyle::Body), color::of(color::kMutedInk), true);
    body->setObjectName(QStringLiteral("sessionPinText"));
    column->addWidget(body);

    m_dots = new PinDots(kPinLength);
    m_dots->setColor(role);
    column->addWidget(m_dots, 0, Qt::AlignHCenter);
    m_error
        = makeLabel(QString(), styleFont(TextStyle::Small), color::of(color::kRed), true, Qt::AlignCenter);
    m_error->setObjectName(QStringLiteral("sessionPinError"));
    m_error->hide();
    column->addWidget(m_error);
    m_waiting = makeLabel(QStringLiteral("Inaunganisha na wingu..."), styleFont(TextStyle::Small),
        color::of(color::kMutedInk), false, Qt::AlignCenter);
    m_waiting->hide();
    column->addWidget(m_waiting);

    m_keypad = new PinKeypad;
    m_keypad->setKeyColor(role);
    connect(m_keypad, &PinKeypad::digitPressed, this, [this](QChar d) { typeDigit(d); });
    connect(m_keypad, &PinKeypad::deletePressed, this, [this]() { deleteDigit(); });
    column->addWidget(m_keypad, 0, Qt::AlignHCenter);

    auto* cancel = makeButton(QStringLiteral("Baadaye"), ButtonVariant::Outlined);
    cancel->setObjectName(QStringLiteral("sessionPinLater"));
    m_cancel = cancel;
    column->addWidget(cancel);
    connect(cancel, &QAbstractButton::clicked, this, [this]() {
        if (!m_busy) {
            closeRoute(this);
        }
    });
    // The keyboard's digits and Backspace, over the screen beneath (which
    // is covered meanwhile and hears none of them).
    registerPinKeys(
        this, [this](QChar d) { typeDigit(d); }, [this]() { deleteDigit(); }, [this]() { return m_busy; });
    // Brings the new widgets into their first state: no dots filled, the keypad enabled and the
    // waiting line hidden.
    refresh();
}

QString SessionPinSheet::errorText() const
{
    // isHidden() tells only whether the label itself was hidden, so the message is reported even
    // while the sheet around it is not on screen.
    return m_error->isHidden() ? QString() : m_error->text();
}

// Digits past the full length are ignored. The first digit after a failure also takes the old
// message and the red dots away.
void SessionPinSheet::typeDigit(QChar digit)
{
    if (m_busy || digitCount() >= kPinLength) {
        return;
    }
    m_error->hide();
    m_dots->setError(false);
    m_digits << QString(digit);
    refresh();
    // The last digit submits the PIN by itself; there is no confirm button. The task runs
    // detached, so renew() has to cope with the sheet closing meanwhile.
    if (digitCount() == kPinLength) {
        launchDetached(
            renew(), [] {}, QStringLiteral("session PIN"));
    }
}

void SessionPinSheet::deleteDigit()
{
    if (m_busy || m_digits.isEmpty()) {
        return;
    }
    m_digits.removeLast();
    refresh();
}

// Derives the state of the widgets from m_digits and m_busy, so it must be called after a change
// to either.
void SessionPinSheet::refresh()
{
    m_dots->setFilled(digitCount());
    m_keypad->setEnabled(!m_busy);
    m_cancel->setEnabled(!m_busy);
    m_waiting->setVisible(m_busy);
}

// Empties the entry and shows the message until the next digit. renew() calls it only with m_busy
// false; otherwise the refresh() here would leave the keypad disabled and no new try possible.
void SessionPinSheet::fail(const QString& message)
{
    m_digits.clear();
    m_error->setText(message);
    m_error->show();
    m_dots->setError(true);
    m_dots->shake();
    refresh();
}

QCoro::Task<> SessionPinSheet::renew()
{
    const QString pin = m_digits.join(QString());
    // A copy, not a reference: the current user can change during the waits below, and the id kept
    // here is what shows it.
    const std::optional<AppUser> user = m_auth.currentUser();
    if (!user) {
        closeRoute(this);
        co_return;
    }
    // The sheet can be destroyed during a wait. After each co_await this pointer is tested before
    // any member is touched.
    QPointer self(this);
    AuthState* auth = &m_auth;
    // Taken once before any wait, so the waiting times in the messages count from the moment the
    // PIN was complete.
    const DateTime now
        = DateTime::fromMicrosecondsSinceEpoch(Clock::current().now().time_since_epoch().count());
    // Where the cloud answers it judges the PIN, as at the sign-in: the
    // device's copy may be older or newer than the cloud's (a copy of the
    // cloud put back).
    if (const cloud::CloudApi* api = auth->cloudService().cloud();
        api != nullptr && !api->cloudUnreachable()) {
        m_busy = true;
        refresh();
        auto renewing = auth->renewCloudSession(pin);
        const PinLoginResult result = co_await std::move(renewing);
        if (!self) {
            co_return;
        }
        m_busy = false;
        // The account was signed out or replaced during the wait, so the answer no longer concerns
        // the one on screen. Closing without a value makes the caller see false.
        if (!auth->currentUser() || auth->currentUser()->id != user->id) {
            closeRoute(this);
            co_return;
        }
        if (!result.error) {
            closeRoute(this, QVariant(true));
            co_return;
        }
        const QString code = *result.error;
        if (code == QLatin1String("locked")) {
            fail(QStringLiteral("Umekosea mara nyingi. Subiri ")
                + PinEntryPage::waitingText(result.lockedUntil, now) + u'.');
            co_return;
        }
        if (code == QLatin1String("wrong_pin")) {
            fail(QStringLiteral("PIN si sahihi. Jaribu tena."));
            co_return;
        }
        // Only "network" goes on to the check on the device, with the same PIN. Any other code
        // ends here, so the device cannot accept a PIN after the cloud has answered with an error.
        if (code != QLatin1String("network")) {
            fail(QStringLiteral("Wingu halikupatikana. Jaribu tena."));
            co_return;
        }
        // Not asked: the device's copy judges, as below.
    }
    // The same check as at the sign-in, for the same account: a wrong PIN
    // counts towards its lock-out; a right one signs it in to the cloud.
    const LocalPinCheck local
        = user->isAdmin() ? m_auth.loginAdmin(user->phone, pin) : m_auth.loginSeller(user->username, pin);
    // Only `ok` leaves the switch; the other cases show their message and end the attempt, with
    // the sheet still open.
    switch (local.status) {
    case LocalPinStatus::ok:
        break;
    case LocalPinStatus::locked:
        fail(QStringLiteral("Umekosea mara nyingi. Subiri ")
            + PinEntryPage::waitingText(local.lockedUntil, now) + u'.');
        co_return;
    case LocalPinStatus::deactivated:
        fail(PinEntryPage::sellerMessage(SellerLoginKind::deactivated));
        co_return;
    case LocalPinStatus::wrong:
        // A wrong PIN may itself bring on the lock-out. `lockedUntil` is then set and the waiting
        // time is shown in place of the invitation to try again.
        fail(local.lockedUntil ? QStringLiteral("Umekosea mara nyingi. Subiri ")
                    + PinEntryPage::waitingText(local.lockedUntil, now) + u'.'
                               : QStringLiteral("PIN si sahihi. Jaribu tena."));
        co_return;
    }
    m_busy = true;
    refresh();
    // A PIN that is right on the device does not yet mean a cloud session, so the outcome of the
    // sign-in is awaited before it is judged below.
    auto settling = auth->sessionCheckSettled();
    co_await std::move(settling);
    if (!self) {
        co_return;
    }
    m_busy = false;
    const cloud::CloudApi* api = auth->cloudService().cloud();
    if (!auth->currentUser() || auth->currentUser()->id != user->id) {
        // The cloud refused the PIN for good and signed the account out
        // here; the shell goes to the sign-in.
        closeRoute(this);
        co_return;
    }
    // Success needs a cloud service, a session that is not lost and a signed-in cloud user. If one
    // is missing, the sheet stays open with a message although the PIN was right.
    if (api != nullptr && !api->sessionLost() && api->currentUser()) {
        closeRoute(this, QVariant(true));
        co_return;
    }
    fail(api != nullptr && api->cloudUnreachable() ? mainTillAwayText()
                                                   : QStringLiteral("Wingu halikupatikana. Jaribu tena."));
}

// True only when the session was renewed. The sheet works on `auth` itself, which therefore has to
// outlive it.
QCoro::Task<bool> showSessionPinSheet(QWidget* context, AuthState* auth)
{
    if (context == nullptr || auth == nullptr || !auth->currentUser()) {
        co_return false;
    }
    auto* sheet = new SessionPinSheet(*auth);
    SheetOptions options;
    options.showHandle = true;
    options.scrollControlled = true;
    auto showing = showBottomSheet(context, sheet, options);
    const RouteResult result = co_await std::move(showing);
    // A sheet closed without a value, as with "Baadaye", gives an empty result, which counts as
    // false.
    co_return result && result->toBool();
}

} // namespace tendaro::auth
