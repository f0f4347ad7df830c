/*
 * Lays page widgets side by side around a fractional position and moves that position by drag,
 * wheel, timer or call. Jumps, drags and animation steps all go through setPosition, which clamps,
 * lays the pages out and reports a new current page. Pages are built when they first come into
 * view and dropped once they are more than one page outside it. A finished drag or wheel turn
 * hands over to animateToPage, which settles on a whole page. PageDots is separate: it learns the
 * count and the current index through its setters and animates one weight per dot.
 */
#include "widgets/page_view.h"

#include "core/util/timer.h"

#include <QDateTime>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <QtMath>

namespace tendaro::ui {

namespace {

constexpr qreal kDragStart = 6; // pixels before a press becomes a swipe
constexpr qreal kTurnFraction = 0.2; // a swipe over a fifth of the width turns the page
constexpr qreal kFlickSpeed = 0.6; // pixels per millisecond
constexpr std::chrono::milliseconds kSettle{300};

} // namespace

PageView::PageView(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("pageView"));
}

void PageView::setBuilder(Builder builder, std::optional<int> count)
{
    m_builder = std::move(builder);
    m_count = count;
    rebuild();
}

void PageView::rebuild()
{
    for (auto& [index, page] : m_pages) {
        if (page) {
            // Deferred deletion lets a page cause a rebuild from its own event handler. It is
            // hidden at once because the deletion waits for the event loop.
            page->deleteLater();
            page->hide();
        }
    }
    m_pages.clear();
    // The pager stays on its page where the new count allows: on page 4 with the count now 3, it
    // moves to page 2.
    m_current = clampPage(m_current);
    m_position = m_current;
    layoutPages();
}

int PageView::clampPage(int page) const
{
    // A count of 0 still gives the range 0 to 0, as std::clamp needs a low end not above the high
    // one. Without a count the last page is one below the largest int, so m_current + 1 cannot
    // overflow.
    const int last = m_count ? std::max(0, *m_count - 1) : std::numeric_limits<int>::max() - 1;
    return std::clamp(page, 0, last);
}

QWidget* PageView::currentWidget() const
{
    const auto it = m_pages.find(m_current);
    return it == m_pages.end() ? nullptr : it->second.data();
}

QWidget* PageView::pageWidget(int index)
{
    auto it = m_pages.find(index);
    // The entry's pointer turns null if the page was deleted elsewhere; the page is then built
    // again and the entry replaced.
    if (it != m_pages.end() && it->second) {
        return it->second;
    }
    if (!m_builder || (m_count && (index < 0 || index >= *m_count)) || index < 0) {
        return nullptr;
    }
    QWidget* page = m_builder(index);
    if (!page) {
        return nullptr;
    }
    // The new parent takes ownership. setParent also hides the widget, so show must come after it.
    page->setParent(this);
    page->show();
    m_pages[index] = page;
    return page;
}

void PageView::layoutPages()
{
    if (!m_builder) {
        return;
    }
    const int low = qFloor(m_position);
    const int high = qCeil(m_position);
    // Drop pages out of sight.
    for (auto it = m_pages.begin(); it != m_pages.end();) {
        // One neighbour on each side survives, so turning back does not build it again: at rest on
        // page 3, pages 2 to 4 are kept if they exist.
        if (it->first < low - 1 || it->first > high + 1 || !it->second) {
            if (it->second) {
                it->second->hide();
                it->second->deleteLater();
            }
            it = m_pages.erase(it);
        } else {
            ++it;
        }
    }
    // At rest low equals high and one page fills the pager. At position 1.25 and width 400, page 1
    // sits at x = -100 and page 2 at x = 300.
    for (int index = low; index <= high; ++index) {
        if (QWidget* page = pageWidget(index)) {
            const int x = qRound((index - m_position) * width());
            page->setGeometry(x, 0, width(), height());
            page->show();
        }
    }
    // The neighbours that were kept still have their old geometry and would cover the visible page
    // if left shown.
    for (auto& [index, page] : m_pages) {
        if (page && (index < low || index > high)) {
            page->hide();
        }
    }
}

