/*
 * Decides which pages are framed, works out the centred box and draws the fade and slide, and
 * holds the live page in a widget built on the same box. DesktopPageFrame does not ask isFramed()
 * itself; its owner passes the answer to setFramed().
 */
#include "core/widgets/page_transitions.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/theme/theme.h"
#include "core/widgets/animation.h"

#include <QPainter>

namespace tendaro::ui {

bool DesktopPageTransitions::isFramed(bool isFirstRoute, const QString& routeName)
{
    return !isFirstRoute && routeName != fullRouteName();
}

QRect DesktopPageTransitions::frameRect(const QRect& area)
{
    const int width = std::min(area.width(), size::kFramedPageMaxWidth);
    // Both sides get half of the spare width: an area 1200 wide with the 980 limit puts the box at
    // x + 110.
    return QRect(area.x() + (area.width() - width) / 2, area.y(), width, area.height());
}

void DesktopPageTransitions::paint(QPainter& painter, const QPixmap& page, const QRect& area, qreal t)
{
    const qreal v = easing(Curve::EaseOutCubic).valueForProgress(std::clamp<qreal>(t, 0, 1));
    // The offset shrinks as the page fades in: on a width of 1000 it is 15 pixels at t = 0 and,
    // with v = 0.875, about 1.9 at t = 0.5.
    const qreal dx = (1.0 - v) * 0.015 * area.width();
    painter.save();
    painter.setOpacity(v);
    painter.drawPixmap(QPointF(area.x() + dx, area.y()), page);
    painter.restore();
}

DesktopPageFrame::DesktopPageFrame(QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
{
    if (m_page) {
        m_page->setParent(this);
        // Changing the parent hides a widget, so the page has to be shown again.
        m_page->show();
    }
}

void DesktopPageFrame::setFramed(bool framed)
{
    if (framed == m_framed) {
        return;
    }
    m_framed = framed;
    // A change of framing brings no resize event, so the page is placed here directly.
    place();
    update();
}

QRect DesktopPageFrame::pageRect() const
{
    if (!m_framed) {
        return rect();
    }
    // The side lines lie inside the 980-pixel box.
    return DesktopPageTransitions::frameRect(rect()).adjusted(1, 0, -1, 0);
}

QSize DesktopPageFrame::sizeHint() const
{
    return m_page ? m_page->sizeHint() : QWidget::sizeHint();
}

void DesktopPageFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void DesktopPageFrame::place()
{
    if (m_page) {
        m_page->setGeometry(pageRect());
    }
}

void DesktopPageFrame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const ThemePtr theme = themeOf(this);
    if (!m_framed) {
        painter.fillRect(rect(), theme->pageBackground);
        return;
    }
    painter.fillRect(rect(), theme->pageBackground);
    const QRect box = DesktopPageTransitions::frameRect(rect());
    painter.fillRect(QRect(box.left(), box.top(), 1, box.height()), color::of(color::kFrameBorder));
    // QRect::right() is the last column inside the box, so this line fills the pixel that
    // pageRect() leaves free.
    painter.fillRect(QRect(box.right(), box.top(), 1, box.height()), color::of(color::kFrameBorder));
}

} // namespace tendaro::ui
