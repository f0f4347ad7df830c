/*
 * Builds the widgets the registration screens share and runs the steps by which a new owner's
 * arrival clears an earlier account's data from this computer. FormField keeps its edit, its box
 * and its error line in step through signals and an event filter. Before a wipe,
 * guardEarlierBooksWipe looks for a refusal, sends queued writes and asks about what would be
 * lost, ending in confirmDeviceOnlyLoss; it wipes nothing itself. wipeForNewOwner does the wiping
 * and repeats the refusal check, and wipeKeepingOwnerSession reduces its answer to a bool.
 * openShell then replaces the whole route stack.
 */
#include "features/auth/registration_parts.h"

#include "core/services/firestore_service.h"
#include "core/services/session_service.h"
#include "core/state/auth_state.h"
#include "core/state/business_state.h"
#include "core/state/detached.h"
#include "core/theme/assets.h"
#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/widgets/buttons.h"
#include "core/widgets/dialogs.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/lifetime_guard.h"
#include "core/widgets/navigator.h"
#include "features/auth/auth_frame.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QSvgRenderer>
#include <QVBoxLayout>
#include <QtMath>

#include <utility>

namespace tendaro::auth {

using namespace ui;

namespace {

constexpr int kStepCount = 3;
// Bar sizes in pixels. sizeHint() and paintEvent() both work from them, so the fixed size of the
// widget and what is drawn in it stay in agreement.
constexpr int kLongBar = 28;
constexpr int kShortBar = 12;
constexpr int kBarHeight = 5;
constexpr int kBarGap = 6;

} // namespace

// ---- step indicator -------------------------------------------------------------------

StepIndicator::StepIndicator(int reached, QWidget* parent)
    : QWidget(parent)
    , m_reached(reached)
{
    setObjectName(QStringLiteral("stepIndicator"));
    // The size can be fixed once and for all here: m_reached is already set by the initialiser
    // list and has no setter.
    setFixedSize(sizeHint());
}

// Sums the long bars, the short bars and the gaps between them. One reached step gives 28 + 2 * 12
// + 2 * 6 = 64 pixels, two give 80 and three give 96. The sum holds for `reached` from 0 to 3; the
// value is not clamped.
QSize StepIndicator::sizeHint() const
{
    const int width
        = m_reached * kLongBar + (kStepCount - m_reached) * kShortBar + (kStepCount - 1) * kBarGap;
    return {width, kBarHeight};
}

void StepIndicator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    qreal x = 0;
    for (int i = 0; i < kStepCount; ++i) {
        const bool reached = i < m_reached;
        const int width = reached ? kLongBar : kShortBar;
        p.setBrush(reached ? color::of(color::kNavy) : color::of(color::kFieldBorder));
        p.drawRoundedRect(QRectF(x, 0, width, kBarHeight), kBarHeight / 2.0, kBarHeight / 2.0);
        // Moves past this bar and one gap. With one step reached the bars start at 0, 34 and 52,
        // and the last ends at 64, the width from sizeHint().
        x += width + kBarGap;
    }
}

// ---- form field ------------------------------------------------------------------------

class FormField::Box : public QWidget
{
public:
    explicit Box(QWidget* parent)
        : QWidget(parent)
    { }
    bool focused = false;
    bool error = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor border = color::of(color::kFieldBorder);
        qreal width = 1;
        // An error takes precedence over the focus: a field that has both shows the red border,
        // not the navy one.
        if (error) {
            border = color::of(color::kRed);
            width = 1.5;
        } else if (focused) {
            border = color::of(color::kNavy);
            width = 2;
        }
        p.setPen(QPen(border, width));
        p.setBrush(color::of(color::kWhite));
        // A pen is centred on the outline it draws, so half of its width would fall outside the
        // widget and be cut off. A border of 2 pixels is moved in by 1, one of 1.5 by 0.75.
        const qreal inset = width / 2;
        p.drawRoundedRect(
            QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius::kField, radius::kField);
    }
};

