/*
 * Runs a stack of pages and overlays and lets coroutines wait for their results. Opening a page
 * goes through insertPage() and an overlay through pushOverlay(); both append an Entry whose
 * completion the returned task waits on. pop(), close() and popToFirst() end in removeAt(), which
 * takes the entry out, marks its host as closed and completes it. After a change syncStack()
 * derives visibility and stacking order from the entries. Changes settle a running page transition
 * first, so at most one TransitionLayer is active. The free functions answer by walking up the
 * logical parents.
 */
#include "core/widgets/navigator.h"

#include "core/theme/theme.h"
#include "core/theme/widget_tree.h"
#include "core/widgets/animation.h"
#include "core/widgets/overlay_route.h"
#include "core/widgets/page_transitions.h"
#include "core/widgets/wheel_guard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <coroutine>
#include <map>
#include <utility>

namespace tendaro::ui {

namespace detail {

// The hand-over between a closing route and the code awaiting it.
struct RouteCompletion
{
    bool done = false;
    RouteResult value;
    // There is room for one waiter: a second await on the same completion would overwrite the
    // first handle.
    std::coroutine_handle<> waiter;

    void complete(RouteResult result)
    {
        // The first result wins; later calls change nothing and resume nobody.
        if (done) {
            return;
        }
        // Set even when nobody waits yet: a later co_await then finds the result through
        // await_ready() and does not suspend.
        done = true;
        value = std::move(result);
        if (waiter) {
            // Resume on a later turn of the event loop, after the closing code
            // (and whatever called it) has finished.
            auto handle = std::exchange(waiter, {});
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [handle]() { handle.resume(); }, Qt::QueuedConnection);
        }
    }
};

// Holds no ownership and has a trivial destructor: g++ 12 may destroy a
// co_await operand twice, so the awaiter is a plain named local.
struct CompletionAwaiter
{
    // A plain pointer is enough because awaitCompletion() keeps the shared pointer in its
    // coroutine frame for as long as the awaiter lives.
    RouteCompletion* completion;
    bool await_ready() const noexcept { return completion->done; }
    void await_suspend(std::coroutine_handle<> handle) { completion->waiter = handle; }
    RouteResult await_resume() const { return completion->value; }
};

} // namespace detail

namespace {

// Dynamic property set on a route's host as soon as the route closes. The host may outlive its
// route for a while, so its mere existence does not say that the route is open.
const char* const kClosedProperty = "tdrRouteClosed";

// Takes the shared pointer by value, so the completion outlives the stack entry, which is erased
// before the waiting code resumes.
QCoro::Task<RouteResult> awaitCompletion(std::shared_ptr<detail::RouteCompletion> completion)
{
    detail::CompletionAwaiter awaiter{completion.get()};
    RouteResult result = co_await awaiter;
    co_return result;
}

QCoro::Task<RouteResult> completedWithNothing()
{
    co_return std::nullopt;
}

std::map<QString, std::function<QWidget*()>>& namedRoutes()
{
    // Created at the first call, so a registration made during static initialisation finds the map
    // ready.
    static std::map<QString, std::function<QWidget*()>> routes;
    return routes;
}

enum class TransitionStyle { Desktop, Zoom, Fade };

} // namespace

// The moving picture of a page while it comes in or goes out. It lies on top
// of the stack and takes the mouse meanwhile.
class Navigator::TransitionLayer : public QWidget
{
public:
    TransitionLayer(Navigator* navigator, QPixmap picture, TransitionStyle style,
        std::chrono::milliseconds duration, bool forward, std::function<void()> finished)
        : QWidget(navigator)
        , m_picture(std::move(picture))
        , m_style(style)
        , m_duration(duration)
        , m_forward(forward)
        , m_finished(std::move(finished))
    {
        setAttribute(Qt::WA_NoSystemBackground);
        setGeometry(navigator->rect());
        // 0 is the page absent and 1 the page in place; a leaving page therefore runs from 1 down
        // to 0.
        m_t = forward ? 0.0 : 1.0;
        show();
        raise();
    }

