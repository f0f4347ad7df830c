/*
 * Takes a modal layer through its entry, its open state and its exit, with one progress value
 * driving both the barrier's strength and the panel's motion. In Live motion each step moves the
 * real panel; in Picture motion paintEvent() draws a grabbed picture while the real panel is
 * hidden. Barrier taps and Escape meet in requestDismiss(), which asks the parent navigator to
 * close the route, and runExit() plays the way back and then calls its callback.
 */
#include "core/widgets/overlay_route.h"

#include "core/widgets/navigator.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

namespace tendaro::ui {

OverlayRoute::OverlayRoute(QWidget* panel, QWidget* content, Style style, QWidget* parent)
    : QWidget(parent)
    , m_panel(panel)
    , m_content(content)
    , m_style(std::move(style))
{
    // It takes the focus when its panel has nothing to focus (Escape then
    // reaches it), never from a click.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_NoSystemBackground);
    m_panel->setParent(this);
    m_panel->hide();
    // The panel follows its content when that grows or shrinks (an error
    // line appears, a list fills).
    if (m_content) {
        m_content->installEventFilter(this);
    }
}

bool OverlayRoute::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_relayoutQueued) {
        // The filter sees the event before the content does, so the relayout is queued until the
        // content has handled it. The flag folds further requests in the meantime into that one
        // call.
        m_relayoutQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this]() {
                m_relayoutQueued = false;
                if (!m_closing) {
                    relayout();
                }
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

OverlayRoute::~OverlayRoute() = default;

QRect OverlayRoute::livePanelRect(const QRect& area, qreal) const
{
    return panelRect(area);
}

void OverlayRoute::paintPicture(
    QPainter& painter, const QPixmap& picture, const QRect& target, qreal progress) const
{
    painter.save();
    painter.setOpacity(std::clamp<qreal>(progress, 0, 1));
    painter.drawPixmap(target.topLeft(), picture);
    painter.restore();
}

void OverlayRoute::paintUnderPanel(QPainter&, const QRect&, qreal) const
{ }

void OverlayRoute::setProgress(qreal progress)
{
    m_progress = progress;
    if (motion() == Motion::Live) {
        m_panel->setGeometry(livePanelRect(rect(), m_progress));
    }
    update();
}

void OverlayRoute::relayout()
{
    if (motion() == Motion::Live) {
        m_panel->setGeometry(livePanelRect(rect(), m_progress));
    } else {
        m_panel->setGeometry(panelRect(rect()));
    }
    update();
}

void OverlayRoute::runEnter()
{
    m_closing = false;
    m_opened = false;
    m_panel->ensurePolished();
    if (m_content) {
        m_content->ensurePolished();
    }
    // A Picture panel gets its final geometry now, though still hidden, because the picture
    // grabbed below must have the full size.
    m_panel->setGeometry(motion() == Motion::Live ? livePanelRect(rect(), 0) : panelRect(rect()));
    if (motion() == Motion::Live) {
        m_panel->show();
    } else if (!Animations::instant()) {
        m_picture = m_panel->grab();
    }
    m_progress = 0;
    m_animation = animate(
        this, m_style.enter, m_style.enterCurve, [this](qreal t) { setProgress(t); },
        [this]() {
            // The real panel takes over from the picture here: it is placed and shown before the
            // focus is handed out.
            m_picture = QPixmap();
            m_panel->setGeometry(panelRect(rect()));
            m_panel->show();
            update();
            m_opened = true;
            focusInitial();
        });
    // A Live panel is on show from the start and can take the focus at once; a Picture panel has
    // to wait for the end callback above.
    if (motion() == Motion::Live) {
        focusInitial();
    }
}

void OverlayRoute::runExit(std::function<void()> done)
{
    m_closing = true;
    // From here the mouse goes through to whatever lies beneath, so the leaving layer no longer
    // blocks it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    if (m_animation) {
        m_animation->stop();
    }
    // A close during the entry finds the panel still hidden and goes on with the picture already
    // grabbed. An open panel is grabbed afresh, so the picture shows its present state.
    if (motion() == Motion::Picture && !Animations::instant() && m_panel->isVisible()) {
        m_picture = m_panel->grab();
        m_panel->hide();
    }
    // A close halfway through the entry goes back from the point reached, without a jump to full
    // strength: from 0.6, t = 0.5 gives 0.3 and t = 1 gives 0.
    const qreal from = m_progress;
    m_animation = animate(
        this, m_style.exit, m_style.exitCurve, [this, from](qreal t) { setProgress(from * (1.0 - t)); },
        [this, d = std::move(done)]() {
            hide();
            if (d) {
                d();
            }
        });
}

