/*
 * Runs the sign-in page as one widget that swaps three steps in place: the choice of role, the
 * owner's phone number, and the seller's two-part form. goTo builds the wanted step anew, puts it
 * into the step host and schedules the old one for deletion, so text typed in a step is lost on
 * leaving it. The owner's and the seller's paths both end in openPinEntry, which hands what was
 * collected to the PIN screen. The owner's path may first wait for the cloud in a coroutine, and
 * has to check after the wait that its step is still the one shown. The cloud calls go through a
 * replaceable CloudStartup, which setCloudStartup has to set before a step reads it.
 */
#include "features/auth/login_page.h"

#include "core/services/firebase_init.h"
#include "core/services/firestore_service.h"
#include "core/state/auth_state.h"
#include "core/state/detached.h"
#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "features/auth/auth_frame.h"
#include "features/auth/auth_frame_parts.h"
#include "features/auth/pin_entry_page.h"
#include "features/auth/register_page.h"
#include "widgets/phone_field.h"
#include "widgets/tendaro_logo.h"

#include <QBoxLayout>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>

namespace tendaro::auth {

using namespace ui;

namespace {

const QColor kOwnerColor = color::of(color::kNavy);
const QColor kSellerColor = color::of(color::kSellerPurple);

// The one slot shared by setCloudStartup, which writes through the returned reference, and
// cloudStartup, which reads it. An empty slot means the Firebase functions are used.
std::optional<CloudStartup>& startupOverride()
{
    static std::optional<CloudStartup> startup;
    return startup;
}

// Returns a copy, so a sign-in that is already waiting keeps the functions it began with even if
// the override changes meanwhile.
CloudStartup cloudStartup()
{
    return startupOverride() ? *startupOverride() : CloudStartup::firebase();
}

// Lays its one child over its whole area, shifted to the right by a share of
// the width while a step slides in.
class StepHost : public QWidget
{
public:
    explicit StepHost(QWidget* parent = nullptr)
        : QWidget(parent)
    { }

    // Replaces the child that is laid out. The host does not delete the earlier one; goTo hides it
    // and schedules its deletion.
    void setContent(QWidget* content)
    {
        m_content = content;
        content->setParent(this);
        // Qt leaves a widget hidden after setParent, and a child added to a parent already on
        // screen stays hidden until it is shown.
        content->show();
        place();
    }
    // The share is a fraction of the host's width: 0.3 on a host 400 px wide puts the step 120 px
    // to the right, and 0 puts it flush left.
    void setShift(qreal share)
    {
        m_shift = share;
        place();
    }

protected:
    // The host has no layout, so the child follows a change of size only through this call. The
    // current shift is kept, also in the middle of a slide.
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        // Guards the time before the first setContent and the case of a child deleted elsewhere.
        // The child keeps the full width when shifted, so its right part is clipped by the host
        // instead of being squeezed.
        if (m_content) {
            m_content->setGeometry(static_cast<int>(m_shift * width()), 0, width(), height());
        }
    }
    QPointer<QWidget> m_content;
    qreal m_shift = 0;
};

// The owner's and the seller's card on the choice step.
class RoleCard : public QAbstractButton
{
public:
    RoleCard(const QString& icon, const QString& title, const QString& subtitle, const QColor& color)
        : m_icon(icon)
        , m_title(title)
        , m_subtitle(subtitle)
        , m_color(color)
    {
        setCursor(Qt::PointingHandCursor);
        // The title on the card is painted from m_title; this copy gives the button itself a text,
        // which paintEvent does not draw.
        setText(title);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setMinimumHeight(96);
    }
    QSize sizeHint() const override { return QSize(380, 96); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Leaves more room below than above for the shadow, drawn 3 px lower. At 380 x 96 the card
        // spans y 3 to 91 and the shadow ends at 94, inside the widget.
        const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -5);
        QColor shadow = m_color;
        shadow.setAlphaF(0.10);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawRoundedRect(r.translated(0, 3), 16, 16);
        QColor border = m_color;
        border.setAlphaF(isDown() || underMouse() ? 0.6 : 0.25);
        p.setPen(QPen(border, 1.5));
        p.setBrush(color::of(color::kWhite));
        p.drawRoundedRect(r, 16, 16);