    void start()
    {
        // The progress stays linear here because the easing belongs to the drawing, where the zoom
        // applies its curve to m_t. At s = 0.25 an entering page is at 0.25 and a leaving one at
        // 0.75.
        m_animation = animate(
            this, m_duration, Curve::Linear,
            [this](qreal s) {
                m_t = m_forward ? s : 1.0 - s;
                update();
            },
            [this]() { finish(); });
    }

    // Jumps to the end: runs the finishing step once and goes away.
    void finish()
    {
        // Reached from the end of the animation and from finishTransitions(). The flag is set
        // before the animation is stopped, so a nested or repeated call cannot run the finishing
        // step twice.
        if (m_done) {
            return;
        }
        m_done = true;
        if (m_animation) {
            m_animation->stop();
        }
        hide();
        // Taken out of the member so the step runs from a local copy, whatever it does to this
        // layer. Deletion waits for the event loop, so the layer is still valid during the call.
        auto finished = std::move(m_finished);
        deleteLater();
        if (finished) {
            finished();
        }
    }

    // For the navigator's destructor: the finishing step captures the navigator and must not run
    // on one that is being taken apart.
    void disarm() { m_finished = nullptr; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        switch (m_style) {
        case TransitionStyle::Desktop:
            DesktopPageTransitions::paint(painter, m_picture, rect(), m_t);
            break;
        case TransitionStyle::Zoom: {
            // Zooms about the centre while fading: at v = 0.5 the picture is drawn at 0.95 of its
            // size and half opaque, at v = 1 at full size and opaque.
            const qreal v = easing(Curve::FastOutSlowIn).valueForProgress(m_t);
            const qreal scale = 0.9 + 0.1 * v;
            painter.setOpacity(v);
            painter.translate(rect().center());
            painter.scale(scale, scale);
            painter.translate(-rect().center());
            painter.drawPixmap(0, 0, m_picture);
            break;
        }
        case TransitionStyle::Fade:
            painter.setOpacity(m_t);
            painter.drawPixmap(0, 0, m_picture);
            break;
        }
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }

private:
    QPixmap m_picture;
    TransitionStyle m_style;
    std::chrono::milliseconds m_duration;
    bool m_forward;
    std::function<void()> m_finished;
    QPointer<QVariantAnimation> m_animation;
    qreal m_t = 0;
    bool m_done = false;
};

Navigator::Navigator(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("navigator"));
    // Every screen, sheet and dialog lives in a navigator: forms get the
    // guard without asking for it.
    installWheelGuard();
}

Navigator::~Navigator()
{
    if (m_transition) {
        m_transition->disarm();
    }
    // The stack is emptied before anything completes, so code that looks at it from here on finds
    // no routes. The waiting coroutines resume on a later turn of the event loop, and no
    // routePopped is emitted.
    auto entries = std::move(m_entries);
    m_entries.clear();
    for (Entry& entry : entries) {
        if (entry.host) {
            entry.host->setProperty(kClosedProperty, true);
        }
        entry.completion->complete(std::nullopt);
    }
}

Navigator* Navigator::of(const QWidget* context)
{
    return findLogicalAncestor<Navigator>(context);
}

Navigator* Navigator::rootOf(const QWidget* context)
{
    // The walk does not stop at the first navigator: each one further out replaces the last, so
    // the outermost remains. It starts at the context itself, which may be a navigator.
    Navigator* root = nullptr;
    for (QWidget* w = const_cast<QWidget*>(context); w; w = logicalParent(w)) {
        if (auto* navigator = qobject_cast<Navigator*>(w)) {
            root = navigator;
        }
    }
    return root;
}

