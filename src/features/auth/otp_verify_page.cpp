/*
 * Confirms a phone number with an SMS code, checked by OtpService or by a Verifier the caller
 * passes in. The first show event queues _send(); a complete code or the button starts _verify().
 * Both are coroutines that record their progress in m_sending, m_verifying, m_error, m_info and
 * m_cooldown, and a change to those fields reaches the widgets through refresh(). After a wait
 * they check a LifetimeGuard before touching the page again, and a final answer leaves through
 * closeWith().
 */
#include "features/auth/otp_verify_page.h"

#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/util/timer.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "core/widgets/progress_ring.h"
#include "core/widgets/responsive.h"
#include "features/auth/registration_parts.h"
#include "widgets/top_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tendaro::auth {

using namespace ui;
using namespace std::chrono_literals;

namespace {

// The title text, the placeholder of six dots and the validator pattern repeat this length, so a
// change has to be made there too.
constexpr int kCodeLength = 6;

} // namespace

// An empty verifier selects the OtpService check in _verify(). An empty skipLabel leaves m_skip
// null, so code that uses that button must test it first.
OtpVerifyPage::OtpVerifyPage(const ScreenContext& context, QString phone, QString subtitle, Verifier verifier,
    QString skipLabel, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_phone(std::move(phone))
    , m_subtitle(std::move(subtitle))
    , m_verifier(std::move(verifier))
    , m_skipLabel(std::move(skipLabel))
{
    setObjectName(QStringLiteral("OtpVerifyPage"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget;
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(24, 16, 24, 24);
    layout->setSpacing(14);
    layout->addWidget(makeTitleBlock(QStringLiteral("sms"), QStringLiteral("Ingiza code ya tarakimu 6"),
        QStringLiteral("Code imetumwa kwa SMS kwenye ") + _phoneDisplay() + QStringLiteral(".\n")
            + m_subtitle));

    m_code = new QLineEdit;
    m_code->setObjectName(QStringLiteral("codeField"));
    m_code->setAlignment(Qt::AlignCenter);
    m_code->setPlaceholderText(QStringLiteral("······"));
    m_code->setMaxLength(kCodeLength);
    m_code->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,6}")), m_code));
    m_code->setInputMethodHints(Qt::ImhDigitsOnly);
    m_code->setMinimumHeight(60);
    QFont codeFont = m_code->font();
    codeFont.setPixelSize(28);
    codeFont.setWeight(QFont::Bold);
    codeFont.setLetterSpacing(QFont::AbsoluteSpacing, 10);
    m_code->setFont(codeFont);
    // Runs for changes made by code as well as by typing, so m_code->clear() in _verify() also
    // passes through here and wipes m_error.
    connect(m_code, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_error.isEmpty()) {
            m_error.clear();
            refresh();
        }
        // Five digits do nothing; the sixth starts the check without the button.
        if (text.size() == kCodeLength) {
            launchDetached(
                _verify(), [] {}, QStringLiteral("OtpVerifyPage._verify"));
        }
    });
    layout->addWidget(m_code);

    m_message = makeText({}, 13, QFont::Normal, color::kMutedInk);
    m_message->setObjectName(QStringLiteral("messageLine"));
    m_message->setTextFormat(Qt::PlainText);
    layout->addWidget(m_message);

    m_verify = makeButton(QStringLiteral("Thibitisha"));
    m_verify->setObjectName(QStringLiteral("verifyButton"));
    m_verify->setMinimumHeight(52);
    auto* spinLayout = new QHBoxLayout(m_verify);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    m_verifySpinner = new ProgressRing(20, 2, Qt::white);
    spinLayout->addWidget(m_verifySpinner, 0, Qt::AlignCenter);
    connect(m_verify, &QPushButton::clicked, this, [this] {
        launchDetached(
            _verify(), [] {}, QStringLiteral("OtpVerifyPage._verify"));
    });
    layout->addWidget(m_verify);

    m_resend = makeButton(resendLabel(0), ButtonVariant::Text);
    m_resend->setObjectName(QStringLiteral("resendButton"));
    connect(m_resend, &QPushButton::clicked, this, [this] {
        launchDetached(
            _send(), [] {}, QStringLiteral("OtpVerifyPage._send"));
    });
    layout->addWidget(m_resend, 0, Qt::AlignHCenter);

    if (!m_skipLabel.isEmpty()) {
        m_skip = makeButton(m_skipLabel, ButtonVariant::Text);
        m_skip->setObjectName(QStringLiteral("skipButton"));
        connect(m_skip, &QPushButton::clicked, this, [this] { closeWith(false); });
        layout->addWidget(m_skip, 0, Qt::AlignHCenter);
    }
    auto* footer = makeText(QStringLiteral("SMS inaweza kuchelewa kidogo. Hakikisha una mtandao."), 12,
        QFont::Normal, color::kFaintInk);
    footer->setAlignment(Qt::AlignHCenter);
    layout->addWidget(footer);
    layout->addStretch(1);
    scroll->setWidget(body);
    column->addWidget(scroll, 1);

    // The narrow form's own title bar; the wide frame shows the title itself.
    m_topBar = new TopBar(QStringLiteral("Thibitisha Namba"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_topBar);
    BodyOptions options;
    options.title = QStringLiteral("Thibitisha Namba");
    outer->addWidget(wrapInAuthBody(content, options), 1);
    // The title bar belongs to band 0, below the one breakpoint given. The handler runs only on a
    // signal, so the starting state is applied separately after the connection.
    auto* watcher = new BreakpointWatcher(this, {breakpoint::kDesktop});
    connect(watcher, &BreakpointWatcher::bandChanged, this,
        [this](int band) { m_topBar->setVisible(band == 0); });
    m_topBar->setVisible(watcher->band() <= 0);

    // m_sending starts out true, so this first refresh() already locks the form and shows the ring
    // until the first _send() has ended.
    refresh();
}

OtpVerifyPage::~OtpVerifyPage() = default;

void OtpVerifyPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A widget gets a show event each time it is shown, so m_started keeps a return to the page
    // from sending another SMS. The send waits for the event loop, and having this page as its
    // context drops it if the page is destroyed first.
    if (!m_started) {
        m_started = true;
        m_code->setFocus();
        QTimer::singleShot(0, this, [this] {
            launchDetached(
                _send(), [] {}, QStringLiteral("OtpVerifyPage._send"));
        });
    }
}