        const QRectF square(r.left() + 16, r.center().y() - 26, 52, 52);
        QColor tint = m_color;
        tint.setAlphaF(0.1);
        p.setPen(Qt::NoPen);
        p.setBrush(tint);
        p.drawRoundedRect(square, 14, 14);
        paintIcon(p, square, m_icon, 28, m_color);

        // The text column lies between the icon square and the arrow. At a width of 380 the square
        // ends at x 71, the text runs from 85 to 333, and the arrow's box starts at 337.
        const qreal textLeft = square.right() + 14;
        const qreal textRight = r.right() - 44;
        QFont titleFont = styleFont(TextStyle::TitleSmall);
        titleFont.setWeight(QFont::Bold);
        p.setFont(titleFont);
        p.setPen(m_color);
        const QFontMetricsF tm(titleFont);
        const QFont subFont = styleFont(TextStyle::Small);
        const QFontMetricsF sm(subFont);
        // Measures the subtitle wrapped to the text column's width. The 200 is just a generous
        // height to wrap in; the height that comes back is what counts.
        const QRectF subBounds
            = sm.boundingRect(QRectF(0, 0, textRight - textLeft, 200), Qt::TextWordWrap, m_subtitle);
        // Title, a 4 px gap and the wrapped subtitle are centred as one block, so a second
        // subtitle line moves the title up by half a line's height.
        const qreal total = tm.height() + 4 + subBounds.height();
        const qreal top = r.center().y() - total / 2;
        p.drawText(QRectF(textLeft, top, textRight - textLeft, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
            m_title);
        p.setFont(subFont);
        p.setPen(color::of(color::kMutedInk));
        p.drawText(QRectF(textLeft, top + tm.height() + 4, textRight - textLeft, subBounds.height()),
            Qt::TextWordWrap, m_subtitle);
        paintIcon(p, QRectF(r.right() - 40, r.center().y() - 12, 24, 24), QStringLiteral("arrow_forward_ios"),
            18, m_color);
    }

private:
    QString m_icon;
    QString m_title;
    QString m_subtitle;
    QColor m_color;
};

// Returns a block without a parent, which the caller must add to a layout to have it owned.
// lineOut may be null; when given, it receives the label under the title so that the step can
// change its text later, as the seller's step does.
QWidget* titleBlock(
    const QString& icon, const QColor& color, const QString& title, QLabel** lineOut, const QString& line)
{
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(new IconBadge(icon, color, 56, false));
    column->addSpacing(10);
    QFont titleFont = styleFont(TextStyle::Headline);
    titleFont.setWeight(QFont::ExtraBold);
    auto* titleLabel = makeLabel(title, titleFont, color::of(color::kNavy));
    titleLabel->setObjectName(QStringLiteral("stepTitle"));
    column->addWidget(titleLabel);
    auto* lineLabel = makeLabel(line, styleFont(TextStyle::Body), color::of(color::kMutedInk), true);
    lineLabel->setObjectName(QStringLiteral("stepLine"));
    column->addWidget(lineLabel);
    if (lineOut) {
        *lineOut = lineLabel;
    }
    return box;
}

QLineEdit* styledField(QLineEdit* field)
{
    field->setMinimumHeight(52);
    QFont f = styleFont(TextStyle::Body);
    f.setPixelSize(17);
    field->setFont(f);
    return field;
}

// The seller step's two sub-steps in one widget.
class SellerForm : public QWidget
{
public:
    // 0 while the owner's number is asked for, 1 while the username is. sellerNext moves it from 0
    // to 1 and nothing sets it back; a return to the number goes through the choice step, which
    // discards this form.
    int subStep = 0;
    // Hidden but kept in the second sub-step, because its number is read again when the PIN screen
    // is opened.
    PhoneField* ownerPhone = nullptr;
    QLineEdit* username = nullptr;
    QLabel* line = nullptr;
    QLabel* ownerNote = nullptr;
    ErrorBox* error = nullptr;
};

} // namespace