Navigator* Navigator::forOverlay(const QWidget* context, bool root)
{
    if (!context) {
        return nullptr;
    }
    if (Navigator* navigator = root ? rootOf(context) : of(context)) {
        return navigator;
    }
    // A window gets one overlay layer, made on first need and found again among its direct
    // children, so overlays opened later stack on the same one.
    QWidget* window = logicalWindow(context);
    for (QObject* child : window->children()) {
        auto* layer = qobject_cast<Navigator*>(child);
        if (layer && layer->m_overlayLayer) {
            return layer;
        }
    }
    auto* layer = new Navigator(window);
    layer->setObjectName(QStringLiteral("windowOverlays"));
    layer->m_overlayLayer = true;
    layer->setGeometry(window->rect());
    // Stays hidden until syncStack() finds an entry in it.
    layer->hide();
    // The layer is in no layout; watching the window's resize events is how it keeps the window's
    // size.
    window->installEventFilter(layer);
    return layer;
}

void Navigator::registerRoute(const QString& name, std::function<QWidget*()> factory)
{
    // Registering a name again replaces its factory.
    namedRoutes()[name] = std::move(factory);
}

void Navigator::clearRoutes()
{
    namedRoutes().clear();
}

bool Navigator::hasRoute(const QString& name)
{
    return namedRoutes().count(name) > 0;
}

QWidget* Navigator::createPage(const QString& name)
{
    const auto it = namedRoutes().find(name);
    // A name registered with an empty function counts as missing here, although hasRoute() reports
    // it.
    return it == namedRoutes().end() || !it->second ? nullptr : it->second();
}

bool Navigator::desktopTransitions() const
{
    return themeOf(this)->pageTransitions == PageTransitionStyle::Desktop;
}

std::chrono::milliseconds Navigator::durationOf(const RouteSettings& settings) const
{
    using namespace std::chrono_literals;
    return settings.duration.count() > 0 ? settings.duration : 300ms;
}

void Navigator::setInitialPage(QWidget* page, RouteSettings settings)
{
    finishTransitions();
    // Clears from the top down without animation. removeAt() has no rule about the last page,
    // unlike pop() and close(), so even the first page goes, and each route completes with none.
    while (!m_entries.empty()) {
        removeAt(static_cast<int>(m_entries.size()) - 1, std::nullopt, false);
    }
    settings.transition = RouteTransition::None;
    insertPage(page, std::move(settings), {});
}

QCoro::Task<RouteResult> Navigator::push(QWidget* page, RouteSettings settings)
{
    // The page is put on the stack before this returns; only the waiting is left to the task.
    return awaitCompletion(insertPage(page, std::move(settings), {}));
}

QCoro::Task<RouteResult> Navigator::pushNamed(const QString& name, RouteSettings settings)
{
    QWidget* page = createPage(name);
    if (page == nullptr) {
        return completedWithNothing();
    }
    // The registered name overrides whatever name the caller put into the settings.
    settings.name = name;
    return push(page, std::move(settings));
}

QCoro::Task<RouteResult> Navigator::replace(QWidget* page, RouteSettings settings, RouteResult replacedResult)
{
    // Must come before the entry is moved out, because the finishing step looks up the entering
    // page in m_entries to clear its flag and show it.
    finishTransitions();
    std::vector<Entry> replaced;
    if (!m_entries.empty()) {
        replaced.push_back(std::move(m_entries.back()));
        m_entries.pop_back();
        // Completing here only queues the waiting code, which therefore resumes after the new page
        // has been put on the stack.
        replaced.back().completion->complete(std::move(replacedResult));
    }
    return awaitCompletion(insertPage(page, std::move(settings), std::move(replaced)));
}

QCoro::Task<RouteResult> Navigator::replaceAll(QWidget* page, RouteSettings settings)
{
    finishTransitions();
    std::vector<Entry> replaced = std::move(m_entries);
    m_entries.clear();
    for (Entry& entry : replaced) {
        entry.completion->complete(std::nullopt);
    }
    return awaitCompletion(insertPage(page, std::move(settings), std::move(replaced)));
}