// Uses the line edit handed in, or makes one when it is null. m_line is read from m_edit, which
// works because m_edit is declared first in the class; the cast holds since m_edit can only come
// from a QLineEdit here. m_lines stays null.
FormField::FormField(const QString& label, const QString& hint, const QString& icon, QWidget* parent,
    QLineEdit* edit, const QString& labelSuffix)
    : QWidget(parent)
    , m_edit(edit ? edit : new QLineEdit)
    , m_line(static_cast<QLineEdit*>(m_edit))
{
    m_line->setProperty("variant", QStringLiteral("bare"));
    m_line->setFrame(false);
    m_line->setPlaceholderText(hint);
    m_line->setStyleSheet(QStringLiteral("background: transparent; font-size: 15px;"));
    build(label, labelSuffix, icon);
}

// `lines` must not be null: it is used at once. m_line stays null, and that is how build() and
// text() recognise a field of two lines.
FormField::FormField(
    const QString& label, const QString& hint, const QString& icon, TwoLineEdit* lines, QWidget* parent)
    : QWidget(parent)
    , m_edit(lines)
    , m_lines(lines)
{
    m_lines->setPlaceholderText(hint);
    m_lines->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; border: none; "
                                          "font-size: 15px; }"));
    build(label, {}, icon);
}

// The common part of both constructors. It needs m_edit and one of m_line and m_lines to be set
// already, as it puts the edit into the box and connects to its change signal.
void FormField::build(const QString& label, const QString& labelSuffix, const QString& icon)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    // The caption is shown as rich text for the sake of the grey suffix, so label and suffix are
    // escaped; otherwise a "<" or "&" in them would be read as markup.
    QString labelHtml = label.toHtmlEscaped();
    if (!labelSuffix.isEmpty()) {
        labelHtml += QStringLiteral(" <span style=\"color:%1;font-weight:400\">%2</span>")
                         .arg(color::css(color::kFaintInk), labelSuffix.toHtmlEscaped());
    }
    auto* caption = makeText(labelHtml, 13, QFont::DemiBold, color::kNavy);
    // makeText() sets plain text, which would show the span tag of the suffix as characters.
    caption->setTextFormat(Qt::RichText);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    column->addWidget(caption);

    m_box = new Box(this);
    m_box->setMinimumHeight(50);
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(14, 4, 12, 4);
    row->setSpacing(10);
    row->addWidget(new IconView(icon, 20, color::of(color::kMutedInk)));
    m_edit->setParent(m_box);
    m_edit->installEventFilter(this);
    row->addWidget(m_edit, 1);
    column->addWidget(m_box);

    m_error = makeText({}, 12, QFont::Normal, color::kRed);
    m_error->setObjectName(QStringLiteral("fieldError"));
    // A hidden label takes no room in the layout, so the field grows by the error line only while
    // there is a message.
    m_error->hide();
    column->addWidget(m_error);

    // A message is about what was there when "Endelea" was pressed: any edit
    // takes it away (the field is checked again only at the next press).
    const auto clearError = [this] {
        // Skips the update and repaint on each keystroke while no message is up. setError() does
        // not touch the edit's text, so it cannot set off this handler again.
        if (!m_errorText.isEmpty()) {
            setError(QString());
        }
    };
    if (m_line) {
        connect(m_line, &QLineEdit::textChanged, this, clearError);
    } else {
        connect(m_lines, &QPlainTextEdit::textChanged, this, clearError);
    }
}

QString FormField::text() const
{
    return m_line ? m_line->text() : m_lines->toPlainText();
}

// The one place where the stored text, the label and the box's red border change, so they cannot
// disagree. An empty string clears all three.
void FormField::setError(const QString& error)
{
    m_errorText = error;
    m_error->setText(error);
    m_error->setVisible(!error.isEmpty());
    m_box->error = !error.isEmpty();
    m_box->update();
}

// The focus events go to the edit and not to the box around it, so they are picked up here to
// redraw the border. The event is only observed: it goes on to the base class, and the edit still
// handles its own focus.
bool FormField::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        m_box->focused = event->type() == QEvent::FocusIn;
        m_box->update();
    }
    return QWidget::eventFilter(watched, event);
}

// ---- two-line edit ----------------------------------------------------------------------

