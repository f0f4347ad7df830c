/*
 * Paints and lays out pill buttons and a segmented bar by hand, and scrolls a row of pills by
 * wheel or drag. A tap on a chip reaches its group through the clicked signal; the group settles
 * the selection first and then reports the key. One wrapping routine both positions the chips and
 * answers height queries, so measured and real layout agree. The scroller watches the row's mouse
 * events as an event filter, and once a press has become a drag it swallows the moves and the
 * release, so no click follows.
 */
#include "widgets/chips.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/widgets/icon_view.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <cstdlib>

namespace tendaro::ui {

namespace {

constexpr int kChipHeight = 34;
constexpr int kChipPadding = 14;
constexpr int kChipIcon = 16;
constexpr int kSegmentHeight = 38;
constexpr int kSegmentInset = 3;

// Shared by the size hints and the paint code: text measured in one font and drawn in another
// would be cut off or sit off centre.
QFont labelFont(const QFont& base)
{
    QFont f = base;
    f.setPixelSize(13);
    f.setWeight(QFont::DemiBold);
    return f;
}

} // namespace

ChoiceChip::ChoiceChip(const QString& label, const QString& icon, QWidget* parent)
    : QAbstractButton(parent)
    , m_icon(icon)
{
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void ChoiceChip::setColors(const Colors& colors)
{
    m_colors = colors;
    update();
}

QSize ChoiceChip::sizeHint() const
{
    const QFontMetrics metrics(labelFont(font()));
    // Must match the steps of x in paintEvent. A 50 px label with an icon gives 50 + 28 + 22 =
    // 100; painting then starts the text at 14 + 22 = 36 and leaves it 100 - 36 - 14 = 50 px.
    int width = metrics.horizontalAdvance(text()) + 2 * kChipPadding;
    if (!m_icon.isEmpty()) {
        width += kChipIcon + 6;
    }
    return QSize(width, kChipHeight);
}

void ChoiceChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool selected = isChecked();
    const QColor background = selected ? m_colors.selectedBackground : m_colors.background;
    const QColor ink = selected ? m_colors.selectedInk : m_colors.ink;
    painter.setPen(selected ? Qt::NoPen : QPen(m_colors.border, 1));
    painter.setBrush(isDown() ? background.darker(108) : background);
    const qreal r = height() / 2.0;
    // The half-pixel inset centres the 1 px border on whole pixels, so it stays sharp and inside
    // the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    int x = kChipPadding;
    if (!m_icon.isEmpty()) {
        paintIcon(
            painter, QRectF(x, (height() - kChipIcon) / 2.0, kChipIcon, kChipIcon), m_icon, kChipIcon, ink);
        x += kChipIcon + 6;
    }
    painter.setPen(ink);
    painter.setFont(labelFont(font()));
    painter.drawText(
        QRect(x, 0, width() - x - kChipPadding, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

ChipGroup::ChipGroup(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("chipGroup"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

ChoiceChip* ChipGroup::addChip(const QString& key, const QString& label, const QString& icon)
{
    auto* chip = new ChoiceChip(label, icon, this);
    chip->setObjectName(QStringLiteral("chip_") + key);
    // A key may be selected before its chip exists; the chip then picks up its check here.
    chip->setChecked(key == m_selected);
    // A checkable button toggles itself before clicked is sent, so a tap on the selected chip has
    // just unchecked it. setSelectedKey puts the check back and clears the other chips before
    // listeners hear of the tap.
    connect(chip, &QAbstractButton::clicked, this, [this, key]() {
        setSelectedKey(key);
        emit chipTapped(key);
    });
    m_chips.emplace_back(key, chip);
    // Qt keeps a child hidden when it is added to a parent that is already visible, until it is
    // shown explicitly.
    chip->show();
    updateGeometry();
    // Placed right away, because resizeEvent does not come when the group keeps its size.
    place(width(), true);
    return chip;
}

void ChipGroup::setSelectedKey(const QString& key)
{
    // The key is kept even when no chip has it; the chips are then all unchecked.
    m_selected = key;
    for (auto& [k, chip] : m_chips) {
        chip->setChecked(k == key);
    }
}

ChoiceChip* ChipGroup::chip(const QString& key) const
{
    for (const auto& [k, chip] : m_chips) {
        if (k == key) {
            return chip;
        }
    }
    return nullptr;
}

void ChipGroup::setSpacing(int spacing)
{
    m_spacing = spacing;
    updateGeometry();
    place(width(), true);
}

// Walks the chips left to right and returns the total height; with apply false nothing moves. With
// width 200, spacing 8 and chips of 90, 80 and 60 px, the first two start at 0 and 98; the third
// would end at 246, so it wraps to y = 34 + 8 = 42 and the result is 76. An empty group gives 0.
int ChipGroup::place(int width, bool apply) const
{
    int x = 0;
    int y = 0;
    int rowHeight = 0;
    for (const auto& [key, chip] : m_chips) {
        const QSize hint = chip->sizeHint();
        // The x > 0 test keeps a chip wider than the group on the row it starts, instead of
        // leaving an empty row above it.
        if (x > 0 && x + hint.width() > width) {
            x = 0;
            y += rowHeight + m_spacing;
            rowHeight = 0;
        }
        if (apply) {
            chip->setGeometry(x, y, hint.width(), hint.height());
        }
        x += hint.width() + m_spacing;
        rowHeight = std::max(rowHeight, hint.height());
    }
    return y + rowHeight;
}

int ChipGroup::heightForWidth(int width) const
{
    return place(width, false);
}

QSize ChipGroup::sizeHint() const
{
    int width = 0;
    for (const auto& [key, chip] : m_chips) {
        width += chip->sizeHint().width() + m_spacing;
    }
    // Takes off the gap counted after the last chip; without chips this would be negative, hence
    // the 0. At exactly this width the chips fit on one row.
    width = std::max(0, width - m_spacing);
    return QSize(width, place(width, false));
}

void ChipGroup::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

SegmentedControl::SegmentedControl(std::vector<Item> items, QWidget* parent)
    : QWidget(parent)
    , m_items(std::move(items))
{
    setObjectName(QStringLiteral("segmentedControl"));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void SegmentedControl::setCurrentIndex(int index)
{
    // An index out of range or already current is ignored, so currentIndexChanged reports real
    // changes only.
    if (index < 0 || index >= count() || index == m_current) {
        return;
    }
    m_current = index;
    update();
    emit currentIndexChanged(index);
}

QRect SegmentedControl::segmentRect(int index) const
{
    if (count() == 0) {
        return {};
    }
    const QRect inner = rect().adjusted(kSegmentInset, kSegmentInset, -kSegmentInset, -kSegmentInset);
    // Both edges come from the same formula, so neighbours meet without gaps and rounding does not
    // add up: an inner width of 100 with three segments has edges at 0, 33, 66 and 100.
    const int left = inner.left() + inner.width() * index / count();
    const int right = inner.left() + inner.width() * (index + 1) / count();
    return QRect(left, inner.top(), right - left, inner.height());
}

QSize SegmentedControl::sizeHint() const
{
    const QFontMetrics metrics(labelFont(font()));
    int widest = 0;
    for (const Item& item : m_items) {
        // Segments share one width, so the widest label sets it. The 22 is the 16 px icon plus a 6
        // px gap, as in paintEvent.
        widest
            = std::max(widest, metrics.horizontalAdvance(item.label) + (item.icon.isEmpty() ? 0 : 22) + 28);
    }
    return QSize(widest * count() + 2 * kSegmentInset, kSegmentHeight);
}

void SegmentedControl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(0xFFEEF1F6));
    painter.drawRoundedRect(rect(), 10, 10);
    painter.setFont(labelFont(font()));
    for (int i = 0; i < count(); ++i) {
        const QRect segment = segmentRect(i);
        const bool current = i == m_current;
        if (current) {
            // The previous pass left its ink as the pen, which would outline the highlight.
            painter.setPen(Qt::NoPen);
            painter.setBrush(color::of(color::kNavy));
            painter.drawRoundedRect(segment, 8, 8);
        }
        const QColor ink = current ? color::of(color::kWhite) : color::of(color::kMutedInk);
        const Item& item = m_items[static_cast<std::size_t>(i)];
        const QFontMetrics metrics(painter.font());
        const int textWidth = metrics.horizontalAdvance(item.label);
        const int iconWidth = item.icon.isEmpty() ? 0 : 22;
        // Icon and label are centred as one block: in a 100 px segment, a 40 px label with an icon
        // starts 19 px in.
        int x = segment.left() + (segment.width() - textWidth - iconWidth) / 2;
        if (!item.icon.isEmpty()) {
            paintIcon(painter, QRectF(x, segment.top() + (segment.height() - 16) / 2.0, 16, 16), item.icon,
                16, ink);
            x += iconWidth;
        }
        painter.setPen(ink);
        painter.drawText(
            QRect(x, segment.top(), textWidth + 2, segment.height()), Qt::AlignVCenter, item.label);
    }
}

void SegmentedControl::mousePressEvent(QMouseEvent* event)
{
    // QWidget ignores presses by default; accepting this one makes Qt deliver the release here.
    event->accept();
}

void SegmentedControl::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < count(); ++i) {
        // The release point decides, not the press point. A release on the frame's inset hits no
        // segment and reports nothing. On a change, currentIndexChanged goes out before
        // segmentTapped.
        if (segmentRect(i).contains(event->position().toPoint())) {
            setCurrentIndex(i);
            emit segmentTapped(i);
            return;
        }
    }
}

// ---- ChipScroller ---------------------------------------------------------------------

ChipScroller::ChipScroller(QWidget* parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Scrolled by wheel and drag; a bar under a row of pills only adds noise.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    follow(viewport());
}

void ChipScroller::setRow(QWidget* row)
{
    setWidget(row);
    // setWidget turns the row's background on; the row lies on whatever card
    // or page holds the scroller.
    row->setAutoFillBackground(false);
    // The row itself must be followed too, since its ChildAdded events are how chips added later
    // are found.
    follow(row);
    for (QWidget* child : row->findChildren<QWidget*>()) {
        follow(child);
    }
}

void ChipScroller::follow(QObject* object)
{
    // Following an object twice still leaves one filter, so its events are handled once.
    object->removeEventFilter(this);
    object->installEventFilter(this);
}

void ChipScroller::wheelEvent(QWheelEvent* event)
{
    // A plain mouse wheel turns "up and down": that moves the row sideways.
    const QPoint pixels = event->pixelDelta();
    const QPoint angle = event->angleDelta();
    int step = 0;
    if (!pixels.isNull()) {
        step = std::abs(pixels.x()) > std::abs(pixels.y()) ? pixels.x() : pixels.y();
    } else {
        // The axis with the larger turn wins.
        const int eighths = std::abs(angle.x()) > std::abs(angle.y()) ? angle.x() : angle.y();
        // A wheel notch is 120 units: with a single step of 20 and 3 lines it moves 60 px.
        // Multiplying before dividing keeps small turns from becoming zero.
        step = eighths * horizontalScrollBar()->singleStep() * QApplication::wheelScrollLines() / 120;
    }
    QScrollBar* bar = horizontalScrollBar();
    const int before = bar->value();
    bar->setValue(before - step);
    // At either end the bar does not move, so the event stays unaccepted and can scroll an
    // enclosing page.
    event->setAccepted(bar->value() != before);
}

bool ChipScroller::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ChildAdded && watched == widget()) {
        // The child may still be under construction when this event arrives, so it is cast no
        // further than QWidget.
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            follow(child);
        }
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_pressed = true;
            m_dragging = false;
            // Global coordinates, because the chip moves with the row and its local positions
            // would shift during the drag.
            m_pressAt = mouse->globalPosition().toPoint();
            m_pressValue = horizontalScrollBar()->value();
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressed || !(mouse->buttons() & Qt::LeftButton)) {
            return false;
        }
        const int dx = mouse->globalPosition().toPoint().x() - m_pressAt.x();
        if (!m_dragging && std::abs(dx) >= QApplication::startDragDistance()) {
            m_dragging = true;
            // The chip under the press lets go: a drag is not a tap.
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
                button->setDown(false);
            }
        }
        if (m_dragging) {
            // Measured from the press, not from the last move: pressed at x = 300 with value 50, a
            // move to 260 gives 90.
            horizontalScrollBar()->setValue(m_pressValue - dx);
            // A move that reached the button would press it down again while the pointer is over
            // it.
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const bool dragged = m_dragging;
        m_pressed = false;
        m_dragging = false;
        if (dragged) {
            if (auto* button = qobject_cast<QAbstractButton*>(watched)) {
                button->setDown(false);
            }
            // Swallowing the release keeps the button from emitting clicked, so a drag does not
            // select a chip.
            return true;
        }
        return false;
    }
    default:
        return false;
    }
}

} // namespace tendaro::ui