// Puts a page on top for push(), replace(), replaceAll() and setInitialPage(). `replaced` holds
// entries the caller has already taken off the stack and completed; their widgets are disposed of
// here. A null page yields a finished completion, so the awaiting task returns at once.
std::shared_ptr<detail::RouteCompletion> Navigator::insertPage(
    QWidget* page, RouteSettings settings, std::vector<Entry> replaced)
{
    finishTransitions();
    auto completion = std::make_shared<detail::RouteCompletion>();
    if (!page) {
        completion->complete(std::nullopt);
        return completion;
    }
    // What was replaced leaves the stack now; its picture stays until the new
    // page is in place.
    std::vector<QPointer<QWidget>> leftovers;
    for (Entry& entry : replaced) {
        if (entry.host) {
            entry.host->setProperty(kClosedProperty, true);
            leftovers.emplace_back(entry.host);
            emit routePopped(entry.content, std::nullopt);
        }
    }
    if (!m_entries.empty()) {
        // Remembered so that focusTop(true) can give the focus back when the new route closes.
        // After a replace() the last entry is the route under the replaced one; focus that was
        // inside the replaced page is not its own, so its earlier savedFocus stays.
        QWidget* focus = QApplication::focusWidget();
        if (focus && m_entries.back().host && m_entries.back().host->isAncestorOf(focus)) {
            m_entries.back().savedFocus = focus;
        }
    }

    auto* host = new DesktopPageFrame(page, this);
    host->setGeometry(rect());
    // A transition needs something to come in over and a visible navigator. A first page, or one
    // pushed into a hidden tab, appears at once.
    const bool animated = !Animations::instant() && settings.transition != RouteTransition::None
        && (!m_entries.empty() || !leftovers.empty()) && isVisible();
    Entry entry;
    entry.host = host;
    entry.content = page;
    entry.settings = settings;
    entry.completion = completion;
    // While set, syncStack() neither shows this host nor lets it hide the pages below, so they
    // remain visible under the moving picture.
    entry.entering = animated;
    m_entries.push_back(std::move(entry));

    const auto dropLeftovers = [leftovers]() {
        for (const auto& old : leftovers) {
            if (old) {
                old->hide();
                old->deleteLater();
            }
        }
    };

    if (animated) {
        host->hide();
        // Decides the frame before the grab, so the picture looks like the page that takes its
        // place at the end.
        syncStack();
        const QPixmap picture = host->grab();
        // RouteTransition::None never gets here, so what is not Theme is Fade.
        TransitionStyle style = TransitionStyle::Fade;
        if (settings.transition == RouteTransition::Theme) {
            style = desktopTransitions() ? TransitionStyle::Desktop : TransitionStyle::Zoom;
        }
        auto* layer = new TransitionLayer(this, picture, style, durationOf(settings), true,
            [this, guard = QPointer<QWidget>(host), dropLeftovers]() {
                dropLeftovers();
                finishEntering(guard);
            });
        m_transition = layer;
        layer->start();
    } else {
        host->show();
        dropLeftovers();
        syncStack();
        focusTop(false);
    }
    // Emitted last, when the stack already contains the page. With an animation this is at its
    // start, not its end.
    emit routePushed(page);
    emit stackChanged();
    return completion;
}

void Navigator::finishEntering(QWidget* host)
{
    for (Entry& entry : m_entries) {
        // The null test matters: an entry whose host was destroyed holds a null pointer and would
        // otherwise match a null argument.
        if (entry.host == host && host) {
            entry.entering = false;
            host->show();
        }
    }
    syncStack();
    focusTop(false);
}

