/*
 * Draws the building blocks of a settings screen: a titled card that stacks controls, a two-state
 * connection chip and a switch row. The card lays out child widgets, while the chip and the switch
 * have no children and paint themselves from their current state. For both of those, sizeHint and
 * paintEvent share the same fonts and constants, so a change to one has to be matched in the
 * other. The switch keeps its on/off state in QAbstractButton's checked flag, and the chip holds a
 * plain bool set from outside.
 */
#include "features/more/pos_devices_parts.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/icon_view.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::more {

using namespace tendaro::ui;

namespace {

constexpr int kCardPadding = 20;
constexpr int kCardSpacing = 14;
constexpr int kChipPaddingX = 12;
constexpr int kChipHeight = 28;
constexpr int kTrackWidth = 44;
constexpr int kTrackHeight = 24;
// Gap between the knob and the track's edge on each side, so the knob's diameter is 24 - 2 * 3 =
// 18.
constexpr int kKnobInset = 3;
constexpr int kSwitchGap = 16;
constexpr int kSwitchRowPadding = 6;

} // namespace

// Builds the header once and leaves an empty inner layout under it for addControl. Keeping the
// controls in their own layout lets them use a spacing of 12 while the header stays 14 away from
// them.
DeviceCard::DeviceCard(const QString& icon, const QString& title, QWidget* parent)
    : QWidget(parent)
    , m_title(title)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kCardPadding, kCardPadding, kCardPadding, kCardPadding);
    layout->setSpacing(kCardSpacing);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new IconView(icon, size::kIcon, color::of(color::kNavy), this));
    auto* name = new QLabel(title, this);
    name->setTextFormat(Qt::PlainText);
    name->setObjectName(QStringLiteral("cardTitle"));
    name->setFont(styleFont(TextStyle::TitleSmall));
    // A QLabel draws its text with the palette's WindowText role, so the colour is changed on a
    // copy of the palette and set back.
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, color::of(color::kNavy));
    name->setPalette(palette);
    header->addWidget(name, 1);
    layout->addLayout(header);
    m_controls = new QVBoxLayout;
    m_controls->setSpacing(12);
    layout->addLayout(m_controls);
}

void DeviceCard::addControl(QWidget* control)
{
    m_controls->addWidget(control);
}

void DeviceCard::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color::of(color::kDivider), 1));
    painter.setBrush(color::of(color::kWhite));
    // The half-pixel inset centres the 1-pixel outline on whole pixels; without it the antialiased
    // line would blur and be cut off at the widget's edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius::kCard, radius::kCard);
}

DeviceStatusChip::DeviceStatusChip(bool connected, QWidget* parent)
    : QWidget(parent)
    , m_connected(connected)
{
    // Set on the widget so that sizeHint measures with the very font paintEvent draws with.
    setFont(styleFont(TextStyle::Label));
}

void DeviceStatusChip::setConnected(bool connected)
{
    if (connected != m_connected) {
        m_connected = connected;
        update();
    }
}

QString DeviceStatusChip::text() const
{
    return m_connected ? QStringLiteral("Imeunganishwa") : QStringLiteral("Haijaunganishwa");
}

QSize DeviceStatusChip::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * kChipPaddingX, kChipHeight};
}

void DeviceStatusChip::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pill keeps its fixed height and is centred when a layout makes the widget taller: at a
    // height of 40 it starts at (40 - 28) / 2 = 6.
    const QRectF box(0, (height() - kChipHeight) / 2.0, width(), kChipHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(m_connected ? color::kSuccessTint : color::kNeutralTint));
    painter.drawRoundedRect(box, kChipHeight / 2.0, kChipHeight / 2.0);
    painter.setPen(color::of(m_connected ? color::kMoneyGreen : color::kMutedInk));
    painter.setFont(font());
    painter.drawText(box, Qt::AlignCenter, text());
}

DeviceSwitch::DeviceSwitch(const QString& title, const QString& subtitle, QWidget* parent)
    : QAbstractButton(parent)
    , m_title(title)
    , m_subtitle(subtitle)
{
    // Being checkable makes QAbstractButton flip the state on a click or the space key, emit
    // toggled and repaint, so no mouse handling is needed here.
    setCheckable(true);
    // paintEvent draws m_title rather than this text; the button's text is what gives screen
    // readers a name for the row.
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize DeviceSwitch::sizeHint() const
{
    const QFontMetrics title(styleFont(TextStyle::BodyStrong));
    const QFontMetrics sub(styleFont(TextStyle::Small));
    // Room for both text lines is counted even when the subtitle is empty, so rows keep one
    // height. The width below leaves the subtitle out, since paintEvent elides it.
    const int height = title.height() + 4 + sub.height() + 2 * kSwitchRowPadding;
    return {title.horizontalAdvance(m_title) + kSwitchGap + kTrackWidth, std::max(height, kTrackHeight)};
}

void DeviceSwitch::paintEvent(QPaintEvent* event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ThemePtr theme = themeOf(this);
    // The text column stops short of the switch: in a row 300 wide it gets 300 - (44 + 16) = 240.
    const QRect text = rect().adjusted(0, kSwitchRowPadding, -(kTrackWidth + kSwitchGap), -kSwitchRowPadding);
    const QFont titleFont = styleFont(TextStyle::BodyStrong);
    const QFont subFont = styleFont(TextStyle::Small);
    const int titleHeight = QFontMetrics(titleFont).height();
    painter.setFont(titleFont);
    painter.setPen(theme->ink);
    // A lone title sits level with the switch.
    const QRect titleBox = m_subtitle.isEmpty() ? QRect(text.left(), 0, text.width(), height())
                                                : QRect(text.left(), text.top(), text.width(), titleHeight);
    painter.drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(titleFont).elidedText(m_title, Qt::ElideRight, text.width()));
    painter.setFont(subFont);
    painter.setPen(color::of(color::kMutedInk));
    painter.drawText(
        QRect(text.left(), text.top() + titleHeight + 4, text.width(), text.height() - titleHeight),
        Qt::AlignLeft | Qt::AlignTop,
        QFontMetrics(subFont).elidedText(m_subtitle, Qt::ElideRight, text.width()));

    const QRectF track(width() - kTrackWidth, (height() - kTrackHeight) / 2.0, kTrackWidth, kTrackHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color::of(isChecked() ? color::kNavy : color::kFieldBorder));
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    const qreal knob = kTrackHeight - 2 * kKnobInset;
    // QRectF::right() is the true edge (left + width), unlike QRect's. In a row 300 wide the track
    // runs from 256 to 300, so the knob starts at 259 when off and at 300 - 3 - 18 = 279 when on.
    const qreal knobX = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setBrush(color::of(color::kWhite));
    painter.drawEllipse(QRectF(knobX, track.top() + kKnobInset, knob, knob));
}

} // namespace tendaro::more