OtpService* OtpVerifyPage::otp() const
{
    return m_context.otp;
}

QString OtpVerifyPage::_phoneDisplay() const
{
    return OtpService::toE164(m_phone);
}

QString OtpVerifyPage::sendMessage(OtpSendStatus status)
{
    switch (status) {
    case OtpSendStatus::sent:
        return QStringLiteral("Code imetumwa kwa SMS.");
    case OtpSendStatus::invalidPhone:
        return QStringLiteral("Namba ya simu si sahihi. Angalia kisha jaribu tena.");
    case OtpSendStatus::tooManyRequests:
        return QStringLiteral("Umeomba code mara nyingi mno. Subiri kidogo kisha jaribu tena.");
    case OtpSendStatus::networkError:
        return QStringLiteral("Hakuna mtandao. Uthibitisho unahitaji intaneti.");
    case OtpSendStatus::autoVerified:
    case OtpSendStatus::notSupportedOnWeb:
    case OtpSendStatus::failed:
        break;
    }
    return QStringLiteral("Imeshindikana kutuma code. Jaribu tena.");
}

// Words the answers of OtpService; a Verifier's keys go through _verifierMessage(). The success
// entry only completes the switch, as _verify() closes the page before it would need a text.
QString OtpVerifyPage::verifyMessage(OtpVerifyStatus status)
{
    switch (status) {
    case OtpVerifyStatus::wrongCode:
        return QStringLiteral("Code si sahihi. Angalia SMS kisha jaribu tena.");
    case OtpVerifyStatus::expired:
        return QStringLiteral("Code imeisha muda. Omba code mpya.");
    case OtpVerifyStatus::tooManyRequests:
        return QStringLiteral("Majaribio mengi mno. Subiri kidogo kisha jaribu tena.");
    case OtpVerifyStatus::noSession:
        return QStringLiteral("Ombi la code limeisha. Omba code mpya.");
    case OtpVerifyStatus::networkError:
        return QStringLiteral("Hakuna mtandao. Jaribu tena.");
    case OtpVerifyStatus::success:
    case OtpVerifyStatus::failed:
        break;
    }
    return QStringLiteral("Imeshindikana kuthibitisha. Jaribu tena.");
}

QString OtpVerifyPage::_verifierMessage(const QString& key)
{
    if (key == QLatin1String("wrong_code")) {
        return QStringLiteral("Code si sahihi. Angalia SMS tena.");
    }
    if (key == QLatin1String("expired")) {
        return QStringLiteral("Code imeisha muda wake. Tuma code tena.");
    }
    if (key == QLatin1String("locked")) {
        return QStringLiteral("Umekosea mara nyingi. Tuma code mpya.");
    }
    if (key == QLatin1String("no_request")) {
        return QStringLiteral("Hakuna code inayosubiri. Tuma code tena.");
    }
    if (key == QLatin1String("network")) {
        return QStringLiteral("Tatizo la mtandao. Jaribu tena.");
    }
    // Keys not listed above end here, so a verifier may return a new one and still get a general
    // message.
    return QStringLiteral("Imeshindikana kuthibitisha. Jaribu tena.");
}

QString OtpVerifyPage::resendLabel(int cooldown)
{
    return cooldown == 0 ? QStringLiteral("Tuma code tena")
                         : QStringLiteral("Tuma code tena baada ya sekunde ") + QString::number(cooldown);
}