// Opens an overlay, which is its own host and plays its own entrance, so no TransitionLayer is
// involved. The page below keeps its place and stays visible; only its focus is remembered. A null
// overlay completes at once with none.
QCoro::Task<RouteResult> Navigator::pushOverlay(OverlayRoute* overlay)
{
    auto completion = std::make_shared<detail::RouteCompletion>();
    if (!overlay) {
        completion->complete(std::nullopt);
        return awaitCompletion(completion);
    }
    finishTransitions();
    if (!m_entries.empty()) {
        QWidget* focus = QApplication::focusWidget();
        if (focus && m_entries.back().host && m_entries.back().host->isAncestorOf(focus)) {
            m_entries.back().savedFocus = focus;
        }
    }
    // Hands ownership to the navigator. Reparenting hides a widget in Qt, so it has to be shown
    // again below.
    overlay->setParent(this);
    overlay->setGeometry(rect());
    Entry entry;
    entry.host = overlay;
    entry.content = overlay->content();
    entry.overlay = true;
    entry.completion = completion;
    m_entries.push_back(std::move(entry));
    syncStack();
    overlay->show();
    overlay->raise();
    overlay->runEnter();
    emit routePushed(overlay->content());
    emit stackChanged();
    return awaitCompletion(completion);
}

bool Navigator::pop(RouteResult result)
{
    // A sole page stays, but a sole overlay may go: that is the normal last step on an overlay
    // layer, which has no page under it.
    if (m_entries.empty() || (m_entries.size() == 1 && !m_entries.back().overlay)) {
        return false;
    }
    removeAt(static_cast<int>(m_entries.size()) - 1, std::move(result), true);
    return true;
}

bool Navigator::maybePop(RouteResult result)
{
    if (m_entries.empty()) {
        return false;
    }
    const Entry& top = m_entries.back();
    // The overlay's own refusal comes first; the pop guard is not even asked for an overlay that
    // is not dismissible.
    if (top.overlay) {
        auto* overlay = qobject_cast<OverlayRoute*>(top.host.data());
        if (overlay && !overlay->isDismissible()) {
            return false;
        }
    }
    if (top.popGuard && !top.popGuard()) {
        return false;
    }
    return pop(std::move(result));
}

void Navigator::popToFirst()
{
    finishTransitions();
    // Takes out the routes between the first and the top one unseen, so that a single exit is
    // animated. With A, B, C, D this removes B, then C, and D leaves with its transition.
    while (m_entries.size() > 2) {
        removeAt(1, std::nullopt, false);
    }
    if (m_entries.size() == 2) {
        removeAt(1, std::nullopt, true);
    }
}

bool Navigator::close(const QWidget* widget, RouteResult result)
{
    const int index = indexOfHost(widget);
    if (index < 0) {
        return false;
    }
    // Only a page that is alone is refused. With A and B on the stack, closing A works and leaves
    // B as the only page.
    if (m_entries.size() == 1 && !m_entries.front().overlay) {
        return false;
    }
    const bool top = index == static_cast<int>(m_entries.size()) - 1;
    removeAt(index, std::move(result), top);
    return true;
}

// A widget outside this stack is ignored, and an empty function takes the guard away again.
void Navigator::setPopGuard(const QWidget* widget, std::function<bool()> mayPop)
{
    const int index = indexOfHost(widget);
    if (index >= 0) {
        m_entries[static_cast<std::size_t>(index)].popGuard = std::move(mayPop);
    }
}