void PageView::setPosition(qreal position)
{
    const int last = m_count ? std::max(0, *m_count - 1) : std::numeric_limits<int>::max() - 1;
    // A drag beyond the first or last page stops at the edge here.
    m_position = std::clamp<qreal>(position, 0, last);
    layoutPages();
    // The nearest page counts as current, so it changes at half way. The signal goes out after the
    // layout and m_current are updated, so a slot that asks the pager sees the new page.
    const int rounded = qRound(m_position);
    if (rounded != m_current) {
        m_current = rounded;
        emit pageChanged(m_current);
    }
}

void PageView::stopAnimation()
{
    if (m_animation) {
        m_animation->stop();
        m_animation = nullptr;
    }
}

void PageView::jumpToPage(int page)
{
    stopAnimation();
    setPosition(clampPage(page));
}

void PageView::animateToPage(int page, std::chrono::milliseconds duration, Curve curve)
{
    // Two running animations would both write the position. The new one starts from wherever the
    // old one stopped, fractions included.
    stopAnimation();
    const qreal from = m_position;
    const qreal to = clampPage(page);
    m_animation = animate(
        this, duration, curve, [this, from, to](qreal t) { setPosition(from + (to - from) * t); },
        [this]() { m_animation = nullptr; });
}

void PageView::nextPage(std::chrono::milliseconds duration, Curve curve)
{
    animateToPage(m_current + 1, duration, curve);
}

void PageView::previousPage(std::chrono::milliseconds duration, Curve curve)
{
    animateToPage(m_current - 1, duration, curve);
}

void PageView::setAutoAdvance(
    std::optional<std::chrono::milliseconds> interval, std::chrono::milliseconds duration, Curve curve)
{
    // Calling again replaces the timer instead of adding a second one, and the waiting time starts
    // afresh.
    delete m_autoTimer;
    m_autoTimer = nullptr;
    m_autoDuration = duration;
    m_autoCurve = curve;
    if (interval) {
        m_autoTimer = Timer::periodic(*interval, this, [this]() { tick(); });
    }
}

void PageView::tick()
{
    // A skipped turn is not made up for; the next one waits for the following tick. m_pressed also
    // holds the page during a press that has not become a drag yet.
    if (!isVisible() || m_dragging || m_pressed || !m_builder) {
        return;
    }
    // With a single page or none this holds at once, and the pager just settles on page 0. Without
    // a count it never wraps.
    if (m_count && m_current >= *m_count - 1) {
        animateToPage(0, m_autoDuration, m_autoCurve);
        return;
    }
    nextPage(m_autoDuration, m_autoCurve);
}

void PageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

void PageView::mousePressEvent(QMouseEvent* event)
{
    if (!m_swipe || event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    m_dragging = false;
    m_pressPos = event->position();
    m_pressPosition = m_position;
    m_pressTime = QDateTime::currentMSecsSinceEpoch();
    event->accept();
}

void PageView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        return;
    }
    const qreal dx = event->position().x() - m_pressPos.x();
    // Small movements leave the pager alone, so a slightly shaky click does not move the page or
    // stop a running animation.
    if (!m_dragging && std::abs(dx) < kDragStart) {
        return;
    }
    if (!m_dragging) {
        m_dragging = true;
        stopAnimation();
    }
    // Moving left goes forward: 100 pixels to the left at width 400 add 0.25. The offset is taken
    // from the press each time, so rounding does not add up. The lower bound of 1 avoids dividing
    // by zero.
    setPosition(m_pressPosition - dx / std::max(1, width()));
    event->accept();
}

void PageView::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed) {
        return;
    }
    m_pressed = false;
    if (!m_dragging) {
        return;
    }
    m_dragging = false;
    const qreal dx = event->position().x() - m_pressPos.x();
    // At least 1, because press and release can fall in the same millisecond or the system clock
    // can be set back between them.
    const qint64 elapsed = std::max<qint64>(1, QDateTime::currentMSecsSinceEpoch() - m_pressTime);
    const bool flick = std::abs(dx) / elapsed > kFlickSpeed;
    int target = qRound(m_position);
    if (std::abs(dx) > kTurnFraction * width() || flick) {
        // Counted from where the press began, so one swipe turns one page: from 2 it goes to 3 or
        // 1, and from 2.4, caught in mid-move, to 3 or 2. animateToPage clamps a target past
        // either end.
        target = dx < 0 ? qFloor(m_pressPosition) + 1 : qCeil(m_pressPosition) - 1;
    }
    animateToPage(target, kSettle, Curve::EaseOut);
    event->accept();
}

