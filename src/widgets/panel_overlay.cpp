/*
 * Shows a widget as a floating card above the page and waits for the result of its route.
 * showPanelOverlay wraps the content in a PanelCard, gives the card to a PanelRoute and pushes
 * that on the navigator. The route overrides where the card goes, how its picture is drawn at a
 * given progress and what shadow lies under it. The place comes from the caller's placement
 * function, such as one made by topRightPlacement, or else is the centre.
 */
#include "widgets/panel_overlay.h"

#include "core/widgets/overlay_route.h"
#include "core/widgets/scroll_card.h"

#include <QPainter>

namespace tendaro::ui {

namespace {

class PanelCard : public ScrollCard
{
public:
    PanelCard(QWidget* content, const PanelOverlayOptions& options)
        : ScrollCard(content, options.padding, options.radius, options.background)
    {
        setObjectName(QStringLiteral("panelOverlay"));
    }

    QSize preferred() const
    {
        // The width is settled first because the height depends on it.
        const int width = content()->sizeHint().width() + padding().left() + padding().right();
        return QSize(width, heightFor(width));
    }
};

class PanelRoute : public OverlayRoute
{
public:
    PanelRoute(PanelCard* card, QWidget* content, const PanelOverlayOptions& options)
        : OverlayRoute(card, content,
            Style{options.barrier, options.dismissible, options.duration, options.duration, options.curve,
                options.curve})
        , m_card(card)
        , m_options(options)
    { }

protected:
    QRect panelRect(const QRect& area) const override
    {
        if (m_options.placement) {
            return m_options.placement(area, [this](int width) { return m_card->heightFor(width); });
        }
        // Leaves at least 16 pixels free on every side, 32 per direction, when the content wants
        // more than the area has.
        QSize size = m_card->preferred().boundedTo(area.size() - QSize(32, 32));
        return QRect(area.center() - QPoint(size.width() / 2, size.height() / 2), size);
    }

    void paintPicture(
        QPainter& painter, const QPixmap& picture, const QRect& target, qreal progress) const override
    {
        const qreal p = std::clamp<qreal>(progress, 0, 1);
        // With scaleFrom 0.9 the picture is drawn at 0.95 and half opacity at progress 0.5. The
        // clamp keeps the opacity valid and the scale from passing 1.
        const qreal scale = m_options.scaleFrom + (1.0 - m_options.scaleFrom) * p;
        const QPointF origin(target.left() + target.width() * m_options.scaleOrigin.x(),
            target.top() + target.height() * m_options.scaleOrigin.y());
        painter.save();
        painter.setOpacity(p);
        // Scaling works around the painter's zero point, so the origin is moved there and back
        // again. An origin of (1, 0) keeps the top right corner in place while the card grows.
        painter.translate(origin);
        painter.scale(scale, scale);
        painter.translate(-origin);
        painter.drawPixmap(target.topLeft(), picture);
        painter.restore();
    }

    void paintUnderPanel(QPainter& painter, const QRect& target, qreal progress) const override
    {
        painter.setPen(Qt::NoPen);
        // Five faint layers, each a pixel larger all round and all shifted 4 down, overlap most
        // near the card, so the shadow fades outwards.
        for (int i = 1; i <= 5; ++i) {
            painter.setBrush(QColor(0, 0, 0, qRound(8 * progress)));
            painter.drawRoundedRect(
                QRectF(target).adjusted(-i, -i + 4, i, i + 4), m_options.radius + i, m_options.radius + i);
        }
    }

private:
    PanelCard* m_card;
    PanelOverlayOptions m_options;
};

} // namespace

QCoro::Task<RouteResult> showPanelOverlay(QWidget* context, QWidget* content, PanelOverlayOptions options)
{
    Navigator* navigator = Navigator::forOverlay(context, options.root);
    if (!navigator || !content) {
        // The content is taken over even when it cannot be shown, so a caller must not use it
        // after a none caused this way.
        delete content;
        co_return std::nullopt;
    }
    auto* card = new PanelCard(content, options);
    auto* route = new PanelRoute(card, content, options);
    co_return co_await navigator->pushOverlay(route);
}

std::function<QRect(const QRect&, const std::function<int(int)>&)> topRightPlacement(
    int width, int wideTop, int narrowTop, int sideMargin, int bottomMargin, int breakpoint)
{
    return [=](const QRect& area, const std::function<int(int)>& heightFor) {
        const bool wide = area.width() >= breakpoint;
        // With width 360, side margin 16 and breakpoint 600, an area 1000 wide gives a card from x
        // = 624 to the margin, and one 400 wide gives a card of 368 between both margins.
        const int w = wide ? std::min(width, area.width() - 2 * sideMargin) : area.width() - 2 * sideMargin;
        const int top = wide ? wideTop : narrowTop;
        // A tall card is cut to the room between its top and the bottom margin, and to 0 when
        // there is none.
        const int h = std::min(heightFor(w), std::max(0, area.height() - top - bottomMargin));
        return QRect(area.right() + 1 - sideMargin - w, area.top() + top, w, h);
    };
}

} // namespace tendaro::ui