// The common way out for a single route. The entry leaves m_entries first, then its widget is
// disposed of, the rest of the stack is arranged, and last the waiter and the signals are told. An
// index out of range does nothing.
void Navigator::removeAt(int index, RouteResult result, bool animate)
{
    finishTransitions();
    if (index < 0 || index >= static_cast<int>(m_entries.size())) {
        return;
    }
    const bool wasTop = index == static_cast<int>(m_entries.size()) - 1;
    Entry entry = std::move(m_entries[static_cast<std::size_t>(index)]);
    m_entries.erase(m_entries.begin() + index);
    QWidget* host = entry.host;
    if (host) {
        // Marked before the completion, so a LifetimeGuard checked by the resumed code already
        // sees the route as closed.
        host->setProperty(kClosedProperty, true);
    }
    if (entry.overlay) {
        if (auto* overlay = qobject_cast<OverlayRoute*>(host)) {
            if (animate) {
                overlay->runExit(
                    [guard = QPointer<OverlayRoute>(overlay), self = QPointer<Navigator>(this)]() {
                        if (guard) {
                            guard->deleteLater();
                        }
                        if (self) {
                            self->syncStack();
                        }
                    });
            } else {
                overlay->hide();
                overlay->deleteLater();
            }
        }
    } else if (host) {
        const bool animated = animate && wasTop && !Animations::instant()
            && entry.settings.transition != RouteTransition::None && isVisible() && host->isVisible();
        if (animated) {
            // The picture must be taken before the host is hidden and given up for deletion. From
            // then on it alone stands for the page, so this transition needs no finishing step.
            const QPixmap picture = host->grab();
            host->hide();
            TransitionStyle style = TransitionStyle::Fade;
            if (entry.settings.transition == RouteTransition::Theme) {
                style = desktopTransitions() ? TransitionStyle::Desktop : TransitionStyle::Zoom;
            }
            host->deleteLater();
            auto* layer = new TransitionLayer(this, picture, style, durationOf(entry.settings), false, {});
            m_transition = layer;
            layer->start();
        } else {
            host->hide();
            host->deleteLater();
        }
    }
    syncStack();
    // Closing a route further down leaves the focus where it is.
    if (wasTop) {
        focusTop(true);
    }
    // The waiter resumes through the event loop, so slots connected directly to the signals below
    // run before it. The content pointer is still good for them, as the widgets are only deleted
    // later.
    entry.completion->complete(result);
    emit routePopped(entry.content, result);
    emit stackChanged();
}

void Navigator::finishTransitions()
{
    if (m_transition) {
        // Runs the finishing step synchronously: when this returns, an entering page is shown and
        // may be covered or removed. A layer that ended by itself but is not yet deleted returns
        // at once.
        m_transition->finish();
        m_transition = nullptr;
    }
}

bool Navigator::isTransitionRunning() const
{
    // Follows the layer's lifetime, so it stays true after a natural end until the event loop has
    // deleted the layer.
    return !m_transition.isNull();
}

// Derives frames, visibility and stacking order afresh from m_entries, so it can be called at any
// time and repeatedly. It must follow each change of the stack.
void Navigator::syncStack()
{
    const bool desktop = desktopTransitions();
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (auto* frame = qobject_cast<DesktopPageFrame*>(entry.host.data())) {
            // Depends on the position as well as the name, so a page can gain or lose its frame
            // when the routes below it change.
            frame->setFramed(desktop && DesktopPageTransitions::isFramed(i == 0, entry.settings.name));
        }
    }
    // An opaque page hides everything under it; overlays let it show through.
    bool covered = false;
    // Goes from the top down. With pages A and B and a sheet on top, the sheet and B are shown, B
    // sets `covered`, and A is hidden.
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (!it->host || it->entering) {
            continue;
        }
        it->host->setVisible(!covered);
        if (!it->overlay) {
            covered = true;
        }
    }
    // Raising from bottom to top leaves the widgets in the order of the stack, with the moving
    // picture above them all.
    for (Entry& entry : m_entries) {
        if (entry.host) {
            entry.host->raise();
        }
    }
    if (m_transition) {
        m_transition->raise();
    }
    if (m_overlayLayer) {
        // A closing overlay has already left m_entries but is still playing its exit. Without this
        // test the layer would vanish at once and cut the exit short.
        bool leaving = false;
        for (QObject* child : children()) {
            auto* overlay = qobject_cast<OverlayRoute*>(child);
            leaving = leaving || (overlay && overlay->isClosing() && overlay->isVisible());
        }
        const bool shown = !m_entries.empty() || leaving;
        setVisible(shown);
        if (shown) {
            raise();
        }
    }
}