TwoLineEdit::TwoLineEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    // Without this, Tab would insert a tab character instead of moving to the next field.
    setTabChangesFocus(true);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Fixed in height, so that the layout keeps to the two lines sizeHint() asks for instead of
    // stretching the box.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    document()->setDocumentMargin(2); // the text starts where a line edit's does
}

// Height of two lines of the current font plus the document margin above and below and the
// widget's own margins. With a line spacing of 18 and the document margin of 2 that is 2 * 18 + 4
// = 40 pixels before the widget's margins.
QSize TwoLineEdit::sizeHint() const
{
    const QMargins margins = contentsMargins() + viewportMargins();
    const int height = kVisibleLines * fontMetrics().lineSpacing() + qCeil(2 * document()->documentMargin())
        + margins.top() + margins.bottom();
    return {QPlainTextEdit::sizeHint().width(), height};
}

// Asks for the same height as sizeHint(), so that a tight layout cannot squeeze the second line
// away.
QSize TwoLineEdit::minimumSizeHint() const
{
    return {QPlainTextEdit::minimumSizeHint().width(), sizeHint().height()};
}

void TwoLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // As in a line edit: no line break, the form may act on it.
        event->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

// Replaces each run of line breaks with a single space, so "Sokoni\r\nKariakoo" becomes "Sokoni
// Kariakoo" and a blank line between two lines leaves no double space. Data without text is
// dropped.
void TwoLineEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText()) {
        return;
    }
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\x{2028}\\x{2029}]+"));
    insertPlainText(source->text().replace(breaks, QStringLiteral(" ")));
}

void TwoLineEdit::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    // The height in sizeHint() comes from the font, so the layout has to ask for it again when the
    // font or the style changes.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        updateGeometry();
    }
}

// ---- small builders -------------------------------------------------------------------