// Binds the three functions to FirebaseInit. start gives the caller nothing to wait for; whoever
// needs the result awaits ensureReady and, if that yields false, asks lastError for the reason.
CloudStartup CloudStartup::firebase()
{
    return CloudStartup{
        .start =
            [] {
                launchDetached(
                    FirebaseInit::start(), [] {}, QStringLiteral("FirebaseInit.start"));
            },
        .ensureReady = [](std::chrono::milliseconds timeout) { return FirebaseInit::ensureReady(timeout); },
        .lastError = [] { return FirebaseInit::lastError(); },
    };
}

// Passing nullopt brings the Firebase functions back. The change is seen by the next
// ownerContinue, not by one already under way.
void LoginPage::setCloudStartup(std::optional<CloudStartup> startup)
{
    startupOverride() = std::move(startup);
}

// Without a recorded error the failure is put down to a missing network. Otherwise the error is
// added in brackets, cut to its first kErrorCut characters so that a long one cannot flood the
// error box.
QString LoginPage::cloudFailureText(const std::optional<QString>& lastError)
{
    if (!lastError) {
        return QStringLiteral("Hakuna mtandao. Kuingia kwa mara ya kwanza kunahitaji intaneti.");
    }
    return QStringLiteral("Imeshindwa kuunganisha na Tendaro. Jaribu tena, au fungua kwa Chrome bila "
                          "\"private mode\". [")
        + lastError->left(kErrorCut) + QStringLiteral("]");
}

LoginPage::LoginPage(ScreenContext context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("loginPage"));
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("loginColumn"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(24, 12, 24, 24);
    layout->setSpacing(8);

    m_header = new QWidget;
    auto* header = new QHBoxLayout(m_header);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(4);
    auto* back = new IconButton(QStringLiteral("arrow_back"), color::of(color::kNavy));
    back->setObjectName(QStringLiteral("loginBack"));
    connect(back, &QAbstractButton::clicked, this, [this]() { goTo(ChoiceStep); });
    m_backButton = back;
    // Stands in for the back arrow on the choice step, where the arrow is hidden, to keep some
    // space before the logo.
    m_headerGap = new QWidget;
    m_headerGap->setFixedWidth(12);
    header->addWidget(back);
    header->addWidget(m_headerGap);
    header->addWidget(new TendaroLogo({.textSize = 20, .pictureSize = 34, .gap = 10, .onDark = false}));
    header->addStretch(1);
    layout->addWidget(m_header);

    m_stepHost = new StepHost;
    layout->addWidget(m_stepHost, 1);

    m_body = new AuthBody(column, {.desktopHeight = kLoginDesignHeight});
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_body);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, color::of(color::kWhite));
    setPalette(white);

    // Has to come last: goTo uses the back button, the header gap and the step host created above.
    goTo(ChoiceStep);
}

LoginPage::~LoginPage() = default;

void LoginPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The navigator is looked up on show, since the page is not yet placed under one while it is
    // being constructed. If none is found, the next show tries again; once the guard is set, later
    // shows leave it alone.
    if (!m_guardSet) {
        if (Navigator* nav = Navigator::of(this)) {
            m_guardSet = true;
            // The owner and seller steps do not close: back leads to the choice.
            QPointer<LoginPage> self(this);
            nav->setPopGuard(this, [self]() {
                if (self && self->m_step != ChoiceStep) {
                    self->goTo(ChoiceStep);
                    // False keeps the page open, as the step change has already answered the back
                    // request. On the choice step, or once the page is gone, true lets the route
                    // close.
                    return false;
                }
                return true;
            });
        }
    }
}

