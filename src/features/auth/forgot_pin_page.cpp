/*
 * Resets a forgotten PIN in two cloud calls: one asks for a six-digit code, the next sends that
 * code back with the new PIN. The screen is a small state machine: the coroutines change the step,
 * busy flag and error text, and refresh() redraws the widgets from them. A code must have been
 * requested before the fields for it appear, and a refusal that no retry can cure leads to a help
 * step instead. Sellers and owners share the flow but call different cloud functions, and an owner
 * is also signed in on this device afterwards. Sign-in and support chat go through replaceable
 * hooks.
 */
#include "features/auth/forgot_pin_page.h"

#include "cloud/cloud_api.h"
#include "core/services/cloud_functions.h"
#include "core/services/firebase_init.h"
#include "core/services/whatsapp_service.h"
#include "core/state/auth_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/responsive.h"
#include "features/auth/pin_entry_page.h"
#include "features/auth/registration_parts.h"
#include "features/common/main_till_notice.h"
#include "widgets/top_bar.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tendaro::auth {

using namespace ui;

namespace {

// Shared because failureText() recognises a network failure by comparing against this exact text;
// _messageFor() has to return this constant, not a reworded copy, or the main-till explanation is
// no longer chosen.
const QString kNetworkText = QStringLiteral("Tatizo la mtandao. Hakikisha una intaneti kisha jaribu tena.");

// The function-local static is filled from defaultHooks() on first use, so it does not depend on
// the order in which globals are initialised. It returns a reference, which lets
// setHooksForTesting() replace the hooks for every page in the process.
ForgotPinPage::Hooks& hooks()
{
    static ForgotPinPage::Hooks h = ForgotPinPage::defaultHooks();
    return h;
}

// Builds a field that accepts digits up to maxLength; for 6 the pattern becomes [0-9]{0,6}. The
// lower bound of 0 lets a half-typed value stand, so _confirm() still has to check the exact
// length.
QLineEdit* digitInput(int maxLength, bool hidden)
{
    auto* edit = new QLineEdit;
    edit->setMaxLength(maxLength);
    // The validator has the field as parent and is deleted with it.
    edit->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(maxLength)), edit));
    // The hint merely asks an on-screen keyboard for digits; the validator is what refuses
    // letters.
    edit->setInputMethodHints(Qt::ImhDigitsOnly);
    edit->setMinimumHeight(50);
    if (hidden) {
        edit->setEchoMode(QLineEdit::Password);
    }
    return edit;
}

// A missing key and a value that is not a string both give an empty string, so callers can compare
// the result directly without testing the reply's shape first.
QString text(const cloud::FieldMap& map, const char* key)
{
    const cloud::FieldValue value = map.value(QLatin1String(key));
    return value.isString() ? value.toString() : QString();
}

} // namespace

// A hook left empty falls back to its default, so a test can replace one alone, and passing an
// empty Hooks restores both.
void ForgotPinPage::setHooksForTesting(Hooks h)
{
    Hooks defaults = defaultHooks();
    hooks() = Hooks{h.ownerSignIn ? h.ownerSignIn : defaults.ownerSignIn,
        h.openWhatsApp ? h.openWhatsApp : defaults.openWhatsApp};
}

