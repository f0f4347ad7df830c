/*
 * Paints an illustration from vector shapes and stacks it above a title, a message and, when the
 * spec asks for one, a button. IllustrationPicture draws into a pixmap on the first paint and then
 * copies that pixmap until its colour or size changes. EmptyIllustration keeps the whole spec,
 * because the button's click handler calls the stored action later.
 */
#include "widgets/empty_illustration.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/buttons.h"
#include "core/widgets/icon_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadialGradient>
#include <QVBoxLayout>
#include <QtMath>

namespace tendaro::ui {

namespace {

constexpr int kMessageMaxWidth = 320;

void drawTiltedCard(QPainter& p, const QPointF& centre, const QSizeF& size, qreal degrees)
{
    // With the origin moved to the card's centre, the rotation turns the card on the spot;
    // restore() then gives the caller back its own coordinates, pen and brush.
    p.save();
    p.translate(centre);
    p.rotate(degrees);
    const QRectF card(-size.width() / 2, -size.height() / 2, size.width(), size.height());
    p.setPen(QPen(QColor(15, 23, 42, 22), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, size.width() * 0.12, size.width() * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(148, 163, 184, 70));
    const qreal lineH = size.height() * 0.06;
    const qreal left = card.left() + size.width() * 0.16;
    for (int i = 0; i < 3; ++i) {
        // The full lines leave a margin of 0.16 of the width on both sides (0.16 + 0.68 = 0.84).
        // The last one is shorter, like the end of a paragraph.
        const qreal w = size.width() * (i == 2 ? 0.4 : 0.68);
        p.drawRoundedRect(
            QRectF(left, card.top() + size.height() * (0.22 + i * 0.16), w, lineH), lineH / 2, lineH / 2);
    }
    p.restore();
}

void drawSparkle(QPainter& p, const QPointF& centre, qreal r, const QColor& colour)
{
    QPainterPath star;
    star.moveTo(centre.x(), centre.y() - r);
    // Using the centre as the control point of all four curves bends the sides inwards, which
    // turns a diamond into a four-pointed star.
    star.quadTo(centre, QPointF(centre.x() + r, centre.y()));
    star.quadTo(centre, QPointF(centre.x(), centre.y() + r));
    star.quadTo(centre, QPointF(centre.x() - r, centre.y()));
    star.quadTo(centre, QPointF(centre.x(), centre.y() - r));
    p.fillPath(star, colour);
}

} // namespace

IllustrationPicture::IllustrationPicture(
    const QString& icon, const QColor& color, qreal size, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
    , m_size(size)
{
    setFixedSize(sizeHint());
    // Clicks pass through to the widget below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize IllustrationPicture::sizeHint() const
{
    // A size of 130 gives 175.5, rounded up to 176, by 130. The extra width makes room for the
    // side cards and dots, which reach further than half of size from the centre.
    return QSize(qCeil(m_size * 1.35), qCeil(m_size));
}

void IllustrationPicture::setColor(const QColor& color)
{
    if (color == m_color) {
        return;
    }
    m_color = color;
    // An empty cache makes the next paintEvent() call render() with the new colour.
    m_cache = QPixmap();
    update();
}

void IllustrationPicture::render()
{
    const qreal dpr = devicePixelRatioF();
    // The pixmap is sized in device pixels to stay sharp: 176 by 130 at a ratio of 1.5 becomes 264
    // by 195. Setting the ratio on it lets the drawing below go on using widget coordinates.
    m_cache = QPixmap(qCeil(width() * dpr), qCeil(height() * dpr));
    m_cache.setDevicePixelRatio(dpr);
    m_cache.fill(Qt::transparent);
    QPainter p(&m_cache);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = m_size;
    const QPointF c(width() / 2.0, height() / 2.0);

    // Soft glow and thin ring.
    QRadialGradient glow(c, s * 0.55);
    QColor inner = m_color;
    inner.setAlphaF(0.16f);
    QColor outer = m_color;
    outer.setAlphaF(0.0f);
    glow.setColorAt(0, inner);
    glow.setColorAt(1, outer);
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(c, s * 0.55, s * 0.55);
    QColor ring = m_color;
    ring.setAlphaF(0.22f);
    p.setPen(QPen(ring, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, s * 0.43, s * 0.43);

    // Two small cards tilted to either side.
    drawTiltedCard(p, QPointF(c.x() - s * 0.36, c.y() + s * 0.04), QSizeF(s * 0.3, s * 0.38), -12);
    drawTiltedCard(p, QPointF(c.x() + s * 0.36, c.y() + s * 0.06), QSizeF(s * 0.3, s * 0.38), 12);

    // A few dots and a small amber sparkle.
    QColor dot = m_color;
    dot.setAlphaF(0.35f);
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QPointF(c.x() - s * 0.55, c.y() - s * 0.3), s * 0.022, s * 0.022);
    p.drawEllipse(QPointF(c.x() + s * 0.52, c.y() + s * 0.36), s * 0.018, s * 0.018);
    p.drawEllipse(QPointF(c.x() - s * 0.18, c.y() + s * 0.44), s * 0.014, s * 0.014);
    drawSparkle(p, QPointF(c.x() + s * 0.36, c.y() - s * 0.33), s * 0.07, color::of(color::kAmber));

    // The white card in the middle with a soft shadow in the colour.
    const qreal side = s * 0.42;
    const qreal radius = s * 0.13;
    const QRectF card(c.x() - side / 2, c.y() - side / 2, side, side);
    // Six faint layers, largest first, build the shadow. They overlap most near the card, where
    // six times 3.5 % adds up to about 19 %, and thin out further away. The shift of 4 moves the
    // shadow down: the largest layer reaches 2 above the card and 10 below it.
    for (int i = 6; i >= 1; --i) {
        QColor shade = m_color;
        shade.setAlphaF(0.035f);
        p.setBrush(shade);
        p.drawRoundedRect(card.adjusted(-i, -i + 4, i, i + 4), radius + i, radius + i);
    }
    p.setBrush(Qt::white);
    p.drawRoundedRect(card, radius, radius);
    paintIcon(p, card, m_icon, s * 0.2, m_color);
}

void IllustrationPicture::paintEvent(QPaintEvent*)
{
    // The cache is compared in widget units, since its raw pixel size differs from size() on a
    // scaled screen.
    if (m_cache.isNull() || m_cache.deviceIndependentSize().toSize() != size()) {
        render();
    }
    QPainter painter(this);
    painter.drawPixmap(0, 0, m_cache);
}

EmptyIllustration::EmptyIllustration(EmptyIllustrationSpec spec, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
{
    setObjectName(QStringLiteral("emptyIllustration"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(10);
    // Together with the stretch at the end, this centres the content vertically.
    layout->addStretch(1);
    m_picture = new IllustrationPicture(m_spec.icon, m_spec.color, m_spec.size);
    layout->addWidget(m_picture, 0, Qt::AlignHCenter);

    auto* title = new QLabel(m_spec.title);
    // Text with angle brackets is shown as typed, not read as markup.
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("emptyTitle"));
    title->setAlignment(Qt::AlignHCenter);
    title->setWordWrap(true);
    title->setFont(styleFont(TextStyle::TitleSmall));
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    QPalette titlePalette = title->palette();
    titlePalette.setColor(QPalette::WindowText, color::of(color::kNavy));
    title->setPalette(titlePalette);
    layout->addWidget(title);

    auto* message = new QLabel(m_spec.message);
    message->setTextFormat(Qt::PlainText);
    message->setObjectName(QStringLiteral("emptyMessage"));
    message->setAlignment(Qt::AlignHCenter);
    message->setWordWrap(true);
    message->setMaximumWidth(kMessageMaxWidth);
    message->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    message->setFont(styleFont(TextStyle::Small));
    QPalette messagePalette = message->palette();
    messagePalette.setColor(QPalette::WindowText, color::of(color::kMutedInk));
    message->setPalette(messagePalette);
    // Centred, as wide as the space allows up to 320.
    auto* messageRow = new QHBoxLayout;
    messageRow->addStretch(1);
    // The stretch of 100 against 1 and 1 gives the message nearly the whole row until it reaches
    // its maximum width; the two outer stretches then share what is left equally.
    messageRow->addWidget(message, 100);
    messageRow->addStretch(1);
    layout->addLayout(messageRow);

    // Without a label or an action no button is made, and m_button stays null for callers of
    // actionButton().
    if (!m_spec.actionLabel.isEmpty() && m_spec.onAction) {
        m_button = makeButton(m_spec.actionLabel, ButtonVariant::Filled,
            m_spec.actionIcon.isEmpty() ? QStringLiteral("add") : m_spec.actionIcon);
        m_button->setObjectName(QStringLiteral("emptyAction"));
        // Reads the action from m_spec, which lives as long as this widget, and not from the
        // constructor's moved-from argument.
        connect(m_button, &QPushButton::clicked, this, [this]() { m_spec.onAction(); });
        layout->addSpacing(6);
        layout->addWidget(m_button, 0, Qt::AlignHCenter);
    }
    layout->addStretch(1);
}

} // namespace tendaro::ui