void Navigator::focusTop(bool restore)
{
    if (m_entries.empty()) {
        return;
    }
    Entry& top = m_entries.back();
    // An entering page is still hidden; finishEntering() calls again once it is shown.
    if (!top.host || top.entering) {
        return;
    }
    QWidget* target = nullptr;
    // The remembered widget may have been hidden or moved elsewhere since; then the choice falls
    // through to the cases below.
    if (restore && top.savedFocus && top.savedFocus->isVisible() && top.host->isAncestorOf(top.savedFocus)) {
        target = top.savedFocus;
    } else if (top.overlay) {
        if (auto* overlay = qobject_cast<OverlayRoute*>(top.host.data())) {
            overlay->focusInitial();
        }
        return;
    } else {
        QWidget* focus = QApplication::focusWidget();
        if (focus && top.host->isAncestorOf(focus)) {
            return; // the page already placed the focus
        }
        // Qt remembers the child that last asked for focus inside the page, even while the page
        // was hidden. Without a visible one the host itself takes it.
        QWidget* wanted = top.host->focusWidget();
        target = (wanted && wanted->isVisible()) ? wanted : top.host.data();
    }
    target->setFocus(Qt::OtherFocusReason);
}

int Navigator::indexOfHost(const QWidget* widget) const
{
    const QWidget* w = widget;
    // Climbs to the ancestor lying directly in this navigator. A widget in a nested navigator thus
    // resolves to the outer route that holds that navigator. The navigator itself, outside widgets
    // and closed routes give -1.
    while (w && logicalParent(w) != this) {
        w = logicalParent(w);
    }
    if (!w) {
        return -1;
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].host == w) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool Navigator::hasRouteAbove(const QWidget* widget, bool pagesOnly) const
{
    const int index = indexOfHost(widget);
    if (index < 0) {
        return false;
    }
    for (std::size_t i = static_cast<std::size_t>(index) + 1; i < m_entries.size(); ++i) {
        // With a page and a sheet over it, the page has a route above it, but none when only pages
        // count.
        if (!pagesOnly || !m_entries[i].overlay) {
            return true;
        }
    }
    return false;
}

QWidget* Navigator::currentPage() const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (!it->overlay) {
            return it->content;
        }
    }
    return nullptr;
}

QWidget* Navigator::topContent() const
{
    return m_entries.empty() ? nullptr : m_entries.back().content.data();
}

QStringList Navigator::routeNames() const
{
    QStringList names;
    for (const Entry& entry : m_entries) {
        // Overlays add an empty name, since pushOverlay() sets no settings; the list keeps one
        // item per route, in step with routeContents().
        names << entry.settings.name;
    }
    return names;
}

QList<QWidget*> Navigator::routeContents() const
{
    QList<QWidget*> contents;
    for (const Entry& entry : m_entries) {
        contents << entry.content.data();
    }
    return contents;
}

bool Navigator::isFramed(const QWidget* page) const
{
    const int index = indexOfHost(page);
    if (index < 0) {
        return false;
    }
    auto* frame = qobject_cast<DesktopPageFrame*>(m_entries[static_cast<std::size_t>(index)].host.data());
    return frame && frame->isFramed();
}

void Navigator::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The moving picture was taken at the old size, so the transition is ended rather than
    // stretched.
    finishTransitions();
    for (Entry& entry : m_entries) {
        if (entry.host) {
            entry.host->setGeometry(rect());
        }
    }
    // Overlays on their way out still need the new size.
    for (QObject* child : children()) {
        if (auto* overlay = qobject_cast<OverlayRoute*>(child)) {
            overlay->setGeometry(rect());
        }
    }
}

void Navigator::paintEvent(QPaintEvent*)
{
    if (m_overlayLayer) {
        // The layer paints nothing of its own, so the window stays visible around its overlays.
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), themeOf(this)->pageBackground);
}