// Builds the widgets of all steps once; changing step later shows, hides and relabels them instead
// of creating new ones. The texts left empty here are filled in by refresh().
ForgotPinPage::ForgotPinPage(const ScreenContext& context, QString phone, QString username, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_phone(std::move(phone))
    , m_username(std::move(username))
{
    setObjectName(QStringLiteral("ForgotPinPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 20, 24, 24);
    layout->setSpacing(14);

    auto* badge = new QWidget;
    badge->setFixedSize(72, 72);
    // A radius of 36 is half of the 72-pixel side, which turns the square into a circle.
    badge->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 36px;").arg(color::css(color::kNavyTint)));
    auto* badgeLayout = new QVBoxLayout(badge);
    m_badgeIcon = new IconView(QStringLiteral("mark_email_read"), 34, color::of(color::kNavy));
    badgeLayout->addWidget(m_badgeIcon, 0, Qt::AlignCenter);
    layout->addWidget(badge, 0, Qt::AlignHCenter);

    m_text = makeText({}, 14, QFont::Normal, color::kInk);
    m_text->setObjectName(QStringLiteral("explanation"));
    m_text->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_text);
    m_subject = makeText({}, 18, QFont::Bold, color::kNavy);
    m_subject->setObjectName(QStringLiteral("subject"));
    m_subject->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_subject);

    m_verifyBox = new QWidget;
    auto* verifyLayout = new QVBoxLayout(m_verifyBox);
    verifyLayout->setContentsMargins(0, 0, 0, 0);
    verifyLayout->setSpacing(8);
    m_codeLabel = makeText({}, 13, QFont::DemiBold, color::kNavy);
    verifyLayout->addWidget(m_codeLabel);
    m_code = digitInput(6, false);
    m_code->setObjectName(QStringLiteral("codeField"));
    m_code->setAlignment(Qt::AlignCenter);
    QFont codeFont = m_code->font();
    codeFont.setPixelSize(24);
    codeFont.setWeight(QFont::Bold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 8);
    m_code->setFont(codeFont);
    verifyLayout->addWidget(m_code);
    verifyLayout->addWidget(
        makeText(QStringLiteral("PIN mpya (tarakimu 4)"), 13, QFont::DemiBold, color::kNavy));
    m_pin = digitInput(4, true);
    m_pin->setObjectName(QStringLiteral("pinField"));
    verifyLayout->addWidget(m_pin);
    verifyLayout->addWidget(makeText(QStringLiteral("Rudia PIN mpya"), 13, QFont::DemiBold, color::kNavy));
    m_repeat = digitInput(4, true);
    m_repeat->setObjectName(QStringLiteral("repeatField"));
    verifyLayout->addWidget(m_repeat);
    layout->addWidget(m_verifyBox);

    m_primary = makeButton(QString());
    m_primary->setObjectName(QStringLiteral("primaryButton"));
    m_primary->setFixedHeight(52);
    // The spinner lies in a layout inside the button itself, on top of where the label is drawn.
    // That is why refresh() blanks the button text while busy.
    auto* spinLayout = new QHBoxLayout(m_primary);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    m_primarySpinner = new ProgressRing(20, 2, Qt::white);
    m_primarySpinner->hide();
    spinLayout->addWidget(m_primarySpinner, 0, Qt::AlignCenter);
    // One button serves two steps, and the step is read at the moment of the click, not when the
    // connection is made. In the two help steps the button is hidden, so the else branch stands
    // for the send step.
    connect(m_primary, &QPushButton::clicked, this, [this] {
        if (m_step == Step::verify) {
            launchDetached(
                _confirm(), [] {}, QStringLiteral("ForgotPinPage._confirm"));
        } else {
            launchDetached(
                _sendCode(), [] {}, QStringLiteral("ForgotPinPage._sendCode"));
        }
    });
    layout->addWidget(m_primary);

    m_resend = makeButton(QStringLiteral("Sijapata code — tuma tena"), ButtonVariant::Text);
    m_resend->setObjectName(QStringLiteral("resendButton"));
    // Asking again runs the same _sendCode() as the first request. If it fails with an ordinary
    // error the step stays at verify, so the code and PIN fields remain on screen.
    connect(m_resend, &QPushButton::clicked, this, [this] {
        launchDetached(
            _sendCode(), [] {}, QStringLiteral("ForgotPinPage._sendCode"));
    });
    layout->addWidget(m_resend, 0, Qt::AlignHCenter);

    m_whatsApp = makeButton(
        QStringLiteral("Wasiliana nasi WhatsApp"), ButtonVariant::Filled, QStringLiteral("chat"));
    m_whatsApp->setObjectName(QStringLiteral("whatsAppButton"));
    m_whatsApp->setFixedHeight(52);
    // The message is put together on click and carries the phone number, so support can see which
    // account is meant. The result is dropped: nothing on this page changes whether the chat
    // opened or not.
    connect(m_whatsApp, &QPushButton::clicked, this, [this] {
        const QString message = QStringLiteral("Habari Tendaro, nimesahau PIN ya akaunti yangu (+255 ")
            + m_phone + QStringLiteral("). Naomba msaada.");
        launchDetached(
            hooks().openWhatsApp(m_context, message), [](bool) {}, QStringLiteral("WhatsApp help"));
    });
    layout->addWidget(m_whatsApp);

    m_errorLabel = makeText({}, 13, QFont::Medium, color::kRed);
    m_errorLabel->setObjectName(QStringLiteral("errorText"));
    m_errorLabel->setAlignment(Qt::AlignHCenter);
    layout->addWidget(m_errorLabel);
    layout->addStretch(1);
    scroll->setWidget(body);

    m_topBar = new TopBar(QStringLiteral("Umesahau PIN?"));
    m_topBar->setOnBack([this] { goBack(); });
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_topBar);
    BodyOptions options;
    options.title = QStringLiteral("Umesahau PIN?");
    // The wrapped body gets its own title and back action because the top bar is hidden in the
    // wider bands. Both back actions lead to goBack(), so the route closes with the same result
    // either way.
    options.onBack = [this] { goBack(); };
    outer->addWidget(wrapInAuthBody(scroll, options), 1);
    auto* watcher = new BreakpointWatcher(this, {breakpoint::kDesktop});
    connect(watcher, &BreakpointWatcher::bandChanged, this,
        [this](int band) { m_topBar->setVisible(band == 0); });
    // The signal reports later changes, so the starting visibility is set by hand. This test also
    // accepts a negative band and then shows the bar.
    m_topBar->setVisible(watcher->band() <= 0);
    // Has to come last: refresh() uses the icon, labels, fields and buttons created above.
    refresh();
}

