/*
 * Answers width questions from the logical window and builds two helpers on them. MinHeightWrapper
 * sizes its content anew on every resize, either filling itself or holding a minimum height that
 * scrolls. BreakpointWatcher filters resize, show and parent-change events and turns the width
 * into a band number, so listeners hear of crossings and not of each pixel.
 */
#include "core/widgets/responsive.h"

#include "core/theme/widget_tree.h"

#include <QEvent>
#include <QScrollBar>

#include <algorithm>

namespace tendaro::ui {

int windowWidth(const QWidget* widget)
{
    const QWidget* window = widget ? logicalWindow(widget) : nullptr;
    return window ? window->width() : 0;
}

bool isAtLeast(const QWidget* widget, int breakpoint)
{
    // Without a widget the width is 0, which lies below every positive breakpoint.
    return windowWidth(widget) >= breakpoint;
}

bool isDesktopWidth(const QWidget* widget)
{
    return isAtLeast(widget, breakpoint::kDesktop);
}

int minimumContentHeight(int availableWidth)
{
    return availableWidth >= breakpoint::kDesktop ? size::kMinHeightWide : size::kMinHeightNarrow;
}

MinHeightWrapper::MinHeightWrapper(QWidget* parent)
    : QScrollArea(parent)
{
    setObjectName(QStringLiteral("minHeightWrapper"));
    setFrameShape(QFrame::NoFrame);
    // The scroll area must not size the content itself, since relayout() does that.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void MinHeightWrapper::setContent(QWidget* content)
{
    // takeWidget() hands ownership back, so the old content has to be deleted here.
    if (QWidget* old = takeWidget()) {
        old->deleteLater();
    }
    m_content = content;
    if (content) {
        setWidget(content);
    }
    relayout();
}

void MinHeightWrapper::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    relayout();
}

void MinHeightWrapper::relayout()
{
    if (!m_content) {
        return;
    }
    const int needed = minimumContentHeight(width());
    // The needed height depends on the width: 800 by 600 scrolls, as 720 is needed, while 1000 by
    // 600 fills, as 540 is enough.
    m_scrolling = height() < needed;
    setVerticalScrollBarPolicy(m_scrolling ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    if (m_scrolling) {
        m_content->resize(viewport()->width(), needed);
    } else {
        m_content->resize(width(), height());
        // Goes back to the top, so no offset from scrolling remains once the content fits.
        verticalScrollBar()->setValue(0);
    }
}

BreakpointWatcher::BreakpointWatcher(QWidget* widget, std::vector<int> breakpoints, Measure measure)
    : QObject(widget)
    , m_widget(widget)
    , m_breakpoints(std::move(breakpoints))
    , m_measure(measure)
{
    // bandFor() searches by halves and needs ascending order.
    std::sort(m_breakpoints.begin(), m_breakpoints.end());
    widget->installEventFilter(this);
    watchWindow();
    m_band = bandFor(m_measure == Measure::Window ? windowWidth(widget) : widget->width());
}

int BreakpointWatcher::bandFor(int width) const
{
    // Counts the breakpoints not above the width: with 600 and 900, 599 gives 0, 600 gives 1 and
    // 900 gives 2.
    return static_cast<int>(
        std::upper_bound(m_breakpoints.begin(), m_breakpoints.end(), width) - m_breakpoints.begin());
}

void BreakpointWatcher::watchWindow()
{
    if (m_measure != Measure::Window || !m_widget) {
        return;
    }
    QWidget* window = logicalWindow(m_widget);
    if (window != m_window) {
        if (m_window) {
            m_window->removeEventFilter(this);
        }
        m_window = window;
        if (m_window && m_window != m_widget) {
            m_window->installEventFilter(this);
        }
    }
}

void BreakpointWatcher::recheck()
{
    if (!m_widget) {
        return;
    }
    const int width = m_measure == Measure::Window ? windowWidth(m_widget) : m_widget->width();
    const int band = bandFor(width);
    if (band != m_band) {
        // Stored before the signal, so a slot that calls band() reads the new value.
        m_band = band;
        emit bandChanged(band);
    }
}

bool BreakpointWatcher::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (watched == m_widget && (type == QEvent::ParentChange || type == QEvent::Show)) {
        watchWindow();
        recheck();
    } else if (type == QEvent::Resize && (watched == m_window || watched == m_widget)) {
        recheck();
    }
    // The events are only watched; false lets them go on to their receiver.
    return false;
}

} // namespace tendaro::ui