void PageView::wheelEvent(QWheelEvent* event)
{
    // Side-way scrolling (a touchpad) turns pages.
    const int dx = event->angleDelta().x();
    if (!m_swipe || dx == 0) {
        QWidget::wheelEvent(event);
        return;
    }
    // Touchpads send many small steps, so they are summed up to 120, one notch of an ordinary
    // wheel. Steps of 50 turn the page at the third, and the 30 left over are dropped.
    m_wheelAccumulated += dx;
    if (std::abs(m_wheelAccumulated) >= 120) {
        animateToPage(m_current + (m_wheelAccumulated < 0 ? 1 : -1), kSettle, Curve::EaseOut);
        m_wheelAccumulated = 0;
    }
    event->accept();
}

PageDots::PageDots(Style style, QWidget* parent)
    : QWidget(parent)
    , m_style(style)
{
    setObjectName(QStringLiteral("pageDots"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

PageDots::PageDots(QWidget* parent)
    : PageDots(Style{}, parent)
{ }

void PageDots::setCount(int count)
{
    count = std::max(0, count);
    // Only dots at the end come or go, so the others keep their running animations. The weights
    // are children of this widget and would stay until it is destroyed if they were not deleted
    // here.
    while (static_cast<int>(m_weights.size()) > count) {
        delete m_weights.back();
        m_weights.pop_back();
    }
    while (static_cast<int>(m_weights.size()) < count) {
        const int index = static_cast<int>(m_weights.size());
        // A new dot that is already current starts at full weight without animating, so setCurrent
        // may be called before setCount.
        auto* weight = new AnimatedValue(index == m_current ? 1.0 : 0.0, this);
        connect(weight, &AnimatedValue::changed, this, qOverload<>(&QWidget::update));
        m_weights.push_back(weight);
    }
    updateGeometry();
    update();
}

void PageDots::setCurrent(int index)
{
    m_current = index;
    for (int i = 0; i < count(); ++i) {
        m_weights[static_cast<std::size_t>(i)]->animateTo(i == index ? 1.0 : 0.0, m_style.duration);
    }
}

qreal PageDots::weight(int index) const
{
    return index >= 0 && index < count() ? m_weights[static_cast<std::size_t>(index)]->value() : 0.0;
}

QSize PageDots::sizeHint() const
{
    if (count() == 0) {
        return QSize(0, qCeil(m_style.height));
    }
    // One active dot and the rest inactive: three dots in the default style need 18 + 12 + 12 =
    // 42.
    const qreal width
        = m_style.activeWidth + (count() - 1) * m_style.inactiveWidth + (count() - 1) * m_style.spacing;
    return QSize(qCeil(width), qCeil(m_style.height));
}

void PageDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    qreal total = 0;
    for (int i = 0; i < count(); ++i) {
        // The widths are summed as drawn at this moment, so the row stays centred in
        // mid-animation. A default dot of weight 0.5 is 6 + 12 × 0.5 = 12 wide.
        total += m_style.inactiveWidth + (m_style.activeWidth - m_style.inactiveWidth) * weight(i);
    }
    total += std::max(0, count() - 1) * m_style.spacing;
    qreal x = (width() - total) / 2;
    const qreal y = (height() - m_style.height) / 2;
    for (int i = 0; i < count(); ++i) {
        const qreal w = weight(i);
        const qreal dotWidth = m_style.inactiveWidth + (m_style.activeWidth - m_style.inactiveWidth) * w;
        painter.setBrush(mixColors(m_style.inactive, m_style.active, w));
        painter.drawRoundedRect(QRectF(x, y, dotWidth, m_style.height), m_style.radius, m_style.radius);
        x += dotWidth + m_style.spacing;
    }
}

} // namespace tendaro::ui