// Closes with false, while a confirmed reset closes with true, so whoever opened the page can tell
// a new PIN from a cancelled attempt.
void ForgotPinPage::goBack()
{
    closeRoute(this, RouteResult(QVariant(false)));
}

// Leaves m_busy alone. A coroutine that reports an error while busy must still clear the flag
// itself, or the buttons stay disabled.
void ForgotPinPage::setError(const QString& error)
{
    m_error = error;
    refresh();
}

// Derives the whole screen from m_step, m_busy, m_error and the details of the last code sent. It
// can be called any number of times, and must be called after changing any of those fields, since
// nothing else updates the widgets.
void ForgotPinPage::refresh()
{
    // These two steps offer no further request: both the primary and the resend button are hidden,
    // and m_step changes nowhere but in _sendCode(). The user leaves by going back.
    const bool helpOnly = m_step == Step::noEmail || m_step == Step::noSender;
    m_badgeIcon->setName(helpOnly ? QStringLiteral("support_agent") : QStringLiteral("mark_email_read"));
    m_verifyBox->setVisible(m_step == Step::verify);
    m_resend->setVisible(m_step == Step::verify);
    m_resend->setEnabled(!m_busy);
    // A seller's help is the owner, who sets the new PIN.
    m_whatsApp->setVisible(m_step == Step::noEmail || (m_step == Step::noSender && !_seller()));
    m_primary->setVisible(!helpOnly);
    m_primary->setEnabled(!m_busy);
    m_primarySpinner->setVisible(m_busy);
    switch (m_step) {
    case Step::send:
        if (_seller()) {
            m_text->setText(
                QStringLiteral("Code ya tarakimu 6 itatumwa kwa SMS kwenye namba yako iliyothibitishwa "
                               "na mmiliki. Mmiliki atajulishwa."));
            m_subject->setText(QStringLiteral("@") + m_username);
        } else {
            m_text->setText(QStringLiteral(
                "Code ya tarakimu 6 itatumwa kwa SMS kwenye namba hii (au email ya biashara yako)."));
            m_subject->setText(QStringLiteral("+255 ") + m_phone);
        }
        m_primary->setText(m_busy ? QString() : QStringLiteral("Tuma code"));
        break;
    case Step::verify:
        // m_sms and m_masked come from the reply that moved the page to this step, so the text
        // names the channel the cloud reported, which for an owner may be SMS or email.
        m_text->setText(m_sms
                ? QStringLiteral("Code imetumwa kwa SMS kwenye ") + m_masked + QStringLiteral(".")
                : QStringLiteral("Code imetumwa kwa ") + m_masked
                    + QStringLiteral(". Angalia pia Spam/Promotions."));
        m_subject->clear();
        m_codeLabel->setText(m_sms ? QStringLiteral("Code kutoka SMS") : QStringLiteral("Code kutoka email"));
        m_primary->setText(m_busy ? QString() : QStringLiteral("Hifadhi PIN mpya"));
        break;
    case Step::noEmail:
        m_text->setText(
            QStringLiteral("Biashara hii haina email iliyohifadhiwa, kwa hiyo hatuwezi kutuma code. "
                           "Wasiliana nasi WhatsApp tukusaidie kuweka PIN mpya."));
        m_subject->clear();
        break;
    case Step::noSender:
        m_text->setText(noSenderText(_seller()));
        m_subject->clear();
        break;
    }
    // Runs after the switch because the switch decides the subject: the send step fills it and the
    // other steps clear it, and an empty label would otherwise still take up layout spacing.
    m_subject->setVisible(!m_subject->text().isEmpty());
    m_errorLabel->setText(m_error);
    m_errorLabel->setVisible(!m_error.isEmpty());
}

