// `Navigator`: a stack of routes — pages, and the sheets, dialogs and panels
// opened over them. Several navigators may live at once (one per shell tab,
// plus the window's root navigator); every route is closed on the navigator
// on which it lies.
#pragma once

#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tendaro::ui {

// What a route hands back when it closes; none when it was closed without one
// (back button, tap outside, replaced, navigator destroyed).
using RouteResult = std::optional<QVariant>;

enum class RouteTransition {
    Theme, // the theme's page transition (zoom, or the desktop slide with fade)
    Fade, // a plain fade-in, e.g. 600 ms from the splash screen
    None, // shown at once
};

struct RouteSettings
{
    // The route's name. "full" takes the whole width under the desktop transitions.
    QString name;
    RouteTransition transition = RouteTransition::Theme;
    // 0 = the transition's own duration (300 ms).
    std::chrono::milliseconds duration{0};
};

class OverlayRoute;

namespace detail {
struct RouteCompletion;
}

class Navigator : public QWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget* parent = nullptr);
    // Every open route completes with no result.
    ~Navigator() override;

    // The nearest navigator holding `context` (or `context` itself).
    static Navigator* of(const QWidget* context);
    // The outermost navigator holding `context`: the window's root navigator.
    static Navigator* rootOf(const QWidget* context);
    // Where an overlay opened from `context` goes: the nearest (sheets) or root
    // (dialogs) navigator; without any, an overlay layer over the window.
    static Navigator* forOverlay(const QWidget* context, bool root);

    // Named routes, registered once for the whole app ("/add-product").
    static void registerRoute(const QString& name, std::function<QWidget*()> factory);
    static bool hasRoute(const QString& name);
    // Forgets every named route, for when the services their pages were made
    // with are gone (a test's app, an app that ends).
    static void clearRoutes();
    // A new page of the route registered under `name`, owned by the caller;
    // null when no such route exists.
    static QWidget* createPage(const QString& name);

    // The first page, shown at once; completes and removes whatever was there.
    void setInitialPage(QWidget* page, RouteSettings settings = {});

    // Opens `page` on top. The task completes after the route has closed, with
    // what pop() handed back. The navigator owns the page.
    QCoro::Task<RouteResult> push(QWidget* page, RouteSettings settings = {});
    // Opens the page registered under `name`; completes at once with none when
    // no such route exists.
    QCoro::Task<RouteResult> pushNamed(const QString& name, RouteSettings settings = {});
    // Opens `page` in place of the top route, which completes with
    // `replacedResult` and leaves the stack.
    QCoro::Task<RouteResult> replace(
        QWidget* page, RouteSettings settings = {}, RouteResult replacedResult = std::nullopt);
    // Opens `page` as the only route; every other route completes with none.
    QCoro::Task<RouteResult> replaceAll(QWidget* page, RouteSettings settings = {});
    // Opens an overlay (sheet, dialog, panel) on top; the navigator owns it.
    QCoro::Task<RouteResult> pushOverlay(OverlayRoute* overlay);

    // Closes the top route, page or overlay, with `result`. The only page left
    // is never closed; returns false then.
    bool pop(RouteResult result = std::nullopt);
    // Like pop(), unless the top route's pop guard refuses (back actions).
    bool maybePop(RouteResult result = std::nullopt);
    // Closes every route above the first page.
    void popToFirst();
    // Closes the route holding `widget`, wherever it lies in this stack.
    bool close(const QWidget* widget, RouteResult result = std::nullopt);
    // A test asked before a back action closes the page's route.
    void setPopGuard(const QWidget* widget, std::function<bool()> mayPop);

    bool canPop() const { return depth() > 1; }
    int depth() const { return static_cast<int>(m_entries.size()); }
    // The topmost page (overlays above it not counted) and the top route's content.
    QWidget* currentPage() const;
    QWidget* topContent() const;
    QStringList routeNames() const;
    // The route contents from bottom to top.
    QList<QWidget*> routeContents() const;
    // Whether `page` is shown framed (the desktop transitions' 980-pixel frame).
    bool isFramed(const QWidget* page) const;
    bool isTransitionRunning() const;
    // Jumps any running page transition to its end.
    void finishTransitions();
    bool isOverlayLayer() const { return m_overlayLayer; }

    // Whether a route lies above the one holding `widget` in this navigator:
    // any route, or with `pagesOnly` a page.
    bool hasRouteAbove(const QWidget* widget, bool pagesOnly) const;

signals:
    void routePushed(QWidget* content);
    // After the route left the stack; `content` is deleted later.
    void routePopped(QWidget* content, const tendaro::ui::RouteResult& result);
    void stackChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry
    {
        QPointer<QWidget> host; // the route's own child widget
        QPointer<QWidget> content; // the page or the overlay's panel content
        RouteSettings settings;
        bool overlay = false;
        bool entering = false; // its page transition still runs
        std::shared_ptr<detail::RouteCompletion> completion;
        std::function<bool()> popGuard;
        QPointer<QWidget> savedFocus;
    };
    class TransitionLayer;

    std::shared_ptr<detail::RouteCompletion> insertPage(
        QWidget* page, RouteSettings settings, std::vector<Entry> replaced);
    void removeAt(int index, RouteResult result, bool animate);
    void finishEntering(QWidget* host);
    void syncStack();
    void focusTop(bool restore);
    int indexOfHost(const QWidget* widget) const;
    bool desktopTransitions() const;
    std::chrono::milliseconds durationOf(const RouteSettings& settings) const;

    std::vector<Entry> m_entries;
    QPointer<TransitionLayer> m_transition;
    bool m_overlayLayer = false;
};

// Whether another route — a page or a modal overlay — lies above the one
// holding `widget`, in its navigator or any enclosing one, or an overlay
// covers the whole window.
bool isCovered(const QWidget* widget);
// The ticker mode: false while another full page is pushed over `widget`'s
// page (here or in an enclosing navigator), true otherwise.
bool isTickerOn(const QWidget* widget);
// Tells a screen when isCovered() or isTickerOn() changes for it, watching
// every navigator it lies in. Owned by the screen.
class CoverWatcher : public QObject
{
    Q_OBJECT
public:
    explicit CoverWatcher(QWidget* screen);
    bool isCovered() const { return m_covered; }
    bool isTickerOn() const { return m_tickerOn; }

signals:
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rewire();
    void recheck();

    QPointer<QWidget> m_screen;
    QList<QPointer<Navigator>> m_watched;
    bool m_covered = false;
    bool m_tickerOn = true;
};

// Whether the route holding `widget` (or one holding that route) has closed:
// the screen is no longer shown even while its picture still fades out.
bool isRouteClosed(const QWidget* widget);
// Closes the route holding `widget` on the navigator where it lies.
bool closeRoute(const QWidget* widget, RouteResult result = std::nullopt);

} // namespace tendaro::ui