// Switches the page to a step, even to the one already shown, which is then rebuilt empty. A value
// other than OwnerStep or SellerStep builds the choice.
void LoginPage::goTo(int step)
{
    m_step = step;
    m_backButton->setVisible(step != ChoiceStep);
    m_headerGap->setVisible(step == ChoiceStep);
    if (m_content) {
        m_content->hide();
        // Deletion waits for the event loop because goTo can be running inside a click of a card
        // that belongs to this very step; deleting it at once would destroy the sender during its
        // own signal.
        m_content->deleteLater();
    }
    QWidget* content = step == OwnerStep ? buildOwner() : step == SellerStep ? buildSeller() : buildChoice();
    m_content = content;
    // The cast holds because the constructor creates m_stepHost as a StepHost.
    auto* host = static_cast<StepHost*>(m_stepHost);
    host->setContent(content);

    // Slides in from 30 % to the right and fades in.
    auto* fade = new QGraphicsOpacityEffect(content);
    fade->setOpacity(0);
    content->setGraphicsEffect(fade);
    // Sets the starting position before the animation's first tick, so the step does not flash at
    // its final place.
    host->setShift(0.3);
    QPointer<QWidget> shown(content);
    const QEasingCurve slide = easing(Curve::EaseOutCubic);
    const QEasingCurve appear = easing(Curve::EaseIn);
    animate(
        content, kStepAnimation, Curve::Linear,
        [host, fade, slide, appear](qreal t) {
            // The animation itself is linear, so that slide and fade can each apply their own
            // curve to the same t. Where the slide curve has reached 0.5 the shift is 0.15, or 60
            // px at a width of 400.
            host->setShift(0.3 * (1 - slide.valueForProgress(t)));
            fade->setOpacity(appear.valueForProgress(t));
        },
        [shown]() {
            if (shown) {
                // Removing the effect also deletes it, as the widget owns it. The step is then
                // painted directly again instead of through an off-screen image.
                shown->setGraphicsEffect(nullptr);
            }
        });
}

// ---- choice -------------------------------------------------------------------------------------

QWidget* LoginPage::buildChoice()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("choiceStep"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(10);
    QFont titleFont = styleFont(TextStyle::Headline);
    titleFont.setWeight(QFont::ExtraBold);
    column->addWidget(makeLabel(QStringLiteral("Karibu Tena! 👋"), titleFont, color::of(color::kNavy)));
    column->addWidget(makeLabel(
        QStringLiteral("Unaingia kama nani leo?"), styleFont(TextStyle::Body), color::of(color::kMutedInk)));
    column->addSpacing(18);
    auto* owner = new RoleCard(QStringLiteral("admin_panel_settings"), QStringLiteral("Admin / Mmiliki"),
        QStringLiteral("Simamia biashara yako yote kwa udhibiti kamili"), kOwnerColor);
    owner->setObjectName(QStringLiteral("ownerCard"));
    connect(owner, &QAbstractButton::clicked, this, [this]() { goTo(OwnerStep); });
    auto* seller = new RoleCard(QStringLiteral("person"), QStringLiteral("Muuzaji"),
        QStringLiteral("Ingia kwa namba ya Admin, username, na PIN"), kSellerColor);
    seller->setObjectName(QStringLiteral("sellerCard"));
    connect(seller, &QAbstractButton::clicked, this, [this]() { goTo(SellerStep); });
    column->addWidget(owner);
    column->addSpacing(6);
    column->addWidget(seller);
    column->addStretch(1);
    column->addWidget(makeLabel(QStringLiteral("Bado huna akaunti?"), styleFont(TextStyle::Body),
                          color::of(color::kMutedInk), false, Qt::AlignCenter),
        0, Qt::AlignHCenter);
    auto* link = new LinkButton(QStringLiteral("Sajili Biashara Yako"), kOwnerColor, true);
    link->setObjectName(QStringLiteral("registerLink"));
    connect(link, &QAbstractButton::clicked, this, [this]() { openRegister(); });
    column->addWidget(link, 0, Qt::AlignHCenter);
    column->addSpacing(8);
    return box;
}