bool ForgotPinPage::_replacesAnotherAccount() const
{
    // As the PIN screen judges it before the cloud sign-in that wipes.
    return !_seller() && m_context.auth != nullptr && replacesAnotherAccount(*m_context.auth, m_phone);
}

// Without a cloud object this answers false, so the ordinary network text is kept.
bool ForgotPinPage::mainTillAway() const
{
    return m_context.cloud != nullptr && m_context.cloud->cloudUnreachable();
}

QString ForgotPinPage::failureText(const cloud::CloudError& error, bool sms) const
{
    // A till that works through the main till's cloud cannot reach it while
    // that till is off: no internet would help.
    const QString text = _messageFor(error, sms);
    // Only the network text is swapped. With the main till away, an unavailable error without a
    // known reason gives the main-till text, while one whose message is "locked" keeps its own
    // explanation.
    return text == kNetworkText && mainTillAway() ? mainTillAwayText() : text;
}

// Both parts must match. The word "failed" under another code, or a failed precondition with
// another word, is not taken as a missing sender and goes on to the general messages.
bool ForgotPinPage::_noSenderRefusal(const cloud::CloudError& error)
{
    return error.code == QLatin1String(cloud::code::kFailedPrecondition)
        && error.message.trimmed() == QLatin1String("failed");
}

QString ForgotPinPage::noSenderText(bool seller)
{
    const QString why = QStringLiteral(
        "Kompyuta hii haina huduma ya kutuma SMS iliyowekwa, kwa hiyo code haiwezi kutumwa. ");
    return why
        + (seller ? QStringLiteral("Mwombe mmiliki akuwekee PIN mpya.")
                  : QStringLiteral("Wasiliana nasi WhatsApp tukusaidie kuweka PIN mpya."));
}

// Turns an error into user text from the most specific clue to the least: the missing sender, then
// the reason word in the message, then the error code, then a general text. Moving the code test
// earlier would hide a reason word sent along with an unavailable error.
QString ForgotPinPage::_messageFor(const cloud::CloudError& error, bool sms)
{
    if (_noSenderRefusal(error)) {
        return noSenderText(false);
    }
    // Reasons are compared whole and case-sensitively after trimming: " expired " matches
    // "expired", but a longer sentence containing the word does not.
    const QString word = error.message.trimmed();
    static const std::pair<const char*, const char*> reasons[] = {
        {"disabled", "Mmiliki amezima kubadilisha PIN kwa SMS. Mwombe akuwekee PIN mpya."},
        {"no_phone", "Namba yako haijathibitishwa na mmiliki. Mwombe akuwekee PIN mpya."},
        {"no_username", "Username haipo. Angalia tena au muulize mmiliki."},
        {"no_account", "Namba ya mmiliki haipo. Angalia namba."},
        {"deactivated", "Akaunti yako imesimamishwa. Wasiliana na mmiliki."},
        {"too_many_requests", "Umeomba code mara nyingi. Subiri saa moja kisha jaribu tena."},
        {"email_failed", "Imeshindwa kutuma email. Jaribu tena baada ya muda mfupi."},
        {"sms_failed", "Imeshindwa kutuma SMS. Jaribu tena baada ya muda mfupi."},
    };
    for (const auto& [reason, message] : reasons) {
        if (word == QLatin1String(reason)) {
            return QString::fromUtf8(message);
        }
    }
    // Handled outside the tables because its text depends on whether the code went out by SMS or
    // email.
    if (word == QLatin1String("wrong_code")) {
        return sms ? QStringLiteral("Code si sahihi. Angalia SMS tena.")
                   : QStringLiteral("Code si sahihi. Angalia email yako tena.");
    }
    static const std::pair<const char*, const char*> codeReasons[] = {
        {"locked", "Umekosea mara nyingi. Omba code mpya."},
        {"expired", "Code imeisha muda wake. Omba code mpya."},
        {"no_request", "Hakuna ombi la code. Omba code mpya."},
        {"invalid_pin", "PIN lazima iwe tarakimu 4."},
    };
    for (const auto& [reason, message] : codeReasons) {
        if (word == QLatin1String(reason)) {
            return QString::fromUtf8(message);
        }
    }
    if (error.code == QLatin1String(cloud::code::kUnavailable)
        || error.code == QLatin1String(cloud::code::kDeadlineExceeded)) {
        return kNetworkText;
    }
    return QStringLiteral("Imeshindikana. Jaribu tena.");
}

