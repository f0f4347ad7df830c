/*
 * Wraps a scroll area and turns a pull at its top into an asynchronous refresh. Mouse drags and
 * wheel steps both feed pullBy(), which moves the ring, and release() starts refresh() if the pull
 * reached the threshold; the refresh shortcut calls refresh() directly. While m_refreshing is set,
 * pulls are ignored and further refresh() calls are suspended in m_waiting. finish() clears the
 * flag, hides the ring and resumes those callers.
 */
#include "widgets/refresh_control.h"

#include "core/theme/colors.h"
#include "core/theme/metrics.h"
#include "core/util/timer.h"
#include "core/widgets/animation.h"
#include "core/widgets/progress_ring.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>

namespace tendaro::ui {

namespace {

constexpr int kDiameter = 40;
constexpr qreal kDragResistance = 0.5; // the ring follows half the pointer's way
constexpr std::chrono::milliseconds kWheelRest{350};

// Awaiting this always suspends the caller and leaves its handle in the list; finish() resumes it.
struct Waiter
{
    std::vector<std::coroutine_handle<>>* list;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) { list->push_back(h); }
    void await_resume() const noexcept { }
};

} // namespace

// The ring in a white disc: its arc grows with the pull, then turns while
// refreshing.
class RefreshControl::Indicator : public QWidget
{
public:
    explicit Indicator(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("refreshIndicator"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFixedSize(kDiameter + 8, kDiameter + 8);
        hide();
    }
    void setColor(const QColor& c)
    {
        m_color = c;
        update();
    }
    void setProgress(qreal p)
    {
        m_progress = p;
        update();
    }
    void setSpinning(bool spinning)
    {
        // The check on m_spin prevents a second turning animation. With instant animations none
        // starts, and the arc is painted standing still.
        if (spinning && !m_spin && !Animations::instant()) {
            m_spin = startSpinnerTurn(this, &m_phase);
        } else if (!spinning && m_spin) {
            stopSpinnerTurn(m_spin);
        }
        m_spinning = spinning;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF disc(4, 2, kDiameter, kDiameter);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 30));
        painter.drawEllipse(disc.translated(0, 2));
        painter.setBrush(Qt::white);
        painter.drawEllipse(disc);
        QPen pen(m_color, 2.5);
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        const QRectF ring = disc.adjusted(11, 11, -11, -11);
        if (m_spinning) {
            // drawArc counts in sixteenths of a degree, with negative values running clockwise. A
            // phase of 0.25 starts the 270 degree arc a quarter turn further on.
            painter.drawArc(ring, qRound(-m_phase * 360 * 16), -270 * 16);
        } else {
            // The arc starts at twelve o'clock and grows clockwise: half the threshold gives 150
            // degrees, the full threshold or more gives 300.
            painter.drawArc(ring, 90 * 16, qRound(-std::clamp<qreal>(m_progress, 0, 1) * 300 * 16));
        }
    }

private:
    QColor m_color = QColor::fromRgba(0xFF1B2E6B);
    qreal m_progress = 0;
    qreal m_phase = 0;
    bool m_spinning = false;
    QPointer<QVariantAnimation> m_spin;
};

RefreshControl::RefreshControl(QAbstractScrollArea* scrollArea, Action onRefresh, QWidget* parent)
    : QWidget(parent)
    , m_scroll(scrollArea)
    , m_action(std::move(onRefresh))
    , m_offset(size::kRefreshIndicatorOffset)
{
    setObjectName(QStringLiteral("refreshControl"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scroll);
    m_indicator = new Indicator(this);
    // The filter sees wheel events before the scroll area does and can keep them from scrolling
    // the list.
    m_scroll->viewport()->installEventFilter(this);
    auto* shortcut = new QShortcut(QKeySequence::Refresh, this);
    // The shortcut works while the focus is on this control or on a widget inside it.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, [this]() {
        // A QCoro task starts at once and keeps running after its Task object is dropped, so
        // nobody has to await it here.
        auto task = refresh();
        Q_UNUSED(task);
    });
    m_wheelRest = new Timer(this);
    m_wheelRest->setSingleShot(true);
    connect(m_wheelRest, &Timer::timeout, this, [this]() { release(); });
}