// Opens the registration above this page and ignores its result. Without a navigator the click
// does nothing.
void LoginPage::openRegister()
{
    Navigator* nav = Navigator::of(this);
    if (!nav) {
        return;
    }
    launchDetached(
        nav->push(new RegisterPage(m_context)), [](const RouteResult&) {},
        QStringLiteral("open the registration"));
}

// ---- owner --------------------------------------------------------------------------------------

namespace {

// The owner step's parts, reached by the step's coroutine through the page.
struct OwnerParts
{
    PhoneField* phone = nullptr;
    ErrorBox* error = nullptr;
    LoadingRow* loading = nullptr;
    RoleButton* button = nullptr;
};

// Finds the parts by the object names given in buildOwner, so a name changed there must be changed
// here too. Without content, or while another step is shown, the pointers are null, which
// ownerContinue detects by the phone field.
OwnerParts ownerParts(QWidget* content)
{
    if (!content) {
        return {};
    }
    return OwnerParts{
        content->findChild<PhoneField*>(QStringLiteral("ownerPhone")),
        content->findChild<ErrorBox*>(QStringLiteral("ownerError")),
        content->findChild<LoadingRow*>(QStringLiteral("ownerLoading")),
        content->findChild<RoleButton*>(QStringLiteral("ownerContinue")),
    };
}

// Locks the step while a text is shown and unlocks it for an empty one. All the parts used here
// must exist, so call it after the null check in ownerContinue.
void setOwnerLoading(const OwnerParts& parts, const QString& text)
{
    const bool loading = !text.isEmpty();
    parts.loading->setText(text);
    parts.phone->setEnabled(!loading);
    parts.button->setBusy(loading);
}

} // namespace

QWidget* LoginPage::buildOwner()
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("ownerStep"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(10);
    column->addWidget(titleBlock(QStringLiteral("admin_panel_settings"), kOwnerColor,
        QStringLiteral("Ingia kama Admin"), nullptr, QStringLiteral("Ingiza namba yako ya simu")));
    column->addSpacing(14);
    auto* phone = new PhoneField;
    phone->setObjectName(QStringLiteral("ownerPhone"));
    phone->setPlaceholderText(QStringLiteral("712 345 678"));
    styledField(phone);
    column->addWidget(phone);
    auto* error = new ErrorBox;
    error->setObjectName(QStringLiteral("ownerError"));
    column->addWidget(error);
    auto* loading = new LoadingRow;
    loading->setObjectName(QStringLiteral("ownerLoading"));
    column->addWidget(loading);
    column->addStretch(1);
    auto* button = new RoleButton(QStringLiteral("Endelea"), kOwnerColor, QStringLiteral("arrow_forward"));
    button->setObjectName(QStringLiteral("ownerContinue"));
    button->setActive(false);
    column->addWidget(button);

    // Uses the step as the connection's context, so the captured button and error box, which are
    // its children, are not used after it is gone. Each edit also clears the last error, which no
    // longer fits the new number.
    connect(phone, &QLineEdit::textChanged, box, [button, error](const QString& text) {
        // Nine digits or more: 9, 10 with a leading zero, 12 with 255.
        button->setActive(text.size() > 8);
        error->setMessage(QString());
    });
    connect(button, &QAbstractButton::clicked, this, [this]() {
        launchDetached(
            ownerContinue(), [] {}, QStringLiteral("owner sign-in step"));
    });
    return box;
}