// Waits up to kCloudWait for the cloud set-up and shows the error itself when that fails, so
// callers add no message of their own. The result is returned even if the page has gone meanwhile,
// so callers must test their own guard before touching members.
QCoro::Task<bool> ForgotPinPage::_ensureFirebase()
{
    LifetimeGuard guard(this);
    auto waiting = FirebaseInit::ensureReady(kCloudWait);
    const bool ready = co_await std::move(waiting);
    if (!ready && guard) {
        setError(QStringLiteral("Hakuna mtandao. Kurejesha PIN kunahitaji intaneti."));
    }
    co_return ready;
}

QCoro::Task<void> ForgotPinPage::_sendCode()
{
    if (m_busy) {
        co_return;
    }
    // Set before the first co_await, so a second click during the wait returns at the check above
    // instead of requesting another code.
    m_busy = true;
    m_error.clear();
    refresh();
    LifetimeGuard guard(this);
    auto ensuring = _ensureFirebase();
    const bool ready = co_await std::move(ensuring);
    if (ready && guard && m_context.cloud) {
        const bool seller = _seller();
        // The username is added for a seller alone; together with the owner's phone it tells the
        // cloud whose PIN is meant.
        cloud::FieldMap args{{QStringLiteral("phone"), m_phone}};
        if (seller) {
            args.insert(QStringLiteral("username"), m_username);
        }
        const Callable function(m_context.cloud,
            seller ? QStringLiteral("requestSellerPinReset") : QStringLiteral("requestPinReset"),
            kCallTimeout);
        auto calling = function.call(args);
        const cloud::CloudResult<cloud::FieldValue> reply = co_await std::move(calling);
        // The page may have been destroyed during the call. Everything below writes to members, so
        // the coroutine ends here without resetting m_busy.
        if (!guard) {
            co_return;
        }
        if (!reply && _noSenderRefusal(reply.error())) {
            // Trying again cannot help: say so, and point where a PIN can come from.
            qWarning().noquote() << QStringLiteral(
                "ForgotPinPage: no SMS sender is set up for this cloud, so no reset code can be sent");
            CloudFunctions::setResetCodesUnsendable(true);
            m_step = Step::noSender;
        } else if (!reply) {
            // No reply means no channel was reported, so the wording follows the previous code's
            // channel, or SMS for a seller.
            m_error = failureText(reply.error(), seller || m_sms);
        } else {
            // A reply that is not a map is read as an empty one; its status is then empty and
            // lands in the last branch below.
            const cloud::FieldMap map = reply->isMap() ? reply->toMap() : cloud::FieldMap{};
            const QString status = text(map, "status");
            if (status == QLatin1String("sent")) {
                // m_sms must be set before m_masked, since it picks the key to read. An owner's
                // reply with channel "sms" reads maskedPhone; with any other channel, or none, it
                // reads maskedEmail.
                m_sms = seller || text(map, "channel") == QLatin1String("sms");
                m_masked = text(map, m_sms ? "maskedPhone" : "maskedEmail");
                m_step = Step::verify;
            } else if (status == QLatin1String("no_email")) {
                m_step = Step::noEmail;
            } else {
                m_error = QStringLiteral("Namba hii haijasajiliwa Tendaro.");
            }
        }
    } else if (ready && guard) {
        // Reached when the cloud is ready but the context has no cloud object. An internal error
        // with an empty message matches no reason, so the general "try again" text results.
        m_error = _messageFor(cloud::CloudError{QString::fromLatin1(cloud::code::kInternal), {}, {}}, m_sms);
    }
    // The shared exit for success and failure. When _ensureFirebase() failed, its message is
    // already in m_error and this refresh keeps it while enabling the buttons.
    if (guard) {
        m_busy = false;
        refresh();
    }
}