QLabel* makeText(const QString& text, qreal pixelSize, int weight, QRgb rgba, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Plain text, so that text with markup characters appears as written. A caller that wants rich
    // text must set the format afterwards, as FormField::build() does.
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    // Font pixel sizes are whole numbers, so a fractional size is rounded to the nearest one.
    font.setPixelSize(qRound(pixelSize));
    font.setWeight(static_cast<QFont::Weight>(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(rgba));
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

QWidget* makeTitleBlock(const QString& icon, const QString& title, const QString& line)
{
    auto* block = new QWidget;
    auto* column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* badge = new QWidget;
    badge->setFixedSize(56, 56);
    badge->setStyleSheet(
        QStringLiteral("background:%1; border-radius:16px;").arg(color::css(color::kNavyTint)));
    auto* badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    badgeLayout->addWidget(new IconView(icon, 28, color::of(color::kNavy)), 0, Qt::AlignCenter);
    column->addWidget(badge);
    column->addSpacing(6);
    auto* titleLabel = makeText(title, 24, QFont::ExtraBold, color::kNavy);
    titleLabel->setObjectName(QStringLiteral("title"));
    column->addWidget(titleLabel);
    auto* lineLabel = makeText(line, 14, QFont::Normal, color::kMutedInk);
    lineLabel->setObjectName(QStringLiteral("subtitle"));
    column->addWidget(lineLabel);
    return block;
}

QWidget* makeStepRow(int reached, std::function<void()> onBack)
{
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("stepRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 20, 8);
    auto* back = new IconButton(QStringLiteral("arrow_back"), color::of(color::kNavy));
    back->setObjectName(QStringLiteral("backButton"));
    // The row is the connection's context, so the handler ends with it. The test matters because
    // calling an empty std::function throws.
    QObject::connect(back, &QAbstractButton::clicked, row, [onBack = std::move(onBack)] {
        if (onBack) {
            onBack();
        }
    });
    layout->addWidget(back);
    layout->addStretch(1);
    layout->addWidget(new StepIndicator(reached));
    return row;
}

// ---- pictures --------------------------------------------------------------------------

QImage authPicture(const QString& asset, QSize size)
{
    // The bundled file is returned in its own size; `size` counts only for the drawing below. A
    // file that exists but cannot be decoded falls through to the drawing.
    const QString file = assetPath(asset);
    if (QFileInfo::exists(file)) {
        QImage image(file);
        if (!image.isNull()) {
            return image;
        }
    }
    // Only the base name is kept: "assets/business1.jpg" leads to ":/auth/business1.svg".
    const QString drawing
        = QStringLiteral(":/auth/") + QFileInfo(asset).completeBaseName() + QStringLiteral(".svg");
    if (!QFile::exists(drawing)) {
        return {};
    }
    QSvgRenderer renderer(drawing);
    if (!renderer.isValid()) {
        return {};
    }
    QSize target = renderer.defaultSize();
    if (size.isValid() && !size.isEmpty()) {
        // Scales until the drawing covers `size`, so the image may be larger than asked in one
        // direction. A drawing of 400 by 300 for 200 by 200 becomes 266 by 200. An empty or
        // invalid `size` keeps the drawing's default size.
        target = target.scaled(size, Qt::KeepAspectRatioByExpanding);
    }
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, which would show wherever the drawing paints nothing.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    return image;
}

// ---- navigation -------------------------------------------------------------------------

QCoro::Task<bool> wipeKeepingOwnerSession(ScreenContext context, QString logPrefix)
{
    auto wiping = wipeForNewOwner(std::move(context), std::move(logPrefix));
    const std::optional<QString> refused = co_await std::move(wiping);
    // The inner task answers with a reason on failure and with nothing on success, hence the
    // negation.
    co_return !refused.has_value();
}

QCoro::Task<std::optional<QString>> wipeForNewOwner(ScreenContext context, QString logPrefix)
{
    const QString failed
        = QStringLiteral("Data ya akaunti iliyotangulia haikuweza kufutwa kwenye kompyuta hii. Jaribu tena.");
    // Both pointers are checked before anything else, as the wipe without a session service
    // dereferences them below.
    if (!context.auth || !context.business) {
        co_return failed;
    }
    // The app's own service refuses a wipe that would leave a shop no
    // account can reach.
    if (context.session != nullptr) {
        if (std::optional<QString> refused = context.session->wipeRefusal()) {
            debugLog(logPrefix + *refused);
            co_return refused;
        }
    }
    auto wiping = context.session != nullptr
        ? context.session->wipeDevice(false, true)
        : SessionService::wipeDevice(*context.auth, *context.business, false, true);
    const WipeResult wiped = co_await std::move(wiping);
    if (!wiped) {
        // The detailed error goes to the log only; the user gets the general message. A refusal
        // above is different: its own text is both logged and returned.
        debugLog(logPrefix + wiped.error());
        co_return failed;
    }
    co_return std::nullopt;
}

// Asks nothing and answers true when there is no page to ask on, no business state or no customer
// contacts to lose.
QCoro::Task<bool> confirmDeviceOnlyLoss(QWidget* page, ScreenContext context, EarlierBooksWipe by)
{
    if (page == nullptr || context.business == nullptr
        || !SessionService::customerContactsHere(*context.business)) {
        co_return true;
    }
    // The question's title and what wipes the books, for each way.
    const auto [title, lead] = [by]() -> std::pair<QString, QString> {
        switch (by) {
        case EarlierBooksWipe::signIn:
            return {QStringLiteral("Ingia kwenye akaunti nyingine?"),
                QStringLiteral("Kuingia huku kunafuta data ya akaunti iliyotangulia kwenye kompyuta hii; "
                               "iliyo kwenye wingu inabaki.")};
        case EarlierBooksWipe::pinReset:
            return {QStringLiteral("Hifadhi PIN mpya?"),
                QStringLiteral("Ukihifadhi PIN mpya utaingia, na data ya akaunti iliyotangulia kwenye "
                               "kompyuta hii itafutwa; iliyo kwenye wingu inabaki.")};
        case EarlierBooksWipe::registration:
            // Registration leaves the switch for the return below it, which also gives the lambda
            // a value on every path.
            break;
        }
        return {QStringLiteral("Sajili biashara mpya?"),
            QStringLiteral("Usajili huu unafuta data ya akaunti iliyotangulia kwenye kompyuta hii; iliyo "
                           "kwenye wingu inabaki.")};
    }();
    const QString text
        = lead + u' ' + SessionService::customerContactsText(QStringLiteral("ukiendelea zitafutwa."));
    auto asking
        = ui::showConfirmDialog(page, title, text, QStringLiteral("Endelea"), QStringLiteral("Rudi"), true);
    co_return co_await std::move(asking);
}

// On a computer without an owner's account the first test is false, and only a seller session held
// for another owner can make the answer true.
bool replacesAnotherAccount(const AuthState& auth, const QString& phone)
{
    return (auth.adminUser() && !auth.phoneMatchesLocalAdmin(phone))
        || auth.holdsAnotherOwnersSellerSession(phone);
}

QCoro::Task<bool> guardEarlierBooksWipe(QWidget* page, ScreenContext context, EarlierBooksWipe by,
    UnsentLossQuestion askUnsent, std::function<void(bool)> busy)
{
    AuthState* auth = context.auth;
    if (page == nullptr || auth == nullptr) {
        co_return false;
    }
    // The page may be closed while one of the waits below is pending, so the guard is tested after
    // them, before the page is used again.
    LifetimeGuard guard(page);
    // Their books are wiped for the new owner: never when their account
    // could not sign in again.
    if (const std::optional<QString> refused
        = context.session != nullptr ? context.session->wipeRefusal() : std::nullopt) {
        auto telling = SessionService::showWipeRefusal(page, *refused);
        co_await std::move(telling);
        co_return false;
    }
    // Their unsent changes go out first under their own session.
    if (busy) {
        // Once the flush is done and the page still exists, busy(false) follows in every case, so
        // the page is usable again while the questions are shown.
        busy(true);
    }
    auto flushing = auth->flushStoredOwnerWrites();
    const int unsent = co_await std::move(flushing);
    if (!guard) {
        co_return false;
    }
    if (busy) {
        busy(false);
    }
    // Records the cloud never confirmed are lost to the wipe as well, though
    // nothing is queued for them.
    if (unsent > 0 || (context.business != nullptr && context.business->unconfirmedRecordCount() > 0)) {
        // With no way to ask, the loss counts as not accepted, and the caller must not go on to
        // the wipe.
        if (!askUnsent) {
            co_return false;
        }
        auto asking = askUnsent(page);
        const bool goOn = co_await std::move(asking);
        if (!guard || !goOn) {
            co_return false;
        }
    }
    // What only this computer keeps leaves with their books.
    auto sayingLoss = confirmDeviceOnlyLoss(page, context, by);
    const bool goOn = co_await std::move(sayingLoss);
    // A yes is not enough: the page may have gone while the question was open, and the caller
    // would go on to work with it.
    co_return goOn&& static_cast<bool>(guard);
}

bool openShell(QWidget* page, std::chrono::milliseconds fade)
{
    static const QString route = QStringLiteral("/shell");
    Navigator* root = Navigator::rootOf(page);
    // Without a navigator or a shell page nothing has been changed yet, so false leaves the routes
    // as they were.
    QWidget* shell = root ? Navigator::createPage(route) : nullptr;
    if (!shell) {
        return false;
    }
    // The shell becomes the only route: nothing leads back to the sign-in chain.
    launchDetached(
        root->replaceAll(shell, {.name = route, .transition = RouteTransition::Fade, .duration = fade}),
        [](const RouteResult&) {}, QStringLiteral("open the shell"));
    // True means that the replacement was started, not that the fade has finished: it runs on
    // detached.
    return true;
}

QString businessPhoneOf(const QString& typed)
{
    return QStringLiteral("+255") + FirestoreService::normalizePhone(typed);
}

// ---- the registration chain's frame --------------------------------------------------------

QWidget* wrapInAuthBody(QWidget* content, BodyOptions options)
{
    AuthBody::Options body;
    if (!options.title.isEmpty()) {
        body.title = options.title;
    }
    body.onBack = std::move(options.onBack);
    body.desktopHeight = options.desktopHeight;
    body.onDigit = std::move(options.onDigit);
    body.onDelete = std::move(options.onDelete);
    return new AuthBody(content, std::move(body));
}

} // namespace tendaro::auth
