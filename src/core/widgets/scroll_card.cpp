#include "core/widgets/scroll_card.h"

#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace tendaro::ui {

ScrollCard::ScrollCard(QWidget* content, QMargins padding, int radius, QColor background)
    : m_content(content)
    , m_padding(padding)
    , m_radius(radius)
    , m_background(background)
{
    setAttribute(Qt::WA_NoSystemBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Only a frame: a click beside the fields must not take their focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    auto* inner = new QWidget;
    // Never wider than the card: a long word in the content wraps or is cut
    // rather than pushing the buttons out of sight.
    inner->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* innerLayout = new QVBoxLayout(inner);
    innerLayout->setContentsMargins(padding);
    innerLayout->addWidget(content);
    scroll->setWidget(inner);
    inner->setAutoFillBackground(false); // setWidget() turned it on
    layout->addWidget(scroll);
    m_scroll = scroll;
}

int ScrollCard::contentHeightFor(int width) const
{
    const int inner = width - m_padding.left() - m_padding.right();
    return m_content->hasHeightForWidth() ? m_content->heightForWidth(inner) : m_content->sizeHint().height();
}

int ScrollCard::heightFor(int width) const
{
    return std::max(contentHeightFor(width), m_content->minimumHeight()) + m_padding.top()
        + m_padding.bottom();
}

void ScrollCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    painter.drawRoundedRect(rect(), m_radius, m_radius);
}

void ScrollCard::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_scroll->setVerticalScrollBarPolicy(
        heightFor(width()) <= height() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

} // namespace tendaro::ui
