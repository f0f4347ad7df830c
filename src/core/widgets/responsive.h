// Width rules: the window's logical width against the breakpoints, and the
// minimum-height wrapper that makes the whole app scroll as one page on a
// window too low for it.
#pragma once

#include "core/theme/metrics.h"

#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <vector>

namespace tendaro::ui {

// The logical width of the window showing `widget` (0 without one).
int windowWidth(const QWidget* widget);
// Whether that width is at least `breakpoint` (exactly the breakpoint counts).
bool isAtLeast(const QWidget* widget, int breakpoint);
// isAtLeast(widget, breakpoint::kDesktop): the sign-in frame's test.
bool isDesktopWidth(const QWidget* widget);

// 540 from a width of 900 on, else 720.
int minimumContentHeight(int availableWidth);

// Shows its content filling it, or, when it is lower than the content's
// minimum height, at exactly that height (and the full width) in a vertical
// scroll view. Shows nothing until it has content.
class MinHeightWrapper : public QScrollArea
{
    Q_OBJECT
public:
    explicit MinHeightWrapper(QWidget* parent = nullptr);
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }
    bool isScrolling() const { return m_scrolling; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    QPointer<QWidget> m_content;
    bool m_scrolling = false;
};

// Tells when the width of a widget's window (or of the widget itself)
// crosses one of the given breakpoints.
class BreakpointWatcher : public QObject
{
    Q_OBJECT
public:
    enum class Measure { Window, Widget };
    BreakpointWatcher(QWidget* widget, std::vector<int> breakpoints, Measure measure = Measure::Window);
    // How many breakpoints the current width reaches (0 = below all).
    int band() const { return m_band; }

signals:
    void bandChanged(int band);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int bandFor(int width) const;
    void recheck();
    void watchWindow();

    QPointer<QWidget> m_widget;
    QPointer<QWidget> m_window;
    std::vector<int> m_breakpoints;
    Measure m_measure;
    int m_band = -1;
};

} // namespace tendaro::ui
