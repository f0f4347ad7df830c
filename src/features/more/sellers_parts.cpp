/*
 * Paints a set of small widgets by hand with QPainter and sets up a QLineEdit for a four-digit
 * PIN. Constructors store what is to be drawn, size hints measure it for the layout, and paint
 * methods draw it from the same fields and constants, so a size used in both places has to change
 * in both. The switch turns a click into a request and waits for its owner to call setValue(),
 * while the card pairs a press with a release to make out a tap.
 */
#include "features/more/sellers_parts.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/icon_view.h"
#include "widgets/avatar_badge.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
constexpr int kKnobInset = 3;
constexpr int kChipPaddingX = 10;
constexpr int kChipHeight = 24;
constexpr int kOptionHeight = 64;
constexpr int kOptionIconBox = 40;
constexpr int kOptionPaddingX = 20;
constexpr int kTintAlpha = 28;
constexpr int kPinDigits = 4;

} // namespace

// ---- ValueSwitch ------------------------------------------------------------------------------------------

ValueSwitch::ValueSwitch(QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    // QAbstractButton calls nextCheckState() before it emits clicked(), and the empty override
    // leaves the state alone, so isChecked() is still the shown value here. With the base
    // implementation the button would have flipped already and the request would name the old
    // value.
    connect(this, &QAbstractButton::clicked, this, [this] { emit flipRequested(!isChecked()); });
}

// setChecked() does not emit clicked(), so a value set from a flipRequested() handler cannot start
// another request.
void ValueSwitch::setValue(bool on)
{
    if (on != isChecked()) {
        setChecked(on);
        update();
    }
}

QSize ValueSwitch::sizeHint() const
{
    return {kTrackWidth, kTrackHeight};
}

void ValueSwitch::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(
        (width() - kTrackWidth) / 2.0, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(isChecked() ? color::kGreen : color::kInactiveFill));
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 2 * kKnobInset;
    // The knob is 24 - 2 * 3 = 18 wide. Off, it starts 3 from the track's left edge; on, at 44 - 3
    // - 18 = 23. This relies on QRectF, whose right() is left plus width; QRect would give one
    // less.
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(color::of(color::kWhite));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
}

// ---- LetterTile -------------------------------------------------------------------------------------------

LetterTile::LetterTile(const QString& name, int side, QWidget* parent)
    : QWidget(parent)
    , m_letter(avatarLetter(name, QString()))
    , m_side(side)
{
    setFixedSize(side, side);
    setAccessibleName(m_letter);
}

QSize LetterTile::sizeHint() const
{
    return {m_side, m_side};
}

void LetterTile::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(color::kSellerPurple, kTintAlpha));
    painter.drawRoundedRect(QRectF(rect()), m_side / 4.0, m_side / 4.0);
    painter.setPen(color::of(color::kSellerPurple));
    painter.setFont(styleFont(m_side * 0.42, QFont::Bold));
    painter.drawText(rect(), Qt::AlignCenter, m_letter);
}

// ---- RoleChip ---------------------------------------------------------------------------------------------

RoleChip::RoleChip(const QString& text, QRgb ink, QRgb fill, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_ink(ink)
    , m_fill(fill)
{
    // Set on the widget so that sizeHint() measures with the font paintEvent() draws with. The
    // text is not elided, so a width taken from another font could cut it.
    setFont(styleFont(TextStyle::Label));
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize RoleChip::sizeHint() const
{
    return {QFontMetrics(font()).horizontalAdvance(m_text) + 2 * kChipPaddingX, kChipHeight};
}

void RoleChip::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, (height() - kChipHeight) / 2.0, width(), kChipHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(m_fill));
    painter.drawRoundedRect(box, kChipHeight / 2.0, kChipHeight / 2.0);
    painter.setPen(color::of(m_ink));
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, m_text);
}

// ---- TapCard ----------------------------------------------------------------------------------------------