void OverlayRoute::focusInitial()
{
    if (m_closing) {
        return;
    }
    // isVisibleTo() looks only at the widgets up to the panel, so the answer does not depend on
    // the panel itself being shown yet.
    const auto takesFocus = [this](QWidget* w) {
        return w && m_panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(m_panel)
            && w->isEnabled();
    };
    // The content may have put the focus on its field while the panel was
    // still hidden or moving; that choice stands.
    QWidget* chosen = m_panel->focusWidget();
    if (m_content && takesFocus(chosen) && (chosen == m_content || m_content->isAncestorOf(chosen))) {
        chosen->setFocus(Qt::PopupFocusReason);
        return;
    }
    // The focus chain is a ring through the window, so the walk ends on leaving the panel or on
    // coming round to it.
    for (QWidget* w = m_panel->nextInFocusChain(); w && w != m_panel; w = w->nextInFocusChain()) {
        if (!m_panel->isAncestorOf(w)) {
            break;
        }
        if (takesFocus(w)) {
            w->setFocus(Qt::PopupFocusReason);
            return;
        }
    }
    setFocus(Qt::PopupFocusReason);
}

void OverlayRoute::requestDismiss()
{
    if (!m_style.dismissible || m_closing) {
        return;
    }
    // Only a route whose direct parent is a navigator can be dismissed; otherwise the request has
    // no effect.
    if (Navigator* navigator = qobject_cast<Navigator*>(parentWidget())) {
        navigator->close(this, std::nullopt);
    }
}

void OverlayRoute::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QColor barrier = m_style.barrier;
    // The barrier's own alpha is scaled, not replaced: 0.5 at progress 0.4 is painted as 0.2.
    barrier.setAlphaF(barrier.alphaF() * static_cast<float>(std::clamp<qreal>(m_progress, 0, 1)));
    painter.fillRect(rect(), barrier);
    const QRect target = motion() == Motion::Live ? m_panel->geometry() : panelRect(rect());
    painter.setRenderHint(QPainter::Antialiasing);
    paintUnderPanel(painter, target, m_progress);
    if (!m_picture.isNull() && !m_panel->isVisible()) {
        paintPicture(painter, m_picture, target, m_progress);
    }
}

void OverlayRoute::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}

void OverlayRoute::mousePressEvent(QMouseEvent* event)
{
    // Presses that the panel's own widgets did not take end up here.
    m_pressedOnBarrier = !m_panel->geometry().contains(event->position().toPoint());
    // Accepted so that the press does not travel on to the parent widget.
    event->accept();
}

void OverlayRoute::mouseReleaseEvent(QMouseEvent* event)
{
    const bool onBarrier = !m_panel->geometry().contains(event->position().toPoint());
    // Press and release must both fall outside the panel, so a drag from the panel onto the
    // barrier closes nothing.
    if (m_pressedOnBarrier && onBarrier) {
        requestDismiss();
    }
    m_pressedOnBarrier = false;
    event->accept();
}

void OverlayRoute::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        requestDismiss();
        // Escape is taken even when the route is not dismissible, so the parent does not get it.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool OverlayRoute::focusNextPrevChild(bool next)
{
    // Tab stays inside the panel.
    QWidget* current = focusWidget();
    QWidget* w = current ? current : m_panel;
    // Without a current focus widget the walk has no widget to stop at; the guard then ends it.
    for (int guard = 0; guard < 1000; ++guard) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == current) {
            break;
        }
        if (m_panel->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isVisible()
            && w->isEnabled()) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    return true;
}

} // namespace tendaro::ui