bool Navigator::eventFilter(QObject* watched, QEvent* event)
{
    if (m_overlayLayer && watched == parentWidget() && event->type() == QEvent::Resize) {
        // Leads to resizeEvent(), which passes the new size on to the overlays.
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

bool isCovered(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = logicalParent(w)) {
        if (auto* navigator = qobject_cast<const Navigator*>(logicalParent(w))) {
            // Here `w` is a route's host. The walk then goes on outwards, because a route over an
            // enclosing page covers the widget just as well.
            if (navigator->hasRouteAbove(w, false)) {
                return true;
            }
        }
    }
    // An overlay over the whole window (no navigator held it).
    QWidget* window = logicalWindow(widget);
    if (!window) {
        return false;
    }
    for (QObject* child : window->children()) {
        auto* layer = qobject_cast<Navigator*>(child);
        // A layer whose last overlay is still leaving has depth 0 and no longer covers. A layer
        // holding the widget itself is left out, as the walk above has already compared positions
        // inside it.
        if (layer && layer->isOverlayLayer() && layer->depth() > 0 && !isLogicalAncestor(layer, widget)) {
            return true;
        }
    }
    return false;
}

bool isTickerOn(const QWidget* widget)
{
    for (const QWidget* w = widget; w; w = logicalParent(w)) {
        if (auto* navigator = qobject_cast<const Navigator*>(logicalParent(w))) {
            // Sheets and dialogs leave the ticker on; a page above turns it off at whatever level
            // it lies.
            if (navigator->hasRouteAbove(w, true)) {
                return false;
            }
        }
    }
    return true;
}

bool isRouteClosed(const QWidget* widget)
{
    // Looks at the whole chain of parents, so closing an outer route also counts for the screens
    // of a navigator nested in it.
    for (const QWidget* w = widget; w; w = logicalParent(w)) {
        if (w->property(kClosedProperty).toBool()) {
            return true;
        }
    }
    return false;
}

bool closeRoute(const QWidget* widget, RouteResult result)
{
    for (const QWidget* w = widget; w; w = logicalParent(w)) {
        if (auto* navigator = qobject_cast<Navigator*>(logicalParent(w))) {
            // The innermost navigator decides. If it refuses, because this is its only page, the
            // request is not passed on to an outer one.
            return navigator->close(w, std::move(result));
        }
    }
    return false;
}

CoverWatcher::CoverWatcher(QWidget* screen)
    : QObject(screen)
    , m_screen(screen)
{
    screen->installEventFilter(this);
    rewire();
    // The starting values are read without emitting changed(); the owner asks for them itself.
    m_covered = ui::isCovered(screen);
    m_tickerOn = ui::isTickerOn(screen);
}

void CoverWatcher::rewire()
{
    // Old connections go first, otherwise each further show of the screen would add another and
    // recheck() would run several times per change.
    for (const auto& navigator : std::as_const(m_watched)) {
        if (navigator) {
            disconnect(navigator, nullptr, this, nullptr);
        }
    }
    m_watched.clear();
    for (QWidget* w = m_screen; w; w = logicalParent(w)) {
        if (auto* navigator = qobject_cast<Navigator*>(w)) {
            connect(navigator, &Navigator::stackChanged, this, &CoverWatcher::recheck);
            m_watched << navigator;
        }
    }
}

void CoverWatcher::recheck()
{
    if (!m_screen) {
        return;
    }
    const bool covered = ui::isCovered(m_screen);
    const bool tickerOn = ui::isTickerOn(m_screen);
    if (covered != m_covered || tickerOn != m_tickerOn) {
        // Stored before the signal, so slots that ask the watcher read the new values. If both
        // change together, changed() comes once.
        m_covered = covered;
        m_tickerOn = tickerOn;
        emit changed();
    }
}

bool CoverWatcher::eventFilter(QObject* watched, QEvent* event)
{
    // A watcher can be made before its screen is put into a navigator. Moving or showing the
    // screen may change the chain of navigators above it, so the connections and both answers are
    // renewed.
    if (watched == m_screen && (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)) {
        rewire();
        recheck();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tendaro::ui