// Decides how the PIN screen opens for the typed number. The stored owner gets there with remote
// false, even if the cloud fails to answer; another number needs the cloud ready and gets remote
// true.
QCoro::Task<> LoginPage::ownerContinue()
{
    const OwnerParts parts = ownerParts(m_content);
    // The busy button marks a run that is still waiting, so a second click does not start another
    // one beside it.
    if (!parts.phone || parts.button->isBusy()) {
        co_return;
    }
    // Remembers which step began the wait, since the back arrow can replace it before the cloud
    // answers.
    QPointer<QWidget> step(m_content);
    const QString phone = parts.phone->digits().trimmed();
    parts.error->setMessage(QString());
    AuthState* auth = m_context.auth;
    const CloudStartup startup = cloudStartup();

    // The cloud judges every PIN; nothing is erased before it accepts
    // another owner's. The owner stored here is checked on the device where
    // the cloud cannot be reached, so the PIN screen opens without waiting
    // for it; on the till that hosts the cloud it is always reached.
    const bool registered = auth && auth->isRegistered() && auth->adminUser();
    const bool storedOwner = registered && auth->phoneMatchesLocalAdmin(phone);
    const bool cloudHere = auth && auth->cloudService().cloudHostedHere();
    if (storedOwner && !cloudHere) {
        // Begins connecting without waiting, so the cloud may be ready by the time the PIN has
        // been typed.
        startup.start();
        openPinEntry(phone, std::nullopt, std::nullopt, true, false);
        co_return;
    }

    setOwnerLoading(parts, QStringLiteral("Inaunganisha na mtandao..."));
    startup.start();
    LifetimeGuard guard(this);
    auto waiting = startup.ensureReady(kCloudWait);
    const bool ready = co_await std::move(waiting);
    // The guard is tested first because m_content belongs to the page, which may be gone. The
    // other two tests catch a step that was deleted, and one that was replaced but still awaits
    // its deletion. Past this line the raw pointers in parts can be used again.
    if (!guard || !step || step != m_content) {
        co_return;
    }
    // Unlocks the step before either outcome, so the number can be edited after a failure or on
    // coming back from the PIN screen.
    setOwnerLoading(parts, QString());
    // A failed wait stops just the numbers not stored here. The stored owner on the till that
    // hosts the cloud goes on to the PIN screen all the same.
    if (!ready && !storedOwner) {
        parts.error->setMessage(cloudFailureText(startup.lastError()));
        co_return;
    }
    openPinEntry(phone, std::nullopt, std::nullopt, true, !storedOwner);
}

// ---- seller -------------------------------------------------------------------------------------

