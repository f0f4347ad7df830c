/*
 * Pairs a refresh control with a coroutine that sleeps, then redraws.
 */
#include "features/analytics/pull_refresh.h"

#include "core/util/timer.h"
#include "widgets/refresh_control.h"

#include <QPointer>

namespace tendaro::analytics {

namespace {

QCoro::Task<> waitThenRedraw(QPointer<QWidget> owner, std::function<void()> redraw)
{
    co_await sleepFor(kPullRefreshWait);
    // The owner may be destroyed during the sleep, which turns the QPointer null; an empty redraw
    // would throw std::bad_function_call if called.
    if (owner && redraw) {
        redraw();
    }
}

} // namespace

ui::RefreshControl* makePullRefresh(
    QAbstractScrollArea* area, QWidget* owner, std::function<void()> redraw, QWidget* parent)
{
    QPointer<QWidget> guard(owner);
    return new ui::RefreshControl(
        area, [guard, redraw]() { return waitThenRedraw(guard, redraw); }, parent);
}

} // namespace tendaro::analytics