void RefreshControl::setIndicatorColor(const QColor& color)
{
    m_indicator->setColor(color);
}

void RefreshControl::setIndicatorOffset(int offset)
{
    m_offset = offset;
    placeIndicator();
}

bool RefreshControl::atTop() const
{
    const QScrollBar* bar = m_scroll->verticalScrollBar();
    // Content shorter than the view has an empty scroll range, which counts as being at the top,
    // so it can still be pulled.
    return !bar || bar->value() <= bar->minimum();
}

void RefreshControl::placeIndicator()
{
    qreal y = 0;
    if (m_refreshing) {
        y = m_offset;
    } else {
        // Without a pull the ring lies just above the top edge. It is 48 px high, so a pull of 48
        // brings it fully into view, and the cap stops it from following a longer pull.
        y = -m_indicator->height() + std::min<qreal>(m_pull, size::kPullThreshold + m_offset);
    }
    m_indicator->move((width() - m_indicator->width()) / 2, qRound(y));
    m_indicator->setVisible(m_refreshing || m_pull > 0);
    m_indicator->raise();
}

void RefreshControl::pullBy(qreal distance)
{
    if (m_refreshing) {
        return;
    }
    // Negative distances take the pull back, but not below zero.
    m_pull = std::max<qreal>(0, m_pull + distance);
    m_indicator->setProgress(m_pull / size::kPullThreshold);
    placeIndicator();
}

void RefreshControl::release()
{
    if (m_refreshing) {
        return;
    }
    // Read before m_pull is cleared, since the clearing would lose the answer.
    const bool reached = m_pull >= size::kPullThreshold;
    m_pull = 0;
    placeIndicator();
    if (reached) {
        auto task = refresh();
        Q_UNUSED(task);
    }
}

QCoro::Task<> RefreshControl::refresh()
{
    // A call during a running refresh does not run the action again; it returns once finish()
    // resumes it.
    if (m_refreshing) {
        co_await Waiter{&m_waiting};
        co_return;
    }
    QPointer<RefreshControl> self(this);
    // Set before the signal and the action, so a refresh() call made from either one waits instead
    // of starting a second run.
    m_refreshing = true;
    m_pull = 0;
    m_indicator->setSpinning(true);
    placeIndicator();
    emit refreshStarted();
    if (m_action) {
        co_await m_action();
    }
    // The control may have been deleted while the action ran; no member may be touched then.
    if (!self) {
        co_return;
    }
    finish();
}

void RefreshControl::finish()
{
    m_refreshing = false;
    m_indicator->setSpinning(false);
    placeIndicator();
    emit refreshFinished();
    // The list is moved out first because a resumed caller may start a refresh and others may then
    // wait on it, which would change m_waiting during the loop.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto handle : waiting) {
        handle.resume();
    }
}

void RefreshControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeIndicator();
}

bool RefreshControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const int dy = wheel->angleDelta().y();
        // A usual wheel notch is 120 units and so pulls by 40. The event is consumed, so the list
        // does not scroll as well.
        if (dy > 0 && atTop() && !m_refreshing) {
            // Wheeling up past the top pulls; a pause lets go.
            pullBy(dy / 3.0);
            // The wheel has no release of its own, so this timer calls release() after the pause.
            m_wheelRest->start(kWheelRest);
            return true;
        }
        // Wheeling down first takes back an open pull; only then does the list scroll again.
        if (dy < 0 && m_pull > 0) {
            pullBy(dy / 3.0);
            return true;
        }
    }
    return false;
}

void RefreshControl::mousePressEvent(QMouseEvent* event)
{
    // Presses nothing inside took: the start of a pull when the list is at its top.
    if (event->button() == Qt::LeftButton && atTop() && !m_refreshing) {
        m_dragging = true;
        m_dragStartY = event->position().y();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void RefreshControl::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        return;
    }
    // Measured from the press, not from the last move: 100 px down asks for a pull of 50. pullBy()
    // adds to the pull, so it gets only the difference.
    const qreal wanted = std::max<qreal>(0, (event->position().y() - m_dragStartY) * kDragResistance);
    pullBy(wanted - m_pull);
    event->accept();
}

void RefreshControl::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_dragging) {
        return;
    }
    m_dragging = false;
    release();
    event->accept();
}

} // namespace tendaro::ui