// Checks the input locally first, so a five-digit code or two differing PINs cost no cloud call.
// Then come the check for another account's books, the cloud readiness and the call itself, in
// that order, because the cloud changes the PIN in the last of them.
QCoro::Task<void> ForgotPinPage::_confirm()
{
    if (m_busy) {
        co_return;
    }
    const QString code = m_code->text().trimmed();
    const QString pin = m_pin->text().trimmed();
    if (code.size() != 6) {
        setError(m_sms ? QStringLiteral("Weka code ya tarakimu 6 kutoka SMS.")
                       : QStringLiteral("Weka code ya tarakimu 6 kutoka email."));
        co_return;
    }
    if (pin.size() != 4) {
        setError(QStringLiteral("PIN mpya lazima iwe tarakimu 4."));
        co_return;
    }
    if (pin != m_repeat->text().trimmed()) {
        setError(QStringLiteral("PIN hazilingani. Andika tena."));
        co_return;
    }
    LifetimeGuard guard(this);
    if (_replacesAnotherAccount()) {
        // The new PIN signs the owner in over another account's books: the
        // PIN screen's guard runs before the cloud takes the PIN, and its way
        // back leaves the PIN and the books as they were.
        auto guarding = guardEarlierBooksWipe(this, m_context, EarlierBooksWipe::pinReset,
            PinEntryServices::current().confirmUnsentLoss, [this](bool busy) {
                m_busy = busy;
                refresh();
            });
        const bool goOn = co_await std::move(guarding);
        if (!guard || !goOn) {
            co_return;
        }
    }
    // Set here again because the check above reports its own busy state through the callback and
    // may have left the flag false.
    m_busy = true;
    m_error.clear();
    refresh();
    auto ensuring = _ensureFirebase();
    const bool ready = co_await std::move(ensuring);
    if (ready && guard && m_context.cloud) {
        const bool seller = _seller();
        cloud::FieldMap args{{QStringLiteral("phone"), m_phone}};
        if (seller) {
            args.insert(QStringLiteral("username"), m_username);
        }
        args.insert(QStringLiteral("code"), code);
        args.insert(QStringLiteral("newPin"), pin);
        const Callable function(m_context.cloud,
            seller ? QStringLiteral("confirmSellerPinReset") : QStringLiteral("confirmPinReset"),
            kCallTimeout);
        auto calling = function.call(args);
        const cloud::CloudResult<cloud::FieldValue> reply = co_await std::move(calling);
        if (reply) {
            // A seller gets no sign-in here; the page simply closes with true.
            if (!seller) {
                // Runs even when the screen was closed meanwhile: the device
                // must accept the new PIN.
                auto signingIn = hooks().ownerSignIn(m_context, m_phone, pin);
                co_await std::move(signingIn);
            }
            if (guard) {
                closeRoute(this, RouteResult(QVariant(true)));
            }
            // Skips the reset below, so m_busy stays set and the buttons remain disabled while the
            // route closes.
            co_return;
        }
        if (guard) {
            // The fields keep their contents after a refusal, so a mistyped code can be corrected
            // without entering the PIN twice again.
            m_error = failureText(reply.error(), seller || m_sms);
        }
    } else if (ready && guard) {
        m_error = _messageFor(cloud::CloudError{QString::fromLatin1(cloud::code::kInternal), {}, {}}, m_sms);
    }
    if (guard) {
        m_busy = false;
        refresh();
    }
}

// ---- default hooks -------------------------------------------------------------------------
// The accounts, the session service and the support chat as the screen uses
// them outside tests.

namespace {

// The arguments are taken by value because the coroutine suspends and must not depend on the
// caller's copies. A failed sign-in is only logged: the cloud has already accepted the new PIN, so
// the reset still counts as done.
QCoro::Task<void> ownerSignInAfterReset(ScreenContext context, QString phone, QString pin)
{
    if (!context.auth) {
        co_return;
    }
    // Another owner's data never stays under the owner who signs in here.
    auto signingIn = context.auth->loginOwnerReplacing(phone, pin,
        [context] { return wipeKeepingOwnerSession(context, QStringLiteral("forgot-PIN wipe: ")); });
    const PinLoginResult result = co_await std::move(signingIn);
    if (result.error) {
        debugLog(QStringLiteral("forgot-PIN sign-in: ") + *result.error);
    }
}

// The context is part of the hook's signature but is not needed here; the result of opening the
// chat is passed on unchanged.
QCoro::Task<bool> openSupportChat(ScreenContext, QString text)
{
    auto opening = WhatsAppService::open(text);
    co_return co_await std::move(opening);
}

} // namespace

ForgotPinPage::Hooks ForgotPinPage::defaultHooks()
{
    return Hooks{&ownerSignInAfterReset, &openSupportChat};
}

} // namespace tendaro::auth