void OtpVerifyPage::refresh()
{
    // Sending and verifying lock the form alike, so neither can be started from it while the other
    // runs. Resend also needs the cooldown at 0: with 12 seconds left it stays disabled although
    // nothing is running.
    const bool busy = m_sending || m_verifying;
    m_code->setEnabled(!busy);
    m_verify->setEnabled(!busy);
    m_verify->setText(busy ? QString() : QStringLiteral("Thibitisha"));
    m_verifySpinner->setVisible(busy);
    m_resend->setText(resendLabel(m_cooldown));
    m_resend->setEnabled(m_cooldown == 0 && !busy);
    if (m_skip) {
        m_skip->setEnabled(!busy);
    }
    QPalette pal = m_message->palette();
    // An error hides m_info without deleting it, so the line saying the code was sent comes back
    // once the error is cleared.
    if (!m_error.isEmpty()) {
        m_message->setText(QStringLiteral("⚠ ") + m_error);
        pal.setColor(QPalette::WindowText, color::of(color::kErrorInk));
    } else {
        m_message->setText(m_info);
        pal.setColor(QPalette::WindowText, color::of(color::kMutedInk));
    }
    m_message->setPalette(pal);
    m_message->setVisible(!m_message->text().isEmpty());
}

void OtpVerifyPage::closeWith(bool value)
{
    closeRoute(this, RouteResult(QVariant(value)));
}

// Serves the first send and each resend. Only a successful send starts the cooldown, so after a
// failed resend the button can be pressed again at once.
QCoro::Task<void> OtpVerifyPage::_send()
{
    OtpService* service = otp();
    m_sending = true;
    m_error.clear();
    m_info.clear();
    refresh();
    if (!service) {
        m_sending = false;
        m_error = sendMessage(OtpSendStatus::networkError);
        refresh();
        co_return;
    }
    LifetimeGuard guard(this);
    auto sending = service->sendCode(m_phone);
    const OtpSendResult result = co_await std::move(sending);
    // The page may be destroyed while the request runs, and every line after this uses its
    // members.
    if (!guard) {
        co_return;
    }
    // m_sending is left true here, so the form stays locked while the page closes.
    if (result.status == OtpSendStatus::notSupportedOnWeb) {
        closeWith(!m_verifier);
        co_return;
    }
    m_sending = false;
    if (result.status == OtpSendStatus::sent) {
        m_info = sendMessage(OtpSendStatus::sent);
        _startCooldown();
    } else {
        m_error = sendMessage(result.status);
    }
    refresh();
}

void OtpVerifyPage::_startCooldown()
{
    // An earlier timer has to stop before it is replaced, or two of them would take two seconds
    // off the count each second.
    if (m_timer) {
        m_timer->stop();
        m_timer->deleteLater();
    }
    m_cooldown = kCooldownSeconds;
    QPointer<OtpVerifyPage> self(this);
    m_timer = Timer::periodic(1s, this, [self] {
        if (!self || isRouteClosed(self)) {
            if (self && self->m_timer) {
                self->m_timer->stop();
            }
            return;
        }
        // From 60 the count goes to 59, 58 and on; the 60th tick reaches 0, stops the timer and
        // lets refresh() enable resend.
        self->m_cooldown = std::max(0, self->m_cooldown - 1);
        if (self->m_cooldown == 0 && self->m_timer) {
            self->m_timer->stop();
        }
        self->refresh();
    });
    refresh();
}

QCoro::Task<void> OtpVerifyPage::_verify()
{
    // The sixth digit and the button both lead here, so a second call during a check is dropped.
    // Each path that keeps the page open must set m_verifying back to false, or the form stays
    // locked.
    if (m_verifying) {
        co_return;
    }
    m_verifying = true;
    m_error.clear();
    refresh();
    LifetimeGuard guard(this);
    if (!m_verifier) {
        OtpService* service = otp();
        // Starting from networkError gives a null service the ordinary error text. It also means
        // success can only come from a real answer, which is why service is used below without a
        // null test.
        OtpVerifyResult result;
        result.status = OtpVerifyStatus::networkError;
        if (service) {
            auto checking = service->verify(m_code->text());
            result = co_await std::move(checking);
        }
        if (!guard) {
            co_return;
        }
        if (result.status == OtpVerifyStatus::success) {
            service->clear();
            closeWith(true);
            co_return;
        }
        m_verifying = false;
        m_error = verifyMessage(result.status);
        // Only a wrong code empties the field; after a network error the digits stay for another
        // try. clear() fires textChanged, whose handler wipes m_error, so the text is kept aside
        // and put back.
        if (result.status == OtpVerifyStatus::wrongCode) {
            const QString keep = m_error;
            m_code->clear();
            m_error = keep;
        }
        refresh();
        co_return;
    }

    const QString code = m_code->text().trimmed();
    // An empty optional means accepted, so the key starts out filled: a short code such as 123 is
    // refused as wrong_code without the verifier being called.
    std::optional<QString> key = QStringLiteral("wrong_code");
    if (code.size() == kCodeLength) {
        auto checking = m_verifier(code);
        key = co_await std::move(checking);
    }
    if (!guard) {
        co_return;
    }
    if (!key) {
        if (OtpService* service = otp()) {
            service->clear();
        }
        closeWith(true);
        co_return;
    }
    m_verifying = false;
    m_error = _verifierMessage(*key);
    if (*key == QLatin1String("wrong_code")) {
        const QString keep = m_error;
        m_code->clear();
        m_error = keep;
    }
    refresh();
}

} // namespace tendaro::auth
