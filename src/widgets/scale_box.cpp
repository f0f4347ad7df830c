/*
 * Shows a widget through a graphics scene at its fixed design size and lets the view's transform
 * do the scaling, so a smaller space never makes the content lay itself out again. Each resize
 * goes through rescale(), which takes its factor from scaleFor(), stores it and applies it. Font
 * and palette changes of the view are copied to the proxy, first in the constructor and later in
 * changeEvent().
 */
#include "widgets/scale_box.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>

namespace tendaro::ui {

ScaleBox::ScaleBox(QWidget* content, QSize designSize, QMargins margins, QWidget* parent)
    : QGraphicsView(parent)
    , m_content(content)
    , m_designSize(designSize)
    , m_margins(margins)
{
    setObjectName(QStringLiteral("scaleBox"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setAlignment(Qt::AlignCenter);
    setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    setBackgroundBrush(Qt::NoBrush);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);

    auto* scene = new QGraphicsScene(this);
    m_content->setAttribute(Qt::WA_TranslucentBackground, !m_content->autoFillBackground());
    m_content->setFixedSize(m_designSize);
    // addWidget() needs a content without a parent. From here the proxy and the content share one
    // lifetime, and the scene, a child of this view, owns the proxy.
    m_proxy = scene->addWidget(m_content);
    m_proxy->setFont(font());
    m_proxy->setPalette(palette());
    // The rect starts at minus the margins, so the content keeps its origin at (0, 0) and the
    // margins shrink with it.
    scene->setSceneRect(QRectF(-m_margins.left(), -m_margins.top(),
        m_designSize.width() + m_margins.left() + m_margins.right(),
        m_designSize.height() + m_margins.top() + m_margins.bottom()));
    setScene(scene);
    setFocusProxy(nullptr);
}

qreal ScaleBox::scaleFor(const QSize& available, const QSize& designSize, const QMargins& margins)
{
    const qreal w = designSize.width() + margins.left() + margins.right();
    const qreal h = designSize.height() + margins.top() + margins.bottom();
    if (w <= 0 || h <= 0) {
        return 1;
    }
    // A 440 x 600 box with 16 above and below counts as 440 x 632; in a space of 330 x 632 the
    // factor is min(1, 0.75, 1) = 0.75.
    return std::min<qreal>({1.0, available.width() / w, available.height() / h});
}

QSize ScaleBox::sizeHint() const
{
    return m_designSize.grownBy(m_margins);
}

void ScaleBox::rescale()
{
    // A view of zero size gives a factor of 0, which no transform can invert to map clicks back;
    // the floor prevents that.
    m_scale = std::max<qreal>(0.05, scaleFor(size(), m_designSize, m_margins));
    setTransform(QTransform::fromScale(m_scale, m_scale));
    centerOn(m_designSize.width() / 2.0, m_designSize.height() / 2.0);
}

void ScaleBox::resizeEvent(QResizeEvent* event)
{
    QGraphicsView::resizeEvent(event);
    rescale();
}

void ScaleBox::changeEvent(QEvent* event)
{
    QGraphicsView::changeEvent(event);
    // The proxy is null until the constructor has embedded the content; a change that comes
    // earlier is covered by the copies made there.
    if (!m_proxy) {
        return;
    }
    // The content inherits through the proxy, not from this view.
    if (event->type() == QEvent::FontChange) {
        m_proxy->setFont(font());
    } else if (event->type() == QEvent::PaletteChange) {
        m_proxy->setPalette(palette());
    }
}

} // namespace tendaro::ui