QWidget* LoginPage::buildSeller()
{
    auto* box = new SellerForm;
    box->setObjectName(QStringLiteral("sellerStep"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(10);
    column->addWidget(titleBlock(QStringLiteral("person"), kSellerColor, QStringLiteral("Ingia kama Muuzaji"),
        &box->line, QStringLiteral("Ingiza namba ya Admin/Mmiliki wa biashara")));
    column->addSpacing(14);

    box->ownerPhone = new PhoneField;
    box->ownerPhone->setObjectName(QStringLiteral("seller_admin_phone"));
    box->ownerPhone->setPlaceholderText(QStringLiteral("Namba ya Admin (mf. 712 345 678)"));
    styledField(box->ownerPhone);
    column->addWidget(box->ownerPhone);

    box->username = new QLineEdit;
    box->username->setObjectName(QStringLiteral("seller_username"));
    box->username->setPlaceholderText(QStringLiteral("Mf. juma"));
    // Asks on-screen keyboards not to capitalise or complete the username, which is not an
    // ordinary word.
    box->username->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    styledField(box->username);
    // Makes room on the left for the icon, which lies on the field outside any layout. At the
    // minimum height of 52 its y of 16 centres the 20 px icon: (52 - 20) / 2.
    box->username->setTextMargins(30, 0, 0, 0);
    auto* at = new IconView(QStringLiteral("alternate_email"), 20, kSellerColor, box->username);
    at->move(12, 16);
    box->username->hide();
    column->addWidget(box->username);

    QFont noteFont = styleFont(TextStyle::Caption);
    noteFont.setItalic(true);
    box->ownerNote = makeLabel(QString(), noteFont, color::of(color::kMutedInk));
    box->ownerNote->setObjectName(QStringLiteral("ownerNumberNote"));
    box->ownerNote->hide();
    column->addWidget(box->ownerNote);

    box->error = new ErrorBox;
    box->error->setObjectName(QStringLiteral("sellerError"));
    column->addWidget(box->error);
    column->addStretch(1);
    auto* button = new RoleButton(QStringLiteral("Endelea"), kSellerColor, QStringLiteral("arrow_forward"));
    button->setObjectName(QStringLiteral("sellerContinue"));
    column->addWidget(button);

    ErrorBox* error = box->error;
    connect(box->ownerPhone, &QLineEdit::textChanged, box, [error]() { error->setMessage(QString()); });
    connect(box->username, &QLineEdit::textChanged, box, [error]() { error->setMessage(QString()); });
    connect(button, &QAbstractButton::clicked, this, [this]() { sellerNext(); });
    connect(box->username, &QLineEdit::returnPressed, this, [this]() { sellerNext(); });
    connect(box->ownerPhone, &QLineEdit::returnPressed, this, [this]() { sellerNext(); });
    return box;
}

// Serves the button and the Return key in both fields; subStep decides what is checked. The first
// pass accepts the owner's number and reveals the username, the second accepts the username and
// opens the PIN screen.
void LoginPage::sellerNext()
{
    // m_content may hold any of the steps, so the cast doubles as the test that the seller's form
    // is the one shown.
    auto* form = dynamic_cast<SellerForm*>(m_content.data());
    if (!form) {
        return;
    }
    form->error->setMessage(QString());
    if (form->subStep == 0) {
        const QString number = form->ownerPhone->digits().trimmed();
        // Eight digits are refused and nine, as in 712345678, pass. This checks the length alone;
        // whether such an owner exists is not asked here.
        if (number.size() <= 8) {
            form->error->setMessage(QStringLiteral("Ingiza namba kamili ya Admin."));
            return;
        }
        // Gives up the focus before the field is hidden, since Qt would otherwise pass it on to
        // another widget.
        if (QWidget* focus = form->focusWidget()) {
            focus->clearFocus();
        }
        form->subStep = 1;
        form->line->setText(QStringLiteral("Ingiza username uliyopewa na Admin"));
        form->ownerPhone->hide();
        form->username->show();
        form->ownerNote->setText(QStringLiteral("Namba ya Admin: +255 ") + form->ownerPhone->digits());
        form->ownerNote->show();
        QPointer<QLineEdit> field(form->username);
        // The form is the timer's context and the field is held weakly, as the user may go back
        // during the delay. A field on a closed route is not focused either.
        Timer::singleShot(kFocusDelay, form, [field]() {
            if (field && !isRouteClosed(field)) {
                field->setFocus(Qt::OtherFocusReason);
            }
        });
        return;
    }
    const QString username = form->username->text().trimmed();
    // Counted after trimming, so "ab" with a space behind it is refused, while "abc" passes.
    if (username.size() <= 2) {
        form->error->setMessage(QStringLiteral("Ingiza username sahihi."));
        return;
    }
    if (QWidget* focus = form->focusWidget()) {
        focus->clearFocus();
    }
    // The form stays as it is under the PIN screen, so on return the username can be corrected
    // without entering the owner's number again.
    openPinEntry(std::nullopt, username, form->ownerPhone->digits().trimmed(), false, false);
}

// ---- the PIN screen -------------------------------------------------------------------------------

void LoginPage::openPinEntry(std::optional<QString> phone, std::optional<QString> username,
    std::optional<QString> sellerOwnerPhone, bool isAdmin, bool remote)
{
    Navigator* nav = Navigator::of(this);
    if (!nav) {
        return;
    }
    // Created after the navigator check, so no page is left without an owner when there is nothing
    // to push it onto.
    auto* page = new PinEntryPage(m_context,
        PinEntryArgs{.phone = std::move(phone),
            .username = std::move(username),
            .sellerOwnerPhone = std::move(sellerOwnerPhone),
            .isAdmin = isAdmin,
            .remote = remote});
    launchDetached(
        nav->push(page), [](const RouteResult&) {}, QStringLiteral("PIN entry"));
}

} // namespace tendaro::auth
