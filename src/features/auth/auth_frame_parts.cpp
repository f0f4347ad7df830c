/*
 * Builds and paints the small widgets the sign-in screens share. setInk colours text through the
 * palette, and makeLabel uses it for the labels, including those in the error box and the loading
 * row. Those two tie visibility to their text: a message shows the widget, an empty one hides it,
 * and reading the text back checks that hidden state first. The role button keeps two independent
 * flags and derives its enabled state, ring and colours from them.
 */
#include "features/auth/auth_frame_parts.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"
#include "core/widgets/icon_view.h"
#include "core/widgets/progress_ring.h"

#include <QBoxLayout>
#include <QPainter>

namespace tendaro::auth {

using namespace ui;

// Works on a copy of the widget's palette, so the other roles keep their colours.
void setInk(QWidget* widget, const QColor& ink)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ink);
    palette.setColor(QPalette::Text, ink);
    widget->setPalette(palette);
}

QLabel* makeLabel(
    const QString& text, const QFont& font, const QColor& ink, bool wrap, Qt::Alignment alignment)
{
    auto* label = new QLabel(text);
    // With Qt's default AutoText a string that looks like HTML would be rendered as rich text;
    // here tags show as typed.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    label->setAlignment(alignment);
    setInk(label, ink);
    return label;
}

ErrorBox::ErrorBox(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("errorBox"));
    // A plain QWidget subclass does not draw its style sheet background and border without this
    // attribute.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#errorBox { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(color::css(color::kErrorFill), color::css(color::kErrorLine)));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(
        new IconView(QStringLiteral("error_outline"), 18, color::of(color::kRed)), 0, Qt::AlignTop);
    m_text = makeLabel(QString(), styleFont(TextStyle::Small), color::of(color::kRed), true);
    m_text->setObjectName(QStringLiteral("errorText"));
    row->addWidget(m_text, 1);
    // Explicitly hidden, so showing the parent does not bring up an empty box.
    hide();
}

void ErrorBox::setMessage(const QString& text)
{
    m_text->setText(text);
    setVisible(!text.isEmpty());
}

QString ErrorBox::message() const
{
    // isHidden tells the box's own state, not whether the window is on screen: a message set
    // before the page is shown is still returned, where isVisible would answer false.
    return isHidden() ? QString() : m_text->text();
}

LoadingRow::LoadingRow(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("loadingRow"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(10);
    row->addWidget(new ProgressRing(16, 2, color::of(color::kNavy)));
    m_text = makeLabel(QString(), styleFont(TextStyle::Small), color::of(color::kMutedInk));
    row->addWidget(m_text, 1);
    hide();
}

void LoadingRow::setText(const QString& text)
{
    m_text->setText(text);
    setVisible(!text.isEmpty());
}

QString LoadingRow::text() const
{
    return isHidden() ? QString() : m_text->text();
}

IconBadge::IconBadge(const QString& icon, const QColor& color, int side, bool round, QWidget* parent)
    : QWidget(parent)
    , m_icon(icon)
    , m_color(color)
    , m_side(side)
    , m_round(round)
{
    setFixedSize(side, side);
}

void IconBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_color;
    tint.setAlphaF(0.1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(tint);
    const QRectF r(rect());
    if (m_round) {
        painter.drawEllipse(r);
    } else {
        // Radius and icon scale with the side: a side of 50 gives a 14 pixel radius and an icon of
        // 25.
        painter.drawRoundedRect(r, m_side * 0.28, m_side * 0.28);
    }
    paintIcon(painter, r, m_icon, m_side * 0.5, m_color);
}

// ---- RoleButton ----------------------------------------------------------------------------

namespace {
constexpr int kButtonHeight = 52;
} // namespace

RoleButton::RoleButton(const QString& text, const QColor& color, const QString& trailingIcon, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_icon(trailingIcon)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFont(styleFont(TextStyle::Button));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* ring = new ProgressRing(20, 2, color::of(color::kWhite), this);
    ring->hide();
    m_ring = ring;
}

void RoleButton::setActive(bool active)
{
    m_active = active;
    refresh();
}

void RoleButton::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

// Both setters end here. Clicks are dropped while busy even if active is true; when busy ends, the
// last value given to setActive counts again.
void RoleButton::refresh()
{
    setEnabled(m_active && !m_busy);
    m_ring->setVisible(m_busy);
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
    update();
}

QSize RoleButton::sizeHint() const
{
    return QSize(200, kButtonHeight);
}

void RoleButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Busy keeps the role colour although the button is then disabled; grey is left for inactive
    // and not busy.
    const bool coloured = m_active || m_busy;
    painter.setPen(Qt::NoPen);
    painter.setBrush(coloured ? m_color : color::of(color::kInactiveFill));
    painter.drawRoundedRect(QRectF(rect()), 12, 12);
    // Placed again on each paint because refresh may have run before the layout gave the button
    // its final width.
    m_ring->move((width() - m_ring->width()) / 2, (height() - m_ring->height()) / 2);
    if (m_busy) {
        return;
    }
    const QColor ink = coloured ? color::of(color::kWhite) : color::of(color::kFaintInk);
    painter.setFont(font());
    painter.setPen(ink);
    const QFontMetrics fm(font());
    const int iconSide = m_icon.isEmpty() ? 0 : 20;
    const int gap = m_icon.isEmpty() ? 0 : 8;
    const int textWidth = fm.horizontalAdvance(text());
    // Text and icon are centred as one block: in a width of 300, a text of 100 with an icon makes
    // 100 + 8 + 20 = 128, so the text starts at 86 and the icon at 194.
    const int total = textWidth + gap + iconSide;
    const int x = (width() - total) / 2;
    painter.drawText(QRect(x, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    if (!m_icon.isEmpty()) {
        paintIcon(painter, QRectF(x + textWidth + gap, (height() - iconSide) / 2.0, iconSide, iconSide),
            m_icon, iconSide, ink);
    }
}

// ---- LinkButton ----------------------------------------------------------------------------

LinkButton::LinkButton(const QString& text, const QColor& color, bool underline, QWidget* parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_underline(underline)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QFont f = styleFont(TextStyle::BodyStrong);
    f.setUnderline(underline);
    setFont(f);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics fm(font());
    // The 8 extra pixels leave 4 on each side of the centred text.
    return QSize(fm.horizontalAdvance(text()) + 8, fm.height() + 8);
}

void LinkButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace tendaro::auth
