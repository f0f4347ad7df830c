/*
 * Paints a row of PIN dots and a round-key keypad, and turns physical key presses into digit and
 * delete actions. The pieces are independent of each other and none stores the PIN: the keypad's
 * signals and the key callbacks report one digit at a time, and their user must keep the digits
 * and pass the count to the dots. The dots hold their look in animated values whose changes
 * trigger repaints, so painting only reads the current values.
 */
#include "widgets/pin_pad.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/key_filter.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QtMath>

namespace tendaro::ui {

namespace {

constexpr qreal kDotEmpty = 14;
constexpr qreal kDotFilled = 18;
constexpr qreal kDotGap = 18;
constexpr qreal kShakeDistance = 10;
constexpr std::chrono::milliseconds kDotChange{200};
constexpr int kKeySize = 68;

// A fixed-size round button that paints its icon if it has one, otherwise its text.
class RoundKey : public QAbstractButton
{
public:
    RoundKey(const QString& label, const QString& icon, QWidget* parent)
        : QAbstractButton(parent)
        , m_icon(icon)
    {
        setText(label);
        setCursor(Qt::PointingHandCursor);
        // A click does not take the keyboard focus away from the widget that has it.
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(kKeySize, kKeySize);
        QFont f = font();
        f.setPixelSize(26);
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }
    void setInk(const QColor& ink)
    {
        m_ink = ink;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        QColor face = color::of(color::kNavyTint);
        // Pressed is tested before hover because the pointer is normally over a pressed key too.
        if (isDown()) {
            face = face.darker(110);
        } else if (underMouse()) {
            face = face.darker(104);
        }
        painter.setBrush(face);
        // The 1 px inset keeps the antialiased edge inside the widget.
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        if (!m_icon.isEmpty()) {
            paintIcon(painter, rect(), m_icon, 26, m_ink);
        } else {
            painter.setPen(m_ink);
            painter.setFont(font());
            painter.drawText(rect(), Qt::AlignCenter, text());
        }
    }

private:
    QString m_icon;
    QColor m_ink = QColor::fromRgba(0xFF1B2E6B);
};

} // namespace

PinDots::PinDots(int length, QWidget* parent)
    : QWidget(parent)
    , m_red(new AnimatedValue(0, this))
{
    setObjectName(QStringLiteral("pinDots"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A length of zero or less still gives one dot, so the length() - 1 gaps used for the width
    // cannot go negative.
    for (int i = 0; i < std::max(1, length); ++i) {
        auto* fill = new AnimatedValue(0, this);
        connect(fill, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
        m_fill.push_back(fill);
    }
    connect(m_red, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
}

// Counts outside the row are clamped: with 4 dots, 6 fills four and -1 fills none. Every dot gets
// a target, so the same loop also empties dots after a deletion.
void PinDots::setFilled(int count)
{
    m_filled = std::clamp(count, 0, length());
    for (int i = 0; i < length(); ++i) {
        m_fill[static_cast<std::size_t>(i)]->animateTo(i < m_filled ? 1.0 : 0.0, kDotChange);
    }
}

void PinDots::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void PinDots::setError(bool error)
{
    m_error = error;
    m_red->animateTo(error ? 1.0 : 0.0, kDotChange);
    // Clearing the error also ends a swing in progress. Without the reset the row could stay at
    // the offset it had when stopped.
    if (!error && m_shake) {
        m_shake->stop();
        m_shakeOffset = 0;
    }
    update();
}

void PinDots::shake()
{
    // A swing still running is stopped first, so that two animations do not write the same offset.
    if (m_shake) {
        m_shake->stop();
    }
    const QEasingCurve swing = easing(Curve::ElasticIn);
    m_shake = animate(
        this, duration::kShake, Curve::Linear,
        [this, swing](qreal t) {
            // The eased progress is the phase of the sine, two full periods from 0 to 1. The sine
            // bounds the offset to 10 px either way, however far the elastic curve overshoots, and
            // the end is set to exactly 0.
            m_shakeOffset = t >= 1.0 ? 0.0 : qSin(swing.valueForProgress(t) * M_PI * 4) * kShakeDistance;
            update();
        },
        [this]() {
            m_shakeOffset = 0;
            update();
        });
}

QSize PinDots::sizeHint() const
{
    // Slots are as wide as a filled dot, so filling does not change the size, and the swing has
    // room on both sides: 4 dots need 4 × 18 + 3 × 18 + 2 × 10 = 146 px.
    const qreal width = length() * kDotFilled + (length() - 1) * kDotGap + 2 * kShakeDistance;
    return QSize(qCeil(width), qCeil(kDotFilled + 4));
}

void PinDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal rowWidth = length() * kDotFilled + (length() - 1) * kDotGap;
    qreal x = (width() - rowWidth) / 2 + m_shakeOffset;
    const qreal cy = height() / 2.0;
    const QColor red = color::of(color::kErrorRed);
    const qreal redness = m_red->value();
    for (int i = 0; i < length(); ++i) {
        const qreal f = m_fill[static_cast<std::size_t>(i)]->value();
        // At f = 0.5 the diameter is 16 and the dot starts 1 px into its 18 px slot, so it grows
        // around a fixed centre.
        const qreal d = kDotEmpty + (kDotFilled - kDotEmpty) * f;
        const QRectF dot(x + (kDotFilled - d) / 2, cy - d / 2, d, d);
        const QColor ring = mixColors(color::of(color::kFieldBorder), red, redness);
        const QColor fill = mixColors(m_color, red, redness);
        // The disc fades in while the ring fades out; each is skipped once it is practically
        // invisible.
        if (f > 0.01) {
            QColor c = fill;
            c.setAlphaF(static_cast<float>(f));
            painter.setPen(Qt::NoPen);
            painter.setBrush(c);
            painter.drawEllipse(dot);
        }
        if (f < 0.99) {
            QColor r = redness > 0.01 ? red : ring;
            r.setAlphaF(static_cast<float>(1.0 - f));
            painter.setPen(QPen(r, 2));
            painter.setBrush(Qt::NoBrush);
            // The 2 px pen is centred on the path, so the 1 px inset keeps the ring's outer edge
            // on the dot's diameter.
            painter.drawEllipse(dot.adjusted(1, 1, -1, -1));
        }
        x += kDotFilled + kDotGap;
    }
}

PinKeypad::PinKeypad(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pinKeypad"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(14);
    // This order fixes the indices digitKey() relies on: 1 to 9 at 0 to 8, and 0 at 9.
    const QString labels = QStringLiteral("1234567890");
    for (int i = 0; i < 10; ++i) {
        const QChar digit = labels[i];
        auto* key = new RoundKey(QString(digit), QString(), this);
        key->setObjectName(QStringLiteral("key") + digit);
        connect(key, &QAbstractButton::clicked, this, [this, digit]() { emit digitPressed(digit); });
        m_digits.push_back(key);
        if (i < 9) {
            // The 5 has i = 4 and lands in row 1, column 1; the 0 goes alone below the 8.
            grid->addWidget(key, i / 3, i % 3, Qt::AlignCenter);
        } else {
            grid->addWidget(key, 3, 1, Qt::AlignCenter);
        }
    }
    auto* del = new RoundKey(QString(), QStringLiteral("backspace"), this);
    del->setObjectName(QStringLiteral("keyDelete"));
    connect(del, &QAbstractButton::clicked, this, &PinKeypad::deletePressed);
    m_delete = del;
    grid->addWidget(del, 3, 2, Qt::AlignCenter);
    // The empty place at the lower left does nothing.
    grid->setColumnMinimumWidth(0, kKeySize);
}

QAbstractButton* PinKeypad::digitKey(QChar digit) const
{
    // For a character that is no digit, digitValue() is -1, the index becomes -2 and the result is
    // null.
    const int index = digit == u'0' ? 9 : digit.digitValue() - 1;
    return index >= 0 && index < static_cast<int>(m_digits.size()) ? m_digits[static_cast<std::size_t>(index)]
                                                                   : nullptr;
}

void PinKeypad::setKeyColor(const QColor& ink)
{
    for (QAbstractButton* key : m_digits) {
        // The cast holds because the constructor puts only RoundKey objects into m_digits and
        // m_delete.
        static_cast<RoundKey*>(key)->setInk(ink);
    }
    static_cast<RoundKey*>(m_delete)->setInk(ink);
}

// Digits are recognised by the text they produce, Backspace by its key code. `digit` may be null
// and is written only when the result is Digit.
PinKey pinKeyOf(const QKeyEvent& event, QChar* digit)
{
    const QString text = event.text();
    if (text.size() == 1 && text[0] >= u'0' && text[0] <= u'9') {
        if (digit) {
            *digit = text[0];
        }
        return PinKey::Digit;
    }
    if (event.key() == Qt::Key_Backspace) {
        return PinKey::Delete;
    }
    return PinKey::None;
}

int registerPinKeys(QWidget* screen, std::function<void(QChar)> onDigit, std::function<void()> onDelete,
    std::function<bool()> busy)
{
    return addKeyHandler(screen,
        [onDigit = std::move(onDigit), onDelete = std::move(onDelete), busy = std::move(busy)](
            const QKeyEvent& event) {
            // While busy, even digits and Backspace are left unhandled; an empty `busy` means
            // never busy.
            if (busy && busy()) {
                return false;
            }
            QChar digit;
            switch (pinKeyOf(event, &digit)) {
            case PinKey::Digit:
                if (onDigit) {
                    onDigit(digit);
                }
                // The key counts as handled even when no action was given for it.
                return true;
            case PinKey::Delete:
                if (onDelete) {
                    onDelete();
                }
                return true;
            case PinKey::None:
                return false;
            }
            return false;
        });
}

} // namespace tendaro::ui