TapCard::TapCard(QWidget* parent)
    : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TapCard::setTappable(bool tappable)
{
    m_tappable = tappable;
    setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TapCard::mousePressEvent(QMouseEvent* event)
{
    // A press with another button resets the flag, so the release that follows it is not a tap.
    m_pressed = m_tappable && event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TapCard::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must also fall inside the card, so dragging off before letting go cancels the
    // tap. The outcome is kept in a local because the flag is cleared before clicked() is emitted.
    const bool tap
        = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    if (tap) {
        emit clicked();
    }
}

void TapCard::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QWidget::enterEvent(event);
}

void TapCard::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QWidget::leaveEvent(event);
}

void TapCard::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color::of(color::kDivider), 1));
    painter.setBrush(color::of(m_hover && m_tappable ? color::kTileHover : color::kWhite));
    // A pen 1 wide is centred on its path, so the inset of 0.5 keeps the outline inside the
    // widget: at a width of 100 the path runs from 0.5 to 99.5 and the line covers 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::kCard, radius::kCard);
}

// ---- OptionRow --------------------------------------------------------------------------------------------

OptionRow::OptionRow(
    const QString& icon, const QString& title, const QString& subtitle, QRgb colour, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
    , m_title(title)
    , m_subtitle(subtitle)
    , m_colour(colour)
{
    setText(title);
    setAccessibleName(title);
    setCursor(Qt::PointingHandCursor);
    // Makes Qt repaint the row when the pointer enters or leaves, which the underMouse() test in
    // paintEvent() depends on.
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize OptionRow::sizeHint() const
{
    const QFontMetrics title(styleFont(TextStyle::BodyStrong));
    const QFontMetrics sub(styleFont(TextStyle::Small));
    const int text = std::max(title.horizontalAdvance(m_title), sub.horizontalAdvance(m_subtitle));
    // Padding, icon box and a gap of 14 come to 40 + 40 + 14 = 94, plus the wider text.
    // paintEvent() repeats the same gap, so change both together.
    return {2 * kOptionPaddingX + kOptionIconBox + 14 + text, kOptionHeight};
}

void OptionRow::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
        painter.fillRect(rect(), color::of(color::kSideBarHover));
    }
    const QRectF iconBox(kOptionPaddingX, (height() - kOptionIconBox) / 2.0, kOptionIconBox, kOptionIconBox);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(m_colour, kTintAlpha));
    painter.drawRoundedRect(iconBox, 10, 10);
    paintIcon(painter, iconBox, m_icon, 22, color::of(m_colour));

    const int left = kOptionPaddingX + kOptionIconBox + 14;
    const int textWidth = width() - left - kOptionPaddingX;
    const QFont titleFont = styleFont(TextStyle::BodyStrong);
    const QFont subFont = styleFont(TextStyle::Small);
    const int titleHeight = QFontMetrics(titleFont).height();
    const int subHeight = QFontMetrics(subFont).height();
    // Centres the two lines and the gap of 2 as one block: text heights of 20 and 16 in a row of
    // 64 give (64 - 20 - 2 - 16) / 2 = 13.
    const int top = (height() - titleHeight - 2 - subHeight) / 2;
    painter.setFont(titleFont);
    painter.setPen(color::of(m_colour));
    painter.drawText(QRect(left, top, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, textWidth));
    painter.setFont(subFont);
    painter.setPen(color::of(color::kMutedInk));
    painter.drawText(QRect(left, top + titleHeight + 2, textWidth, subHeight),
        Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(subFont).elidedText(m_subtitle, Qt::ElideRight, textWidth));
}

// ---- sheet top
// ----------------------------------------------------------------------------------------------

QLineEdit* pinInput(QWidget* parent)
{
    auto* pin = new QLineEdit(parent);
    pin->setEchoMode(QLineEdit::Password);
    pin->setMaxLength(kPinDigits);
    // Accepts from none to four digits, so an empty or short PIN is acceptable input too and the
    // length has to be checked by the caller. The 4 in the pattern is separate from kPinDigits and
    // must change with it. The validator is a child of the field and is deleted with it.
    pin->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), pin));
    pin->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
    return pin;
}

} // namespace tendaro::more
