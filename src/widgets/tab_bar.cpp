/*
 * Paints a row of text tabs by hand and turns mouse releases into a selection. tabRect() serves
 * both the painting and the hit test, so the place drawn is the place that answers. Clicks and
 * callers alike go through setCurrentIndex(), which stores the index, asks for a repaint and then
 * emits currentChanged().
 */
#include "widgets/tab_bar.h"

#include "core/theme/colors.h"
#include "core/theme/theme.h"

#include <QMouseEvent>
#include <QPainter>

namespace tendaro::ui {

namespace {
constexpr int kHeight = 46;
constexpr int kUnderline = 3;
} // namespace

UnderlineTabBar::UnderlineTabBar(const QStringList& labels, QWidget* parent)
    : QWidget(parent)
    , m_labels(labels)
{
    setObjectName(QStringLiteral("tabBar"));
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    // Qt no longer clears the background with this set, so paintEvent() must fill the whole rect
    // before anything else.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void UnderlineTabBar::setCurrentIndex(int index)
{
    // An index out of range or already selected changes nothing and sends no signal, so a slot may
    // set the same index again without a loop.
    if (index < 0 || index >= count() || index == m_current) {
        return;
    }
    m_current = index;
    update();
    emit currentChanged(index);
}

QRect UnderlineTabBar::tabRect(int index) const
{
    if (count() == 0) {
        return {};
    }
    const int w = width() / count();
    // The last tab takes what the integer division leaves: three tabs in 100 pixels are 33, 33 and
    // 34 wide.
    return QRect(index * w, 0, index == count() - 1 ? width() - index * w : w, height());
}

QSize UnderlineTabBar::sizeHint() const
{
    return QSize(120 * std::max(1, count()), kHeight);
}

void UnderlineTabBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color::of(color::kWhite));
    p.fillRect(QRect(0, height() - 1, width(), 1), color::of(color::kDivider));
    for (int i = 0; i < count(); ++i) {
        const QRect r = tabRect(i);
        const bool selected = i == m_current;
        p.setFont(styleFont(14, selected ? QFont::Bold : QFont::DemiBold));
        p.setPen(color::of(selected ? color::kNavy : color::kMutedInk));
        p.drawText(r.adjusted(0, 0, 0, -kUnderline), Qt::AlignCenter, m_labels.at(i));
        if (selected) {
            p.fillRect(
                QRect(r.left(), height() - kUnderline, r.width(), kUnderline), color::of(color::kAmber));
        }
    }
}

void UnderlineTabBar::mouseReleaseEvent(QMouseEvent* event)
{
    for (int i = 0; i < count(); ++i) {
        if (tabRect(i).contains(event->position().toPoint())) {
            setCurrentIndex(i);
            return;
        }
    }
}

} // namespace tendaro::ui
